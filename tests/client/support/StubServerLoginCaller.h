// A test-only window that calls a server-login dialog the way the monitors,
// the log viewer and the dynamic IP list do: registered under the caller's
// name, with the monitors' four server-command buttons, a login button that
// runs the calling protocol and a journal of what the dialog did to it.
#pragma once

#include "platform/Forms.h"
#include "views/serverlogin/ServerLoginCaller.h"

#include <QStringList>

class QLabel;
class QPushButton;

namespace velomin::test {

class StubServerLoginCaller : public platform::Form, public ServerLoginCaller {
    Q_OBJECT
public:
    // name: the caller's window name; dialog: the dialog it opens.
    StubServerLoginCaller(const QString& name, const QString& dialog);

    // cmdBeginReadIIsLog, cmdStopReadIIsLog, cmdScriptAll, cmdScriptProg.
    QList<QPushButton*> serverCommands;
    QPushButton* cmdUserLogin = nullptr;
    QLabel* lblLogin = nullptr;

    // The caller's public variables.
    ServerLogin received;
    int nLoginOK = 0;
    int strShowType = 0;
    QString strPassWord;
    // Each call of the interface, in order: "receive", "loginOK=1", ...
    QStringList calls;

    // The calling protocol: nLoginOK := 0, the dialog modally, then nLoginOK.
    int askForLogin();

    void receiveServerLogin(const ServerLogin& login) override;
    void setLoginOK(int value) override;
    void setServerCommandsEnabled(bool enabled) override;
    void setShowType(int showType) override;
    QString loginPassWord() const override { return strPassWord; }

private:
    void showState();
    QString dialog_;
};

// Registers a stub under each of the four callers' names.
void RegisterStubServerLoginCallers();

}  // namespace velomin::test
