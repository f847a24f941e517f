#include "extract/pdf/pdf_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/keyed_hash.h"
#include "platform/text.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

// MuPDF reports errors with setjmp/longjmp: no object with a destructor is
// created inside fz_try blocks, and every error becomes a code here.

namespace kestrane {

struct PdfCookie::Native {
  fz_cookie cookie{};
};

PdfCookie::PdfCookie() : native_(std::make_unique<Native>()) {}
PdfCookie::~PdfCookie() = default;

void PdfCookie::Abort() { __atomic_store_n(&native_->cookie.abort, 1, __ATOMIC_RELAXED); }
bool PdfCookie::Aborted() const { return __atomic_load_n(&native_->cookie.abort, __ATOMIC_RELAXED) != 0; }

struct PdfTextPageHandle {
  std::u16string text;
};

namespace {

struct AllocState {
  size_t used = 0;
  size_t cap = kPdfLibraryMemoryCap;
};

// Each block carries its size so the total held can be capped.
constexpr size_t kHeader = 16;

void* CappedMalloc(void* user, size_t size) {
  auto* st = static_cast<AllocState*>(user);
  if (size > st->cap - st->used) return nullptr;
  auto* base = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!base) return nullptr;
  std::memcpy(base, &size, sizeof size);
  st->used += size;
  return base + kHeader;
}

void* CappedRealloc(void* user, void* old, size_t size) {
  if (!old) return CappedMalloc(user, size);
  auto* st = static_cast<AllocState*>(user);
  unsigned char* base = static_cast<unsigned char*>(old) - kHeader;
  size_t oldSize;
  std::memcpy(&oldSize, base, sizeof oldSize);
  if (size > oldSize && size - oldSize > st->cap - st->used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(base, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  st->used = st->used - oldSize + size;
  return grown + kHeader;
}

void CappedFree(void* user, void* ptr) {
  if (!ptr) return;
  auto* st = static_cast<AllocState*>(user);
  unsigned char* base = static_cast<unsigned char*>(ptr) - kHeader;
  size_t size;
  std::memcpy(&size, base, sizeof size);
  st->used -= size;
  std::free(base);
}

void Quiet(void*, const char*) {}

int CodeOfCaught(fz_context* ctx) {
  switch (fz_caught(ctx)) {
    case FZ_ERROR_MEMORY: return kPdfErrMemory;
    case FZ_ERROR_ABORT: return kPdfErrAborted;
    default: return kPdfErrFormat;
  }
}

// Collects a page's characters and lays them out as lines: characters
// that share a baseline (and a writing direction) form one line, whatever
// order the content drew them in, read along the baseline (right to left
// for a line of right-to-left script). Lines keep the order in which their
// first character was drawn. A space goes where a gap on the line has none.
//
// A line is ordered by runs, not by single glyphs: glyphs drawn one after
// another with advancing positions stay together, so that text drawn over
// other text (a field's value over its label, a stamp) reads as two
// phrases instead of their letters interleaved. Runs are ordered by where
// they start; one that starts inside the run before it follows that run.
// Glyphs placed one by one from right to left, each beside or over the one
// drawn before it, are one run as well, read by position. A glyph drawn
// back against the one before it (a math accent drawn before its base, a
// subscript before its letter) stays in the run, placed before that glyph,
// unless that puts a word of one baseline inside a word of another (a
// subscript drawn back under a superscript, a fraction's denominator under
// its numerator): then it starts a run of its own, so that each script
// reads whole. A glyph counts once only when drawn again on its own spot,
// or a little above or below it (a shadow): the same character on another
// line of a stacked fraction is a glyph of its own.
struct TextCollector {
  struct Glyph {
    float along;    // position along the writing direction
    float advance;  // length of the advance along it
    float size;
    float across;   // its baseline: the distance across the direction
    uint32_t first, count;  // the glyph's UTF-16 units in chars
    bool startsRun;
    uint8_t stepsBack;  // continues a run drawn from right to left: kBackStep or kBackOver
  };
  // A glyph of a run drawn backwards is placed back from the one before it,
  // or lies over it (a mark, the glyph drawn again).
  static constexpr uint8_t kBackStep = 1, kBackOver = 2;
  struct Line {
    fz_point dir;
    float baseline;  // distance of the baseline across the direction
    float size;
    std::vector<Glyph> glyphs;
    bool backwards = false;  // may hold a run drawn from right to left
  };
  // Lines are laid out and the records dropped every so many glyphs, so a
  // page of millions of characters holds no more than this many at once.
  static constexpr size_t kWindowGlyphs = 65536;

  std::u16string text;
  size_t maxUnits = static_cast<size_t>(-1);
  bool failed = false;
  bool overLimit = false;  // text passed maxUnits: the page run is stopped
  std::u16string chars;
  std::vector<Line> lines;
  std::multimap<float, size_t> byBaseline;
  size_t glyphCount = 0;
  size_t lastLine = 0;
  bool spanStart = true;  // the next glyph opens a text span of the content

  // A broken matrix can give infinities or NaN, which must not reach the
  // sorting and the baseline index.
  static float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
  static float Along(fz_point p, fz_point d) { return Finite(p.x * d.x + p.y * d.y); }
  static float Across(fz_point p, fz_point d) { return Finite(p.y * d.x - p.x * d.y); }

  static bool IsRightToLeft(char16_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
  }
  // Letters of left-to-right scripts (Latin, Greek, Cyrillic, Indic, CJK...);
  // digits, punctuation and symbols count for neither direction.
  static bool IsLeftToRightLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= 0x00C0 && c < 0x0590 && c != 0x00D7 && c != 0x00F7) || (c >= 0x0900 && c < 0x2000) ||
           (c >= 0x3040 && c < 0xD800) || (c >= 0xFF21 && c <= 0xFF5A);
  }

  // The combining mark of a spacing accent glyph, else 0.
  static char16_t CombiningAccent(int c) {
    switch (c) {
      case 0x0060: return 0x0300;  // grave
      case 0x00B4: return 0x0301;  // acute
      case 0x02C6: return 0x0302;  // circumflex
      case 0x02DC: return 0x0303;  // tilde
      case 0x00AF: return 0x0304;  // macron
      case 0x02D8: return 0x0306;  // breve
      case 0x02D9: return 0x0307;  // dot above
      case 0x00A8: return 0x0308;  // dieresis
      case 0x02DA: return 0x030A;  // ring
      case 0x02C7: return 0x030C;  // caron
      case 0x00B8: return 0x0327;  // cedilla
      case 0x02DB: return 0x0328;  // ogonek
      default: return 0;
    }
  }

  void BeginSpan() { spanStart = true; }

  // No exception leaves: the caller is a MuPDF callback. Inlined into the
  // text device's loop over glyphs, its one caller, where a call per glyph
  // costs a few percent of a page's reading.
  [[gnu::always_inline]] void Add(int ucs, fz_point origin, fz_point advance, fz_point dir, float size) noexcept {
    try {
      if (ucs < 0) return;
      if (glyphCount >= kWindowGlyphs) Finish();
      const float s = std::max(Finite(size), 1e-3f);
      const float baseline = Across(origin, dir);
      // The line last added to, else any line on this baseline.
      auto fits = [&](const Line& l) {
        return dir.x * l.dir.x + dir.y * l.dir.y > 0.95f &&
               std::fabs(Across(origin, l.dir) - l.baseline) <= 0.5f * std::max(s, l.size);
      };
      size_t at = lines.size();
      if (lastLine < lines.size() && fits(lines[lastLine])) {
        at = lastLine;
      } else {
        // The nearest of a few lines indexed near this baseline.
        float best = 0;
        int tried = 0;
        for (auto it = byBaseline.lower_bound(baseline - 0.8f * s);
             it != byBaseline.end() && it->first <= baseline + 0.8f * s && tried < 32; ++it, ++tried) {
          const Line& l = lines[it->second];
          const float d = std::fabs(Across(origin, l.dir) - l.baseline);
          if (fits(l) && (at == lines.size() || d < best)) {
            at = it->second;
            best = d;
          }
        }
      }
      if (at == lines.size()) {
        lines.push_back(Line{dir, baseline, s, {}});
        byBaseline.emplace(baseline, at);
      }
      Line& line = lines[at];
      const float along = Along(origin, line.dir);
      const float adv = Along(advance, line.dir);
      // The glyph continues the run of the glyph drawn just before it when
      // it moves on from that glyph's place by no more than a word gap; a
      // new span of the content continues it only without a gap, so pieces
      // drawn apart (digits, then the characters between them) stay apart.
      // After the first glyph of a run, a glyph placed back from it (by any
      // amount) but reaching it turns the run into one drawn backwards; such
      // a run goes on only with glyphs stepping back so, marks, and a glyph
      // drawn again on itself. Later in a run, a glyph other than a space
      // or a mark placed back so from a like glyph by more than a tenth of
      // the size does the same from that glyph on. A lone step back
      // followed by a glyph moving on leaves the run forwards: a small one
      // (kerning, a space drawn before the text) in drawing order, a larger
      // one with the glyph placed before the one it was drawn against.
      bool startsRun = at != lastLine || line.glyphs.empty();
      uint8_t stepsBack = 0;
      // Only compared with another glyph's, where an infinity or NaN from a
      // broken matrix compares as another baseline: not made finite.
      const float across = origin.y * line.dir.x - origin.x * line.dir.y;
      if (!startsRun) {
        Glyph& prev = line.glyphs.back();
        const float gap = along - (prev.along + std::max(prev.advance, 0.0f));
        // An accent and its letter overlap: the glyph starts before the end
        // of the one drawn before it (by more than a rounding, as a glyph
        // usually starts where the last ended).
        if (gap < -0.01f * s && JoinAccent(prev, ucs, along, adv, s)) {
          spanStart = false;
          return;
        }
        const float wordGap = (spanStart ? 0.15f : 0.5f) * std::max(s, prev.size);
        const bool farBack = along < prev.along - 0.1f * s;
        const Glyph here{along, adv, s, across, 0, 0, false, 0};
        // A glyph drawn back never goes inside a word of another baseline
        // (under a superscript's last glyph, or the first line of a
        // fraction): it starts a run of its own.
        auto reaches = [&] {
          return along + std::max(adv, 0.0f) >= prev.along - wordGap &&
                 (SameBaseline(here, prev) || line.glyphs.size() < 2 ||
                  !InOneWord(line.glyphs[line.glyphs.size() - 2], prev));
        };
        if (prev.startsRun | prev.stepsBack) {
          startsRun = farBack || gap > wordGap;
          const bool back = along < prev.along - 0.002f * s;
          const bool mark = (back || prev.stepsBack) && u_charType(ucs) == U_NON_SPACING_MARK;
          const bool twin = (back || prev.stepsBack) && Overprints(prev, here, ucs);
          if (back && !mark && !twin) {
            stepsBack = reaches() ? kBackStep : 0;
            startsRun = !stepsBack;
          } else if (prev.stepsBack && (twin || (mark && !startsRun))) {
            // A mark over the glyph, or the glyph drawn again on itself.
            stepsBack = kBackOver;
          } else if (prev.stepsBack) {
            startsRun = startsRun || !UndoLoneBackStep(line, here, ucs);
          }
        } else if (farBack) {
          const bool against =
              reaches() && Standalone(prev) && Standalone(ucs) && !Overprints(prev, here, ucs);
          stepsBack = against ? kBackStep : 0;
          startsRun = !against;
        } else {
          startsRun = gap > wordGap;
        }
      }
      spanStart = false;
      const auto first = static_cast<uint32_t>(chars.size());
      AppendLetters(ucs);
      line.glyphs.push_back(Glyph{along, adv, s, across, first, static_cast<uint32_t>(chars.size() - first),
                                  startsRun, stepsBack});
      line.backwards |= stepsBack != 0;
      lastLine = at;
      ++glyphCount;
    } catch (...) {
      failed = true;
    }
  }
  // More characters of the glyph just added (one glyph, several letters).
  void AddExtra(int ucs) noexcept {
    try {
      if (ucs < 0 || lastLine >= lines.size() || lines[lastLine].glyphs.empty()) return;
      AppendLetters(ucs);
      Glyph& g = lines[lastLine].glyphs.back();
      g.count = static_cast<uint32_t>(chars.size() - g.first);
    } catch (...) {
      failed = true;
    }
  }

  // Lays out the lines gathered so far and appends them to text.
  void Finish() noexcept {
    try {
      for (Line& line : lines) LayOut(line);
    } catch (...) {
      failed = true;
    }
    lines.clear();
    byBaseline.clear();
    chars.clear();
    glyphCount = 0;
    lastLine = 0;
  }

 private:
  // When the run last added to stepped back once only, the glyph placed
  // back (with the marks over it) stays in the run as drawn forwards: after
  // the glyph it stepped back from when the step is small, before it when
  // the step passes a tenth of the size. When a space or a mark stands on
  // either side of a step that far, or the glyph stepped back from, on
  // another baseline and no accent over the glyph placed back, would come
  // between that glyph and next going on from it in one word (a subscript
  // drawn back under a superscript), the glyph placed back starts a run
  // instead. Visits the glyphs over the last one placed back, each once.
  bool UndoLoneBackStep(Line& line, const Glyph& next, int nextChar) {
    auto& g = line.glyphs;
    size_t i = g.size() - 1;
    while (g[i].stepsBack == kBackOver) --i;
    if (g[i - 1].stepsBack) return false;
    // A twin drawn far enough back to start a run of its own keeps it.
    bool split = false;
    for (size_t k = i; k < g.size(); ++k) {
      g[k].stepsBack = 0;
      split |= g[k].startsRun;
    }
    if (g[i].along >= g[i - 1].along - 0.1f * g[i].size) return true;
    if (split || !Standalone(g[i]) || !Standalone(g[i - 1]) ||
        (!SameBaseline(g[i], g[i - 1]) && !AccentOver(g[i - 1], g[i]) && Adjoins(g[i], next) &&
         Standalone(nextChar))) {
      g[i].startsRun = true;
      return true;
    }
    const bool first = g[i - 1].startsRun;
    g[i - 1].startsRun = false;
    std::rotate(g.begin() + static_cast<std::ptrdiff_t>(i - 1), g.begin() + static_cast<std::ptrdiff_t>(i), g.end());
    g[i - 1].startsRun = first;
    return true;
  }

  // Whether a glyph has a place of its own to keep beside another: not a
  // space, not a mark, which follows its letter in the text wherever it is
  // drawn (an Indic vowel sign left of its consonant).
  static bool Standalone(int ucs) { return !u_isUWhiteSpace(ucs) && !(U_GET_GC_MASK(ucs) & U_GC_M_MASK); }
  bool Standalone(const Glyph& x) const {
    UChar32 c;
    U16_GET(chars.data() + x.first, 0, 0, static_cast<int32_t>(x.count), c);
    return Standalone(c);
  }

  // Whether two glyphs stand on one baseline: a superscript, a subscript
  // or the other line of a stacked fraction stands further apart.
  static bool SameBaseline(const Glyph& a, const Glyph& b) {
    return std::fabs(a.across - b.across) < 0.1f * std::max(a.size, b.size);
  }

  // Whether b lies on a, as a copy of it does: within a tenth of the size
  // along the line and a fifth across it (fake bold, a stamp drawn twice,
  // a shadow, a field's appearance over its label). A script or the other
  // line of a stacked fraction lies further off. A copy placed a fifth off
  // counts whatever the rounding of its place. Nothing else is ever
  // dropped as a copy of another glyph.
  static bool SamePlace(const Glyph& a, const Glyph& b) {
    const float size = std::max(a.size, b.size);
    return std::fabs(a.along - b.along) < 0.1f * size && std::fabs(a.across - b.across) <= 0.201f * size;
  }
  // Whether b, of the one character bChar, is the glyph a drawn again on its spot.
  bool Overprints(const Glyph& a, const Glyph& b, int bChar) const {
    if (a.count != static_cast<uint32_t>(U16_LENGTH(bChar)) || !SamePlace(a, b)) return false;
    UChar32 c;
    U16_GET(chars.data() + a.first, 0, 0, static_cast<int32_t>(a.count), c);
    return c == bChar;
  }

  // Whether b starts on a's baseline where a ends, as the next glyph of a
  // word does.
  static bool Adjoins(const Glyph& a, const Glyph& b) {
    return SameBaseline(a, b) &&
           std::fabs(b.along - (a.along + std::max(a.advance, 0.0f))) <= 0.15f * std::max(a.size, b.size);
  }
  bool InOneWord(const Glyph& a, const Glyph& b) const { return Adjoins(a, b) && Standalone(a) && Standalone(b); }

  // Whether a is an accent (a spacing one or a mark) whose advance lies
  // over that of b, as a math accent over its base: a script is none.
  bool AccentOver(const Glyph& a, const Glyph& b) const {
    UChar32 c;
    U16_GET(chars.data() + a.first, 0, 0, static_cast<int32_t>(a.count), c);
    const float slack = 0.05f * std::max(a.size, b.size);
    return (U_GET_GC_MASK(c) & (U_GC_SK_MASK | U_GC_LM_MASK | U_GC_M_MASK)) &&
           std::min(a.along, a.along + a.advance) >= std::min(b.along, b.along + b.advance) - slack &&
           std::max(a.along, a.along + a.advance) <= std::max(b.along, b.along + b.advance) + slack;
  }

  // Whether the middle of the advance at aAlong lies over the advance at
  // bAlong.
  static bool Over(float aAlong, float aAdvance, float bAlong, float bAdvance) {
    const float middle = aAlong + 0.5f * aAdvance;
    return middle > std::min(bAlong, bAlong + bAdvance) && middle < std::max(bAlong, bAlong + bAdvance);
  }

  // A letter, or a letter that accents have already joined. The circumflex
  // and caron are modifier letters to Unicode, but a spacing accent never
  // carries another.
  bool IsLetterGlyph(const Glyph& x) const {
    const char16_t* p = chars.data() + x.first;
    int32_t i = 0;
    const auto n = static_cast<int32_t>(x.count);
    UChar32 c;
    U16_NEXT(p, i, n, c);
    if (!u_isalpha(c) || CombiningAccent(c)) return false;
    while (i < n) {
      U16_NEXT(p, i, n, c);
      if (u_charType(c) != U_NON_SPACING_MARK) return false;
    }
    return true;
  }

  // Old TeX fonts draw an accented letter as the letter and a spacing
  // accent put over it by a step back, the accent drawn before or after the
  // letter. The two become the letter with its accent, as it is typed, so
  // that the word reads whole. Joins ucs to the glyph drawn just before it
  // when one of them is such an accent lying over the other, a letter.
  bool JoinAccent(Glyph& prev, int ucs, float along, float advance, float s) {
    // A letter takes a few accents; a pile of them on one spot stays apart.
    constexpr uint32_t kMaxUnits = 6;
    if (prev.count > kMaxUnits) return false;
    char16_t mark = CombiningAccent(ucs);
    if (mark) {
      if (!Over(along, advance, prev.along, prev.advance) || !IsLetterGlyph(prev)) return false;
    } else {
      const bool ligature = ucs >= 0xFB00 && ucs <= 0xFB06;
      if (prev.count != 1 || !(mark = CombiningAccent(chars[prev.first])) || ligature || !u_isalpha(ucs) ||
          !Over(prev.along, prev.advance, along, advance))
        return false;
      chars.resize(prev.first);
      AppendCodePoint(chars, static_cast<char32_t>(ucs));
      prev.along = along;
      prev.advance = advance;
      prev.size = s;
    }
    // A dotless i or j under an accent above is the plain letter.
    char16_t& base = chars[prev.first];
    if (mark != 0x0327 && mark != 0x0328 && (base == 0x0131 || base == 0x0237)) base = base == 0x0131 ? u'i' : u'j';
    UChar joined[kMaxUnits + 2];
    std::u16string_view letter(chars.data() + prev.first, chars.size() - prev.first);
    std::copy(letter.begin(), letter.end(), joined);
    joined[letter.size()] = mark;
    UChar composed[kMaxUnits + 2];
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    const int32_t n = U_SUCCESS(status) ? unorm2_normalize(nfc, joined, static_cast<int32_t>(letter.size() + 1),
                                                           composed, kMaxUnits + 2, &status)
                                        : 0;
    chars.resize(prev.first);
    if (U_SUCCESS(status)) chars.append(composed, composed + n);
    else chars.append(joined, joined + letter.size() + 1);
    prev.count = static_cast<uint32_t>(chars.size() - prev.first);
    return true;
  }

  // A ligature glyph (ff, fi, fl, ffi, ffl, st) reads as its letters, so
  // that the words it joins can be found.
  void AppendLetters(int ucs) {
    static constexpr std::u16string_view kLigatures[] = {u"ff",  u"fi", u"fl", u"ffi",
                                                         u"ffl", u"st", u"st"};
    if (ucs >= 0xFB00 && ucs <= 0xFB06) {
      chars.append(kLigatures[ucs - 0xFB00]);
    } else {
      AppendCodePoint(chars, static_cast<char32_t>(ucs < 0x20 || ucs == 0x7F ? ' ' : ucs));
    }
  }

  struct Piece {
    size_t first, count;
    bool space, rightToLeft;
  };

  struct Run {
    uint32_t begin, end;  // its glyphs in the line
    float start;
    bool dropped;
  };

  std::u16string_view CharsOf(const Glyph& x) const { return {chars.data() + x.first, x.count}; }

  // Where a run that starts inside the content laid out so far counts as
  // drawn over it: before the middle of its last glyph.
  static float OverlapLimit(const Glyph& last) { return last.along + 0.5f * last.advance; }

  // The run's characters: its glyphs were added one after another, so
  // their units are contiguous (in drawing order, which a glyph placed
  // before the one it was drawn against no longer follows).
  std::u16string_view RunText(const std::vector<Glyph>& g, const Run& run) const {
    uint32_t from = g[run.begin].first, to = from + g[run.begin].count;
    for (uint32_t i = run.begin + 1; i < run.end; ++i) {
      from = std::min(from, g[i].first);
      to = std::max(to, g[i].first + g[i].count);
    }
    return {chars.data() + from, to - from};
  }

  // Whether run b, of the same characters as run a, lies glyph by glyph on a.
  static bool LiesOn(const std::vector<Glyph>& g, const Run& a, const Run& b) {
    if (a.end - a.begin != b.end - b.begin) return false;
    for (uint32_t k = 0; k < a.end - a.begin; ++k) {
      const Glyph &x = g[a.begin + k], &y = g[b.begin + k];
      if (x.count != y.count || !SamePlace(x, y)) return false;
    }
    return true;
  }

  // A run drawn again on itself (fake bold, fill then stroke as two
  // objects, a stream drawn many times over) counts once: a run that lies
  // glyph by glyph on an earlier run of the same characters is dropped.
  void DropOverstruckRuns(const std::vector<Glyph>& g) {
    // Runs in drawing order, so that the first drawing is the one kept.
    order_.resize(runs_.size());
    for (uint32_t r = 0; r < runs_.size(); ++r) order_[r] = r;
    std::sort(order_.begin(), order_.end(),
              [&](uint32_t a, uint32_t b) { return runs_[a].begin < runs_[b].begin; });
    // The kept runs of each text, a few at most: runs of one text drawn in
    // many places (a column of equal figures) compare with no more.
    constexpr size_t kPlacesPerText = 8;
    // Clearing visits every bucket: after one very long line the table is
    // made anew, so later short lines do not pay for that line's size.
    if (keptByText_.bucket_count() > 4 * runs_.size() + 64) keptByText_ = {};
    else keptByText_.clear();
    for (uint32_t r : order_) {
      Run& run = runs_[r];
      auto& kept = keptByText_[RunText(g, run)];
      for (size_t k = 0; k < kept.size() && !run.dropped; ++k) run.dropped = LiesOn(g, runs_[kept[k]], run);
      if (!run.dropped && kept.size() < kPlacesPerText) kept.push_back(r);
    }
  }

  void LayOut(Line& line) {
    auto& g = line.glyphs;
    runs_.clear();
    for (uint32_t i = 0; i < g.size(); ++i) {
      if (i == 0 || g[i].startsRun) runs_.push_back(Run{i, i + 1, g[i].along, false});
      else runs_.back().end = i + 1;
    }
    if (line.backwards) {
      // A run's glyphs from the one its first step back was drawn against
      // to its end are read by position.
      for (Run& run : runs_) {
        uint32_t i = run.begin;
        while (i < run.end && !g[i].stepsBack) ++i;
        if (i == run.end) continue;
        if (i > run.begin) --i;
        std::stable_sort(g.begin() + i, g.begin() + run.end,
                         [](const Glyph& a, const Glyph& b) { return a.along < b.along; });
        run.start = std::min(run.start, g[i].along);
      }
    }
    if (runs_.size() > 1) {
      std::stable_sort(runs_.begin(), runs_.end(),
                       [](const Run& a, const Run& b) { return a.start < b.start; });
      bool overlap = false;
      float limit = OverlapLimit(g[runs_[0].end - 1]);
      for (size_t r = 1; r < runs_.size() && !overlap; ++r) {
        overlap = runs_[r].start < limit;
        limit = std::max(limit, OverlapLimit(g[runs_[r].end - 1]));
      }
      if (overlap) DropOverstruckRuns(g);
    }
    // The pieces in visual order; a glyph drawn twice on itself within its
    // run counts once.
    auto& pieces = pieces_;
    pieces.clear();
    int strongRtl = 0, strongLtr = 0;
    const Glyph* prev = nullptr;
    float limit = std::numeric_limits<float>::lowest();
    for (const Run& run : runs_) {
      if (run.dropped) continue;
      const bool overlaps = prev && run.start < limit;
      for (uint32_t i = run.begin; i < run.end; ++i) {
        const Glyph& x = g[i];
        const std::u16string_view c = CharsOf(x);
        if (prev) {
          const std::u16string_view pc = CharsOf(*prev);
          if (i > run.begin && pc == c && SamePlace(*prev, x)) continue;
          const float gap = x.along - (prev->along + prev->advance);
          const bool apart = (i == run.begin && overlaps) || gap > 0.15f * std::max(x.size, prev->size);
          if (apart && c != u" " && pc != u" ") pieces.push_back({0, 0, true, false});
        }
        const bool rtl = IsRightToLeft(c[0]);
        strongRtl += rtl;
        strongLtr += IsLeftToRightLetter(c[0]);
        pieces.push_back({x.first, x.count, c == u" ", rtl});
        prev = &x;
      }
      limit = std::max(limit, OverlapLimit(*prev));
    }
    if (strongRtl > strongLtr) {
      // Read right to left; runs of other characters (numbers, Latin words)
      // between right-to-left ones keep their own left-to-right order.
      std::reverse(pieces.begin(), pieces.end());
      size_t i = 0;
      while (i < pieces.size()) {
        if (pieces[i].rightToLeft || pieces[i].space) {
          ++i;
          continue;
        }
        size_t j = i, end = i;
        while (j < pieces.size() && !pieces[j].rightToLeft) {
          if (!pieces[j].space) end = j + 1;
          ++j;
        }
        std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
      }
    }
    if (pieces.empty()) return;
    if (!text.empty()) text.append(u"\r\n");
    for (const Piece& p : pieces) {
      if (p.count == 0) text.push_back(u' ');
      else text.append(chars, p.first, p.count);
    }
  }

  // Kept between lines so that laying out a line allocates nothing new.
  std::vector<Run> runs_;
  std::vector<Piece> pieces_;
  std::vector<uint32_t> order_;
  std::unordered_map<std::u16string_view, std::vector<uint32_t>, TKeyedTextHash> keptByText_;
};

struct TextDevice {
  fz_device super;
  TextCollector* out;
  fz_text* last;  // held so that its address is not reused while we compare
  fz_matrix lastCtm;
};

// Called inside MuPDF: nothing here has a destructor (errors longjmp).
void CollectText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  auto* td = reinterpret_cast<TextDevice*>(dev);
  if (td->out->overLimit) fz_throw(ctx, FZ_ERROR_ABORT, "text limit");
  // The stroke of text just filled, or its clip, lies on it; the same text
  // drawn elsewhere is read again.
  if (text == td->last && std::memcmp(&ctm, &td->lastCtm, sizeof ctm) == 0) return;
  fz_drop_text(ctx, td->last);
  td->last = fz_keep_text(ctx, text);
  td->lastCtm = ctm;
  for (const fz_text_span* span = text->head; span; span = span->next) {
    td->out->BeginSpan();
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& item = span->items[i];
      if (item.gid < 0) {
        td->out->AddExtra(item.ucs);
        continue;
      }
      fz_matrix trm = span->trm;
      trm.e = item.x;
      trm.f = item.y;
      trm = fz_concat(trm, ctm);
      const float adv = fz_advance_glyph(ctx, span->font, item.gid, span->wmode);
      fz_point advance, dir;
      if (span->wmode) {
        advance = fz_transform_vector(fz_make_point(0, -adv), trm);
        dir = fz_normalize_vector(fz_transform_vector(fz_make_point(0, -1), trm));
      } else {
        advance = fz_transform_vector(fz_make_point(adv, 0), trm);
        dir = fz_normalize_vector(fz_make_point(trm.a, trm.b));
      }
      td->out->Add(item.ucs, fz_make_point(trm.e, trm.f), advance, dir, fz_matrix_expansion(trm));
    }
  }
  // Checked as the text grows: a page drawing one stream 100,000 times
  // stops here instead of after gigabytes.
  if (td->out->text.size() + td->out->chars.size() > td->out->maxUnits) {
    td->out->overLimit = true;
    fz_throw(ctx, FZ_ERROR_ABORT, "text limit");
  }
}

void FillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*,
              const float*, float, fz_color_params) {
  CollectText(ctx, dev, text, ctm);
}
void StrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
  CollectText(ctx, dev, text, ctm);
}
void ClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
  CollectText(ctx, dev, text, ctm);
}
void ClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                    fz_matrix ctm, fz_rect) {
  CollectText(ctx, dev, text, ctm);
}
// Invisible text (a scanned page's recognised layer) is searchable too.
void IgnoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  CollectText(ctx, dev, text, ctm);
}
void DropTextDevice(fz_context* ctx, fz_device* dev) {
  auto* td = reinterpret_cast<TextDevice*>(dev);
  fz_drop_text(ctx, td->last);
  td->last = nullptr;
}

fz_device* NewTextDevice(fz_context* ctx, TextCollector* out) {
  auto* td = static_cast<TextDevice*>(static_cast<void*>(fz_new_device_of_size(ctx, sizeof(TextDevice))));
  td->out = out;
  td->last = nullptr;
  td->lastCtm = fz_identity;
  td->super.fill_text = FillText;
  td->super.stroke_text = StrokeText;
  td->super.clip_text = ClipText;
  td->super.clip_stroke_text = ClipStrokeText;
  td->super.ignore_text = IgnoreText;
  td->super.drop_device = DropTextDevice;
  return &td->super;
}

}  // namespace

