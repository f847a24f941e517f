/*
 * Tests the binary PowerPoint reader end to end: each case builds or names a .ppt, runs
 * GetPptFileText through PptText, and checks the text, message and status it returns. Record
 * streams are assembled from PptContainer and PptAtom with the record types below, then wrapped by
 * BuildPpt into a compound file, so each case controls the exact nesting the reader walks. Cases
 * cover which parents' text atoms count, line clean-up, the message for each outcome, broken or
 * too-deep records, and cancellation.
 */
#include "extract/powerpoint_binary.h"

#include <gtest/gtest.h>

#include "cfb_writer.h"
#include "extract/getters.h"
#include "extract/result_messages.h"
#include "platform/text.h"

namespace kestrane {
namespace {

using testing::BuildPpt;
using testing::PptAtom;
using testing::PptContainer;
using testing::Utf16Bytes;

// The text atoms kChars, kBytes and kCString give text when they sit under kSlideList, kTextbox or
// kHeadersFooters; the same atom placed directly under kSlide gives none, as the tests below pin.
constexpr uint16_t kDocument = 0x03E8, kSlide = 0x03EE, kSlideList = 0x0FF0,
                   kHeadersFooters = 0x0FD9, kTextbox = 0xF00D, kDg = 0xF002, kSpgr = 0xF003,
                   kSp = 0xF004, kChars = 0x0FA0, kBytes = 0x0FA8, kCString = 0x0FBA,
                   kTextHeader = 0x0F9F;

std::u16string Fixture(const char* name) {
  return Utf8ToU16(std::string(KESTRANE_FIXTURES_DIR) + "/office/" + name);
}

struct Result {
  TextStatus status;
  std::u16string text, message, path;
};

// The token is empty by default, so only the cancel test passes one; the path is kept so message
// checks can build the expected text from it.
Result PptText(const std::u16string& path, const CancelToken& cancel = {}) {
  Result r;
  r.path = path;
  r.status = GetPptFileText(path, r.text, r.message, cancel);
  return r;
}

Result PptFromStream(const std::string& documentStream) {
  return PptText(testing::U16Path(testing::WriteTempFile("t.ppt", BuildPpt(documentStream))));
}

TEST(PowerPointBinary, GeneratedPresentationGivesEveryTextBox) {
  Result r = PptText(Fixture("slides.ppt"));
  EXPECT_EQ(r.message, u"");
  for (const char16_t* want :
       {u"Kestrane 演示文稿\r\n", u"First point\r\n第二点内容\r\n", u"Loose text box\r\n",
        u"Speaker note 备注\r\n"})
    EXPECT_NE(r.text.find(want), std::u16string::npos) << U16ToUtf8(want);
}

TEST(PowerPointBinary, TextAtomsUnderTheThreeParentsOnly) {
  // The code page is a process-wide setting, so it is saved here and restored right after the
  // read, before any check, and later tests see the previous page.
  int saved = AnsiCodePage();
  SetAnsiCodePage(936);  // 8-bit atoms must not be read in it
  // In the 16-bit atom, \r and \x0b each end a line. The 8-bit atom maps each byte to the code
  // point of the same value (0xE9 to U+00E9, 0x93 to U+0093) rather than decoding it through page
  // 936.
  std::string slideList = PptContainer(
      kSlideList, PptAtom(kTextHeader, std::string(4, '\0')) +
                      PptAtom(kChars, Utf16Bytes(u"Title 标题\rthunder\x0bstorm")) +
                      PptAtom(kBytes, "caf\xE9 \x93q\x94\x0b" "end"));
  std::string drawing = PptContainer(
      kDg, PptContainer(kSpgr, PptContainer(kSpgr, PptContainer(kSp, PptContainer(
                                                      kTextbox, PptAtom(kChars, Utf16Bytes(
                                                                            u"In a shape")))))));
  // The atom directly under the slide is absent from the expected text. The shape's text is found
  // through five nested containers because it sits inside a textbox, one of the three parents.
  std::string slide = PptContainer(
      kSlide, PptAtom(kChars, Utf16Bytes(u"directly under a slide")) + drawing +
                  PptContainer(kHeadersFooters, PptAtom(kCString, Utf16Bytes(u"Footer 页脚"))));
  // An odd length: the last byte gives no character.
  std::string odd = PptContainer(kSlideList, PptAtom(kChars, Utf16Bytes(u"odd") + "Z"));
  // The expected text follows stream order: slide list, then shape, then footer, then the
  // odd-length atom.
  Result r = PptFromStream(PptContainer(kDocument, slideList) + slide + odd);
  SetAnsiCodePage(saved);
  EXPECT_EQ(r.message, u"");
  EXPECT_EQ(r.text,
            u"Title 标题\r\nthunder\r\nstorm\r\n"
            u"caf\u00e9 \u0093q\u0094\r\nend\r\n"
            u"In a shape\r\n"
            u"Footer 页脚\r\n"
            u"odd\r\n");
}

// \r becomes \r\n and \x0b becomes a line break, a tab stays, and \x01 and a lone \n are dropped:
// "x\x0by\x01\n" gives "x\r\ny".
TEST(PowerPointBinary, CleanText) {
  struct Case {
    std::u16string in, out;
  } cases[] = {{u"a\rb", u"a\r\nb"}, {u"tab\there", u"tab\there"}, {u"x\x0by\x01\n", u"x\r\ny"},
               {u"\r\r", u"\r\n\r\n"}, {u"", u""}};
  for (const auto& c : cases) {
    std::u16string t = c.in;
    CleanText(t);
    EXPECT_EQ(t, c.out);
  }
}

TEST(PowerPointBinary, MessagesOfTheGetter) {
  // No text atom in any of the three parents: the hint.
  Result r = PptFromStream(
      PptContainer(kDocument, PptContainer(kSlide, PptAtom(kChars, Utf16Bytes(u"hidden")))));
  EXPECT_EQ(r.text, u"");
  EXPECT_EQ(r.message, u"提示|未获取到文本。也许是PPT文档损坏、有密码、文档为空|" + r.path);

  const std::u16string missing = u"/nonexistent/kestrane/gone.ppt";
  EXPECT_EQ(PptText(missing).message, msg::PptHint(missing));

  std::u16string path = testing::U16Path(testing::WriteTempFile("t.ppt", "not a presentation"));
  EXPECT_EQ(PptText(path).message, u"错误|" + path + u" 不是office文件|" + path);

  // A Word document is a compound file without the presentation stream.
  const std::u16string doc = Fixture("text.doc");
  EXPECT_EQ(PptText(doc).message, u"错误|复合文件中缺少数据流：PowerPoint Document|" + doc);
}

// Any broken record throws away all text, even the good atom read before it, and gives only the
// failure message with the path.
TEST(PowerPointBinary, BrokenRecordsEndTheWalk) {
  const std::u16string overrun = std::u16string(kRecordOverrunReason);
  std::string good = PptContainer(kSlideList, PptAtom(kChars, Utf16Bytes(u"ok")));
  std::string longAtom = PptAtom(kChars, Utf16Bytes(u"abc"));
  // Sets the atom's claimed length to 1000 bytes, far more than the enclosing slide list holds.
  testing::PutU32(longAtom, 4, 1000);  // claims more than its parent holds
  std::string nested = PptContainer(kSlideList, longAtom + PptAtom(kChars, Utf16Bytes(u"zz")));
  std::string beyond = PptAtom(kChars, "ab");
  testing::PutU32(beyond, 4, 0xFFFFFFF0);

  std::string deep = PptAtom(kChars, Utf16Bytes(u"deep"));
  // kMaxRecordDepth + 5 nested textbox containers fail with the depth reason, while exactly
  // kMaxRecordDepth still read "fine".
  for (size_t i = 0; i < kMaxRecordDepth + 5; ++i) deep = PptContainer(kTextbox, deep);
  std::string allowed = PptAtom(kChars, Utf16Bytes(u"fine"));
  for (size_t i = 0; i < kMaxRecordDepth; ++i) allowed = PptContainer(kTextbox, allowed);

  struct Case {
    const char* what;
    std::string stream;
    std::u16string reason;  // empty: read fine
  } cases[] = {
      {"child longer than its parent", good + nested, overrun},
      {"record beyond the stream", good + beyond, overrun},
      {"a few stray bytes at the end", good + "\x01\x02\x03", overrun},
      {"nesting beyond the cap", deep, std::u16string(kRecordDepthReason)},
      {"nesting at the cap", allowed, u""},
  };
  for (const auto& c : cases) {
    Result r = PptFromStream(c.stream);
    if (c.reason.empty()) {
      EXPECT_EQ(r.message, u"") << c.what;
      EXPECT_EQ(r.text, u"fine\r\n") << c.what;
    } else {
      EXPECT_EQ(r.text, u"") << c.what;
      EXPECT_EQ(r.message, u"错误|" + c.reason + u"|" + r.path) << c.what;
    }
  }
}

// A token cancelled before the call stops the read: the status is Cancelled, and neither text nor
// a message is given.
TEST(PowerPointBinary, CancelledRequestGivesNothing) {
  CancelToken cancel = CancelToken::Create();
  cancel.Cancel();
  Result r = PptText(Fixture("slides.ppt"), cancel);
  EXPECT_EQ(r.status, TextStatus::Cancelled);
  EXPECT_EQ(r.text, u"");
  EXPECT_EQ(r.message, u"");
}

}  // namespace
}  // namespace kestrane
