// The member's saved server logins, as the member list site returns them
// for the server-login dialogs. The rows carry plain passwords: they live only
// in memory and are never written to settings, logs or files.
#pragma once

#include <QList>
#include <QString>

namespace velomin {

struct UserInfoRow {
    QString id;
    QString userName;
    QString passWord;
    QString caption;
    QString dn;
};

constexpr int kMaxUserInfoRows = 1001;

enum class UserListOutcome { NotLoggedIn, NoList, List, NoMarker };

struct UserListAnswer {
    UserListOutcome outcome = UserListOutcome::NoMarker;
    QList<UserInfoRow> rows;  // only with List
};

// Tests the markers in order (each anywhere, letter case ignored) and, after
// the list marker, reads the rows: the first row stands directly behind the
// marker; the list ends at a line shorter than 8 characters, one with an
// empty record id or fewer than five fields, or after kMaxUserInfoRows rows.
UserListAnswer ParseUserInfoAnswer(const QString& answer);

// The list box text of a row: caption - domain - user name.
QString UserInfoEntryText(const UserInfoRow& row);

// Fetches the list with the member login: up to three POSTs to the member
// list site. Shows the answer's messages itself, and the time-out message
// only when nShowErrMsg is 1. 1 with rows filled when the answer carried
// the list marker; 0 with rows untouched otherwise.
int FetchSavedServers(int nShowErrMsg, QList<UserInfoRow>& rows);

// Overwrites the passwords in memory, then empties the list.
void WipeUserInfoRows(QList<UserInfoRow>& rows);

}  // namespace velomin
