/*
 * Tests the RTF file getters. GetRtfFileText reads a file into text and a message,
 * GetRtfFileTextWith does the same with a given IRtfConverter so fakes can force each failure, and
 * GetRtfText reports a failure of the conversion step on its own. Messages are whole strings of
 * the form kind|reason|path. Further tests cover the read cap, cancellation, and a Linux
 * per-thread read counter showing that a cancelled call reads little of a large file.
 */
#include "extract/rtf_getter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extract/getters.h"
#include "platform/text.h"
#include "rtf_pdf_scratch.h"

namespace kestrane {
namespace {

using testing_files::ScratchDir;

// StreamIn records each plainRtf flag in the shared vector and fails while the count is above
// zero. With failures at 1, the first call tests 1 <= 0 and fails, and the second tests 0 <= 0 and
// succeeds.
class FakeSession : public IRtfSession {
 public:
  FakeSession(int failures, std::vector<bool>* modes) : failures_(failures), modes_(modes) {}
  bool StreamIn(std::string_view, bool plainRtf, const CancelToken&) override {
    modes_->push_back(plainRtf);
    return failures_-- <= 0;
  }
  std::u16string Text() const override { return u"fake"; }

 private:
  int failures_;
  std::vector<bool>* modes_;
};

// Each session copies streamFailures when it is created and keeps a pointer to modes, so the
// converter must outlive its sessions.
class FakeConverter : public IRtfConverter {
 public:
  bool loads = true;
  bool creates = true;
  int streamFailures = 0;
  std::vector<bool> modes;
  bool Load() override { return loads; }
  std::unique_ptr<IRtfSession> CreateSession() override {
    if (!creates) return nullptr;
    return std::make_unique<FakeSession>(streamFailures, &modes);
  }
};

TEST(RtfGetter, ReadsTextAndReportsEmptyOrMissingFiles) {
  ScratchDir dir;
  std::u16string text, message;
  const auto hello = dir.Write("hello.rtf", "{\\rtf1\\ansi Hello\\par}");
  EXPECT_EQ(GetRtfFileText(hello, text, message, CancelToken()), TextStatus::Done);
  EXPECT_EQ(text, u"Hello\r\n");
  EXPECT_EQ(message, u"");

  const auto plain = dir.Write("plain.rtf", "just text");
  GetRtfFileText(plain, text, message, CancelToken());
  EXPECT_EQ(text, u"just text");
  EXPECT_EQ(message, u"");

  // An empty file, RTF whose only group is an ignored \info, and a path that was never written all
  // give the same hint message carrying their own path.
  for (const auto& path : {dir.Write("empty.rtf", ""), dir.Write("blank.rtf", "{\\rtf1{\\info x}}"),
                           dir.PathOf("missing.rtf")}) {
    GetRtfFileText(path, text, message, CancelToken());
    EXPECT_EQ(text, u"");
    EXPECT_EQ(message, u"提示|未获取到文本。也许是Rtf文档损坏或文档为空|" + path);
  }
}

TEST(RtfGetter, FileNamesAreUtf8) {
  ScratchDir dir;
  const auto path = dir.Write("中文名 ü.rtf", "{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0}");
  std::u16string text, message;
  GetRtfFileText(path, text, message, CancelToken());
  EXPECT_EQ(text, u"中");
  EXPECT_EQ(message, u"");
}

// text and message are reused across the four converters, so each call must overwrite both of
// them.
TEST(RtfGetter, ConverterFailuresGiveTheirMessages) {
  ScratchDir dir;
  const auto path = dir.Write("a.rtf", "{\\rtf1 x}");
  std::u16string text, message;

  FakeConverter noLibrary;
  noLibrary.loads = false;
  GetRtfFileTextWith(path, text, message, CancelToken(), noLibrary);
  EXPECT_EQ(message, u"处理Rtf文件失败。|无法加载 RichEdit 库|" + path);
  EXPECT_EQ(text, u"");

  FakeConverter noWindow;
  noWindow.creates = false;
  GetRtfFileTextWith(path, text, message, CancelToken(), noWindow);
  EXPECT_EQ(message, u"处理Rtf文件失败。|无法建立Rich窗口。|" + path);

  // The first StreamIn, with plainRtf true, fails, and the getter retries with false. modes
  // records that order.
  FakeConverter secondTry;
  secondTry.streamFailures = 1;
  GetRtfFileTextWith(path, text, message, CancelToken(), secondTry);
  EXPECT_EQ(text, u"fake");
  EXPECT_EQ(message, u"");
  EXPECT_EQ(secondTry.modes, (std::vector<bool>{true, false}));

  FakeConverter bothFail;
  bothFail.streamFailures = 2;
  GetRtfFileTextWith(path, text, message, CancelToken(), bothFail);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(message, u"提示|未获取到文本。也许是Rtf文档损坏或文档为空|" + path);
}

// GetRtfText still returns Done for a missing file; the failure string carries the path instead.
TEST(RtfGetter, VanishedFileIsAFailureOfTheConversionStep) {
  ScratchDir dir;
  const auto path = dir.PathOf("gone.rtf");
  std::u16string text, failure;
  EXPECT_EQ(GetRtfText(path, text, failure, CancelToken(), DefaultRtfConverter()), TextStatus::Done);
  EXPECT_EQ(failure, u"文件不存在：" + path);
}

TEST(RtfGetter, FileAboveTheReadCapIsNotRead) {
  ScratchDir dir;
  const auto path = dir.Write("huge.rtf", "{\\rtf1 x}");
  // Grows the file to one byte past kReadCapBytes without writing data, so the getter must refuse
  // it by size alone.
  std::filesystem::resize_file(U16ToUtf8(path), kReadCapBytes + 1);  // sparse
  std::u16string text, message;
  GetRtfFileText(path, text, message, CancelToken());
  EXPECT_EQ(text, u"");
  EXPECT_EQ(message, u"处理Rtf文件失败。|文件过大，超过1024MB，未读取。|" + path);
}

// The token is cancelled before the call. Both outputs held "old" and must be cleared, with no
// message.
TEST(RtfGetter, CancelledCallReportsNothing) {
  ScratchDir dir;
  const auto path = dir.Write("a.rtf", "{\\rtf1 x}");
  CancelToken cancel = CancelToken::Create();
  cancel.Cancel();
  std::u16string text = u"old", message = u"old";
  EXPECT_EQ(GetRtfFileText(path, text, message, cancel), TextStatus::Cancelled);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(message, u"");
}

// Bytes this thread has had from read calls so far.
uint64_t ThreadReadBytes() {
  // Each line of the file is a key ending in a colon followed by a number, so reading word then
  // number walks the pairs. rchar counts bytes this thread moved through read calls.
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "no rchar";
  return 0;
}

// The file's read looks at the token too: a cancelled call reads at most a
// MiB of a large file.
TEST(RtfGetter, ACancelledCallDoesNotReadTheFile) {
  ScratchDir dir;
  // The file holds 16 MiB, so the 1 MiB bound below rules out reading most of it.
  const auto path = dir.Write("big.rtf", "{\\rtf1 " + std::string(size_t{16} << 20, 'x') + "}");
  CancelToken cancel = CancelToken::Create();
  cancel.Cancel();
  std::u16string text, message;
  const uint64_t before = ThreadReadBytes();
  EXPECT_EQ(GetRtfFileText(path, text, message, cancel), TextStatus::Cancelled);
  // The difference also counts ThreadReadBytes' own read of the proc file, which is small.
  EXPECT_LT(ThreadReadBytes() - before, uint64_t{1} << 20);
  EXPECT_EQ(message, u"");
}

}  // namespace
}  // namespace kestrane
