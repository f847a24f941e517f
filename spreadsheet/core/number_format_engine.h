// The working state of the number-format engine and the steps that read a
// section, shared by the full engine (number_format.cpp) and the plans that
// keep a code's readings (number_format_plan.h). Not for use outside them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/workbook_services.h"

namespace kestrane::nfengine {

char16_t AsciiUpper(char16_t c);
std::u16string UpperAscii(std::u16string_view s);
// Text put in a date-time pattern as it stands (quoted).
void AppendQuoted(std::u16string& pattern, std::u16string_view text);
double NextAwayFromZero(double x);
double FloorTol(double x);
double Pow10(int32_t e);

// The working settings of a rendering: the current settings until a locale
// block changes them, then the block's settings (kept by LocaleBlockSettings).
class WorkSettings {
 public:
  explicit WorkSettings(const TRegionalSettings& base) : settings_(&base) {}
  const TRegionalSettings& Get() const { return *settings_; }
  void Replace(const TRegionalSettings& s) { settings_ = &s; }

 private:
  const TRegionalSettings* settings_;
};

// A text the plan reads, named by what the plan owns, never by an address
// (a sub-format's text lives in a reading that may be dropped and its
// place reused): section Root's units from From, after Pre and before Suf
// "#" (a fraction's sub-formats add them). With the text's size it fixes
// the text.
struct TTextRef {
  uint32_t From = 0;
  uint8_t Root = 0, Pre = 0, Suf = 0;
  uint64_t Packed() const {
    return From | uint64_t{Root} << 32 | uint64_t{Pre} << 40 | uint64_t{Suf} << 48;
  }
  static TTextRef Unpack(uint64_t v) {
    return {static_cast<uint32_t>(v), static_cast<uint8_t>(v >> 32), static_cast<uint8_t>(v >> 40),
            static_cast<uint8_t>(v >> 48)};
  }
};
// The text units [s, e) of the text `ref` of `size` units, with addPre "#"
// before and addSuf after; false when its "#" would not fit the count.
inline bool SubTextRef(uint64_t ref, size_t size, size_t s, size_t e, int addPre, int addSuf, uint64_t& out) {
  const TTextRef t = TTextRef::Unpack(ref);
  const size_t pre = t.Pre, suf = t.Suf;
  const size_t core = size >= pre + suf ? size - pre - suf : 0;
  e = std::min(e, size);
  s = std::min(s, e);
  // Its "#" before, the section's units, its "#" after.
  size_t newPre = s < pre ? std::min(e, pre) - s : 0;
  const size_t coreS = std::clamp(s, pre, pre + core), coreE = std::clamp(e, pre, pre + core);
  size_t newSuf = e > pre + core ? e - std::max(s, pre + core) : 0;
  TTextRef r{t.From + static_cast<uint32_t>(coreS - pre), t.Root, 0, 0};
  if (coreE == coreS) {
    newPre += newSuf + static_cast<size_t>(addSuf);
    newSuf = 0;
    r.From = 0;
    r.Root = 0;
  } else {
    newSuf += static_cast<size_t>(addSuf);
  }
  newPre += static_cast<size_t>(addPre);
  if (newPre > 255 || newSuf > 255) return false;
  r.Pre = static_cast<uint8_t>(newPre);
  r.Suf = static_cast<uint8_t>(newSuf);
  out = r.Packed();
  return true;
}

struct RenderContext {
  const TRegionalSettings& format;   // reads the code: "." and ","
  const TRegionalSettings& current;  // writes the text
  const IWorkbookServices* workbook;
  bool date1904;
  TGeneralDigits digits;
  TPrintErrors mode;
  std::u16string_view overflow;
  struct TCodePlan* plan = nullptr;    // the code's plan; null renders with the full parse
  bool wantHints = true;               // the caller keeps the layout hints
  struct TScanTrace* trace = nullptr;  // a stretch's asking records its scan here
  // The text read, as a TTextRef names it (with a plan); set as a
  // section's or a sub-format's reading begins, so the context is not copied.
  mutable uint64_t text = 0;
};

// Adds to the count of characters the section readers went over
// (nfsupport::SectionCharsRead): look-aheads and a scan's own bookkeeping.
void CountCharsRead(size_t n);
// A plan's stretch of literals read, and a stretch's asking whether a run
// or a number starts at a position (counts for tests).
void CountStretchMade();
void CountProbe();

// What one scan of a section met (a date-time run's or a number section's
// reading from a position), so that asking again from a later position
// that is one of its tokens' starts takes the scan's answer instead of
// reading the rest again: where its tokens start in a state a scan begun
// there would have, its "%" tokens, and the last locale block that set
// each setting. From such a start the rest of the scan is what a new scan
// would read, token for token.
struct TScanTrace {
  static constexpr size_t kNone = SIZE_MAX;
  size_t From = 0;
  std::vector<bool> Starts;  // index: position - From
  std::vector<size_t> Percents;
  size_t BlockAt = kNone, SettingsAt = kNone;
  int32_t Calendar = -1, DigitSystem = -1;
  const TRegionalSettings* Settings = nullptr;

