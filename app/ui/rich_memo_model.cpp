/*
 * Holds the text view's lines and the operations on them. TColorStringList keeps every line in one
 * UTF-16 buffer, each line followed by CR LF, along with a colour per line and the buffer offset
 * where each line starts. A line is therefore a view into the buffer, and a position (X column, Y
 * line) maps to an offset. Free functions on the list give selection text, caret steps, offset
 * conversion and line slices for layout work. THighlighter finds word or regex ranges within a
 * line, and the colour helpers shift a colour's lightness until it reads against a background. Add
 * raises AfterInsert; Assign and SetText raise OnTextChange.
 */
#include "app/ui/rich_memo_model.h"

#include <algorithm>
#include <cmath>

#include "platform/huge_pages.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// Returned for an out-of-range index; being static, the view never dangles.
constexpr std::u16string_view kEmptyLine;

int LineLength(const TColorStringList& lines, int y) {
  return static_cast<int>(lines.LineView(y).size());
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Calls fn with each line of value; CR LF, CR and LF each end a line, and a
// text ending in a line break has no empty line after it.
template <typename Fn>
void ForEachLine(std::u16string_view value, Fn&& fn) {
  // For example, "a\r\nb\n\nc" gives "a", "b", "" and "c", and an empty value gives no lines at
  // all.
  size_t i = 0;
  const size_t n = value.size();
  while (i < n) {
    size_t j = i;
    while (j < n && value[j] != u'\r' && value[j] != u'\n') ++j;
    fn(value.substr(i, j - i));
    // A CR directly followed by LF ends one line, not two.
    if (j < n && value[j] == u'\r' && j + 1 < n && value[j + 1] == u'\n') ++j;
    i = j + 1;
  }
}

}  // namespace

std::vector<std::u16string> SplitLines(std::u16string_view value) {
  std::vector<std::u16string> out;
  ForEachLine(value, [&](std::u16string_view line) { out.emplace_back(line); });
  return out;
}

int TColorStringList::Add(std::u16string_view text, TAlphaColor color) {
  // A line taken from this list itself must survive the buffer growing.
  if (!text.empty() && text.data() >= text_.data() && text.data() < text_.data() + text_.size()) {
    const std::u16string copy(text);
    return Add(copy, color);
  }
  // Each line is stored with CR LF after it and the next start pushed just past that, so starts_
  // always holds one entry more than there are lines.
  text_.append(text);
  text_ += u"\r\n";
  colors_.push_back(color);
  starts_.push_back(static_cast<int64_t>(text_.size()));
  const int index = Count() - 1;
  // AfterInsert runs once the line is fully stored and gets its index; Add never raises
  // OnTextChange.
  if (AfterInsert) AfterInsert(*this, index);
  return index;
}

void TColorStringList::Assign(const TColorStringList& source) {
  // Self-assignment returns early, without raising OnTextChange.
  if (&source == this) return;
  text_ = source.text_;
  colors_ = source.colors_;
  starts_ = source.starts_;
  if (OnTextChange) OnTextChange(*this);
}

void TColorStringList::Clear(bool releasePages) {
  // The old blocks' pages are handed back before the swaps below free the blocks.
  if (releasePages) {
    ReleaseBlockPages(text_.data(), text_.capacity() * sizeof(char16_t));
    ReleaseBlockPages(colors_.data(), colors_.capacity() * sizeof(TAlphaColor));
    ReleaseBlockPages(starts_.data(), starts_.capacity() * sizeof(int64_t));
  }
  // Swapping with fresh objects frees the capacity, which clear() alone would keep.
  std::u16string().swap(text_);
  std::vector<TAlphaColor>().swap(colors_);
  // starts_ keeps its leading 0, so an empty list still has one start more than lines.
  std::vector<int64_t>(1, 0).swap(starts_);
}

