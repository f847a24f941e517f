// A deterministic corpus of plain-text files for the search benchmark and
// its correctness test: mixed sizes and encodings, seeded words at known rates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::bench {

struct CorpusOptions {
  int Files = 4000;
  uint64_t Seed = 20261212;
  double AsciiWordRate = 0.05;  // share of files holding kAsciiWord
  double CjkWordRate = 0.02;    // share of files holding kCjkWord
};

inline constexpr char kAsciiWord[] = "kestrelneedle";
inline constexpr char kCjkWord[] = "隼鸟搜寻";  // UTF-8

struct CorpusResult {
  uint64_t Bytes = 0;
  std::vector<std::string> AllFiles;
  std::vector<std::string> AsciiHits;  // absolute paths, sorted
  std::vector<std::string> CjkHits;    // absolute paths, sorted
};

// Writes the corpus below root (created); files are .txt and .log.
CorpusResult GenerateCorpus(const std::string& root, const CorpusOptions& options);

}  // namespace kestrane::bench
