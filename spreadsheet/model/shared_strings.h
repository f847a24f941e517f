// The workbook's shared-string table: every text cell refers to one entry,
// equal strings share it, and each entry counts the cells that use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/model/cell_records.h"

namespace kestrane {

class IWorkbookServices;
class TWorkbookBudget;

// One string of the table, and the record of every cell that shows it.
// Releasing it drops one reference; the table frees it. Entries live side by
// side in the table's blocks: a plain text keeps its characters right after
// the entry, one byte each where every one is below 256, so a short text
// costs a few bytes beyond them; a text with runs or a phonetic block (or
// another length field) points to its own string.
class TSSTEntry final : public TCellRecord {
 public:
  TSSTEntry(const TSSTEntry&) = delete;
  TSSTEntry& operator=(const TSSTEntry&) = delete;

  // A copied cell shares the entry.
  TBaseRecord* Duplicate(const TSheetContext*) const override;
  TBaseRecord* ShallowCopy() const override { return Duplicate(nullptr); }
  int32_t GetRecordId() const override { return RecordId::LabelSst; }
  void Release() override { ReleaseRef(); }
  int64_t DataSize(const TSaveContext*) const override { return 10; }
  int32_t PxlRecordId() const override { return 4; }
  void GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions& options) const override;
  TRawCellValue GetRawValue() const override { return {Length() == 0 ? 0.0 : 1.0, 3, 255}; }
  void PrefetchValue() const override;

  void AddRef() { ++RefCount; }
  void ReleaseRef() {
    if (RefCount > 0) --RefCount;
  }

  size_t Length() const { return kind_ == kOwn ? Own().Data.size() : length_; }
  std::u16string Text() const;
  void AppendText(std::u16string& out) const;
  uint8_t OptionFlags() const { return kind_ == kOwn ? Own().OptionFlags : options_; }
  // 4 bytes a run, as stored; empty when there are none.
  const TBytes& RunBytes() const;
  const TBytes& PhoneticBytes() const;
  bool HasRuns() const { return kind_ == kOwn && !Own().RunBytes().empty(); }
  // The entry as a BIFF string.
  TExcelString ToExcelString() const;

  int32_t RefCount = 0;

 private:
  friend class TSST;
  // How the characters are kept: after the entry in UTF-16 or a byte each,
  // or in the string the entry points to.
  static constexpr uint8_t kWide = 0, kNarrow = 1, kOwn = 2;
  TSSTEntry(uint8_t options, uint16_t length, uint8_t kind) : length_(length), options_(options), kind_(kind) {}
  const TExcelString& Own() const { return **reinterpret_cast<const TExcelString* const*>(this + 1); }
  const char16_t* Wide() const { return reinterpret_cast<const char16_t*>(this + 1); }
  const uint8_t* Narrow() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  // The bytes the entry takes in its block, characters included.
  size_t Bytes() const { return kind_ == kOwn ? sizeof(TSSTEntry) + sizeof(void*) : BytesFor(length_, kind_); }
  static constexpr size_t BytesFor(size_t units, uint8_t kind) {
    return sizeof(TSSTEntry) + ((units * (kind == kNarrow ? 1 : sizeof(char16_t)) + 7) & ~size_t{7});
  }