struct PdfLibrary {
  AllocState alloc;
  fz_alloc_context allocContext{};
  fz_context* ctx = nullptr;
  int lastError = kPdfErrSuccess;
};

PdfLibrary* PdfInitLibrary() {
  auto* library = new (std::nothrow) PdfLibrary;
  if (!library) return nullptr;
  library->allocContext = {&library->alloc, CappedMalloc, CappedRealloc, CappedFree};
  library->ctx = fz_new_context(&library->allocContext, nullptr, FZ_STORE_DEFAULT);
  if (!library->ctx) {
    delete library;
    return nullptr;
  }
  fz_set_warning_callback(library->ctx, Quiet, nullptr);
  fz_set_error_callback(library->ctx, Quiet, nullptr);
  return library;
}

void PdfSetMemoryCap(PdfLibrary* library, size_t bytes) {
  if (library) library->alloc.cap = std::min(bytes, kPdfLibraryMemoryCap);
}

void PdfDestroyLibrary(PdfLibrary* library) {
  if (!library) return;
  fz_drop_context(library->ctx);
  delete library;
}

int PdfGetLastError(PdfLibrary* library) { return library ? library->lastError : kPdfErrUnknown; }

PdfDocumentHandle* PdfLoadMemDocument(PdfLibrary* library, const void* data, size_t size,
                                      const char* password) {
  if (!library) return nullptr;
  fz_context* ctx = library->ctx;
  library->lastError = kPdfErrSuccess;
  fz_stream* stream = nullptr;
  pdf_document* doc = nullptr;
  int failure = kPdfErrSuccess;
  fz_var(stream);
  fz_var(doc);
  fz_var(failure);
  fz_try(ctx) {
    stream = fz_open_memory(ctx, static_cast<const unsigned char*>(data), size);
    doc = pdf_open_document_with_stream(ctx, stream);
    if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, password ? password : "")) {
      failure = kPdfErrPassword;
    } else if (pdf_count_pages(ctx, doc) < 0) {
      failure = kPdfErrFormat;
    }
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }
  fz_catch(ctx) {
    if (failure == kPdfErrSuccess) failure = CodeOfCaught(ctx);
  }
  if (failure != kPdfErrSuccess) {
    if (doc) fz_drop_document(ctx, &doc->super);
    library->lastError = failure;
    return nullptr;
  }
  return reinterpret_cast<PdfDocumentHandle*>(doc);
}

