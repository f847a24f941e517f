#include "spreadsheet/xlsx/xml_reader.h"

#include <algorithm>
#include <cstring>

#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/model/workbook_budget.h"

namespace kestrane {

namespace {

constexpr std::u16string_view kInvalidXml = u"Invalid XML file.";
constexpr std::u16string_view kEndOfXml = u"Reached the end of the xml file.";
constexpr std::u16string_view kNamespaceNotFound = u"Namespace not found.";
constexpr size_t kNone = static_cast<size_t>(-1);

// Each attribute is an entry with its strings (and past the inline slots
// two index nodes, a namespace declaration a scope entry and an index slot),
// some 300 bytes: it counts as this many units besides its text.
constexpr size_t kAttributeEntryUnits = 160;

// U+0010 counts as white space throughout, as the files in the wild expect.
inline bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x10; }

// Names are scanned a character at a time in every tag; one table lookup
// answers for the ASCII range.
struct TDelimiterTable {
  bool Is[128] = {};
  constexpr TDelimiterTable() {
    for (char16_t c : {u' ', u'\t', u'\n', u'\r', char16_t{0x10}, u'/', u'=', u'>'}) Is[c] = true;
  }
};
constexpr TDelimiterTable kDelimiters;

inline bool IsNameDelimiter(char16_t c) { return c < 128 && kDelimiters.Is[c]; }

inline int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Names of one tag to the next are mostly of the same length (c, v, r, s,
// t): they are written over the old one in place, with no string call.
inline void AssignName(std::u16string& slot, const char16_t* p, size_t n) {
  if (slot.size() == n) {
    // Short names: a call to the library copy would cost more than the name.
    char16_t* d = slot.data();
    for (size_t i = 0; i < n; ++i) d[i] = p[i];
    return;
  }
  slot.assign(p, n);
}

// A high surrogate from a numeric reference that no low one followed.
void FixPendingHigh(std::u16string& out, size_t& pendingHigh) {
  if (pendingHigh != kNone) {
    // One passed over with the part of a text not kept is gone already.
    if (pendingHigh < out.size()) out[pendingHigh] = 0xFFFD;
    pendingHigh = kNone;
  }
}

void AppendAttributeEscaped(std::u16string& out, std::u16string_view value) {
  for (char16_t c : value) {
    switch (c) {
      case u'"': out += u"&quot;"; break;
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out.push_back(c);
    }
  }
}

}  // namespace

// --- TXmlStreamReader ----------------------------------------------------------

TXmlStreamReader::TXmlStreamReader(TStream& source)
    : source_(source), chars_(kByteBufferSize + 1), bytes_(kByteBufferSize) {
  uint8_t head[2];
  size_t got = 0;
  while (got < 2) {
    size_t n = source_.Read(head + got, 2 - got);
    if (n == 0) break;
    got += n;
  }
  if (got == 0) {
    endOfStream_ = true;
    return;
  }
  if (got == 1) throw ERuntimeError(std::u16string(kInvalidXml));
  switch (head[0]) {
    case 0xEF: {
      // The third byte of the mark is consumed unseen.
      uint8_t skip;
      while (source_.Read(&skip, 1) == 0) {
        endOfStream_ = true;
        break;
      }
      decoderKind_ = kUtf8;
      break;
    }
    case 0xFE: decoderKind_ = kUtf16BE; break;
    case 0xFF: decoderKind_ = kUtf16LE; break;
    case 0x00:
      decoderKind_ = kUtf16BE;
      bytes_[0] = head[0];
      bytes_[1] = head[1];
      byteCount_ = 2;
      break;
    default:
      decoderKind_ = head[1] == 0 ? kUtf16LE : kUtf8;
      bytes_[0] = head[0];
      bytes_[1] = head[1];
      byteCount_ = 2;
  }
}

void TXmlStreamReader::RaiseEnd() { throw ERuntimeError(std::u16string(kEndOfXml)); }

size_t TXmlStreamReader::DecodeUtf8(const uint8_t* p, size_t n, char16_t* out) {
  size_t i = 0;
  size_t o = 0;
  while (i < n) {
    // Markup is mostly ASCII: eight bytes at a time while no high bit is set.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) out[o + static_cast<size_t>(k)] = p[i + static_cast<size_t>(k)];
      i += 8;
      o += 8;
    }
    if (i >= n) break;
    uint8_t b = p[i];
    if (b < 0x80) {
      out[o++] = b;
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    uint32_t least;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1Fu, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0Fu, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07u, least = 0x10000;
    } else {
      out[o++] = 0xFFFD;
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3Fu);
    if (k < len) {
      out[o++] = 0xFFFD;
      i += k;
      continue;
    }
    i += len;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out[o++] = 0xFFFD;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[o++] = static_cast<char16_t>(cp);
    }
  }
  return o;
}

