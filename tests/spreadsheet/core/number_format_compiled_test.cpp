#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fake_workbook.h"
#include "locale_pin.h"
#include "platform/text.h"
#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/core/number_format_plan.h"
#include "spreadsheet/core/number_format_support.h"

namespace kestrane {
namespace {

std::u16string Render(const TCellValue& v, std::u16string_view code, const IWorkbookServices* wb, bool compiled,
                      bool& hasDate, int32_t& percent) {
  TSheetNumberFormat::UseCompiledCodes = compiled;
  bool hasTime = false;
  TUIColor colour;
  TAdaptativeFormats hints;
  std::u16string r = TSheetNumberFormat::FormatWithFlags(v, code, colour, wb, TGeneralDigits{}, hasDate, hasTime,
                                                         percent, hints, false, false)
                         .ToText();
  TSheetNumberFormat::UseCompiledCodes = true;
  return r;
}

// Codes met before render without the parse, and exactly as the full engine
// renders them, for every value the fast form takes and the ones it leaves.
TEST(CompiledCodes, RenderExactlyAsTheFullEngine) {
  const std::u16string codes[] = {u"0",        u"0.00",     u"#,##0",      u"#,##0.00",  u"0%",      u"0.0%",
                                  u"0.00%",    u"#,##0.0%", u"0.000000000", u"yyyy-mm-dd", u"yyyy/m/d", u"m/d/yyyy",
                                  u"dd-mm-yy", u"yyyy mm", u"d",
                                  // escaped separators, as files write them
                                  u"yyyy\\-mm\\-dd", u"yyyy\\/m\\/d", u"dd\\.mm\\.yyyy", u"yyyy\\ mm",
                                  u"m\\/d\\/yy", u"yyyy\\-mm-dd"};
  std::vector<double> values = {0,       -0.0,    0.5,       -0.5,     0.004,      -0.004,      0.005,    -0.005,
                                0.125,   1.005,   2.675,     999.995,  1234.5678,  -1234.5678,  1e6,      -987654.321,
                                45000,   45000.5, 45000.99999, 1e-10,  1e13,       99999999999999.0, 1e15, 1e20,
                                2958465.9, 60,    59,        61,       0.9999999999, 1e300,   -45000};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 3000; ++i) {
    double scale = std::pow(10.0, static_cast<int>(rng() % 16) - 4);
    values.push_back(std::round(unit(rng) * scale * 1000) / 1000);
    values.push_back(unit(rng) * scale);
  }
  for (const auto* profile : {&ZhCnProfile(), &EnUsProfile()}) {
    testing::LocalePin pin(*profile);
    for (bool date1904 : {false, true}) {
      testing::FakeWorkbook wb;
      wb.date1904 = date1904;
      for (const auto& code : codes)
        for (double x : values) {
          bool d1 = false, d2 = false;
          int32_t p1 = 0, p2 = 0;
          TCellValue v = TCellValue::FromNumber(x);
          std::u16string fast = Render(v, code, &wb, true, d1, p1);
          std::u16string slow = Render(v, code, &wb, false, d2, p2);
          ASSERT_EQ(fast, slow) << std::string(code.begin(), code.end()) << " " << x;
          ASSERT_EQ(d1, d2);
          ASSERT_EQ(p1, p2);
        }
    }
  }
}

// General finds short decimals without the ten-digit rounding; the text must
// be the rounding's, for short decimals and for the values around them.
TEST(CompiledCodes, GeneralShortDecimalsAsTheTenDigitRounding) {
  testing::LocalePin pin(ZhCnProfile());
  std::vector<double> values = {0.1,    0.075,        -2.675,       123.45,     9999999999.5, 1e-4,   0.00012345,
                                0.3,    0.1 + 0.2,    1.0000000001, 12345.6789, -0.5,         4.35,   1234567.891,
                                0.0001, 99999.99999, 2.5e-4,        1.1e-3,     8.125};
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 20000; ++i) {
    const double scale = std::pow(10.0, static_cast<int>(rng() % 14) - 4);
    values.push_back(std::round(unit(rng) * 1e6) / std::pow(10.0, static_cast<int>(rng() % 10)));
    values.push_back(std::round(unit(rng) * scale * 100) / 100);
    values.push_back(unit(rng) * scale);
    values.push_back(i * 12.345 + 0.5);
  }
  for (double x : values) {
    const double a = std::fabs(x);
    if (!(a >= 1e-4 && a < 1e10) || x == std::trunc(x)) continue;
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 10);
    if (std::find(buf, res.ptr, 'e') != res.ptr) continue;
    const std::u16string expected(buf, res.ptr);
    ASSERT_EQ(TSheetNumberFormat::FormatGeneral(TCellValue::FromNumber(x), TGeneralDigits{}, 0), expected) << x;
  }
}

