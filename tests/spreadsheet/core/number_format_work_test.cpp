// The work the number-format engine does per cell, counted (never timed), on
// the shapes that once made it grow with the square of a code's length, and
// the plans a workbook keeps checked against the full engine.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "locale_pin.h"
#include "platform/text.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/core/number_format_plan.h"
#include "spreadsheet/core/number_format_support.h"

namespace kestrane {
namespace {

std::u16string Repeat(std::u16string_view unit, size_t times) {
  std::u16string s;
  for (size_t i = 0; i < times; ++i) s += unit;
  return s;
}

struct Work {
  uint64_t Placing = 0, CharsRead = 0;
};

// Renders each value under code the two ways a workbook asks: the getter's
// (a prepared code, no layout hints) and the preview's (with hints).
Work RenderCells(const std::u16string& code, const std::vector<double>& values) {
  const uint64_t placing = nfsupport::DigitPlacingSteps(), chars = nfsupport::SectionCharsRead();
  const TPreparedFormat prepared(code);
  for (double x : values) {
    std::u16string out;
    TSheetNumberFormat::AppendDisplayText(TCellValue::FromNumber(x), prepared, nullptr, false, out);
    TUIColor colour;
    bool hasDate = false, hasTime = false;
    int32_t percent = 0;
    TAdaptativeFormats hints;
    TSheetNumberFormat::FormatWithFlags(TCellValue::FromNumber(x), code, colour, nullptr, TGeneralDigits{}, hasDate,
                                        hasTime, percent, hints, false, false);
  }
  return {nfsupport::DigitPlacingSteps() - placing, nfsupport::SectionCharsRead() - chars};
}

std::u16string Append(const TPreparedFormat& f, double x) {
  std::u16string out;
  TSheetNumberFormat::AppendDisplayText(TCellValue::FromNumber(x), f, nullptr, false, out);
  return out;
}

// A code of many "?" (each blank one holds the width of a digit as a layout
// hint), "#" (each empty one dropped) or grouped placeholders places its
// digits with work that grows with its length: at 4n units at most about four
// times the work at n, in every shape, with hints and without.
TEST(NumberFormatWork, PlaceholderRunsPlaceDigitsInLinearWork) {
  testing::LocalePin pin(ZhCnProfile());
  struct Shape {
    const char* Name;
    std::u16string (*Make)(size_t units);
  };
  const Shape shapes[] = {
      {"?", [](size_t n) { return Repeat(u"?", n); }},
      {"#", [](size_t n) { return Repeat(u"#", n); }},
      {"?.?", [](size_t n) { return Repeat(u"?", n / 2) + u"." + Repeat(u"?", n / 2 - 1); }},
      {"#,##0", [](size_t n) { return u"#," + Repeat(u"?", n - 3) + u"0"; }},
      {"?_)", [](size_t n) { return Repeat(u"?_)", n / 3); }},
      {"# ?/?", [](size_t n) { return u"# " + Repeat(u"?", n / 2 - 2) + u"/" + Repeat(u"?", n / 2 - 1); }},
  };
  const std::vector<double> values = {0.5, 7, -12.25, 123456.789, 0, 1e-3};
  for (const Shape& shape : shapes) {
    const Work small = RenderCells(shape.Make(512), values);
    const Work large = RenderCells(shape.Make(2048), values);
    EXPECT_GT(small.Placing, 0u) << shape.Name;
    EXPECT_LE(large.Placing, 5 * small.Placing) << shape.Name << ": " << small.Placing << " then " << large.Placing;
    EXPECT_LE(large.CharsRead, 5 * small.CharsRead + 64) << shape.Name;
    // The longest code a sheet file stores, and the longest rendered.
    for (size_t units : {size_t{255}, size_t{2048}}) {
      const Work w = RenderCells(shape.Make(units), values);
      EXPECT_LE(w.Placing, 2 * values.size() * 4 * units) << shape.Name << " " << units;
      EXPECT_LE(w.CharsRead, 2 * values.size() * 8 * units) << shape.Name << " " << units;
    }
  }
}

// A plan at its bound makes, for each cell, the readings it cannot keep;
// their slots are kept from cell to cell and charged with the plan, so the
// cells of a long code reuse one cell's scratch instead of freeing it and
// growing the heap again at every cell.
TEST(NumberFormatWork, APlanAtItsBoundReusesOneCellsScratch) {
  testing::LocalePin pin(ZhCnProfile());
  for (const std::u16string& code : {Repeat(u"?/?", 682), Repeat(u"s.", 1000), Repeat(u"# ?/? ", 300)}) {
    TCompiledCode& c = nfengine::CompiledCodeOf(code);
    c.KeepPlan(code);
    nfengine::TCodePlan& plan = *c.plan;
    plan.Room.Limit = plan.Room.Held + 2048;
    auto slots = [&] { return plan.Numbers.SlotsMade() + plan.Runs.SlotsMade() + plan.Stretches.SlotsMade(); };
    auto cell = [&](double x) {
      TUIColor colour;
      return TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(x), code, colour, nullptr, false).ToText();
    };
    cell(0.75);
    cell(1.5);
    const size_t made = slots(), scratch = plan.Room.Scratch;
    EXPECT_GT(made, 0u) << U16ToUtf8(code.substr(0, 6));
    for (int i = 0; i < 40; ++i) cell(0.75 + i);
    EXPECT_EQ(slots(), made) << U16ToUtf8(code.substr(0, 6));
    EXPECT_EQ(plan.Room.Scratch, scratch) << U16ToUtf8(code.substr(0, 6));
    // Charged: the owner's count holds it, and it is a cell's worth.
    EXPECT_EQ(c.planBytes, plan.Room.Held + plan.Room.Scratch);
    EXPECT_LE(scratch, 256 * code.size()) << U16ToUtf8(code.substr(0, 6));
    c.DropPlan();
  }
}

// A "." after a date or time is a date-time run of its own that writes the
// same text for every date: a cell replays a long run of them as one
// stretch of text, and each cell decodes its value once, not once a dot.
// What rendering causes per cell (decodes, runs built, stretches read,
// probes that scanned) is counted at n and 4n units in every way a code
// is read; with a kept plan, a cell makes none of them again.
TEST(NumberFormatWork, DotsAfterADateAreTextNotAReadingAtEveryCell) {
  testing::LocalePin pin(ZhCnProfile());
  struct Caused {
    uint64_t Decodes = 0, Runs = 0, Stretches = 0, Probes = 0;
    static Caused Now() {
      return {nfsupport::DateDecodes(), nfsupport::DateTimeRunsBuilt(), nfsupport::StretchesMade(),
              nfsupport::ScanProbes()};
    }
    Caused operator-(const Caused& o) const {
      return {Decodes - o.Decodes, Runs - o.Runs, Stretches - o.Stretches, Probes - o.Probes};
    }
    uint64_t Readings() const { return Runs + Stretches + Probes; }
  };
  auto dots = [](size_t units) { return u"B1mmyy" + std::u16string(units - 11, u'.') + u"[m]E+"; };
  const std::vector<double> values = {45000.6, 1.25, 2958465.9999999, 12.5, 45001.75, 3};
  enum Way { Kept, FirstCell, Afresh, Full };
  auto caused = [&](const std::u16string& code, Way way) {
    const TPreparedFormat kept(code), afresh(code), other(u"0.0\"x\"");
    afresh.StopKeepingPlan();
    other.StopKeepingPlan();
    for (int warm = 0; warm < 3 && way == Kept; ++warm) Append(kept, values[0]);
    const Caused before = Caused::Now();
    for (double x : values) {
      if (way == Kept) Append(kept, x);
      if (way == Afresh) Append(afresh, x);
      if (way == FirstCell) {
        Append(other, 1);
        const TPreparedFormat first(code);
        Append(first, x);
      }
      if (way == Full) {
        TSheetNumberFormat::UseCompiledCodes = false;
        TUIColor colour;
        (void)TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(x), code, colour, nullptr, false);
        TSheetNumberFormat::UseCompiledCodes = true;
      }
    }
    return Caused::Now() - before;
  };
  const char* const names[] = {"kept plan", "first cell", "afresh", "full engine"};
  for (Way way : {Kept, FirstCell, Afresh, Full}) {
    const Caused small = caused(dots(512), way), large = caused(dots(2048), way);
    // A value is decoded at most once for each rounding its cell asks for.
    EXPECT_LE(large.Decodes, 4 * values.size()) << names[way];
    EXPECT_LE(large.Readings(), 5 * small.Readings() + 16) << names[way];
    if (way == Kept) {
      EXPECT_EQ(large.Readings(), 0u) << names[way];
    }
  }
  // The text is the full engine's, also for values no date shows and at the
  // last second a date shows (whole seconds round past it; thousandths do not).
  for (const std::u16string& code : std::vector<std::u16string>{dots(255), u"yy_)" + std::u16string(40, u'.') + u"*-..\\-.", std::u16string(u"[s]..\"a\"..ss.."),
                                     u"h:mm" + std::u16string(30, u'.') + u"\"end\"", u"[h]mm" + std::u16string(9, u'.')}) {
    const TPreparedFormat prepared(code);
    for (double x : {45000.6, -3.0, 2958465.9999999, 2958465.99999, 1e12, 0.0, 2958466.5}) {
      for (int cell = 0; cell < 4; ++cell) {
        const std::u16string planned = Append(prepared, x);
        TSheetNumberFormat::UseCompiledCodes = false;
        TUIColor colour;
        const std::u16string full =
            TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(x), code, colour, nullptr, false).ToText();
        TSheetNumberFormat::UseCompiledCodes = true;
        EXPECT_EQ(planned, full) << U16ToUtf8(code.substr(0, 20)) << " " << x << " cell " << cell;
      }
      // The preview's layout hints too (its second cell replays the plan).
      auto preview = [&](bool compiled, TAdaptativeFormats& hints) {
        TSheetNumberFormat::UseCompiledCodes = compiled;
        TUIColor colour;
        bool hasDate = false, hasTime = false;
        int32_t percent = 0;
        std::u16string text;
        for (int i = 0; i < 2; ++i)
          text = TSheetNumberFormat::FormatWithFlags(TCellValue::FromNumber(x), code, colour, nullptr, TGeneralDigits{},
                                                     hasDate, hasTime, percent, hints, false, false)
                     .ToText();
        TSheetNumberFormat::UseCompiledCodes = true;
        return text;
      };
      TAdaptativeFormats planHints, fullHints;
      EXPECT_EQ(preview(true, planHints), preview(false, fullHints)) << U16ToUtf8(code.substr(0, 20)) << " " << x;
      EXPECT_EQ(planHints.FillPos, fullHints.FillPos) << U16ToUtf8(code.substr(0, 20)) << " " << x;
      EXPECT_EQ(planHints.Hints, fullHints.Hints) << U16ToUtf8(code.substr(0, 20)) << " " << x;
    }
  }
}

