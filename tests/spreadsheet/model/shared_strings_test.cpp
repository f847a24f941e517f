#include <gtest/gtest.h>

#include "spreadsheet/model/model_builder.h"
#include "spreadsheet/model/shared_strings.h"

namespace kestrane {
namespace {

using testing::Put16;
using testing::Put32;

TEST(SharedStrings, EqualStringsShareOneEntry) {
  TSST sst;
  TxBaseRecord record(0x00FC, testing::Sst({u"a", u"b", u"a"}).Data);
  sst.LoadFromRecord(record);
  EXPECT_EQ(sst.EntryCount(), 2u);
  EXPECT_EQ(sst.LoadIndexCount(), 3);
  TSSTEntry* first = sst.GetEntry(0);
  TSSTEntry* third = sst.GetEntry(2);
  EXPECT_EQ(first, third);
  EXPECT_EQ(first->RefCount, 2);
  EXPECT_THROW(sst.GetEntry(3), ESheetXlsAdapterException);
  EXPECT_THROW(sst.GetEntry(-1), EArgumentOutOfRangeError);
  sst.ClearLoadIndex();
  EXPECT_THROW(sst.GetEntry(0), ESheetXlsAdapterException);
}

TEST(SharedStrings, EightAndSixteenBitFormsAreTwoEntries) {
  TBytes data;
  Put32(data, 2);
  Put32(data, 2);
  Put16(data, 1);
  data.push_back(0x00);
  data.push_back('x');
  Put16(data, 1);
  data.push_back(0x01);
  Put16(data, u'x');
  TSST sst;
  TxBaseRecord record(0x00FC, data);
  sst.LoadFromRecord(record);
  EXPECT_EQ(sst.EntryCount(), 2u);
}

TEST(SharedStrings, UniqueCountOnlyReservesWhatTheDataCanHold) {
  // Unique count 0 with strings present still loads them; a huge count over
  // a short record reserves no more than the bytes allow.
  for (uint32_t unique : {0u, 0x7FFFFFFFu}) {
    TBytes data = testing::Sst({u"p", u"q"}).Data;
    data[4] = static_cast<uint8_t>(unique);
    data[5] = static_cast<uint8_t>(unique >> 8);
    data[6] = static_cast<uint8_t>(unique >> 16);
    data[7] = static_cast<uint8_t>(unique >> 24);
    TSST sst;
    TxBaseRecord record(0x00FC, data);
    sst.LoadFromRecord(record);
    EXPECT_EQ(sst.LoadIndexCount(), 2) << unique;
  }
}

TEST(SharedStrings, StringSplitOverAContinueRecordIsOneEntry) {
  TBytes head;
  Put32(head, 1);
  Put32(head, 1);
  Put16(head, 4);
  head.push_back(0x00);
  head.push_back('a');
  head.push_back('b');
  TBytes tail = {0x00, 'c', 'd'};  // the continuation's own option byte, then the rest
  TxBaseRecord record(0x00FC, head);
  record.SetContinue(TRecordPtr<TContinueRecord>(new TContinueRecord(0x003C, tail)));
  TSST sst;
  sst.LoadFromRecord(record);
  ASSERT_EQ(sst.LoadIndexCount(), 1);
  EXPECT_NE(sst.Find(u"abcd"), nullptr);
}

TEST(SharedStrings, AddStringCountsReferences) {
  TSST sst;
  TSSTEntry* a = sst.AddString(TRichString::FromText(u"same"));
  TSSTEntry* b = sst.AddString(TRichString::FromText(u"same"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->RefCount, 2);
  a->Release();
  EXPECT_EQ(a->RefCount, 1);
  sst.AddXlsxEntry(u"x", {});
  sst.AddXlsxEntry(u"x", {});
  EXPECT_EQ(sst.LoadIndexCount(), 2);
  EXPECT_EQ(sst.Find(u"x")->RefCount, 0);
}

TEST(SharedStrings, ManyDistinctStringsStayFindable) {
  // Enough strings to grow the index many times over; every string comes
  // back once more after the growth, and must land on its first entry.
  auto text = [](int i) {
    std::u16string s = u"s";
    for (char c : std::to_string(i)) s.push_back(static_cast<char16_t>(c));
    return s;
  };
  TSST sst;
  for (int i = 0; i < 5000; ++i) sst.AddXlsxEntry(text(i), {});
  for (int i = 0; i < 5000; i += 7) sst.AddXlsxEntry(text(i), {});
  EXPECT_EQ(sst.EntryCount(), 5000u);
  EXPECT_EQ(sst.LoadIndexCount(), 5000 + 715);
  for (int i = 0; i < 5000; i += 7) EXPECT_EQ(sst.GetEntry(5000 + i / 7), sst.GetEntry(i)) << i;
  EXPECT_NE(sst.Find(u"s4999"), nullptr);
  EXPECT_EQ(sst.Find(u"s5000"), nullptr);
  // The entries are visited in the order they were stored.
  int n = 0;
  sst.ForEachEntry([&](const TSSTEntry& e) { EXPECT_EQ(e.Value.Data, text(n++)); });
  EXPECT_EQ(n, 5000);
  // The same text with runs is another entry.
  TSSTEntry* plain = sst.AddTextWithRuns(u"s12", {});
  TSSTEntry* rich = sst.AddTextWithRuns(u"s12", std::vector<TRTFRun>{TRTFRun{1, TSheetFont{}}});
  EXPECT_EQ(plain, sst.Find(u"s12"));
  EXPECT_NE(rich, plain);
  EXPECT_EQ(sst.EntryCount(), 5001u);
}

// A large table is mostly short strings without runs or a phonetic block:
// such an entry is one small record in its block and nothing on the heap;
// runs cost only the strings that carry them, and a copy keeps them.
TEST(SharedStrings, PlainShortEntryHoldsNothingElse) {
  EXPECT_LE(sizeof(TSSTEntry), 64u);
  TSST sst;
  sst.AddXlsxEntry(u"short", {});
  TRTFRun run;
  run.FFirstChar = 1;
  sst.AddXlsxEntry(u"rich", std::span<const TRTFRun>(&run, 1));
  const TSSTEntry* plain = sst.Find(u"short");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Value.HeapBytes(), 0u);
  EXPECT_TRUE(plain->Value.RunBytes().empty());
  EXPECT_TRUE(plain->Value.PhoneticBytes().empty());
  const TSSTEntry* rich = sst.GetEntry(1);
  EXPECT_EQ(rich->Value.RunBytes(), (TBytes{1, 0, 0, 0}));
  EXPECT_GT(rich->Value.HeapBytes(), 4u);
  TExcelString copy = rich->Value;
  EXPECT_EQ(copy, rich->Value);
  EXPECT_EQ(copy.RunBytes(), rich->Value.RunBytes());
  EXPECT_NE(&copy.RunBytes(), &rich->Value.RunBytes());
  // A longer text lives on the heap, and the entry says so.
  sst.AddXlsxEntry(u"a text longer than a short string holds", {});
  EXPECT_GT(sst.GetEntry(2)->Value.HeapBytes(), 80u);
}

}  // namespace
}  // namespace kestrane
