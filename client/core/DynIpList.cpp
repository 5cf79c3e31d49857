/*
 * Turns raw answers of the list and delete-all commands into an outcome, a message text and list
 * items. ClassifyDynIpAnswer picks the outcome, and IsAcceptedDynIpOutcome and DynIpOutcomeMessage
 * act on it. ParseBlockDynIpRows splits a complete list answer into numbered rows.
 */
#include "core/DynIpList.h"

#include "core/HttpHelpers.h"

namespace velomin {

const QString kDynIpPasswordMarker = QStringLiteral("password_err_s90dfusa00945lk3g5w4g543sd09fs9df");
const QString kDynIpCommandMarker = QStringLiteral("cmd_err_sdf89saf98sadyf89sd6f98sdewhr9sd6fsey98wer988");
const QString kDynIpEndMarker = QStringLiteral("blockdynip_end_09gud09gd09gu09dsfgu09eru09er09erer988");
const QString kDynIpDeleteMarker =
    QStringLiteral("blockdynip_del_all_ok_09f0s9adfu09sadu09sdufs09d09sdu093twgearg");
// Only this bracketed form is stripped by ParseBlockDynIpRows; a bare end marker stays in the
// text.
const QString kDynIpEndComment = QStringLiteral("<!--") + kDynIpEndMarker + QStringLiteral("-->");

namespace {

bool holds(QStringView text, const QString& marker) {
    return text.contains(marker, Qt::CaseInsensitive);
}

}  // namespace

DynIpOutcome ClassifyDynIpAnswer(DynIpCommand command, int getResult, const QString& answer) {
    // Fetch failures are decided before the body is read, so markers in an error page cannot
    // change them.
    if (getResult == kGetNoComponent) return DynIpOutcome::NoComponent;
    if (getResult == kGetNotFound) return DynIpOutcome::NotFound;

    QStringView errorSearch = answer;
    const qsizetype end = answer.lastIndexOf(kDynIpEndMarker, -1, Qt::CaseInsensitive);
    // Only a list answer is narrowed, and a delete-all answer is searched whole. lastIndexOf takes
    // the final occurrence, so error markers count only in the text behind it.
    const bool complete = command == DynIpCommand::Show && end >= 0;
    if (complete) errorSearch = QStringView(answer).mid(end + kDynIpEndMarker.size());

    // When both error markers appear in the searched part, the password error wins.
    if (holds(errorSearch, kDynIpPasswordMarker)) return DynIpOutcome::PasswordError;
    if (holds(errorSearch, kDynIpCommandMarker)) return DynIpOutcome::CommandError;
    if (complete) return DynIpOutcome::ListComplete;
    // A list answer without the end marker falls through to NoValidData.
    if (command == DynIpCommand::DeleteAll && holds(answer, kDynIpDeleteMarker)) return DynIpOutcome::Deleted;
    return DynIpOutcome::NoValidData;
}

bool IsAcceptedDynIpOutcome(DynIpOutcome outcome) {
    switch (outcome) {
        case DynIpOutcome::NoComponent:
        case DynIpOutcome::NotFound:
        case DynIpOutcome::PasswordError:
            return false;
        // CommandError, NoValidData, ListComplete and Deleted count as accepted.
        default:
            return true;
    }
}

QString DynIpOutcomeMessage(DynIpOutcome outcome) {
    const QString para = QStringLiteral("\r\n\r\n");
    const QString line = QStringLiteral("\r\n");
    switch (outcome) {
        case DynIpOutcome::NoComponent:
            return HttpComponentMissingMessage() + para + ContactSentence();
        case DynIpOutcome::NotFound:
            return QStringLiteral("服务器 Kestoval.dll 安装可能存在错误，请重试！") + para + ContactSentence();
        case DynIpOutcome::PasswordError:
            return QStringLiteral("用户名或密码错误，请重试！") + para +
                   QStringLiteral("请填写 Kestoval.ini 里的用户名和密码") + para + ContactSentence();
        case DynIpOutcome::CommandError:
            return QStringLiteral("未知 HTTP 指令，，请重试！") + para + QStringLiteral("原因：") + line +
                   QStringLiteral("可能是当前客户端软件与服务器端软件版本不一致") + line +
                   QStringLiteral("可能是向服务器发送的HTML数据传输发生错误") + para + ContactSentence();
        case DynIpOutcome::NoValidData:
            return QStringLiteral("读取服务器端发送的信息时发生错误，请重试！") + para +
                   QStringLiteral("原因：没有获取有效的HTML数据") + para + ContactSentence();
        case DynIpOutcome::ListComplete:
        case DynIpOutcome::Deleted:
            return QString();
    }
    // Reached only for a value outside the named outcomes.
    return QString();
}

QString RowNumberText(qsizetype n) {
    // right(4) keeps the last four characters, so 42 gives "00042" and then "0042".
    return (QStringLiteral("000") + QString::number(n)).right(4);
}

QList<DynIpItem> ParseBlockDynIpRows(const QString& answer) {
    QString text = answer;
    // The removal is case-sensitive, while classification matched the marker in any case.
    text.remove(kDynIpEndComment, Qt::CaseSensitive);
    const QStringList pieces = text.split(QStringLiteral("\r\n"));
    QList<DynIpItem> items;
    qsizetype count = 0;
    for (const QString& piece : pieces) {
        ++count;
        // count starts at 1 for the first line. A bad line ends the list; it is not skipped.
        if (piece.size() < 20) break;
        const QStringList f = piece.split(QLatin1Char('\t'));
        if (f.at(0).isEmpty() || f.size() < 7) break;
        // Fields 0, 1, 2, 5 and 6 pass through; the URL joins host f[2], path f[3] and query f[4]
        // with a question mark.
        items.append({RowNumberText(count),
                      {f[0], f[1], f[2], f[5], f[6], QStringLiteral("http://") + f[2] + f[3] + QLatin1Char('?') + f[4]}});
    }
    return items;
}

}  // namespace velomin
