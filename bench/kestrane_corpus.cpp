// kestrane-corpus DIR [FILES] [SEED]: writes the benchmark corpus and the
// expected hit lists (DIR/../expected-ascii.txt, expected-cjk.txt).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/corpus_generator.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kestrane-corpus DIR [FILES] [SEED]\n");
    return 2;
  }
  kestrane::bench::CorpusOptions o;
  // std::atoi returns 0 for text that is not a number, so a non-numeric FILES argument asks for
  // zero files.
  if (argc > 2) o.Files = std::atoi(argv[2]);
  if (argc > 3) o.Seed = std::strtoull(argv[3], nullptr, 10);
  auto r = kestrane::bench::GenerateCorpus(argv[1], o);
  // The expected lists are written beside DIR, in its parent. The path is made absolute first, so
  // a bare relative DIR such as "corpus" still has a parent to write into.
  auto parent = std::filesystem::absolute(argv[1]).parent_path();
  std::ofstream a(parent / "expected-ascii.txt"), c(parent / "expected-cjk.txt");
  for (auto& p : r.AsciiHits) a << p << "\n";
  for (auto& p : r.CjkHits) c << p << "\n";
  // The hit counts printed here match the line counts of the two expected files written above.
  std::printf("files=%zu bytes=%llu ascii=%zu cjk=%zu\n", r.AllFiles.size(),
              static_cast<unsigned long long>(r.Bytes), r.AsciiHits.size(), r.CjkHits.size());
  return 0;
}
