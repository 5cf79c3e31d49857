// Command digests that prove the operator knows a server's password without
// sending it. Dated digests change with the client's local date; the server
// recomputes them with its own date and refuses any other day.
#pragma once

#include <QDate>
#include <QString>

namespace velomin {

// Salts shared with the server side; build settings.
QString DigestSalt();
QString SiteSalt();

// Removes the space character at both ends (only the space).
QString TrimSpaces(const QString& text);

// The date as it enters a digest: yyyy-mm-dd.
QString DigestDate(const QDate& date);

// The value of the module's password setting for this plain password.
QString strIniMd5(const QString& password);

// Upper case, as Md5Hex gives it; callers that send it lower-cased do so.
QString ApacheCmdDigest(const QString& password, const QDate& date);

QString IIsCmdDigest(const QString& userName, const QString& password, const QDate& date);
QString AppDigest(const QString& userName, const QString& password);

// First stage of SiteDigest: the same for both kinds and every date.
QString strFileMd5(const QString& key, const QString& password);
// kind is "index" (key: an IIS site index) or "dn" (key: a domain).
QString SiteDigest(const QString& kind, const QString& key, const QString& password, const QDate& date);

}  // namespace velomin
