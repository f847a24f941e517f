// The costliest code the engine can be given, searched for rather than
// named: codes drawn from every token kind of the format language,
// hill-climbed with a fixed seed for the work per cell (characters read
// and what the readings cause: date decodes, runs, stretches, probes), in each
// way a workbook reads a code. No shape is singled out; a reading that
// grows with the square of the code's length anywhere is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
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

// Every token kind of the format language: placeholders, separators,
// exponents, fractions, date and time letters, elapsed brackets, am/pm
// markers, quoted and escaped text, hints, fills, text, General, colours,
// conditions, locale blocks, sections, and pieces that leave a token open.
const std::vector<std::u16string>& Tokens() {
  static const std::vector<std::u16string> tokens = {
      u"0",     u"#",        u"?",        u",",        u".",      u"%",       u"E+",      u"e-",     u"/",
      u"y",     u"yyyy",     u"m",        u"mm",       u"mmm",    u"mmmmm",   u"d",       u"dddd",   u"h",
      u"hh",    u"s",        u"ss",       u"[h]",      u"[mm]",   u"[ss]",    u"AM/PM",   u"A/P",    u"上午/下午",
      u"\"ab\"", u"\"",      u"\\x",      u"_)",       u"*-",     u"@",       u"General", u"[Red]",  u"[Color 5]",
      u"[>100]", u"[<=-1]",  u"[$-409]",  u"[$€-804]", u"[$-F400]", u";",     u" ",       u"-",      u":",
      u".0",    u"[",        u"]",        u"1",        u"2",      u"\\",      u"_",       u"*",      u"[$",
      // Fractions of seconds, letters between dots, and letters no step
      // reads (a last run of them makes its section show General).
      u".00",   u".000",     u"s.0",      u"x.",       u"x",      u"q",       u"b",
  };
  return tokens;
}

// A code: a head, a unit repeated to the length, a tail (token indices).
struct Genome {
  std::vector<size_t> Head, Unit, Tail;
};

std::u16string Join(const std::vector<size_t>& tokens) {
  std::u16string s;
  for (size_t t : tokens) s += Tokens()[t];
  return s;
}

std::u16string CodeOf(const Genome& g, size_t units) {
  std::u16string code = Join(g.Head);
  const std::u16string unit = Join(g.Unit), tail = Join(g.Tail);
  while (!unit.empty() && code.size() + unit.size() + tail.size() <= units) code += unit;
  code += tail;
  if (code.size() > units) code.resize(units);
  return code;
}

enum class Way { FirstCell, KeptPlan, PlanAtBound, Afresh, RefusedInTurn, FullEngine };
constexpr std::array<std::pair<Way, const char*>, 6> kWays = {{{Way::FirstCell, "first cell"},
                                                               {Way::KeptPlan, "kept plan"},
                                                               {Way::PlanAtBound, "plan at its bound"},
                                                               {Way::Afresh, "afresh past the budget"},
                                                               {Way::RefusedInTurn, "two refused codes in turn"},
                                                               {Way::FullEngine, "the full engine, no plan"}}};

const std::vector<double>& Values() {
  static const std::vector<double> values = {1.75, -0.5, 45000.6, 0.25, 12345.678, 0};
  return values;
}

std::u16string Append(const TPreparedFormat& f, double x) {
  std::u16string out;
  TSheetNumberFormat::AppendDisplayText(TCellValue::FromNumber(x), f, nullptr, false, out);
  return out;
}

// What a cell's rendering does, counted: characters read, and what the
// readings cause beside them, each weighed as the characters that cost as
// much: a value decoded into a date (a few hundred instructions), a
// date-time run built, a stretch of literals read, a stretch's asking that
// scanned (each a structure made and a few lookups).
struct CellWork {
  uint64_t Chars = 0, Decodes = 0, Runs = 0, Stretches = 0, Probes = 0, Passes = 0;
  static CellWork Now() {
    return {nfsupport::SectionCharsRead(), nfsupport::DateDecodes(), nfsupport::DateTimeRunsBuilt(),
            nfsupport::StretchesMade(), nfsupport::ScanProbes(), nfsupport::SectionPasses()};
  }
  CellWork operator-(const CellWork& o) const {
    return {Chars - o.Chars,         Decodes - o.Decodes, Runs - o.Runs, Stretches - o.Stretches,
            Probes - o.Probes, Passes - o.Passes};
  }
  void operator+=(const CellWork& o) {
    Chars += o.Chars;
    Decodes += o.Decodes;
    Runs += o.Runs;
    Stretches += o.Stretches;
    Probes += o.Probes;
    Passes += o.Passes;
  }
  // A pass of the section loop replays a reading (a lookup and the text it
  // writes): weighed as a reading.
  double Weighed() const {
    return static_cast<double>(Chars + kDecodeWeight * Decodes +
                               kReadingWeight * (Runs + Stretches + Probes + Passes));
  }
  static constexpr uint64_t kDecodeWeight = 48, kReadingWeight = 8;
};

