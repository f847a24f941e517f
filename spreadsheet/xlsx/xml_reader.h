// Forward-only XML pull reader for the parts of a spreadsheet package: tags,
// attributes, element text, namespace prefixes by element depth and textual
// skipping of subtrees. Not a conforming XML processor: no DTD, no
// validation, the encoding is told by the first two bytes alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/keyed_hash.h"
#include "spreadsheet/core/byte_helpers.h"

namespace kestrane {

// Bytes of a part turned into UTF-16 code units block by block, so a part of
// any size is read with two fixed buffers.
class TXmlStreamReader {
 public:
  static constexpr uint32_t kByteBufferSize = 0x8300;

  enum : int32_t { kUtf8 = 1, kUtf16LE = 2, kUtf16BE = 3 };

  explicit TXmlStreamReader(TStream& source);

  bool AtEnd();
  char16_t ReadChar();
  char16_t PeekChar();
  void SkipChar() { ++position_; }
  void UnreadChar(char16_t c);
  std::u16string ReadChars(size_t count);
  // Characters left in the buffer, refilling first when none are.
  size_t CharsAvailable();
  int32_t DecoderKind() const { return decoderKind_; }

  // The buffered characters not yet delivered; valid until the next refill.
  const char16_t* Current() const { return chars_.data() + position_; }
  const char16_t* Limit() const { return chars_.data() + end_; }
  void Advance(size_t count) { position_ += static_cast<uint32_t>(count); }

 private:
  [[noreturn]] static void RaiseEnd();
  bool Refill();
  size_t DecodeUtf8(const uint8_t* bytes, size_t count, char16_t* out);

  TStream& source_;
  int32_t decoderKind_ = kUtf8;
  std::vector<char16_t> chars_;  // slot 0 holds a pushed-back character
  uint32_t position_ = 1;
  uint32_t end_ = 1;
  std::vector<uint8_t> bytes_;
  uint32_t byteCount_ = 0;
  bool endOfStream_ = false;
};

struct TXmlAtt {
  std::u16string LocalName;
  std::u16string Value;
  std::u16string Prefix;
};

struct TNamespaceAndLevel {
  int32_t Level = 0;
  bool Flag = false;
  std::u16string Prefix;
  std::u16string Uri;
};

// The namespace declarations in scope. Lookups go through a per-prefix stack,
// so their cost does not grow with the number of declarations a document
// makes; the one-entry cache answers the common repeated prefix.
class TNamespaceStack {
 public:
  TNamespaceStack();

  void Push(std::u16string_view prefix, std::u16string_view uri);
  void StartElement();
  void EndElement();
  void CloseLevel();
  [[nodiscard]] bool Lookup(std::u16string_view prefix, std::u16string& uri);
  // The URI bound to the prefix, or null; valid until the scope changes.
  const std::u16string* Find(std::u16string_view prefix);
  // " xmlns[:p] = "uri"" for each declaration at this level or deeper,
  // newest first; the prefixes written are added to `written`.
  std::u16string LevelDeclarations(std::vector<std::u16string>& written) const;

  int32_t Level() const { return level_; }
  size_t EntryCount() const { return entries_.size(); }

 private:
  void ClearCache();

  std::vector<TNamespaceAndLevel> entries_;
  // Prefixes come from the file: keyed hash.
  std::unordered_map<std::u16string, std::vector<size_t>, TKeyedTextHash, std::equal_to<>> byPrefix_;
  int32_t level_ = 0;
  bool closePending_ = false;
  size_t cachedIndex_ = static_cast<size_t>(-1);  // the last prefix pushed or found
};

// A cell of sheet data as most writers put it: <c> with unprefixed
// attributes whose values need no decoding, empty or holding only <v>
// elements of plain text. The views point into the reader's buffer and stay
// valid until the reader is next called.
struct TPlainCell {
  std::u16string_view R;  // the attributes, empty when absent
  std::u16string_view S;
  std::u16string_view T;
  bool Empty = false;  // <c .../>
  bool ValuePresent = false;
  std::u16string_view Value;  // the last <v>'s text
};

class TXmlReader {
 public:
  static constexpr int kInlineAttributes = 11;

  explicit TXmlReader(TStream& stream);

  // A token (a name, an attribute value, element text, a CDATA section, a
  // captured subtree) or one tag's attribute list past this many UTF-16
  // units ends the read with EDataLimitExceeded before it is held whole.
  void SetTokenLimit(size_t units) { tokenLimit_ = units; }

  [[nodiscard]] bool NextTag();
  // What the last NextTag answered (also the one inside ReadValue,
  // SkipElement and ReadOuterXml).
  bool LastMoveFound() const { return lastFound_; }

  const std::u16string& QualifiedName() const { return qualifiedName_; }
  const std::u16string& LocalName() const { return hasColon_ ? localName_ : qualifiedName_; }
  const std::u16string& Prefix() const { return prefix_; }
  bool IsEndElement() const { return isEndElement_; }
  bool IsEmptyElement() const { return isEmptyElement_; }
  char16_t SingleCharName() const {
    const std::u16string& local = LocalName();
    return local.size() == 1 ? local[0] : char16_t{0};
  }
  bool Eof() { return chars_.AtEnd(); }

