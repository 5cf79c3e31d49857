// The four server-login dialogs with a stub caller: first opening, show-type
// actions on the caller's buttons, the check's message and focus, hand-over,
// cancel and title bar, the saved-server column and its two buttons.
#include "views/serverlogin/ServerLoginDialogs.h"

#include "core/AppState.h"
#include "core/OutsideServices.h"
#include "platform/Settings.h"
#include "support/Fakes.h"
#include "support/StubServerLoginCaller.h"
#include "support/TinyHttpServer.h"
#include "views/FormNames.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>

namespace velomin {
namespace {

using platform::Form;
using platform::Forms;
using platform::GetSetting;
using platform::SaveSetting;
using test::StubServerLoginCaller;
using test::TinyHttpServer;

// Placeholder text the dialogs put in boxes that do not apply, such as kIIs's user box at show
// type 3. The tests also check it is never saved.
const QString kNo = QStringLiteral("(不用填写)");
// Prefix of a successful saved-server answer. Each row after it holds a number, user, password,
// label and server, separated by tabs, with rows split by CRLF.
const QByteArray kListMarker = "ok_sdfhsalkjlshfdklysadoifwklehfoaisflskf";

// Widget object names differ per dialog: kIIsLog uses txtIni* boxes, and kIIsLog and kDynIp
// confirm with cmdOK.
struct DialogCase {
    const char* name;
    QString dialog;
    QString caller;
    const char* dnBox;
    const char* userBox;
    const char* passBox;
    const char* okButton;
};

const DialogCase kIIs{"IIS monitor", formname::frmViewIIsLogin, formname::frmViewIIs, "txtDn", "txtUserName",
                      "txtPassWord", "cmdLogin"};
const DialogCase kApache{"Apache monitor", formname::frmViewApacheLogUserLogin, formname::frmViewApacheLog, "txtDn",
                         "txtUserName", "txtPassWord", "cmdLogin"};
const DialogCase kIIsLog{"IIS log", formname::frmViewIIsLogUserLogin, formname::frmViewIIsLog, "txtIniDn",
                         "txtIniUserName", "txtIniPassWord", "cmdOK"};
const DialogCase kDynIp{"dynamic IP", formname::frmDynIpUserLogin, formname::frmDynIpView, "txtDn", "txtUserName",
                        "txtPassWord", "cmdOK"};
// Covers all four dialogs, for tests that loop over every one.
const DialogCase kAll[] = {kIIs, kApache, kIIsLog, kDynIp};

// The native user-scope settings file for "kestoval". Tests read it raw to prove no password text
// reaches disk.
QString settingsFile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kestoval"),
                     QStringLiteral("kestoval"))
        .fileName();
}

// sync() writes the cleared state to disk at once, so raw reads of the file see no earlier case.
void clearSettings() {
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kestoval"), QStringLiteral("kestoval"));
    s.clear();
    s.sync();
}

class ServerLoginDialogsTest : public ::testing::Test {
protected:
    // Each test starts from empty forms, app state and settings. The two member windows only
    // record their names in `shown` instead of opening, and the saved-server list answers with two
    // rows from the local `list` server.
    void SetUp() override {
        Forms::reset();
        ResetAppState();
        clearSettings();
        views::RegisterServerLoginDialogs();
        test::RegisterStubServerLoginCallers();
        // The member windows record that they were shown and the flags they saw.
        for (const QString& name : {formname::frmVipUserLogin, formname::frmShowUserInfo}) {
            Forms::registerForm(name, [name] { return new Form(name); });
            Forms::setModalScript(name, [this, name](Form&) { shown << name; });
        }
        list.setAnswer({200, kListMarker + "7\troot\tsrvpw77\tmain\tsaved.test:81\r\n8\tops\tsrvpw88\tbackup\tb.test"});
        // The second base points saved-server fetches at `list`; the first uses the reserved
        // .invalid domain.
        SetSiteBases({QStringLiteral("http://member.invalid"), list.url(QString()), QString()});
        strVipUserName = QStringLiteral("member");
        strVipPassWord = QStringLiteral("member123");
    }
    void TearDown() override {
        Forms::reset();
        // Puts back the bases from BuildSiteBases, undoing the override in SetUp.
        SetSiteBases(BuildSiteBases());
        ResetAppState();
        clearSettings();
    }

