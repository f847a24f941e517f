// A format code's plan: its sections and the readings of its section
// loop, kept so that later cells replay them instead of reading the code
// again; and the compact forms of plain number and date codes.
//
// The bound: a plan keeps at most PlanLimit(units) bytes for a code of that
// many UTF-16 units, its sections included: kPlanBaseBytes plus
// kPlanBytesPerUnit a unit, and never more than kPlanShortBytesPerUnit a
// unit of a code of at least kPlanShortUnits (a workbook of many short
// codes keeps a few KB for each, not 16 KB). A reading past that is made
// for the cell that needs it and dropped with it (its slot kept for the
// next cell's), so a plan never holds more than a small multiple of its
// code, whatever the cells ask.
// Within it, what a reading keeps grows with its own reach: a number
// reading its template, a date-time run with a code its pattern, a stretch
// of literals its text; readings of a stretch's literal positions are not
// kept at all. A workbook keeps a plan from a code's third cell on, and
// only when other codes came between its cells (cells of one code after
// another go on with the thread's one unkept plan, which keeps within the
// same bound); it charges what plans hold to the workbook's table budget
// and to its memory promise and, past either, has the code read by the
// thread's one unkept plan.
#pragma once

#include <atomic>
#include <bit>
#include <memory>
#include <unordered_map>

#include "platform/keyed_hash.h"
#include "spreadsheet/core/number_format_engine.h"

