// TXls2_4RecordLoader: a raw BIFF2, BIFF3 or BIFF4 worksheet (no compound
// file): one sheet, no globals section, its fonts, formats, XFs and names in
// the sheet's own record sequence. Every record is turned into its BIFF8
// form and filed through the dispatcher like a BIFF8 one.
#pragma once

#include <functional>
#include <memory>

#include "spreadsheet/xls/older_biff_loader.h"

namespace kestrane {

// The raw stream as the record cursor reads it: exact reads (a short one
// raises EStreamReadError), forward-only skips.
class TRawBiffStream final : public IBiffStream {
 public:
  explicit TRawBiffStream(TStream& stream);
  void Read(uint8_t* buffer, int64_t count) override;
  void SkipTo(int64_t target) override;
  int64_t Position() const override { return position_; }
  bool Eof(int64_t n) const override { return position_ + n >= size_; }

 private:
  TStream& stream_;
  int64_t size_;
  int64_t position_;
};

// Holds the raw stream so that it exists before the loader's cursor.
struct TRawBiffStreamHolder {
  explicit TRawBiffStreamHolder(TStream& stream) : Raw(stream) {}
  TRawBiffStream Raw;
};

class TXls2_4RecordLoader final : private TRawBiffStreamHolder, public TOlderBiffLoader {
 public:
  // Reads the first record of stream (at its current position) and tells
  // whether it is the BOF of a worksheet of BIFF2, BIFF3, BIFF4, or a later
  // version stored without a container. The stream is left where it was.
  static bool DetectFormat(TStream& stream, int32_t& version);

  // stream: at the BOF DetectFormat accepted; it stays the caller's.
  TXls2_4RecordLoader(TStream& stream, int32_t version, TWorkbookGlobals& globals,
                      const TEncoding* forcedEncoding = nullptr, std::function<void()> checkCancel = {});

  bool HasGlobalsSection() const override { return false; }
  // The first header reads as a BOF of id 0x0809, whatever the version.
  void ReadHeader() override;
  TRecordPtr<TBOFRecord> ReadBOF() override;
  void LoadRecord(TRCX* rcx, bool isGlobals) override;
  void SeekToSheet(int32_t) override;
  // Default records, unique XFs; the load-time names go.
  void AfterLoadGlobals(TWorkbook& workbook) override;

  // BIFF2 XF data (4 bytes) in the 16-byte BIFF5 layout.
  static TBytes ConvertBiff2XF(TByteSpan data, bool style, bool plain);
  // BIFF3 (0x0243) or BIFF4 (0x0443) XF data (12 bytes) in the BIFF5 layout.
  static TBytes ConvertBiff34XF(TByteSpan data, bool biff4);

 private:
  // Column and XF of a BIFF2 cell: the XF is the attribute byte's low six
  // bits (63: the last IXFE), shifted by the two XFs the first XF adds.
  void ReadBiff2CellAddress(TRCX& rcx, const TBytes& data) const;
  void AddBiff2XF(TByteSpan data);
  void ConvertBiff2Name(TByteSpan data);
  void ConvertBiff34Name(TByteSpan data);

  bool firstHeader_ = true;
  bool firstBiff2XF_ = true;
  int32_t formatCount_ = 0;
  int32_t ixfe_ = 0;
  int32_t lastFont_ = -1;  // the BIFF2 FONT just read, for a FONTCOLOR after it
};

// The older loaders as the BIFF container attempt asks for them: a BIFF5/7
// "Book" stream (ole given) or a raw BIFF2-4 worksheet (ole null), whose one
// sheet is declared under the file's name.
std::function<std::unique_ptr<TBaseRecordLoader>(TOle2File*, TStream&, TWorkbookGlobals&)> MakeOlderBiffLoaderFactory(
    std::function<void()> checkCancel);

}  // namespace kestrane