// Work per cell (weighed) by the cells of Values() under code, read the
// given way (warm-up cells are not counted where the way has them).
double WorkPerCell(const std::u16string& code, Way way, CellWork* total = nullptr) {
  const std::vector<double>& values = Values();
  CellWork work;
  size_t cells = 0;
  auto count = [&](const std::function<void()>& cell) {
    const CellWork before = CellWork::Now();
    cell();
    work += CellWork::Now() - before;
    ++cells;
  };
  switch (way) {
    case Way::FirstCell: {
      // Another code between cells: each cell is its code's first.
      const TPreparedFormat other(u"\"other\"0");
      other.StopKeepingPlan();
      for (double x : values) {
        Append(other, 1);
        const TPreparedFormat f(code);
        count([&] { Append(f, x); });
      }
      break;
    }
    case Way::KeptPlan: {
      const TPreparedFormat f(code);
      for (double x : values) Append(f, x);
      for (double x : values) count([&] { Append(f, x); });
      break;
    }
    case Way::PlanAtBound: {
      TCompiledCode& c = nfengine::CompiledCodeOf(code);
      c.KeepPlan(code);
      c.plan->Room.Limit = c.plan->Room.Held + 1024;
      TUIColor colour;
      for (int round = 0; round < 2; ++round)
        for (double x : values)
          count([&] {
            (void)TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(x), code, colour, nullptr, false);
          });
      c.DropPlan();
      break;
    }
    case Way::Afresh: {
      const TPreparedFormat f(code);
      f.StopKeepingPlan();
      for (double x : values) count([&] { Append(f, x); });
      for (double x : values) count([&] { Append(f, x); });
      break;
    }
    case Way::RefusedInTurn: {
      // A second code of the same length and shape, cell for cell in turn.
      std::u16string second = u"\"z\"" + code;
      second.resize(code.size());
      const TPreparedFormat a(code), b(second);
      a.StopKeepingPlan();
      b.StopKeepingPlan();
      for (double x : values) {
        count([&] { Append(a, x); });
        count([&] { Append(b, x); });
      }
      break;
    }
    case Way::FullEngine: {
      // What the plans are checked against (and a caller's own settings use).
      TSheetNumberFormat::UseCompiledCodes = false;
      TUIColor colour;
      for (double x : values)
        count([&] {
          (void)TSheetNumberFormat::FormatForDisplay(TCellValue::FromNumber(x), code, colour, nullptr, false);
        });
      TSheetNumberFormat::UseCompiledCodes = true;
      break;
    }
  }
  if (total) *total = work;
  return work.Weighed() / static_cast<double>(cells);
}

double WorstWay(const std::u16string& code, Way& worstWay) {
  double worst = -1;
  for (const auto& [way, name] : kWays) {
    const double c = WorkPerCell(code, way);
    if (c > worst) {
      worst = c;
      worstWay = way;
    }
  }
  return worst;
}

// A code met again, with its own plan (another code's cells came between
// its first ones) and with the thread's unkept plan going on from cell to
// cell (its owner keeps none): the most a cell costs beyond the text it
// writes, each unit written weighed as kPerTextUnit, after a round of cells
// has shown the plan every section.
constexpr double kPerTextUnit = 32;
double ExcessWhenMetAgain(const std::u16string& code, std::string* detail = nullptr) {
  double worst = 0;
  auto measure = [&](const TPreparedFormat& f) {
    for (double x : Values()) {
      const CellWork before = CellWork::Now();
      const std::u16string text = Append(f, x);
      const CellWork w = CellWork::Now() - before;
      const double excess = w.Weighed() - kPerTextUnit * static_cast<double>(text.size());
      if (excess <= worst) continue;
      worst = excess;
      if (detail)
        *detail = "value " + std::to_string(x) + ": text " + std::to_string(text.size()) + ", chars " +
                  std::to_string(w.Chars) + ", decodes " + std::to_string(w.Decodes) + ", runs " +
                  std::to_string(w.Runs) + ", stretches " + std::to_string(w.Stretches) + ", probes " +
                  std::to_string(w.Probes) + ", passes " + std::to_string(w.Passes);
    }
  };
  const TPreparedFormat kept(code), other(u"\"other\"0");
  for (double x : Values()) {
    Append(kept, x);
    Append(other, x);
  }
  measure(kept);
  const TPreparedFormat unkept(code);
  unkept.StopKeepingPlan();
  for (double x : Values()) Append(unkept, x);
  measure(unkept);
  return worst;
}

