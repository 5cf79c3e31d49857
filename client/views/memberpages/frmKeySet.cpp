/*
 * Builds the keyword window with three rows of buttons above a pane that starts at 1920 twips. The
 * key-group button re-posts the login page, the table buttons open their pages by GET, and closing
 * asks with No as the default. Load moves the window to the corner and posts the key-group page
 * with three random texts.
 */
#include "views/memberpages/frmKeySet.h"

#include "platform/ClockRandom.h"
#include "views/FormNames.h"

#include <QPushButton>

namespace velomin::views {
namespace {

constexpr int kRow1 = 120;
constexpr int kRow2 = 720;
constexpr int kRow3 = 1320;
constexpr int kHeight = 495;
constexpr int kPaneTop = 1920;

// Second-row slot: 1320 twips per column with 1215-wide buttons; column 10, the close button,
// lands at 240 + 13200 = 13440.
Twips row2(int column) {
    return {240 + column * 1320, kRow2, 1215, kHeight};
}

// Third-row slot: twice the row2 step, for wider captions; column 4 lands at 240 + 10560 = 10800.
Twips row3(int column) {
    return {240 + column * 2640, kRow3, 2535, kHeight};
}

const std::vector<PageButton>& pageButtons() {
    // Built once, on the first call, and kept, so addPageButtons reads the same rows every time.
    static const std::vector<PageButton> buttons = {
        {"cmdSetupServer", "批量更新远程服务器配置信息", MemberPage::ModifyKey, {4200, kRow1, 3855, kHeight}},
        {"cmdIisInfo", "常规信息", MemberPage::SetupIisChk, row2(0)},
        {"cmdGetKey", "GET 关键字", MemberPage::SetupGetKey, row2(1)},
        {"cmdPostKey", "POST 关键字", MemberPage::SetupPostKey, row2(2)},
        {"cmdPostIp", "POST IP限制", MemberPage::SetupPostIp, row2(3)},
        {"cmdIisAd", "IIS 广告", MemberPage::SetupIisAd, row2(4)},
        {"cmdDownAd", "下载广告", MemberPage::SetupFileAd, row2(5)},
        {"cmdBlockIp", "IP 黑名单", MemberPage::SetupBlockIp, row2(6)},
        {"cmdBlockDir", "目录拦截", MemberPage::SetupBlockDir, row2(7)},
        {"cmdBlockUrl", "URL 拦截", MemberPage::SetupBlockUrl, row2(8)},
        {"cmdBlockSQL", "SQL拦截", MemberPage::SetupBlockSql, row2(9)},
        {"cmdChkBeiAn", "域名黑白名单", MemberPage::SetupDnBeiAn, row3(0)},
        {"cmdRepHtmlMMCode", "智能清除挂马连接", MemberPage::SetupRepHtmlMmCode, row3(1)},
        {"cmdRepHtmlText", "“原样”模式清除挂马连接", MemberPage::SetupRepHtmlText, row3(2)},
        {"cmdRepHtmlTextEx", "正则表达式模式清除挂马连接", MemberPage::SetupRepHtmlTextEx, row3(3)},
        {"cmdChkMMAction", "木马行为拦截", MemberPage::SetupChkMmAction, row3(4)},
    };
    return buttons;
}

}  // namespace

frmKeySet::frmKeySet() : MemberPagesForm(formname::frmKeySet, {MemberPage::KeyGroup, 3}) {
    setWindowTitle(QStringLiteral("关键字管理"));
    useSizableFrame();
    FormBuilder& ui = builder();
    ui.windowSize(15240, 10665);

    QPushButton* cmdKeyGroup =
        ui.button("cmdKeyGroup", QStringLiteral("> > >  选择需要管理的关键字分组"), {240, kRow1, 3855, kHeight});
    // Clicking re-posts the member login with the key-group page, as the load does.
    connect(cmdKeyGroup, &QPushButton::clicked, this, &frmKeySet::qivLoginByWeb);
    addPageButtons(pageButtons());
    ui.exitButton("cmdExit", QStringLiteral("关闭"), row2(10),
                  ExitQuestion{QStringLiteral("确认关闭窗口吗？"), platform::MsgAnswer::No});

    setPane(ui.browserPane("WebBrowser", {120, kPaneTop, 15015, 8655}));
    ui.anchorToWindow(pane(), {0, 120, kPaneTop + 480});
}

int frmKeySet::qivLoginByWeb() {
    return postMemberLogin();
}

void frmKeySet::formLoad() {
    move(0, 0);
    platform::Randomize();
    qivLoginByWeb();
}

}  // namespace velomin::views
