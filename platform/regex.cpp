#define PCRE2_CODE_UNIT_WIDTH 16
#include "platform/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kestrane {

namespace {

// JIT stacks are per thread and reused across matches.
struct JitStack {
  pcre2_jit_stack* stack = nullptr;
  JitStack() { stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr); }
  ~JitStack() {
    if (stack) pcre2_jit_stack_free(stack);
  }
};

// Match data and limits for one call. The JIT's calls share one block per
// thread (no allocation a call); the interpreter's get their own, whose
// frames go with it.
struct MatchData {
  pcre2_match_data* data = nullptr;
  const PCRE2_SIZE* ovector = nullptr;  // data's, fixed for its life
  pcre2_match_context* ctx = nullptr;
  size_t offsetLimit = PCRE2_UNSET;  // as set in ctx
  bool callout = false;              // a callout set in ctx
  bool owned = false;
  static MatchData& ForJit() {
    thread_local MatchData shared(true);
    return shared;
  }
  explicit MatchData(bool jit) {
    thread_local JitStack jitStack;
    owned = true;
    // Only the whole match is read: one pair, whatever the groups.
    data = pcre2_match_data_create(1, nullptr);
    if (data) ovector = pcre2_get_ovector_pointer(data);
    ctx = pcre2_match_context_create(nullptr);
    if (!ctx) return;
    pcre2_set_match_limit(ctx, TRegex::kMatchLimit);
    pcre2_set_depth_limit(ctx, TRegex::kDepthLimit);
    if (jit && jitStack.stack) pcre2_jit_stack_assign(ctx, nullptr, jitStack.stack);
  }
  ~MatchData() {
    if (data) pcre2_match_data_free(data);
    if (ctx) pcre2_match_context_free(ctx);
  }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  bool Ok() const { return data && ctx; }
  void SetOffsetLimit(size_t limit) {
    if (limit != offsetLimit) pcre2_set_offset_limit(ctx, limit);
    offsetLimit = limit;
  }
};

RegexResult Outcome(int rc, const MatchData& md, RegexMatch& match) {
  if (rc >= 0) {
    const PCRE2_SIZE* ov = md.ovector;
    match.Start = ov[0];
    match.Length = ov[1] >= ov[0] ? ov[1] - ov[0] : 0;
    return RegexResult::Match;
  }
  if (rc == PCRE2_ERROR_NOMATCH) return RegexResult::NoMatch;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
      rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT)
    return RegexResult::LimitExceeded;
  return RegexResult::Error;
}

// True when the pattern may hold \G, whose meaning depends on where a
// search starts. Any \G in its text counts, escaped or quoted or not: the
// text is not parsed (\c\\G holds one), and a false alarm only sends the
// pattern to one whole search.
bool MayHoldStartAssertion(std::u16string_view pattern) {
  return pattern.find(u"\\G") != std::u16string_view::npos;
}

// The options a pattern may open with, which must stay first.
bool IsStartOption(std::u16string_view name) {
  static constexpr std::u16string_view kNames[] = {
      u"UTF", u"UCP", u"NO_JIT", u"NO_START_OPT", u"NO_AUTO_POSSESS", u"NO_DOTSTAR_ANCHOR",
      u"NOTEMPTY", u"NOTEMPTY_ATSTART", u"CR", u"LF", u"CRLF", u"ANYCRLF", u"ANY", u"NUL",
      u"BSR_ANYCRLF", u"BSR_UNICODE", u"LIMIT_MATCH", u"LIMIT_DEPTH", u"LIMIT_HEAP",
      u"LIMIT_RECURSION"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Where the pattern's leading (*...) options end.
size_t StartOptionsEnd(std::u16string_view pattern) {
  size_t at = 0;
  while (pattern.substr(at, 2) == u"(*") {
    const size_t close = pattern.find(u')', at);
    if (close == std::u16string_view::npos) break;
    std::u16string_view name = pattern.substr(at + 2, close - at - 2);
    name = name.substr(0, name.find(u'='));
    if (!IsStartOption(name)) break;
    at = close + 1;
  }
  return at;
}

bool IsSurrogate(char16_t c) { return (c & 0xF800) == 0xD800; }

// Where the blocks from `from` on that hold no surrogate at all end (this
// reads text the engine has just read, so it must cost little beside it).
// A bias of 0xA800 turns the surrogates into the 2,048 lowest signed values,
// so one minimum over a block tells whether it holds any.
#if defined(__SSE2__)
constexpr short kSurrogateBias = static_cast<short>(0xA800);
constexpr short kAboveSurrogates = -0x7800;

// Past the blocks of `block` units that anyIn finds no surrogate in.
template <size_t block, class AnyIn>
[[gnu::always_inline]] inline size_t SkipBlocks(const char16_t* s, size_t from, size_t to, AnyIn anyIn) {
  for (; to - from >= block; from += block)
    if (anyIn(s + from)) break;
  return from;
}

size_t SkipNoSurrogateSse2(const char16_t* s, size_t from, size_t to) {
  const __m128i bias = _mm_set1_epi16(kSurrogateBias);
  const __m128i above = _mm_set1_epi16(kAboveSurrogates);
  const auto biased = [&](const char16_t* q) {
    return _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), bias);
  };
  const auto below = [&](__m128i v) { return _mm_movemask_epi8(_mm_cmpgt_epi16(above, v)) != 0; };
  from = SkipBlocks<64>(s, from, to, [&](const char16_t* q) {
    const __m128i a = _mm_min_epi16(_mm_min_epi16(biased(q), biased(q + 8)),
                                    _mm_min_epi16(biased(q + 16), biased(q + 24)));
    const __m128i b = _mm_min_epi16(_mm_min_epi16(biased(q + 32), biased(q + 40)),
                                    _mm_min_epi16(biased(q + 48), biased(q + 56)));
    return below(_mm_min_epi16(a, b));
  });
  return SkipBlocks<8>(s, from, to, [&](const char16_t* q) { return below(biased(q)); });
}

