// Addresses of the services outside the client: the member site, the member
// list site, the product site and the IIS edition's URL commands.
//
// Every builder is a pure function of its arguments; the caller supplies the
// cache-breaking text `s` (RandomText of a fresh random number, or three such
// texts joined where a page is posted with the member login) and the digests
// or the date.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace velomin {

// Scheme and host of each site, without a trailing "/".
struct SiteBases {
    QString member;
    QString memberList;
    QString product;
};

// The build settings.
SiteBases BuildSiteBases();
// What the builders use: the build settings unless a test or the demo pointed
// the client elsewhere (e.g. at a stand-in on loopback).
const SiteBases& CurrentSiteBases();
void SetSiteBases(const SiteBases& bases);

// A random number in [0, 1) as decimal text, the value of the key `s`.
QString RandomText(double r);

enum class MemberPage {
    // main window
    Help,
    UserLogin,
    NewUserReg,
    // member dialog
    ChkUserPass,
    UserGetPass2,
    // keyword window
    SetupIisChk,
    SetupGetKey,
    SetupPostKey,
    SetupPostIp,
    SetupIisAd,
    SetupFileAd,
    SetupBlockIp,
    SetupBlockDir,
    SetupBlockUrl,
    SetupBlockSql,
    SetupDnBeiAn,
    SetupRepHtmlMmCode,
    SetupRepHtmlText,
    SetupRepHtmlTextEx,
    SetupChkMmAction,
    ModifyKey,
    KeyGroup,
    // saved-server pages
    UserList,
    UserAdd,
    // monitors
    SetupIisUser,
    HelpIisLog2,
    HelpViewApacheLog2,
    // log viewers
    HelpApacheLog,
    HelpApacheLog2,
    HelpReadKeyWordLog,
    HelpReadKeyWordLog2,
    // batch window
    IIsLogInfo,
    IIsLogUserShow,
    IIsLogSetUser,
    IIsLogShowSE,
    IIsLogGet,
};

// The page's path on the member site, e.g. "/Kestoval/help.asp".
QString MemberPagePath(MemberPage page);
// Whether the page is sent `version` ahead of `s`.
bool MemberPageCarriesVersion(MemberPage page);
// Member site + path + "?" [+ "version=" + clientVersion + "&"] + "s=" + s.
QString MemberPageUrl(MemberPage page, int clientVersion, const QString& s);
// The same without `version`, for the Apache log viewer's help button.
QString MemberPageUrlWithoutVersion(MemberPage page, const QString& s);

// The saved-server list on the member list site (POSTed with the login body).
QString SavedServerListUrl(const QString& s);

// The product site's download page, stamped with the client version and the
// local date and time (the blank between them percent-encoded).
QString DownloadPageUrl(int clientVersion, const QDateTime& now);

// Addresses that the log viewers' directory panes keep: the member site's
// help pages of each viewer (letter case ignored).
bool IsApacheLogHelpUrl(const QString& url);
bool IsIIsLogHelpUrl(const QString& url);

// IIS edition commands. dn is the server's domain as typed (trimmed here);
// digests are the lower-case forms.
enum class IIsSwitch { StatusOn, StatusOff, ScriptAll, ScriptProg, RestartApp };
enum class SiteKind { Index, Dn };
enum class KeyWordLogCommand { Dir, Del, DynIpShow, DynIpDelAll };

QString SiteKindText(SiteKind kind);  // "index" or "dn"

QString IIsSwitchUrl(const QString& dn, const QString& appDigest, IIsSwitch command, const QString& s);
QString IIsSiteRestartUrl(const QString& dn, SiteKind kind, const QString& key, const QString& siteDigest,
                          const QString& s);
// The live-monitor data page; a null string for a show type other than 1, 2
// and 3 (nothing is to be sent). viewType is sent when 1 or 2, else 0.
QString IIsDataUrl(const QString& dn, const QString& digest, int showType, const QString& iisIndex,
                   const QString& minMilliseconds, int viewType, const QString& s);
QString KeyWordLogUrl(const QString& dn, const QString& iisCmdDigest, KeyWordLogCommand command, const QString& s);

// The IIS monitor's login as its dialog hands it over.
struct IIsMonitorLogin {
    QString dn;
    QString userName;
    QString passWord;
    QString iisIndex;
    int showType = 0;
};

// The digest that a show type's data page and restart carry: AppDigest for
// type 1, SiteDigest by index for 2 and by domain for 3; null otherwise.
QString IIsShowTypeDigest(const IIsMonitorLogin& login, const QDate& date);
// Data page and restart of the IIS monitor with their digests; null for a
// show type other than 1, 2 and 3.
QString IIsMonitorDataUrl(const IIsMonitorLogin& login, const QString& minMilliseconds, int viewType,
                          const QDate& date, const QString& s);
QString IIsMonitorRestartUrl(const IIsMonitorLogin& login, const QDate& date, const QString& s);

}  // namespace velomin
