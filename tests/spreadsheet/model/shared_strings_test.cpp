#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>
#include <typeinfo>

#include "platform/text.h"
#include "tests/heap_in_use.h"
#include "tests/hill_climb.h"

#include "spreadsheet/model/model_builder.h"
#include "spreadsheet/model/shared_strings.h"
#include "spreadsheet/model/workbook_budget.h"

namespace kestrane {
namespace {

using testing::Put16;
using testing::Put32;

TRecordPtr<TxBaseRecord> SstRecord(TBytes data) { return TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x00FC, std::move(data))); }

TEST(SharedStrings, EqualStringsShareOneEntry) {
  TSST sst;
  sst.LoadFromRecord(SstRecord(testing::Sst({u"a", u"b", u"a"}).Data));
  // No entry is made before a cell asks for its string.
  EXPECT_EQ(sst.EntryCount(), 0u);
  EXPECT_EQ(sst.LoadIndexCount(), 3);
  TSSTEntry* first = sst.GetEntry(0);
  TSSTEntry* third = sst.GetEntry(2);
  EXPECT_EQ(first, third);
  EXPECT_EQ(first->RefCount, 2);
  EXPECT_EQ(sst.EntryCount(), 1u);
  EXPECT_EQ(sst.GetEntry(1)->Text(), u"b");
  EXPECT_EQ(sst.GetEntry(2), first);
  EXPECT_EQ(first->RefCount, 3);
  EXPECT_EQ(sst.EntryCount(), 2u);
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
  sst.LoadFromRecord(SstRecord(data));
  EXPECT_NE(sst.GetEntry(0), sst.GetEntry(1));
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
    sst.LoadFromRecord(SstRecord(data));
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
  TRecordPtr<TxBaseRecord> record = SstRecord(head);
  record->SetContinue(TRecordPtr<TContinueRecord>(new TContinueRecord(0x003C, tail)));
  TSST sst;
  sst.LoadFromRecord(std::move(record));
  ASSERT_EQ(sst.LoadIndexCount(), 1);
  const TSSTEntry* entry = sst.GetEntry(0);
  EXPECT_EQ(entry, sst.Find(u"abcd"));
}

// A distinct text of `units` characters: its number first, then `fill`.
std::u16string NumberedText(size_t number, size_t units, char16_t fill) {
  std::u16string s;
  for (char c : std::to_string(number)) s.push_back(static_cast<char16_t>(c));
  s.push_back(u'-');
  s.resize(units, fill);
  if (units > 0 && fill > 0xFF) s.back() = fill;  // wide also where the number takes it all
  return s;
}

