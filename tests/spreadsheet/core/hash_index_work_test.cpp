// The indexes a workbook builds from its file's values, under values chosen
// to collide under an unkeyed hash: the probes to find every entry (counted,
// never timed) grow with the entry count, not its square.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/sheet_format_values.h"
#include "spreadsheet/core/xf_record.h"
#include "spreadsheet/core/xf_record_list.h"

namespace kestrane {
namespace {

// XFs whose fields an unkeyed multiply-xor chain over them takes to one
// value: each has its own font, and its parent is solved for (any one field
// can steer such a chain), as a hostile file writes them.
std::vector<TRecordPtr<TXFRecord>> XFsOfOneChainValue(int32_t count) {
  constexpr uint32_t kPrime = 16777619u;
  uint32_t inverse = kPrime;  // Newton: each step doubles the correct low bits
  for (int i = 0; i < 5; ++i) inverse *= 2 - kPrime * inverse;
  auto combine = [](uint32_t h, uint32_t v) { return (h ^ v) * kPrime + (h >> 7); };
  constexpr uint32_t kTarget = 0x5EED1234u;
  std::vector<TRecordPtr<TXFRecord>> xfs;
  for (int32_t i = 0; i < count; ++i) {
    TXFValues v;
    v.FontIndex = i;
    TRecordPtr<TXFRecord> xf = TXFRecord::CreateFromValues(v);
    const TXFAlignment& a = xf->Alignment;
    const TLinkedAttributes& l = xf->LinkedAttributes;
    const uint32_t links = (l.Automatic ? 1u : 0u) | (l.NumberFormat ? 2u : 0u) | (l.Font ? 4u : 0u) |
                           (l.Alignment ? 8u : 0u) | (l.Border ? 16u : 0u) | (l.Fill ? 32u : 0u) |
                           (l.Protection ? 64u : 0u);
    const uint32_t fields[] = {static_cast<uint32_t>(xf->FontIndex), static_cast<uint32_t>(xf->BorderIndex),
                               static_cast<uint32_t>(xf->FormatIndex), static_cast<uint32_t>(a.HorizontalAlign),
                               static_cast<uint32_t>(a.VerticalAlign), xf->Locked, xf->Hidden, a.WrapText,
                               a.ShrinkToFit, xf->QuotePrefix, a.TextRotation, a.JustifyLastLine, a.ReadingOrder,
                               xf->ReservedOption, a.IndentLevel, xf->PivotButton,
                               static_cast<uint32_t>(xf->FillIndex), links, xf->IsStyle};
    uint32_t h = 2166136261u;
    for (uint32_t f : fields) h = combine(h, f);
    xf->ParentIndex = static_cast<int32_t>(((kTarget - (h >> 7)) * inverse) ^ h);
    EXPECT_EQ(combine(h, static_cast<uint32_t>(xf->ParentIndex)), kTarget);
    xfs.push_back(std::move(xf));
  }
  return xfs;
}

TEST(HashIndexWork, XFIndexStaysLinearOnXFsOfOneChainValue) {
  uint64_t probes[2] = {};
  const int32_t counts[2] = {1000, 4000};
  for (int k = 0; k < 2; ++k) {
    std::vector<TRecordPtr<TXFRecord>> xfs = XFsOfOneChainValue(counts[k]);
    std::vector<TRecordPtr<TXFRecord>> probesFor = XFsOfOneChainValue(counts[k]);
    TXFRecordList list;
    for (auto& xf : xfs) list.Add(std::move(xf));
    probes[k] = list.IndexProbes();
    // Every XF is still found, at its own position.
    for (int32_t i = 0; i < counts[k]; i += 97) {
      int32_t position = -1;
      ASSERT_TRUE(list.FindXF(*probesFor[static_cast<size_t>(i)], position));
      EXPECT_EQ(position, i);
    }
  }
  // Two tables (the index and the hash counts), each about one probe an XF.
  EXPECT_LE(probes[0], 8u * counts[0]);
  EXPECT_LE(probes[1], 5 * probes[0]) << probes[0] << " then " << probes[1];
}

// Codes that share one value of the standard library's string hash (its
// blocks of 8 bytes can be chosen two ways each, found here by inverting its
// mixing), as a hostile workbook writes them.
std::vector<std::u16string> CodesOfOneStdHash(size_t count, int pairs) {
  constexpr uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
  auto shiftMix = [](uint64_t v) { return v ^ (v >> 47); };
  uint64_t inverse = kMul;
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMul * inverse;
  auto f = [&](uint64_t k) { return shiftMix(k * kMul) * kMul; };
  auto fInverse = [&](uint64_t y) { return shiftMix(y * inverse) * inverse; };
  auto block = [](std::u16string_view four) {
    uint64_t k = 0;
    for (size_t i = 0; i < 4; ++i) k |= static_cast<uint64_t>(four[i]) << (16 * i);
    return k;
  };
  auto usable = [](uint64_t k) {
    for (size_t i = 0; i < 4; ++i) {
      const auto u = static_cast<uint16_t>(k >> (16 * i));
      if (u < 0x20 || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) return false;
    }
    return true;
  };
  uint64_t h = uint64_t{0xc70f6907} ^ (static_cast<uint64_t>(pairs) * 16 * kMul);
  std::vector<std::u16string> second;
  const uint64_t k1 = block(u"ABCD"), k2 = block(u"EFGH");
  for (int p = 0; p < pairs; ++p) {
    const uint64_t target = ((h ^ f(k1)) * kMul) ^ f(k2);
    for (uint64_t n = 0;; ++n) {
      std::u16string alt = {u'a', static_cast<char16_t>(u'a' + (n / 676) % 26), static_cast<char16_t>(u'a' + (n / 26) % 26),
                            static_cast<char16_t>(u'A' + n % 26)};
      const uint64_t k2b = fInverse(target ^ ((h ^ f(block(alt))) * kMul));
      if (!usable(k2b)) continue;
      for (size_t i = 0; i < 4; ++i) alt += static_cast<char16_t>(k2b >> (16 * i));
      second.push_back(alt);
      break;
    }
    h = ((h ^ f(k1)) * kMul ^ f(k2)) * kMul;
  }
  std::vector<std::u16string> codes;
  for (size_t i = 0; i < count; ++i) {
    std::u16string code;
    for (int p = 0; p < pairs; ++p) code += (i >> p) & 1 ? second[static_cast<size_t>(p)] : std::u16string(u"ABCDEFGH");
    codes.push_back(std::move(code));
  }
  return codes;
}

TEST(HashIndexWork, FormatCodeIndexStaysLinearOnCodesOfOneStdHash) {
  const std::vector<std::u16string> codes = CodesOfOneStdHash(8000, 13);
  const size_t h = std::hash<std::u16string_view>()(codes[0]);
  for (const std::u16string& c : codes) ASSERT_EQ(std::hash<std::u16string_view>()(c), h);
  uint64_t probes[2] = {};
  const size_t counts[2] = {2000, 8000};
  for (int k = 0; k < 2; ++k) {
    TFormatRecordList list;
    for (size_t i = 0; i < counts[k]; ++i)
      list.AddFormat(TRecordPtr<TFormatRecord>(new TFormatRecord(static_cast<int32_t>(164 + i), codes[i])));
    probes[k] = list.IndexProbes();
    for (size_t i = 0; i < counts[k]; i += 101) EXPECT_EQ(list.FindOrAddFormat(codes[i]), static_cast<int32_t>(164 + i));
  }
  EXPECT_LE(probes[0], 4u * counts[0]);
  EXPECT_LE(probes[1], 5 * probes[0]) << probes[0] << " then " << probes[1];
}

// Values equal by their lists' rule hash alike (-0 tint as 0), and values
// that differ in any one compared field are told apart by the index.
TEST(HashIndexWork, FormatValueHashesFollowEquality) {
  TExcelColor a = TExcelColor::FromTheme(3, 0.0), b = TExcelColor::FromTheme(3, -0.0);
  ASSERT_TRUE(a == b);
  EXPECT_EQ(HashOf(a), HashOf(b));
  TFontList fonts;
  TFontRecord font;
  for (uint8_t charSet = 0; charSet < 200; ++charSet) {
    font.Font.CharSet = charSet;
    EXPECT_EQ(fonts.FindOrAdd(font), charSet);
  }
  font.Font.CharSet = 17;
  EXPECT_EQ(fonts.Find(font), 17);
  TFillList fills;
  TSheetFillPattern fill;
  fill.Pattern = kFillGradient;
  fill.Gradient.emplace();
  for (int i = 0; i < 200; ++i) {
    fill.Gradient->Degree = i;
    EXPECT_EQ(fills.FindOrAdd(fill), i);
  }
  fill.Gradient->Degree = 42;
  EXPECT_EQ(fills.Find(fill), 42);
}

}  // namespace
}  // namespace kestrane