namespace kestrane::nfengine {

// The bound stated above.
inline constexpr size_t kPlanBaseBytes = 16 * 1024;
inline constexpr size_t kPlanBytesPerUnit = 32;
inline constexpr size_t kPlanShortBytesPerUnit = 256;
inline constexpr size_t kPlanShortUnits = 24;
constexpr size_t PlanLimit(size_t units) {
  return std::min(kPlanBaseBytes + kPlanBytesPerUnit * units,
                  kPlanShortBytesPerUnit * std::max(units, kPlanShortUnits));
}

// Reading a section does not depend on the value rendered: the template and
// digit positions of a number section, the pattern of a date-time run, the
// settings a locale block selects. The compiled form of a code keeps its
// sections and, for each step of the section loop, that step's reading the
// first time a cell reaches it; later cells replay the reading and do only the
// value's own work (digits, dates, counts). A step is recorded under all the
// inputs it reads (the text and position, the working settings, the flags of
// the loop), so a replay is what a fresh reading would give.

struct MemoKey {
  uint64_t Text;  // a TTextRef: what the plan owns, never an address
  size_t Size;
  size_t Pos;
  const TRegionalSettings* Settings;
  const TRegionalSettings* Current;
  uint32_t Flags;
  bool operator==(const MemoKey& o) const {
    return Text == o.Text && Pos == o.Pos && Size == o.Size && Settings == o.Settings && Current == o.Current &&
           Flags == o.Flags;
  }
};
// Positions come from the file: keyed.
struct MemoHash {
  size_t operator()(const MemoKey& k) const {
    const uint64_t fields[] = {k.Text,
                               k.Size,
                               k.Pos,
                               reinterpret_cast<uintptr_t>(k.Settings),
                               reinterpret_cast<uintptr_t>(k.Current),
                               k.Flags};
    TSipHasher h;
    h.Add(reinterpret_cast<const uint8_t*>(fields), sizeof fields);
    return static_cast<size_t>(h.Finish());
  }
};

// A layout hint as a reading keeps it: its character (one unit or a
// surrogate pair, as a reading takes it) and its place.
struct TKeptHint {
  int32_t Pos;
  char16_t Chars[2];
  std::u16string_view Text() const {
    return {Chars, Chars[0] >= 0xD800 && Chars[0] <= 0xDBFF && Chars[1] >= 0xDC00 && Chars[1] <= 0xDFFF ? 2u : 1u};
  }
};
inline std::vector<TKeptHint> KeepHints(const std::vector<TCharAndPos>& hints) {
  std::vector<TKeptHint> kept;
  kept.reserve(hints.size());
  for (const TCharAndPos& h : hints)
    kept.push_back({h.Pos, {h.Chars.empty() ? u'\0' : h.Chars[0], h.Chars.size() > 1 ? h.Chars[1] : u'\0'}});
  return kept;
}

// Gives a value's heap back (assigning an empty string keeps the buffer).
template <class T>
void Release(T& v) {
  T gone = std::move(v);
  v = T();
}

inline size_t HeapBytes(const std::u16string& s) { return s.capacity() > 7 ? (s.capacity() + 1) * sizeof(char16_t) : 0; }
template <class T>
size_t HeapBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

// A number section read from a position: ParseNumberSection's outputs.
struct NumberMemo {
  bool Ok = false;
  NumberParse Parse;  // its hints kept apart, compact
  std::vector<TKeptHint> Hints;
  int32_t Percents = 0;
  const TRegionalSettings* Settings = nullptr;  // the working settings after it
  int32_t Calendar = -1, DigitSystem = -1;      // -1: left as they were
  std::u16string DenominatorFormat, SuffixFormat;
};
inline size_t HeapBytes(const NumberMemo& m) {
  return HeapBytes(m.Parse.Template) + HeapBytes(m.Parse.Hints.Hints) + HeapBytes(m.Parse.Mantissa.Positions) +
         HeapBytes(m.Parse.Exponent.Positions) + HeapBytes(m.Parse.Commas) + HeapBytes(m.Hints) +
         HeapBytes(m.DenominatorFormat) + HeapBytes(m.SuffixFormat);
}

struct RunMemo {
  DateRun Run;
  bool NeedsValue = false;  // met "mmmmm", whose letter depends on the date
  size_t End = 0;
  bool HasDate = false, HasTime = false;
  int32_t Calendar = -1, DigitSystem = -1;
};
inline size_t HeapBytes(const RunMemo& m) { return HeapBytes(m.Run.Pattern); }

// Passes of the section loop that write only literal text (hints, fills,
// escapes, quoted text, brackets): their joint effect from a position.
struct StretchMemo {
  size_t End = 0;  // the position after them; the start when there are none
  std::u16string Text;
  std::vector<TKeptHint> Hints;  // positions from the stretch's start
  int32_t FillPos = -1;
  const TRegionalSettings* Settings = nullptr;
  int32_t Calendar = -1, DigitSystem = -1;
  int32_t Percents = 0;
  bool NumberTried = false;  // a number reading failed: nothing significant yet
  bool ReachesEnd = false;   // its last pass's number step met the section's end
  bool RunTaken = false;     // a date-time run of text alone ("." after a date) is in it
  // Where the first such run starts (text and hints before it): a value
  // no date shows stops there with the overflow text, as that run would.
  static constexpr size_t kNoRun = SIZE_MAX;
  size_t RunTextAt = kNoRun;
  size_t RunHintsAt = 0;
  int32_t RunFillPos = -1;
};
inline size_t HeapBytes(const StretchMemo& m) { return HeapBytes(m.Text) + HeapBytes(m.Hints); }

// What a plan may still keep (see the rule at the top of the plan's part),
// and the scratch its readings past the bound take (charged with it).
struct TPlanRoom {
  size_t Held = 0;
  size_t Limit = 0;
  size_t Scratch = 0;        // the unkept readings' slots, kept from cell to cell
  bool Dropped = false;      // a reading was left to its cell
  size_t* Mirror = nullptr;  // the owner's count, kept equal to Held + Scratch
  bool Take(size_t bytes) {
    if (bytes > Limit - std::min(Held, Limit)) return false;
    Held += bytes;
    Reflect();
    return true;
  }
  void Reflect() const {
    if (Mirror) *Mirror = Held + Scratch;
  }
};

// Readings by their inputs; the last one met at each slot is found without
// hashing, as a long code's loop meets one position after another. A
// reading the plan has no room for serves the cell it was made for; its
// slot is kept for the next cell's such readings (freed and made again at
// every cell, a long code's readings trimmed and regrew the heap each time).
template <class Value>
class ReadingMemo {
 public:
  explicit ReadingMemo(size_t positions) : slots_(std::bit_ceil(std::min<size_t>(positions + 1, 32))) {}
  const Value* Find(const MemoKey& key) {
    // The stretch's last asking, dropped, is what the loop's next pass asks for.
    for (size_t i = droppedUsed_; i > 0 && droppedUsed_ - i < 2; --i)
      if (dropped_[i - 1]->Key == key) return &dropped_[i - 1]->Reading;
    if (recent_.empty()) return nullptr;
    const Node* r = recent_[Slot(key)];
    if (r && r->first == key) return &r->second;
    auto it = all_.find(key);
    if (it == all_.end()) return nullptr;
    Remember(&*it);
    return &it->second;
  }
  const Value& Add(const MemoKey& key, Value value, TPlanRoom& room) {
    // A node, the value's heap, and the buckets a rehash may add.
    const size_t node = sizeof(std::pair<const MemoKey, Value>) + 2 * sizeof(void*);
    const size_t slots = recent_.empty() ? slots_ * sizeof(recent_[0]) : 0;
    const size_t buckets = (all_.size() + 1 > all_.bucket_count() * all_.max_load_factor())
                               ? 2 * all_.bucket_count() * sizeof(void*) + 16 * sizeof(void*)
                               : 0;
    if (!room.Take(node + HeapBytes(value) + slots + buckets)) {
      room.Dropped = true;
      const size_t bytes = sizeof(Dropped) + sizeof(void*) + HeapBytes(value);
      if (droppedUsed_ == dropped_.size()) {
        dropped_.push_back(std::make_unique<Dropped>(Dropped{key, std::move(value), bytes}));
        ++slotsMade_;
        room.Scratch += bytes;
      } else {
        Dropped& d = *dropped_[droppedUsed_];
        room.Scratch = room.Scratch - std::min(room.Scratch, d.Bytes) + bytes;
        d.Key = key;
        d.Reading = std::move(value);
        d.Bytes = bytes;
      }
      room.Reflect();
      return dropped_[droppedUsed_++]->Reading;
    }
    if (recent_.empty()) recent_.resize(slots_);
    const auto it = all_.emplace(key, std::move(value)).first;
    Remember(&*it);
    return it->second;
  }
  // A cell starts: what the last one could not keep is no longer found; its
  // slots take this cell's.
  void BeginCell() { droppedUsed_ = 0; }
  // Slots made for readings past the bound (a count for tests).
  size_t SlotsMade() const { return slotsMade_; }

