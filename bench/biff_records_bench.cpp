// BIFF8 string and cell-format reading: a shared-string table split over
// CONTINUE records as a workbook stores it, a workbook's XF table filed
// through the file XF map, and the number-format lookup of the cell-text path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "benchmark_main.h"
#include "platform/locale_profile.h"
#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/xf_record_list.h"

namespace {

using namespace kestrane;

// Upper bound on the bytes the chain builder puts in each record.
constexpr size_t kRecordLimit = 8224;
constexpr int kStringCount = 20000;

// Strings of 3 to 60 characters, one in four with CJK characters.
std::vector<std::u16string> SampleStrings() {
  // A fixed seed gives every run the same strings.
  std::mt19937 rng(7);
  std::vector<std::u16string> v;
  for (int i = 0; i < kStringCount; ++i) {
    // n runs from 3 to 60; wide strings draw from 2000 code points starting at U+4E00.
    const size_t n = 3 + rng() % 58;
    std::u16string s;
    const bool wide = rng() % 4 == 0;
    for (size_t k = 0; k < n; ++k)
      s.push_back(wide ? static_cast<char16_t>(0x4E00 + rng() % 2000) : static_cast<char16_t>(u'a' + rng() % 26));
    v.push_back(std::move(s));
  }
  return v;
}

// The strings as one record and its CONTINUE chain: a string's characters
// go on in the next record after an option byte of their own.
TRecordPtr<TxBaseRecord> SharedStringChain(const std::vector<std::u16string>& strings) {
  // records[0] becomes the head record and every later entry a CONTINUE record.
  std::vector<TBytes> records(1);
  auto room = [&] { return kRecordLimit - records.back().size(); };
  for (const std::u16string& s : strings) {
    const bool wide = NeedsWideChars(s);
    // A string's three header bytes (two of length, then the option byte) are never split: with
    // fewer than three bytes of room, a new record starts.
    if (room() < 3) records.emplace_back();
    TBytes& r = records.back();
    r.push_back(static_cast<uint8_t>(s.size()));
    r.push_back(static_cast<uint8_t>(s.size() >> 8));
    r.push_back(wide ? 1 : 0);
    size_t i = 0;
    while (i < s.size()) {
      // As many characters as fit; e.g. with 5 bytes of room, a wide string takes 2 characters (4
      // bytes) and leaves 1.
      const size_t k = std::min(s.size() - i, room() / (wide ? 2 : 1));
      // No room even for one character: a new record opens with the string's option byte, and the
      // loop tries again with the same i.
      if (k == 0) {
        records.emplace_back(1, wide ? 1 : 0);
        continue;
      }
      for (size_t j = i; j < i + k; ++j) {
        records.back().push_back(static_cast<uint8_t>(s[j]));
        if (wide) records.back().push_back(static_cast<uint8_t>(s[j] >> 8));
      }
      i += k;
    }
  }
  TRecordPtr<TContinueRecord> next;
  // Built from the back so each CONTINUE record links to the one after it; i counts down from the
  // last record to 1.
  for (size_t i = records.size(); i-- > 1;) next.reset(new TContinueRecord(0x3C, records[i], next));
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(0xFC, records[0], next));
}

void BM_SharedStringsAcrossContinue(benchmark::State& state) {
  const std::vector<std::u16string> strings = SampleStrings();
  TRecordPtr<TxBaseRecord> chain = SharedStringChain(strings);
  // Size of the chain, reported per iteration as the bytes processed.
  const int64_t bytes = chain->DataSize(nullptr);
  for (auto _ : state) {
    TxBaseRecord* at = chain.get();
    // Each iteration starts reading at the head of the chain.
    size_t position = 0;
    TExcelString s;
    for (int i = 0; i < kStringCount; ++i) {
      s.LoadFromRecord(2, at, position, true);
      // Keeping the hash alive stops the load from being optimised away.
      benchmark::DoNotOptimize(s.HashCode());
    }
  }
  state.SetItemsProcessed(state.iterations() * kStringCount);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SharedStringsAcrossContinue);

void BM_Biff8XFTable(benchmark::State& state) {
  // 21 style XFs then cell XFs with a spread of fonts, formats, borders, fills.
  std::vector<TBytes> table;
  std::mt19937 rng(3);
  for (int i = 0; i < 4000; ++i) {
    TBytes d(20);
    const bool style = i < 21;
    LittleEndianSet16(d, 0, static_cast<uint16_t>(rng() % 12));
    LittleEndianSet16(d, 2, static_cast<uint16_t>(rng() % 60));
    // Style XFs get the fixed word 0xFFF5. Cell XFs get bit 0 set and a value below 21, the style
    // XF count, shifted left by four.
    LittleEndianSet16(d, 4, static_cast<uint16_t>(style ? 0xFFF5 : (1 | ((rng() % 21) << 4))));
    d[6] = static_cast<uint8_t>(rng() % 0x80);
    LittleEndianSet16(d, 10, static_cast<uint16_t>(rng() % 3 == 0 ? 0x1111 : 0));
    LittleEndianSet16(d, 12, static_cast<uint16_t>(8 | (8 << 7)));
    // Only the top bits vary here, over three values; the low fields stay fixed at 8.
    LittleEndianSet32(d, 14, 8u | (8u << 7) | (static_cast<uint32_t>(rng() % 3) << 26));
    LittleEndianSet16(d, 18, static_cast<uint16_t>((8 + rng() % 50) | (65 << 7)));
    table.push_back(std::move(d));
  }
  for (auto _ : state) {
    // A fresh workbook and map each iteration, so every pass files the whole table into empty
    // lists.
    TWorkbookFormats wb;
    TBiff8XFMap map(wb.StyleXFs, wb.CellXFs);
    for (const TBytes& d : table)
      map.AddXF(TXFRecord::CreateFromBiff8Data(kXFRecordId, d, wb.Borders, wb.Fills, &map));
    benchmark::DoNotOptimize(wb.CellXFs.Count());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(table.size()));
}
BENCHMARK(BM_Biff8XFTable);

void BM_FormatCodeLookup(benchmark::State& state) {
  // Fixes the current locale profile before the list is built and queried.
  SetCurrentLocaleProfile(ZhCnProfile());
  TFormatRecordList list;
  // Ids 164 to 199, each with one more trailing zero: 164 gives "0.000", and 199 gives "0.00"
  // followed by 36 zeros.
  for (int32_t id = 164; id < 200; ++id)
    list.AddFormat(TFormatRecord::CreateFromText(u"0.00" + std::u16string(static_cast<size_t>(id - 163), u'0'), id,
                                                 false, {}));
  // Ids below 164, ids among those added, and 300, which was never added.
  const int32_t ids[] = {0, 2, 14, 22, 49, 164, 180, 199, 300};
  for (auto _ : state)
    for (int32_t id : ids) benchmark::DoNotOptimize(list.GetFormatCode(id));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(ids)));
}
BENCHMARK(BM_FormatCodeLookup);

}  // namespace

int main(int argc, char** argv) { return kestrane::bench::RunBenchmarks(argc, argv); }