struct Found {
  std::u16string Code;
  double PerCell = 0;
  Way In = Way::FirstCell;
};

// The hill-climb: every token kind repeated alone first, the best few of
// those then mutated (a token changed, added or removed in the head, unit
// or tail), a change kept when it costs a cell no less work.
Found SearchCostliest(size_t units, uint64_t seed, int steps) {
  std::mt19937_64 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const size_t kinds = Tokens().size();
  std::vector<std::pair<double, Genome>> starts;
  for (size_t t = 0; t < kinds; ++t) {
    Genome g{{}, {t}, {}};
    Way w;
    starts.emplace_back(WorstWay(CodeOf(g, units), w), g);
  }
  // Pairs of kinds, drawn at random: look-aheads often need a partner.
  for (int i = 0; i < 40; ++i) {
    Genome g{{}, {pick(kinds), pick(kinds)}, {}};
    Way w;
    starts.emplace_back(WorstWay(CodeOf(g, units), w), g);
  }
  std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Found best;
  for (size_t s = 0; s < 3 && s < starts.size(); ++s) {
    Genome g = starts[s].second;
    Way way;
    double score = WorstWay(CodeOf(g, units), way);
    for (int step = 0; step < steps; ++step) {
      Genome h = g;
      std::vector<size_t>* part = nullptr;
      switch (pick(4)) {
        case 0: part = &h.Head; break;
        case 1: part = &h.Tail; break;
        default: part = &h.Unit; break;
      }
      const size_t op = pick(3);
      if (op == 0 || part->empty()) {
        if (part->size() < 8) part->insert(part->begin() + static_cast<std::ptrdiff_t>(pick(part->size() + 1)), pick(kinds));
      } else if (op == 1) {
        (*part)[pick(part->size())] = pick(kinds);
      } else if (part != &h.Unit || part->size() > 1) {
        part->erase(part->begin() + static_cast<std::ptrdiff_t>(pick(part->size())));
      }
      Way w;
      const double c = WorstWay(CodeOf(h, units), w);
      if (c >= score) {
        g = h;
        score = c;
        way = w;
      }
    }
    if (score > best.PerCell) best = {CodeOf(g, units), score, way};
  }
  return best;
}

// The same climb for the cost of a code met again beyond its text.
std::pair<std::u16string, double> SearchCostliestMetAgain(size_t units, uint64_t seed, int steps) {
  std::mt19937_64 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const size_t kinds = Tokens().size();
  std::vector<std::pair<double, Genome>> starts;
  for (size_t t = 0; t < kinds; ++t) {
    const Genome g{{}, {t}, {}};
    starts.emplace_back(ExcessWhenMetAgain(CodeOf(g, units)), g);
  }
  for (int i = 0; i < 40; ++i) {
    const Genome g{{}, {pick(kinds), pick(kinds)}, {pick(kinds)}};
    starts.emplace_back(ExcessWhenMetAgain(CodeOf(g, units)), g);
  }
  std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::pair<std::u16string, double> best{u"", -1};
  for (size_t s = 0; s < 3 && s < starts.size(); ++s) {
    Genome g = starts[s].second;
    double score = starts[s].first;
    for (int step = 0; step < steps; ++step) {
      Genome h = g;
      std::vector<size_t>& part = pick(4) == 0 ? h.Head : pick(3) == 0 ? h.Tail : h.Unit;
      const size_t op = pick(3);
      if (op == 0 || part.empty()) {
        if (part.size() < 8) part.insert(part.begin() + static_cast<std::ptrdiff_t>(pick(part.size() + 1)), pick(kinds));
      } else if (op == 1) {
        part[pick(part.size())] = pick(kinds);
      } else if (&part != &h.Unit || part.size() > 1) {
        part.erase(part.begin() + static_cast<std::ptrdiff_t>(pick(part.size())));
      }
      const double c = ExcessWhenMetAgain(CodeOf(h, units));
      if (c >= score) {
        g = h;
        score = c;
      }
    }
    if (score > best.second) best = {CodeOf(g, units), score};
  }
  return best;
}

