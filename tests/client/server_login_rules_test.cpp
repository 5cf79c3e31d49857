// The server-login dialogs' decisions without widgets: the entry check with
// its message and focus, what it saves, the stored show type and what each
// show type does to the boxes.
#include "core/ServerLogin.h"

#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace velomin {
namespace {

using platform::GetSetting;
using platform::SaveSetting;
using Kind = ServerLoginKind;

// kNo holds the text NoNeedToFill() returns; the tables put it in boxes a show type leaves unused,
// and the check cases expect it to pass where a user name or index would otherwise be tested.
const QString kNo = NoNeedToFill();

// Removes the four sections the dialogs write in the user-scope native settings store and syncs,
// so no stored dn, user name, index or show type carries over from one test or table row into the
// next.
void clearSections() {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kestoval"), QStringLiteral("kestoval"));
    for (const char* section : {"iisview", "apacheview", "IIsLog", "blockdynip"}) s.remove(QString::fromLatin1(section));
    s.sync();
}

// Lists only the keys stored directly in one section; the save test compares them with the
// expected pairs to prove that nothing more, such as the password, was written there.
QStringList storedKeys(const QString& section) {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kestoval"), QStringLiteral("kestoval"));
    s.beginGroup(section);
    return s.childKeys();
}

// Clears the sections both before and after every test, so results depend neither on earlier tests
// nor on settings left from a previous run.
class ServerLoginRulesTest : public ::testing::Test {
protected:
    void SetUp() override { clearSections(); }
    void TearDown() override { clearSections(); }
};

// Maps each EntryBox to a name so that EXPECT_STREQ prints a readable box when a focus differs;
// "?" covers any value outside the four cases.
const char* boxName(EntryBox b) {
    switch (b) {
    case EntryBox::Unchanged: return "unchanged";
    case EntryBox::Dn: return "dn";
    case EntryBox::UserName: return "user name";
    case EntryBox::PassWord: return "password";
    }
    return "?";
}

TEST_F(ServerLoginRulesTest, CheckTestsInOrderWithMessageAndFocus) {
    const QString dnEmpty = QStringLiteral("请填写服务器上任意一个可以访问的域名，如： www.example.com");
    const QString dnScheme = QStringLiteral("域名填写错误，不要填写“http://”，直接填写 www.example.com");
    const QString dnSlash = QStringLiteral("域名填写错误，不要填写“/”，直接填写 www.example.com");
    const QString user = QStringLiteral("请填写用户名，区分大小写！");
    const QString pass = QStringLiteral("请填写密码，区分大小写！");
    const QString index = QStringLiteral("IIS站点索引填写错误，请填写数字");
    // Twenty and twenty-one characters sit on either side of the upper length bound for user name
    // and password.
    const QString u20(20, QLatin1Char('u'));
    const QString u21(21, QLatin1Char('u'));
    // The index failure keeps focus Unchanged, unlike the other failures, and the index is tested
    // only for show type 2; with types 0 and 1, letters in it pass.
    struct Case {
        const char* name;
        Kind kind;
        ServerLoginEntries in;
        QString message;  // empty: passes
        EntryBox focus;
    } const cases[] = {
        {"empty domain", Kind::IIsLog, {"", "admin", "", "secret"}, dnEmpty, EntryBox::Dn},
        {"blank domain", Kind::DynIp, {"   ", "admin", "", "secret"}, dnEmpty, EntryBox::Dn},
        {"domain before user name", Kind::DynIp, {"", "ab", "", "x"}, dnEmpty, EntryBox::Dn},
        {"http:// in front", Kind::ApacheMonitor, {"http://a.test", "admin", "", "secret", 1}, dnScheme, EntryBox::Dn},
        {"HTTP:// passes", Kind::ApacheMonitor, {"HTTP://a.test", "admin", "", "secret", 1}, {}, EntryBox::Unchanged},
        {"https:// is no scheme here", Kind::IIsLog, {"https://a.test", "admin", "", "secret"}, {},
         EntryBox::Unchanged},
        {"trailing slash", Kind::IIsLog, {"a.test/", "admin", "", "secret"}, dnSlash, EntryBox::Dn},
        {"scheme and slash: scheme first", Kind::IIsLog, {"http://a.test/", "admin", "", "secret"}, dnScheme,
         EntryBox::Dn},
        {"port passes", Kind::DynIp, {"a.test:8080", "admin", "", "secret"}, {}, EntryBox::Unchanged},
        {"user name of 2", Kind::DynIp, {"a.test", "ab", "", "secret"}, user, EntryBox::UserName},
        {"user name of 3", Kind::DynIp, {"a.test", "abc", "", "secret"}, {}, EntryBox::Unchanged},
        {"user name of 20", Kind::DynIp, {"a.test", u20, "", "secret"}, {}, EntryBox::Unchanged},
        {"user name of 21", Kind::DynIp, {"a.test", u21, "", "secret"}, user, EntryBox::UserName},
        {"blanks do not count", Kind::DynIp, {"a.test", "  ab  ", "", "secret"}, user, EntryBox::UserName},
        {"password of 2", Kind::IIsLog, {"a.test", "admin", "", "pw"}, pass, EntryBox::PassWord},
        {"password of 3", Kind::IIsLog, {"a.test", "admin", "", "pwd"}, {}, EntryBox::Unchanged},
        {"password of 20", Kind::IIsLog, {"a.test", "admin", "", u20}, {}, EntryBox::Unchanged},
        {"password of 21", Kind::IIsLog, {"a.test", "admin", "", u21}, pass, EntryBox::PassWord},
        {"not-needed text passes", Kind::IIsMonitor, {"a.test", kNo, kNo, "secret", 3}, {}, EntryBox::Unchanged},
        {"index of digits, type 2", Kind::IIsMonitor, {"a.test", kNo, "12", "secret", 2}, {}, EntryBox::Unchanged},
        {"index of letters, type 2", Kind::IIsMonitor, {"a.test", kNo, "ab", "secret", 2}, index,
         EntryBox::Unchanged},
        {"empty index, type 2", Kind::IIsMonitor, {"a.test", kNo, "", "secret", 2}, index, EntryBox::Unchanged},
        {"index after password", Kind::IIsMonitor, {"a.test", kNo, "ab", "pw", 2}, pass, EntryBox::PassWord},
        {"index untested, type 1", Kind::IIsMonitor, {"a.test", "admin", "ab", "secret", 1}, {},
         EntryBox::Unchanged},
        {"index untested, none selected", Kind::IIsMonitor, {"a.test", "admin", "ab", "secret", 0}, {},
         EntryBox::Unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // chkUserInfo takes the entries by reference and trims them in place, so each row works on
        // a copy rather than on the const table.
        ServerLoginEntries e = c.in;
        const EntryCheck r = chkUserInfo(c.kind, e);
        EXPECT_EQ(r.ok, c.message.isEmpty());
        EXPECT_EQ(r.message, c.message);
        EXPECT_STREQ(boxName(r.focus), boxName(c.focus));
        // A passing row may save settings, so the sections are cleared again before the next row.
        clearSections();
    }
}

TEST_F(ServerLoginRulesTest, CheckTrimsSpacesOnlyAndKeepsTheTrimmedTexts) {
    ServerLoginEntries e{QStringLiteral("  a.test  "), QStringLiteral(" admin "), QStringLiteral(" 7 "),
                         QStringLiteral("\tpw x "), 2};
    EXPECT_TRUE(chkUserInfo(Kind::IIsMonitor, e).ok);
    EXPECT_EQ(e.dn, QStringLiteral("a.test"));
    EXPECT_EQ(e.userName, QStringLiteral("admin"));
    EXPECT_EQ(e.iisIndex, QStringLiteral("7"));
    // The leading tab survives while the trailing space goes, so trimming removes only spaces and
    // only at the ends; the inner blank stays as well.
    EXPECT_EQ(e.passWord, QStringLiteral("\tpw x"));

    // A failure keeps the trimmed texts too.
    ServerLoginEntries bad{QStringLiteral(" a.test/ "), QStringLiteral(" admin "), {}, QStringLiteral(" pw1 ")};
    // The trailing slash makes this check fail, yet all three texts come back trimmed, so the
    // dialog holds the trimmed forms even after a refusal.
    EXPECT_FALSE(chkUserInfo(Kind::DynIp, bad).ok);
    EXPECT_EQ(bad.dn, QStringLiteral("a.test/"));
    EXPECT_EQ(bad.userName, QStringLiteral("admin"));
    EXPECT_EQ(bad.passWord, QStringLiteral("pw1"));
}

// CheckedEntrySettings gives the pairs a passing check should store, and chkUserInfo must then
// store exactly those keys. IIsMonitor stores username for type 1, iisindex for type 2 and only dn
// for type 3; ApacheMonitor stores username and dn; IIsLog and DynIp store nothing at this point.
// No row expects the password to be stored.
TEST_F(ServerLoginRulesTest, CheckSavesOnlyOnSuccessNeverThePasswordNorTheNotNeededText) {
    using Pairs = QList<QPair<QString, QString>>;
    // Builds a key/value pair, reading the key as Latin-1 and the value as UTF-8.
    const auto p = [](const char* k, const char* v) { return qMakePair(QString::fromLatin1(k), QString::fromUtf8(v)); };
    struct Case {
        const char* name;
        Kind kind;
        ServerLoginEntries in;
        QString section;
        Pairs saved;
    } const cases[] = {
        {"IIS, type 1", Kind::IIsMonitor, {"a.test", "admin", kNo, "secret1", 1}, "iisview",
         {p("username", "admin"), p("dn", "a.test")}},
        {"IIS, type 2", Kind::IIsMonitor, {"a.test", kNo, "4", "secret1", 2}, "iisview",
         {p("iisindex", "4"), p("dn", "a.test")}},
        {"IIS, type 3", Kind::IIsMonitor, {"a.test", kNo, kNo, "secret1", 3}, "iisview", {p("dn", "a.test")}},
        {"Apache", Kind::ApacheMonitor, {"b.test", "root", "", "secret1", 3}, "apacheview",
         {p("username", "root"), p("dn", "b.test")}},
        {"IIS log saves on OK, not here", Kind::IIsLog, {"c.test", "ini", "", "secret1"}, "IIsLog", {}},
        {"dynamic IP never", Kind::DynIp, {"d.test", "ini", "", "secret1"}, "blockdynip", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSections();
        ServerLoginEntries e = c.in;
        // The pairs are compared as an ordered list, so the expected rows put username or iisindex
        // before dn.
        EXPECT_EQ(CheckedEntrySettings(c.kind, e), c.saved);
        ASSERT_TRUE(chkUserInfo(c.kind, e).ok);
        QStringList keys;
        for (const auto& [key, value] : c.saved) {
            keys << key;
            EXPECT_EQ(GetSetting(c.section, key), value) << key.toStdString();
        }
        // Both key lists are sorted first, because the order childKeys returns need not follow the
        // pair order.
        QStringList stored = storedKeys(c.section);
        stored.sort();
        keys.sort();
        EXPECT_EQ(stored, keys);

        // The same entries with a short password fail and save nothing.
        clearSections();
        ServerLoginEntries failing = c.in;
        // Two characters fall below the password minimum, so every kind must fail, and its section
        // must then hold no keys at all.
        failing.passWord = QStringLiteral("pw");
        EXPECT_FALSE(chkUserInfo(c.kind, failing).ok);
        EXPECT_TRUE(storedKeys(c.section).isEmpty());
    }
}

// StoredShowType reads showtype from the kind's section. It gives 3 when nothing is stored and 0
// when the stored text is not a number. It returns a stored 2 for ApacheMonitor even though
// OffersShowType refuses type 2 there, so any selection has to go through OffersShowType.
TEST_F(ServerLoginRulesTest, StoredShowTypeDefaultsToThreeAndOnlyOfferedTypesSelect) {
    EXPECT_EQ(StoredShowType(Kind::IIsMonitor), 3);
    EXPECT_EQ(StoredShowType(Kind::ApacheMonitor), 3);
    StoreShowType(Kind::IIsMonitor, 2);
    // StoreShowType writes the number as text under showtype in the IIsMonitor section, "iisview".
    EXPECT_EQ(GetSetting(QStringLiteral("iisview"), QStringLiteral("showtype")), QStringLiteral("2"));
    EXPECT_EQ(StoredShowType(Kind::IIsMonitor), 2);
    SaveSetting(QStringLiteral("apacheview"), QStringLiteral("showtype"), QStringLiteral("2"));
    EXPECT_EQ(StoredShowType(Kind::ApacheMonitor), 2);
    EXPECT_FALSE(OffersShowType(Kind::ApacheMonitor, 2));
    SaveSetting(QStringLiteral("apacheview"), QStringLiteral("showtype"), QStringLiteral("one"));
    // "one" is not a number, so it reads back as 0, and ApacheMonitor does not offer type 0.
    EXPECT_EQ(StoredShowType(Kind::ApacheMonitor), 0);
    EXPECT_FALSE(OffersShowType(Kind::ApacheMonitor, 0));
    for (int t : {1, 2, 3}) EXPECT_TRUE(OffersShowType(Kind::IIsMonitor, t)) << t;
    EXPECT_FALSE(OffersShowType(Kind::IIsLog, 1));
}

// Each section gets its own dn and user name, so a value read from the wrong section shows up in
// the expected texts. The dn box is expected enabled in every row. Boxes a type does not use are
// disabled and hold kNo, and in these rows the server commands are enabled exactly when the
// user-name box is.
TEST_F(ServerLoginRulesTest, ShowTypeActionsFillBoxesFromTheDialogsOwnSection) {
    for (const char* section : {"iisview", "apacheview"}) {
        const QString s = QString::fromLatin1(section);
        SaveSetting(s, QStringLiteral("dn"), s + QStringLiteral(".test"));
        SaveSetting(s, QStringLiteral("username"), s + QStringLiteral("-user"));
        SaveSetting(s, QStringLiteral("iisindex"), QStringLiteral("9"));
    }
    const BoxState no{false, kNo};
    struct Case {
        Kind kind;
        int type;
        BoxState userName;
        BoxState iisIndex;
        bool buttons;
    } const cases[] = {
        {Kind::IIsMonitor, 1, {true, "iisview-user"}, no, true},
        {Kind::IIsMonitor, 2, no, {true, "9"}, false},
        {Kind::IIsMonitor, 3, no, no, false},
        {Kind::ApacheMonitor, 1, {true, "apacheview-user"}, no, true},
        {Kind::ApacheMonitor, 3, {true, "apacheview-user"}, no, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == Kind::IIsMonitor ? "IIS " : "Apache ") << c.type);
        const ShowTypeAction a = ShowTypeActionFor(c.kind, c.type);
        EXPECT_TRUE(a.dn.enabled);
        EXPECT_EQ(a.dn.text, c.kind == Kind::IIsMonitor ? QStringLiteral("iisview.test") : QStringLiteral("apacheview.test"));
        EXPECT_EQ(a.userName.enabled, c.userName.enabled);
        EXPECT_EQ(a.userName.text, c.userName.text);
        // For ApacheMonitor the index box is left unchecked.
        if (c.kind == Kind::IIsMonitor) {
            EXPECT_EQ(a.iisIndex.enabled, c.iisIndex.enabled);
            EXPECT_EQ(a.iisIndex.text, c.iisIndex.text);
        }
        EXPECT_EQ(a.serverCommandsEnabled, c.buttons);
    }
}

}  // namespace
}  // namespace velomin
