// The file object's package attempt: .xlsx and .xlsm files, and files of
// any extension that are really such packages.
#pragma once

#include "platform/sync.h"
#include "spreadsheet/model/format_attempt.h"
#include "spreadsheet/xlsx/open_xml_reader.h"

namespace kestrane {

class TXlsxFormatAttempt final : public IFormatAttempt {
 public:
  // The cancel token is checked between rows; the probe recognises an
  // encrypted package (the compound-file one unless another is given).
  explicit TXlsxFormatAttempt(CancelToken cancel = {}, const TEncryptedPackageProbe* probe = nullptr);

  TFormatAttemptKind Kind() const override { return TFormatAttemptKind::Package; }
  bool TryLoad(TXlsFile& file, TStream& stream, bool detecting) override;

 private:
  CancelToken cancel_;
  const TEncryptedPackageProbe* probe_;
};

}  // namespace kestrane
