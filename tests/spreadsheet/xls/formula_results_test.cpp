// Where the file object keeps no formula texts (the text getter's load), an
// .xls formula cell holds what the value cell showing its result would, for
// FORMULA records alone and for shared and array groups; where texts are
// kept, the same workbooks keep their formulas.
#include <gtest/gtest.h>

#include <functional>

#include "biff_writer.h"
#include "platform/text.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/model/workbook_budget.h"
#include "tests/heap_in_use.h"
#include "xls_test_support.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;

using test::HeapBytesInUse;

std::unique_ptr<TXlsFile> Open(const std::string& bytes, bool keepFormulaTexts,
                               const TWorkbookLimits& limits = TWorkbookLimits{}) {
  auto file = std::make_unique<TXlsFile>(TFormatAttempts{MakeBiffContainerAttempt({})});
  file->KeepFormulaTexts = keepFormulaTexts;
  file->SetBudgetLimits(limits);
  TMemoryStream stream(TBytes(bytes.begin(), bytes.end()));
  file->LoadWorkbookStream(stream, TOpenFormat::Automatic);
  return file;
}

std::string Book(const std::string& records) {
  return XlsFile(BuildWorkbook(StandardGlobals({0}), {{u"Data", records}}));
}

const std::string kTokens = std::string("\x1E\x01\x00", 3);

// A FORMULA record with the given 8 bytes of cached result.
std::string FormulaWithResult(uint16_t row, uint16_t col, const std::string& result, const std::string& tokens = kTokens) {
  return Record(0x0006, U16Le(row) + U16Le(col) + U16Le(15) + result + U16Le(0) + U32Le(0) +
                            U16Le(static_cast<uint16_t>(tokens.size())) + tokens);
}
std::string BooleanResult(bool b) { return std::string("\x01\0", 2) + std::string(1, b ? '\x01' : '\0') + std::string(3, '\0') + "\xFF\xFF"; }
std::string ErrorResult(uint8_t code) { return std::string("\x02\0", 2) + std::string(1, static_cast<char>(code)) + std::string(3, '\0') + "\xFF\xFF"; }
std::string EmptyTextResult() { return std::string("\x03", 1) + std::string(5, '\0') + "\xFF\xFF"; }

std::string Exp(uint16_t row, uint16_t col) { return std::string("\x01", 1) + U16Le(row) + U16Le(col); }

// Rows of a number and ten cells showing results: a formula book and its
// value twin, the same text cell for cell.
enum class Shape { Numbers, Texts, Mixed, Shared, Array };

std::string Rows(Shape shape, int rows, bool twin) {
  std::string out;
  for (int r = 0; r < rows; ++r) {
    const uint16_t row = static_cast<uint16_t>(r);
    out += Number(row, 0, 15, r);
    for (uint16_t c = 1; c <= 10; ++c) {
      const double value = r * 10.0 + c + 0.5;
      switch (shape) {
        case Shape::Numbers:
          out += twin ? Number(row, c, 15, value) : FormulaNumber(row, c, 15, value);
          break;
        case Shape::Texts: {
          const std::u16string text = u"grade " + Utf8ToU16(std::to_string((r + c) % 50));
          out += twin ? Label(row, c, 15, text) : FormulaString(row, c, 15) + StringRecord(text);
          break;
        }
        case Shape::Mixed:
          if (c % 4 == 1)
            out += twin ? BoolErr(row, c, 15, (r + c) % 2, false) : FormulaWithResult(row, c, BooleanResult((r + c) % 2));
          else if (c % 4 == 2)
            out += twin ? BoolErr(row, c, 15, 0x07, true) : FormulaWithResult(row, c, ErrorResult(0x07));
          else if (c % 4 == 3)
            out += twin ? Label(row, c, 15, u"") : FormulaWithResult(row, c, EmptyTextResult());
          else
            out += twin ? Number(row, c, 15, value) : FormulaNumber(row, c, 15, value);
          break;
        case Shape::Shared:
        case Shape::Array:
          if (twin) {
            out += Number(row, c, 15, value);
            break;
          }
          out += FormulaNumber(row, c, 15, value, Exp(row, 1));
          if (c == 1 && shape == Shape::Shared)
            out += Record(0x04BC, U16Le(row) + U16Le(row) + "\x01\x0A" + std::string(2, '\0') + U16Le(3) + kTokens);
          if (c == 1 && shape == Shape::Array)
            out += Record(0x0221, U16Le(row) + U16Le(row) + "\x01\x0A" + U16Le(0) + U32Le(0) + U16Le(3) + kTokens);
          break;
      }
    }
  }
  return Book(out);
}

