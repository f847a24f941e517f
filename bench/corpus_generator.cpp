/*
 * Writes a seeded corpus of text files into a tree of folders under root, and reports which files
 * should match the ASCII and CJK search words. Each file gets a random size class and one of six
 * encodings, filled with words and an occasional line break. By the configured rates, each seeded
 * word is placed once per file. The same seed and options give the same contents and hit lists.
 */
#include "bench/corpus_generator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/text.h"

namespace kestrane::bench {

namespace {

// Deterministic 64-bit generator: the state advances by a fixed step and the output is mixed from
// it, so one seed reproduces the whole corpus.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must be nonzero.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // The high bits of Next scaled into [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
};

const char16_t* const kWords[] = {
    u"search", u"document", u"river", u"window", u"report", u"quarterly", u"budget", u"kestrel",
    u"needles", u"falcon", u"summary", u"table", u"meeting", u"archive", u"draft", u"final",
    u"文档", u"搜索", u"会议", u"报告", u"数据", u"预算", u"总结", u"项目", u"鸟类", u"河流"};

enum class Encoding { Utf8, Utf8Bom, Gbk, Utf16LeBom, Utf16BeBom, Utf16LeNoBom };

std::string Encode(const std::u16string& text, Encoding e) {
  std::string out;
  switch (e) {
    case Encoding::Utf8: out = U16ToUtf8(text); break;
    case Encoding::Utf8Bom:
      out.assign("\xEF\xBB\xBF");
      out.append(U16ToUtf8(text));
      break;
    case Encoding::Gbk: out = EncodeCodePage(text, 936); break;
    case Encoding::Utf16LeBom:
      out.assign("\xFF\xFE");
      out.append(EncodeCodePage(text, kCodePageUtf16LE));
      break;
    case Encoding::Utf16LeNoBom: out = EncodeCodePage(text, kCodePageUtf16LE); break;
    case Encoding::Utf16BeBom: {
      std::string le = EncodeCodePage(text, kCodePageUtf16LE);
      // Swapping each byte pair turns the little-endian units into big-endian ones.
      for (size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
      out.assign("\xFE\xFF");
      out.append(le);
      break;
    }
  }
  return out;
}

}  // namespace

CorpusResult GenerateCorpus(const std::string& root, const CorpusOptions& options) {
  namespace fs = std::filesystem;
  Rng rng{options.Seed};
  CorpusResult result;
  const std::u16string ascii = Utf8ToU16(kAsciiWord);
  const std::u16string cjk = Utf8ToU16(kCjkWord);
  for (int i = 0; i < options.Files; ++i) {
    // Files spread over 17 top folders with 5 subfolders each; e.g. file 23 lands in d6/s3.
    fs::path dir = fs::path(root) / ("d" + std::to_string(i % 17)) / ("s" + std::to_string(i % 5));
    fs::create_directories(dir);
    // Mostly small files, some medium, a few large.
    size_t r = rng.Below(100);
    // 70% of files aim at 200 to 4199 characters, 27% at 4000 to 63999, and 3% at 200000 to
    // 999999. The loop below stops at the first word that reaches the target.
    size_t target = r < 70 ? 200 + rng.Below(4000) : r < 97 ? 4000 + rng.Below(60000)
                                                             : 200000 + rng.Below(800000);
    // Relies on the six enumerators being 0 to 5 in declaration order.
    Encoding enc = static_cast<Encoding>(rng.Below(6));
    // Text in UTF-16 without a byte-order mark cannot be told from binary
    // data, so those files carry no seeded word.
    bool seedAscii = enc != Encoding::Utf16LeNoBom && rng.Unit() < options.AsciiWordRate;
    bool seedCjk = enc != Encoding::Utf16LeNoBom && rng.Unit() < options.CjkWordRate;
    std::u16string text;
    // The seed point lies in the first half of the target; max keeps Below's argument nonzero.
    size_t seedAt = rng.Below(std::max<size_t>(1, target / 2));
    bool seeded = false;
    while (text.size() < target) {
      text += kWords[rng.Below(sizeof kWords / sizeof kWords[0])];
      text += rng.Below(12) == 0 ? u"\n" : u" ";
      // The words go in once, after the filler passes the seed point.
      if (!seeded && text.size() >= seedAt) {
        if (seedAscii) text += ascii + u" ";
        if (seedCjk) text += cjk + u" ";
        seeded = true;
      }
    }
    if (!seeded) {
      if (seedAscii) text += ascii;
      if (seedCjk) text += cjk;
    }
    std::string bytes = Encode(text, enc);
    // Every ninth file, starting with file 0, ends in .log.
    fs::path file = dir / ("f" + std::to_string(i) + (i % 9 == 0 ? ".log" : ".txt"));
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    result.Bytes += bytes.size();
    std::string path = fs::absolute(file).lexically_normal().string();
    result.AllFiles.push_back(path);
    if (seedAscii) result.AsciiHits.push_back(path);
    if (seedCjk) result.CjkHits.push_back(path);
  }
  // The hit lists are sorted, while AllFiles keeps creation order.
  std::sort(result.AsciiHits.begin(), result.AsciiHits.end());
  std::sort(result.CjkHits.begin(), result.CjkHits.end());
  return result;
}

}  // namespace kestrane::bench
