// The saved-server list: reading the member list site's answer, and the
// fetch with its three attempts and its messages.
#include "core/SavedServerList.h"

#include "core/AppState.h"
#include "core/MemberLogin.h"
#include "core/OutsideServices.h"
#include "support/Fakes.h"
#include "support/StandInProcess.h"
#include "support/TinyHttpServer.h"

#include <gtest/gtest.h>

namespace velomin {
namespace {

using test::MessageJournal;
using test::TinyHttpServer;

// Answer markers that the parser searches for; the cases below show they are matched without
// regard to letter case.
const QString kOk = QStringLiteral("ok_sdfhsalkjlshfdklysadoifwklehfoaisflskf");
const QString kNotIn = QStringLiteral("user_login_err_sd890fyas0fsifhe09tysdghs908gyw08wyeghs3w4t");
const QString kNotIn2 = QStringLiteral("user_login_err_shfdisadfksajdfiweflkawjfwipoejlsajfiasoejfoi");
const QString kNoList = QStringLiteral("err_h90y09u0w9euw09eu09weru09wejsdfljsdlfu9e");

// Builds one tab-separated row of five fields: row(1) gives 1, admin1, pw1, web, site1.test.
QString row(int id, const char* caption = "web") {
    return QStringLiteral("%1\tadmin%1\tpw%1\t%2\tsite%1.test").arg(id).arg(QString::fromUtf8(caption));
}

// Collects the id of each parsed row, in order.
QStringList ids(const UserListAnswer& a) {
    QStringList out;
    for (const auto& r : a.rows) out << r.id;
    return out;
}

TEST(SavedServerList, ReadsMarkersInOrderAndRowsUpToTheFirstBadLine) {
    const QString crlf = QStringLiteral("\r\n");
    using O = UserListOutcome;
    // The list stops at the first line with fewer than five fields or an empty id. An empty line
    // right after the marker ends it before any row. Only CR LF splits lines, so a lone LF stays
    // inside a field and the row after it is lost.
    struct Case {
        const char* name;
        QString answer;
        O outcome;
        QStringList ids;
    } const cases[] = {
        {"marker alone", kOk, O::List, {}},
        {"rows", kOk + row(1) + crlf + row(2) + crlf, O::List, {"1", "2"}},
        {"last row without CR LF", kOk + row(1) + crlf + row(2), O::List, {"1", "2"}},
        {"CR LF right after the marker", kOk + crlf + row(1) + crlf, O::List, {}},
        {"short line ends the list", kOk + row(1) + crlf + QStringLiteral("1\ta\tb") + crlf + row(3), O::List, {"1"}},
        {"empty id ends the list", kOk + row(1) + crlf + QStringLiteral("\tadmin\tpw\tcap\tx.test") + crlf + row(3),
         O::List, {"1"}},
        {"fewer than five fields end the list", kOk + row(1) + crlf + QStringLiteral("9\tadmin\tpassword") + crlf + row(3),
         O::List, {"1"}},
        {"lone LF does not split", kOk + row(1) + QStringLiteral("\n") + row(2), O::List, {"1"}},
        {"marker in other letters", kOk.toUpper() + row(1), O::List, {"1"}},
        {"mixed-case marker between rows", kOk + row(1) + crlf + QStringLiteral("Ok_SdfhsalkjlshfdklysadoifwklehfoaisflskF") + row(2),
         O::List, {"1", "2"}},
        {"text in front joins the first row", QStringLiteral("4") + kOk + row(2), O::List, {"42"}},
        {"not logged in", QStringLiteral("<p>") + kNotIn.toUpper() + QStringLiteral("</p>"), O::NotLoggedIn, {}},
        {"not logged in, second form", kNotIn2, O::NotLoggedIn, {}},
        {"not logged in beats the list", kOk + row(1) + kNotIn2, O::NotLoggedIn, {}},
        {"no list", kNoList + kOk + row(1), O::NoList, {}},
        {"no marker", row(1), O::NoMarker, {}},
        {"empty answer", QString(), O::NoMarker, {}},
    };
    // Text before the marker is glued to the first row, so "4" followed by row(2) reads as id 42.
    // A not-logged-in marker anywhere wins over a list, and the no-list marker wins over the ok
    // marker.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UserListAnswer a = ParseUserInfoAnswer(c.answer);
        EXPECT_EQ(a.outcome, c.outcome);
        EXPECT_EQ(ids(a), c.ids);
    }
}

TEST(SavedServerList, RowFieldsEntryTextAndLimit) {
    const UserListAnswer one =
        ParseUserInfoAnswer(kOk + QStringLiteral("17\troot\tp@ss w\t机房一号\twww.a.test:81\textra\r\n"));
    ASSERT_EQ(one.rows.size(), 1);
    const UserInfoRow& r = one.rows[0];
    EXPECT_EQ(r.id, QStringLiteral("17"));
    EXPECT_EQ(r.userName, QStringLiteral("root"));
    EXPECT_EQ(r.passWord, QStringLiteral("p@ss w"));
    EXPECT_EQ(r.caption, QStringLiteral("机房一号"));
    EXPECT_EQ(r.dn, QStringLiteral("www.a.test:81"));
    // The entry text joins caption, address and user name with " - ".
    EXPECT_EQ(UserInfoEntryText(r), QStringLiteral("机房一号 - www.a.test:81 - root"));

    QString many = kOk;
    for (int i = 1; i <= 1002; ++i) many += row(i) + QStringLiteral("\r\n");
    const UserListAnswer a = ParseUserInfoAnswer(many);
    // Of 1002 rows, only the first kMaxUserInfoRows are kept; the last kept id is 1001, so the
    // limit is 1001 rows.
    ASSERT_EQ(a.rows.size(), kMaxUserInfoRows);
    EXPECT_EQ(a.rows.last().id, QStringLiteral("1001"));
}

class SavedServerFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // App state is global, so it is reset on both sides of each test to keep logins from
        // carrying over between tests.
        ResetAppState();
        strVipUserName = QStringLiteral("member");
        // A password with a blank and an ampersand makes the encoding of the posted login body
        // matter.
        strVipPassWord = QStringLiteral("密码 1&2");
    }
    void TearDown() override {
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }
    // Points only the list base at the test server; the member base is an unresolvable .invalid
    // host, and the product base is empty.
    void listAt(const QString& base) { SetSiteBases({QStringLiteral("http://member.invalid"), base, QString()}); }

    // A previous list of one row with id 5; a failed fetch must leave it in place.
    static QList<UserInfoRow> earlier() { return {{"5", "old", "oldpw", "old", "old.test"}}; }
};

