#include "spreadsheet/model/shared_strings.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "binary/le_cursor.h"
#include "platform/huge_pages.h"
#include "platform/keyed_hash.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook_globals.h"

namespace kestrane {

namespace {

[[noreturn]] void IndexOutOfBounds() { throw EArgumentOutOfRangeError(u"Index out of bounds"); }

}  // namespace

// --- Entries -----------------------------------------------------------------------

std::unique_ptr<TSSTEntry> TSSTEntry::CreateFromRecord(TxBaseRecord*& record, size_t& position) {
  TExcelString s;
  s.LoadFromRecord(2, record, position, true);
  return std::make_unique<TSSTEntry>(std::move(s));
}

std::unique_ptr<TSSTEntry> TSSTEntry::CreateFromText(std::u16string text, std::span<const TRTFRun> runs,
                                                     const std::function<uint16_t(const TSheetFont&)>& fontIndex) {
  return std::make_unique<TSSTEntry>(TExcelString::CreateFromText(2, std::move(text), runs, false, fontIndex));
}

TBaseRecord* TSSTEntry::Duplicate(const TSheetContext*) const {
  auto* self = const_cast<TSSTEntry*>(this);
  self->AddRef();
  return self;
}

TBaseRecord* TSSTEntry::ShallowCopy() const {
  auto* e = new TSSTEntry(Value);
  e->RefCount = RefCount;
  return e;
}

void TSSTEntry::GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions&) const {
  if (!Value.RunBytes().empty()) {
    const IWorkbookServices* owner = nullptr;
    if (list != nullptr && list->GetWorkbookGlobals() != nullptr) owner = list->GetWorkbookGlobals()->Owner();
    value = TCellValue::FromRichString(TRichString::CreateFromBiffRuns(Value.Data, Value.RunBytes(), owner));
  } else {
    value = TCellValue::FromText(Value.Data);
  }
}

void TSSTEntry::PrefetchValue() const {
  // The characters lie anywhere on the heap; the first few lines are what
  // a cell's text mostly needs.
  const char* p = reinterpret_cast<const char*>(Value.Data.data());
  const size_t bytes = std::min<size_t>(Value.Data.size() * sizeof(char16_t), 256);
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
}

// --- The table --------------------------------------------------------------------------

uint32_t TSST::HashOf(const TSSTEntry& e) {
  // Keyed: a file cannot choose strings that all land in one bucket of the
  // dictionary. (MurmurHash stays the entries' own hash code; it is public.)
  const TSipKey& k = ProcessHashKey();
  TSipHasher h(k.K0, k.K1);
  const TExcelString& s = e.Value;
  h.Add(&s.OptionFlags, 1);
  h.Add(reinterpret_cast<const uint8_t*>(s.Data.data()), s.Data.size() * sizeof(char16_t));
  uint8_t sep = 0xFF;
  h.Add(&sep, 1);
  h.Add(s.RunBytes().data(), s.RunBytes().size());
  h.Add(&sep, 1);
  h.Add(s.PhoneticBytes().data(), s.PhoneticBytes().size());
  const uint64_t full = h.Finish();
  return static_cast<uint32_t>(full ^ (full >> 32));
}

TSST::TSST() { ReserveIndex(16); }

TSST::~TSST() {
  kept_.clear();
  for (TSSTEntry* e : entries_) e->~TSSTEntry();
  entries_.clear();
  blocks_.clear();
}

void TSST::TBlockDeleter::operator()(std::byte* block) const {
  ::operator delete[](block, std::align_val_t{Alignment});
}

