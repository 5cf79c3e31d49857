// The member login dialog against the stand-in member site: what it sends,
// how it reads the answers, what each button leaves behind, and what it keeps
// in the settings.
#include "core/AppState.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "platform/Settings.h"
#include "platform/Twips.h"
#include "views/FormNames.h"
#include "views/Windows.h"

#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/StandInProcess.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>

namespace velomin {
namespace {

using platform::Form;
using platform::Forms;
using platform::MsgIcon;
using test::click;
using test::control;

// The settings section the dialog reads and writes. SetUp blanks its three keys so each test
// starts with nothing saved.
const QString kSection = QStringLiteral("vipuserinfo");
// The capitals show that only the user name is lower-cased, never the password.
const QString kPassword = QStringLiteral("Kq7-secret");

class MemberLoginDialogTest : public ::testing::Test {
protected:
    // Every site base points at the local test server, so the member check and any page the dialog
    // opens reach it.
    void SetUp() override {
        Forms::reset();
        ResetAppState();
        views::RegisterForms();
        SetSiteBases({base(), base(), base()});
        for (const char* key : {"vipusername", "vippassword", "savepassword"})
            platform::SaveSetting(kSection, QString::fromLatin1(key), QString());
        desktop.components = QList<platform::Component>{{{}, QStringLiteral("all"), [] { return true; }}};
    }
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    QString base() const { return QString::fromStdString(standin.base()); }

    Form* open() {
        Form* w = Forms::form(formname::frmVipUserLogin);
        if (w) w->show();
        return w;
    }
    static QLineEdit& box(Form* w, const char* name) { return control<QLineEdit>(w, name); }
    static void fill(Form* w, const QString& user, const QString& pass) {
        box(w, "txtVipUserName").setText(user);
        box(w, "txtVipPassWord").setText(pass);
    }
    // Keeps only requests to the member check path, so other pages in the server's journal are not
    // counted.
    std::vector<test::StandInRequest> checks() const {
        std::vector<test::StandInRequest> out;
        for (const auto& r : standin.journal())
            if (r.path == "/userinfo/chkUserPass.asp") out.push_back(r);
        return out;
    }
    QStringList boxTexts() const {
        QStringList out;
        for (const auto& b : boxes.boxes()) out << b.text;
        return out;
    }

    // The server is started with kPassword as the member password, so member/kPassword is accepted
    // unless a case scripts another answer.
    test::StandIn standin{{"member-password=" + kPassword.toStdString()}};
    test::ScopedServices restore;
    test::FakeBrowsers browsers;
    test::MessageJournal boxes;
    test::FakeDesktop desktop;
};

// The title label shows the first site base's host in capitals. A host other than the test
// server's is set so the label can be told apart.
TEST_F(MemberLoginDialogTest, Layout) {
    SetSiteBases({QStringLiteral("http://member.example.com"), base(), base()});
    nVipSkipEnable = 0;
    Form* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("用户登录验证"));
    EXPECT_EQ(w->windowType(), Qt::Tool) << "kept out of the task bar";
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(w->size(), platform::twipsRect(0, 0, 6330, 3840).size());
    EXPECT_EQ(control<QLabel>(w, "lblTitle").text(), QStringLiteral("MEMBER.EXAMPLE.COM 会员登录"));
    QLineEdit& password = box(w, "txtVipPassWord");
    EXPECT_EQ(password.echoMode(), QLineEdit::Password);
    EXPECT_EQ(password.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &password), '*');
    EXPECT_FALSE(control<QPushButton>(w, "cmdSkipLogin").isEnabled());
    for (const char* name : {"cmdVipLogin", "cmdSkipLogin", "cmdExit", "cmdGetPass", "cmdNewUserReg"}) {
        const auto& b = control<QPushButton>(w, name);
        // A button either has no accessible name or one equal to its text.
        EXPECT_EQ(b.accessibleName().isEmpty() ? b.text() : b.accessibleName(), b.text()) << name;
    }
    w->close();
    // The skip button's state is taken from nVipSkipEnable when the dialog opens, so the flag is
    // set before the second open.
    nVipSkipEnable = 1;
    EXPECT_TRUE(control<QPushButton>(open(), "cmdSkipLogin").isEnabled());
}

