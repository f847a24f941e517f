#include "spreadsheet/core/number_format_plan.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/keyed_hash.h"
#include "spreadsheet/core/number_format_support.h"
#include "spreadsheet/core/sheet_date_time.h"

namespace kestrane::nfengine {

// --- the plan's readings ----------------------------------------------------------------------

namespace {

// A number section read from pos, in the form a plan keeps.
NumberMemo ReadNumber(const RenderContext& ctx, std::u16string_view section, size_t pos, const WorkSettings& ws) {
  NumberMemo m;
  WorkSettings w = ws;
  m.Parse.A = 1;
  m.Ok = ParseNumberSection(ctx, section, pos, w, m.Calendar, m.DigitSystem, m.Parse, m.Percents);
  m.Settings = &w.Get();
  if (m.Ok && m.Parse.Fraction.SlashPos >= 0) {
    m.DenominatorFormat = m.Parse.Fraction.DenominatorFormat();
    m.SuffixFormat = m.Parse.Fraction.SuffixFormat();
  }
  // Only the outputs a failed reading has are kept for it.
  if (!m.Ok) {
    Release(m.Parse);
  } else {
    m.Hints = KeepHints(m.Parse.Hints.Hints);
    Release(m.Parse.Hints.Hints);
    m.Parse.Template.shrink_to_fit();
  }
  return m;
}

// A date-time run's pattern from pos, in the form a plan keeps.
RunMemo ReadRun(const RenderContext& ctx, const WorkSettings& sectionSettings, std::u16string_view section,
                std::u16string_view upper, size_t pos, bool hourSeen, const SectionState& st) {
  RunMemo m;
  SectionState s;
  s.HasDate = st.HasDate;
  s.HasTime = st.HasTime;
  size_t p = pos;
  bool needsValue = false;
  BuildDateTimeRunWithoutValue(ctx, sectionSettings, m.Calendar, m.DigitSystem, section, upper, p, hourSeen, s, m.Run,
                              needsValue);
  m.NeedsValue = needsValue;
  m.End = p;
  m.HasDate = s.HasDate;
  m.HasTime = s.HasTime;
  // A run without a code writes nothing: its pattern is not kept (a long
  // code would otherwise keep one per position).
  if (m.NeedsValue || !m.Run.HasCode) Release(m.Run.Pattern);
  else m.Run.Pattern.shrink_to_fit();
  return m;
}

// The last scans of this thread's cell that found no number, and no
// date-time code, with where their tokens start: an asking from one of
// those starts, by the stretch or by the loop, takes their answer. A long
// code of literals is so read about once per cell, in every mode, where
// asking from each position read to the section's end. Kept per thread,
// not per plan: they hold a code's worth of positions and serve one cell.
struct TCellScans {
  uint64_t RunCell = 0, NumberCell = 0;
  uint64_t RunText = 0, NumberText = 0;  // a TTextRef, with the text's size
  size_t RunSize = 0, NumberSize = 0;
  const TRegionalSettings* RunCurrent = nullptr;
  const TRegionalSettings* NumberCurrent = nullptr;
  TScanTrace Run, Number;
  bool RunQuiet = false, NumberFailed = false;
  uint8_t RunFlags = 0;  // the state's date and time flags the run scan began with
  size_t RunEnd = 0;
};

thread_local TCellScans tScans;

uint8_t StateFlags(const SectionState& st) { return (st.HasDate ? 1 : 0) | (st.HasTime ? 2 : 0); }

// A quiet run from pos, from the cell's last run scan; false when it cannot say.
bool RunFromScan(const RenderContext& ctx, const WorkSettings& ws, std::u16string_view section, size_t pos,
                 const SectionState& st, RunMemo& m) {
  const TCellScans& sc = tScans;
  if (sc.RunCell != ctx.plan->Cell || !sc.RunQuiet || sc.RunText != ctx.text || sc.RunSize != section.size() ||
      sc.RunCurrent != &ctx.current ||
      sc.RunFlags != StateFlags(st) || !sc.Run.StartsAt(pos))
    return false;
  m.End = sc.RunEnd;
  m.HasDate = st.HasDate;
  m.HasTime = st.HasTime;
  m.Calendar = sc.Run.CalendarFrom(pos);
  m.DigitSystem = sc.Run.DigitSystemFrom(pos);
  const TRegionalSettings* settings = sc.Run.SettingsFrom(pos);
  m.Run.Settings = settings ? settings : &ws.Get();
  return true;
}

// A run read from pos, its scan kept for the cell's later askings.
RunMemo ScanRun(const RenderContext& ctx, const WorkSettings& ws, std::u16string_view section,
                std::u16string_view upper, size_t pos, bool hourSeen, const SectionState& st) {
  TCellScans& sc = tScans;
  RenderContext traced = ctx;
  traced.trace = &sc.Run;
  sc.Run.Reset(pos);
  RunMemo m = ReadRun(traced, ws, section, upper, pos, hourSeen, st);
  sc.RunCell = ctx.plan->Cell;
  sc.RunText = ctx.text;
  sc.RunSize = section.size();
  sc.RunCurrent = &ctx.current;
  sc.RunFlags = StateFlags(st);
  sc.RunEnd = m.End;
  sc.RunQuiet = !m.NeedsValue && !m.Run.HasCode && m.HasDate == st.HasDate && m.HasTime == st.HasTime;
  return m;
}

// What a number reading from a position does: whether it found a number,
// and, when it did not, what it does to the state.
struct NumberAnswer {
  bool Ok = false;
  int32_t Percents = 0;
  const TRegionalSettings* Settings = nullptr;
  int32_t Calendar = -1, DigitSystem = -1;
};

// A failed number reading from pos, from the cell's last number scan (what
// it does to the state does not depend on the state it starts in).
bool NumberFromScan(const RenderContext& ctx, const WorkSettings& ws, std::u16string_view section, size_t pos,
                    NumberAnswer& m) {
  const TCellScans& sc = tScans;
  if (sc.NumberCell != ctx.plan->Cell || !sc.NumberFailed || sc.NumberText != ctx.text ||
      sc.NumberSize != section.size() ||
      sc.NumberCurrent != &ctx.current || !sc.Number.StartsAt(pos))
    return false;
  m.Percents = sc.Number.PercentsFrom(pos);
  const TRegionalSettings* settings = sc.Number.SettingsFrom(pos);
  m.Settings = settings ? settings : &ws.Get();
  m.Calendar = sc.Number.CalendarFrom(pos);
  m.DigitSystem = sc.Number.DigitSystemFrom(pos);
  return true;
}

NumberMemo ScanNumber(const RenderContext& ctx, std::u16string_view section, size_t pos, const WorkSettings& ws) {
  TCellScans& sc = tScans;
  RenderContext traced = ctx;
  traced.trace = &sc.Number;
  sc.Number.Reset(pos);
  NumberMemo m = ReadNumber(traced, section, pos, ws);
  sc.NumberCell = ctx.plan->Cell;
  sc.NumberText = ctx.text;
  sc.NumberSize = section.size();
  sc.NumberCurrent = &ctx.current;
  sc.NumberFailed = !m.Ok;
  return m;
}

}  // namespace

const NumberMemo& NumberReadingMade(const RenderContext& ctx, std::u16string_view section, size_t pos,
                                    const WorkSettings& ws, const MemoKey& key) {
  NumberMemo m;
  NumberAnswer a;
  if (NumberFromScan(ctx, ws, section, pos, a)) {
    m.Percents = a.Percents;
    m.Settings = a.Settings;
    m.Calendar = a.Calendar;
    m.DigitSystem = a.DigitSystem;
  } else {
    m = ScanNumber(ctx, section, pos, ws);
  }
  return ctx.plan->Numbers.Add(key, std::move(m), ctx.plan->Room);
}

const RunMemo& RunReadingMade(const RenderContext& ctx, const WorkSettings& sectionSettings, std::u16string_view section,
                              std::u16string_view upper, size_t pos, bool hourSeen, const SectionState& st,
                              const MemoKey& key) {
  RunMemo m;
  if (!RunFromScan(ctx, sectionSettings, section, pos, st, m)) m = ScanRun(ctx, sectionSettings, section, upper, pos, hourSeen, st);
  return ctx.plan->Runs.Add(key, std::move(m), ctx.plan->Room);
}

// The working state of the section loop that passes read or write.
struct LoopState {
  WorkSettings ws;
  int32_t calendar = -1, digitSystem = -1;
  int32_t percents = 0;
  bool numberTried = false;
  bool reachedEnd = false;
};

struct RunAnswer {
  bool Quiet = false;  // no code, no value asked, the flags unchanged
  bool Text = false;   // writes text alone, whatever the date (the text appended)
  size_t End = 0;      // where a run of text alone ends
  int32_t Calendar = -1, DigitSystem = -1;
};

// A run that writes its text alone, the same for every date: a "." after a
// date or time, with no field, fraction, digit or change of the flags. It
// still needs a value a date shows, as every run with a code does. Its
// text (the pattern's quoted pieces) appended to out; false, out as it was,
// for any other run.
bool AppendTextOfRun(const RunMemo& m, const SectionState& st, std::u16string& out) {
  const DateRun& r = m.Run;
  if (!r.HasCode || m.NeedsValue || r.FracDigits != 0 || r.Pattern.empty() || m.HasDate != st.HasDate ||
      m.HasTime != st.HasTime)
    return false;
  const std::u16string_view p = r.Pattern;
  const size_t at = out.size();
  for (size_t i = 0; i < p.size();) {
    const char16_t q = p[i];
    const size_t j = q == u'"' || q == u'\'' ? p.find(q, i + 1) : 0;
    if (j == 0 || j == std::u16string_view::npos) {
      out.resize(at);
      return false;
    }
    out.append(p.substr(i + 1, j - i - 1));
    i = j + 1;
  }
  for (size_t i = at; i < out.size(); ++i)
    if (out[i] >= u'0' && out[i] <= u'9') {
      out.resize(at);
      return false;
    }
  return true;
}

// A stretch's askings at each literal position: whether a date-time run
// starts there, whether a number does. An asking that answers "yes" stops
// the stretch where the loop's next pass reads the same run or number: its
// reading is kept for that pass. A run of text alone is taken into the
// stretch (its text appended to out), not read again at each cell.
RunAnswer ProbeRun(const RenderContext& ctx, const WorkSettings& ws, std::u16string_view section,
                   std::u16string_view upper, size_t pos, bool hourSeen, const SectionState& st,
                   std::u16string& out) {
  RunMemo m;
  if (RunFromScan(ctx, ws, section, pos, st, m)) return {true, false, 0, m.Calendar, m.DigitSystem};
  CountProbe();
  m = ScanRun(ctx, ws, section, upper, pos, hourSeen, st);
  RunAnswer a{tScans.RunQuiet, false, m.End, m.Calendar, m.DigitSystem};
  if (!a.Quiet) {
    a.Text = AppendTextOfRun(m, st, out);
    if (a.Text) return a;
    const MemoKey key = RunKey(ctx, ws, section, pos, hourSeen, st);
    if (!ctx.plan->Runs.Find(key)) ctx.plan->Runs.Add(key, std::move(m), ctx.plan->Room);
  }
  return a;
}

NumberAnswer ProbeNumber(const RenderContext& ctx, std::u16string_view section, size_t pos, const WorkSettings& ws) {
  NumberAnswer a;
  if (NumberFromScan(ctx, ws, section, pos, a)) return a;
  CountProbe();
  NumberMemo m = ScanNumber(ctx, section, pos, ws);
  if (m.Ok) {
    const MemoKey key = NumberKey(ctx, section, pos, ws);
    if (!ctx.plan->Numbers.Find(key)) ctx.plan->Numbers.Add(key, std::move(m), ctx.plan->Room);
    a.Ok = true;
    return a;
  }
  return {false, m.Percents, m.Settings, m.Calendar, m.DigitSystem};
}

// One pass of RenderSection's loop from pos, taken only when nothing in it
// depends on the value: false (state part-way) when a step would. The steps
// are RenderSection's own, in its order.
// A run of text alone taken: where it started (text and hints before it).
struct TakenRun {
  size_t TextAt = StretchMemo::kNoRun, HintsAt = 0;
  int32_t FillPos = -1;
};

bool LiteralPass(const RenderContext& ctx, std::u16string_view section, std::u16string_view upper, size_t& pos,
                 bool& minutesNext, const SectionState& st, LoopState& ls, std::u16string& output,
                 TAdaptativeFormats& hints, TakenRun& taken) {
  const size_t passStart = pos, len = section.size();
  ApplyLocaleBlock(ctx, section, ls.ws, ls.calendar, ls.digitSystem, pos, output, false);
  if (ElapsedBracketClose(upper, pos) != 0) return false;
  SkipBracket(section, pos, output);
  AppendLiteral(section, pos, output, hints);
  if (pos < len) {
    const size_t textAt = output.size();
    const RunAnswer run = ProbeRun(ctx, ls.ws, section, upper, pos, minutesNext, st, output);
    if (!run.Quiet && !run.Text) return false;
    if (run.Calendar >= 0) ls.calendar = run.Calendar;
    if (run.DigitSystem >= 0) ls.digitSystem = run.DigitSystem;
    if (run.Text) {
      if (taken.TextAt == StretchMemo::kNoRun) taken = {textAt, hints.Hints.size(), hints.FillPos};
      pos = run.End;
      minutesNext = false;
    }
  }
  if (!st.HasDate && !st.HasTime) {
    // The number step finds the section's end: something shows (a long
    // locale block to the end is then replayed, not read at every cell).
    if (pos >= len) {
      ls.reachedEnd = true;
      return true;
    }
    const NumberAnswer number = ProbeNumber(ctx, section, pos, ls.ws);
    if (number.Ok) return false;
    ls.percents += number.Percents;
    ls.ws.Replace(*number.Settings);
    if (number.Calendar >= 0) ls.calendar = number.Calendar;
    if (number.DigitSystem >= 0) ls.digitSystem = number.DigitSystem;
    ls.numberTried = true;
  }
  if (pos < len && section[pos] == u'@') return false;
  return pos != passStart;
}

const StretchMemo& StretchReadingMade(const RenderContext& ctx, std::u16string_view section,
                                      std::u16string_view upper, size_t pos, const WorkSettings& ws, bool minutesNext,
                                      const SectionState& st, const MemoKey& key) {
  CountStretchMade();
  StretchMemo m;
  LoopState ls{ws};
  TAdaptativeFormats hints;
  TakenRun taken;
  size_t p = pos;
  while (p < section.size()) {
    const LoopState before = ls;
    const size_t beforePos = p, beforeText = m.Text.size(), beforeHints = hints.Hints.size();
    const int32_t beforeFill = hints.FillPos;
    const bool beforeMinutes = minutesNext;
    const TakenRun beforeTaken = taken;
    if (!LiteralPass(ctx, section, upper, p, minutesNext, st, ls, m.Text, hints, taken)) {
      ls = before;
      p = beforePos;
      m.Text.resize(beforeText);
      hints.Hints.resize(beforeHints);
      hints.FillPos = beforeFill;
      minutesNext = beforeMinutes;
      taken = beforeTaken;
      break;
    }
  }
  m.End = p;
  m.RunTaken = taken.TextAt != StretchMemo::kNoRun;
  m.RunTextAt = taken.TextAt;
  m.RunHintsAt = taken.HintsAt;
  m.RunFillPos = taken.FillPos;
  m.Text.shrink_to_fit();
  m.Hints = KeepHints(hints.Hints);
  m.FillPos = hints.FillPos;
  m.Settings = &ls.ws.Get();
  m.Calendar = ls.calendar;
  m.DigitSystem = ls.digitSystem;
  m.Percents = ls.percents;
  m.NumberTried = ls.numberTried;
  m.ReachesEnd = ls.reachedEnd;
  return ctx.plan->Stretches.Add(key, std::move(m), ctx.plan->Room);
}

TCodePlan::TCodePlan(std::u16string_view code)
    : Sections(TSheetFormatSettings::Invariant().Settings(), code),
      Numbers(code.size()),
      Runs(code.size()),
      Stretches(code.size()) {
  Room.Limit = PlanLimit(code.size());
  Room.Held = sizeof(TCodePlan) + HeapBytes(Sections.FormatText);
  const RenderContext readOnly{*Sections.Settings, *Sections.Settings, nullptr, false, {}, 0, {}};
  for (size_t i = 0; i < Facts.size(); ++i) {
    const std::u16string_view text = Sections.Sections[i].Text;
    SectionFacts& f = Facts[i];
    f.Upper = UpperAscii(text);
    f.SystemKind = SystemDateTimeKindOfUpper(f.Upper);
    f.HintsAtMost = static_cast<size_t>(std::count(text.begin(), text.end(), u'_'));
    f.Text = TTextRef{0, static_cast<uint8_t>(i), 0, 0}.Packed();
    f.First = ReadColourSpec(text);
    f.AfterCondition = SkipConditionBracket(readOnly, text, 0);
    if (f.AfterCondition > 0) f.Second = ReadColourSpec(text.substr(f.AfterCondition));
    Room.Held += HeapBytes(Sections.Sections[i].Text) + HeapBytes(f.Upper);
  }
}


std::u16string TextOfRef(const TCodePlan& plan, uint64_t ref, size_t size) {
  const TTextRef t = TTextRef::Unpack(ref);
  if (size < size_t{t.Pre} + t.Suf || t.Root >= plan.Sections.Sections.size()) return u"(no text)";
  const std::u16string& root = plan.Sections.Sections[t.Root].Text;
  const size_t core = size - t.Pre - t.Suf;
  if (core > 0 && (t.From > root.size() || core > root.size() - t.From)) return u"(no text)";
  return std::u16string(t.Pre, u'#') + root.substr(core > 0 ? t.From : 0, core) + std::u16string(t.Suf, u'#');
}

// --- plain number and date codes ---------------------------------------------------------------

namespace {



// The steps of a compiled date pattern: only y, m and d runs, "/", quoted
// text and single characters occur in one.
std::vector<TCompiledCode::TDateStep> DateSteps(std::u16string_view p) {
  using Step = TCompiledCode::TDateStep;
  std::vector<Step> steps;
  for (size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    if (c == u'"' || c == u'\'') {
      size_t j = p.find(c, i + 1);
      if (j == std::u16string_view::npos) j = p.size();
      steps.push_back({Step::Kind::Text, 0, std::u16string(p.substr(i + 1, j - i - 1))});
      i = j + 1;
      continue;
    }
    size_t n = 1;
    if (c == u'y' || c == u'm' || c == u'd')
      while (i + n < p.size() && p[i + n] == c) ++n;
    const int32_t w = static_cast<int32_t>(n);
    if (c == u'y') steps.push_back({n <= 2 ? Step::Kind::Year2 : Step::Kind::Year4, w, {}});
    else if (c == u'm') steps.push_back({Step::Kind::Month, w, {}});
    else if (c == u'd') steps.push_back({Step::Kind::Day, w, {}});
    else if (c == u'/') steps.push_back({Step::Kind::Separator, 0, {}});
    else steps.push_back({Step::Kind::Text, 0, std::u16string(1, c)});
    i += n;
  }
  return steps;
}

}  // namespace

TCompiledCode CompileCode(std::u16string_view code) {
  TCompiledCode c;
  size_t i = 0;
  if (code.substr(0, 4) == u"#,##") {
    c.grouping = true;
    i = 4;
  }
  if (i < code.size() && code[i] == u'0') {
    ++i;
    if (i < code.size() && code[i] == u'.') {
      ++i;
      while (i < code.size() && code[i] == u'0') {
        ++c.decimals;
        ++i;
      }
      if (c.decimals == 0 || c.decimals > 9) return {};
    }
    if (i < code.size() && code[i] == u'%') {
      c.percent = true;
      ++i;
    }
    if (i == code.size()) c.kind = TCompiledCode::Kind::Number;
    else c = TCompiledCode{};
    return c;
  }
  if (i != 0) return {};
  // Dates: y, m and d runs with "-", "/" and " " between them.
  bool year = false, month = false, day = false;
  for (size_t k = 0; k < code.size();) {
    // An escaped separator ("yyyy\-mm\-dd", as files often write it) is
    // literal text: quoted, so "\/" stays "/" whatever the locale's separator.
    if (code[k] == u'\\' && k + 1 < code.size() &&
        (code[k + 1] == u'-' || code[k + 1] == u'/' || code[k + 1] == u' ' || code[k + 1] == u'.')) {
      AppendQuoted(c.datePattern, code.substr(k + 1, 1));
      k += 2;
      continue;
    }
    const char16_t ch = AsciiUpper(code[k]);
    size_t n = 1;
    while (k + n < code.size() && AsciiUpper(code[k + n]) == ch) ++n;
    if (ch == u'Y') {
      if (n != 2 && n != 4) return {};
      year = true;
      c.datePattern.append(n, u'y');
    } else if (ch == u'M') {
      if (n > 2) return {};
      month = true;
      c.datePattern.append(n, u'm');
    } else if (ch == u'D') {
      if (n > 2) return {};
      day = true;
      c.datePattern.append(n, u'd');
    } else if (ch == u'-' || ch == u'/' || ch == u' ') {
      c.datePattern.append(n, code[k]);
    } else {
      return {};
    }
    k += n;
  }
  if (!(year || month || day)) return {};
  c.kind = TCompiledCode::Kind::Date;
  c.dateSteps = DateSteps(c.datePattern);
  return c;
}

// The compiled code of a code text, per thread; a bounded table, emptied
// when a workbook brings more distinct codes than it holds.
constexpr size_t kThreadPlanBytes = 16 * 1024 * 1024;

TCompiledCode& CompiledCodeOf(std::u16string_view code) {
  thread_local std::unordered_map<std::u16string, TCompiledCode, TKeyedTextHash, std::equal_to<>> table;
  thread_local std::u16string lastCode;
  thread_local TCompiledCode* last = nullptr;
  if (last != nullptr && code == lastCode) return *last;
  // Forgotten first: the table may be emptied below, and a failed
  // compilation must not leave it pointing at a freed entry.
  last = nullptr;
  lastCode.clear();
  // Found by the view: sheets alternate codes cell by cell, and a key built
  // for each lookup would cost an allocation for any code past a few letters.
  auto it = table.find(code);
  if (it == table.end()) {
    // Bounded in entries and in what their plans hold.
    size_t held = 0;
    for (const auto& [text, compiled] : table) held += HeapBytes(text) + compiled.HeldBytes();
    if (table.size() >= 512 || held > kThreadPlanBytes) table.clear();
    it = table.emplace(std::u16string(code), CompileCode(code)).first;
  }
  lastCode.assign(code);
  last = &it->second;
  return *last;
}

// A plain number code, appended to out: the full engine's rounding and digits. Below 10^14
// units of the last decimal the engine's 15-digit text of the rounded value
// is that whole number of units, so it is formed directly.
bool RenderCompiledNumber(const TCompiledCode& c, double x, const TRegionalSettings& current, std::u16string& out) {
  double a = std::fabs(x);
  if (c.percent) a *= 100;
  static constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const double scale = kPow10[c.decimals];
  if (!(a * scale < 1e14)) return false;
  // Rounding to the nearest even unit, as the engine's rounding does, needs
  // the default rounding mode.
  if (std::fegetround() != FE_TONEAREST) return false;
  const auto units = static_cast<uint64_t>(std::nearbyint(NextAwayFromZero(a) * scale));
  char buf[24];
  char* end = std::to_chars(buf, buf + sizeof buf, units).ptr;
  int32_t len = static_cast<int32_t>(end - buf);
  // At least one digit before the point.
  char digits[32];
  int32_t n = 0;
  for (int32_t pad = c.decimals + 1 - len; pad > 0; --pad) digits[n++] = '0';
  std::memcpy(digits + n, buf, static_cast<size_t>(len));
  n += len;
  const int32_t whole = n - c.decimals;
  // Written into a buffer and appended once: at most 15 digits, 4
  // separators, a sign, a point and a percent sign.
  char16_t text[32];
  size_t k = 0;
  if (x < 0 && units != 0) text[k++] = u'-';
  const char16_t sep = current.ThousandSeparator;
  for (int32_t i = 0; i < whole; ++i) {
    text[k++] = static_cast<char16_t>(digits[i]);
    const int32_t left = whole - i - 1;
    if (c.grouping && sep != 0 && left > 0 && left % 3 == 0) text[k++] = sep;
  }
  if (c.decimals > 0) {
    text[k++] = current.DecimalSeparator;
    for (int32_t i = whole; i < n; ++i) text[k++] = static_cast<char16_t>(digits[i]);
  }
  if (c.percent) text[k++] = u'%';
  out.append(text, k);
  return true;
}

// A plain date code, appended to out: the full engine's date steps without the parse.
bool RenderCompiledDate(const TCompiledCode& c, double x, bool date1904, const TRegionalSettings& current,
                        std::u16string& out) {
  double dt = 0;
  if (x < 0 || !SheetDateTime::TryFromSerial(x, date1904, dt)) return false;
  nfsupport::DateTimeParts parts;
  if (!nfsupport::DecodeDateTimeOnce(dt, 0, parts)) return false;
  // Written into a buffer and appended when it fills and at the end: a
  // field is at most 5 digits (a year), its width at most 4.
  char16_t text[64];
  size_t k = 0;
  auto room = [&](size_t n) {
    if (k + n > std::size(text)) {
      out.append(text, k);
      k = 0;
    }
  };
  auto number = [&](int32_t v, int32_t width) {
    room(8);
    char16_t digits[8];
    int n = 0;
    do {
      digits[n++] = static_cast<char16_t>(u'0' + v % 10);
      v /= 10;
    } while (v > 0 && n < 8);
    for (int i = n; i < width; ++i) text[k++] = u'0';
    while (n > 0) text[k++] = digits[--n];
  };
  using Kind = TCompiledCode::TDateStep::Kind;
  for (const auto& step : c.dateSteps) {
    switch (step.kind) {
      case Kind::Year2: number(parts.Year % 100, 2); break;
      case Kind::Year4: number(parts.Year, 4); break;
      case Kind::Month: number(parts.Month, step.width); break;
      case Kind::Day: number(parts.Day, step.width); break;
      case Kind::Separator:
        room(1);
        text[k++] = current.DateSeparator;
        break;
      case Kind::Text:
        if (step.text.size() > std::size(text) / 2) {
          out.append(text, k);
          k = 0;
          out += step.text;
        } else {
          room(step.text.size());
          for (const char16_t ch : step.text) text[k++] = ch;
        }
        break;
    }
  }
  out.append(text, k);
  return true;
}

}  // namespace kestrane::nfengine
