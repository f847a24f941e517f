// The file object's package attempt: .xlsx and .xlsm files, and files of
// any extension that are really such packages.
#pragma once

#include <functional>

#include "spreadsheet/model/format_attempt.h"
#include "spreadsheet/xlsx/open_xml_reader.h"

namespace kestrane {

class TXlsxFormatAttempt final : public IFormatAttempt {
 public:
  // checkCancel runs between rows and throws to end a cancelled load; the
  // probe recognises an encrypted package (the compound-file one unless
  // another is given).
  explicit TXlsxFormatAttempt(std::function<void()> checkCancel = {}, const TEncryptedPackageProbe* probe = nullptr);

  TFormatAttemptKind Kind() const override { return TFormatAttemptKind::Package; }
  bool TryLoad(TXlsFile& file, TStream& stream, bool detecting) override;

 private:
  std::function<void()> checkCancel_;
  const TEncryptedPackageProbe* probe_;
};

}  // namespace kestrane