  // Grown as the scan goes (a scan that stops early costs what it read, not
  // the rest of the section).
  void Reset(size_t from) {
    From = from;
    Starts.clear();
    Percents.clear();
    BlockAt = SettingsAt = kNone;
  }
  void Start(size_t p) {
    if (p < From) return;
    // Doubled, not grown a position at a time: what is filled stays within
    // twice what the scan reached.
    if (p - From >= Starts.size()) Starts.resize(std::max({p - From + 1, 2 * Starts.size(), size_t{64}}), false);
    Starts[p - From] = true;
  }
  // Positions [from, to) are no longer starts.
  void Unstart(size_t from, size_t to) {
    for (size_t p = std::max(from, From); p < to && p - From < Starts.size(); ++p) Starts[p - From] = false;
  }
  bool StartsAt(size_t p) const { return p >= From && p - From < Starts.size() && Starts[p - From]; }
  // What the scan from p would have set: -1 (or null) where it sets nothing.
  int32_t CalendarFrom(size_t p) const { return BlockAt != kNone && BlockAt >= p ? Calendar : -1; }
  int32_t DigitSystemFrom(size_t p) const { return BlockAt != kNone && BlockAt >= p ? DigitSystem : -1; }
  const TRegionalSettings* SettingsFrom(size_t p) const {
    return SettingsAt != kNone && SettingsAt >= p ? Settings : nullptr;
  }
  int32_t PercentsFrom(size_t p) const {
    return static_cast<int32_t>(Percents.end() - std::lower_bound(Percents.begin(), Percents.end(), p));
  }
};

inline void TraceBlock(TScanTrace& t, size_t at, int32_t calendar, int32_t digitSystem, const TRegionalSettings* settings) {
  t.BlockAt = at;
  t.Calendar = calendar;
  t.DigitSystem = digitSystem;
  if (settings) {
    t.SettingsAt = at;
    t.Settings = settings;
  }
}

struct DigitCollection {
  std::vector<int32_t> Positions;
  int32_t DigitsBeforePoint = -1;
  int32_t PointPos = 0;
};

struct TFraction {
  int32_t SlashPos = -1, DenFirst = -1, DenLast = -1, NumFirst = -1, LastIntPos = -1;
  double FixedDenominator = -1.0;
  std::u16string_view Text;
  int32_t Start = 0;
  bool HasInteger = false;
  double Whole = 0, Numerator = 0, Denominator = 0;

  void AddPlaceholder(int32_t i) {
    if (LastIntPos >= 0 && i != LastIntPos + 1) {
      HasInteger = true;
      NumFirst = i;
    }
    if (NumFirst < 0) NumFirst = i;
    LastIntPos = i;
  }
  void AddDenominatorPlaceholder(int32_t i) {
    if (DenFirst < 0) DenFirst = i;
    if (DenLast >= 0 && i != DenLast + 1) return;
    DenLast = i;
  }
  void SetSlash(int32_t i) {
    if (SlashPos < 0) SlashPos = i;
  }
  void ReadFixedDenominator(std::u16string_view text, size_t& i) {
    DenFirst = static_cast<int32_t>(i);
    double v = 0;
    int n = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && n < 15) {
      v = v * 10 + (text[i] - u'0');
      ++i;
      ++n;
    }
    FixedDenominator = v;
    DenLast = static_cast<int32_t>(i) - 1;
  }