void PdfCloseDocument(PdfLibrary* library, PdfDocumentHandle* document) {
  if (!library || !document) return;
  fz_drop_document(library->ctx, &reinterpret_cast<pdf_document*>(document)->super);
}

int PdfGetPageCount(PdfLibrary* library, PdfDocumentHandle* document) {
  if (!library || !document) return 0;
  fz_context* ctx = library->ctx;
  int count = 0;
  fz_var(count);
  fz_try(ctx) {
    pdf_document* doc = reinterpret_cast<pdf_document*>(document);
    count = fz_count_pages(ctx, &doc->super);
    count = std::min(count, pdf_xref_len(ctx, doc));
  }
  fz_catch(ctx) {
    library->lastError = CodeOfCaught(ctx);
    count = 0;
  }
  return count < 0 ? 0 : count;
}

PdfPageHandle* PdfLoadPage(PdfLibrary* library, PdfDocumentHandle* document, int index) {
  if (!library || !document) return nullptr;
  library->lastError = kPdfErrSuccess;
  fz_context* ctx = library->ctx;
  fz_page* page = nullptr;
  fz_var(page);
  fz_try(ctx) { page = fz_load_page(ctx, &reinterpret_cast<pdf_document*>(document)->super, index); }
  fz_catch(ctx) {
    library->lastError = CodeOfCaught(ctx);
    page = nullptr;
  }
  return reinterpret_cast<PdfPageHandle*>(page);
}

