#include "extract/html_text.h"

#include <algorithm>
#include <new>

#include "extract/entity_refs.h"
#include "extract/getters.h"
#include "extract/result_messages.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// Large markup is converted a block at a time, so its text is never held
// twice over.
constexpr size_t kHtmlBlockBytes = size_t{1} << 20;

struct NamedEntity {
  std::u16string_view Name;
  char16_t Value;
};

// Names are case-sensitive; nbsp is read as a plain space.
constexpr NamedEntity kHtmlEntities[] = {
    {u"amp", u'&'},        {u"lt", u'<'},         {u"gt", u'>'},         {u"quot", u'"'},
    {u"apos", u'\''},      {u"nbsp", u' '},       {u"copy", u'\u00A9'},  {u"reg", u'\u00AE'},
    {u"times", u'\u00D7'}, {u"divide", u'\u00F7'}, {u"euro", u'\u20AC'}, {u"yen", u'\u00A5'},
};

bool IsRefChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'#';
}

// The reference starting at "&" (markup[at]); on success appends its
// character and returns the index of its ";", else returns 0.
size_t AppendReference(std::u16string_view markup, size_t at, std::u16string& out) {
  size_t end = at + 1;
  while (end < markup.size() && end - at - 1 <= refs::kMaxRefLength && IsRefChar(markup[end])) ++end;
  if (end >= markup.size() || markup[end] != u';' || end == at + 1) return 0;
  const std::u16string_view body = markup.substr(at + 1, end - at - 1);
  if (body[0] == u'#') {
    const int32_t cp = refs::NumericRefValue(body.data() + 1, body.size() - 1);
    if (cp <= 0) return 0;
    refs::AppendCodePoint(out, static_cast<uint32_t>(cp));
    return end;
  }
  for (const auto& e : kHtmlEntities) {
    if (e.Name == body) {
      if (!(e.Value == u' ' && !out.empty() && out.back() == u' ')) out += e.Value;
      return end;
    }
  }
  return 0;
}

enum class TagBreak { None, Space, Line };

// What the tag starting after "<" at markup[at] puts between the texts
// around it. Inline elements (span, b, a...), unknown tags, comments and
// declarations join their neighbours, as a browser shows them; block
// elements, replaced elements, form controls, script and style separate.
TagBreak BreakOfTag(std::u16string_view markup, size_t at) {
  static constexpr std::string_view kSeparating[] = {
      "address", "article", "aside", "audio", "base", "blockquote", "body", "button", "canvas",
      "caption", "center", "col", "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt",
      "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1",
      "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img",
      "input", "legend", "li", "link", "listing", "main", "marquee", "math", "menu", "meta",
      "meter", "nav", "noframes", "noscript", "object", "ol", "optgroup", "option", "p", "param",
      "picture", "plaintext", "pre", "progress", "script", "search", "section", "select",
      "source", "style", "summary", "svg", "table", "tbody", "td", "template", "textarea",
      "tfoot", "th", "thead", "title", "tr", "track", "ul", "video", "xmp",
  };
  static_assert(std::is_sorted(std::begin(kSeparating), std::end(kSeparating)));
  if (at < markup.size() && markup[at] == u'/') ++at;
  char name[12];
  size_t n = 0;
  for (; at < markup.size() && n < sizeof name; ++at) {
    char16_t c = markup[at];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (!((c >= u'a' && c <= u'z') || (n > 0 && c >= u'0' && c <= u'9'))) break;
    name[n++] = static_cast<char>(c);
  }
  if (n == 0 || n == sizeof name) return TagBreak::None;
  if (at < markup.size()) {
    const char16_t next = markup[at];
    if (next != u'>' && next != u'/' && next != u' ' && next != u'\t' && next != u'\r' && next != u'\n')
      return TagBreak::None;  // a longer or prefixed name: not one of ours
  }
  const std::string_view tag(name, n);
  if (tag == "br") return TagBreak::Line;
  return std::binary_search(std::begin(kSeparating), std::end(kSeparating), tag) ? TagBreak::Space
                                                                                  : TagBreak::None;
}

}  // namespace

std::u16string HtmlToText(std::u16string_view markup) {
  std::u16string text;
  text.reserve(markup.size());
  bool inTag = false;
  AppendHtmlText(markup, text, inTag);
  return text;
}

void AppendHtmlText(std::u16string_view markup, std::u16string& text, bool& inTag) {
  for (size_t i = 0; i < markup.size(); ++i) {
    if (!inTag) {
      // A run of characters that are copied as they are, in one append.
      char16_t prev = text.empty() ? u'\0' : text.back();
      size_t j = i;
      for (; j < markup.size(); ++j) {
        const char16_t d = markup[j];
        if (d == u'<' || d == u'>' || d == u'&' || d == u'\t' || d == u'\u3000' || (d == u' ' && prev == u' ')) break;
        prev = d;
      }
      if (j > i) {
        text.append(markup.substr(i, j - i));
        i = j - 1;
        continue;
      }
    }
    char16_t c = markup[i];
    if (c == u'<') {
      if (!inTag && !text.empty()) {
        switch (BreakOfTag(markup, i + 1)) {
          case TagBreak::Space:
            if (text.back() != u' ') text += u' ';
            break;
          case TagBreak::Line: text += u"\r\n"; break;
          case TagBreak::None: break;
        }
      }
      inTag = true;
      continue;
    }
    if (c == u'>') {
      inTag = false;
      continue;
    }
    if (inTag) continue;
    if (c == u'\t' || c == u'\u3000') c = u' ';
    if (c == u' ' && !text.empty() && text.back() == u' ') continue;
    if (c == u'&') {
      if (const size_t semicolon = AppendReference(markup, i, text)) {
        i = semicolon;
        continue;
      }
    }
    text += c;
  }
}