    StubServerLoginCaller* caller(const DialogCase& c) { return Forms::get<StubServerLoginCaller>(c.caller); }

    // Opens the dialog through its caller; `user` acts while it is shown.
    int open(const DialogCase& c, std::function<void(Form&)> user) {
        // The script runs while the dialog is shown modally. Its clicks decide askForLogin's
        // result: 1 after an accepted OK, 0 after a cancel or a failed check.
        Forms::setModalScript(c.dialog, [user](Form& f) {
            if (user) user(f);
        });
        return caller(c)->askForLogin();
    }

    template <class T>
    static T* child(Form& f, const char* name) {
        T* w = f.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QLineEdit* box(Form& f, const char* name) { return child<QLineEdit>(f, name); }
    static void click(Form& f, const char* name) { child<QAbstractButton>(f, name)->click(); }
    // The caller's serverCommands must be all enabled or all disabled. Example: all enabled clears
    // `none` and leaves `all` true; a mix clears both, fails the check and returns false. An empty
    // list counts as enabled.
    static bool commandsEnabled(StubServerLoginCaller* c) {
        bool all = true, none = true;
        for (QPushButton* b : c->serverCommands) (b->isEnabled() ? none : all) = false;
        EXPECT_TRUE(all || none);
        return all;
    }

    test::ScopedServices restore;
    // Collects the message boxes the dialogs raise; tests read their text and icon.
    test::MessageJournal boxes;
    TinyHttpServer list;
    // Names of member windows whose modal script ran, in order.
    QStringList shown;
};

// Each dialog is opened and cancelled twice, so the second opening must show the same defaults. Of
// the four, only kDynIp fetches saved servers at load with no member login.
TEST_F(ServerLoginDialogsTest, FirstOpeningShowsDefaultsAlsoAfterACancel) {
    struct Expect {
        DialogCase c;
        QString caption;
        const char* checkedOption;  // nullptr: the dialog has none
        QString userText;
        bool userEnabled;
        bool commands;
        bool savedButtons;
        size_t listRequests;  // at load, not logged in to the member site
        int listCount;
    } const cases[] = {
        {kIIs, "服务器登录", "optShowType3", kNo, false, false, true, 0, 0},
        {kApache, "用户登录", "optShowType3", "", true, true, false, 0, 0},
        {kIIsLog, "用户登录", nullptr, "", true, false, true, 0, 0},
        {kDynIp, "用户登录", nullptr, "", true, false, true, 1, 2},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.c.name);
        for (int opening = 0; opening < 2; ++opening) {
            // The caller's password prefills kIIs and kApache, so it is cleared to start that box
            // empty.
            caller(e.c)->strPassWord.clear();
            const size_t before = list.requests().size();
            const int ok = open(e.c, [&](Form& f) {
                EXPECT_EQ(f.windowTitle(), e.caption);
                EXPECT_TRUE(box(f, e.c.dnBox)->isEnabled());
                EXPECT_EQ(box(f, e.c.dnBox)->text(), QString());
                EXPECT_EQ(box(f, e.c.userBox)->text(), e.userText);
                EXPECT_EQ(box(f, e.c.userBox)->isEnabled(), e.userEnabled);
                EXPECT_EQ(box(f, e.c.passBox)->text(), QString());
                EXPECT_EQ(box(f, e.c.passBox)->echoMode(), QLineEdit::Password);
                if (e.c.dialog == kIIs.dialog) {
                    EXPECT_EQ(box(f, "txtIIsIndex")->text(), kNo);
                    EXPECT_FALSE(box(f, "txtIIsIndex")->isEnabled());
                }
                if (e.checkedOption) {
                    EXPECT_TRUE(child<QRadioButton>(f, e.checkedOption)->isChecked());
                }
                // Dialogs with a show-type option have radio buttons and no txtRemark; the others
                // have the reverse.
                EXPECT_EQ(f.findChild<QRadioButton*>() != nullptr, e.checkedOption != nullptr);
                EXPECT_EQ(f.findChild<QWidget*>(QStringLiteral("txtRemark")) != nullptr, e.checkedOption == nullptr);
                EXPECT_EQ(child<QListWidget>(f, "lstUserPass")->count(), e.listCount);
                EXPECT_EQ(child<QPushButton>(f, "cmdGetUserInfo")->isEnabled(), e.savedButtons);
                EXPECT_EQ(child<QPushButton>(f, "cmdUserInfo")->isEnabled(), e.savedButtons);
                click(f, "cmdExit");
            });
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(list.requests().size() - before, e.listRequests);
            // Even after a cancel, the show type is 3 in the caller and stored as "3" in its
            // section. kApache's commands stay enabled at type 3, while kIIs's are disabled.
            if (e.checkedOption) {
                EXPECT_EQ(caller(e.c)->strShowType, 3);
                EXPECT_EQ(commandsEnabled(caller(e.c)), e.commands);
                EXPECT_EQ(GetSetting(e.c.dialog == kIIs.dialog ? QStringLiteral("iisview") : QStringLiteral("apacheview"),
                                     QStringLiteral("showtype")),
                          QStringLiteral("3"));
            }
        }
    }
    // The dynamic-IP dialog fetches whatever the member login.
    EXPECT_TRUE(boxes.boxes().empty());
}

