#include "spreadsheet/core/format_record_list.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "record_test_helpers.h"

#include "locale_pin.h"
#include "platform/text.h"
#include "spreadsheet/core/byte_helpers.h"

namespace kestrane {
namespace {

using testing::CollectingWriter;
using testing::XlsCode;

using testing::LocalePin;

TRecordPtr<TFormatRecord> Record(int32_t id, std::u16string code) {
  return TFormatRecord::CreateFromText(std::move(code), id, false, {});
}

TEST(FormatRecordListTest, BuiltInCodesAndOverrides) {
  LocalePin pin(ZhCnProfile());
  TFormatRecordList list;
  const std::pair<int32_t, std::u16string> cases[] = {
      {3, u"#,##0"},   {5, u""},         {50, u""},         {-1, u""}, {0, u""}, {13, uR"(# ??/??)"},
      {14, u"yyyy/m/d"}, {22, u"yyyy/m/d h:mm"}, {37, u"#,##0 _$;-#,##0 _$"}, {49, u"@"}, {2000000000, u""}};
  for (const auto& [id, code] : cases) EXPECT_EQ(list.GetFormatCode(id), code) << id;

  list.AddFormat(Record(3, u"0.000"));
  EXPECT_EQ(list.GetFormatCode(3), u"0.000");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items(2), nullptr);
  EXPECT_EQ(list.Items(3)->FormatCode, u"0.000");
  EXPECT_THROW(list.Items(4), EArgumentOutOfRangeError);
  EXPECT_THROW(BuiltInFormatCode(50), ERangeError);
  EXPECT_THROW(CondFmtBuiltInFormatCode(32), ERangeError);
}

TEST(FormatRecordListTest, LocaleDependentCodes) {
  struct Case {
    std::u16string shortDate, longTime, id14, id22;
  } cases[] = {
      {u"dd.MM.yyyy", u"HH:mm:ss", u"dd/mm/yyyy", u"dd/mm/yyyy hh:mm"},
      {u"M/d/yy", u"h:mm:ss tt", u"m/d/yy", u"m/d/yy h:mm"},
      {u"ggg", u"", u"mm/dd/yyyy", u"mm/dd/yyyy hh:mm"},
  };
  for (const Case& c : cases) {
    LocaleProfile p = EnUsProfile();
    p.ShortDateFormat = c.shortDate;
    p.LongTimeFormat = c.longTime;
    LocalePin pin(p);
    EXPECT_EQ(BuiltInFormatCode(14), c.id14);
    EXPECT_EQ(BuiltInFormatCode(22), c.id22);
    EXPECT_EQ(CondFmtBuiltInFormatCode(19), c.id14);
    EXPECT_EQ(CondFmtBuiltInFormatCode(27), c.id22);
  }
}

TEST(FormatRecordListTest, HugeIdStaysSparse) {
  TFormatRecordList list;
  list.AddFormat(Record(2000000000, u"0.0"));
  EXPECT_EQ(list.Count(), 2000000001);
  EXPECT_EQ(list.StoredCount(), 1u);
  EXPECT_EQ(list.GetFormatCode(2000000000), u"0.0");
  EXPECT_EQ(list.FindOrAddFormat(u"0.0"), 2000000000);
  EXPECT_EQ(list.FindOrAddFormat(u"new"), 2000000001);
  list.AddFormat(Record(INT32_MAX, u"last"));
  EXPECT_EQ(XlsCode([&] { list.FindOrAddFormat(u"one more"); }), 82);
}

TEST(FormatRecordListTest, CodeToIdFollowsReplacements) {
  TFormatRecordList list;
  list.AddFormat(Record(170, u"0.0"));
  list.AddFormat(Record(171, u"0.0"));
  EXPECT_EQ(list.FindOrAddFormat(u"0.0"), 171);
  list.AddFormat(Record(171, u"0.00000"));
  // The code's entry is gone, so it is added anew (the built-ins do not hold it).
  EXPECT_EQ(list.FindOrAddFormat(u"0.0"), 172);
  EXPECT_EQ(list.FirstCustomId, 170);
}

// Entries given out of id order, an id given again (the last one stands),
// built-in ids given a code of their own: every look-up answers as if each
// entry had replaced the one before it at once, however the adds and the
// look-ups interleave.
TEST(FormatRecordListTest, RepeatedAndUnorderedIds) {
  struct Add {
    int32_t id;
    std::u16string code;
  };
  const std::vector<Add> adds = {{170, u"0.0"},  {165, u"a"},   {3, u"0.000"}, {170, u"b"},  {168, u"0.0"},
                                 {165, u"0.0"},  {14, u"yy"},   {200, u"c"},   {168, u"d"},  {165, u"a"},
                                 {170, u"0.0"},  {199, u"c"},   {2, u"0.00"},  {300, u"a"},  {164, u"e"},
                                 {199, u"f"}};
  // What a list that replaced each entry at once answers.
  std::map<int32_t, std::u16string> byId;
  std::map<std::u16string, int32_t> byCode;
  for (const Add& a : adds) {
    if (auto it = byId.find(a.id); it != byId.end()) {
      auto c = byCode.find(it->second);
      if (c != byCode.end() && c->second == a.id) byCode.erase(c);
    }
    byId[a.id] = a.code;
    byCode[a.code] = a.id;
  }
  ASSERT_EQ(byId[165], u"a");
  ASSERT_EQ(byCode.count(u"d"), 1u);
  ASSERT_EQ(byCode.count(u"b"), 0u);
  ASSERT_EQ(byCode.count(u"c"), 0u);  // id 200 still holds it
  // Look-ups after every count of adds, so sorting in happens at every stage.
  for (size_t lookAfter = 0; lookAfter <= adds.size(); ++lookAfter) {
    SCOPED_TRACE(lookAfter);
    TFormatRecordList list;
    for (size_t i = 0; i < adds.size(); ++i) {
      if (i == lookAfter) (void)list.GetFormatCode(0);
      list.AddFormat(Record(adds[i].id, adds[i].code));
    }
    for (int32_t id = 0; id < 310; ++id) {
      const auto it = byId.find(id);
      const std::u16string expected = it != byId.end() ? it->second : id < 50 ? BuiltInFormatCode(id) : u"";
      EXPECT_EQ(list.GetFormatCode(id), expected) << id;
    }
    EXPECT_EQ(list.StoredCount(), byId.size());
    EXPECT_EQ(list.Count(), 301);
    EXPECT_EQ(list.FirstCustomId, 2);
    EXPECT_EQ(list.Items(14)->FormatCode, u"yy");
    EXPECT_EQ(list.Items(15), nullptr);
    for (const auto& [code, id] : byCode) EXPECT_EQ(list.FindOrAddFormat(code), id) << U16ToUtf8(code);
    // Codes whose last id was given another code are no built-ins: they
    // are added anew.
    EXPECT_EQ(list.FindOrAddFormat(u"b"), 301);
    EXPECT_EQ(list.FindOrAddFormat(u"c"), 302);
    EXPECT_EQ(list.GetFormatCode(302), u"c");
  }
}

// An entry costs a few bytes, and a code shared by many entries is held
// once: a million entries of one code stay far below what a record object
// and a tree node each would cost.
TEST(FormatRecordListTest, EntriesCostAFewBytes) {
  TFormatRecordList list;
  int64_t spent = 0;
  constexpr int32_t kEntries = 1000000;
  for (int32_t i = 0; i < kEntries; ++i) spent += list.AddFormat(Record(164 + i, u"0.00"));
  EXPECT_EQ(spent, list.HeldBytes() - TFormatRecordList().HeldBytes());
  EXPECT_LE(spent, int64_t{kEntries} * 16);
  EXPECT_EQ(list.GetFormatCode(164 + kEntries - 1), u"0.00");
  // A stored code is found before the built-in one.
  EXPECT_EQ(list.FindOrAddFormat(u"0.00"), 164 + kEntries - 1);

  // Distinct codes cost their characters and an index slot or two more.
  TFormatRecordList distinct;
  int64_t distinctSpent = 0;
  int64_t characters = 0;
  for (int32_t i = 0; i < 100000; ++i) {
    const std::u16string code = u"0.0" + Utf8ToU16(std::to_string(i));
    characters += static_cast<int64_t>(code.size());
    distinctSpent += distinct.AddFormat(Record(164 + i, code));
  }
  EXPECT_LE(distinctSpent, 100000 * 48 + characters * 2 * 2);
}

TEST(FormatRecordListTest, FindOrAddFormat) {
  TFormatRecordList empty;
  EXPECT_EQ(empty.FindOrAddFormat(u"0.00"), 2);
  EXPECT_EQ(empty.FindOrAddFormat(u""), 0);
  EXPECT_EQ(empty.FindOrAddFormat(u"0.0000"), 164);
  EXPECT_EQ(empty.FindOrAddFormat(u"0.00000"), 165);
  EXPECT_EQ(empty.FindOrAddFormat(u"0.0000"), 164);

  TFormatRecordList filled;
  filled.AddFormat(Record(199, u"x"));
  EXPECT_EQ(filled.FindOrAddFormat(u"y"), 200);
}

TEST(FormatRecordListTest, PocketExcelNumbers) {
  TFormatRecordList list;
  EXPECT_EQ(list.PxlFormatIndex(u"0"), 7);
  EXPECT_EQ(list.PxlFormatIndex(u""), 0);
  EXPECT_EQ(list.PxlFormatIndex(uR"(# ???/???)"), 36);
  list.AddFormat(Record(233, u"custom one"));
  list.AddFormat(Record(240, u"custom two"));
  EXPECT_EQ(list.PxlFormatIndex(u"custom two"), 234);
  EXPECT_EQ(list.PxlFormatIndex(u"unknown"), 0);
  EXPECT_EQ(list.PxlFormatCode(240), u"custom two");
  EXPECT_EQ(list.PxlFormatCode(71), uR"(d \d\e mmmm \d\e yyyy)");
  EXPECT_EQ(list.PxlFormatCode(45), u"");
  EXPECT_EQ(list.PxlFormatCode(158), u"");
  EXPECT_EQ(list.CondFmtFormatCode(12), uR"($#,##0.00_);[Red]\$(#,##0.00\))");
  EXPECT_EQ(list.CondFmtFormatCode(32), u"");
}

TEST(FormatRecordTest, FileVariants) {
  TCodePageEncoding gbk(936);
  struct Case {
    TFormatLayout layout;
    TBytes data;
    const TEncoding* encoding;
    int32_t id;
    std::u16string code;
  } cases[] = {
      {TFormatLayout::Biff5To7, {170, 0, 4, '0', '.', '0', 0x80}, nullptr, 170, u"0.0\u20AC"},
      {TFormatLayout::Biff5To7, {170, 0, 2, 0xC4, 0xEA}, &gbk, 170, u"\u5E74"},
      {TFormatLayout::Biff4, {0xEE, 0xEE, 1, '@'}, nullptr, 7, u"@"},
      {TFormatLayout::Biff2To3, {3, '0', '%', ';'}, nullptr, 7, u"0%;"},
      {TFormatLayout::Biff8, {165, 0, 2, 0, 0, 'h', 'h'}, nullptr, 165, u"hh"},
  };
  for (const Case& c : cases) {
    auto r = TFormatRecord::CreateFromFileData(c.layout, c.data, 7, c.encoding, false, {});
    EXPECT_EQ(r->FormatId, c.id);
    EXPECT_EQ(r->FormatCode, c.code);
  }
  EXPECT_THROW(TFormatRecord::CreateFromFileData(TFormatLayout::Biff2To3, TBytes{4, '0'}, 0, nullptr, false, {}),
               ERangeError);
  EXPECT_THROW(TFormatRecord::CreateFromFileData(TFormatLayout::Biff5To7, TBytes{1, 0}, 0, nullptr, false, {}),
               ERangeError);
}

TEST(FormatRecordTest, CreateChecks) {
  EXPECT_EQ(XlsCode([] { Record(200, std::u16string(256, u'0')); }), 81);
  EXPECT_EQ(TFormatRecord::CreateFromText(std::u16string(256, u'0'), 200, true, u"f.xls")->FormatCode.size(), 256u);
  EXPECT_EQ(XlsCode([] { Record(-1, u"0"); }), 82);
  try {
    Record(1, std::u16string(256, u'#'));
  } catch (const ESheetXlsAdapterException& e) {
    EXPECT_NE(e.Message().find(u"longer than 255"), std::u16string::npos);
  }
}

TEST(FormatRecordTest, Biff8RoundTripAndShortData) {
  TFormatRecordList list;
  list.AddFormat(Record(165, u"\u00A5#,##0"));
  list.AddFormat(Record(164, u"[\u7EA2\u8272]0.00"));
  CollectingWriter writer;
  list.SaveToStream(writer);
  EXPECT_EQ(static_cast<int64_t>(writer.bytes_.size()), list.TotalSize());
  // First record: header, id 164, count 7, 16-bit characters.
  ASSERT_GE(writer.bytes_.size(), 9u);
  EXPECT_EQ(TBytes(writer.bytes_.begin(), writer.bytes_.begin() + 9), (TBytes{0x1E, 0x04, 21, 0, 164, 0, 8, 0, 1}));
  const TByteSpan first(writer.bytes_.data() + 4, 21);
  auto back = TFormatRecord::CreateFromData(first);
  EXPECT_EQ(back->FormatId, 164);
  EXPECT_EQ(back->FormatCode, u"[\u7EA2\u8272]0.00");
  const TByteSpan second(writer.bytes_.data() + 29, writer.bytes_.size() - 29);
  EXPECT_EQ(TFormatRecord::CreateFromData(second)->FormatCode, u"\u00A5#,##0");  // 8-bit: all below 256

  EXPECT_THROW(TFormatRecord::CreateFromData(TBytes{164}), ERangeError);
  EXPECT_THROW(TFormatRecord::CreateFromData(TBytes{164, 0, 3}), ERangeError);
  EXPECT_EQ(TFormatRecord::CreateFromData(TBytes{164, 0, 3, 0})->FormatCode, u"");

  TFormatRecord tooHigh(383, u"0");
  EXPECT_EQ(XlsCode([&] { tooHigh.SaveToStream(writer, 0, 0); }), 82);
  TRecordPtr<TFormatRecord> copy(static_cast<TFormatRecord*>(tooHigh.Duplicate(nullptr)));
  EXPECT_TRUE(copy->Equals(tooHigh));
  EXPECT_EQ(copy->GetHashCode(), tooHigh.GetHashCode());
}

}  // namespace
}  // namespace kestrane
