// The Apache live monitor headless, against a local server that answers as
// the module does: load, the login flow through its real dialog, the data
// page's outcomes, refresh and its timer, sorting, double click, help, the
// switches and closing.
#include "views/monitors/frmViewApacheLog.h"

#include "core/AppState.h"
#include "core/Digests.h"
#include "core/HttpHelpers.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/TinyHttpServer.h"
#include "views/FormNames.h"
#include "views/RowList.h"
#include "views/serverlogin/ServerLoginDialogs.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

namespace velomin::views {
namespace {
using namespace Qt::StringLiterals;
using platform::Form;
using platform::Forms;
using test::click;
using test::control;
using test::MsgAnswer;
using test::TinyHttpServer;

// A good data page starts with this marker and the rows follow it; the marker alone is a good page
// with no rows.
const QByteArray kData = "qiv_iislog_90sayflasfj09sadflkhsaf890yasdihsad8f23vc988";
// This page holds the marker that the monitor reads as a wrong user name or password.
const QByteArray kPasswordPage =
    "<html>\r\n<br><!--qiv_password_error_s9y09sady0hwewerlwer09swroiwer09werh988-->\r\n</html>";
// ApacheCmdDigest("secret", 2008-03-07), the fake desktop's date.
const QString kDigest = u"A6847D06A99F97E24EF634C1C8FCA906"_s;

QByteArray row(const QByteArray& url, const QByteArray& ms = "120", const QByteArray& stage = "OK") {
    return "2008-03-07 14:05:09\t10.0.0.7\tGET\t" + url + "\t" + ms + "\t" + stage + "\r\n";
}

class ApacheMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Forms::reset();
        ResetAppState();
        nClientVersion = 380;
        // The stored settings are cleared so the dialog and boxes start from their defaults. The
        // site bases use .invalid hosts so help loads reach no real server, and the default answer
        // is a good page with one row.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, u"kestoval"_s, u"kestoval"_s).clear();
        SetSiteBases({u"http://member.invalid"_s, u"http://list.invalid"_s, u"http://product.invalid"_s});
        RegisterServerLoginDialogs();
        // Only the monitor and its login dialogs are registered, and the monitor is then created
        // through Forms::get.
        Forms::registerForm(formname::frmViewApacheLog, [] { return new frmViewApacheLog; });
        server.setAnswer({200, kData + row("127.0.0.1/a.php?x=1")});
        monitor = Forms::get<frmViewApacheLog>(formname::frmViewApacheLog);
        ASSERT_NE(monitor, nullptr);
    }
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    // The local server's address with its port, as a user would type it.
    QString domain() const { return u"127.0.0.1:"_s + QString::number(server.port()); }

    // The dialog as a user fills it; an empty password leaves its box as it is.
    void loginAs(const QString& dn, const QString& password, const char* option = "optShowType") {
        Forms::setModalScript(formname::frmViewApacheLogUserLogin, [=](Form& f) {
            // Counts the dialogs opened, so a test can tell whether a click asked for a login or
            // refreshed.
            ++dialogs;
            // The option first: selecting a show type fills the boxes from the settings.
            control<QRadioButton>(&f, option).click();
            control<QLineEdit>(&f, "txtDn").setText(dn);
            control<QLineEdit>(&f, "txtUserName").setText(u"admin"_s);
            if (!password.isEmpty()) control<QLineEdit>(&f, "txtPassWord").setText(password);
            click(&f, "cmdLogin");
        });
    }
    void cancelLogin() {
        // Closing the dialog with its exit button counts as a cancelled login.
        Forms::setModalScript(formname::frmViewApacheLogUserLogin, [this](Form& f) {
            ++dialogs;
            click(&f, "cmdExit");
        });
    }
    // Logs in with a good page; the journals start empty afterwards.
    void loggedIn() {
        // The dialog script must be set before the click, because the click opens the dialog
        // modally.
        loginAs(domain(), u"secret"_s);
        click(monitor, "cmdUserLogin");
        ASSERT_EQ(monitor->state().nLoginSucc, 1);
        boxes.clear();
        browser()->loaded.clear();
    }

