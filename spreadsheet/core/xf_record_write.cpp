// Writing XFs: the BIFF8 XF data, the XF table with its file numbers, the
// XFCRC and XFEXT records, and the Pocket Excel XF record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "spreadsheet/core/xf_record_list.h"

namespace kestrane {

namespace {

constexpr int32_t kXlsErrFileInvalid = 4;
constexpr int32_t kXlsErrTooManyXFs = 74;
constexpr int32_t kSheetErrInvalidColor = 167;
// File numbers 1 to 14 belong to the built-in styles that SaveXFTables looks up through
// BuiltInStyleName. Odd numbers ask for name kind 1 and even ones for kind 2, at level (number -
// 1) / 2, so number 1 gives (1, 0) and number 14 gives (2, 6).
constexpr int32_t kOutlineStyleCount = 14;
// File number 0 is style XF 0 and 15 is cell XF 0; any styles not yet numbered take 16 and up.
constexpr int32_t kFirstCellFileNumber = 15;

// A border with a line never gets palette index 0: it is written automatic.
uint32_t BorderColorIndex(const TBorderLine& line, TColorIndexCache& cache) {
  int32_t index = cache.GetIndex(line.Color, 1);
  if (line.Style != 0 && index == 0) index = kFirstAutomaticColorIndex;
  // The index is masked to 7 bits because each border colour takes a 7-bit field in the XF data.
  return static_cast<uint32_t>(index) & 0x7F;
}

// Writes a 4-byte record header, then the data; the size is cut to 16 bits, so the data must stay
// under 65536 bytes.
void WriteRecord(TBiffDataWriter& writer, int32_t id, TByteSpan data) {
  TRecordHeader header;
  header.SetId(static_cast<uint16_t>(id));
  header.SetSize(static_cast<uint16_t>(data.size()));
  writer.WriteBytes(TByteSpan(header.Bytes, 4));
  writer.WriteBytes(data);
}

const TFontRecord& FontOf(const TXFRecord& xf, const TWorkbookFormats& workbook, TFontRecord& fallback) {
  // With an empty font list the caller's default-constructed fallback is returned, so the result
  // lives only as long as that fallback.
  if (workbook.Fonts.Count() == 0) return fallback;
  return workbook.Fonts.Get(xf.FontListIndex(workbook.Fonts.Count()));
}

struct TXFExtProps {
  std::vector<std::pair<int32_t, const TExcelColor*>> Colors;
  const TGradientFill* Gradient = nullptr;
  bool Scheme = false;
  bool Indent = false;
  // The number of properties the XFEXT record lists: one per listed colour, plus one each for a
  // gradient, a font scheme and a large indent.
  int32_t Count() const {
    return static_cast<int32_t>(Colors.size()) + (Gradient ? 1 : 0) + (Scheme ? 1 : 0) + (Indent ? 1 : 0);
  }
};

// The properties an XF writes, in type order; the values live in the
// given borders, fill and font.
TXFExtProps PropsOf(const TXFRecord& xf, const TSheetBorders& b, const TSheetFillPattern& f, const TFontRecord& font) {
  TXFExtProps p;
  // Only RGB and theme colours are listed. The type numbers are 4 and 5 for the fill, 6 for the
  // gradient, 7 to 11 for top, bottom, left, right and diagonal borders, and 13 for the font
  // colour; SaveXFExt writes 14 for scheme and 15 for indent.
  if (f.FgColor.IsRgbOrTheme()) p.Colors.emplace_back(4, &f.FgColor);
  if (f.BgColor.IsRgbOrTheme()) p.Colors.emplace_back(5, &f.BgColor);
  if (f.Pattern == kFillGradient && f.Gradient) p.Gradient = &*f.Gradient;
  const std::pair<int32_t, const TBorderLine*> lines[] = {{7, &b.Top}, {8, &b.Bottom}, {9, &b.Left}, {10, &b.Right},
                                                          {11, &b.Diagonal}};
  for (const auto& [type, line] : lines)
    if (line->Color.IsRgbOrTheme()) p.Colors.emplace_back(type, &line->Color);
  if (font.Color.IsRgbOrTheme()) p.Colors.emplace_back(13, &font.Color);
  p.Scheme = font.Scheme != 0;
  // BuildBiff8Data writes at most 15 for the indent, so only an indent of 16 or more needs its own
  // property.
  p.Indent = xf.Alignment.IndentLevel >= 16;
  return p;
}

class TByteWriter {
 public:
  // Values are appended little-endian; F64 writes the raw IEEE bits, low word first.
  void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void F64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
  }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  TBytes bytes;
};

void ColorTypeAndValue(const TExcelColor& c, uint32_t& type, uint32_t& value) {
  switch (c.Kind) {
    case TColorKind::Automatic: type = 0; value = 0; break;
    case TColorKind::Indexed: type = 1; value = static_cast<uint32_t>(c.Index); break;
    case TColorKind::RGB:
      type = 2;
      // Swaps the red and blue bytes and sets the top byte, so RGB 0x112233 gives 0xFF332211.
      value = ((c.RGB >> 16) & 0xFF) | (c.RGB & 0xFF00) | ((c.RGB & 0xFF) << 16) | 0xFF000000u;
      break;
    case TColorKind::Theme: type = 3; value = static_cast<uint32_t>(c.Theme); break;
    default: RaiseSheetError(kSheetErrInvalidColor, {u"Unknown"});
  }
}

void WriteExtColor(TByteWriter& w, const TExcelColor& c) {
  uint32_t type = 0, value = 0;
  ColorTypeAndValue(c, type, value);
  int32_t tint = 0;
  // Tint is clamped to -1..1 and scaled by 32767: 0.5 gives lround(16383.5) = 16384, and 2 gives
  // 0x7FFF.
  if (c.Tint > 1) tint = 0x7FFF;
  else if (c.Tint < -1) tint = -32767;
  else tint = static_cast<int32_t>(std::lround(c.Tint * 32767));
  // Type, tint, value and 8 zero bytes make 16 bytes; with the 4-byte property header from
  // SaveXFExt, each colour property is the 20 bytes XFExtSize counts.
  w.U16(type);
  w.U16(static_cast<uint32_t>(tint));
  w.U32(value);
  w.Zeros(8);
}

}  // namespace

