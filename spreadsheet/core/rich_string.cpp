/*
 * Holds rich text as plain UTF-16 text plus an optional array of runs, each giving the offset
 * where a font starts to apply. Every builder puts its runs in an immutable array that copies
 * share, and stores null instead of an empty array, so RunCount() of zero and a null FRuns go
 * together. Slicing, concatenation and replacement move run offsets along with the characters they
 * follow. HTML import first splits markup into text and tag positions with ParseHtml, then
 * FromHtml replays the tags on a working font and records a run wherever the font changes. ToHtml
 * goes the other way, wrapping each run's escaped text in tags for the ways its font differs from
 * the cell font.
 */
#include "spreadsheet/core/rich_string.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_types.h"
#include "spreadsheet/core/workbook_services.h"

namespace kestrane {

namespace {

// Widens to 64 bits before adding so the range check sees the true sum, e.g. 2147483647 + 1 throws
// instead of wrapping to a negative offset.
int32_t CheckedAdd(int32_t a, int64_t b) {
  const int64_t r = static_cast<int64_t>(a) + b;
  if (r > std::numeric_limits<int32_t>::max() || r < std::numeric_limits<int32_t>::min())
    throw EIntOverflowError(u"Arithmetic overflow");
  return static_cast<int32_t>(r);
}

// Turns an empty run list into null, so Equal and RunCount never meet an allocated but empty
// array.
TRTFRunShared MakeRuns(TRTFRunArray runs) {
  if (runs.empty()) return nullptr;
  return std::make_shared<const TRTFRunArray>(std::move(runs));
}

}  // namespace

TRichString TRichString::Create(std::u16string text) {
  TRichString r;
  r.FText = std::move(text);
  return r;
}

// Copies the caller's runs, so the caller's span need not outlive the result.
TRichString TRichString::CreateWithRuns(std::u16string text, std::span<const TRTFRun> runs) {
  TRichString r = Create(std::move(text));
  r.FRuns = MakeRuns(TRTFRunArray(runs.begin(), runs.end()));
  return r;
}

// Shares the given array without copying; an empty array is dropped so the result keeps the
// null-when-empty rule.
TRichString TRichString::CreateSharingRuns(std::u16string text, TRTFRunShared runs) {
  TRichString r = Create(std::move(text));
  if (runs && !runs->empty()) r.FRuns = std::move(runs);
  return r;
}

// Reads 4 bytes per run: a little-endian 16-bit first character, then a little-endian 16-bit font
// index looked up in the workbook. Trailing bytes short of a full record are ignored, and without
// a workbook each run keeps a default-constructed font.
TRichString TRichString::CreateFromBiffRuns(std::u16string text, std::span<const uint8_t> runBytes,
                                             const IWorkbookServices* workbook) {
  TRichString r = Create(std::move(text));
  TRTFRunArray runs;
  // One run per complete 4-byte record, e.g. 10 bytes give 2 runs.
  runs.reserve(runBytes.size() / 4);
  for (size_t i = 0; i + 4 <= runBytes.size(); i += 4) {
    TRTFRun run;
    run.FFirstChar = runBytes[i] | (runBytes[i + 1] << 8);
    const int32_t font = runBytes[i + 2] | (runBytes[i + 3] << 8);
    if (workbook) run.FFont = workbook->GetFont(font);
    runs.push_back(std::move(run));
  }
  r.FRuns = MakeRuns(std::move(runs));
  return r;
}

TRichString TRichString::CreateFromRunList(std::u16string text, const TRTFRunArray* runs) {
  if (!runs) return Create(std::move(text));
  return CreateWithRuns(std::move(text), *runs);
}

// Builds the formatting for text that starts at offset start of source. Example: source runs at 0,
// 5 and 10, start 7, length 5: run 10 moves to 3, and run 5, the last one begun before the slice,
// is copied to offset 0, giving runs 0 and 3.
TRichString TRichString::CreateFromPart(std::u16string text, const TRichString& source, int32_t start) {
  const int32_t length = static_cast<int32_t>(text.size());
  TRichString r = Create(std::move(text));
  if (source.IsEmpty() || !source.FRuns) return r;
  TRTFRunArray runs;
  // Points into source's run array, which is never changed, so the pointer stays valid through the
  // loop.
  const TRTFRun* inForce = nullptr;
  const int64_t end = static_cast<int64_t>(start) + length;
  for (const TRTFRun& run : *source.FRuns) {
    // Keeps runs beginning anywhere from the slice start up to and including its end, shifted so
    // they count from the slice start.
    if (run.FFirstChar >= start && run.FFirstChar <= end) {
      TRTFRun moved = run;
      moved.FFirstChar = run.FFirstChar - start;
      runs.push_back(std::move(moved));
    } else if (run.FFirstChar >= 0 && run.FFirstChar < start &&
               (!inForce || run.FFirstChar > inForce->FFirstChar)) {
      inForce = &run;
    }
  }
  // Without this copy, the slice's first characters would lose the font that was in force when the
  // slice began.
  if (inForce) {
    TRTFRun first = *inForce;
    first.FFirstChar = 0;
    runs.insert(runs.begin(), std::move(first));
  }
  r.FRuns = MakeRuns(std::move(runs));
  return r;
}

// Gives the copy its own run array rather than sharing source's.
TRichString TRichString::Clone(const TRichString& source) {
  TRichString r = Create(source.FText);
  if (source.FRuns) r.FRuns = MakeRuns(*source.FRuns);
  return r;
}

// Raises a range error for any index outside 0..RunCount()-1, including any index when there are
// no runs.
TRTFRun TRichString::GetRun(int32_t index) const {
  if (index < 0 || index >= RunCount()) RaiseRangeError();
  return (*FRuns)[static_cast<size_t>(index)];
}

bool TRichString::Equal(const TRichString& other) const {
  if (FText != other.FText || RunCount() != other.RunCount()) return false;
  // Same shared array, or no runs on either side, means equal without comparing elements.
  if (RunCount() == 0 || FRuns == other.FRuns) return true;
  return *FRuns == *other.FRuns;
}

TRichString TRichString::Concat(const TRichString& a, const TRichString& b) {
  // An empty side returns the other operand unchanged, runs included.
  if (a.FText.empty()) return b;
  if (b.FText.empty()) return a;
  TRichString r = Create(a.FText + b.FText);
  // Result discarded; the call only throws when the combined length leaves the 32-bit range,
  // before any offset is shifted.
  CheckedAdd(a.Length(), b.Length());
  TRTFRunArray runs;
  if (a.FRuns) runs = *a.FRuns;
  if (b.FRuns) {
    for (const TRTFRun& run : *b.FRuns) {
      TRTFRun moved = run;
      // Runs of b move by a's length. A run of a stays in force until b's first run, and text in b
      // before that run takes a's last font.
      moved.FFirstChar = CheckedAdd(run.FFirstChar, a.Length());
      runs.push_back(std::move(moved));
    }
  }
  r.FRuns = MakeRuns(std::move(runs));
  return r;
}

TRichString TRichString::Replace(std::u16string_view oldText, std::u16string_view newText, bool ignoreCase) const {
  if (FText.empty()) return {};
  // An empty pattern would be found at the same place forever.
  if (oldText.empty()) return *this;
  // ignoreCase selects mode 5 for StrIndexOfFrom instead of mode 4.
  const int mode = ignoreCase ? 5 : 4;
  // Each replacement moves every later character by delta, e.g. replacing "-" with "::" gives
  // delta 1.
  const int64_t delta = static_cast<int64_t>(newText.size()) - static_cast<int64_t>(oldText.size());
  std::u16string text;
  TRTFRunArray runs;
  size_t nextRun = 0;
  int64_t shift = 0;
  // Copies, shifted by the shift accumulated so far, the runs beginning in [low, high], the plain
  // stretch before an occurrence plus its first character. nextRun only advances, so each run is
  // visited once over all calls. Offsets stay strictly increasing, and a later run at the same
  // offset replaces the earlier one.
  auto moveRuns = [&](int32_t low, int32_t high) {
    if (!FRuns) return;
    for (; nextRun < FRuns->size(); ++nextRun) {
      const TRTFRun& run = (*FRuns)[nextRun];
      if (run.FFirstChar > high) break;
      if (run.FFirstChar < low) continue;  // started inside a replaced occurrence
      TRTFRun moved = run;
      moved.FFirstChar = CheckedAdd(run.FFirstChar, shift);
      if (runs.empty() || runs.back().FFirstChar < moved.FFirstChar) runs.push_back(std::move(moved));
      else if (runs.back().FFirstChar == moved.FFirstChar) runs.back() = std::move(moved);
    }
  };
  int32_t c = 0;
  const int32_t n = Length();
  // Example: "a-b" with a run at 2, replacing "-" by "::": q is 1, moveRuns(0, 1) finds no run,
  // shift becomes 1, and c becomes 2.
  while (c <= n) {
    const int q = StrIndexOfFrom(FText, oldText, c, mode);
    if (q < 0) break;
    text.append(FText, static_cast<size_t>(c), static_cast<size_t>(q - c));
    text.append(newText);
    moveRuns(c, q);
    shift += delta;
    c = q + static_cast<int32_t>(oldText.size());
  }
  // Tail after the last occurrence. For "a-b" this appends "b" and moves the run at 2 to 3, giving
  // "a::b". When the text ends with an occurrence, c equals n and nothing is left to copy.
  if (c < n) {
    text.append(FText, static_cast<size_t>(c), std::u16string::npos);
    moveRuns(c, n);
  }
  TRichString r = Create(std::move(text));
  r.FRuns = MakeRuns(std::move(runs));
  return r;
}

// --- HTML ---------------------------------------------------------------------------

namespace html {

// Encodes the five HTML-special characters as entities and turns line breaks into <br>.
std::u16string EscapeText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&#39;"; break;
      case u'\r':
        // A CR followed by LF makes a single <br>, not two.
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        out += u"<br>";
        break;
      case u'\n': out += u"<br>"; break;
      default: out += text[i];
    }
  }
  return out;
}

