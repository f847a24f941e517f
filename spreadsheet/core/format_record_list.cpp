#include "spreadsheet/core/format_record_list.h"

#include <algorithm>
#include <array>
#include <climits>

#include "spreadsheet/core/excel_string.h"
#include "platform/keyed_hash.h"
#include "spreadsheet/core/number_format.h"

namespace kestrane {

namespace {

constexpr int32_t kXlsErrFormatTooLong = 81;
constexpr int32_t kXlsErrTooManyFormats = 82;

// nullptr marks the locale-dependent entries.
constexpr std::array<const char16_t*, 50> kBuiltInFormats = {
    u"", u"0", u"0.00", u"#,##0", u"#,##0.00", u"", u"", u"", u"", u"0%",
    u"0.00%", u"0.00E+00", u"# ?/?", uR"(# ??/??)", nullptr, u"d-mmm-yy", u"d-mmm", u"mmm-yy", u"h:mm AM/PM",
    u"h:mm:ss AM/PM", u"h:mm", u"h:mm:ss", nullptr, u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"",
    u"", u"", u"#,##0 _$;-#,##0 _$", u"#,##0 _$;[Red]-#,##0 _$", u"#,##0.00 _$;-#,##0.00 _$",
    u"#,##0.00 _$;[Red]-#,##0.00 _$", u"", u"", u"", u"", u"mm:ss", u"[h]:mm:ss", u"mm:ss.0", u"##0.0E+0", u"@"};

constexpr std::array<const char16_t*, 32> kCondFmtBuiltInFormats = {
    u"", u"0", u"0.00", u"#,##0", u"#,##0.00", uR"(#,##0_);\(#,##0\))", uR"(#,##0_);[Red]\(#,##0\))",
    uR"(#,##0.00_);\(#,##0.00\))", uR"(#,##0.00_);[Red]\(#,##0.00\))", uR"($#,##0_);\($#,##0\))",
    uR"($#,##0_);[Red]\($#,##0\))", uR"($#,##0.00_);\($#,##0.00\))", uR"($#,##0.00_);[Red]\$(#,##0.00\))",
    u"0%", u"0.00%", u"0.00E+00", u"##0.0E+0", u"# ?/?", uR"(# ??/??)", nullptr, u"d-mmm-yy", u"d-mmm",
    u"mmm-yy", u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm", u"h:mm:ss", nullptr, u"mm:ss", u"mm:ss.0", u"@",
    u"[h]:mm:ss"};

struct TPxlFormat {
  int32_t Number;
  const char16_t* Code;
};

constexpr TPxlFormat kPxlBuiltInFormats[] = {
    {1, u"0.00"},
    {2, u"0.00_);(0.00)"},
    {3, u"#,##0.00"},
    {4, u"#,##0.00_);(#,##0.00)"},
    {5, u"#,##0"},
    {6, u"#,##0_);(#,##0)"},
    {7, u"0"},
    {8, u"0);(0)"},
    {9, u"$#,##0.00"},
    {10, u"$#,##0.00_);($#,##0.00)"},
    {11, u"$#,##0"},
    {12, u"$#,##0_);($#,##0)"},
    {13, uR"(_($* #,##0.00_);_($* (#,##0.00);_($* "-"??_);_(@_))"},
    {14, uR"(_(* #,##0.00_);_(* (#,##0.00);_(* "-"??_);_(@_))"},
    {15, uR"(_($* #,##0_);_($* (#,##0);_($* "-"_);_(@_))"},
    {16, uR"(_(* #,##0_);_(* (#,##0);_(* "-"_);_(@_))"},
    {17, u"m/d"},
    {18, u"m/d/yy"},
    {19, u"mm/dd/yy"},
    {20, u"d-mmm"},
    {21, u"d-mmm-yy"},
    {22, u"dd-mmm-yy"},
    {23, u"mmm-yy"},
    {24, u"mmmm-yy"},
    {25, uR"(mmmm d\, yyyy)"},
    {26, u"m/d/yy h:mm AM/PM"},
    {27, u"m/d/yy h:mm"},
    {28, u"h:mm AM/PM"},
    {29, u"h:mm"},
    {30, u"h:mm:ss AM/PM"},
    {31, u"h:mm:ss"},
    {32, u"0.00%"},
    {33, u"0%"},
    {34, u"?/?"},
    {35, uR"(# ??/??)"},
    {36, uR"(# ???/???)"},
    {37, u"0.00E+00"},
    {38, u"0.E+00"},
    {39, u"@"},
    {40, u"mm:ss.0"},
    {41, u"[hh]:mm:ss"},
    {50, u"yyyy/m/d"},
    {51, u"yyyy/m/d h:mm AM/PM"},
    {52, u"yy-mm-dd"},
    {53, uR"(d\.m)"},
    {54, uR"(d\.m\.yy)"},
    {58, uR"(d\. mmm)"},
    {59, uR"(d\. mmm yy)"},
    {60, u"mmmm yy"},
    {61, uR"(d\. mmmm yyyy)"},
    {62, uR"(d\.m\.yy h:mm AM/PM)"},
    {63, uR"(d\.m\.yy h:mm)"},
    {64, u"dd mm yy"},
    {65, u"d/m"},
    {66, u"d/m/yy"},
    {67, u"dd/mm/yy"},
    {68, u"d mmmm yyyy"},
    {69, u"d/m/yy h:mm AM/PM"},
    {70, u"d/m/yy h:mm"},
    {71, uR"(d \d\e mmmm \d\e yyyy)"},
    {155, u"mmmm"},
    {156, u"m/d/yyyy"},
    {157, u"m/d/yyyy h:mm AM/PM"},
};

void CheckSavedId(int32_t id) {
  if (id < 0 || id > kMaxSavedFormatId) RaiseXlsAdapterError(kXlsErrTooManyFormats);
}

}  // namespace

// --- Built-in tables -------------------------------------------------------------------

std::u16string BuiltInFormatCode(int32_t id) {
  if (id < 0 || id >= static_cast<int32_t>(kBuiltInFormats.size())) RaiseRangeError();
  if (id == 14) return BuiltInShortDatePattern();
  if (id == 22) return BuiltInDateTimePattern();
  return kBuiltInFormats[static_cast<size_t>(id)];
}

std::u16string CondFmtBuiltInFormatCode(int32_t id) {
  if (id < 0 || id >= static_cast<int32_t>(kCondFmtBuiltInFormats.size())) RaiseRangeError();
  if (id == 19) return BuiltInShortDatePattern();
  if (id == 27) return BuiltInDateTimePattern();
  return kCondFmtBuiltInFormats[static_cast<size_t>(id)];
}

std::u16string_view PxlBuiltInFormatCode(int32_t number) {
  const auto* end = std::end(kPxlBuiltInFormats);
  const auto* it = std::lower_bound(std::begin(kPxlBuiltInFormats), end, number,
                                    [](const TPxlFormat& f, int32_t n) { return f.Number < n; });
  return it != end && it->Number == number ? std::u16string_view(it->Code) : std::u16string_view();
}

// --- TFormatRecord ---------------------------------------------------------------------

TRecordPtr<TFormatRecord> TFormatRecord::CreateFromData(TByteSpan data) {
  const int32_t id = LittleEndianGet16(data, 0);
  std::u16string code;
  int64_t size = 0;
  ReadUnicodeStringAt(true, data, 2, false, 0, code, size);
  return TRecordPtr<TFormatRecord>(new TFormatRecord(id, std::move(code)));
}

TRecordPtr<TFormatRecord> TFormatRecord::CreateFromFileData(TFormatLayout layout, TByteSpan data,
                                                            int32_t fileOrderId, const TEncoding* encoding,
                                                            bool tolerant, std::u16string_view context) {
  static const TCodePageEncoding kWindows1252(1252);
  if (encoding == nullptr) encoding = &kWindows1252;
  switch (layout) {
    case TFormatLayout::Biff8: return CreateFromData(data);
    case TFormatLayout::Biff5To7:
      return CreateFromText(ReadShortStringAt(false, data, 2, encoding), LittleEndianGet16(data, 0), tolerant,
                            context);
    case TFormatLayout::Biff4:
      return CreateFromText(ReadShortStringAt(false, data, 2, encoding), fileOrderId, tolerant, context);
    case TFormatLayout::Biff2To3:
      return CreateFromText(ReadShortStringAt(false, data, 0, encoding), fileOrderId, tolerant, context);
  }
  RaiseSheetError(0);
}

TRecordPtr<TFormatRecord> TFormatRecord::CreateFromText(std::u16string code, int32_t id, bool tolerant,
                                                        std::u16string_view) {
  // Tolerant loading keeps a long code whole; no error trace is installed.
  if (code.size() > kMaxFormatCodeLength && !tolerant) RaiseXlsAdapterError(kXlsErrFormatTooLong, {code});
  if (id < 0) RaiseXlsAdapterError(kXlsErrTooManyFormats);
  return TRecordPtr<TFormatRecord>(new TFormatRecord(id, std::move(code)));
}

TBaseRecord* TFormatRecord::Duplicate(const TSheetContext*) const {
  return CreateFromText(FormatCode, FormatId, false, {}).release();
}

int64_t TFormatRecord::DataSize(const TSaveContext*) const {
  return 2 + TExcelString::CreateFromText(2, FormatCode).TotalSize();
}

void TFormatRecord::SaveToStream(TBiffDataWriter& writer, int32_t, int32_t) const {
  CheckSavedId(FormatId);
  const TExcelString code = TExcelString::CreateFromText(2, FormatCode);
  TBytes data(2 + static_cast<size_t>(code.TotalSize()));
  LittleEndianSet16(data, 0, static_cast<uint16_t>(FormatId));
  code.CopyToBytes(data, 2);
  TRecordHeader header;
  header.SetId(kFormatRecordId);
  header.SetSize(static_cast<uint16_t>(data.size()));
  writer.WriteBytes(TByteSpan(header.Bytes, 4));
  writer.WriteBytes(data);
}

size_t TFormatRecord::GetHashCode() const {
  return static_cast<size_t>(KeyedHash(FormatCode)) * 31 + static_cast<size_t>(static_cast<uint32_t>(FormatId));
}

// --- TFormatRecordList -----------------------------------------------------------------

uint32_t TFormatRecordList::CodeHash(std::u16string_view text) {
  const uint64_t h = KeyedHash(text);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t TFormatRecordList::FindCode(std::u16string_view text, uint32_t hash) const {
  if (codeIndex_.empty()) return kFreeSlot;
  const size_t mask = codeIndex_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t code = codeIndex_[slot];
    if (code == kFreeSlot || (codes_[code].Hash == hash && CodeText(code) == text)) return code;
  }
}

uint64_t TFormatRecordList::IndexProbes() const {
  if (codeIndex_.empty()) return 0;
  const size_t mask = codeIndex_.size() - 1;
  uint64_t probes = 0;
  for (size_t slot = 0; slot < codeIndex_.size(); ++slot) {
    const uint32_t code = codeIndex_[slot];
    if (code != kFreeSlot) probes += ((slot - codes_[code].Hash) & mask) + 1;
  }
  return probes;
}

void TFormatRecordList::PlaceCode(std::vector<uint32_t>& index, uint32_t code) const {
  const size_t mask = index.size() - 1;
  size_t slot = codes_[code].Hash & mask;
  while (index[slot] != kFreeSlot) slot = (slot + 1) & mask;
  index[slot] = code;
}

void TFormatRecordList::GrowCodeIndex() {
  std::vector<uint32_t> index(std::max<size_t>(16, codeIndex_.size() * 2), kFreeSlot);
  for (uint32_t code = 0; code < codes_.size(); ++code) PlaceCode(index, code);
  codeIndex_ = std::move(index);
}

uint32_t TFormatRecordList::InternCode(std::u16string_view text) {
  const uint32_t hash = CodeHash(text);
  if (const uint32_t code = FindCode(text, hash); code != kFreeSlot) return code;
  if (text.size() > UINT32_MAX || blocks_.size() >= UINT32_MAX - 1 || codes_.size() >= UINT32_MAX - 1)
    throw EIntOverflowError(u"Integer overflow");
  // At most three quarters of the slots in use keep the probes short.
  if ((codes_.size() + 1) * 4 > codeIndex_.size() * 3) GrowCodeIndex();
  const auto code = static_cast<uint32_t>(codes_.size());
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
    // Blocks grow with the list to 32 Ki units: a workbook of a few codes
    // keeps a few hundred bytes.
    const size_t units = std::min<size_t>(32 * 1024, std::max<size_t>(256, blockBytes_ / sizeof(char16_t)));
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(units, text.size()));
    blockBytes_ += (blocks_.back().capacity() + 1) * sizeof(char16_t);
  }
  std::u16string& block = blocks_.back();
  codes_.push_back({static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.size()),
                    static_cast<uint32_t>(text.size()), -1, hash});
  block.append(text);
  PlaceCode(codeIndex_, code);
  return code;
}

