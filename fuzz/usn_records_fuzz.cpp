// Change-journal enumeration buffers on arbitrary bytes, then the path
// rebuilding over whatever records they held: bounded reads, and parent
// chains that end even when they loop.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/logical_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<kestrane::TNtfsEntry> entries;
  uint64_t next = 0;
  // Several buffers: the input split at every 4 KiB.
  for (size_t at = 0; at < size; at += 4096) {
    size_t n = size - at < 4096 ? size - at : 4096;
    kestrane::ParseUsnBuffer(std::span<const uint8_t>(data + at, n), nullptr, entries, next);
  }
  kestrane::BuildFullPaths(entries, u"/mnt/c", true);
  for (const auto& e : entries)
    if (e.Text.size() < 8 || e.Text.compare(0, 7, u"/mnt/c/") != 0) __builtin_trap();
  return 0;
}