bool TXmlStreamReader::Refill() {
  for (;;) {
    while (!endOfStream_ && byteCount_ < kByteBufferSize) {
      size_t n = source_.Read(bytes_.data() + byteCount_, kByteBufferSize - byteCount_);
      if (n == 0) endOfStream_ = true;
      byteCount_ += static_cast<uint32_t>(n);
    }
    if (byteCount_ == 0) return false;
    size_t use = byteCount_;
    size_t decoded = 0;
    if (decoderKind_ == kUtf8) {
      if (!endOfStream_) {
        // Hold back a sequence the next block may complete. A sequence is at
        // most four bytes, so at most three continuation bytes are walked:
        // a run of stray continuation bytes never stalls the reader.
        size_t k = use;
        while (k > 0 && use - k < 3 && (bytes_[k - 1] & 0xC0) == 0x80) --k;
        if (k > 0 && bytes_[k - 1] >= 0xC0) use = k - 1;
      }
      decoded = DecodeUtf8(bytes_.data(), use, chars_.data() + 1);
    } else {
      use &= ~size_t{1};
      const uint8_t* p = bytes_.data();
      char16_t* out = chars_.data() + 1;
      if (decoderKind_ == kUtf16LE) {
        for (size_t i = 0; i < use; i += 2) out[decoded++] = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
      } else {
        for (size_t i = 0; i < use; i += 2) out[decoded++] = static_cast<char16_t>((p[i] << 8) | p[i + 1]);
      }
    }
    std::copy(bytes_.begin() + static_cast<ptrdiff_t>(use), bytes_.begin() + byteCount_, bytes_.begin());
    byteCount_ -= static_cast<uint32_t>(use);
    if (decoded > 0) {
      position_ = 1;
      end_ = static_cast<uint32_t>(decoded + 1);
      return true;
    }
    if (endOfStream_) {
      byteCount_ = 0;  // an odd last byte of UTF-16
      return false;
    }
  }
}

bool TXmlStreamReader::AtEnd() { return position_ >= end_ && !Refill(); }

size_t TXmlStreamReader::CharsAvailable() {
  if (position_ >= end_ && !Refill()) return 0;
  return end_ - position_;
}

char16_t TXmlStreamReader::ReadChar() {
  if (position_ >= end_ && !Refill()) RaiseEnd();
  return chars_[position_++];
}

char16_t TXmlStreamReader::PeekChar() {
  if (position_ >= end_ && !Refill()) RaiseEnd();
  return chars_[position_];
}

void TXmlStreamReader::UnreadChar(char16_t c) {
  --position_;
  chars_[position_] = c;
}

std::u16string TXmlStreamReader::ReadChars(size_t count) {
  std::u16string s;
  s.reserve(std::min<size_t>(count, kByteBufferSize));
  for (size_t i = 0; i < count; ++i) s.push_back(ReadChar());
  return s;
}

// --- TNamespaceStack -----------------------------------------------------------

TNamespaceStack::TNamespaceStack() {
  ClearCache();
  level_ = 1;
  Push(u"xml", u"xml");
  Push(u"", u"");
}

void TNamespaceStack::ClearCache() { cachedIndex_ = kNone; }

void TNamespaceStack::Push(std::u16string_view prefix, std::u16string_view uri) {
  entries_.push_back(TNamespaceAndLevel{level_, true, std::u16string(prefix), std::u16string(uri)});
  auto it = byPrefix_.find(prefix);
  if (it == byPrefix_.end()) it = byPrefix_.emplace(std::u16string(prefix), std::vector<size_t>{}).first;
  it->second.push_back(entries_.size() - 1);
  cachedIndex_ = entries_.size() - 1;
}

void TNamespaceStack::StartElement() {
  if (closePending_) CloseLevel();
  ++level_;
}

void TNamespaceStack::EndElement() {
  if (closePending_) CloseLevel();
  closePending_ = true;
}

void TNamespaceStack::CloseLevel() {
  --level_;
  bool removed = false;
  while (entries_.size() > 1 && entries_.back().Level > level_) {
    auto it = byPrefix_.find(std::u16string_view(entries_.back().Prefix));
    it->second.pop_back();
    if (it->second.empty()) byPrefix_.erase(it);
    entries_.pop_back();
    removed = true;
  }
  if (removed) ClearCache();
  closePending_ = false;
}

const std::u16string* TNamespaceStack::Find(std::u16string_view prefix) {
  if (cachedIndex_ != kNone && entries_[cachedIndex_].Prefix == prefix) return &entries_[cachedIndex_].Uri;
  auto it = byPrefix_.find(prefix);
  if (it == byPrefix_.end()) return nullptr;
  cachedIndex_ = it->second.back();
  return &entries_[cachedIndex_].Uri;
}

bool TNamespaceStack::Lookup(std::u16string_view prefix, std::u16string& uri) {
  const std::u16string* found = Find(prefix);
  if (!found) return false;
  uri = *found;
  return true;
}

std::u16string TNamespaceStack::LevelDeclarations(std::vector<std::u16string>& written) const {
  std::u16string out;
  for (size_t i = entries_.size(); i-- > 1;) {
    const TNamespaceAndLevel& e = entries_[i];
    if (e.Level < level_) break;
    out += u" xmlns";
    if (!e.Prefix.empty()) {
      out += u':';
      out += e.Prefix;
    }
    out += u" = \"";
    out += e.Uri;
    out += u'"';
    written.push_back(e.Prefix);
  }
  return out;
}

// --- TXmlReader ----------------------------------------------------------------

TXmlReader::TXmlReader(TStream& stream) : chars_(stream) {}

void TXmlReader::RaiseInvalid() { throw ERuntimeError(std::u16string(kInvalidXml)); }
void TXmlReader::RaiseEnd() { throw ERuntimeError(std::u16string(kEndOfXml)); }
void TXmlReader::RaiseTokenLimit() { throw EDataLimitExceeded(); }

