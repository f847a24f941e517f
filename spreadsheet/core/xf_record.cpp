/*
 * Decodes XF records from BIFF8 and BIFF5 data into TXFRecord objects by unpacking bit fields into
 * font and format indexes, alignment, protection and link flags. The decoded border and fill are
 * interned in the shared border and fill lists, so the record keeps only their indexes. Records
 * can also be built from plain values, copied, compared field by field and hashed with a keyed
 * hash cached in the record. Linked attributes are later copied from a parent style, and
 * RemapBorderAndFill moves the border and fill indexes from one list pair to another. A separate
 * routine folds bytes into a running checksum through a 256-entry table that is built once.
 */
#include "spreadsheet/core/xf_record.h"

#include <array>

#include "platform/keyed_hash.h"
#include "spreadsheet/core/xf_record_list.h"

namespace kestrane {

namespace {

// The fields of XF data, each read with the range check of the
// little-endian accessors.
struct TXFDat {
  TByteSpan Data;
  // U8 reads the span directly, so it raises the range error itself; U16 and U32 rely on the
  // checks inside the little-endian accessors.
  uint8_t U8(size_t offset) const {
    if (offset >= Data.size()) RaiseRangeError();
    return Data[offset];
  }
  uint16_t U16(size_t offset) const { return LittleEndianGet16(Data, offset); }
  uint32_t U32(size_t offset) const { return LittleEndianGetUInt32(Data, offset); }
};

// Callers mask the style to 3 or 4 bits, so the narrowing to 8 bits loses nothing.
TBorderLine Line(uint32_t style, uint32_t colorIndex) {
  return TBorderLine{static_cast<uint8_t>(style), TExcelColor::FromBiffIndex(static_cast<int32_t>(colorIndex))};
}

// The stored pattern is the field plus one, so a field of 0 gives Pattern 1.
TSheetFillPattern Fill(uint32_t patternField, uint32_t fg, uint32_t bg) {
  TSheetFillPattern f;
  f.Pattern = static_cast<int32_t>(patternField) + 1;
  f.FgColor = TExcelColor::FromBiffIndex(static_cast<int32_t>(fg));
  f.BgColor = TExcelColor::FromBiffIndex(static_cast<int32_t>(bg));
  return f;
}

// Only cell XFs read with a map have their parent translated through GetStyleXF; style XFs, and
// any XF read without a map, keep the parent index from the file.
int32_t ParentOf(const TXFRecord& xf, uint32_t fileParent, const TBiff8XFMap* map) {
  if (!xf.IsStyle && map != nullptr) return map->GetStyleXF(static_cast<int32_t>(fileParent));
  return static_cast<int32_t>(fileParent);
}

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i << 24;
    // The byte is shifted into the top 8 bits, then stepped through 8 shift-and-xor rounds with
    // 0xAF as feedback whenever the top bit is set.
    for (int bit = 0; bit < 8; ++bit) v = (v & 0x80000000u) ? (v << 1) ^ 0xAFu : v << 1;
    table[i] = v;
  }
  return table;
}

}  // namespace

uint32_t XFChecksumAdd(uint32_t checksum, TByteSpan data) {
  // A function-local static is built on the first call only, and its initialisation is thread-safe
  // in C++11.
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  // The only state is the checksum itself, so feeding A and then B gives the same result as
  // feeding A followed by B in a single call.
  for (uint8_t b : data) checksum = (checksum << 8) ^ table[((checksum >> 24) ^ b) & 0xFF];
  return checksum;
}