// Saved dn, user and index values prefill the boxes; only kIIs and kApache take the caller's last
// password.
TEST_F(ServerLoginDialogsTest, OpeningFillsFromTheStoredSectionAndTheCallersPassword) {
    SaveSetting(QStringLiteral("iisview"), QStringLiteral("showtype"), QStringLiteral("2"));
    SaveSetting(QStringLiteral("iisview"), QStringLiteral("dn"), QStringLiteral("iis.test"));
    SaveSetting(QStringLiteral("iisview"), QStringLiteral("iisindex"), QStringLiteral("4"));
    // kApache has no button for type 2. The stored "2" still reaches the caller's strShowType, but
    // neither of its options is checked.
    SaveSetting(QStringLiteral("apacheview"), QStringLiteral("showtype"), QStringLiteral("2"));  // not offered
    SaveSetting(QStringLiteral("IIsLog"), QStringLiteral("dn"), QStringLiteral("log.test"));
    SaveSetting(QStringLiteral("IIsLog"), QStringLiteral("username"), QStringLiteral("loguser"));
    SaveSetting(QStringLiteral("blockdynip"), QStringLiteral("dn"), QStringLiteral("dyn.test"));
    SaveSetting(QStringLiteral("blockdynip"), QStringLiteral("username"), QStringLiteral("dynuser"));
    struct Expect {
        DialogCase c;
        QString dn;
        QString user;
        QString pass;  // the caller's strPassWord is "last-pw"
        int showType;
    } const cases[] = {
        {kIIs, "iis.test", kNo, "last-pw", 2},
        {kApache, "", "", "last-pw", 2},
        {kIIsLog, "log.test", "loguser", "", -1},
        {kDynIp, "dyn.test", "dynuser", "", -1},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.c.name);
        // Sets -1 first, so dialogs without show types are seen to leave it alone.
        caller(e.c)->strShowType = -1;
        caller(e.c)->strPassWord = QStringLiteral("last-pw");
        open(e.c, [&](Form& f) {
            EXPECT_EQ(box(f, e.c.dnBox)->text(), e.dn);
            EXPECT_EQ(box(f, e.c.userBox)->text(), e.user);
            EXPECT_EQ(box(f, e.c.passBox)->text(), e.pass);
            if (e.c.dialog == kIIs.dialog) {
                EXPECT_EQ(box(f, "txtIIsIndex")->text(), QStringLiteral("4"));
            }
            if (e.c.dialog == kApache.dialog) {
                EXPECT_FALSE(child<QRadioButton>(f, "optShowType")->isChecked());
                EXPECT_FALSE(child<QRadioButton>(f, "optShowType3")->isChecked());
            }
        });
        EXPECT_EQ(caller(e.c)->strShowType, e.showType);
    }
}