namespace {

// Named entity and the single UTF-16 unit it decodes to; names match case-sensitively.
struct NamedEntity {
  std::u16string_view name;
  char16_t value;
};
constexpr NamedEntity kEntities[] = {{u"amp", u'&'},     {u"lt", u'<'},      {u"gt", u'>'},     {u"quot", u'"'},
                                     {u"apos", u'\''},   {u"nbsp", u'\u00A0'}, {u"copy", u'\u00A9'},
                                     {u"reg", u'\u00AE'}, {u"euro", u'\u20AC'}, {u"yen", u'\u00A5'}};

// Lowers only ASCII letters; other characters pass through unchanged.
std::u16string Lower(std::u16string_view s) {
  std::u16string r(s);
  for (char16_t& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return r;
}

}  // namespace

// Splits markup into visible text and tags, each tag recorded with the text length at the point
// where it appeared. Tags are not checked for nesting.
void ParseHtml(std::u16string_view h, std::u16string& text, std::vector<TParsedTag>& tags) {
  text.clear();
  tags.clear();
  for (size_t i = 0; i < h.size();) {
    const char16_t c = h[i];
    if (c == u'<') {
      size_t j = h.find(u'>', i + 1);
      // A '<' with no closing '>' takes the rest of the input as its tag.
      if (j == std::u16string_view::npos) j = h.size();
      std::u16string_view inner = h.substr(i + 1, j - i - 1);
      std::u16string name = Lower(inner.substr(0, std::min(inner.find_first_of(u" \t\r\n/"), inner.size())));
      // br becomes a newline in the text and is not recorded; tags starting with '!' are dropped.
      if (name == u"br") text += u'\n';
      else if (!inner.starts_with(u"!")) tags.push_back({static_cast<int32_t>(text.size()), std::u16string(inner)});
      i = j + 1;
      continue;
    }
    if (c == u'&') {
      size_t j = h.find(u';', i + 1);
      // Considers an entity only when its ';' is within 10 characters of the '&'; otherwise the
      // '&' is copied as ordinary text.
      if (j != std::u16string_view::npos && j - i <= 10) {
        std::u16string_view ent = h.substr(i + 1, j - i - 1);
        bool done = false;
        if (!ent.empty() && ent[0] == u'#') {
          char32_t cp = 0;
          bool hex = ent.size() > 1 && (ent[1] == u'x' || ent[1] == u'X');
          // Requires at least one digit after "#" or "#x".
          bool ok = ent.size() > (hex ? 2u : 1u);
          for (size_t k = hex ? 2 : 1; k < ent.size() && ok; ++k) {
            char16_t d = ent[k];
            int v = (d >= u'0' && d <= u'9') ? d - u'0'
                    : (hex && d >= u'a' && d <= u'f') ? d - u'a' + 10
                    : (hex && d >= u'A' && d <= u'F') ? d - u'A' + 10 : -1;
            if (v < 0) ok = false;
            else cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
            // Checked after each digit, so the value cannot grow past char32_t before the loop
            // stops.
            if (cp > 0x10FFFF) ok = false;
          }
          // Rejects zero and surrogate code points; a rejected entity falls through and its '&' is
          // kept as text.
          if (ok && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0) {
            // Example: &#x1F600; gives 0xF600 after subtracting 0x10000, so the pair is 0xD83D
            // then 0xDE00.
            if (cp >= 0x10000) {
              cp -= 0x10000;
              text += static_cast<char16_t>(0xD800 + (cp >> 10));
              text += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
              text += static_cast<char16_t>(cp);
            }
            done = true;
          }
        } else {
          for (const NamedEntity& e : kEntities)
            if (e.name == ent) {
              text += e.value;
              done = true;
              break;
            }
        }
        if (done) {
          i = j + 1;
          continue;
        }
      }
    }
    text += c;
    ++i;
  }
}

// Accepts "#rgb", "#rrggbb" or one of the 16 names below, case-insensitively; the result is always
// fully opaque.
bool ParseColor(std::u16string_view v, TUIColor& color) {
  static constexpr std::pair<std::u16string_view, uint32_t> kNames[] = {
      {u"black", 0x000000},  {u"silver", 0xC0C0C0}, {u"gray", 0x808080},  {u"white", 0xFFFFFF},
      {u"maroon", 0x800000}, {u"red", 0xFF0000},    {u"purple", 0x800080}, {u"fuchsia", 0xFF00FF},
      {u"green", 0x008000},  {u"lime", 0x00FF00},   {u"olive", 0x808000}, {u"yellow", 0xFFFF00},
      {u"navy", 0x000080},   {u"blue", 0x0000FF},   {u"teal", 0x008080},  {u"aqua", 0x00FFFF}};
  std::u16string l = Lower(v);
  if (!l.empty() && l[0] == u'#') {
    uint32_t rgb = 0;
    for (size_t k = 1; k < l.size(); ++k) {
      char16_t d = l[k];
      int x = (d >= u'0' && d <= u'9') ? d - u'0' : (d >= u'a' && d <= u'f') ? d - u'a' + 10 : -1;
      if (x < 0) return false;
      rgb = rgb * 16 + static_cast<uint32_t>(x);
    }
    // Short form repeats each digit: "#f80" is 0xF80, which becomes 0xFF8800.
    if (l.size() == 4) {
      rgb = ((rgb >> 8) & 0xF) * 0x110000 + ((rgb >> 4) & 0xF) * 0x1100 + (rgb & 0xF) * 0x11;
    } else if (l.size() != 7) {
      return false;
    }
    color = TUIColor::FromArgb(0xFF000000u | rgb);
    return true;
  }
  for (const auto& [name, rgb] : kNames)
    if (name == l) {
      color = TUIColor::FromArgb(0xFF000000u | rgb);
      return true;
    }
  return false;
}

}  // namespace html

