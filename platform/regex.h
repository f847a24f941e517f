// The one regular-expression wrapper (PCRE2, 16-bit code units, JIT) behind
// the matcher, the preview and the text view. A compiled pattern is
// immutable and may be shared by threads; every match call brings its own
// match data.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
};

struct RegexMatch {
  size_t Start = 0;   // UTF-16 code-unit offset
  size_t Length = 0;  // UTF-16 code units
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

  const RegexOptions& Options() const { return options_; }

  // Limits applied to every match call (defaults suit whole documents).
  static constexpr unsigned kMatchLimit = 10'000'000;
  static constexpr unsigned kDepthLimit = 100'000;

 private:
  TRegex() = default;
  struct Impl;
  Impl* impl_ = nullptr;
  RegexOptions options_;
};

}  // namespace kestrane