#if defined(__GNUC__) && defined(__x86_64__)
#define KESTRANE_SKIP_AVX2 1
__attribute__((target("avx2"))) size_t SkipNoSurrogateAvx2(const char16_t* s, size_t from,
                                                          size_t to) {
  const __m256i bias = _mm256_set1_epi16(kSurrogateBias);
  const __m256i above = _mm256_set1_epi16(kAboveSurrogates);
  const auto biased = [&](const char16_t* q) __attribute__((target("avx2"))) {
    return _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), bias);
  };
  const auto min4 = [&](const char16_t* q) __attribute__((target("avx2"))) {
    return _mm256_min_epi16(_mm256_min_epi16(biased(q), biased(q + 16)),
                            _mm256_min_epi16(biased(q + 32), biased(q + 48)));
  };
  from = SkipBlocks<128>(s, from, to, [&](const char16_t* q) __attribute__((target("avx2"))) {
    return _mm256_movemask_epi8(_mm256_cmpgt_epi16(above, _mm256_min_epi16(min4(q), min4(q + 64)))) != 0;
  });
  // Leave no upper halves in use: the SSE code that runs next (ours and the
  // JIT's) would otherwise run several times slower.
  _mm256_zeroupper();
  return SkipNoSurrogateSse2(s, from, to);
}
#endif
#endif

size_t SkipNoSurrogate(const char16_t* s, size_t from, size_t to) {
#if defined(KESTRANE_SKIP_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? SkipNoSurrogateAvx2(s, from, to) : SkipNoSurrogateSse2(s, from, to);
#elif defined(__SSE2__)
  return SkipNoSurrogateSse2(s, from, to);
#else
  (void)s;
  (void)to;
  return from;
#endif
}

// Where the first surrogate in s[from, to) that is not half of a pair lies
// (to for none).
size_t FirstLoneSurrogate(std::u16string_view s, size_t from, size_t to) {
  to = std::min(to, s.size());
  if (from >= to) return to;
  from = SkipNoSurrogate(s.data(), from, to);
  for (size_t i = from; i < to; ++i) {
    const char16_t c = s[i];
    if (!IsSurrogate(c)) continue;
    const bool high = (c & 0xFC00) == 0xD800;
    if (high && i + 1 < s.size() && (s[i + 1] & 0xFC00) == 0xDC00) {
      ++i;
      continue;
    }
    if (!high && i > 0 && (s[i - 1] & 0xFC00) == 0xD800) continue;
    return i;
  }
  return to;
}

// False at a low surrogate and at a high one that no low one follows.
bool StartsCharacter(std::u16string_view s, size_t at) {
  if (at >= s.size()) return true;
  const char16_t c = s[at];
  if ((c & 0xFC00) == 0xDC00) return false;
  if ((c & 0xFC00) == 0xD800) return at + 1 < s.size() && (s[at + 1] & 0xFC00) == 0xDC00;
  return true;
}

