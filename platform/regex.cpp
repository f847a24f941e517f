#define PCRE2_CODE_UNIT_WIDTH 16
#include "platform/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Match data and limits for the calls of one search.
struct MatchData {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* ctx = nullptr;
  MatchData(const pcre2_code* code, bool jit) {
    thread_local JitStack jitStack;
    // Only the whole match is read: one pair, whatever the groups.
    (void)code;
    data = pcre2_match_data_create(1, nullptr);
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
};

RegexResult Outcome(int rc, const MatchData& md, RegexMatch& match) {
  if (rc >= 0) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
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
// search starts (an escaped backslash before G does not count; a \G inside
// \Q...\E does, which only sends that pattern to one whole search).
bool MayHoldStartAssertion(std::u16string_view pattern) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != u'\\') continue;
    if (pattern[i + 1] == u'G') return true;
    ++i;
  }
  return false;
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

// True when a surrogate in s[from, to) is not half of a pair.
bool HoldsLoneSurrogate(std::u16string_view s, size_t from, size_t to) {
  to = std::min(to, s.size());
  // Past the blocks with no surrogate at all, eight units at a time (this
  // reads text the engine has just read, so it must cost little beside it).
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  while (from + 32 <= to) {
    const char16_t* p = s.data() + from;
    auto hits = [&](int k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * k));
      return _mm_cmpeq_epi16(_mm_and_si128(v, mask), surrogate);
    };
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(0), hits(1)), _mm_or_si128(hits(2), hits(3)));
    if (_mm_movemask_epi8(any) != 0) break;
    from += 32;
  }
#endif
  for (size_t i = from; i < to; ++i) {
    const char16_t c = s[i];
    if (!IsSurrogate(c)) continue;
    const bool high = (c & 0xFC00) == 0xD800;
    if (high && i + 1 < s.size() && (s[i + 1] & 0xFC00) == 0xDC00) {
      ++i;
      continue;
    }
    if (!high && i > 0 && (s[i - 1] & 0xFC00) == 0xD800) continue;
    return true;
  }
  return false;
}

// False at a low surrogate and at a high one that no low one follows.
bool StartsCharacter(std::u16string_view s, size_t at) {
  if (at >= s.size()) return true;
  const char16_t c = s[at];
  if ((c & 0xFC00) == 0xDC00) return false;
  if ((c & 0xFC00) == 0xD800) return at + 1 < s.size() && (s[at + 1] & 0xFC00) == 0xDC00;
  return true;
}

bool EndsCrLf(std::u16string_view s, size_t at) { return at >= 2 && s[at - 2] == u'\r' && s[at - 1] == u'\n'; }

// A window may end before at and the next begin there: not inside a pair or
// a CR LF, and the window's last place not the LF of one (the JIT may begin
// an attempt between CR and LF at its offset limit, which one search never
// does). Lone surrogates are looked for apart.
bool MayCutAt(std::u16string_view s, size_t at) {
  if (at == 0 || at >= s.size()) return false;
  if ((s[at] & 0xFC00) == 0xDC00 && (s[at - 1] & 0xFC00) == 0xD800) return false;
  return !EndsCrLf(s, at + 1) && !EndsCrLf(s, at);
}

// Units past a window's planned end looked at for a place to cut: a longer
// run where none fits (CR LF pairs) is searched whole.
constexpr size_t kCutSearch = 16;

// A window search may begin only where nothing behind it (within what a
// look-behind or the JIT's reading back over a broken character reaches)
// is a lone surrogate: past one the JIT answers by where its search began.
constexpr size_t kLookBackUnits = 16;
constexpr uint32_t kMaxWindowLookBehind = 64;

}  // namespace

RegexWorkTally& ThreadRegexWork() {
  thread_local RegexWorkTally tally;
  return tally;
}

namespace {

void CountWork(size_t units) { ThreadRegexWork().Add(units); }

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
  pcre2_code* watched = nullptr;   // a callout as each attempt begins; null if it begins otherwise
  bool jit = false;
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
  re->impl_ = new Impl();
  Impl& impl = *re->impl_;
  impl.code = code;
  impl.jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  re->options_ = options;
  // Windows of attempts give one search's answer only from the JIT (the
  // interpreter looks for a first letter to the subject's end, window or
  // not), and only for a pattern whose meaning does not hang on where a
  // search begins: no verb or start option, no \G, a short look-behind.
  uint32_t lookBehind = 0;
  pcre2_pattern_info(code, PCRE2_INFO_MAXLOOKBEHIND, &lookBehind);
  if (impl.jit && pattern.find(u"(*") == std::u16string_view::npos &&
      !MayHoldStartAssertion(pattern) && lookBehind <= kMaxWindowLookBehind) {
    impl.windowed = CompileCode(pattern, flags | PCRE2_USE_OFFSET_LIMIT, nullptr, nullptr);
    if (impl.windowed && pcre2_jit_compile(impl.windowed, PCRE2_JIT_COMPLETE) != 0) {
      pcre2_code_free(impl.windowed);
      impl.windowed = nullptr;
    }
  }
  // Elsewhere the search is one, with a callout as each attempt begins.
  const size_t head = StartOptionsEnd(pattern);
  std::u16string withCallout(pattern.substr(0, head));
  withCallout += u"(?C)";
  withCallout += pattern.substr(head);
  impl.watched = CompileCode(withCallout, flags, nullptr, nullptr);
  if (impl.watched && (!SameStartOfMatch(code, impl.watched) ||
                       (impl.jit && pcre2_jit_compile(impl.watched, PCRE2_JIT_COMPLETE) != 0))) {
    pcre2_code_free(impl.watched);
    impl.watched = nullptr;
  }
  return re;
}