size_t TFormatRecordList::LowerBound(int32_t id) const {
  Settle();
  return static_cast<size_t>(std::lower_bound(entries_.begin(), entries_.end(), id,
                                              [](const TEntry& e, int32_t v) { return e.Id < v; }) -
                             entries_.begin());
}

const TFormatRecordList::TEntry* TFormatRecordList::FindEntry(int32_t id) const {
  const size_t at = LowerBound(id);
  return at < entries_.size() && entries_[at].Id == id ? &entries_[at] : nullptr;
}

void TFormatRecordList::Settle() const {
  if (sorted_ == entries_.size()) return;
  const auto byId = [](const TEntry& a, const TEntry& b) { return a.Id < b.Id; };
  // Stable: of the entries for one id, file order is kept, so the last one
  // given is the one that stands.
  std::stable_sort(entries_.begin() + static_cast<std::ptrdiff_t>(sorted_), entries_.end(), byId);
  std::inplace_merge(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(sorted_), entries_.end(), byId);
  size_t kept = 0;
  for (size_t run = 0; run < entries_.size();) {
    size_t end = run + 1;
    while (end < entries_.size() && entries_[end].Id == entries_[run].Id) ++end;
    const TEntry last = entries_[end - 1];
    // A replaced entry's code no longer finds its id, unless the id's last
    // entry holds that code again.
    for (size_t i = run; i + 1 < end; ++i) {
      TCode& code = codes_[entries_[i].Code];
      if (entries_[i].Code != last.Code && code.Id == last.Id) code.Id = -1;
    }
    entries_[kept++] = last;
    run = end;
  }
  entries_.resize(kept);
  sorted_ = kept;
}

