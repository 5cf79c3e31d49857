/*
 * Exercises the platform layer: the named-window registry with its load, modal-show and unload
 * rules, the message box, twip conversion, the browser pane, GBK conversion, settings, protected
 * data, HTTP timeouts, opening web addresses and locating installed components. Windows are built
 * by registered factories, not by the tests, so their load and unload events are counted per name
 * in static maps that the fixture clears. Tests that show a real modal window or box queue a timer
 * first, because the modal call blocks until something closes it. Fake browsers and a fake desktop
 * from the support code take the place of real ones.
 */
#include "platform/BrowserPane.h"
#include "platform/CodePage.h"
#include "platform/Components.h"
#include "platform/DataProtection.h"
#include "platform/Forms.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/Twips.h"

#include "support/Fakes.h"
#include "support/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

namespace velomin::platform {
namespace {

// A window that counts its load and unload events by name.
class CountingForm : public Form {
public:
    explicit CountingForm(const QString& name) : Form(name) {}
    // These maps are shared by every instance and keyed by window name, so counts survive a window
    // being unloaded and rebuilt; the fixture must clear them before each test.
    static inline QMap<QString, int> loads, unloads;
    // An optional hook run at the end of each unload, so a test can act from inside an unload.
    std::function<void()> onUnload;

protected:
    void formLoad() override { ++loads[formName()]; }
    void formUnload() override {
        // The unload is counted before the hook runs, so a hook that unloads another window still
        // finds this one counted.
        ++unloads[formName()];
        if (onUnload) onUnload();
    }
};

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears any registry state left by earlier tests before the factories are registered
        // again.
        Forms::reset();
        CountingForm::loads.clear();
        CountingForm::unloads.clear();
        for (const char* n : {"frmA", "frmB", "frmC"}) {
            const QString name = QString::fromLatin1(n);
            // The name is captured by value because the loop variable goes away. Each factory call
            // builds a fresh window, which is what makes a reload count as a second load.
            Forms::registerForm(name, [name] { return new CountingForm(name); });
        }
    }
    void TearDown() override { Forms::reset(); }
};