char16_t TXmlReader::ReadCharOrInvalid() {
  if (chars_.AtEnd()) RaiseInvalid();
  return chars_.ReadChar();
}

char16_t TXmlReader::PeekCharOrInvalid() {
  if (chars_.AtEnd()) RaiseInvalid();
  return chars_.PeekChar();
}

void TXmlReader::ClearAttributes() {
  inlineCount_ = 0;
  if (!overflow_.empty()) {
    overflow_.clear();
    overflowIndex_.clear();
  }
}

bool TXmlReader::NextTag() {
  lastFound_ = NextTagInner();
  return lastFound_;
}

bool TXmlReader::NextTagInner() {
  ClearAttributes();
  isEndElement_ = false;
  isEmptyElement_ = false;
  for (;;) {
    // Text between tags is never reported.
    for (;;) {
      if (chars_.CharsAvailable() == 0) return false;
      const char16_t* p = chars_.Current();
      const char16_t* e = chars_.Limit();
      const char16_t* q = std::find(p, e, u'<');
      if (q != e) {
        chars_.Advance(static_cast<size_t>(q - p) + 1);
        break;
      }
      chars_.Advance(static_cast<size_t>(e - p));
    }
    char16_t c = PeekCharOrInvalid();
    if (c == u'!') {
      chars_.SkipChar();
      SkipBang(nullptr);
      continue;
    }
    if (c == u'?') {
      chars_.SkipChar();
      SkipProcessingInstruction();
      continue;
    }
    if (c == u'/') {
      chars_.SkipChar();
      isEndElement_ = true;
      namespaces_.EndElement();
    } else {
      namespaces_.StartElement();
    }
    ReadTagRest();
    return true;
  }
}

void TXmlReader::ReadTagRest() {
  ReadName(&qualifiedName_, prefix_, localName_, hasColon_);
  if (!TestTagEnd()) ReadAttributes();
}

void TXmlReader::ReadName(std::u16string* qualified, std::u16string& prefix, std::u16string& local,
                          bool& hasColon) {
  // The usual name lies whole in the buffer: it is split while it is
  // scanned. A tag name without a prefix is kept once, as the qualified name.
  if (chars_.CharsAvailable() == 0) RaiseInvalid();
  const char16_t* p = chars_.Current();
  const char16_t* e = chars_.Limit();
  const char16_t* q = p;
  const char16_t* colon = nullptr;
  for (; q < e && !IsNameDelimiter(*q); ++q)
    if (*q == u':') colon = q;
  if (q < e) {
    const size_t length = static_cast<size_t>(q - p);
    hasColon = colon != nullptr;
    if (qualified) AssignName(*qualified, p, length);
    if (colon) {
      AssignName(prefix, p, static_cast<size_t>(colon - p));
      AssignName(local, colon + 1, static_cast<size_t>(q - colon - 1));
    } else {
      prefix.clear();
      if (!qualified) AssignName(local, p, length);
    }
    chars_.Advance(length);
    return;
  }
  std::u16string& name = qualified ? *qualified : scratchName_;
  name.assign(p, static_cast<size_t>(q - p));
  chars_.Advance(static_cast<size_t>(q - p));
  for (;;) {
    if (chars_.CharsAvailable() == 0) RaiseInvalid();
    p = chars_.Current();
    e = chars_.Limit();
    q = p;
    while (q < e && !IsNameDelimiter(*q)) ++q;
    name.append(p, static_cast<size_t>(q - p));
    CheckToken(name.size());
    chars_.Advance(static_cast<size_t>(q - p));
    if (q < e) break;
  }
  const size_t at = name.rfind(u':');
  hasColon = at != std::u16string::npos;
  if (hasColon) {
    prefix.assign(name, 0, at);
    local.assign(name, at + 1);
  } else {
    prefix.clear();
    if (!qualified) local = name;
  }
}

void TXmlReader::SkipWhitespace() {
  while (IsSpace(PeekCharOrInvalid())) chars_.SkipChar();
}

bool TXmlReader::TestTagEnd() {
  SkipWhitespace();
  char16_t c = chars_.PeekChar();
  if (c == u'/') {
    chars_.SkipChar();
    if (ReadCharOrInvalid() != u'>') RaiseInvalid();
    isEmptyElement_ = true;
    namespaces_.EndElement();
    return true;
  }
  if (c == u'>') {
    chars_.SkipChar();
    return true;
  }
  return false;
}