void CheckXFIndex(int64_t count) {
  if (count < 0 || count > kMaxXFCount) RaiseXlsAdapterError(kXlsErrTooManyXFs);
}

// Packs the XF into the fixed BIFF8 XF data. Borders and fill come from the workbook lists by
// index, and every colour goes through this XF's per-edge colour cache to get a palette index.
std::array<uint8_t, kBiff8XFDataSize> TXFRecord::BuildBiff8Data(TXFSaveData& save,
                                                                const std::vector<int32_t>* styleNumbers) {
  const TWorkbookFormats& wb = *save.Workbook;
  const TSheetBorders b = wb.Borders.GetOrDefault(BorderIndex);
  const TSheetFillPattern f = wb.Fills.GetOrDefault(FillIndex);
  std::array<uint8_t, kBiff8XFDataSize> d{};
  const std::span<uint8_t> s(d);
  LittleEndianSet16(s, 0, static_cast<uint16_t>(FontIndex));
  LittleEndianSet16(s, 2, static_cast<uint16_t>(FormatIndex));
  uint32_t parent = kStyleParent;
  // Only a cell XF given the style file numbers gets a real parent: that style's file number cut
  // to 12 bits, or 0 when ParentIndex is outside the table. Style XFs, and calls without the
  // table, write kStyleParent.
  if (!IsStyle && styleNumbers != nullptr)
    parent = ParentIndex >= 0 && ParentIndex < static_cast<int32_t>(styleNumbers->size())
                 ? static_cast<uint32_t>((*styleNumbers)[static_cast<size_t>(ParentIndex)]) & 0xFFF
                 : 0;
  LittleEndianSet16(s, 4, static_cast<uint16_t>((Locked ? 1 : 0) | (Hidden ? 2 : 0) | (IsStyle ? 4 : 0) |
                                                (QuotePrefix ? 8 : 0) | (parent << 4)));
  const TXFAlignment& a = Alignment;
  d[6] = static_cast<uint8_t>((a.HorizontalAlign & 7) | (a.WrapText ? 8 : 0) | ((a.VerticalAlign & 7) << 4) |
                              (a.JustifyLastLine ? 0x80 : 0));
  d[7] = a.TextRotation;
  const TLinkedAttributes& l = LinkedAttributes;
  // An indent over 15 is written as 15 here and in full in XFEXT. Each linked-attribute bit is set
  // when that attribute is not linked.
  LittleEndianSet16(s, 8, static_cast<uint16_t>(std::min<uint32_t>(a.IndentLevel, 15) | (a.ShrinkToFit ? 0x10 : 0) |
                                                (ReservedOption ? 0x20 : 0) | ((a.ReadingOrder & 3u) << 6) |
                                                (l.NumberFormat ? 0 : 0x400) | (l.Font ? 0 : 0x800) |
                                                (l.Alignment ? 0 : 0x1000) | (l.Border ? 0 : 0x2000) |
                                                (l.Fill ? 0 : 0x4000) | (l.Protection ? 0 : 0x8000)));
  LittleEndianSet16(s, 10, static_cast<uint16_t>((b.Left.Style & 0xF) | ((b.Right.Style & 0xF) << 4) |
                                                 ((b.Top.Style & 0xF) << 8) | ((b.Bottom.Style & 0xF) << 12)));
  const uint32_t left = BorderColorIndex(b.Left, ColorIndexCaches[kCacheLeft]);
  const uint32_t right = BorderColorIndex(b.Right, ColorIndexCaches[kCacheRight]);
  LittleEndianSet16(s, 12, static_cast<uint16_t>(left | (right << 7) | ((b.DiagonalDirection & 3u) << 14)));
  const uint32_t top = BorderColorIndex(b.Top, ColorIndexCaches[kCacheTop]);
  const uint32_t bottom = BorderColorIndex(b.Bottom, ColorIndexCaches[kCacheBottom]);
  const uint32_t diagonal = BorderColorIndex(b.Diagonal, ColorIndexCaches[kCacheDiagonal]);
  const bool gradient = f.Pattern == kFillGradient;
  // A gradient is written as pattern 1; any other pattern p of 1 or more is written as p - 1, and
  // one below 1 is written as 0.
  const uint32_t pattern = gradient ? 1 : f.Pattern < 1 ? 0 : static_cast<uint32_t>(f.Pattern - 1) & 0x3F;
  // Bit 25 marks a cell XF that has XFEXT properties; style XFs never set it.
  const bool ext = !IsStyle && NeedsXFExt(wb);
  LittleEndianSet32(s, 14, top | (bottom << 7) | (diagonal << 14) | ((b.Diagonal.Style & 0xFu) << 21) |
                               (ext ? 1u << 25 : 0) | (pattern << 26));
  TExcelColor fg = f.FgColor, bg = f.BgColor;
  // For a gradient, the XF data carries the first stop's colour on an automatic background, and
  // the full gradient goes to XFEXT type 6.
  if (gradient) {
    bg = TExcelColor::Automatic();
    if (f.Gradient && !f.Gradient->Stops.empty()) fg = f.Gradient->Stops[0].Color;
  }
  const bool solid = f.Pattern == kFillSolid || gradient;
  const uint32_t fgIndex = static_cast<uint32_t>(ColorIndexCaches[kCacheFillFg].GetIndex(fg, solid ? 2 : 1)) & 0x7F;
  const uint32_t bgIndex = static_cast<uint32_t>(ColorIndexCaches[kCacheFillBg].GetIndex(bg, solid ? 1 : 2)) & 0x7F;
  LittleEndianSet16(s, 18, static_cast<uint16_t>(fgIndex | (bgIndex << 7) | (PivotButton ? 0x4000 : 0)));
  return d;
}

