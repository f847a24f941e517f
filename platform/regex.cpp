#define PCRE2_CODE_UNIT_WIDTH 16
#include "platform/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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
    data = pcre2_match_data_create_from_pattern(code, nullptr);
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
// \Q...\E does, which only makes that pattern's windows all begin where
// its search does).
bool MayHoldStartAssertion(std::u16string_view pattern) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != u'\\') continue;
    if (pattern[i + 1] == u'G') return true;
    ++i;
  }
  return false;
}

// True when a surrogate in s[from, to) is not half of a pair.
bool HoldsBrokenCharacter(std::u16string_view s, size_t from, size_t to) {
  // Four units at a time past those with no surrogate (the window's text is
  // read once more here, so this must cost little beside the search).
  constexpr uint64_t kLanes = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
  constexpr uint64_t kSurrogate = 0xD800D800D800D800ull, kMask = 0xF800F800F800F800ull;
  while (from + 4 <= to) {
    uint64_t w;
    std::memcpy(&w, s.data() + from, 8);
    const uint64_t x = (w ^ kSurrogate) & kMask;  // a lane is 0 where a surrogate is
    if ((x - kLanes) & ~x & kHigh) break;
    from += 4;
  }
  for (size_t i = from; i < to; ++i) {
    const char16_t c = s[i];
    if ((c & 0xF800) != 0xD800) continue;
    if ((c & 0xFC00) == 0xD800 && i + 1 < s.size() && (s[i + 1] & 0xFC00) == 0xDC00) {
      ++i;
      continue;
    }
    if ((c & 0xFC00) == 0xDC00 && i > 0 && (s[i - 1] & 0xFC00) == 0xD800 && i == from) continue;
    return true;
  }
  return false;
}

// Any line break the patterns know (they are compiled with any newline).
bool IsLineBreak(char16_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// False at a low surrogate and at a high one that no low one follows.
bool StartsCharacter(std::u16string_view s, size_t at) {
  if (at >= s.size()) return true;
  const char16_t c = s[at];
  if ((c & 0xFC00) == 0xDC00) return false;
  if ((c & 0xFC00) == 0xD800) return at + 1 < s.size() && (s[at + 1] & 0xFC00) == 0xDC00;
  return true;
}

}  // namespace

RegexWorkTally& ThreadRegexWork() {
  thread_local RegexWorkTally tally;
  return tally;
}

namespace {

void CountWork(size_t units) { ThreadRegexWork().Add(units); }

}  // namespace

struct TRegex::Impl {
  pcre2_code* code = nullptr;
  bool jit = false;
  bool fixedStart = false;  // a window search always starts where the search does
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

std::unique_ptr<TRegex> TRegex::Compile(std::u16string_view pattern, const RegexOptions& options,
                                        std::u16string* error) {
  // An offset limit lets FindCancellable begin attempts a window at a time.
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_USE_OFFSET_LIMIT;
  if (options.Caseless) flags |= PCRE2_CASELESS;
  if (options.Multiline) flags |= PCRE2_MULTILINE;
  if (options.DotAll) flags |= PCRE2_DOTALL;
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (cctx) pcre2_set_newline(cctx, PCRE2_NEWLINE_ANY);
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                    &errorCode, &errorOffset, cctx);
  if (cctx) pcre2_compile_context_free(cctx);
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
  re->impl_->code = code;
  re->impl_->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  re->impl_->fixedStart = MayHoldStartAssertion(pattern);
  re->options_ = options;
  return re;
}

TRegex::~TRegex() { delete impl_; }

RegexResult TRegex::Find(std::u16string_view subject, size_t start, RegexMatch& match) const {
  if (start > subject.size()) return RegexResult::NoMatch;
  MatchData md(impl_->code, impl_->jit);
  if (!md.Ok()) return RegexResult::Error;
  CountWork(subject.size() - start);
  uint32_t flags = options_.NotEmpty ? PCRE2_NOTEMPTY : 0;
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                       start, flags, md.data, md.ctx);
  return Outcome(rc, md, match);
}

RegexResult TRegex::FindCancellable(std::u16string_view subject, size_t start, RegexMatch& match,
                                    const CancelToken& cancel, size_t windowUnits) const {
  if (cancel.IsCancelled()) return RegexResult::Cancelled;
  if (!cancel.CanBeCancelled()) return Find(subject, start, match);
  if (start > subject.size()) return RegexResult::NoMatch;
  // The compiled code may answer a search begun on a broken character as it
  // would not answer it begun on the next one: such a search stays whole.
  if (!StartsCharacter(subject, start)) return Find(subject, start, match);
  MatchData md(impl_->code, impl_->jit);
  if (!md.Ok()) return RegexResult::Error;
  const size_t n = subject.size();
  const char16_t* s = subject.data();
  const size_t window = std::max<size_t>(windowUnits, 1);
  const uint32_t flags = options_.NotEmpty ? PCRE2_NOTEMPTY : 0;
  // Each call is given the whole text, so every attempt reads what it would
  // read in one search, but may begin an attempt only within a window of
  // starts. Every start before from has been tried and failed.
  size_t from = start;
  size_t span = window;
  // A search that passes a broken character may answer otherwise than one
  // begun after it: past one, every window begins where the search does.
  bool fixedStart = impl_->fixedStart;
  while (true) {
    // The next window begins on a whole character that is no line break,
    // and this one's last place is not inside a CR LF: the engine steps over
    // line breaks otherwise than it begins a search on one.
    size_t next = n - from > span ? from + span : n;
    auto insideCrLf = [&](size_t at) { return at > 0 && at < n && s[at - 1] == u'\r' && s[at] == u'\n'; };
    while (next < n && (IsLineBreak(s[next]) || insideCrLf(next - 1) ||
                        !StartsCharacter(subject, next) || !StartsCharacter(subject, next - 1)))
      ++next;
    const bool whole = next >= n;
    const size_t offset = fixedStart ? start : from;
    CountWork(next - offset);
    pcre2_set_offset_limit(md.ctx, whole ? PCRE2_UNSET : next - 1);
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(s), n, offset, flags, md.data,
                         md.ctx);
    RegexResult r = Outcome(rc, md, match);
    if (whole || r != RegexResult::NoMatch) return r;
    // No attempt begun in the window matches: on from its end, or, from a
    // fixed start, a window twice as long.
    if (!fixedStart && HoldsBrokenCharacter(subject, from, next)) fixedStart = true;
    if (fixedStart) {
      span = (next - start) * 2;
    } else {
      from = next;
    }
    if (cancel.IsCancelled()) return RegexResult::Cancelled;
  }
}

}  // namespace kestrane