  const std::u16string& ElementNamespace();
  std::u16string AttributeNamespace(std::u16string_view prefix);

  // Empty when absent; the reference is valid until the reader moves.
  const std::u16string& GetAttribute(std::u16string_view name);
  const std::u16string& GetAttribute(std::u16string_view name, std::u16string_view namespaceUri);
  int32_t AttributeCount() const { return inlineCount_ + static_cast<int32_t>(overflow_.size()); }
  std::vector<TXmlAtt> GetAttributes() const;

  std::u16string ReadValue();
  // The same into a caller's buffer, whose capacity is reused.
  void ReadValue(std::u16string& out);
  // The same keeping only the first `keep` units in out: the rest is read
  // and counted against the token limit, never held. Returns the text's
  // whole length.
  size_t ReadValue(std::u16string& out, size_t keep);
  int32_t ReadValueAsInteger();
  // Passes the subtree and moves on; false when the part ended.
  bool SkipElement();
  std::u16string ReadInnerXml();
  std::u16string ReadOuterXml();

  // Between elements (after a start tag, or after an element read whole):
  // reads the next element when it is a plain cell lying whole in the
  // buffer, as NextTag and ReadValue would read it; the current tag stays
  // as it was. Anything else (another tag, an end tag, references, escapes,
  // CR, comments, CDATA, prefixes, namespace declarations, a cell cut by
  // the buffer's end) answers false with nothing consumed, for the general
  // reading to take.
  bool TryReadPlainCell(TPlainCell& cell);
  // Whether characters are left in the buffer: while they are, the views of
  // plain cells read before stay valid across the next call.
  bool HasBufferedChars() const { return chars_.Current() < chars_.Limit(); }
  // The same for a shared-strings item: <si> holding white space and at most
  // one <t> of plain text (xml:space allowed). The text's view is valid until
  // the reader is next called.
  bool TryReadPlainTextItem(std::u16string_view& text);
  // The rest of such an item when NextTag has just read its <si> start tag
  // (or an empty <si/>): its content and end tag, after which the reader
  // stands between elements (the current tag still reads as that start tag).
  bool TryFinishPlainTextItem(std::u16string_view& text);

  TNamespaceStack& Namespaces() { return namespaces_; }

 private:
  [[noreturn]] static void RaiseInvalid();
  [[noreturn]] static void RaiseEnd();

  bool NextTagInner();
  char16_t ReadCharOrInvalid();
  char16_t PeekCharOrInvalid();
  void ClearAttributes();
  void ReadTagRest();
  // qualified, when given, holds the whole name; local is then written only
  // for a name with a colon (LocalName reads qualified otherwise).
  void ReadName(std::u16string* qualified, std::u16string& prefix, std::u16string& local, bool& hasColon);
  void SkipWhitespace();
  // True when the tag ended (and sets the empty flag for "/>").
  bool TestTagEnd();
  void ReadAttributes();
  // Copies characters to out up to the first one stop accepts, which is
  // consumed and returned; the part may not end first.
  template <typename F>
  char16_t CopyUntil(std::u16string& out, F stop);
  void ReadAttributeValue(char16_t quote, std::u16string& out);
  void ReadReference(std::u16string& out, size_t& pendingHigh);
  void ReadEscape(std::u16string& out);
  // After "<!": a comment, or a CDATA section whose text goes to `cdata`.
  void SkipBang(std::u16string* cdata);
  void SkipProcessingInstruction();
  void RekeyOverflow();
  void CheckToken(size_t units) const {
    if (units > tokenLimit_) RaiseTokenLimit();
  }
  // Units of the value being read past what it keeps are counted, not held.
  void PassBeyondKeep(std::u16string& out) {
    if (out.size() > keep_) {
      passed_ += out.size() - keep_;
      out.resize(keep_);
    }
  }
  void EndKeep() {
    keep_ = SIZE_MAX;
    passed_ = 0;
  }
  [[noreturn]] static void RaiseTokenLimit();
  // Reads to the end tag that closes the current element; the raw text goes
  // to `capture` when given.
  void PassElement(std::u16string* capture);
  bool MatchName(std::u16string* capture);

  TXmlStreamReader chars_;
  bool lastFound_ = true;
  bool isEndElement_ = false;
  bool isEmptyElement_ = false;
  std::u16string qualifiedName_;
  std::u16string localName_;  // only for a name with a prefix
  bool hasColon_ = false;
  std::u16string prefix_;
  TNamespaceStack namespaces_;
  TXmlAtt inline_[kInlineAttributes];
  int32_t inlineCount_ = 0;
  std::vector<TXmlAtt> overflow_;
  std::unordered_map<std::u16string, size_t, TKeyedTextHash> overflowIndex_;  // attribute names from the file
  std::u16string scratchName_;
  std::u16string scratchPrefix_;
  std::u16string scratchLocal_;
  std::u16string scratchValue_;
  const std::u16string empty_;
  size_t tokenLimit_ = SIZE_MAX;
  // While ReadValue keeps only part of a text: how much, and the units
  // passed over so far.
  size_t keep_ = SIZE_MAX;
  size_t passed_ = 0;
};

}  // namespace kestrane
