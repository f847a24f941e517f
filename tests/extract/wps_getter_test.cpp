/*
 * Checks the text getter for .wps files: a compound file with a WordDocument stream is read as a
 * Word document, a zip package goes through the .docx getter, and every failure is wrapped in the
 * WPS open-failure message. The helpers write bytes under a .wps name and return the getter's
 * status, text and message together. Messages take the form "kind|reason|path", and the tests pin
 * that layout. The last test checks that the .doc, .ppt and .wps getters all refuse a file above
 * the read cap before reading it.
 */
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cfb_writer.h"
#include "extract/getters.h"
#include "extract/result_messages.h"
#include "platform/text.h"

namespace kestrane {
namespace {

std::string FixturePath(const char* name) {
  // KESTRANE_FIXTURES_DIR has to be defined at build time, and the fixtures sit under its office
  // subfolder.
  return std::string(KESTRANE_FIXTURES_DIR) + "/office/" + name;
}

std::string ReadBytes(const std::string& path) {
  // Binary mode keeps the compound-file bytes unchanged when they are copied under a .wps name.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Result {
  TextStatus status;
  std::u16string text, message;
};

// When no token is passed, a default-constructed one is used; only the cancel test passes a
// cancelled one.
Result WpsText(const std::u16string& path, const CancelToken& cancel = {}) {
  Result r;
  r.status = GetWpsFileText(path, r.text, r.message, cancel);
  return r;
}

// A copy of the bytes under a .wps name.
std::u16string AsWps(const std::string& bytes) {
  return testing::U16Path(testing::WriteTempFile("t.wps", bytes));
}

TEST(WpsGetter, CompoundFileWithAWordStreamIsReadAsWord) {
  Result r = WpsText(Utf8ToU16(FixturePath("text.wps")));
  EXPECT_EQ(r.status, TextStatus::Done);
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"Hello Kestrane\r\n中文测试文本，搜索关键词\r\n");

  // A manual line break and a page break end a line, as in a .doc.
  testing::DocSpec spec;
  // The closing \r ends the last paragraph, so the result is three lines, each ending in \r\n.
  spec.pieces = {{u"thunder\x0bstorm\x0c" u"rain\r"}};
  r = WpsText(AsWps(testing::BuildDoc(spec)));
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text, u"thunder\r\nstorm\r\nrain\r\n");
}

TEST(WpsGetter, FailuresUseTheWpsMessages) {
  const std::string prefix = "错误|用Wps打开文件失败。原因";
  std::u16string path = AsWps(ReadBytes(FixturePath("encrypted.doc")));
  // Comparing against both the msg helper and the literal string pins the helper's layout: prefix,
  // reason, '|', then path.
  EXPECT_EQ(WpsText(path).message, msg::WpsOpenFailure(path + u" 已被加密.", path));
  EXPECT_EQ(WpsText(path).message, Utf8ToU16(prefix) + path + u" 已被加密.|" + path);

  path = AsWps(ReadBytes(FixturePath("slides.ppt")));  // no WordDocument stream
  EXPECT_EQ(WpsText(path).message,
            Utf8ToU16(prefix) + u"复合文件中缺少数据流：WordDocument|" + path);

  path = AsWps("plain words, neither compound file nor package");
  Result r = WpsText(path);
  EXPECT_EQ(r.text, u"");
  EXPECT_EQ(r.message, Utf8ToU16(prefix) + u"不是可识别的wps/doc文档|" + path);

  const std::u16string missing = u"/nonexistent/kestrane/gone.wps";
  EXPECT_EQ(WpsText(missing).message, Utf8ToU16(prefix) + u"无法打开文件|" + missing);

  // The file starts like a compound file and then breaks off, so the reason comes from the
  // compound reader; only the prefix is fixed.
  path = AsWps(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "truncated");
  EXPECT_EQ(WpsText(path).message.rfind(Utf8ToU16(prefix), 0), 0u);
}

TEST(WpsGetter, NoTextGivesTheWpsHint) {
  testing::DocSpec none;
  std::u16string path = AsWps(testing::BuildDoc(none));
  Result r = WpsText(path);
  EXPECT_EQ(r.text, u"");
  EXPECT_EQ(r.message, u"提示|未获取到文本。也许是wps/doc文档损坏、有密码、文档为空|" + path);
}

TEST(WpsGetter, ZipPackageGoesThroughTheDocxGetter) {
  const std::u16string path = Utf8ToU16(FixturePath("package.wps"));
  std::u16string docxText, docxMessage;
  ASSERT_EQ(GetDocxFileText(path, docxText, docxMessage, {}), TextStatus::Done);
  Result r = WpsText(path);
  EXPECT_EQ(r.text, docxText);
  // What the .docx getter reports for this fixture decides which of the three expected message
  // forms applies.
  if (docxMessage.empty()) {
    EXPECT_EQ(r.message, u"");
    EXPECT_NE(r.text.find(u"中文测试文本"), std::u16string::npos);
  } else if (docxMessage.starts_with(kKindHint)) {
    EXPECT_EQ(r.message, msg::WpsHint(path));
  } else {
    EXPECT_EQ(r.message.rfind(u"错误|用Wps打开文件失败。原因", 0), 0u) << U16ToUtf8(r.message);
  }

  // A broken package: the .docx getter's reason inside the WPS message.
  std::u16string broken = AsWps("PK\x03\x04 and then nothing a zip reader could use");
  std::u16string brokenDocx, ignored;
  GetDocxFileText(broken, ignored, brokenDocx, {});
  ASSERT_EQ(brokenDocx.rfind(u"错误|处理docx文件失败。原因：", 0), 0u);
  std::u16string reason = brokenDocx.substr(std::u16string(u"错误|处理docx文件失败。原因：").size());
  // The .docx message ends with '|' and the path; removing path.size() + 1 characters leaves only
  // the reason.
  reason.resize(reason.size() - broken.size() - 1);
  EXPECT_EQ(WpsText(broken).message, msg::WpsOpenFailure(reason, broken));
}

TEST(WpsGetter, CancelledRequestGivesNothing) {
  CancelToken cancel = CancelToken::Create();
  cancel.Cancel();
  Result r = WpsText(Utf8ToU16(FixturePath("text.wps")), cancel);
  EXPECT_EQ(r.status, TextStatus::Cancelled);
  EXPECT_EQ(r.text, u"");
  EXPECT_EQ(r.message, u"");
}

TEST(BinaryOfficeGetters, FilesAboveTheReadingCapAreNotRead) {
  // A sparse file: large on paper, nothing on disk.
  std::string path = testing::WriteTempFile("huge.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  // Extending the file to one byte past kReadCapBytes makes a sparse file, so the getters must
  // reject it by size alone.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kReadCapBytes + 1)), 0);
  const std::u16string p = Utf8ToU16(path);
  const std::u16string reason = u"文件过大，超过1024MB，未读取。";
  Result r;
  r.status = GetDocFileText(p, r.text, r.message, {});
  EXPECT_EQ(r.message, u"错误|" + reason + u"|" + p);
  r.status = GetPptFileText(p, r.text, r.message, {});
  EXPECT_EQ(r.message, u"错误|" + reason + u"|" + p);
  // The WPS getter puts the same size reason inside its own failure prefix.
  EXPECT_EQ(WpsText(p).message, u"错误|用Wps打开文件失败。原因" + reason + u"|" + p);
  // WriteTempFile does not clean up after itself, so the large file is removed here.
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kestrane
