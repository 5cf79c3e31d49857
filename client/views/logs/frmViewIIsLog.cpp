/*
 * Views and deletes the firewall logs of an IIS server using a login handed over by the dialog
 * frmViewIIsLogUserLogin. receiveServerLogin stores that login, and setLoginOK marks that the
 * dialog reported one. loadViewer restores the domain and user name from the "iislogview" settings
 * section and clears the password. Refresh and delete check nothing themselves: they build their
 * command address from whatever login is held at that moment, with today's date.
 */
#include "views/logs/frmViewIIsLog.h"

#include "core/AppState.h"
#include "core/MemberLogin.h"
#include "core/OutsideServices.h"
#include "platform/BrowserPane.h"
#include "platform/ClockRandom.h"
#include "platform/Forms.h"
#include "platform/Settings.h"
#include "views/FormNames.h"
#include "views/memberlogin/MemberLoginGate.h"

#include <QPushButton>

namespace velomin::views {

frmViewIIsLog::frmViewIIsLog() : LogViewerForm(formname::frmViewIIsLog, QStringLiteral("显示IIS日志")) {
    FormBuilder& ui = builder();
    ui.labelSizedToText("Label1", QStringLiteral("查询IIS防火墙日志"), 840, 240, FormBuilder::songTi(18));
    QPushButton* loginButton = ui.button("cmdUserLogin", QStringLiteral("登录 - 查看日志"), {5160, 240, 1695, 495});
    QPushButton* del = ui.button("cmdDelIIsLogFile", QStringLiteral("删除日志"), {7200, 240, 1695, 495});
    QPushButton* refresh = ui.button("cmdRefFile", QStringLiteral("刷新页面"), {9240, 240, 1575, 495});
    QPushButton* help = ui.button("cmdHelpMe", QStringLiteral("使用说明"), {11040, 240, 1575, 495});
    addExitButton({12960, 240, 1575, 495});

    // Only the login goes through the member gate and the dialog.
    connect(loginButton, &QPushButton::clicked, this, &frmViewIIsLog::login);
    // Refresh opens the list with the login held now, logged in or not.
    connect(refresh, &QPushButton::clicked, this, [this] { RefLogDirPage(); });
    connect(del, &QPushButton::clicked, this, [this] {
        confirmDelete(QStringLiteral("确定删除防火墙日志记录吗？"), commandUrl(LogCommand::Del));
    });
    connect(help, &QPushButton::clicked, this, &frmViewIIsLog::openHelpPages);
}

void frmViewIIsLog::receiveServerLogin(const ServerLogin& login) {
    strIniDn_ = login.dn;
    strIniUserName_ = login.userName;
    strIniPassWord_ = login.passWord;
}

void frmViewIIsLog::loadViewer() {
    // Reset on each load, together with the password, so only a dialog run in this session
    // supplies one.
    nLoginOK_ = 0;
    strIniPassWord_.clear();
    // Read here only; this file never writes the section.
    strIniDn_ = platform::GetSetting(QStringLiteral("iislogview"), QStringLiteral("dn"));
    strIniUserName_ = platform::GetSetting(QStringLiteral("iislogview"), QStringLiteral("username"));
    openHelpPages();
}

DirRoute frmViewIIsLog::routeOf(const QString& url) const {
    return RouteIIsLogDir(url);
}

void frmViewIIsLog::login() {
    if (!MemberLoginGate(GateCaller::IIsLogViewer)) return;
    nLoginOK_ = 0;
    platform::Forms::showModal(formname::frmViewIIsLogUserLogin);
    // A skipped member login still takes the server login; the list then
    // waits for the refresh button.
    if (nLoginOK_ != 0 && nVipLoginOK == 1) RefLogDirPage();
}

// Always navigates and always returns 1; the server's answer appears in the directory pane.
int frmViewIIsLog::RefLogDirPage() {
    dirPane()->navigate(commandUrl(LogCommand::Dir));
    return 1;
}

QString frmViewIIsLog::commandUrl(LogCommand command) const {
    // Built per call, so each command carries the digest of the day it is clicked.
    return IIsLogUrl(strIniDn_, strIniUserName_, strIniPassWord_, platform::Today(), command, RandomTexts(1));
}

void frmViewIIsLog::openHelpPages() {
    openInPanes(MemberPageUrl(MemberPage::HelpReadKeyWordLog, nClientVersion, RandomTexts(1)),
                MemberPageUrl(MemberPage::HelpReadKeyWordLog2, nClientVersion, RandomTexts(1)));
}

}  // namespace velomin::views
