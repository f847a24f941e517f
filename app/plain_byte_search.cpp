#include "app/plain_byte_search.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/file_pieces.h"
#include "platform/text.h"

namespace kestrane {

// None: no match; Scan: the encoding is known, the pieces are to be searched;
// Probe: some needle's bytes occur, the encoding must be known to tell.
enum class TPlainByteSearch::Verdict : int { None, Hit, Undecided, Scan, Probe };

namespace {

constexpr size_t kUtf8SampleBytes = 524288;
// One read; the first also holds the whole UTF-8 sample and shows whether
// the file goes on after it.
constexpr size_t kPieceBytes = 1u << 20;
static_assert(kPieceBytes > kUtf8SampleBytes);
// Kept before each later piece, so that a double-byte boundary is found by
// looking back within the buffer.
constexpr size_t kLookBackBytes = 4096;

enum Encoding { kUtf8 = 0, kUtf16LE = 1, kUtf16BE = 2, kAnsi = 3 };
using Verdict = TPlainByteSearch::Verdict;

// How common a byte is in text, roughly (higher is commoner): the packed
// search looks for the two rarest bytes of a needle.
int ByteRank(unsigned char b) {
  static const char kLetters[] = "etaoinsrhldcumfpgwybvkxjqz";
  if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);  // ranked as the letter
  if (b >= 'a' && b <= 'z') {
    const char* at = std::strchr(kLetters, b);
    return 250 - static_cast<int>(at - kLetters) * 6;
  }
  if (b == ' ' || b == 0) return 255;
  if (b == '\r' || b == '\n' || b == ',' || b == '.') return 200;
  if (b >= 0x80 && b <= 0xBF) return 180;  // UTF-8 continuation, GBK trail: spread out
  if (b >= 0xE0 && b <= 0xEF) return 215;  // lead of a UTF-8 CJK character: few values
  if (b >= '0' && b <= '9') return 140;
  if (b < 0x20 || b == 0x7F) return 40;
  if (b >= 0xF0) return 90;
  return 120;
}

// A byte string to find: text byte i, or-ed with mask[i], must equal cmp[i];
// the mask is 0x20 where an ASCII letter matches in either case.
struct TNeedle {
  std::string cmp;
  std::string mask;
  bool folded = false;
  size_t r1 = 0, r2 = 0;  // the two rarest positions
};

TNeedle MakeNeedle(const std::string& bytes, const std::vector<bool>& fold) {
  TNeedle n;
  n.cmp = bytes;
  n.mask.assign(bytes.size(), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!fold[i]) continue;
    n.cmp[i] = static_cast<char>(bytes[i] | 0x20);
    n.mask[i] = 0x20;
    n.folded = true;
  }
  std::vector<size_t> order(bytes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return ByteRank(static_cast<unsigned char>(bytes[a])) <
           ByteRank(static_cast<unsigned char>(bytes[b]));
  });
  n.r1 = order[0];
  n.r2 = order.size() > 1 ? order[1] : order[0];
  return n;
}

bool EqualAt(const unsigned char* h, size_t p, const TNeedle& nd) {
  const size_t m = nd.cmp.size();
  const auto* cmp = reinterpret_cast<const unsigned char*>(nd.cmp.data());
  if (!nd.folded) return std::memcmp(h + p, cmp, m) == 0;
  const auto* mask = reinterpret_cast<const unsigned char*>(nd.mask.data());
  for (size_t k = 0; k < m; ++k)
    if ((h[p + k] | mask[k]) != cmp[k]) return false;
  return true;
}

constexpr size_t kNoPlace = ~size_t{0};

// The first place from p on, up to last, where the needle occurs. Many
// places are tried at once: both rare bytes must match before the rest is
// compared.
size_t NextPlace(const unsigned char* h, size_t p, size_t last, const TNeedle& nd) {
  const auto* cmp = reinterpret_cast<const unsigned char*>(nd.cmp.data());
  const auto* mask = reinterpret_cast<const unsigned char*>(nd.mask.data());
  const size_t r1 = nd.r1, r2 = nd.r2;
#if defined(__SSE2__)
  const __m128i c1 = _mm_set1_epi8(static_cast<char>(cmp[r1]));
  const __m128i m1 = _mm_set1_epi8(static_cast<char>(mask[r1]));
  const __m128i c2 = _mm_set1_epi8(static_cast<char>(cmp[r2]));
  const __m128i m2 = _mm_set1_epi8(static_cast<char>(mask[r2]));
  for (; p + 16 <= last + 1; p += 16) {
    __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + p + r1)), m1);
    __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + p + r2)), m2);
    unsigned bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, c1), _mm_cmpeq_epi8(b, c2))));
    while (bits) {
      size_t q = p + static_cast<size_t>(__builtin_ctz(bits));
      bits &= bits - 1;
      if (EqualAt(h, q, nd)) return q;
    }
  }
