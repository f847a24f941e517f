/*
 * Shows search results as a read-only table with one row per file, built from and read back as
 * TResultRow values that hold one string per column. FillRow is the single writer: it reuses or
 * creates the row's items and stores two columns in a special way. The mark column keeps its
 * "True"/"False" text in the UserRole data next to a check box. The path column shows a
 * displayable form of a name with escaped bytes and keeps the real path in UserRole. Cell reads
 * those roles back, so Row, Rows and SetRows round-trip the original strings, and a header click
 * sorts by rewriting every row.
 */
#include "app/ui/result_grid.h"

#include <QHeaderView>

#include "app/ui/qt_text.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

TResultGrid::TResultGrid(QWidget* parent) : QTableWidget(0, kResultColumnCount, parent) {
  setHorizontalHeaderLabels({QStringLiteral("选择"), QStringLiteral("序号"),
                             QStringLiteral("包含文本的文件（双击可以打开文件）"),
                             QStringLiteral("文件大小"), QStringLiteral("修改时间"),
                             QStringLiteral("创建时间")});
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setVisible(false);
  verticalHeader()->setDefaultSectionSize(24);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  setColumnWidth(kColMark, 40);
  setColumnWidth(kColId, 50);
  setColumnWidth(kColPath, 250);
  setColumnWidth(kColSize, 75);
  setColumnWidth(kColWriteTime, 150);
  setColumnWidth(kColCreateTime, 150);
  // The path column takes the width the others leave, so file names show.
  horizontalHeader()->setSectionResizeMode(kColPath, QHeaderView::Stretch);
  setWordWrap(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TResultGrid::HeaderClick);
  // The mark cell's text follows its check box.
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() != kColMark) return;
    QString text = item->checkState() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
    if (item->data(Qt::UserRole).toString() != text) item->setData(Qt::UserRole, text);
  });
}

// Missing items are created on demand and existing ones are reused. Only the mark column's items
// can be checked by the user, and no item can be edited.
void TResultGrid::FillRow(int row, const TResultRow& cells) {
  for (int c = 0; c < kResultColumnCount; ++c) {
    QString text = ToQ(cells[static_cast<size_t>(c)]);
    auto* item = this->item(row, c);
    if (!item) {
      item = new QTableWidgetItem;
      if (c == kColMark) item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      else item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      setItem(row, c, item);
    }
    if (c == kColMark) {
      item->setData(Qt::UserRole, text);
      // Any text other than exactly "True" leaves the box unchecked. The itemChanged this raises
      // finds UserRole already equal and does nothing more.
      item->setCheckState(text == QStringLiteral("True") ? Qt::Checked : Qt::Unchecked);
    } else if (c == kColPath) {
      // A name that is not UTF-8 shows U+FFFD; the cell keeps the real path.
      const std::u16string& path = cells[kColPath];
      const QString shown = HasEscapedBytes(path) ? ToQ(PathForDisplay(path)) : text;
      item->setText(shown);
      item->setToolTip(shown);
      // A reused item whose path is now plain loses its old real path, or Cell would still return
      // the previous row's path.
      if (shown != text) item->setData(Qt::UserRole, text);
      else if (item->data(Qt::UserRole).isValid()) item->setData(Qt::UserRole, QVariant());
    } else {
      item->setText(text);
    }
  }
}

void TResultGrid::AppendRow(const TResultRow& row) {
  int r = rowCount();
  setRowCount(r + 1);
  FillRow(r, row);
}

void TResultGrid::AppendRows(const std::vector<TResultRow>& rows) {
  int first = rowCount();
  // The table grows once for the whole batch rather than once per row.
  setRowCount(first + static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) FillRow(first + static_cast<int>(i), rows[i]);
}

QString TResultGrid::Cell(int row, int column) const {
  auto* it = item(row, column);
  // A cell with no item reads as an empty string.
  if (!it) return {};
  if (column == kColMark) return it->data(Qt::UserRole).toString();
  if (column == kColPath) {
    const QVariant real = it->data(Qt::UserRole);
    if (real.isValid()) return real.toString();
  }
  return it->text();
}

// Rows out of range are ignored. The new value goes through Row and FillRow, so the mark and path
// rules apply to it; the column itself is not range-checked.
void TResultGrid::SetCell(int row, int column, const QString& text) {
  if (row < 0 || row >= rowCount()) return;
  TResultRow cells = Row(row);
  cells[static_cast<size_t>(column)] = FromQ(text);
  FillRow(row, cells);
}

bool TResultGrid::IsMarked(int row) const { return Cell(row, kColMark) == QStringLiteral("True"); }

TResultRow TResultGrid::Row(int row) const {
  TResultRow cells;
  for (int c = 0; c < kResultColumnCount; ++c) cells[static_cast<size_t>(c)] = FromQ(Cell(row, c));
  return cells;
}

std::vector<TResultRow> TResultGrid::Rows() const {
  std::vector<TResultRow> rows;
  rows.reserve(static_cast<size_t>(rowCount()));
  for (int r = 0; r < rowCount(); ++r) rows.push_back(Row(r));
  return rows;
}

void TResultGrid::SetRows(const std::vector<TResultRow>& rows) {
  setUpdatesEnabled(false);
  // With signals blocked, each setCheckState skips the itemChanged handler, and with updates off
  // the table repaints once at the end.
  blockSignals(true);
  setRowCount(static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) FillRow(static_cast<int>(r), rows[r]);
  blockSignals(false);
  setUpdatesEnabled(true);
}

void TResultGrid::ClearRows() { setRowCount(0); }

// An empty table ignores the click and keeps its sort state. For example, clicking column 3 sorts
// it ascending, a second click sorts it descending, and then clicking column 4 sorts that column
// ascending. Rows are read out in full, sorted by SortResultRows and written back.
void TResultGrid::HeaderClick(int column) {
  if (rowCount() == 0) return;
  sortAscending_ = column != sortColumnIndex_ ? true : !sortAscending_;
  if (sortColumnIndex_ >= 0 && horizontalHeaderItem(sortColumnIndex_))
    horizontalHeaderItem(sortColumnIndex_)->setForeground(QBrush());
  sortColumnIndex_ = column;
  std::vector<TResultRow> rows = Rows();
  SortResultRows(rows, column, sortAscending_);
  SetRows(rows);
  // The sorted column's header is drawn faded.
  if (auto* header = horizontalHeaderItem(column)) header->setForeground(QColor(0, 0, 0, 128));
}

}  // namespace kestrane