    RowListView& list() const { return control<RowListView>(monitor, "lvwViewIIsLog"); }
    QTimer& timer() const { return control<QTimer>(monitor, "tmrRefPage"); }
    QLineEdit& box(const char* name) const { return control<QLineEdit>(monitor, name); }
    // Returns the most recently created fake browser pane.
    test::FakeBrowserPane* browser() const { return browsers.panes().back(); }
    bool paneShown() const { return browser()->isVisible(); }
    // Collects one column's texts in the order shown, so the result reflects sorting.
    QStringList column(int c) const {
        QStringList texts;
        for (int r = 0; r < list().rows()->rowCount(); ++r) texts << list().shownRow(r).value(c);
        return texts;
    }
    // Counts only the requests that reached the local server; the fake panes' loads are not
    // included.
    size_t dataRequests() const { return server.requests().size(); }

    test::ScopedServices restore;
    test::FakeBrowsers browsers;
    test::FakeDesktop desktop;
    test::MessageJournal boxes;
    TinyHttpServer server;
    frmViewApacheLog* monitor = nullptr;
    int dialogs = 0;
};

TEST_F(ApacheMonitorTest, LoadShowsHelpAndAnEmptyHiddenList) {
    EXPECT_EQ(monitor->windowTitle(), u"实时观察 Apache 脚本执行情况和速度"_s);
    EXPECT_EQ(monitor->pos(), QPoint(0, 0));
    EXPECT_EQ(monitor->size(), QSize(1016, 711));
    // At load the pane holds the help page, which carries the client version, and the list stays
    // hidden.
    ASSERT_EQ(browser()->loaded.size(), 1u);
    EXPECT_TRUE(browser()->loaded[0].url.startsWith(
        u"http://member.invalid/kestoval/helpviewapachelog2.asp?version=380&s=0."_s));
    EXPECT_TRUE(paneShown());
    EXPECT_FALSE(list().isVisibleTo(monitor));
    EXPECT_EQ(list().rows()->rowCount(), 0);
    QStringList titles;
    QList<int> widths;
    for (int c = 0; c < list().model()->columnCount(); ++c) {
        titles << list().model()->headerData(c, Qt::Horizontal).toString();
        widths << list().horizontalHeader()->sectionSize(c);
    }
    EXPECT_EQ(titles, (QStringList{u"序号"_s, u"时间"_s, u"IP"_s, u"方式"_s, u"URL"_s, u"执行时间"_s, u"HTTP状态"_s}));
    // At least as designed; those of a fixed format grow to their whole value
    // in the font in use (window_rules_test.cpp).
    const QList<int> designed{40, 133, 107, 40, 533, 75, 79};
    // Columns 3 and 4 and the last one must be exactly as designed (40, 533 and 79); the others
    // may only grow.
    for (int c = 0; c < designed.size(); ++c) EXPECT_GE(widths.value(c), designed[c]) << "column " << c;
    EXPECT_EQ(widths.mid(3, 2), designed.mid(3, 2));
    EXPECT_EQ(widths.last(), designed.last());
    for (const char* name : {"cmdBeginReadIIsLog", "cmdStopReadIIsLog", "cmdScriptAll", "cmdScriptProg"})
        EXPECT_FALSE(control<QPushButton>(monitor, name).isEnabled()) << name;
    for (const char* name : {"cmdReStart", "cmdUserRefPage", "cmdRefFile", "cmdStopRefPage", "cmdUserLogin"})
        EXPECT_TRUE(control<QPushButton>(monitor, name).isEnabled()) << name;
    EXPECT_EQ(monitor->findChild<QPushButton*>(u"cmdUserPassSet"_s), nullptr);
    EXPECT_EQ(box("txtScriptTime").text(), u"100"_s);
    EXPECT_EQ(box("txtLogRefTime").text(), u"30"_s);
    EXPECT_EQ(box("txtShowNum").text(), u"100"_s);
    // Automatic refresh starts off: txtRefTime reads 0 and the timer is idle.
    EXPECT_EQ(box("txtRefTime").text(), u"0"_s);
    EXPECT_TRUE(control<QLabel>(monitor, "lblViewIIsLog").text().isEmpty());
    EXPECT_FALSE(timer().isActive());
    const MonitorState& v = monitor->state();
    EXPECT_EQ(v.lngViewIIsLogType, 2);
    EXPECT_EQ(v.AutoRefPage + v.nLoginOK + v.nLoginSucc + v.strShowType, 0);
}

