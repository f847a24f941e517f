// The least format values the cell-format records read and write: colours as
// a file states them, borders, fills, font records, the counted value lists
// the workbook keeps them in, the style-name list and the complete format
// value (TSheetFormat) that XFs convert to and from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_font.h"

namespace kestrane {

enum class TColorKind : uint8_t { None, Automatic, Indexed, RGB, Theme };

// Palette indexes below 64 name palette entries (8..63 the 56 colours);
// 64 and above are the automatic and system colours.
inline constexpr int32_t kFirstAutomaticColorIndex = 64;

struct TExcelColor {
  TColorKind Kind = TColorKind::Automatic;
  int32_t Index = 0;  // Indexed: palette index; Automatic: the system index read (0 when made here)
  uint32_t RGB = 0;   // 0xRRGGBB
  int32_t Theme = 0;
  double Tint = 0;

  static TExcelColor Automatic() { return {}; }
  static TExcelColor FromBiffIndex(int32_t index);
  static TExcelColor FromRgb(uint32_t rgb) { return {TColorKind::RGB, 0, rgb & 0xFFFFFFu, 0, 0}; }
  static TExcelColor FromTheme(int32_t theme, double tint) { return {TColorKind::Theme, 0, 0, theme, tint}; }
  bool IsRgbOrTheme() const { return Kind == TColorKind::RGB || Kind == TColorKind::Theme; }
  friend bool operator==(const TExcelColor&, const TExcelColor&) = default;
};

// The palette entry chosen for one colour of an XF when it is written; an
// XFEXT record read presets it so that a rewritten file keeps the index the
// file gave.
class TColorIndexCache {
 public:
  // autoKind 1 or 2: the system colour an automatic colour becomes (64, 65).
  int32_t GetIndex(const TExcelColor& color, int32_t autoKind);
  void Preset(const TExcelColor& color, int32_t index) {
    set_ = true;
    color_ = color;
    index_ = index;
  }
  bool IsEmpty() const { return !set_; }

 private:
  bool set_ = false;
  TExcelColor color_;
  int32_t index_ = 0;
};

// Palette index (8..63) of the default-palette entry nearest to an RGB value.
int32_t NearestPaletteIndex(uint32_t rgb);

struct TBorderLine {
  uint8_t Style = 0;  // 0: no line
  TExcelColor Color;
  friend bool operator==(const TBorderLine&, const TBorderLine&) = default;
};

struct TSheetBorders {
  TBorderLine Left, Right, Top, Bottom, Diagonal;
  uint8_t DiagonalDirection = 0;  // bit 0 down, bit 1 up
  friend bool operator==(const TSheetBorders&, const TSheetBorders&) = default;
};

struct TGradientStop {
  double Position = 0;
  TExcelColor Color;
  friend bool operator==(const TGradientStop&, const TGradientStop&) = default;
};

struct TGradientFill {
  uint32_t Type = 0;  // 0 linear, 1 path
  double Degree = 0, Left = 0, Right = 0, Top = 0, Bottom = 0;
  std::vector<TGradientStop> Stops;
  friend bool operator==(const TGradientFill&, const TGradientFill&) = default;
};

inline constexpr int32_t kFillNone = 1;
inline constexpr int32_t kFillSolid = 2;
inline constexpr int32_t kFillGradient = 40;

struct TSheetFillPattern {
  int32_t Pattern = kFillNone;  // BIFF pattern + 1
  TExcelColor FgColor, BgColor;
  std::optional<TGradientFill> Gradient;
  friend bool operator==(const TSheetFillPattern&, const TSheetFillPattern&) = default;
};

// A font of the workbook font list as XFs see it.
struct TFontRecord {
  TSheetFont Font;
  TExcelColor Color;
  uint8_t Scheme = 0;  // 0 none, 1 major, 2 minor
  TColorIndexCache ColorCache;

