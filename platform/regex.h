// The one regular-expression wrapper (PCRE2, 16-bit code units, JIT) behind
// the matcher, the preview and the text view. A compiled pattern is
// immutable and may be shared by threads; every match call brings its own
// match data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace kestrane {

struct RegexOptions {
  bool Caseless = false;
  bool Multiline = false;   // ^ and $ at line starts and ends
  bool NotEmpty = false;    // an empty match does not count
  bool DotAll = false;
};

enum class RegexResult {
  Match,
  NoMatch,
  LimitExceeded,  // match or depth limit hit: a pathological pattern
  Error,          // any other matching failure
  Cancelled,      // FindCancellable only: the token was set
};

struct RegexMatch {
  size_t Start = 0;   // UTF-16 code-unit offset
  size_t Length = 0;  // UTF-16 code units
};

// What FindCancellable has learnt of one subject: the window a call of the
// pattern numbered KeptBy that begins in [KeptFrom, KeptBefore) searches to
// (its offset limit, WindowLimit).
struct RegexScan {
  size_t WindowLimit = 0;
  size_t KeptFrom = 0;
  size_t KeptBefore = 0;
  uint64_t KeptBy = 0;
};

class TRegex {
 public:
  // Compiles the pattern; on failure returns nullptr and, when error is
  // given, the engine's message with the offset.
  static std::unique_ptr<TRegex> Compile(std::u16string_view pattern,
                                         const RegexOptions& options,
                                         std::u16string* error = nullptr);
  ~TRegex();
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  // Searches the subject from start (a code-unit offset).
  [[nodiscard]] RegexResult Find(std::u16string_view subject, size_t start,
                                 RegexMatch& match) const;

  // Find over a long subject, looking at the token at least every two
  // windowUnits of places the search passes: the JIT begins its attempts a
  // window of places at a time (each attempt reads the whole subject as
  // Find's would) where that cannot change the answer, and the interpreter
  // looks at the token as its attempts begin. Elsewhere (a verb, a start
  // option, \G, an anchored pattern, a lone surrogate behind a later
  // window's start) the JIT's search is one, looked at before. The answer
  // is the one Find gives, or Cancelled.
  // A caller that searches one subject again and again (each match of a
  // walk) may keep a scan for it across the calls, so that what one call
  // has learnt of the subject is not learnt again; the subject must not
  // change meanwhile.
  [[nodiscard]] RegexResult FindCancellable(std::u16string_view subject, size_t start,
                                            RegexMatch& match, const CancelToken& cancel,
                                            size_t windowUnits = kWindowUnits,
                                            RegexScan* scan = nullptr) const {
    // Inline: a walk calls it once a match. A call that begins inside the
    // window the last one found its match in searches to the same limit, in
    // one engine call over less than a window of places (the walk's next
    // call past them looks at the token). The last two places of a window
    // are tried again by the next: at least four.
    const size_t window = windowUnits < 4 ? 4 : windowUnits;
    if (scan && start < scan->KeptBefore && start >= scan->KeptFrom) {
      const int kept = SearchKept(subject, start, match, *scan);
      if (kept == kKeptMatch) return RegexResult::Match;
      return PastKept(subject, start, match, cancel, window, *scan, kept);
    }
    if (cancel.IsCancelled()) return RegexResult::Cancelled;
    const size_t n = subject.size();
    // The rest fits one window (a short text's only one): its search is one.
    if (start > n || n - start <= window) return FindRest(subject, start, match);
    return FindPastWindow(subject, start, match, cancel, window, scan);
  }

  const RegexOptions& Options() const { return options_; }

  // A window of subject: 256 Ki units (512 KiB).
  static constexpr size_t kWindowUnits = size_t{1} << 18;

  // Limits applied to every match call (defaults suit whole documents).
  static constexpr unsigned kMatchLimit = 10'000'000;
  static constexpr unsigned kDepthLimit = 100'000;

 private:
  TRegex() = default;
  // One search from start, looking at the token as attempts begin.
  RegexResult FindWatched(std::u16string_view subject, size_t start, RegexMatch& match,
                          const CancelToken& cancel, size_t stride) const;
  // Find counting the places passed, not the rest of the subject.
  [[gnu::noinline]] RegexResult FindRest(std::u16string_view subject, size_t start, RegexMatch& match) const;
  // FindCancellable where the rest of the subject is longer than a window.
  [[gnu::noinline]] RegexResult FindPastWindow(std::u16string_view subject, size_t start, RegexMatch& match,
                                               const CancelToken& cancel, size_t window,
                                               RegexScan* scan) const;
  // A walk's call inside the window its last call found a match in,
  // searched alike: kKeptMatch with a match well inside, kNotKept where the
  // window cannot serve, else the engine's answer for PastKept.
  static constexpr int kKeptMatch = 1 << 30;
  static constexpr int kNotKept = kKeptMatch + 1;
  [[gnu::noinline]] int SearchKept(std::u16string_view subject, size_t start, RegexMatch& match,
                                   RegexScan& scan) const;
  // What follows a kept window that held no match well inside.
  [[gnu::noinline]] RegexResult PastKept(std::u16string_view subject, size_t start, RegexMatch& match,
                                         const CancelToken& cancel, size_t window, RegexScan& scan,
                                         int kept) const;
  // FindCancellable's windows from start on; first is the answer of the
  // first window, which ends at firstLimit.
  RegexResult Windows(std::u16string_view subject, size_t start, RegexMatch& match,
                      const CancelToken& cancel, size_t window, RegexResult first, size_t firstLimit) const;
  struct Impl;
  Impl* impl_ = nullptr;
  RegexOptions options_;
  uint64_t serial_ = 0;  // this compile's number, never 0 nor reused
};

// Places this thread's match calls could begin an attempt at (Find), or
// passed, with the units read to place windows (FindCancellable).
using RegexWorkTally = WorkTally;
RegexWorkTally& ThreadRegexWork();

}  // namespace kestrane