const char* NameOf(Way way) {
  for (const auto& [w, name] : kWays)
    if (w == way) return name;
  return "?";
}

std::string Breakdown(const std::u16string& code, Way way) {
  CellWork w;
  WorkPerCell(code, way, &w);
  return "chars " + std::to_string(w.Chars) + ", decodes " + std::to_string(w.Decodes) + ", runs " +
         std::to_string(w.Runs) + ", stretches " + std::to_string(w.Stretches) + ", probes " +
         std::to_string(w.Probes) + " over " + std::to_string(Values().size() * (way == Way::FirstCell ? 1 : 2)) +
         " cells";
}

// Whatever the code, each way of reading it costs a cell work within a fixed
// multiple of the code's length, at 512 and at 2,048 units: the characters
// read and what the readings cause beside them (a reading quadratic in the
// length reads hundreds of times the length at 2,048 units; a literal that
// costs a date decode or a run of its own at every cell, as a "." after a
// date did, some 56 a unit).
TEST(NumberFormatSearch, TheCostliestCodeFoundIsReadInLinearWorkEveryWay) {
  testing::LocalePin pin(ZhCnProfile());
  constexpr double kPerUnit = 24;
  for (size_t units : {size_t{512}, size_t{2048}}) {
    const Found f = SearchCostliest(units, 46, units > 1000 ? 60 : 100);
    EXPECT_LE(f.PerCell, kPerUnit * static_cast<double>(units))
        << units << " units, " << NameOf(f.In) << ": " << f.PerCell << " a cell for "
        << U16ToUtf8(f.Code.substr(0, 80)) << "...: " << Breakdown(f.Code, f.In);
    std::printf("worst at %zu units: %.0f a cell (%.1f a unit), %s, %s...\n  %s\n", units, f.PerCell,
                f.PerCell / static_cast<double>(units), NameOf(f.In), U16ToUtf8(f.Code.substr(0, 60)).c_str(),
                Breakdown(f.Code, f.In).c_str());
    // Dots after a date, the shape that was found, in every way.
    const std::u16string dots = u"B1mmyy" + std::u16string(units - 11, u'.') + u"[m]E+";
    for (const auto& [way, name] : kWays) {
      const double w = WorkPerCell(dots, way);
      EXPECT_LE(w, kPerUnit * static_cast<double>(units))
          << units << " units of dots after a date, " << name << ": " << Breakdown(dots, way);
      std::printf("dots at %zu units, %s: %.1f a unit (%s)\n", units, name, w / static_cast<double>(units),
                  Breakdown(dots, way).c_str());
    }
  }
}

// A code met again costs a cell a constant beyond the text it writes,
// whatever its runs: the costliest found at 512 and at 2,048 units costs no
// more than a fixed amount beyond its text, as do the shapes once found (126
// fractions of seconds or letters between dots after a date, then a letter
// that makes the section show General, so the text stays short).
TEST(NumberFormatSearch, ACodeMetAgainCostsItsTextNotItsRuns) {
  testing::LocalePin pin(ZhCnProfile());
  constexpr double kConstant = 256;
  for (size_t units : {size_t{512}, size_t{2048}}) {
    const auto [code, excess] = SearchCostliestMetAgain(units, 47, units > 1000 ? 40 : 80);
    std::string detail;
    ExcessWhenMetAgain(code, &detail);
    EXPECT_LE(excess, kConstant) << units << " units: " << U16ToUtf8(code.substr(0, 80)) << "...: " << detail;
    std::printf("met again, worst at %zu units: %.0f beyond its text, %s...\n  %s\n", units, excess,
                U16ToUtf8(code.substr(0, 60)).c_str(), detail.c_str());
    for (std::u16string_view unit : {u".0", u"x."}) {
      std::u16string general = u"yy";
      while (general.size() + unit.size() + 1 <= units) general += unit;
      general += u'q';
      EXPECT_LE(ExcessWhenMetAgain(general), kConstant) << units << " units of " << U16ToUtf8(unit);
    }
  }
}

}  // namespace
}  // namespace kestrane
