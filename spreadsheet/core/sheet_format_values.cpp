/*
 * Hashes the format values, picks the palette index an XF colour is written with, and maps style
 * names to XF positions and built-in style numbers. Each HashOf overload feeds every field its
 * type's equality compares into a keyed TSipHasher, which lets TCountedValueList find equal values
 * by hash. TColorIndexCache remembers one colour and its index, so a colour seen again skips the
 * palette search. TStyleNameList keeps names in registration order, and the built-in style
 * functions convert between fixed names and their numbers.
 */
#include "spreadsheet/core/sheet_format_values.h"

#include <array>
#include <cstring>
#include <functional>

#include "platform/keyed_hash.h"
#include "spreadsheet/core/sheet_types.h"
#include "spreadsheet/core/workbook_services.h"

namespace kestrane {

namespace {

// Every field that equality compares goes through the keyed hash: the
// values come from the file, and an unkeyed mix lets a file choose values
// that all share one chain of a list's index.
void Feed(TSipHasher& h, uint64_t v) { h.Add(reinterpret_cast<const uint8_t*>(&v), sizeof v); }

void Feed(TSipHasher& h, double v) {
  // Equality treats -0 and 0 as equal, so both must feed the same bits or equal values would hash
  // apart.
  if (v == 0) v = 0;  // -0 equals 0
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Feed(h, bits);
}

void Feed(TSipHasher& h, const TExcelColor& c) {
  // Kind fills the low byte and Index sits above it. Index goes through uint32_t first, so a
  // negative index does not sign-extend over Kind.
  Feed(h, static_cast<uint64_t>(c.Kind) | static_cast<uint64_t>(static_cast<uint32_t>(c.Index)) << 8);
  // RGB takes the low 32 bits and Theme the high 32. Tint follows as a double, so every compared
  // member of the colour is hashed.
  Feed(h, static_cast<uint64_t>(c.RGB) | static_cast<uint64_t>(static_cast<uint32_t>(c.Theme)) << 32);
  Feed(h, c.Tint);
}

size_t Finish(TSipHasher& h) { return static_cast<size_t>(h.Finish()); }

// The fixed built-in style names after Normal, RowLevel_ and ColLevel_.
constexpr std::array<std::u16string_view, 8> kOtherBuiltInStyles = {
    u"Comma", u"Currency", u"Percent", u"Comma [0]", u"Currency [0]", u"Hyperlink", u"Followed Hyperlink", u"Note"};

}  // namespace

TExcelColor TExcelColor::FromBiffIndex(int32_t index) {
  TExcelColor c;
  // Indexes of 64 and above are automatic or system colours. The read index is kept in both cases,
  // so GetIndex can give it back unchanged.
  if (index >= kFirstAutomaticColorIndex) {
    c.Kind = TColorKind::Automatic;
  } else {
    c.Kind = TColorKind::Indexed;
  }
  c.Index = index;
  return c;
}

int32_t NearestPaletteIndex(uint32_t rgb) {
  int32_t best = 8;
  int64_t bestDistance = INT64_MAX;
  // Compares against the 56 default-palette entries by squared RGB distance. Entry n becomes
  // palette index n + 7 (8..63), and the strict < keeps the lowest index on a tie.
  for (int32_t n = 1; n <= 56; ++n) {
    const uint32_t p = DefaultPaletteColor(n).ARGB;
    const int64_t dr = static_cast<int64_t>((p >> 16) & 0xFF) - ((rgb >> 16) & 0xFF);
    const int64_t dg = static_cast<int64_t>((p >> 8) & 0xFF) - ((rgb >> 8) & 0xFF);
    const int64_t db = static_cast<int64_t>(p & 0xFF) - (rgb & 0xFF);
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = n + 7;
    }
  }
  return best;
}

int32_t TColorIndexCache::GetIndex(const TExcelColor& color, int32_t autoKind) {
  // A preset or earlier colour is reused only when the colour is fully equal, including Kind,
  // Theme and Tint.
  if (set_ && color_ == color) return index_;
  int32_t index = 0;
  switch (color.Kind) {
    case TColorKind::Indexed: index = color.Index; break;
    case TColorKind::RGB: index = NearestPaletteIndex(color.RGB); break;
    case TColorKind::Automatic:
      // A read system index (64 and above) is kept. Otherwise autoKind picks it: 1 gives 63 + 1 =
      // 64 and 2 gives 65.
      index = color.Index >= kFirstAutomaticColorIndex ? color.Index : kFirstAutomaticColorIndex - 1 + autoKind;
      break;
    // Theme and None colours get no palette search and are written as the automatic colour for
    // autoKind.
    default: index = kFirstAutomaticColorIndex - 1 + autoKind; break;
  }
  // Caches the result, so the next call for the same colour returns at once.
  Preset(color, index);
  return index;
}

size_t HashOf(const TExcelColor& c) {
  TSipHasher h;
  Feed(h, c);
  return Finish(h);
}

size_t HashOf(const TSheetBorders& b) {
  TSipHasher h;
  // Each line's style and colour are fed in a fixed order (left, right, top, bottom, diagonal).
  // Equal borders therefore hash alike, and swapped sides do not.
  Feed(h, uint64_t{b.DiagonalDirection});
  for (const TBorderLine* l : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal}) {
    Feed(h, uint64_t{l->Style});
    Feed(h, l->Color);
  }
  return Finish(h);
}