void TXmlReader::ReadAttributes() {
  size_t listUnits = 0;
  do {
    SkipWhitespace();
    // A free slot takes the name directly; the common tag costs no copy.
    const bool inlineSlot = inlineCount_ < kInlineAttributes;
    std::u16string& prefix = inlineSlot ? inline_[inlineCount_].Prefix : scratchPrefix_;
    std::u16string& local = inlineSlot ? inline_[inlineCount_].LocalName : scratchLocal_;
    bool hasColon;
    ReadName(nullptr, prefix, local, hasColon);
    SkipWhitespace();
    if (ReadCharOrInvalid() != u'=') RaiseInvalid();
    SkipWhitespace();
    char16_t quote = ReadCharOrInvalid();
    if (quote != u'"' && quote != u'\'') RaiseInvalid();
    listUnits += kAttributeEntryUnits + prefix.size() + local.size();
    if (!prefix.empty() && prefix == u"xmlns") {
      ReadAttributeValue(quote, scratchValue_);
      listUnits += scratchValue_.size();
      CheckToken(listUnits);
      namespaces_.Push(local, scratchValue_);
    } else if (prefix.empty() && local.size() == 5 && local == u"xmlns") {
      ReadAttributeValue(quote, scratchValue_);
      listUnits += scratchValue_.size();
      CheckToken(listUnits);
      namespaces_.Push(u"", scratchValue_);
    } else if (inlineSlot) {
      ReadAttributeValue(quote, inline_[inlineCount_].Value);
      listUnits += inline_[inlineCount_++].Value.size();
      CheckToken(listUnits);
    } else {
      TXmlAtt att;
      att.LocalName = scratchLocal_;
      att.Prefix = scratchPrefix_;
      ReadAttributeValue(quote, att.Value);
      listUnits += att.Value.size();
      CheckToken(listUnits);
      auto it = overflowIndex_.find(att.LocalName);
      if (it != overflowIndex_.end()) {
        overflow_[it->second] = std::move(att);
      } else {
        overflowIndex_.emplace(att.LocalName, overflow_.size());
        overflow_.push_back(std::move(att));
      }
    }
  } while (!TestTagEnd());
  if (!overflow_.empty()) RekeyOverflow();
}

void TXmlReader::RekeyOverflow() {
  std::unordered_map<std::u16string, size_t, TKeyedTextHash> keyed;
  keyed.reserve(overflow_.size());
  for (size_t i = 0; i < overflow_.size(); ++i) {
    std::u16string key = AttributeNamespace(overflow_[i].Prefix);
    key += u':';
    key += overflow_[i].LocalName;
    if (!keyed.emplace(std::move(key), i).second) throw ERuntimeError(u"Duplicated key in uDictionary");
  }
  overflowIndex_ = std::move(keyed);
}

template <typename F>
char16_t TXmlReader::CopyUntil(std::u16string& out, F stop) {
  for (;;) {
    if (chars_.CharsAvailable() == 0) RaiseInvalid();
    const char16_t* p = chars_.Current();
    const char16_t* e = chars_.Limit();
    const char16_t* q = p;
    while (q < e && !stop(*q)) ++q;
    out.append(p, static_cast<size_t>(q - p));
    PassBeyondKeep(out);
    CheckToken(out.size() + passed_);
    chars_.Advance(static_cast<size_t>(q - p));
    if (q < e) {
      chars_.SkipChar();
      return *q;
    }
  }
}

void TXmlReader::ReadAttributeValue(char16_t quote, std::u16string& out) {
  out.clear();
  size_t pendingHigh = kNone;
  for (;;) {
    const char16_t c = CopyUntil(out, [quote](char16_t d) { return d == quote || d == u'&' || d == u'_'; });
    if (c == quote) break;
    if (c == u'&') {
      ReadReference(out, pendingHigh);
    } else {
      ReadEscape(out);
    }
  }
  FixPendingHigh(out, pendingHigh);
}

void TXmlReader::ReadReference(std::u16string& out, size_t& pendingHigh) {
  char16_t name[12];
  size_t n = 0;
  for (;;) {
    char16_t c = ReadCharOrInvalid();
    if (c == u';') break;
    if (n == 11) RaiseInvalid();
    name[n++] = c;
  }
  std::u16string_view text(name, n);
  if (n >= 2 && text[0] == u'#') {
    int64_t value = n > 2 && text[1] == u'x' ? HexToInt(text.substr(2)) : ParseInt64(text.substr(1));
    const bool pairs = pendingHigh != kNone && pendingHigh + 1 == out.size();
    if (value >= 0xDC00 && value <= 0xDFFF && pairs) {
      out.push_back(static_cast<char16_t>(value));
      pendingHigh = kNone;
      return;
    }
    FixPendingHigh(out, pendingHigh);
    if (value >= 0xD800 && value <= 0xDBFF) {
      pendingHigh = out.size();
      out.push_back(static_cast<char16_t>(value));
    } else if (value < 0 || value > 0x10FFFF || (value >= 0xDC00 && value <= 0xDFFF)) {
      out.push_back(0xFFFD);
    } else {
      AppendCodePoint(out, static_cast<uint32_t>(value));
    }
    return;
  }
  char16_t c;
  if (text == u"amp") c = u'&';
  else if (text == u"quot") c = u'"';
  else if (text == u"lt") c = u'<';
  else if (text == u"gt") c = u'>';
  else if (text == u"apos") c = u'\'';
  else if (text == u"nbsp") c = 0xA0;
  else RaiseInvalid();
  out.push_back(c);
}

void TXmlReader::ReadEscape(std::u16string& out) {
  // The '_' is consumed; a broken pattern keeps what was read as text and
  // leaves the breaking character for the caller.
  if (chars_.AtEnd() || chars_.PeekChar() != u'x') {
    out.push_back(u'_');
    return;
  }
  chars_.SkipChar();
  char16_t digits[4];
  int n = 0;
  uint32_t unit = 0;
  while (n < 4 && !chars_.AtEnd()) {
    int d = HexDigit(chars_.PeekChar());
    if (d < 0) break;
    chars_.SkipChar();
    digits[n++] = chars_.Current()[-1];
    unit = unit * 16 + static_cast<uint32_t>(d);
  }
  if (n < 4 || chars_.AtEnd() || chars_.PeekChar() != u'_') {
    out += u"_x";
    out.append(digits, static_cast<size_t>(n));
    return;
  }
  chars_.SkipChar();
  out.push_back(static_cast<char16_t>(unit));
}