void TXFRecord::SaveToBiff8(TBiffDataWriter& writer, TXFSaveData& save, const std::vector<int32_t>* styleNumbers,
                            uint32_t& checksum) {
  // Every XF written, including the default ones, is folded into the running checksum in write
  // order; SaveXFTables then writes that checksum in the XFCRC record.
  const auto data = BuildBiff8Data(save, styleNumbers);
  WriteRecord(writer, RecordId, data);
  checksum = XFChecksumAdd(checksum, data);
}

// Written for each built-in style number the workbook has no style for, so file numbers 1 to 14
// are filled in every table.
void WriteDefaultStyleXF(TBiffDataWriter& writer, uint32_t& checksum) {
  static constexpr uint8_t kData[kBiff8XFDataSize] = {0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0x00, 0x00, 0xF4,
                                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20};
  WriteRecord(writer, kXFRecordId, kData);
  checksum = XFChecksumAdd(checksum, kData);
}

bool TXFRecord::NeedsXFExt(const TWorkbookFormats& workbook) const {
  // XFExtOption 1 turns XFEXT off for every XF; otherwise, any property PropsOf finds calls for
  // one.
  if (workbook.XFExtOption == 1) return false;
  TFontRecord fallback;
  const TSheetBorders b = workbook.Borders.GetOrDefault(BorderIndex);
  const TSheetFillPattern f = workbook.Fills.GetOrDefault(FillIndex);
  return PropsOf(*this, b, f, FontOf(*this, workbook, fallback)).Count() > 0;
}

