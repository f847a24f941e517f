// The whole catalogue of text-getter result messages, one builder per message,
// so the wording lives in one place. Each is "Kind|Reason|Path" (the HTML and
// RTF failures put their failure text where the kind stands).
#pragma once

#include <string>
#include <string_view>

#include "binary/binary_error.h"
#include "extract/text_getter.h"

namespace kestrane {

// Compound-file failures (the .doc and .ppt readers).
inline constexpr std::u16string_view kNotOfficeSuffix = u" 不是office文件";
inline constexpr std::u16string_view kByteOrderSuffix =
    u" 不支持该版本的office文件. 原因：无法解析文件字节顺序";
inline constexpr std::u16string_view kSectorShiftSuffix =
    u" 不支持该版本的office文件. 原因：扇区大小无效";
inline constexpr std::u16string_view kStreamReadPrefix = u"读取doc文件错误:";
inline constexpr std::u16string_view kBrokenChainReason = u"复合文件的扇区链已损坏";
inline constexpr std::u16string_view kBrokenDirectoryReason = u"复合文件的目录已损坏";
inline constexpr std::u16string_view kNoRootReason = u"复合文件缺少根目录项";
inline constexpr std::u16string_view kNoStreamReason = u"复合文件中缺少数据流：";
inline constexpr std::u16string_view kOpenFailedPrefix = u"无法打开文件：";
inline constexpr std::u16string_view kReadFailedPrefix = u"读取文件失败：";

// The system's own text for an errno value.
std::u16string SystemErrorText(int err);

}  // namespace kestrane

namespace kestrane::msg {

namespace detail {
inline std::u16string Concat(std::u16string_view a, std::u16string_view b) {
  std::u16string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}
}  // namespace detail

// .doc
inline std::u16string DocNotWord(std::u16string_view path) {
  return ResultMessage(kKindError, u"读取doc文件时产生错误。不是doc文件或不受支持的版本", path);
}
inline std::u16string DocEncrypted(std::u16string_view path) {
  return ResultMessage(kKindError, u"doc文件被加密", path);
}
inline std::u16string DocFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, reason, path);
}
inline std::u16string DocHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是doc文档损坏、有密码、文档为空", path);
}

// .docx
inline constexpr std::u16string_view kDocxFailurePrefix = u"处理docx文件失败。原因：";
inline std::u16string DocxFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, detail::Concat(kDocxFailurePrefix, reason), path);
}
inline std::u16string DocxHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是docx文件无文本内容", path);
}

// .ppt
inline std::u16string PptFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, reason, path);
}
inline std::u16string PptHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是PPT文档损坏、有密码、文档为空", path);
}

// .pptx
inline std::u16string PptxFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, reason, path);
}
inline std::u16string PptxHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是PPTX文档损坏、有密码、文档为空", path);
}

// .epub
inline std::u16string EpubFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, detail::Concat(u"处理Epub文件失败。原因：", reason), path);
}
inline std::u16string EpubHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是Epub文档损坏或文档为空", path);
}

// .html: the failure text stands in the first field.
inline std::u16string HtmlFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(u"处理Html文件失败。", reason, path);
}
inline std::u16string HtmlHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是Html文档损坏或文档为空", path);
}

// .rtf: the failure text stands in the first field.
inline std::u16string RtfFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(u"处理Rtf文件失败。", reason, path);
}
inline std::u16string RtfHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是Rtf文档损坏或文档为空", path);
}

// .pdf
inline std::u16string PdfFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, detail::Concat(u"处理pdf文件失败。原因：", reason), path);
}
inline std::u16string PdfHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是pdf文档损坏、有密码、文档为空", path);
}

// .xls / .xlsx
inline std::u16string XlsFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, detail::Concat(u"处理xls文件失败。原因：", reason), path);
}
inline std::u16string XlsHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是xls文档损坏、有密码、文档为空", path);
}

// .wps
inline std::u16string WpsCreateFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(
      kKindError,
      detail::Concat(u"创建WPS对象失败，可能是你的系统中没有正确的安装WPS程序。原因：", reason),
      path);
}
// The reason follows 原因 directly, without a colon.
inline std::u16string WpsOpenFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, detail::Concat(u"用Wps打开文件失败。原因", reason), path);
}
inline std::u16string WpsHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是wps/doc文档损坏、有密码、文档为空", path);
}

// The reason a binary reader's error gives, for a file of that name (the
// compound-file layout failures name the file).
std::u16string BinaryFailure(const BinaryError& e, std::u16string_view fileName);

// Messages the program adds for limits.
inline std::u16string TooLarge(std::u16string_view path) {
  return ResultMessage(kKindError, kTooLargeReason, path);
}
inline std::u16string BeyondLimit(std::u16string_view path) {
  return ResultMessage(kKindError, kBeyondLimitReason, path);
}

// The dispatcher's own messages.
inline std::u16string FileMissing(std::u16string_view path) {
  return ResultMessage(kKindError, u"文件不存在。", path);
}
// A .doc/.docx that is neither a compound file nor a zip package: the kind
// carries a full stop.
inline std::u16string NotDocOrDocx(std::u16string_view path) {
  return ResultMessage(u"错误。", u"不是有效的doc、docx文件。", path);
}
// A failure no reader caught; the reason is the exception's own text.
inline std::u16string UnexpectedFailure(std::u16string_view reason, std::u16string_view path) {
  return ResultMessage(kKindError, reason, path);
}
// A reader's error that reached the dispatcher uncaught.
inline std::u16string ReaderFailure(const BinaryError& e, std::u16string_view path) {
  return ResultMessage(kKindError, BinaryFailure(e, path), path);
}

// Plain text.
inline std::u16string PlainOpenFailure(std::u16string_view path) {
  return ResultMessage(kKindError, u"文件打开错误。", path);
}
inline std::u16string PlainHint(std::u16string_view path) {
  return ResultMessage(kKindHint, u"未获取到文本。也许是该文件无文本内容", path);
}

// The search run's own messages.
inline std::u16string EmptyFile(std::u16string_view path) {
  return ResultMessage(kKindHint, u"文件大小为0字节", path);
}
inline std::u16string RegexLimitExceeded(std::u16string_view path) {
  return ResultMessage(kKindError, u"正则表达式匹配超出限制。", path);
}

}  // namespace kestrane::msg
