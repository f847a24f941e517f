// How far ahead of where it begins a match attempt of a pattern may read.
// A search of text cut that far past its last attempt answers as one of the
// whole text, so the windows of a long text need no offset limit (whose cost
// the JIT pays on every call). Any syntax not read here with certainty
// leaves the pattern unbounded.
#include "platform/regex.h"

#include <algorithm>
#include <cstdint>

namespace kestrane {

namespace {

// Units a character takes at most (a pair), and units an assertion may read
// ahead (a character, or CR LF, with a character more to spare).
constexpr size_t kChar = 2;
constexpr size_t kAssertion = 4;
// Beyond this the offset limit costs little beside the attempts.
constexpr size_t kMaxReach = 4096;

struct Reach {
  size_t Advance = 0;  // units the position may move
  size_t Read = 0;     // units past the start that may be read
};

class ReachReader {
 public:
  explicit ReachReader(std::u16string_view p) : p_(p) {}

  size_t Run() {
    const Reach r = Alternation();
    if (bad_ || at_ != p_.size()) return 0;
    // Never 0, which says unbounded: an empty pattern still reads for its end.
    return std::max(r.Read, r.Advance) + kAssertion;
  }

 private:
  bool More() const { return !bad_ && at_ < p_.size(); }
  char16_t Peek(size_t ahead = 0) const { return at_ + ahead < p_.size() ? p_[at_ + ahead] : u'\0'; }
  static bool IsQuantifier(char16_t c) { return c == u'*' || c == u'+' || c == u'?' || c == u'{'; }
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
  static bool IsAsciiAlnum(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  }
  Reach Fail() {
    bad_ = true;
    return {};
  }
  size_t Stop() {
    bad_ = true;
    return 0;
  }
  // One character of the pattern, a pair whole.
  void Pass() {
    const bool high = (p_[at_] & 0xFC00) == 0xD800;
    ++at_;
    if (high && at_ < p_.size() && (p_[at_] & 0xFC00) == 0xDC00) ++at_;
  }
  // Past the next `close` (inclusive); a pattern that lacks one is not read.
  void SkipPast(char16_t close) {
    const size_t end = p_.find(close, at_);
    if (end == std::u16string_view::npos) bad_ = true;
    else at_ = end + 1;
  }

  Reach Alternation() {
    Reach best;
    while (true) {
      const Reach b = Branch();
      best.Advance = std::max(best.Advance, b.Advance);
      best.Read = std::max(best.Read, b.Read);
      if (!More() || Peek() != u'|') return best;
      ++at_;
    }
  }

  Reach Branch() {
    Reach seq;
    while (More() && Peek() != u'|' && Peek() != u')') {
      notItem_ = false;
      const Reach a = Atom();
      if (bad_) break;
      // A quantifier after what is no item (a comment, an option, a quote)
      // repeats the item before it: not read here.
      if (notItem_ && IsQuantifier(Peek())) return Fail();
      const size_t most = Quantifier();
      if (bad_) break;
      if (most == 0) continue;
      const Reach q{a.Advance * most, (most - 1) * a.Advance + a.Read};
      seq.Read = std::max(seq.Read, seq.Advance + q.Read);
      seq.Advance += q.Advance;
      if (seq.Read > kMaxReach || seq.Advance > kMaxReach) return Fail();
    }
    return seq;
  }

  // The most times the atom just read may repeat (1 with no quantifier).
  size_t Quantifier() {
    size_t most = 1;
    const char16_t c = Peek();
    if (c == u'*' || c == u'+') return Stop();
    if (c == u'?') {
      ++at_;
    } else if (c == u'{') {
      // Only {n} and {n,m}; any other brace is not read.
      size_t i = at_ + 1, least = 0, digits = 0;
      for (; i < p_.size() && IsDigit(p_[i]) && digits < 6; ++i, ++digits) least = least * 10 + (p_[i] - u'0');
      if (digits == 0 || i >= p_.size()) return Stop();
      most = least;
      if (p_[i] == u',') {
        most = 0;
        digits = 0;
        for (++i; i < p_.size() && IsDigit(p_[i]) && digits < 6; ++i, ++digits) most = most * 10 + (p_[i] - u'0');
        if (digits == 0) return Stop();
      }
      if (i >= p_.size() || p_[i] != u'}' || most > kMaxReach) return Stop();
      at_ = i + 1;
    } else {
      return 1;
    }
    if (Peek() == u'+' || Peek() == u'?') ++at_;
    if (IsQuantifier(Peek())) return Stop();
    return most;
  }

  Reach Character() { return {kChar, kChar}; }
  Reach Assertion() { return {0, kAssertion}; }

  Reach Atom() {
    const char16_t c = Peek();
    switch (c) {
      case u'\\':
        return Escape();
      case u'[':
        return Class();
      case u'(':
        return Group();
      case u'^':
      case u'$':
        ++at_;
        return Assertion();
      case u'*':
      case u'+':
      case u'?':
      case u'{':
        return Fail();
      default:
        Pass();
        return Character();
    }
  }

