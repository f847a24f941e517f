/*
 * Turns an RTF file into plain text through an IRtfConverter and fits the outcome to the getter
 * contract. GetRtfText runs its steps in order and stops at the first failure with a reason: file
 * check, converter load, session creation, whole-file read, then streaming into the session.
 * GetRtfFileTextWith turns that reason, or an empty result, into a message, and GetRtfFileText
 * binds the shared default converter.
 */
#include "extract/rtf_getter.h"

#include "extract/getters.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

TextStatus GetRtfText(const std::u16string& fileName, std::u16string& text, std::u16string& failure,
                      const CancelToken& cancel, IRtfConverter& converter) {
  text.clear();
  failure.clear();
  if (!FileExists(fileName)) {
    failure = u"文件不存在：" + fileName;
    return TextStatus::Done;
  }
  // The converter is loaded and a session made before the file is read, so these failures are
  // reported without reading it.
  if (!converter.Load()) {
    failure = u"无法加载 RichEdit 库";
    return TextStatus::Done;
  }
  std::unique_ptr<IRtfSession> session = converter.CreateSession();
  if (!session) {
    failure = u"无法建立Rich窗口。";
    return TextStatus::Done;
  }
  std::string bytes;
  std::string error;
  switch (ReadWholeFile(fileName, bytes, kReadCapBytes, &error, cancel)) {
    case ReadStatus::Ok: break;
    case ReadStatus::Cancelled: return TextStatus::Cancelled;
    case ReadStatus::TooLarge: failure = kTooLargeReason; return TextStatus::Done;
    default:
      // A file that cannot be read says why, instead of passing for an empty one.
      failure = Utf8ToU16(error);
      return TextStatus::Done;
  }
  if (cancel.IsCancelled()) return TextStatus::Cancelled;
  // The first attempt passes plainRtf true, and only on its failure is the same buffer tried with
  // false. If both fail without a cancel, the result is Done with no reason and empty text, which
  // the caller reports as the empty-result hint.
  if (!session->StreamIn(bytes, true, cancel)) {
    if (cancel.IsCancelled()) return TextStatus::Cancelled;
    if (!session->StreamIn(bytes, false, cancel)) {
      return cancel.IsCancelled() ? TextStatus::Cancelled : TextStatus::Done;
    }
  }
  // Frees the file's bytes before the text is taken, so they are not kept alongside it.
  std::string().swap(bytes);
  text = session->TakeText();
  return TextStatus::Done;
}

TextStatus GetRtfFileTextWith(const std::u16string& fileName, std::u16string& text,
                              std::u16string& message, const CancelToken& cancel,
                              IRtfConverter& converter) {
  text.clear();
  message.clear();
  // A missing file skips GetRtfText, so it ends in the empty-result hint below rather than a
  // failure message.
  if (FileExists(fileName)) {
    std::u16string failure;
    if (GetRtfText(fileName, text, failure, cancel, converter) == TextStatus::Cancelled) {
      text.clear();
      message.clear();
      return TextStatus::Cancelled;
    }
    if (!failure.empty()) {
      text.clear();
      message = ResultMessage(u"处理Rtf文件失败。", failure, fileName);
    }
  }
  if (text.empty() && message.empty()) {
    message = ResultMessage(kKindHint, u"未获取到文本。也许是Rtf文档损坏或文档为空", fileName);
  }
  return TextStatus::Done;
}

TextStatus GetRtfFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel) {
  return GetRtfFileTextWith(fileName, text, message, cancel, DefaultRtfConverter());
}

}  // namespace kestrane
