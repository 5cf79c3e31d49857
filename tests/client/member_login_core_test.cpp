// The member login without its dialog: the gate of each caller, the input
// and answer rules, and the old code-list form of a saved password.
#include "core/AppState.h"
#include "core/MemberLoginCheck.h"
#include "core/MemberLoginGate.h"

#include <gtest/gtest.h>

namespace velomin {
namespace {

// One value for each way of leaving the login dialog. LostPassword and SignUp produce the same
// events.
enum class Outcome { Login, Skip, CloseButton, LostPassword, SignUp, TitleBar };

const char* outcomeName(Outcome o) {
    switch (o) {
        case Outcome::Login: return "login";
        case Outcome::Skip: return "skip";
        case Outcome::CloseButton: return "关闭";
        case Outcome::LostPassword: return "找回密码";
        case Outcome::SignUp: return "用户注册";
        case Outcome::TitleBar: return "title bar";
    }
    return "";
}

// The dialog's events for one way of leaving it.
void leaveDialog(Outcome o) {
    // Every path loads and unloads the dialog. TitleBar sends nothing in between, so it is a close
    // that runs none of the dialog's button handlers.
    LoginDialogLoaded();
    switch (o) {
        case Outcome::Login: MemberLoggedIn(QStringLiteral("member"), QStringLiteral("member123")); break;
        case Outcome::Skip: LoginDialogSkipped(); break;
        case Outcome::CloseButton: LoginDialogClosed(); break;
        case Outcome::LostPassword:
        case Outcome::SignUp: LoginDialogLeftForPage(); break;
        case Outcome::TitleBar: break;
    }
    LoginDialogUnloaded();
}

// Snapshot of the five global login flags, compared as a whole so a failure message prints them
// all at once.
struct Flags {
    int loginOK, loginExit, skipEnable, skip, formId;
    bool operator==(const Flags& o) const {
        return loginOK == o.loginOK && loginExit == o.loginExit && skipEnable == o.skipEnable && skip == o.skip &&
               formId == o.formId;
    }
};

std::ostream& operator<<(std::ostream& os, const Flags& f) {
    return os << "{ok " << f.loginOK << ", exit " << f.loginExit << ", skipEnable " << f.skipEnable << ", skip "
              << f.skip << ", formId " << f.formId << "}";
}

// Reads the globals at the moment of the call, so the dialog lambda sees them as the gate left
// them.
Flags flags() {
    return {nVipLoginOK, nVipLoginExit, nVipSkipEnable, nVipSkip, nVipFormId};
}

class MemberLoginGateTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAppState(); }
    void TearDown() override { ResetAppState(); }
};

