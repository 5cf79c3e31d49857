// The Apache firewall-log viewer in its real browser panes against the module
// in a private Apache: list, a file link, delete, and a day the server does
// not share.
#include "core/AppState.h"
#include "core/Digests.h"
#include "core/OutsideServices.h"
#include "platform/BrowserPane.h"
#include "platform/Forms.h"
#include "views/FormNames.h"
#include "views/Windows.h"

#include "harness/httpd.h"
#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/PaneText.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <filesystem>
#include <fstream>

namespace velomin {
namespace {

namespace fs = std::filesystem;
using kestoval::test::Httpd;
using kestoval::test::HttpdOptions;
using platform::Form;
using platform::Forms;
using test::click;
using test::control;
using test::clickLink;
using test::paneShows;
using test::paneText;
using test::waitFor;

// The server's ini stores only the strIniMd5 form of this value, while the login field gets it in
// plain text, so a login succeeds only while both come from this one constant.
const QString kPassword = QStringLiteral("secret-pw");

// Shorthand so each test fetches its two panes, WebBrowserDir for the file list and WebBrowserLog
// for the opened file, by object name.
QWebEngineView& view(Form* w, const char* pane) {
    return control<QWebEngineView>(w, pane);
}

// Each test gets its own private Apache, whose log directory holds only the two dated files
// written in SetUp plus any a test adds, and a freshly registered set of forms.
class ApacheLogViewModule : public ::testing::Test {
protected:
    void SetUp() override {
        HttpdOptions o;
        o.ini = "password=" + strIniMd5(kPassword).toStdString() + "\n";
        o.one_process = true;
        httpd = std::make_unique<Httpd>(o);
        // Removing every log file after that first request leaves exactly the files written below,
        // so the list's contents and the file count after a delete are known.
        httpd->get("/");  // loads the configuration, which writes this hour's log
        for (const auto& name : Httpd::log_files()) fs::remove(fs::path(Httpd::log_dir()) / name);
        // The body texts record-one and record-two tell which file the log pane opened, since the
        // two names differ only in the hour.
        write("2024-01-02-03.html", "<p>record-one</p>");
        write("2024-01-02-04.html", "<p>record-two</p>");

        // Forms and app state are cleared before the views are registered again, so no form left
        // over from an earlier test is reused.
        Forms::reset();
        ResetAppState();
        nClientVersion = 380;
        views::RegisterForms();
        // Help pages go nowhere that answers.
        SetSiteBases({"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"});
    }
    // Restores the site bases built by BuildSiteBases so that later suites are not left pointing
    // at port 1.
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    // Opens the file in binary mode so the bytes land as given, and the temporary stream closes at
    // the end of the statement, before any later request reads the file.
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(fs::path(Httpd::log_dir()) / name, std::ios::binary) << bytes;
    }
    // Shows the viewer, fills in this server's port and the password, and presses login, then
    // returns without waiting, so callers wait on pane text through paneShows.
    Form* openAndLogIn() {
        Form* w = Forms::form(formname::frmApacheLogView);
        w->show();
        control<QLineEdit>(w, "txtDn").setText(QStringLiteral("127.0.0.1:%1").arg(httpd->port()));
        control<QLineEdit>(w, "txtPassWord").setText(kPassword);
        click(w, "cmdUserLogin");
        return w;
    }

