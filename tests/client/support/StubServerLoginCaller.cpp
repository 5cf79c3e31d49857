/*
 * Builds a test window that stands in for a caller of a server-login dialog and records what the
 * dialog does to it. Clicking the login button runs askForLogin, which zeroes nLoginOK, shows the
 * dialog modally and returns whatever nLoginOK holds afterwards. The dialog reaches the window
 * through the ServerLoginCaller overrides; each one updates the public state and appends a line to
 * calls, so tests can check both the values and the order of the calls.
 */
#include "support/StubServerLoginCaller.h"

#include "views/FormBuilder.h"
#include "views/FormNames.h"

#include <QLabel>
#include <QPushButton>

namespace velomin::test {

StubServerLoginCaller::StubServerLoginCaller(const QString& name, const QString& dialog)
    : Form(name), dialog_(dialog) {
    setWindowTitle(name + QStringLiteral(" (test caller)"));
    views::FormBuilder ui(this);
    ui.windowSize(9000, 3000);
    // The names and captions are paired by index, so both arrays keep four entries in the order of
    // the loop.
    const char* names[] = {"cmdBeginReadIIsLog", "cmdStopReadIIsLog", "cmdScriptAll", "cmdScriptProg"};
    const char* captions[] = {"开始处理", "停止处理", "显示所有脚本", "显示程序脚本"};
    for (int i = 0; i < 4; ++i) {
        // Buttons sit 1800 units apart: i = 2 gives left 3720, and each is 1695 wide, which leaves
        // a 105-unit gap.
        QPushButton* b = ui.button(names[i], QString::fromUtf8(captions[i]), {120 + i * 1800, 120, 1695, 495});
        b->setEnabled(false);  // a monitor's load disables them
        serverCommands.append(b);
    }
    cmdUserLogin = ui.button("cmdUserLogin", QStringLiteral("登录服务器"), {120, 840, 1695, 495});
    connect(cmdUserLogin, &QPushButton::clicked, this, [this] { askForLogin(); });
    lblLogin = ui.label("lblLogin", QString(), {120, 1500, 8760, 1320});
    lblLogin->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    showState();
}

int StubServerLoginCaller::askForLogin() {
    // Cleared before the dialog opens, so a dialog that closes without calling setLoginOK makes
    // askForLogin return 0.
    nLoginOK = 0;
    platform::Forms::showModal(dialog_);
    // The overrides do not refresh the label; it is redrawn only here and in the constructor.
    showState();
    return nLoginOK;
}

void StubServerLoginCaller::receiveServerLogin(const ServerLogin& login) {
    received = login;
    strPassWord = login.passWord;
    strShowType = login.showType;
    calls << QStringLiteral("receive");
}

void StubServerLoginCaller::setLoginOK(int value) {
    nLoginOK = value;
    calls << QStringLiteral("loginOK=%1").arg(value);
}

void StubServerLoginCaller::setServerCommandsEnabled(bool enabled) {
    for (QPushButton* b : serverCommands) b->setEnabled(enabled);
    calls << QStringLiteral("commands=%1").arg(enabled ? 1 : 0);
}

void StubServerLoginCaller::setShowType(int showType) {
    strShowType = showType;
    calls << QStringLiteral("showType=%1").arg(showType);
}

void StubServerLoginCaller::showState() {
    lblLogin->setText(QStringLiteral("nLoginOK=%1  strShowType=%2\nstrDn=%3\nstrUserName=%4  strIIsIndex=%5\n"
                                     "strPassWord: %6 characters")
                          .arg(nLoginOK)
                          .arg(strShowType)
                          .arg(received.dn, received.userName, received.iisIndex)
                          .arg(received.passWord.size()));
}

void RegisterStubServerLoginCallers() {
    using platform::Forms;
    const QPair<QString, QString> pairs[] = {
        {formname::frmViewIIs, formname::frmViewIIsLogin},
        {formname::frmViewApacheLog, formname::frmViewApacheLogUserLogin},
        {formname::frmViewIIsLog, formname::frmViewIIsLogUserLogin},
        {formname::frmDynIpView, formname::frmDynIpUserLogin},
    };
    for (const auto& [caller, dialog] : pairs)
        Forms::registerForm(caller, [caller = caller, dialog = dialog] { return new StubServerLoginCaller(caller, dialog); });
}

}  // namespace velomin::test