TEST_F(MemberLoginGateTest, EachCallerWithEachWayOfLeavingTheDialog) {
    // What a caller's row sets; the others keep what stood before: the main
    // window's 2 for the batch window, its skipEnable 1 for the IIS monitor.
    struct Row {
        GateCaller caller;
        const char* name;
        int formId;
        int skipEnable;  // as the dialog sees it
    } const rows[] = {
        {GateCaller::KeywordButton, "keyword button", 1, 0}, {GateCaller::IIsMonitor, "IIS monitor", 5, 1},
        {GateCaller::IIsLogViewer, "IIS log viewer", 4, 1},  {GateCaller::BatchWindow, "batch window", 2, 0},
        {GateCaller::DynIpWindow, "dynamic-IP window", 3, 0},
    };
    for (const Row& row : rows) {
        for (Outcome o : {Outcome::Login, Outcome::Skip, Outcome::CloseButton, Outcome::LostPassword,
                          Outcome::SignUp, Outcome::TitleBar}) {
            // No skip button to click where the dialog disables it.
            if (o == Outcome::Skip && row.skipEnable == 0) continue;
            SCOPED_TRACE(std::string(row.name) + ", " + outcomeName(o));
            // Leftover flags are set after the reset. The gate must overwrite loginExit, and for
            // the IIS callers skip, or the dialog would see the old values.
            ResetAppState();
            // Left over from earlier in the run: a skip, a turned-down gate,
            // the main window's settings.
            nVipSkip = 1;
            nVipLoginExit = 1;
            nVipSkipEnable = 1;
            nVipFormId = 2;
            int dialogs = 0;
            Flags seen{};
            // The lambda plays the gate's dialog. It counts how often it is opened and records the
            // flags before leaveDialog changes them.
            const bool goesOn = MemberLoginGate(row.caller, [&] {
                ++dialogs;
                seen = flags();
                leaveDialog(o);
            });
            EXPECT_EQ(dialogs, 1);
            EXPECT_EQ(seen.loginExit, 0);
            EXPECT_EQ(seen.skipEnable, row.skipEnable);
            EXPECT_EQ(seen.formId, row.formId);
            const bool skipCaller = row.caller == GateCaller::IIsMonitor || row.caller == GateCaller::IIsLogViewer;
            // Only the callers that allow a skip clear the earlier one.
            EXPECT_EQ(seen.skip, skipCaller ? 0 : 1);

            // The gate lets the caller on after a login, a skip or the title bar, and turns it
            // down on the three ways that set loginExit to 1. For example, the close button gives
            // goesOn false, exit 1 and skip 0.
            const bool expectOn = o == Outcome::Login || o == Outcome::Skip || o == Outcome::TitleBar;
            EXPECT_EQ(goesOn, expectOn);
            const int exitAfter = o == Outcome::CloseButton || o == Outcome::LostPassword || o == Outcome::SignUp;
            // skip after the dialog is 1 from a skip and 0 from login or the close button.
            // Otherwise it keeps what the gate left it at. After a sign-up that is 1 for the
            // keyword button and 0 for the IIS monitor.
            int skipAfter = seen.skip;
            if (o == Outcome::Skip) skipAfter = 1;
            if (o == Outcome::CloseButton || o == Outcome::Login) skipAfter = 0;
            EXPECT_EQ(flags(), (Flags{o == Outcome::Login ? 1 : 0, exitAfter, row.skipEnable, skipAfter, row.formId}));
        }
    }
}

// Once a login has set nVipLoginOK, the gate returns true without opening the dialog. It keeps the
// user name and password from that login.
TEST_F(MemberLoginGateTest, PassesWithoutDialogOnceLoggedIn) {
    for (GateCaller caller : {GateCaller::KeywordButton, GateCaller::IIsMonitor, GateCaller::IIsLogViewer,
                              GateCaller::BatchWindow, GateCaller::DynIpWindow}) {
        ResetAppState();
        ASSERT_TRUE(MemberLoginGate(caller, [] { leaveDialog(Outcome::Login); }));
        int dialogs = 0;
        EXPECT_TRUE(MemberLoginGate(caller, [&] { ++dialogs; }));
        EXPECT_EQ(dialogs, 0);
        EXPECT_EQ(strVipUserName, QStringLiteral("member"));
        EXPECT_EQ(strVipPassWord, QStringLiteral("member123"));
    }
}

// CheckLoginInput trims both values in place and lower-cases the user name, then requires 3 to 20
// characters for each. 'ab' fails at two characters and 'abc' passes. The 20-letter name passes
// and the 21-letter one fails. '  a  ' fails yet comes back trimmed to 'a'. The Chinese pair
// passes with three characters, though those take nine UTF-8 bytes.
TEST(MemberLoginInput, TrimsLowerCasesAndChecksLengths) {
    struct Case {
        const char* user;
        const char* pass;
        LoginInput result;
        const char* userAfter;
        const char* passAfter;
    } const cases[] = {
        {"  Admin  ", " Secret ", LoginInput::Ok, "admin", "Secret"},
        {"ab", "secret", LoginInput::BadUserName, "ab", "secret"},
        {"abc", "secret", LoginInput::Ok, "abc", "secret"},
        {"ABCDEFGHIJKLMNOPQRST", "secret", LoginInput::Ok, "abcdefghijklmnopqrst", "secret"},
        {"abcdefghijklmnopqrstu", "secret", LoginInput::BadUserName, "abcdefghijklmnopqrstu", "secret"},
        {"  a  ", "secret", LoginInput::BadUserName, "a", "secret"},
        {"admin", "pw", LoginInput::BadPassWord, "admin", "pw"},
        {"admin", "pwd", LoginInput::Ok, "admin", "pwd"},
        {"admin", "PasswordPassword1234", LoginInput::Ok, "admin", "PasswordPassword1234"},
        {"admin", "PasswordPassword12345", LoginInput::BadPassWord, "admin", "PasswordPassword12345"},
        {"ab", "pw", LoginInput::BadUserName, "ab", "pw"},  // the user name first
        {"会员名", "密码很长", LoginInput::Ok, "会员名", "密码很长"},  // characters, not bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.pass);
        QString user = QString::fromUtf8(c.user);
        QString pass = QString::fromUtf8(c.pass);
        EXPECT_EQ(CheckLoginInput(user, pass), c.result);
        EXPECT_EQ(user, QString::fromUtf8(c.userAfter));
        EXPECT_EQ(pass, QString::fromUtf8(c.passAfter));
    }
}