TSSTEntry* TSST::Place(std::unique_ptr<TSSTEntry> candidate) {
  if (blockRoom_ == 0) {
    // Blocks double from 4 KiB, so a small workbook spends little.
    const size_t bytes = blocks_.empty() ? size_t{4096} : std::min(kHugePageBytes, 2 * blockBytes_);
    // A whole block is one huge page only when aligned to one.
    const size_t alignment = bytes >= kHugePageBytes ? kHugePageBytes : alignof(std::max_align_t);
    auto* raw = static_cast<std::byte*>(::operator new[](bytes, std::align_val_t{alignment}));
    std::unique_ptr<std::byte[], TBlockDeleter> block(raw, TBlockDeleter{alignment});
    AdviseHugePages(raw, bytes);
    blocks_.push_back(std::move(block));
    blockBytes_ = bytes;
    blockRoom_ = bytes / sizeof(TSSTEntry);
  }
  std::byte* at = blocks_.back().get() + (blockBytes_ / sizeof(TSSTEntry) - blockRoom_) * sizeof(TSSTEntry);
  auto* e = new (at) TSSTEntry(std::move(candidate->Value));
  e->RefCount = candidate->RefCount;
  --blockRoom_;
  return e;
}

TSST::TSlot& TSST::Probe(const TSSTEntry& e, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    TSlot& slot = slots_[i];
    if (slot.Entry == 0) return slot;
    if (slot.Hash == hash && entries_[slot.Entry - 1]->Equals(e)) return slot;
  }
}