TEST_F(ApacheMonitorTest, LoginThroughTheDialogListsTheRows) {
    server.setAnswer({200, kData + row("127.0.0.1/a.php?x=1", "123") + row("127.0.0.1/b.php?", "45", "Done")});
    // The domain is typed with a space at each end, and show type 3 is chosen.
    loginAs(u" "_s + domain() + u" "_s, u"secret"_s, "optShowType3");
    click(monitor, "cmdUserLogin");

    ASSERT_EQ(dataRequests(), 1u);
    const QString target = QString::fromLatin1(server.requests()[0].target);
    // The dn parameter drops the port while the request host keeps it, and reftime is 100 while
    // txtRefTime reads 0.
    const QString expected = u"/qivShowApacheLog/"_s + kDigest +
                             u"/dir/?&showtype=3&dn=127.0.0.1&logreftime=30&reftime=100&shownum=100&s=0."_s;
    EXPECT_TRUE(target.startsWith(expected)) << target.toStdString();
    const MonitorState& v = monitor->state();
    // The state keeps the trimmed domain with its port.
    EXPECT_EQ(v.strDn, domain());
    EXPECT_EQ(v.strShowType, 3);
    EXPECT_EQ(v.nLoginOK, 1);
    EXPECT_EQ(v.nLoginSucc, 1);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_TRUE(list().isVisibleTo(monitor));
    EXPECT_FALSE(paneShown());
    ASSERT_EQ(list().rows()->rowCount(), 2);
    // Serial numbers are four digits starting at 0001, and the ms figure is right-aligned before '
    // ms'.
    EXPECT_EQ(list().shownRow(0), (QStringList{u"0001"_s, u"2008-03-07 14:05:09"_s, u"10.0.0.7"_s, u"GET"_s,
                                               u"http://127.0.0.1/a.php?x=1"_s, u"    123 ms"_s, u"OK"_s}));
    EXPECT_EQ(list().shownRow(1).value(4), u"http://127.0.0.1/b.php"_s);
    EXPECT_EQ(control<QLabel>(monitor, "lblViewIIsLog").text(), DataPageNote());
    // The dialog enabled the switches for show type 3.
    EXPECT_TRUE(control<QPushButton>(monitor, "cmdScriptAll").isEnabled());
}

TEST_F(ApacheMonitorTest, CancelledLoginShowsThePaneAndKeepsTheLoginState) {
    cancelLogin();
    click(monitor, "cmdUserRefPage");  // before a good page, refresh means login
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dataRequests(), 0u);
    EXPECT_TRUE(paneShown());
    EXPECT_EQ(monitor->state().nLoginSucc, 0);

    loggedIn();
    cancelLogin();
    click(monitor, "cmdUserLogin");
    EXPECT_TRUE(paneShown());
    EXPECT_EQ(monitor->state().nLoginSucc, 1);
    EXPECT_EQ(list().rows()->rowCount(), 1) << "the hidden list keeps its rows";
    click(monitor, "cmdUserRefPage");  // now a refresh, no dialog
    // Three dialogs: the first cancel, the login inside loggedIn, and the second cancel; the
    // refresh after them opened none.
    EXPECT_EQ(dialogs, 3);
    // Two requests: the login's and this refresh.
    EXPECT_EQ(dataRequests(), 2u);
    EXPECT_FALSE(paneShown());
}

