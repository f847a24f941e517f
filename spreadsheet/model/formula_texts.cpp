#include "spreadsheet/model/formula_texts.h"

#include <algorithm>
#include <cstring>

#include "spreadsheet/model/workbook_budget.h"

namespace kestrane {

namespace {
// Texts are packed into blocks that double from a small first one up to
// this size (a longer text gets a block of its own), so the kept bytes never
// wait on a doubling copy, and a sheet of a few formulas holds a few bytes.
constexpr uint32_t kFirstBlockBytes = 256;
constexpr uint32_t kBlockBytes = 1u << 20;
// A text's header: its length in units, shifted left once, the low bit set
// when its units are kept whole (two bytes each) rather than one byte each.
constexpr uint32_t kHeaderBytes = 4;
}  // namespace

TFormulaTexts::THandle TFormulaTexts::Keep(std::u16string_view text, int64_t& bytes) {
  bool narrow = true;
  for (char16_t c : text) narrow = narrow && c < 0x100;
  // A formula text is far below this in any file the budget lets through.
  if (text.size() >= (1u << 30)) throw EDataLimitExceeded();
  const uint32_t need = kHeaderBytes + static_cast<uint32_t>(text.size()) * (narrow ? 1 : 2);
  if (blocks_.empty() || blocks_.back().Size - blocks_.back().Used < need) {
    if (blocks_.size() >= 0xFFFF) throw EDataLimitExceeded();
    TBlock b;
    const size_t doublings = std::min<size_t>(blocks_.size(), 12);
    b.Size = std::max(need, std::min(kBlockBytes, kFirstBlockBytes << doublings));
    b.Bytes.reset(new uint8_t[b.Size]);
    blocks_.push_back(std::move(b));
  }
  TBlock& b = blocks_.back();
  uint8_t* at = b.Bytes.get() + b.Used;
  const uint32_t header = static_cast<uint32_t>(text.size()) << 1 | (narrow ? 0 : 1);
  std::memcpy(at, &header, kHeaderBytes);
  if (narrow) {
    for (size_t i = 0; i < text.size(); ++i) at[kHeaderBytes + i] = static_cast<uint8_t>(text[i]);
  } else {
    std::memcpy(at + kHeaderBytes, text.data(), text.size() * 2);
  }
  const THandle handle = (static_cast<THandle>(blocks_.size() - 1) << 32) | b.Used;
  b.Used += need;
  bytes = need;
  return handle;
}

int64_t TFormulaTexts::Place(int32_t row, int32_t column, THandle handle) {
  const TEntry e{static_cast<uint32_t>(row), static_cast<uint16_t>(column), static_cast<uint16_t>(handle >> 32),
                 static_cast<uint32_t>(handle)};
  if (!cells_.empty()) {
    const TEntry& last = cells_.back();
    if (e.Row < last.Row || (e.Row == last.Row && e.Column <= last.Column)) sorted_ = false;
  }
  cells_.push_back(e);
  return kEntryBytes;
}

uint64_t& ThreadFormulaTextSortWork() {
  thread_local uint64_t work = 0;
  return work;
}

void TFormulaTexts::Sort() const {
  if (sorted_) return;
  ThreadFormulaTextSortWork() += cells_.size();
  // Stable: of a cell given several texts, the last stays last.
  std::stable_sort(cells_.begin(), cells_.end(), [](const TEntry& a, const TEntry& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Column < b.Column;
  });
  sorted_ = true;
}

std::u16string_view TFormulaTexts::Decode(const TEntry& e, std::u16string& out) const {
  const uint8_t* at = blocks_[e.Block].Bytes.get() + e.Offset;
  uint32_t header;
  std::memcpy(&header, at, kHeaderBytes);
  const size_t length = header >> 1;
  out.resize(length);
  if ((header & 1) == 0) {
    for (size_t i = 0; i < length; ++i) out[i] = at[kHeaderBytes + i];
  } else {
    std::memcpy(out.data(), at + kHeaderBytes, length * 2);
  }
  return out;
}

bool TFormulaTexts::TextAt(int32_t row, int32_t column, std::u16string& text) const {
  Sort();
  const TEntry key{static_cast<uint32_t>(row), static_cast<uint16_t>(column), 0, 0};
  auto after = std::upper_bound(cells_.begin(), cells_.end(), key, [](const TEntry& a, const TEntry& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Column < b.Column;
  });
  if (after == cells_.begin()) return false;
  const TEntry& e = *(after - 1);
  if (e.Row != key.Row || e.Column != key.Column) return false;
  Decode(e, text);
  return true;
}

void TFormulaTexts::TakeFrom(TFormulaTexts& other, int32_t rowOffset) {
  if (other.blocks_.size() + blocks_.size() > 0xFFFF) throw EDataLimitExceeded();
  const uint16_t blockOffset = static_cast<uint16_t>(blocks_.size());
  for (TBlock& b : other.blocks_) blocks_.push_back(std::move(b));
  // Keeps appending to this store's last block, never to the ones taken.
  if (!other.blocks_.empty()) {
    TBlock filled;
    filled.Size = 0;
    blocks_.push_back(std::move(filled));
  }
  for (TEntry e : other.cells_) {
    e.Row += static_cast<uint32_t>(rowOffset);
    e.Block = static_cast<uint16_t>(e.Block + blockOffset);
    if (!cells_.empty()) {
      const TEntry& last = cells_.back();
      if (e.Row < last.Row || (e.Row == last.Row && e.Column <= last.Column)) sorted_ = false;
    }
    cells_.push_back(e);
  }
  other.Clear();
}

void TFormulaTexts::Clear() {
  blocks_.clear();
  cells_.clear();
  sorted_ = true;
}

}  // namespace kestrane