// Any line break the patterns know (they are compiled with any newline).
bool IsLineBreak(char16_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A window after the first may begin only where nothing behind it within
// what a look-behind or the JIT's reading back over a broken character
// reaches is a lone surrogate: past one the JIT answers by where its search
// began. (The first window begins where one whole search does.)
constexpr size_t kLookBackUnits = 16;
constexpr uint32_t kMaxWindowLookBehind = 64;
}  // namespace

RegexWorkTally& ThreadRegexWork() {
  thread_local RegexWorkTally tally;
  return tally;
}

namespace {

[[gnu::always_inline]] inline void CountWork(size_t units) { ThreadRegexWork().Add(units); }

// Looks at the token as an attempt of one whole search begins, once a
// stride of places has passed since the last look.
struct Watch {
  const CancelToken* Cancel = nullptr;
  size_t Stride = 0;
  size_t Counted = 0;  // places counted as passed
};

int WatchAttempt(pcre2_callout_block* block, void* data) {
  auto* watch = static_cast<Watch*>(data);
  const size_t at = block->start_match;
  if (at < watch->Counted + watch->Stride) return 0;
  CountWork(at - watch->Counted);
  watch->Counted = at;
  return watch->Cancel->IsCancelled() ? PCRE2_ERROR_CALLOUT : 0;
}

pcre2_code* CompileCode(std::u16string_view pattern, uint32_t flags, int* errorCode,
                        PCRE2_SIZE* errorOffset) {
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (cctx) pcre2_set_newline(cctx, PCRE2_NEWLINE_ANY);
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* out = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  flags, errorCode ? errorCode : &code,
                                  errorOffset ? errorOffset : &offset, cctx);
  if (cctx) pcre2_compile_context_free(cctx);
  return out;
}

// True when both codes begin their attempts alike: the same options,
// first and last code units, start bits and bounds.
bool SameStartOfMatch(const pcre2_code* a, const pcre2_code* b) {
  for (uint32_t what : {PCRE2_INFO_ALLOPTIONS, PCRE2_INFO_ARGOPTIONS, PCRE2_INFO_EXTRAOPTIONS,
                        PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT,
                        PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT, PCRE2_INFO_MINLENGTH,
                        PCRE2_INFO_MAXLOOKBEHIND, PCRE2_INFO_MATCHEMPTY, PCRE2_INFO_HASCRORLF,
                        PCRE2_INFO_JCHANGED, PCRE2_INFO_NEWLINE, PCRE2_INFO_BSR,
                        PCRE2_INFO_CAPTURECOUNT, PCRE2_INFO_MATCHLIMIT, PCRE2_INFO_DEPTHLIMIT}) {
    uint32_t x = 0, y = 0;
    const int rx = pcre2_pattern_info(a, what, &x), ry = pcre2_pattern_info(b, what, &y);
    if (rx != ry || x != y) return false;
  }
  const uint8_t* x = nullptr;
  const uint8_t* y = nullptr;
  pcre2_pattern_info(a, PCRE2_INFO_FIRSTBITMAP, &x);
  pcre2_pattern_info(b, PCRE2_INFO_FIRSTBITMAP, &y);
  return (!x && !y) || (x && y && std::memcmp(x, y, 32) == 0);
}

}  // namespace

struct TRegex::Impl {
  pcre2_code* code = nullptr;      // Find's, and a whole search's
  pcre2_code* windowed = nullptr;  // with an offset limit; null where windows cannot be exact
  pcre2_code* watched = nullptr;   // the interpreter's, a callout as each attempt begins
  bool jit = false;
  bool namesCrOrLf = false;  // the pattern holds a literal CR or LF
  uint32_t lookBehind = 0;   // characters
  size_t reach = 0;          // units behind a window's start that must hold no lone surrogate
  bool lineStarts = false;   // one search tries only line starts after its first place
  ~Impl() {
    for (pcre2_code* c : {code, windowed, watched})
      if (c) pcre2_code_free(c);
  }
};

