/*
 * Converts between byte encodings and UTF-16 text, and provides per-unit case mapping,
 * case-insensitive matching and locale collation. UTF-8 decoding and validation rest on
 * Utf8SequenceLength. Encoding to UTF-8 measures with Utf8Length and writes with EncodeUtf8, and
 * the two must agree byte for byte. Other code pages go through ICU converters, kept per thread
 * for decoding and opened per call for encoding. Large decodes run a MiB at a time, so a
 * CancelToken can stop them and ThreadDecodeWork can tally the work. The ANSI code page lives in
 * one process-wide atomic, read from the locale environment on first use unless SetAnsiCodePage
 * pinned it.
 */
#include "platform/text.h"

#include "platform/huge_pages.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/locale_profile.h"

namespace kestrane {

namespace {

// Length of the well-formed UTF-8 sequence at p (1..4), 0 when malformed,
// -1 when the bytes end inside an otherwise well-formed sequence.
int Utf8SequenceLength(const unsigned char* p, size_t avail, char32_t& cp) {
  unsigned char c = p[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  int len;
  char32_t min;
  // Lead bytes C0, C1 and F5 to FF reach the else branch. C0 and C1 could only start overlong
  // forms, and F5 and up would pass U+10FFFF. cp starts with the lead's payload bits, and min is
  // the smallest code point this length may carry.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2; cp = c & 0x1F; min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3; cp = c & 0x0F; min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4; cp = c & 0x07; min = 0x10000;
  } else {
    return 0;
  }
  // Each continuation byte adds six bits. For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC,
  // which is at least min 0x800, so 3 is returned. Running out of bytes before any bad byte
  // appears gives -1, even when the second byte was never seen.
  for (int i = 1; i < len; ++i) {
    if (static_cast<size_t>(i) >= avail) {
      return -1;
    }
    unsigned char b = p[i];
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
    // Reject overlongs and surrogates as early as the second byte allows.
    if (i == 1) {
      if (len == 3 && c == 0xE0 && b < 0xA0) return 0;
      if (len == 3 && c == 0xED && b > 0x9F) return 0;
      if (len == 4 && c == 0xF0 && b < 0x90) return 0;
      if (len == 4 && c == 0xF4 && b > 0x8F) return 0;
    }
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// 0 means not chosen yet. AnsiCodePage fills it on first use, and SetAnsiCodePage overwrites it.
std::atomic<int> g_ansiCodePage{0};

// The first non-empty variable of LC_ALL, LC_CTYPE and LANG decides, in that order. With none set,
// the result is 936, the same as a "C" tag gives.
int CodePageFromEnvironment() {
  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* v : vars) {
    const char* value = std::getenv(v);
    if (value && *value) return AnsiCodePageForLocaleTag(value);
  }
  return 936;
}

// IsKnownCodePage is defined by this switch, so a new case here makes a page known and decodable
// through ICU.
const char* IcuConverterName(int codePage) {
  switch (codePage) {
    case 936: return "windows-936-2000";
    case 950: return "windows-950-2000";
    case 932: return "ibm-943_P15A-2003";
    case 949: return "windows-949-2000";
    case 874: return "windows-874-2000";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000: return "macintosh";
    case 20127: return "US-ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 54936: return "GB18030";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 50220: return "ISO-2022-JP";
    case 1361: return "ibm-1361";
    case 437: return "ibm-437";
    case 850: return "ibm-850";
    case 852: return "ibm-852";
    case 866: return "ibm-866";
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    default: return nullptr;
  }
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// An unlisted code page, or one ICU fails to open, gets windows-1252 instead. nullptr comes back
// only when that also fails; decoding then falls back to Latin-1 and encoding to UTF-8.
ConverterPtr OpenConverter(int codePage) {
  const char* name = IcuConverterName(codePage);
  if (!name) name = "windows-1252";
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr conv(ucnv_open(name, &status));
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    conv.reset(ucnv_open("windows-1252", &status));
    if (U_FAILURE(status)) return nullptr;
  }
  return conv;
}

}  // namespace

// From 0x10000 up, the code point splits into a pair. For U+1F600, 0xF600 remains after
// subtracting 0x10000; its top ten bits 0x3D give D83D and its low ten bits 0x200 give DE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Writes one to four bytes by range. U+20AC gives E2 (E0 | 0x2), 82 (80 | 0x02) and AC (80 |
// 0x2C).
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToU16(std::string_view bytes) {
  // Sized for one unit per byte (never exceeded) and written in place, with
  // eight ASCII bytes at a time: whole documents go through here.
  std::u16string out(bytes.size(), u'\0');
  char16_t* d = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // The word has no byte with its top bit set, so all eight bytes widen unit by unit.
      // Otherwise only the byte at i is handled, and the next round tries the word test again.
      if ((w & 0x8080808080808080ull) == 0) {
        for (int k = 0; k < 8; ++k) d[k] = p[i + k];
        d += 8;
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      *d++ = p[i++];
      continue;
    }
    char32_t cp = 0;
    int len = Utf8SequenceLength(p + i, n - i, cp);
    // A bad or cut sequence gives one U+FFFD for its lead and the continuation bytes after it. C3
    // 28 gives U+FFFD then '(', since 0x28 is not a continuation byte.
    if (len <= 0) {
      *d++ = u'\uFFFD';
      ++i;
      // Skip the continuation bytes of a broken sequence as one replacement.
      while (i < n && (p[i] & 0xC0) == 0x80) ++i;
      continue;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x10000) {
      *d++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *d++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    i += static_cast<size_t>(len);
  }
  // d never passes the n units the string was sized to, so this only shrinks.
  out.resize(static_cast<size_t>(d - out.data()));
  return out;
}

// Unlike Utf8ToU16, each byte of a bad sequence is escaped on its own rather than merged into one
// U+FFFD, so every byte can be restored. Only bytes from 0x80 up can be bad, so escapes fall in
// DC80 to DCFF; for example, 0xFF becomes U+DCFF.
std::u16string DecodeFileName(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return Utf8ToU16(bytes);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    const int len = Utf8SequenceLength(p + i, n - i, cp);
    if (len <= 0) {
      out.push_back(static_cast<char16_t>(0xDC00 + p[i]));
      ++i;
      continue;
    }
    AppendCodePoint(out, cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

bool HasEscapedBytes(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    // A well-formed pair is skipped whole, so its low half is never taken for an escape. A lone
    // high surrogate, or a lone low one below DC80, does not count.
    if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (c >= kEscapedByteFirst && c <= kEscapedByteLast) return true;
  }
  return false;
}

std::string EncodeFileName(std::u16string_view text) {
  // Without escapes, any lone surrogate becomes U+FFFD in the ordinary encoder.
  if (!HasEscapedBytes(text)) return U16ToUtf8(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= kEscapedByteFirst && cp <= kEscapedByteLast) {
      // An escape becomes its raw byte again: U+DCFF minus 0xDC00 gives 0xFF. Other lone
      // surrogates reach AppendUtf8 and become U+FFFD.
      out.push_back(static_cast<char>(cp - 0xDC00));
      continue;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

namespace {

bool IsPairAt(std::u16string_view text, size_t i) {
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

// Four units at once: true when all of them are below 0x80.
bool FourAsciiAt(const char16_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  // Masking each 16-bit lane with FF80 keeps bits 7 to 15, so the word is zero only when every
  // unit is below 0x80, in whatever order the lanes sit. The caller must have four units from p.
  return (word & 0xFF80FF80FF80FF80ull) == 0;
}

}  // namespace

// U16ToUtf8 sizes its string from this count and writes without checks, so each case must match
// EncodeUtf8: 1 byte below 0x80, 2 below 0x800, 4 for a pair (both units), and 3 otherwise.
size_t Utf8Length(std::u16string_view text) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Runs of ASCII, most of a Latin text, are counted four units a step.
    while (i + 4 <= text.size() && FourAsciiAt(text.data() + i)) {
      bytes += 4;
      i += 4;
    }
    // The ASCII run may end exactly at the text's end; text[i] would then read past it.
    if (i == text.size()) break;
    const char16_t c = text[i];
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (IsPairAt(text, i)) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;  // a lone surrogate becomes U+FFFD, also three bytes
    }
  }
  return bytes;
}

namespace {

// Writes text as UTF-8 from o on (room for its bytes is there) and returns
// the end.
char* EncodeUtf8(std::u16string_view text, char* o) {
  for (size_t i = 0; i < text.size(); ++i) {
    // This is the same ASCII skip as in Utf8Length, so the two walk the units identically.
    while (i + 4 <= text.size() && FourAsciiAt(text.data() + i)) {
      for (size_t k = 0; k < 4; ++k) o[k] = static_cast<char>(text[i + k]);
      o += 4;
      i += 4;
    }
    if (i == text.size()) break;
    char32_t cp = text[i];
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
      continue;
    }
    if (IsPairAt(text, i)) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    *o++ = static_cast<char>(0xE0 | (cp >> 12));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

}  // namespace

void U16ToUtf8Slices(std::u16string_view text, size_t sliceUnits, const std::function<void(std::string_view)>& out) {
  // A size of zero would never advance at.
  sliceUnits = std::max<size_t>(sliceUnits, 2);
  // One buffer for every slice, with room for three bytes a unit (a pair's
  // four bytes take two units): no slice is measured first.
  std::string part;
  for (size_t at = 0; at < text.size();) {
    size_t n = std::min(sliceUnits, text.size() - at);
    // A high surrogate ending the slice takes its partner along.
    if (at + n < text.size() && IsPairAt(text, at + n - 1)) ++n;
    // The buffer only grows and every view handed to out points into it, so out must copy what it
    // keeps before the next slice overwrites it.
    if (part.size() < 3 * n) part.resize(3 * n);
    // For example, with a slice of 4, D83D at index 3 and DE00 at 4, n becomes 5 and the pair is
    // written as four bytes.
    const char* end = EncodeUtf8(text.substr(at, n), part.data());
    out(std::string_view(part.data(), static_cast<size_t>(end - part.data())));
    at += n;
  }
}

std::string U16ToUtf8(std::u16string_view text) {
  // Two passes: the exact length first, so a text of many megabytes is
  // allocated once instead of growing (CJK text takes three bytes a unit).
  const size_t bytes = Utf8Length(text);
  std::string out;
  out.reserve(bytes);
  AdviseHugePages(out.data(), out.capacity());
  out.resize(bytes);
  // The writes end exactly at bytes only while EncodeUtf8 and Utf8Length agree; the returned end
  // is not checked.
  EncodeUtf8(text, out.data());
  return out;
}

std::u16string Latin1ToU16(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

bool IsKnownCodePage(int codePage) { return IcuConverterName(codePage) != nullptr; }

std::u16string DecodeCodePage(std::string_view bytes, int codePage) {
  std::u16string out;
  DecodeCodePageInto(bytes, codePage, out);
  return out;
}

// Each thread gets its own tally on first use; CountDecodeWork adds only to the calling thread's
// tally.
DecodeWorkTally& ThreadDecodeWork() {
  thread_local DecodeWorkTally tally;
  return tally;
}

namespace {

void CountDecodeWork(size_t units) { ThreadDecodeWork().Add(units); }

}  // namespace

void DecodeCodePageInto(std::string_view bytes, int codePage, std::u16string& out,
                        const CancelToken& cancel) {
  // Cleared first, so empty input leaves out empty while its capacity is kept.
  out.clear();
  if (bytes.empty()) return;
  // A MiB of bytes at a time, the token looked at in between; a cancelled
  // decode leaves out empty.
  constexpr size_t kStride = size_t{1} << 20;
  auto cancelled = [&] {
    if (!cancel.IsCancelled()) return false;
    out.clear();
    return true;
  };
  if (codePage == kCodePageUtf8) {
    // A MiB or less, or a token that can never be cancelled, is decoded in one call, skipping the
    // boundary work below.
    if (bytes.size() <= kStride || !cancel.CanBeCancelled()) {
      out = Utf8ToU16(bytes);
      return;
    }
    // A piece ends before a byte that begins a character, or inside a run of
    // continuation bytes longer than a character's tail: the whole decode
    // gives one U+FFFD for such a run, and its rest is dropped a piece at a time.
    const size_t n = bytes.size();
    // tail is false past the end, so extending a piece stops at n.
    auto tail = [&](size_t at) { return at < n && (bytes[at] & 0xC0) == 0x80; };
    bool dropping = false;
    for (size_t at = 0; at < n;) {
      if (cancelled()) return;
      size_t to = std::min(n, at + kStride);
      // Dropping skips only continuation bytes left from a run begun in an earlier piece. A run
      // that fills this piece keeps dropping on for the next.
      if (dropping) {
        size_t k = at;
        while (k < to && tail(k)) ++k;
        dropping = k == to;
        CountDecodeWork(k - at);
        at = k;
        continue;
      }
      while (tail(to) && !(tail(to - 1) && tail(to - 2) && tail(to - 3) && tail(to - 4))) ++to;
      out += Utf8ToU16(bytes.substr(at, to - at));
      CountDecodeWork(to - at);
      // Such a run belongs to a bad sequence that Utf8ToU16 already replaced, so its remaining
      // bytes give no further U+FFFD.
      dropping = tail(to);
      at = to;
    }
    return;
  }
  if (codePage == kCodePageUtf16LE || codePage == kCodePageUtf16BE) {
    // Each unit is built from two bytes in the chosen order. A last odd byte becomes one U+FFFD,
    // and the reserve leaves room for it.
    const size_t units = bytes.size() / 2;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    out.reserve(units + 1);
    for (size_t at = 0; at < units;) {
      if (cancelled()) return;
      const size_t to = std::min(units, at + kStride);
      out.resize(to);
      for (size_t i = at; i < to; ++i) {
        out[i] = codePage == kCodePageUtf16LE
                     ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8))
                     : static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
      }
      CountDecodeWork(2 * (to - at));
      at = to;
    }
    if (bytes.size() % 2) out.push_back(u'\uFFFD');
    return;
  }
  // Latin-1 needs no converter and runs in one pass without cancellation checks.
  if (codePage == kCodePageLatin1) {
    out = Latin1ToU16(bytes);
    return;
  }
  // Converters are kept per thread and code page: opening one takes ICU's
  // global lock.
  struct Cache {
    int codePage = 0;
    ConverterPtr conv;
  };
  thread_local Cache cache;
  // A different code page from this thread's last call replaces the cached converter, so
  // alternating pages reopen every time. With the substitute callback, bytes the page cannot map
  // give a substitution character instead of an error.
  if (!cache.conv || cache.codePage != codePage) {
    cache.conv = OpenConverter(codePage);
    cache.codePage = codePage;
    if (cache.conv) {
      UErrorCode st = U_ZERO_ERROR;
      ucnv_setToUCallBack(cache.conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                          nullptr, &st);
    }
  }
  // Reached only when even windows-1252 failed to open.
  if (!cache.conv) {
    out = Latin1ToU16(bytes);
    return;
  }
  // Drops state an earlier call on this thread left behind, such as a partial character from a
  // cancelled or failed decode.
  ucnv_reset(cache.conv.get());
  UErrorCode status = U_ZERO_ERROR;
  const char* src = bytes.data();
  const char* srcEnd = src + bytes.size();
  // The converter keeps a character cut at a piece's end for the next, so
  // the pieces decode as the whole. A byte gives at most one unit in nearly
  // every code page: the text is reserved so (untouched pages cost nothing)
  // and sized a piece ahead, growing only for a page that gives more.
  out.reserve(bytes.size() + 16);
  size_t written = 0;
  while (src < srcEnd) {
    if (cancelled()) {
      ucnv_reset(cache.conv.get());
      return;
    }
    const char* pieceEnd = src + std::min<size_t>(static_cast<size_t>(srcEnd - src), kStride);
    // On the last piece ICU flushes, so an incomplete character at the very end is substituted
    // rather than held.
    const bool last = pieceEnd == srcEnd;
    CountDecodeWork(static_cast<size_t>(pieceEnd - src));
    // On U_BUFFER_OVERFLOW_ERROR, ICU has already advanced src and dst. The loop then grows out by
    // the bytes still left plus 16 and goes on. base is read again after each resize, since resize
    // may move the storage.
    do {
      status = U_ZERO_ERROR;
      out.resize(written + static_cast<size_t>(pieceEnd - src) + 16);
      UChar* base = reinterpret_cast<UChar*>(out.data());
      UChar* dst = base + written;
      ucnv_toUnicode(cache.conv.get(), &dst, base + out.size(), &src, pieceEnd, nullptr, last, &status);
      written = static_cast<size_t>(dst - base);
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    // Any other error throws away the partial result and decodes the whole input as Latin-1.
    if (U_FAILURE(status)) {
      ucnv_reset(cache.conv.get());
      out = Latin1ToU16(bytes);
      return;
    }
  }
  out.resize(written);
}

std::string EncodeCodePage(std::u16string_view text, int codePage) {
  // UTF-8 and UTF-16LE are written directly. UTF-16BE and every other page go through a converter
  // opened for this call only.
  if (text.empty()) return {};
  if (codePage == kCodePageUtf8) return U16ToUtf8(text);
  if (codePage == kCodePageUtf16LE) {
    std::string out;
    for (char16_t c : text) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  }
  ConverterPtr conv = OpenConverter(codePage);
  // Reached only when even windows-1252 failed to open.
  if (!conv) return U16ToUtf8(text);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), "?", 1, &status);
  status = U_ZERO_ERROR;
  // Four bytes a unit plus 16 is all the room the single flushing call gets. Any failure, running
  // out of room included, gives an empty string.
  std::string out(text.size() * 4 + 16, '\0');
  const UChar* src = reinterpret_cast<const UChar*>(text.data());
  const UChar* srcEnd = src + text.size();
  char* dst = out.data();
  ucnv_fromUnicode(conv.get(), &dst, out.data() + out.size(), &src, srcEnd, nullptr, true,
                   &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(dst - out.data()));
  return out;
}

int AnsiCodePageForLocaleTag(std::string_view tag) {
  auto starts = [&](std::string_view p) { return tag.substr(0, p.size()) == p; };
  // Checks run in order. C and POSIX tags, with or without a suffix, give 936, and the regional
  // Chinese tags come before the bare zh.
  if (tag.empty() || tag == "C" || tag == "POSIX" || starts("C.") || starts("POSIX.")) return 936;
  if (starts("zh_CN") || starts("zh_SG")) return 936;
  if (starts("zh_TW") || starts("zh_HK") || starts("zh_MO")) return 950;
  if (starts("zh")) return 936;
  // The language is the text before the first '_', '.' or '@', so an encoding suffix plays no
  // part. "ru_RU.UTF-8" gives 1251, "ja_JP" gives 932, and "en_US" falls through to 1252.
  std::string lang(tag.substr(0, tag.find_first_of("_.@")));
  if (lang == "ja") return 932;
  if (lang == "ko") return 949;
  if (lang == "ru" || lang == "uk" || lang == "be" || lang == "bg" || lang == "sr") return 1251;
  if (lang == "el") return 1253;
  if (lang == "tr") return 1254;
  if (lang == "he") return 1255;
  if (lang == "ar" || lang == "fa") return 1256;
  if (lang == "th") return 874;
  if (lang == "vi") return 1258;
  if (lang == "pl" || lang == "cs" || lang == "sk" || lang == "hu" || lang == "ro" ||
      lang == "hr" || lang == "sl")
    return 1250;
  if (lang == "lt" || lang == "lv" || lang == "et") return 1257;
  return 1252;
}

int AnsiCodePage() {
  int cp = g_ansiCodePage.load(std::memory_order_relaxed);
  // A stored 0 reads as unset, so after SetAnsiCodePage(0) the next call reads the environment
  // again.
  if (cp == 0) {
    cp = CodePageFromEnvironment();
    g_ansiCodePage.store(cp, std::memory_order_relaxed);
  }
  return cp;
}

void SetAnsiCodePage(int codePage) { g_ansiCodePage.store(codePage, std::memory_order_relaxed); }

namespace {

// True when any byte of the 8-byte word is CR or LF (or has its top bit set).
inline bool NeedsSlowPath(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // XOR with b turns each matching byte into zero. (x - kOnes) & ~x & kHigh is nonzero exactly
  // when some byte of x is zero: a '\n' byte gives 00, which borrows to FF and keeps its top bit
  // under ~x.
  auto hasByte = [&](uint64_t b) {
    uint64_t x = w ^ (kOnes * b);
    return (x - kOnes) & ~x & kHigh;
  };
  return (w & kHigh) || hasByte(0x0A) || hasByte(0x0D);
}

}  // namespace

bool DecodeUtf8Lines(std::string_view bytes, size_t validateBytes, std::u16string& out,
                     const CancelToken& cancel) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // A MiB of bytes at a time: the token is looked at in between, and the
  // text is sized (and zeroed) only ahead of the decoding.
  constexpr size_t kStride = size_t{1} << 20;
  auto cancelled = [&] {
    if (!cancel.IsCancelled()) return false;
    std::u16string().swap(out);
    return true;
  };
  // At most one unit per byte, two per line-end byte, and a last CR LF:
  // room for exactly so much, so a large file's text is not held twice over.
  size_t room = n + 2;
  for (size_t at = 0; at < n; at += kStride) {
    if (cancelled()) return true;
    const auto* end = p + std::min(n, at + kStride);
    CountDecodeWork(static_cast<size_t>(end - (p + at)));
    // Counting CR and LF apart overestimates a CR LF pair (two bytes, two units), which only
    // leaves spare room.
    room += static_cast<size_t>(std::count(p + at, end, '\n') + std::count(p + at, end, '\r'));
  }
  out.clear();
  out.reserve(room);
  // Each step of kStride bytes (and the one of at most 8 that crosses it)
  // writes at most two units a byte; within the room nothing moves.
  auto sizeAhead = [&](size_t used) { out.resize(std::min(room, used + 2 * kStride + 32)); };
  sizeAhead(0);
  char16_t* d = out.data();
  size_t i = 0;
  // lineOpen says units were written since the last line end. It decides the trailing CR LF, so
  // empty input stays empty.
  bool lineOpen = false;
  size_t nextCheck = kStride;
  CountDecodeWork(std::min(n, kStride));
  while (i < n) {
    // The check comes once i has passed nextCheck, so an 8-byte step may cross it by up to 7
    // bytes.
    if (i >= nextCheck) {
      if (cancelled()) return true;
      sizeAhead(static_cast<size_t>(d - out.data()));
      nextCheck = i + kStride;
      CountDecodeWork(std::min(n, nextCheck) - i);
    }
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (!NeedsSlowPath(w)) {
        for (int k = 0; k < 8; ++k) d[k] = p[i + k];
        d += 8;
        i += 8;
        lineOpen = true;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c == '\r' || c == '\n') {
      *d++ = u'\r';
      *d++ = u'\n';
      // CR LF is consumed as one line end, and a lone CR or LF is one too. "a\r\rb" becomes a, CR
      // LF, CR LF, b, CR LF.
      i += (c == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
      lineOpen = false;
      continue;
    }
    lineOpen = true;
    if (c < 0x80) {
      *d++ = c;
      ++i;
      continue;
    }
    char32_t cp = 0;
    int len = Utf8SequenceLength(p + i, n - i, cp);
    if (len <= 0) {
      // Inside the sample, a bad sequence fails the whole decode. For example, take validateBytes
      // 4096 with E2 82 at 4094 and 4095 and 0x41 at 4096. The full view says malformed, the
      // two-byte sample view says cut, and bytes go on, so the sequence is forgiven and becomes
      // U+FFFD.
      if (i < validateBytes) {
        // Only a sequence cut by the sample limit (with more bytes after it)
        // is forgiven inside the sample.
        size_t inSample = std::min(n, validateBytes) - i;
        char32_t tmp = 0;
        bool cutBySampleLimit =
            n > validateBytes && inSample < 4 && Utf8SequenceLength(p + i, inSample, tmp) == -1;
        if (!cutBySampleLimit) return false;
      }
      *d++ = u'\uFFFD';
      ++i;
      while (i < n && (p[i] & 0xC0) == 0x80) ++i;
      continue;
    }
    // Utf8SequenceLength yields neither surrogates nor values above 0x10FFFF, so no clamp is
    // needed.
    if (cp < 0x10000) {
      *d++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *d++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    i += static_cast<size_t>(len);
  }
  if (lineOpen) {
    *d++ = u'\r';
    *d++ = u'\n';
  }
  out.resize(static_cast<size_t>(d - out.data()));
  return true;
}

void NormalizeLinesInto(std::u16string_view text, std::u16string& out, const CancelToken& cancel) {
  // A MiB of units at a time, the token looked at in between.
  constexpr size_t kStride = size_t{1} << 20;
  size_t breaks = 0;
  for (size_t at = 0; at < text.size(); at += kStride) {
    if (cancel.IsCancelled()) {
      out.clear();
      return;
    }
    const auto piece = text.substr(at, kStride);
    CountDecodeWork(piece.size());
    breaks += static_cast<size_t>(std::count(piece.begin(), piece.end(), u'\n') +
                                  std::count(piece.begin(), piece.end(), u'\r'));
  }
  // Old contents of out are overwritten, not cleared. d stays valid because out is not resized
  // again until the end.
  out.resize(text.size() + breaks + 2);
  char16_t* d = out.data();
  const char16_t* s = text.data();
  const char16_t* e = s + text.size();
  const char16_t* nextLook = s;
  bool lineOpen = false;
  while (s < e) {
    if (s >= nextLook) {
      if (cancel.IsCancelled()) {
        out.clear();
        return;
      }
      nextLook = s + kStride;
      CountDecodeWork(static_cast<size_t>(std::min(e, nextLook) - s));
    }
    // Four units at a time while none can be a line end (all above 13).
    if (e - s >= 4) {
      uint64_t w;
      std::memcpy(&w, s, 8);
      constexpr uint64_t kLanes = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
      // The test flags any unit below 14, so tabs and other low controls also take the one-unit
      // path and are copied unchanged. ~w drops lanes of 0x8000 and up, and those cannot borrow.
      // The 8-byte copy moves four units.
      if (((w - kLanes * 14) & ~w & kHigh) == 0) {
        std::memcpy(d, s, 8);
        d += 4;
        s += 4;
        lineOpen = true;
        continue;
      }
    }
    char16_t c = *s++;
    if (c > u'\r' || (c != u'\r' && c != u'\n')) {
      *d++ = c;
      lineOpen = true;
      continue;
    }
    *d++ = u'\r';
    *d++ = u'\n';
    if (c == u'\r' && s < e && *s == u'\n') ++s;
    lineOpen = false;
  }
  if (lineOpen) {
    *d++ = u'\r';
    *d++ = u'\n';
  }
  out.resize(static_cast<size_t>(d - out.data()));
}

bool IsValidUtf8(std::string_view bytes, bool allowTruncatedTail) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  while (i < n) {
    // Runs of ASCII sixteen bytes at a time, and the common two- and
    // three-byte forms without the general checks.
    if (i + 16 <= n) {
      uint64_t a, b;
      std::memcpy(&a, p + i, 8);
      std::memcpy(&b, p + i + 8, 8);
      a &= 0x8080808080808080ull;
      b &= 0x8080808080808080ull;
      if ((a | b) == 0) {
        i += 16;
        continue;
      }
      // countr_zero of the masked word divided by 8 counts the ASCII bytes before the first high
      // one. For example, a mask of 0x800000 gives 23 / 8 = 2, and i lands on that byte.
      i += a ? std::countr_zero(a) / 8 : 8 + std::countr_zero(b) / 8;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    // Both fast forms read p[i+2]. Leads E0 and ED are left to Utf8SequenceLength, since their
    // second byte needs the overlong and surrogate range checks.
    if (i + 3 <= n) {
      unsigned char c = p[i];
      bool cont1 = (p[i + 1] & 0xC0) == 0x80, cont2 = (p[i + 2] & 0xC0) == 0x80;
      if (c >= 0xC2 && c <= 0xDF && cont1) {
        i += 2;
        continue;
      }
      if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) && cont1 && cont2) {
        i += 3;
        continue;
      }
    }
    char32_t cp;
    int len = Utf8SequenceLength(p + i, n - i, cp);
    // -1 only arises at the very end of the bytes.
    if (len == -1) return allowTruncatedTail;
    if (len == 0) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

std::u16string DecodeOwnFile(std::string_view bytes) {
  // After a byte order mark the rest is decoded as UTF-8 without validation; bad bytes there
  // become U+FFFD.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    return Utf8ToU16(bytes.substr(3));
  if (IsValidUtf8(bytes)) return Utf8ToU16(bytes);
  // Empty input counts as valid UTF-8 and gives empty text.
  return DecodeCodePage(bytes, AnsiCodePage());
}

const char16_t* UpperTable() {
  // Built once, on first use, by a function-local static whose initialization the language makes
  // thread-safe; it takes 128 KiB. Surrogate units map to themselves, and a code point whose
  // uppercase lies beyond U+FFFF keeps its own unit, so length never changes.
  static const std::unique_ptr<char16_t[]> table = [] {
    std::unique_ptr<char16_t[]> t(new char16_t[65536]);
    for (uint32_t c = 0; c < 65536; ++c) {
      UChar32 u = (c >= 0xD800 && c <= 0xDFFF) ? static_cast<UChar32>(c) : u_toupper(static_cast<UChar32>(c));
      t[c] = u <= 0xFFFF ? static_cast<char16_t>(u) : static_cast<char16_t>(c);
    }
    return t;
  }();
  return table.get();
}

char16_t UpperChar(char16_t c) {
  // ASCII letters are shifted by 32, which is what the table holds for them too.
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return UpperTable()[c];
}

char16_t LowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  // No table here: each non-ASCII unit calls u_tolower, with the same rules for surrogates and
  // results beyond U+FFFF as UpperTable.
  UChar32 u = u_tolower(c);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string out(text);
  const char16_t* upper = UpperTable();
  for (auto& c : out) c = upper[c];
  return out;
}

std::u16string LowerCase(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = LowerChar(c);
  return out;
}

std::u16string AsciiLowerCase(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

std::u16string AsciiUpperCase(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix) {
  // An empty prefix always matches; a prefix longer than text never does.
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

int CompareTextLocale(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  // One collator per thread: ucol objects are not safe to share.
  struct Collators {
    UCollator* exact = nullptr;
    UCollator* caseless = nullptr;
    std::u16string name;
    ~Collators() {
      if (exact) ucol_close(exact);
      if (caseless) ucol_close(caseless);
    }
  };
  thread_local Collators c;
  const std::u16string& name = CurrentLocaleProfile().Name;
  // A change of profile name closes both collators and opens them again. So does a failed earlier
  // open, which left exact null.
  if (!c.exact || c.name != name) {
    if (c.exact) ucol_close(c.exact);
    if (c.caseless) ucol_close(c.caseless);
    // ICU locale ids use '_', so "de-DE" becomes "de_DE". An empty name opens the root collation.
    std::string loc = U16ToUtf8(name);
    for (auto& ch : loc)
      if (ch == '-') ch = '_';
    UErrorCode st = U_ZERO_ERROR;
    c.exact = ucol_open(loc.empty() ? "" : loc.c_str(), &st);
    st = U_ZERO_ERROR;
    c.caseless = ucol_open(loc.empty() ? "" : loc.c_str(), &st);
    if (c.caseless) {
      st = U_ZERO_ERROR;
      // Secondary strength ignores case differences but still tells accents apart.
      ucol_setStrength(c.caseless, UCOL_SECONDARY);
    }
    c.name = name;
  }
  UCollator* coll = ignoreCase ? c.caseless : c.exact;
  // Without a collator, the comparison falls back to code-unit order, with case, even when
  // ignoreCase is set.
  if (!coll) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  UCollationResult r =
      ucol_strcoll(coll, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                   reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

size_t FindIgnoreCase(std::u16string_view text, std::u16string_view what, size_t from) {
  if (what.empty() || what.size() > text.size()) return std::u16string_view::npos;
  // what is uppercased once, and each text unit is mapped as it is compared. An empty what gives
  // npos, not from. FindIgnoreCase(u"Hello", u"LL") gives 2.
  std::u16string w = UpperCase(what);
  for (size_t i = from; i + w.size() <= text.size(); ++i) {
    if (UpperChar(text[i]) != w[0]) continue;
    size_t k = 1;
    while (k < w.size() && UpperChar(text[i + k]) == w[k]) ++k;
    if (k == w.size()) return i;
  }
  return std::u16string_view::npos;
}

std::u16string Trim(std::u16string_view text) {
  // Every unit up to U+0020 counts as blank; other Unicode spaces stay. All-blank text gives an
  // empty string.
  size_t b = 0, e = text.size();
  while (b < e && text[b] <= u' ') ++b;
  while (e > b && text[e - 1] <= u' ') --e;
  return std::u16string(text.substr(b, e - b));
}

std::u16string ToU16(std::string_view s) { return Utf8ToU16(s); }

// For example, -42 gives "-42".
std::u16string IntToU16(long long value) { return ToU16(std::to_string(value)); }

}  // namespace kestrane