TEST_F(MemberLoginDialogTest, InputIsRewrittenAndCheckedBeforeAnythingIsSent) {
    struct Case {
        const char* user;
        const char* pass;
        const char* box;    // the error box, or null
        const char* focus;  // the box that gets the focus
    } const cases[] = {
        {"ab", "Kq7-secret", "请填写用户名！", "txtVipUserName"},
        {"abcdefghijklmnopqrstu", "Kq7-secret", "请填写用户名！", "txtVipUserName"},
        {"member", "  pw  ", "请填写密码，字母区分大小写！", "txtVipPassWord"},
        {"member", "Kq7-secretKq7-secret1", "请填写密码，字母区分大小写！", "txtVipPassWord"},
    };
    // Each bad input gives one error box, moves the focus to the box at fault and sends no check.
    // '  pw  ' fails as two characters once trimmed, and the password box keeps 'pw'.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + std::string(" / ") + c.pass);
        boxes.clear();
        Form* w = open();
        fill(w, QString::fromUtf8(c.user), QString::fromUtf8(c.pass));
        click(w, "cmdVipLogin");
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, QString::fromUtf8(c.box));
        EXPECT_EQ(boxes.boxes()[0].icon, MsgIcon::Error);
        EXPECT_EQ(w->focusWidget(), &box(w, c.focus));
        EXPECT_EQ(box(w, "txtVipPassWord").text(), QString::fromUtf8(c.pass).trimmed());
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(checks().empty());
        EXPECT_EQ(nVipLoginOK, 0);
    }

    // Blanks and capitals go; what the boxes show is what is sent.
    boxes.clear();
    Form* w = open();
    // '  Member  ' goes out as 'member' and the password without its blanks. The query holds one
    // random text: 0, a dot and seven digits.
    fill(w, QStringLiteral("  Member  "), QStringLiteral(" ") + kPassword + QStringLiteral(" "));
    click(w, "cmdVipLogin");
    EXPECT_TRUE(boxes.boxes().empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    const auto sent = checks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_TRUE(QString::fromStdString(sent[0].query).contains(QRegularExpression(QStringLiteral("^s=0\\.\\d{7}$"))))
        << sent[0].query;
    EXPECT_EQ(sent[0].body, "username=member&password=" + kPassword.toStdString());
    EXPECT_EQ(nVipLoginOK, 1);
    EXPECT_EQ(strVipUserName, QStringLiteral("member"));
    EXPECT_EQ(strVipPassWord, kPassword);
    // A success unloads the dialog and leaves nVipLoginOK, strVipUserName and strVipPassWord set
    // to the values sent.
    EXPECT_FALSE(Forms::isLoaded(formname::frmVipUserLogin));
}