#endif
  for (; p <= last; ++p)
    if ((h[p + r1] | mask[r1]) == cmp[r1] && EqualAt(h, p, nd)) return p;
  return kNoPlace;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KESTRANE_HAVE_AVX2_SEARCH 1
// The same, thirty-two places at once, on processors that have AVX2.
__attribute__((target("avx2"))) size_t NextPlaceAvx2(const unsigned char* h, size_t p,
                                                     size_t last, const TNeedle& nd) {
  const auto* cmp = reinterpret_cast<const unsigned char*>(nd.cmp.data());
  const auto* mask = reinterpret_cast<const unsigned char*>(nd.mask.data());
  const size_t r1 = nd.r1, r2 = nd.r2;
  const __m256i c1 = _mm256_set1_epi8(static_cast<char>(cmp[r1]));
  const __m256i m1 = _mm256_set1_epi8(static_cast<char>(mask[r1]));
  const __m256i c2 = _mm256_set1_epi8(static_cast<char>(cmp[r2]));
  const __m256i m2 = _mm256_set1_epi8(static_cast<char>(mask[r2]));
  for (; p + 32 <= last + 1; p += 32) {
    __m256i a =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + p + r1)), m1);
    __m256i b =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + p + r2)), m2);
    unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, c1), _mm256_cmpeq_epi8(b, c2))));
    while (bits) {
      size_t q = p + static_cast<size_t>(__builtin_ctz(bits));
      bits &= bits - 1;
      if (EqualAt(h, q, nd)) return q;
    }
  }
  return NextPlace(h, p, last, nd);
}
#endif

// Calls onMatch(position) for each place the needle occurs, in order, until
// it returns something other than Verdict::None.
template <typename F>
Verdict ScanNeedle(const unsigned char* h, size_t n, const TNeedle& nd, F&& onMatch) {
  const size_t m = nd.cmp.size();
  if (m == 0 || m > n) return Verdict::None;
  const size_t last = n - m;  // the last place a match can start
#if defined(KESTRANE_HAVE_AVX2_SEARCH)
  static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  for (size_t p = 0; p <= last; ++p) {
#if defined(KESTRANE_HAVE_AVX2_SEARCH)
    p = avx2 ? NextPlaceAvx2(h, p, last, nd) : NextPlace(h, p, last, nd);
#else
    p = NextPlace(h, p, last, nd);
#endif
    if (p == kNoPlace) break;
    Verdict v = onMatch(p);
    if (v != Verdict::None) return v;
  }
  return Verdict::None;
}

// What the ANSI code page's decoder gives: the byte sequences behind each
// UTF-16 unit, and for a double-byte code page the bytes that end a lead byte's
// character. Built once per code page from the decoder itself.
struct TCodePageTable {
  int codePage = 0;
  bool usable = false;
  bool doubleByte = false;  // lead bytes 81-FE, two bytes at most
  bool trail[256] = {};
  std::unordered_map<char16_t, std::vector<std::string>> sources;
};

