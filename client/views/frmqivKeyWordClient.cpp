/*
 * The client's main window: a title, two rows of tool buttons, an exit button that asks first, a
 * notice line and a browser pane for member-site pages. formLoad sets the global client version
 * that every member-page address is built from. It opens the help page and runs the component
 * check before the window first appears. Most tool buttons open another window modally. Some first
 * set the globals nVipFormId or nVipSkipEnable, which frmVipUserLogin reads to choose its target
 * pane and to enable its skip button. Closing, by title bar or otherwise, unloads the other
 * windows and ends the application in formUnload.
 */
#include "views/frmqivKeyWordClient.h"

#include "core/AppState.h"
#include "core/ComponentCheck.h"
#include "core/MemberLogin.h"
#include "core/OutsideServices.h"
#include "core/ProgramIcon.h"
#include "platform/BrowserPane.h"
#include "platform/Services.h"
#include "platform/Twips.h"
#include "views/FormBuilder.h"
#include "views/FormNames.h"
#include "views/memberlogin/MemberLoginGate.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace velomin::views {

using platform::Forms;

namespace {

// Twips; the pane starts 225 below the second button row, which ends at 960 + 495 = 1455.
constexpr int kPaneTop = 1680;
constexpr int kPaneRightMargin = 120;
constexpr int kPaneBottomMargin = 600;
// Width of the notice line placed by resizeEvent in the bottom band.
constexpr int kNoticeWidth = 7200;

}  // namespace

frmqivKeyWordClient::frmqivKeyWordClient() : Form(formname::frmqivKeyWordClient) {
    useSizableFrame();
    setWindowIcon(ProgramIcon());
    FormBuilder ui(this);
    ui.windowSize(15240, 10665);

    QLabel* title = ui.label("lblTitle", QStringLiteral("Nuvaro网站专业级防火墙远程管理向导"), {240, 240, 7920, 615});
    title->setFont(FormBuilder::songTi(21.75));

    // Top row: right of the title; second row below it.
    const auto top = [&](const char* name, const QString& caption, int column) {
        // Columns 1680 apart: column 3 starts at 8400 + 5040 = 13440 and ends at 15015, inside the
        // 15240 window width.
        return ui.button(name, caption, {8400 + column * 1680, 240, 1575, 495});
    };
    const auto second = [&](const char* name, const QString& caption, int column) {
        // Columns 1335 apart: column 5 starts at 240 + 6675 = 6915, and the exit button takes
        // column 6 at 8250.
        return ui.button(name, caption, {240 + column * 1335, 960, 1215, 495});
    };
    const auto on = [this](QPushButton* b, void (frmqivKeyWordClient::*handler)()) {
        connect(b, &QPushButton::clicked, this, handler);
    };
    on(top("cmdBatchSerLog", QStringLiteral("批量统计IIS日志"), 0), &frmqivKeyWordClient::onCmdBatchSerLogClicked);
    on(top("cmdDynIpView", QStringLiteral("动态拦截IP管理"), 1), &frmqivKeyWordClient::onCmdDynIpViewClicked);
    on(top("cmdViewApache", QStringLiteral("显示Apache运行"), 2), &frmqivKeyWordClient::onCmdViewApacheClicked);
    on(top("cmdViewApacheLog", QStringLiteral("Apache日志"), 3), &frmqivKeyWordClient::onCmdViewApacheLogClicked);
    on(second("cmdUserLogin", QStringLiteral("会员登录"), 0), &frmqivKeyWordClient::onCmdUserLoginClicked);
    on(second("cmdRegNewUser", QStringLiteral("注册会员"), 1), &frmqivKeyWordClient::onCmdRegNewUserClicked);
    on(second("cmdKeyManage", QStringLiteral("关键字管理"), 2), &frmqivKeyWordClient::onCmdKeyManageClicked);
    on(second("cmdViewIIs", QStringLiteral("显示IIS运行"), 3), &frmqivKeyWordClient::onCmdViewIIsClicked);
    on(second("cmdViewIIsLog", QStringLiteral("IIS日志查询"), 4), &frmqivKeyWordClient::onCmdViewIIsLogClicked);
    on(second("cmdHelp", QStringLiteral("使用说明"), 5), &frmqivKeyWordClient::onCmdHelpClicked);
    // The closing question has No preselected.
    ui.exitButton("cmdExit", QStringLiteral("关闭"), {240 + 6 * 1335, 960, 1215, 495},
                  ExitQuestion{QStringLiteral("确认关闭客户端吗？"), platform::MsgAnswer::No});

    // Built with an empty rectangle because resizeEvent gives it its place from the window size.
    lblNotice_ = ui.label("lblNotice", QStringLiteral("工具窗口关闭后回到本窗口；下方显示会员网站页面。"), {});
    lblNotice_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The pane takes the window's width less 120 and its height less 1680 + 600, i.e. 15120 by
    // 8385 twips.
    WebBrowser_ = ui.browserPane("WebBrowser", {0, kPaneTop, 15240 - kPaneRightMargin,
                                                10665 - kPaneTop - kPaneBottomMargin});
    // The anchor values are the margins subtracted above, so the pane keeps them when the window
    // is resized.
    ui.anchorToWindow(WebBrowser_, {0, kPaneRightMargin, kPaneTop + kPaneBottomMargin});
}