// --- HTML import ----------------------------------------------------------------------

namespace {

// Points for the HTML font sizes 1 to 7.
constexpr std::array<double, 7> kSizeSteps = {8, 9, 12, 14, 18, 24, 34};

std::u16string LowerText(std::u16string_view s) {
  std::u16string r(s);
  for (char16_t& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return r;
}

std::u16string_view TrimView(std::u16string_view t) {
  while (!t.empty() && t.front() <= u' ') t.remove_prefix(1);
  while (!t.empty() && t.back() <= u' ') t.remove_suffix(1);
  return t;
}

// Reads an optional sign and a run of digits and dots, and returns in rest the trimmed text after
// them, such as a unit. Fails on a lone sign or dot, or on a non-finite result.
bool ReadNumber(std::u16string_view t, double& v, std::u16string_view& rest) {
  size_t i = 0;
  std::string s;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) s += static_cast<char>(t[i++]);
  while (i < t.size() && ((t[i] >= u'0' && t[i] <= u'9') || t[i] == u'.')) s += static_cast<char>(t[i++]);
  if (s.empty() || s == "+" || s == "-" || s == ".") return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  rest = TrimView(t.substr(i));
  return std::isfinite(v);
}

// Size step nearest to a point size, split at the midpoints of neighbouring steps: 11pt is past
// 8.5 and 10.5 but not past 13, so it is step 3 (12pt).
int StepOf(double points) {
  for (int k = 0; k + 1 < 7; ++k)
    if ((kSizeSteps[k] + kSizeSteps[k + 1]) / 2 >= points) return k + 1;
  return 7;
}

void SetPoints(TSheetFont& f, double points) {
  // Size20 holds twentieths of a point, e.g. 10.5pt becomes 210. Sizes of 0 or less, or of 2000
  // points and up, leave the font unchanged.
  if (points > 0 && points < 2000) f.Size20 = static_cast<int32_t>(std::lround(points * 20));
}

// Handles CSS keywords, "larger" and "smaller" at a factor of 1.2, and a number with a unit.
// Relative units use the current size, e.g. 150% of 12pt is 18pt. A number without a known unit
// changes nothing.
void ApplyFontSize(TSheetFont& f, std::u16string_view value) {
  std::u16string v = LowerText(TrimView(value));
  const double cur = f.Size20 / 20.0;
  static constexpr std::pair<std::u16string_view, double> kWords[] = {
      {u"xx-small", 6.75}, {u"x-small", 7.5}, {u"small", 9.75},   {u"medium", 12},
      {u"large", 13.5},    {u"x-large", 18},  {u"xx-large", 24}, {u"xxx-large", 36}};
  for (const auto& [w, p] : kWords)
    if (v == w) return SetPoints(f, p);
  if (v == u"larger") return SetPoints(f, cur * 1.2);
  if (v == u"smaller") return SetPoints(f, cur / 1.2);
  double n = 0;
  std::u16string_view unit;
  if (!ReadNumber(v, n, unit)) return;
  if (unit == u"%") return SetPoints(f, cur * n / 100);
  if (unit == u"pt") return SetPoints(f, n);
  // 96 pixels to 72 points, so "16px" is 12pt.
  if (unit == u"px") return SetPoints(f, n * 72 / 96);
  if (unit == u"in") return SetPoints(f, n * 72);
  if (unit == u"cm") return SetPoints(f, n * 72 / 2.54);
  if (unit == u"mm") return SetPoints(f, n * 72 / 25.4);
  if (unit == u"pc") return SetPoints(f, n * 12);
  if (unit == u"em") return SetPoints(f, n * cur);
  if (unit == u"q") return SetPoints(f, n * 72 / 25.4 / 4);
}

void ApplyColor(TSheetFont& f, std::u16string_view value, const IWorkbookServices* wb) {
  std::u16string_view v = TrimView(value);
  double n = 0;
  std::u16string_view rest;
  // A bare number from 1 to 56 is a palette index, taken from the workbook if one is given and
  // from the default palette otherwise. Any other bare number leaves the color unchanged.
  if (ReadNumber(v, n, rest) && rest.empty()) {
    if (wb && n >= 1 && n <= 56) f.Color = wb->GetPaletteColor(static_cast<int32_t>(n));
    else if (n >= 1 && n <= 56) f.Color = DefaultPaletteColor(static_cast<int32_t>(n));
    return;
  }
  TUIColor c;
  if (html::ParseColor(v, c)) f.Color = c;
}

// Walks "name: value" declarations separated by ';'. Declarations without a colon and unknown
// properties are skipped.
void ApplyStyle(TSheetFont& f, std::u16string_view style, const IWorkbookServices* wb) {
  size_t i = 0;
  while (i < style.size()) {
    size_t semi = style.find(u';', i);
    if (semi == std::u16string_view::npos) semi = style.size();
    std::u16string_view decl = style.substr(i, semi - i);
    i = semi + 1;
    size_t colon = decl.find(u':');
    if (colon == std::u16string_view::npos) continue;
    std::u16string name = LowerText(TrimView(decl.substr(0, colon)));
    std::u16string_view value = TrimView(decl.substr(colon + 1));
    std::u16string lv = LowerText(value);
    if (name == u"color") {
      ApplyColor(f, value, wb);
    } else if (name == u"font-family") {
      // Uses only the first family of a comma-separated list.
      f.Name = std::u16string(TrimView(value.substr(0, std::min(value.find(u','), value.size()))));
    } else if (name == u"font-size") {
      ApplyFontSize(f, value);
    } else if (name == u"font-style") {
      if (lv == u"italic" || lv.starts_with(u"oblique")) f.Set(kFontItalic, true);
      else if (lv == u"normal") f.Set(kFontItalic, false);
    } else if (name == u"font-weight") {
      double w = 0;
      std::u16string_view rest;
      if (lv == u"bold" || lv == u"bolder") f.Set(kFontBold, true);
      else if (lv == u"normal" || lv == u"lighter") f.Set(kFontBold, false);
      else if (ReadNumber(lv, w, rest)) f.Set(kFontBold, w >= 600);
    }
  }
}

// With sizeInTwips the number is taken directly as twentieths of a point. Otherwise it is an HTML
// size step; a leading sign makes it relative to the current step. Example: at 12pt (step 3), "+2"
// gives step 5, which is 18pt.
void ApplySizeAttribute(TSheetFont& f, std::u16string_view value, bool sizeInTwips) {
  double n = 0;
  std::u16string_view rest;
  std::u16string_view v = TrimView(value);
  if (!ReadNumber(v, n, rest)) return;
  if (sizeInTwips) {
    if (n > 0 && n < 40000) f.Size20 = static_cast<int32_t>(n);
    return;
  }
  int step = static_cast<int>(n);
  if (!v.empty() && (v[0] == u'+' || v[0] == u'-')) step = StepOf(f.Size20 / 20.0) + static_cast<int>(n);
  // Steps outside 1..7 are clamped to the nearest end.
  step = std::clamp(step, 1, 7);
  SetPoints(f, kSizeSteps[static_cast<size_t>(step - 1)]);
}

// name = value pairs of a font tag; stops at the first value it cannot read.
void ApplyFontAttributes(TSheetFont& f, std::u16string_view attrs, const IWorkbookServices* wb, bool sizeInTwips) {
  size_t i = 0;
  auto isNameChar = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
  };
  while (i < attrs.size()) {
    while (i < attrs.size() && attrs[i] <= u' ') ++i;
    size_t start = i;
    while (i < attrs.size() && isNameChar(attrs[i])) ++i;
    // A character that cannot start a name ends parsing, as does a name with no '=' after it.
    if (i == start) return;
    std::u16string name = LowerText(attrs.substr(start, i - start));
    while (i < attrs.size() && attrs[i] <= u' ') ++i;
    if (i >= attrs.size() || attrs[i] != u'=') return;
    ++i;
    while (i < attrs.size() && attrs[i] <= u' ') ++i;
    if (i >= attrs.size()) return;
    std::u16string_view value;
    // Quoted values run to the matching quote; an unclosed quote ends parsing.
    if (attrs[i] == u'"' || attrs[i] == u'\'') {
      size_t j = attrs.find(attrs[i], i + 1);
      if (j == std::u16string_view::npos) return;
      value = attrs.substr(i + 1, j - i - 1);
      i = j + 1;
    } else {
      size_t j = i;
      while (j < attrs.size() && (isNameChar(attrs[j]) || attrs[j] == u'#' || attrs[j] == u'+' ||
                                  attrs[j] == u'.' || attrs[j] == u':'))
        ++j;
      if (j == i) return;
      value = attrs.substr(i, j - i);
      i = j;
    }
    if (name == u"color") ApplyColor(f, value, wb);
    else if (name == u"face") f.Name = std::u16string(TrimView(value.substr(0, std::min(value.find(u','), value.size()))));
    else if (name == u"point-size") {
      double p = 0;
      std::u16string_view rest;
      if (ReadNumber(value, p, rest)) SetPoints(f, p);
    } else if (name == u"size") ApplySizeAttribute(f, value, sizeInTwips);
    else if (name == u"style") ApplyStyle(f, value, wb);
  }
}

}  // namespace