void TXmlReader::SkipBang(std::u16string* cdata) {
  // After "<!": a comment or a CDATA section; nothing else is allowed.
  char16_t c = PeekCharOrInvalid();
  if (c == u'-') {
    chars_.SkipChar();
    if (chars_.ReadChar() != u'-') RaiseInvalid();
    for (;;) {
      if (chars_.ReadChar() != u'-') continue;
      if (chars_.ReadChar() != u'-') continue;
      if (chars_.ReadChar() != u'>') RaiseInvalid();
      return;
    }
  }
  if (c != u'[') RaiseInvalid();
  chars_.SkipChar();
  static constexpr std::u16string_view kCData = u"CDATA[";
  for (char16_t expected : kCData)
    if (chars_.ReadChar() != expected) RaiseInvalid();
  // Ends at the first "]]>".
  int brackets = 0;
  for (;;) {
    char16_t d = chars_.ReadChar();
    if (d == u'>' && brackets >= 2) {
      if (cdata) {
        // The two brackets are the last units read: passed over, or kept.
        const size_t passed = std::min<size_t>(passed_, 2);
        passed_ -= passed;
        cdata->resize(cdata->size() - (2 - passed));
      }
      return;
    }
    brackets = d == u']' ? brackets + 1 : 0;
    if (cdata) {
      cdata->push_back(d);
      PassBeyondKeep(*cdata);
      CheckToken(cdata->size() + passed_);
    }
  }
}

void TXmlReader::SkipProcessingInstruction() {
  bool question = false;
  for (;;) {
    char16_t c = chars_.ReadChar();
    if (c == u'>' && question) return;
    question = c == u'?';
  }
}

namespace {

const char16_t* SkipSpaces(const char16_t* q, const char16_t* e) {
  while (q < e && IsSpace(*q)) ++q;
  return q;
}

// After "</" and a name: the rest of its end tag; null when it is anything else.
const char16_t* PlainEndTag(const char16_t* q, const char16_t* e) {
  q = SkipSpaces(q, e);
  return q < e && *q == u'>' ? q + 1 : nullptr;
}

// Whether the units at q spell the short name; a loop the compiler keeps
// inline, as the library's comparison is not.
bool Spells(const char16_t* q, std::u16string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (q[i] != name[i]) return false;
  return true;
}

// Whether the '<' at q opens an element of this unprefixed name.
bool IsPlainStartTag(const char16_t* q, const char16_t* e, std::u16string_view name) {
  const size_t n = name.size();
  if (static_cast<size_t>(e - q) < n + 2 || !Spells(q + 1, name)) return false;
  const char16_t next = q[n + 1];
  return IsSpace(next) || next == u'/' || next == u'>';
}

// The end tag of this unprefixed name at q ('<' included); past it, or null.
const char16_t* PlainEndTagOf(const char16_t* q, const char16_t* e, std::u16string_view name) {
  const size_t n = name.size();
  if (static_cast<size_t>(e - q) < n + 2 || q[1] != u'/' || !Spells(q + 2, name)) return nullptr;
  return PlainEndTag(q + 2 + n, e);
}

// A start tag's attributes, from just past its name through its '>' or "/>",
// when no value needs decoding and no namespace is declared. Each goes to
// take(name, hasColon, value), which may refuse it. Null when the general
// reading must take the tag; within the general reading's limits only, which
// it reports.
template <typename F>
const char16_t* PlainAttributes(const char16_t* q, const char16_t* e, size_t tokenLimit, bool& empty, F take) {
  int count = 0;
  size_t listUnits = 0;
  for (;;) {
    q = SkipSpaces(q, e);
    if (q >= e) return nullptr;
    if (*q == u'>') {
      empty = false;
      return q + 1;
    }
    if (*q == u'/') {
      if (e - q < 2 || q[1] != u'>') return nullptr;
      empty = true;
      return q + 2;
    }
    const char16_t* name = q;
    bool colon = false;
    for (; q < e && !IsNameDelimiter(*q); ++q) colon |= *q == u':';
    if (q >= e || q == name) return nullptr;
    const std::u16string_view nameText(name, static_cast<size_t>(q - name));
    if (nameText.size() >= 5 && Spells(name, u"xmlns") && (nameText.size() == 5 || name[5] == u':')) return nullptr;
    q = SkipSpaces(q, e);
    if (q >= e || *q != u'=') return nullptr;
    q = SkipSpaces(q + 1, e);
    if (q >= e || (*q != u'"' && *q != u'\'')) return nullptr;
    const char16_t quote = *q++;
    const char16_t* value = q;
    while (q < e && *q != quote) {
      if (*q == u'&' || *q == u'_') return nullptr;
      ++q;
    }
    if (q >= e) return nullptr;
    const std::u16string_view text(value, static_cast<size_t>(q - value));
    ++q;
    // A prefixed name is held as prefix and local name, without the colon.
    listUnits += kAttributeEntryUnits + nameText.size() - (colon ? 1 : 0) + text.size();
    if (++count > TXmlReader::kInlineAttributes || listUnits > tokenLimit) return nullptr;
    if (!take(nameText, colon, text)) return nullptr;
  }
}

// Element text from q through the end tag of this name, when the text holds
// nothing to decode: no reference, no _xHHHH_ escape, no CR, no markup. A '_'
// not followed by 'x' is text, as the general reading keeps it.
const char16_t* PlainElementText(const char16_t* q, const char16_t* e, std::u16string_view name, size_t tokenLimit,
                                 std::u16string_view& text) {
  const char16_t* p = q;
  for (; p < e && *p != u'<'; ++p) {
    if (*p == u'&' || *p == u'\r') return nullptr;
    if (*p == u'_' && (p + 1 >= e || p[1] == u'x')) return nullptr;
  }
  text = std::u16string_view(q, static_cast<size_t>(p - q));
  if (p >= e || text.size() > tokenLimit) return nullptr;
  return PlainEndTagOf(p, e, name);
}

// The attributes of si and t are not read: any plain one is passed over,
// and xml:space as well, since the text is kept as written either way.
bool PassedAttribute(std::u16string_view name, bool colon, std::u16string_view) {
  return !colon || (name.size() == 9 && Spells(name.data(), u"xml:space"));
}

// A string item's content after its start tag through "</si>": white space,
// at most one t element, white space. Null for anything else.
const char16_t* PlainItemRest(const char16_t* q, const char16_t* e, size_t tokenLimit, std::u16string_view& text) {
  text = {};
  bool seenT = false;
  for (;;) {
    q = std::find(q, e, u'<');  // text between children is passed over
    if (e - q < 2) return nullptr;
    if (q[1] == u'/') return PlainEndTagOf(q, e, u"si");
    if (seenT || !IsPlainStartTag(q, e, u"t")) return nullptr;
    seenT = true;
    bool empty = false;
    if (!(q = PlainAttributes(q + 2, e, tokenLimit, empty, PassedAttribute))) return nullptr;
    if (!empty && !(q = PlainElementText(q, e, u"t", tokenLimit, text))) return nullptr;
  }
}

}  // namespace

