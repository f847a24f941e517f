#include "spreadsheet/model/shared_strings.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "binary/le_cursor.h"
#include "platform/huge_pages.h"
#include "platform/keyed_hash.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook_globals.h"

namespace kestrane {

namespace {

[[noreturn]] void IndexOutOfBounds() { throw EArgumentOutOfRangeError(u"Index out of bounds"); }

// Room for n more in a list, which doubles however often it is asked for a
// little: a hint given again for each item still costs linear time.
template <class List>
void ReserveMore(List& list, size_t n) {
  if (list.capacity() - list.size() < n) list.reserve(std::max(list.size() + n, 2 * list.capacity()));
}

// A text kept a byte a character, as UTF-16: sixteen at a step where the
// processor can, the last step overlapping the one before, so that a short
// text costs a few instructions more than a copy of its wide form.
[[gnu::always_inline]] inline void WidenBytes(const uint8_t* from, size_t n, char16_t* to) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  if (n >= 16) {
    const auto sixteen = [&](const uint8_t* f, char16_t* t) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 8), _mm_unpackhi_epi8(bytes, zero));
    };
    for (size_t i = 0; i + 16 < n; i += 16) sixteen(from + i, to + i);
    sixteen(from + n - 16, to + n - 16);
    return;
  }
  if (n >= 8) {
    const auto eight = [&](const uint8_t* f, char16_t* t) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm_unpacklo_epi8(bytes, zero));
    };
    eight(from, to);
    eight(from + n - 8, to + n - 8);
    return;
  }
#endif
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

// --- Entries -----------------------------------------------------------------------

TBaseRecord* TSSTEntry::Duplicate(const TSheetContext*) const {
  auto* self = const_cast<TSSTEntry*>(this);
  self->AddRef();
  return self;
}

const TBytes& TSSTEntry::RunBytes() const {
  static const TBytes none;
  return kind_ == kOwn ? Own().RunBytes() : none;
}

const TBytes& TSSTEntry::PhoneticBytes() const {
  static const TBytes none;
  return kind_ == kOwn ? Own().PhoneticBytes() : none;
}

std::u16string TSSTEntry::Text() const {
  if (kind_ == kOwn) return Own().Data;
  if (kind_ == kWide) return std::u16string(Wide(), length_);
  std::u16string text(length_, u'\0');
  WidenBytes(Narrow(), length_, text.data());
  return text;
}

void TSSTEntry::AppendText(std::u16string& out) const {
  if (kind_ == kWide) {
    out.append(Wide(), length_);
  } else if (kind_ == kNarrow) {
    // Grown at most once, as one append of the whole text would be.
    const size_t at = out.size();
    out.resize(at + length_);
    WidenBytes(Narrow(), length_, out.data() + at);
  } else {
    out += Own().Data;
  }
}

TExcelString TSSTEntry::ToExcelString() const {
  if (kind_ == kOwn) return Own();
  TExcelString s;
  s.OptionFlags = options_;
  s.SetText(Text());
  return s;
}

void TSSTEntry::GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions&) const {
  if (HasRuns()) {
    const IWorkbookServices* owner = nullptr;
    if (list != nullptr && list->GetWorkbookGlobals() != nullptr) owner = list->GetWorkbookGlobals()->Owner();
    value = TCellValue::FromRichString(TRichString::CreateFromBiffRuns(Own().Data, Own().RunBytes(), owner));
  } else {
    value = TCellValue::FromText(Text());
  }
}

void TSSTEntry::PrefetchValue() const {
  // A plain text's characters follow the entry; the first few lines are
  // what a cell's text mostly needs.
  const char* p = kind_ == kOwn ? reinterpret_cast<const char*>(Own().Data.data()) : reinterpret_cast<const char*>(this);
  const size_t bytes = std::min<size_t>(Bytes(), 256);
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
}

// --- The table --------------------------------------------------------------------------

void TSST::SetNarrow(TKey& key) const {
  narrow_.resize(key.Length);
  uint8_t* to = narrow_.data();
  char16_t all = 0;
  for (size_t i = 0; i < key.Length; ++i) {
    all |= key.Text[i];
    to[i] = static_cast<uint8_t>(key.Text[i]);
  }
  key.IsNarrow = all < 256;
  key.Narrow = key.IsNarrow ? to : nullptr;
}