// Everything one rendering gives back.
struct Rendering {
  std::u16string text;
  uint32_t colour = 0;
  bool colourSet = false, hasDate = false, hasTime = false;
  int32_t percent = 0;
  TAdaptativeFormats hints;
  bool operator==(const Rendering& o) const {
    return text == o.text && colour == o.colour && colourSet == o.colourSet && hasDate == o.hasDate &&
           hasTime == o.hasTime && percent == o.percent && hints.FillPos == o.hints.FillPos &&
           hints.Hints == o.hints.Hints;
  }
};

Rendering RenderAll(const TCellValue& v, std::u16string_view code, const IWorkbookServices* wb, bool compiled) {
  TSheetNumberFormat::UseCompiledCodes = compiled;
  Rendering r;
  TUIColor colour;
  r.text = TSheetNumberFormat::FormatWithFlags(v, code, colour, wb, TGeneralDigits{}, r.hasDate, r.hasTime,
                                               r.percent, r.hints, false, false)
               .ToText();
  TSheetNumberFormat::UseCompiledCodes = true;
  r.colourSet = !colour.IsEmpty();
  r.colour = colour.ARGB;
  return r;
}

// Every code of the conformance cases (the built-in "#N" as their codes),
// with the numbers, texts and booleans those cases use.
void ConformanceCodes(std::vector<std::u16string>& codes, std::vector<TCellValue>& values) {
  std::ifstream in(std::string(KESTRANE_FIXTURES_DIR) + "/numfmt/golden.tsv");
  ASSERT_TRUE(in) << "golden file missing";
  std::set<std::u16string> seenCodes;
  std::set<std::string> seenValues;
  std::string line;
  while (std::getline(in, line)) {
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
    ASSERT_NE(t3, std::string::npos) << line;
    const std::string code = line.substr(0, t1), kind = line.substr(t1 + 1, t2 - t1 - 1),
                      value = line.substr(t2 + 1, t3 - t2 - 1);
    std::u16string c = Utf8ToU16(code);
    if (code.size() > 1 && code[0] == '#' && code.find_first_not_of("0123456789", 1) == std::string::npos)
      c = BuiltInFormatCode(std::atoi(code.c_str() + 1));
    if (seenCodes.insert(c).second) codes.push_back(c);
    if (!seenValues.insert(kind + value).second) continue;
    if (kind == "n") values.push_back(TCellValue::FromNumber(std::strtod(value.c_str(), nullptr)));
    else if (kind == "b") values.push_back(TCellValue::FromBoolean(value == "1"));
    else values.push_back(TCellValue::FromText(Utf8ToU16(value)));
  }
}

std::u16string Repeat(std::u16string_view unit, size_t n) {
  std::u16string r;
  for (size_t i = 0; i < n; ++i) r += unit;
  return r;
}