TRecordPtr<TXFRecord> TXFRecord::CreateFromBiff8Data(int32_t recordId, TByteSpan data, TBorderList& borders,
                                                     TFillList& fills, const TBiff8XFMap* map) {
  const TXFDat d{data};
  TRecordPtr<TXFRecord> xf(new TXFRecord());
  xf->RecordId = recordId;
  xf->FontIndex = d.U16(0);
  // o10 holds four 4-bit border styles. o12 holds the left and right colours as two 7-bit fields.
  // o14 holds the top, bottom and diagonal colours. For example, o10 = 0x0021 gives left style 1,
  // right style 2, and 0 for top and bottom.
  const uint32_t o10 = d.U16(10), o12 = d.U16(12), o14 = d.U32(14);
  TSheetBorders b;
  b.Left = Line(o10 & 0xF, o12 & 0x7F);
  b.Right = Line((o10 >> 4) & 0xF, (o12 >> 7) & 0x7F);
  b.Top = Line((o10 >> 8) & 0xF, o14 & 0x7F);
  b.Bottom = Line((o10 >> 12) & 0xF, (o14 >> 7) & 0x7F);
  b.Diagonal = Line((o14 >> 21) & 0xF, (o14 >> 14) & 0x7F);
  // The diagonal direction is taken from bits 14-15 of o12.
  b.DiagonalDirection = static_cast<uint8_t>((o12 >> 14) & 3);
  xf->FormatIndex = d.U16(2);
  const uint32_t o18 = d.U16(18);
  // The pattern comes from bits 26-31 of o14, and the foreground and background colours from the
  // two low 7-bit fields of o18.
  const TSheetFillPattern fill = Fill((o14 >> 26) & 0x3F, o18 & 0x7F, (o18 >> 7) & 0x7F);
  xf->PivotButton = (o18 & 0x4000) != 0;
  // Byte 6 holds the horizontal alignment in bits 0-2, wrap in bit 3, the vertical alignment in
  // bits 4-6 and justify-last-line in bit 7.
  const uint32_t o6 = d.U8(6);
  xf->Alignment.HorizontalAlign = static_cast<int32_t>(o6 & 7);
  xf->Alignment.WrapText = (o6 & 8) != 0;
  xf->Alignment.VerticalAlign = static_cast<int32_t>((o6 >> 4) & 7);
  xf->Alignment.JustifyLastLine = (o6 & 0x80) != 0;
  xf->Alignment.TextRotation = d.U8(7);
  // o8 holds the indent in its low nibble, shrink-to-fit in bit 4, the reading order in bits 6-7
  // and six link bits in bits 10-15.
  const uint32_t o8 = d.U16(8);
  xf->Alignment.IndentLevel = static_cast<uint8_t>(o8 & 0xF);
  xf->Alignment.ShrinkToFit = (o8 & 0x10) != 0;
  xf->Alignment.ReadingOrder = static_cast<uint8_t>((o8 >> 6) & 3);
  const uint32_t o4 = d.U16(4);
  xf->Locked = (o4 & 1) != 0;
  xf->Hidden = (o4 & 2) != 0;
  // IsStyle must be set before ParentOf, because ParentOf reads it.
  xf->IsStyle = (o4 & 4) != 0;
  xf->QuotePrefix = (o4 & 8) != 0;
  // The parent is the upper 12 bits of the 16-bit field.
  xf->ParentIndex = ParentOf(*xf, o4 >> 4, map);
  TLinkedAttributes& l = xf->LinkedAttributes;
  // A set bit clears the link, and a true link makes CopyLinkedFromParent take that attribute from
  // the style. For example, o8 = 0x0C00 gives false NumberFormat and Font links and true for the
  // other four.
  l.NumberFormat = !(o8 & 0x400);
  l.Font = !(o8 & 0x800);
  l.Alignment = !(o8 & 0x1000);
  l.Border = !(o8 & 0x2000);
  l.Fill = !(o8 & 0x4000);
  l.Protection = !(o8 & 0x8000);
  l.Automatic = false;
  // Every field is read before the shared lists are touched, so a short
  // record leaves them as they were.
  xf->BorderIndex = borders.FindOrAdd(b);
  xf->FillIndex = fills.FindOrAdd(fill);
  return xf;
}

