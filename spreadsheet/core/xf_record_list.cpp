/*
 * Keeps the workbook's XF lists and converts XFs between file data, format values and the palette.
 * A TXFRecordList keeps two side tables beside its records: index_, which maps an XF value to one
 * position holding it, and hashCount_, which counts the XFs per hash so FirstEqual can skip its
 * scan when no other XF shares one. RecordAdded, RecordRemoved, ModifyXF and Detach keep both
 * tables in step, and changes to a listed XF go through ModifyXF so both are updated around the
 * change. TBiff8XFMap sorts a BIFF8 file's XFs into style and cell lists in file order and turns
 * file numbers into list positions, which XFEXT records then use. TWorkbookFormats holds the font,
 * format, border, fill and style-name tables that XF indexes point into.
 */
#include "spreadsheet/core/xf_record_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "spreadsheet/core/workbook_services.h"

namespace kestrane {

// --- Lookup index ------------------------------------------------------------------------

void TXFRecordList::CountHash(const TXFRecord& xf, int32_t delta) {
  // hashCount_ holds, for each hash, how many listed XFs have it; operator[] starts an unseen hash
  // at zero before adding.
  const uint32_t h = xf.GetHashCode();
  if (delta > 0) {
    hashCount_[h] += delta;
    return;
  }
  // Removing a hash that was never counted is ignored, and a count that reaches zero drops its
  // key.
  auto it = hashCount_.find(h);
  if (it == hashCount_.end()) return;
  it->second += delta;
  if (it->second <= 0) hashCount_.erase(it);
}

int32_t TXFRecordList::FirstEqual(const TXFRecord& xf, int32_t skip) const {
  // xf itself is counted: an equal one exists only when its hash is shared.
  auto counted = hashCount_.find(xf.GetHashCode());
  // A count of 1 means xf is the only holder, so the linear scan is skipped; this needs xf's own
  // hash still counted, which is why callers drop the count only after FirstEqual.
  if (counted == hashCount_.end() || counted->second <= 1) return -1;
  // The scan returns the lowest equal position other than skip, so a re-pointed entry goes to the
  // first duplicate.
  for (int32_t i = 0; i < Count(); ++i) {
    const TXFRecord* other = GetItem(i);
    if (i != skip && other != nullptr && other->Equals(xf)) return i;
  }
  return -1;
}

// Drops the entry for xf's value when it points at position and re-points it
// to the first other equal XF (at its position after a removal of position).
void TXFRecordList::Unindex(const TXFRecord& xf, int32_t position, bool removing) {
  auto it = index_.find(&xf);
  // Nothing happens when the value's entry points at another equal XF; that entry stays valid.
  if (it == index_.end() || it->second != position) return;
  index_.erase(it);
  const int32_t other = FirstEqual(xf, position);
  // FirstEqual scans positions from before the removal, so an equal XF after position sits one
  // lower once position is gone: found at 5 with position 2, it is stored as 4.
  if (other >= 0) index_.emplace(GetItem(other), removing && other > position ? other - 1 : other);
}

void TXFRecordList::RecordAdded(TXFRecord* record, int32_t position) {
  // Only an insert before the last position moves later XFs, so each entry at or after it shifts
  // up by one.
  if (position < Count() - 1)
    for (auto& entry : index_)
      if (entry.second >= position) ++entry.second;
  // Erasing first makes the new record the indexed holder of its value even when an equal XF is
  // already indexed; emplace alone would keep the old entry.
  index_.erase(record);
  index_.emplace(record, position);
  CountHash(*record, 1);
}

void TXFRecordList::RecordRemoved(TXFRecord* record, int32_t position) {
  if (!index_.empty()) {
    for (auto& entry : index_)
      if (entry.second > position) --entry.second;
    // The entry for the record's own value was not moved when it points at
    // position; Unindex handles it.
    Unindex(*record, position, true);
  }
  // The hash stays counted until after Unindex, since FirstEqual finds duplicates only while the
  // removed record is still counted.
  CountHash(*record, -1);
}

bool TXFRecordList::FindXF(const TXFRecord& xf, int32_t& position) const {
  auto it = index_.find(&xf);
  // A miss also sets position to -1.
  if (it != index_.end() && it->second >= 0) {
    position = it->second;
    return true;
  }
  position = -1;
  return false;
}

void TXFRecordList::ModifyXF(int32_t position, const std::function<void(TXFRecord&)>& change) {
  TXFRecord* xf = GetItem(position);
  // A position with no XF raises SheetErr 0.
  if (xf == nullptr) RaiseSheetError(0);
  // The record leaves the index and the hash count under its old value before change runs; entries
  // are found by value, so an entry left in place would stay keyed to a value the record no longer
  // has.
  Unindex(*xf, position, false);
  CountHash(*xf, -1);
  xf->ClearHash();
  change(*xf);
  // The cached hash is cleared again after change so the new count and index entry use the new
  // value's hash.
  xf->ClearHash();
  CountHash(*xf, 1);
  // As in RecordAdded, the changed record replaces any entry already held by an equal XF.
  index_.erase(xf);
  index_.emplace(xf, position);
}

uint64_t TXFRecordList::IndexProbes() const {
  uint64_t probes = 0;
  // A look-up walks its bucket's chain: the k-th entry there costs k steps.
  auto add = [&probes](const auto& table) {
    for (size_t b = 0; b < table.bucket_count(); ++b) {
      const uint64_t k = table.bucket_size(b);
      // Example: a bucket of 3 entries costs 1 + 2 + 3 = 6 probes; the total is the cost of
      // finding every entry once in both tables.
      probes += k * (k + 1) / 2;
    }
  };
  add(index_);
  add(hashCount_);
  return probes;
}

void TXFRecordList::Clear() {
  // Both side tables are emptied before the records so no entry outlives the record it points at.
  index_.clear();
  hashCount_.clear();
  TBaseRecordList<TXFRecord>::Clear();
}

TRecordPtr<TXFRecord> TXFRecordList::Detach(int32_t position) {
  // The index must never keep a record the list no longer owns.
  if (const TXFRecord* xf = GetItem(position)) {
    auto it = index_.find(xf);
    // Only an entry whose key is this very record is removed; an entry for the same value held by
    // another XF stays.
    if (it != index_.end() && it->first == xf) {
      index_.erase(it);
      const int32_t other = FirstEqual(*xf, position);
      // Unlike Unindex, no position is lowered and no other entry is shifted here.
      if (other >= 0) index_.emplace(GetItem(other), other);
    }
    CountHash(*xf, -1);
  }
  return TBaseRecordList<TXFRecord>::Detach(position);
}

// The list has no size or stream form of its own: both calls always raise.
int64_t TXFRecordList::TotalSize() const { RaiseSheetError(0); }

void TXFRecordList::SaveToStream(TBiffDataWriter&) const { RaiseXlsAdapterError(0); }

// --- File XF numbers ---------------------------------------------------------------------

void TBiff8XFMap::AddXF(TRecordPtr<TXFRecord> xf) {
  // A null XF takes no file number.
  if (xf == nullptr) return;
  TXFRecordList& list = xf->IsStyle ? styles_ : cells_;
  // A file number is the order of AddXF calls, and each records its position in its own list.
  // Example: style, style, cell gives file number 2 cell position 0.
  positions_.push_back(TBiff8XFPos{list.Count(), xf->IsStyle});
  list.Add(std::move(xf));
}

int32_t TBiff8XFMap::GetCellXF(int32_t fileNumber) const {
  // File number 0, numbers past the map and numbers naming a style XF all give cell position 0.
  if (fileNumber <= 0 || fileNumber >= FiledCount()) return 0;
  const TBiff8XFPos& p = positions_[static_cast<size_t>(fileNumber)];
  return p.IsStyle ? 0 : p.Position;
}

int32_t TBiff8XFMap::GetStyleXF(int32_t fileNumber) const {
  // Unlike GetCellXF this accepts file number 0; a number naming a cell XF gives style position 0.
  if (fileNumber < 0 || fileNumber >= FiledCount()) return 0;
  const TBiff8XFPos& p = positions_[static_cast<size_t>(fileNumber)];
  return p.IsStyle ? p.Position : 0;
}

int32_t TBiff8XFMap::GetXFPosition(int32_t fileNumber, bool& isStyle) const {
  // isStyle is set false first so an out-of-range number reports cell position 0.
  isStyle = false;
  if (fileNumber < 0 || fileNumber >= FiledCount()) return 0;
  const TBiff8XFPos& p = positions_[static_cast<size_t>(fileNumber)];
  isStyle = p.IsStyle;
  return p.Position;
}

void TBiff8XFMap::ApplyXFExtensions(const std::vector<TByteSpan>& xfExtRecords, TWorkbookFormats& workbook) {
  for (TByteSpan data : xfExtRecords) {
    // The XF's file number is read at byte 14 of the XFEXT data; numbers past the map are skipped,
    // not raised.
    const int32_t number = LittleEndianGet16(data, 14);
    if (number >= FiledCount()) continue;
    const TBiff8XFPos& p = positions_[static_cast<size_t>(number)];
    (p.IsStyle ? styles_ : cells_).AddExt(data, p.Position, workbook);
  }
}

void TXFRecordList::AddExt(TByteSpan xfExtData, int32_t position, TWorkbookFormats& workbook) {
  // Going through ModifyXF keeps the index and hash counts right while ApplyXFExt changes the XF's
  // border and fill indexes.
  ModifyXF(position, [&](TXFRecord& xf) { xf.ApplyXFExt(xfExtData, workbook); });
}

// --- XFEXT properties --------------------------------------------------------------------

namespace {

double ReadDouble(TByteSpan data, size_t offset) {
  // The double is stored as two little-endian 32-bit halves, low half first; memcpy turns the 64
  // bits into a double without aliasing the integer.
  const uint64_t bits =
      static_cast<uint64_t>(LittleEndianGetUInt32(data, offset)) | (static_cast<uint64_t>(LittleEndianGetUInt32(data, offset + 4)) << 32);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

TExcelColor ColorOf(uint32_t type, uint32_t value, double tint) {
  TExcelColor c;
  switch (type) {
    // Type 1 keeps the low 7 bits of the value as a palette index.
    case 1: c = TExcelColor::FromBiffIndex(static_cast<int32_t>(value & 0x7F)); break;
    // The low and high colour bytes swap: value 0x00332211 becomes RGB 0x112233.
    case 2: c = TExcelColor::FromRgb(((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF)); break;
    case 3: c = TExcelColor::FromTheme(static_cast<int32_t>(value), 0); break;
    default: c = TExcelColor::Automatic(); break;
  }
  // The tint set here overrides the tint of 0 given to FromTheme.
  c.Tint = tint;
  return c;
}

// Extended colour: type, tint, value, 8 reserved bytes.
TExcelColor ReadExtColor(TByteSpan p) {
  const uint32_t type = LittleEndianGet16(p, 0);
  // The tint is a signed 16-bit fraction of 32767: -16384 gives about -0.5.
  const int16_t tint = static_cast<int16_t>(LittleEndianGet16(p, 2));
  return ColorOf(type, LittleEndianGetUInt32(p, 4), tint / 32767.0);
}

TGradientFill ReadGradient(TByteSpan p) {
  TGradientFill g;
  // A gradient has a 48-byte head, the type, five doubles and the stop count at 44, followed by
  // 22-byte stops.
  g.Type = LittleEndianGetUInt32(p, 0);
  g.Degree = ReadDouble(p, 4);
  g.Left = ReadDouble(p, 12);
  g.Right = ReadDouble(p, 20);
  g.Top = ReadDouble(p, 28);
  g.Bottom = ReadDouble(p, 36);
  const uint32_t stops = LittleEndianGetUInt32(p, 44);
  // The stop count is checked against the bytes after the head before any stop is read; a 92-byte
  // property allows (92 - 48) / 22 = 2 stops.
  if (stops > (p.size() - 48) / 22) RaiseRangeError();
  for (uint32_t i = 0; i < stops; ++i) {
    const size_t at = 48 + 22 * static_cast<size_t>(i);
    // Each stop holds the colour type at 0, colour value at 2, position double at 6 and tint
    // double at 14.
    const double position = ReadDouble(p, at + 6);
    const double tint = ReadDouble(p, at + 14);
    g.Stops.push_back({position, ColorOf(LittleEndianGet16(p, at), LittleEndianGetUInt32(p, at + 2), tint)});
  }
  return g;
}

// A colour that replaces a palette entry remembers the entry.
void Replace(TExcelColor& target, const TExcelColor& color, TColorIndexCache& cache) {
  // The target's kind is read before it is overwritten; a colour that was not indexed leaves the
  // cache untouched.
  if (target.Kind == TColorKind::Indexed) cache.Preset(color, target.Index);
  target = color;
}

}  // namespace

void TXFRecord::ApplyXFExt(TByteSpan data, TWorkbookFormats& workbook) {
  // The cached hash is cleared first because BorderIndex, FillIndex and the indent change below.
  ClearHash();
  // Border, fill and font are edited as copies and written to the workbook only after every
  // property is read, so a property that raises leaves those workbook tables unchanged.
  TSheetBorders borders = workbook.Borders.GetOrDefault(BorderIndex);
  TSheetFillPattern fill = workbook.Fills.GetOrDefault(FillIndex);
  // The text colour and scheme change the font record the XF uses.
  const int32_t fontPosition = workbook.Fonts.Count() > 0 ? FontListIndex(workbook.Fonts.Count()) : -1;
  TFontRecord fontRecord = workbook.Fonts.GetOrDefault(fontPosition);
  TFontRecord* font = fontPosition >= 0 ? &fontRecord : nullptr;
  // The property count is at byte 18 and the properties start at byte 20.
  const uint32_t count = LittleEndianGet16(data, 18);
  size_t p = 20;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t type = LittleEndianGet16(data, p);
    const uint32_t size = LittleEndianGet16(data, p + 2);
    // size includes the 4-byte property header; a size under 4 or past the data end raises before
    // the property is read.
    if (size < 4 || size > data.size() - p) RaiseRangeError();
    const TByteSpan prop = data.subspan(p + 4, size - 4);
    switch (type) {
      case 4: Replace(fill.FgColor, ReadExtColor(prop), ColorIndexCaches[kCacheFillFg]); break;
      case 5: Replace(fill.BgColor, ReadExtColor(prop), ColorIndexCaches[kCacheFillBg]); break;
      case 6:
        fill.Gradient = ReadGradient(prop);
        fill.Pattern = kFillGradient;
        // For a gradient only the first stop's colour is given a palette index, kept in the fill
        // foreground cache.
        if (!fill.Gradient->Stops.empty()) ColorIndexCaches[kCacheFillFg].GetIndex(fill.Gradient->Stops[0].Color, 2);
        break;
      case 7: Replace(borders.Top.Color, ReadExtColor(prop), ColorIndexCaches[kCacheTop]); break;
      case 8: Replace(borders.Bottom.Color, ReadExtColor(prop), ColorIndexCaches[kCacheBottom]); break;
      case 9: Replace(borders.Left.Color, ReadExtColor(prop), ColorIndexCaches[kCacheLeft]); break;
      case 10: Replace(borders.Right.Color, ReadExtColor(prop), ColorIndexCaches[kCacheRight]); break;
      case 11: Replace(borders.Diagonal.Color, ReadExtColor(prop), ColorIndexCaches[kCacheDiagonal]); break;
      case 13:
        if (font) Replace(font->Color, ReadExtColor(prop), font->ColorCache);
        break;
      case 14:
        if (font) {
          if (prop.empty()) RaiseRangeError();
          // The scheme byte maps 1 to 2 and 2 to 1; every other value gives 0.
          font->Scheme = prop[0] == 1 ? 2 : prop[0] == 2 ? 1 : 0;
        }
        break;
      // The indent is clamped to 255 to fit the 8-bit IndentLevel.
      case 15: Alignment.IndentLevel = static_cast<uint8_t>(std::min<uint32_t>(LittleEndianGet16(prop, 0), 255)); break;
      // Unknown property types are passed over by their size.
      default: break;
    }
    p += size;
  }
  if (font != nullptr) workbook.Fonts.SetValue(fontPosition, fontRecord);
  // ChangeValue returns the index that now holds the edited value, which may differ from the old
  // one.
  BorderIndex = workbook.Borders.ChangeValue(BorderIndex, borders);
  FillIndex = workbook.Fills.ChangeValue(FillIndex, fill);
}

// --- Workbook formats --------------------------------------------------------------------

int32_t TWorkbookFormats::SetStyle(const TSheetFormat& format, std::u16string_view name) {
  TSheetFormat style = format;
  // A cell format becomes a style: it takes IsStyle and drops its parent name.
  if (!style.IsStyle) {
    style.IsStyle = true;
    style.ParentStyle.clear();
  }
  const int32_t position = StyleNames.XFOfName(name);
  // An unknown name or a position beyond the style list appends a new style XF without registering
  // the name; callers such as EnsureBuiltInParentStyle register it.
  if (position < 0 || position >= StyleXFs.Count()) {
    StyleXFs.Add(TXFRecord::CreateFromFormat(style, false, *this, false));
    return StyleXFs.Count() - 1;
  }
  // Replacing style position 0 uses first-font mode, so that style's font becomes the workbook's
  // first font.
  StyleXFs.SetItem(position, TXFRecord::CreateFromFormat(style, position == 0, *this, false));
  // Cell XFs whose parent is this style then copy its linked attributes.
  CellXFs.UpdateChangedStyleInCellXF(position, *StyleXFs.GetItem(position), false);
  return position;
}

void TWorkbookFormats::SetPaletteColor(int32_t n, TUIColor color) {
  // The 56 default colours are filled in on first use, so setting one entry keeps all the others.
  if (Palette.empty())
    for (int32_t i = 1; i <= 56; ++i) Palette.push_back(DefaultPaletteColor(i));
  // n is 1-based: n = 1 sets Palette[0]; numbers outside the palette are ignored.
  if (n >= 1 && n <= static_cast<int32_t>(Palette.size())) Palette[static_cast<size_t>(n - 1)] = color;
}

int32_t EnsureBuiltInParentStyle(std::u16string_view name, TWorkbookFormats& workbook) {
  int32_t level = 0;
  const int32_t number = BuiltInStyleNumber(name, level);
  // A name that is no built-in style gives style position 0.
  if (number < 0) return 0;
  TSheetFormat style = TSheetFormat::Default();
  style.IsStyle = true;
  const std::u16string canonical = BuiltInStyleName(number, level);
  // The style is created under the canonical built-in name, and that name is then registered to
  // its position.
  const int32_t position = workbook.SetStyle(style, canonical);
  workbook.StyleNames.Register(canonical, position);
  return position;
}

// --- Conversion to and from format values ---------------------------------------------------

TSheetFormat TXFRecord::ToSheetFormat(const TWorkbookFormats& workbook) const {
  TSheetFormat f = TSheetFormat::Cleared();
  // Indexes from a file may name nothing: the default values stand in.
  f.Borders = workbook.Borders.GetOrDefault(BorderIndex);
  f.FillPattern = workbook.Fills.GetOrDefault(FillIndex);
  f.Font = workbook.Fonts.GetOrDefault(FontListIndex(workbook.Fonts.Count()));
  f.Format = workbook.Formats.GetFormatCode(FormatIndex);
  // JustifyLastLine, RelativeIndent, PivotButton and the kept xlsx elements have no place in the
  // format and are not copied.
  f.HAlignment = Alignment.HorizontalAlign;
  f.VAlignment = Alignment.VerticalAlign;
  f.Locked = Locked;
  f.Hidden = Hidden;
  f.WrapText = Alignment.WrapText;
  f.ShrinkToFit = Alignment.ShrinkToFit;
  f.Rotation = Alignment.TextRotation;
  f.Indent = Alignment.IndentLevel;
  f.ReadingOrder = Alignment.ReadingOrder;
  f.QuotePrefix = QuotePrefix;
  f.IsStyle = IsStyle;
  f.LinkedAttributes = LinkedAttributes;
  // Automatic is set so that a format passed back to CreateFromFormat recomputes its links against
  // the parent.
  f.LinkedAttributes.Automatic = true;
  // Style XFs report no parent name; a cell XF's ParentIndex is turned into the name registered
  // for that position.
  f.ParentStyle = IsStyle ? std::u16string() : workbook.StyleNames.NameOfXF(ParentIndex);
  return f;
}

TRecordPtr<TXFRecord> TXFRecord::CreateFromFormat(const TSheetFormat& format, bool firstFontMode,
                                                  TWorkbookFormats& workbook, bool createParent) {
  TRecordPtr<TXFRecord> xf(new TXFRecord());
  xf->RecordId = kXFRecordId;
  if (firstFontMode) {
    // First-font mode always uses font number 0 and writes the format's font as the workbook's
    // first font.
    xf->FontIndex = 0;
    workbook.Fonts.SetFirst(format.Font);
  } else {
    const int32_t n = workbook.Fonts.FindOrAdd(format.Font);
    // The list position becomes a BIFF font number skipping 4: position 3 stays 3, position 4
    // becomes 5.
    xf->FontIndex = n > 3 ? n + 1 : n;
  }
  xf->FormatIndex = workbook.Formats.FindOrAddFormat(format.Format);
  if (format.IsStyle) {
    xf->ParentIndex = kStyleParent;
  } else {
    const std::u16string name = format.ParentStyleName();
    const int32_t position = workbook.StyleNames.XFOfName(name);
    // A parent name not in the style list falls back to position 0, or with createParent to a
    // created built-in style (still 0 for other names).
    if (position < 0 || position >= workbook.StyleXFs.Count())
      xf->ParentIndex = createParent ? EnsureBuiltInParentStyle(name, workbook) : 0;
    else
      xf->ParentIndex = position;
  }
  xf->BorderIndex = workbook.Borders.FindOrAdd(format.Borders);
  xf->FillIndex = workbook.Fills.FindOrAdd(format.FillPattern);
  xf->IsStyle = format.IsStyle;
  xf->Alignment.HorizontalAlign = format.HAlignment;
  xf->Alignment.VerticalAlign = format.VAlignment;
  xf->Locked = format.Locked;
  xf->Hidden = format.Hidden;
  xf->Alignment.WrapText = format.WrapText;
  xf->Alignment.ShrinkToFit = format.ShrinkToFit;
  xf->QuotePrefix = format.QuotePrefix;
  xf->Alignment.TextRotation = format.Rotation;
  xf->Alignment.ReadingOrder = format.ReadingOrder;
  xf->Alignment.IndentLevel = format.Indent;
  TLinkedAttributes& l = xf->LinkedAttributes;
  l = format.LinkedAttributes;
  // Automatic links are resolved once here: each attribute is linked when it equals the parent
  // style's, and Automatic is cleared afterwards.
  if (!format.IsStyle && format.LinkedAttributes.Automatic) {
    const TXFRecord* parent = workbook.StyleXFs.GetItem(xf->ParentIndex);
    // A cell XF whose parent position holds no style XF raises SheetErr 0.
    if (parent == nullptr) RaiseSheetError(0);
    const TXFAlignment& a = xf->Alignment;
    const TXFAlignment& b = parent->Alignment;
    l.NumberFormat = xf->FormatIndex == parent->FormatIndex;
    l.Font = xf->FontIndex == parent->FontIndex;
    // Every alignment field but RelativeIndent must match for alignment to be linked.
    l.Alignment = a.HorizontalAlign == b.HorizontalAlign && a.WrapText == b.WrapText &&
                  a.VerticalAlign == b.VerticalAlign && a.JustifyLastLine == b.JustifyLastLine &&
                  a.TextRotation == b.TextRotation && a.IndentLevel == b.IndentLevel &&
                  a.ShrinkToFit == b.ShrinkToFit && a.ReadingOrder == b.ReadingOrder;
    // Borders and fills are compared by value, not index, so equal values at different indexes
    // still link.
    l.Border = workbook.Borders.GetOrDefault(xf->BorderIndex) == workbook.Borders.GetOrDefault(parent->BorderIndex);
    l.Fill = workbook.Fills.GetOrDefault(xf->FillIndex) == workbook.Fills.GetOrDefault(parent->FillIndex);
    l.Protection = xf->Locked == parent->Locked && xf->Hidden == parent->Hidden;
  }
  l.Automatic = false;
  return xf;
}

void TXFRecordList::EnsureDefaultCellXF(TWorkbookFormats& workbook) {
  // An empty list gets the default format in first-font mode, creating its parent style when the
  // name is unknown.
  if (Count() == 0) Add(TXFRecord::CreateFromFormat(TSheetFormat::Default(), true, workbook, true));
}

void TXFRecordList::EnsureDefaultStyleXF(TWorkbookFormats& workbook) {
  if (Count() == 0) {
    TSheetFormat style = TSheetFormat::Default();
    style.IsStyle = true;
    // The style takes the existing first font, so the first-font mode below writes font 0 back
    // with its own value.
    if (workbook.Fonts.Count() > 0) style.Font = workbook.Fonts.Get(0);
    Add(TXFRecord::CreateFromFormat(style, true, workbook, false));
  }
  // Normal is registered to position 0 whenever no name Normal exists, even if the list already
  // held XFs.
  if (workbook.StyleNames.XFOfName(u"Normal") < 0) workbook.StyleNames.Register(u"Normal", 0);
}

void TXFRecordList::UpdateChangedStyleInCellXF(int32_t stylePosition, const TXFRecord& changedStyle, bool reparent) {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TXFRecord* xf = GetItem(i);
    // Only cell XFs whose parent is the changed style are touched; ModifyXF keeps the index right
    // as each one changes.
    if (xf == nullptr || xf->ParentIndex != stylePosition) continue;
    ModifyXF(i, [&](TXFRecord& x) {
      // With reparent the XF moves to style position 0 instead of copying the changed style's
      // linked values.
      if (reparent) x.ParentIndex = 0;
      else x.CopyLinkedFromParent(changedStyle);
    });
  }
}

void TXFRecordList::CopyFromWorkbook(TXFRecordList& source, int32_t fontOffset, TWorkbookFormats& dest,
                                     const TWorkbookFormats& sourceWorkbook) {
  // Every XF leaves the source: its index has nothing left to find.
  source.index_.clear();
  // With both source tables empty, each Detach below finds no entry and no count to update.
  source.hashCount_.clear();
  for (int32_t i = 0; i < source.Count(); ++i) {
    TRecordPtr<TXFRecord> xf = source.Detach(i);
    if (xf == nullptr) continue;
    xf->ClearHash();
    // Font number 0 stays 0.
    if (xf->FontIndex > 0) {
      // Source font position p lands at p + fontOffset in the destination
      // list; its number there skips font number 4.
      const int32_t position = xf->FontIndex >= 4 ? xf->FontIndex - 1 : xf->FontIndex;
      const int32_t moved = ShiftXFIndex(position, fontOffset);
      // Example with fontOffset 2: number 5 is position 4, moves to 6, and becomes number 7.
      xf->FontIndex = moved > 3 ? ShiftXFIndex(moved, 1) : moved;
    }
    // The format index is translated through its format code, so the destination finds or adds a
    // matching format.
    xf->FormatIndex = dest.Formats.FindOrAddFormat(sourceWorkbook.Formats.GetFormatCode(xf->FormatIndex));
    xf->RemapBorderAndFill(sourceWorkbook.Borders, dest.Borders, sourceWorkbook.Fills, dest.Fills);
    Add(std::move(xf));
  }
}

// --- Palette upkeep ----------------------------------------------------------------------

namespace {

template <typename Visit>
void VisitColors(const TXFRecord& xf, const TWorkbookFormats& workbook, Visit visit) {
  // Border lines with style 0 are not drawn, so their colours are not visited.
  const TSheetBorders b = workbook.Borders.GetOrDefault(xf.BorderIndex);
  for (const TBorderLine* line : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal})
    if (line->Style != 0) visit(line->Color);
  const TSheetFillPattern f = workbook.Fills.GetOrDefault(xf.FillIndex);
  // A gradient contributes only its first stop; other patterns give the foreground, plus the
  // background unless solid, and kFillNone gives nothing.
  if (f.Pattern == kFillGradient && f.Gradient) {
    if (!f.Gradient->Stops.empty()) visit(f.Gradient->Stops[0].Color);
  } else if (f.Pattern != kFillNone) {
    visit(f.FgColor);
    if (f.Pattern != kFillSolid) visit(f.BgColor);
  }
  // The font colour is always visited.
  visit(workbook.Fonts.GetOrDefault(xf.FontListIndex(workbook.Fonts.Count())).Color);
}

// Palette entry (0-based) of an indexed colour; -1 for others.
int32_t EntryOf(const TExcelColor& c) { return c.Kind == TColorKind::Indexed ? c.Index - 8 : -1; }

}  // namespace

