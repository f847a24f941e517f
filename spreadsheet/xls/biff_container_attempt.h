// The file object's first format attempt: a compound file with a "Workbook"
// or "Book" stream (or, through a loader given later, a raw BIFF2-4 stream).
// A BIFF8 workbook stream is read by the BIFF8 loader.
#pragma once

#include <functional>
#include <memory>

#include "spreadsheet/model/format_attempt.h"
#include "spreadsheet/model/record_loader.h"

namespace kestrane {

class TOle2File;
class TWorkbookGlobals;

class TBiffContainerAttempt final : public IFormatAttempt {
 public:
  // Makes the loader of an older stream: a BIFF5/7 "Book" stream (ole set)
  // or raw BIFF2-4 data (ole null, stream at its start); null when the data
  // is not its format.
  using TLoaderFactory =
      std::function<std::unique_ptr<TBaseRecordLoader>(TOle2File* ole, TStream& stream, TWorkbookGlobals& globals)>;

  // checkCancel runs every few thousand records and throws to stop.
  explicit TBiffContainerAttempt(std::function<void()> checkCancel = {}, TLoaderFactory olderLoader = {})
      : checkCancel_(std::move(checkCancel)), olderLoader_(std::move(olderLoader)) {}

  TFormatAttemptKind Kind() const override { return TFormatAttemptKind::BiffContainer; }
  bool TryLoad(TXlsFile& file, TStream& stream, bool detecting) override;

  // A "Book" stream that starts with a BIFF8 globals BOF. Shorter than 8
  // bytes: XlsErr 13.
  static bool IsBiff8BookStream(TOle2File& ole);

 private:
  std::function<void()> checkCancel_;
  TLoaderFactory olderLoader_;
};

// The attempt the getter hands to the file object.
std::shared_ptr<IFormatAttempt> MakeBiffContainerAttempt(std::function<void()> checkCancel = {});

}  // namespace kestrane
