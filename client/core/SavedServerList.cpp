/*
 * Fetches the member's saved server logins by POSTing the member login to the list site, trying up
 * to three times, and turns the answer into rows. ParseUserInfoAnswer decides the outcome by
 * marker and reads tab-separated rows. FetchSavedServers shows the messages for failures. Only on
 * success does it wipe the passwords of the caller's old rows before handing over the new ones.
 */
#include "core/SavedServerList.h"

#include "core/HttpHelpers.h"
#include "core/MemberLogin.h"
#include "core/OutsideServices.h"
#include "platform/ClockRandom.h"
#include "platform/MessageBox.h"

namespace velomin {
namespace {

using platform::MsgBox;
using platform::MsgIcon;

const QString kNotLoggedIn = QStringLiteral("user_login_err_sd890fyas0fsifhe09tysdghs908gyw08wyeghs3w4t");
const QString kNotLoggedIn2 = QStringLiteral("user_login_err_shfdisadfksajdfiweflkawjfwipoejlsajfiasoejfoi");
const QString kNoList = QStringLiteral("err_h90y09u0w9euw09eu09weru09wejsdfljsdlfu9e");
const QString kListMarker = QStringLiteral("ok_sdfhsalkjlshfdklysadoifwklehfoaisflskf");

constexpr int kAttempts = 3;
constexpr int kSendMs = 3000;
constexpr int kReceiveMs = 3000;

const QString kCrLf = QStringLiteral("\r\n");

bool holds(const QString& answer, const QString& marker) {
    return answer.contains(marker, Qt::CaseInsensitive);
}

}  // namespace

UserListAnswer ParseUserInfoAnswer(const QString& answer) {
    UserListAnswer out;
    // The login errors are tested before the list marker, so an answer that holds both counts as
    // not logged in.
    if (holds(answer, kNotLoggedIn) || holds(answer, kNotLoggedIn2)) {
        out.outcome = UserListOutcome::NotLoggedIn;
        return out;
    }
    if (holds(answer, kNoList)) {
        out.outcome = UserListOutcome::NoList;
        return out;
    }
    if (!holds(answer, kListMarker)) {
        out.outcome = UserListOutcome::NoMarker;
        return out;
    }
    out.outcome = UserListOutcome::List;
    // Removed as it was found, letter case ignored: a marker in other letters
    // must not stay in front of the first row.
    QString rest = answer;
    rest.remove(kListMarker, Qt::CaseInsensitive);
    const QStringList lines = rest.split(kCrLf);
    for (const QString& line : lines) {
        // Fields map in the order id, user name, password, caption, domain, and fields after the
        // fifth are ignored. A line that fails a test ends the list rather than being skipped.
        if (out.rows.size() >= kMaxUserInfoRows || line.size() < 8) break;
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 5 || f[0].isEmpty()) break;
        out.rows.append({f[0], f[1], f[2], f[3], f[4]});
    }
    return out;
}

QString UserInfoEntryText(const UserInfoRow& row) {
    return row.caption + QStringLiteral(" - ") + row.dn + QStringLiteral(" - ") + row.userName;
}

int FetchSavedServers(int nShowErrMsg, QList<UserInfoRow>& rows) {
    const QString url = SavedServerListUrl(RandomText(platform::Rnd()));
    const QString body = QString::fromLatin1(MemberPageLoginBody(BodyEncoding::Utf8));
    QString answer;
    bool answered = false;
    for (int i = 0; i < kAttempts && !answered; ++i)
        answered = qivPostMessage(url, body, answer, kSendMs, kReceiveMs, 0) == 1;
    if (!answered) {
        if (nShowErrMsg == 1) MsgBox(QStringLiteral("读取用户信息超时，请重试！"), MsgIcon::Information);
        return 0;
    }

    UserListAnswer parsed = ParseUserInfoAnswer(answer);
    switch (parsed.outcome) {
    case UserListOutcome::NotLoggedIn:
        MsgBox(QStringLiteral("当前用户名未登录，请先登录！") + kCrLf + kCrLf + ContactSentence(), MsgIcon::Question);
        return 0;
    case UserListOutcome::NoList:
        // A missing saved list is not treated as an error: nothing is shown.
        return 0;
    case UserListOutcome::NoMarker:
        MsgBox(QStringLiteral("读取服务器端发送的信息时发生错误，请重试！") + kCrLf + kCrLf +
                   QStringLiteral("原因：没有获取有效的HTML数据") + kCrLf + kCrLf + ContactSentence(),
               MsgIcon::Question);
        return 0;
    case UserListOutcome::List:
        break;
    }
    // Reached only with the list marker, so the old rows are wiped only when new ones replace
    // them.
    WipeUserInfoRows(rows);
    rows = std::move(parsed.rows);
    return 1;
}

void WipeUserInfoRows(QList<UserInfoRow>& rows) {
    // fill() on a text shared with another copy detaches first and leaves that
    // copy alone; a text that only the row holds is overwritten where it lies.
    for (UserInfoRow& row : rows) row.passWord.fill(QChar(u'\0'));
    rows.clear();
}

}  // namespace velomin