bool AnyXFNeedsXFExt(const TXFRecordList& list, const TWorkbookFormats& workbook) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (const TXFRecord* xf = list.GetItem(i); xf != nullptr && xf->NeedsXFExt(workbook)) return true;
  return false;
}

int64_t TXFRecord::XFExtSize(const TWorkbookFormats& workbook) const {
  TFontRecord fallback;
  const TSheetBorders b = workbook.Borders.GetOrDefault(BorderIndex);
  const TSheetFillPattern f = workbook.Fills.GetOrDefault(FillIndex);
  const TXFExtProps p = PropsOf(*this, b, f, FontOf(*this, workbook, fallback));
  if (p.Count() == 0) return 0;
  // Counts 20 bytes of fixed fields, 20 per colour, 52 plus 22 per stop for a gradient, 5 for
  // scheme and 6 for indent, without the record header. An XF with an RGB fill foreground and a
  // font scheme needs 20 + 20 + 5 = 45.
  int64_t size = 20 + 20 * static_cast<int64_t>(p.Colors.size());
  if (p.Gradient) size += 52 + 22 * static_cast<int64_t>(p.Gradient->Stops.size());
  if (p.Scheme) size += 5;
  if (p.Indent) size += 6;
  return size;
}

void TXFRecord::SaveXFExt(int32_t fileNumber, TBiffDataWriter& writer, const TWorkbookFormats& workbook) const {
  TFontRecord fallback;
  const TSheetBorders b = workbook.Borders.GetOrDefault(BorderIndex);
  const TSheetFillPattern f = workbook.Fills.GetOrDefault(FillIndex);
  const TFontRecord& font = FontOf(*this, workbook, fallback);
  const TXFExtProps p = PropsOf(*this, b, f, font);
  TByteWriter w;
  // The data repeats the XFEXT record id, then holds 12 zero bytes, the XF's file number, a zero
  // word and the property count.
  w.U16(kXFExtRecordId);
  w.Zeros(12);
  w.U16(static_cast<uint32_t>(fileNumber));
  w.U16(0);
  w.U16(static_cast<uint32_t>(p.Count()));
  auto colorProp = [&](int32_t type, const TExcelColor& c) {
    w.U16(static_cast<uint32_t>(type));
    w.U16(20);
    WriteExtColor(w, c);
  };
  // Properties go out in ascending type: fill colours (4, 5), the gradient (6), border and font
  // colours (7 to 13), then scheme (14) and indent (15). No colour has type 6, so the two loops
  // together write all of them.
  for (const auto& [type, color] : p.Colors)
    if (type < 6) colorProp(type, *color);
  if (p.Gradient) {
    const TGradientFill& g = *p.Gradient;
    w.U16(6);
    w.U16(static_cast<uint32_t>(52 + 22 * g.Stops.size()));
    w.U32(g.Type);
    for (double v : {g.Degree, g.Left, g.Right, g.Top, g.Bottom}) w.F64(v);
    w.U32(static_cast<uint32_t>(g.Stops.size()));
    // Each stop takes 22 bytes: the colour type, the value, the position, and the tint as a raw
    // double rather than scaled as in WriteExtColor.
    for (const TGradientStop& stop : g.Stops) {
      uint32_t type = 0, value = 0;
      ColorTypeAndValue(stop.Color, type, value);
      w.U16(type);
      w.U32(value);
      w.F64(stop.Position);
      w.F64(stop.Color.Tint);
    }
  }
  for (const auto& [type, color] : p.Colors)
    if (type > 6) colorProp(type, *color);
  if (p.Scheme) {
    w.U16(14);
    w.U16(5);
    // Schemes 1 and 2 are written swapped, as 2 and 1; any other nonzero scheme writes 0.
    w.U8(font.Scheme == 1 ? 2 : font.Scheme == 2 ? 1 : 0);
  }
  if (p.Indent) {
    w.U16(15);
    w.U16(6);
    w.U16(std::min<uint32_t>(Alignment.IndentLevel, 250));
  }
  WriteRecord(writer, kXFExtRecordId, w.bytes);
}