TEST_F(ApacheMonitorTest, ViewSettingsAreCheckedBeforeAnyRequest) {
    monitor->show();
    // A full-width '３０' and a padded ' 10000 ' test that the boxes are normalised before the range
    // check.
    box("txtRefTime").setText(u"３０"_s);
    box("txtShowNum").setText(u" 10000 "_s);
    loginAs(domain(), u"secret"_s);
    click(monitor, "cmdUserLogin");
    // The failed check sends nothing, yet both boxes already show their normalised text.
    EXPECT_EQ(dataRequests(), 0u);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].icon, platform::MsgIcon::Error);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(u"显示URL记录数，请填写范围 5 - 9999 之间的数字；请重新填写！"_s));
    EXPECT_EQ(monitor->focusWidget(), &box("txtShowNum"));
    EXPECT_EQ(box("txtRefTime").text(), u"30"_s);
    EXPECT_EQ(box("txtShowNum").text(), u"10000"_s);

    // 9999 is the top of the 5 to 9999 range and is accepted.
    box("txtShowNum").setText(u"9999"_s);
    click(monitor, "cmdUserLogin");
    ASSERT_EQ(dataRequests(), 1u);
    EXPECT_TRUE(server.requests()[0].target.contains("&reftime=100&shownum=9999&"));
}

// Each outcome after a good page with one row: the box, the result, and the
// list that keeps its rows on every failure.
TEST_F(ApacheMonitorTest, DataPageOutcomes) {
    enum class Server { Answer, ClosedPort, NoComponent };
    struct Case {
        const char* name;
        Server how;
        TinyHttpServer::Answer answer;
        QStringList boxStarts;  // every box, in order
        int result;
        int rows;
    } const cases[] = {
        {"404", Server::Answer, {404, "not here"}, {u"服务器 Kestoval.dll 安装可能存在错误，请重试！"_s}, 0, 1},
        {"500", Server::Answer, {500, kData}, {u"读取Apache脚本信息时发生错误，请重试！"_s}, 0, 1},
        {"closed port", Server::ClosedPort, {}, {u"访问服务器时发生错误，请重试！"_s, u"访问远程服务器读取数据时发生错误"_s}, 0, 1},
        {"no component", Server::NoComponent, {}, {u"访问服务器时发生错误："_s, u"访问连接错误，当前系统采用了 AJAX 技术"_s}, 0, 1},
        {"password page", Server::Answer, {200, kPasswordPage}, {u"用户名或密码错误，请重试！\r\n\r\n请填写服务器"_s}, 0, 1},
        {"read-error marker", Server::Answer, {200, "<!--QIV_404_FILE_NOT_FOND_9SAFY09SADYF09SAD909023LKAJSFDYSAFKLSAHF-->"},
         {u"读取远程服务器“"_s}, 0, 1},
        {"command marker", Server::Answer,
         {200, "<!-- qiv_err_cmd_9asf9lksau09asdgfoiht3ashdfiasdfisoifyasoifya9s8foisafyioasdy98wio -->"},
         {u"HTTP 指令错误，请重试！"_s}, 0, 1},
        {"plain page", Server::Answer, {200, "<html>It works!</html>"}, {u"读取Apache脚本信息时发生错误，请重试！"_s}, 0, 1},
        {"marker alone", Server::Answer, {200, kData}, {}, 1, 0},
        {"three rows", Server::Answer, {200, kData + row("h/1.php") + row("h/2.php") + row("h/3.php")}, {}, 1, 3},
    };
    // Each case first logs in with a good one-row page, so every failure can be seen to keep that
    // row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer({200, kData + row("127.0.0.1/a.php")});
        monitor->receiveServerLogin({domain(), u"admin"_s, u"secret"_s, QString(), 1});
        ASSERT_EQ(monitor->RefIIsLogPage(), 1);
        boxes.clear();
        control<QLabel>(monitor, "lblViewIIsLog").clear();
        // Restores the services at the end of each case, which undoes the no-component case's
        // replacement of createHttp.
        test::ScopedServices keep;
        if (c.how == Server::Answer) server.setAnswer(c.answer);
        if (c.how == Server::ClosedPort) {
            // Points the monitor at a port where nothing listens.
            monitor->receiveServerLogin({u"127.0.0.1:"_s + QString::number(TinyHttpServer::closedPort()),
                                         u"admin"_s, u"secret"_s, QString(), 1});
        }
        if (c.how == Server::NoComponent) {
            platform::services().createHttp = [](platform::HttpError& e) -> std::unique_ptr<platform::HttpObject> {
                // Makes the creation of the HTTP object fail with an error code and text, so
                // nothing is sent.
                e = {429, u"cannot create"_s};
                return nullptr;
            };
        }
        EXPECT_EQ(monitor->RefIIsLogPage(), c.result);
        // Exactly the expected boxes appear, each checked by how it starts; when any box shows,
        // the last one is a question ending in the contact sentence.
        ASSERT_EQ(int(boxes.boxes().size()), int(c.boxStarts.size()));
        for (size_t i = 0; i < boxes.boxes().size(); ++i) {
            EXPECT_TRUE(boxes.boxes()[i].text.startsWith(c.boxStarts[int(i)])) << boxes.boxes()[i].text.toStdString();
        }
        if (!boxes.boxes().empty()) {
            EXPECT_EQ(boxes.boxes().back().icon, platform::MsgIcon::Question);
            EXPECT_TRUE(boxes.boxes().back().text.endsWith(ContactSentence()));
        }
        // Failures return 0 and keep the one row; 'marker alone' returns 1 and empties the list.
        EXPECT_EQ(list().rows()->rowCount(), c.rows);
        EXPECT_TRUE(list().isVisibleTo(monitor));
        EXPECT_EQ(monitor->state().nLoginSucc, 1);
        EXPECT_EQ(control<QLabel>(monitor, "lblViewIIsLog").text(), DataPageNote());
    }
}