 private:
  struct Dropped {
    MemoKey Key;
    Value Reading;
    size_t Bytes;
  };
  // Positions of one text take neighbouring slots; texts start apart. The
  // slots are a power of two: a mask, not a division.
  size_t Slot(const MemoKey& key) const {
    return (key.Pos + ((key.Text * 0x9E3779B97F4A7C15ull) >> 40)) & (recent_.size() - 1);
  }
  using Node = std::pair<const MemoKey, Value>;
  void Remember(const Node* node) { recent_[Slot(node->first)] = node; }
  size_t slots_;
  std::unordered_map<MemoKey, Value, MemoHash> all_;
  // Made with the first reading kept, not with the plan: most codes of a
  // workbook with many distinct ones are met by few cells. A node's place
  // stays as the table grows.
  std::vector<const Node*> recent_;
  // Made with the first reading dropped (an empty deque allocates).
  std::vector<std::unique_ptr<Dropped>> dropped_;
  size_t droppedUsed_ = 0;
  size_t slotsMade_ = 0;
};

// A number for each cell a plan renders, unique in its thread.
inline thread_local uint64_t tPlanCells = 0;
inline uint64_t NewCellId() { return ++tPlanCells; }

struct TCodePlan {
  explicit TCodePlan(std::u16string_view code);
  void BeginCell() {
    Cell = NewCellId();
    if (!Room.Dropped) return;
    Room.Dropped = false;
    Numbers.BeginCell();
    Runs.BeginCell();
    Stretches.BeginCell();
  }
  size_t HeldBytes() const { return Room.Held + Room.Scratch; }

  TFormatSections Sections;
  std::array<SectionFacts, 4> Facts;
  TPlanRoom Room;
  ReadingMemo<NumberMemo> Numbers;
  ReadingMemo<RunMemo> Runs;
  ReadingMemo<StretchMemo> Stretches;
  uint64_t Cell = 0;  // the cell being rendered
};

// The text a TTextRef names in the plan's sections (for checks).
std::u16string TextOfRef(const TCodePlan& plan, uint64_t ref, size_t size);


// The plan's readings: made the first time the loop reaches them, kept
// within the plan's bound. Found inline: the section loop asks at every cell.
inline MemoKey NumberKey(const RenderContext& ctx, std::u16string_view section, size_t pos, const WorkSettings& ws) {
  return {ctx.text, section.size(), pos, &ws.Get(), &ctx.current, 0};
}
inline MemoKey RunKey(const RenderContext& ctx, const WorkSettings& sectionSettings, std::u16string_view section,
                      size_t pos, bool hourSeen, const SectionState& st) {
  const uint32_t flags = (hourSeen ? 1u : 0u) | (st.HasDate ? 2u : 0u) | (st.HasTime ? 4u : 0u);
  return {ctx.text, section.size(), pos, &sectionSettings.Get(), &ctx.current, flags};
}

const NumberMemo& NumberReadingMade(const RenderContext& ctx, std::u16string_view section, size_t pos,
                                    const WorkSettings& ws, const MemoKey& key);
inline const NumberMemo& NumberReading(const RenderContext& ctx, std::u16string_view section, size_t pos,
                                       const WorkSettings& ws) {
  const MemoKey key = NumberKey(ctx, section, pos, ws);
  if (const NumberMemo* found = ctx.plan->Numbers.Find(key)) return *found;
  return NumberReadingMade(ctx, section, pos, ws, key);
}
// What a reading does to the section's state, also when it fails.
inline void ApplyNumberReading(const NumberMemo& m, WorkSettings& ws, int32_t& calendar, int32_t& digitSystem,
                               int32_t& percentCount) {
  percentCount += m.Percents;
  ws.Replace(*m.Settings);
  if (m.Calendar >= 0) calendar = m.Calendar;
  if (m.DigitSystem >= 0) digitSystem = m.DigitSystem;
}

const RunMemo& RunReadingMade(const RenderContext& ctx, const WorkSettings& sectionSettings, std::u16string_view section,
                              std::u16string_view upper, size_t pos, bool hourSeen, const SectionState& st,
                              const MemoKey& key);
inline const RunMemo& RunReading(const RenderContext& ctx, const WorkSettings& sectionSettings,
                                 std::u16string_view section, std::u16string_view upper, size_t pos, bool hourSeen,
                                 const SectionState& st) {
  const MemoKey key = RunKey(ctx, sectionSettings, section, pos, hourSeen, st);
  if (const RunMemo* found = ctx.plan->Runs.Find(key)) return *found;
  return RunReadingMade(ctx, sectionSettings, section, upper, pos, hourSeen, st, key);
}

// The literal passes of the section loop from pos, as one.
const StretchMemo& StretchReadingMade(const RenderContext& ctx, std::u16string_view section,
                                      std::u16string_view upper, size_t pos, const WorkSettings& ws, bool minutesNext,
                                      const SectionState& st, const MemoKey& key);
inline const StretchMemo& StretchReading(const RenderContext& ctx, std::u16string_view section,
                                         std::u16string_view upper, size_t pos, const WorkSettings& ws,
                                         bool minutesNext, const SectionState& st) {
  const uint32_t flags = (minutesNext ? 1u : 0u) | (st.HasDate ? 2u : 0u) | (st.HasTime ? 4u : 0u);
  const MemoKey key{ctx.text, section.size(), pos, &ws.Get(), &ctx.current, flags};
  if (const StretchMemo* found = ctx.plan->Stretches.Find(key)) return *found;
  return StretchReadingMade(ctx, section, upper, pos, ws, minutesNext, st, key);
}

}  // namespace kestrane::nfengine

