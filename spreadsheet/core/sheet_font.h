// A colour as the spreadsheet reader hands it out, and the minimal font value
// a rich-string run carries. The cell-format records extend the font.
#pragma once

#include <cstdint>
#include <string>

namespace kestrane {

// 0xAARRGGBB. The value 0 (fully transparent black) means "no colour": the
// engine never produces it, every colour it writes is opaque.
struct TUIColor {
  uint32_t ARGB = 0;

  static constexpr TUIColor FromArgb(uint32_t argb) { return TUIColor{argb}; }
  constexpr bool IsEmpty() const { return ARGB == 0; }
  friend constexpr bool operator==(TUIColor a, TUIColor b) { return a.ARGB == b.ARGB; }
};

enum class TFontUnderline : uint8_t { None = 0, Single = 1, Double = 2, SingleAccounting = 3, DoubleAccounting = 4 };

enum TFontStyleBits : uint32_t {
  kFontBold = 1,
  kFontItalic = 2,
  kFontStrikeOut = 4,
  kFontSuperscript = 8,
  kFontSubscript = 16,
};

struct TSheetFont {
  std::u16string Name = u"Arial";
  int32_t Size20 = 200;  // twentieths of a point
  TUIColor Color{};      // empty: automatic
  uint32_t Style = 0;    // TFontStyleBits
  TFontUnderline Underline = TFontUnderline::None;
  uint8_t CharSet = 1;
  uint8_t Family = 0;

  bool Has(TFontStyleBits bit) const { return (Style & bit) != 0; }
  void Set(TFontStyleBits bit, bool on) { Style = on ? (Style | bit) : (Style & ~static_cast<uint32_t>(bit)); }
  friend bool operator==(const TSheetFont&, const TSheetFont&) = default;
};

}  // namespace kestrane