TRecordPtr<TXFRecord> TXFRecord::CreateFromBiff5Data(int32_t recordId, TByteSpan data, TBorderList& borders,
                                                     TFillList& fills, const TBiff8XFMap* map, const TEncoding*) {
  const TXFDat d{data};
  TRecordPtr<TXFRecord> xf(new TXFRecord());
  xf->RecordId = recordId;
  xf->FontIndex = d.U16(0);
  xf->FormatIndex = d.U16(2);
  const uint32_t o4 = d.U16(4);
  xf->Locked = (o4 & 1) != 0;
  xf->Hidden = (o4 & 2) != 0;
  xf->IsStyle = (o4 & 4) != 0;
  xf->ParentIndex = ParentOf(*xf, o4 >> 4, map);
  const uint32_t o6 = d.U8(6);
  xf->Alignment.HorizontalAlign = static_cast<int32_t>(o6 & 7);
  xf->Alignment.WrapText = (o6 & 8) != 0;
  xf->Alignment.VerticalAlign = static_cast<int32_t>((o6 >> 4) & 7);
  TSheetBorders b;
  TSheetFillPattern fill;
  // A 7-byte record stops after byte 6, so rotation, links, fill and borders keep the defaults of
  // their types.
  if (data.size() > 7) {
    const uint32_t o7 = d.U8(7);
    // The low two bits of byte 7 select the rotation, e.g. 2 gives 90.
    static constexpr uint8_t kRotations[4] = {0, 255, 90, 180};
    xf->Alignment.TextRotation = kRotations[o7 & 3];
    TLinkedAttributes& l = xf->LinkedAttributes;
    // These are the same inverted link bits as in BIFF8, here in bits 2-7 of byte 7.
    l.NumberFormat = !(o7 & 0x04);
    l.Font = !(o7 & 0x08);
    l.Alignment = !(o7 & 0x10);
    l.Border = !(o7 & 0x20);
    l.Fill = !(o7 & 0x40);
    l.Protection = !(o7 & 0x80);
    // Two 32-bit reads need 16 bytes. A record of 8 to 15 bytes raises here, before either shared
    // list is changed.
    const uint32_t o8 = d.U32(8), o12 = d.U32(12);
    fill = Fill((o8 >> 16) & 0x3F, o8 & 0x7F, (o8 >> 7) & 0x7F);
    // Bottom uses a 3-bit style in bits 22-24 and a colour in bits 25-31. The other three borders
    // take their styles from the low 9 bits of o12 and their colours from bits 9, 16 and 23.
    b.Bottom = Line((o8 >> 22) & 7, (o8 >> 25) & 0x7F);
    b.Top = Line(o12 & 7, (o12 >> 9) & 0x7F);
    b.Left = Line((o12 >> 3) & 7, (o12 >> 16) & 0x7F);
    b.Right = Line((o12 >> 6) & 7, (o12 >> 23) & 0x7F);
  }
  xf->LinkedAttributes.Automatic = false;
  xf->FillIndex = fills.FindOrAdd(fill);
  xf->BorderIndex = borders.FindOrAdd(b);
  return xf;
}

// Apply value 0 gives a false link for a style and a true link for a cell; 1 gives the reverse;
// any other value, e.g. -1, gives true for both. A leading false precedes the six flags.
TLinkedAttributes LinksFromApplyAttributes(bool isStyle, const int8_t (&apply)[6]) {
  bool flags[6];
  for (int i = 0; i < 6; ++i) flags[i] = isStyle ? apply[i] != 0 : apply[i] != 1;
  return TLinkedAttributes{false, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]};
}

// A style always gets kStyleParent and no quote prefix, whatever v holds. RecordId is not set
// here.
TRecordPtr<TXFRecord> TXFRecord::CreateFromValues(const TXFValues& v) {
  TRecordPtr<TXFRecord> xf(new TXFRecord());
  xf->FontIndex = v.FontIndex;
  xf->FormatIndex = v.FormatIndex;
  xf->FillIndex = v.FillIndex;
  xf->BorderIndex = v.BorderIndex;
  xf->IsStyle = v.IsStyle;
  xf->ParentIndex = v.IsStyle ? kStyleParent : v.Parent;
  xf->QuotePrefix = v.IsStyle ? false : v.QuotePrefix;
  xf->Alignment.HorizontalAlign = v.HorizontalAlign;
  xf->Alignment.VerticalAlign = v.VerticalAlign;
  xf->Alignment.WrapText = v.WrapText;
  xf->Alignment.ShrinkToFit = v.ShrinkToFit;
  xf->Alignment.TextRotation = v.Rotation;
  xf->Alignment.ReadingOrder = v.ReadingOrder;
  xf->Alignment.IndentLevel = v.Indent;
  xf->Locked = v.Locked;
  xf->Hidden = v.Hidden;
  xf->PivotButton = v.PivotButton;
  xf->LinkedAttributes = v.Links;
  xf->LinkedAttributes.Automatic = false;
  return xf;
}