// Entries at every edge of the table's blocks: the first entry of the first
// block, ones that end exactly at a block's end, a text longer than the next
// block would be, after each of them a short one. Each is kept whole and
// reads back; under the address sanitizer a write past an entry's room is a
// report. The first texts are what cells begin with: a cell's longest text
// in Chinese or in Latin with one em dash, the longest any string may be.
TEST(SharedStrings, EntriesOfEveryLengthFitTheirBlocks) {
  struct First {
    const char* what;
    size_t units;
    char16_t fill;
    bool fromList;  // an item of the file's list, made when a cell asks
  };
  const First firsts[] = {
      {"empty", 0, u'a', false},
      {"one narrow character", 1, u'a', false},
      {"one wide character", 1, u'\u6C49', false},
      {"a cell's longest, Chinese", 32767, u'\u6C49', false},
      {"a cell's longest, Chinese, from the list", 32767, u'\u6C49', true},
      {"32,757 wide", 32757, u'\u2014', false},
      {"65,513 narrow", 65513, u'a', false},
      {"the longest narrow", 65535, u'a', true},
      {"the longest wide", 65535, u'\u6C49', false},
  };
  for (const First& f : firsts) {
    SCOPED_TRACE(f.what);
    TSST sst;
    std::vector<std::u16string> added;
    auto add = [&](std::u16string text) {
      if (f.fromList && added.empty()) {
        sst.AddXlsxEntry(text, {});
        sst.GetEntry(0);
      } else {
        sst.AddText(text);
      }
      added.push_back(std::move(text));
    };
    add(NumberedText(0, f.units, f.fill));
    add(NumberedText(added.size(), 3, u'a'));
    for (int round = 0; round < 4; ++round) {
      // Narrow texts up to the block's last byte: an entry is 16 bytes and
      // its characters rounded up to 8.
      size_t room = sst.BlockUse().back().first - sst.BlockUse().back().second;
      while (room >= 24) {
        size_t units = std::min<size_t>(room - 16, 65528);
        if (const size_t rest = room - 16 - units; rest > 0 && rest < 24) units -= 24;
        add(NumberedText(added.size(), units, u'b'));
        room -= 16 + units;
      }
      EXPECT_EQ(room, 0u) << "round " << round;
      // The next entry starts the next block; then one longer than any
      // block the doubling would give so far.
      add(NumberedText(added.size(), 5, u'c'));
      add(NumberedText(added.size(), 65535, round % 2 == 0 ? u'\u6C49' : u'd'));
      add(NumberedText(added.size(), 5, u'e'));
    }
    for (const std::u16string& text : added) {
      const TSSTEntry* e = sst.Find(text);
      ASSERT_NE(e, nullptr) << text.size();
      EXPECT_EQ(e->Length(), text.size());
      EXPECT_TRUE(e->Text() == text) << text.size();
      std::u16string shown = u"|";
      e->AppendText(shown);
      EXPECT_TRUE(shown.substr(1) == text) << text.size();
    }
    size_t entries = 0;
    sst.ForEachEntry([&](const TSSTEntry& e) { EXPECT_TRUE(e.Text() == added[entries++]); });
    EXPECT_EQ(entries, added.size());
    for (const auto& [bytes, used] : sst.BlockUse()) EXPECT_LE(used, bytes);
  }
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
  // Items of the list take no reference until a cell asks for them.
  EXPECT_EQ(sst.Find(u"x"), nullptr);
  TSSTEntry* x = sst.GetEntry(1);
  EXPECT_EQ(x->RefCount, 1);
  EXPECT_EQ(sst.GetEntry(0), x);
  EXPECT_EQ(x->RefCount, 2);
  EXPECT_EQ(sst.Find(u"x"), x);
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
  EXPECT_EQ(sst.LoadIndexCount(), 5000 + 715);
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(sst.GetEntry(i)->Text(), text(i));
  EXPECT_EQ(sst.EntryCount(), 5000u);
  for (int i = 0; i < 5000; i += 7) EXPECT_EQ(sst.GetEntry(5000 + i / 7), sst.GetEntry(i)) << i;
  EXPECT_EQ(sst.EntryCount(), 5000u);
  EXPECT_NE(sst.Find(u"s4999"), nullptr);
  EXPECT_EQ(sst.Find(u"s5000"), nullptr);
  // The entries are visited in the order they were made.
  int n = 0;
  sst.ForEachEntry([&](const TSSTEntry& e) { EXPECT_EQ(e.Text(), text(n++)); });
  EXPECT_EQ(n, 5000);
  // The same text with runs is another entry.
  TSSTEntry* plain = sst.AddTextWithRuns(u"s12", {});
  TSSTEntry* rich = sst.AddTextWithRuns(u"s12", std::vector<TRTFRun>{TRTFRun{1, TSheetFont{}}});
  EXPECT_EQ(plain, sst.Find(u"s12"));
  EXPECT_NE(rich, plain);
  EXPECT_EQ(sst.EntryCount(), 5001u);
}

