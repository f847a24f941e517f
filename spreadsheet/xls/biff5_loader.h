// TXls95RecordLoader: the BIFF5/7 workbook stream ("Book") of a compound
// file. Text is 8-bit in the workbook's code page, or in the code page the
// character set of a cell's font implies; every record is turned into its
// BIFF8 form and filed through the dispatcher like a BIFF8 one.
#pragma once

#include <functional>
#include <memory>

#include "spreadsheet/xls/older_biff_loader.h"

namespace kestrane {

class TOle2File;

class TXls95RecordLoader final : public TOlderBiffLoader {
 public:
  // stream: positioned on the "Book" stream; it stays the caller's.
  // forcedEncoding: the caller's encoding for all 8-bit text (CODEPAGE
  // records then change nothing), or null.
  TXls95RecordLoader(TOle2File& stream, TWorkbookGlobals& globals, const TEncoding* forcedEncoding = nullptr,
                     std::function<void()> checkCancel = {}, bool tolerantFormats = false);

  TRecordPtr<TBOFRecord> ReadBOF() override;
  void LoadRecord(TRCX* rcx, bool isGlobals) override;
  void SeekToSheet(int32_t n) override;

  // The encoding of a cell's text: the code page of its font's character
  // set, else the workbook's. xfOffset: where the file XF index lies.
  const TEncoding* CellEncoding(TByteSpan data, size_t xfOffset);

 private:
  TBytes ConvertRString(TByteSpan data, const TEncoding* encoding) const;

  TOle2File& ole_;
  bool tolerantFormats_;
  // One cached cell encoding: consecutive cells of one character set share it.
  int cachedCodePage_ = -1;
  std::unique_ptr<TEncoding> cachedEncoding_;
};

}  // namespace kestrane