void TColorStringList::Reserve(int64_t chars, int lines) {
  // Counts of zero or less are ignored. starts_ needs one entry beyond the line count.
  if (chars > 0) GrowCapacity(text_, static_cast<size_t>(chars));
  if (lines > 0) {
    GrowCapacity(colors_, static_cast<size_t>(lines));
    GrowCapacity(starts_, static_cast<size_t>(lines) + 1);
  }
}

std::u16string_view TColorStringList::LineView(int index) const {
  if (index < 0 || index >= Count()) return kEmptyLine;
  const size_t a = static_cast<size_t>(starts_[static_cast<size_t>(index)]);
  const size_t b = static_cast<size_t>(starts_[static_cast<size_t>(index) + 1]);
  // Subtracting 2 drops the line's CR LF. For example, starts 0 and 7 for "hello" give a view 5
  // units long.
  return std::u16string_view(text_).substr(a, b - a - 2);
}

TAlphaColor TColorStringList::GetLineColor(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= colors_.size()) return 0;
  return colors_[static_cast<size_t>(index)];
}

size_t TColorStringList::HeldBytes() const {
  return text_.capacity() * sizeof(char16_t) + colors_.capacity() * sizeof(TAlphaColor) +
         starts_.capacity() * sizeof(int64_t);
}

void TColorStringList::SetText(std::u16string_view value) {
  // text_ holds CR LF after every line, so this shortcut only applies to a value already in that
  // form, such as "a\r\nb\r\n"; "a\nb" is rebuilt.
  if (value == std::u16string_view(text_)) return;
  std::u16string text;
  std::vector<int64_t> starts{0};
  text.reserve(value.size() + 2);
  // The new buffers are built on the side and swapped in only once complete.
  ForEachLine(value, [&](std::u16string_view line) {
    text.append(line);
    text += u"\r\n";
    starts.push_back(static_cast<int64_t>(text.size()));
  });
  text_.swap(text);
  starts_.swap(starts);
  // Every line's colour is reset to 0.
  colors_.assign(starts_.size() - 1, 0);
  if (OnTextChange) OnTextChange(*this);
}

int64_t PositionToOffset(const TColorStringList& lines, TTextPos pos) {
  // Lines out of range give offset 0. X is added as given, so it is not checked against the line's
  // length.
  if (pos.Y < 0 || pos.Y >= lines.Count()) return 0;
  return lines.LineStart(pos.Y) + pos.X;
}

TTextPos OffsetToPosition(const TColorStringList& lines, int lineCount, int64_t offset) {
  lineCount = std::min(lineCount, lines.Count());
  if (lineCount <= 0 || offset < 0) return {};
  // An offset exactly at the end of the counted lines is put on the last line, without the search.
  const int64_t end = lines.LineStart(lineCount);
  if (offset > end) return {};
  int y;
  if (offset == end) {
    y = lineCount - 1;
  } else {
    // Last line whose start is <= offset.
    int lo = 0, hi = lineCount - 1;
    while (lo < hi) {
      const int mid = lo + (hi - lo + 1) / 2;
      if (lines.LineStart(mid) <= offset)
        lo = mid;
      else
        hi = mid - 1;
    }
    y = lo;
  }
  return {static_cast<int>(offset - lines.LineStart(y)), y};
}

TOrderedSelection OrderedSelection(TTextPos start, TTextPos end) {
  TOrderedSelection s{start, end};
  // A selection running upward swaps both ends; on a single line only the columns swap, so end
  // {1,2} before start {5,2} gives {1,2} then {5,2}.
  if (end.Y < start.Y) std::swap(s.First, s.Second);
  if (s.First.Y == s.Second.Y && s.Second.X < s.First.X) std::swap(s.First.X, s.Second.X);
  return s;
}

