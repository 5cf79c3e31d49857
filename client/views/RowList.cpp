/*
 * Backs the row list with three parts: a flat table model of text rows, a proxy that sorts by
 * case-insensitive text, and a table view that drives the proxy from header clicks. Rows and
 * columns live only in RowListModel. The view always shows them through RowListSortModel, so a
 * view row number must be mapped to its source row before reading texts, as shownRow does. Column
 * widths are set when the columns are set, from the design width and, for fixed-format columns,
 * from the measured widest value.
 */
#include "views/RowList.h"

#include "platform/Twips.h"

#include <QHeaderView>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QtMath>
#include <QStyle>

#include <algorithm>

namespace velomin::views {

void RowListModel::setColumns(const QList<RowListColumn>& columns) {
    // A column change resets the whole model, which drops the selection and returns header
    // sections to default widths. RowListView::setColumns sizes them again afterwards.
    beginResetModel();
    columns_ = columns;
    endResetModel();
}

void RowListModel::clear() {
    // Nothing to reset when the list is already empty, so no signals are sent.
    if (rows_.isEmpty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void RowListModel::appendRows(const QList<QStringList>& rows) {
    if (rows.isEmpty()) return;
    // Rows always go to the end: with 5 rows held and 3 added, rows 5 to 7 are announced.
    beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size() + rows.size() - 1));
    rows_.append(rows);
    endInsertRows();
}

int RowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int RowListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= columns_.size()) return {};
    switch (role) {
        case Qt::DisplayRole: {
            const QStringList& row = rows_.at(index.row());
            return index.column() < row.size() ? row.at(index.column()) : QString();
        }
        case Qt::TextAlignmentRole:
            // Horizontal alignment comes from the column and vertical centring is always added.
            // The flags are returned as an int.
            return int(columns_.at(index.column()).alignment | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant RowListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) return {};
    switch (role) {
        case Qt::DisplayRole: return columns_.at(section).title;
        case Qt::TextAlignmentRole:
            return int(columns_.at(section).alignment | Qt::AlignVCenter);
        default: return {};
    }
}

RowListSortModel::RowListSortModel(QObject* parent) : QSortFilterProxyModel(parent) {
    // With dynamic sorting, the proxy re-sorts when the source changes, so rows appended after a
    // sort() follow the current key and order.
    setDynamicSortFilter(true);
}

bool RowListSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Compares display texts only, so "10" sorts before "9".
    return QString::compare(left.data().toString(), right.data().toString(), Qt::CaseInsensitive) < 0;
}

RowListView::RowListView(QWidget* parent)
    : QTableView(parent), rows_(new RowListModel(this)), sorter_(new RowListSortModel(this)) {
    sorter_->setSourceModel(rows_);
    setModel(sorter_);
    // Report view with whole rows selected and grid lines between the cells.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // Row height is the font's height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &RowListView::sortByColumnClick);
}

int RowListView::columnWidth(const RowListColumn& column) const {
    const int designed = platform::twipsToPixels(column.widthTwips);
    // Without a full value, the design width is used unchanged.
    if (column.fullValue.isEmpty()) return designed;
    // Fractional advances, as the list lays out its texts.
    const QFontMetricsF metrics(font());
    QChar widestDigit = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widestDigit)) widestDigit = d;
    QString widest = column.fullValue;
    for (QChar& c : widest)
        if (c.isDigit()) c = widestDigit;
    // The item view's text margin on both sides, and the grid line.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
    return std::max(designed, qCeil(metrics.horizontalAdvance(widest)) + margins);
}

void RowListView::setColumns(const QList<RowListColumn>& columns) {
    rows_->setColumns(columns);
    for (int i = 0; i < columns.size(); ++i) horizontalHeader()->resizeSection(i, columnWidth(columns.at(i)));
}

void RowListView::sortByColumnClick(int column) {
    // Clicks outside the current columns are ignored. The order flips before sorting, so from the
    // initial ascending value the first click sorts descending, and a click on a different column
    // flips it too.
    if (column < 0 || column >= rows_->columnCount()) return;
    order_ = order_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortKey_ = column;
    sorted_ = true;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, order_);
    sorter_->sort(column, order_);
}

QStringList RowListView::shownRow(int viewRow) const {
    // Maps a view row through the proxy. A row out of range gives an invalid index and so an empty
    // list.
    const QModelIndex source = sorter_->mapToSource(sorter_->index(viewRow, 0));
    return source.isValid() ? rows_->rowTexts(source.row()) : QStringList();
}

QStringList RowListView::selectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty()) return {};
    // With single selection the first selected row is the only one. Its number is in view order
    // and is mapped like any shown row.
    return shownRow(selected.first().row());
}

void RowListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first, so the selection already reflects the clicked row when the
    // signal is emitted. The signal fires for any double click, on a row or not.
    QTableView::mouseDoubleClickEvent(event);
    Q_EMIT listDoubleClicked();
}

}  // namespace velomin::views