    std::unique_ptr<Httpd> httpd;
    // Each test sets the answer before the click that asks, and afterwards counts the boxes that
    // were shown.
    test::MessageJournal boxes;
};

TEST_F(ApacheLogViewModule, ListsOpensAFileBesideTheListAndDeletesOnYesOnly) {
    Form* w = openAndLogIn();
    QWebEngineView& dir = view(w, "WebBrowserDir");
    QWebEngineView& log = view(w, "WebBrowserLog");
    // The test waits for the later file first; once it is shown, the earlier name is checked
    // without waiting.
    ASSERT_TRUE(paneShows(dir, "2024-01-02-04.html")) << paneText(dir).toStdString();
    EXPECT_TRUE(paneText(dir).contains("2024-01-02-03.html"));
    ASSERT_TRUE(paneShows(log, "2024-01-02-03.html")) << "the list shows in both panes";

    // A click on a file link of the list, as a user makes it.
    clickLink(dir, "2024-01-02-03.html");
    ASSERT_TRUE(paneShows(log, "record-one")) << paneText(log).toStdString();
    // A single log is served under /file/<name>, and the list pane keeps its own page.
    EXPECT_TRUE(log.url().path().endsWith("/file/2024-01-02-03.html"));
    EXPECT_TRUE(paneText(dir).contains("2024-01-02-04.html")) << "the list stays";

    // The answer No must leave both files in place; waitFor with a condition that never holds acts
    // as a 500 ms pause, so a stray request would have had time to run.
    boxes.answer(test::MsgAnswer::No);
    click(w, "cmdDelIIsLogFile");
    waitFor([] { return false; }, 500);
    EXPECT_EQ(Httpd::log_files().size(), 2u);
    EXPECT_TRUE(paneText(log).contains("record-one"));

    // After Yes, the log pane shows the module's answer page and the directory ends up empty, so
    // the delete removes both files and not only the opened one; two boxes in all means each click
    // asked exactly once.
    boxes.answer(test::MsgAnswer::Yes);
    click(w, "cmdDelIIsLogFile");
    ASSERT_TRUE(paneShows(log, "操作完成")) << paneText(log).toStdString();
    EXPECT_TRUE(Httpd::log_files().empty());
    EXPECT_EQ(boxes.boxes().size(), 2u);
}

// The log's links ask for a new window: a record's address goes to the
// desktop's browser as it stands; other kinds of target go nowhere.
TEST_F(ApacheLogViewModule, NewWindowLinksOfALogOpenInTheDesktopsBrowser) {
    // The desktop keeps today's clock, so the login digest matches the server's day, and its
    // opened list records each address handed to the desktop browser.
    test::FakeDesktop desktop(QDateTime::currentDateTime());
    // Every link targets _blank: a record address with percent escapes and an &amp;, a javascript:
    // link and a file: link.
    write("2024-01-02-05.html",
          "<html><head><base target=\"_blank\"></head><body style=\"font-size:24px\">"
          "<p>[GET] <a target='_blank' href='http://www.site.test/page.asp?id=1%20and%201=1&amp;q=%D6%D0'>record-link</a></p>"
          "<p><a target='_blank' href='javascript:alert(1)'>script-link</a></p>"
          "<p><a target='_blank' href='file:///etc/passwd'>file-link</a></p></body></html>");
    Form* w = openAndLogIn();
    QWebEngineView& dir = view(w, "WebBrowserDir");
    QWebEngineView& log = view(w, "WebBrowserLog");
    ASSERT_TRUE(paneShows(dir, "2024-01-02-05.html")) << paneText(dir).toStdString();
    clickLink(dir, "2024-01-02-05.html");
    ASSERT_TRUE(paneShows(log, "record-link")) << paneText(log).toStdString();
    // Saved so the test can check at the end that no click moved the pane itself.
    const QUrl logUrl = log.url();

    ASSERT_TRUE(test::mouseClickLink(log, "record-link"));
    ASSERT_TRUE(waitFor([&] { return !desktop.opened.empty(); }, 10000));
    ASSERT_EQ(desktop.opened.size(), 1u);
    // %20 and %D6%D0 stay escaped exactly as written and only &amp; becomes &, so any decoding or
    // re-encoding on the way would fail this check.
    EXPECT_EQ(desktop.opened[0].toEncoded(), "http://www.site.test/page.asp?id=1%20and%201=1&q=%D6%D0");
    for (const char* link : {"script-link", "file-link"}) {
        desktop.opened.clear();
        ASSERT_TRUE(test::mouseClickLink(log, link));
        // A one-second pause gives a wrongly forwarded link time to show up in opened.
        waitFor([] { return false; }, 1000);
        EXPECT_TRUE(desktop.opened.empty()) << link;
    }
    EXPECT_EQ(log.url(), logUrl) << "the log stays in its pane";
    EXPECT_TRUE(paneText(log).contains("record-link"));
}

// With the desktop clock one day back, the client's date no longer matches the server's, so the
// login fails: the list pane shows the password page's text and none of the file names.
TEST_F(ApacheLogViewModule, ClientDateOfYesterdayGetsThePasswordPage) {
    test::FakeDesktop desktop(QDateTime::currentDateTime().addDays(-1));
    Form* w = openAndLogIn();
    QWebEngineView& dir = view(w, "WebBrowserDir");
    ASSERT_TRUE(paneShows(dir, "密码错误，请核对")) << paneText(dir).toStdString();
    EXPECT_FALSE(paneText(dir).contains("2024-01-02-03.html"));
}

}  // namespace
}  // namespace velomin