size_t HashOf(const TSheetFillPattern& f) {
  TSipHasher h;
  // Pattern goes through uint32_t so a negative value feeds a stable 64-bit word.
  Feed(h, static_cast<uint64_t>(static_cast<uint32_t>(f.Pattern)));
  Feed(h, f.FgColor);
  Feed(h, f.BgColor);
  // Gradient fields are hashed only when a gradient is present, which matches the optional's
  // equality.
  if (f.Gradient) {
    const TGradientFill& g = *f.Gradient;
    Feed(h, uint64_t{g.Type});
    for (double v : {g.Degree, g.Left, g.Right, g.Top, g.Bottom}) Feed(h, v);
    // The stop count is fed before the stops, so the stop list's boundary is fixed in the hashed
    // bytes.
    Feed(h, static_cast<uint64_t>(g.Stops.size()));
    for (const TGradientStop& stop : g.Stops) {
      Feed(h, stop.Position);
      Feed(h, stop.Color);
    }
  }
  return Finish(h);
}

size_t HashOf(const TFontRecord& f) {
  TSipHasher h;
  const TSheetFont& font = f.Font;
  // The name's raw UTF-16 bytes come first, then its length, so the name's boundary is fixed
  // before the numeric fields follow.
  h.Add(reinterpret_cast<const uint8_t*>(font.Name.data()), font.Name.size() * sizeof(char16_t));
  Feed(h, static_cast<uint64_t>(font.Name.size()));
  Feed(h, static_cast<uint64_t>(static_cast<uint32_t>(font.Size20)) | static_cast<uint64_t>(font.Color.ARGB) << 32);
  Feed(h, static_cast<uint64_t>(font.Style) | static_cast<uint64_t>(font.Underline) << 32 |
              static_cast<uint64_t>(font.CharSet) << 40 | static_cast<uint64_t>(font.Family) << 48);
  // ColorCache is left out because operator== ignores it. Two records that differ only in cached
  // index must share a hash.
  Feed(h, f.Color);
  Feed(h, uint64_t{f.Scheme});
  return Finish(h);
}

// --- Style names -------------------------------------------------------------------------

int32_t TStyleNameList::XFOfName(std::u16string_view name) const {
  // Linear scan. The first entry whose name matches without regard to case gives the position.
  for (const Entry& e : names_)
    if (IgnoreCaseStringComparer().Equals(e.Name, name)) return e.Position;
  return -1;
}

std::u16string TStyleNameList::NameOfXF(int32_t position) const {
  // Position 0 answers with the entry recorded for style XF 0 rather than searching, and gives ""
  // if none was recorded.
  if (position == 0) return style0_ >= 0 ? names_[static_cast<size_t>(style0_)].Name : std::u16string();
  // Searches from the end, so the latest registration for a position wins.
  for (size_t i = names_.size(); i-- > 0;)
    if (names_[i].Position == position) return names_[i].Name;
  return {};
}

void TStyleNameList::Register(std::u16string_view name, int32_t position) {
  for (size_t i = 0; i < names_.size(); ++i)
    if (IgnoreCaseStringComparer().Equals(names_[i].Name, name)) {
      // A name already present, in any case, keeps its stored spelling and only has its position
      // replaced.
      names_[i].Position = position;
      // style0_ is set once, to the first entry registered at position 0. A later re-registration
      // does not move it.
      if (position == 0 && style0_ < 0) style0_ = static_cast<int32_t>(i);
      return;
    }
  names_.push_back({std::u16string(name), position});
  // A new entry goes at the end, and its index becomes style0_ when it is the first to claim
  // position 0.
  if (position == 0 && style0_ < 0) style0_ = static_cast<int32_t>(names_.size() - 1);
}

int32_t BuiltInStyleNumber(std::u16string_view name, int32_t& outlineLevel) {
  outlineLevel = 0;
  // StrTrim drops leading and trailing code units at or below 0x20. Mode 5 compares
  // case-insensitively with the invariant collator, so " normal " gives 0.
  const std::u16string trimmed = StrTrim(name);
  if (StrEquals(trimmed, u"Normal", 5)) return 0;
  for (int32_t kind = 1; kind <= 2; ++kind) {
    const std::u16string_view prefix = kind == 1 ? u"RowLevel_" : u"ColLevel_";
    // The name must be exactly the prefix plus one character. "RowLevel_3" gives kind 1 with
    // outlineLevel 2, while "RowLevel_0" and "RowLevel_10" give -1.
    if (trimmed.size() == prefix.size() + 1 && StrEquals(std::u16string_view(trimmed).substr(0, prefix.size()), prefix, 5)) {
      const char16_t digit = trimmed.back();
      if (digit < u'1' || digit > u'9') return -1;
      outlineLevel = digit - u'1';
      return kind;
    }
  }
  for (size_t i = 0; i < kOtherBuiltInStyles.size(); ++i)
    if (StrEquals(trimmed, kOtherBuiltInStyles[i], 5)) return static_cast<int32_t>(i) + 3;
  return -1;
}

std::u16string BuiltInStyleName(int32_t number, int32_t outlineLevel) {
  if (number == 0) return u"Normal";
  if (number == 1 || number == 2)
    return std::u16string(number == 1 ? u"RowLevel_" : u"ColLevel_") + static_cast<char16_t>(u'1' + outlineLevel);
  // Numbers 3..10 index the fixed table. Any other number gives "".
  if (number >= 3 && number < 3 + static_cast<int32_t>(kOtherBuiltInStyles.size()))
    return std::u16string(kOtherBuiltInStyles[static_cast<size_t>(number - 3)]);
  return {};
}

TSheetFormat TSheetFormat::Default() {
  TSheetFormat f;
  f.Font.Font.Name = u"Calibri";
  // Size20 220 is 11 points.
  f.Font.Font.Size20 = 220;
  return f;
}

}  // namespace kestrane