  friend bool operator==(const TFontRecord& a, const TFontRecord& b) {
    return a.Font == b.Font && a.Color == b.Color && a.Scheme == b.Scheme;
  }
};

size_t HashOf(const TExcelColor& c);
size_t HashOf(const TSheetBorders& b);
size_t HashOf(const TSheetFillPattern& f);
size_t HashOf(const TFontRecord& f);

// Values kept once, found or added by value, with a count of users.
// Positions never move. Get outside the list: "Index out of bounds".
template <typename T>
class TCountedValueList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const T& Get(int32_t index) const {
    Check(index);
    return items_[static_cast<size_t>(index)];
  }
  // A default value for a position outside the list (reading paths).
  T GetOrDefault(int32_t index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : T();
  }
  int32_t Users(int32_t index) const {
    Check(index);
    return users_[static_cast<size_t>(index)];
  }
  int32_t Find(const T& value) const {
    auto range = byHash_.equal_range(HashOf(value));
    for (auto it = range.first; it != range.second; ++it)
      if (items_[static_cast<size_t>(it->second)] == value) return it->second;
    return -1;
  }
  int32_t FindOrAdd(const T& value) {
    int32_t index = Find(value);
    if (index < 0) {
      index = Count();
      items_.push_back(value);
      users_.push_back(0);
      byHash_.emplace(HashOf(value), index);
    }
    ++users_[static_cast<size_t>(index)];
    return index;
  }
  // In place when the caller is the only user, else found or added.
  int32_t ChangeValue(int32_t index, const T& value) {
    if (index >= 0 && index < Count() && users_[static_cast<size_t>(index)] <= 1) {
      Unindex(index);
      items_[static_cast<size_t>(index)] = value;
      users_[static_cast<size_t>(index)] = 1;
      byHash_.emplace(HashOf(value), index);
      return index;
    }
    if (index >= 0 && index < Count()) --users_[static_cast<size_t>(index)];
    return FindOrAdd(value);
  }
  // Changes the value at index for every user.
  void SetValue(int32_t index, const T& value) {
    Check(index);
    Unindex(index);
    items_[static_cast<size_t>(index)] = value;
    byHash_.emplace(HashOf(value), index);
  }
  // Sets position 0 (appending when the list is empty).
  void SetFirst(const T& value) {
    if (items_.empty()) {
      FindOrAdd(value);
      return;
    }
    Unindex(0);
    items_[0] = value;
    byHash_.emplace(HashOf(value), 0);
  }

 private:
  void Check(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeError(u"Index out of bounds");
  }
  void Unindex(int32_t index) {
    auto range = byHash_.equal_range(HashOf(items_[static_cast<size_t>(index)]));
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == index) {
        byHash_.erase(it);
        return;
      }
  }
  std::vector<T> items_;
  std::vector<int32_t> users_;
  std::unordered_multimap<size_t, int32_t> byHash_;
};

using TBorderList = TCountedValueList<TSheetBorders>;
using TFillList = TCountedValueList<TSheetFillPattern>;
using TFontList = TCountedValueList<TFontRecord>;

// Style names and the style-XF positions they name.
class TStyleNameList {
 public:
  // -1 when the name is not registered (case-insensitive).
  int32_t XFOfName(std::u16string_view name) const;
  // Position 0: the name kept for style XF 0; otherwise the last name
  // registered for the position; "" when none.
  std::u16string NameOfXF(int32_t position) const;
  void Register(std::u16string_view name, int32_t position);
  size_t Count() const { return names_.size(); }

 private:
  struct Entry {
    std::u16string Name;
    int32_t Position;
  };
  std::vector<Entry> names_;
  int32_t style0_ = -1;  // entry kept for style XF 0
};

// Built-in style numbers: "Normal" 0, "RowLevel_n" 1 and "ColLevel_n" 2
// (level n - 1), then the other fixed names. -1 for any other name.
int32_t BuiltInStyleNumber(std::u16string_view name, int32_t& outlineLevel);
std::u16string BuiltInStyleName(int32_t number, int32_t outlineLevel);

// True: the group is taken from the parent style. Automatic (in a format
// value) asks for the others to be computed against the parent.
struct TLinkedAttributes {
  bool Automatic = false;
  bool NumberFormat = true;
  bool Font = true;
  bool Alignment = true;
  bool Border = true;
  bool Fill = true;
  bool Protection = true;
  friend bool operator==(const TLinkedAttributes&, const TLinkedAttributes&) = default;
};

// The complete format of a cell or style.
struct TSheetFormat {
  TFontRecord Font;
  TSheetBorders Borders;
  TSheetFillPattern FillPattern;
  std::u16string Format;  // number-format code
  int32_t HAlignment = 0;
  int32_t VAlignment = 2;
  bool Locked = true;
  bool Hidden = false;
  bool WrapText = false;
  bool ShrinkToFit = false;
  uint8_t Rotation = 0;
  uint8_t Indent = 0;
  uint8_t ReadingOrder = 0;
  bool QuotePrefix = false;
  bool IsStyle = false;
  std::u16string ParentStyle;  // "" reads as "Normal"
  TLinkedAttributes LinkedAttributes{true, true, true, true, true, true, true};

  std::u16string ParentStyleName() const { return ParentStyle.empty() ? std::u16string(u"Normal") : ParentStyle; }
  // The cleared state.
  static TSheetFormat Cleared() { return {}; }
  // Calibri 220, bottom aligned, locked, no fill, no borders.
  static TSheetFormat Default();
};

}  // namespace kestrane