// Codes the cases do not reach: long runs of hints, fills and escapes,
// locale blocks with digit systems, every kind of section together.
std::vector<std::u16string> MoreCodes() {
  return {Repeat(u"_)", 123) + u"#,##0.00",
          Repeat(u"_)", 127),
          Repeat(u"*-", 127) + u"0",
          Repeat(u"\\x", 127),
          Repeat(u"\\x", 120) + u"yyyy-mm-dd",
          Repeat(u"h:", 126) + u"mm",
          Repeat(u"h:", 120) + u"mm AM/PM",
          Repeat(u"_)", 30) + u"0;" + Repeat(u"_(", 30) + u"0;" + Repeat(u"\\x", 30) + u"0;@" + Repeat(u"_)", 20),
          u"[$-2000804]yyyy\"年\"m\"月\"d\"日\" h:mm:ss",
          u"[$-D000409]#,##0.00;[$-1000401]-0.00",
          // blocks inside a number section and inside a date-time run
          u"#,##0.00[$-2000401];-0.0[$-D000409]\" x\"",
          u"yyyy-mm-dd [$-D000409]h:mm;@[$-2000401]",
          u"h:mm[$-411]AM/PM [$€-407]",
          u"[$\u00A5-804]#,##0.00;[Red][$\u00A5-804]-#,##0.00",
          u"[$-804]yyyy\"年\"m\"月\"d\"日\" AM/PMh:mm",
          u"[$-409]mmmmm dddd yyyy",
          u"mmmmm-yy h:mm:ss.000 AM/PM",
          u"[h]:mm:ss.00;[Red]-[h]:mm:ss",
          u"[mm]:ss.0",
          u"[>=100][Blue]# ?" u"?/?" u"?\" kg\";[<=-100][Color10]-0.0E+00;0.00%%",
          u"[=0]\"zero\";[<0](0.00);#,##0.0,,\"M\"",
          u"?/100 kg;#/##%;[Green]@\" text\"",
          u"0.00_);[Red](0.00);\"-\"_);@_)",
          u"General;-General;\"zero\";[Magenta]@",
          // literals after General, and percent signs outside any number
          u"General\" units\"_)",
          u"General\" x \"0",
          u"\"x\"%",
          u"_)%_)%\\x",
          u"General\\x%;-General\"y\"%",
          u"[$-F800]dddd;0",
          u"[$-F400]h:mm:ss AM/PM"};
}