int64_t TFormatRecordList::HeldBytes() const {
  return static_cast<int64_t>(entries_.capacity() * sizeof(TEntry) + blocks_.capacity() * sizeof(std::u16string) +
                              blockBytes_ + codes_.capacity() * sizeof(TCode) +
                              codeIndex_.capacity() * sizeof(uint32_t));
}

std::u16string TFormatRecordList::GetFormatCode(int32_t id) const {
  if (const TEntry* e = FindEntry(id)) return std::u16string(CodeText(e->Code));
  if (id < 0 || id >= static_cast<int32_t>(kBuiltInFormats.size())) return {};
  return BuiltInFormatCode(id);
}

int64_t TFormatRecordList::AddFormat(TRecordPtr<TFormatRecord> record) {
  if (record == nullptr) return 0;
  const int64_t before = HeldBytes();
  const int32_t id = record->FormatId;
  if (id < 0) RaiseXlsAdapterError(kXlsErrTooManyFormats);
  const uint32_t code = InternCode(record->FormatCode);
  FirstCustomId = entries_.empty() ? id : std::min(FirstCustomId, id);
  TEntry* inPlace = nullptr;
  if (sorted_ == entries_.size() && !entries_.empty() && id <= entries_.back().Id) {
    const size_t at = LowerBound(id);
    if (entries_[at].Id == id) inPlace = &entries_[at];
  }
  if (inPlace != nullptr) {
    TCode& old = codes_[inPlace->Code];
    if (old.Id == id) old.Id = -1;
    inPlace->Code = code;
  } else {
    // In id order the entry joins the sorted part; out of order it waits
    // until the next look-up sorts it in.
    const bool inOrder = sorted_ == entries_.size() && (entries_.empty() || id > entries_.back().Id);
    entries_.push_back({id, code});
    if (inOrder) sorted_ = entries_.size();
  }
  codes_[code].Id = id;
  maxId_ = std::max(maxId_, id);
  return HeldBytes() - before;
}