// --- plans against the full engine -----------------------------------------------

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// One random section: literal runs of every kind a reading keeps (quoted,
// escaped, hints, fills), a number, fraction or date-time part, conditions
// and colours.
std::u16string RandomSection(std::mt19937_64& rng, size_t room) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  static const char* const kParts[] = {"0",       "#,##0",  "0.00",   "#.##",     "?",          "??.??",  "0%",
                                       "0.0E+00", "# ?/?",  "# ?\?/??", "?/8",     "# ?\?/16",    "0 ?\?/00", "yyyy-mm-dd",
                                       "h:mm:ss", "[h]:mm", "s.",      "mmm d",   "AM/PM h",    "@",      "General",
                                       "[$-409]", "[$-804]", "000",    "#,###.00", "0.0,,",     ".00"};
  static const char* const kHeads[] = {"", "", "", "[Red]", "[Blue]", "[>=10]", "[<0]", "[>100][Green]", "[=0]"};
  std::u16string s = Ascii(kHeads[pick(std::size(kHeads))]);
  while (s.size() < room) {
    switch (pick(7)) {
      case 0: s += Ascii(kParts[pick(std::size(kParts))]); break;
      case 1: s += u'"' + Repeat(u"x", 1 + pick(60)) + u'"'; break;
      case 2: s += Repeat(u"\\-", 1 + pick(40)); break;
      case 3: s += Repeat(u"_)", 1 + pick(40)); break;
      case 4: s += u"*" + std::u16string(1, u"-= x"[pick(4)]); break;
      case 5: s += Repeat(u"s.", 1 + pick(80)); break;
      default: s += std::u16string(1, u" -/:()$"[pick(7)]); break;
    }
  }
  return s;
}

