// What the firewall-log viewers decide without widgets: their command URLs,
// the Apache viewer's field check and where a directory pane's navigation
// goes.
#pragma once

#include <QDate>
#include <QString>

namespace velomin {

enum class LogCommand { Dir, Del };

// "http://" + trimmed domain + "/qivReadApacheLog/" + the lower-case
// ApacheCmdDigest of the password and date + "/dir/" or "/del/" + "?s=" + s.
QString ApacheLogUrl(const QString& dn, const QString& password, const QDate& date, LogCommand command,
                     const QString& s);
// The IIS edition's "/qivReadKeyWordLog/" list and delete with IIsCmdDigest.
QString IIsLogUrl(const QString& dn, const QString& userName, const QString& password, const QDate& date,
                  LogCommand command, const QString& s);

// chkLoginInfo of the Apache viewer, on trimmed texts.
struct ApacheLogLoginCheck {
    enum class Focus { None, Dn, PassWord };
    bool ok = false;
    QString message;  // error box text when !ok
    Focus focus = Focus::None;
};
ApacheLogLoginCheck CheckApacheLogLogin(const QString& dn, const QString& password);

// Where a navigation of a viewer's directory pane goes.
enum class DirRoute {
    Help,       // the viewer's own help pages: they stay, nothing else happens
    StayInDir,  // the list itself: it loads here and in the log pane
    ToLogPane,  // anything else: cancelled here, opened in the log pane
};
// The list is the command path "/<prefix>/<32 hex digits>/dir..." on any host
// (letter case ignored). The path is tested rather than an offset counted from
// the typed domain, because the browser normalises the address it reports
// (it drops ":80", lower-cases the host).
DirRoute RouteApacheLogDir(const QString& url);
DirRoute RouteIIsLogDir(const QString& url);

// What the log pane opens for a navigation of the directory pane: the URL +
// "?s=" + s, also behind a query that the URL has already.
QString LogPaneUrl(const QString& url, const QString& s);

}  // namespace velomin