std::unique_ptr<TRegex> TRegex::Compile(std::u16string_view pattern, const RegexOptions& options,
                                        std::u16string* error) {
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.Caseless) flags |= PCRE2_CASELESS;
  if (options.Multiline) flags |= PCRE2_MULTILINE;
  if (options.DotAll) flags |= PCRE2_DOTALL;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = CompileCode(pattern, flags, &errorCode, &errorOffset);
  if (!code) {
    if (error) {
      PCRE2_UCHAR buffer[256];
      int n = pcre2_get_error_message(errorCode, buffer, 256);
      error->assign(reinterpret_cast<const char16_t*>(buffer), n > 0 ? static_cast<size_t>(n) : 0);
      std::string off = " at offset " + std::to_string(errorOffset);
      for (char c : off) error->push_back(static_cast<char16_t>(c));
    }
    return nullptr;
  }
  std::unique_ptr<TRegex> re(new TRegex());
  // A scan names the pattern its window was searched for by number: an
  // address may be another pattern's later.
  static std::atomic<uint64_t> serials{0};
  re->serial_ = ++serials;
  re->impl_ = new Impl();
  Impl& impl = *re->impl_;
  impl.code = code;
  // (*NO_JIT) lets the JIT compile succeed with no code.
  size_t jitSize = 0;
  impl.jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0 &&
             pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0;
  re->options_ = options;
  // Windows of attempts give one search's answer only from the JIT (the
  // interpreter looks for a first letter to the subject's end, window or
  // not), and only for a pattern whose meaning does not hang on where a
  // search begins: no verb or start option, no \G, a short look-behind,
  // not anchored; and not tried at line starts only while naming CR or LF
  // (whether the JIT tries between CR and LF then hangs on the pattern).
  uint32_t lookBehind = 0, crOrLf = 0;
  pcre2_pattern_info(code, PCRE2_INFO_MAXLOOKBEHIND, &lookBehind);
  pcre2_pattern_info(code, PCRE2_INFO_HASCRORLF, &crOrLf);
  impl.namesCrOrLf = crOrLf != 0;
  impl.lookBehind = lookBehind;
  impl.reach = kLookBackUnits + 2 * size_t{lookBehind};
  uint32_t firstType = 0, allOptions = 0;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &firstType);
  pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &allOptions);
  impl.lineStarts = firstType == 2;
  if (impl.jit && (allOptions & PCRE2_ANCHORED) == 0 && !(impl.lineStarts && impl.namesCrOrLf) &&
      pattern.find(u"(*") == std::u16string_view::npos && !MayHoldStartAssertion(pattern) &&
      lookBehind <= kMaxWindowLookBehind) {
    impl.windowed = CompileCode(pattern, flags | PCRE2_USE_OFFSET_LIMIT, nullptr, nullptr);
    if (impl.windowed && pcre2_jit_compile(impl.windowed, PCRE2_JIT_COMPLETE) != 0) {
      pcre2_code_free(impl.windowed);
      impl.windowed = nullptr;
    }
  }
  // Elsewhere the search is one. The interpreter's looks at the token as
  // each attempt begins, through a callout put first in a copy of the
  // pattern; the JIT compiles such a copy otherwise in places (a line start
  // between CR and LF, a lone surrogate), so its search goes unwatched.
  if (impl.jit) return re;
  const size_t head = StartOptionsEnd(pattern);
  std::u16string withCallout(pattern.substr(0, head));
  withCallout += u"(?C)";
  withCallout += pattern.substr(head);
  impl.watched = CompileCode(withCallout, flags, nullptr, nullptr);
  if (impl.watched && !SameStartOfMatch(code, impl.watched)) {
    pcre2_code_free(impl.watched);
    impl.watched = nullptr;
  }
  return re;
}

TRegex::~TRegex() { delete impl_; }

namespace {

// One call of the engine, its return code; no offset limit unless given.
// The JIT's calls share one block per thread (no allocation a call); the
// interpreter's get their own, whose frames go with it.
[[gnu::always_inline]] inline int Call(MatchData& md, const pcre2_code* code, std::u16string_view subject,
                                       size_t start, uint32_t flags, size_t offsetLimit, Watch* watch) {
  md.SetOffsetLimit(offsetLimit);
  if (watch || md.callout) pcre2_set_callout(md.ctx, watch ? WatchAttempt : nullptr, watch);
  md.callout = watch != nullptr;
  return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, flags,
                     md.data, md.ctx);
}

// The interpreter's call, with match data of its own.
[[gnu::noinline]] RegexResult SearchOwn(const pcre2_code* code, std::u16string_view subject, size_t start,
                                        uint32_t flags, RegexMatch& match, size_t offsetLimit, Watch* watch) {
  MatchData md(false);
  if (!md.Ok()) return RegexResult::Error;
  return Outcome(Call(md, code, subject, start, flags, offsetLimit, watch), md, match);
}