// Section 1 fills the plan's room; sections 2 and 3 are fractions whose
// denominators are of one length, each with a long literal tail.
std::u16string RoomThenFractions(std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const size_t den = 1 + pick(3);
  auto denominator = [&](std::u16string_view from) {
    std::u16string d;
    for (size_t i = 0; i < den; ++i) d += from[pick(from.size())];
    return d;
  };
  // About four literal units of a tail to each "s." of section 1: section
  // 1's reading then takes most of the room and each fraction's is dropped.
  const size_t runs = 60 + pick(50);
  const std::u16string tail = Repeat(u"x", runs * (15 + pick(2)) / 4);
  return u"[>=10]" + Repeat(u"s.", runs) + u";[<0]# ?\?/" + denominator(u"0?") + u"\"" + tail + u"\";# ?\?/" +
         denominator(u"#?0") + u"\"" + tail + u"\"";
}

struct Mismatch {
  std::u16string Code;
  double Value;
  size_t Cell;
  std::u16string Plan, Full;
};

// The cells of one prepared code in order, each against the full engine;
// the first cell whose texts differ, if any. Kept, another code's cell
// comes before every fourth, so the code's first cells go on with the
// thread's unkept plan and the rest with a plan of its own. Unkept, the
// code keeps no plan (as past a workbook's budget) and every third cell
// shows another such code between, so the thread's unkept plan is given up
// and made again.
bool RenderAsTheFullEngine(const std::u16string& code, const std::vector<double>& cells, Mismatch& mismatch,
                           bool kept = true) {
  const TPreparedFormat prepared(code);
  const TPreparedFormat other(u"0.0_);[Red](0.0)\"x\"");
  if (!kept) {
    prepared.StopKeepingPlan();
    other.StopKeepingPlan();
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    const TCellValue v = TCellValue::FromNumber(cells[i]);
    std::u16string planned;
    if (kept ? i % 4 == 1 : i % 3 == 2) TSheetNumberFormat::AppendDisplayText(v, other, nullptr, false, planned);
    planned.clear();
    TSheetNumberFormat::AppendDisplayText(v, prepared, nullptr, false, planned);
    TSheetNumberFormat::UseCompiledCodes = false;
    TUIColor colour;
    const std::u16string full = TSheetNumberFormat::FormatForDisplay(v, code, colour, nullptr, false).ToText();
    TSheetNumberFormat::UseCompiledCodes = true;
    if (planned != full) {
      mismatch = {code, cells[i], i, planned, full};
      return false;
    }
  }
  return true;
}

