/*
 * Holds the rules of the server-login dialogs and the checks and settings they share. Each dialog
 * kind maps to a fixed rules record whose section names its settings group. chkUserInfo trims and
 * validates the entries, then saves the non-secret ones the rules allow. StoredShowType,
 * ShowTypeActionFor and StoreShowType read and write the show type and decide which boxes get
 * stored values. The password is never among the saved settings.
 */
#include "core/ServerLogin.h"

#include "core/Digests.h"
#include "platform/Settings.h"

namespace velomin {
namespace {

using platform::GetSetting;
using platform::SaveSetting;

const ServerLoginRules& rules(ServerLoginKind kind) {
    // Fields in order: settings section, offered show types, IIS index box, save on check, save on
    // OK, password from caller, saved servers at load, their buttons, and whether cancel clears
    // the login flag.
    static const ServerLoginRules iisMonitor{QStringLiteral("iisview"),
                                             {1, 2, 3},
                                             /*hasIIsIndex=*/true,
                                             /*savesOnCheck=*/true,
                                             /*savesOnOk=*/false,
                                             /*passwordFromCaller=*/true,
                                             SavedServersAtLoad::WhenMemberLoggedIn,
                                             SavedServerButtons::NeedMemberLogin,
                                             /*cancelClearsLoginOK=*/false};
    // Offers show types 1 and 3 only and has no index box.
    static const ServerLoginRules apacheMonitor{QStringLiteral("apacheview"),
                                                {1, 3},
                                                false,
                                                true,
                                                false,
                                                true,
                                                SavedServersAtLoad::Never,
                                                SavedServerButtons::Disabled,
                                                false};
    // Offers no show types, saves on OK rather than on check, and cancel clears the login flag.
    static const ServerLoginRules iisLog{QStringLiteral("IIsLog"),
                                         {},
                                         false,
                                         false,
                                         true,
                                         false,
                                         SavedServersAtLoad::WhenMemberLoggedIn,
                                         SavedServerButtons::NeedMemberLogin,
                                         true};
    // Reads what the dynamic IP list stored and writes nothing itself.
    static const ServerLoginRules dynIp{QStringLiteral("blockdynip"),
                                        {},
                                        false,
                                        false,
                                        false,
                                        false,
                                        SavedServersAtLoad::Always,
                                        SavedServerButtons::Always,
                                        true};
    switch (kind) {
    case ServerLoginKind::IIsMonitor: return iisMonitor;
    case ServerLoginKind::ApacheMonitor: return apacheMonitor;
    case ServerLoginKind::IIsLog: return iisLog;
    case ServerLoginKind::DynIp: return dynIp;
    }
    // Reached only for a value outside the enumerators; it falls back to the dynamic IP rules.
    return dynIp;
}

// Only ASCII 0 to 9 count. An empty text is not a number, and signs or spaces fail.
bool isDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool lengthOk(const QString& text) {
    // Both ends are inclusive: "abc" passes, while "ab" and a 21-character text fail.
    return text.size() >= 3 && text.size() <= 20;
}

EntryCheck fail(const QString& message, EntryBox focus) {
    return {false, message, focus};
}

}  // namespace

QString NoNeedToFill() {
    return QStringLiteral("(不用填写)");
}

const ServerLoginRules& RulesFor(ServerLoginKind kind) {
    return rules(kind);
}

QString ExampleDomain() {
    return QStringLiteral("www.example.com");
}

QString ServerDomainError(const QString& dn) {
    if (dn.isEmpty()) return QStringLiteral("请填写服务器上任意一个可以访问的域名，如： ") + ExampleDomain();
    if (dn.startsWith(QLatin1String("http://"), Qt::CaseSensitive))
        return QStringLiteral("域名填写错误，不要填写“http://”，直接填写 ") + ExampleDomain();
    if (dn.endsWith(QLatin1Char('/'))) return QStringLiteral("域名填写错误，不要填写“/”，直接填写 ") + ExampleDomain();
    return QString();
}

QList<QPair<QString, QString>> CheckedEntrySettings(ServerLoginKind kind, const ServerLoginEntries& entries) {
    QList<QPair<QString, QString>> out;
    if (!rules(kind).savesOnCheck) return out;
    const auto add = [&out](const char* key, const QString& value) {
        // A box that shows the NoNeedToFill text is left out, so it never overwrites a value
        // stored earlier.
        if (value != NoNeedToFill()) out.append({QString::fromLatin1(key), value});
    };
    add("username", entries.userName);
    if (rules(kind).hasIIsIndex) add("iisindex", entries.iisIndex);
    add("dn", entries.dn);
    return out;
}

EntryCheck chkUserInfo(ServerLoginKind kind, ServerLoginEntries& entries) {
    // Trimming writes back into entries, so the caller keeps the trimmed texts. The checks then
    // run in box order and stop at the first failure.
    entries.dn = TrimSpaces(entries.dn);
    entries.userName = TrimSpaces(entries.userName);
    entries.passWord = TrimSpaces(entries.passWord);
    if (rules(kind).hasIIsIndex) entries.iisIndex = TrimSpaces(entries.iisIndex);

    const QString dnError = ServerDomainError(entries.dn);
    if (!dnError.isEmpty()) return fail(dnError, EntryBox::Dn);
    if (!lengthOk(entries.userName)) return fail(QStringLiteral("请填写用户名，区分大小写！"), EntryBox::UserName);
    if (!lengthOk(entries.passWord)) return fail(QStringLiteral("请填写密码，区分大小写！"), EntryBox::PassWord);
    // The index goes into command addresses: only digits count as a number.
    if (rules(kind).hasIIsIndex && entries.showType == 2 && !isDigits(entries.iisIndex))
        return fail(QStringLiteral("IIS站点索引填写错误，请填写数字"), EntryBox::Unchanged);

    const QString& section = rules(kind).section;
    // Settings are written only after every check has passed, and the password is never among
    // them.
    for (const auto& [key, value] : CheckedEntrySettings(kind, entries)) SaveSetting(section, key, value);
    return {};
}

int StoredShowType(ServerLoginKind kind) {
    bool ok = false;
    // "3" is the default when nothing is stored. Text that is not a whole number gives 0, which no
    // kind offers.
    const int n = TrimSpaces(GetSetting(rules(kind).section, QStringLiteral("showtype"), QStringLiteral("3"))).toInt(&ok);
    return ok ? n : 0;
}

bool OffersShowType(ServerLoginKind kind, int showType) {
    return rules(kind).showTypes.contains(showType);
}

ShowTypeAction ShowTypeActionFor(ServerLoginKind kind, int showType) {
    const QString& section = rules(kind).section;
    const auto stored = [&section](const char* key) {
        return BoxState{true, GetSetting(section, QString::fromLatin1(key))};
    };
    const BoxState unused{false, NoNeedToFill()};

    ShowTypeAction a;
    a.dn = stored("dn");
    a.iisIndex = unused;
    // The IIS monitor fills the user name only for type 1 and the index only for type 2, and
    // allows server commands only with type 1. Other kinds always take the stored user name and
    // leave the index unused.
    if (kind == ServerLoginKind::IIsMonitor) {
        a.userName = showType == 1 ? stored("username") : unused;
        a.iisIndex = showType == 2 ? stored("iisindex") : unused;
        a.serverCommandsEnabled = showType == 1;
    } else {
        a.userName = stored("username");
        a.serverCommandsEnabled = true;
    }
    return a;
}

void StoreShowType(ServerLoginKind kind, int showType) {
    SaveSetting(rules(kind).section, QStringLiteral("showtype"), QString::number(showType));
}

}  // namespace velomin
