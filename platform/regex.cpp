#define PCRE2_CODE_UNIT_WIDTH 16
#include "platform/regex.h"

#include <pcre2.h>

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

}  // namespace

struct TRegex::Impl {
  pcre2_code* code = nullptr;
  bool jit = false;
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

std::unique_ptr<TRegex> TRegex::Compile(std::u16string_view pattern, const RegexOptions& options,
                                        std::u16string* error) {
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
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
  re->options_ = options;
  return re;
}

TRegex::~TRegex() { delete impl_; }

RegexResult TRegex::Find(std::u16string_view subject, size_t start, RegexMatch& match) const {
  if (start > subject.size()) return RegexResult::NoMatch;
  thread_local JitStack jitStack;
  struct MatchData {
    pcre2_match_data* data = nullptr;
    pcre2_match_context* ctx = nullptr;
    ~MatchData() {
      if (data) pcre2_match_data_free(data);
      if (ctx) pcre2_match_context_free(ctx);
    }
  } md;
  md.data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  md.ctx = pcre2_match_context_create(nullptr);
  if (!md.data || !md.ctx) return RegexResult::Error;
  pcre2_set_match_limit(md.ctx, kMatchLimit);
  pcre2_set_depth_limit(md.ctx, kDepthLimit);
  if (impl_->jit && jitStack.stack) pcre2_jit_stack_assign(md.ctx, nullptr, jitStack.stack);
  uint32_t flags = options_.NotEmpty ? PCRE2_NOTEMPTY : 0;
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                       start, flags, md.data, md.ctx);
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

}  // namespace kestrane