void SaveXFTables(TBiffDataWriter& writer, TXFSaveData& save) {
  TWorkbookFormats& wb = *save.Workbook;
  TXFRecordList& styles = wb.StyleXFs;
  TXFRecordList& cells = wb.CellXFs;
  // The write order fixes the file numbers: style 0 is 0, built-in styles are 1 to 14, cell 0 is
  // 15, other styles follow from 16, then the other cells. With 3 styles (none built in) and 4
  // cells, styles 1 and 2 become 16 and 17, and cells 1 to 3 become 18 to 20.
  CheckXFIndex(static_cast<int64_t>(styles.Count()) + cells.Count());
  // Both lists need a first XF, since style 0 and cell 0 are written unconditionally.
  if (styles.Count() == 0 || cells.Count() == 0) RaiseSheetError(0);
  uint32_t checksum = 0;
  styles.GetItem(0)->SaveToBiff8(writer, save, nullptr, checksum);
  save.StyleNumbers.assign(static_cast<size_t>(styles.Count()), 0);
  save.DefaultXFsWritten = 0;
  int32_t highest = 0;
  for (int32_t number = 1; number <= kOutlineStyleCount; ++number) {
    const std::u16string name = BuiltInStyleName(number % 2 == 1 ? 1 : 2, (number - 1) / 2);
    const int32_t position = wb.StyleNames.XFOfName(name);
    if (position < 0 || position >= styles.Count()) {
      ++save.DefaultXFsWritten;
      WriteDefaultStyleXF(writer, checksum);
      continue;
    }
    // A style that already has a number means two built-in names share one position, and the write
    // stops with XlsErr 4.
    if (save.StyleNumbers[static_cast<size_t>(position)] != 0) RaiseXlsAdapterError(kXlsErrFileInvalid);
    styles.GetItem(position)->SaveToBiff8(writer, save, nullptr, checksum);
    save.StyleNumbers[static_cast<size_t>(position)] = number;
    highest = number;
  }
  cells.GetItem(0)->SaveToBiff8(writer, save, &save.StyleNumbers, checksum);
  int32_t next = kFirstCellFileNumber + 1;
  for (int32_t i = 1; i < styles.Count(); ++i)
    if (save.StyleNumbers[static_cast<size_t>(i)] == 0) {
      styles.GetItem(i)->SaveToBiff8(writer, save, nullptr, checksum);
      save.StyleNumbers[static_cast<size_t>(i)] = next;
      highest = next++;
    }
  // Cell i (i ≥ 1) gets file number m + i, matching its write position after the last numbered
  // style; with no extra styles, m is 15.
  const int32_t m = std::max(highest, kFirstCellFileNumber);
  for (int32_t i = 1; i < cells.Count(); ++i) cells.GetItem(i)->SaveToBiff8(writer, save, &save.StyleNumbers, checksum);
  // The XFCRC and XFEXT records are written only when some XF has XFEXT properties.
  if (!AnyXFNeedsXFExt(styles, wb) && !AnyXFNeedsXFExt(cells, wb)) return;

  TByteWriter crc;
  crc.U16(kXFCrcRecordId);
  crc.Zeros(12);
  // The count includes the default XFs, just as the checksum does.
  crc.U16(static_cast<uint32_t>(styles.Count() + cells.Count() + save.DefaultXFsWritten));
  crc.U32(checksum);
  WriteRecord(writer, kXFCrcRecordId, crc.bytes);
  for (int32_t i = 0; i < styles.Count(); ++i) {
    const TXFRecord* xf = styles.GetItem(i);
    if (xf->XFExtSize(wb) > 0) xf->SaveXFExt(save.StyleNumbers[static_cast<size_t>(i)], writer, wb);
  }
  for (int32_t i = 0; i < cells.Count(); ++i) {
    const TXFRecord* xf = cells.GetItem(i);
    // These file numbers repeat the ones worked out during the XF writes, so they must stay in
    // step with that write order.
    if (xf->XFExtSize(wb) > 0) xf->SaveXFExt(i == 0 ? kFirstCellFileNumber : m + i, writer, wb);
  }
}

