/*
 * A dialog that lists result messages in a four-column table and opens a failed file on
 * double-click. SetMessages splits each message into kind, path and reason and stores the real
 * path beside the shown one. sgCellDblClick reads that path back and hands it to OpenFile, which
 * defaults to the associated program but can be replaced.
 */
#include "app/ui/error_window.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/result_list.h"
#include "app/ui/qt_text.h"
#include "app/ui/shell_ops.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

Terrorform::Terrorform(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("错误记录"));
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
  resize(915, 508);
  sg_ = new QTableWidget(0, 4, this);
  sg_->setObjectName(QStringLiteral("sg"));
  sg_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("消息"),
                                  QStringLiteral("失败的文件（双击打开）"), QStringLiteral("失败原因")});
  QFont headerFont = sg_->horizontalHeader()->font();
  headerFont.setPointSize(14);
  for (int c = 0; c < 4; ++c) {
    sg_->horizontalHeaderItem(c)->setForeground(Qt::blue);
    sg_->horizontalHeaderItem(c)->setFont(headerFont);
  }
  sg_->setColumnWidth(0, 60);
  sg_->setColumnWidth(1, 40);
  sg_->setColumnWidth(2, 450);
  sg_->setColumnWidth(3, 330);
  sg_->verticalHeader()->setVisible(false);
  sg_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg_->setSelectionBehavior(QAbstractItemView::SelectRows);
  Button1_ = new QPushButton(QStringLiteral("关闭"), this);
  Button1_->setObjectName(QStringLiteral("Button1"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sg_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1_);
  layout->addLayout(buttons);
  OpenFile = [](const QString& path) { OpenWithAssociatedProgram(path); };
  connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(sg_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { sgCellDblClick(row); });
}

void Terrorform::SetMessages(const std::vector<std::u16string>& messages) {
  // The new count drops any earlier rows beyond it, and the rows within it are overwritten below.
  sg_->setRowCount(static_cast<int>(messages.size()));
  for (size_t i = 0; i < messages.size(); ++i) {
    TMessageFields f = SplitResultMessage(messages[i]);
    // A name's undecodable bytes show as U+FFFD; the real path opens.
    const QString cells[4] = {QString::number(i + 1), ToQ(f.Kind), ToQ(PathForDisplay(f.Path)), ToQ(f.Reason)};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // The unaltered path is kept in UserRole, so the file that opens is the real one and not its
      // display form.
      if (c == 2) item->setData(Qt::UserRole, ToQ(f.Path));
      sg_->setItem(static_cast<int>(i), c, item);
    }
  }
  // The kind column is narrow: it widens to show its texts whole.
  sg_->resizeColumnToContents(1);
  // Resizing to contents can shrink the column, so the 40 set in the constructor stays the
  // minimum.
  sg_->setColumnWidth(1, std::max(40, sg_->columnWidth(1)));
}

void Terrorform::sgCellDblClick(int row) {
  auto* item = sg_->item(row, 2);
  // A double-click anywhere in a row opens that row's path. Nothing happens when the shown path is
  // empty or OpenFile is unset.
  if (item && !item->text().isEmpty() && OpenFile) OpenFile(item->data(Qt::UserRole).toString());
}

}  // namespace kestrane
