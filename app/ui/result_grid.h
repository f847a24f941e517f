// The result grid: one row per found file, a mark in the first column,
// sorting by any column on a header click.
#pragma once

#include <QTableWidget>
#include <vector>

#include "app/result_list.h"

namespace kestrane {

class TResultGrid : public QTableWidget {
  Q_OBJECT

 public:
  explicit TResultGrid(QWidget* parent = nullptr);

  void AppendRow(const TResultRow& row);
  void AppendRows(const std::vector<TResultRow>& rows);
  TResultRow Row(int row) const;
  std::vector<TResultRow> Rows() const;
  void SetRows(const std::vector<TResultRow>& rows);
  void ClearRows();
  // The path column gives the real path, though it shows U+FFFD for bytes
  // of a name that are not UTF-8.
  QString Cell(int row, int column) const;
  void SetCell(int row, int column, const QString& text);
  bool IsMarked(int row) const;

  // Header click: ascending first, then alternating on the same column.
  void HeaderClick(int column);
  int SortColumnIndex() const { return sortColumnIndex_; }
  bool SortAscending() const { return sortAscending_; }

 private:
  void FillRow(int row, const TResultRow& cells);

  int sortColumnIndex_ = -1;
  bool sortAscending_ = false;
};

}  // namespace kestrane