bool TXmlReader::TryReadPlainCell(TPlainCell& cell) {
  if (chars_.CharsAvailable() == 0) return false;
  const char16_t* const start = chars_.Current();
  const char16_t* const e = chars_.Limit();
  // Text before the tag is passed over, as NextTag passes it.
  const char16_t* q = std::find(start, e, u'<');
  if (!IsPlainStartTag(q, e, u"c")) return false;
  cell = TPlainCell{};
  bool seenR = false, seenS = false, seenT = false;
  q = PlainAttributes(q + 2, e, tokenLimit_, cell.Empty, [&](std::u16string_view name, bool colon,
                                                             std::u16string_view text) {
    if (colon) return false;
    // The first of repeated names counts, as GetAttribute finds it.
    if (name.size() != 1) return true;
    if (name[0] == u'r' && !seenR) {
      cell.R = text;
      seenR = true;
    } else if (name[0] == u's' && !seenS) {
      cell.S = text;
      seenS = true;
    } else if (name[0] == u't' && !seenT) {
      cell.T = text;
      seenT = true;
    }
    return true;
  });
  if (!q) return false;
  while (!cell.Empty) {
    q = std::find(q, e, u'<');  // text between children is passed over
    if (e - q < 3) return false;
    if (q[1] == u'/') {
      if (!(q = PlainEndTagOf(q, e, u"c"))) return false;
      break;
    }
    if (q[1] != u'v') return false;
    q = SkipSpaces(q + 2, e);
    if (q >= e) return false;
    cell.ValuePresent = true;
    if (*q == u'/') {
      if (e - q < 2 || q[1] != u'>') return false;
      q += 2;
      cell.Value = {};
      continue;
    }
    if (*q != u'>' || !(q = PlainElementText(q + 1, e, u"v", tokenLimit_, cell.Value))) return false;
  }
  chars_.Advance(static_cast<size_t>(q - start));
  return true;
}

bool TXmlReader::TryReadPlainTextItem(std::u16string_view& text) {
  if (chars_.CharsAvailable() == 0) return false;
  const char16_t* const start = chars_.Current();
  const char16_t* const e = chars_.Limit();
  const char16_t* q = std::find(start, e, u'<');
  if (!IsPlainStartTag(q, e, u"si")) return false;
  bool empty = false;
  if (!(q = PlainAttributes(q + 3, e, tokenLimit_, empty, PassedAttribute))) return false;
  text = {};
  if (!empty && !(q = PlainItemRest(q, e, tokenLimit_, text))) return false;
  chars_.Advance(static_cast<size_t>(q - start));
  return true;
}

bool TXmlReader::TryFinishPlainTextItem(std::u16string_view& text) {
  if (isEndElement_ || qualifiedName_ != u"si") return false;
  if (isEmptyElement_) {
    // <si/>: its scope closed with its tag; nothing is left to read.
    text = {};
    return true;
  }
  if (chars_.CharsAvailable() == 0) return false;
  const char16_t* const start = chars_.Current();
  const char16_t* q = PlainItemRest(start, chars_.Limit(), tokenLimit_, text);
  if (!q) return false;
  chars_.Advance(static_cast<size_t>(q - start));
  // The end tag read here closes the scope its start tag opened.
  namespaces_.EndElement();
  return true;
}

