/*
 * These tests check the dynamic-IP list logic without any window. ClassifyDynIpAnswer turns the
 * command sent, the HTTP result code and the answer text into an outcome. DynIpOutcomeMessage and
 * IsAcceptedDynIpOutcome then map that outcome to box text and acceptance. ParseBlockDynIpRows
 * turns the tab-separated rows in front of the end comment into numbered items. The tests are
 * tables of cases, each failure named by its case.
 */
#include "core/DynIpList.h"
#include "core/HttpHelpers.h"

#include <gtest/gtest.h>

namespace velomin {
namespace {

// Each row has seven tab-separated fields ending in CRLF: time, IP, host, path, query, keyword and
// remark. The parser joins the host, path and query into one URL column.
const QString kRowA = "2024-05-06 10:00:01\t192.0.2.20\twww.example.com\t/login.asp\tid=1%27\t'\tSQL注入拦截\r\n";
const QString kRowB = "2024-05-06 10:05:09\t192.0.2.21\tbbs.example.com\t/post.asp\tact=save\t木马\t木马代码拦截\r\n";

// Cases follow the order of the rules. A missing component or a 404 wins before any marker, and a
// password marker wins before a command marker. Marker case does not matter. Text in front of the
// end comment of a Show is list data, so markers there are ignored, while a marker after the end
// comment still counts.
TEST(DynIpAnswer, FirstRowOfTheReactionTableThatApplies) {
    using C = DynIpCommand;
    using O = DynIpOutcome;
    // Markers are wrapped in HTML comments here; kDynIpEndComment is used as it stands.
    const QString pw = "<!--" + kDynIpPasswordMarker + "-->";
    const QString cmd = "<!--" + kDynIpCommandMarker + "-->";
    const QString del = "<!--" + kDynIpDeleteMarker + "-->";
    struct Case {
        const char* name;
        C command;
        int result;
        QString answer;
        O outcome;
    } const cases[] = {
        {"component missing", C::Show, kGetNoComponent, "", O::NoComponent},
        {"404 with a marker in its page", C::Show, kGetNotFound, kDynIpEndComment, O::NotFound},
        {"password marker", C::Show, kGetOk, pw, O::PasswordError},
        {"password marker in capitals", C::DeleteAll, kGetOk, pw.toUpper(), O::PasswordError},
        {"password before command marker", C::Show, kGetOk, cmd + pw, O::PasswordError},
        {"command marker", C::Show, kGetOk, cmd, O::CommandError},
        {"command marker on delete", C::DeleteAll, kGetOk, cmd + del, O::CommandError},
        {"end marker with rows", C::Show, kGetOk, kRowA + kRowB + kDynIpEndComment, O::ListComplete},
        {"end marker alone", C::Show, kGetOk, kDynIpEndComment, O::ListComplete},
        {"end marker in capitals", C::Show, kGetOk, kDynIpEndComment.toUpper(), O::ListComplete},
        // A visitor's URL that holds a marker lands in a row: it must not
        // blind the list.
        {"password marker inside a row", C::Show, kGetOk, kRowA.left(60) + pw + "\r\n" + kDynIpEndComment,
         O::ListComplete},
        {"command marker inside a row", C::Show, kGetOk, cmd + kRowA + kDynIpEndComment, O::ListComplete},
        {"injected end marker before the real one", C::Show, kGetOk,
         kDynIpEndMarker + pw + kRowA + kDynIpEndComment, O::ListComplete},
        {"password marker behind the end marker", C::Show, kGetOk, kRowA + kDynIpEndComment + pw, O::PasswordError},
        {"delete marker", C::DeleteAll, kGetOk, del, O::Deleted},
        {"delete marker answers no list", C::Show, kGetOk, del, O::NoValidData},
        {"end marker answers no delete", C::DeleteAll, kGetOk, kDynIpEndComment, O::NoValidData},
        {"end marker does not hide a password error of a delete", C::DeleteAll, kGetOk, kDynIpEndComment + pw + del,
         O::PasswordError},
        {"no marker", C::Show, kGetOk, "<html>it works</html>", O::NoValidData},
        {"other status", C::Show, kGetOtherStatus, "", O::NoValidData},
        {"request error", C::DeleteAll, kGetRequestError, "", O::NoValidData},
    };
    // The case name is printed with each failure.
    for (const Case& c : cases) EXPECT_EQ(ClassifyDynIpAnswer(c.command, c.result, c.answer), c.outcome) << c.name;
}

TEST(DynIpAnswer, MessagesAndAcceptanceByOutcome) {
    using O = DynIpOutcome;
    // The first field is the box's opening sentence; the text also ends with a blank line and
    // ContactSentence.
    struct Case {
        O outcome;
        bool accepted;
        QString first;  // the box's first sentence; empty: no box
    } const cases[] = {
        {O::NoComponent, false, "访问连接错误，当前系统采用了 AJAX 技术，需要 libcurl4 支持。"},
        {O::NotFound, false, "服务器 Kestoval.dll 安装可能存在错误，请重试！"},
        {O::PasswordError, false, "用户名或密码错误，请重试！"},
        {O::CommandError, true, "未知 HTTP 指令，，请重试！"},
        {O::ListComplete, true, ""},
        {O::Deleted, true, ""},
        {O::NoValidData, true, "读取服务器端发送的信息时发生错误，请重试！"},
    };
    // ListComplete and Deleted show no box. CommandError and NoValidData show a box yet are still
    // accepted, while NoComponent, NotFound and PasswordError are not accepted.
    for (const Case& c : cases) {
        const QString text = DynIpOutcomeMessage(c.outcome);
        EXPECT_EQ(IsAcceptedDynIpOutcome(c.outcome), c.accepted) << c.first.toStdString();
        if (c.first.isEmpty()) {
            EXPECT_TRUE(text.isEmpty());
            continue;
        }
        EXPECT_TRUE(text.startsWith(c.first + "\r\n\r\n")) << text.toStdString();
        EXPECT_TRUE(text.endsWith("\r\n\r\n" + ContactSentence())) << text.toStdString();
    }
    // The full texts fix the middle sentences, which the loop above does not check.
    EXPECT_EQ(DynIpOutcomeMessage(O::PasswordError),
              "用户名或密码错误，请重试！\r\n\r\n请填写 Kestoval.ini 里的用户名和密码\r\n\r\n" + ContactSentence());
    EXPECT_EQ(DynIpOutcomeMessage(O::CommandError),
              "未知 HTTP 指令，，请重试！\r\n\r\n原因：\r\n可能是当前客户端软件与服务器端软件版本不一致\r\n"
              "可能是向服务器发送的HTML数据传输发生错误\r\n\r\n" +
                  ContactSentence());
}

TEST(DynIpRows, ItemsFromTheRowsInFrontOfTheEndMarker) {
    const QList<DynIpItem> items = ParseBlockDynIpRows(kRowA + kRowB + kDynIpEndComment);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].number, "0001");
    EXPECT_EQ(items[0].columns, QStringList({"2024-05-06 10:00:01", "192.0.2.20", "www.example.com", "'",
                                             "SQL注入拦截", "http://www.example.com/login.asp?id=1%27"}));
    EXPECT_EQ(items[1].number, "0002");
    EXPECT_EQ(items[1].columns.at(5), "http://bbs.example.com/post.asp?act=save");
    EXPECT_TRUE(ParseBlockDynIpRows(kDynIpEndComment).isEmpty());
}

