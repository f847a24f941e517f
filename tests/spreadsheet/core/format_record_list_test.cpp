#include "spreadsheet/core/format_record_list.h"

#include <gtest/gtest.h>

#include "record_test_helpers.h"

#include "locale_pin.h"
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