  std::u16string_view Sub(int32_t from, int32_t to) const {
    const int32_t len = static_cast<int32_t>(Text.size());
    from = std::clamp(from, 0, len);
    to = std::clamp(to, from, len);
    return Text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
  std::u16string_view IntegerFormat() const { return Sub(Start, NumFirst); }
  std::u16string_view NumeratorFormat() const { return Sub(HasInteger ? NumFirst : Start, SlashPos); }
  std::u16string DenominatorFormat() const {
    if (DenFirst < 0 || DenFirst < SlashPos) return {};
    if (FixedDenominator > 0) return std::u16string(Sub(SlashPos + 1, DenFirst)) + u"#";
    return std::u16string(Sub(SlashPos + 1, DenLast + 1));
  }
  std::u16string SuffixFormat() const {
    if (DenLast < 0 || DenLast >= static_cast<int32_t>(Text.size())) return {};
    std::u16string_view rest = Sub(DenLast + 1, static_cast<int32_t>(Text.size()));
    if (rest.empty()) return {};
    return u"#" + std::u16string(rest);
  }

  static void SplitFraction(double a, double maxDen, bool hasInteger, double& num, double& den, double& whole) {
    whole = 0;
    if (hasInteger) {
      whole = FloorTol(a);
      a -= whole;
    }
    double c = a, e = 1, p = 1, q = 0, p1 = 0, q1 = 1;
    for (int guard = 0; guard < 64; ++guard) {
      const double r = FloatMod(c, e);
      const double t = FloorTol(c / e);
      c = e;
      if (q * t + q1 > maxDen || !std::isfinite(t)) break;
      const double np = p * t + p1, nq = q * t + q1;
      p1 = p;
      q1 = q;
      p = np;
      q = nq;
      e = r;
      if (!(e != 0) || !std::isfinite(e)) break;
    }
    num = p;
    den = q;
  }

  void Compute(double a) {
    if (FixedDenominator > 0) {
      Denominator = FixedDenominator;
      if (HasInteger) {
        Whole = FloorTol(a);
        Numerator = RoundToWhole((a - Whole) * Denominator);
        if (Numerator >= Denominator) {
          Whole += 1;
          Numerator -= Denominator;
        }
      } else {
        Numerator = RoundToWhole(a * Denominator);
      }
      return;
    }
    const int32_t n = std::min(DenLast - DenFirst + 1, 15);
    const double maxDen = Pow10(std::max(n, 1)) - 1;
    SplitFraction(a, maxDen, HasInteger, Numerator, Denominator, Whole);
    // A fraction that rounds to a whole (0.999 as 1/1) belongs to the whole part.
    if (HasInteger && Denominator > 0 && Numerator >= Denominator) {
      Whole += 1;
      Numerator -= Denominator;
    }
  }
};

struct NumberParse {
  std::u16string Template;
  TAdaptativeFormats Hints;
  DigitCollection Mantissa, Exponent;
  std::vector<int32_t> Commas;
  double A = 0;
  bool NoPlus = false;
  int32_t ExponentPos = -1;
  TFraction Fraction;
};

struct ColourSpec {
  int32_t End = 0;  // 0: no colour bracket
  bool Palette = false;
  uint32_t Argb = 0;
  int32_t Index = 0;
};

// What a section's loop needs of it before any value: its upper-cased text,
// the colour brackets at its start and its system date-time kind.
struct SectionFacts {
  std::u16string Upper;
  ColourSpec First, Second;
  size_t AfterCondition = 0;
  int SystemKind = 0;
  size_t HintsAtMost = 0;  // "_" in the text: room for its layout hints
  uint64_t Text = 0;       // the section as a TTextRef names it
  // The position after its last "]" (0: none), looked for when a pass
  // first starts at a "[".
  static constexpr size_t kCloseUnknown = SIZE_MAX;
  mutable size_t LastClose = kCloseUnknown;
  // What the section's passes meet, learnt by the cells that go through
  // them (the passes take the same steps for every value until one
  // overflows): the steps whose value may overflow met so far, and, once a
  // cell's passes ended by showing General (a last run no step reads),
  // what they leave. A later cell then overflows or writes General without
  // the passes (a code of many runs went through them all at every cell).
  struct PassesMet {
    const TRegionalSettings* Current = nullptr;  // null: nothing learnt
    uint16_t Checks = 0;                         // SectionState::Checks
    bool General = false;
    bool HasDate = false, HasTime = false, TextShown = false;
    int32_t Percents = 0;
  };
  mutable PassesMet Met;
  // Digits of fractions of a second shown after each position (an elapsed
  // bracket asks), when the plan's room took them.
  mutable std::vector<int8_t> FractionDigits;
};

ColourSpec ReadColourSpec(std::u16string_view section);
int32_t ApplyColourSpec(const ColourSpec& spec, const IWorkbookServices* workbook, TUIColor& colour);

// A date-time run's pattern, built without the value.
struct DateRun {
  std::u16string Pattern;
  bool HasCode = false;
  int32_t FracDigits = 0;
  const TRegionalSettings* Settings = nullptr;
};
struct SectionState {
  bool HasDate = false;
  bool HasTime = false;
  bool Overflowed = false;
  // Steps met whose value may overflow, a bit each: the value as a date
  // (kSerialCheck), decoded at 0 to 3 fraction digits (DecodeCheck), an
  // elapsed bracket's range (kRangeCheck) and its hours or minutes at 0 to
  // 3 fraction digits (ElapsedCheck).
  uint16_t Checks = 0;
  static constexpr uint16_t kSerialCheck = 1, kRangeCheck = 1 << 5;
  static constexpr uint16_t DecodeCheck(int32_t digits) { return static_cast<uint16_t>(2u << std::clamp(digits, 0, 3)); }
  static constexpr uint16_t ElapsedCheck(bool minutes, int32_t digits) {
    return static_cast<uint16_t>(1u << (6 + (minutes ? 4 : 0) + std::clamp(digits, 0, 3)));
  }
};

// The section readers.
bool ParseNumberSection(const RenderContext& ctx, std::u16string_view section, size_t pos, WorkSettings& ws,
                        int32_t& calendar, int32_t& digitSystem, NumberParse& np, int32_t& percentCount);
// A date-time run's pattern from pos without the value: needsValue when a
// step would ask for the date ("mmmmm"); the run then ends there.
void BuildDateTimeRunWithoutValue(const RenderContext& ctx, const WorkSettings& sectionSettings, int32_t& calendar,
                                  int32_t& digitSystem, std::u16string_view section, std::u16string_view upper,
                                  size_t& pos, bool hourSeen, SectionState& st, DateRun& run, bool& needsValue);
// Locale block "[$currency-hex]" at pos. True when it consumed something.
bool ApplyLocaleBlock(const RenderContext& ctx, std::u16string_view text, WorkSettings& ws, int32_t& calendar,
                      int32_t& digitSystem, size_t& pos, std::u16string& output, bool quote);
// The "]" of an elapsed-time bracket at pos; 0 when there is none.
size_t ElapsedBracketClose(std::u16string_view upper, size_t pos);
void SkipBracket(std::u16string_view text, size_t& pos, std::u16string& output);
void AppendLiteral(std::u16string_view text, size_t& pos, std::u16string& output, TAdaptativeFormats& hints);
// A condition bracket at pos: the position after it, else pos.
size_t SkipConditionBracket(const RenderContext& ctx, std::u16string_view section, size_t pos);
// "[$-F800]" (system long date) gives 1, "[$-F400]" (system time) 2.
int SystemDateTimeKindOfUpper(std::u16string_view upper);

}  // namespace kestrane::nfengine
