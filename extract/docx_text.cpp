#include "extract/docx_text.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extract/entity_refs.h"
#include "extract/getters.h"
#include "extract/result_messages.h"
#include "platform/text.h"

namespace kestrane {

namespace {

constexpr size_t kDocxBlockBytes = size_t{1} << 20;

struct NamedEntity {
  std::string_view Name;
  char32_t Value;
};

// nbsp is read as a plain space so that words around it stay searchable.
constexpr NamedEntity kXmlEntities[] = {
    {"amp", U'&'},   {"apos", U'\''},  {"divide", U'\u00F7'}, {"gt", U'>'},
    {"lt", U'<'},    {"nbsp", U' '},   {"quot", U'"'},        {"times", U'\u00D7'},
};

template <typename Char>
bool SameName(const Char* body, size_t length, std::string_view name) {
  if (length != name.size()) return false;
  for (size_t i = 0; i < length; ++i)
    if (static_cast<char32_t>(body[i]) != static_cast<unsigned char>(name[i])) return false;
  return true;
}

template <typename Char>
std::basic_string<Char> DecodeEntities(std::basic_string_view<Char> s) {
  std::basic_string<Char> out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const size_t amp = s.find(Char('&'), i);
    if (amp == s.npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    size_t end = amp + 1;
    while (end < n && end - amp - 1 <= refs::kMaxRefLength && s[end] != Char(';') && s[end] != Char('&'))
      ++end;
    bool decoded = false;
    if (end < n && s[end] == Char(';')) {
      const Char* body = s.data() + amp + 1;
      const size_t length = end - amp - 1;
      if (length > 1 && body[0] == Char('#')) {
        const int32_t cp = refs::NumericRefValue(body + 1, length - 1);
        if (cp > 0) {
          refs::AppendCodePoint(out, static_cast<uint32_t>(cp));
          decoded = true;
        }
      } else {
        for (const auto& e : kXmlEntities) {
          if (SameName(body, length, e.Name)) {
            refs::AppendCodePoint(out, e.Value);
            decoded = true;
            break;
          }
        }
      }
    }
    if (decoded) {
      i = end + 1;
    } else {
      out += Char('&');
      i = amp + 1;
    }
  }
  return out;
}

// Substring search that tests 16 positions at a time by the needle's first
// and last bytes: XML has a "<" every few bytes, so find()'s memchr on the
// first byte alone stops far too often.
size_t FastFind(std::string_view x, std::string_view needle, size_t from) {
  const size_t k = needle.size();
  if (from > x.size() || x.size() - from < k) return x.npos;
#if defined(__SSE2__)
  if (k >= 2) {
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[k - 1]);
    size_t i = from;
    for (; i + k - 1 + 16 <= x.size(); i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.data() + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.data() + i + k - 1));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
        if (std::memcmp(x.data() + i + bit + 1, needle.data() + 1, k - 2) == 0) return i + bit;
        mask &= mask - 1;
      }
    }
    return x.find(needle, i);
  }
#endif
  return x.find(needle, from);
}

// The next "<w:t" followed by a space or ">" (a text run, not w:tab, w:tbl...).
size_t NextRun(std::string_view x, size_t from) {
  for (;;) {
    const size_t p = FastFind(x, "<w:t", from);
    if (p == x.npos || p + 4 >= x.size()) return x.npos;
    if (x[p + 4] == ' ' || x[p + 4] == '>') return p;
    from = p + 4;
  }
}

// An element named tag ("<w:br", not "<w:tabs") in the markup gap.
bool HasElement(std::string_view gap, std::string_view tag) {
  const size_t k = tag.size();
  for (size_t b = FastFind(gap, tag, 0); b != gap.npos; b = FastFind(gap, tag, b + k)) {
    if (b + k < gap.size() && (gap[b + k] == ' ' || gap[b + k] == '/' || gap[b + k] == '>')) return true;
  }
  return false;
}

// What the markup between two runs of one paragraph shows between their
// texts: a manual line or page break (w:br, w:cr) ends the line, a tab
// character (w:tab) is a tab; otherwise the runs join.
std::string_view RunSeparator(std::string_view gap) {
  if (HasElement(gap, "<w:br") || HasElement(gap, "<w:cr")) return "\r\n";
  if (HasElement(gap, "<w:tab")) return "\t";
  return {};
}

// UTF-8 to UTF-16 straight onto the end of out (never more units than
// bytes), with the common one- and three-byte forms inline; anything else
// goes through the platform converter, so broken bytes read the same.
void AppendRunText(std::string_view s, std::u16string& out) {
  const size_t start = out.size();
  out.resize(start + s.size());
  char16_t* o = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c < 0x80) {
      *o++ = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    if (c >= 0xE0 && c < 0xF0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      const unsigned cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        *o++ = static_cast<char16_t>(cp);
        i += 3;
        continue;
      }
    }
    size_t j = i + 1;
    while (j < n && (p[j] & 0xC0) == 0x80) ++j;
    for (const char16_t u : Utf8ToU16(s.substr(i, j - i))) *o++ = u;
    i = j;
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

}  // namespace

std::u16string DecodeXmlEntities(std::u16string_view text) { return DecodeEntities(text); }

std::string DecodeXmlEntities(std::string_view utf8) { return DecodeEntities(utf8); }