TEST_F(SavedServerFetchTest, ThreeAttemptsThenTheAnswer) {
    using A = TinyHttpServer::Answer;
    // The answer bytes carry a GBK caption, and the expected 机房 shows that the answer is decoded
    // as GBK.
    const QByteArray gbkList = (kOk + row(1)).toLatin1().replace("web", "\xBB\xFA\xB7\xBF");  // 机房
    // Non-200 statuses are retried, up to three requests in all, while a 200 answer ends the fetch
    // at once even when it reports an error. The failure box appears only with showErrMsg 1.
    // Not-logged-in and no-marker answers show a Question box whatever the flag, and a no-list
    // answer shows none.
    struct Case {
        const char* name;
        std::vector<A> answers;  // by attempt; the last repeats
        int showErrMsg;
        int result;
        size_t requests;
        const char* box;  // start of the one box, or nullptr
        platform::MsgIcon icon;
        bool filled;
    } const cases[] = {
        {"500, 500, 200", {{500, "x"}, {500, "x"}, {200, gbkList}}, 0, 1, 3, nullptr, {}, true},
        {"200 at once", {{200, gbkList}}, 1, 1, 1, nullptr, {}, true},
        {"three failures, flag 1", {{500, gbkList}}, 1, 0, 3, "读取用户信息超时，请重试！", platform::MsgIcon::Information,
         false},
        {"three failures, flag 0", {{404, gbkList}}, 0, 0, 3, nullptr, {}, false},
        {"not logged in, flag 0", {{200, kNotIn2.toLatin1()}}, 0, 0, 1, "当前用户名未登录，请先登录！\r\n\r\n若有疑问",
         platform::MsgIcon::Question, false},
        {"no marker, flag 0", {{200, "<html></html>"}}, 0, 0, 1,
         "读取服务器端发送的信息时发生错误，请重试！\r\n\r\n原因：没有获取有效的HTML数据\r\n\r\n若有疑问",
         platform::MsgIcon::Question, false},
        {"no list", {{200, kNoList.toLatin1()}}, 1, 0, 1, nullptr, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TinyHttpServer server;
        std::atomic<size_t> n{0};
        // Answers are picked by request count: attempt i gets answers[i], and after the last one
        // is reached it repeats.
        server.setHandler([&c, &n](const TinyHttpServer::Request&) {
            const size_t i = n++;
            return c.answers[std::min(i, c.answers.size() - 1)];
        });
        listAt(server.url(QString()));
        MessageJournal boxes;
        QList<UserInfoRow> rows = earlier();

        // The fetch returns 1 with the rows replaced on success, and 0 with the rows untouched
        // otherwise.
        EXPECT_EQ(FetchSavedServers(c.showErrMsg, rows), c.result);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests);
        for (const auto& r : requests) {
            EXPECT_EQ(r.method, "POST");
            // Every attempt posts to the same target, so the random s text is made once per fetch,
            // not once per attempt.
            EXPECT_EQ(r.target, requests.front().target);  // one address for every attempt
            EXPECT_TRUE(r.target.startsWith("/Kestoval/dynip/userlisttxt.asp?s=0.")) << r.target.toStdString();
            // The login is sent as the body, encoded as UTF-8.
            EXPECT_EQ(r.body, MemberPageLoginBody(BodyEncoding::Utf8));
        }
        if (c.box) {
            ASSERT_EQ(boxes.boxes().size(), 1u);
            EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QString::fromUtf8(c.box))) << boxes.boxes()[0].text.toStdString();
            EXPECT_EQ(boxes.boxes()[0].icon, c.icon);
        } else {
            EXPECT_TRUE(boxes.boxes().empty());
        }
        if (c.filled) {
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows[0].caption, QStringLiteral("机房"));
            EXPECT_EQ(rows[0].passWord, QStringLiteral("pw1"));
        } else {
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows[0].id, QStringLiteral("5"));  // the earlier list stays
        }
    }
}