TEST_F(FormsTest, LoadOnFirstUseOnceByName) {
    EXPECT_FALSE(Forms::isLoaded(QStringLiteral("frmA")));
    // The first request builds and loads the window; later requests return the same pointer
    // without loading again.
    Form* a = Forms::form(QStringLiteral("frmA"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Forms::form(QStringLiteral("frmA")), a);
    EXPECT_EQ(CountingForm::loads.value(QStringLiteral("frmA")), 1);
    // An unregistered name yields nullptr rather than building anything. Showing that name does
    // nothing, which the loaded list below confirms.
    EXPECT_EQ(Forms::form(QStringLiteral("frmMissing")), nullptr);
    Forms::showModal(QStringLiteral("frmMissing"));  // a window not built shows nothing
    EXPECT_EQ(Forms::loadedNames(), QStringList{QStringLiteral("frmA")});
}

TEST_F(FormsTest, ModalShowRunsTheScriptThenUnloads) {
    bool visibleDuringScript = false;
    // A modal script acts in place of the user: showModal runs it while the window is shown, then
    // unloads the window once the script returns.
    Forms::setModalScript(QStringLiteral("frmB"), [&](Form& f) { visibleDuringScript = f.isVisible(); });
    Forms::showModal(QStringLiteral("frmB"));
    EXPECT_TRUE(visibleDuringScript);
    EXPECT_FALSE(Forms::isLoaded(QStringLiteral("frmB")));
    EXPECT_EQ(CountingForm::unloads.value(QStringLiteral("frmB")), 1);
    // Shown again, it is loaded afresh.
    Forms::showModal(QStringLiteral("frmB"));
    EXPECT_EQ(CountingForm::loads.value(QStringLiteral("frmB")), 2);
    EXPECT_EQ(CountingForm::unloads.value(QStringLiteral("frmB")), 2);
}

TEST_F(FormsTest, ClosingInsideTheScriptUnloadsOnce) {
    // The script closes the window itself, and the unload that follows the script must not count a
    // second time.
    Forms::setModalScript(QStringLiteral("frmA"), [](Form& f) { f.close(); });
    Forms::showModal(QStringLiteral("frmA"));
    EXPECT_EQ(CountingForm::unloads.value(QStringLiteral("frmA")), 1);
}

TEST_F(FormsTest, UnloadAllUnloadsEachLoadedWindowOnce) {
    Forms::form(QStringLiteral("frmA"));
    auto* b = static_cast<CountingForm*>(Forms::form(QStringLiteral("frmB")));
    Forms::form(QStringLiteral("frmC"));
    // An unload handler that unloads another window does not unload it twice.
    b->onUnload = [] { Forms::unload(QStringLiteral("frmC")); };
    // Every loaded window except the named one is unloaded. frmB's handler unloads frmC first, so
    // the loop must skip frmC when it reaches it, and frmC's count stays at 1.
    Forms::unloadAll(QStringLiteral("frmA"));
    EXPECT_EQ(CountingForm::unloads.value(QStringLiteral("frmA")), 0);
    EXPECT_EQ(CountingForm::unloads.value(QStringLiteral("frmB")), 1);
    EXPECT_EQ(CountingForm::unloads.value(QStringLiteral("frmC")), 1);
    EXPECT_EQ(Forms::loadedNames(), QStringList{QStringLiteral("frmA")});
}

TEST_F(FormsTest, RealModalShowReturnsWhenTheWindowCloses) {
    // No script is set for frmC, so showModal runs a real modal loop. This timer is queued before
    // the call and closes the active modal window after 50 ms, letting the call return.
    QTimer::singleShot(50, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    Forms::showModal(QStringLiteral("frmC"));
    EXPECT_EQ(CountingForm::unloads.value(QStringLiteral("frmC")), 1);
    EXPECT_FALSE(Forms::isLoaded(QStringLiteral("frmC")));
}

TEST(MessageBoxTest, RealBoxCarriesTitleIconAndPreselectedAnswer) {
    MessageRequest seen;
    QString title;
    // Fires while the box's modal loop runs: it records what the box shows, then presses Return,
    // which activates the default button.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon() == QMessageBox::Question ? MsgIcon::Question : MsgIcon::Error;
        QAbstractButton* no = box->button(QMessageBox::No);
        // Reading the default button is how the preselected answer is observed; pressing Return
        // then returns that same answer, No here.
        seen.preselected = box->defaultButton() == no ? MsgAnswer::No : MsgAnswer::Yes;
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(showMessageBox({QStringLiteral("确认关闭客户端吗？"), MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No}),
              MsgAnswer::No);
    // The title comes from the box code itself; the request does not carry one.
    EXPECT_EQ(title, QStringLiteral("Nuvaro网站专业级防火墙客户端"));
    EXPECT_EQ(seen.text, QStringLiteral("确认关闭客户端吗？"));
    EXPECT_EQ(seen.icon, MsgIcon::Question);
    EXPECT_EQ(seen.preselected, MsgAnswer::No);
}

TEST(Twips, FifteenToThePixel) {
    // Fifteen twips make one pixel, rounded to nearest: 7/15 is about 0.47 and gives 0, 8/15 is
    // about 0.53 and gives 1, and -600 gives -40. In the rectangle, 9225 and 5205 become 615 and
    // 347.
    EXPECT_EQ(twipsToPixels(15240), 1016);
    EXPECT_EQ(twipsToPixels(1680), 112);
    EXPECT_EQ(twipsToPixels(7), 0);
    EXPECT_EQ(twipsToPixels(8), 1);
    EXPECT_EQ(twipsToPixels(-600), -40);
    EXPECT_EQ(twipsRect(360, 360, 9225, 5205), QRect(24, 24, 615, 347));
}

TEST(BrowserPaneTest, RefusesNegativeSizesAndParsesHeaderLines) {
    // Installs the fake browsers, so createBrowserPane returns a FakeBrowserPane; the next test's
    // static_cast depends on that.
    test::FakeBrowsers browsers;
    QWidget window;
    BrowserPane* pane = createBrowserPane(&window);
    ASSERT_TRUE(pane->moveTwips(0, 1680, 15000, 8000));
    const QRect before = pane->geometryTwips();
    // A negative height or width makes moveTwips return false and leaves the geometry as it was.
    EXPECT_FALSE(pane->moveTwips(0, 1680, 15000, -15));
    EXPECT_FALSE(pane->moveTwips(0, 1680, -1, 100));
    EXPECT_EQ(pane->geometryTwips(), before);

    // Lines are split on CR LF, and each value is trimmed of surrounding blanks. The empty line at
    // the end adds no pair.
    const HeaderList h = BrowserPane::parseHeaderLines(
        QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\nX-Two:  b \r\n\r\n"));
    ASSERT_EQ(h.size(), 2);
    EXPECT_EQ(h[0], qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    EXPECT_EQ(h[1], qMakePair(QByteArray("X-Two"), QByteArray("b")));
}

TEST(BrowserPaneTest, BeforeNavigateSeesOwnAndPageNavigations) {
    test::FakeBrowsers browsers;
    QWidget window;
    auto* pane = static_cast<test::FakeBrowserPane*>(createBrowserPane(&window));
    QStringList asked;
    // The callback may set cancel; here any address containing /del/ is refused.
    pane->setBeforeNavigate([&](const QString& url, bool& cancel) {
        asked << url;
        cancel = url.contains(QStringLiteral("/del/"));
    });
    pane->navigate(QStringLiteral("http://a.test/dir/"));
    pane->navigatePost(QStringLiteral("http://a.test/del/x"), "a=1", QStringLiteral("X: y\r\n"));
    // followLink acts like a link clicked in the page, and it too goes through the callback.
    pane->followLink(QStringLiteral("http://a.test/file/1"));
    // All three requests went through the callback, but the cancelled post never loaded, so only
    // two addresses reached the pane.
    EXPECT_EQ(asked.size(), 3);
    ASSERT_EQ(pane->loaded.size(), 2u);
    EXPECT_EQ(pane->loaded[0].url, QStringLiteral("http://a.test/dir/"));
    EXPECT_EQ(pane->loaded[1].url, QStringLiteral("http://a.test/file/1"));
}

// The failure page carries the address as text, never as markup: it may come
// from a link of a log page, and other panes run scripts.
TEST(BrowserPaneTest, FailurePageShowsTheAddressAsTextAndTheReason) {
    using F = BrowserPane::LoadFailure;
    struct Case {
        F why;
        int code;
        const char* reason;
    } const cases[] = {
        {F::TimedOut, -118, "原因：连接超时：服务器在规定的时间内没有应答。"},
        {F::InvalidAddress, -300, "原因：网址无效：请检查域名是否填写正确。"},
        {F::Other, -312, "原因：打开网页时发生错误（错误代码 -312）。"},
    };
    for (const Case& c : cases) {
        // The address holds markup, an ampersand and a literal %1. The page must escape the first
        // two and keep %1 as written, not treat it as a placeholder.
        const QString page =
            BrowserPane::failurePage(QStringLiteral("http://a.test/<script>alert(1)</script>?a=%1&b"), c.why, c.code);
        // TimedOut and InvalidAddress each have their own reason text; any other failure names its
        // error code, -312 here.
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.reason))) << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("网址：http://a.test/&lt;script&gt;alert(1)&lt;/script&gt;?a=%1&amp;b")))
            << page.toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral("<script"))) << page.toStdString();
    }
}