const std::u16string& TXmlReader::ElementNamespace() {
  const std::u16string* uri = namespaces_.Find(prefix_);
  if (!uri) throw ERuntimeError(std::u16string(kNamespaceNotFound));
  return *uri;
}

std::u16string TXmlReader::AttributeNamespace(std::u16string_view prefix) {
  if (prefix.empty()) return {};
  const std::u16string* uri = namespaces_.Find(prefix);
  if (!uri) throw ERuntimeError(std::u16string(kNamespaceNotFound));
  return *uri;
}

const std::u16string& TXmlReader::GetAttribute(std::u16string_view name) {
  // Length and first letter settle most mismatches before the comparison.
  for (int i = 0; i < inlineCount_; ++i) {
    const std::u16string& local = inline_[i].LocalName;
    if (local.size() == name.size() && (name.empty() || local[0] == name[0]) && local == name) return inline_[i].Value;
  }
  if (!overflow_.empty()) {
    std::u16string key = u":";
    key += name;
    auto it = overflowIndex_.find(key);
    if (it != overflowIndex_.end()) return overflow_[it->second].Value;
  }
  return empty_;
}

const std::u16string& TXmlReader::GetAttribute(std::u16string_view name, std::u16string_view namespaceUri) {
  if (namespaceUri.empty()) return GetAttribute(name);
  for (int i = 0; i < inlineCount_; ++i) {
    if (inline_[i].LocalName != name) continue;
    if (inline_[i].Prefix.empty()) continue;  // attributes take no default namespace
    const std::u16string* uri = namespaces_.Find(inline_[i].Prefix);
    if (!uri) throw ERuntimeError(std::u16string(kNamespaceNotFound));
    if (*uri == namespaceUri) return inline_[i].Value;
  }
  if (!overflow_.empty()) {
    std::u16string key(namespaceUri);
    key += u':';
    key += name;
    auto it = overflowIndex_.find(key);
    if (it != overflowIndex_.end()) return overflow_[it->second].Value;
  }
  return empty_;
}

std::vector<TXmlAtt> TXmlReader::GetAttributes() const {
  std::vector<TXmlAtt> all(inline_, inline_ + inlineCount_);
  all.insert(all.end(), overflow_.begin(), overflow_.end());
  return all;
}

std::u16string TXmlReader::ReadValue() {
  std::u16string out;
  ReadValue(out);
  return out;
}

void TXmlReader::ReadValue(std::u16string& out) { (void)ReadValue(out, SIZE_MAX); }

size_t TXmlReader::ReadValue(std::u16string& out, size_t keep) {
  out.clear();
  if (isEmptyElement_) {
    (void)NextTag();
    return 0;
  }
  // Only the text is cut: the end tag and the next tag are read whole.
  struct TKeepScope {
    TXmlReader& reader;
    ~TKeepScope() { reader.EndKeep(); }
  } scope{*this};
  keep_ = keep;
  passed_ = 0;
  size_t pendingHigh = kNone;
  for (;;) {
    const char16_t c =
        CopyUntil(out, [](char16_t d) { return d == u'<' || d == u'&' || d == u'_' || d == u'\r'; });
    if (c == u'&') {
      ReadReference(out, pendingHigh);
    } else if (c == u'_') {
      ReadEscape(out);
    } else if (c == u'\r') {
      if (!chars_.AtEnd() && chars_.PeekChar() == u'\n') chars_.SkipChar();
      out.push_back(u'\n');
    } else {
      char16_t d = ReadCharOrInvalid();
      if (d == u'/') break;
      if (d == u'!') {
        SkipBang(&out);
      } else if (d == u'?') {
        SkipProcessingInstruction();
      } else {
        RaiseInvalid();
      }
    }
  }
  FixPendingHigh(out, pendingHigh);
  const size_t units = out.size() + passed_;
  EndKeep();
  // The end tag is read as NextTag reads it, then the reader moves on.
  ClearAttributes();
  isEmptyElement_ = false;
  isEndElement_ = true;
  namespaces_.EndElement();
  ReadTagRest();
  (void)NextTag();
  return units;
}

int32_t TXmlReader::ReadValueAsInteger() {
  std::u16string value = ReadValue();
  size_t b = 0;
  size_t e = value.size();
  while (b < e && value[b] <= u' ') ++b;
  while (e > b && value[e - 1] <= u' ') --e;
  return ParseInt32(std::u16string_view(value).substr(b, e - b));
}

bool TXmlReader::MatchName(std::u16string* capture) {
  for (char16_t expected : qualifiedName_) {
    if (chars_.PeekChar() != expected) return false;
    chars_.SkipChar();
    if (capture) capture->push_back(expected);
  }
  return true;
}

