/*
 * Tests the row list view: column widths given in twips, the single sort switch that header clicks
 * drive, sorting of rows added later, and selection with double-click. The fixture builds one view
 * with three columns and four rows in server order. column() reads the rows as shown, after any
 * sorting. clickHeader clicks a section 5 pixels in from its left edge, at mid height of the
 * header.
 */
#include "views/RowList.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

namespace velomin::views {
namespace {
using namespace Qt::StringLiterals;

class RowListTest : public ::testing::Test {
protected:
    RowListTest() {
        // Widths are in twips at fifteen to the pixel: 600 becomes 40 pixels and 1118 becomes 75.
        // Only the time column is right-aligned.
        view.setColumns({{u"序号"_s, 600}, {u"IP"_s, 1600}, {u"执行时间"_s, 1118, Qt::AlignRight}});
        view.resize(400, 300);
        view.rows()->appendRows({{u"0001"_s, u"10.0.0.9"_s, u"     9 ms"_s},
                                 {u"0002"_s, u"10.0.0.10"_s, u"    10 ms"_s},
                                 {u"0003"_s, u"a.example"_s, u"    10 ms"_s},
                                 {u"0004"_s, u"B.example"_s, u"   100 ms"_s}});
    }

    // Reads through shownRow, so the result follows the current sort, not the order in which rows
    // were appended.
    QStringList column(int c) const {
        QStringList texts;
        for (int r = 0; r < view.rows()->rowCount(); ++r) texts << view.shownRow(r).value(c);
        return texts;
    }

    void clickHeader(int c) {
        QHeaderView* header = view.horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(c) + 5, header->height() / 2));
    }

    RowListView view;
};

TEST_F(RowListTest, ColumnsInTwips) {
    EXPECT_EQ(view.horizontalHeader()->sectionSize(0), 40);
    EXPECT_EQ(view.horizontalHeader()->sectionSize(2), 75);
    EXPECT_EQ(view.model()->headerData(2, Qt::Horizontal).toString(), u"执行时间"_s);
    EXPECT_EQ(view.model()->index(0, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(column(0), (QStringList{u"0001"_s, u"0002"_s, u"0003"_s, u"0004"_s})) << "server order until sorted";
}

// The order is one switch of the whole list, flipped by every header click.
TEST_F(RowListTest, HeaderClicksFlipOneOrder) {
    struct Step {
        int column;
        Qt::SortOrder order;
        QStringList shown;  // that column, top to bottom
    } const steps[] = {
        // Texts, not numbers: "10.0.0.10" comes before "10.0.0.9"; case ignored.
        {1, Qt::DescendingOrder, {u"B.example"_s, u"a.example"_s, u"10.0.0.9"_s, u"10.0.0.10"_s}},
        {1, Qt::AscendingOrder, {u"10.0.0.10"_s, u"10.0.0.9"_s, u"a.example"_s, u"B.example"_s}},
        // The padded milliseconds cell sorts by its blanks first.
        {2, Qt::DescendingOrder, {u"   100 ms"_s, u"    10 ms"_s, u"    10 ms"_s, u"     9 ms"_s}},
        {0, Qt::AscendingOrder, {u"0001"_s, u"0002"_s, u"0003"_s, u"0004"_s}},
    };
    // The first click on any column sorts descending, and each later click flips the order
    // whatever column it hits. So clicking column 2 after column 1 was ascending gives descending.
    EXPECT_FALSE(view.sorted());
    for (const Step& s : steps) {
        clickHeader(s.column);
        EXPECT_TRUE(view.sorted());
        EXPECT_EQ(view.sortKey(), s.column);
        EXPECT_EQ(view.sortOrder(), s.order) << "column " << s.column;
        EXPECT_EQ(column(s.column), s.shown) << "column " << s.column;
    }
    // Equal keys keep the server's order in both directions.
    clickHeader(2);
    EXPECT_EQ(column(0).mid(1, 2), (QStringList{u"0002"_s, u"0003"_s}));
    clickHeader(2);
    EXPECT_EQ(column(0).mid(1, 2), (QStringList{u"0002"_s, u"0003"_s}));
}

TEST_F(RowListTest, SortingHoldsForLaterRows) {
    // This is the first sort, so the click gives descending order.
    view.sortByColumnClick(1);  // descending by address
    view.rows()->clear();
    view.rows()->appendRows({{u"0001"_s, u"1.1.1.1"_s}, {u"0002"_s, u"9.9.9.9"_s}, {u"0003"_s, u"5.5.5.5"_s}});
    EXPECT_EQ(column(1), (QStringList{u"9.9.9.9"_s, u"5.5.5.5"_s, u"1.1.1.1"_s}));
    view.rows()->appendRows({{u"0004"_s, u"7.7.7.7"_s}});
    EXPECT_EQ(column(1), (QStringList{u"9.9.9.9"_s, u"7.7.7.7"_s, u"5.5.5.5"_s, u"1.1.1.1"_s}));
}

TEST_F(RowListTest, SelectionAndDoubleClick) {
    QSignalSpy spy(&view, &RowListView::listDoubleClicked);
    view.show();
    EXPECT_TRUE(view.selectedRow().isEmpty());
    // The view is unsorted at first, so this click sorts descending by number.
    view.sortByColumnClick(0);  // descending: row 0004 on top
    const QRect top = view.visualRect(view.model()->index(0, 1));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, top.center());
    EXPECT_EQ(spy.count(), 1);
    // The double-click selects the row and emits the signal once; selectedRow returns every cell
    // of the shown row.
    EXPECT_EQ(view.selectedRow(), (QStringList{u"0004"_s, u"B.example"_s, u"   100 ms"_s}));
    view.rows()->clear();
    // Clearing the rows also clears the selection.
    EXPECT_TRUE(view.selectedRow().isEmpty());
}

}  // namespace
}  // namespace velomin::views