// The cached hash and colour-index caches are copied as they stand, while the kept elements are
// copied into a new container.
TBaseRecord* TXFRecord::ShallowCopy() const {
  TXFRecord* r = new TXFRecord();
  r->RecordId = RecordId;
  r->FontIndex = FontIndex;
  r->BorderIndex = BorderIndex;
  r->FillIndex = FillIndex;
  r->FormatIndex = FormatIndex;
  r->QuotePrefix = QuotePrefix;
  r->ReservedOption = ReservedOption;
  r->PivotButton = PivotButton;
  r->LinkedAttributes = LinkedAttributes;
  r->IsStyle = IsStyle;
  r->ParentIndex = ParentIndex;
  r->CachedHash = CachedHash;
  r->ColorIndexCaches = ColorIndexCaches;
  r->Alignment = Alignment;
  r->Locked = Locked;
  r->Hidden = Hidden;
  // Each record owns its own kept elements.
  if (FutureStorage) r->FutureStorage = std::make_unique<TFutureStorage>(*FutureStorage);
  return r;
}

// The links are reset, and because the hash covers the links, the cached hash is cleared so the
// next GetHashCode recomputes it.
TBaseRecord* TXFRecord::Duplicate(const TSheetContext*) const {
  TXFRecord* r = static_cast<TXFRecord*>(ShallowCopy());
  r->RecordId = RecordId;
  r->LinkedAttributes = TLinkedAttributes();
  r->CachedHash = 0;
  return r;
}

// This always raises sheet error 0.
void TXFRecord::SaveToStream(TBiffDataWriter&, int32_t, int32_t) const { RaiseSheetError(0); }

// RecordId, CachedHash and ColorIndexCaches are left out of the comparison.
bool TXFRecord::Equals(const TXFRecord& o) const {
  const TXFAlignment& a = Alignment;
  const TXFAlignment& b = o.Alignment;
  if (!(FontIndex == o.FontIndex && FormatIndex == o.FormatIndex && a.HorizontalAlign == b.HorizontalAlign &&
        a.VerticalAlign == b.VerticalAlign && Locked == o.Locked && Hidden == o.Hidden && a.WrapText == b.WrapText &&
        a.ShrinkToFit == b.ShrinkToFit && QuotePrefix == o.QuotePrefix && a.TextRotation == b.TextRotation &&
        a.JustifyLastLine == b.JustifyLastLine && a.ReadingOrder == b.ReadingOrder &&
        ReservedOption == o.ReservedOption && a.IndentLevel == b.IndentLevel && PivotButton == o.PivotButton &&
        IsStyle == o.IsStyle && ParentIndex == o.ParentIndex && FillIndex == o.FillIndex &&
        LinkedAttributes == o.LinkedAttributes && BorderIndex == o.BorderIndex))
    return false;
  // Two records without kept elements are equal here; a record with kept elements and one without
  // them differ.
  if (!FutureStorage || !o.FutureStorage) return !FutureStorage && !o.FutureStorage;
  return *FutureStorage == *o.FutureStorage;
}