std::unique_ptr<TCodePageTable> BuildCodePageTable(int codePage) {
  auto t = std::make_unique<TCodePageTable>();
  t->codePage = codePage;
  auto range = [&](int from, int to) {
    for (int b = from; b <= to; ++b) t->trail[b] = true;
  };
  switch (codePage) {
    case 936:
      t->doubleByte = true;
      range(0x40, 0x7E);
      range(0x80, 0xFE);
      break;
    case 949:
      t->doubleByte = true;
      range(0x41, 0x5A);
      range(0x61, 0x7A);
      range(0x81, 0xFE);
      break;
    // Lead and trail ranges that differ, three- and four-byte sequences,
    // escapes: such files are decoded.
    case 950: case 932: case 54936: case 51932: case 51949: case 50220: case 1361:
    case kCodePageUtf8: case kCodePageUtf16LE: case kCodePageUtf16BE:
      return t;
    default: break;  // one byte per character
  }
  if (t->doubleByte) {
    std::string pairs;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      for (int trail = 0; trail < 256; ++trail)
        if (t->trail[trail]) {
          pairs.push_back(static_cast<char>(lead));
          pairs.push_back(static_cast<char>(trail));
        }
    std::u16string units = DecodeCodePage(pairs, codePage);
    if (units.size() * 2 != pairs.size()) return t;
    for (size_t i = 0; i < units.size(); ++i)
      t->sources[units[i]].push_back(pairs.substr(2 * i, 2));
    // Every other byte stands alone: followed by "A" it gives two units.
    std::string singles;
    for (int b = 0; b < 256; ++b)
      if (b < 0x81 || b > 0xFE) {
        singles.push_back(static_cast<char>(b));
        singles.push_back('A');
      }
    units = DecodeCodePage(singles, codePage);
    if (units.size() != singles.size()) return t;
    for (size_t i = 0; i < units.size(); i += 2) {
      if (units[i + 1] != u'A') return t;
      t->sources[units[i]].push_back(singles.substr(i, 1));
    }
  } else {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::u16string units = DecodeCodePage(all, codePage);
    if (units.size() != all.size()) return t;
    for (size_t i = 0; i < units.size(); ++i) t->sources[units[i]].push_back(all.substr(i, 1));
  }
  t->usable = true;
  return t;
}

const TCodePageTable& CodePageTable(int codePage) {
  static std::mutex lock;
  static std::map<int, std::unique_ptr<TCodePageTable>> tables;
  std::lock_guard guard(lock);
  auto& slot = tables[codePage];
  if (!slot) slot = BuildCodePageTable(codePage);
  return *slot;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsAsciiUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }

// Every code unit the matcher's case mapping turns into each unit of the
// words, in one pass over the table.
std::unordered_map<char16_t, std::u16string> CaseVariants(
    const std::vector<std::u16string>& words) {
  std::vector<bool> wanted(0x10000, false);
  for (const auto& w : words)
    for (char16_t c : w) wanted[c] = true;
  const char16_t* upper = UpperTable();
  std::unordered_map<char16_t, std::u16string> out;
  for (char32_t x = 0; x < 0x10000; ++x)
    if (wanted[upper[x]]) out[upper[x]].push_back(static_cast<char16_t>(x));
  return out;
}

}  // namespace

struct TPlainByteSearch::Plan {
  bool decidable = true;
  std::vector<TNeedle> words;
  // Text characters that fold to a letter of a word; where one occurs the
  // file is decoded.
  std::vector<TNeedle> folding;
  const TCodePageTable* table = nullptr;  // the ANSI code page
  size_t maxLength = 0;
};

TPlainByteSearch::TPlainByteSearch() = default;
TPlainByteSearch::~TPlainByteSearch() = default;

