/*
 * Checks the plain helpers that build monitor and switch URLs, classify a fetched data page,
 * choose the message for each kind of answer and split a data page into list rows. No server is
 * involved: every expectation is a fixed string or count, and the digest stays constant because
 * each URL test passes kDay instead of today. The four marker constants are whole tokens that a
 * page may carry, and apacheRow builds one tab-separated Apache row ending in CR LF that the
 * parsing tests stack after the data marker.
 */
#include "core/HttpHelpers.h"
#include "core/MonitorPages.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QString>

namespace velomin {
namespace {
using namespace Qt::StringLiterals;

// Every URL test passes this day, which kDigest below depends on.
const QDate kDay(2008, 3, 7);
// md5(lower(md5("secret" + salt)) + salt + "2008-03-07"), computed with md5sum.
const QString kDigest = u"A6847D06A99F97E24EF634C1C8FCA906"_s;

// These markers are matched whatever their letter case, as the upper-case cases below show.
const QString kData = u"qiv_iislog_90sayflasfj09sadflkhsaf890yasdihsad8f23vc988"_s;
const QString kPassword = u"qiv_password_error_s9y09sady0hwewerlwer09swroiwer09werh988"_s;
const QString kReadError = u"qiv_404_file_not_fond_9safy09sadyf09sad909023lkajsfdysafklsahf"_s;
const QString kCommand = u"qiv_err_cmd_9asf9lksau09asdgfoiht3ashdfiasdfisoifyasoifya9s8foisafyioasdy98wio"_s;

// The fields are time, client address, method, address without scheme, milliseconds and stage,
// followed by CR LF.
QString apacheRow(const QString& url, const QString& ms = u"120"_s, const QString& stage = u"正在执行"_s) {
    return u"2008-03-07 14:05:09\t10.0.0.7\tGET\t"_s + url + u"\t"_s + ms + u"\t"_s + stage + u"\r\n"_s;
}

TEST(MonitorPages, ApacheDataUrl) {
    // Domain and numbers arrive padded with spaces and leave trimmed; the host part of the address
    // keeps the port, while dn drops it, and the s value passes through unchanged.
    ApacheDataQuery q{u" example.com:8080 "_s, u"secret"_s, 3, u" 30 "_s, u"100 "_s, u" 100"_s};
    EXPECT_EQ(ApacheMonitorDataUrl(q, kDay, u"0.1234567"_s),
              u"http://example.com:8080/qivShowApacheLog/"_s + kDigest +
                  u"/dir/?&showtype=3&dn=example.com&logreftime=30&reftime=100&shownum=100&s=0.1234567"_s);
    // Letter case of the domain is kept in both places, and showtype 0 is still written out.
    q.showType = 0;
    q.dn = u"Example.COM"_s;
    EXPECT_EQ(ApacheMonitorDataUrl(q, kDay, u"0.5"_s),
              u"http://Example.COM/qivShowApacheLog/"_s + kDigest +
                  u"/dir/?&showtype=0&dn=Example.COM&logreftime=30&reftime=100&shownum=100&s=0.5"_s);
}

// Brackets around an IPv6 address are removed along with any port, while an unbracketed address
// with colons is kept whole.
TEST(MonitorPages, HostWithoutPort) {
    const std::pair<QString, QString> cases[] = {
        {u"example.com"_s, u"example.com"_s},   {u"example.com:8080"_s, u"example.com"_s},
        {u"127.0.0.1:80"_s, u"127.0.0.1"_s},    {u"[::1]:8080"_s, u"::1"_s},
        {u"[::1]"_s, u"::1"_s},                 {u"fe80::1"_s, u"fe80::1"_s},
    };
    for (const auto& [domain, host] : cases) EXPECT_EQ(HostWithoutPort(domain), host) << domain.toStdString();
}

// The whole switch URL is lower-cased, digest and s value included, so "1.5E-02" becomes
// "1.5e-02".
TEST(MonitorPages, ApacheSwitchUrlsAreLowerCase) {
    const QString base = u"http://www.example.com/qivshowapachelog/"_s + kDigest.toLower();
    const std::pair<ApacheSwitch, QString> cases[] = {
        {ApacheSwitch::StatusOn, u"/status/1/?s="_s},  {ApacheSwitch::StatusOff, u"/status/0/?s="_s},
        {ApacheSwitch::ScriptAll, u"/script/0/?s="_s}, {ApacheSwitch::ScriptProg, u"/script/1/?s="_s},
        {ApacheSwitch::Restart, u"/restart/1/?s="_s},
    };
    for (const auto& [command, tail] : cases) {
        EXPECT_EQ(ApacheSwitchUrl(u" WWW.Example.COM "_s, u"secret"_s, command, kDay, u"1.5E-02"_s),
                  base + tail + u"1.5e-02"_s);
    }
}

// A failing fetch result decides the kind whatever the body holds. For a page that does not start
// with the data marker, the password marker beats the read-error marker, which beats the command
// marker, whatever their positions, and the data marker anywhere counts only when none of them
// appears; once a page starts with the data marker, markers in later rows are ignored.
TEST(MonitorPages, ClassifiesAnswersInOrder) {
    struct Case {
        const char* name;
        int result;
        QString answer;
        DataAnswer expected;
    } const cases[] = {
        {"component missing", kGetNoComponent, kData, DataAnswer::NoComponent},
        {"404", kGetNotFound, QString(), DataAnswer::NotFound},
        {"request error", kGetRequestError, QString(), DataAnswer::RequestError},
        {"other status: empty answer", kGetOtherStatus, QString(), DataAnswer::NoMarker},
        {"plain page", kGetOk, u"<html>hello</html>"_s, DataAnswer::NoMarker},
        {"password marker", kGetOk, u"<html>\r\n<br><!--"_s + kPassword + u"-->"_s, DataAnswer::PasswordError},
        {"password marker upper case", kGetOk, kPassword.toUpper(), DataAnswer::PasswordError},
        {"read-error marker", kGetOk, u"x"_s + kReadError, DataAnswer::ReadError},
        {"command marker", kGetOk, u"<!-- "_s + kCommand + u" -->"_s, DataAnswer::CommandError},
        {"password before command", kGetOk, kCommand + kPassword, DataAnswer::PasswordError},
        {"read error before command", kGetOk, kCommand + kReadError, DataAnswer::ReadError},
        {"data page", kGetOk, kData + apacheRow(u"a.com/x.php"_s), DataAnswer::Data},
        {"data marker in other case", kGetOk, kData.toUpper(), DataAnswer::Data},
        {"data marker not first, password marker", kGetOk, u"<p>"_s + kData + kPassword, DataAnswer::PasswordError},
        {"data marker not first", kGetOk, u"<p>"_s + kData, DataAnswer::Data},
        // A visitor's URL carries the markers: the page is still data.
        {"injected markers in rows", kGetOk, kData + apacheRow(u"a.com/?"_s + kPassword + kCommand + kReadError),
         DataAnswer::Data},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyDataAnswer(c.result, c.answer), c.expected) << c.name;
}

// Every message ends with the contact sentence after a blank line, and the Data answer gets no
// message at all.
TEST(MonitorPages, MessagesPerKind) {
    const QString contact = u"\r\n\r\n"_s + ContactSentence();
    EXPECT_EQ(DataAnswerMessage(MonitorKind::Apache, DataAnswer::PasswordError, u"a.com"_s),
              u"用户名或密码错误，请重试！\r\n\r\n请填写服务器 Kestoval.ini 里的用户名和密码\r\n\r\n"
              u"由于使用了动态密码技术，请检查服务器时间与当前计算机时间是否一致？"_s + contact);
    EXPECT_EQ(DataAnswerMessage(MonitorKind::IIs, DataAnswer::PasswordError, u"a.com"_s),
              u"用户名或密码错误，请重试！\r\n\r\n若查看整个IIS应用程序池的脚本，请填写 Kestoval.ini 里的用户名和密码"
              u"\r\n\r\n若查看指定“IIS索引”或“域名”的脚本，请填写 IIsLogUser.txt 文件里设置的用户名和密码"_s + contact);
    EXPECT_EQ(DataAnswerMessage(MonitorKind::Apache, DataAnswer::NoMarker, u"a.com"_s),
              u"读取Apache脚本信息时发生错误，请重试！\r\n\r\n错误原因：没有获取有效的HTML数据 \r\n\r\n"
              u"请检查域名“a.com”所在的服务器中：\r\n\r\n（1）是否安装防火墙软件？\r\n"
              u"（2）域名“a.com”是否是在Apache中绑定？\r\n（3）域名“a.com”所在WEB站点是否可以访问？WEB站点是否启动？\r\n"
              u"（4）在IE浏览器中域名“http://a.com/”是否是可以访问？"_s + contact);
    EXPECT_TRUE(DataAnswerMessage(MonitorKind::IIs, DataAnswer::NoMarker, u"a.com"_s)
                    .startsWith(u"读取IIS脚本信息时发生错误，请重试！"_s));
    EXPECT_TRUE(DataAnswerMessage(MonitorKind::IIs, DataAnswer::NoMarker, u"a.com"_s)
                    .contains(u"是否是在IIS中绑定？"_s));
    EXPECT_EQ(DataAnswerMessage(MonitorKind::Apache, DataAnswer::ReadError, u"a.com"_s),
              u"读取远程服务器“a.com”中的IIS脚本信息时发生错误，请重试！\r\n\r\n"
              u"原因：可能是服务器 C:\\Kestoval\\log\\ 目录 NTFS 权限设置错误"_s + contact);
    EXPECT_EQ(DataAnswerMessage(MonitorKind::IIs, DataAnswer::CommandError, u"a.com"_s),
              u"HTTP 指令错误，请重试！\r\n\r\n原因：可能是向服务器发送的HTML数据传输发生错误"_s + contact);
    EXPECT_EQ(DataAnswerMessage(MonitorKind::IIs, DataAnswer::NotFound, u"a.com"_s),
              u"服务器 Kestoval.dll 安装可能存在错误，请重试！"_s + contact);
    EXPECT_EQ(DataAnswerMessage(MonitorKind::Apache, DataAnswer::RequestError, u"a.com"_s),
              u"访问远程服务器读取数据时发生错误，请重试！"_s + contact);
    EXPECT_TRUE(DataAnswerMessage(MonitorKind::Apache, DataAnswer::Data, u"a.com"_s).isEmpty());
}

TEST(MonitorPages, ApacheRowsBecomeItems) {
    const QString page = kData + apacheRow(u"a.com/x.php?id=1"_s, u"123"_s) +
                         apacheRow(u"a.com/slow.php?"_s, u"12345678"_s, u"完成"_s) + apacheRow(u"a.com/q??"_s, u"0"_s);
    const QList<QStringList> items = DataPageItems(MonitorKind::Apache, page);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (QStringList{u"0001"_s, u"2008-03-07 14:05:09"_s, u"10.0.0.7"_s, u"GET"_s,
                                     u"http://a.com/x.php?id=1"_s, u"    123 ms"_s, u"正在执行"_s}));
    EXPECT_EQ(items[1][0], u"0002"_s);
    EXPECT_EQ(items[1][4], u"http://a.com/slow.php"_s);  // one trailing "?" goes
    EXPECT_EQ(items[1][5], u"2345678 ms"_s);  // more than 7 digits lose their front
    EXPECT_EQ(items[1][6], u"完成"_s);
    EXPECT_EQ(items[2][4], u"http://a.com/q?"_s);
    EXPECT_EQ(items[2][5], u"      0 ms"_s);
}

// IIS rows use "${!}$" between seven fields; the fifth field (3 here) is dropped, the sixth
// becomes the time and the seventh the stage.
TEST(MonitorPages, IIsRowsSkipTheFifthField) {
    const QString row = u"2008-3-7 14:05:09${!}$10.0.0.8${!}$POST${!}$b.com/a.asp${!}$3${!}$4567${!}$200"_s;
    const QList<QStringList> items = DataPageItems(MonitorKind::IIs, kData + row + u"\r\n"_s);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0], (QStringList{u"0001"_s, u"2008-3-7 14:05:09"_s, u"10.0.0.8"_s, u"POST"_s,
                                     u"http://b.com/a.asp"_s, u"   4567 ms"_s, u"200"_s}));
    // TAB rows mean nothing to the IIS layout: too few fields end the list.
    EXPECT_TRUE(DataPageItems(MonitorKind::IIs, kData + apacheRow(u"a.com/x.php"_s)).isEmpty());
}