std::string Describe(const Mismatch& m, uint64_t seed) {
  return "seed " + std::to_string(seed) + ", cell " + std::to_string(m.Cell) + " value " + std::to_string(m.Value) +
         ", code (" + std::to_string(m.Code.size()) + ") " + U16ToUtf8(m.Code.substr(0, 120)) + "...: plan [" +
         U16ToUtf8(m.Plan.substr(0, 60)) + "] full [" + U16ToUtf8(m.Full.substr(0, 60)) + "]";
}

// A section whose last run shows no field (a letter no step reads) shows
// General, however many runs came before: a cell of such a code met again
// writes General without going through its runs again (each of 126
// fractions of seconds once cost a run, a fraction's text and, past the
// plan's bound, the run's reading again), and a value no date shows still
// overflows as the runs would have it. Counted at n and 4n units: with a
// plan or with the thread's unkept plan, a cell costs the same at both.
TEST(NumberFormatWork, ACodeThatEndsInGeneralIsNotReadAgainAtEveryCell) {
  testing::LocalePin pin(ZhCnProfile());
  auto code = [](std::u16string_view head, std::u16string_view unit, size_t units) {
    std::u16string c(head);
    while (c.size() + unit.size() + 1 <= units) c += unit;
    return c + u"q";
  };
  struct Shape {
    std::u16string_view Head, Unit;
  };
  const Shape shapes[] = {{u"yy", u".0"}, {u"yy", u"x."}, {u"[h]", u".00"}, {u"h:mm AM/PM", u" s.000"},
                          {u"[Red]yy", u"\"a\".0"}};
  const std::vector<double> values = {45000.6, 1.75, 2958465.9999999, 0.5, 45001.25, 12};
  auto work = [&](const std::u16string& c, bool kept) {
    const TPreparedFormat f(c), other(u"0.0\"x\"");
    if (!kept) f.StopKeepingPlan();
    for (double x : values) {
      Append(f, x);
      if (kept) Append(other, x);
    }
    const uint64_t before = nfsupport::SectionPasses() + nfsupport::SectionCharsRead() +
                            nfsupport::DateTimeRunsBuilt() + nfsupport::StretchesMade() + nfsupport::ScanProbes();
    for (double x : values) Append(f, x);
    return nfsupport::SectionPasses() + nfsupport::SectionCharsRead() + nfsupport::DateTimeRunsBuilt() +
           nfsupport::StretchesMade() + nfsupport::ScanProbes() - before;
  };
  for (const Shape& shape : shapes) {
    for (bool kept : {true, false}) {
      const uint64_t small = work(code(shape.Head, shape.Unit, 512), kept);
      const uint64_t large = work(code(shape.Head, shape.Unit, 2048), kept);
      EXPECT_LE(large, small + 8 * values.size())
          << U16ToUtf8(shape.Head) << U16ToUtf8(shape.Unit) << (kept ? " kept" : " unkept") << ": " << small
          << " then " << large;
    }
    // The text is the full engine's, for values a date shows, values it
    // does not (negative, past the calendar, rounding past its last second
    // at one rounding and not at another) and in both ways.
    const std::u16string c = code(shape.Head, shape.Unit, 255);
    std::vector<double> cells = {45000.6, 45000.6, -3, 45000.6, 1e12, 2958465.99999653, 2958465.9999999,
                                 -0.5, 0, 2958466.5, 0.999999, 1.5};
    for (bool kept : {true, false}) {
      Mismatch m;
      EXPECT_TRUE(RenderAsTheFullEngine(c, cells, m, kept)) << Describe(m, 0);
    }
  }
}

