/*
 * Builds the batch log window: a row of buttons at top 240, a login button, a close button that
 * asks first, and a pane from 960 down. At load the start page is posted with the member login
 * when a member is logged in, else fetched by GET.
 */
#include "views/memberpages/frmBatchSerLog.h"

#include "core/AppState.h"
#include "views/FormNames.h"
#include "views/memberlogin/MemberLoginGate.h"

#include <QPushButton>

namespace velomin::views {
namespace {

constexpr int kTop = 240;
constexpr int kWidth = 1455;
constexpr int kHeight = 495;
constexpr int kPaneTop = 960;

// Buttons step 1560 twips apart (1455 wide plus a 105 gap); the slot at 5760, between the first
// two, is left for cmdUserLogin.
const std::vector<PageButton> kPageButtons = {
    {"cmdHomePage", "首页", MemberPage::IIsLogInfo, {4200, kTop, kWidth, kHeight}},
    {"cmdTongji", "批量汇总", MemberPage::IIsLogGet, {7320, kTop, kWidth, kHeight}},
    {"cmdShowIIsLog", "查看日志", MemberPage::IIsLogShowSE, {8880, kTop, kWidth, kHeight}},
    {"cmdSetIIsLogUser", "设置密码", MemberPage::IIsLogSetUser, {10440, kTop, kWidth, kHeight}},
    {"cmdCliShowIIsLog", "客户查询", MemberPage::IIsLogUserShow, {12000, kTop, kWidth, kHeight}},
};

}  // namespace

frmBatchSerLog::frmBatchSerLog() : MemberPagesForm(formname::frmBatchSerLog, {MemberPage::IIsLogInfo, 3}) {
    setWindowTitle(QStringLiteral("批量处理IIS日志"));
    FormBuilder& ui = builder();
    ui.windowSize(15240, 10665);
    ui.labelSizedToText("Label1", QStringLiteral("批量统计防火墙日志"), 600, kTop, FormBuilder::songTi(18));
    addPageButtons(kPageButtons);
    QPushButton* loginButton = ui.button("cmdUserLogin", QStringLiteral("用户登录"), {5760, kTop, kWidth, kHeight});
    connect(loginButton, &QPushButton::clicked, this, &frmBatchSerLog::login);
    ui.exitButton("cmdExit", QStringLiteral("关闭"), {13560, kTop, kWidth, kHeight},
                  ExitQuestion{QStringLiteral("确定关闭当前窗口吗？"), platform::MsgAnswer::Yes});
    setPane(ui.browserPane("WebBrowserIIsLog", {0, kPaneTop, 15255, 9615}));
    ui.anchorToWindow(pane(), {PaneAnchor::kKeep, 120, kPaneTop + 600});
}

void frmBatchSerLog::formLoad() {
    move(0, 0);
    // nVipLoginOK equal to 1 marks a logged-in member; any other value falls back to the plain
    // start page without login.
    if (nVipLoginOK == 1)
        postMemberLogin();
    else
        openPage(MemberPage::IIsLogInfo);
}

void frmBatchSerLog::login() {
    // When the gate refuses, nothing is posted.
    if (!MemberLoginGate(GateCaller::BatchWindow)) return;
    postMemberLogin();
}

}  // namespace velomin::views