  uint16_t length_;
  uint8_t options_;
  uint8_t kind_;
};
static_assert(sizeof(TSSTEntry) == 16);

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
  // A plain text (a cell's own); longer than a cell can show: XlsErr 15.
  TSSTEntry* AddText(std::u16string_view text);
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
  // taken: a formula's cached result keeps a copy of the text. The string
  // is the table's copy, good until the next call.
  const TExcelString* StringAt(int64_t index);
  // A hint that a cell will soon ask for the entry at this position: what
  // GetEntry reads is fetched toward the cache, one step of the chain per
  // stage (0: the place, 1: the made entry or the waiting text, 2: the
  // entry's characters). Nothing is checked or changed; a position out of
  // range is passed over.
  // Inline: a sheet of shared strings asks it three times a cell.
  void Prefetch(int64_t index, int stage) const {
    if (!loadIndex_ || index < 0 || index >= static_cast<int64_t>(loadIndex_->size())) return;
    const uint32_t* at = loadIndex_->data() + index;
    if (stage == 0) {
      __builtin_prefetch(at);
      return;
    }
    const uint32_t place = *at;
    if ((place & kMade) == 0) {
      PrefetchWaiting(place, stage);
    } else if (place != kTooLong) {
      const char* e = reinterpret_cast<const char*>(EntryOf(place & ~kMade));
      __builtin_prefetch(stage == 1 ? e : e + 64, 1);
    }
  }
  // Ends the load: strings of the list no cell asked for are dropped.
  void ClearLoadIndex();
  void AddFutureStorage(TRecordPtr<TBaseRecord> element);

  // Entries made so far (strings of the file's list count once a cell asked
  // for them).
  size_t EntryCount() const { return count_; }
  int64_t LoadIndexCount() const { return loadIndex_ ? static_cast<int64_t>(loadIndex_->size()) : 0; }
  // The made entry equal to this text without runs, or null (tests).
  const TSSTEntry* Find(std::u16string_view text) const;
  // Each block's size and the bytes its entries take, in order (tests).
  std::vector<std::pair<size_t, size_t>> BlockUse() const {
    std::vector<std::pair<size_t, size_t>> use;
    for (const TBlock& b : blocks_) use.emplace_back(b.Bytes, b.Used);
    return use;
  }
  // The made entries, in the order they were made.
  template <typename F>
  void ForEachEntry(F&& f) const {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      for (size_t at = b == 0 ? kEntryUnit : 0; at < blocks_[b].Used;) {
        const auto* e = reinterpret_cast<const TSSTEntry*>(blocks_[b].Data + at);
        f(*e);
        at += e->Bytes();
      }
    }
  }

 private:
  // What makes two entries the same string (the length field aside, as
  // TExcelString::Equals). The characters are hashed and compared a byte
  // each when every one is below 256, as such an entry keeps them.
  struct TKey {
    uint8_t Options = 0;
    uint8_t LengthFieldSize = 2;
    bool IsNarrow = false;
    size_t Length = 0;
    std::u16string_view Text;         // unless only the bytes are at hand
    const uint8_t* Narrow = nullptr;  // when IsNarrow
    TByteSpan Runs;
    TByteSpan Phonetic;
  };
  // Keys whose characters narrow_ holds a byte each when they can.
  TKey KeyOf(const TExcelString& s) const;
  TKey PlainKey(std::u16string_view text) const;
  void SetNarrow(TKey& key) const;
  // An entry's own key, its characters where they lie.
  static TKey KeyOf(const TSSTEntry& e);
  static uint32_t HashOf(const TKey& key);
  static bool SameText(const TKey& key, std::u16string_view text);

  // An entry is named by a handle: its block (the bits above kBlockBits)
  // and its offset there in units of kEntryUnit bytes. Blocks double from
  // kFirstBlockBytes to kHugePageBytes, each given the handles of a whole
  // one; a block is never smaller than the entry it is made for.
  static constexpr size_t kEntryUnit = 8;
  static constexpr size_t kFirstBlockBytes = 4096;
  static constexpr uint32_t kBlockBits = 18;
  // A slot of the index: the entry's handle (kHandleBits) and the top bits
  // of its keyed hash, so that a probe reads an entry only when they match;
  // 0 is an empty slot (no entry has handle 0). The pool so addresses 2 GiB.
  static constexpr uint32_t kHandleBits = 28;
  static constexpr uint32_t kHandleMask = (uint32_t{1} << kHandleBits) - 1;
  TSSTEntry* EntryOf(uint32_t handle) const {
    return reinterpret_cast<TSSTEntry*>(blocks_[handle >> kBlockBits].Data +
                                        static_cast<size_t>(handle & ((uint32_t{1} << kBlockBits) - 1)) * kEntryUnit);
  }
  // The slot holding an entry equal to key, or the empty slot where it goes.
  uint32_t& Probe(const TKey& key, uint32_t hash) const;
  // Room in the index for n entries in all.
  void ReserveIndex(size_t n);
  // The handle of the stored entry equal to key, or of a new one; source
  // (may be null) is the string key was taken from, moved into a new entry
  // that keeps its own. A new entry spends what it holds when charge.
  uint32_t Intern(const TKey& key, TExcelString* source, bool charge);
  // Makes room in the blocks for an entry of this many bytes: its handle.
  uint32_t Allocate(size_t bytes);
  // Starts a block that holds at least an entry of this many bytes.
  void AddBlock(size_t bytes);
  TSSTEntry* AddRefAt(uint32_t handle) {
    TSSTEntry* e = EntryOf(handle);
    e->AddRef();
    return e;
  }
  // Prefetch for a string of the list not made yet.
  void PrefetchWaiting(uint32_t place, int stage) const;
  // The entry at a position of the list (one there), with one more
  // reference, made on first use.
  TSSTEntry* EntryAt(size_t index);
  // Makes a string of the file's list at once and appends it to the load
  // index.
  void AddLoaded(TExcelString value);
  // Room for n more entries' index.
  void ReserveEntries(size_t n);
  // Appends a place of the load index, spending it.
  void AppendPlace(uint32_t place);
  // The piece a place lies in.
  size_t PieceOf(uint64_t place) const;
  // Counts one more waiting string in pieces first..last.
  void HoldPieces(size_t first, size_t last);
  // Makes the string waiting at place, decoded as it would have been at
  // load, and gives its handle; first..last are set to the pieces it lies
  // in.
  uint32_t MakeWaiting(uint32_t place, size_t& first, size_t& last);
  // The string at place no longer waits: the pieces first..last it lay in
  // are freed once no waiting string needs them.
  void ReleasePieces(size_t first, size_t last);

  // The blocks the entries live in, side by side in the order made. The
  // first few come from the heap, so a small workbook's table maps nothing;
  // the larger ones are mapped on their own, so that the whole table goes
  // back to the system when the workbook is freed. A block's bytes past
  // Used are out of bounds to the address sanitizer.
  struct TBlock {
    std::byte* Data = nullptr;
    size_t Bytes = 0;
    size_t Used = 0;
  };
  std::vector<TBlock> blocks_;
  size_t count_ = 0;
  // The strings entries with runs or a phonetic block keep.
  std::vector<std::unique_ptr<TExcelString>> own_;
  uint32_t* slots_ = nullptr;
  size_t slotCount_ = 0;
  TExcelString scratch_;  // StringAt's copy
  std::u16string copy_;   // a waiting text's characters, aligned
  mutable std::vector<uint8_t> narrow_;  // a key's characters, a byte each
  // One place per string of the file's list: kMade plus the entry's
  // handle, or where its text waits: a byte offset into the SST chain
  // (.xls) or into the waiting xlsx texts.
  static constexpr uint32_t kMade = 0x80000000u;
  // An item too long for any cell (no entry has this handle).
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
