/*
 * Builds and drives the main window. The constructor lays out a title, two button rows, a notice
 * label and a browser pane in twips. formLoad sets the client version, navigates to the help page
 * and runs the component check. Most buttons set shared flags such as nVipSkipEnable and
 * nVipFormId before opening a named form modally, so the opened form sees them. formResize keeps
 * the pane and the notice tied to the window's size.
 */
#include "core/frmqivKeyWordClient.h"

#include "core/AppState.h"
#include "core/ComponentCheck.h"
#include "core/OutsideServices.h"
#include "core/ProgramIcon.h"
#include "platform/ClockRandom.h"
#include "platform/MessageBox.h"
#include "platform/Services.h"
#include "platform/Twips.h"

#include <QCloseEvent>

namespace velomin {

using platform::Forms;
using platform::twipsRect;

namespace {

// The pane starts below both button rows. formResize and the constructor both keep these right and
// bottom margins, and the notice sits inside the bottom margin.
constexpr int kPaneTop = 1680;
constexpr int kPaneRightMargin = 120;
constexpr int kPaneBottomMargin = 600;

QPushButton* button(QWidget* parent, const QString& caption, int left, int top, int width) {
    auto* b = new QPushButton(caption, parent);
    b->setGeometry(twipsRect(left, top, width, 495));
    // Without this, a focused button would become the default that Enter presses.
    b->setAutoDefault(false);
    return b;
}

QString randomText() {
    // Draws a new Rnd value on each call, so each member-page address gets its own text.
    return RandomText(platform::Rnd());
}

}  // namespace

frmqivKeyWordClient::frmqivKeyWordClient() : Form(QStringLiteral("frmqivKeyWordClient")) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(twipsRect(0, 0, 15240, 10665).size());
    setWindowIcon(ProgramIcon());

    lblTitle = new QLabel(QStringLiteral("Nuvaro网站专业级防火墙远程管理向导"), this);
    QFont titleFont;
    titleFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                           QStringLiteral("Noto Sans CJK SC")});
    titleFont.setPointSizeF(21.75);
    lblTitle->setFont(titleFont);
    lblTitle->setGeometry(twipsRect(240, 240, 7920, 615));

    // Top row: right of the title; second row below it.
    int left = 8400;
    // Top-row buttons are 1575 wide and placed every 1680, so left runs 8400, 10080, 11760, 13440.
    // The last ends at 15015, inside the 15240-wide window. The += takes effect before each call.
    cmdBatchSerLog = button(this, QStringLiteral("批量统计IIS日志"), left, 240, 1575);
    cmdDynIpView = button(this, QStringLiteral("动态拦截IP管理"), left += 1680, 240, 1575);
    cmdViewApache = button(this, QStringLiteral("显示Apache运行"), left += 1680, 240, 1575);
    cmdViewApacheLog = button(this, QStringLiteral("Apache日志"), left += 1680, 240, 1575);
    // Second-row buttons are 1215 wide with a step of 1335, which leaves a gap of 120.
    left = 240;
    cmdUserLogin = button(this, QStringLiteral("会员登录"), left, 960, 1215);
    cmdRegNewUser = button(this, QStringLiteral("注册会员"), left += 1335, 960, 1215);
    cmdKeyManage = button(this, QStringLiteral("关键字管理"), left += 1335, 960, 1215);
    cmdViewIIs = button(this, QStringLiteral("显示IIS运行"), left += 1335, 960, 1215);
    cmdViewIIsLog = button(this, QStringLiteral("IIS日志查询"), left += 1335, 960, 1215);
    cmdHelp = button(this, QStringLiteral("使用说明"), left += 1335, 960, 1215);
    cmdExit = button(this, QStringLiteral("关闭"), left += 1335, 960, 1215);

    connect(cmdBatchSerLog, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdBatchSerLogClicked);
    connect(cmdDynIpView, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdDynIpViewClicked);
    connect(cmdViewApache, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdViewApacheClicked);
    connect(cmdViewApacheLog, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdViewApacheLogClicked);
    connect(cmdUserLogin, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdUserLoginClicked);
    connect(cmdRegNewUser, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdRegNewUserClicked);
    connect(cmdKeyManage, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdKeyManageClicked);
    connect(cmdViewIIs, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdViewIIsClicked);
    connect(cmdViewIIsLog, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdViewIIsLogClicked);
    connect(cmdHelp, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdHelpClicked);
    connect(cmdExit, &QPushButton::clicked, this, &frmqivKeyWordClient::onCmdExitClicked);

    lblNotice = new QLabel(QStringLiteral("工具窗口关闭后回到本窗口；下方显示会员网站页面。"), this);
    lblNotice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    WebBrowser = platform::createBrowserPane(this);
    // Width 15240 − 120 = 15120 and height 10665 − 1680 − 600 = 8385. formResize recomputes both
    // from the real window size.
    WebBrowser->moveTwips(0, kPaneTop, 15240 - kPaneRightMargin, 10665 - kPaneTop - kPaneBottomMargin);
}