namespace {

// Where held markup may be cut, see HtmlCutPoint; UTF-16 markup may be cut
// anywhere else, as its units are copied as they come.
template <typename Char>
size_t CutPoint(std::basic_string_view<Char> markup) {
  const size_t lt = markup.rfind(Char('<'));
  if (lt != markup.npos && lt > 0) return lt;
  if (markup.size() < kHtmlBlockBytes) return 0;
  const Char spaces[] = {Char(' '), Char('\t'), Char('\r'), Char('\n'), Char(0)};
  const size_t space = markup.find_last_of(spaces);
  if (space != markup.npos && space > 0) return space;
  // A megabyte without a tag or a space: cut before a reference that may
  // run past the end, else where no UTF-8 sequence breaks.
  const size_t amp = markup.find(Char('&'), markup.size() - std::min(markup.size(), refs::kMaxRefLength + 3));
  if (amp != markup.npos && amp > 0) return amp;
  size_t cut = markup.size();
  if constexpr (sizeof(Char) == 1) {
    while (cut > 0 && (static_cast<unsigned char>(markup[cut - 1]) & 0xC0) == 0x80) --cut;
    if (cut > 0 && static_cast<unsigned char>(markup[cut - 1]) >= 0xC0) --cut;
  }
  return cut;
}

// Converts markup a block at a time, the token looked at before each;
// decode turns a block into units. False when cancelled.
template <typename Char, typename Decode>
bool AppendInBlocks(std::basic_string_view<Char> markup, std::u16string& text, const CancelToken& cancel,
                    Decode decode) {
  bool inTag = false;
  while (!markup.empty()) {
    if (cancel.IsCancelled()) return false;
    size_t cut = markup.size();
    if (cut > kHtmlBlockBytes) {
      cut = CutPoint(markup.substr(0, kHtmlBlockBytes));
      if (cut == 0) cut = kHtmlBlockBytes;
    }
    ThreadDecodeWork().Add(cut);
    AppendHtmlText(decode(markup.substr(0, cut)), text, inTag);
    markup.remove_prefix(cut);
  }
  return true;
}

// IsValidUtf8 a MiB at a time, each piece cut before a byte that starts a
// sequence, so that the pieces are valid exactly when the whole is. False
// when cancelled too.
bool IsValidUtf8InPieces(std::string_view bytes, const CancelToken& cancel) {
  for (size_t at = 0; at < bytes.size();) {
    if (cancel.IsCancelled()) return false;
    size_t to = std::min(bytes.size(), at + kHtmlBlockBytes);
    for (size_t back = 0; back < 3 && to < bytes.size() && (bytes[to] & 0xC0) == 0x80; ++back) ++to;
    ThreadDecodeWork().Add(to - at);
    if (!IsValidUtf8(bytes.substr(at, to - at))) return false;
    at = to;
  }
  return true;
}

}  // namespace

size_t HtmlCutPoint(std::string_view bytes) { return CutPoint(bytes); }

std::u16string DecodeHtmlBytes(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToU16(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return DecodeCodePage(bytes.substr(2), kCodePageUtf16LE);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return DecodeCodePage(bytes.substr(2), kCodePageUtf16BE);
  if (IsValidUtf8(bytes)) return Utf8ToU16(bytes);
  return DecodeCodePage(bytes, AnsiCodePage());
}

void HtmlBytesToText(std::string_view bytes, std::u16string& text, const CancelToken& cancel) {
  text.clear();
  const bool bom8 = bytes.substr(0, 3) == "\xEF\xBB\xBF";
  bool done = true;
  if (!bom8 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    std::u16string markup;
    DecodeCodePageInto(bytes.substr(2), bytes[0] == '\xFF' ? kCodePageUtf16LE : kCodePageUtf16BE, markup, cancel);
    text.reserve(markup.size());
    done = AppendInBlocks(std::u16string_view(markup), text, cancel,
                          [](std::u16string_view block) { return block; });
  } else {
    if (bom8) bytes.remove_prefix(3);
    const bool utf8 = bom8 || IsValidUtf8InPieces(bytes, cancel);
    const int codePage = AnsiCodePage();
    text.reserve(bytes.size());
    std::u16string units;
    done = AppendInBlocks(bytes, text, cancel, [&](std::string_view block) -> std::u16string_view {
      if (utf8) units = Utf8ToU16(block);
      else DecodeCodePageInto(block, codePage, units, cancel);
      return units;
    });
  }
  if (!done || cancel.IsCancelled()) std::u16string().swap(text);
}

TextStatus GetHtmlFileText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                           const CancelToken& cancel) {
  text.clear();
  message.clear();
  if (FileExists(fileName)) {
    try {
      std::string bytes;
      std::string error;
      switch (ReadWholeFile(fileName, bytes, kReadCapBytes, &error, cancel)) {
        case ReadStatus::Ok:
          HtmlBytesToText(bytes, text, cancel);
          break;
        case ReadStatus::Cancelled: break;
        case ReadStatus::TooLarge:
          message = msg::HtmlFailure(kTooLargeReason, fileName);
          break;
        default:
          message = msg::HtmlFailure(error.empty() ? std::u16string(u"无法读取文件") : Utf8ToU16(error), fileName);
          break;
      }
    } catch (const std::bad_alloc&) {
      text.clear();
      message = msg::HtmlFailure(kBeyondLimitReason, fileName);
    }
  }
  if (cancel.IsCancelled()) {
    std::u16string().swap(text);
    message.clear();
    return TextStatus::Cancelled;
  }
  if (text.empty() && message.empty()) message = msg::HtmlHint(fileName);
  return TextStatus::Done;
}

}  // namespace kestrane
