// The four server-login dialogs share this base: the left column with the
// login boxes, the show-type options (monitors) or a remark (the others), OK
// and cancel; a vertical line; the right column with the member's saved
// servers and the buttons "读取用户数据" and "用户管理".
//
// A dialog of the family passes its design, the table of what differs:
//
//   frmDynIpUserLogin::frmDynIpUserLogin() : ServerLoginDialog(kDesign) {}
//
// and its behaviour comes from RulesFor(design.kind) (core/ServerLogin.h).
// How a caller opens a dialog and receives the login: ServerLoginCaller.h.
#pragma once

#include "core/SavedServerList.h"
#include "core/ServerLogin.h"
#include "platform/Forms.h"
#include "views/serverlogin/ServerLoginCaller.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace velomin::views {

struct ServerLoginDesign {
    enum class Place { CentreScreen, WindowsDefault, CentreOwner };

    ServerLoginKind kind;
    QString formName;
    QString callerName;
    QString caption;
    int width;  // twips
    int height;
    Place place;
    const char* titleLabel;  // its name: "Label5" or "Label4"
    QString title;
    QString userNameLabel;
    QString passWordLabel;
    const char* okButton;  // "cmdLogin" or "cmdOK"
    const char* dnBox;
    const char* userNameBox;
    const char* passWordBox;
    // By show type, in the order of RulesFor(kind).showTypes.
    QStringList showTypeCaptions;
};

class ServerLoginDialog : public platform::Form {
    Q_OBJECT
public:
    // Trims the boxes, checks them (a failure shows its message and moves the
    // focus), saves what the dialog saves on success; 1 when valid, else 0.
    int chkUserInfo();

protected:
    explicit ServerLoginDialog(const ServerLoginDesign& design);

    // Fills the saved-server column; the result of FetchSavedServers.
    int fillSavedServers(int nShowErrMsg);

    void formLoad() override;
    void formUnload() override;

private:
    void build();
    void selectShowType(int showType);
    int selectedShowType() const;
    void onOk();
    void onCancel();
    void onSavedEntry(int row);
    void onGetUserInfo();
    void onUserInfo();
    void placeFirst();

    ServerLoginDesign design_;
    const ServerLoginRules& rules_;
    ServerLoginCaller* caller_ = nullptr;

    QLineEdit* dn_ = nullptr;
    QLineEdit* userName_ = nullptr;
    QLineEdit* iisIndex_ = nullptr;
    QLineEdit* passWord_ = nullptr;
    QList<QRadioButton*> options_;  // by the rules' show types
    QListWidget* lstUserPass_ = nullptr;
    QPushButton* cmdGetUserInfo_ = nullptr;
    QPushButton* cmdUserInfo_ = nullptr;

    // arrDn, arrUserName and arrPassWord: row i belongs to list entry i.
    QList<UserInfoRow> saved_;
    bool filling_ = false;
};

}  // namespace velomin::views
