// The member login dialog's rules without its widgets: the input check, the
// check request, how its answer reads, the boxes of each failure, and the
// saved user name and password (settings section "vipuserinfo").
#pragma once

#include "platform/MessageBox.h"

#include <QByteArray>
#include <QString>

namespace velomin {

enum class LoginInput { Ok, BadUserName, BadPassWord };

// Rewrites both texts as the boxes then show them (trimmed, the user name
// lower-cased) and checks their lengths, 3 to 20 characters each.
LoginInput CheckLoginInput(QString& userName, QString& passWord);

// "username=...&password=...", each value form-encoded over its UTF-8 bytes.
QByteArray MemberCheckBody(const QString& userName, const QString& passWord);

enum class LoginAnswer { LoggedIn, UnknownUser, WrongPassword };

// The check page's answer: its markers anywhere, letter case ignored, the
// user-name marker first; anything else logs the member in.
LoginAnswer ReadLoginAnswer(const QString& answer);

struct LoginBox {
    QString text;
    platform::MsgIcon icon;
};

LoginBox LoginInputBox(LoginInput input);
LoginBox LoginAnswerBox(LoginAnswer answer);
// The check request failed or did not answer 200.
LoginBox LoginTimeoutBox();

// Reads a password as earlier versions stored it: each character's ANSI code
// as signed decimal text followed by ",". 1 with the text; 0 with an empty
// output for a piece that is no number or no character code. A stored text
// shorter than 10 characters gives 1 and an empty output.
int CodeListToText(const QString& stored, QString& output);

struct SavedMemberLogin {
    QString userName;
    QString passWord;  // empty when none is saved or it cannot be read
    bool savePassword = false;
};

// What the dialog shows when it opens. A password in the old code-list form
// is moved to the protected form at once (or cleared when saving is not
// ticked), so it never stays on disk in that form.
SavedMemberLogin LoadSavedMemberLogin();
// "保存密码" clicked.
void SaveSavePasswordChoice(bool ticked);
// A successful login: the user name, and the password in protected form when
// saving is ticked, else empty text.
void SaveMemberLogin(const QString& userName, const QString& passWord, bool savePassword);

}  // namespace velomin