TEST(CodePage, ConvertsBetweenTextAndGbk) {
    // 中 is D6 D0 in GBK, and plain ASCII passes through as one byte each.
    EXPECT_EQ(textToAnsi(QStringLiteral("a中文b")), QByteArray("a\xD6\xD0\xCE\xC4" "b"));
    // A character GBK lacks becomes "?", like the system conversion.
    EXPECT_EQ(textToAnsi(QStringLiteral("x😀y")), QByteArray("x?y"));
    EXPECT_EQ(textToAnsiCode(QChar(u'a')), 97);
    // The two GBK bytes form a 16-bit value with the lead byte high, read as signed, so 0xD6D0
    // gives -10544.
    EXPECT_EQ(textToAnsiCode(QChar(u'中')), static_cast<int>(static_cast<int16_t>(0xD6D0)));
    EXPECT_EQ(ansiCodeToText(-10544), QStringLiteral("中"));  // 0xD6D0 as a signed 16-bit value
    EXPECT_EQ(ansiCodeToText(97), QStringLiteral("a"));
    // 200 is a lone byte above the ASCII range and -1 is 0xFFFF; neither decodes to a character,
    // so both give no value.
    EXPECT_FALSE(ansiCodeToText(200).has_value());
    EXPECT_FALSE(ansiCodeToText(-1).has_value());  // 0xFFFF
    EXPECT_TRUE(ansiConverterAvailable());
}