// A large table is mostly short strings without runs or a phonetic block:
// such an entry is one small record in its block with its characters right
// after it (a byte each when all are below 256), nothing on the heap; runs
// cost only the strings that carry them, and a copy keeps them.
TEST(SharedStrings, PlainShortEntryHoldsNothingElse) {
  EXPECT_LE(sizeof(TSSTEntry), 16u);
  TSST sst;
  sst.AddXlsxEntry(u"short", {});
  TRTFRun run;
  run.FFirstChar = 1;
  sst.AddXlsxEntry(u"rich", std::span<const TRTFRun>(&run, 1));
  sst.AddXlsxEntry(u"a text longer than a short string holds", {});
  sst.AddXlsxEntry(u"\u4E2D\u6587\u00E9", {});
  sst.AddXlsxEntry(u"end", {});
  auto bytesBetween = [](const TSSTEntry* a, const TSSTEntry* b) {
    return reinterpret_cast<const char*>(b) - reinterpret_cast<const char*>(a);
  };
  const TSSTEntry* plain = sst.GetEntry(0);
  EXPECT_EQ(plain, sst.Find(u"short"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Text(), u"short");
  EXPECT_FALSE(plain->HasRuns());
  EXPECT_TRUE(plain->RunBytes().empty());
  EXPECT_TRUE(plain->PhoneticBytes().empty());
  // An item with runs is made as it is read; the others as cells ask.
  const TSSTEntry* rich = sst.GetEntry(1);
  EXPECT_TRUE(rich->HasRuns());
  EXPECT_EQ(rich->Text(), u"rich");
  EXPECT_EQ(rich->RunBytes(), (TBytes{1, 0, 0, 0}));
  TExcelString copy = rich->ToExcelString();
  EXPECT_EQ(copy.Data, u"rich");
  EXPECT_EQ(copy.RunBytes(), rich->RunBytes());
  EXPECT_NE(&copy.RunBytes(), &rich->RunBytes());
  // A longer text lies in the block as well, right after its entry; so do
  // characters past 255, two bytes each.
  const TSSTEntry* longer = sst.GetEntry(2);
  const TSSTEntry* wide = sst.GetEntry(3);
  const TSSTEntry* end = sst.GetEntry(4);
  // The entry and its five characters, a byte each.
  EXPECT_EQ(bytesBetween(plain, longer), static_cast<ptrdiff_t>(sizeof(TSSTEntry) + 8));
  EXPECT_EQ(longer->Text(), u"a text longer than a short string holds");
  EXPECT_EQ(bytesBetween(longer, wide), static_cast<ptrdiff_t>(sizeof(TSSTEntry) + 40));
  EXPECT_EQ(wide->Text(), u"\u4E2D\u6587\u00E9");
  EXPECT_EQ(bytesBetween(wide, end), static_cast<ptrdiff_t>(sizeof(TSSTEntry) + 8));
  std::u16string out = u">";
  wide->AppendText(out);
  plain->AppendText(out);
  EXPECT_EQ(out, u">\u4E2D\u6587\u00E9short");
  EXPECT_EQ(plain->ToExcelString(), TExcelString::CreateFromText(2, u"short"));
  EXPECT_EQ(wide->ToExcelString(), TExcelString::CreateFromText(2, u"\u4E2D\u6587\u00E9"));
}


// --- The file's list over CONTINUE records -----------------------------------------

// One string of a table as its parts: the bytes before the characters, the
// characters (a record boundary inside them is followed by the
// continuation's own option byte) and the run and phonetic bytes after.
struct TableString {
  std::u16string Text;
  uint8_t Options = 0;
  TBytes Runs;
  TBytes Phonetic;
};

struct TablePiece {
  TBytes Bytes;
  int CharWidth = 0;  // 0: plain bytes; 1 or 2: characters of that width
};

std::vector<TablePiece> TablePieces(const std::vector<TableString>& strings) {
  std::vector<TablePiece> pieces(1);
  Put32(pieces[0].Bytes, static_cast<uint32_t>(strings.size()));
  Put32(pieces[0].Bytes, static_cast<uint32_t>(strings.size()));
  for (const TableString& t : strings) {
    TablePiece head;
    Put16(head.Bytes, static_cast<uint16_t>(t.Text.size()));
    head.Bytes.push_back(t.Options);
    if ((t.Options & kStrOptionRichRuns) != 0) Put16(head.Bytes, static_cast<uint16_t>(t.Runs.size() / 4));
    if ((t.Options & kStrOptionExtData) != 0) Put32(head.Bytes, static_cast<uint32_t>(t.Phonetic.size()));
    TablePiece chars;
    chars.CharWidth = (t.Options & kStrOption16Bit) != 0 ? 2 : 1;
    for (char16_t c : t.Text) {
      chars.Bytes.push_back(static_cast<uint8_t>(c));
      if (chars.CharWidth == 2) chars.Bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    TablePiece tail;
    tail.Bytes = t.Runs;
    tail.Bytes.insert(tail.Bytes.end(), t.Phonetic.begin(), t.Phonetic.end());
    pieces.push_back(std::move(head));
    pieces.push_back(std::move(chars));
    pieces.push_back(std::move(tail));
  }
  return pieces;
}

enum class CutKind { Plain, EmptyContinue, WidenRest };

// The table as an SST record and one CONTINUE starting at byte `cut` of the
// pieces (an empty CONTINUE first, or the rest of 8-bit characters written
// 16-bit). False where no writer could cut: inside a 16-bit character, or
// widening where no characters are cut.
bool CutTable(const std::vector<TablePiece>& pieces, size_t cut, CutKind kind, std::vector<TBytes>& records,
              size_t& widenedPiece) {
  records.assign(1, TBytes{});
  widenedPiece = SIZE_MAX;
  size_t at = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const TablePiece& piece = pieces[p];
    const bool inside = piece.CharWidth != 0 && cut >= at && cut < at + piece.Bytes.size();
    for (size_t i = 0; i < piece.Bytes.size(); ++i, ++at) {
      if (at == cut) {
        if (kind == CutKind::EmptyContinue) records.emplace_back();
        records.emplace_back();
        if (inside) {
          if (piece.CharWidth == 2 && i % 2 != 0) return false;
          if (kind == CutKind::WidenRest && piece.CharWidth == 1) {
            records.back().push_back(kStrOption16Bit);
            for (size_t j = i; j < piece.Bytes.size(); ++j) records.back().insert(records.back().end(), {piece.Bytes[j], 0});
            at += piece.Bytes.size() - i;
            widenedPiece = p;
            break;
          }
          records.back().push_back(piece.CharWidth == 2 ? kStrOption16Bit : 0);
        }
      }
      records.back().push_back(piece.Bytes[i]);
    }
  }
  return kind != CutKind::WidenRest || widenedPiece != SIZE_MAX;
}

TRecordPtr<TxBaseRecord> ChainOf(const std::vector<TBytes>& records) {
  TRecordPtr<TContinueRecord> next;
  for (size_t i = records.size(); i-- > 1;) next.reset(new TContinueRecord(0x003C, records[i], next));
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x00FC, records[0], next));
}

