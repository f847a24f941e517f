// Zip packages written byte by byte for the package-reader tests, so that
// each header field (CRC, sizes, flags) can be made wrong on purpose, plus
// a scratch folder for the files the getters read.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "test_support.h"

namespace kestrane::ziptest {

// One entry of a built package. Crc and DeclaredSize, when set, go into both the local and the
// central header, while the compressed size written is always that of the real body.
struct Entry {
  Entry(std::string name, std::string data, bool deflate = true)
      : Name(std::move(name)), Data(std::move(data)), Deflate(deflate) {}
  std::string Name;
  std::string Data;
  bool Deflate = true;
  std::optional<uint32_t> Crc;           // written instead of the true CRC
  std::optional<uint32_t> DeclaredSize;  // written instead of the true size
  uint16_t Flags = 0x0800;               // UTF-8 names
};

inline std::string RawDeflate(std::string_view data) {
  z_stream z{};
  // windowBits -15 gives raw deflate with no zlib header or trailer, which is what zip method 8
  // stores.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus a margin lets the single Z_FINISH call finish; the output is then trimmed to
  // total_out.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Little-endian, as every zip field is; Put32 writes its low half first.
inline void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Each entry is written as a 30-byte local header, its name and its body. A 46-byte central record
// with the local header's offset is collected meanwhile; the records follow the last body, then
// the 22-byte end record.
inline std::string BuildZip(const std::vector<Entry>& entries) {
  std::string out, central;
  for (const Entry& e : entries) {
    const std::string body = e.Deflate ? RawDeflate(e.Data) : e.Data;
    const uint32_t crc = e.Crc.value_or(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), static_cast<uInt>(e.Data.size()))));
    const uint32_t size = e.DeclaredSize.value_or(static_cast<uint32_t>(e.Data.size()));
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // Method 8 is deflate and 0 is stored.
    const uint16_t method = e.Deflate ? 8 : 0;
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, e.Flags);
    Put16(out, method);
    Put32(out, 0x00210000);  // a DOS date in 1980
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(body.size()));
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(e.Name.size()));
    Put16(out, 0);
    out += e.Name;
    out += body;

    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, e.Flags);
    Put16(central, method);
    Put32(central, 0x00210000);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(body.size()));
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(e.Name.size()));
    Put16(central, 0);
    // Extra and comment lengths, disk number, internal attributes and (on the next line) external
    // attributes are all zero, so no extra fields follow the names.
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central += e.Name;
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  // The end record: disk numbers 0, the entry count for this disk and in total, the directory's
  // size and offset, and no comment.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

// Entries given as (name, data) pairs, all deflated.
inline std::string BuildZip(std::initializer_list<std::pair<std::string, std::string>> files) {
  std::vector<Entry> entries;
  for (const auto& [name, data] : files) entries.push_back(Entry{name, data});
  return BuildZip(entries);
}

using Scratch = test::TempDir;

// The whole file is read as bytes; a missing file gives an empty string, because the failed stream
// yields no characters.
inline std::string Fixture(std::string_view relative) {
  std::ifstream f(std::string(KESTRANE_FIXTURES_DIR) + "/" + std::string(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline std::u16string FixturePath(std::string_view relative) {
  return Utf8ToU16(std::string(KESTRANE_FIXTURES_DIR) + "/" + std::string(relative));
}

}  // namespace kestrane::ziptest
