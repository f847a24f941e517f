/*
 * Chooses the loader for a stream. If it is not a compound file, the older-loader factory is tried
 * on the raw data. Otherwise a "Workbook" or "Book" stream is looked up, at the root first and
 * then deeper. A BIFF8 workbook goes to TXlsRecordLoader and a BIFF5/7 "Book" to the older loader.
 * When no workbook stream is found, or a raw stream loads nothing, the stream's position is
 * restored before false is returned.
 */
#include "spreadsheet/xls/biff_container_attempt.h"

#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xls/biff2_loader.h"
#include "spreadsheet/xls/ole2_file.h"
#include "spreadsheet/xls/record_loader.h"

namespace kestrane {

bool TBiffContainerAttempt::IsBiff8BookStream(TOle2File& ole) {
  int64_t start = ole.Position();
  uint8_t head[8];
  ole.Read(head, 8);
  // Restored so that the loader starts reading at the BOF itself.
  ole.SetPosition(start);
  auto word = [&](int at) { return head[at] | (head[at + 1] << 8); };
  // Checks BOF id 0x0809, BIFF version 0x0600 at offset 4, and section type 0x0005 at offset 6.
  return word(0) == 0x0809 && word(4) == 0x0600 && word(6) == 0x0005;
}

bool TBiffContainerAttempt::TryLoad(TXlsFile& file, TStream& stream, bool detecting) {
  const uint64_t start = stream.Position();
  std::unique_ptr<TOle2File> ole = TOle2File::CreateOrDetect(stream, detecting);
  if (ole->NotOle2()) {
    bool loaded = false;
    if (olderLoader_)
      loaded = file.RunBinaryLoad([&](TWorkbookGlobals& globals) { return olderLoader_(nullptr, stream, globals); });
    // The raw attempt can fail after reading, so the next format attempt needs the original
    // position back.
    if (!loaded) stream.SetPosition(start);
    return loaded;
  }
  // The file's own workbook lies directly under the root; an embedded
  // workbook object holds its own "Workbook" deeper down.
  bool biff8 = true;
  if (!ole->FindRootStream(u"Workbook")) {
    if (ole->FindRootStream(u"Book")) {
      biff8 = IsBiff8BookStream(*ole);
    } else if (!ole->FindStream(u"Workbook", true)) {
      if (!ole->FindStream(u"Book", detecting)) {
        stream.SetPosition(start);
        return false;
      }
      biff8 = IsBiff8BookStream(*ole);
    }
  }
  if (!biff8) {
    // A BIFF5/7 workbook needs the older loader.
    if (!olderLoader_) RaiseXlsAdapterError(16);
    return file.RunBinaryLoad([&](TWorkbookGlobals& globals) { return olderLoader_(ole.get(), stream, globals); });
  }
  return file.RunBinaryLoad([&](TWorkbookGlobals& globals) -> std::unique_ptr<TBaseRecordLoader> {
    // Each load gets its own empty TEncryptionData, to be filled if a FILEPASS record appears.
    return std::make_unique<TXlsRecordLoader>(*ole, globals, std::make_unique<TEncryptionData>(), checkCancel_);
  });
}

std::shared_ptr<IFormatAttempt> MakeBiffContainerAttempt(std::function<void()> checkCancel) {
  return std::make_shared<TBiffContainerAttempt>(checkCancel, MakeOlderBiffLoaderFactory(checkCancel));
}

}  // namespace kestrane