// The outcome of reading a table: each string's text, flags, run and
// phonetic bytes, or the error that ended it.
std::string Outcome(const std::function<std::vector<TExcelString>()>& read) {
  std::string out;
  try {
    for (const TExcelString& s : read()) {
      out += U16ToUtf8(s.Data) + "/" + std::to_string(s.OptionFlags) + "/" + std::to_string(s.RunBytes().size()) + "/" +
             std::to_string(s.PhoneticBytes().size()) + ";";
    }
  } catch (const ERuntimeError& e) {
    out += std::string("error ") + typeid(e).name() + " " + e.what();
  }
  return out;
}

// The strings as each is read in one walk from the start of the chain,
// until the data ends; bytes that form no string end it wherever they
// stand, whatever the count declares, the strings before them kept.
std::vector<TExcelString> ReadWhole(TxBaseRecord& first) {
  std::vector<TExcelString> strings;
  TxBaseRecord* record = &first;
  size_t position = 8;
  auto bytesAhead = [&] {
    if (position < record->DataLength()) return true;
    for (const TxBaseRecord* r = record->Continue(); r != nullptr; r = r->Continue())
      if (r->DataLength() > 0) return true;
    return false;
  };
  while (bytesAhead()) {
    TExcelString s;
    try {
      s.LoadFromRecord(2, record, position, true);
    } catch (const ERuntimeError&) {
      break;
    }
    strings.push_back(std::move(s));
  }
  return strings;
}

// The strings as cells get them from the table, asked for last to first
// (a string's place does not depend on the ones before it having been made)
// or first to last (a string made does not free a record a later one still
// lies in).
std::vector<TExcelString> ReadByCells(TRecordPtr<TxBaseRecord> chain, bool lastFirst) {
  TSST sst;
  sst.LoadFromRecord(std::move(chain));
  // Nothing is made before a cell asks.
  EXPECT_EQ(sst.EntryCount(), 0u);
  const int64_t count = sst.LoadIndexCount();
  std::vector<TExcelString> strings(static_cast<size_t>(count));
  // A table the load accepted never fails later.
  try {
    for (int64_t k = 0; k < count; ++k) {
      const int64_t i = lastFirst ? count - 1 - k : k;
      strings[static_cast<size_t>(i)] = sst.GetEntry(i)->ToExcelString();
    }
  } catch (const ERuntimeError& e) {
    ADD_FAILURE() << "a string of a loaded table failed: " << e.what();
  }
  return strings;
}

TEST(SharedStrings, CellsReadTheStringsOfEveryLayout) {
  TBytes runs = {0, 0, 1, 0, 2, 0, 0, 0};
  TBytes phonetic = {1, 2, 3, 4, 5, 6};
  const std::vector<TableString> strings = {
      {u"alpha", 0, {}, {}},
      {u"\u4E2D\u6587x", kStrOption16Bit, {}, {}},
      {u"bold", kStrOptionRichRuns, runs, {}},
      {u"kana", kStrOptionExtData, {}, phonetic},
      {u"\u3042\u3044", kStrOption16Bit | kStrOptionRichRuns | kStrOptionExtData, runs, phonetic},
      {u"", 0, {}, {}},
      {u"alpha", 0, {}, {}},
  };
  const std::vector<TablePiece> pieces = TablePieces(strings);
  size_t total = 0;
  for (const TablePiece& p : pieces) total += p.Bytes.size();
  int layouts = 0;
  for (CutKind kind : {CutKind::Plain, CutKind::EmptyContinue, CutKind::WidenRest}) {
    for (size_t cut = 8; cut < total; ++cut) {
      std::vector<TBytes> records;
      size_t widened = 0;
      if (!CutTable(pieces, cut, kind, records, widened)) continue;
      ++layouts;
      const std::string where = "cut " + std::to_string(cut) + " kind " + std::to_string(static_cast<int>(kind));
      auto expected = ChainOf(records);
      const std::string whole = Outcome([&] { return ReadWhole(*expected); });
      for (bool lastFirst : {true, false})
        EXPECT_EQ(Outcome([&] { return ReadByCells(ChainOf(records), lastFirst); }), whole) << where << lastFirst;
      // The pieces read back as written (a widened string gains the 16-bit
      // flag).
      std::string written;
      for (size_t i = 0; i < strings.size(); ++i) {
        const bool wide = widened == 2 + 3 * i;
        written += U16ToUtf8(strings[i].Text) + "/" + std::to_string(strings[i].Options | (wide ? kStrOption16Bit : 0)) +
                   "/" + std::to_string(strings[i].Runs.size()) + "/" + std::to_string(strings[i].Phonetic.size()) + ";";
      }
      EXPECT_EQ(whole, written) << where;
    }
  }
  EXPECT_GT(layouts, 100);
}