// "typed" is entered before each click. Type 1 puts back the saved user name and enables the box,
// while kIIs's types 2 and 3 show kNo disabled. The index box holds the saved "3" only at type 2.
TEST_F(ServerLoginDialogsTest, ShowTypeActionsSwitchBoxesSettingAndTheCallersButtons) {
    SaveSetting(QStringLiteral("iisview"), QStringLiteral("username"), QStringLiteral("iisuser"));
    SaveSetting(QStringLiteral("iisview"), QStringLiteral("iisindex"), QStringLiteral("3"));
    SaveSetting(QStringLiteral("apacheview"), QStringLiteral("username"), QStringLiteral("apuser"));
    struct Step {
        DialogCase c;
        const char* option;
        QString user;
        bool userEnabled;
        QString index;  // IIS only
        bool commands;
        QString stored;
    } const steps[] = {
        {kIIs, "optShowType", "iisuser", true, kNo, true, "1"},
        {kIIs, "optShowType2", kNo, false, "3", false, "2"},
        {kIIs, "optShowType3", kNo, false, kNo, false, "3"},
        {kIIs, "optShowType", "iisuser", true, kNo, true, "1"},
        {kApache, "optShowType", "apuser", true, "", true, "1"},
        {kApache, "optShowType3", "apuser", true, "", true, "3"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.c.name << " " << s.option);
        open(s.c, [&](Form& f) {
            box(f, s.c.userBox)->setText(QStringLiteral("typed"));
            click(f, s.option);
            EXPECT_EQ(box(f, s.c.userBox)->text(), s.user);
            EXPECT_EQ(box(f, s.c.userBox)->isEnabled(), s.userEnabled);
            if (s.c.dialog == kIIs.dialog) {
                EXPECT_EQ(box(f, "txtIIsIndex")->text(), s.index);
                EXPECT_EQ(box(f, "txtIIsIndex")->isEnabled(), s.index != kNo);
            }
            EXPECT_EQ(commandsEnabled(caller(s.c)), s.commands);
            const QString section = s.c.dialog == kIIs.dialog ? QStringLiteral("iisview") : QStringLiteral("apacheview");
            // The option writes its show type to settings at once, while the dialog is still open.
            EXPECT_EQ(GetSetting(section, QStringLiteral("showtype")), s.stored);
        });
    }
}