// Tags that share a text position are applied in document order before one run is considered for
// that position. Simple style tags set a flag when opened and clear it when closed, with no
// nesting kept. Heading, big, small, tt and font tags save the font on a stack, and their closing
// tag restores it.
TRichString TRichString::FromHtml(std::u16string_view htmlText, const TSheetFont& cellFont,
                                  const IWorkbookServices* workbook, bool sizeInTwips) {
  std::u16string text;
  std::vector<html::TParsedTag> tags;
  html::ParseHtml(htmlText, text, tags);
  TSheetFont font = cellFont;
  TSheetFont last = cellFont;
  std::vector<TSheetFont> stack;
  TRTFRunArray runs;
  // Point sizes for h1 to h6; headings are also made bold.
  static constexpr double kHeadingPoints[] = {24, 18, 13.5, 12, 10, 7.5};
  for (size_t g = 0; g < tags.size();) {
    const int32_t pos = tags[g].Position;
    for (; g < tags.size() && tags[g].Position == pos; ++g) {
      std::u16string_view t = tags[g].Text;
      const bool closing = !t.empty() && t[0] == u'/';
      if (closing) t.remove_prefix(1);
      const size_t nameEnd = std::min(t.find_first_of(u" \t\r\n/"), t.size());
      const std::u16string name = LowerText(t.substr(0, nameEnd));
      const std::u16string_view attrs = t.substr(nameEnd);
      auto flag = [&](TFontStyleBits bit) { font.Set(bit, !closing); };
      const bool heading = name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6';
      if (name == u"b" || name == u"strong") flag(kFontBold);
      else if (name == u"i" || name == u"em") flag(kFontItalic);
      else if (name == u"u") font.Underline = closing ? TFontUnderline::None : TFontUnderline::Single;
      else if (name == u"s" || name == u"strike") flag(kFontStrikeOut);
      else if (name == u"sub") flag(kFontSubscript);
      else if (name == u"sup") flag(kFontSuperscript);
      else if (heading || name == u"big" || name == u"small" || name == u"tt" || name == u"font") {
        if (closing) {
          if (!stack.empty()) {
            font = stack.back();
            stack.pop_back();
          }
          // A closing tag with nothing saved changes nothing.
          continue;
        }
        // At most 1000 fonts are saved.
        if (stack.size() < 1000) stack.push_back(font);
        if (heading) {
          SetPoints(font, kHeadingPoints[name[1] - u'1']);
          font.Set(kFontBold, true);
        } else if (name == u"big") {
          ApplySizeAttribute(font, u"+1", false);
        } else if (name == u"small") {
          ApplySizeAttribute(font, u"-1", false);
        } else if (name == u"tt") {
          font.Name = u"Courier New";
        } else {
          ApplyFontAttributes(font, attrs, workbook, sizeInTwips);
        }
      }
    }
    // Adds a run only when the font differs from the last one recorded (first the cell font), and
    // never at the end of the text. Text before the first change therefore has no run.
    if (!(font == last) && pos < static_cast<int32_t>(text.size())) {
      runs.push_back({pos, font});
      last = font;
    }
  }
  TRichString r = Create(std::move(text));
  r.FRuns = MakeRuns(std::move(runs));
  return r;
}

