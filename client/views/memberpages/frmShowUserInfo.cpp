/*
 * Builds the user-information window with three page buttons 1560 twips apart and a close button
 * given no question. Load centres the window and posts the user list with one random text.
 */
#include "views/memberpages/frmShowUserInfo.h"

#include "views/FormNames.h"

#include <QLabel>

namespace velomin::views {

frmShowUserInfo::frmShowUserInfo() : MemberPagesForm(formname::frmShowUserInfo, {MemberPage::UserList, 1}) {
    setWindowTitle(QStringLiteral("用户信息管理"));
    FormBuilder& ui = builder();
    ui.windowSize(13095, 8745);
    ui.labelSizedToText("Label1", QStringLiteral("用户信息维护管理"), 840, 240, FormBuilder::songTi(18));
    // The delete button only leads to the list, where deleting happens.
    addPageButtons({
        {"cmdUserList", "用户列表", MemberPage::UserList, {4680, 120, 1215, 495}},
        {"cmdUserAdd", "增加用户", MemberPage::UserAdd, {6240, 120, 1215, 495}},
        {"cmdUserDel", "删除用户", MemberPage::UserList, {7800, 120, 1215, 495}},
    });
    ui.exitButton("cmdExit", QStringLiteral("关闭"), {9360, 120, 1215, 495});
    setPane(ui.browserPane("WebBrowserUserInfo", {120, 840, 12855, 7695}));
}

void frmShowUserInfo::formLoad() {
    // Unlike the other page windows, this one is centred rather than moved to the corner.
    CentreOnScreen(this);
    postMemberLogin();
}

}  // namespace velomin::views
