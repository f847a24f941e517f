// The format attempts of the file object's open. Each reading library
// (spreadsheet/xls, spreadsheet/xlsx) implements the ones it knows; the
// getter hands them to the file object in the order it tries them. The
// model itself never knows a file format.
#pragma once

#include <memory>
#include <vector>

#include "spreadsheet/core/byte_helpers.h"

namespace kestrane {

class TXlsFile;

enum class TFormatAttemptKind {
  BiffContainer,  // compound file with a Workbook or Book stream, raw BIFF2-4
  Package,        // Office Open XML package
  Pocket,         // Pocket Excel
};

class IFormatAttempt {
 public:
  virtual ~IFormatAttempt() = default;
  virtual TFormatAttemptKind Kind() const = 0;
  // Loads the stream into the file when it recognises the data and returns
  // true. Data it does not recognise gives false; the container and package
  // attempts first set the stream back where it was. With detecting off the
  // attempt raises its own error instead of answering false. Every other
  // failure raises and ends the open.
  virtual bool TryLoad(TXlsFile& file, TStream& stream, bool detecting) = 0;
};

using TFormatAttempts = std::vector<std::shared_ptr<IFormatAttempt>>;

}  // namespace kestrane