// The list ends at the first line that is empty, has too few fields or an empty first field, and
// rows after that are ignored. A final line without CR LF still counts, and a bare LF does not
// split lines.
TEST(MonitorPages, WhereTheListEnds) {
    const QString row = apacheRow(u"a.com/x.php"_s);
    struct Case {
        const char* name;
        QString page;
        int items;
    } const cases[] = {
        {"marker alone", kData, 0},
        {"line break right after the marker", kData + u"\r\n"_s + row, 0},
        {"short line in the middle", kData + row + u"short line\r\n"_s + row, 1},
        {"empty first field", kData + row + u"\t10.0.0.1\tGET\ta.com/long/enough\t1\tx\r\n"_s + row, 1},
        {"too few fields", kData + row + u"2008-03-07 14:05:09\t10.0.0.7\tGET\r\n"_s + row, 1},
        {"last line without CR LF", kData + row + row.trimmed(), 2},
        {"LF alone joins lines into one row", kData + row.trimmed() + u"\n"_s + row, 1},
        {"marker in other case stays in the first row", kData.toUpper() + row, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(DataPageItems(MonitorKind::Apache, c.page).size(), c.items) << c.name;

    const QList<QStringList> upper = DataPageItems(MonitorKind::Apache, kData.toUpper() + row);
    // Only an exact-case marker is stripped, so an upper-case one stays at the front of the first
    // row's time field.
    EXPECT_TRUE(upper[0][1].startsWith(kData.toUpper())) << "the marker is removed only in its own case";
}

// Numbers wrap modulo 10000: the 9999th row is 9999, the 10000th is 0000 and the 10001st is 0001.
TEST(MonitorPages, RowNumbersKeepFourDigits) {
    QString page = kData;
    const QString row = apacheRow(u"a.com/x.php"_s);
    for (int i = 0; i < 10001; ++i) page += row;
    const QList<QStringList> items = DataPageItems(MonitorKind::Apache, page);
    ASSERT_EQ(items.size(), 10001);
    EXPECT_EQ(items[8][0], u"0009"_s);
    EXPECT_EQ(items[9998][0], u"9999"_s);
    EXPECT_EQ(items[9999][0], u"0000"_s);
    EXPECT_EQ(items[10000][0], u"0001"_s);
}

}  // namespace
}  // namespace velomin
