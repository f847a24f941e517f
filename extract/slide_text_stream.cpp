/*
 * Pulls slide text out of XML that arrives in blocks, without building a tree. Feed appends each
 * block to buf_, and Process splits buf_ into character runs for TextBytes and complete constructs
 * for Markup; an unfinished construct waits in buf_ for the next block. Markup tracks element
 * depth and the a:t, a:br and a:p rules. The raw text of the current a:t gathers in pending_ until
 * Flush decodes it into out_. Each growth of out_ is checked against the cap through Grew, and
 * Finish must come last to confirm the document closed.
 */
#include "extract/slide_text_stream.h"

#include <cstring>

#include "platform/text.h"

namespace kestrane {

namespace {

// An unfinished construct larger than this is no slide.
constexpr size_t kMaxMarkupBytes = size_t{16} << 20;
// Once the held raw a:t text reaches 1 MiB it is decoded, so pending_ is bounded by this rather
// than by the text's length.
constexpr size_t kFlushBytes = size_t{1} << 20;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the next construct ends, after the "<" at 0: npos when not yet in.
size_t MarkupEnd(std::string_view s) {
  // Comments, CDATA sections and processing instructions end only at their own closers, and the
  // returned length includes the closer: "<!--x-->" gives 8.
  if (s.substr(0, 4) == "<!--") {
    const size_t e = s.find("-->", 4);
    return e == s.npos ? e : e + 3;
  }
  if (s.substr(0, 9) == "<![CDATA[") {
    const size_t e = s.find("]]>", 9);
    return e == s.npos ? e : e + 3;
  }
  if (s.substr(0, 2) == "<?") {
    const size_t e = s.find("?>", 2);
    return e == s.npos ? e : e + 2;
  }
  if (s.size() < 2) return s.npos;
  // A tag: ">" outside quoted attribute values ends it.
  char quote = 0;
  // Quotes are tracked only in ordinary tags, so in "<!" declarations a quote does not hide a
  // later ">". For example, <a b=">"> ends at its last ">", length 9.
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      if (s[1] != '!') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return s.npos;
}

// XML's five entities and character references; anything else stays.
void AppendDecoded(std::string_view s, std::u16string& out) {
  // Builds UTF-8 and converts it once at the end. CR and CR LF both become LF. An "&" with no ";"
  // within 12 bytes, or naming nothing known, is kept as written.
  std::string bytes;
  bytes.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r') {
      bytes += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      continue;
    }
    if (c != '&') {
      bytes += c;
      continue;
    }
    const size_t semi = s.find(';', i + 1);
    if (semi == s.npos || semi - i > 12) {
      bytes += c;
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    uint32_t cp = 0;
    if (name == "lt") cp = '<';
    else if (name == "gt") cp = '>';
    else if (name == "amp") cp = '&';
    else if (name == "apos") cp = '\'';
    else if (name == "quot") cp = '"';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      bool ok = !digits.empty();
      for (const char d : digits) {
        const int v = (d >= '0' && d <= '9') ? d - '0'
                      : hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f' ? (d | 0x20) - 'a' + 10
                                                                      : -1;
        // Testing cp before each step stops once it is past the Unicode range, so the multiply
        // never overflows: 0x10FFFF times 16 plus 15 still fits in 32 bits.
        if (v < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      if (!ok || cp > 0x10FFFF) cp = 0;
    }
    // Code point zero, from a malformed or out-of-range reference or from "&#0;", leaves the "&"
    // as written, and decoding resumes just after it.
    if (cp == 0) {
      bytes += c;
      continue;
    }
    // Encodes as UTF-8: "&#233;" gives 0xC3 0xA9, and "&#x41;" gives "A".
    char utf8[4];
    size_t n = 0;
    if (cp < 0x80) utf8[n++] = static_cast<char>(cp);
    else if (cp < 0x800) {
      utf8[n++] = static_cast<char>(0xC0 | (cp >> 6));
      utf8[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      utf8[n++] = static_cast<char>(0xE0 | (cp >> 12));
      utf8[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      utf8[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      utf8[n++] = static_cast<char>(0xF0 | (cp >> 18));
      utf8[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      utf8[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      utf8[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    bytes.append(utf8, n);
    i = semi;
  }
  out += Utf8ToU16(bytes);
}

}  // namespace

bool SameAsciiIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

SlideElement SlideElementOf(std::string_view name) {
  if (SameAsciiIgnoringCase(name, "a:t")) return SlideElement::Text;
  if (SameAsciiIgnoringCase(name, "a:br")) return SlideElement::Break;
  if (SameAsciiIgnoringCase(name, "a:p")) return SlideElement::Paragraph;
  return SlideElement::Other;
}

// Every growth of out_ passes through here. Once the cap refuses, beyondLimit_ stays set and later
// Feed calls fail at once. Allows may also block for the thread's large-text turn.
bool TSlideTextStream::Grew() {
  if (cap_.Allows(out_.size())) return true;
  beyondLimit_ = true;
  return false;
}

void TSlideTextStream::Flush(bool whole) {
  size_t cut = pending_.size();
  if (!whole) {
    // Keep what a later block may complete: a reference, a CR before LF,
    // a UTF-8 sequence.
    const size_t amp = pending_.rfind('&');
    // Holding back means: from an "&" with no ";" after it, then trailing continuation bytes and
    // their lead byte, then a CR, since AppendDecoded folds CR LF into one LF and a split would
    // give two. For example, pending "a &amp" cuts at 2 and keeps "&amp".
    if (amp != pending_.npos && pending_.find(';', amp) == pending_.npos) cut = amp;
    while (cut > 0 && (static_cast<unsigned char>(pending_[cut - 1]) & 0xC0) == 0x80) --cut;
    if (cut > 0 && static_cast<unsigned char>(pending_[cut - 1]) >= 0xC0) --cut;
    if (cut > 0 && pending_[cut - 1] == '\r') --cut;
    if (cut == 0) return;
  }
  AppendDecoded(std::string_view(pending_).substr(0, cut), out_);
  pending_.erase(0, cut);
}

void TSlideTextStream::TextBytes(std::string_view bytes) {
  // Only character data directly inside an open a:t is taken, and only until its first child
  // element starts. Text after such a child, or outside any a:t, is dropped.
  if (bytes.empty() || textDepth_ != depth_ || textDone_) return;
  textStarted_ = true;
  pending_.append(bytes);
  if (pending_.size() >= kFlushBytes) Flush(false);
}

bool TSlideTextStream::Markup(std::string_view tag) {
  if (tag.substr(0, 9) == "<![CDATA[") {
    // The section's content, without "<![CDATA[" and "]]>", goes to TextBytes like character data.
    TextBytes(tag.substr(9, tag.size() - 12));
    return true;
  }
  if (tag[1] == '!' || tag[1] == '?') return true;
  const bool end = tag[1] == '/';
  const bool empty = !end && tag[tag.size() - 2] == '/';
  size_t nameEnd = end ? 2 : 1;
  while (nameEnd < tag.size() - 1 && !IsSpace(tag[nameEnd]) && tag[nameEnd] != '/' && tag[nameEnd] != '>') ++nameEnd;
  const std::string_view name = tag.substr(end ? 2 : 1, nameEnd - (end ? 2 : 1));
  if (name.empty()) return false;
  if (end) {
    if (depth_ == 0) return false;
    --depth_;
    // Closing the a:t decodes all of its pending text, partial sequences included.
    if (textDepth_ == depth_ + 1) {
      if (textStarted_) Flush(true);
      textDepth_ = -1;
    }
    if (skipDepth_ == depth_) {
      skipDepth_ = -1;
      return Grew();
    }
    // depth_ of at least 1 after the decrement means the closed element is not the root, so a root
    // named a:p adds no line end.
    if (skipDepth_ < 0 && depth_ >= 1 && SlideElementOf(name) == SlideElement::Paragraph) {
      out_ += u"\r\n";
      return Grew();
    }
    return true;
  }
  if (depth_ == 0) {
    if (sawRoot_) return false;  // a second root element
    sawRoot_ = true;
    if (!empty) ++depth_;
    return true;
  }
  // A child element of the a:t stops the taking of its text, and skipDepth_ keeps that child's
  // contents out.
  if (textDepth_ == depth_ && textStarted_) textDone_ = true;  // the first text child has ended
  if (skipDepth_ >= 0) {
    if (!empty) ++depth_;
    return true;
  }
  switch (SlideElementOf(name)) {
    case SlideElement::Text:
      if (!empty) {
        // skipDepth_ is the depth outside the a:t and textDepth_ the depth inside it, so the a:t's
        // own text is read while its children are skipped.
        skipDepth_ = depth_;
        ++depth_;
        textDepth_ = depth_;
        textStarted_ = false;
        textDone_ = false;
      }
      return true;
    case SlideElement::Break:
      out_ += u"\r\n";
      if (!empty) {
        skipDepth_ = depth_;
        ++depth_;
      }
      return Grew();
    case SlideElement::Paragraph:
      if (empty) {
        out_ += u"\r\n";
        return Grew();
      }
      ++depth_;
      return true;
    case SlideElement::Other:
      if (!empty) ++depth_;
      return true;
  }
  return true;
}

bool TSlideTextStream::Process(bool final) {
  size_t at = 0;
  for (;;) {
    const size_t lt = buf_.find('<', at);
    TextBytes(std::string_view(buf_).substr(at, (lt == buf_.npos ? buf_.size() : lt) - at));
    if (lt == buf_.npos) {
      at = buf_.size();
      break;
    }
    // npos means the construct runs past the buffer, so it stays in buf_ from lt on.
    const size_t len = MarkupEnd(std::string_view(buf_).substr(lt));
    if (len == std::string::npos) {
      at = lt;
      break;
    }
    if (!Markup(std::string_view(buf_).substr(lt, len))) return false;
    at = lt + len;
  }
  buf_.erase(0, at);
  // The stream fails on text beyond the cap or on an unfinished construct over 16 MiB, and at the
  // end also on any construct left open.
  if (beyondLimit_) return false;
  if (buf_.size() > kMaxMarkupBytes) return false;
  if (final && !buf_.empty()) return false;
  return Grew();
}

bool TSlideTextStream::Feed(std::string_view block) {
  if (beyondLimit_) return false;
  buf_.append(block);
  return Process(false);
}

bool TSlideTextStream::Finish() {
  if (!Process(true)) return false;
  // The document is whole only if a root was seen and every element has closed.
  return sawRoot_ && depth_ == 0;
}

}  // namespace kestrane