uint32_t TXFRecord::GetHashCode() const {
  // A nonzero cached value is returned without looking at the current fields.
  if (CachedHash != 0) return CachedHash;
  const TXFAlignment& a = Alignment;
  const TLinkedAttributes& l = LinkedAttributes;
  // The seven link flags are packed into bits 0-6; NumberFormat and Font alone give 6.
  const uint32_t links = (l.Automatic ? 1u : 0u) | (l.NumberFormat ? 2u : 0u) | (l.Font ? 4u : 0u) |
                         (l.Alignment ? 8u : 0u) | (l.Border ? 16u : 0u) | (l.Fill ? 32u : 0u) |
                         (l.Protection ? 64u : 0u);
  const uint32_t values[] = {
      static_cast<uint32_t>(FontIndex), static_cast<uint32_t>(BorderIndex), static_cast<uint32_t>(FormatIndex),
      static_cast<uint32_t>(a.HorizontalAlign), static_cast<uint32_t>(a.VerticalAlign), Locked, Hidden, a.WrapText,
      a.ShrinkToFit, QuotePrefix, a.TextRotation, a.JustifyLastLine, a.ReadingOrder, ReservedOption, a.IndentLevel,
      PivotButton, static_cast<uint32_t>(FillIndex), links, IsStyle, static_cast<uint32_t>(ParentIndex)};
  // Keyed: every field comes from the file, and an unkeyed chain lets one
  // field steer any XF to a chosen hash (the index then one probe chain).
  TSipHasher hasher;
  // The hash covers the same fields that Equals compares, apart from the kept elements, so equal
  // records hash alike.
  hasher.Add(reinterpret_cast<const uint8_t*>(values), sizeof values);
  const uint64_t full = hasher.Finish();
  // The 64-bit result is folded to 32 bits by xoring its two halves.
  const auto h = static_cast<uint32_t>(full ^ (full >> 32));
  CachedHash = h == 0 ? 1 : h;  // 0 marks no hash kept
  return CachedHash;
}

int32_t TXFRecord::FontListIndex(int32_t fontCount) const {
  // 3 stays 3, 4 gives 3 and 6 gives 5. A negative index, or one not below fontCount, gives 0.
  const int32_t index = FontIndex >= 4 ? FontIndex - 1 : FontIndex;
  return index < 0 || index >= fontCount ? 0 : index;
}

void TXFRecord::AddFutureStorage(std::u16string element) {
  if (!FutureStorage) FutureStorage = std::make_unique<TFutureStorage>();
  FutureStorage->push_back(std::move(element));
}

// The test uses the raw alignment numbers, so any one of these codes, or wrap text, counts.
bool TXFRecord::MayWrap() const {
  const TXFAlignment& a = Alignment;
  return a.WrapText || a.HorizontalAlign == 5 || a.HorizontalAlign == 7 || a.VerticalAlign == 3 ||
         a.VerticalAlign == 4 || a.TextRotation == 255;
}

bool TXFRecord::IsAlignedOrMayWrap(int32_t horizontalAlign) const {
  return Alignment.HorizontalAlign == horizontalAlign || MayWrap();
}

// Only attributes whose link flag is true are taken from the style.
void TXFRecord::CopyLinkedFromParent(const TXFRecord& style) {
  const TLinkedAttributes& l = LinkedAttributes;
  if (l.NumberFormat) FormatIndex = style.FormatIndex;
  if (l.Font) FontIndex = style.FontIndex;
  if (l.Alignment) {
    // RelativeIndent is saved first because the whole-struct assignment would overwrite it.
    const int32_t relative = Alignment.RelativeIndent;
    Alignment = style.Alignment;
    Alignment.RelativeIndent = relative;
  }
  if (l.Border) BorderIndex = style.BorderIndex;
  if (l.Fill) FillIndex = style.FillIndex;
  if (l.Protection) {
    Locked = style.Locked;
    Hidden = style.Hidden;
  }
}

// Border and fill indexes are only meaningful against one list pair, so each value is looked up in
// the source list and found or added in the destination list.
void TXFRecord::RemapBorderAndFill(const TBorderList& sourceBorders, TBorderList& destBorders,
                                   const TFillList& sourceFills, TFillList& destFills) {
  BorderIndex = destBorders.FindOrAdd(sourceBorders.GetOrDefault(BorderIndex));
  FillIndex = destFills.FindOrAdd(sourceFills.GetOrDefault(FillIndex));
}

}  // namespace kestrane