std::unique_ptr<TPlainByteSearch> TPlainByteSearch::Create(const std::vector<std::u16string>& words,
                                                           bool caseSensitive) {
  std::unique_ptr<TPlainByteSearch> s(new TPlainByteSearch());
  for (auto& p : s->plans_) p = std::make_unique<Plan>();
  const TCodePageTable& table = CodePageTable(AnsiCodePage());
  s->plans_[kAnsi]->table = &table;
  if (!table.usable) s->plans_[kAnsi]->decidable = false;
  if (words.empty()) return nullptr;

  std::unordered_map<char16_t, std::u16string> variants;
  if (!caseSensitive) variants = CaseVariants(words);
  // Non-ASCII units that the case mapping turns into a letter of a word: the
  // byte search does not see them.
  std::u16string folding;
  for (const auto& w : words) {
    // Which units may stand in the text for each unit of the word.
    bool ok = !w.empty();
    for (size_t i = 0; i < w.size() && ok; ++i) {
      char16_t c = w[i];
      // Line ends are normalised and U+FFFD stands for broken bytes: the
      // bytes cannot show these.
      if (c == u'\r' || c == u'\n' || c == 0 || c == 0xFFFD || c == 0x1A) ok = false;
      if (IsHigh(c) && !(i + 1 < w.size() && IsLow(w[i + 1]))) ok = false;
      if (IsLow(c) && !(i > 0 && IsHigh(w[i - 1]))) ok = false;
      if (caseSensitive || !ok) continue;
      const std::u16string& v = variants[c];
      std::u16string ascii;
      for (char16_t x : v) {
        if (x < 0x80)
          ascii.push_back(x);
        else if (c < 0x80 && folding.find(x) == std::u16string::npos)
          folding.push_back(x);
      }
      if (c < 0x80) {
        std::u16string expected(1, c);
        if (IsAsciiUpper(c)) expected.push_back(static_cast<char16_t>(c + 32));
        std::sort(expected.begin(), expected.end());
        if (ascii != expected) ok = false;
      } else if (v != std::u16string(1, c)) {
        ok = false;  // a case pair outside ASCII: decoded
      }
    }
    if (!ok) return nullptr;
    auto fold = [&](char16_t c) { return !caseSensitive && IsAsciiUpper(c); };
    // UTF-8 and UTF-16.
    {
      std::string u8;
      std::vector<bool> f8;
      std::string le, be;
      std::vector<bool> fle, fbe;
      for (size_t i = 0; i < w.size(); ++i) {
        char16_t c = w[i];
        char32_t cp = c;
        size_t units = 1;
        if (IsHigh(c)) {
          cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (w[i + 1] - 0xDC00);
          units = 2;
        }
        size_t before = u8.size();
        AppendUtf8(u8, cp);
        f8.resize(u8.size(), false);
        if (fold(c)) f8[before] = true;
        for (size_t k = 0; k < units; ++k) {
          char16_t u = w[i + k];
          le.push_back(static_cast<char>(u & 0xFF));
          le.push_back(static_cast<char>(u >> 8));
          be.push_back(static_cast<char>(u >> 8));
          be.push_back(static_cast<char>(u & 0xFF));
          fle.push_back(fold(u));
          fle.push_back(false);
          fbe.push_back(false);
          fbe.push_back(fold(u));
        }
        i += units - 1;
      }
      s->plans_[kUtf8]->words.push_back(MakeNeedle(u8, f8));
      s->plans_[kUtf16LE]->words.push_back(MakeNeedle(le, fle));
      s->plans_[kUtf16BE]->words.push_back(MakeNeedle(be, fbe));
    }
    // The ANSI code page: each unit must come from exactly one sequence; a
    // unit that no sequence gives never occurs there.
    Plan& ansi = *s->plans_[kAnsi];
    if (!ansi.decidable) continue;
    std::string bytes;
    std::vector<bool> fb;
    bool never = false;
    for (char16_t c : w) {
      auto it = table.sources.find(c);
      if (it == table.sources.end()) {
        never = true;
        break;
      }
      if (it->second.size() != 1) {
        ansi.decidable = false;
        break;
      }
      const std::string& seq = it->second[0];
      if (fold(c)) {
        auto lower = table.sources.find(static_cast<char16_t>(c + 32));
        if (seq != std::string(1, static_cast<char>(c)) || lower == table.sources.end() ||
            lower->second != std::vector<std::string>{std::string(1, static_cast<char>(c + 32))}) {
          ansi.decidable = false;
          break;
        }
      }
      bytes += seq;
      fb.resize(bytes.size(), false);
      if (fold(c)) fb.back() = true;
    }
    if (!ansi.decidable || never) continue;
    ansi.words.push_back(MakeNeedle(bytes, fb));
  }
  for (char16_t x : folding) {
    std::string b8;
    AppendUtf8(b8, x);
    std::string le{static_cast<char>(x & 0xFF), static_cast<char>(x >> 8)};
    std::string be{static_cast<char>(x >> 8), static_cast<char>(x & 0xFF)};
    s->plans_[kUtf8]->folding.push_back(MakeNeedle(b8, std::vector<bool>(b8.size())));
    s->plans_[kUtf16LE]->folding.push_back(MakeNeedle(le, std::vector<bool>(2)));
    s->plans_[kUtf16BE]->folding.push_back(MakeNeedle(be, std::vector<bool>(2)));
    auto it = table.sources.find(x);
    if (it == table.sources.end()) continue;
    for (const auto& seq : it->second)
      s->plans_[kAnsi]->folding.push_back(MakeNeedle(seq, std::vector<bool>(seq.size())));
  }
  bool any = false;
  for (auto& p : s->plans_) {
    any = any || p->decidable;
    for (const auto& n : p->words) p->maxLength = std::max(p->maxLength, n.cmp.size());
    for (const auto& n : p->folding) p->maxLength = std::max(p->maxLength, n.cmp.size());
    s->keepBytes_ = std::max(s->keepBytes_, p->maxLength + kLookBackBytes);
  }
  if (!any) return nullptr;
  // Where UTF-8 and the ANSI code page look for the same word bytes, one
  // probe over the words and both sets of folding characters tells whether
  // a file needs its encoding at all.
  const Plan& u8 = *s->plans_[kUtf8];
  const Plan& ansi = *s->plans_[kAnsi];
  bool same = u8.decidable && ansi.decidable && u8.words.size() == ansi.words.size();
  for (size_t i = 0; same && i < u8.words.size(); ++i)
    same = u8.words[i].cmp == ansi.words[i].cmp && u8.words[i].mask == ansi.words[i].mask;
  if (same) {
    s->probe_ = std::make_unique<Plan>();
    s->probe_->words = u8.words;
    s->probe_->folding = u8.folding;
    s->probe_->folding.insert(s->probe_->folding.end(), ansi.folding.begin(), ansi.folding.end());
  }
  return s;
}

