#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "extract/getters.h"
#include "lease_holder.h"
#include "platform/file_facts.h"
#include "platform/text.h"
#include "test_support.h"

namespace kestrane {
namespace {

struct PlainCase {
  const char* name;
  std::string bytes;
  std::u16string text;
};

TEST(PlainText, DecodingAndLineBreaks) {
  SetAnsiCodePage(936);
  const PlainCase cases[] = {
      {"one letter", "a", u"a\r\n"},
      {"lf only", "x\ny\n", u"x\r\ny\r\n"},
      {"mixed breaks", "a\rb\r\nc\n\nd", u"a\r\nb\r\nc\r\n\r\nd\r\n"},
      {"utf8 bom", "\xEF\xBB\xBF中", u"中\r\n"},
      {"utf16le bom", std::string("\xFF\xFE\x2D\x4E\n\0", 6), u"中\r\n"},
      {"utf16be bom", std::string("\xFE\xFF\x4E\x2D", 4), u"中\r\n"},
      {"utf8 no bom", "\xE4\xB8\xAD\xE6\x96\x87", u"中文\r\n"},
      {"ansi gbk", "\xD6\xD0\xCE\xC4", u"中文\r\n"},
      {"bom only", "\xEF\xBB\xBF", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodePlainText(c.bytes), c.text) << c.name;
}

TEST(PlainText, Utf8CutAtTheSampleEndStaysUtf8) {
  // The 512 KiB sample ends inside a three-byte character.
  std::string bytes(524287, 'a');
  bytes += "\xE4\xB8\xAD";
  std::u16string text = DecodePlainText(bytes);
  EXPECT_EQ(text.substr(524287, 1), u"中");
}

// A file listed as a regular file may be replaced by a pipe before its read.
// Opening a pipe to read waits for a writer, maybe for good: the dispatcher
// gives it a file of no bytes' hint, and every reader's own open refuses one
// without waiting, should the pipe come after the dispatcher's look.
TEST(Dispatcher, APipeInPlaceOfTheFileIsNeverOpened) {
  using Getter = std::function<TextStatus(const std::u16string&, std::u16string&, std::u16string&,
                                          const CancelToken&)>;
  const std::pair<const char*, Getter> readers[] = {
      {"file.txt", [](auto& f, auto& t, auto& m, auto& c) { return GetFileText(f, t, m, c); }},
      {"file.docx", [](auto& f, auto& t, auto& m, auto& c) { return GetFileText(f, t, m, c); }},
      {"plain.txt", [](auto& f, auto& t, auto& m, auto& c) { return GetPlainFileText(f, t, m, c); }},
      {"r.docx", GetDocxFileText}, {"r.doc", GetDocFileText},   {"r.wps", GetWpsFileText},
      {"r.xls", GetXlsFileText},   {"r.xlsx", GetXlsFileText},  {"r.ppt", GetPptFileText},
      {"r.pptx", GetPptxFileText}, {"r.rtf", GetRtfFileText},   {"r.epub", GetEpubFileText},
      {"r.html", GetHtmlFileText},
  };
  test::TempDir dir;
  for (const auto& [name, get] : readers) {
    SCOPED_TRACE(name);
    const std::string native = dir.path() + "/" + name;
    ASSERT_EQ(mkfifo(native.c_str(), 0600), 0);
    const std::u16string path = dir.u16() + u"/" + Utf8ToU16(name);
    std::atomic<bool> done{false};
    std::u16string text, message;
    std::thread reader([&] {
      get(path, text, message, CancelToken::Create());
      done = true;
    });
    // A writer's end opens without waiting only while a reader holds the
    // pipe open: the reader opened it. Opening it lets the reader go on.
    bool opened = false;
    for (int i = 0; i < 60000 && !done; ++i) {
      const int fd = open(native.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        opened = true;
        close(fd);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(text.empty());
    if (std::string_view(name).starts_with("file")) {
      EXPECT_EQ(message, u"提示|文件大小为0字节|" + path);
    }
  }
}

TEST(Dispatcher, MessagesOfThisLayer) {
  test::TempDir dir;
  std::u16string text, message;
  auto missing = dir.u16() + u"/missing.txt";
  (void)GetFileText(missing, text, message);
  EXPECT_EQ(message, u"错误|文件不存在。|" + missing);

  auto bom = dir.Write("bom.txt", "\xEF\xBB\xBF");
  (void)GetFileText(bom, text, message);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(message, u"提示|未获取到文本。也许是该文件无文本内容|" + bom);

  auto rtfAsDoc = dir.Write("x.doc", "{\\rtf1 hello}");
  (void)GetFileText(rtfAsDoc, text, message);
  EXPECT_EQ(message, u"错误。|不是有效的doc、docx文件。|" + rtfAsDoc);

  auto log = dir.Write("notes.log", "custom type");
  (void)GetFileText(log, text, message);
  EXPECT_EQ(message, u"");
  EXPECT_EQ(text, u"custom type\r\n");

  auto noExt = dir.Write("README", "x");
  (void)GetFileText(noExt, text, message);
  EXPECT_EQ(text, u"x\r\n");
}

TEST(Dispatcher, NulCharactersNeverReachTheText) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"raw.txt", std::string("a\0b\0\0c", 6), u"abc\r\n"},
      {"raw.html", std::string("<p>x\0y</p>&#0;z", 15), u"xy &#0;z"},
      {"ref.rtf", "{\\rtf1\\ansi a\\u0 b\\'00c\\par}", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text, message;
    (void)GetFileText(dir.Write(c.name, c.bytes), text, message);
    EXPECT_EQ(message, u"");
    EXPECT_EQ(text.find(u'\0'), std::u16string::npos);
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    }
  }
}

// A cancelled plain-text read gives no text, no message, and keeps no buffer;
// a token never cancelled reads as no token does.
TEST(Dispatcher, CancelledPlainTextGivesNothing) {
  test::TempDir dir;
  const auto path = dir.Write("big.txt", std::string(3u << 20, 'a') + "\nhit\n");
  const CancelToken live = CancelToken::Create();
  std::u16string text, message;
  ASSERT_EQ(GetFileText(path, text, message, live), TextStatus::Done);
  EXPECT_EQ(text.size(), (3u << 20) + 7);
  const CancelToken cancelled = CancelToken::Create();
  cancelled.Cancel();
  EXPECT_EQ(GetFileText(path, text, message, cancelled), TextStatus::Cancelled);
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(message.empty());
  std::string bytes = "old";
  EXPECT_EQ(ReadWholeFile(path, bytes, 1u << 30, nullptr, cancelled), ReadStatus::Cancelled);
  EXPECT_EQ(bytes.capacity(), std::string().capacity());
  // Decoding looks at the token too: emptied, and not taken for another code page.
  text = u"old";
  EXPECT_TRUE(DecodeUtf8Lines(std::string(3u << 20, 'b'), 512, text, cancelled));
  EXPECT_EQ(text.capacity(), std::u16string().capacity());
  PlainTextFromBytes(path, std::string(3u << 20, 'b'), text, message, cancelled);
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(message.empty());
}

// A close while a large code-page file is decoded: whichever step the cancel
// comes in (the UTF-8 try, the code page, the line ends), what is decoded
// after it stays within a MiB or so, and the read gives nothing.
TEST(Dispatcher, CancelledCodePageDecodeStopsWithinAMibOfWork) {
  SetAnsiCodePage(936);
  constexpr size_t kMib = size_t{1} << 20;
  std::u16string line = u"中文字符 abc\n";
  std::u16string source;
  while (source.size() < 5 * kMib) source += line;
  test::TempDir dir;
  const auto path = dir.Write("gbk.txt", EncodeCodePage(source, 936));
  std::u16string text, message;
  DecodeWorkTally& tally = ThreadDecodeWork();
  tally = DecodeWorkTally{};
  ASSERT_EQ(GetFileText(path, text, message, CancelToken::Create()), TextStatus::Done);
  const size_t whole = tally.Units;
  ASSERT_GT(whole, 20 * kMib);
  for (size_t at = kMib; at < whole; at += 3 * kMib) {
    const CancelToken token = CancelToken::Create();
    tally = DecodeWorkTally{0, at, token};
    EXPECT_EQ(GetFileText(path, text, message, token), TextStatus::Cancelled) << at;
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(message.empty());
    EXPECT_LE(tally.Units, at + kMib + 64) << at;
  }
  tally = DecodeWorkTally{};
}

TEST(Dispatcher, MacroEnabledWorkbooksAreSpreadsheets) {
  std::ifstream in(std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/xlsx/workbook.xlsm", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  test::TempDir dir;
  std::u16string text, message;
  (void)GetFileText(dir.Write("Book.XLSM", bytes), text, message);
  EXPECT_EQ(message, u"");
  EXPECT_NE(text.find(u"Kestrane sheet|"), std::u16string::npos);
}

TEST(Dispatcher, SniffsContainers) {
  test::TempDir dir;
  EXPECT_EQ(SniffOfficeContainer(dir.Write("a", std::string("\xD0\xCF\x11\xE0rest", 8))), 1);
  EXPECT_EQ(SniffOfficeContainer(dir.Write("b", "PK\x03\x04....")), 2);
  EXPECT_EQ(SniffOfficeContainer(dir.Write("c", "PK")), 0);
  EXPECT_EQ(SniffOfficeContainer(dir.u16() + u"/none"), 0);
}

std::string FixtureBytes(const std::string& relative) {
  std::ifstream in(std::string(KESTRANE_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One document for each reader's own open.
std::vector<std::pair<std::string, std::string>> DocumentsOfEveryReader() {
  return {
      {"a.txt", "Kestrane plain text"},
      {"a.rtf", "{\\rtf1 Kestrane rich text}"},
      {"a.html", "<p>Kestrane page</p>"},
      {"a.docx", FixtureBytes("ooxml/sample.docx")},
      {"a.pptx", FixtureBytes("ooxml/sample.pptx")},
      {"a.epub", FixtureBytes("ooxml/sample.epub")},
      {"a.doc", FixtureBytes("office/text.doc")},
      {"a.wps", FixtureBytes("office/text.wps")},
      {"a.ppt", FixtureBytes("office/slides.ppt")},
      {"a.xls", FixtureBytes("xls/workbook.xls")},
      {"a.xlsx", FixtureBytes("xlsx/workbook.xlsx")},
      {"a.pdf", FixtureBytes("pdf/one_page.pdf")},
  };
}

// Another program holds a write lease on each document, as a file server
// does for a client that has it open, and lets go as soon as the kernel
// asks: each reads as its copy without a lease does.
TEST(Dispatcher, LeasedDocumentsAreReadOnceTheirHoldersLetGo) {
  test::TempDir dir;
  for (const auto& [name, bytes] : DocumentsOfEveryReader()) {
    SCOPED_TRACE(name);
    std::u16string expected, text, message;
    ASSERT_EQ(GetFileText(dir.Write("copy-" + name, bytes), expected, message), TextStatus::Done);
    ASSERT_EQ(message, u"");
    ASSERT_FALSE(expected.empty());
    const std::u16string path = dir.Write("leased-" + name, bytes);
    test::LeaseHolder holder(ToNativePath(path), test::LeaseHolder::OnBreak::LetGo);
    if (!holder.Held()) GTEST_SKIP() << "no write lease on this file system";
    EXPECT_EQ(GetFileText(path, text, message, CancelToken::Create()), TextStatus::Done);
    EXPECT_EQ(message, u"");
    EXPECT_EQ(text, expected);
  }
}

// A holder that never lets go would hold the read for the kernel's
// lease-break time (45 s by default): a cancel ends the wait, the read
// answers as cancelled.
TEST(Dispatcher, ACancelEndsTheWaitOnALeasedDocument) {
  test::TempDir dir;
  for (const auto& [name, bytes] : DocumentsOfEveryReader()) {
    SCOPED_TRACE(name);
    const std::u16string path = dir.Write("held-" + name, bytes);
    test::LeaseHolder holder(ToNativePath(path), test::LeaseHolder::OnBreak::Hold);
    if (!holder.Held()) GTEST_SKIP() << "no write lease on this file system";
    const CancelToken cancel = CancelToken::Create();
    std::u16string text, message;
    TextStatus status = TextStatus::Done;
    std::thread reader([&] { status = GetFileText(path, text, message, cancel); });
    const bool asked = holder.WaitUntilAsked();
    cancel.Cancel();
    reader.join();
    EXPECT_TRUE(asked);
    EXPECT_EQ(status, TextStatus::Cancelled);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(message, u"");
  }
}

// A package of no bytes is a damaged package, not one of no parts: each
// package type answers with its own message for that.
TEST(Dispatcher, EmptyPackagesAnswerAsDamagedOnes) {
  using Getter = std::function<TextStatus(const std::u16string&, std::u16string&, std::u16string&,
                                          const CancelToken&)>;
  const Getter dispatch = [](auto& f, auto& t, auto& m, auto& c) { return GetFileText(f, t, m, c); };
  struct Case {
    const char* Name;
    Getter Get;
    std::u16string Message;  // before the path
  };
  const Case cases[] = {
      {"e.docx", dispatch, u"错误。|不是有效的doc、docx文件。|"},
      {"e.docx", GetDocxFileText, u"错误|处理docx文件失败。原因：不是zip文件或zip目录已损坏|"},
      {"e.pptx", dispatch, u"错误|{path} 文件损坏或被加密。|"},
      {"e.epub", dispatch, u"提示|未获取到文本。也许是Epub文档损坏或文档为空|"},
      {"e.xlsx", dispatch, u"提示|未获取到文本。也许是xls文档损坏、有密码、文档为空|"},
      {"e.xlsm", dispatch, u"提示|未获取到文本。也许是xls文档损坏、有密码、文档为空|"},
      {"e.wps", dispatch, u"错误|用Wps打开文件失败。原因不是可识别的wps/doc文档|"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::u16string path = dir.Write(c.Name, "");
    std::u16string expected = c.Message;
    if (const size_t at = expected.find(u"{path}"); at != std::u16string::npos) expected.replace(at, 6, path);
    std::u16string text, message;
    EXPECT_EQ(c.Get(path, text, message, CancelToken::Create()), TextStatus::Done);
    EXPECT_EQ(message, expected + path);
    EXPECT_EQ(text, u"");
  }
}

TEST(Dispatcher, UnreadableFileGivesOpenError) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  test::TempDir dir;
  auto f = dir.Write("locked.txt", "secret");
  chmod(U16ToUtf8(f).c_str(), 0);
  std::u16string text, message;
  (void)GetFileText(f, text, message);
  EXPECT_EQ(message, u"错误|文件打开错误。|" + f);
}

}  // namespace
}  // namespace kestrane