// Per case, one error box shows and focus moves to the faulty box. The dialog stays visible, no
// setting key appears and the caller gets nothing. The index case leaves focus on the password
// box.
TEST_F(ServerLoginDialogsTest, FailedCheckShowsItsMessageMovesFocusAndKeepsTheDialogOpen) {
    struct Case {
        const char* name;
        DialogCase c;
        const char* option;  // selected first, or nullptr
        QString dn, user, index, pass;
        QString message;
        const char* focus;  // nullptr: unchanged (stays on the password box)
    } const cases[] = {
        {"empty domain", kDynIp, nullptr, "  ", "admin", "", "secret", "请填写服务器上任意一个可以访问的域名，如： www.example.com",
         "txtDn"},
        {"scheme", kIIsLog, nullptr, "http://a.test", "admin", "", "secret",
         "域名填写错误，不要填写“http://”，直接填写 www.example.com", "txtIniDn"},
        {"short user name", kApache, "optShowType", "a.test", "ab", "", "secret", "请填写用户名，区分大小写！",
         "txtUserName"},
        {"long password", kIIs, "optShowType", "a.test", "admin", "", QString(21, QLatin1Char('p')),
         "请填写密码，区分大小写！", "txtPassWord"},
        {"index of letters", kIIs, "optShowType2", "a.test", "", "ab", "secret", "IIS站点索引填写错误，请填写数字",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears settings so the keys read before the click belong only to this case.
        clearSettings();
        boxes.clear();
        const int ok = open(c.c, [&](Form& f) {
            if (c.option) click(f, c.option);
            box(f, c.c.dnBox)->setText(c.dn);
            if (box(f, c.c.userBox)->isEnabled()) box(f, c.c.userBox)->setText(c.user);
            if (c.c.dialog == kIIs.dialog && box(f, "txtIIsIndex")->isEnabled()) box(f, "txtIIsIndex")->setText(c.index);
            box(f, c.c.passBox)->setText(c.pass);
            box(f, c.c.passBox)->setFocus();
            // Captured before the click, so any key the failed check writes would show up as a
            // difference.
            const QStringList keysBefore = QSettings(settingsFile(), QSettings::NativeFormat).allKeys();
            click(f, c.c.okButton);
            ASSERT_EQ(boxes.boxes().size(), 1u);
            EXPECT_EQ(boxes.boxes()[0].text, c.message);
            EXPECT_EQ(boxes.boxes()[0].icon, platform::MsgIcon::Error);
            EXPECT_EQ(f.focusWidget(), box(f, c.focus ? c.focus : c.c.passBox));
            EXPECT_TRUE(f.isVisible());
            // The dn box shows the trimmed text after a failed check; the "  " domain becomes
            // empty.
            EXPECT_EQ(box(f, c.c.dnBox)->text(), c.dn.trimmed());
            EXPECT_EQ(QSettings(settingsFile(), QSettings::NativeFormat).allKeys(), keysBefore);
            EXPECT_EQ(static_cast<views::ServerLoginDialog&>(f).chkUserInfo(), 0);
        });
        EXPECT_EQ(ok, 0);
        EXPECT_TRUE(caller(c.c)->calls.filter(QStringLiteral("receive")).isEmpty());
    }
}

// The caller receives trimmed values: " iis.test " → "iis.test", " 12" → "12", "pwIIs01 " →
// "pwIIs01". A disabled box hands kNo. Only the listed keys are saved; kDynIp saves none, and no
// password is saved.
TEST_F(ServerLoginDialogsTest, OkHandsTheTrimmedLoginOverAndSavesNoPassword) {
    struct Case {
        DialogCase c;
        const char* option;
        ServerLogin typed;
        ServerLogin handed;
        QString section;
        QStringList savedKeys;
    } const cases[] = {
        {kIIs, "optShowType2", {" iis.test ", "", "pwIIs01 ", " 12", 0}, {"iis.test", kNo, "pwIIs01", "12", 2}, "iisview",
         {"dn", "iisindex", "showtype"}},
        {kIIs, "optShowType", {"iis.test", " admin ", "pwIIs02", "", 0}, {"iis.test", "admin", "pwIIs02", kNo, 1},
         "iisview", {"dn", "showtype", "username"}},
        {kApache, "optShowType3", {"ap.test:8080", "root", " pwApache ", "", 0}, {"ap.test:8080", "root", "pwApache", "", 3},
         "apacheview", {"dn", "showtype", "username"}},
        {kIIsLog, nullptr, {"log.test", "inilog", "pwIniLog", "", 0}, {"log.test", "inilog", "pwIniLog", "", 0}, "IIsLog",
         {"dn", "username"}},
        {kDynIp, nullptr, {"dyn.test", "inidyn", "pwDynIp1", "", 0}, {"dyn.test", "inidyn", "pwDynIp1", "", 0},
         "blockdynip", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c.name << " " << (c.option ? c.option : ""));
        clearSettings();
        StubServerLoginCaller* stub = caller(c.c);
        stub->calls.clear();
        const int ok = open(c.c, [&](Form& f) {
            if (c.option) click(f, c.option);
            box(f, c.c.dnBox)->setText(c.typed.dn);
            if (box(f, c.c.userBox)->isEnabled()) box(f, c.c.userBox)->setText(c.typed.userName);
            if (c.c.dialog == kIIs.dialog && box(f, "txtIIsIndex")->isEnabled())
                box(f, "txtIIsIndex")->setText(c.typed.iisIndex);
            box(f, c.c.passBox)->setText(c.typed.passWord);
            click(f, c.c.okButton);
            EXPECT_FALSE(f.isVisible());
        });
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(stub->received.dn, c.handed.dn);
        EXPECT_EQ(stub->received.userName, c.handed.userName);
        EXPECT_EQ(stub->received.passWord, c.handed.passWord);
        if (c.c.dialog == kIIs.dialog) {
            EXPECT_EQ(stub->received.iisIndex, c.handed.iisIndex);
        }
        EXPECT_EQ(stub->received.showType, c.handed.showType);
        // `receive` must come first and each call must happen once, with the dialog reporting
        // loginOK=1 after it.
        EXPECT_EQ(stub->calls.filter(QRegularExpression(QStringLiteral("^(receive|loginOK)"))),
                  QStringList({QStringLiteral("receive"), QStringLiteral("loginOK=1")}));
        QSettings s(settingsFile(), QSettings::NativeFormat);
        s.beginGroup(c.section);
        QStringList keys = s.childKeys();
        keys.sort();
        EXPECT_EQ(keys, c.savedKeys);
        // Placeholder values never reach settings: kIIs at type 2 saves no username, and at type 1
        // it saves no iisindex.
        for (const QString& key : keys) EXPECT_NE(s.value(key).toString(), kNo) << key.toStdString();
        if (c.section == QStringLiteral("IIsLog")) {
            EXPECT_EQ(s.value(QStringLiteral("dn")).toString(), c.handed.dn);
        }
        QFile file(settingsFile());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(c.handed.passWord.toUtf8()));
        }
    }
}