TEST_F(ApacheMonitorTest, AutomaticRefreshOnAndOff) {
    box("txtRefTime").setText(u" 0 "_s);
    // A padded 0 is trimmed and turns automatic refresh off with an information box rather than an
    // error.
    click(monitor, "cmdRefFile");
    EXPECT_EQ(box("txtRefTime").text(), u"0"_s);
    EXPECT_FALSE(timer().isActive());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, u"当前填写的自动刷新时间为 0 秒，自动刷新功能将被禁止；\r\n\r\n"
                                     u"若要启用此功能，请填写 30 - 60 之间的数字！"_s);
    EXPECT_EQ(boxes.boxes()[0].icon, platform::MsgIcon::Information);

    // Before a good page the button starts the timer and runs the login.
    cancelLogin();
    box("txtRefTime").setText(u"30"_s);
    // 30 seconds becomes a 30000 ms timer; before a good page the click also opens the login
    // dialog, and AutoRefPage reads -1.
    click(monitor, "cmdRefFile");
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(timer().isActive());
    EXPECT_EQ(timer().interval(), 30000);
    EXPECT_EQ(monitor->state().AutoRefPage, -1);

    loggedIn();
    // After a good page the same button refreshes at once without a dialog, which gives two
    // requests and still two dialogs.
    click(monitor, "cmdRefFile");
    EXPECT_EQ(dataRequests(), 2u) << "a refresh runs at once";
    EXPECT_EQ(dialogs, 2);

    // Stopping turns the timer off and sets AutoRefPage back to 0, but keeps the list and its row.
    click(monitor, "cmdStopRefPage");
    EXPECT_FALSE(timer().isActive());
    EXPECT_EQ(monitor->state().AutoRefPage, 0);
    EXPECT_EQ(boxes.boxes().back().text,
              u"已经停止自动刷新页面。\r\n\r\n若要自动刷新，请点“启动自动刷新”！"_s);
    EXPECT_EQ(list().rows()->rowCount(), 1);
    EXPECT_TRUE(list().isVisibleTo(monitor));
}