std::u16string SelectionText(const TColorStringList& lines, int lineCount, TTextPos start,
                             TTextPos end) {
  // An empty list or any negative coordinate gives an empty string.
  if (lines.TextLength() == 0 || start.X < 0 || start.Y < 0 || end.X < 0 || end.Y < 0) return {};
  const auto [first, second] = OrderedSelection(start, end);
  // Lines past lineCount or past the list are dropped, even when the selection reaches into them.
  const int last = std::min({second.Y, lineCount - 1, lines.Count() - 1});
  std::u16string out;
  for (int y = first.Y; y <= last; ++y) {
    const std::u16string_view line = lines.LineView(y);
    const size_t len = line.size();
    // Columns beyond a line's end are clamped to it.
    const size_t a = std::min(len, y == first.Y ? static_cast<size_t>(first.X) : size_t{0});
    const size_t b = std::min(len, y == second.Y ? static_cast<size_t>(second.X) : len);
    if (b > a) out.append(line.substr(a, b - a));
    out += u"\r\n";
  }
  // Drops the CR LF after the last line. For example, lines "hello" and "world" from {2,0} to
  // {3,1} give "llo\r\nwor".
  if (out.size() >= 2) out.resize(out.size() - 2);
  return out;
}

THighlighter::THighlighter(std::vector<std::u16string> words, std::u16string_view pattern,
                           bool caseSensitive)
    : caseSensitive_(caseSensitive) {
  // A non-empty pattern wins and the words are not kept. A pattern that fails to compile leaves
  // regex_ null, so the highlighter counts as empty.
  if (!pattern.empty()) {
    usesPattern_ = true;
    RegexOptions options;
    options.Caseless = !caseSensitive;
    regex_ = TRegex::Compile(pattern, options);
  } else {
    words_ = std::move(words);
  }
}

THighlighter::~THighlighter() = default;

// The atomic flag cannot be moved, so its current value is read and stored instead.
THighlighter::THighlighter(THighlighter&& other) noexcept
    : words_(std::move(other.words_)),
      regex_(std::move(other.regex_)),
      limitHit_(other.LimitHit()),
      usesPattern_(other.usesPattern_),
      caseSensitive_(other.caseSensitive_) {}

THighlighter& THighlighter::operator=(THighlighter&& other) noexcept {
  words_ = std::move(other.words_);
  regex_ = std::move(other.regex_);
  limitHit_.store(other.LimitHit(), std::memory_order_relaxed);
  usesPattern_ = other.usesPattern_;
  caseSensitive_ = other.caseSensitive_;
  return *this;
}

bool THighlighter::Empty() const {
  if (usesPattern_) return regex_ == nullptr;
  // A word list holding only empty strings counts as empty, matching Apply, which skips empty
  // words.
  return std::none_of(words_.begin(), words_.end(), [](const auto& w) { return !w.empty(); });
}

void THighlighter::Apply(std::u16string_view line, std::vector<THighlightRange>& out) const {
  out.clear();
  if (usesPattern_) {
    // Once any line has hit the regex limit, this highlighter gives no ranges for any line.
    if (!regex_ || LimitHit()) return;
    size_t start = 0;
    RegexMatch m;
    while (start <= line.size()) {
      const RegexResult result = regex_->Find(line, start, m);
      // The flag stays set for every later call on this object.
      if (result == RegexResult::LimitExceeded) limitHit_.store(true, std::memory_order_relaxed);
      if (result != RegexResult::Match) break;
      if (m.Length > 0)
        out.push_back({static_cast<int>(m.Start), static_cast<int>(m.Length)});
      // A zero-length match still moves the search one unit on, so an empty match cannot stall the
      // loop; the next <= start test stops it if it does not advance.
      size_t next = m.Start + std::max<size_t>(m.Length, 1);
      // Never restart inside a surrogate pair.
      if (m.Length == 0 && next < line.size() && (line[next] & 0xFC00) == 0xDC00) ++next;
      if (next <= start) break;
      start = next;
    }
    return;
  }
  for (const auto& word : words_) {
    if (word.empty()) continue;
    // Matches of one word do not overlap, since the search resumes after each whole match: "aa" in
    // "aaa" gives one range. Ranges of different words may overlap and come in word order, not
    // position order.
    size_t p = caseSensitive_ ? line.find(word) : FindIgnoreCase(line, word);
    while (p != std::u16string_view::npos) {
      out.push_back({static_cast<int>(p), static_cast<int>(word.size())});
      const size_t from = p + word.size();
      p = caseSensitive_ ? line.find(word, from) : FindIgnoreCase(line, word, from);
    }
  }
}

