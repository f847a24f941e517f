/*
 * Checks formula records and the formula cache of a cell list. Records are built from scripted
 * BIFF8 FORMULA bytes or from text tokens, filed into a TCellList with AddCell or AddCellFull, and
 * read back through GetValue or CellValueAt. The cache tests follow one formula record through the
 * cells that hold it. They check how many records the cache links, how holder counts fall as cells
 * are replaced or given values, and how equal neighbouring formulas share one record while each
 * cell keeps showing its own formula and result.
 */
#include <gtest/gtest.h>

#include "spreadsheet/model/cell_list.h"
#include "spreadsheet/model/model_builder.h"

namespace kestrane {
namespace {

using testing::FormulaNumber;
using testing::FormulaSpecial;

// Parses the FORMULA data of a scripted record and keeps only its cached result.
TSingleFormulaValue CachedOf(const testing::TRec& rec) {
  return TFormulaRecord::CreateFromData(rec.Data)->GetCachedValue();
}

// FormulaSpecial puts a type byte and a value byte into the result field. Type 0 and type 3 give
// text, empty here because no STRING record follows; type 1 gives a boolean, type 2 an error and
// type 4 empty. Unlike the bool/error record, boolean value 2 reads as false, and error byte 8
// reads as empty.
TEST(FormulaRecord, CachedResultFromFormulaData) {
  EXPECT_EQ(CachedOf(FormulaNumber(0, 0, 0, 3.5)).GetNumber(), 3.5);
  EXPECT_TRUE(CachedOf(FormulaSpecial(0, 0, 0, 1, 1)).GetBoolean());
  EXPECT_FALSE(CachedOf(FormulaSpecial(0, 0, 0, 1, 2)).GetBoolean());
  EXPECT_EQ(CachedOf(FormulaSpecial(0, 0, 0, 2, 7)).GetErrorCode(), 7);
  EXPECT_TRUE(CachedOf(FormulaSpecial(0, 0, 0, 2, 8)).IsEmpty());
  EXPECT_EQ(CachedOf(FormulaSpecial(0, 0, 0, 0, 0)).GetText(), u"");
  EXPECT_EQ(CachedOf(FormulaSpecial(0, 0, 0, 3, 0)).GetText(), u"");
  EXPECT_TRUE(CachedOf(FormulaSpecial(0, 0, 0, 4, 0)).IsEmpty());
}

// The fixed part of FORMULA is 22 bytes (6 cell head, 8 result, 2 and 4 zero bytes, 2 token
// length), so 21 bytes are refused; byte 20 is the low byte of the token length.
TEST(FormulaRecord, TruncatedDataIsRefused) {
  TBytes shortData(21, 0);
  EXPECT_THROW(TFormulaRecord::CreateFromData(shortData), ESheetXlsAdapterException);
  testing::TRec rec = FormulaNumber(0, 0, 0, 1);
  rec.Data[20] = 40;  // more token bytes than the record holds
  EXPECT_THROW(TFormulaRecord::CreateFromData(rec.Data), ESheetXlsAdapterException);
}

// A record built from tokens with no result holds an empty value that reads as the number 0. A
// cell address result becomes error 42 and a lambda becomes error 48, while text is kept as given.
TEST(FormulaRecord, SetCachedResultNormalises) {
  auto f = TFormulaRecord::CreateFromTokens(0, 0, TFormulaTokens::FromText(u"1+1"), nullptr, {}, 0, false);
  EXPECT_EQ(f->GetCachedValue().GetNumber(), 0.0);  // Empty gives 0
  f->SetCachedResult(TSingleFormulaValue::CreateCellAddress(TAddress{}));
  EXPECT_EQ(f->GetCachedValue().GetErrorCode(), 42);
  f->SetCachedResult(TSingleFormulaValue::CreateLambda(nullptr));
  EXPECT_EQ(f->GetCachedValue().GetErrorCode(), 48);
  f->SetCachedResult(TSingleFormulaValue::CreateText(u"x"));
  EXPECT_EQ(f->GetCachedValue().GetText(), u"x");
}

// The token bytes are 0x01 followed by the little-endian words 3 and 2. TryGetExpTokenCell packs
// the first word into the high 32 bits and the second into the low ones. The default token list
// does not start with 0x01, so the plain record answers false.
TEST(FormulaRecord, LonePointerTokenIsRecognised) {
  auto exp = TFormulaRecord::CreateFromData(FormulaNumber(4, 2, 0, 9, {0x01, 0x03, 0x00, 0x02, 0x00}).Data);
  int64_t cell = 0;
  ASSERT_TRUE(exp->TryGetExpTokenCell(cell));
  EXPECT_EQ(cell >> 32, 3);
  EXPECT_EQ(cell & 0xFFFFFFFF, 2);
  auto plain = TFormulaRecord::CreateFromData(FormulaNumber(4, 2, 0, 9).Data);
  EXPECT_FALSE(plain->TryGetExpTokenCell(cell));
}

// Five thousand token bytes stand in for a large master. Both followers carry only a pointer token
// and end up sharing one storage instead of a copy each, while their cached results stay 1 and 2.
TEST(FormulaRecord, SharedFormulaFollowersShareTheMastersTokens) {
  TFormulaTokens master = TFormulaTokens::FromBiff8(TBytes(5000, 0x1E), 5000);
  auto a = TFormulaRecord::CreateFromData(FormulaNumber(1, 0, 0, 1, {0x01, 0, 0, 0, 0}).Data);
  auto b = TFormulaRecord::CreateFromData(FormulaNumber(2, 0, 0, 2, {0x01, 0, 0, 0, 0}).Data);
  a->SetTokensAtOwnColumn(master);
  b->SetTokensAtOwnColumn(master);
  EXPECT_TRUE(a->Tokens().SharesWith(b->Tokens()));
  EXPECT_EQ(a->Tokens().Biff8Bytes(), b->Tokens().Biff8Bytes());
  EXPECT_EQ(b->GetCachedValue().GetNumber(), 2.0);  // its own result
}

// TXlsCellRange::Create(0, 0, 2, 1) spans 3 rows and 2 columns. The master goes in at row 0,
// column 0, and the follower at row 1, column 1 with a pointer token to (0, 0). The follower's
// span is reached with the store passed in, and the follower is not the top-left cell.
TEST(FormulaRecord, ArrayFormulaSpanThroughTheStore) {
  TCellList store(nullptr, nullptr, false);
  auto master = TFormulaRecord::CreateFromData(FormulaNumber(0, 0, 0, 1, {0x01, 0, 0, 0, 0}).Data);
  master->SetArrayRecord(TRecordPtr<TArrayRecord>(
      new TArrayRecord(TXlsCellRange::Create(0, 0, 2, 1), 0, TFormulaTokens::FromText(u"A1:B3*2"))));
  store.AddCell(TCell::Create(0, 0, std::move(master)), 0);
  auto follower = TFormulaRecord::CreateFromData(FormulaNumber(1, 1, 0, 4, {0x01, 0, 0, 0, 0}).Data);
  TFormulaRecord* f = follower.get();
  store.AddCell(TCell::Create(1, 0, std::move(follower)), 1);

  TFormulaSpan span = f->FormulaSpan(&store);
  EXPECT_EQ(span.RowCount(), 3);
  EXPECT_EQ(span.ColCount(), 2);
  EXPECT_FALSE(span.IsTopLeft());
  // The array text A1:B3*2 has 7 characters.
  EXPECT_EQ(store.GetArrayFormulaData(0, 0).Text()->size(), 7u);
  EXPECT_THROW(store.GetArrayFormulaData(1, 1), ESheetXlsAdapterException);   // no array record: 8
  EXPECT_THROW(store.GetArrayFormulaData(0, 5), ESheetXlsAdapterException);   // no formula: 40
  EXPECT_THROW(store.GetTableRecord(9, 0), ESheetXlsAdapterException);        // 37
  // Row -1 and column 16384 both lie outside the sheet, and TryGetArrayRecord answers false for
  // them instead of throwing.
  TArrayRecord* none = nullptr;
  EXPECT_FALSE(store.TryGetArrayRecord(-1, 0, none));
  EXPECT_FALSE(store.TryGetArrayRecord(0, 16384, none));
}

// GetValue gives a formula value whose text gains a leading = and which carries the cached result
// along.
TEST(FormulaRecord, ValueIsTheFormulaWithItsCachedResult) {
  auto f = TFormulaRecord::CreateFromTokens(0, 0, TFormulaTokens::FromText(u"SUM(A1:A3)"), nullptr,
                                            TSingleFormulaValue::CreateNumber(6), 0, false);
  TCellValue v;
  f->GetValue(v, nullptr, TFormulaTextOptions());
  ASSERT_TRUE(v.IsFormula());
  EXPECT_EQ(v.AsFormula().FText, u"=SUM(A1:A3)");
  EXPECT_EQ(v.ToFormulaResult().GetNumber(), 6.0);
  auto biff = TFormulaRecord::CreateFromData(FormulaNumber(0, 0, 0, 2).Data);
  biff->GetValue(v, nullptr, TFormulaTextOptions());
  EXPECT_EQ(v.AsFormula().FText, u"=#N/A");  // tokens without a decoder
}

// Two formulas are linked. Replacing row 0, column 0 with a number unlinks its record and leaves
// the second first. A new formula at that cell is linked after the second, so the cache order
// follows insertion, not cell position.
TEST(FormulaCache, ReplacingAFormulaUnlinksItAndANewOneJoinsAtTheTail) {
  TCellList store(nullptr, nullptr, false);
  auto f1 = TFormulaRecord::CreateFromTokens(0, 0, TFormulaTokens::FromText(u"1"), nullptr, {}, 0, false);
  auto f2 = TFormulaRecord::CreateFromTokens(0, 1, TFormulaTokens::FromText(u"2"), nullptr, {}, 0, false);
  TFormulaRecord* p2 = f2.get();
  store.AddCell(TCell::Create(0, 0, std::move(f1)), 0);
  store.AddCell(TCell::Create(1, 0, std::move(f2)), 0);
  EXPECT_EQ(store.FormulaCache().Count(), 2);
  store.AddCell(TCell::Create(0, 0, TNumberRecord::CreateFromNumber(5)), 0);
  EXPECT_EQ(store.FormulaCache().Count(), 1);
  EXPECT_EQ(store.FormulaCache().First(), p2);
  auto f3 = TFormulaRecord::CreateFromTokens(0, 0, TFormulaTokens::FromText(u"3"), nullptr, {}, 0, false);
  TFormulaRecord* p3 = f3.get();
  store.AddCell(TCell::Create(0, 0, std::move(f3)), 0);
  EXPECT_EQ(TFormulaCache::Next(store.FormulaCache().First()), p3);
}

// A record several cells hold is linked once, stays linked while any of them
// holds it, and a cell given a value of its own takes a copy.
TEST(FormulaCache, ARecordHeldByManyCellsIsLinkedOnce) {
  TCellList store(nullptr, nullptr, false);
  auto owned = TFormulaRecord::CreateFromTokens(0, 0, TFormulaTokens::FromText(u"1"), nullptr, {}, 0, false);
  TFormulaRecord* shared = owned.get();
  store.AddCell(TCell::Create(0, 0, std::move(owned)), 0);
  // Each extra cell takes the same raw record, and AddHolder comes first so the count matches the
  // cells that hold it, 4 in all.
  for (int32_t c = 1; c < 4; ++c) {
    shared->AddHolder();
    store.AddCell(TCell::Create(c, 0, shared), 0);
  }
  EXPECT_EQ(store.FormulaCache().Count(), 1);
  EXPECT_EQ(shared->Holders(), 4u);

  // Replacing column 0 drops one holder, but the record stays linked for the other three.
  store.AddCell(TCell::Create(0, 0, TNumberRecord::CreateFromNumber(5)), 0);  // replaced
  EXPECT_EQ(store.FormulaCache().Count(), 1);
  EXPECT_EQ(store.FormulaCache().First(), shared);
  EXPECT_EQ(shared->Holders(), 3u);

  // Merging a value into column 1 gives that cell its own copy carrying the result 7, so two
  // records are linked and the shared one has two holders left.
  store.AddCellFull(TCell::Create(1, 0, TNumberRecord::CreateFromNumber(7)), 0, true, nullptr);  // merged
  EXPECT_EQ(store.FormulaCache().Count(), 2);
  EXPECT_EQ(shared->Holders(), 2u);
  TCellValue v;
  int32_t xf;
  // CellValueAt takes the row before the column, so this reads column 1, whose copy keeps the
  // formula text with the merged result.
  store.CellValueAt(0, 1, -1, v, xf, TFormulaTextOptions());
  EXPECT_EQ(v.ToFormulaResult().GetNumber(), 7.0);
  EXPECT_EQ(v.AsFormula().FText, u"=1");  // still the formula
  // Column 2 still holds the shared record, whose empty result reads as 0.
  store.CellValueAt(0, 2, -1, v, xf, TFormulaTextOptions());
  EXPECT_EQ(v.ToFormulaResult().GetNumber(), 0.0);

  // Replacing columns 2 and 3 takes away the last two holders, so the shared record is freed and
  // unlinked and only column 1's copy stays linked.
  store.AddCell(TCell::Create(2, 0, TNumberRecord::CreateFromNumber(1)), 0);
  store.AddCell(TCell::Create(3, 0, TNumberRecord::CreateFromNumber(1)), 0);  // the last holder: freed
  EXPECT_EQ(store.FormulaCache().Count(), 1);
}

// Formula cells beside each other with one .xlsx formula (one token storage,
// as a shared formula's followers have) and the same result hold one record;
// any difference keeps a record of its own. What every cell shows stays its
// own: after a value merged into one of them, after the master's cell is
// replaced, and after the rows move to another store.
TEST(FormulaCache, EqualNeighboursHoldOneRecord) {
  const TFormulaTokens tokens = TFormulaTokens::FromText(u"=B1*2");
  const TFormulaTokens other = TFormulaTokens::FromText(u"=B1*2");  // same text, not the same formula
  struct Cell {
    int32_t row, column;
    const TFormulaTokens* tokens;
    TSingleFormulaValue result;
    uint16_t options;
    int32_t holds;  // index of the cell whose record it holds, -1 its own
  };
  const TSingleFormulaValue one = TSingleFormulaValue::CreateNumber(1);
  // The holds field always names an earlier entry, so each expectation can be checked once all
  // cells are filed. Row 10's entry holds index 11, the cell at row 9, column 3 that sits past the
  // gap.
  const std::vector<Cell> cells = {
      {0, 0, &tokens, one, 0, -1},
      {1, 0, &tokens, one, 0, 0},                                     // below: held
      {2, 0, &tokens, one, 0, 0},                                     // and the next
      {3, 0, &tokens, TSingleFormulaValue::CreateNumber(2), 0, -1},   // another result
      {4, 0, &tokens, TSingleFormulaValue::CreateNumber(-0.0), 0, -1},
      {5, 0, &tokens, TSingleFormulaValue::CreateNumber(0.0), 0, -1},  // not the same bits as -0
      {6, 0, &tokens, TSingleFormulaValue::CreateText(u"x"), 0, -1},   // text results stay apart
      {7, 0, &tokens, TSingleFormulaValue::CreateText(u"x"), 0, -1},
      {8, 0, &other, one, 0, -1},                                     // other tokens
      {9, 0, &tokens, one, 1, -1},                                    // other options
      {9, 1, &tokens, one, 1, 9},                                     // to the right: held
      {9, 3, &tokens, one, 1, -1},                                    // a gap: not a neighbour
      {10, 3, &tokens, one, 1, 11},                                   // below it: held
  };
  TCellList store(nullptr, nullptr, false);
  std::vector<const TFormulaRecord*> records;
  // Each cell's record is read back from its row after filing, because it may hold a neighbour's
  // record instead of the one built here.
  for (const Cell& c : cells) {
    auto f = TFormulaRecord::CreateFromTokens(c.row, c.column, *c.tokens, nullptr, c.result, c.options, false);
    store.AddCell(TCell::Create(c.column, 0, std::move(f)), c.row);
    int32_t i;
    ASSERT_TRUE(store.GetRowList(c.row).FindColumn(c.column, i));
    records.push_back(store.GetRowList(c.row).Cells()[i].FormulaRecord());
  }
  // Cells with a record of their own must differ from every earlier one, and held cells must point
  // at the listed entry's record. The number of own records is what the cache must link.
  int64_t own = 0;
  for (size_t k = 0; k < cells.size(); ++k) {
    if (cells[k].holds < 0) {
      ++own;
      for (size_t j = 0; j < k; ++j) EXPECT_NE(records[k], records[j]) << k << " holds " << j;
    } else {
      EXPECT_EQ(records[k], records[static_cast<size_t>(cells[k].holds)]) << k;
    }
  }
  EXPECT_EQ(store.FormulaCache().Count(), own);

  // Gives the formula text and cached result a cell shows, reading row before column.
  auto shown = [](const TCellList& s, int32_t row, int32_t column) {
    TCellValue v;
    int32_t xf;
    s.CellValueAt(row, column, -1, v, xf, TFormulaTextOptions());
    return std::make_pair(v.AsFormula().FText, v.ToFormulaResult());
  };
  std::vector<std::pair<std::u16string, TSingleFormulaValue>> before;
  for (const Cell& c : cells) before.push_back(shown(store, c.row, c.column));
  // Every cell shows the same formula text, whether its record is its own or a neighbour's, and
  // the result kind it was built with.
  for (size_t k = 0; k < cells.size(); ++k) {
    EXPECT_EQ(before[k].first, FormulaTokenText(3) + u"=B1*2") << k;
    EXPECT_EQ(before[k].second.Kind(), cells[k].result.Kind()) << k;
  }

  // A value for A2 is A2's alone; A1 replaced by a number leaves A3 its formula.
  store.AddCellFull(TCell::Create(0, 0, TNumberRecord::CreateFromNumber(7)), 1, true, nullptr);
  store.AddCell(TCell::Create(0, 0, TNumberRecord::CreateFromNumber(5)), 0);
  EXPECT_EQ(shown(store, 1, 0).second.GetNumber(), 7.0);
  EXPECT_EQ(shown(store, 1, 0).first, before[1].first);
  EXPECT_EQ(shown(store, 2, 0).second.GetNumber(), 1.0);
  EXPECT_EQ(shown(store, 2, 0).first, before[2].first);
  EXPECT_EQ(store.FormulaCache().Count(), own + 1);  // A2's copy; A1's record lives on in A3

  // The rows pass through a second store that is destroyed at the end of the block. The target
  // must still link all own + 1 records, and the emptied original store links none.
  TCellList target(nullptr, nullptr, false);
  {
    TCellList source(nullptr, nullptr, false);
    source.TakeRowsFrom(store);
    target.TakeRowsFrom(source);
  }
  EXPECT_EQ(target.FormulaCache().Count(), own + 1);
  EXPECT_EQ(store.FormulaCache().Count(), 0);
  // Rows 0 and 1 were changed after before was taken, so the comparison starts at entry 2.
  for (size_t k = 2; k < cells.size(); ++k) {
    auto now = shown(target, cells[k].row, cells[k].column);
    EXPECT_EQ(now.first, before[k].first) << k;
    EXPECT_EQ(now.second.Kind(), before[k].second.Kind()) << k;
    EXPECT_EQ(now.second.FNumber, before[k].second.FNumber) << k;
    EXPECT_EQ(now.second.FText, before[k].second.FText) << k;
  }
}

}  // namespace
}  // namespace kestrane