TEST_F(ApacheMonitorTest, TicksRefreshButNeverStackWhileABoxIsOpen) {
    loggedIn();
    box("txtRefTime").setText(u"5"_s);
    click(monitor, "cmdRefFile");
    // A 1 ms interval lets several ticks fire within the 50 ms wait.
    timer().setInterval(1);
    QTest::qWait(50);
    EXPECT_GT(dataRequests(), 2u) << "ticks refresh the page";

    // A refresh by hand fails and shows its box, whose event loop lets the
    // running timer's ticks through.
    server.setAnswer({404, ""});
    int nested = 0;
    test::ScopedServices keep;
    // Replaces the message box: it waits 50 ms so timer ticks can run inside it, then stops the
    // timer so no tick runs after the box closes.
    platform::services().showMessage = [&](const platform::MessageRequest&) {
        ++nested;
        QTest::qWait(50);
        timer().stop();
        return platform::MsgAnswer::Ok;
    };
    const size_t before = dataRequests();
    click(monitor, "cmdUserRefPage");
    // One box and one more request: ticks that fired while the box was open started no refresh of
    // their own.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(dataRequests(), before + 1);
}

TEST_F(ApacheMonitorTest, SortingHoldsAcrossRefreshes) {
    server.setAnswer({200, kData + row("h/b.php") + row("h/a.php") + row("h/c.php")});
    loggedIn();
    QHeaderView* header = list().horizontalHeader();
    monitor->show();
    // One click on the URL header sorts the rows in descending order, as the next check shows.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(4) + 5, header->height() / 2));
    EXPECT_EQ(column(4), (QStringList{u"http://h/c.php"_s, u"http://h/b.php"_s, u"http://h/a.php"_s}));
    server.setAnswer({200, kData + row("h/d.php") + row("h/a.php")});
    click(monitor, "cmdUserRefPage");
    EXPECT_EQ(column(4), (QStringList{u"http://h/d.php"_s, u"http://h/a.php"_s}));
    // Serial numbers start again at 0001 for the new rows.
    EXPECT_EQ(column(0), (QStringList{u"0001"_s, u"0002"_s}));
}

TEST_F(ApacheMonitorTest, DoubleClickOpensOnlyASelectedValidAddress) {
    server.setAnswer({200, kData + row("127.0.0.1/a.php?x=1") + row("bad host/x.php")});
    loggedIn();
    monitor->show();
    QWidget* rows = list().viewport();
    // This point lies 20 pixels below the second row, where no row is hit.
    const QPoint below(10, list().visualRect(list().model()->index(1, 0)).bottom() + 20);
    QTest::mouseDClick(rows, Qt::LeftButton, {}, below);
    EXPECT_TRUE(desktop.opened.empty()) << "no row selected";

    QTest::mouseDClick(rows, Qt::LeftButton, {}, list().visualRect(list().model()->index(0, 4)).center());
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0], QUrl(u"http://127.0.0.1/a.php?x=1"_s));

    QTest::mouseDClick(rows, Qt::LeftButton, {}, list().visualRect(list().model()->index(1, 4)).center());
    // Row 1's host contains a space, so double-clicking it opens nothing.
    EXPECT_EQ(desktop.opened.size(), 1u) << "a host with a blank is no web address";
}

TEST_F(ApacheMonitorTest, HelpStopsRefreshAndShowsThePage) {
    loggedIn();
    box("txtRefTime").setText(u"30"_s);
    click(monitor, "cmdRefFile");
    browser()->loaded.clear();
    // Help stops automatic refresh and sets AutoRefPage back to 0 before loading the help page
    // into the pane.
    click(monitor, "cmdHelpMe");
    EXPECT_FALSE(timer().isActive());
    EXPECT_EQ(monitor->state().AutoRefPage, 0);
    EXPECT_TRUE(paneShown());
    ASSERT_EQ(browser()->loaded.size(), 1u);
    EXPECT_TRUE(browser()->loaded[0].url.startsWith(
        u"http://member.invalid/kestoval/helpviewapachelog2.asp?version=380&s=0."_s));
}