TSST::TKey TSST::KeyOf(const TExcelString& s) const {
  TKey key{s.OptionFlags, s.LengthFieldSize, false, s.Data.size(), s.Data, nullptr, s.RunBytes(), s.PhoneticBytes()};
  SetNarrow(key);
  return key;
}

TSST::TKey TSST::PlainKey(std::u16string_view text) const {
  // What TExcelString::CreateFromText makes of a text without runs.
  TKey key{0, 2, false, text.size(), text, nullptr, {}, {}};
  SetNarrow(key);
  if (!key.IsNarrow) key.Options = kStrOption16Bit;
  return key;
}

TSST::TKey TSST::KeyOf(const TSSTEntry& e) {
  if (e.kind_ == TSSTEntry::kNarrow) return {e.options_, 2, true, e.length_, {}, e.Narrow(), {}, {}};
  if (e.kind_ == TSSTEntry::kWide)
    return {e.options_, 2, false, e.length_, std::u16string_view(e.Wide(), e.length_), nullptr, {}, {}};
  const TExcelString& o = e.Own();
  TKey key{o.OptionFlags, o.LengthFieldSize, false, o.Data.size(), o.Data, nullptr, o.RunBytes(), o.PhoneticBytes()};
  // Hashed as a key of the same string would be.
  key.IsNarrow = std::ranges::all_of(o.Data, [](char16_t c) { return c < 256; });
  return key;
}

bool TSST::SameText(const TKey& key, std::u16string_view text) {
  if (text.size() != key.Length) return false;
  if (!key.IsNarrow) return key.Text == text;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != key.Narrow[i]) return false;
  return true;
}

uint32_t TSST::HashOf(const TKey& key) {
  // Keyed: a file cannot choose strings that all land in one bucket of the
  // index. The characters come first, so that their whole blocks are read
  // as they lie.
  const TSipKey& k = ProcessHashKey();
  TSipHasher h(k.K0, k.K1);
  const uint8_t kind = key.IsNarrow ? 1 : 2;
  const size_t textBytes = key.Length * (key.IsNarrow ? 1 : sizeof(char16_t));
  if (key.Runs.empty() && key.Phonetic.empty() && textBytes <= 256 && (!key.IsNarrow || key.Narrow != nullptr)) {
    // Most keys: the same bytes as below, gathered so that the hasher takes
    // them whole.
    uint8_t bytes[256 + 4];
    if (textBytes != 0) std::memcpy(bytes, key.IsNarrow ? static_cast<const void*>(key.Narrow) : key.Text.data(), textBytes);
    const uint8_t trailer[4] = {kind, key.Options, 0xFF, 0xFF};
    std::memcpy(bytes + textBytes, trailer, sizeof trailer);
    h.Add(bytes, textBytes + sizeof trailer);
    const uint64_t full = h.Finish();
    return static_cast<uint32_t>(full ^ (full >> 32));
  }
  if (key.IsNarrow && key.Narrow != nullptr) {
    h.Add(key.Narrow, key.Length);
  } else if (key.IsNarrow) {
    // An entry keeping its own string: its characters a byte each, in steps.
    uint8_t bytes[64];
    for (size_t at = 0; at < key.Length; at += sizeof bytes) {
      const size_t n = std::min(sizeof bytes, key.Length - at);
      for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(key.Text[at + i]);
      h.Add(bytes, n);
    }
  } else {
    h.Add(reinterpret_cast<const uint8_t*>(key.Text.data()), key.Length * sizeof(char16_t));
  }
  const uint8_t trailer[3] = {kind, key.Options, 0xFF};
  h.Add(trailer, sizeof trailer);
  h.Add(key.Runs.data(), key.Runs.size());
  const uint8_t sep = 0xFF;
  h.Add(&sep, 1);
  h.Add(key.Phonetic.data(), key.Phonetic.size());
  const uint64_t full = h.Finish();
  return static_cast<uint32_t>(full ^ (full >> 32));
}

TSST::TSST() { ReserveIndex(8); }

TSST::~TSST() {
  kept_.clear();
  for (const TBlock& b : blocks_) FreePageBlock(b.Data, b.Bytes);
  FreePageBlock(slots_, slotCount_ * sizeof(uint32_t));
}