// The formula book in the getter's load holds and charges what its value
// twin does, at n and 4n rows, and gives the same text as its twin and as a
// load that keeps the formulas.
TEST(XlsFormulaResults, FormulaCellsHoldWhatTheirValueTwinsHold) {
  const std::pair<const char*, Shape> shapes[] = {
      {"number results", Shape::Numbers},
      {"text results in STRING records", Shape::Texts},
      {"Boolean, error and empty text results", Shape::Mixed},
      {"a shared formula a row", Shape::Shared},
      {"an array formula a row", Shape::Array},
  };
  for (const auto& [what, shape] : shapes) {
    for (int rows : {2000, 8000}) {
      SCOPED_TRACE(std::string(what) + " at " + std::to_string(rows) + " rows");
      int64_t held[2], charged[2];
      std::u16string text[2];
      for (int twin = 0; twin < 2; ++twin) {
        const std::string book = Rows(shape, rows, twin == 1);
        TWorkbookLimits l = TWorkbookLimits::ForFileSize(book.size());
        const size_t before = HeapBytesInUse();
        auto file = Open(book, false, l);
        held[twin] = static_cast<int64_t>(HeapBytesInUse() - before);
        charged[twin] = file->Budget().TableBytes();
        ASSERT_EQ(file->Workbook().Sheets().GetItem(0).Cells().CellCount(), static_cast<int64_t>(rows) * 11);
        text[twin] = WorkbookText(*file);
      }
      EXPECT_LE(held[0], held[1] + held[1] / 50 + (64 << 10))
          << held[0] / rows << " against " << held[1] / rows << " a row";
      EXPECT_LE(charged[0], charged[1] + 4096);
      EXPECT_EQ(text[0], text[1]);
      auto kept = Open(Rows(shape, rows, false), true);
      EXPECT_EQ(WorkbookText(*kept), text[0]);
    }
  }
}

// What follows a formula is checked as when the formula is kept: a STRING,
// ARRAY or SHRFMLA with no formula before it, a SHRFMLA after a formula that
// points nowhere, a formula whose tokens run past its chain, and a cell over
// the formula that drops the join, end or keep the load alike.
TEST(XlsFormulaResults, JoinsAreCheckedAsWhereFormulasAreKept) {
  const std::string shrfmla = Record(0x04BC, U16Le(0) + U16Le(0) + "\x01\x01" + std::string(2, '\0') + U16Le(3) + kTokens);
  std::string tooLong = FormulaNumber(0, 0, 15, 1);
  tooLong.replace(4 + 20, 2, U16Le(50));
  const std::pair<const char*, std::string> cases[] = {
      {"a STRING first", StringRecord(u"x") + Number(0, 0, 15, 1)},
      {"an ARRAY first", Record(0x0221, U16Le(0) + U16Le(0) + "\x01\x01" + U16Le(0) + U32Le(0) + U16Le(3) + kTokens)},
      {"a SHRFMLA after a formula of its own", FormulaNumber(0, 1, 15, 1) + shrfmla},
      {"a SHRFMLA after a pointer", FormulaNumber(0, 1, 15, 1, Exp(0, 1)) + shrfmla + Number(1, 0, 15, 2)},
      {"tokens past the chain", tooLong},
      {"a STRING after a cell over the formula", FormulaString(0, 1, 15) + Number(0, 1, 15, 4) + StringRecord(u"x")},
      {"a text result, a number over it, then its STRING elsewhere",
       FormulaString(0, 1, 15) + Number(0, 2, 15, 4) + StringRecord(u"late") + Number(1, 0, 15, 2)},
  };
  for (const auto& [what, records] : cases) {
    SCOPED_TRACE(what);
    std::string outcome[2];
    for (int keep = 0; keep < 2; ++keep) {
      try {
        auto file = Open(Book(records), keep == 1);
        outcome[keep] = U16ToUtf8(WorkbookText(*file));
      } catch (const std::exception& e) {
        outcome[keep] = std::string("error: ") + e.what();
      }
    }
    EXPECT_EQ(outcome[0], outcome[1]);
  }
}

}  // namespace
}  // namespace kestrane
