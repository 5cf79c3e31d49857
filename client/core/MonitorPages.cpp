/*
 * Builds the Apache monitor's data and switch URLs and classifies the server's answer to a data
 * request by marker strings. It turns each failure into a box text and parses a data page into
 * table rows. The caller runs qivGetMessage on a URL from here. It then passes the result code and
 * answer to ClassifyDataAnswer and uses DataAnswerMessage for anything but Data. A Data answer
 * goes to DataPageItems.
 */
#include "core/MonitorPages.h"

#include "core/Digests.h"
#include "core/HttpHelpers.h"

namespace velomin {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kBreak = QStringLiteral("\r\n\r\n");

// Any kind other than IIs is named Apache.
QString serverName(MonitorKind kind) {
    return kind == MonitorKind::IIs ? QStringLiteral("IIS") : QStringLiteral("Apache");
}

// Used when no known marker is in the answer. It quotes the domain and lists four server checks,
// the last with the domain as an address.
QString noMarkerMessage(MonitorKind kind, const QString& domain) {
    const QString quoted = QStringLiteral("“") + domain + QStringLiteral("”");
    return QStringLiteral("读取") + serverName(kind) + QStringLiteral("脚本信息时发生错误，请重试！") + kBreak +
           QStringLiteral("错误原因：没有获取有效的HTML数据 ") + kBreak + QStringLiteral("请检查域名") + quoted +
           QStringLiteral("所在的服务器中：") + kBreak + QStringLiteral("（1）是否安装防火墙软件？") + kCrLf +
           QStringLiteral("（2）域名") + quoted + QStringLiteral("是否是在") + serverName(kind) +
           QStringLiteral("中绑定？") + kCrLf + QStringLiteral("（3）域名") + quoted +
           QStringLiteral("所在WEB站点是否可以访问？WEB站点是否启动？") + kCrLf +
           QStringLiteral("（4）在IE浏览器中域名“http://") + domain + QStringLiteral("/”是否是可以访问？");
}

// The IIS text names two credential sources; the Apache text also asks for matching clocks on both
// machines.
QString passwordMessage(MonitorKind kind) {
    const QString first = QStringLiteral("用户名或密码错误，请重试！") + kBreak;
    if (kind == MonitorKind::IIs) {
        return first + QStringLiteral("若查看整个IIS应用程序池的脚本，请填写 Kestoval.ini 里的用户名和密码") + kBreak +
               QStringLiteral("若查看指定“IIS索引”或“域名”的脚本，请填写 IIsLogUser.txt 文件里设置的用户名和密码");
    }
    return first + QStringLiteral("请填写服务器 Kestoval.ini 里的用户名和密码") + kBreak +
           QStringLiteral("由于使用了动态密码技术，请检查服务器时间与当前计算机时间是否一致？");
}

// Right-aligned in ten characters; longer texts keep their last ten.
QString millisecondsCell(const QString& ms) {
    // Example: "123" becomes "    123 ms", four spaces making up the ten characters.
    return (QString(10, QLatin1Char(' ')) + ms + QStringLiteral(" ms")).right(10);
}

}  // namespace

QString MonitorDataMarker() {
    return QStringLiteral("qiv_iislog_90sayflasfj09sadflkhsaf890yasdihsad8f23vc988");
}

QString MonitorPasswordMarker() {
    return QStringLiteral("qiv_password_error_s9y09sady0hwewerlwer09swroiwer09werh988");
}

QString MonitorReadErrorMarker() {
    return QStringLiteral("qiv_404_file_not_fond_9safy09sadyf09sad909023lkajsfdysafklsahf");
}

QString MonitorCommandMarker() {
    return QStringLiteral("qiv_err_cmd_9asf9lksau09asdgfoiht3ashdfiasdfisoifyasoifya9s8foisafyioasdy98wio");
}

QString HostWithoutPort(const QString& domain) {
    // Example: "[::1]:8080" gives "::1". Without a closing bracket, the text is returned
    // unchanged.
    if (domain.startsWith(QLatin1Char('['))) {
        const qsizetype close = domain.indexOf(QLatin1Char(']'));
        return close < 0 ? domain : domain.mid(1, close - 1);
    }
    const qsizetype colon = domain.indexOf(QLatin1Char(':'));
    // Several colons: an IPv6 address written without brackets, no port.
    if (colon < 0 || domain.indexOf(QLatin1Char(':'), colon + 1) >= 0) return domain;
    return domain.left(colon);
}

QString ApacheMonitorDataUrl(const ApacheDataQuery& query, const QDate& date, const QString& s) {
    const QString dn = TrimSpaces(query.dn);
    // The query starts "?&showtype=". The dn parameter carries the host without its port, while
    // the address itself keeps the port.
    return QStringLiteral("http://") + dn + QStringLiteral("/qivShowApacheLog/") +
           ApacheCmdDigest(query.passWord, date) + QStringLiteral("/dir/?") + QStringLiteral("&showtype=") +
           QString::number(query.showType) + QStringLiteral("&dn=") + HostWithoutPort(dn) +
           QStringLiteral("&logreftime=") + TrimSpaces(query.logRefTime) + QStringLiteral("&reftime=") +
           TrimSpaces(query.scriptTime) + QStringLiteral("&shownum=") + TrimSpaces(query.showNum) +
           QStringLiteral("&s=") + s;
}