// A workbook keeps a plan per code and replays its readings cell after
// cell, within a bound, and a code it keeps none for is replayed from the
// thread's unkept plan; long codes of several sections and cells of
// differing values (each section met after others filled the plan) give
// the full engine's text at every cell.
TEST(NumberFormatWork, PlansRenderAsTheFullEngineOnRandomLongCodes) {
  testing::LocalePin pin(ZhCnProfile());
  // The shape written out: three 12s fill the plan from section 1; each 0.5
  // then takes section 3, whose reading lies where section 2's was.
  {
    const std::u16string code = u"[>=10]" + Repeat(u"s.", 80) + u";[<0]# ?\?/00\"" + Repeat(u"x", 300) +
                                u"\";# ?\?/##\"" + Repeat(u"x", 300) + u"\"";
    ASSERT_EQ(code.size(), 790u);
    Mismatch m;
    EXPECT_TRUE(RenderAsTheFullEngine(code, {12, 12, 12, -0.5, 0.5, -0.5, 0.5}, m)) << Describe(m, 0);
  }
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    std::mt19937_64 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    int failures = 0;
    for (int c = 0; c < 60 && failures < 3; ++c) {
      std::u16string code;
      if (c % 3 == 0) {
        code = RoomThenFractions(rng);
      } else {
        const size_t sections = 1 + pick(4);
        for (size_t k = 0; k < sections; ++k) {
          if (k > 0) code += u';';
          code += RandomSection(rng, 8 + pick(300));
        }
      }
      // Cells of every section in a changing order; a plan's first cells
      // often all take section 1.
      std::vector<double> cells;
      static const double kValues[] = {12, -0.5, 0.5, 0, 1, -1, 10, 0.25, -12.75, 1234.5678, 45000.5, 1e-4, -1e6, 100};
      for (size_t i = 1 + pick(3); i > 0; --i) cells.push_back(10 + pick(90));
      for (int i = 0; i < 40; ++i) {
        double x = kValues[pick(std::size(kValues))];
        if (pick(3) == 0) x *= std::pow(10.0, static_cast<double>(pick(9)) - 4) * (1 + pick(97) / 13.0);
        cells.push_back(x);
      }
      Mismatch m;
      if (!RenderAsTheFullEngine(code, cells, m) || !RenderAsTheFullEngine(code, cells, m, false)) {
        ADD_FAILURE() << Describe(m, seed);
        ++failures;
      }
    }
  }
}

}  // namespace
}  // namespace kestrane
