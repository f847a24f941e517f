// The workbook's shared-string table: every text cell refers to one entry,
// equal strings share it, and each entry counts the cells that use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/model/cell_records.h"

namespace kestrane {

class IWorkbookServices;
class TWorkbookBudget;

// One string of the table, and the record of every cell that shows it.
// Releasing it drops one reference; the table frees it.
class TSSTEntry final : public TCellRecord {
 public:
  explicit TSSTEntry(TExcelString value) : Value(std::move(value)) {}
  // One string at (record, position), read across the CONTINUE chain.
  static std::unique_ptr<TSSTEntry> CreateFromRecord(TxBaseRecord*& record, size_t& position);
  static std::unique_ptr<TSSTEntry> CreateFromText(std::u16string text, std::span<const TRTFRun> runs,
                                                   const std::function<uint16_t(const TSheetFont&)>& fontIndex);

  // A copied cell shares the entry.
  TBaseRecord* Duplicate(const TSheetContext*) const override;
  TBaseRecord* ShallowCopy() const override;
  int32_t GetRecordId() const override { return RecordId::LabelSst; }
  void Release() override { ReleaseRef(); }
  int64_t DataSize(const TSaveContext*) const override { return 10; }
  int32_t PxlRecordId() const override { return 4; }
  void GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions& options) const override;
  TRawCellValue GetRawValue() const override { return {Value.Data.empty() ? 0.0 : 1.0, 3, 255}; }
  void PrefetchValue() const override;

  void AddRef() { ++RefCount; }
  void ReleaseRef() {
    if (RefCount > 0) --RefCount;
  }
  bool Equals(const TSSTEntry& other) const { return Value.Equals(other.Value); }

  TExcelString Value;
  int32_t RefCount = 0;
};

class TSST {
 public:
  TSST();
  TSST(const TSST&) = delete;
  TSST& operator=(const TSST&) = delete;
  ~TSST();

  // Loaded entries and their index spend table bytes of the budget (null:
  // no limits).
  void SetBudget(TWorkbookBudget* budget) { budget_ = budget; }
  // Takes the file's list from a BIFF8 SST record and its CONTINUE chain:
  // every string present, also past the declared count (writers declare
  // fewer than they write, and cells show them), up to bytes that form no
  // string (padding, or a string cut short), whatever the count declares.
  // The strings are only walked; each one's entry is made when a cell
  // first asks for it, so the chain is kept until the load index is
  // cleared.
  void LoadFromRecord(TRecordPtr<TxBaseRecord> record);
  // Room for the items an xlsx shared-strings part declares. The count is
  // only a hint: a claim beyond 262,144 items reserves no more than that.
  void ReserveXlsxEntries(int64_t count);
  // One item of the xlsx shared-strings part, in order; no reference taken.
  // A plain text waits in the table until a cell asks for it.
  void AddXlsxEntry(std::u16string text, std::span<const TRTFRun> runs,
                    const std::function<uint16_t(const TSheetFont&)>& fontIndex = {});
  // The same for an item of plain text, copied from where the reader holds it.
  void AddXlsxText(std::u16string_view text);
  // An item of `units` characters, more than a cell can show: its text is
  // not kept, yet it spends what keeping it would have, and the cell that
  // asks for it is refused as it would have been (XlsErr 15).
  void AddXlsxTooLong(uint64_t units);
  // Finds or adds the entry and returns it with one more reference.
  TSSTEntry* AddString(const TRichString& text, const std::function<uint16_t(const TSheetFont&)>& fontIndex = {});
  TSSTEntry* AddTextWithRuns(std::u16string text, std::span<const TRTFRun> runs,
                             const std::function<uint16_t(const TSheetFont&)>& fontIndex = {});
  // A BIFF string as read (RSTRING cells keep their run bytes).
  TSSTEntry* AddExcelString(TExcelString value);
  // The entry at a position of the file's list, with one more reference,
  // made on first use; past the end XlsErr 4, negative "Index out of bounds".
  TSSTEntry* GetEntry(int64_t index);
  // Whether the file's list has a string at this position.
  bool HasString(int64_t index) const { return index >= 0 && index < LoadIndexCount(); }
  // The record of a cell showing this position: its entry, as GetEntry, or
  // where no string of the list lies there the shared blank record: such a
  // cell is left empty and the rest of the workbook read.
  TCellRecord* CellRecordAt(int64_t index);
  // The string at a position of the file's list, its entry made on first
  // use as for a cell, or null where the list has none. No reference is
  // taken: a formula's cached result keeps a copy of the text.
  const TExcelString* StringAt(int64_t index);
  // A hint that a cell will soon ask for the entry at this position: what
  // GetEntry reads is fetched toward the cache, one step of the chain per
  // stage (0: the place, 1: the entry's slot or the waiting text, 2: a made
  // entry). Nothing is checked or changed; a position out of range is
  // passed over.
  void Prefetch(int64_t index, int stage) const;
  // Ends the load: strings of the list no cell asked for are dropped.
  void ClearLoadIndex();
  void AddFutureStorage(TRecordPtr<TBaseRecord> element);

