// Wraps raw stream bytes in a minimal compound file, so the Word and
// PowerPoint fuzzers spend their time inside the stream parsers rather than
// on the container. The cutoff is 0, so every stream sits in regular sectors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::fuzz {

// Writes v little-endian into the four bytes starting at s[at]. It never grows s, so the caller
// must size the string first.
inline void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// streams: (name, bytes), at most three; a name may repeat another's bytes.
inline std::string WrapStreams(const std::vector<std::pair<std::u16string, std::string_view>>& streams) {
  // kEnd closes a sector chain, and kFree marks an unused FAT slot or an absent directory link.
  constexpr uint32_t kSector = 512, kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
  std::string body(kSector, '\0');  // sector 0: the directory
  // FAT entry 0 belongs to body sector 0, the directory, which is a one-sector chain.
  std::vector<uint32_t> fat{kEnd};
  std::vector<uint32_t> starts;
  for (const auto& s : streams) {
    uint32_t first = static_cast<uint32_t>(fat.size());
    // Streams round up to whole sectors. A 1000-byte stream takes two sectors, first→first+1→kEnd.
    // An empty stream takes none and gets start kEnd.
    uint32_t count = static_cast<uint32_t>((s.second.size() + kSector - 1) / kSector);
    starts.push_back(count ? first : kEnd);
    for (uint32_t i = 0; i < count; ++i) fat.push_back(i + 1 < count ? first + i + 1 : kEnd);
    std::string data(s.second);
    data.resize(size_t{count} * kSector, '\0');
    body += data;
  }
  // The FAT also maps its own sectors, so its size grows until every entry fits at 128 per sector.
  // With 200 entries: (200+1+127)/128=2>1 gives 2, then (200+2+127)/128=2 stops.
  uint32_t fatSectors = 1;
  while ((fat.size() + fatSectors + 127) / 128 > fatSectors) ++fatSectors;
  // FAT sectors follow the stream sectors, so the first one's index equals the entries counted so
  // far.
  const uint32_t fatFirst = static_cast<uint32_t>(fat.size());
  for (uint32_t i = 0; i < fatSectors; ++i) fat.push_back(0xFFFFFFFD);
  // The rest of the last FAT sector is filled with free entries.
  fat.resize(size_t{fatSectors} * 128, kFree);
  std::string fatBytes(size_t{fatSectors} * kSector, '\0');
  for (size_t i = 0; i < fatBytes.size() / 4; ++i) Put32(fatBytes, 4 * i, fat[i]);
  body += fatBytes;

  // Writes one 128-byte directory record into sector 0. The name is cut to 31 units, the left link
  // is always kFree, and only right, child, start and size vary.
  auto entry = [&](size_t index, std::u16string_view name, uint8_t type, uint32_t right,
                   uint32_t child, uint32_t start, uint32_t size) {
    size_t at = index * 128;
    for (size_t i = 0; i < name.size() && i < 31; ++i) {
      body[at + 2 * i] = static_cast<char>(name[i] & 0xFF);
      body[at + 2 * i + 1] = static_cast<char>(name[i] >> 8);
    }
    body[at + 64] = static_cast<char>((name.size() + 1) * 2);
    body[at + 66] = static_cast<char>(type);
    Put32(body, at + 68, kFree);
    Put32(body, at + 72, right);
    Put32(body, at + 76, child);
    Put32(body, at + 116, start);
    Put32(body, at + 120, size);
  };
  entry(0, u"Root Entry", 5, kFree, streams.empty() ? kFree : 1, kEnd, 0);
  // Root, then up to three streams, are chained through right links 1→2→3. Streams past the third
  // keep their sectors but get no entry.
  for (size_t i = 0; i < streams.size() && i < 3; ++i)
    entry(i + 1, streams[i].first, 2, i + 1 < streams.size() ? static_cast<uint32_t>(i + 2) : kFree,
          kFree, starts[i], static_cast<uint32_t>(streams[i].second.size()));

  std::string h("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  h.resize(kSector, '\0');
  h[24] = 0x3E;
  h[26] = 3;
  h[28] = static_cast<char>(0xFE);
  h[29] = static_cast<char>(0xFF);
  h[30] = 9;
  h[32] = 6;
  Put32(h, 44, fatSectors);
  Put32(h, 48, 0);      // directory in sector 0
  Put32(h, 56, 0);      // cutoff: no mini stream
  Put32(h, 60, kEnd);
  Put32(h, 68, kEnd);
  // The header lists the FAT sector positions in its 109 slots; unused slots are kFree.
  for (uint32_t i = 0; i < 109; ++i) Put32(h, 76 + 4 * i, i < fatSectors ? fatFirst + i : kFree);
  return h + body;
}

// Returns true only when the first eight bytes match the signature WrapStreams writes. Input
// shorter than eight bytes is rejected.
inline bool HasCompoundSignature(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (size < 8) return false;
  for (int i = 0; i < 8; ++i)
    if (data[i] != kSig[i]) return false;
  return true;
}

}  // namespace kestrane::fuzz