void frmqivKeyWordClient::formLoad() {
    // The number goes into member-page addresses and the text into the title.
    nClientVersion = 380;
    strClientVersion = QStringLiteral("V3.80");
    move(0, 0);
    setWindowTitle(QStringLiteral("Nuvaro网站专业级防火墙客户端 ") + strClientVersion);
    WebBrowser->navigate(MemberPageUrl(MemberPage::Help, nClientVersion, randomText()));
    // Shows the install hint, if needed, before this window is first shown.
    qivCheckComponents(true);
}

// For a 15240 × 10665 window, the pane stays at its current top of 1680 and gets 15120 × 8385. The
// notice goes to left 7920, top 10185, 7200 wide.
void frmqivKeyWordClient::formResize() {
    const int width = platform::pixelsToTwips(this->width());
    const int height = platform::pixelsToTwips(this->height());
    const QRect pane = WebBrowser->geometryTwips();
    WebBrowser->moveTwips(0, pane.top(), width - kPaneRightMargin, height - pane.top() - kPaneBottomMargin);
    const int noticeWidth = 7200;
    lblNotice->setGeometry(twipsRect(width - noticeWidth - kPaneRightMargin, height - kPaneBottomMargin + 120,
                                     noticeWidth, 360));
}

void frmqivKeyWordClient::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    formResize();
}

void frmqivKeyWordClient::formUnload() {
    // Gives its own name to Forms::unloadAll before quitting. main turns off quitting on the last
    // window's close, so the quit must be explicit.
    Forms::unloadAll(formName());
    platform::services().quit();
}

void frmqivKeyWordClient::closeEvent(QCloseEvent* event) {
    // The title bar closes without a question.
    event->accept();
    // Both the title bar and a confirmed close() from cmdExit end here.
    unloadForm();
}

void frmqivKeyWordClient::reject() {
    // Escape does not close the main window.
}

void frmqivKeyWordClient::onCmdBatchSerLogClicked() {
    nVipFormId = 2;
    // showModal returns only when the tool closes, so each flag must be set before the call.
    Forms::showModal(QStringLiteral("frmBatchSerLog"));
}

void frmqivKeyWordClient::onCmdDynIpViewClicked() {
    // This button and the Apache log button leave nVipSkipEnable as the last button set it.
    Forms::showModal(QStringLiteral("frmDynIpView"));
}

void frmqivKeyWordClient::onCmdViewApacheClicked() {
    nVipSkipEnable = 1;
    Forms::showModal(QStringLiteral("frmViewApacheLog"));
}

void frmqivKeyWordClient::onCmdViewApacheLogClicked() {
    Forms::showModal(QStringLiteral("frmApacheLogView"));
}

void frmqivKeyWordClient::onCmdUserLoginClicked() {
    WebBrowser->navigate(MemberPageUrl(MemberPage::UserLogin, nClientVersion, randomText()));
}

void frmqivKeyWordClient::onCmdRegNewUserClicked() {
    WebBrowser->navigate(MemberPageUrl(MemberPage::NewUserReg, nClientVersion, randomText()));
}

void frmqivKeyWordClient::onCmdKeyManageClicked() {
    // The member login gate, without the skip button.
    nVipSkipEnable = 0;
    nVipFormId = 1;
    // The gate is skipped once nVipLoginOK is 1. nVipLoginExit is reset first so that a 1 left by
    // an earlier gate cannot cancel this one. After the login dialog, frmKeySet opens unless that
    // dialog set nVipLoginExit to 1, whatever nVipLoginOK became.
    if (nVipLoginOK != 1) {
        nVipLoginExit = 0;
        Forms::showModal(QStringLiteral("frmVipUserLogin"));
        if (nVipLoginExit == 1) return;
    }
    Forms::showModal(QStringLiteral("frmKeySet"));
}

void frmqivKeyWordClient::onCmdViewIIsClicked() {
    nVipSkipEnable = 1;
    Forms::showModal(QStringLiteral("frmViewIIs"));
}

void frmqivKeyWordClient::onCmdViewIIsLogClicked() {
    nVipSkipEnable = 1;
    Forms::showModal(QStringLiteral("frmViewIIsLog"));
}

void frmqivKeyWordClient::onCmdHelpClicked() {
    WebBrowser->navigate(MemberPageUrl(MemberPage::Help, nClientVersion, randomText()));
}

void frmqivKeyWordClient::onCmdExitClicked() {
    // No is the default answer; only Yes closes the window, which goes through closeEvent.
    if (platform::MsgBox(QStringLiteral("确认关闭客户端吗？"), platform::MsgIcon::Question,
                         platform::MsgButtons::YesNo, platform::MsgAnswer::No) == platform::MsgAnswer::Yes)
        close();
}

}  // namespace velomin
