#include "spreadsheet/xlsx/xlsx_format_attempt.h"

#include <algorithm>

#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xlsx/encrypted_package.h"
#include "spreadsheet/xlsx/xlsx_record_loader.h"

namespace kestrane {

TXlsxFormatAttempt::TXlsxFormatAttempt(std::function<void()> checkCancel, const TEncryptedPackageProbe* probe)
    : checkCancel_(std::move(checkCancel)), probe_(probe ? probe : &CompoundFileEncryptionProbe()) {}

bool TXlsxFormatAttempt::TryLoad(TXlsFile& file, TStream& stream, bool detecting) {
  TOpenXmlReader::TOptions options;
  // The file object names the stream only after the load; messages need it now.
  if (const auto* named = dynamic_cast<const TFileStream*>(&stream)) options.FileName = named->FileName();
  options.RecoveryMode = file.RecoveryMode;
  options.Encryption = probe_;
  // No token may outgrow the text the workbook's budget allows.
  options.TokenLimit = static_cast<size_t>(std::max<int64_t>(file.Budget().Limits().TextUnits, 0));
  options.CheckCancel = checkCancel_;
  TOpenXmlReader reader(stream, options);
  if (!reader.IsZipPackage()) {
    if (!detecting) throw ERuntimeError(u"Invalid zip file.");
    return false;
  }
  file.StrictPackage = reader.IsStrict();
  file.RunPackageLoad([&](TWorkbookGlobals& globals) {
    return std::make_unique<TXlsxRecordLoader>(reader, file, globals, checkCancel_);
  });
  return true;
}

}  // namespace kestrane