TEST_F(SavedServerFetchTest, ClosedPortShowsNoRequestErrorBox) {
    // An unreachable server gives result 0; the timeout box appears only with flag 1, and the
    // earlier row stays.
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        listAt(QStringLiteral("http://127.0.0.1:%1").arg(TinyHttpServer::closedPort()));
        MessageJournal boxes;
        QList<UserInfoRow> rows = earlier();
        EXPECT_EQ(FetchSavedServers(flag, rows), 0);
        ASSERT_EQ(boxes.boxes().size(), flag == 1 ? 1u : 0u);
        if (flag == 1) {
            EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("读取用户信息超时，请重试！"));
        }
        EXPECT_EQ(rows.size(), 1);
    }
}

TEST_F(SavedServerFetchTest, ReadsTheMemberListStandIn) {
    // The process is given the member credentials, and it serves the saved-servers rows below.
    test::StandIn standin({"member-user=member", "member-password=member123"});
    standin.configure({{"saved-servers", "7\troot\tsrvpw1\t主站\twww.a.test\n8\tadmin\tsrvpw2\tbackup\tb.test:8080"}});
    listAt(QString::fromStdString(standin.base()));
    MessageJournal boxes;
    QList<UserInfoRow> rows;

    // A wrong password gets the not-logged-in answer, and its box appears even with flag 0.
    strVipPassWord = QStringLiteral("wrong");
    EXPECT_EQ(FetchSavedServers(0, rows), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QStringLiteral("当前用户名未登录")));

    strVipPassWord = QStringLiteral("member123");
    // With the right password, the fetch returns both rows with all five fields.
    EXPECT_EQ(FetchSavedServers(0, rows), 1);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(UserInfoEntryText(rows[0]), QStringLiteral("主站 - www.a.test - root"));
    EXPECT_EQ(rows[1].passWord, QStringLiteral("srvpw2"));
    // There is no second box; the journal still holds only the earlier one.
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

}  // namespace
}  // namespace velomin
