// The sortable row list of the live monitors and the dynamic IP list: a list
// in report view whose items are rows of texts under titled columns.
//
// - RowListModel holds the rows in the order they were added (the server's).
// - RowListSortModel sorts them by one key column, comparing texts as text
//   (never as numbers), letter case ignored; rows with equal keys keep their
//   order. Once sorted, rows added later take their place by that order.
// - RowListView shows them. A click on a column header sorts by that column
//   and flips the one order of the whole list before it sorts (the first
//   click sorts descending; every further click, on any header, flips again).
//   It reports every double click in its rows' area; the window decides what
//   the selected row means.
// Widths are given in twips, as the windows are designed; a column whose
// values have a fixed format is also wide enough for its widest value in the
// list's font.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTableView>

namespace velomin::views {

struct RowListColumn {
    QString title;
    int widthTwips = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    // A full value of the column's format, such as "2008-03-07 14:05:09";
    // each digit counts as the font's widest. Empty: the width as given.
    QString fullValue = {};
};

// Full values of the formats that the servers' rows share.
inline const QString kFullRowNumber = QStringLiteral("0001");
inline const QString kFullDateTime = QStringLiteral("2008-03-07 14:05:09");
inline const QString kFullIPv4 = QStringLiteral("255.255.255.255");

class RowListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setColumns(const QList<RowListColumn>& columns);
    const QList<RowListColumn>& columns() const { return columns_; }

    void clear();
    // Rows shorter than the columns show empty texts in the rest.
    void appendRows(const QList<QStringList>& rows);
    const QStringList& rowTexts(int row) const { return rows_.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<RowListColumn> columns_;
    QList<QStringList> rows_;
};

class RowListSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit RowListSortModel(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class RowListView : public QTableView {
    Q_OBJECT
public:
    explicit RowListView(QWidget* parent = nullptr);

    RowListModel* rows() const { return rows_; }
    void setColumns(const QList<RowListColumn>& columns);

    // The list control's sort settings: key column, sorted switch, order.
    int sortKey() const { return sortKey_; }
    bool sorted() const { return sorted_; }
    Qt::SortOrder sortOrder() const { return order_; }
    // What a click on a column header does.
    void sortByColumnClick(int column);

    // The texts of the row shown at a place of the list, in view order.
    QStringList shownRow(int viewRow) const;
    // The selected row's texts; empty when no row is selected.
    QStringList selectedRow() const;

Q_SIGNALS:
    void listDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int columnWidth(const RowListColumn& column) const;

    RowListModel* rows_;
    RowListSortModel* sorter_;
    int sortKey_ = 0;
    bool sorted_ = false;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};

}  // namespace velomin::views