const std::unordered_map<std::u16string, int32_t>& TFormatRecordList::BuiltInCodes() {
  if (builtInCodeToId_ == nullptr) {
    auto codes = std::make_unique<std::unordered_map<std::u16string, int32_t>>();
    for (int32_t id = static_cast<int32_t>(kBuiltInFormats.size()) - 1; id >= 0; --id)
      (*codes)[BuiltInFormatCode(id)] = id;
    builtInCodeToId_ = std::move(codes);
  }
  return *builtInCodeToId_;
}

int32_t TFormatRecordList::FindOrAddFormat(std::u16string_view code) {
  Settle();
  if (const uint32_t known = FindCode(code); known != kFreeSlot && codes_[known].Id >= 0) return codes_[known].Id;
  const std::u16string key(code);
  const auto& builtIn = BuiltInCodes();
  if (auto it = builtIn.find(key); it != builtIn.end()) return it->second;
  const int64_t next = std::max<int64_t>(kFirstAddedFormatId, Count());
  if (next > INT32_MAX) RaiseXlsAdapterError(kXlsErrTooManyFormats);
  const int32_t id = static_cast<int32_t>(next);
  AddFormat(TFormatRecord::CreateFromText(key, id, false, {}));
  return id;
}

std::u16string TFormatRecordList::CondFmtFormatCode(int32_t id) const {
  if (id < 0 || id >= static_cast<int32_t>(kCondFmtBuiltInFormats.size())) return {};
  return CondFmtBuiltInFormatCode(id);
}