namespace {

struct TPiece {
  const unsigned char* data;
  size_t size;
  size_t from;          // candidates start here; bytes before are context
  uint64_t offset;      // file offset of data[0]
  uint64_t bodyStart;   // file offset where the text starts
};

// The last character start found before a candidate of a double-byte code
// page: candidates come in order, so each byte is looked at once however
// long the run of lead-capable bytes.
struct TBoundary {
  bool known = false;
  size_t start = 0;    // a character starts here...
  size_t checked = 0;  // ...and every byte from it to here is lead-capable
};

bool LeadCapable(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Whether a byte match at pos is a match of the decoded text.
Verdict Confirm(int encoding, const TCodePageTable* table, const TPiece& pc, size_t pos,
                TBoundary& boundary) {
  switch (encoding) {
    case kUtf16LE:
    case kUtf16BE:
      return ((pc.offset + pos - pc.bodyStart) & 1) == 0 ? Verdict::Hit : Verdict::None;
    case kAnsi: {
      if (!table->doubleByte) return Verdict::Hit;
      // A byte outside 81-FE ends a character; the lead-capable bytes after
      // it pair up, all of them being trail bytes too.
      size_t from = boundary.known && boundary.checked <= pos ? boundary.checked : 0;
      size_t q = pos;
      while (q > from && LeadCapable(pc.data[q - 1])) --q;
      if (q == from && boundary.known && boundary.checked <= pos) q = boundary.start;
      boundary = {true, q, pos};
      if (q == 0 && pc.offset != pc.bodyStart) return Verdict::Undecided;
      if (((pos - q) & 1) == 0) return Verdict::Hit;
      // The byte before is a lead: a trail byte joins it; any other byte
      // depends on the decoder's recovery.
      return table->trail[pc.data[pos]] ? Verdict::None : Verdict::Undecided;
    }
    default: return Verdict::Hit;  // UTF-8 resynchronises at every lead byte
  }
}

// With probe, any occurrence of a word's bytes gives Verdict::Probe.
Verdict ScanPiece(int encoding, const TPlainByteSearch::Plan& plan, const TPiece& pc,
                  bool probe = false) {
  const unsigned char* h = pc.data + pc.from;
  const size_t n = pc.size - pc.from;
  for (const auto& nd : plan.words) {
    TBoundary boundary;
    Verdict v = ScanNeedle(h, n, nd, [&](size_t at) {
      return probe ? Verdict::Probe : Confirm(encoding, plan.table, pc, pc.from + at, boundary);
    });
    if (v != Verdict::None) return v;
  }
  for (const auto& nd : plan.folding)
    if (ScanNeedle(h, n, nd, [](size_t) { return Verdict::Undecided; }) != Verdict::None)
      return Verdict::Undecided;
  return Verdict::None;
}

// A byte-order mark as the plain reader takes it; -1 when there is none.
int MarkEncoding(const unsigned char* b, size_t got, uint64_t& bodyStart) {
  bodyStart = 0;
  if (got >= 2 && b[0] == 0xEF && b[1] == 0xBB) {
    if (got >= 3 && b[2] == 0xBF) bodyStart = 3;
    return kUtf8;
  }
  if (got >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    bodyStart = 2;
    return kUtf16BE;
  }
  if (got >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    bodyStart = 2;
    return kUtf16LE;
  }
  return -1;
}

}  // namespace

Verdict TPlainByteSearch::Start(const unsigned char* b, size_t got, bool whole, int& encoding,
                                uint64_t& bodyStart) const {
  encoding = MarkEncoding(b, got, bodyStart);
  if (encoding < 0) {
    // Where UTF-8 and the ANSI code page look for the same bytes, a file that
    // holds none of them needs no UTF-8 check.
    if (whole && probe_ && plans_[kAnsi]->table->codePage == AnsiCodePage()) {
      TPiece pc{b, got, 0, 0, 0};
      if (ScanPiece(kUtf8, *probe_, pc, true) == Verdict::None) return Verdict::None;
    }
    // The plain reader's choice: UTF-8 when the sample is.
    size_t sample = std::min(got, kUtf8SampleBytes);
    std::string_view view(reinterpret_cast<const char*>(b), sample);
    encoding = IsValidUtf8(view, sample < got) ? kUtf8 : kAnsi;
  }
  const Plan& plan = *plans_[encoding];
  if (bodyStart >= got || !plan.decidable) return Verdict::Undecided;  // no text: the hint message
  if (encoding == kAnsi && plan.table->codePage != AnsiCodePage()) return Verdict::Undecided;
  if (plan.words.empty()) return Verdict::None;
  return Verdict::Scan;
}

std::optional<bool> TPlainByteSearch::Match(std::string_view bytes) const {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  int e = 0;
  uint64_t bodyStart = 0;
  Verdict v = Start(b, bytes.size(), true, e, bodyStart);
  if (v == Verdict::Scan) {
    TPiece pc{b, bytes.size(), static_cast<size_t>(bodyStart), 0, bodyStart};
    v = ScanPiece(e, *plans_[e], pc);
  }
  switch (v) {
    case Verdict::Hit: return true;
    case Verdict::None: return false;
    default: return std::nullopt;
  }
}

std::optional<bool> TPlainByteSearch::MatchFile(std::u16string_view path, uint64_t maxBytes,
                                                const CancelToken& cancel) const {
  TFilePieces file;
  if (!file.Open(path, cancel) || file.Size() > maxBytes) return std::nullopt;
  // Each thread keeps its buffer: one piece and the bytes carried before it.
  thread_local std::vector<unsigned char> buffer;
  if (buffer.size() < keepBytes_ + kPieceBytes) buffer.resize(keepBytes_ + kPieceBytes);
  unsigned char* buf = buffer.data();
  long long got = file.Read(buf, kPieceBytes);
  if (got <= 0) return std::nullopt;
  uint64_t total = static_cast<uint64_t>(got);
  bool end = got < static_cast<long long>(kPieceBytes);
  int e = 0;
  uint64_t bodyStart = 0;
  switch (Start(buf, static_cast<size_t>(got), end, e, bodyStart)) {
    case Verdict::None: return false;
    case Verdict::Scan: break;
    default: return std::nullopt;
  }
  const Plan& plan = *plans_[e];
  TPiece pc{buf, static_cast<size_t>(got), static_cast<size_t>(bodyStart), 0, bodyStart};
  while (true) {
    switch (ScanPiece(e, plan, pc)) {
      case Verdict::Hit: return true;
      case Verdict::None: break;
      default: return std::nullopt;
    }
    if (end) return false;
    if (cancel.IsCancelled()) return std::nullopt;
    // The bytes carried on never include a byte-order mark.
    size_t mark = pc.offset < bodyStart ? static_cast<size_t>(bodyStart - pc.offset) : 0;
    size_t usable = pc.size - mark;
    size_t keep = std::min(usable, keepBytes_);
    std::memmove(buf, buf + pc.size - keep, keep);
    pc.offset += pc.size - keep;
    got = file.Read(buf + keep, kPieceBytes);
    if (got < 0) return std::nullopt;
    if (got == 0) return false;
    end = got < static_cast<long long>(kPieceBytes);
    total += static_cast<uint64_t>(got);
    if (total > maxBytes) return std::nullopt;
    pc.size = keep + static_cast<size_t>(got);
    // Places that fitted whole in the last piece were tried there.
    pc.from = keep >= plan.maxLength ? keep - plan.maxLength + 1 : 0;
  }
}

}  // namespace kestrane
