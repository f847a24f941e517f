// TRichString: a UTF-16 text with formatting runs (which font applies from
// which code unit on). An immutable value: copies share the runs array, which
// is never changed once a rich string holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/sheet_font.h"

namespace kestrane {

class IWorkbookServices;

struct TRTFRun {
  int32_t FFirstChar = 0;
  TSheetFont FFont;
  friend bool operator==(const TRTFRun&, const TRTFRun&) = default;
};

using TRTFRunArray = std::vector<TRTFRun>;
using TRTFRunShared = std::shared_ptr<const TRTFRunArray>;

// Orders runs by first character, for producers that must sort.
struct RTFFirstCharComparer {
  bool operator()(const TRTFRun& a, const TRTFRun& b) const { return a.FFirstChar < b.FFirstChar; }
};

class TRichString {
 public:
  TRichString() = default;

  static TRichString CreateEmpty() { return {}; }
  static TRichString Create(std::u16string text);
  static TRichString FromText(std::u16string text) { return Create(std::move(text)); }
  // Copies the runs.
  static TRichString CreateWithRuns(std::u16string text, std::span<const TRTFRun> runs);
  // Takes the array by reference.
  static TRichString CreateSharingRuns(std::u16string text, TRTFRunShared runs);
  // 4 bytes a run: first character, font index (16-bit little-endian each);
  // spare bytes ignored; fonts from the workbook (default font without one).
  static TRichString CreateFromBiffRuns(std::u16string text, std::span<const uint8_t> runBytes,
                                        const IWorkbookServices* workbook);
  static TRichString CreateFromRunList(std::u16string text, const TRTFRunArray* runs);
  // The runs of source re-based to the piece of its text starting at start.
  static TRichString CreateFromPart(std::u16string text, const TRichString& source, int32_t start);
  static TRichString Clone(const TRichString& source);

  const std::u16string& GetText() const { return FText; }
  const std::u16string& ToText() const { return FText; }
  TRTFRunShared GetRuns() const { return FRuns; }
  int32_t RunCount() const { return FRuns ? static_cast<int32_t>(FRuns->size()) : 0; }
  int32_t Length() const { return static_cast<int32_t>(FText.size()); }
  // Raises ERangeError outside 0..RunCount-1.
  TRTFRun GetRun(int32_t index) const;
  bool IsEmpty() const { return FText.empty() && RunCount() == 0; }

  bool Equal(const TRichString& other) const;
  friend bool operator==(const TRichString& a, const TRichString& b) { return a.Equal(b); }

  static TRichString Concat(const TRichString& a, const TRichString& b);
  // An empty old text leaves the string unchanged.
  TRichString Replace(std::u16string_view oldText, std::u16string_view newText, bool ignoreCase) const;
  TRichString Replace(std::u16string_view oldText, std::u16string_view newText) const {
    return Replace(oldText, newText, false);
  }
  static void Clear(TRichString& value) { value = TRichString(); }

  // Runs from b, i, u, s/strike, sub, sup, h1..h6, big, small, tt and font
  // (color, face, size, point-size, style) over the cell's font.
  // sizeInTwips: the size attribute is a plain size in twentieths of a point.
  static TRichString FromHtml(std::u16string_view html, const TSheetFont& cellFont, const IWorkbookServices* workbook,
                              bool sizeInTwips);
  // An HTML fragment: escaped text, each run wrapped in the tags that express
  // how its font differs from the cell's font.
  static std::u16string ToHtml(const TRichString& value, const IWorkbookServices* workbook, const TSheetFont& cellFont,
                               bool cssDecorations = true);

 private:
  std::u16string FText;
  TRTFRunShared FRuns;  // null when there are no runs
};

// --- The least HTML helper the rich string needs --------------------------------

namespace html {

// &, <, >, " and ' as entities; line breaks as <br>.
std::u16string EscapeText(std::u16string_view text);

struct TParsedTag {
  int32_t Position = 0;   // in the plain text
  std::u16string Text;    // between "<" and ">"
};

// Plain text (tags removed, entities resolved, <br> as a line break) and the
// tags in order.
void ParseHtml(std::u16string_view html, std::u16string& text, std::vector<TParsedTag>& tags);

// "#RRGGBB", "#RGB" or one of the 16 HTML colour names; false otherwise.
bool ParseColor(std::u16string_view value, TUIColor& color);

}  // namespace html

}  // namespace kestrane
