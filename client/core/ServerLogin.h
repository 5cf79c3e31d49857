// What the four server-login dialogs decide without widgets: which dialog
// does what, the entry check with its message and focus, the settings each
// one keeps and what a show type does to the boxes.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace velomin {

enum class ServerLoginKind {
    IIsMonitor,     // frmViewIIsLogin, for frmViewIIs
    ApacheMonitor,  // frmViewApacheLogUserLogin, for frmViewApacheLog
    IIsLog,         // frmViewIIsLogUserLogin, for frmViewIIsLog
    DynIp,          // frmDynIpUserLogin, for frmDynIpView
};

// Stands in a box that the selected show type does not use.
QString NoNeedToFill();

enum class SavedServersAtLoad { Never, WhenMemberLoggedIn, Always };
// The saved-server buttons "读取用户数据" and "用户管理".
enum class SavedServerButtons { Disabled, NeedMemberLogin, Always };

struct ServerLoginRules {
    QString section;       // settings section the dialog loads from
    QList<int> showTypes;  // the options it offers, in order
    bool hasIIsIndex = false;
    bool savesOnCheck = false;  // chkUserInfo saves "dn", "username" (and "iisindex")
    bool savesOnOk = false;     // OK saves "dn" and "username" after the hand-over
    bool passwordFromCaller = false;
    SavedServersAtLoad fetchAtLoad = SavedServersAtLoad::Never;
    SavedServerButtons savedServerButtons = SavedServerButtons::Disabled;
    bool cancelClearsLoginOK = false;
};

const ServerLoginRules& RulesFor(ServerLoginKind kind);

// The dialog's boxes; showType is the selected option's number or 0.
struct ServerLoginEntries {
    QString dn;
    QString userName;
    QString iisIndex;
    QString passWord;
    int showType = 0;
};

enum class EntryBox { Unchanged, Dn, UserName, PassWord };

struct EntryCheck {
    bool ok = true;
    QString message;  // shown with the error icon when !ok
    EntryBox focus = EntryBox::Unchanged;
};

// The example that ends the domain messages.
QString ExampleDomain();

// The three checks of a server's domain as typed (already trimmed): empty,
// a scheme, a trailing "/". Empty when the domain may be used, else the
// error box's text. The server-login dialogs and the Apache log viewer share
// them.
QString ServerDomainError(const QString& dn);

// The keys and values that a successful check saves under the dialog's
// section, in order; a box holding NoNeedToFill() is left out.
QList<QPair<QString, QString>> CheckedEntrySettings(ServerLoginKind kind, const ServerLoginEntries& entries);

// chkUserInfo without widgets: trims the entries in place (spaces at both
// ends), makes the tests in order (the first failing one decides) and, on
// success, saves CheckedEntrySettings. A failure saves nothing.
EntryCheck chkUserInfo(ServerLoginKind kind, ServerLoginEntries& entries);

// The show type stored for a monitor's dialog ("showtype", "3" when not
// stored); text that is no number gives 0, which selects no option.
int StoredShowType(ServerLoginKind kind);
bool OffersShowType(ServerLoginKind kind, int showType);

struct BoxState {
    bool enabled = true;
    QString text;
};

struct ShowTypeAction {
    BoxState dn;
    BoxState userName;
    BoxState iisIndex;  // IIS monitor's dialog only
    bool serverCommandsEnabled = false;
};

// What selecting an offered show type does, from the values stored under
// the dialog's section.
ShowTypeAction ShowTypeActionFor(ServerLoginKind kind, int showType);

// Runs the action's settings part: stores "showtype" in the dialog's section.
void StoreShowType(ServerLoginKind kind, int showType);

}  // namespace velomin