uint32_t TSST::Allocate(size_t bytes) {
  if (blocks_.empty() || blocks_.back().Used + bytes > blocks_.back().Bytes) AddBlock(bytes);
  TBlock& block = blocks_.back();
  const auto handle = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | (block.Used / kEntryUnit));
  // Only what lies inside the block is handed out to the sanitizer: an entry
  // its block is too small for then writes into the heap's guard past the
  // block, and that is a report.
  MarkBytesInUse(block.Data + block.Used, block.Used < block.Bytes ? std::min(bytes, block.Bytes - block.Used) : 0);
  block.Used += bytes;
  return handle;
}

void TSST::AddBlock(size_t bytes) {
  // The longest entry, past handle 0, fits the largest block, and every
  // offset of that block has a handle.
  static_assert(kEntryUnit + TSSTEntry::BytesFor(kMaxStringChars, TSSTEntry::kWide) <= kHugePageBytes);
  static_assert(kHugePageBytes / kEntryUnit <= (size_t{1} << kBlockBits));
  // Blocks double from a page or so: a small workbook's table fits its
  // first, taken from the heap, and a large one fills blocks of a huge page
  // each. A long text may need a block larger than its turn would give.
  const size_t start = blocks_.empty() ? kEntryUnit : 0;  // no entry has handle 0: it marks an empty slot
  size_t size = blocks_.empty() ? kFirstBlockBytes : std::min(kHugePageBytes, 2 * blocks_.back().Bytes);
  while (size < start + bytes) size *= 2;
  if (((blocks_.size() + 1) << kBlockBits) > kHandleMask) throw EDataLimitExceeded();
  ReserveMore(blocks_, 1);
  // The end of the last block no entry fits in is spent as well.
  if (!blocks_.empty()) SpendTableBytes(budget_, static_cast<int64_t>(blocks_.back().Bytes - blocks_.back().Used));
  TBlock block;
  block.Data = static_cast<std::byte*>(AllocatePageBlock(size));
  block.Bytes = size;
  block.Used = start;
  MarkBytesUnused(block.Data + start, size - start);
  blocks_.push_back(block);
}

uint32_t& TSST::Probe(const TKey& key, uint32_t hash) const {
  const size_t mask = slotCount_ - 1;
  const uint32_t tag = hash & ~kHandleMask;
  const bool plainKey = key.Runs.empty() && key.Phonetic.empty();
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t& slot = slots_[i];
    if (slot == 0) return slot;
    if ((slot & ~kHandleMask) != tag) continue;
    const TSSTEntry& e = *EntryOf(slot & kHandleMask);
    if (e.kind_ == TSSTEntry::kNarrow) {
      if (plainKey && key.IsNarrow && key.Options == e.options_ && key.Length == e.length_ &&
          (key.Length == 0 || std::memcmp(key.Narrow, e.Narrow(), key.Length) == 0))
        return slot;
    } else if (e.kind_ == TSSTEntry::kWide) {
      if (plainKey && !key.IsNarrow && key.Options == e.options_ &&
          key.Text == std::u16string_view(e.Wide(), e.length_))
        return slot;
    } else {
      const TExcelString& o = e.Own();
      if (key.Options == o.OptionFlags && SameText(key, o.Data) && std::ranges::equal(key.Runs, o.RunBytes()) &&
          std::ranges::equal(key.Phonetic, o.PhoneticBytes()))
        return slot;
    }
  }
}

void TSST::ReserveIndex(size_t n) {
  // At most three quarters full: a probe ends after a few slots, which lie
  // side by side.
  size_t size = 16;
  while (size * 3 < n * 4 + 4) size *= 2;
  if (size <= slotCount_) return;
  auto* fresh = static_cast<uint32_t*>(AllocatePageBlock(size * sizeof(uint32_t)));
  FreePageBlock(slots_, slotCount_ * sizeof(uint32_t));
  slots_ = fresh;
  slotCount_ = size;
  // The slots keep only a few bits of each hash: the entries are hashed
  // again, in the order they lie.
  const size_t mask = size - 1;
  for (size_t b = 0; b < blocks_.size(); ++b) {
    for (size_t at = b == 0 ? kEntryUnit : 0; at < blocks_[b].Used;) {
      const auto* e = reinterpret_cast<const TSSTEntry*>(blocks_[b].Data + at);
      const uint32_t hash = HashOf(KeyOf(*e));
      size_t i = hash & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = (hash & ~kHandleMask) | static_cast<uint32_t>((b << kBlockBits) | (at / kEntryUnit));
      at += e->Bytes();
    }
  }
}