// Only cmdExit on kIIsLog or kDynIp reports loginOK=0. A title-bar close reports nothing, and
// nLoginOK stays 0 in every case.
TEST_F(ServerLoginDialogsTest, CancelClearsLoginOKOnlyWhereTheDialogDoesAndTheTitleBarNowhere) {
    for (const DialogCase& c : kAll) {
        SCOPED_TRACE(c.name);
        for (const bool titleBar : {false, true}) {
            StubServerLoginCaller* stub = caller(c);
            stub->calls.clear();
            // Resets the received login so the previous pass cannot satisfy this one.
            stub->received = {};
            open(c, [&](Form& f) {
                box(f, c.dnBox)->setText(QStringLiteral("a.test"));
                box(f, c.passBox)->setText(QStringLiteral("secret"));
                if (titleBar)
                    f.close();
                else
                    click(f, "cmdExit");
                EXPECT_FALSE(f.isVisible());
            });
            const bool clears = !titleBar && (c.dialog == kIIsLog.dialog || c.dialog == kDynIp.dialog);
            EXPECT_EQ(stub->calls.contains(QStringLiteral("loginOK=0")), clears);
            EXPECT_FALSE(stub->calls.contains(QStringLiteral("receive")));
            EXPECT_FALSE(stub->calls.contains(QStringLiteral("loginOK=1")));
            EXPECT_EQ(stub->nLoginOK, 0);
        }
    }
}

// With the member logged in, kIIs, kIIsLog and kDynIp fetch the two rows at load. Choosing a row
// fills dn, user and password; for kIIs it also switches to type 1.
TEST_F(ServerLoginDialogsTest, SavedEntryClickSelectsTypeOneAndFillsTheBoxes) {
    nVipLoginOK = 1;
    for (const DialogCase& c : {kIIs, kIIsLog, kDynIp}) {
        SCOPED_TRACE(c.name);
        clearSettings();
        const int ok = open(c, [&](Form& f) {
            auto* lst = child<QListWidget>(f, "lstUserPass");
            ASSERT_EQ(lst->count(), 2);
            EXPECT_EQ(lst->item(0)->text(), QStringLiteral("main - saved.test:81 - root"));
            if (c.dialog == kIIs.dialog) {
                EXPECT_TRUE(child<QRadioButton>(f, "optShowType3")->isChecked());
            }
            // Passing through row 1 makes the move to row 0 a change, whichever row was current
            // before.
            lst->setCurrentRow(1);
            lst->setCurrentRow(0);
            if (c.dialog == kIIs.dialog) {
                EXPECT_TRUE(child<QRadioButton>(f, "optShowType")->isChecked());
                EXPECT_EQ(box(f, "txtIIsIndex")->text(), kNo);
                EXPECT_TRUE(commandsEnabled(caller(c)));
                EXPECT_EQ(GetSetting(QStringLiteral("iisview"), QStringLiteral("showtype")), QStringLiteral("1"));
            }
            EXPECT_EQ(box(f, c.dnBox)->text(), QStringLiteral("saved.test:81"));
            EXPECT_EQ(box(f, c.userBox)->text(), QStringLiteral("root"));
            EXPECT_EQ(box(f, c.passBox)->text(), QStringLiteral("srvpw77"));
            // A failed fetch afterwards keeps the entries, and they still fill.
            list.setAnswer({500, "down"});
            click(f, "cmdGetUserInfo");
            ASSERT_EQ(lst->count(), 2);
            lst->setCurrentRow(1);
            EXPECT_EQ(box(f, c.passBox)->text(), QStringLiteral("srvpw88"));
            click(f, c.okButton);
            // Restores the normal answer before the next dialog loads its list.
            list.setAnswer({200, kListMarker + "7\troot\tsrvpw77\tmain\tsaved.test:81\r\n8\tops\tsrvpw88\tbackup\tb.test"});
        });
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(caller(c)->received.passWord, QStringLiteral("srvpw88"));
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("读取用户信息超时，请重试！"));
        boxes.clear();
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Neither saved-server password may reach the settings file.
        EXPECT_FALSE(file.readAll().contains("srvpw"));
    }
}

