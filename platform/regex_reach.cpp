// How far ahead of where it begins a match attempt of a pattern may read:
// a number of units, or (where its repeats cannot cross a line break) a
// number of line breaks. A search of text cut that far past its last
// attempt answers as one of the whole text, so the windows of a long text
// need no offset limit (whose cost the JIT pays on every call). Any syntax
// not read here with certainty leaves the pattern unbounded.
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
constexpr size_t kMaxBreaks = 16;
constexpr int kMaxDepth = 250;
constexpr size_t kUnbounded = SIZE_MAX;

// Any line break the patterns know (they are compiled with any newline).
bool IsBreak(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

struct Reach {
  size_t Advance = 0;     // units the position may move (while Bounded)
  size_t Read = 0;        // units past the start that may be read (while Bounded)
  size_t Breaks = 0;      // line breaks the position may pass
  size_t ReadBreaks = 0;  // line breaks what is read may reach past
  bool Bounded = true;    // no repeat without end, nor a reach past kMaxReach
};

Reach Character(bool mayBreak) { return {kChar, kChar, mayBreak ? 1u : 0u, mayBreak ? 1u : 0u, true}; }
Reach Assertion() { return {0, kAssertion, 0, 0, true}; }

class ReachReader {
 public:
  ReachReader(std::u16string_view p, bool dotAll) : p_(p), dotAll_(dotAll || SetsDotAll(p)) {}

  // Units, or 0 for no bound in units.
  size_t Units() {
    const Reach r = Whole();
    if (bad_ || !r.Bounded) return 0;
    // Never 0, which says unbounded: an empty pattern still reads for its end.
    const size_t units = std::max(r.Read, r.Advance) + kAssertion;
    return units > kMaxReach ? 0 : units;
  }

  // Line breaks, or -1 for no bound in line breaks.
  int Breaks() {
    const Reach r = Whole();
    if (bad_ || crossing_ || r.ReadBreaks > kMaxBreaks) return -1;
    return static_cast<int>(r.ReadBreaks);
  }

 private:
  Reach Whole() {
    at_ = 0;
    depth_ = 0;
    bad_ = crossing_ = false;
    const Reach r = Alternation();
    if (at_ != p_.size()) bad_ = true;
    return r;
  }
  // Whether an option anywhere may let . match a line break.
  static bool SetsDotAll(std::u16string_view p) {
    // Only the option letters after each (? are read: linear in the pattern.
    static constexpr std::u16string_view kOptions = u"imnsxJU^-";
    for (size_t at = p.find(u"(?"); at != std::u16string_view::npos; at = p.find(u"(?", at + 1)) {
      for (size_t i = at + 2; i < p.size() && kOptions.find(p[i]) != std::u16string_view::npos; ++i)
        if (p[i] == u's') return true;
    }
    return false;
  }
  bool More() const { return !bad_ && at_ < p_.size(); }
  char16_t Peek(size_t ahead = 0) const { return at_ + ahead < p_.size() ? p_[at_ + ahead] : u'\0'; }
  static bool IsQuantifier(char16_t c) { return c == u'*' || c == u'+' || c == u'?' || c == u'{'; }
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
  static bool IsAsciiAlnum(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  }
  static size_t Saturate(size_t breaks) { return std::min(breaks, kMaxBreaks + 1); }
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
      best.Breaks = std::max(best.Breaks, b.Breaks);
      best.ReadBreaks = std::max(best.ReadBreaks, b.ReadBreaks);
      best.Bounded = best.Bounded && b.Bounded;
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
      Reach q;
      if (most == kUnbounded) {
        // Endless repeats stay on their line only if nothing in them passes
        // or reads past a line break.
        if (a.Breaks || a.ReadBreaks) crossing_ = true;
        q.Bounded = false;
      } else {
        q = {a.Advance * most, (most - 1) * a.Advance + a.Read, Saturate(a.Breaks * most),
             Saturate((most - 1) * a.Breaks + a.ReadBreaks), a.Bounded};
      }
      seq.Read = std::max(seq.Read, seq.Advance + q.Read);
      seq.Advance += q.Advance;
      seq.ReadBreaks = Saturate(std::max(seq.ReadBreaks, seq.Breaks + q.ReadBreaks));
      seq.Breaks = Saturate(seq.Breaks + q.Breaks);
      seq.Bounded = seq.Bounded && q.Bounded;
      if (seq.Read > kMaxReach || seq.Advance > kMaxReach) {
        seq.Bounded = false;
        seq.Read = seq.Advance = kMaxReach;
      }
    }
    return seq;
  }

  // The most times the atom just read may repeat (1 with no quantifier,
  // kUnbounded with no end).
  size_t Quantifier() {
    size_t most = 1;
    const char16_t c = Peek();
    if (c == u'*' || c == u'+') {
      ++at_;
      most = kUnbounded;
    } else if (c == u'?') {
      ++at_;
    } else if (c == u'{') {
      // Only {n}, {n,m} and {n,}; any other brace is not read.
      size_t i = at_ + 1, least = 0, digits = 0;
      for (; i < p_.size() && IsDigit(p_[i]) && digits < 6; ++i, ++digits) least = least * 10 + (p_[i] - u'0');
      if (digits == 0 || i >= p_.size()) return Stop();
      most = least;
      if (p_[i] == u',') {
        digits = 0;
        most = 0;
        for (++i; i < p_.size() && IsDigit(p_[i]) && digits < 6; ++i, ++digits) most = most * 10 + (p_[i] - u'0');
        if (digits == 0) most = kUnbounded;
      }
      if (i >= p_.size() || p_[i] != u'}' || (most != kUnbounded && most > kMaxReach)) return Stop();
      at_ = i + 1;
    } else {
      return 1;
    }
    if (Peek() == u'+' || Peek() == u'?') ++at_;
    if (IsQuantifier(Peek())) return Stop();
    return most;
  }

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
      case u'.':
        ++at_;
        return Character(dotAll_);
      case u'*':
      case u'+':
      case u'?':
      case u'{':
        return Fail();
      default:
        Pass();
        return Character(IsBreak(c));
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
        const size_t end = std::min(p_.find(u"\\E", at_), p_.size());
        Reach r;
        for (size_t i = at_; i < end; ++i) {
          r.Advance += kChar;
          if (IsBreak(p_[i])) ++r.Breaks;
        }
        r.Read = r.Advance;
        r.Breaks = Saturate(r.Breaks);
        r.ReadBreaks = r.Breaks;
        at_ = end == p_.size() ? end : end + 2;
        notItem_ = true;
        if (r.Advance > kMaxReach) return Fail();
        return r;
      }
      case u'E':
        notItem_ = true;
        return {};
      // Characters given by number may be line breaks.
      case u'0':
        for (int k = 0; k < 2 && Peek() >= u'0' && Peek() <= u'7'; ++k) ++at_;
        return Character(true);
      case u'o':
        if (Peek() != u'{') return Fail();
        SkipPast(u'}');
        return Character(true);
      case u'x':
        if (Peek() == u'{') {
          SkipPast(u'}');
        } else {
          for (int k = 0; k < 2 && (IsDigit(Peek()) || (Peek() >= u'a' && Peek() <= u'f') ||
                                    (Peek() >= u'A' && Peek() <= u'F'));
               ++k)
            ++at_;
        }
        return Character(true);
      case u'c':
        if (at_ >= p_.size()) return Fail();
        Pass();
        return Character(true);
      case u'N':
        // \N{U+...} names a character; \N{3} repeats any but a newline.
        if (Peek() == u'{' && Peek(1) == u'U' && Peek(2) == u'+') {
          SkipPast(u'}');
          return Character(true);
        }
        return Character(false);
      case u'p':
      case u'P':
        if (Peek() == u'{') SkipPast(u'}');
        else ++at_;
        return Character(true);
      case u'R':
        return {2 * kChar, 2 * kChar, 2, 2, true};
      case u'b':
      case u'B':
      case u'A':
      case u'z':
      case u'Z':
      case u'G':
      case u'K':
        return Assertion();
      case u'd':
      case u'w':
      case u'S':
      case u'h':
      case u'V':
      case u'a':
      case u'e':
      case u't':
        return Character(false);
      case u'D':
      case u'W':
      case u's':
      case u'H':
      case u'v':
      case u'C':
      case u'f':
      case u'n':
      case u'r':
        return Character(true);
      default:
        // Back references, \g, \k, \X and whatever else a letter or digit
        // may say are not read.
        if (IsAsciiAlnum(c)) return Fail();
        return Character(IsBreak(c));
    }
  }

  // A class may match a line break unless it is plain characters and
  // ranges of them that hold none, or \d, \w, \S, \h, \V.
  Reach Class() {
    ++at_;
    bool mayBreak = false;
    if (Peek() == u'^') {
      ++at_;
      mayBreak = true;
    }
    char32_t last = 0;  // the character just read, for a range after it
    bool hasLast = false;
    const auto member = [&](char32_t ch) {
      if (ch < 0x10000 && IsBreak(static_cast<char16_t>(ch))) mayBreak = true;
      last = ch;
      hasLast = true;
    };
    bool first = true;
    while (More() && (Peek() != u']' || first)) {
      first = false;
      const char16_t c = Peek();
      if (c == u'\\') {
        // A quote may hold ]; a nested [ may open a POSIX class: not read.
        const char16_t e = Peek(1);
        if (e == u'Q' || e == u'E') return Fail();
        at_ += 2;
        if (e == u'd' || e == u'w' || e == u'S' || e == u'h' || e == u'V') {
          hasLast = false;
        } else if (!IsAsciiAlnum(e)) {
          member(e);
        } else {
          mayBreak = true;
          hasLast = false;
        }
      } else if (c == u'[') {
        return Fail();
      } else if (c == u'-' && hasLast && Peek(1) != u']') {
        // A range from the last character to the next plain one.
        ++at_;
        if (!More()) return Fail();
        const char16_t hi = Peek();
        if (hi == u'\\' || hi == u'[') {
          mayBreak = true;
          continue;
        }
        Pass();
        const char32_t from = last;
        const char32_t to = hi;
        for (char16_t b : {char16_t{0x0A}, char16_t{0x0B}, char16_t{0x0C}, char16_t{0x0D}, char16_t{0x85},
                           char16_t{0x2028}, char16_t{0x2029}})
          if (from <= b && b <= to) mayBreak = true;
        hasLast = false;
      } else {
        member(c);
        Pass();
      }
    }
    if (!More()) return Fail();
    ++at_;
    return Character(mayBreak);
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
    return {0, std::max(r.Read, kAssertion), 0, std::max(r.Breaks, r.ReadBreaks), r.Bounded};
  }

  Reach Group() {
    // Deeper than PCRE2 compiles by default is not read (nor recursed into).
    if (++depth_ > kMaxDepth) return Fail();
    const Reach r = GroupBody();
    --depth_;
    return r;
  }

  Reach GroupBody() {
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
  bool dotAll_ = false;
  size_t at_ = 0;
  bool bad_ = false;
  bool notItem_ = false;
  bool crossing_ = false;  // an endless repeat may pass a line break
  int depth_ = 0;          // groups open
};

}  // namespace

size_t PatternReadAhead(std::u16string_view pattern) { return ReachReader(pattern, false).Units(); }

int PatternLineBreaks(std::u16string_view pattern, bool dotAll) {
  return ReachReader(pattern, dotAll).Breaks();
}

}  // namespace kestrane