TEST(Settings, StoreBySectionAndKeyUnderTheUsersConfiguration) {
    // A missing key returns the default that was passed in.
    EXPECT_EQ(GetSetting(QStringLiteral("vipuserinfo"), QStringLiteral("vipusername"), QStringLiteral("none")),
              QStringLiteral("none"));
    SaveSetting(QStringLiteral("vipuserinfo"), QStringLiteral("vipusername"), QStringLiteral("管理员 admin"));
    // The same key under another section is a separate entry and must not overwrite the first.
    SaveSetting(QStringLiteral("iisview"), QStringLiteral("vipusername"), QStringLiteral("other"));
    EXPECT_EQ(GetSetting(QStringLiteral("vipuserinfo"), QStringLiteral("vipusername")), QStringLiteral("管理员 admin"));
    EXPECT_EQ(GetSetting(QStringLiteral("iisview"), QStringLiteral("vipusername")), QStringLiteral("other"));
    // The file is looked for under XDG_CONFIG_HOME, so this check depends on that variable being
    // set for the test run.
    const QString file = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/kestoval/kestoval.conf");
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

class DataProtectionTest : public ::testing::Test {
protected:
    // Where the protection key is kept; the tests read its mode, then change or delete it.
    static QString keyFile() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/kestoval/user.key");
    }
};