TEST_F(MemberLoginDialogTest, Answers) {
    const std::string userMarker =
        "<!--CHKUSERPASS_username_err_sh89fhasdfsaiodfiosadhfioasflksfklasdhofhsadiofsadio-->";
    const std::string passMarker = "<!--chkuserpass_password_err_sdflkjslkoierljepowrgt094t34eieriouer90eo-->";
    const QString unknown = QStringLiteral("当前用户名不存在或错误，请重试！");
    const QString wrong = QStringLiteral("密码错误，请重试！");
    const QString timeout = QStringLiteral("验证密码超时，请重试！");
    const QString requestError = QStringLiteral("访问服务器时发生错误，请重试！");
    struct Case {
        const char* name;
        int status;  // -1: nothing listens
        std::string body;
        std::vector<std::pair<QString, MsgIcon>> boxes;  // text beginnings
        bool loggedIn;
    } const cases[] = {
        {"user-name marker", 200, userMarker, {{unknown, MsgIcon::Question}}, false},
        {"password marker", 200, passMarker, {{wrong, MsgIcon::Question}}, false},
        {"both markers", 200, passMarker + userMarker, {{unknown, MsgIcon::Question}}, false},
        {"empty 200", 200, "", {}, true},
        {"404", 404, userMarker, {{timeout, MsgIcon::Information}}, false},
        {"closed port", -1, "", {{requestError, MsgIcon::Error}, {timeout, MsgIcon::Information}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppState();
        boxes.clear();
        // Status -1 points the member base at port 9 on the local host, where nothing listens.
        // Otherwise the check path is scripted to answer with the case's status and body.
        if (c.status < 0) {
            SetSiteBases({QStringLiteral("http://127.0.0.1:9"), base(), base()});
        } else {
            SetSiteBases({base(), base(), base()});
            test::StandInAnswer a;
            a.status = c.status;
            a.body = c.body;
            standin.script("/userinfo/chkUserPass.asp", a);
        }
        Form* w = open();
        fill(w, QStringLiteral("member"), kPassword);
        click(w, "cmdVipLogin");
        // Boxes come in order. A closed port gives a request-error box and then the timeout box. A
        // 404 gives only the timeout box though its body holds the user marker, so the status
        // decides before the body is read.
        ASSERT_EQ(boxes.boxes().size(), c.boxes.size()) << boxTexts().join(QLatin1Char('|')).toStdString();
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_TRUE(boxes.boxes()[i].text.startsWith(c.boxes[i].first)) << boxes.boxes()[i].text.toStdString();
            EXPECT_EQ(boxes.boxes()[i].icon, c.boxes[i].second);
        }
        EXPECT_EQ(nVipLoginOK, c.loggedIn ? 1 : 0);
        // After every failed answer the dialog stays loaded. It is closed by hand so the next case
        // opens a new one.
        EXPECT_EQ(Forms::isLoaded(formname::frmVipUserLogin), !c.loggedIn);
        if (!c.loggedIn) w->close();
    }
}

// Skip sets skip 1 and exit 0, and the close button sets exit 1 and skip 0. The two page buttons
// set exit 1 only, and the title bar sets neither. The page buttons load their page in the main
// window's pane with a GET only when nVipFormId is 1; for 3 and 9 nothing loads.
TEST_F(MemberLoginDialogTest, ButtonsFlagsAndTheCallersPane) {
    struct Case {
        const char* button;  // null: the title bar
        int formId;
        int exit, skip;
        const char* page;  // what the main window's pane opens, or null
    } const cases[] = {
        {"cmdSkipLogin", 1, 0, 1, nullptr},
        {"cmdExit", 1, 1, 0, nullptr},
        {"cmdGetPass", 1, 1, 7, "/userinfo/UserGetPass2.asp?s="},
        {"cmdNewUserReg", 1, 1, 7, "/userinfo/NewUserReg.asp?s="},
        {"cmdGetPass", 3, 1, 7, nullptr},  // the dynamic-IP window has no pane
        {"cmdNewUserReg", 9, 1, 7, nullptr},
        {nullptr, 1, 7, 7, nullptr},
    };
    Form* main = Forms::form(formname::frmqivKeyWordClient);
    auto& mainPane = static_cast<test::FakeBrowserPane&>(control<platform::BrowserPane>(main, "WebBrowser"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button ? c.button : "title bar") + " formId " + std::to_string(c.formId));
        nVipSkipEnable = 1;
        nVipFormId = c.formId;
        Form* w = open();
        nVipLoginExit = 7;  // so that a flag the button leaves alone shows
        nVipSkip = 7;
        // Counts from the pane's current load list, so pages loaded in earlier cases are not
        // counted again.
        const size_t before = mainPane.loaded.size();
        if (c.button)
            click(w, c.button);
        else
            w->close();
        EXPECT_FALSE(Forms::isLoaded(formname::frmVipUserLogin));
        EXPECT_EQ(nVipLoginExit, c.exit);
        EXPECT_EQ(nVipSkip, c.skip);
        EXPECT_EQ(nVipLoginOK, 0);
        if (c.page) {
            ASSERT_EQ(mainPane.loaded.size(), before + 1);
            EXPECT_TRUE(mainPane.loaded.back().url.startsWith(base() + QString::fromLatin1(c.page)))
                << mainPane.loaded.back().url.toStdString();
            EXPECT_EQ(mainPane.loaded.back().method, "GET");
        } else {
            EXPECT_EQ(mainPane.loaded.size(), before);
        }
    }
    // No button or close raises a message box.
    EXPECT_TRUE(boxes.boxes().empty());
}

class SavedLoginTest : public MemberLoginDialogTest {
protected:
    // Logs in once with the save box ticked or not, then resets the globals. Only what the
    // settings hold carries over to the next dialog.
    void logIn(bool tick) {
        Form* w = open();
        auto& save = control<QCheckBox>(w, "chkSavePass");
        // Clicked only when the state differs, since a click toggles it and, as
        // UntickedKeepsNoPassword shows, is saved at once.
        if (save.isChecked() != tick) save.click();
        fill(w, QStringLiteral("member"), kPassword);
        click(w, "cmdVipLogin");
        ASSERT_EQ(nVipLoginOK, 1);
        ResetAppState();
    }
    // What a new dialog shows.
    std::tuple<QString, QString, bool> reopened() {
        Form* w = open();
        auto shown = std::make_tuple(box(w, "txtVipUserName").text(), box(w, "txtVipPassWord").text(),
                                     control<QCheckBox>(w, "chkSavePass").isChecked());
        w->close();
        return shown;
    }
    // The raw saved value, which after a login holds the protected form rather than the password.
    static QString stored() { return platform::GetSetting(kSection, QStringLiteral("vippassword")); }
    // The key file that protects the saved password. Moving it aside makes the saved value
    // unreadable.
    static QString keyFile() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/kestoval/user.key");
    }
};