int64_t XFTablesTotalSize(const TWorkbookFormats& wb) {
  // Must match SaveXFTables byte for byte: 24 per XF (header and data) and 24 per missing built-in
  // style. If any XFEXT is written, add 24 for XFCRC and each XFEXT's size plus its 4-byte header.
  int64_t size = 24 * (static_cast<int64_t>(wb.StyleXFs.Count()) + wb.CellXFs.Count());
  for (int32_t number = 1; number <= kOutlineStyleCount; ++number) {
    const int32_t position = wb.StyleNames.XFOfName(BuiltInStyleName(number % 2 == 1 ? 1 : 2, (number - 1) / 2));
    if (position < 0 || position >= wb.StyleXFs.Count()) size += 24;
  }
  if (!AnyXFNeedsXFExt(wb.StyleXFs, wb) && !AnyXFNeedsXFExt(wb.CellXFs, wb)) return size;
  size += 24;
  for (const TXFRecordList* list : {&wb.StyleXFs, &wb.CellXFs})
    for (int32_t i = 0; i < list->Count(); ++i)
      if (const int64_t ext = list->GetItem(i)->XFExtSize(wb); ext > 0) size += ext + 4;
  return size;
}

// Builds the Pocket Excel form of the XF: font, format, protection, alignment, which borders
// exist, and palette indexes for the fill and the four border colours.
TBytes TXFRecord::BuildPxlData(TWorkbookFormats& workbook) {
  const TSheetBorders b = workbook.Borders.GetOrDefault(BorderIndex);
  const TSheetFillPattern f = workbook.Fills.GetOrDefault(FillIndex);
  TByteWriter w;
  w.U8(0xE0);
  // Font numbers above 4 move down by one, so 5 is written as 4.
  w.U16(static_cast<uint32_t>(FontIndex > 4 ? FontIndex - 1 : FontIndex));
  // The format is mapped by its format code, not its index, to the Pocket Excel format index.
  w.U16(static_cast<uint32_t>(workbook.Formats.PxlFormatIndex(workbook.Formats.GetFormatCode(FormatIndex))));
  w.U32(0xFFFFFFFFu);
  w.U16((Locked ? 2u : 0u) + (Hidden ? 4u : 0u) + (QuotePrefix ? 8u : 0u));
  // Vertical alignment takes its low two bits plus one, times 16: alignment 0 writes 0x10 and 3
  // writes 0x40.
  w.U8(static_cast<uint32_t>(Alignment.HorizontalAlign) + (Alignment.WrapText ? 8u : 0u) +
       ((static_cast<uint32_t>(Alignment.VerticalAlign) & 3u) + 1u) * 16u);
  // Borders are only marked present or absent; their styles are not written.
  w.U8((b.Top.Style ? 1u : 0u) | (b.Left.Style ? 2u : 0u) | (b.Bottom.Style ? 4u : 0u) | (b.Right.Style ? 8u : 0u));
  w.U16(0x00FF);
  // A fill colour is looked up only when there is a pattern; otherwise 0x00FF is written.
  w.U16(f.Pattern != 0 && f.Pattern != kFillNone
            ? static_cast<uint32_t>(ColorIndexCaches[kCacheFillFg].GetIndex(f.FgColor, 1))
            : 0x00FFu);
  w.U8(static_cast<uint32_t>(ColorIndexCaches[kCacheTop].GetIndex(b.Top.Color, 1)));
  w.U8(static_cast<uint32_t>(ColorIndexCaches[kCacheLeft].GetIndex(b.Left.Color, 1)));
  w.U8(static_cast<uint32_t>(ColorIndexCaches[kCacheBottom].GetIndex(b.Bottom.Color, 1)));
  w.U8(static_cast<uint32_t>(ColorIndexCaches[kCacheRight].GetIndex(b.Right.Color, 1)));
  w.U16(0);
  return w.bytes;
}

}  // namespace kestrane