void PdfClosePage(PdfLibrary* library, PdfPageHandle* page) {
  if (!library || !page) return;
  fz_drop_page(library->ctx, reinterpret_cast<fz_page*>(page));
}

namespace {

// The library opens every stream of a page's content array at once, a few
// kilobytes each: an array naming one stream 100,000 times would hold
// hundreds of megabytes before drawing a glyph. Real pages use a handful.
constexpr int kMaxContentStreams = 10000;

bool TooManyContentStreams(fz_context* ctx, fz_page* p) {
  int count = 0;
  fz_var(count);
  fz_try(ctx) {
    pdf_obj* contents = pdf_dict_get(ctx, reinterpret_cast<pdf_page*>(p)->obj, PDF_NAME(Contents));
    if (pdf_is_array(ctx, contents)) count = pdf_array_len(ctx, contents);
  }
  fz_catch(ctx) { count = 0; }
  return count > kMaxContentStreams;
}

// The setjmp part alone, so no object with a destructor lives in its frame.
// Returns 0, or the error code of the caught failure.
int RunTextDevice(fz_context* ctx, fz_page* p, fz_cookie* ck, TextCollector* collector) {
  fz_device* dev = nullptr;
  int error = 0;
  fz_var(dev);
  fz_var(error);
  fz_try(ctx) {
    dev = NewTextDevice(ctx, collector);
    fz_run_page(ctx, p, dev, fz_identity, ck);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) { error = CodeOfCaught(ctx); }
  return error;
}

}  // namespace

