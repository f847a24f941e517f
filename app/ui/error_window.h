// The window listing the messages of the last run, split into their fields.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;

namespace kestrane {

class Terrorform : public QDialog {
  Q_OBJECT

 public:
  explicit Terrorform(QWidget* parent = nullptr);

  void SetMessages(const std::vector<std::u16string>& messages);
  QTableWidget* Grid() const { return sg_; }
  // Opens the file of a row (replaced by tests).
  std::function<void(const QString&)> OpenFile;

  void sgCellDblClick(int row);
  void Button1Click() { close(); }

 private:
  QTableWidget* sg_;
  QPushButton* Button1_;
};

}  // namespace kestrane
