// .wps documents. The office suite that wrote them opens two kinds: an OLE2
// file with a WordDocument stream (read here by the Word reader) and a zip
// package (read by the .docx getter). Whatever happens, the messages are the
// WPS getter's own.
#include <cstring>
#include <new>
#include <string>

#include "extract/getters.h"
#include "extract/result_messages.h"
#include "extract/word_binary.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {
namespace {

constexpr std::u16string_view kUnknownFormatReason = u"不是可识别的wps/doc文档";
constexpr std::u16string_view kCannotOpenReason = u"无法打开文件";

// The reason inside a .docx getter's message, without its own wording.
std::u16string DocxReason(std::u16string_view message, std::u16string_view path) {
  std::u16string_view m = message;
  const std::u16string tail = u"|" + std::u16string(path);
  if (m.size() >= tail.size() && m.substr(m.size() - tail.size()) == tail)
    m.remove_suffix(tail.size());
  size_t bar = m.find(u'|');
  if (bar != std::u16string_view::npos) m.remove_prefix(bar + 1);
  if (m.substr(0, msg::kDocxFailurePrefix.size()) == msg::kDocxFailurePrefix)
    m.remove_prefix(msg::kDocxFailurePrefix.size());
  return std::u16string(m);
}

}  // namespace

TextStatus GetWpsFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel) {
  text.clear();
  message.clear();
  if (cancel.IsCancelled()) return TextStatus::Cancelled;

  std::string head;
  FileFacts facts;
  if (!GetFileFacts(fileName, facts) || facts.IsDirectory || !ReadFileHead(fileName, 8, head, cancel)) {
    if (cancel.IsCancelled()) return TextStatus::Cancelled;
    message = msg::WpsOpenFailure(kCannotOpenReason, fileName);
    return TextStatus::Done;
  }
  if (static_cast<uint64_t>(facts.Size) > kReadCapBytes) {
    message = msg::WpsOpenFailure(kTooLargeReason, fileName);
    return TextStatus::Done;
  }

  static constexpr char kOle2[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  static constexpr char kZip[] = "PK\x03\x04";
  if (head.size() == 8 && std::memcmp(head.data(), kOle2, 8) == 0) {
    try {
      TWordFile file(fileName, cancel);
      text = file.GetTextContent();
    } catch (const ReadFailure& e) {
      message = msg::WpsOpenFailure(e.Text(), fileName);
    } catch (const ReadCancelled&) {
      text.clear();
      return TextStatus::Cancelled;
    } catch (const std::bad_alloc&) {
      message = msg::WpsOpenFailure(kBeyondLimitReason, fileName);
    } catch (const std::exception& e) {
      message = msg::WpsOpenFailure(Utf8ToU16(e.what()), fileName);
    }
  } else if (head.size() >= 4 && std::memcmp(head.data(), kZip, 4) == 0) {
    std::u16string docxMessage;
    if (GetDocxFileText(fileName, text, docxMessage, cancel) == TextStatus::Cancelled) {
      text.clear();
      return TextStatus::Cancelled;
    }
    // The .docx getter's hint becomes ours below; its failures keep their reason.
    if (!docxMessage.empty() && !docxMessage.starts_with(kKindHint))
      message = msg::WpsOpenFailure(DocxReason(docxMessage, fileName), fileName);
  } else {
    message = msg::WpsOpenFailure(kUnknownFormatReason, fileName);
  }
  if (text.empty() && message.empty()) message = msg::WpsHint(fileName);
  return TextStatus::Done;
}

}  // namespace kestrane
