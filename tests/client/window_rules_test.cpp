// Rules that every window keeps: how it closes, the size of the fixed
// dialogs, and lists and labels that show their whole text.
#include "core/AppState.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "platform/Twips.h"
#include "views/FormNames.h"
#include "views/RowList.h"
#include "views/Windows.h"

#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace velomin {
namespace {

using namespace Qt::StringLiterals;
using platform::Form;
using platform::Forms;
using platform::twipsToPixels;
using test::control;

class WindowRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::services().quit = [] {};
        // Every component present: the main window's load shows no hint.
        desktop.components = QList<platform::Component>{{{}, u"all"_s, [] { return true; }}};
        // Member sites that refuse at once: loads that fetch fail quickly.
        const QString closed = u"http://127.0.0.1:%1"_s.arg(test::TinyHttpServer::closedPort());
        SetSiteBases({closed, closed, closed});
    }
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    // Each window afresh, as the program starts.
    Form* open(const QString& name) {
        Forms::reset();
        ResetAppState();
        views::RegisterForms();
        Form* w = Forms::form(name);
        if (w) w->show();
        boxes.clear();
        return w;
    }

    test::ScopedServices restore;
    test::FakeBrowsers browsers;
    test::FakeDesktop desktop;
    test::MessageJournal boxes;
};

// Every window closes by its close button, asking first where it asks, and
// by its title bar without a question; Escape closes none of them, wherever
// the focus is.
TEST_F(WindowRulesTest, WindowsCloseOnlyByTheirOwnWays) {
    const QString kCloseWindow = u"确定关闭当前窗口吗？"_s;
    struct Case {
        const QString& window;
        const char* closeButton;
        QString question;  // empty: closes at once
    } const cases[] = {
        {formname::frmqivKeyWordClient, "cmdExit", u"确认关闭客户端吗？"_s},
        {formname::frmFileMsg, "cmdSetupMsg", {}},
        {formname::frmVipUserLogin, "cmdExit", {}},
        {formname::frmKeySet, "cmdExit", u"确认关闭窗口吗？"_s},
        {formname::frmShowUserInfo, "cmdExit", {}},
        {formname::frmViewIIsLogin, "cmdExit", {}},
        {formname::frmViewApacheLogUserLogin, "cmdExit", {}},
        {formname::frmViewIIsLogUserLogin, "cmdExit", {}},
        {formname::frmDynIpUserLogin, "cmdExit", {}},
        {formname::frmViewIIs, "cmdExit", kCloseWindow},
        {formname::frmViewApacheLog, "cmdExit", kCloseWindow},
        {formname::frmApacheLogView, "cmdExit", kCloseWindow},
        {formname::frmViewIIsLog, "cmdExit", kCloseWindow},
        {formname::frmBatchSerLog, "cmdExit", kCloseWindow},
        {formname::frmDynIpView, "cmdExit", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.toStdString());
        Form* w = open(c.window);
        ASSERT_NE(w, nullptr);

        QList<QWidget*> targets{w};
        if (auto* box = w->findChild<QLineEdit*>()) targets << box;
        for (QWidget* target : targets) {
            QTest::keyClick(target, Qt::Key_Escape);
            EXPECT_TRUE(Forms::isLoaded(c.window) && w->isVisible()) << "Escape on " << target->objectName().toStdString();
        }
        EXPECT_TRUE(boxes.boxes().empty());

        if (!c.question.isEmpty()) {
            boxes.answer(platform::MsgAnswer::No);
            test::click(w, c.closeButton);
            ASSERT_EQ(boxes.boxes().size(), 1u);
            EXPECT_EQ(boxes.boxes()[0].text, c.question);
            EXPECT_TRUE(Forms::isLoaded(c.window)) << "answered No";
            boxes.clear();
            w->close();  // the title bar
        } else {
            test::click(w, c.closeButton);
        }
        EXPECT_FALSE(Forms::isLoaded(c.window));
        EXPECT_TRUE(boxes.boxes().empty());
    }
}

