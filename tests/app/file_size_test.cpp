/*
 * Tests for formatting and parsing file sizes, and for turning date-time values into grid text and
 * back, under the Chinese and US locale profiles.
 */
#include "app/file_size.h"

#include <gtest/gtest.h>

#include "app/date_text.h"
#include "platform/text.h"

namespace kestrane {
namespace {

TEST(FileSizeTest, FormatsByUnit) {
  struct Case {
    int64_t size;
    const char* text;
  } cases[] = {{0, "0B"},          {1023, "1023B"},        {1024, "1.00KB"},
               {1048575, "1024.00KB"}, {1048576, "1.00MB"}, {5368709120LL, "5.00GB"},
               {4294967396LL, "4.00GB"}, {1536, "1.50KB"}};
  // Below 1024 the size is shown whole in B; above that it is divided by 1024 per unit with two
  // decimals. So 1048575 rounds to 1024.00KB instead of moving to MB, and 4294967396 shows as
  // 4.00GB.
  for (const auto& c : cases)
    EXPECT_EQ(U16ToUtf8(FormatFileSize(c.size, ZhCnProfile())), c.text) << c.size;
  LocaleProfile comma = ZhCnProfile();
  comma.DecimalSeparator = u',';
  // The decimal separator comes from the profile, and parsing accepts it back.
  EXPECT_EQ(FormatFileSize(1536, comma), u"1,50KB");
  EXPECT_EQ(ParseFileSize(u"1,50KB", comma), 1536);
}

TEST(FileSizeTest, ParsesTextsBackTruncated) {
  struct Case {
    const char16_t* text;
    int64_t bytes;
  } cases[] = {{u"1.50KB", 1536}, {u"12B", 12},      {u"", 0},         {u"2.00GB", 2147483648LL},
               {u"1.00MB", 1048576}, {u"0.01KB", 10}, {u"abcKB", 0},    {u"12", 0},
               {u"1.2.3MB", 0},  {u"99999999999999999999GB", 0}};
  // Parsing truncates to whole bytes: 0.01KB is 10.24 bytes, which gives 10. Text without a unit,
  // with a malformed number or with a value too large gives 0.
  for (const auto& c : cases) EXPECT_EQ(ParseFileSize(c.text, ZhCnProfile()), c.bytes) << U16ToUtf8(c.text);
}

TEST(DateTextTest, GridTextLeavesMidnightOut) {
  TDateTime v = 0;
  ASSERT_TRUE(EncodeDateTime({2024, 1, 2, 3, 4, 5, 0}, v));
  EXPECT_EQ(U16ToUtf8(DateTimeToText(v, ZhCnProfile())), "2024/1/2 3:04:05");
  EXPECT_EQ(U16ToUtf8(DateTimeToText(v, EnUsProfile())), "1/2/2024 3:04:05 AM");
  ASSERT_TRUE(EncodeDateTime({2024, 12, 31, 0, 0, 0, 0}, v));
  // A value at midnight shows the date only.
  EXPECT_EQ(U16ToUtf8(DateTimeToText(v, ZhCnProfile())), "2024/12/31");
  ASSERT_TRUE(EncodeDateTime({2023, 7, 9, 15, 0, 9, 0}, v));
  EXPECT_EQ(U16ToUtf8(DateTimeToText(v, EnUsProfile())), "7/9/2023 3:00:09 PM");
  EXPECT_EQ(U16ToUtf8(FormatDateTimePattern(u"dddd, MMMM d, yyyy", v, EnUsProfile())),
            "Sunday, July 9, 2023");
  EXPECT_EQ(U16ToUtf8(FormatDateTimePattern(u"yyyy'年'M'月'd'日'", v, ZhCnProfile())),
            "2023年7月9日");
  // The value zero is the day 1899/12/30.
  EXPECT_EQ(DateTimeToText(0, ZhCnProfile()), u"1899/12/30");
}

TEST(DateTextTest, ParsesWhatItWritesInBothProfiles) {
  for (const LocaleProfile* profile : {&ZhCnProfile(), &EnUsProfile()}) {
    for (TDateParts p : {TDateParts{2024, 2, 29, 23, 59, 58, 0}, TDateParts{1999, 1, 1, 0, 0, 0, 0},
                         TDateParts{2010, 10, 10, 12, 0, 1, 0}, TDateParts{2010, 10, 10, 0, 30, 0, 0}}) {
      TDateTime v = 0, back = -1;
      ASSERT_TRUE(EncodeDateTime(p, v));
      std::u16string text = DateTimeToText(v, *profile);
      ASSERT_TRUE(TextToDateTime(text, back, *profile)) << U16ToUtf8(text);
      // 1e-8 of a day is under a millisecond, so the text must keep every second.
      EXPECT_NEAR(back, v, 1e-8) << U16ToUtf8(text);
    }
  }
  TDateTime v = 0;
  // Month 13, February 29 in a year that is not a leap year, hour 25, an hour without minutes and
  // trailing text must all fail.
  for (const char16_t* bad : {u"", u"2024/13/1", u"2023/2/29", u"abc", u"2024/1/2 25:00:00",
                              u"2024/1/2 3", u"2024/1/2 3:04:05 x"})
    EXPECT_FALSE(TextToDateTime(bad, v, ZhCnProfile())) << U16ToUtf8(bad);
}

}  // namespace
}  // namespace kestrane