TEST_F(DataProtectionTest, RoundTripsWithoutKeepingTheClearText) {
    const QByteArray secret = QStringLiteral("pass 密码").toUtf8();
    const auto sealed = ProtectData(secret);
    ASSERT_TRUE(sealed.has_value());
    // The sealed bytes must not contain the clear text anywhere.
    EXPECT_FALSE(sealed->contains(secret));
    EXPECT_NE(ProtectData(secret), sealed);  // a fresh nonce each time
    EXPECT_EQ(UnprotectData(*sealed), secret);
    // Empty input seals and opens to empty, not to a missing value.
    EXPECT_EQ(UnprotectData(*ProtectData(QByteArray())), QByteArray());

    struct stat st {};
    // The key file exists after sealing and is readable and writable by its owner only.
    ASSERT_EQ(stat(QFile::encodeName(keyFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataProtectionTest, FailsClosed) {
    const auto sealed = ProtectData("secret");
    ASSERT_TRUE(sealed.has_value());
    QByteArray flipped = *sealed;
    // Flipping one bit near the end of a sealed value must make opening fail rather than return
    // altered text.
    flipped[flipped.size() - 20] = static_cast<char>(flipped[flipped.size() - 20] ^ 1);
    EXPECT_FALSE(UnprotectData(flipped).has_value());
    // A truncated value and text that is not a sealed value at all both fail to open.
    EXPECT_FALSE(UnprotectData(sealed->left(10)).has_value());
    EXPECT_FALSE(UnprotectData("97,98,99,").has_value());

    // A key that others may read is not trusted.
    const QByteArray path = QFile::encodeName(keyFile());
    // Opening is refused while the key file has group or world read bits, and works again once
    // 0600 is restored. The order matters because the same sealed value is reused.
    ASSERT_EQ(chmod(path.constData(), 0644), 0);
    EXPECT_FALSE(UnprotectData(*sealed).has_value());
    ASSERT_EQ(chmod(path.constData(), 0600), 0);
    EXPECT_TRUE(UnprotectData(*sealed).has_value());

    // Another key (another account's) cannot open it.
    ASSERT_TRUE(QFile::remove(keyFile()));
    // With the key gone, opening fails. Sealing again makes a new key, and the new key still
    // cannot open the older value.
    EXPECT_FALSE(UnprotectData(*sealed).has_value());
    ASSERT_TRUE(ProtectData("x").has_value());
    EXPECT_FALSE(UnprotectData(*sealed).has_value());
}

// A listener whose accept queue is full: further connections hang in their
// handshake, as towards a host that drops them.
class FullListener {
public:
    // Binding port 0 lets the system pick a free port, which getsockname reads back. With a
    // backlog of 0, the three non-blocking connects fill the accept queue, and nothing ever
    // accepts them.
    FullListener() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listen_, 0);
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        for (int& fd : fillers_) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        // Gives the filler handshakes time to complete before a test connects.
        QTest::qWait(100);
    }
    ~FullListener() {
        // The fillers are closed before the listener.
        for (int fd : fillers_) close(fd);
        close(listen_);
    }
    int port() const { return port_; }

private:
    int listen_ = -1;
    int port_ = 0;
    // Three connections fill a backlog of 0; each slot holds a socket descriptor, or -1 before it
    // is opened.
    int fillers_[3] = {-1, -1, -1};
};

TEST(CurlHttp, EachPhaseEndsWithinItsOwnTimeOut) {
    FullListener full;
    test::TinyHttpServer silent;
    test::TinyHttpServer::Answer never;
    never.never = true;
    silent.setAnswer(never);
    // Each case sets its own phase's limit to 300 ms and leaves every other limit at 3000 ms. A
    // send that ends near 300 ms therefore shows that the phase's own limit stopped it.
    struct Case {
        const char* name;
        QString url;
        int connectMs;
        int receiveMs;
        int bound;  // the phase's own limit
    } const cases[] = {
        {"connect", QStringLiteral("http://127.0.0.1:%1/").arg(full.port()), 300, 3000, 300},
        {"receive", silent.url(QStringLiteral("/")), 3000, 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpError error;
        auto http = createCurlHttpObject(error);
        ASSERT_TRUE(http);
        ASSERT_TRUE(http->open("GET", c.url, error));
        // As the cases pass them, the second value is the connect limit and the fourth the receive
        // limit.
        http->setTimeouts(3000, c.connectMs, 3000, c.receiveMs);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(http->send({}, error));
        const qint64 took = clock.elapsed();
        // The accepted window is 300 to 700 ms: at least the phase's limit, and well under the
        // 3000 ms of the other limits.
        EXPECT_GE(took, c.bound);
        EXPECT_LT(took, c.bound + 400);
        // A stalled connect and a silent server both report the same error number, 28.
        EXPECT_EQ(error.number, 28) << error.description.toStdString();
    }
}

TEST(Shell, OpensOnlyValidWebAddressesAsOneArgument) {
    test::FakeDesktop desktop;
    // Only http and https addresses with a host and no blanks open, with the scheme in any letter
    // case. File and javascript addresses, a bare scheme, text with no scheme and the empty string
    // are refused.
    struct Case {
        const char* address;
        bool opened;
    } const cases[] = {
        {"https://www.example.com/iis.asp?from-380-client-2008-03-07%2014:05:09", true},
        {"http://127.0.0.1:8080/a b", false},
        {"HTTP://example.com/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"example.com; rm -rf /", false},
        {"", false},
    };
    for (const auto& c : cases) {
        desktop.opened.clear();
        EXPECT_EQ(OpenWebAddress(QString::fromLatin1(c.address)), c.opened) << c.address;
        // An accepted address reaches the desktop exactly once, as one entry; a refused one never
        // reaches it.
        EXPECT_EQ(desktop.opened.size(), c.opened ? 1u : 0u) << c.address;
    }
}

TEST(Components, PathsAndPresence) {
    EXPECT_EQ(ComponentPath(QStringLiteral("/usr/lib/qt6/libexec/"), QStringLiteral("QtWebEngineProcess")),
              QStringLiteral("/usr/lib/qt6/libexec/QtWebEngineProcess"));
    // Doubled slashes are collapsed, and one slash joins the directory and the name.
    EXPECT_EQ(ComponentPath(QStringLiteral("/a//b"), QStringLiteral("c")), QStringLiteral("/a/b/c"));

    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("present.pak"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral(".hidden.pak"))).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir(QStringLiteral("adir.pak"));
    // Only a regular, non-hidden file counts, and the directory may end with a slash or not.
    EXPECT_TRUE(ComponentPresent({dir.path() + QLatin1Char('/'), QStringLiteral("present.pak"), {}}));
    EXPECT_FALSE(ComponentPresent({dir.path(), QStringLiteral(".hidden.pak"), {}}));
    EXPECT_FALSE(ComponentPresent({dir.path(), QStringLiteral("adir.pak"), {}}));
    EXPECT_FALSE(ComponentPresent({dir.path(), QStringLiteral("absent.pak"), {}}));
    // With no directory given, the probe function decides; a probe returning false means absent.
    EXPECT_FALSE(ComponentPresent({{}, QStringLiteral("probe"), [] { return false; }}));

    // This build's own components are installed here.
    const auto real = runtimeComponents();
    // The component list for this build must be known, and each entry in it must be found.
    ASSERT_TRUE(real.has_value());
    for (const auto& c : *real) EXPECT_TRUE(ComponentPresent(c)) << c.name.toStdString();
}

}  // namespace
}  // namespace velomin::platform