TEST_F(ApacheMonitorTest, SwitchesAskThenLoadTheLowerCasedCommand) {
    struct Case {
        const char* button;
        QString question;
        QString tail;
    } const cases[] = {
        {"cmdBeginReadIIsLog", u"确定开始处理Apache实时数据吗？"_s, u"/status/1/?s="_s},
        {"cmdStopReadIIsLog", u"确定停止处理IIS实时数据吗？"_s, u"/status/0/?s="_s},
        {"cmdScriptAll", u"确定显示所有脚本访问情况吗？"_s, u"/script/0/?s="_s},
        {"cmdScriptProg", u"确定显示程序脚本访问情况吗？"_s, u"/script/1/?s="_s},
        {"cmdReStart", u"确定重新统计吗？"_s, u"/restart/1/?s="_s},
    };
    loggedIn();
    // A mixed-case domain shows that the whole command URL, host and digest included, is
    // lower-cased.
    monitor->receiveServerLogin({u"WWW.Example.COM"_s, u"admin"_s, u"secret"_s, QString(), 1});
    // Enables the switches directly instead of through a show type chosen in the dialog.
    monitor->setServerCommandsEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The timer is restarted for each case so that each Yes can be seen to stop it.
        box("txtRefTime").setText(u"30"_s);
        click(monitor, "cmdRefFile");
        boxes.clear();
        browser()->loaded.clear();

        // No is preselected; answering No loads nothing and leaves the timer running.
        boxes.answer(MsgAnswer::No);
        click(monitor, c.button);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, c.question);
        EXPECT_EQ(boxes.boxes()[0].icon, platform::MsgIcon::Question);
        EXPECT_EQ(boxes.boxes()[0].preselected, MsgAnswer::No);
        EXPECT_TRUE(browser()->loaded.empty());
        EXPECT_TRUE(timer().isActive());
        EXPECT_FALSE(paneShown());

        boxes.answer(MsgAnswer::Yes);
        click(monitor, c.button);
        ASSERT_EQ(browser()->loaded.size(), 1u);
        const QString url = browser()->loaded[0].url;
        // Each command is the digest followed by the command, its value and a cache breaker
        // starting '?s=0.'.
        const QString start = u"http://www.example.com/qivshowapachelog/"_s + kDigest.toLower() + c.tail + u"0."_s;
        EXPECT_TRUE(url.startsWith(start)) << url.toStdString();
        EXPECT_EQ(url, url.toLower());
        EXPECT_FALSE(timer().isActive());
        EXPECT_EQ(monitor->state().AutoRefPage, 0);
        EXPECT_TRUE(paneShown());
    }
    // A refresh brings the list back.
    monitor->receiveServerLogin({domain(), u"admin"_s, u"secret"_s, QString(), 1});
    click(monitor, "cmdUserRefPage");
    EXPECT_FALSE(paneShown());
    EXPECT_TRUE(list().isVisibleTo(monitor));
}

TEST_F(ApacheMonitorTest, CloseAsksWithYesPreselected) {
    loggedIn();
    box("txtRefTime").setText(u"30"_s);
    click(monitor, "cmdRefFile");
    // A QPointer is used because the timer may be deleted with the form; the last check holds
    // either way.
    QPointer<QTimer> tmr = &timer();
    // Answering No keeps the form; the second click unloads it.
    boxes.answer(MsgAnswer::No);
    click(monitor, "cmdExit");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, u"确定关闭当前窗口吗？"_s);
    EXPECT_EQ(boxes.boxes()[0].preselected, MsgAnswer::Yes);
    EXPECT_TRUE(Forms::isLoaded(formname::frmViewApacheLog));
    click(monitor, "cmdExit");
    EXPECT_FALSE(Forms::isLoaded(formname::frmViewApacheLog));
    EXPECT_TRUE(!tmr || !tmr->isActive());
}

}  // namespace
}  // namespace velomin::views