uint32_t TSST::Intern(const TKey& key, TExcelString* source, bool charge) {
  if (slotCount_ == 0) ReserveIndex(count_ + 1);
  const uint32_t hash = HashOf(key);
  uint32_t& slot = Probe(key, hash);
  if (slot != 0) return slot & kHandleMask;
  const bool plain =
      key.Runs.empty() && key.Phonetic.empty() && key.LengthFieldSize == 2 && key.Length <= kMaxStringChars;
  uint32_t handle;
  int64_t held = 0;
  if (plain) {
    const size_t n = key.Length;
    const uint8_t kind = key.IsNarrow ? TSSTEntry::kNarrow : TSSTEntry::kWide;
    const size_t bytes = TSSTEntry::BytesFor(n, kind);
    handle = Allocate(bytes);
    auto* e = new (EntryOf(handle)) TSSTEntry(key.Options, static_cast<uint16_t>(n), kind);
    if (n != 0) std::memcpy(static_cast<void*>(e + 1), key.IsNarrow ? static_cast<const void*>(key.Narrow) : key.Text.data(),
                            n * (key.IsNarrow ? 1 : sizeof(char16_t)));
    held = static_cast<int64_t>(bytes);
  } else {
    // Rare: the string is kept whole beside its entry.
    auto own = std::make_unique<TExcelString>();
    if (source != nullptr) {
      *own = std::move(*source);
    } else {
      own->OptionFlags = key.Options;
      own->LengthFieldSize = key.LengthFieldSize;
      own->SetText(std::u16string(key.Text));
      own->SetRunBytes(TBytes(key.Runs.begin(), key.Runs.end()));
      own->SetPhoneticBytes(TBytes(key.Phonetic.begin(), key.Phonetic.end()));
    }
    // Room first, so that the entry once placed is always kept.
    ReserveMore(own_, 1);
    handle = Allocate(sizeof(TSSTEntry) + sizeof(void*));
    auto* e = new (EntryOf(handle)) TSSTEntry(own->OptionFlags, 0, TSSTEntry::kOwn);
    const TExcelString* kept = own.get();
    std::memcpy(static_cast<void*>(e + 1), &kept, sizeof kept);
    held = static_cast<int64_t>(sizeof(TSSTEntry) + sizeof(void*) + 2 * sizeof(void*) + sizeof(TExcelString) + 16 +
                                own->HeapBytes());
    own_.push_back(std::move(own));
  }
  // The probe's slot is written before the index may grow.
  slot = (hash & ~kHandleMask) | handle;
  ++count_;
  if (count_ * 4 + 4 > slotCount_ * 3) ReserveIndex(count_ + 1);
  // The entry and its share of the index (at most three quarters full,
  // doubled: up to three slots). The table owns it already, also when the
  // budget ends the load.
  if (charge) SpendTableBytes(budget_, held + 3 * static_cast<int64_t>(sizeof(uint32_t)));
  return handle;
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
    TExcelString made;
    const bool now = offset >= kMade;
    try {
      // Past what a place can say: made at once.
      if (now) made.LoadFromRecord(2, current, position, true);
      else SkipTableString(current, position, scratch);
    } catch (const EDataLimitExceeded&) {
      throw;
    } catch (const ERuntimeError&) {
      return;
    }
    if (now) {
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
  ReserveMore(*loadIndex_, n);
  ReserveEntries(n);
}

void TSST::ReserveEntries(size_t n) {
  // Most strings of an honest list are shown: room for their entries now,
  // so the table is not grown step by step as the cells make them.
  // Entries already here (labels converted before the list) stay.
  n = std::min<size_t>(n, size_t{1} << 18);
  ReserveIndex(count_ + n);
}

void TSST::AddXlsxEntry(std::u16string text, std::span<const TRTFRun> runs,
                        const std::function<uint16_t(const TSheetFont&)>& fontIndex) {
  if (runs.empty()) {
    AddXlsxText(text);
    return;
  }
  if (!loadIndex_) loadIndex_ = std::make_unique<std::vector<uint32_t>>();
  AddLoaded(TExcelString::CreateFromText(2, std::move(text), runs, false, fontIndex));
}

void TSST::AddXlsxText(std::u16string_view text) {
  if (text.size() > kMaxStringChars) {
    AddXlsxTooLong(text.size());
    return;
  }
  if (!loadIndex_) loadIndex_ = std::make_unique<std::vector<uint32_t>>();
  const uint64_t bytes = 10 + text.size() * sizeof(char16_t);
  if (chain_ || textBytes_ + bytes >= kMade) {
    AddLoaded(TExcelString::CreateFromText(2, std::u16string(text)));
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

void TSST::AddLoaded(TExcelString value) { AppendPlace(kMade | Intern(KeyOf(value), &value, true)); }

uint32_t TSST::MakeWaiting(uint32_t place, size_t& first, size_t& last) {
  first = PieceOf(place);
  last = first;
  if (chain_) {
    TxBaseRecord* record = chainRecords_[first];
    size_t position = static_cast<size_t>(place - pieceStarts_[first]);
    TExcelString made;
    made.LoadFromRecord(2, record, position, true);
    while (chainRecords_[last] != record) ++last;
    return Intern(KeyOf(made), &made, true);
  }
  const uint8_t* p = textBlocks_[first].data() + (place - pieceStarts_[first]);
  uint64_t length = 0;
  for (int shift = 0;; shift += 7) {
    length |= static_cast<uint64_t>(*p & 0x7F) << shift;
    if ((*p++ & 0x80) == 0) break;
  }
  // The characters may lie unaligned in the block: copied to the table's
  // buffer, which keeps its room from one string to the next.
  copy_.resize(static_cast<size_t>(length));
  if (length != 0) std::memcpy(copy_.data(), p, copy_.size() * sizeof(char16_t));
  return Intern(PlainKey(copy_), nullptr, true);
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
  if (runs.empty()) return AddText(text);
  TExcelString value = TExcelString::CreateFromText(2, std::move(text), runs, false, fontIndex);
  return AddRefAt(Intern(KeyOf(value), &value, true));
}

TSSTEntry* TSST::AddString(const TRichString& text, const std::function<uint16_t(const TSheetFont&)>& fontIndex) {
  if (text.RunCount() == 0) return AddText(text.GetText());
  TRTFRunArray runs;
  for (int32_t i = 0; i < text.RunCount(); ++i) runs.push_back(text.GetRun(i));
  return AddTextWithRuns(text.GetText(), runs, fontIndex);
}

TSSTEntry* TSST::AddText(std::u16string_view text) {
  // A count that does not fit its field would corrupt the string.
  if (text.size() > kMaxStringChars) RaiseStringTooLong();
  return AddRefAt(Intern(PlainKey(text), nullptr, true));
}

TSSTEntry* TSST::AddExcelString(TExcelString value) { return AddRefAt(Intern(KeyOf(value), &value, true)); }

inline TSSTEntry* TSST::EntryAt(size_t index) {
  uint32_t& place = (*loadIndex_)[index];
  if (place == kTooLong) RaiseStringTooLong();
  if ((place & kMade) == 0) {
    // The pieces are given up only once the entry is in the table: when
    // making or storing it throws, the string still waits where it was.
    size_t first = 0, last = 0;
    const uint32_t made = MakeWaiting(place, first, last);
    ReleasePieces(first, last);
    place = kMade | made;
  }
  return AddRefAt(place & ~kMade);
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
  scratch_ = e->ToExcelString();
  return &scratch_;
}

void TSST::PrefetchWaiting(uint32_t place, int stage) const {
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
  // The index only finds equal strings while cells are added: past the
  // load it is given back, and made again should a string be added.
  FreePageBlock(slots_, slotCount_ * sizeof(uint32_t));
  slots_ = nullptr;
  slotCount_ = 0;
}

void TSST::AddFutureStorage(TRecordPtr<TBaseRecord> element) { kept_.push_back(std::move(element)); }

const TSSTEntry* TSST::Find(std::u16string_view text) const {
  if (slotCount_ == 0) const_cast<TSST*>(this)->ReserveIndex(count_ + 1);
  const TKey key = PlainKey(text);
  const uint32_t slot = Probe(key, HashOf(key));
  return slot != 0 ? EntryOf(slot & kHandleMask) : nullptr;
}

}  // namespace kestrane