std::vector<bool> TXFRecordList::FlagUsedPaletteEntries(int32_t paletteSize, const TWorkbookFormats& workbook) const {
  // A negative paletteSize gives an empty result.
  std::vector<bool> used(static_cast<size_t>(std::max(paletteSize, 0)), false);
  for (int32_t i = 0; i < Count(); ++i)
    if (const TXFRecord* xf = GetItem(i))
      VisitColors(*xf, workbook, [&](const TExcelColor& c) {
        // Indexed colour 8 is entry 0.
        const int32_t e = EntryOf(c);
        if (e >= 0 && e < paletteSize) used[static_cast<size_t>(e)] = true;
      });
  return used;
}

void TXFRecordList::FitColorsInPalette(int32_t paletteSize, TWorkbookFormats& workbook) const {
  std::vector<bool> used(static_cast<size_t>(std::max(paletteSize, 0)), false);
  std::vector<uint32_t> colors;
  for (int32_t i = 0; i < Count(); ++i)
    if (const TXFRecord* xf = GetItem(i))
      VisitColors(*xf, workbook, [&](const TExcelColor& c) {
        const int32_t e = EntryOf(c);
        if (e >= 0 && e < paletteSize) used[static_cast<size_t>(e)] = true;
        // Distinct RGB colours are kept in first-seen order.
        if (c.Kind == TColorKind::RGB && std::find(colors.begin(), colors.end(), c.RGB) == colors.end())
          colors.push_back(c.RGB);
      });
  size_t next = 0;
  // Entries 0 to 2 are never rewritten; the RGB colours fill unused entries from entry 3 up, in
  // order, until either runs out, and SetPaletteColor takes the 1-based number e + 1. The XFs' own
  // colours stay RGB.
  for (int32_t e = 3; e < paletteSize && next < colors.size(); ++e)
    if (!used[static_cast<size_t>(e)]) workbook.SetPaletteColor(e + 1, TUIColor::FromArgb(0xFF000000u | colors[next++]));
}

}  // namespace kestrane