bool IsValidPattern(std::u16string_view pattern, bool caseSensitive) {
  RegexOptions options;
  options.Caseless = !caseSensitive;
  auto regex = TRegex::Compile(pattern, options);
  // Only a failed compile makes this false; the trial Find's result is not what decides.
  if (!regex) return false;
  RegexMatch m;
  (void)regex->Find(u"abc", 0, m);
  return true;
}

std::vector<std::u16string> SplitHighlightWords(std::u16string_view value) {
  std::vector<std::u16string> words;
  // Every comma splits and empty words are kept: "a,,b" gives "a", "" and "b", and "a," ends in an
  // empty word.
  if (value.empty()) return words;
  size_t i = 0;
  while (true) {
    const size_t j = value.find(u',', i);
    if (j == std::u16string_view::npos) {
      words.emplace_back(value.substr(i));
      break;
    }
    words.emplace_back(value.substr(i, j - i));
    i = j + 1;
  }
  return words;
}

std::u16string JoinHighlightWords(const std::vector<std::u16string>& words) {
  // The inverse of SplitHighlightWords for words that hold no comma.
  std::u16string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += u',';
    out += words[i];
  }
  return out;
}

TWordSpan WordBeforePosition(std::u16string_view line, int p) {
  // A p of 0 or less, or past the line, gives the default span.
  if (p <= 0 || static_cast<size_t>(p) > line.size()) return {};
  const size_t pos = static_cast<size_t>(p);
  const char16_t ch = line[pos - 1];
  bool (*same)(char16_t) = nullptr;
  // Only runs of ASCII letters or of digits form words; any other unit before p is a word one unit
  // long.
  if (IsAsciiLetter(ch))
    same = IsAsciiLetter;
  else if (IsDigit(ch))
    same = IsDigit;
  if (!same) return {p - 1, 1};
  size_t a = pos - 1;
  while (a > 0 && same(line[a - 1])) --a;
  size_t b = pos;
  while (b < line.size() && same(line[b])) ++b;
  // For example, "ab12" with p 2 gives {0,2}: the run of letters stops at the digit.
  return {static_cast<int>(a), static_cast<int>(b - a)};
}

TTextPos MoveLeft(const TColorStringList& lines, int lineCount, TTextPos from) {
  lineCount = std::min(lineCount, lines.Count());
  // A position outside the counted lines, or with negative X, comes back unchanged.
  if (from.Y < 0 || from.Y >= lineCount || from.X < 0) return from;
  // X past the line end is clamped first, so one step left lands just inside the line.
  const int x = std::min(from.X, LineLength(lines, from.Y));
  if (x >= 1) return {x - 1, from.Y};
  // From column 0 the caret goes to the end of the line above.
  if (from.Y > 0) return {LineLength(lines, from.Y - 1), from.Y - 1};
  return {x, from.Y};
}

TTextPos MoveRight(const TColorStringList& lines, int lineCount, TTextPos from) {
  lineCount = std::min(lineCount, lines.Count());
  if (from.Y < 0 || from.Y >= lineCount || from.X < 0) return from;
  const int len = LineLength(lines, from.Y);
  if (from.X + 1 <= len) return {from.X + 1, from.Y};
  // From a line's end the caret goes to the start of the next counted line; at the end of the last
  // line it stays, clamped to the length.
  if (from.Y < lineCount - 1) return {0, from.Y + 1};
  return {std::min(from.X, len), from.Y};
}