std::u16string TFormatRecordList::PxlFormatCode(int32_t number) const {
  if (const TEntry* e = FindEntry(number)) return std::u16string(CodeText(e->Code));
  return std::u16string(PxlBuiltInFormatCode(number));
}

int32_t TFormatRecordList::PxlFormatIndex(std::u16string_view code) const {
  if (code.empty()) return 0;
  for (const TPxlFormat& f : kPxlBuiltInFormats)
    if (code == f.Code) return f.Number;
  Settle();
  const uint32_t known = FindCode(code);
  if (known == kFreeSlot || codes_[known].Id < 0) return 0;
  return kFirstPxlCustomFormat + static_cast<int32_t>(static_cast<std::ptrdiff_t>(LowerBound(codes_[known].Id)) -
                                                      static_cast<std::ptrdiff_t>(LowerBound(FirstCustomId)));
}

TRecordPtr<TFormatRecord> TFormatRecordList::Items(int64_t position) const {
  if (position < 0 || position >= Count()) throw EArgumentOutOfRangeError(u"Index out of bounds");
  const TEntry* e = FindEntry(static_cast<int32_t>(position));
  if (e == nullptr) return nullptr;
  return TRecordPtr<TFormatRecord>(new TFormatRecord(e->Id, std::u16string(CodeText(e->Code))));
}

size_t TFormatRecordList::StoredCount() const {
  Settle();
  return entries_.size();
}

void TFormatRecordList::SaveToStream(TBiffDataWriter& writer) const {
  for (size_t i = LowerBound(FirstCustomId); i < entries_.size(); ++i)
    TFormatRecord(entries_[i].Id, std::u16string(CodeText(entries_[i].Code))).SaveToStream(writer, 0, 0);
}

int64_t TFormatRecordList::TotalSize() const {
  int64_t total = 0;
  for (size_t i = LowerBound(FirstCustomId); i < entries_.size(); ++i) {
    total += TFormatRecord(entries_[i].Id, std::u16string(CodeText(entries_[i].Code))).TotalSize(nullptr);
    if (total > INT32_MAX) throw EIntOverflowError(u"Integer overflow");
  }
  return total;
}

}  // namespace kestrane