void TSST::ReserveIndex(size_t n) {
  // At most two thirds full, so a probe ends after a few slots.
  size_t size = 16;
  while (size < n + n / 2 + 1) size *= 2;
  if (size <= slots_.size()) return;
  std::vector<TSlot> old = std::exchange(slots_, std::vector<TSlot>(size));
  const size_t mask = size - 1;
  for (const TSlot& slot : old) {
    if (slot.Entry == 0) continue;
    size_t i = slot.Hash & mask;
    while (slots_[i].Entry != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

TSSTEntry* TSST::Store(std::unique_ptr<TSSTEntry> candidate, uint32_t hash, TSlot& slot) {
  if (entries_.size() >= kMade - 1) RaiseFileInvalid();
  entries_.push_back(nullptr);
  TSSTEntry* e;
  try {
    e = Place(std::move(candidate));
  } catch (...) {
    entries_.pop_back();
    throw;
  }
  entries_.back() = e;
  slot = TSlot{hash, static_cast<uint32_t>(entries_.size())};
  // Grown after the slot is written: the reference to it ends here.
  if (entries_.size() + entries_.size() / 2 + 1 > slots_.size()) ReserveIndex(entries_.size() * 2);
  return e;
}

TSSTEntry* TSST::Intern(std::unique_ptr<TSSTEntry> candidate) {
  const uint32_t hash = HashOf(*candidate);
  TSlot& slot = Probe(*candidate, hash);
  if (slot.Entry != 0) return entries_[slot.Entry - 1];
  return Store(std::move(candidate), hash, slot);
}

namespace {

// Empty CONTINUE records after the last string add nothing to read. Only the
// run of empty records right ahead is looked at, so the check stays linear.
bool HasBytesAhead(const TxBaseRecord& record, size_t position) {
  if (position < record.DataLength()) return true;
  for (const TxBaseRecord* next = record.Continue(); next != nullptr; next = next->Continue())
    if (next->DataLength() > 0) return true;
  return false;
}

// A little-endian field of 1, 2 or 4 bytes, read across record boundaries.
uint32_t ReadChainField(TxBaseRecord*& record, size_t& position, size_t width) {
  uint8_t bytes[4] = {};
  CopyFromRecordChain(record, position, bytes, width);
  return LoadU32(bytes);
}

// Steps over one string of the table the way TExcelString::LoadFromRecord
// reads it, keeping nothing: a malformed string fails at the same byte with
// the same error. scratch only lends its capacity to the characters.
void SkipTableString(TxBaseRecord*& record, size_t& position, std::u16string& scratch) {
  // Most strings lie whole in one record: their size is known from the
  // header alone.
  const TBytes& data = record->Data;
  if (position + 3 <= data.size()) {
    const uint8_t* p = data.data() + position;
    const uint32_t count = p[0] | (p[1] << 8);
    const uint8_t options = p[2];
    const bool rich = (options & kStrOptionRichRuns) != 0, ext = (options & kStrOptionExtData) != 0;
    const uint64_t head = 3 + (rich ? 2 : 0) + (ext ? 4 : 0);
    if (position + head <= data.size()) {
      uint64_t size = head + static_cast<uint64_t>(count) * ((options & kStrOption16Bit) != 0 ? 2 : 1);
      if (rich) size += 4ull * (p[3] | (p[4] << 8));
      const uint8_t* e = p + 3 + (rich ? 2 : 0);
      const uint32_t phonetic = ext ? (e[0] | (e[1] << 8) | (e[2] << 16) | (static_cast<uint32_t>(e[3]) << 24)) : 0;
      if (phonetic <= INT32_MAX && position + size + phonetic <= data.size()) {
        position += static_cast<size_t>(size + phonetic);
        return;
      }
    }
  }
  const uint32_t count = ReadChainField(record, position, 2);
  uint8_t options = static_cast<uint8_t>(ReadChainField(record, position, 1));
  uint64_t runSize = 0, phoneticSize = 0;
  if ((options & kStrOptionRichRuns) != 0) runSize = 4ull * ReadChainField(record, position, 2);
  if ((options & kStrOptionExtData) != 0) {
    const int32_t size = static_cast<int32_t>(ReadChainField(record, position, 4));
    if (size < 0) RaiseRangeError();
    phoneticSize = static_cast<uint64_t>(size);
  }
  // Nothing is allocated here, so a string longer than the chain needs no
  // check ahead: the walk runs out of records with the same error.
  scratch.clear();
  ReadContinuedChars(record, position, scratch, options, count);
  CopyFromRecordChain(record, position, nullptr, static_cast<size_t>(runSize + phoneticSize));
}

}  // namespace

void TSST::LoadFromRecord(TRecordPtr<TxBaseRecord> record) {
  int64_t unique = static_cast<int32_t>(record->ReadUInt32At(4));
  // Strings still waiting on an earlier list are gone with its index.
  ClearLoadIndex();
  uint64_t chainBytes = 0;
  for (TxBaseRecord* r = record.get(); r != nullptr; r = r->Continue()) {
    chainRecords_.push_back(r);
    pieceStarts_.push_back(chainBytes);
    chainBytes += r->DataLength();
  }
  pieceWaiting_.assign(chainRecords_.size(), 0);
  SpendTableBytes(budget_, static_cast<int64_t>(chainRecords_.size() * 2 *
                                                (sizeof(TxBaseRecord*) + sizeof(uint64_t) + sizeof(uint32_t))));
  // The count only reserves room: no more than the strings the data can
  // hold (3 bytes at least each).
  const uint64_t room = std::min<uint64_t>(chainBytes > 8 ? (chainBytes - 8) / 3 : 0, uint64_t{1} << 24);
  const size_t reserve = static_cast<size_t>(std::clamp<int64_t>(unique, 0, static_cast<int64_t>(room)));
  loadIndex_ = std::make_unique<std::vector<uint32_t>>();
  loadIndex_->reserve(reserve);
  ReserveEntries(reserve);
  chain_ = std::move(record);
  TxBaseRecord* current = chain_.get();
  size_t position = 8;
  size_t at = 0;  // current's place in chainRecords_
  std::u16string scratch;
  // Every string present is read, past the declared count too: some
  // writers declare fewer than they write, and cells show them. Others
  // declare more than they write and leave bytes after the last string
  // which form none, or cut the last one short: such bytes end the table
  // wherever they stand, the strings before them kept (a cell past them is
  // left empty). Each place kept is spent on the budget as it is appended,
  // so a count cannot make the table hold more than its bytes.
  while (HasBytesAhead(*current, position)) {
    while (chainRecords_[at] != current) ++at;
    const uint64_t offset = pieceStarts_[at] + position;
    std::unique_ptr<TSSTEntry> made;
    try {
      // Past what a place can say: made at once.
      if (offset >= kMade) made = TSSTEntry::CreateFromRecord(current, position);
      else SkipTableString(current, position, scratch);
    } catch (const EDataLimitExceeded&) {
      throw;
    } catch (const ERuntimeError&) {
      return;
    }
    if (made) {
      AddLoaded(std::move(made));
      continue;
    }
    while (chainRecords_[at] != current) ++at;
    HoldPieces(PieceOf(offset), at);
    AppendPlace(static_cast<uint32_t>(offset));
  }
}

void TSST::ReserveXlsxEntries(int64_t count) {
  const size_t n = static_cast<size_t>(std::clamp<int64_t>(count, 0, int64_t{1} << 18));
  if (!loadIndex_) loadIndex_ = std::make_unique<std::vector<uint32_t>>();
  loadIndex_->reserve(loadIndex_->size() + n);
  ReserveEntries(n);
}

void TSST::ReserveEntries(size_t n) {
  // Most strings of an honest list are shown: room for their entries now,
  // so the table is not grown step by step as the cells make them.
  // Entries already here (labels converted before the list) stay.
  n = std::min<size_t>(n, size_t{1} << 18);
  entries_.reserve(entries_.size() + n);
  ReserveIndex(entries_.size() + n);
}

void TSST::AddXlsxEntry(std::u16string text, std::span<const TRTFRun> runs,
                        const std::function<uint16_t(const TSheetFont&)>& fontIndex) {
  if (runs.empty()) {
    AddXlsxText(text);
    return;
  }
  if (!loadIndex_) loadIndex_ = std::make_unique<std::vector<uint32_t>>();
  AddLoaded(TSSTEntry::CreateFromText(std::move(text), runs, fontIndex));
}

void TSST::AddXlsxText(std::u16string_view text) {
  if (text.size() > kMaxStringChars) {
    AddXlsxTooLong(text.size());
    return;
  }
  if (!loadIndex_) loadIndex_ = std::make_unique<std::vector<uint32_t>>();
  const uint64_t bytes = 10 + text.size() * sizeof(char16_t);
  if (chain_ || textBytes_ + bytes >= kMade) {
    AddLoaded(TSSTEntry::CreateFromText(std::u16string(text), {}, {}));
    return;
  }
  // A string never spans two blocks; a long one has a block of its own.
  constexpr size_t kBlockBytes = 65536;
  if (textBlocks_.empty() || textBlocks_.back().size() + bytes > textBlocks_.back().capacity()) {
    // The block's own bookkeeping; its bytes are counted as strings fill it.
    const uint64_t startAt = textBlocks_.empty() ? 0 : pieceStarts_.back() + textBlocks_.back().size();
    SpendTableBytes(budget_, 2 * static_cast<int64_t>(sizeof(TBytes) + sizeof(uint64_t) + sizeof(uint32_t)));
    TBytes block;
    block.reserve(static_cast<size_t>(std::max<uint64_t>(kBlockBytes, bytes)));
    textBlocks_.push_back(std::move(block));
    pieceStarts_.push_back(startAt);
    pieceWaiting_.push_back(0);
  }
  TBytes& block = textBlocks_.back();
  const uint64_t place = pieceStarts_.back() + block.size();
  const size_t before = block.size();
  uint64_t head = text.size();
  do {
    const auto group = static_cast<uint8_t>(head & 0x7F);
    head >>= 7;
    block.push_back(static_cast<uint8_t>(group | (head != 0 ? 0x80 : 0)));
  } while (head != 0);
  const auto* chars = reinterpret_cast<const uint8_t*>(text.data());
  block.insert(block.end(), chars, chars + text.size() * sizeof(char16_t));
  textBytes_ = place + block.size() - before;
  SpendTableBytes(budget_, static_cast<int64_t>(block.size() - before));
  HoldPieces(textBlocks_.size() - 1, textBlocks_.size() - 1);
  AppendPlace(static_cast<uint32_t>(place));
}

void TSST::AddXlsxTooLong(uint64_t units) {
  if (!loadIndex_) loadIndex_ = std::make_unique<std::vector<uint32_t>>();
  const uint64_t bytes = 10 + units * sizeof(char16_t);
  // Where a text is made at once (beside an .xls table, or past what a
  // place can say), making this one would refuse it at once.
  if (chain_ || textBytes_ + bytes >= kMade) RaiseStringTooLong();
  // Its block's bookkeeping, its length and its characters.
  int64_t head = 1;
  for (uint64_t rest = units >> 7; rest != 0; rest >>= 7) ++head;
  SpendTableBytes(budget_, 2 * static_cast<int64_t>(sizeof(TBytes) + sizeof(uint64_t) + sizeof(uint32_t)) + head +
                               static_cast<int64_t>(units * sizeof(char16_t)));
  AppendPlace(kTooLong);
}

void TSST::AppendPlace(uint32_t place) {
  // A place with room for the vector's growth.
  SpendTableBytes(budget_, 2 * static_cast<int64_t>(sizeof(uint32_t)));
  loadIndex_->push_back(place);
}

size_t TSST::PieceOf(uint64_t place) const {
  // The last piece starting at or before the place: empty records share a
  // start, and a string never starts inside one.
  const auto it = std::upper_bound(pieceStarts_.begin(), pieceStarts_.end(), place);
  return static_cast<size_t>(it - pieceStarts_.begin()) - 1;
}

void TSST::HoldPieces(size_t first, size_t last) {
  for (size_t i = first; i <= last; ++i) ++pieceWaiting_[i];
}

uint32_t TSST::InternLoaded(std::unique_ptr<TSSTEntry> candidate) {
  const uint32_t hash = HashOf(*candidate);
  TSlot& slot = Probe(*candidate, hash);
  if (slot.Entry != 0) return slot.Entry - 1;
  const TSSTEntry* e = Store(std::move(candidate), hash, slot);
  // A new entry with its place in the block, in entries_ (with growth) and
  // in the index (at most two thirds full, doubled: up to three slots), and
  // what its string holds on the heap. The table owns it already, also when
  // the budget ends the load.
  SpendTableBytes(budget_, static_cast<int64_t>(sizeof(TSSTEntry) + 2 * sizeof(TSSTEntry*) + 3 * sizeof(TSlot) +
                                                e->Value.HeapBytes()));
  return static_cast<uint32_t>(entries_.size() - 1);
}

void TSST::AddLoaded(std::unique_ptr<TSSTEntry> candidate) {
  AppendPlace(kMade | InternLoaded(std::move(candidate)));
}

std::unique_ptr<TSSTEntry> TSST::MakeWaiting(uint32_t place, size_t& first, size_t& last) const {
  first = PieceOf(place);
  last = first;
  std::unique_ptr<TSSTEntry> made;
  if (chain_) {
    TxBaseRecord* record = chainRecords_[first];
    size_t position = static_cast<size_t>(place - pieceStarts_[first]);
    made = TSSTEntry::CreateFromRecord(record, position);
    while (chainRecords_[last] != record) ++last;
  } else {
    const uint8_t* p = textBlocks_[first].data() + (place - pieceStarts_[first]);
    uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
      length |= static_cast<uint64_t>(*p & 0x7F) << shift;
      if ((*p++ & 0x80) == 0) break;
    }
    std::u16string text(static_cast<size_t>(length), u'\0');
    if (length != 0) std::memcpy(text.data(), p, text.size() * sizeof(char16_t));
    made = TSSTEntry::CreateFromText(std::move(text), {}, {});
  }
  return made;
}

void TSST::ReleasePieces(size_t first, size_t last) {
  for (size_t i = first; i <= last; ++i) {
    if (--pieceWaiting_[i] != 0) continue;
    TBytes& bytes = chain_ ? chainRecords_[i]->Data : textBlocks_[i];
    freedBytes_ += bytes.capacity();
    TBytes().swap(bytes);
  }
}

TSSTEntry* TSST::AddTextWithRuns(std::u16string text, std::span<const TRTFRun> runs,
                                 const std::function<uint16_t(const TSheetFont&)>& fontIndex) {
  TSSTEntry* e = Intern(TSSTEntry::CreateFromText(std::move(text), runs, fontIndex));
  e->AddRef();
  return e;
}

TSSTEntry* TSST::AddString(const TRichString& text, const std::function<uint16_t(const TSheetFont&)>& fontIndex) {
  TRTFRunArray runs;
  for (int32_t i = 0; i < text.RunCount(); ++i) runs.push_back(text.GetRun(i));
  return AddTextWithRuns(text.GetText(), runs, fontIndex);
}

TSSTEntry* TSST::AddExcelString(TExcelString value) {
  TSSTEntry* e = Intern(std::make_unique<TSSTEntry>(std::move(value)));
  e->AddRef();
  return e;
}

inline TSSTEntry* TSST::EntryAt(size_t index) {
  uint32_t& place = (*loadIndex_)[index];
  if (place == kTooLong) RaiseStringTooLong();
  if ((place & kMade) == 0) {
    // The pieces are given up only once the entry is in the table: when
    // making or storing it throws, the string still waits where it was.
    size_t first = 0, last = 0;
    const uint32_t made = InternLoaded(MakeWaiting(place, first, last));
    ReleasePieces(first, last);
    place = kMade | made;
  }
  TSSTEntry* e = entries_[place & ~kMade];
  e->AddRef();
  return e;
}

TSSTEntry* TSST::GetEntry(int64_t index) {
  if (index < 0) IndexOutOfBounds();
  if (!HasString(index)) RaiseFileInvalid();
  return EntryAt(static_cast<size_t>(index));
}

TCellRecord* TSST::CellRecordAt(int64_t index) {
  if (!HasString(index)) [[unlikely]] return TBlankRecord::Shared();
  return EntryAt(static_cast<size_t>(index));
}

const TExcelString* TSST::StringAt(int64_t index) {
  if (!HasString(index)) return nullptr;
  TSSTEntry* e = EntryAt(static_cast<size_t>(index));
  e->ReleaseRef();
  return &e->Value;
}

void TSST::Prefetch(int64_t index, int stage) const {
  if (!loadIndex_ || index < 0 || index >= static_cast<int64_t>(loadIndex_->size())) return;
  const uint32_t* at = loadIndex_->data() + index;
  if (stage == 0) {
    __builtin_prefetch(at);
    return;
  }
  const uint32_t place = *at;
  if (place == kTooLong) return;
  if ((place & kMade) != 0) {
    TSSTEntry* const* slot = entries_.data() + (place & ~kMade);
    if (stage == 1) __builtin_prefetch(slot);
    else __builtin_prefetch(*slot, 1);
    return;
  }
  // A waiting place's piece holds it until it is made.
  if (stage != 1 || chain_) return;
  const size_t piece = PieceOf(place);
  __builtin_prefetch(textBlocks_[piece].data() + (place - pieceStarts_[piece]));
}

void TSST::ClearLoadIndex() {
  for (TxBaseRecord* r : chainRecords_) freedBytes_ += r->Data.capacity();
  for (const TBytes& b : textBlocks_) freedBytes_ += b.capacity();
  loadIndex_.reset();
  pieceStarts_ = {};
  pieceWaiting_ = {};
  chain_.reset();
  chainRecords_ = {};
  textBlocks_ = {};
  textBytes_ = 0;
  // The pieces were freed one by one among the entries and cells made
  // meanwhile; the allocator keeps such scattered holes unless asked to
  // give their pages back. Only a large table is worth the walk.
  if (freedBytes_ >= (size_t{4} << 20)) ReleaseFreeHeapPages();
  freedBytes_ = 0;
}

void TSST::AddFutureStorage(TRecordPtr<TBaseRecord> element) { kept_.push_back(std::move(element)); }

const TSSTEntry* TSST::Find(std::u16string_view text) const {
  TSSTEntry probe(TExcelString::CreateFromText(2, std::u16string(text)));
  const TSlot& slot = Probe(probe, HashOf(probe));
  return slot.Entry != 0 ? entries_[slot.Entry - 1] : nullptr;
}

}  // namespace kestrane