// Fixed borders: the size as designed, which the user cannot change. The box
// labels in their font, each wide enough for its text.
TEST_F(WindowRulesTest, ServerLoginDialogsHaveAFixedSizeAndWholeLabels) {
    struct Case {
        const QString& dialog;
        int widthTwips;
        int heightTwips;
        QList<const char*> labels;
    } const cases[] = {
        {formname::frmViewIIsLogin, 12210, 6390, {"Label1", "Label2", "Label4", "Label3"}},
        {formname::frmViewApacheLogUserLogin, 11925, 6375, {"Label1", "Label2", "Label3"}},
        {formname::frmViewIIsLogUserLogin, 11910, 7725, {"Label1", "Label2", "Label3"}},
        {formname::frmDynIpUserLogin, 11940, 7755, {"Label1", "Label2", "Label3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog.toStdString());
        Form* d = open(c.dialog);
        ASSERT_NE(d, nullptr);
        const QSize designed(twipsToPixels(c.widthTwips), twipsToPixels(c.heightTwips));
        EXPECT_EQ(d->size(), designed);
        EXPECT_EQ(d->minimumSize(), designed);
        EXPECT_EQ(d->maximumSize(), designed);
        for (const char* name : c.labels) {
            const QLabel& label = control<QLabel>(d, name);
            EXPECT_EQ(label.font().families().value(0), u"宋体"_s) << name;
            EXPECT_EQ(label.font().pointSizeF(), 12.0) << name;
            EXPECT_LE(label.sizeHint().width(), label.width()) << name << ": " << label.text().toStdString();
        }
    }
}

// Columns keep at least their designed width and show a whole value of a
// fixed format (the time with its seconds) in the font in use.
TEST_F(WindowRulesTest, ListColumnsShowWholeValues) {
    const QStringList kLiveRow{u"0001"_s, u"2026-12-14 20:34:56"_s, u"255.255.255.255"_s, u"POST"_s,
                               u"http://www.example.com/a.asp"_s, u"9999999 ms"_s, u"执行完成"_s};
    struct Case {
        const QString& window;
        const char* list;
        QList<int> widthsTwips;
        QStringList row;
        QList<int> fixedFormats;
    } const cases[] = {
        {formname::frmViewApacheLog, "lvwViewIIsLog", {600, 2000, 1600, 600, 8000, 1118, 1180}, kLiveRow, {0, 1, 2, 5}},
        {formname::frmViewIIs, "lvwViewIIsLog", {600, 2000, 1600, 600, 8000, 1118, 1000}, kLiveRow, {0, 1, 2, 5}},
        {formname::frmDynIpView,
         "lvwDynIpView",
         {600, 2000, 1500, 2000, 2000, 2000, 8000},
         {u"0001"_s, u"2026-12-14 20:34:56"_s, u"255.255.255.255"_s, u"www.example.com"_s, u"木马"_s,
          u"木马代码拦截"_s, u"http://www.example.com/a.asp?x=1"_s},
         {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.toStdString());
        Form* w = open(c.window);
        ASSERT_NE(w, nullptr);
        auto& list = control<views::RowListView>(w, c.list);
        list.rows()->appendRows({c.row});
        ASSERT_EQ(list.model()->columnCount(), c.widthsTwips.size());
        for (int col = 0; col < c.widthsTwips.size(); ++col) {
            const int width = list.horizontalHeader()->sectionSize(col);
            EXPECT_GE(width, twipsToPixels(c.widthsTwips[col])) << "column " << col;
            // What the list itself needs to show the cell unshortened.
            if (c.fixedFormats.contains(col)) {
                EXPECT_GE(width, static_cast<QAbstractItemView&>(list).sizeHintForColumn(col))
                    << "column " << col << ": " << c.row[col].toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace velomin
