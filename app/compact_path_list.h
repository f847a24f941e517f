// A sorted list of paths held compactly: each path in its native bytes (UTF-8
// for every UTF-8 name) as the length of the prefix it shares with the path
// before it and the rest of its bytes.
// A million document paths take tens of megabytes instead of hundreds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

class TCompactPathList {
 public:
  // Appends after the last path (any order is kept as given).
  void Append(std::string_view utf8Path);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t ByteSize() const;
  void ShrinkToFit();

  // Calls fn(std::string_view utf8Path) for every path in order; fn returns
  // false to stop.
  template <typename F>
  void ForEach(F&& fn) const {
    std::string current;
    TCursor c{0, 0};
    for (size_t i = 0; i < count_; ++i) {
      Decode(c, current);
      if (!fn(std::string_view(current))) return;
    }
  }
  std::vector<std::u16string> ToVector() const;
  // The path at index i (0 <= i < size()), decoded from the nearest
  // restart point before it.
  std::string At(size_t i) const;

 private:
  static constexpr size_t kRestart = 64;     // every 64th path is stored whole
  static constexpr size_t kBlock = 1 << 20;  // records never straddle blocks

  struct TCursor {
    size_t Block;
    size_t Offset;
  };
  size_t ReadVarint(const std::string& block, size_t& pos) const {
    size_t v = 0;
    for (int shift = 0;; shift += 7) {
      auto b = static_cast<unsigned char>(block[pos++]);
      v |= static_cast<size_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  // Reads the record at c into current (which holds the path before it).
  void Decode(TCursor& c, std::string& current) const {
    if (c.Offset >= blocks_[c.Block].size()) {
      ++c.Block;
      c.Offset = 0;
    }
    const std::string& block = blocks_[c.Block];
    size_t prefix = ReadVarint(block, c.Offset);
    size_t rest = ReadVarint(block, c.Offset);
    current.resize(prefix);
    current.append(block, c.Offset, rest);
    c.Offset += rest;
  }

  // Growing blocks in place never copies what is already held.
  std::vector<std::string> blocks_;
  std::string last_;
  std::vector<TCursor> restarts_;
  size_t count_ = 0;
};

// Paths gathered in any order and sorted into a compact list: ignoring case
// in the user's locale, equal texts by their bytes. Each folder is kept once
// and each name in fixed-size blocks, so gathering never copies what it holds.
class TPathCollector {
 public:
  void Add(std::string_view utf8Path);
  void Add(std::u16string_view path);
  size_t size() const { return entries_.size(); }
  // Sorts and hands the paths over; the collector is empty afterwards.
  TCompactPathList SortedList();

 private:
  struct Entry {
    uint32_t Folder;
    uint32_t NameLength;
    uint64_t NameAt;  // block index << 32 | offset
  };
  std::string_view Name(const Entry& e) const;

  std::vector<std::string> folders_;  // each with its trailing '/'
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<size_t> blockSizes_;
  size_t blockUsed_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace kestrane