QString ApacheSwitchUrl(const QString& dn, const QString& passWord, ApacheSwitch command, const QDate& date,
                        const QString& s) {
    QString tail;
    switch (command) {
        case ApacheSwitch::StatusOn: tail = QStringLiteral("/status/1/?s="); break;
        case ApacheSwitch::StatusOff: tail = QStringLiteral("/status/0/?s="); break;
        case ApacheSwitch::ScriptAll: tail = QStringLiteral("/script/0/?s="); break;
        case ApacheSwitch::ScriptProg: tail = QStringLiteral("/script/1/?s="); break;
        case ApacheSwitch::Restart: tail = QStringLiteral("/restart/1/?s="); break;
    }
    // The whole URL is lower-cased, domain, digest and s included, unlike ApacheMonitorDataUrl.
    return (QStringLiteral("http://") + TrimSpaces(dn) + QStringLiteral("/qivShowApacheLog/") +
            ApacheCmdDigest(passWord, date) + tail + s)
        .toLower();
}

DataAnswer ClassifyDataAnswer(int getResult, const QString& answer) {
    // Transport results are decided by the code alone. kGetOk and kGetOtherStatus go on to the
    // markers; for kGetOtherStatus the answer is empty, so it ends as NoMarker.
    switch (getResult) {
        case kGetNoComponent: return DataAnswer::NoComponent;
        case kGetNotFound: return DataAnswer::NotFound;
        case kGetRequestError: return DataAnswer::RequestError;
        default: break;
    }
    // A data marker at the start wins at once. Elsewhere, each error marker is checked before the
    // data marker, so an error marker anywhere beats a data marker past the start.
    if (answer.startsWith(MonitorDataMarker(), Qt::CaseInsensitive)) return DataAnswer::Data;
    if (answer.contains(MonitorPasswordMarker(), Qt::CaseInsensitive)) return DataAnswer::PasswordError;
    if (answer.contains(MonitorReadErrorMarker(), Qt::CaseInsensitive)) return DataAnswer::ReadError;
    if (answer.contains(MonitorCommandMarker(), Qt::CaseInsensitive)) return DataAnswer::CommandError;
    if (answer.contains(MonitorDataMarker(), Qt::CaseInsensitive)) return DataAnswer::Data;
    return DataAnswer::NoMarker;
}

QString DataAnswerMessage(MonitorKind kind, DataAnswer answer, const QString& domain) {
    QString text;
    switch (answer) {
        // Data has no message; every other case ends with a blank line and the contact sentence.
        case DataAnswer::Data: return QString();
        case DataAnswer::NoComponent: text = HttpComponentMissingMessage(); break;
        case DataAnswer::NotFound: text = QStringLiteral("服务器 Kestoval.dll 安装可能存在错误，请重试！"); break;
        case DataAnswer::RequestError: text = QStringLiteral("访问远程服务器读取数据时发生错误，请重试！"); break;
        case DataAnswer::PasswordError: text = passwordMessage(kind); break;
        case DataAnswer::ReadError:
            text = QStringLiteral("读取远程服务器“") + domain + QStringLiteral("”中的IIS脚本信息时发生错误，请重试！") +
                   kBreak + QStringLiteral("原因：可能是服务器 C:\\Kestoval\\log\\ 目录 NTFS 权限设置错误");
            break;
        case DataAnswer::CommandError:
            text = QStringLiteral("HTTP 指令错误，请重试！") + kBreak +
                   QStringLiteral("原因：可能是向服务器发送的HTML数据传输发生错误");
            break;
        case DataAnswer::NoMarker: text = noMarkerMessage(kind, domain); break;
    }
    return text + kBreak + ContactSentence();
}

QString DataPageNote() {
    return QStringLiteral("说明：以上显示的时间为服务器脚本执行时间，单位：毫秒（千分之一秒）。");
}

QList<QStringList> DataPageItems(MonitorKind kind, const QString& answer) {
    const bool iis = kind == MonitorKind::IIs;
    // IIS lines have seven fields separated by "${!}$"; Apache lines have six separated by tabs.
    const QString separator = iis ? QStringLiteral("${!}$") : QStringLiteral("\t");
    const int fields = iis ? 7 : 6;
    const int msField = iis ? 5 : 4;
    const int stageField = iis ? 6 : 5;

    QString page = answer;
    // Every copy of the marker is removed, with letter case significant.
    page.remove(MonitorDataMarker(), Qt::CaseSensitive);
    QList<QStringList> items;
    for (const QString& line : page.split(kCrLf)) {
        // Parsing stops at the first short or malformed line, so any rows after it are dropped.
        if (line.size() < 20) break;
        const QStringList f = line.split(separator);
        // f.at(0) is always valid, since split returns at least one element.
        if (f.at(0).isEmpty() || f.size() < fields) break;
        QString url = f.at(3);
        if (url.endsWith(QLatin1Char('?'))) url.chop(1);
        // The row number is zero-padded to four digits: row 12 gives "0012".
        const int number = items.size() + 1;
        items.append({(QStringLiteral("000") + QString::number(number)).right(4), f.at(0), f.at(1), f.at(2),
                      QStringLiteral("http://") + url, millisecondsCell(f.at(msField)), f.at(stageField)});
    }
    return items;
}

}  // namespace velomin