[[gnu::always_inline]] inline RegexResult Search(const pcre2_code* code, bool jit, std::u16string_view subject,
                                                 size_t start, uint32_t flags, RegexMatch& match,
                                                 size_t offsetLimit = PCRE2_UNSET, Watch* watch = nullptr) {
  if (!jit) return SearchOwn(code, subject, start, flags, match, offsetLimit, watch);
  MatchData& md = MatchData::ForJit();
  if (!md.Ok()) return RegexResult::Error;
  return Outcome(Call(md, code, subject, start, flags, offsetLimit, watch), md, match);
}

// Where the last match of this thread's JIT calls began its attempt.
size_t AttemptStart() { return pcre2_get_startchar(MatchData::ForJit().data); }

// True when s[from, to) holds no lone surrogate.
bool NoLoneSurrogate(std::u16string_view s, size_t from, size_t to) {
  to = std::min(to, s.size());
  if (from >= to) return true;
  ThreadRegexWork().Add(to - from);
  return FirstLoneSurrogate(s, from, to) == to;
}

}  // namespace

RegexResult TRegex::Find(std::u16string_view subject, size_t start, RegexMatch& match) const {
  if (start > subject.size()) return RegexResult::NoMatch;
  CountWork(subject.size() - start);
  return Search(impl_->code, impl_->jit, subject, start, options_.NotEmpty ? PCRE2_NOTEMPTY : 0,
                match);
}

RegexResult TRegex::FindRest(std::u16string_view subject, size_t start, RegexMatch& match) const {
  if (start > subject.size()) return RegexResult::NoMatch;
  const RegexResult r =
      Search(impl_->code, impl_->jit, subject, start, options_.NotEmpty ? PCRE2_NOTEMPTY : 0, match);
  CountWork((r == RegexResult::Match ? match.Start : subject.size()) - start);
  return r;
}

RegexResult TRegex::FindWatched(std::u16string_view subject, size_t start, RegexMatch& match,
                                const CancelToken& cancel, size_t stride) const {
  // The interpreter's copy looks at the token as its attempts begin; the
  // JIT's search (or a copy whose attempts would begin otherwise) goes
  // unwatched.
  Watch watch{&cancel, std::max<size_t>(stride, 1), start};
  const RegexResult r =
      Search(impl_->watched ? impl_->watched : impl_->code, impl_->jit, subject, start,
             options_.NotEmpty ? PCRE2_NOTEMPTY : 0, match, PCRE2_UNSET, impl_->watched ? &watch : nullptr);
  if (cancel.IsCancelled()) return RegexResult::Cancelled;
  CountWork((r == RegexResult::Match ? match.Start : subject.size()) - watch.Counted);
  return r;
}

RegexResult TRegex::FindPastWindow(std::u16string_view subject, size_t start, RegexMatch& match,
                                   const CancelToken& cancel, size_t window, RegexScan* scan) const {
  if (!cancel.CanBeCancelled()) return Find(subject, start, match);
  // A window search may not begin inside a character.
  if (!impl_->windowed || (IsSurrogate(subject[start]) && !StartsCharacter(subject, start)))
    return FindWatched(subject, start, match, cancel, 2 * window);
  // The first window begins where one whole search does, so what lies in
  // it or behind it cannot make the two answer apart.
  const size_t limit = start + window - 1;
  const RegexResult r =
      Search(impl_->windowed, true, subject, start, options_.NotEmpty ? PCRE2_NOTEMPTY : 0, match, limit);
  if (r == RegexResult::Match && match.Start + 2 <= limit) {
    CountWork(match.Start - start);
    // The walk's next calls that begin inside the window search to its
    // limit: a match well inside it is the one the whole window finds.
    if (scan) {
      scan->WindowLimit = limit;
      scan->KeptFrom = start;
      scan->KeptBefore = limit - 2;
      scan->KeptBy = serial_;
    }
    return r;
  }
  return Windows(subject, start, match, cancel, window, r, limit);
}

int TRegex::SearchKept(std::u16string_view subject, size_t start, RegexMatch& match, RegexScan& scan) const {
  if (scan.KeptBy != serial_) return kNotKept;  // another pattern's window
  if (start >= subject.size()) {  // not the subject the window was kept for
    scan.KeptBy = 0;
    return kNotKept;
  }
  // The JIT's attempts would begin otherwise inside a character.
  if (IsSurrogate(subject[start]) && !StartsCharacter(subject, start)) return kNotKept;
  MatchData& md = MatchData::ForJit();
  if (!md.Ok()) return PCRE2_ERROR_NOMEMORY;
  const size_t limit = scan.WindowLimit;
  const int rc = Call(md, impl_->windowed, subject, start, options_.NotEmpty ? PCRE2_NOTEMPTY : 0, limit, nullptr);
  const PCRE2_SIZE* ov = md.ovector;
  if (rc < 0 || ov[0] + 2 > limit) return rc;
  match.Start = ov[0];
  match.Length = ov[1] >= ov[0] ? ov[1] - ov[0] : 0;
  CountWork(match.Start - start);
  return kKeptMatch;
}

