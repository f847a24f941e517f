#include "platform/regex.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(Regex, FindsWithOffsetsInCodeUnits) {
  auto re = TRegex::Compile(u"b+", {});
  ASSERT_TRUE(re);
  RegexMatch m;
  ASSERT_EQ(re->Find(u"中abbc", 0, m), RegexResult::Match);
  EXPECT_EQ(m.Start, 2u);
  EXPECT_EQ(m.Length, 2u);
  EXPECT_EQ(re->Find(u"中abbc", 4, m), RegexResult::NoMatch);
}

TEST(Regex, OptionsAndErrors) {
  std::u16string error;
  EXPECT_FALSE(TRegex::Compile(u"(", {}, &error));
  EXPECT_FALSE(error.empty());
  RegexOptions multi;
  multi.Multiline = true;
  multi.Caseless = true;
  RegexMatch m;
  EXPECT_EQ(TRegex::Compile(u"^WORD", multi)->Find(u"x\r\nword", 0, m), RegexResult::Match);
  EXPECT_EQ(TRegex::Compile(u"^word", {})->Find(u"x\r\nword", 0, m), RegexResult::NoMatch);
  // $ before CR LF.
  EXPECT_EQ(TRegex::Compile(u"x$", multi)->Find(u"x\r\nword", 0, m), RegexResult::Match);
  RegexOptions notEmpty;
  notEmpty.NotEmpty = true;
  EXPECT_EQ(TRegex::Compile(u"a*", notEmpty)->Find(u"bbb", 0, m), RegexResult::NoMatch);
}

TEST(Regex, CatastrophicBacktrackingEndsWithLimit) {
  auto re = TRegex::Compile(u"(a+)+$", {});
  std::u16string subject(40, u'a');
  subject += u"b";
  RegexMatch m;
  EXPECT_EQ(re->Find(subject, 0, m), RegexResult::LimitExceeded);
}

TEST(Regex, InvalidUtf16IsNotAnError) {
  std::u16string s = u"ab";
  s.insert(s.begin() + 1, char16_t(0xDC00));
  RegexMatch m;
  EXPECT_EQ(TRegex::Compile(u"b", {})->Find(s, 0, m), RegexResult::Match);
}

}  // namespace
}  // namespace kestrane
