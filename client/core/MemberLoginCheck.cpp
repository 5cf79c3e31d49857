/*
 * Keeps the member login dialog's logic apart from its widgets. It checks and normalises input,
 * builds the check request body and reads the server's answer by markers. It also builds the boxes
 * for each failure and loads and saves the login in settings. A saved password is base64 text of
 * platform-protected UTF-8 bytes. An older comma-separated code list is read once and rewritten in
 * the protected form, or cleared, when loading.
 */
#include "core/MemberLoginCheck.h"

#include "core/HttpHelpers.h"
#include "core/MemberLogin.h"
#include "platform/CodePage.h"
#include "platform/DataProtection.h"
#include "platform/Settings.h"

#include <QStringList>

#include <optional>

namespace velomin {
namespace {

using platform::MsgIcon;

const QString kSection = QStringLiteral("vipuserinfo");
const QString kUserNameKey = QStringLiteral("vipusername");
const QString kPassWordKey = QStringLiteral("vippassword");
const QString kSaveKey = QStringLiteral("savepassword");
const QString kCrLf = QStringLiteral("\r\n");

// Bounds are inclusive: 3 and 20 characters pass, 2 and 21 fail.
bool lengthOk(const QString& s) {
    return s.size() >= 3 && s.size() <= 20;
}

// The password as stored when saving is ticked; empty when the protection
// fails, so the clear password is never written instead.
QString protectedForm(const QString& passWord) {
    const auto sealed = platform::ProtectData(passWord.toUtf8());
    return sealed ? QString::fromLatin1(sealed->toBase64()) : QString();
}

// Strict decoding: any invalid base64 character, or nothing decoded, means no password. That lets
// LoadSavedMemberLogin fall back to the code-list form.
std::optional<QString> unprotected(const QString& stored) {
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    const auto clear = platform::UnprotectData(decoded.decoded);
    if (!clear) return std::nullopt;
    return QString::fromUtf8(*clear);
}

}  // namespace

LoginInput CheckLoginInput(QString& userName, QString& passWord) {
    // Only the user name is lower-cased; the password keeps its letter case, which the server
    // checks.
    userName = userName.trimmed().toLower();
    passWord = passWord.trimmed();
    if (!lengthOk(userName)) return LoginInput::BadUserName;
    if (!lengthOk(passWord)) return LoginInput::BadPassWord;
    return LoginInput::Ok;
}

QByteArray MemberCheckBody(const QString& userName, const QString& passWord) {
    return QByteArrayLiteral("username=") + FormEncode(userName.toUtf8()) + QByteArrayLiteral("&password=") +
           FormEncode(passWord.toUtf8());
}

LoginAnswer ReadLoginAnswer(const QString& answer) {
    // The user-name marker is tested first, so an answer holding both markers reads as
    // UnknownUser.
    if (answer.contains(QLatin1String("chkuserpass_username_err_sh89fhasdfsaiodfiosadhfioasflksfklasdhofhsadiofsadio"),
                        Qt::CaseInsensitive))
        return LoginAnswer::UnknownUser;
    if (answer.contains(QLatin1String("chkuserpass_password_err_sdflkjslkoierljepowrgt094t34eieriouer90eo"),
                        Qt::CaseInsensitive))
        return LoginAnswer::WrongPassword;
    return LoginAnswer::LoggedIn;
}

LoginBox LoginInputBox(LoginInput input) {
    // Any input other than BadUserName, Ok included, gets the password box.
    if (input == LoginInput::BadUserName) return {QStringLiteral("请填写用户名！"), MsgIcon::Error};
    return {QStringLiteral("请填写密码，字母区分大小写！"), MsgIcon::Error};
}

LoginBox LoginAnswerBox(LoginAnswer answer) {
    if (answer == LoginAnswer::UnknownUser)
        return {QStringLiteral("当前用户名不存在或错误，请重试！") + kCrLf + kCrLf + ContactSentence(), MsgIcon::Question};
    return {QStringLiteral("密码错误，请重试！") + kCrLf + kCrLf +
                QStringLiteral("密码字符请区分数字“0”与字母“o”、数字“1”与字母“l”以及字母大小写是否填写错误？") + kCrLf +
                kCrLf + ContactSentence(),
            MsgIcon::Question};
}

LoginBox LoginTimeoutBox() {
    return {QStringLiteral("验证密码超时，请重试！"), MsgIcon::Information};
}

// Empty pieces, such as the one after a trailing comma, are skipped. Example: "65,66," is six
// characters after trimming, below 10, so it returns 1 with empty output. One piece that is not a
// number or has no character returns 0 at once.
int CodeListToText(const QString& stored, QString& output) {
    output.clear();
    if (stored.trimmed().size() < 10) return 1;
    QString text;
    for (const QString& piece : stored.split(QLatin1Char(','))) {
        const QString number = piece.trimmed();
        if (number.isEmpty()) continue;
        bool ok = false;
        const int code = number.toInt(&ok);
        // A double-byte code is read as a signed 16-bit number.
        const auto character = ok ? platform::ansiCodeToText(code) : std::nullopt;
        if (!character) return 0;
        text += *character;
    }
    output = text;
    return 1;
}

SavedMemberLogin LoadSavedMemberLogin() {
    SavedMemberLogin saved;
    saved.userName = platform::GetSetting(kSection, kUserNameKey);
    // The save flag defaults to "0", so a missing key means the password is not saved.
    saved.savePassword = platform::GetSetting(kSection, kSaveKey, QStringLiteral("0")) == QLatin1String("1");
    const QString stored = platform::GetSetting(kSection, kPassWordKey);
    if (stored.isEmpty()) return saved;
    // The protected form is tried first; only text it rejects is read as a code list.
    if (const auto clear = unprotected(stored)) {
        saved.passWord = *clear;
        return saved;
    }
    QString fromList;
    // A code list that cannot be read leaves the stored value as it is and returns no password.
    if (CodeListToText(stored, fromList) != 1) return saved;
    saved.passWord = fromList;
    // Re-stores the password protected when saving is ticked and the text is not empty; otherwise
    // it writes empty text. If protection fails, protectedForm also gives empty text.
    platform::SaveSetting(kSection, kPassWordKey,
                          saved.savePassword && !fromList.isEmpty() ? protectedForm(fromList) : QString());
    return saved;
}

void SaveSavePasswordChoice(bool ticked) {
    platform::SaveSetting(kSection, kSaveKey, ticked ? QStringLiteral("1") : QStringLiteral("0"));
}

void SaveMemberLogin(const QString& userName, const QString& passWord, bool savePassword) {
    platform::SaveSetting(kSection, kUserNameKey, userName);
    // The user name is saved even when the password is not.
    platform::SaveSetting(kSection, kPassWordKey, savePassword ? protectedForm(passWord) : QString());
}

}  // namespace velomin