namespace kestrane {

// The common codes are read once per thread and kept in a compact form: a
// plain number code ("0", "0.00", "#,##0.00", "0.0%") or a plain date code
// ("yyyy-mm-dd", "m/d/yyyy"). Rendering such a code with a finite number
// takes the same rounding, digits and date steps as the full engine without
// parsing the code again. Every other code, value or case renders from the
// code's plan (TCodePlan).

// A number for each compiled code, unique in the process: what the
// thread's unkept plan knows its code by (comparing the code's text cost a
// long code's length at every cell of a run of its cells).
inline uint64_t NewCompiledCodeId() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

struct TCompiledCode {
  enum class Kind : uint8_t { Other, Number, Date };
  uint64_t id = NewCompiledCodeId();
  Kind kind = Kind::Other;
  bool grouping = false;
  bool percent = false;
  int32_t decimals = 0;
  std::u16string datePattern;  // in the platform pattern language
  // The date pattern read once into steps, rendered without scanning it.
  struct TDateStep {
    enum class Kind : uint8_t { Year2, Year4, Month, Day, Separator, Text } kind;
    int32_t width = 0;
    std::u16string text;
  };
  std::vector<TDateStep> dateSteps;
  // Every code's sections and readings, kept from its second rendering on
  // (the first reads it with the thread's unkept plan: most codes of a
  // workbook of many distinct ones show one cell) when another code came
  // between, unless keepPlan is off. A workbook's prepared code is first
  // rendered at the code's second cell, so it keeps a plan from the third.
  std::unique_ptr<nfengine::TCodePlan> plan;
  size_t planBytes = 0;  // what plan holds, kept by its room
  uint32_t renderings = 0;
  bool keepPlan = true;

  void KeepPlan(std::u16string_view code) {
    plan = std::make_unique<nfengine::TCodePlan>(code);
    plan->Room.Mirror = &planBytes;
    planBytes = plan->HeldBytes();
  }
  void DropPlan() {
    plan.reset();
    planBytes = 0;
  }
  size_t OwnBytes() const {
    size_t n = sizeof(TCompiledCode) + nfengine::HeapBytes(datePattern) + nfengine::HeapBytes(dateSteps);
    for (const TDateStep& step : dateSteps) n += nfengine::HeapBytes(step.text);
    return n;
  }
  size_t HeldBytes() const { return OwnBytes() + planBytes; }
};

namespace nfengine {

TCompiledCode CompileCode(std::u16string_view code);
// Per thread, in a table bounded in entries and in what their plans hold.
TCompiledCode& CompiledCodeOf(std::u16string_view code);
// A plain number code, appended to out; false when the value needs the full engine.
bool RenderCompiledNumber(const TCompiledCode& c, double x, const TRegionalSettings& current, std::u16string& out);
// A plain date code, appended to out; false when the value needs the full engine.
bool RenderCompiledDate(const TCompiledCode& c, double x, bool date1904, const TRegionalSettings& current,
                        std::u16string& out);

}  // namespace nfengine
}  // namespace kestrane
