/*
 * Pins the user-facing messages for each format and for the readers' errors. Most messages are
 * three fields, Kind|Reason|Path, joined by '|'. Split and ExpectFields check the field count and
 * compare each field, using a path that holds spaces and CJK characters. The last test checks the
 * single reason text that BinaryFailure gives for each BinaryErrorKind.
 */
#include "extract/result_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace kestrane {
namespace {

// Splits on every '|', starting from one empty part: "a||b" gives three parts with an empty
// middle, and "" gives one empty part. A path containing '|' would add a field, so the test paths
// contain none.
std::vector<std::u16string> Split(const std::u16string& s) {
  std::vector<std::u16string> parts(1);
  for (char16_t c : s) {
    if (c == u'|')
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

struct FieldsCase {
  std::u16string message, first, second;
};

// Each message is Kind|Reason|Path with the given first two fields.
void ExpectFields(const std::vector<FieldsCase>& cases, const std::u16string& path) {
  for (const auto& c : cases) {
    std::vector<std::u16string> f = Split(c.message);
    // A failed ASSERT returns from ExpectFields, so the index reads below never run past the
    // vector.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], c.first);
    EXPECT_EQ(f[1], c.second);
    EXPECT_EQ(f[2], path);
  }
}

TEST(ResultMessages, EveryMessageSplitsIntoThreeFields) {
  const std::u16string p = u"/home/u/文档/a b.doc";
  const std::u16string why = u"原因文本";
  // Failure messages either pass the reason through unchanged or put a format-specific lead in
  // front of it, and each case pins which one applies.
  const std::vector<FieldsCase> cases = {
      {msg::DocNotWord(p), u"错误", u"读取doc文件时产生错误。不是doc文件或不受支持的版本"},
      {msg::DocEncrypted(p), u"错误", u"doc文件被加密"},
      {msg::DocFailure(why, p), u"错误", why},
      {msg::DocHint(p), u"提示", u"未获取到文本。也许是doc文档损坏、有密码、文档为空"},
      {msg::DocxFailure(why, p), u"错误", u"处理docx文件失败。原因：" + why},
      {msg::DocxHint(p), u"提示", u"未获取到文本。也许是docx文件无文本内容"},
      {msg::PptFailure(why, p), u"错误", why},
      {msg::PptHint(p), u"提示", u"未获取到文本。也许是PPT文档损坏、有密码、文档为空"},
      {msg::PptxFailure(why, p), u"错误", why},
      {msg::PptxHint(p), u"提示", u"未获取到文本。也许是PPTX文档损坏、有密码、文档为空"},
      {msg::EpubFailure(why, p), u"错误", u"处理Epub文件失败。原因：" + why},
      {msg::EpubHint(p), u"提示", u"未获取到文本。也许是Epub文档损坏或文档为空"},
      {msg::HtmlFailure(why, p), u"处理Html文件失败。", why},
      {msg::HtmlHint(p), u"提示", u"未获取到文本。也许是Html文档损坏或文档为空"},
      {msg::RtfFailure(why, p), u"处理Rtf文件失败。", why},
      {msg::RtfHint(p), u"提示", u"未获取到文本。也许是Rtf文档损坏或文档为空"},
      {msg::PdfFailure(why, p), u"错误", u"处理pdf文件失败。原因：" + why},
      {msg::PdfHint(p), u"提示", u"未获取到文本。也许是pdf文档损坏、有密码、文档为空"},
      {msg::XlsFailure(why, p), u"错误", u"处理xls文件失败。原因：" + why},
      {msg::XlsHint(p), u"提示", u"未获取到文本。也许是xls文档损坏、有密码、文档为空"},
      {msg::WpsCreateFailure(why, p), u"错误",
       u"创建WPS对象失败，可能是你的系统中没有正确的安装WPS程序。原因：" + why},
      {msg::WpsOpenFailure(why, p), u"错误", u"用Wps打开文件失败。原因" + why},
      {msg::WpsHint(p), u"提示", u"未获取到文本。也许是wps/doc文档损坏、有密码、文档为空"},
      {msg::TooLarge(p), u"错误", u"文件过大，超过1024MB，未读取。"},
  };
  ExpectFields(cases, p);
}

TEST(ResultMessages, DispatcherAndRunMessagesSplitIntoThreeFields) {
  const std::u16string p = u"/home/u/文档/a b.txt";
  const std::vector<FieldsCase> cases = {
      {msg::FileMissing(p), u"错误", u"文件不存在。"},
      {msg::NotDocOrDocx(p), u"错误。", u"不是有效的doc、docx文件。"},
      {msg::BeyondLimit(p), u"错误", u"数据超出上限，文件可能已损坏"},
      {msg::UnexpectedFailure(u"x", p), u"错误", u"x"},
      {msg::PlainOpenFailure(p), u"错误", u"文件打开错误。"},
      {msg::PlainHint(p), u"提示", u"未获取到文本。也许是该文件无文本内容"},
      {msg::EmptyFile(p), u"提示", u"文件大小为0字节"},
      {msg::RegexLimitExceeded(p), u"错误", u"正则表达式匹配超出限制。"},
      {msg::ReaderFailure(BinaryError(BinaryErrorKind::BrokenChain), p), u"错误", u"复合文件的扇区链已损坏"},
  };
  ExpectFields(cases, p);
}

// Every kind of the readers' error root has its words; the layout kinds
// name the file.
TEST(ResultMessages, EveryReaderErrorKindHasItsWords) {
  // Only NotCompound, ByteOrder and SectorShift put the file path in front. OpenFailed and
  // ReadFailed append the system text for their errno value.
  const std::u16string f = u"/d/a.doc";
  struct Case {
    BinaryError error;
    std::u16string text;
  } const cases[] = {
      {BinaryError(BinaryErrorKind::Truncated), u"读取超出数据末尾，文件可能已损坏"},
      {BinaryError(BinaryErrorKind::BeyondLimit), u"数据超出上限，文件可能已损坏"},
      {BinaryError(BinaryErrorKind::NotCompound), f + u" 不是office文件"},
      {BinaryError(BinaryErrorKind::ByteOrder), f + u" 不支持该版本的office文件. 原因：无法解析文件字节顺序"},
      {BinaryError(BinaryErrorKind::SectorShift), f + u" 不支持该版本的office文件. 原因：扇区大小无效"},
      {BinaryError(BinaryErrorKind::BrokenChain), u"复合文件的扇区链已损坏"},
      {BinaryError(BinaryErrorKind::BrokenDirectory), u"复合文件的目录已损坏"},
      {BinaryError(BinaryErrorKind::OpenFailed, {}, ENOENT), u"无法打开文件：" + SystemErrorText(ENOENT)},
      {BinaryError(BinaryErrorKind::ReadFailed, {}, EIO), u"读取文件失败：" + SystemErrorText(EIO)},
  };
  for (const auto& c : cases) EXPECT_EQ(msg::BinaryFailure(c.error, f), c.text) << c.error.what();
  // Pins SystemErrorText to the C library's English wording for ENOENT, the wording the OpenFailed
  // case above relies on.
  EXPECT_EQ(SystemErrorText(ENOENT), u"No such file or directory");
}

}  // namespace
}  // namespace kestrane