  // Entries made so far (strings of the file's list count once a cell asked
  // for them).
  size_t EntryCount() const { return entries_.size(); }
  int64_t LoadIndexCount() const { return loadIndex_ ? static_cast<int64_t>(loadIndex_->size()) : 0; }
  // The made entry equal to this text without runs, or null (tests).
  const TSSTEntry* Find(std::u16string_view text) const;
  // The made entries, in the order they were made.
  template <typename F>
  void ForEachEntry(F&& f) const {
    for (const TSSTEntry* e : entries_) f(*e);
  }

 private:
  // One place of the open-addressed index: the entry's keyed hash (32 bits)
  // and its position in entries_ plus one (0: empty). A probe compares
  // hashes first, so it reaches another entry only on an equal hash.
  struct TSlot {
    uint32_t Hash = 0;
    uint32_t Entry = 0;
  };
  static uint32_t HashOf(const TSSTEntry& e);
  // The slot holding an entry equal to e, or the empty slot where it goes.
  TSlot& Probe(const TSSTEntry& e, uint32_t hash) const;
  // Room in the index for n entries in all.
  void ReserveIndex(size_t n);
  // Stores candidate (which has no equal here yet) in the empty slot.
  TSSTEntry* Store(std::unique_ptr<TSSTEntry> candidate, uint32_t hash, TSlot& slot);
  // The stored entry equal to candidate (candidate freed), or candidate,
  // now stored.
  TSSTEntry* Intern(std::unique_ptr<TSSTEntry> candidate);
  // The position in entries_ of the stored entry equal to candidate
  // (candidate freed), or of candidate, now stored; spends what a new entry
  // holds.
  uint32_t InternLoaded(std::unique_ptr<TSSTEntry> candidate);
  // The entry at a position of the list (one there), with one more
  // reference, made on first use.
  TSSTEntry* EntryAt(size_t index);
  // Makes a string of the file's list at once and appends it to the load
  // index.
  void AddLoaded(std::unique_ptr<TSSTEntry> candidate);
  // Room for n more entries and their index.
  void ReserveEntries(size_t n);
  // Appends a place of the load index, spending it.
  void AppendPlace(uint32_t place);
  // The piece a place lies in.
  size_t PieceOf(uint64_t place) const;
  // Counts one more waiting string in pieces first..last.
  void HoldPieces(size_t first, size_t last);
  // The string waiting at place, decoded as it would have been at load;
  // first..last are set to the pieces it lies in.
  std::unique_ptr<TSSTEntry> MakeWaiting(uint32_t place, size_t& first, size_t& last) const;
  // The string at place no longer waits: the pieces first..last it lay in
  // are freed once no waiting string needs them.
  void ReleasePieces(size_t first, size_t last);

  // Stored entries live side by side in blocks the table allocates (up to
  // 2 MiB, on huge pages where granted) and releases at once: a cell's
  // reference reaches a few dense pages instead of the whole heap.
  struct TBlockDeleter {
    size_t Alignment = 0;
    void operator()(std::byte* block) const;
  };
  TSSTEntry* Place(std::unique_ptr<TSSTEntry> candidate);

  std::vector<TSSTEntry*> entries_;
  std::vector<std::unique_ptr<std::byte[], TBlockDeleter>> blocks_;
  size_t blockBytes_ = 0;  // the last block's size
  size_t blockRoom_ = 0;   // entries still free in the last block
  mutable std::vector<TSlot> slots_;
  // One place per string of the file's list: kMade plus the entry's
  // position in entries_, or where its text waits: a byte offset into the
  // SST chain (.xls) or into the waiting xlsx texts.
  static constexpr uint32_t kMade = 0x80000000u;
  // An item too long for any cell (no entry has this position).
  static constexpr uint32_t kTooLong = 0xFFFFFFFFu;
  std::unique_ptr<std::vector<uint32_t>> loadIndex_;
  // Waiting strings lie in pieces: the SST chain's records, or blocks of
  // xlsx texts (each its length in 7-bit groups, then its characters). Per piece: where it
  // starts and how many waiting strings still lie in it; a piece no waiting
  // string needs is freed, so a table whose strings the cells show does not
  // stay whole beside its entries.
  std::vector<uint64_t> pieceStarts_;
  std::vector<uint32_t> pieceWaiting_;
  TRecordPtr<TxBaseRecord> chain_;
  std::vector<TxBaseRecord*> chainRecords_;
  std::vector<TBytes> textBlocks_;
  uint64_t textBytes_ = 0;
  size_t freedBytes_ = 0;  // pieces freed in this load
  std::vector<TRecordPtr<TBaseRecord>> kept_;
  TWorkbookBudget* budget_ = nullptr;
};

}  // namespace kestrane