// Every code of the conformance cases and more, compiled and read again at
// each call, give the same text, colour, kinds, percent count and layout
// hints, in both locales and both date systems, for numbers, dates, texts,
// booleans and errors. Each compiled code meets its values in a changing
// order, so readings recorded for one value are replayed for the others.
TEST(CompiledCodes, EveryConformanceCodeRendersAsTheFullEngine) {
  std::vector<std::u16string> codes;
  std::vector<TCellValue> values;
  ConformanceCodes(codes, values);
  ASSERT_GT(codes.size(), 250u);
  for (const std::u16string& c : MoreCodes()) codes.push_back(c);
  for (double x : {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 0.75, 1.25, 3.14159, -3.14159, 1234.5678, -1234.5678, 1e-7, -1e-7, -0.0001, 1e15,
                   -1e15, 1e300, 45000.0, 45000.999999, -45000.5, 0.999999999999, 2958465.99, 2958466.5, 1.5, 0.0625,
                   12.345e6, 100.0, -100.0, 99.5, 0.015})
    values.push_back(TCellValue::FromNumber(x));
  for (double x : {45000.25, -1.5, 0.0})
    values.push_back(TCellValue::FromDateTime(x));
  values.push_back(TCellValue::FromError(7));
  values.push_back(TCellValue::FromError(42));
  values.push_back(TCellValue::FromText(u""));
  values.push_back(TCellValue::FromText(u"文本 text"));
  values.push_back(TCellValue());
  // Rich text (its runs kept where the code leaves it as it is), with and
  // without characters.
  const TRTFRun runs[] = {TRTFRun{}};
  values.push_back(TCellValue::FromRichString(TRichString::CreateWithRuns(u"富 rich", runs)));
  values.push_back(TCellValue::FromRichString(TRichString::CreateWithRuns(u"", runs)));
  for (const auto* profile : {&ZhCnProfile(), &EnUsProfile()}) {
    testing::LocalePin pin(*profile);
    for (bool date1904 : {false, true}) {
      testing::FakeWorkbook wb;
      wb.date1904 = date1904;
      testing::FakeWorkbook hiding = wb;
      hiding.hideZeros = true;
      for (size_t k = 0; k < codes.size(); ++k) {
        const std::u16string& code = codes[k];
        // A code prepared once for all its cells, as a workbook keeps one
        // per XF: the text appended is FormatForDisplay's, and a text it says
        // shows as itself does.
        const TPreparedFormat prepared(code);
        for (size_t j = 0; j < values.size(); ++j) {
          for (const IWorkbookServices* w : {static_cast<const IWorkbookServices*>(&wb),
                                             static_cast<const IWorkbookServices*>(&hiding),
                                             static_cast<const IWorkbookServices*>(nullptr)}) {
            const TCellValue& v = values[(j + k * 5) % values.size()];
            TUIColor colour;
            const TRichString shown = TSheetNumberFormat::FormatForDisplay(v, code, colour, w, false);
            for (bool compiled : {true, false}) {
              TSheetNumberFormat::UseCompiledCodes = compiled;
              std::u16string out = u"前|";
              const bool some = TSheetNumberFormat::AppendDisplayText(v, prepared, w, false, out);
              TSheetNumberFormat::UseCompiledCodes = true;
              ASSERT_EQ(out, u"前|" + shown.ToText()) << U16ToUtf8(code) << " value " << U16ToUtf8(v.ToText());
              ASSERT_EQ(some, !shown.IsEmpty()) << U16ToUtf8(code) << " value " << U16ToUtf8(v.ToText());
            }
            if (v.IsStringValue() && prepared.ShowsTextAsIs()) {
              ASSERT_EQ(shown.ToText(), v.FRichText.GetText()) << U16ToUtf8(code);
            }
          }
        }
        for (size_t j = 0; j < values.size(); ++j) {
          const TCellValue& v = values[(j + k * 7) % values.size()];
          for (const IWorkbookServices* w : {static_cast<const IWorkbookServices*>(&wb),
                                             static_cast<const IWorkbookServices*>(nullptr)}) {
            if (w == nullptr && date1904) continue;
            const Rendering fast = RenderAll(v, code, w, true);
            const Rendering full = RenderAll(v, code, w, false);
            ASSERT_TRUE(fast == full) << U16ToUtf8(code) << " value " << U16ToUtf8(v.ToText()) << ": ["
                                      << U16ToUtf8(fast.text) << "] against [" << U16ToUtf8(full.text) << "]";
            // The reading path keeps no layout hints; its text is the same.
            TUIColor colour;
            const std::u16string shown = TSheetNumberFormat::FormatForDisplay(v, code, colour, w, false).ToText();
            ASSERT_EQ(shown, full.text) << U16ToUtf8(code) << " value " << U16ToUtf8(v.ToText());
            ASSERT_EQ(colour.IsEmpty() ? 0u : colour.ARGB, full.colourSet ? full.colour : 0u) << U16ToUtf8(code);
          }
        }
      }
    }
  }
}

// A code is read for its first cell with a plan that keeps nothing, and
// again for its second into the plan kept for it; later cells replay its
// readings. Each reading of a long code
// of hints, fills or escapes goes over a number of characters that grows
// with the code's length, not its square (each literal position once asked
// whether a date run or a number starts there, and each asking read to the
// section's end).
TEST(CompiledCodes, LongCodesAreReadInLinearTimeAndKeptFromTheSecondCell) {
  testing::LocalePin pin(ZhCnProfile());
  const std::u16string codes[] = {Repeat(u"_)", 300), Repeat(u"\\x", 300), Repeat(u"*-", 300) + u"0",
                                  Repeat(u"\\x", 300) + u"yyyy-mm-dd", Repeat(u"_)", 300) + u"# ?/?",
                                  Repeat(u"\"ab\"", 100) + u"0.00", Repeat(u"_)", 1024), Repeat(u"$-", 1000) + u"@",
                                  u"[$-409]" + Repeat(u"_)", 500) + u"[$-804]"};
  for (const std::u16string& code : codes) {
    const std::string name = U16ToUtf8(code.substr(0, 24)) + "... (" + std::to_string(code.size()) + ")";
    TUIColor colour;
    const uint64_t charsBefore = nfsupport::SectionCharsRead();
    TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(1.5), code, colour, nullptr, false);
    TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(2.5), code, colour, nullptr, false);
    EXPECT_LE(nfsupport::SectionCharsRead() - charsBefore, 16 * code.size()) << name;
    const uint64_t kept = nfsupport::SectionReadings();
    for (int i = 0; i < 1000; ++i)
      TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(i * 37.25 - 100), code, colour, nullptr, false);
    EXPECT_EQ(nfsupport::SectionReadings(), kept) << name;
  }
}