// kIIs and kIIsLog need the member login for both buttons and otherwise open frmVipUserLogin.
// kDynIp fetches and shows saved servers without it.
TEST_F(ServerLoginDialogsTest, SavedServerButtonsNeedTheMemberLoginWhereTheDialogSays) {
    struct Case {
        DialogCase c;
        int member;          // nVipLoginOK
        const char* button;
        QString shows;       // the window shown, or empty
        size_t listRequests; // list requests the click made
    } const cases[] = {
        {kIIs, 0, "cmdGetUserInfo", formname::frmVipUserLogin, 0},
        {kIIs, 0, "cmdUserInfo", formname::frmVipUserLogin, 0},
        {kIIs, 1, "cmdGetUserInfo", "", 1},
        {kIIs, 1, "cmdUserInfo", formname::frmShowUserInfo, 0},
        {kIIsLog, 0, "cmdGetUserInfo", formname::frmVipUserLogin, 0},
        {kIIsLog, 0, "cmdUserInfo", formname::frmVipUserLogin, 0},
        {kIIsLog, 1, "cmdUserInfo", formname::frmShowUserInfo, 0},
        {kDynIp, 0, "cmdGetUserInfo", "", 1},
        {kDynIp, 0, "cmdUserInfo", formname::frmShowUserInfo, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c.name << " member=" << c.member << " " << c.button);
        ResetAppState();
        nVipLoginOK = c.member;
        // Every member flag is set to 7, so any write the dialog makes to them shows up below.
        nVipLoginExit = 7;
        nVipSkip = 7;
        nVipSkipEnable = 7;
        nVipFormId = 7;
        shown.clear();
        open(c.c, [&](Form& f) {
            const size_t before = list.requests().size();
            click(f, c.button);
            EXPECT_EQ(list.requests().size() - before, c.listRequests);
        });
        EXPECT_EQ(shown, c.shows.isEmpty() ? QStringList() : QStringList{c.shows});
        for (const int flag : {nVipLoginExit, nVipSkip, nVipSkipEnable, nVipFormId}) EXPECT_EQ(flag, 7);
    }
}

TEST_F(ServerLoginDialogsTest, MessagesOfTheFetchAtLoadAndTheApacheDialogWithoutSavedServers) {
    nVipLoginOK = 1;
    // An error answer at load raises one message with this opening. A 500 at load stays silent.
    list.setAnswer({200, "user_login_err_sd890fyas0fsifhe09tysdghs908gyw08wyeghs3w4t"});
    open(kIIsLog, {});
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QStringLiteral("当前用户名未登录，请先登录！")));
    boxes.clear();

    list.setAnswer({500, "down"});
    open(kIIs, {});
    EXPECT_TRUE(boxes.boxes().empty());  // a missing answer at load is silent

    const size_t before = list.requests().size();
    // kApache has no saved-server list, so it makes no request and stays empty.
    open(kApache, [&](Form& f) { EXPECT_EQ(child<QListWidget>(f, "lstUserPass")->count(), 0); });
    EXPECT_EQ(list.requests().size(), before);
}

}  // namespace
}  // namespace velomin