TEST_F(SavedLoginTest, SavedProtectedAndRestored) {
    // A ticked login saves '1', the lower-cased name and a non-empty password value, and a new
    // dialog shows all three again.
    logIn(true);
    EXPECT_EQ(platform::GetSetting(kSection, QStringLiteral("savepassword")), QStringLiteral("1"));
    EXPECT_EQ(platform::GetSetting(kSection, QStringLiteral("vipusername")), QStringLiteral("member"));
    EXPECT_FALSE(stored().isEmpty());
    EXPECT_EQ(reopened(), std::make_tuple(QStringLiteral("member"), kPassword, true));

    // No file under the settings or data directories holds the password.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        // Every file under both XDG directories is scanned for the password as UTF-8 and as its
        // in-memory UTF-16 code units, two bytes per character.
        QDirIterator it(QString::fromLocal8Bit(qgetenv(var)), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            const QByteArray bytes = f.readAll();
            EXPECT_FALSE(bytes.contains(kPassword.toUtf8())) << f.fileName().toStdString();
            EXPECT_FALSE(bytes.contains(QByteArray::fromRawData(reinterpret_cast<const char*>(kPassword.utf16()),
                                                               kPassword.size() * 2)))
                << f.fileName().toStdString();
        }
    }

    // Another account's key cannot open it: the box stays empty.
    const QString mine = keyFile() + QStringLiteral(".mine");
    ASSERT_TRUE(QFile::rename(keyFile(), mine));
    // The user name and tick still come back without the key; only the password depends on it.
    EXPECT_EQ(reopened(), std::make_tuple(QStringLiteral("member"), QString(), true));
    // Whatever now sits at the key path is removed first, since QFile::rename does not overwrite
    // an existing file. Restoring the original key brings the password back.
    QFile::remove(keyFile());
    ASSERT_TRUE(QFile::rename(mine, keyFile()));
    EXPECT_EQ(std::get<1>(reopened()), kPassword);
}

TEST_F(SavedLoginTest, UntickedKeepsNoPassword) {
    logIn(true);
    // Unticking is saved at once; the password goes at the next login.
    Form* w = open();
    // The click alone writes savepassword 0 while the protected value stays stored.
    control<QCheckBox>(w, "chkSavePass").click();
    EXPECT_EQ(platform::GetSetting(kSection, QStringLiteral("savepassword")), QStringLiteral("0"));
    EXPECT_FALSE(stored().isEmpty());
    w->close();
    // A login with the box unticked clears the stored value, so the next dialog shows the name and
    // no password.
    logIn(false);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(reopened(), std::make_tuple(QStringLiteral("member"), QString(), false));
}

// Opening the dialog reads an old code list and rewrites the setting at once. A too-short list is
// cleared. A good list is replaced by the protected form when saving is on, and cleared when it is
// off. A value that is no list is kept as it is.
TEST_F(SavedLoginTest, OldCodeListIsReadAndMovedOnAtOnce) {
    struct Case {
        const char* list;
        const char* save;
        const char* shown;
        bool storedAfter;  // protected form kept; else cleared
    } const cases[] = {
        {"97,98,99,", "1", "", false},
        {"97,98,99,100,", "1", "abcd", true},
        {"97,98,99,100,", "0", "abcd", false},
        {"97,98,x,100,", "1", "", true},  // not a list: left as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list + std::string(" save ") + c.save);
        platform::SaveSetting(kSection, QStringLiteral("vippassword"), QString::fromLatin1(c.list));
        platform::SaveSetting(kSection, QStringLiteral("savepassword"), QString::fromLatin1(c.save));
        // reopened runs twice: the first time shows what the list held, the second what the
        // rewritten setting gives. That is empty unless the protected form was kept.
        EXPECT_EQ(std::get<1>(reopened()), QString::fromLatin1(c.shown));
        EXPECT_EQ(!stored().isEmpty(), c.storedAfter);
        // Checked only where text was read, since a value that is no list keeps its commas.
        if (*c.shown) {
            EXPECT_FALSE(stored().contains(QLatin1Char(','))) << "a code list read is not left behind";
        }
        EXPECT_EQ(std::get<1>(reopened()), QString::fromLatin1(c.storedAfter ? c.shown : ""))
            << "the next opening";
    }
}

}  // namespace
}  // namespace velomin
