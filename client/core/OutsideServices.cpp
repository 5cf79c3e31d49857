/*
 * Builds the client's outgoing addresses as text: member-site pages from a fixed table, the
 * saved-server list, the download page, and the IIS edition's command URLs for a server domain.
 * The three site bases live in one function-local static that starts from the build settings on
 * first use and that SetSiteBases can replace. Every member, list and product address reads that
 * static when it is built, so a replacement affects only addresses built afterwards. IIS commands
 * share one prefix builder that trims the domain. The monitor builders first pick a digest by show
 * type, then pass it to the data or restart builder.
 */
#include "core/OutsideServices.h"

#include "core/Digests.h"

#include <kestoval/build_settings.h>

#include <QUrl>

#include <cmath>

namespace velomin {
namespace {

struct PageInfo {
    MemberPage page;
    const char* path;
    // Whether MemberPageUrl puts "version=" ahead of "s=" for this page.
    bool version;
};

// Member site pages; the site ignores letter case, the client sends them as
// written here.
const PageInfo kPages[] = {
    {MemberPage::Help, "/Kestoval/help.asp", true},
    {MemberPage::UserLogin, "/userinfo/UserLogin.asp", false},
    {MemberPage::NewUserReg, "/userinfo/NewUserReg.asp", false},
    {MemberPage::ChkUserPass, "/userinfo/chkUserPass.asp", false},
    {MemberPage::UserGetPass2, "/userinfo/UserGetPass2.asp", false},
    {MemberPage::SetupIisChk, "/Kestoval/setupiischk.asp", false},
    {MemberPage::SetupGetKey, "/Kestoval/setupgetkey.asp", false},
    {MemberPage::SetupPostKey, "/Kestoval/setuppostkey.asp", false},
    {MemberPage::SetupPostIp, "/Kestoval/setuppostip.asp", false},
    {MemberPage::SetupIisAd, "/Kestoval/setupiisad.asp", false},
    {MemberPage::SetupFileAd, "/Kestoval/setupfilead.asp", false},
    {MemberPage::SetupBlockIp, "/Kestoval/setupblockip.asp", false},
    {MemberPage::SetupBlockDir, "/Kestoval/setupblockdir.asp", false},
    {MemberPage::SetupBlockUrl, "/Kestoval/setupblockurl.asp", false},
    {MemberPage::SetupBlockSql, "/Kestoval/setupblocksql.asp", false},
    {MemberPage::SetupDnBeiAn, "/Kestoval/setupDnBeiAn.asp", false},
    {MemberPage::SetupRepHtmlMmCode, "/Kestoval/setuprephtmlmmcode.asp", false},
    {MemberPage::SetupRepHtmlText, "/Kestoval/setuprephtmltext.asp", false},
    {MemberPage::SetupRepHtmlTextEx, "/Kestoval/setuprephtmltextex.asp", false},
    {MemberPage::SetupChkMmAction, "/Kestoval/setupChkMMAction.asp", false},
    {MemberPage::ModifyKey, "/Kestoval/modifykey.asp", false},
    {MemberPage::KeyGroup, "/Kestoval/keygroup.asp", true},
    {MemberPage::UserList, "/Kestoval/dynip/userlist.asp", false},
    {MemberPage::UserAdd, "/Kestoval/dynip/useradd.asp", false},
    {MemberPage::SetupIisUser, "/Kestoval/setupiisuser.asp", true},
    {MemberPage::HelpIisLog2, "/kestoval/helpiislog2.asp", true},
    {MemberPage::HelpViewApacheLog2, "/kestoval/helpviewapachelog2.asp", true},
    {MemberPage::HelpApacheLog, "/kestoval/helpapachelog.asp", true},
    {MemberPage::HelpApacheLog2, "/kestoval/helpapachelog2.asp", true},
    {MemberPage::HelpReadKeyWordLog, "/kestoval/HelpReadKeyWordLog.asp", true},
    {MemberPage::HelpReadKeyWordLog2, "/kestoval/HelpReadKeyWordLog2.asp", true},
    {MemberPage::IIsLogInfo, "/Kestoval/IIsLogInfo.asp", true},
    {MemberPage::IIsLogUserShow, "/Kestoval/IIsLogUserShow.asp", true},
    {MemberPage::IIsLogSetUser, "/Kestoval/IIsLogSetUser.asp", true},
    {MemberPage::IIsLogShowSE, "/Kestoval/IIsLogShowSE.asp", true},
    {MemberPage::IIsLogGet, "/Kestoval/IIsLogGet.asp", true},
};

// Searches kPages in order; a page missing from the table falls back to the first row, the help
// page, rather than failing.
const PageInfo& info(MemberPage page) {
    for (const PageInfo& p : kPages) {
        if (p.page == page) return p;
    }
    return kPages[0];
}

// Filled once, on the first call, from the build settings; returned by reference so SetSiteBases
// can overwrite it in place.
SiteBases& current() {
    static SiteBases bases = BuildSiteBases();
    return bases;
}

QString withoutTrailingSlash(QString base) {
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

QString iisCommandBase(const QString& dn, const QString& prefix, const QString& digest) {
    return QStringLiteral("http://") + TrimSpaces(dn) + prefix + digest;
}

}  // namespace

SiteBases BuildSiteBases() {
    return {QStringLiteral(KESTOVAL_MEMBER_SITE), QStringLiteral(KESTOVAL_MEMBER_LIST_SITE),
            QStringLiteral(KESTOVAL_PRODUCT_SITE)};
}

const SiteBases& CurrentSiteBases() {
    return current();
}

void SetSiteBases(const SiteBases& bases) {
    current() = {withoutTrailingSlash(bases.member), withoutTrailingSlash(bases.memberList),
                 withoutTrailingSlash(bases.product)};
}

QString RandomText(double r) {
    // Seven decimals, cut rather than rounded so that the text stays below 1.
    if (!(r >= 0.0) || r >= 1.0) r = 0.0;
    // Out-of-range input has already become 0, and that includes NaN, which fails r >= 0.0.
    // Example: r = 0.0625 gives 625000, padded to seven digits as "0.0625000".
    const long digits = static_cast<long>(std::floor(r * 1e7));
    return QStringLiteral("0.%1").arg(digits, 7, 10, QLatin1Char('0'));
}

QString MemberPagePath(MemberPage page) {
    return QString::fromLatin1(info(page).path);
}

bool MemberPageCarriesVersion(MemberPage page) {
    return info(page).version;
}

// Pages flagged without version are handed on. Example: Help with clientVersion 5 and s
// "0.5000000" gives member base + "/Kestoval/help.asp?version=5&s=0.5000000"; s is appended
// without encoding.
QString MemberPageUrl(MemberPage page, int clientVersion, const QString& s) {
    if (!MemberPageCarriesVersion(page)) return MemberPageUrlWithoutVersion(page, s);
    return CurrentSiteBases().member + MemberPagePath(page) + QStringLiteral("?version=") +
           QString::number(clientVersion) + QStringLiteral("&s=") + s;
}

QString MemberPageUrlWithoutVersion(MemberPage page, const QString& s) {
    return CurrentSiteBases().member + MemberPagePath(page) + QStringLiteral("?s=") + s;
}

QString SavedServerListUrl(const QString& s) {
    return CurrentSiteBases().memberList + QStringLiteral("/Kestoval/dynip/userlisttxt.asp?s=") + s;
}

QString DownloadPageUrl(int clientVersion, const QDateTime& now) {
    // ':' is exempted from percent-encoding, and '-' and digits are unreserved anyway, so only the
    // blank between date and time changes, to "%20".
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return CurrentSiteBases().product + QStringLiteral("/iis.asp?from-") + QString::number(clientVersion) +
           QStringLiteral("-client-") + QString::fromLatin1(QUrl::toPercentEncoding(stamp, "-:"));
}

// Both sides are lower-cased before the prefix test. The prefix has no ending, so it matches
// helpapachelog and helpapachelog2 alike.
bool IsApacheLogHelpUrl(const QString& url) {
    return url.toLower().startsWith((CurrentSiteBases().member + QStringLiteral("/kestoval/helpapachelog")).toLower());
}

// Same rule; the prefix covers HelpReadKeyWordLog and HelpReadKeyWordLog2.
bool IsIIsLogHelpUrl(const QString& url) {
    return url.toLower().startsWith(
        (CurrentSiteBases().member + QStringLiteral("/kestoval/HelpReadKeyWordLog")).toLower());
}

QString SiteKindText(SiteKind kind) {
    return kind == SiteKind::Index ? QStringLiteral("index") : QStringLiteral("dn");
}

QString IIsSwitchUrl(const QString& dn, const QString& appDigest, IIsSwitch command, const QString& s) {
    QString tail;
    switch (command) {
        case IIsSwitch::StatusOn: tail = QStringLiteral("/status/1/"); break;
        case IIsSwitch::StatusOff: tail = QStringLiteral("/status/0/"); break;
        case IIsSwitch::ScriptAll: tail = QStringLiteral("/script/0/"); break;
        case IIsSwitch::ScriptProg: tail = QStringLiteral("/script/1/"); break;
        case IIsSwitch::RestartApp: tail = QStringLiteral("/restart/app/app/"); break;
    }
    return iisCommandBase(dn, QStringLiteral("/qivReadIIsLog/"), appDigest) + tail + QStringLiteral("?s=") + s;
}

QString IIsSiteRestartUrl(const QString& dn, SiteKind kind, const QString& key, const QString& siteDigest,
                          const QString& s) {
    return iisCommandBase(dn, QStringLiteral("/qivReadIIsLog/"), siteDigest) + QStringLiteral("/restart/") +
           SiteKindText(kind) + QLatin1Char('/') + key + QStringLiteral("/?s=") + s;
}

QString IIsDataUrl(const QString& dn, const QString& digest, int showType, const QString& iisIndex,
                   const QString& minMilliseconds, int viewType, const QString& s) {
    QString token;
    QString key;
    // The show type picks the path token and the key. Type 1 sends the literal "NULL", type 2
    // sends the IIS index, and type 3 sends the domain untrimmed, though the host part is trimmed.
    // Any other type returns a null QString.
    switch (showType) {
        case 1: token = QStringLiteral("viewiisapp"); key = QStringLiteral("NULL"); break;
        case 2: token = QStringLiteral("viewiisindex"); key = iisIndex; break;
        case 3: token = QStringLiteral("viewiisdn"); key = dn; break;
        default: return QString();
    }
    // Example: showType 2 with iisIndex "3", minMilliseconds "500" and viewType 7 gives
    // ".../ab/viewiisindex/3/500/0/?s=...".
    const int view = viewType == 1 || viewType == 2 ? viewType : 0;
    return iisCommandBase(dn, QStringLiteral("/qivReadIIsLog/"), digest) + QLatin1Char('/') + token +
           QLatin1Char('/') + key + QLatin1Char('/') + minMilliseconds + QLatin1Char('/') + QString::number(view) +
           QStringLiteral("/?s=") + s;
}

QString KeyWordLogUrl(const QString& dn, const QString& iisCmdDigest, KeyWordLogCommand command, const QString& s) {
    QString tail;
    switch (command) {
        case KeyWordLogCommand::Dir: tail = QStringLiteral("/dir/"); break;
        case KeyWordLogCommand::Del: tail = QStringLiteral("/del/"); break;
        case KeyWordLogCommand::DynIpShow: tail = QStringLiteral("/dynipshow/"); break;
        case KeyWordLogCommand::DynIpDelAll: tail = QStringLiteral("/dynipdelall/"); break;
    }
    return iisCommandBase(dn, QStringLiteral("/qivReadKeyWordLog/"), iisCmdDigest) + tail + QStringLiteral("?s=") + s;
}

QString IIsShowTypeDigest(const IIsMonitorLogin& login, const QDate& date) {
    // The digests for types 2 and 3 depend on the date passed in, while type 1's depends only on
    // user name and password. The kind texts match SiteKindText.
    switch (login.showType) {
        case 1: return AppDigest(login.userName, login.passWord);
        case 2: return SiteDigest(QStringLiteral("index"), login.iisIndex, login.passWord, date);
        case 3: return SiteDigest(QStringLiteral("dn"), login.dn, login.passWord, date);
        default: return QString();
    }
}

QString IIsMonitorDataUrl(const IIsMonitorLogin& login, const QString& minMilliseconds, int viewType,
                          const QDate& date, const QString& s) {
    const QString digest = IIsShowTypeDigest(login, date);
    // A null digest stops here, so no address is built from it; every show type outside 1 to 3
    // gives one.
    if (digest.isNull()) return QString();
    return IIsDataUrl(login.dn, digest, login.showType, login.iisIndex, minMilliseconds, viewType, s);
}

QString IIsMonitorRestartUrl(const IIsMonitorLogin& login, const QDate& date, const QString& s) {
    const QString digest = IIsShowTypeDigest(login, date);
    // Type 1 restarts the application, and types 2 and 3 restart the site by index or by domain;
    // other types give a null string.
    switch (login.showType) {
        case 1: return IIsSwitchUrl(login.dn, digest, IIsSwitch::RestartApp, s);
        case 2: return IIsSiteRestartUrl(login.dn, SiteKind::Index, login.iisIndex, digest, s);
        case 3: return IIsSiteRestartUrl(login.dn, SiteKind::Dn, login.dn, digest, s);
        default: return QString();
    }
}

}  // namespace velomin