std::vector<TLineSlice> LayoutSlices(int lineCount, int sliceCount) {
  std::vector<TLineSlice> slices;
  if (lineCount <= 0 || sliceCount <= 0) return slices;
  // Nearest integer, halves to the even neighbour.
  const int slice = static_cast<int>(std::nearbyint(static_cast<double>(lineCount) / sliceCount));
  for (int k = 0; k < sliceCount; ++k) {
    TLineSlice s;
    s.First = std::min(k * slice, lineCount);
    s.Last = k == sliceCount - 1 ? lineCount - 1 : std::min((k + 1) * slice, lineCount) - 1;
    slices.push_back(s);
  }
  return slices;
}

namespace {

double Linear(unsigned channel) {
  // Turns an sRGB channel byte into linear light.
  double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(TAlphaColor c) {
  // Relative luminance from the linear channels; the alpha byte is ignored.
  return 0.2126 * Linear((c >> 16) & 0xFF) + 0.7152 * Linear((c >> 8) & 0xFF) + 0.0722 * Linear(c & 0xFF);
}

struct THsl {
  double H = 0, S = 0, L = 0;  // hue in turns
};

THsl ToHsl(TAlphaColor c) {
  double r = ((c >> 16) & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
  double hi = std::max({r, g, b}), lo = std::min({r, g, b});
  THsl out;
  out.L = (hi + lo) / 2;
  double d = hi - lo;
  // Grey has no spread between channels, so it keeps hue and saturation 0. Otherwise the hue comes
  // out in turns within [0, 1).
  if (d <= 0) return out;
  out.S = out.L > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
  if (hi == r) out.H = (g - b) / d + (g < b ? 6 : 0);
  else if (hi == g) out.H = (b - r) / d + 2;
  else out.H = (r - g) / d + 4;
  out.H /= 6;
  return out;
}

TAlphaColor FromHsl(const THsl& c, TAlphaColor alpha) {
  // Wraps the channel's hue offset into [0, 1], then reads it off the piecewise-linear ramp
  // between p and q.
  auto hue = [](double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  double r = c.L, g = c.L, b = c.L;
  if (c.S > 0) {
    double q = c.L < 0.5 ? c.L * (1 + c.S) : c.L + c.S - c.L * c.S;
    double p = 2 * c.L - q;
    r = hue(p, q, c.H + 1.0 / 3);
    g = hue(p, q, c.H);
    b = hue(p, q, c.H - 1.0 / 3);
  }
  // Channels are clamped to [0, 1] and rounded; the alpha byte comes from alpha.
  auto byte = [](double v) { return static_cast<TAlphaColor>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (alpha & 0xFF000000u) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

}  // namespace

double ContrastRatio(TAlphaColor a, TAlphaColor b) {
  double la = Luminance(a), lb = Luminance(b);
  // The ratio runs from 1 for equal luminance to 21 for black on white.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TAlphaColor ReadableColor(TAlphaColor colour, TAlphaColor background, double minRatio) {
  if (ContrastRatio(colour, background) >= minRatio) return colour;
  // Where black and white read equally well: below it, lighter text reads.
  const bool darkBackground = Luminance(background) < 0.179;
  THsl hsl = ToHsl(colour);
  // A colour on the background's side of middle lightness is mirrored across 0.5, keeping hue and
  // saturation. For example, L 0.3 on a dark background becomes 0.7.
  if (darkBackground ? hsl.L < 0.5 : hsl.L > 0.5) hsl.L = 1 - hsl.L;
  // White or black at the end always has the contrast (at least 4.58).
  TAlphaColor out = FromHsl(hsl, colour);
  // Lightness then moves 0.01 per step away from the background until the ratio is met, for at
  // most 100 steps; the input's alpha is kept.
  for (int step = 0; step < 100 && ContrastRatio(out, background) < minRatio; ++step) {
    hsl.L = std::clamp(hsl.L + (darkBackground ? 0.01 : -0.01), 0.0, 1.0);
    out = FromHsl(hsl, colour);
  }
  return out;
}

}  // namespace kestrane