PdfTextPageHandle* PdfTextLoadPage(PdfLibrary* library, PdfPageHandle* page, PdfCookie* cookie,
                                   size_t maxUnits) {
  if (!library || !page) return nullptr;
  fz_cookie* ck = cookie ? &cookie->native()->cookie : nullptr;
  if (TooManyContentStreams(library->ctx, reinterpret_cast<fz_page*>(page))) {
    library->lastError = kPdfErrTextLimit;
    return nullptr;
  }
  TextCollector collector;
  collector.maxUnits = maxUnits;
  int error = RunTextDevice(library->ctx, reinterpret_cast<fz_page*>(page), ck, &collector);
  collector.Finish();
  if (collector.overLimit || collector.text.size() > maxUnits) error = kPdfErrTextLimit;
  if (!error && cookie && cookie->Aborted()) error = kPdfErrAborted;
  if (!error && collector.failed) error = kPdfErrMemory;
  if (error) {
    library->lastError = error;
    return nullptr;
  }
  try {
    auto* result = new PdfTextPageHandle;
    result->text = std::move(collector.text);
    return result;
  } catch (...) {
    library->lastError = kPdfErrMemory;
    return nullptr;
  }
}

int PdfTextCountChars(PdfTextPageHandle* textPage) {
  if (!textPage) return -1;
  return static_cast<int>(std::min<size_t>(textPage->text.size(), 0x7FFFFFFF));
}

int PdfTextGetText(PdfTextPageHandle* textPage, int start, int count, char16_t* buffer) {
  if (!textPage || !buffer || start < 0 || count < 0) return 0;
  const size_t size = textPage->text.size();
  if (static_cast<size_t>(start) > size) return 0;
  const size_t n = std::min<size_t>(static_cast<size_t>(count), size - static_cast<size_t>(start));
  std::memcpy(buffer, textPage->text.data() + start, n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<int>(n + 1);
}

void PdfTextClosePage(PdfTextPageHandle* textPage) { delete textPage; }

}  // namespace kestrane
