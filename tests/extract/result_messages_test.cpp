#include "extract/result_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrane {
namespace {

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

TEST(ResultMessages, EveryMessageSplitsIntoThreeFields) {
  const std::u16string p = u"/home/u/文档/a b.doc";
  const std::u16string why = u"原因文本";
  struct Case {
    std::u16string message, first, second;
  } cases[] = {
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
  for (const auto& c : cases) {
    std::vector<std::u16string> f = Split(c.message);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], c.first);
    EXPECT_EQ(f[1], c.second);
    EXPECT_EQ(f[2], p);
  }
}

}  // namespace
}  // namespace kestrane
