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

// What FindCancellable has learnt of one subject: no lone surrogate lies in
// [CleanFrom, CleanTo), and where its searches may cut it.
struct RegexScan {
  size_t CleanFrom = 0;
  size_t CleanTo = 0;
  // The offset limit of the window the last call found its match in (0 for
  // none): a call that begins inside it searches to the same limit.
  size_t WindowLimit = 0;
  // Calls that begin before this do not search the subject cut short (one
  // that did met an attempt reaching the cut, or its window ended in a long
  // run of line breaks).
  size_t CutFrom = 0;
  // Where the last cut search cut the subject, and before which a call may
  // cut it there too (0 for none).
  size_t Cut = 0;
  size_t CutKeptBefore = 0;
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
  // Find's would) where that cannot change the answer (the first window
  // from start, far from the subject's end, by a hard partial search of
  // the subject cut after it: an attempt that reaches the cut is answered
  // by the windows instead), and the interpreter
  // looks at the token as its attempts begin. Elsewhere (a verb, a start
  // option, \G, an anchored pattern, a lone surrogate passed) the JIT's
  // search is one, looked at before. The answer is the one Find gives, or
  // Cancelled.
  // A caller that searches one subject again and again (each match of a
  // walk) may keep a scan for it across the calls, so that what one call
  // has read of the subject is not read again; the subject must not change
  // meanwhile.
  [[nodiscard]] RegexResult FindCancellable(std::u16string_view subject, size_t start,
                                            RegexMatch& match, const CancelToken& cancel,
                                            size_t windowUnits = kWindowUnits,
                                            RegexScan* scan = nullptr) const {
    // Inline: a walk calls it once a match, and most texts are one window.
    if (cancel.IsCancelled()) return RegexResult::Cancelled;
    // The last two places of a window are tried again by the next: at least four.
    const size_t window = windowUnits < 4 ? 4 : windowUnits;
    const size_t n = subject.size();
    // The rest fits one window (a short text's only one): its search is one.
    if (start > n || n - start <= window) return FindRest(subject, start, match);
    // A walk's call before the cut its last search made, while a good
    // stretch of it lies ahead.
    if (scan && start < scan->CutKeptBefore) return FindBeforeCut(subject, start, match, cancel, window, scan, scan->Cut);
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
  // The first window's search, of the subject cut at cut.
  [[gnu::noinline]] RegexResult FindBeforeCut(std::u16string_view subject, size_t start, RegexMatch& match,
                                              const CancelToken& cancel, size_t window, RegexScan* scan,
                                              size_t cut) const;
  // FindPastWindow's ways through the offset limit, where the rest is
  // longer than a window; cut tells what a cut search found (its return
  // code, or one of regex.cpp's codes; 0 for none).
  [[gnu::noinline]] RegexResult FindInWindows(std::u16string_view subject, size_t start, RegexMatch& match,
                                              const CancelToken& cancel, size_t window, RegexScan* scan,
                                              int cut) const;
  // FindInWindows past its common call, for a token that can be set; first
  // is the answer of a window from start when one has been searched
  // (Cancelled when not).
  RegexResult Locate(std::u16string_view subject, size_t start, RegexMatch& match,
                     const CancelToken& cancel, size_t window, RegexScan& known,
                     RegexResult first) const;
  // FindCancellable's windows from start on; first is the first window's
  // answer when it has been searched (Cancelled when not).
  RegexResult Windows(std::u16string_view subject, size_t start, RegexMatch& match,
                      const CancelToken& cancel, size_t window, RegexScan& known,
                      RegexResult first) const;
  struct Impl;
  Impl* impl_ = nullptr;
  RegexOptions options_;
};

// Places this thread's match calls could begin an attempt at (Find), or
// passed, with the units read to place windows (FindCancellable).
using RegexWorkTally = WorkTally;
RegexWorkTally& ThreadRegexWork();

}  // namespace kestrane
