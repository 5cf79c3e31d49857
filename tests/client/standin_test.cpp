// The stand-in servers: the client's digests against the stand-in's own
// formulas, the answers the client relies on, and the scripting interface.
#include "core/Digests.h"
#include "core/OutsideServices.h"
#include "platform/CodePage.h"
#include "support/StandInProcess.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velomin {
namespace {

using test::formEncode;
using test::StandIn;
using test::StandInAnswer;

// Markers the StandIn process writes into its answers; the tests only look for them as substrings
// or, for the data marker, at the start of the body.
const char* const kMonitorPasswordErr = "qiv_password_error_s9y09sady0hwewerlwer09swroiwer09werh988";
const char* const kMonitorCmdErr = "qiv_err_cmd_9asf9lksau09asdgfoiht3ashdfiasdfisoifyasoifya9s8foisafyioasdy98wio";
const char* const kMonitorData = "qiv_iislog_90sayflasfj09sadflkhsaf890yasdihsad8f23vc988";
const char* const kKeyWordPasswordErr = "password_err_s90dfusa00945lk3g5w4g543sd09fs9df";
const char* const kKeyWordCmdErr = "cmd_err_sdf89saf98sadyf89sd6f98sdewhr9sd6fsey98wer988";
const char* const kDynIpEnd = "<!--blockdynip_end_09gud09gd09gu09dsfgu09eru09er09erer988-->";
const char* const kDynIpDelAllOk = "blockdynip_del_all_ok_09f0s9adfu09sadu09sdufs09d09sdu093twgearg";

// Plain substring search on the raw bytes of an answer.
bool contains(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

// Converts UTF-8 source text into the bytes textToAnsi produces, so that expected bodies can be
// compared byte for byte with the GBK answers.
std::string gbk(const char* utf8) {
    return platform::textToAnsi(QString::fromUtf8(utf8)).toStdString();
}

// Each test starts a StandIn process with a fixed date, an IIS user and password, and a password
// for site index 4. SetUp adds a password for the process's own domain and points all three site
// bases at it; TearDown puts back the bases BuildSiteBases gives.
class StandInTest : public ::testing::Test {
protected:
    // Both members name the same day, one as the option text and one as the QDate the digests are
    // built from, so they must stay equal.
    static constexpr const char* kDay = "2024-05-06";
    const QDate day{2024, 5, 6};

    StandIn standin{{"date=2024-05-06", "iis-user=Admin", "iis-password=iisPass1", "site.index.4=sitePw4"}};

    void SetUp() override {
        // This key is built from standin.domain(), so it is set here rather than among the start
        // options.
        standin.configure({{"site.dn." + standin.domain(), "dnPw"}});
        const QString base = QString::fromStdString(standin.base());
        SetSiteBases({base, base, base});
    }
    // Without this, later tests would keep sending to this process's address.
    void TearDown() override { SetSiteBases(BuildSiteBases()); }

    // The request target of a full address built for the stand-in's domain.
    std::string target(const QString& url) const {
        const QString head = QString::fromStdString("http://" + standin.domain());
        EXPECT_TRUE(url.startsWith(head)) << url.toStdString();
        return url.mid(head.size()).toStdString();
    }

    // Expects status 200 but still returns the body, so the checks after it run and report too.
    std::string fetch(const QString& url) const {
        test::StandInReply r = standin.get(target(url));
        EXPECT_EQ(r.status, 200) << url.toStdString();
        return r.body;
    }

    // The defaults are the values the process was started with, so login(1) is a valid app login
    // and login(2, "", "sitePw4") is a valid login for index 4.
    IIsMonitorLogin login(int showType, const QString& user = "Admin", const QString& pw = "iisPass1",
                          const QString& index = "4") const {
        return {QString::fromStdString(standin.domain()), user, pw, index, showType};
    }
};

// Every digest the client builds for the IIS edition is accepted on its day;
// a wrong password or another day is refused with the password marker.
TEST_F(StandInTest, AcceptsTheClientsMonitorDigestsAndRefusesWrongOnes) {
    // Show type 1 carries no date in its digest, so it is accepted the day after; it trims blanks
    // but keeps the case of the user name. Types 2 and 3 are refused a day on either side, type 2
    // must also name the index the password belongs to, and type 3 takes only the domain password.
    // Every row is checked on both the data and the restart URL.
    struct Case {
        const char* name;
        IIsMonitorLogin login;
        QDate date;
        bool accepted;
    };
    const QDate before = day.addDays(-1);
    const QDate after = day.addDays(1);
    const Case cases[] = {
        {"app", login(1), day, true},
        {"app, no date in it", login(1), after, true},
        {"app, blanks around", login(1, "  Admin ", " iisPass1  "), day, true},
        {"app, user name case kept", login(1, "admin"), day, false},
        {"app, wrong password", login(1, "Admin", "iisPass2"), day, false},
        {"index", login(2, "", "sitePw4"), day, true},
        {"index, day before", login(2, "", "sitePw4"), before, false},
        {"index, day after", login(2, "", "sitePw4"), after, false},
        {"index, other site", login(2, "", "sitePw4", "5"), day, false},
        {"index, wrong password", login(2, "", "sitePw5"), day, false},
        {"dn", login(3, "", "dnPw"), day, true},
        {"dn, blanks around password", login(3, "", " dnPw "), day, true},
        {"dn, day before", login(3, "", "dnPw"), before, false},
        {"dn, password of the index", login(3, "", "sitePw4"), day, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = fetch(IIsMonitorDataUrl(c.login, "0", 2, c.date, RandomText(0.5)));
        // An accepted answer starts with the data marker, and a refused one contains the password
        // marker.
        EXPECT_EQ(data.rfind(kMonitorData, 0) == 0, c.accepted);
        EXPECT_EQ(contains(data, kMonitorPasswordErr), !c.accepted);
        const std::string restart = fetch(IIsMonitorRestartUrl(c.login, c.date, RandomText(0.5)));
        EXPECT_EQ(contains(restart, kMonitorPasswordErr), !c.accepted);
    }
}

// For each switch, the right app digest gets no password marker, while a wrong password or the
// same digest in upper case does.
TEST_F(StandInTest, AcceptsTheClientsSwitchDigests) {
    const QString dn = QString::fromStdString(standin.domain());
    for (IIsSwitch sw : {IIsSwitch::StatusOn, IIsSwitch::StatusOff, IIsSwitch::ScriptAll, IIsSwitch::ScriptProg,
                         IIsSwitch::RestartApp}) {
        SCOPED_TRACE(static_cast<int>(sw));
        EXPECT_FALSE(contains(fetch(IIsSwitchUrl(dn, AppDigest("Admin", "iisPass1"), sw, "0.1")),
                              kMonitorPasswordErr));
        EXPECT_TRUE(contains(fetch(IIsSwitchUrl(dn, AppDigest("Admin", "iisPass9"), sw, "0.1")),
                             kMonitorPasswordErr));
        // The edition compares the lower-case form the client sends.
        EXPECT_TRUE(contains(fetch(IIsSwitchUrl(dn, AppDigest("Admin", "iisPass1").toUpper(), sw, "0.1")),
                             kMonitorPasswordErr));
    }
}

TEST_F(StandInTest, AcceptsTheClientsKeyWordLogDigestsAndRefusesWrongOnes) {
    // A password with Chinese characters exercises the text encoding the digest uses on both
    // sides.
    standin.configure({{"iis-password", "密码ab"}});
    struct Case {
        const char* name;
        QString user;
        QString password;
        QDate date;
        bool accepted;
    };
    // Unlike the app digest, this digest ignores the case of the user name; outer blanks are
    // trimmed but an inner blank counts, and a day either way is refused.
    const Case cases[] = {
        {"as set", "Admin", "密码ab", day, true},
        {"user name case ignored", "ADMIN", "密码ab", day, true},
        {"blanks around", " admin ", " 密码ab ", day, true},
        {"inner blank", "Admin", "密码 ab", day, false},
        {"day before", "Admin", "密码ab", day.addDays(-1), false},
        {"day after", "Admin", "密码ab", day.addDays(1), false},
        {"wrong user", "Admin2", "密码ab", day, false},
    };
    const QString dn = QString::fromStdString(standin.domain());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString digest = IIsCmdDigest(c.user, c.password, c.date);
        // All four commands go through the same digest check, so every one must agree with the
        // row.
        for (KeyWordLogCommand cmd : {KeyWordLogCommand::Dir, KeyWordLogCommand::Del, KeyWordLogCommand::DynIpShow,
                                      KeyWordLogCommand::DynIpDelAll}) {
            SCOPED_TRACE(static_cast<int>(cmd));
            EXPECT_EQ(contains(fetch(KeyWordLogUrl(dn, digest, cmd, "0.1")), kKeyWordPasswordErr), !c.accepted);
        }
    }
}

// The digests are built for today's date. With the date option emptied, the process follows its
// own clock and accepts them; set to another day, it refuses both the key-word digest and the
// index monitor digest.
TEST_F(StandInTest, RefusesTheClientsDigestsWhenItsOwnDateDiffers) {
    const QDate today = QDate::currentDate();
    standin.configure({{"date", ""}});  // its own clock from here on
    const QString dn = QString::fromStdString(standin.domain());
    EXPECT_FALSE(contains(fetch(KeyWordLogUrl(dn, IIsCmdDigest("Admin", "iisPass1", today),
                                              KeyWordLogCommand::DynIpShow, "0.1")),
                          kKeyWordPasswordErr));
    standin.configure({{"date", "1999-12-31"}});
    EXPECT_TRUE(contains(fetch(KeyWordLogUrl(dn, IIsCmdDigest("Admin", "iisPass1", today),
                                             KeyWordLogCommand::DynIpShow, "0.1")),
                         kKeyWordPasswordErr));
    EXPECT_TRUE(contains(fetch(IIsMonitorDataUrl(login(2, "", "sitePw4"), "0", 2, today, "0.1")),
                         kMonitorPasswordErr));
}

// Configured rows are tab-separated lines. The answer joins their fields with "${!}$", ends each
// row with CRLF and follows the data marker, all in GBK.
TEST_F(StandInTest, MonitorDataPageFiltersRowsAndUsesTheEditionsSeparator) {
    standin.configure({{"iis-rows",
                        "10:00:01\t192.0.2.1\tGET\ta.test/x.asp?\t4\t150\t执行中\n"
                        "10:00:02\t192.0.2.2\tGET\ta.test/y.asp\t5\t90\t执行完成\n"
                        "10:00:03\t192.0.2.3\tPOST\tb.test/z.asp\t5\t4000\t读取数据\n"}});
    const std::string row1 = gbk("10:00:01${!}$192.0.2.1${!}$GET${!}$a.test/x.asp?${!}$4${!}$150${!}$执行中\r\n");
    const std::string row3 = gbk("10:00:03${!}$192.0.2.3${!}$POST${!}$b.test/z.asp${!}$5${!}$4000${!}$读取数据\r\n");
    // With "100" as the filter, the row whose sixth field is 90 is dropped, while 150 and 4000
    // stay; the index login for site 4 keeps only the row whose fifth field is 4.
    EXPECT_EQ(fetch(IIsMonitorDataUrl(login(1), "100", 2, day, "0.1")), kMonitorData + row1 + row3);
    EXPECT_EQ(fetch(IIsMonitorDataUrl(login(2, "", "sitePw4"), "100", 2, day, "0.1")), kMonitorData + row1);
    // The restart empties the rows, so even filter "0" then returns only the marker.
    fetch(IIsMonitorRestartUrl(login(1), day, "0.1"));
    EXPECT_EQ(fetch(IIsMonitorDataUrl(login(1), "0", 2, day, "0.1")), kMonitorData);
}

// Targets with a valid digest but an unknown, missing or malformed command get the command marker
// rather than the password marker.
TEST_F(StandInTest, UnknownCommandsGetTheCommandMarker) {
    const std::string app = AppDigest("Admin", "iisPass1").toStdString();
    const std::string iis = IIsCmdDigest("Admin", "iisPass1", day).toStdString();
    for (const std::string& t : {"/qivReadIIsLog/" + app + "/status/2/?s=1", "/qivReadIIsLog/" + app + "/?s=1",
                                 "/qivReadIIsLog/" + app + "/viewiisapp/x/100/2/?s=1"}) {
        EXPECT_TRUE(contains(standin.get(t).body, kMonitorCmdErr)) << t;
    }
    for (const std::string& t : {"/qivReadKeyWordLog/" + iis + "/dynip/?s=1", "/qivReadKeyWordLog/" + iis + "/"}) {
        EXPECT_TRUE(contains(standin.get(t).body, kKeyWordCmdErr)) << t;
    }
}

// The log listing links the directory and each configured log file, and a file reads back in GBK.
// DynIpShow answers the blocked rows with CRLF, followed by the end marker. DynIpDelAll empties
// them, leaving only the marker, and Del removes the logs, so no file link remains.
TEST_F(StandInTest, KeyWordLogListsReadsAndDeletesLogsAndBlockedAddresses) {
    standin.configure({{"no-logs", "1"},
                       {"log.a.htm", "<p>日志一</p>"},
                       {"dynip-rows", "10:00:01\t192.0.2.9\ta.test\t/p.asp\tq=1\t木马\t说明\n"}});
    const QString dn = QString::fromStdString(standin.domain());
    const QString digest = IIsCmdDigest("Admin", "iisPass1", day);
    const std::string base = "/qivReadKeyWordLog/" + digest.toStdString();

    const std::string dir = fetch(KeyWordLogUrl(dn, digest, KeyWordLogCommand::Dir, "0.1"));
    EXPECT_TRUE(contains(dir, "href=\"" + base + "/dir/\"")) << dir;
    EXPECT_TRUE(contains(dir, "href=\"" + base + "/file/a.htm\"")) << dir;
    EXPECT_TRUE(contains(standin.get(base + "/file/a.htm").body, gbk("<p>日志一</p>")));

    EXPECT_EQ(fetch(KeyWordLogUrl(dn, digest, KeyWordLogCommand::DynIpShow, "0.1")),
              gbk("10:00:01\t192.0.2.9\ta.test\t/p.asp\tq=1\t木马\t说明\r\n") + kDynIpEnd);
    EXPECT_TRUE(contains(fetch(KeyWordLogUrl(dn, digest, KeyWordLogCommand::DynIpDelAll, "0.1")), kDynIpDelAllOk));
    EXPECT_EQ(fetch(KeyWordLogUrl(dn, digest, KeyWordLogCommand::DynIpShow, "0.1")), kDynIpEnd);

    fetch(KeyWordLogUrl(dn, digest, KeyWordLogCommand::Del, "0.1"));
    EXPECT_FALSE(contains(fetch(KeyWordLogUrl(dn, digest, KeyWordLogCommand::Dir, "0.1")), "/file/"));
}

// The user name is compared without case and the password with case, so "密码pw" and an empty
// password both get the password marker; bodies are form-encoded UTF-8.
TEST_F(StandInTest, MemberLoginCheckAnswersWithItsMarkers) {
    standin.configure({{"member-user", "vip01"}, {"member-password", "密码Pw"}});
    const std::string user_err = "chkuserpass_username_err_sh89fhasdfsaiodfiosadhfioasflksfklasdhofhsadiofsadio";
    const std::string pass_err = "chkuserpass_password_err_sdflkjslkoierljepowrgt094t34eieriouer90eo";
    struct Case {
        std::string user;
        std::string password;  // UTF-8, as the dialog encodes it
        bool user_marker;
        bool password_marker;
    };
    const Case cases[] = {
        {"vip01", "密码Pw", false, false},
        {"VIP01", "密码Pw", false, false},
        {"vip02", "密码Pw", true, false},
        {"vip01", "密码pw", false, true},
        {"vip01", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.password);
        const std::string url = target(MemberPageUrl(MemberPage::ChkUserPass, 380, "0.1"));
        auto r = standin.post(url, "username=" + formEncode(c.user) + "&password=" + formEncode(c.password));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(contains(r.body, user_err), c.user_marker);
        EXPECT_EQ(contains(r.body, pass_err), c.password_marker);
    }
}

// A good login gets the ok marker followed by the saved rows in GBK with CRLF; "pw+1" decodes to
// the configured "pw 1". A wrong or empty login gets one error marker, and an empty body gets
// another.
TEST_F(StandInTest, SavedServerListAnswersRowsBehindTheMarker) {
    standin.configure({{"member-user", "vip01"},
                       {"member-password", "pw 1"},
                       {"saved-servers", "7\tAdmin\tiisPass1\t主站\ta.test\n8\tu2\tp2\t备用\tb.test:8080\n"}});
    const std::string path = target(SavedServerListUrl("0.1"));
    struct Case {
        std::string body;
        std::string answer;
    };
    const Case cases[] = {
        {"logintype=1&username=vip01&password=pw+1",
         gbk("ok_sdfhsalkjlshfdklysadoifwklehfoaisflskf7\tAdmin\tiisPass1\t主站\ta.test\r\n"
             "8\tu2\tp2\t备用\tb.test:8080\r\n")},
        {"logintype=1&username=vip01&password=pw", "user_login_err_sd890fyas0fsifhe09tysdghs908gyw08wyeghs3w4t"},
        {"logintype=1&username=&password=", "user_login_err_sd890fyas0fsifhe09tysdghs908gyw08wyeghs3w4t"},
        {"", "user_login_err_shfdisadfksajdfiweflkawjfwipoejlsajfiasoejfoi"},
    };
    for (const Case& c : cases) {
        auto r = standin.post(path, c.body);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
}

// Every member page answers 200, and an unknown page answers 404.
TEST_F(StandInTest, MemberPagesExistAndMemberOnlyPagesSeeTheLogin) {
    standin.configure({{"member-user", "vip01"}, {"member-password", "密码"}});
    for (MemberPage page : {MemberPage::Help, MemberPage::UserLogin, MemberPage::NewUserReg, MemberPage::UserGetPass2,
                            MemberPage::SetupChkMmAction, MemberPage::ModifyKey, MemberPage::UserAdd,
                            MemberPage::HelpReadKeyWordLog2, MemberPage::IIsLogShowSE}) {
        EXPECT_EQ(standin.get(target(MemberPageUrl(page, 380, "0.1"))).status, 200) << MemberPagePath(page).toStdString();
    }
    EXPECT_EQ(standin.get("/Kestoval/nosuchpage.asp?s=1").status, 404);

    // A pane posts the login as GBK bytes, percent-encoded.
    const std::string url = target(MemberPageUrl(MemberPage::KeyGroup, 380, "0.10.20.3"));
    const std::string good = "logintype=1&username=vip01&password=" + formEncode(gbk("密码"));
    // Only a POST with the right GBK-encoded password shows the expected text; a wrong password or
    // a plain GET does not.
    EXPECT_TRUE(contains(standin.post(url, good).body, gbk("已登录")));
    EXPECT_FALSE(contains(standin.post(url, "logintype=1&username=vip01&password=x").body, gbk("已登录")));
    EXPECT_FALSE(contains(standin.get(url).body, gbk("已登录")));
}

// A scripted path matches without regard to case or query, so the first three GETs all hit the
// help script. times 2 answers twice and then falls back to the normal reply, while times 0 never
// runs out. A prefix script restricted to POST catches any POST under the path but no GET.
TEST_F(StandInTest, ScriptedAnswersTakePrecedenceAsOftenAsAsked) {
    StandInAnswer twice;
    twice.status = 500;
    twice.body = gbk("出错");
    twice.times = 2;
    standin.script("/kestoval/HELP.asp", twice);
    StandInAnswer post_only;
    post_only.method = "POST";
    post_only.prefix = true;
    post_only.times = 0;
    post_only.body = "posted";
    standin.script("/qivReadIIsLog/", post_only);

    struct Step {
        std::string method;
        std::string target;
        int status;
        std::string body;  // empty: do not compare
    };
    const Step steps[] = {
        {"GET", "/Kestoval/help.asp?s=1", 500, gbk("出错")},
        {"GET", "/Kestoval/help.asp?s=2", 500, gbk("出错")},
        {"GET", "/Kestoval/help.asp?s=3", 200, ""},
        {"POST", "/qivReadIIsLog/x/y", 200, "posted"},
        {"POST", "/qivReadIIsLog/z", 200, "posted"},
        {"GET", "/qivReadIIsLog/x/status/1/", 200, ""},
    };
    for (const Step& s : steps) {
        auto r = s.method == "GET" ? standin.get(s.target) : standin.post(s.target, "");
        EXPECT_EQ(r.status, s.status) << s.target;
        if (!s.body.empty()) {
            EXPECT_EQ(r.body, s.body) << s.target;
        }
    }
    // The GET falls through to the normal handler, which refuses the digest "x" with the password
    // marker.
    EXPECT_TRUE(contains(standin.get("/qivReadIIsLog/x/status/1/").body, kMonitorPasswordErr));
}

// delayMs holds the reply for at least that long; status 0 closes the connection without an
// answer, which get() reports as status 0.
TEST_F(StandInTest, ScriptedDelayAndDroppedConnection) {
    StandInAnswer slow;
    slow.delayMs = 300;
    slow.body = "late";
    standin.script("/slow", slow);
    StandInAnswer dropped;
    dropped.status = 0;
    standin.script("/drop", dropped);

    const auto start = std::chrono::steady_clock::now();
    auto r = standin.get("/slow");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.body, "late");
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_EQ(standin.get("/drop").status, 0);
}

// The journal holds only requests made after clearJournal, and the control request to
// /__standin/journal is not among them. Bodies are kept byte for byte, header lookup ignores case,
// and query values are parsed from the target.
TEST_F(StandInTest, JournalKeepsWhatWasSentAndResetRestoresTheStart) {
    standin.clearJournal();
    // The explicit length keeps the NUL byte inside the body.
    const std::string body = std::string("a\nb\0c", 5) + gbk("中文") + "\r\nbody 3\n";
    standin.post("/userinfo/chkUserPass.asp?s=0.5", body, "application/x-www-form-urlencoded");
    standin.get("/qivReadKeyWordLog/abc/dynipdelall/?s=0.6");
    standin.get("/__standin/journal");

    const auto journal = standin.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_EQ(journal[0].path, "/userinfo/chkUserPass.asp");
    EXPECT_EQ(journal[0].queryValue("s"), "0.5");
    EXPECT_EQ(journal[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(journal[0].header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(journal[0].body, body);
    EXPECT_EQ(journal[1].target, "/qivReadKeyWordLog/abc/dynipdelall/?s=0.6");
    EXPECT_TRUE(journal[1].body.empty());

    // State, scripts and journal all go back to how the process started.
    const QString dn = QString::fromStdString(standin.domain());
    const QString digest = IIsCmdDigest("Admin", "iisPass1", day);
    // Rows are deleted, a script that never runs out is added and the password is changed. After
    // reset, the help page answers 200 again, the original rows are back behind the end marker,
    // and the old digest is accepted again.
    fetch(KeyWordLogUrl(dn, digest, KeyWordLogCommand::DynIpDelAll, "0.1"));
    StandInAnswer gone;
    gone.status = 404;
    gone.times = 0;
    standin.script("/Kestoval/help.asp", gone);
    standin.configure({{"iis-password", "other"}});
    standin.reset();
    EXPECT_TRUE(standin.journal().empty());
    EXPECT_EQ(standin.get("/Kestoval/help.asp?s=1").status, 200);
    const std::string shown = fetch(KeyWordLogUrl(dn, digest, KeyWordLogCommand::DynIpShow, "0.1"));
    EXPECT_TRUE(contains(shown, kDynIpEnd));
    EXPECT_GT(shown.size(), std::string(kDynIpEnd).size());
}

// configure throws on an unknown key or a date it cannot parse. A script request without a path,
// with too long a delay or with a non-numeric status gets 400. A 5 MiB body gets 413 and a 70 KiB
// target 431.
TEST_F(StandInTest, ControlRefusesBadInputAndBoundsRequests) {
    EXPECT_THROW(standin.configure({{"no-such-key", "1"}}), std::runtime_error);
    EXPECT_THROW(standin.configure({{"date", "6 May 2024"}}), std::runtime_error);
    EXPECT_EQ(standin.post("/__standin/script?status=200", "").status, 400);
    EXPECT_EQ(standin.post("/__standin/script?path=/x&delay=999999", "").status, 400);
    EXPECT_EQ(standin.post("/__standin/script?path=/x&status=abc", "").status, 400);
    EXPECT_EQ(standin.post("/echo", std::string(5 * 1024 * 1024, 'x')).status, 413);
    EXPECT_EQ(standin.get("/x?" + std::string(70 * 1024, 'q')).status, 431);
    // Still serving after the refusals.
    EXPECT_EQ(standin.get("/Kestoval/help.asp?s=1").status, 200);
}

}  // namespace
}  // namespace velomin
