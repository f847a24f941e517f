/*
 * Stores many paths as front-coded records in large string blocks, and builds such lists from
 * paths given in any order. TPathCollector gathers each path as a folder table entry plus a name
 * packed into fixed-size blocks. SortedList sorts those entries with a locale collator that
 * ignores case, appends the joined paths in that order to a TCompactPathList, and then empties the
 * collector. TCompactPathList stores each path as two varints (shared prefix length, remaining
 * length) followed by the remaining bytes. Every 64th record is stored whole, so At can start
 * decoding at the nearest restart instead of the first record.
 */
#include "app/compact_path_list.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <memory>

#include "platform/locale_profile.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// Seven bits per byte, lowest group first, with the high bit set on every byte but the last; 300
// becomes 0xAC 0x02. ReadVarint in the header reverses this.
void WriteVarint(std::string& out, size_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// The same collation as the locale-aware text comparison, on UTF-8 bytes.
std::unique_ptr<UCollator, CollatorCloser> OpenCaselessCollator() {
  // ICU expects underscores in locale names, so a name such as zh-CN is turned into zh_CN before
  // opening.
  std::string loc = U16ToUtf8(CurrentLocaleProfile().Name);
  std::replace(loc.begin(), loc.end(), '-', '_');
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<UCollator, CollatorCloser> c(ucol_open(loc.c_str(), &st));
  if (c && U_SUCCESS(st)) {
    st = U_ZERO_ERROR;
    // Secondary strength compares base letters and accents but not case, so A and a collate equal
    // and SortedList breaks that tie by bytes.
    ucol_setStrength(c.get(), UCOL_SECONDARY);
    return c;
  }
  // A null collator makes SortedList fall back to plain byte order.
  return nullptr;
}

}  // namespace

void TCompactPathList::Append(std::string_view path) {
  size_t prefix = 0;
  size_t limit = std::min(path.size(), last_.size());
  // Records 0, 64, 128 and so on get prefix 0, so each can be decoded without the record before
  // it.
  bool restart = count_ % kRestart == 0;
  if (restart) limit = 0;
  while (prefix < limit && path[prefix] == last_[prefix]) ++prefix;
  std::string record;
  WriteVarint(record, prefix);
  WriteVarint(record, path.size() - prefix);
  record.append(path.substr(prefix));
  // The test is against capacity, not size, so appending never reallocates a block. A record that
  // would not fit starts a new block, sized to hold even a record longer than kBlock.
  if (blocks_.empty() || blocks_.back().size() + record.size() > blocks_.back().capacity()) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlock, record.size()));
  }
  // The restart cursor is taken before the append, so it points at the record's first byte.
  if (restart) restarts_.push_back(TCursor{blocks_.size() - 1, blocks_.back().size()});
  blocks_.back().append(record);
  last_.assign(path);
  ++count_;
}

size_t TCompactPathList::ByteSize() const {
  size_t n = 0;
  // Counts reserved capacity, so a fresh block counts in full even while nearly empty.
  for (const auto& b : blocks_) n += b.capacity();
  return n;
}

void TCompactPathList::ShrinkToFit() {
  if (!blocks_.empty()) blocks_.back().shrink_to_fit();
  // last_ only serves to compute the next prefix; an Append after this still works, and its record
  // just shares no prefix.
  std::string().swap(last_);
}

std::string TCompactPathList::At(size_t i) const {
  std::string current;
  if (i >= count_) return current;
  // Example: i = 130 starts at restart 2 (record 128) and decodes records 128, 129 and 130.
  TCursor c = restarts_[i / kRestart];
  for (size_t k = i - i % kRestart; k <= i; ++k) Decode(c, current);
  return current;
}

std::vector<std::u16string> TCompactPathList::ToVector() const {
  std::vector<std::u16string> out;
  out.reserve(count_);
  ForEach([&](std::string_view p) {
    out.push_back(FromNativePath(p));
    return true;
  });
  return out;
}

namespace {
constexpr size_t kNameBlock = 4 << 20;
}

void TPathCollector::Add(std::string_view path) {
  // The folder keeps its trailing slash; a path with no slash has an empty folder and is all name.
  size_t slash = path.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  std::string_view name = path.substr(folder.size());
  // A walk hands over a folder's files together.
  if (folders_.empty() || folders_.back() != folder) folders_.emplace_back(folder);
  // A new block starts when the name would overflow the current one; a name longer than 4 MiB gets
  // a block of exactly its size.
  if (blocks_.empty() || blockUsed_ + name.size() > blockSizes_.back()) {
    size_t size = std::max(kNameBlock, name.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    blockSizes_.push_back(size);
    blockUsed_ = 0;
  }
  std::copy(name.begin(), name.end(), blocks_.back().get() + blockUsed_);
  // NameAt holds the block index in its upper 32 bits and the offset in the lower 32; Name unpacks
  // the same layout.
  entries_.push_back(Entry{static_cast<uint32_t>(folders_.size() - 1), static_cast<uint32_t>(name.size()),
                           (static_cast<uint64_t>(blocks_.size() - 1) << 32) | blockUsed_});
  blockUsed_ += name.size();
}

void TPathCollector::Add(std::u16string_view path) { Add(std::string_view(ToNativePath(path))); }

std::string_view TPathCollector::Name(const Entry& e) const {
  return std::string_view(blocks_[e.NameAt >> 32].get() + (e.NameAt & 0xffffffffu), e.NameLength);
}

TCompactPathList TPathCollector::SortedList() {
  auto coll = OpenCaselessCollator();
  auto collate = [&](std::string_view a, std::string_view b) -> int {
    if (coll) {
      UErrorCode st = U_ZERO_ERROR;
      UCollationResult r = ucol_strcollUTF8(coll.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                            static_cast<int32_t>(b.size()), &st);
      // Ties under the collator, and every comparison when no collator opened, fall to byte order,
      // so paths differing only in case still get a fixed order.
      if (U_SUCCESS(st) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    }
    return a.compare(b);
  };
  // fa and fb are reused across comparisons and entries so no new string is built per call.
  std::string fa, fb;
  std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
    // Within one folder the shared folder text decides nothing.
    if (a.Folder == b.Folder) return collate(Name(a), Name(b)) < 0;
    fa.assign(folders_[a.Folder]).append(Name(a));
    fb.assign(folders_[b.Folder]).append(Name(b));
    return collate(fa, fb) < 0;
  });
  TCompactPathList list;
  // Entries arrive in sorted order, so neighbours share long prefixes.
  for (const Entry& e : entries_) list.Append(fa.assign(folders_[e.Folder]).append(Name(e)));
  list.ShrinkToFit();
  // Swapping with empty vectors releases their memory, which clear alone would keep.
  std::vector<Entry>().swap(entries_);
  std::vector<std::string>().swap(folders_);
  blocks_.clear();
  blockSizes_.clear();
  blockUsed_ = 0;
  return list;
}

}  // namespace kestrane