// A code met once keeps no plan, nor one met again with no other code
// between (the thread's unkept plan goes on with it); met again after
// another code, its plan holds at most the bound stated with the plan (and
// one cell's scratch past it), also for a code whose loop stops at every
// position (its readings past the bound serve their cell and go), and a
// plan given back leaves the text as it was.
TEST(CompiledCodes, PlansAreKeptFromTheSecondCellWithinTheirBound) {
  testing::LocalePin pin(ZhCnProfile());
  const std::u16string codes[] = {Repeat(u"\\-", 1024),
                                  Repeat(u"_)", 127),
                                  u"0.00 \"" + Repeat(u"ab", 120) + u"\"",
                                  u"#,##0.00_);[Red](#,##0.00);0;@",
                                  u"[$-409]dddd, mmmm d, yyyy h:mm AM/PM",
                                  Repeat(u"@", 2000),
                                  Repeat(u"[h]", 600) + u"0",
                                  Repeat(u"_)", 900) + u"# ?" u"?/?" u"?" + Repeat(u"\\x", 100)};
  std::vector<TCellValue> values;
  for (double x : {1.5, -2.25, 0.0, 45000.75, 1e12, -1e-7, 0.5}) values.push_back(TCellValue::FromNumber(x));
  values.push_back(TCellValue::FromText(u"t"));
  for (const std::u16string& code : codes) {
    const std::string name = U16ToUtf8(code.substr(0, 24)) + "... (" + std::to_string(code.size()) + ")";
    const TPreparedFormat format(code), other(u"\"other\"0");
    other.StopKeepingPlan();
    const size_t unplanned = format.HeldBytes();
    std::u16string out;
    TSheetNumberFormat::AppendDisplayText(values[0], format, nullptr, false, out);
    EXPECT_EQ(format.HeldBytes(), unplanned) << name;
    TSheetNumberFormat::AppendDisplayText(values[1], format, nullptr, false, out);
    EXPECT_EQ(format.HeldBytes(), unplanned) << name << ": cells one after another";
    std::vector<std::u16string> shown;
    for (const TCellValue& v : values) {
      TSheetNumberFormat::AppendDisplayText(v, other, nullptr, false, out);
      out.clear();
      TSheetNumberFormat::AppendDisplayText(v, format, nullptr, false, out);
      shown.push_back(out);
    }
    EXPECT_GT(format.HeldBytes(), unplanned) << name;
    // The bound, and the slots of one cell's readings past it (charged too).
    EXPECT_LE(format.HeldBytes(), unplanned + nfengine::PlanLimit(code.size()) + 256 * code.size() + sizeof(void*) * 64)
        << name;
    format.StopKeepingPlan();
    EXPECT_EQ(format.HeldBytes(), unplanned) << name;
    for (size_t i = 0; i < values.size(); ++i) {
      out.clear();
      TSheetNumberFormat::AppendDisplayText(values[i], format, nullptr, false, out);
      EXPECT_EQ(out, shown[i]) << name;
      TUIColor colour;
      TSheetNumberFormat::UseCompiledCodes = false;
      const std::u16string full = TSheetNumberFormat::FormatForDisplay(values[i], code, colour, nullptr, false).ToText();
      TSheetNumberFormat::UseCompiledCodes = true;
      EXPECT_EQ(full, shown[i]) << name;
    }
    EXPECT_EQ(format.HeldBytes(), unplanned) << name;
  }
}

// The ways a code is read: its first cell (a plan made for the cell), a
// plan kept for it (the cell that fills it, then cells that replay it), a
// plan at its bound (what it could not keep is read again at each cell) and
// a code read afresh at each cell (past the workbook's budget).
enum class ReadWay { FirstCell, KeptPlan, PlanAtBound, Afresh };