  Reach Escape() {
    ++at_;
    if (at_ >= p_.size()) return Fail();
    const char16_t c = p_[at_];
    Pass();
    switch (c) {
      case u'Q': {
        // Quoted to \E or the end.
        const size_t end = p_.find(u"\\E", at_);
        const size_t length = (end == std::u16string_view::npos ? p_.size() : end) - at_;
        at_ = end == std::u16string_view::npos ? p_.size() : end + 2;
        notItem_ = true;
        return {length * kChar, length * kChar};
      }
      case u'E':
        notItem_ = true;
        return {};
      case u'0':
        for (int k = 0; k < 2 && Peek() >= u'0' && Peek() <= u'7'; ++k) ++at_;
        return Character();
      case u'o':
        if (Peek() != u'{') return Fail();
        SkipPast(u'}');
        return Character();
      case u'x':
        if (Peek() == u'{') {
          SkipPast(u'}');
        } else {
          for (int k = 0; k < 2 && (IsDigit(Peek()) || (Peek() >= u'a' && Peek() <= u'f') ||
                                    (Peek() >= u'A' && Peek() <= u'F'));
               ++k)
            ++at_;
        }
        return Character();
      case u'c':
        if (at_ >= p_.size()) return Fail();
        Pass();
        return Character();
      case u'N':
        // \N{U+...} names a character; \N{3} repeats any but a newline.
        if (Peek() == u'{' && Peek(1) == u'U' && Peek(2) == u'+') SkipPast(u'}');
        return Character();
      case u'p':
      case u'P':
        if (Peek() == u'{') SkipPast(u'}');
        else ++at_;
        return Character();
      case u'R':
        return {2 * kChar, 2 * kChar};
      case u'b':
      case u'B':
      case u'A':
      case u'z':
      case u'Z':
      case u'G':
      case u'K':
        return Assertion();
      case u'd':
      case u'D':
      case u'w':
      case u'W':
      case u's':
      case u'S':
      case u'h':
      case u'H':
      case u'v':
      case u'V':
      case u'C':
      case u'a':
      case u'e':
      case u'f':
      case u'n':
      case u'r':
      case u't':
        return Character();
      default:
        // Back references, \g, \k, \X and whatever else a letter or digit
        // may say are not read.
        if (IsAsciiAlnum(c)) return Fail();
        return Character();
    }
  }

  Reach Class() {
    ++at_;
    if (Peek() == u'^') ++at_;
    if (Peek() == u']') ++at_;
    while (More() && Peek() != u']') {
      if (Peek() == u'\\') {
        // A quote may hold ]; a nested [ may open a POSIX class: not read.
        if (Peek(1) == u'Q' || Peek(1) == u'E') return Fail();
        at_ += 2;
      } else if (Peek() == u'[') {
        return Fail();
      } else {
        ++at_;
      }
    }
    if (!More()) return Fail();
    ++at_;
    return Character();
  }

  // A group's body to its ), the group one item whatever its last was.
  Reach Body() {
    const Reach r = Alternation();
    if (!More() || Peek() != u')') return Fail();
    ++at_;
    notItem_ = false;
    return r;
  }

  Reach LookAround() {
    const Reach r = Body();
    // A look-behind reads from before the place forward, at most as far.
    return {0, std::max(r.Read, kAssertion)};
  }

  Reach Group() {
    ++at_;
    if (Peek() != u'?') return Peek() == u'*' ? Fail() : Body();
    ++at_;
    const char16_t c = Peek();
    switch (c) {
      case u':':
      case u'|':
      case u'>':
        ++at_;
        return Body();
      case u'=':
      case u'!':
        ++at_;
        return LookAround();
      case u'<':
        if (Peek(1) == u'=' || Peek(1) == u'!') {
          at_ += 2;
          return LookAround();
        }
        if (Peek(1) == u'*') return Fail();
        SkipPast(u'>');
        return Body();
      case u'\'':
        ++at_;
        SkipPast(u'\'');
        return Body();
      case u'P':
        if (Peek(1) != u'<') return Fail();
        SkipPast(u'>');
        return Body();
      case u'#':
        SkipPast(u')');
        notItem_ = true;
        return {};
      default:
        break;
    }
    // Options, for the rest of the group or the group they open; extended
    // syntax (x) is not read.
    while (More() && (Peek() == u'i' || Peek() == u'm' || Peek() == u'n' || Peek() == u's' ||
                      Peek() == u'U' || Peek() == u'J' || Peek() == u'-' || Peek() == u'^'))
      ++at_;
    if (Peek() == u')') {
      ++at_;
      notItem_ = true;
      return {};
    }
    if (Peek() == u':') {
      ++at_;
      return Body();
    }
    return Fail();
  }

  std::u16string_view p_;
  size_t at_ = 0;
  bool bad_ = false;
  bool notItem_ = false;
};

}  // namespace

size_t PatternReadAhead(std::u16string_view pattern) {
  const size_t reach = ReachReader(pattern).Run();
  return reach > kMaxReach ? 0 : reach;
}

}  // namespace kestrane