// Odd and malformed tables read the same strings as a whole read of the
// chain: a malformed string ends the table, the ones before it kept.
TEST(SharedStrings, MalformedStringEndsTheTableAsAWholeReadDoes) {
  const std::vector<TablePiece> pieces =
      TablePieces({{u"first", 0, {}, {}}, {u"rich", kStrOptionRichRuns | kStrOptionExtData, {0, 0, 1, 0}, {9, 9}}});
  TBytes whole;
  for (const TablePiece& p : pieces) whole.insert(whole.end(), p.Bytes.begin(), p.Bytes.end());
  struct Case {
    std::string what;
    std::vector<TBytes> records;
  };
  std::vector<Case> cases;
  // Cut short after every byte: between strings it is a shorter table,
  // anywhere else its last string is malformed.
  for (size_t n = 9; n < whole.size(); ++n)
    cases.push_back({"truncated at " + std::to_string(n), {TBytes(whole.begin(), whole.begin() + n)}});
  TBytes negative;
  Put32(negative, 1);
  Put32(negative, 1);
  Put16(negative, 1);
  negative.push_back(kStrOptionExtData);
  Put32(negative, 0x80000000u);
  negative.push_back('x');
  cases.push_back({"negative phonetic size", {negative}});
  TBytes openChars(whole.begin(), whole.begin() + 13);  // "first" cut after "fi"
  cases.push_back({"characters go on into nothing", {openChars, {}}});
  cases.push_back({"characters go on into empty records", {openChars, {}, {}}});
  // Empty strings in a last record of 8 bytes: each has its option byte
  // (only an empty LABEL goes without), so the second declared one is read,
  // two more after it, and the last two bytes form none.
  cases.push_back({"last record of 8 bytes of empty strings", {TBytes(whole.begin(), whole.begin() + 16), TBytes(8, 0)}});
  // Bytes after the declared strings, in the last record or one of their
  // own: empty strings while they form one, then the end of the table.
  for (size_t n = 1; n <= 8; ++n) {
    TBytes padded = whole;
    padded.resize(whole.size() + n);
    cases.push_back({std::to_string(n) + " bytes after the strings", {padded}});
    cases.push_back({std::to_string(n) + " bytes in a last record", {whole, TBytes(n, 0)}});
    TBytes junk = whole;
    junk.insert(junk.end(), n, 0xFF);
    cases.push_back({std::to_string(n) + " bytes of 0xFF after the strings", {junk}});
  }
  // Fewer declared than written: the strings past the count are read too,
  // up to bytes that form none.
  for (uint8_t declared : {1, 0}) {
    TBytes fewer = whole;
    fewer[4] = fewer[0] = declared;
    cases.push_back({"declared " + std::to_string(declared) + " of 2", {fewer}});
    TBytes cut(fewer.begin(), fewer.end() - 1);
    cases.push_back({"declared " + std::to_string(declared) + " of 2, the second cut short", {cut}});
    cases.push_back({"declared " + std::to_string(declared) + " of 2, then padding", {fewer, TBytes(2, 0)}});
  }
  TBytes huge = {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0};
  cases.push_back({"count past the chain", {huge, {0, 'a', 'b'}}});
  // More declared than written, the written ones followed by bytes that
  // form no string or by a string cut short.
  for (uint32_t declared : {3u, 4u, 10u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    TBytes more = whole;
    for (int i = 0; i < 4; ++i) more[i] = more[4 + i] = static_cast<uint8_t>(declared >> (8 * i));
    const std::string what = "declared " + std::to_string(declared) + " of 2";
    cases.push_back({what + ", then 1 byte", {more, {7}}});
    TBytes two = more;
    two.insert(two.end(), {7, 0});
    cases.push_back({what + ", then 2 bytes", {two}});
    TBytes cut = more;
    cut.insert(cut.end(), {9, 0, 0, 'c', 'u'});
    cases.push_back({what + ", then a string cut at the end", {cut}});
    cases.push_back({what + ", then a string cut at a CONTINUE's end", {more, {9, 0, 0, 'c'}, {0, 'u'}}});
  }
  for (const Case& c : cases) {
    auto reference = ChainOf(c.records);
    const std::string expected = Outcome([&] { return ReadWhole(*reference); });
    for (bool lastFirst : {true, false})
      EXPECT_EQ(Outcome([&] { return ReadByCells(ChainOf(c.records), lastFirst); }), expected) << c.what << lastFirst;
  }
}

// A malformed string keeps the strings before it wherever it stands: within
// the declared count or past it, first or last.
TEST(SharedStrings, StringsBeforeAMalformedOneAreKept) {
  auto table = [](uint32_t declared, const std::vector<std::string>& strings, const TBytes& after) {
    TBytes data;
    Put32(data, declared);
    Put32(data, declared);
    for (const std::string& text : strings) {
      Put16(data, static_cast<uint16_t>(text.size()));
      data.push_back(0);
      data.insert(data.end(), text.begin(), text.end());
    }
    data.insert(data.end(), after.begin(), after.end());
    return data;
  };
  const TBytes negativePhonetic = {1, 0, kStrOptionExtData, 0, 0, 0, 0x80, 'x', 1, 0, 0, 'y'};
  struct Case {
    std::string what;
    TBytes data;
    std::vector<std::u16string> kept;
  };
  std::vector<Case> cases;
  for (uint32_t declared : {1u, 3u, 4u, 10u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    const std::string d = "declared " + std::to_string(declared);
    const std::vector<std::u16string> abc = {u"a", u"bb", u"ccc"};
    cases.push_back({d + ", 3 strings then 1 byte", table(declared, {"a", "bb", "ccc"}, {5}), abc});
    cases.push_back({d + ", 3 strings then 2 bytes", table(declared, {"a", "bb", "ccc"}, {5, 0}), abc});
    cases.push_back({d + ", 3 strings then one cut", table(declared, {"a", "bb", "ccc"}, {4, 0, 0, 'd'}), abc});
    cases.push_back({d + ", the first malformed", table(declared, {}, negativePhonetic), {}});
    cases.push_back({d + ", the second malformed", table(declared, {"a"}, negativePhonetic), {u"a"}});
  }
  for (const Case& c : cases) {
    TSST sst;
    ASSERT_NO_THROW(sst.LoadFromRecord(SstRecord(c.data))) << c.what;
    ASSERT_EQ(sst.LoadIndexCount(), static_cast<int64_t>(c.kept.size())) << c.what;
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(sst.GetEntry(static_cast<int64_t>(i))->Text(), c.kept[i]) << c.what;
    if (!c.kept.empty()) {
      EXPECT_EQ(sst.StringAt(0)->Data, c.kept[0]) << c.what;
    }
    // A cell past them is left empty.
    EXPECT_EQ(sst.CellRecordAt(static_cast<int64_t>(c.kept.size())), TBlankRecord::Shared()) << c.what;
    EXPECT_EQ(sst.StringAt(static_cast<int64_t>(c.kept.size())), nullptr) << c.what;
  }
}

// Strings past the declared count are kept as they are read, each spent on
// the budget: what a table holds follows its bytes, whatever it declares.
TEST(SharedStrings, StringsPastTheCountAreSpentAsRead) {
  auto table = [](uint32_t declared, size_t strings) {
    TBytes data;
    Put32(data, declared);
    Put32(data, declared);
    for (size_t i = 0; i < strings; ++i) data.insert(data.end(), {1, 0, 0, 'x'});
    return data;
  };
  for (size_t n : {1000u, 4000u}) {
    int64_t spentAsDeclared = -1;
    for (uint32_t declared : {static_cast<uint32_t>(n), 1u, 2u, 0u}) {
      const TBytes data = table(declared, n);
      TWorkbookBudget budget;
      TSST sst;
      sst.SetBudget(&budget);
      sst.LoadFromRecord(SstRecord(data));
      EXPECT_EQ(sst.LoadIndexCount(), static_cast<int64_t>(n)) << declared;
      EXPECT_EQ(sst.GetEntry(static_cast<int64_t>(n) - 1)->Text(), u"x") << declared;
      if (spentAsDeclared < 0) spentAsDeclared = budget.TableBytes();
      // Under four bytes kept for each of the table's bytes.
      EXPECT_LE(budget.TableBytes(), static_cast<int64_t>(4 * data.size())) << declared;
      // A budget short of what the strings present cost ends the load.
      TWorkbookBudget tight;
      TWorkbookLimits limits = TWorkbookLimits::Unlimited();
      limits.TableBytes = spentAsDeclared * 3 / 4;
      tight.SetLimits(limits);
      TSST small;
      small.SetBudget(&tight);
      EXPECT_THROW(small.LoadFromRecord(SstRecord(data)), EDataLimitExceeded) << declared;
    }
  }
}

TEST(SharedStrings, ChainRecordsAreFreedOnceTheirStringsAreMade) {
  // alpha in the record, beta across it and the CONTINUE, gamma in the
  // CONTINUE.
  TBytes head;
  Put32(head, 3);
  Put32(head, 3);
  for (const char* text : {"alpha", "be"}) {
    Put16(head, static_cast<uint16_t>(text == std::string("be") ? 4 : 5));
    head.push_back(0);
    head.insert(head.end(), text, text + std::strlen(text));
  }
  TBytes tail = {0, 't', 'a'};
  Put16(tail, 5);
  tail.push_back(0);
  tail.insert(tail.end(), {'g', 'a', 'm', 'm', 'a'});
  TRecordPtr<TxBaseRecord> record = SstRecord(head);
  record->SetContinue(TRecordPtr<TContinueRecord>(new TContinueRecord(0x003C, tail)));
  const TxBaseRecord* first = record.get();
  const TxBaseRecord* second = record->Continue();
  TSST sst;
  sst.LoadFromRecord(std::move(record));
  EXPECT_EQ(sst.GetEntry(2)->Text(), u"gamma");
  EXPECT_EQ(second->DataLength(), tail.size());  // beta still waits in it
  EXPECT_EQ(sst.GetEntry(0)->Text(), u"alpha");
  EXPECT_EQ(first->DataLength(), head.size());
  EXPECT_EQ(sst.GetEntry(1)->Text(), u"beta");
  EXPECT_EQ(first->DataLength(), 0u);
  EXPECT_EQ(second->DataLength(), 0u);
  // A made string is not read again.
  EXPECT_EQ(sst.GetEntry(1)->Text(), u"beta");
}

// Making a waiting string can fail (the budget ends, memory runs out): the
// strings still wait where they were, and once there is room each is made
// whole. Two failures on one piece would otherwise count its strings out and
// free it while both still wait.
TEST(SharedStrings, StringWhoseEntryFailsStillWaits) {
  struct Layout {
    const char* what;
    std::function<void(TSST&)> fill;
  };
  const Layout layouts[] = {
      {"SST record", [](TSST& sst) { sst.LoadFromRecord(SstRecord(testing::Sst({u"alpha", u"beta"}).Data)); }},
      {"xlsx items",
       [](TSST& sst) {
         sst.AddXlsxText(u"alpha");
         sst.AddXlsxText(u"beta");
       }},
  };
  for (const Layout& l : layouts) {
    TWorkbookBudget budget;
    TSST sst;
    sst.SetBudget(&budget);
    l.fill(sst);
    TWorkbookLimits spent;
    spent.TableBytes = budget.TableBytes();
    budget.SetLimits(spent);
    EXPECT_THROW(sst.GetEntry(0), EDataLimitExceeded) << l.what;
    EXPECT_THROW(sst.GetEntry(1), EDataLimitExceeded) << l.what;
    budget.SetLimits(TWorkbookLimits::Unlimited());
    EXPECT_EQ(sst.GetEntry(1)->Text(), u"beta") << l.what;
    EXPECT_EQ(sst.GetEntry(0)->Text(), u"alpha") << l.what;
  }
}

TEST(SharedStrings, ClearedLoadIndexDropsWaitingStrings) {
  TSST sst;
  std::vector<std::u16string> many;
  for (int i = 0; i < 1000; ++i) many.push_back(u"item " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"x");
  sst.LoadFromRecord(SstRecord(testing::Sst(many).Data));
  sst.AddXlsxEntry(u"late", {});
  EXPECT_EQ(sst.LoadIndexCount(), 1001);
  EXPECT_EQ(sst.GetEntry(999)->Text(), many[999]);
  EXPECT_EQ(sst.GetEntry(1000)->Text(), u"late");
  EXPECT_EQ(sst.EntryCount(), 2u);
  sst.ClearLoadIndex();
  EXPECT_THROW(sst.GetEntry(0), ESheetXlsAdapterException);
  EXPECT_EQ(sst.EntryCount(), 2u);
}


// The strings that keep their own (runs, a phonetic block) and every other
// kind, through each way a string reaches the table, mixed as a seeded
// hill-climb finds costliest: what the heap hands out for them grows with
// their number, never with its square (a list grown one place at a time
// copies itself at every string).
namespace handed_out_search {

// kXlsxHinted: an item after a count hint of its own, as a shared-strings
// part of many roots each declaring a uniqueCount gives them.
enum Way { kFileList, kCellString, kXlsxItem, kXlsxHinted, kCellText, kWays };

struct Item {
  int WayOf = kFileList;
  bool Wide = false;
  size_t Units = 1;
  size_t Runs = 0;
  size_t Phonetic = 0;
  bool Repeat = false;  // the text of the item before it of the same way
};

constexpr size_t kUnits[] = {0, 1, 7, 64, 600};
constexpr size_t kRuns[] = {0, 1, 2, 40};
constexpr size_t kPhonetic[] = {0, 4, 60};

template <size_t N>
size_t Pick(std::mt19937& rng, const size_t (&from)[N]) {
  return from[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

Item RandomItem(std::mt19937& rng) {
  Item item;
  item.WayOf = std::uniform_int_distribution<int>(0, kWays - 1)(rng);
  item.Wide = rng() % 2 == 0;
  item.Units = Pick(rng, kUnits);
  item.Runs = Pick(rng, kRuns);
  item.Phonetic = Pick(rng, kPhonetic);
  item.Repeat = rng() % 4 == 0;
  return item;
}

std::u16string TextOf(const Item& item, size_t number) {
  return NumberedText(number, std::max<size_t>(item.Units, 8), item.Wide ? u'\u3042' : u'k');
}

// Loads `count` strings: the genome's items in turn.
void LoadStrings(const std::vector<Item>& genome, size_t count) {
  TSST sst;
  std::vector<TableString> listed;
  std::vector<std::pair<const Item*, std::u16string>> rest;
  size_t last[kWays] = {};
  for (size_t i = 0; i < count; ++i) {
    const Item& item = genome[i % genome.size()];
    const size_t number = item.Repeat && last[item.WayOf] != 0 ? last[item.WayOf] : i + 1;
    last[item.WayOf] = number;
    std::u16string text = TextOf(item, number);
    if (item.WayOf == kFileList) {
      TableString t{text, static_cast<uint8_t>(item.Wide ? kStrOption16Bit : 0), {}, {}};
      if (item.Runs != 0) t.Options |= kStrOptionRichRuns;
      for (size_t r = 0; r < item.Runs; ++r) {
        Put16(t.Runs, static_cast<uint16_t>(r % (text.size() + 1)));
        Put16(t.Runs, static_cast<uint16_t>(r % 4));
      }
      if (item.Phonetic != 0) t.Options |= kStrOptionExtData;
      t.Phonetic.assign(item.Phonetic, static_cast<uint8_t>(number));
      listed.push_back(std::move(t));
    } else {
      rest.emplace_back(&item, std::move(text));
    }
  }
  if (!listed.empty()) {
    TBytes record;
    for (const TablePiece& p : TablePieces(listed)) record.insert(record.end(), p.Bytes.begin(), p.Bytes.end());
    sst.LoadFromRecord(SstRecord(std::move(record)));
    for (size_t i = 0; i < listed.size(); ++i) sst.GetEntry(static_cast<int64_t>(i));
  }
  for (auto& [item, text] : rest) {
    std::vector<TRTFRun> runs;
    for (size_t r = 0; r < item->Runs; ++r) runs.push_back(TRTFRun{static_cast<int32_t>(r % (text.size() + 1)), {}});
    if (item->WayOf == kCellString) {
      TExcelString value = TExcelString::CreateFromText(2, text, runs);
      if (item->Phonetic != 0) {
        value.OptionFlags |= kStrOptionExtData;
        value.SetPhoneticBytes(TBytes(item->Phonetic, 7));
      }
      sst.AddExcelString(std::move(value));
    } else if (item->WayOf == kXlsxItem || item->WayOf == kXlsxHinted) {
      if (item->WayOf == kXlsxHinted) sst.ReserveXlsxEntries(1 + static_cast<int64_t>(item->Runs % 3));
      sst.AddXlsxEntry(text, runs);
      sst.GetEntry(sst.LoadIndexCount() - 1);
    } else {
      sst.AddText(text);
    }
  }
}

int64_t BytesPerString(const std::vector<Item>& genome, size_t count) {
  return test::BytesHandedOut([&] { LoadStrings(genome, count); }) / static_cast<int64_t>(count);
}

}  // namespace handed_out_search

TEST(SharedStrings, StringsOfEveryKindCostLinearHeap) {
  using namespace handed_out_search;
  if (!test::kCountsHandedOut) GTEST_SKIP() << "the heap's blocks are counted through the address sanitizer's hooks";
  // What a string costs more among four times as many: nothing, for lists
  // that double, whatever a string costs on its own.
  auto growth = [](const std::vector<Item>& genome, size_t count) {
    return BytesPerString(genome, 4 * count) - BytesPerString(genome, count);
  };
  std::mt19937 rng(20261215);
  const std::vector<Item> best = test::ClimbToCostliest<Item>(
      rng, 6, 30, RandomItem,
      [](std::mt19937& r, Item& item) {
        if (r() % 2 == 0) item.Runs = Pick(r, kRuns);
        else item.Phonetic = Pick(r, kPhonetic);
      },
      [&](const std::vector<Item>& genome) { return growth(genome, 128); });
  constexpr size_t kCount = 2048;
  const int64_t few = BytesPerString(best, kCount), many = BytesPerString(best, 4 * kCount);
  // A list grown one place at a time costs each string a few bytes more for
  // every string before it: thousands more here.
  EXPECT_LE(many, few + few / 8 + 64) << "per string at " << kCount << ": " << few << ", at " << 4 * kCount << ": "
                                      << many;
}

}  // namespace
}  // namespace kestrane