void frmqivKeyWordClient::formLoad() {
    // Global values: the member-page addresses built here and in the tool windows read
    // nClientVersion.
    nClientVersion = 380;
    strClientVersion = QStringLiteral("V3.80");
    move(0, 0);
    setWindowTitle(QStringLiteral("Nuvaro网站专业级防火墙客户端 ") + strClientVersion);
    WebBrowser_->navigate(MemberPageUrl(MemberPage::Help, nClientVersion, RandomTexts(1)));
    // Shows the install hint, if needed, before this window is first shown.
    qivCheckComponents(true);
}

void frmqivKeyWordClient::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    // The window size is converted back to twips so the label uses the same units as the layout;
    // at 15240 by 10665 it lands at 7920, 10185, inside the 600-twip bottom band.
    const int width = platform::pixelsToTwips(this->width());
    const int height = platform::pixelsToTwips(this->height());
    lblNotice_->setGeometry(platform::twipsRect(width - kNoticeWidth - kPaneRightMargin,
                                                height - kPaneBottomMargin + 120, kNoticeWidth, 360));
}

void frmqivKeyWordClient::formUnload() {
    Forms::unloadAll(formName());
    platform::services().quit();
}

void frmqivKeyWordClient::closeEvent(QCloseEvent* event) {
    // The title bar closes without a question.
    event->accept();
    // unloadForm runs after the event was accepted.
    unloadForm();
}

void frmqivKeyWordClient::onCmdBatchSerLogClicked() {
    // frmVipUserLogin maps id 2 to frmBatchSerLog's pane WebBrowserIIsLog when a member page is
    // opened from the login dialog.
    nVipFormId = 2;
    Forms::showModal(formname::frmBatchSerLog);
}

void frmqivKeyWordClient::onCmdDynIpViewClicked() {
    Forms::showModal(formname::frmDynIpView);
}

void frmqivKeyWordClient::onCmdViewApacheClicked() {
    // A value of 1 lets frmVipUserLogin enable its skip button; no handler here resets it, so it
    // stays 1 after the first of these clicks.
    nVipSkipEnable = 1;
    Forms::showModal(formname::frmViewApacheLog);
}

void frmqivKeyWordClient::onCmdViewApacheLogClicked() {
    Forms::showModal(formname::frmApacheLogView);
}

void frmqivKeyWordClient::onCmdUserLoginClicked() {
    // Member login and registration open as pages in this window's pane, not through the login
    // dialog.
    WebBrowser_->navigate(MemberPageUrl(MemberPage::UserLogin, nClientVersion, RandomTexts(1)));
}

void frmqivKeyWordClient::onCmdRegNewUserClicked() {
    WebBrowser_->navigate(MemberPageUrl(MemberPage::NewUserReg, nClientVersion, RandomTexts(1)));
}

void frmqivKeyWordClient::onCmdKeyManageClicked() {
    // The keyword window opens only when the member gate lets the action through.
    if (MemberLoginGate(GateCaller::KeywordButton)) Forms::showModal(formname::frmKeySet);
}

void frmqivKeyWordClient::onCmdViewIIsClicked() {
    nVipSkipEnable = 1;
    Forms::showModal(formname::frmViewIIs);
}

void frmqivKeyWordClient::onCmdViewIIsLogClicked() {
    nVipSkipEnable = 1;
    Forms::showModal(formname::frmViewIIsLog);
}

void frmqivKeyWordClient::onCmdHelpClicked() {
    WebBrowser_->navigate(MemberPageUrl(MemberPage::Help, nClientVersion, RandomTexts(1)));
}

}  // namespace velomin::views