namespace {

// Writes the low 24 bits as "#RRGGBB" in uppercase hex, dropping the alpha byte.
std::u16string ColorText(TUIColor c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", c.ARGB & 0xFFFFFFu);
  return std::u16string(buf, buf + 7);
}

// Writes only what differs from the base font: a font tag for face, color and size, then b, i, u,
// s, sub and sup wrapped outward in that order, so sup is outermost. Styles the run has but the
// base lacks are written; styles the run lacks but the base has are not.
std::u16string WrapRun(std::u16string piece, const TSheetFont& f, const TSheetFont& base) {
  std::u16string attrs;
  if (f.Name != base.Name) attrs += u" face=\"" + html::EscapeText(f.Name) + u"\"";
  if (!(f.Color == base.Color) && !f.Color.IsEmpty()) attrs += u" color=\"" + ColorText(f.Color) + u"\"";
  if (f.Size20 != base.Size20) {
    char buf[32];
    // %g drops trailing zeros, so Size20 210 is written as "10.5pt".
    int n = std::snprintf(buf, sizeof buf, "%gpt", f.Size20 / 20.0);
    attrs += u" style=\"font-size:" + std::u16string(buf, buf + n) + u"\"";
  }
  if (!attrs.empty()) piece = u"<font" + attrs + u">" + piece + u"</font>";
  auto wrap = [&](bool on, std::u16string_view tag) {
    if (on) piece = u"<" + std::u16string(tag) + u">" + piece + u"</" + std::u16string(tag) + u">";
  };
  wrap(f.Has(kFontBold) && !base.Has(kFontBold), u"b");
  wrap(f.Has(kFontItalic) && !base.Has(kFontItalic), u"i");
  wrap(f.Underline != TFontUnderline::None && base.Underline == TFontUnderline::None, u"u");
  wrap(f.Has(kFontStrikeOut) && !base.Has(kFontStrikeOut), u"s");
  wrap(f.Has(kFontSubscript) && !base.Has(kFontSubscript), u"sub");
  wrap(f.Has(kFontSuperscript) && !base.Has(kFontSuperscript), u"sup");
  return piece;
}

}  // namespace

