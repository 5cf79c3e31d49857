// The dynamic IP block list of the IIS edition: how its answers are read.
// Rows travel as BlockDynIpRow lines (time, address, host, path, query,
// keyword, remark; TAB-separated, CR LF ended) in front of the end marker.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace velomin {

// Answer markers, searched anywhere without regard to letter case.
extern const QString kDynIpPasswordMarker;
extern const QString kDynIpCommandMarker;
extern const QString kDynIpEndMarker;
extern const QString kDynIpDeleteMarker;
// The end marker as the list answer writes it, the only form that is removed.
extern const QString kDynIpEndComment;

enum class DynIpCommand { Show, DeleteAll };

enum class DynIpOutcome {
    NoComponent,    // qivGetMessage result 5
    NotFound,       // HTTP status 404
    PasswordError,  // the password marker
    CommandError,   // the command-error marker
    ListComplete,   // list command: the end marker
    Deleted,        // delete-all command: the delete marker
    NoValidData,    // none of the above (also another status or a request error)
};

// From the first row of the reaction table that applies. When a list answer
// holds the end marker, the error markers count only behind its last
// occurrence: the rows in front of it carry text of outside visitors, who
// could otherwise blind the list by asking for a URL that holds a marker.
DynIpOutcome ClassifyDynIpAnswer(DynIpCommand command, int getResult, const QString& answer);

// Outcomes after which the login counts as good: the settings are written
// and the list and delete buttons act.
bool IsAcceptedDynIpOutcome(DynIpOutcome outcome);

// The message box of an outcome; empty when it shows none.
QString DynIpOutcomeMessage(DynIpOutcome outcome);

// One list item: the row number and the six further columns (time, address,
// host, keyword, remark, URL).
struct DynIpItem {
    QString number;
    QStringList columns;
};

// The items of a list answer that holds the end marker. Lines are counted
// from 1; the list ends at the first line shorter than 20 characters, with an
// empty first field or with fewer than seven fields.
QList<DynIpItem> ParseBlockDynIpRows(const QString& answer);

// The last four characters of "000" + n: 1 -> "0001", 10000 -> "0000".
QString RowNumberText(qsizetype n);

}  // namespace velomin