RegexResult TRegex::PastKept(std::u16string_view subject, size_t start, RegexMatch& match,
                             const CancelToken& cancel, size_t window, RegexScan& scan, int kept) const {
  // A start inside a character searches as a first window there would (one
  // whole search), the window kept for the walk's next calls.
  if (kept == kNotKept && scan.KeptBy == serial_) {
    if (cancel.IsCancelled()) return RegexResult::Cancelled;
    return FindWatched(subject, start, match, cancel, 2 * window);
  }
  scan.KeptBefore = 0;
  if (kept == kNotKept) return FindCancellable(subject, start, match, cancel, window, &scan);
  // The windows go on from the kept one's end, as they would have from a
  // first window begun here.
  return Windows(subject, start, match, cancel, window, Outcome(kept, MatchData::ForJit(), match),
                 scan.WindowLimit);
}

RegexResult TRegex::Windows(std::u16string_view subject, size_t start, RegexMatch& match,
                            const CancelToken& cancel, size_t window, RegexResult first,
                            size_t firstLimit) const {
  const size_t n = subject.size();
  const size_t stride = 2 * window;
  const uint32_t flags = options_.NotEmpty ? PCRE2_NOTEMPTY : 0;
  // Every place one search from start would try before from has been tried
  // and failed, one search would try from, and no lone surrogate lies within
  // reach behind it: a search begun there answers as one begun at start.
  size_t from = start;
  const auto clean = [&](size_t at) { return NoLoneSurrogate(subject, at - std::min(at, impl_->reach), at + 1); };
  while (true) {
    if (from != start && n - from <= window) {
      const RegexResult r = Search(impl_->code, impl_->jit, subject, from, flags, match);
      CountWork((r == RegexResult::Match ? match.Start : n) - from);
      return r;
    }
    // The window's last two places may be tried otherwise than one search
    // tries them (the JIT may begin an attempt between CR and LF at its
    // offset limit): a match there is looked for again from the next window.
    const size_t limit = from == start ? firstLimit : from + window - 1;
    // (A match after a \K may begin after the attempt that found it: near
    // the limit the attempt's own start is asked.)
    const RegexResult r = from == start ? first : Search(impl_->windowed, true, subject, from, flags, match, limit);
    if (r == RegexResult::Match && (match.Start + 2 <= limit || AttemptStart() + 2 <= limit)) {
      CountWork(match.Start - from);
      return r;
    }
    if (r != RegexResult::Match && r != RegexResult::NoMatch) return r;
    // The next window begins at the first place not surely tried, or the
    // character or CR LF it is inside; for a pattern tried at line starts
    // only, at the next line start.
    size_t next = limit - 1;
    if (((subject[next] & 0xFC00) == 0xDC00 && (subject[next - 1] & 0xFC00) == 0xD800) ||
        (subject[next] == u'\n' && subject[next - 1] == u'\r'))
      --next;
    CountWork(next - from);
    if (impl_->lineStarts) {
      // Places inside a line are never tried: on to the next line start, a
      // window of places at a time.
      while (next < n && !IsLineBreak(subject[next - 1])) {
        const size_t was = next, end = std::min(n, next + window);
        while (next < end && !IsLineBreak(subject[next - 1])) ++next;
        CountWork(next - was);
        if (cancel.IsCancelled()) return RegexResult::Cancelled;
      }
      if (!IsLineBreak(subject[next - 1])) {
        if (!clean(n)) return FindWatched(subject, start, match, cancel, stride);
        // One search tries the subject's end too, a line start or not.
        return Search(impl_->code, impl_->jit, subject, n, flags, match);
      }
      // Between CR and LF is no line start.
      if (next < n && subject[next - 1] == u'\r' && subject[next] == u'\n') ++next;
    }
    if (!clean(next)) return FindWatched(subject, start, match, cancel, stride);
    from = next;
    if (cancel.IsCancelled()) return RegexResult::Cancelled;
  }
}

}  // namespace kestrane