// MemberCheckBody encodes UTF-8, unlike the page login's local code page: '密' becomes three
// escaped bytes and the space becomes '+'.
TEST(MemberLoginInput, CheckBodyIsUtf8FormEncoded) {
    EXPECT_EQ(MemberCheckBody(QStringLiteral("admin"), QStringLiteral("abc123")), "username=admin&password=abc123");
    EXPECT_EQ(MemberCheckBody(QStringLiteral("a&b=c"), QStringLiteral("p+q %密")),
              "username=a%26b%3Dc&password=p%2Bq+%25%E5%AF%86");
}

// The answer is searched for the two markers without regard to case, so the upper-cased user
// marker still counts. The user marker wins when both appear. An empty answer, or a marker one
// character short, reads as logged in.
TEST(MemberLoginAnswer, MarkersAndTheirBoxes) {
    const QString user = QStringLiteral("chkuserpass_username_err_sh89fhasdfsaiodfiosadhfioasflksfklasdhofhsadiofsadio");
    const QString pass = QStringLiteral("chkuserpass_password_err_sdflkjslkoierljepowrgt094t34eieriouer90eo");
    struct Case {
        QString answer;
        LoginAnswer result;
    } const cases[] = {
        {QStringLiteral("<p>登录成功</p>"), LoginAnswer::LoggedIn},
        {QString(), LoginAnswer::LoggedIn},
        {QStringLiteral("<!--") + user + QStringLiteral("-->"), LoginAnswer::UnknownUser},
        {user.toUpper(), LoginAnswer::UnknownUser},
        {QStringLiteral("x") + pass + QStringLiteral("y"), LoginAnswer::WrongPassword},
        {pass + user, LoginAnswer::UnknownUser},  // both: the user name's
        {user.left(user.size() - 1), LoginAnswer::LoggedIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        EXPECT_EQ(ReadLoginAnswer(c.answer), c.result);
    }
    // Only the opening of each box text is compared, up to where both messages go on with further
    // text.
    EXPECT_TRUE(LoginAnswerBox(LoginAnswer::UnknownUser).text.startsWith(QStringLiteral("当前用户名不存在或错误，请重试！\r\n\r\n若有疑问")));
    EXPECT_TRUE(LoginAnswerBox(LoginAnswer::WrongPassword)
                    .text.startsWith(QStringLiteral("密码错误，请重试！\r\n\r\n密码字符请区分数字“0”与字母“o”、数字“1”与字母“l”"
                                                    "以及字母大小写是否填写错误？\r\n\r\n若有疑问")));
}

// A nine-character list such as '97,98,99,' yields 1 with no text, as does an empty one. Blanks
// around numbers and empty entries are passed over. A non-number, a number beyond 16 bits, or a
// code with no character in the code page yields 0.
TEST(CodeListToText, OldSavedPasswords) {
    struct Case {
        const char* stored;
        int result;
        const char* output;
    } const cases[] = {
        {"", 1, ""},
        {"97,98,99,", 1, ""},  // nine characters: too short to hold anything
        {"97,98,99,100,", 1, "abcd"},
        {" 97, 98 ,99,,100 ", 1, "abcd"},
        {"-15396,-15637,49,", 1, "密码1"},  // double-byte codes as signed 16-bit numbers
        {"97,98,x,100,", 0, ""},
        {"97,98,99,40000,", 0, ""},  // no character of the code page
        {"97,98,99,-32640,", 0, ""},  // 0x8080: no character either
        {"97,98,99,99999999999,", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // out starts as 'old' so the test shows that every case overwrites it, with empty text on
        // failure.
        QString out = QStringLiteral("old");
        EXPECT_EQ(CodeListToText(QString::fromUtf8(c.stored), out), c.result);
        EXPECT_EQ(out, QString::fromUtf8(c.output));
    }
}

}  // namespace
}  // namespace velomin