void TXmlReader::PassElement(std::u16string* capture) {
  // Only tags with the element's own qualified name are counted; every
  // other piece of markup is passed over as text. Nothing is kept unless a
  // capture is asked for.
  int64_t depth = 1;
  for (;;) {
    for (;;) {
      if (chars_.CharsAvailable() == 0) RaiseEnd();
      const char16_t* p = chars_.Current();
      const char16_t* e = chars_.Limit();
      const char16_t* q = std::find(p, e, u'<');
      if (capture) {
        capture->append(p, static_cast<size_t>(q - p));
        CheckToken(capture->size());
      }
      chars_.Advance(static_cast<size_t>(q - p));
      if (q != e) break;
    }
    const size_t mark = capture ? capture->size() : 0;
    chars_.SkipChar();
    if (capture) capture->push_back(u'<');
    char16_t c = chars_.PeekChar();
    if (c == u'/') {
      chars_.SkipChar();
      if (capture) capture->push_back(u'/');
      if (!MatchName(capture)) continue;
      while (IsSpace(chars_.PeekChar())) {
        if (capture) capture->push_back(chars_.PeekChar());
        chars_.SkipChar();
      }
      if (chars_.PeekChar() != u'>') continue;
      chars_.SkipChar();
      if (--depth == 0) {
        if (capture) capture->resize(mark);
        break;
      }
      if (capture) capture->push_back(u'>');
      continue;
    }
    if (c == u'!') {
      // A comment or CDATA section may hold anything, tags included.
      chars_.SkipChar();
      if (capture) capture->push_back(u'!');
      std::u16string_view close;
      if (chars_.PeekChar() == u'-') close = u"-->";
      else if (chars_.PeekChar() == u'[') close = u"]]>";
      else continue;
      // The opening dash or bracket never counts towards the close.
      char16_t first = chars_.ReadChar();
      if (capture) capture->push_back(first);
      char16_t before = 0;
      char16_t last = 0;
      for (;;) {
        char16_t d = chars_.ReadChar();
        if (capture) {
          capture->push_back(d);
          CheckToken(capture->size());
        }
        if (d == close[2] && last == close[1] && before == close[0]) break;
        before = last;
        last = d;
      }
      continue;
    }
    if (!MatchName(capture)) continue;
    c = chars_.PeekChar();
    if (c == u'>') {
      chars_.SkipChar();
      if (capture) capture->push_back(c);
      ++depth;
    } else if (c == u'/') {
      chars_.SkipChar();
      if (capture) capture->push_back(c);
      if (chars_.PeekChar() == u'>') {
        chars_.SkipChar();
        if (capture) capture->push_back(u'>');
      }
    } else if (IsSpace(c)) {
      // Attributes follow; quoted values may hold '>' or "/>".
      char16_t quote = 0;
      char16_t previous = 0;
      for (;;) {
        char16_t d = chars_.ReadChar();
        if (capture) {
          capture->push_back(d);
          CheckToken(capture->size());
        }
        if (quote) {
          if (d == quote) quote = 0;
        } else if (d == u'"' || d == u'\'') {
          quote = d;
        } else if (d == u'>') {
          if (previous != u'/') ++depth;
          break;
        }
        previous = d;
      }
    }
  }
  namespaces_.EndElement();
  isEndElement_ = true;
  isEmptyElement_ = false;
  ClearAttributes();
}

bool TXmlReader::SkipElement() {
  if (!isEmptyElement_ && !isEndElement_) PassElement(nullptr);
  return NextTag();
}

std::u16string TXmlReader::ReadInnerXml() {
  std::u16string inner;
  if (!isEmptyElement_ && !isEndElement_) PassElement(&inner);
  return inner;
}

std::u16string TXmlReader::ReadOuterXml() {
  const bool empty = isEmptyElement_;
  std::u16string out = u"<";
  out += qualifiedName_;
  std::vector<std::u16string> written;
  out += namespaces_.LevelDeclarations(written);
  auto declare = [&](const std::u16string& prefix) {
    if (prefix.empty()) return;
    if (std::find(written.begin(), written.end(), prefix) != written.end()) return;
    const std::u16string* uri = namespaces_.Find(prefix);
    if (!uri) return;
    out += u" xmlns:";
    out += prefix;
    out += u"=\"";
    out += *uri;
    out += u'"';
    written.push_back(prefix);
  };
  std::vector<TXmlAtt> atts = GetAttributes();
  for (const TXmlAtt& a : atts) declare(a.Prefix);
  declare(prefix_);
  std::u16string inner;
  std::u16string name = qualifiedName_;
  if (!empty) {
    PassElement(&inner);
    // Prefixes used inside the captured text: a name run right before ':'.
    size_t runStart = 0;
    for (size_t i = 0; i < inner.size(); ++i) {
      char16_t c = inner[i];
      if (c == u':') {
        if (i > runStart) declare(inner.substr(runStart, i - runStart));
        runStart = i + 1;
      } else if (IsSpace(c) || c == u'<' || c == u'/' || c == u'>' || c == u'=' || c == u'"' || c == u'\'') {
        runStart = i + 1;
      }
    }
  }
  for (const TXmlAtt& a : atts) {
    out += u' ';
    if (!a.Prefix.empty()) {
      out += a.Prefix;
      out += u':';
    }
    out += a.LocalName;
    out += u" = \"";
    AppendAttributeEscaped(out, a.Value);
    out += u'"';
  }
  if (empty) {
    out += u" />";
  } else {
    out += u'>';
    out += inner;
    out += u"</";
    out += name;
    out += u'>';
  }
  (void)NextTag();
  return out;
}

}  // namespace kestrane
