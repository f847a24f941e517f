// BIFF strings and cell-format records from hostile bytes: strings across a
// CONTINUE chain and inside one record, FORMAT records, BIFF8 and BIFF5 XF
// records with their file XF map, XFEXT records, then the default XFs, the
// format values and the XF table writer over whatever was read. Bad data may
// raise the reader's exceptions, never crash, hang or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/locale_profile.h"
#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/xf_record_list.h"

namespace {

using namespace kestrane;

class NullWriter : public TBiffDataWriter {
 public:
  void WriteBytes(TByteSpan bytes) override { total += bytes.size(); }
  size_t total = 0;
};

template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const ERuntimeError&) {
  }
}

// Pieces of the input: each starts with a length byte.
std::vector<TBytes> Pieces(const uint8_t* data, size_t size) {
  std::vector<TBytes> pieces;
  size_t p = 0;
  while (p < size && pieces.size() < 64) {
    const size_t n = std::min<size_t>(data[p], size - p - 1);
    pieces.emplace_back(data + p + 1, data + p + 1 + n);
    p += 1 + n;
  }
  return pieces;
}

void Strings(const std::vector<TBytes>& pieces, uint8_t mode) {
  if (pieces.empty()) return;
  TRecordPtr<TContinueRecord> next;
  for (size_t i = pieces.size(); i-- > 1;) next.reset(new TContinueRecord(0x3C, pieces[i], next));
  TRecordPtr<TxBaseRecord> record(new TxBaseRecord(0xFC, pieces[0], next));
  Guarded([&] {
    TxBaseRecord* at = record.get();
    size_t position = mode & 3;
    // Read strings one after another, as the shared-string table does.
    for (int i = 0; i < 16; ++i) {
      TExcelString s;
      s.LoadFromRecord((mode & 4) ? 1 : 2, at, position, (mode & 8) != 0);
      TBytes out(static_cast<size_t>(s.TotalSize()));
      s.CopyToBytes(out, 0);
    }
  });
  const TBytes& data = pieces[0];
  static const TCodePageEncoding cp1252(1252);
  Guarded([&] {
    std::u16string text;
    int64_t size = 0;
    ReadUnicodeStringAt(mode & 1, data, mode & 3, (mode & 16) != 0, mode, text, size);
  });
  Guarded([&] { (void)Biff8StringByteSize(mode & 1, data, 0, false, 0); });
  Guarded([&] { (void)ReadShortStringAt(mode & 1, data, 0, (mode & 2) ? &cp1252 : nullptr); });
  Guarded([&] { (void)RecordStringToBiff8At(mode & 1, data, mode & 7, (mode & 2) ? &cp1252 : nullptr); });
  Guarded([&] {
    TFormatRecordList formats;
    formats.AddFormat(TFormatRecord::CreateFromData(data));
    formats.AddFormat(TFormatRecord::CreateFromFileData(static_cast<TFormatLayout>(mode % 4), data, mode, nullptr,
                                                        (mode & 32) != 0, u"fuzz"));
    (void)formats.GetFormatCode(mode);
  });
}

void Formats(const std::vector<TBytes>& pieces, uint8_t mode) {
  TWorkbookFormats wb;
  if (mode & 32) wb.Fonts.FindOrAdd(TFontRecord());
  TBiff8XFMap map(wb.StyleXFs, wb.CellXFs);
  std::vector<TByteSpan> extensions;
  for (const TBytes& piece : pieces) {
    if (!piece.empty() && piece[0] == 0x7D) {
      extensions.emplace_back(piece);
      continue;
    }
    Guarded([&] {
      if (mode & 64)
        map.AddXF(TXFRecord::CreateFromBiff5Data(kXFRecordId, piece, wb.Borders, wb.Fills, &map, nullptr));
      else
        map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, piece, wb.Borders, wb.Fills, &map));
    });
  }
  Guarded([&] { map.ApplyXFExtensions(extensions, wb); });
  Guarded([&] {
    wb.CellXFs.EnsureDefaultCellXF(wb);
    wb.StyleXFs.EnsureDefaultStyleXF(wb);
  });
  for (int32_t i = 0; i < wb.CellXFs.Count(); ++i) {
    const TXFRecord* xf = wb.CellXFs.GetItem(map.GetCellXF(i));
    Guarded([&] { (void)wb.Formats.GetFormatCode(xf->FormatIndex); });
    Guarded([&] {
      const TSheetFormat f = xf->ToSheetFormat(wb);
      (void)TXFRecord::CreateFromFormat(f, false, wb, false);
    });
  }
  Guarded([&] {
    NullWriter writer;
    TXFSaveData save{&wb, {}, 0};
    SaveXFTables(writer, save);
    if (static_cast<int64_t>(writer.total) != XFTablesTotalSize(wb)) __builtin_trap();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static const bool pinned = (SetCurrentLocaleProfile(ZhCnProfile()), true);
  (void)pinned;
  const std::vector<TBytes> pieces = Pieces(data + 1, size - 1);
  if (data[0] & 128)
    Formats(pieces, data[0]);
  else
    Strings(pieces, data[0]);
  return 0;
}
