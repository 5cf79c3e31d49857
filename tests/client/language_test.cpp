// The program's language: Qt's standard texts and the browser engine in
// simplified Chinese (the test program starts the engine as Velomin does).
#include "platform/BrowserPane.h"
#include "platform/Language.h"
#include "platform/MessageBox.h"

#include "support/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineView>

#include <functional>

namespace velomin::platform {
namespace {

// A button's text as shown, without its keyboard mnemonic.
QString shown(const QAbstractButton* button) {
    if (!button) return QStringLiteral("(no button)");
    QString t = button->text();
    t.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
    return t;
}

TEST(Language, MessageBoxButtonsReadChinese) {
    ASSERT_TRUE(installChineseTranslations());
    struct Case {
        MsgButtons buttons;
        MsgAnswer preselected;
        QMap<QMessageBox::StandardButton, QString> texts;
    } const cases[] = {
        {MsgButtons::YesNo, MsgAnswer::No, {{QMessageBox::Yes, QStringLiteral("是")}, {QMessageBox::No, QStringLiteral("否")}}},
        {MsgButtons::Ok, MsgAnswer::Ok, {{QMessageBox::Ok, QStringLiteral("确定")}}},
    };
    for (const auto& c : cases) {
        QMap<QMessageBox::StandardButton, QString> seen;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            for (QAbstractButton* b : box->buttons()) seen.insert(box->standardButton(b), shown(b));
            box->done(0);
        });
        showMessageBox({QStringLiteral("确认关闭客户端吗？"), MsgIcon::Question, c.buttons, c.preselected});
        EXPECT_EQ(seen, c.texts);
    }
    // The standard Cancel button, which the program's own boxes do not use.
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel);
    EXPECT_EQ(shown(box.button(QMessageBox::Cancel)), QStringLiteral("取消"));
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Sites are asked for Chinese pages, and a site that cannot be reached is
// reported in Chinese.
TEST(Language, BrowserEngineSpeaksChinese) {
    test::TinyHttpServer server;
    server.setAnswer({200, "<html><body>ok</body></html>"});
    QWidget window;
    window.resize(400, 300);
    BrowserPane* pane = createWebEnginePane(&window);
    window.show();
    pane->navigate(server.url(QStringLiteral("/page.asp?s=0.5")));
    ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 30000));
    EXPECT_EQ(server.requests().front().header("Accept-Language"), "zh-CN");

    auto* view = qobject_cast<QWebEngineView*>(pane->widget());
    ASSERT_TRUE(view);
    bool finished = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&] { finished = true; });
    pane->navigate(QStringLiteral("http://127.0.0.1:%1/").arg(test::TinyHttpServer::closedPort()));
    ASSERT_TRUE(waitFor([&] { return finished; }, 30000));
    QString text;
    bool got = false;
    // The pane's failure page fills in after the load has finished.
    ASSERT_TRUE(waitFor(
        [&] {
            view->page()->toPlainText([&](const QString& t) {
                text = t;
                got = true;
            });
            waitFor([&] { return got; }, 1000);
            got = false;
            return text.contains(QStringLiteral("无法打开网页"));
        },
        10000))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("127.0.0.1"))) << text.toStdString();
}

}  // namespace
}  // namespace velomin::platform