TEST(DynIpRows, WhereTheListEnds) {
    // This is 10 letters, 6 tabs and 4 letters, exactly the 20-character minimum for a row, and it
    // has seven fields.
    const QString twenty = "abcdefghij\t\t\t\t\t\tklmn";  // 20 characters, seven fields
    struct Case {
        const char* name;
        QString answer;
        qsizetype rows;
    } const cases[] = {
        {"a line break before the rows", "\r\n" + kRowA + kDynIpEndComment, 0},
        {"a short line ends even before longer rows", kRowA + "short\r\n" + kRowB + kDynIpEndComment, 1},
        {"an empty first field ends", kRowA + "\t" + kRowB + kDynIpEndComment, 1},
        {"twenty characters are a row", twenty + "\r\n" + kDynIpEndComment, 1},
        {"nineteen are not", twenty.left(19) + "\r\n" + kDynIpEndComment, 0},
        {"two-byte characters count one each", "拦截拦截拦截拦截拦截\t\t\t\t\t\t一二三四\r\n" + kDynIpEndComment, 1},
        {"fewer than seven fields end", kRowA + "2024-05-06 10:00:01\t192.0.2.20\twww\r\n" + kRowB, 1},
        // Only the comment as written is removed; another spelling stays as
        // text and ends the list where it stands.
        {"end comment in capitals on its own line", kRowA + kDynIpEndComment.toUpper() + "\r\n" + kRowB, 1},
        {"end comment in capitals in front of a row", kRowA + kDynIpEndComment.toUpper() + kRowB, 2},
        {"end comment between rows", kRowA + kDynIpEndComment + kRowB, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseBlockDynIpRows(c.answer).size(), c.rows) << c.name;
}

// Row numbers keep the last four digits: 10000 gives "0000" and 10001 gives "0001".
TEST(DynIpRows, RowNumbersKeepFourDigits) {
    const std::pair<qsizetype, const char*> cases[] = {
        {1, "0001"}, {10, "0010"}, {9999, "9999"}, {10000, "0000"}, {10001, "0001"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(RowNumberText(n), text) << n;
    // With 10001 rows, item 9999 is row 10000, so the parser numbers rows with the same wrap.
    QString many;
    for (int i = 0; i < 10001; ++i) many += kRowA;
    const QList<DynIpItem> items = ParseBlockDynIpRows(many + kDynIpEndComment);
    ASSERT_EQ(items.size(), 10001);
    EXPECT_EQ(items[9999].number, "0000");
    EXPECT_EQ(items[10000].number, "0001");
}

}  // namespace
}  // namespace velomin