TRegex::~TRegex() { delete impl_; }

namespace {

// One call of the engine; no offset limit unless given.
RegexResult Search(const pcre2_code* code, bool jit, std::u16string_view subject, size_t start,
                   uint32_t flags, RegexMatch& match, size_t offsetLimit = PCRE2_UNSET,
                   Watch* watch = nullptr) {
  MatchData md(code, jit);
  if (!md.Ok()) return RegexResult::Error;
  if (offsetLimit != PCRE2_UNSET) pcre2_set_offset_limit(md.ctx, offsetLimit);
  if (watch) pcre2_set_callout(md.ctx, WatchAttempt, watch);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             start, flags, md.data, md.ctx);
  return Outcome(rc, md, match);
}

}  // namespace

RegexResult TRegex::Find(std::u16string_view subject, size_t start, RegexMatch& match) const {
  if (start > subject.size()) return RegexResult::NoMatch;
  CountWork(subject.size() - start);
  return Search(impl_->code, impl_->jit, subject, start, options_.NotEmpty ? PCRE2_NOTEMPTY : 0,
                match);
}

RegexResult TRegex::FindWatched(std::u16string_view subject, size_t start, RegexMatch& match,
                                const CancelToken& cancel, size_t stride) const {
  const uint32_t flags = options_.NotEmpty ? PCRE2_NOTEMPTY : 0;
  if (!impl_->watched) {
    // The pattern did not take the callout as its own would: one search unwatched.
    return Find(subject, start, match);
  }
  Watch watch{&cancel, std::max<size_t>(stride, 1), start};
  RegexResult r = Search(impl_->watched, impl_->jit, subject, start, flags, match, PCRE2_UNSET, &watch);
  if (cancel.IsCancelled()) return RegexResult::Cancelled;
  CountWork((r == RegexResult::Match ? match.Start : subject.size()) - watch.Counted);
  return r;
}

RegexResult TRegex::FindCancellable(std::u16string_view subject, size_t start, RegexMatch& match,
                                    const CancelToken& cancel, size_t windowUnits) const {
  if (cancel.IsCancelled()) return RegexResult::Cancelled;
  if (!cancel.CanBeCancelled()) return Find(subject, start, match);
  const size_t n = subject.size();
  if (start > n) return RegexResult::NoMatch;
  const size_t window = std::max<size_t>(windowUnits, 1);
  // The token is looked at each window, or each two windows of places one search passes.
  const size_t stride = 2 * window;
  const size_t lookBack = start > kLookBackUnits + 2 * kMaxWindowLookBehind
                              ? start - kLookBackUnits - 2 * kMaxWindowLookBehind
                              : 0;
  if (!impl_->windowed || !StartsCharacter(subject, start)) return FindWatched(subject, start, match, cancel, stride);
  CountWork(start - lookBack);
  if (HoldsLoneSurrogate(subject, lookBack, start + 1)) return FindWatched(subject, start, match, cancel, stride);
  const uint32_t flags = options_.NotEmpty ? PCRE2_NOTEMPTY : 0;
  // Every start before from has been tried and failed, and no lone
  // surrogate lies behind from: a search begun there answers as one begun at start.
  size_t from = start;
  while (true) {
    if (n - from <= window) {
      const RegexResult r = Search(impl_->code, impl_->jit, subject, from, flags, match);
      CountWork((r == RegexResult::Match ? match.Start : n) - from);
      return r;
    }
    size_t next = from + window;
    const size_t last = std::min(n, next + kCutSearch);
    while (next < last && !MayCutAt(subject, next)) ++next;
    CountWork(next - from - window);
    if (next >= last) return FindWatched(subject, from, match, cancel, stride);
    RegexResult r = Search(impl_->windowed, true, subject, from, flags, match, next - 1);
    // The text the window passed is read once more for lone surrogates.
    const size_t passed = r == RegexResult::Match ? std::max(match.Start, match.Start + match.Length) : next;
    CountWork(passed - from);
    if (HoldsLoneSurrogate(subject, from + 1, passed + 1)) return FindWatched(subject, start, match, cancel, stride);
    if (r != RegexResult::NoMatch) return r;
    from = next;
    if (cancel.IsCancelled()) return RegexResult::Cancelled;
  }
}

}  // namespace kestrane
