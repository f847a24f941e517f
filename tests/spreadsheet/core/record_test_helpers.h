// Helpers for the record tests: a writer that keeps what it is given, and
// the XlsErr code a call raises.
#pragma once

#include <functional>

#include "spreadsheet/core/base_record.h"

namespace kestrane::testing {

class CollectingWriter : public TBiffDataWriter {
 public:
  void WriteBytes(TByteSpan bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  TBytes bytes_;
};

// The code of the ESheetXlsAdapterException f raises; -1 when it raises none.
inline int XlsCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const ESheetXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

}  // namespace kestrane::testing
