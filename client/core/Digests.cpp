/*
 * Builds hex MD5 command digests from trimmed credentials, the build-time salts and a yyyy-mm-dd
 * date; most feed an inner digest into an outer one.
 */
#include "core/Digests.h"

#include "core/Md5.h"

#include <kestoval/build_settings.h>

namespace velomin {
namespace {

QString md5Lower(const QString& text) {
    return Md5Hex(text).toLower();
}

}  // namespace

QString DigestSalt() {
    return QStringLiteral(KESTOVAL_DIGEST_SALT);
}

QString SiteSalt() {
    return QStringLiteral(KESTOVAL_SITE_SALT);
}

// Tabs and line breaks stay. An all-space text gives an empty string because begin meets end.
QString TrimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' ')) ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' ')) --end;
    return text.mid(begin, end - begin);
}

// Zero padding keeps the width fixed, so month 3 and day 5 become 03 and 05.
QString DigestDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString strIniMd5(const QString& password) {
    return md5Lower(TrimSpaces(password) + DigestSalt());
}

QString ApacheCmdDigest(const QString& password, const QDate& date) {
    // The inner stage is lower case, but this outer result is returned as Md5Hex gives it, without
    // lowering.
    return Md5Hex(strIniMd5(password) + DigestSalt() + DigestDate(date));
}

QString IIsCmdDigest(const QString& userName, const QString& password, const QDate& date) {
    // The user name is lower-cased before trimming, so its letter case never changes the digest;
    // the password keeps its case.
    const QString s1 = md5Lower(TrimSpaces(userName.toLower()) + TrimSpaces(password));
    const QString s2 = md5Lower(DigestSalt() + s1);
    return md5Lower(s2 + DigestSalt() + DigestDate(date));
}

QString AppDigest(const QString& userName, const QString& password) {
    return md5Lower(TrimSpaces(userName) + TrimSpaces(password));
}

QString strFileMd5(const QString& key, const QString& password) {
    return md5Lower(TrimSpaces(key) + TrimSpaces(password) + SiteSalt());
}

QString SiteDigest(const QString& kind, const QString& key, const QString& password, const QDate& date) {
    return md5Lower(kind + strFileMd5(key, password) + DigestSalt() + DigestDate(date));
}

}  // namespace velomin