size_t TRunTextScanner::Scan(std::string_view x, bool final) {
  // Every search starts past the previous one, so a broken part (a run
  // without ">" or "</w:t>") ends the scan instead of restarting it. Bytes
  // that may begin a marker still to come are kept for the next block.
  constexpr size_t kMarkerTail = 7;  // "<w:tab" and the byte after it
  auto keepTail = [&](size_t pos, size_t tail) {
    return final ? x.size() : std::max(pos, x.size() > tail ? x.size() - tail : 0);
  };
  size_t pos = 0;
  while (state_ != State::Ended && !beyondLimit_) {
    switch (state_) {
      case State::Seek: {
        const size_t p = NextRun(x, pos);
        if (p == x.npos) {
          // What lies between two runs decides what joins them (a CR LF
          // between paragraphs, else RunSeparator); a run that never comes
          // needs nothing. Seen so far, it is remembered across blocks.
          if (afterRun_) {
            const std::string_view gap = x.substr(pos);
            sawParagraphEnd_ = sawParagraphEnd_ || FastFind(gap, "</w:p>", 0) != gap.npos;
            if (separator_ != "\r\n") {
              const std::string_view s = RunSeparator(gap);
              if (!s.empty()) separator_ = s;
            }
          }
          if (final) state_ = State::Ended;
          return keepTail(pos, kMarkerTail);
        }
        if (afterRun_) {
          const std::string_view gap = x.substr(pos, p - pos);
          std::string_view s = separator_;
          if (sawParagraphEnd_ || FastFind(gap, "</w:p>", 0) != gap.npos) {
            s = "\r\n";
          } else if (s != "\r\n") {
            const std::string_view here = RunSeparator(gap);
            if (!here.empty()) s = here;
          }
          for (const char c : s) out_ += static_cast<char16_t>(c);
        }
        afterRun_ = sawParagraphEnd_ = false;
        separator_ = {};
        if (x[p + 4] == ' ') {
          state_ = State::Tag;
          pos = p + 5;
        } else {
          state_ = State::Run;
          pos = p + 5;
        }
        break;
      }
      case State::Tag: {
        const size_t q = x.find('>', pos);
        if (q == x.npos) {
          if (final) state_ = State::Ended;
          return keepTail(pos, 1);  // the byte before ">" tells an empty run
        }
        state_ = q > 0 && x[q - 1] == '/' ? State::Seek : State::Run;
        pos = q + 1;
        break;
      }
      case State::Run: {
        const size_t e = FastFind(x, "</w:t>", pos);
        if (e == x.npos) {
          if (final) {
            state_ = State::Ended;
            return x.size();
          }
          const size_t keep = keepTail(pos, kMarkerTail);
          run_.append(x.substr(pos, keep - pos));
          return keep;
        }
        run_.append(x.substr(pos, e - pos));
        if (run_.find('&') == run_.npos) AppendRunText(run_, out_);
        else AppendRunText(DecodeXmlEntities(std::string_view(run_)), out_);
        run_.clear();
        if (cap_ && !cap_->Allows(out_.size())) beyondLimit_ = true;
        afterRun_ = true;
        state_ = State::Seek;
        pos = e + 6;
        break;
      }
      case State::Ended: break;
    }
  }
  return x.size();
}

std::u16string ExtractRunText(std::string_view x) {
  std::u16string text;
  TRunTextScanner scanner(text);
  (void)scanner.Scan(x, true);
  return text;
}

bool StreamRunText(TZipArchive& zip, std::u16string& text, TTextCap& cap, std::u16string& error,
                   const CancelToken& cancel) {
  TZipEntryReader reader;
  if (!zip.OpenEntry("word/document.xml", reader)) {
    error = zip.LastErrorText();
    return false;
  }
  TRunTextScanner scanner(text, &cap);
  std::string window;
  std::string block(kDocxBlockBytes, '\0');
  for (;;) {
    // A block gives at most a unit a byte, so the token is looked at every
    // MiB of the part and of the text alike.
    if (cancel.IsCancelled()) return true;
    const int64_t n = reader.Read(block.data(), block.size());
    if (n > 0) ThreadDecodeWork().Add(static_cast<size_t>(n));
    if (n < 0) {
      error = reader.LastErrorText();
      return false;
    }
    if (n > 0) window.append(block.data(), static_cast<size_t>(n));
    window.erase(0, scanner.Scan(window, n == 0));
    if (scanner.BeyondLimit()) {
      error = std::u16string(kBeyondLimitReason);
      return false;
    }
    if (n == 0 || scanner.Ended()) return true;
  }
}

bool ReadDocumentXml(TZipArchive& zip, std::string& xml, std::u16string& error) {
  if (zip.Read(std::string_view("word/document.xml"), xml)) return true;
  error = zip.LastErrorText();
  return false;
}

bool GetDocxText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                 const CancelToken& cancel) {
  text.clear();
  message.clear();
  std::u16string failure;
  try {
    TZipArchive zip;
    TTextCap cap = TTextCap::ForFile(fileName);
    if (!zip.OpenFile(fileName, cancel)) {
      failure = zip.LastErrorText();
    } else if (!StreamRunText(zip, text, cap, failure, cancel)) {
      text.clear();
    }
  } catch (const std::bad_alloc&) {
    text.clear();
    failure = std::u16string(kBeyondLimitReason);
  }
  if (!failure.empty()) message = msg::DocxFailure(failure, fileName);
  if (text.empty() && message.empty()) message = msg::DocxHint(fileName);
  return message.empty();
}

TextStatus GetDocxFileText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                           const CancelToken& cancel) {
  GetDocxText(fileName, text, message, cancel);
  if (cancel.IsCancelled()) {
    std::u16string().swap(text);
    message.clear();
    return TextStatus::Cancelled;
  }
  return TextStatus::Done;
}

}  // namespace kestrane
