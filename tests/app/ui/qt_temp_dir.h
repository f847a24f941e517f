// The shared test temporary folder, with the QString paths the window tests use.
#pragma once

#include <QDir>
#include <QString>

#include "test_support.h"

namespace kestrane::test {

class QtTempDir : public TempDir {
 public:
  QString path() const { return QString::fromStdString(TempDir::path()); }
  QString filePath(const QString& name) const { return QDir(path()).filePath(name); }
};

}  // namespace kestrane::test