std::u16string FullText(const TCellValue& v, std::u16string_view code) {
  TUIColor colour;
  TSheetNumberFormat::UseCompiledCodes = false;
  std::u16string r = TSheetNumberFormat::FormatForDisplay(v, code, colour, nullptr, false).ToText();
  TSheetNumberFormat::UseCompiledCodes = true;
  return r;
}

// Characters read per cell in that way over the values, each cell's text
// checked against the full engine's (full).
double CharsPerCell(const std::u16string& code, ReadWay way, const std::vector<TCellValue>& values,
                    const std::vector<std::u16string>& full, const std::string& name) {
  uint64_t chars = 0;
  size_t cells = 0;
  auto count = [&](const TCellValue& v, const std::function<std::u16string()>& render) {
    const uint64_t before = nfsupport::SectionCharsRead();
    const std::u16string text = render();
    chars += nfsupport::SectionCharsRead() - before;
    ++cells;
    EXPECT_EQ(text, full[static_cast<size_t>(&v - values.data())]) << name;
  };
  auto append = [](const TPreparedFormat& f, const TCellValue& v) {
    std::u16string out;
    TSheetNumberFormat::AppendDisplayText(v, f, nullptr, false, out);
    return out;
  };
  switch (way) {
    case ReadWay::FirstCell:
      for (const TCellValue& v : values) {
        const TPreparedFormat f(code);
        count(v, [&] { return append(f, v); });
      }
      break;
    case ReadWay::KeptPlan: {
      // Another code between cells: the code keeps a plan.
      const TPreparedFormat f(code), other(u"\"other\"0");
      other.StopKeepingPlan();
      append(f, values[0]);
      for (int round = 0; round < 2; ++round)
        for (const TCellValue& v : values) {
          append(other, v);
          count(v, [&] { return append(f, v); });
        }
      EXPECT_GT(f.HeldBytes(), TPreparedFormat(code).HeldBytes()) << name;
      break;
    }
    case ReadWay::PlanAtBound: {
      // The thread's compiled code, given a plan with little room.
      TCompiledCode& c = nfengine::CompiledCodeOf(code);
      c.KeepPlan(code);
      c.plan->Room.Limit = c.plan->Room.Held + 2048;
      TUIColor colour;
      for (int round = 0; round < 2; ++round)
        for (const TCellValue& v : values)
          count(v, [&] { return TSheetNumberFormat::FormatForDisplay(v, code, colour, nullptr, false).ToText(); });
      EXPECT_LE(c.plan->Room.Held, c.plan->Room.Limit) << name;
      c.DropPlan();
      break;
    }
    case ReadWay::Afresh: {
      const TPreparedFormat f(code);
      f.StopKeepingPlan();
      for (const TCellValue& v : values) count(v, [&] { return append(f, v); });
      break;
    }
  }
  return static_cast<double>(chars) / static_cast<double>(cells);
}

