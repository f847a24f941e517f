// The text of the formula cells a sheet keeps in their entries (inline
// formulas): each text once, in blocks, and a list of the cells that show
// it. Only a cell-value query with formula text reads them, so the list is
// put in order then, not while cells are added.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Entries this thread has put in order (tests count the work at n and 4n).
uint64_t& ThreadFormulaTextSortWork();

class TFormulaTexts {
 public:
  // Where a kept text lies.
  using THandle = uint64_t;

  // Keeps text; returns its handle and the bytes it took.
  THandle Keep(std::u16string_view text, int64_t& bytes);
  // The cell (row, column) shows the text of handle; a later call for the
  // same cell wins. Returns the bytes its entry took.
  int64_t Place(int32_t row, int32_t column, THandle handle);
  // The text the cell was last given; false when it was given none.
  bool TextAt(int32_t row, int32_t column, std::u16string& text) const;
  // Takes other's texts and cells over, its rows moved down by rowOffset.
  void TakeFrom(TFormulaTexts& other, int32_t rowOffset);
  void Clear();
  bool IsEmpty() const { return cells_.empty(); }

  // What one cell's entry takes beside its text.
  static constexpr int64_t kEntryBytes = 12;

 private:
  struct TEntry {
    uint32_t Row;
    uint16_t Column;
    uint16_t Block;
    uint32_t Offset;
  };
  static_assert(sizeof(TEntry) == kEntryBytes);
  struct TBlock {
    std::unique_ptr<uint8_t[]> Bytes;
    uint32_t Size = 0;
    uint32_t Used = 0;
  };
  void Sort() const;
  std::u16string_view Decode(const TEntry& e, std::u16string& out) const;

  std::vector<TBlock> blocks_;
  // In the order cells were given their text until a query sorts them; in
  // blocks, so that it grows without a doubling copy.
  mutable std::deque<TEntry> cells_;
  mutable bool sorted_ = true;
};

}  // namespace kestrane