std::u16string TRichString::ToHtml(const TRichString& value, const IWorkbookServices* /*workbook*/,
                                   const TSheetFont& cellFont, bool cssDecorations) {
  const std::u16string& text = value.FText;
  const int32_t n = value.Length();
  int32_t firstRun = n;
  // With no runs, firstRun stays n and the whole text is treated as head.
  if (value.RunCount() > 0) firstRun = std::clamp((*value.FRuns)[0].FFirstChar, 0, n);
  std::u16string out;
  std::u16string head = html::EscapeText(std::u16string_view(text).substr(0, static_cast<size_t>(firstRun)));
  // Head text gets only the cell font's underline, strike-out, subscript and superscript; no other
  // cell font property is written.
  if (!head.empty()) {
    const bool underline = cellFont.Underline != TFontUnderline::None;
    const bool strike = cellFont.Has(kFontStrikeOut);
    if (cssDecorations && (underline || strike)) {
      std::u16string style = u"text-decoration: ";
      if (underline) style += u"underline";
      if (strike) style += u" line-through";
      if (!strike && (cellFont.Underline == TFontUnderline::Double ||
                      cellFont.Underline == TFontUnderline::DoubleAccounting))
        style += u";text-decoration-line: underline;text-decoration-style: double";
      head = u"<span style = '" + style + u";'>" + head + u"</span>";
    }
    if (cellFont.Has(kFontSubscript)) head = u"<sub>" + head + u"</sub>";
    else if (cellFont.Has(kFontSuperscript)) head = u"<sup>" + head + u"</sup>";
    out += head;
  }
  for (int32_t r = 0; r < value.RunCount(); ++r) {
    const TRTFRun& run = (*value.FRuns)[static_cast<size_t>(r)];
    const int32_t from = std::clamp(run.FFirstChar, 0, n);
    // A run ends where the next one starts, clamped to [from, n]. Empty, reversed or out-of-range
    // runs produce no output.
    const int32_t to = r + 1 < value.RunCount() ? std::clamp((*value.FRuns)[static_cast<size_t>(r) + 1].FFirstChar, from, n) : n;
    if (to <= from) continue;
    out += WrapRun(html::EscapeText(std::u16string_view(text).substr(static_cast<size_t>(from), static_cast<size_t>(to - from))),
                   run.FFont, cellFont);
  }
  return out;
}

}  // namespace kestrane
