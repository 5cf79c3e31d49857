// The live monitors' side of the server modules' monitor commands: the
// addresses of the data page and of the switches, what an answer is, the
// message each failure gets, and the list rows a data page holds.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace velomin {

enum class MonitorKind { IIs, Apache };

// The marker texts that the monitor handlers write.
QString MonitorDataMarker();
QString MonitorPasswordMarker();
QString MonitorReadErrorMarker();
QString MonitorCommandMarker();

// The host of a domain as typed, without ":port" (and without the brackets
// of an IPv6 address): the module compares a request's host without port.
QString HostWithoutPort(const QString& domain);

// What the Apache monitor sends with its data command; texts as the boxes
// hold them (the builder trims them).
struct ApacheDataQuery {
    QString dn;
    QString passWord;
    int showType = 0;
    QString logRefTime;
    QString scriptTime;
    QString showNum;
};

// "http://" + dn + "/qivShowApacheLog/" + digest (upper case) + "/dir/?&showtype=..."
// with the keys in their fixed order and nothing percent-encoded.
QString ApacheMonitorDataUrl(const ApacheDataQuery& query, const QDate& date, const QString& s);

enum class ApacheSwitch { StatusOn, StatusOff, ScriptAll, ScriptProg, Restart };

// The whole address lower-cased, digest and domain included.
QString ApacheSwitchUrl(const QString& dn, const QString& passWord, ApacheSwitch command, const QDate& date,
                        const QString& s);

// What a data-page request came to, in the order the answer is tested.
enum class DataAnswer {
    NoComponent,    // A
    NotFound,       // B
    RequestError,   // C
    PasswordError,  // D
    ReadError,      // E
    CommandError,   // F
    NoMarker,       // G
    Data,
};

// getResult is qivGetMessage's result. An answer that begins with the data
// marker (case ignored) is a data page whatever its rows hold: the rows carry
// visitors' URLs, and a marker in one must not blind the monitor. Otherwise
// each marker is searched anywhere, case ignored, errors first.
DataAnswer ClassifyDataAnswer(int getResult, const QString& answer);

// The message box text of a failure (empty for Data); domain is the trimmed
// server domain.
QString DataAnswerMessage(MonitorKind kind, DataAnswer answer, const QString& domain);

// The note shown under the list after every data-page request.
QString DataPageNote();

// The items of a data page, in the server's order: seven texts each (row
// number, time, address, method, URL, milliseconds cell, stage). The data
// marker written in its own letter case is removed first; the list ends at a
// line shorter than 20 characters, at an empty first field, or at a line with
// fewer fields than its layout has.
QList<QStringList> DataPageItems(MonitorKind kind, const QString& answer);

}  // namespace velomin