// A long code costs each cell work that grows with its length, not its
// square, whichever way it is read: characters read per cell at 4n are
// within a linear multiple of those at n (a square gives 16 times) and a
// small multiple of the code's length, for
// literal runs of "/", commas, brackets, "General" over and over, sections
// of fractions and the runs of hints and escapes, at 255 and 2,048 units.
TEST(CompiledCodes, EveryWayOfReadingALongCodeIsLinear) {
  testing::LocalePin pin(ZhCnProfile());
  const std::pair<const char*, std::function<std::u16string(size_t)>> shapes[] = {
      {"slashes", [](size_t n) { return Repeat(u"/", n); }},
      {"dashes and slashes", [](size_t n) { return Repeat(u"-/", n / 2); }},
      {"slashes and digits", [](size_t n) { return Repeat(u"/1", n / 2); }},
      {"commas", [](size_t n) { return u"#" + Repeat(u",", n - 2) + u"0"; }},
      {"locale blocks", [](size_t n) { return Repeat(u"[$-409]-", (n - 1) / 8) + u"0"; }},
      {"elapsed brackets", [](size_t n) { return Repeat(u"[h]-", n / 4); }},
      {"General", [](size_t n) { return Repeat(u"General", n / 7); }},
      {"General and literals", [](size_t n) { return Repeat(u"General-", n / 8); }},
      {"fraction sections",
       [](size_t n) {
         const size_t k = n / 10, m = (n - 2 * k - 31) / 2;
         return u"[>=10]" + Repeat(u"s.", k) + u";[<0]# ?" u"?/00\"" + Repeat(u"x", m) + u"\";# ?" u"?/##\"" +
                Repeat(u"x", m) + u"\"";
       }},
      {"hints", [](size_t n) { return Repeat(u"_)", n / 2); }},
      {"escapes", [](size_t n) { return Repeat(u"\\x", n / 2); }},
  };
  std::vector<TCellValue> values;
  for (double x : {12.0, -0.5, 0.5, 1234.25, 0.0, -7.0}) values.push_back(TCellValue::FromNumber(x));
  const std::pair<ReadWay, const char*> ways[] = {{ReadWay::FirstCell, "first cell"},
                                                   {ReadWay::KeptPlan, "kept plan"},
                                                   {ReadWay::PlanAtBound, "plan at its bound"},
                                                   {ReadWay::Afresh, "read afresh"}};
  for (const auto& [shape, make] : shapes) {
    for (size_t n : {size_t{255}, size_t{512}}) {
      const std::u16string small = make(n), large = make(4 * n);
      ASSERT_LE(large.size(), kMaxRenderedCodeLength) << shape;
      std::vector<std::u16string> fullSmall, fullLarge;
      for (const TCellValue& v : values) {
        fullSmall.push_back(FullText(v, small));
        fullLarge.push_back(FullText(v, large));
      }
      for (const auto& [way, wayName] : ways) {
        const std::string name = std::string(shape) + ", " + wayName + ", " + std::to_string(n);
        const double atN = CharsPerCell(small, way, values, fullSmall, name + " (n)");
        const double at4N = CharsPerCell(large, way, values, fullLarge, name + " (4n)");
        // Room for a linear term where the reading at n is mostly replayed.
        EXPECT_LE(at4N, 6 * atN + 2.0 * static_cast<double>(large.size()))
            << name << ": " << atN << " then " << at4N << " characters a cell";
        EXPECT_LE(at4N, 24.0 * static_cast<double>(large.size())) << name;
      }
    }
  }
}

// A pattern of many hour fields asks whether it holds an am/pm element once,
// not once per hour field (which made such a code quadratic).
TEST(CompiledCodes, DatePatternsLookForAmPmOncePerPattern) {
  testing::LocalePin pin(ZhCnProfile());
  nfsupport::DateTimeParts parts;
  ASSERT_TRUE(nfsupport::DecodeDateTime(45000.75, 0, parts));
  for (const std::u16string& pattern : {Repeat(u"h:", 126) + u"nn", Repeat(u"hh ", 80) + u"am/pm"}) {
    const uint64_t before = nfsupport::AmPmLookAheads();
    const std::u16string text =
        nfsupport::FormatDateTimePattern(pattern, parts, TSheetFormatSettings::Invariant().Settings());
    EXPECT_EQ(nfsupport::AmPmLookAheads() - before, 1u) << U16ToUtf8(pattern);
    EXPECT_EQ(text.substr(0, 6), pattern.back() == u'm' ? u"06 06 " : u"18:18:") << U16ToUtf8(pattern);
  }
}

TEST(CompiledCodes, OtherKindsAndCodesTakeTheFullEngine) {
  testing::LocalePin pin(ZhCnProfile());
  TUIColor colour;
  EXPECT_EQ(TSheetNumberFormat::FormatForDisplay(TCellValue::FromText(u"x"), u"0.00", colour, nullptr, false).ToText(),
            u"x");
  EXPECT_EQ(TSheetNumberFormat::FormatForDisplay(TCellValue::FromBoolean(true), u"0.00", colour, nullptr, false)
                .ToText(),
            u"TRUE");
  EXPECT_EQ(TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(-45000), u"yyyy-mm-dd", colour, nullptr, false)
                .ToText()
                .substr(0, 3),
            u"###");
}

}  // namespace
}  // namespace kestrane
