// Hostile number formats for hostile_bench: workbooks of many distinct long
// format codes, one cell each, and codes chosen to collide under the
// standard library's string hash (found here, offline, in milliseconds).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/hostile_files.h"
#include "biff_writer.h"
#include "platform/text.h"

namespace kestrane::hostile {

enum class CodeKind {
  Escapes,  // "<i>" then "\-" to the length: literal text only, no digit
  Quoted,   // 0.00 "code <i> abc..." : a number and a long quoted text
  Hints,    // "<i>"#,##0.00 then "_)" to the length: layout hints
  Unshown,  // 0;"<i> abc..." : a whole number, the long text in the negative section
};

inline std::u16string HostileCode(CodeKind kind, uint64_t i, size_t length) {
  const std::string id = std::to_string(i);
  std::u16string code;
  switch (kind) {
    case CodeKind::Escapes:
      code = u"\"" + std::u16string(id.begin(), id.end()) + u"\"";
      while (code.size() + 2 <= length) code += u"\\-";
      break;
    case CodeKind::Quoted:
      code = u"0.00 \"code " + std::u16string(id.begin(), id.end()) + u" ";
      for (size_t k = 0; code.size() + 1 < length; ++k) code += static_cast<char16_t>(u'a' + k % 26);
      code += u'"';
      break;
    case CodeKind::Unshown:
      code = u"0;\"" + std::u16string(id.begin(), id.end()) + u" ";
      for (size_t k = 0; code.size() + 1 < length; ++k) code += static_cast<char16_t>(u'a' + k % 26);
      code += u'"';
      break;
    case CodeKind::Hints:
      code = u"\"" + std::u16string(id.begin(), id.end()) + u"\"#,##0.00";
      while (code.size() + 2 <= length) code += u"_)";
      break;
  }
  while (code.size() < length) code += u'-';
  return code;
}

// An .xls of `count` FORMAT records made by code(i), each with its XF and
// one number cell (rows 1..count of column A).
inline std::string XlsOfCodes(uint64_t count, const std::function<std::u16string(uint64_t)>& code) {
  using namespace testing;
  std::vector<std::pair<uint16_t, std::u16string>> formats;
  std::vector<uint16_t> xfs = {0};
  std::string cells;
  for (uint64_t i = 0; i < count; ++i) {
    formats.emplace_back(static_cast<uint16_t>(164 + i), code(i));
    xfs.push_back(static_cast<uint16_t>(164 + i));
    cells += Number(static_cast<uint16_t>(i), 0, static_cast<uint16_t>(16 + i), 1234.5 + static_cast<double>(i));
  }
  return XlsFile(BuildWorkbook(StandardGlobals(xfs, formats), {{u"Data", cells}}));
}

inline void AppendXmlAttribute(std::u16string_view text, std::string& out) {
  for (const char c : U16ToUtf8(text)) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      default: out += c;
    }
  }
}

// An .xlsx of `count` <numFmt> made by code(i); with cells (cells each),
// each has its <xf> and that many number cells in column A (one code's
// after another, or with inTurn each code's first, then each code's
// second...), else the sheet holds one plain cell.
inline std::string XlsxOfCodes(uint64_t count, const std::function<std::u16string(uint64_t)>& code, uint64_t cells,
                               bool inTurn = false) {
  const std::string main(kSheetMain);
  XlsxPart styles{"xl/styles.xml", "<styleSheet xmlns=\"" + main + "\"><numFmts count=\"" + std::to_string(count) + "\">",
                  [count, code](uint64_t i, std::string& out) {
                    if (i < count) {
                      out += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"";
                      AppendXmlAttribute(code(i), out);
                      out += "\"/>";
                      return;
                    }
                    if (i == count) out += "</numFmts><cellXfs><xf numFmtId=\"0\"/>";
                    else out += "<xf numFmtId=\"" + std::to_string(164 + (i - count - 1)) + "\" applyNumberFormat=\"1\"/>";
                  },
                  cells > 0 ? 2 * count + 1 : count + 1, "</cellXfs></styleSheet>"};
  XlsxPart sheet = SheetDataPart(
      "",
      [count, cells, inTurn](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        const uint64_t xf = (inTurn ? i % count : i / cells) + 1;
        out += "<row r=\"" + r + "\"><c r=\"A" + r + "\" s=\"" + std::to_string(xf) + "\"><v>" +
               std::to_string(1234.5 + static_cast<double>(i)) + "</v></c></row>";
      },
      cells ? count * cells : 0, cells ? "" : "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  return XlsxPackage({styles, sheet});
}

// One code on one XF shown by `cells` number cells (column A), in an .xls.
inline std::string XlsOfOneCode(std::u16string_view code, uint64_t cells, double value) {
  using namespace testing;
  std::string sheet;
  for (uint64_t i = 0; i < cells; ++i) sheet += Number(static_cast<uint16_t>(i), 0, 16, value);
  return XlsFile(BuildWorkbook(StandardGlobals({0, 164}, {{164, std::u16string(code)}}), {{u"Data", sheet}}));
}

// The same in an .xlsx; without refs its rows and cells name no place
// (each follows the last), so a million of them deflate to little.
inline std::string XlsxOfOneCode(std::u16string_view code, uint64_t cells, double value, bool refs = true) {
  std::string styles = "<styleSheet xmlns=\"" + std::string(kSheetMain) + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"";
  AppendXmlAttribute(code, styles);
  styles += "\"/></numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
  const std::string v = std::to_string(value);
  XlsxPart sheet = SheetDataPart(
      "",
      [v, refs](uint64_t i, std::string& out) {
        if (!refs) {
          out += "<row><c s=\"1\"><v>" + v + "</v></c></row>";
          return;
        }
        const std::string r = std::to_string(i + 1);
        out += "<row r=\"" + r + "\"><c r=\"A" + r + "\" s=\"1\"><v>" + v + "</v></c></row>";
      },
      cells, "");
  return XlsxPackage({FixedPart("xl/styles.xml", styles), sheet});
}

// `count` cell <xf> of distinct fonts whose parents (xfId) are chosen so
// that a multiply-xor chain over an XF's fields, as an unkeyed index would
// hash them, gives all one value; `spread` leaves the parents 0 instead.
inline std::string XlsxXfsOfOneChainValue(uint64_t count, bool spread) {
  constexpr uint32_t kPrime = 16777619u;
  uint32_t inverse = kPrime;
  for (int i = 0; i < 5; ++i) inverse *= 2 - kPrime * inverse;
  auto combine = [](uint32_t h, uint32_t v) { return (h ^ v) * kPrime + (h >> 7); };
  // An <xf fontId numFmtId="0"/> of a cell: its fields in the chain's order,
  // the font number as loaded (ids from 4 on skip number 4), the parent last.
  auto unit = [=](uint64_t i, std::string& out) {
    const auto font = static_cast<uint32_t>(i);
    const uint32_t fontIndex = font >= 4 ? font + 1 : font;
    const uint32_t fields[] = {fontIndex, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 | 4 | 8 | 16 | 32 | 64, 0};
    uint32_t h = 2166136261u;
    for (uint32_t f : fields) h = combine(h, f);
    const uint32_t parent = spread ? 0 : ((0x5EED1234u - (h >> 7)) * inverse) ^ h;
    out += "<xf numFmtId=\"0\" fontId=\"" + std::to_string(font) + "\" xfId=\"" +
           std::to_string(static_cast<int32_t>(parent)) + "\"/>";
  };
  return XlsxPackage({{"xl/styles.xml", "<styleSheet xmlns=\"" + std::string(kSheetMain) + "\"><cellXfs>", unit, count,
                       "</cellXfs></styleSheet>"}});
}

// --- one code met by many cells ----------------------------------------------------------
//
// A long literal run (of "/": each position is asked whether a number
// starts there) shared by many XFs of one cell each, or one XF in many
// cells; "General" written over and over; a code whose readings overflow
// its plan's bound.

inline std::u16string RepeatedCode(std::u16string_view unit, size_t times) {
  std::u16string code;
  for (size_t i = 0; i < times; ++i) code += unit;
  return code;
}

// "B1mmyy", dots, "[m]E+": a date, then a "." after it at every unit.
inline std::u16string DotsAfterDate(size_t units) {
  return u"B1mmyy" + std::u16string(units - 11, u'.') + u"[m]E+";
}

// "yy", then unit to the length less one, then "q": runs after a date, and
// a last run no step reads, so the section shows General.
inline std::u16string RunsThenGeneral(std::u16string_view unit, size_t units) {
  std::u16string code = u"yy";
  while (code.size() + unit.size() + 1 <= units) code += unit;
  return code + u"q";
}

// `unused` shared strings of `unusedUnits` units that no cell shows: they
// spend the workbook's table budget first.
inline XlsxPart UnusedStringsPart(uint64_t unused, size_t unusedUnits) {
  const std::string filler(unusedUnits, 'x');
  return XlsxPart{"xl/sharedStrings.xml", "<sst xmlns=\"" + std::string(kSheetMain) + "\">",
                  [filler](uint64_t i, std::string& out) {
                    out += "<si><t>s";
                    out += std::to_string(i);
                    out += filler;
                    out += "</t></si>";
                  },
                  unused, "</sst>"};
}

// An .xls of one FORMAT shared by `xfs` XFs and `cells` number cells in
// column A, cell i with XF i % xfs.
inline std::string XlsOfSharedCode(const std::u16string& code, uint64_t xfs, uint64_t cells) {
  using namespace testing;
  std::vector<uint16_t> formats = {0};
  for (uint64_t i = 0; i < xfs; ++i) formats.push_back(164);
  std::string records;
  for (uint64_t i = 0; i < cells; ++i)
    records += Number(static_cast<uint16_t>(i), 0, static_cast<uint16_t>(16 + i % xfs), 0.25 + static_cast<double>(i));
  return XlsFile(BuildWorkbook(StandardGlobals(formats, {{164, code}}), {{u"Data", records}}));
}

// The same as an .xlsx; `unused` shared strings of `unusedUnits` units
// that no cell shows spend the workbook's table budget first.
inline std::string XlsxOfSharedCode(const std::u16string& code, uint64_t xfs, uint64_t cells, uint64_t unused = 0,
                                    size_t unusedUnits = 0) {
  const std::string main(kSheetMain);
  std::string head = "<styleSheet xmlns=\"" + main + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"";
  AppendXmlAttribute(code, head);
  head += "\"/></numFmts><cellXfs><xf numFmtId=\"0\"/>";
  XlsxPart styles{"xl/styles.xml", head, Repeat("<xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"), xfs,
                  "</cellXfs></styleSheet>"};
  XlsxPart sheet = SheetDataPart(
      "",
      [xfs](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        out += "<row r=\"" + r + "\"><c r=\"A" + r + "\" s=\"" + std::to_string(1 + i % xfs) + "\"><v>" +
               std::to_string(i) + ".25</v></c></row>";
      },
      cells, "");
  XlsxPart strings = UnusedStringsPart(unused, unusedUnits);
  return XlsxPackage({styles, sheet, strings});
}

// --- codes whose reading once grew with the square of their length ---------------------
//
// Look-aheads asked at each token (elapsed brackets, am/pm markers, "h.0"
// runs), a plan at its bound, codes refused in turn past the budget, and
// many short codes each kept with a plan.

// An .xls of `count` distinct codes made by code(i), each on its XF and
// shown by `cells` number cells (column A, one after another).
inline std::string XlsOfCodesInCells(uint64_t count, uint64_t cells, const std::function<std::u16string(uint64_t)>& code) {
  using namespace testing;
  std::vector<std::pair<uint16_t, std::u16string>> formats;
  std::vector<uint16_t> xfs = {0};
  std::string records;
  for (uint64_t i = 0; i < count; ++i) {
    formats.emplace_back(static_cast<uint16_t>(164 + i), code(i));
    xfs.push_back(static_cast<uint16_t>(164 + i));
    for (uint64_t k = 0; k < cells; ++k)
      records += Number(static_cast<uint16_t>(i * cells + k), 0, static_cast<uint16_t>(16 + i),
                        0.25 + static_cast<double>(k) * 7.5);
  }
  return XlsFile(BuildWorkbook(StandardGlobals(xfs, formats), {{u"Data", records}}));
}

// An .xls of `count` distinct codes made by code(i), each on its XF and
// shown by `cells` RK cells in turn: each code's first cell, then each
// one's second, and so on, `cells` to a row (MULRK).
inline std::string XlsOfCodesInTurn(uint64_t count, uint64_t cells,
                                    const std::function<std::u16string(uint64_t)>& code) {
  using namespace testing;
  std::vector<std::pair<uint16_t, std::u16string>> formats;
  std::vector<uint16_t> xfs = {0};
  for (uint64_t i = 0; i < count; ++i) {
    formats.emplace_back(static_cast<uint16_t>(164 + i), code(i));
    xfs.push_back(static_cast<uint16_t>(164 + i));
  }
  std::string records;
  for (uint64_t row = 0; row < count; ++row) {
    std::vector<std::pair<uint16_t, uint32_t>> items;
    for (uint64_t k = 0; k < cells; ++k) {
      const uint64_t at = row * cells + k;
      items.emplace_back(static_cast<uint16_t>(16 + at % count), static_cast<uint32_t>(((at % 1000) << 2) | 2));
    }
    records += MulRk(static_cast<uint16_t>(row), 0, items);
  }
  return XlsFile(BuildWorkbook(StandardGlobals(xfs, formats), {{u"Data", records}}));
}

// Two codes shown in turn by `cells` cells of an .xlsx whose `unused`
// shared strings of `unusedUnits` units spend the table budget first: both
// codes are refused and read afresh, one after the other.
inline std::string XlsxOfCodesInTurn(const std::u16string& a, const std::u16string& b, uint64_t cells,
                                     uint64_t unused, size_t unusedUnits) {
  const std::string main(kSheetMain);
  std::string styles = "<styleSheet xmlns=\"" + main + "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"";
  AppendXmlAttribute(a, styles);
  styles += "\"/><numFmt numFmtId=\"165\" formatCode=\"";
  AppendXmlAttribute(b, styles);
  styles += "\"/></numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"
            "<xf numFmtId=\"165\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
  XlsxPart sheet = SheetDataPart(
      "",
      [](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        out += "<row r=\"" + r + "\"><c r=\"A" + r + "\" s=\"" + std::to_string(1 + i % 2) + "\"><v>" +
               std::to_string(i % 97) + ".75</v></c></row>";
      },
      cells, "");
  XlsxPart strings = UnusedStringsPart(unused, unusedUnits);
  return XlsxPackage({FixedPart("xl/styles.xml", styles), sheet, strings});
}

// --- codes that collide under std::hash<std::u16string_view> ----------------------
//
// libstdc++ hashes the bytes 8 at a time: h = (h ^ f(k)) * m with f(k) =
// mix(k * m) * m, f invertible. Two blocks (k1, k2) and (k1', k2') leave
// the same state when f(k2') = ((h ^ f(k1)) * m) ^ f(k2) ^ ((h ^ f(k1')) * m),
// so each pair of blocks can be chosen two ways and n pairs give 2^n codes
// of one length and one hash: every one lands in the same slot of any table.

namespace collide {
inline constexpr uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
inline uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }
inline uint64_t Inverse(uint64_t a) {
  uint64_t x = a;  // Newton: each step doubles the correct low bits
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
inline uint64_t F(uint64_t k) { return ShiftMix(k * kMul) * kMul; }
inline uint64_t FInverse(uint64_t y) {
  const uint64_t inv = Inverse(kMul);
  return ShiftMix(y * inv) * inv;
}
inline uint64_t Block(std::u16string_view four) {
  uint64_t k = 0;
  for (size_t i = 0; i < 4; ++i) k |= static_cast<uint64_t>(four[i]) << (16 * i);
  return k;
}
inline std::u16string Units(uint64_t k) {
  std::u16string s(4, u'\0');
  for (size_t i = 0; i < 4; ++i) s[i] = static_cast<char16_t>(k >> (16 * i));
  return s;
}
inline bool Usable(uint64_t k) {
  for (size_t i = 0; i < 4; ++i) {
    const auto u = static_cast<uint16_t>(k >> (16 * i));
    if (u < 0x20 || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE || u == '"' || u == '&' || u == '<') return false;
  }
  return true;
}
}  // namespace collide

// `count` (at most 2^pairs) distinct codes of 8 * pairs units, all of one
// std::hash.
inline std::vector<std::u16string> CollidingCodes(uint64_t count, int pairs = 17) {
  using namespace collide;
  const size_t bytes = static_cast<size_t>(pairs) * 16;
  uint64_t h = uint64_t{0xc70f6907} ^ (bytes * kMul);
  std::vector<std::pair<std::u16string, std::u16string>> choices;
  for (int p = 0; p < pairs; ++p) {
    const uint64_t k1 = Block(u"ABCD"), k2 = Block(u"EFGH");
    const uint64_t target = ((h ^ F(k1)) * kMul) ^ F(k2);
    for (uint64_t n = 0;; ++n) {
      std::u16string alt = u"abc";
      alt += static_cast<char16_t>(u'A' + n % 26);
      alt[2] = static_cast<char16_t>(u'a' + (n / 26) % 26);
      alt[1] = static_cast<char16_t>(u'a' + (n / 676) % 26);
      const uint64_t k1b = Block(alt);
      const uint64_t k2b = FInverse(target ^ ((h ^ F(k1b)) * kMul));
      if (!Usable(k2b)) continue;
      choices.push_back({u"ABCDEFGH", alt + Units(k2b)});
      break;
    }
    h = ((h ^ F(k1)) * kMul ^ F(k2)) * kMul;
  }
  std::vector<std::u16string> codes;
  for (uint64_t i = 0; i < count; ++i) {
    std::u16string code;
    for (int p = 0; p < pairs; ++p) code += (i >> p) & 1 ? choices[static_cast<size_t>(p)].second : choices[static_cast<size_t>(p)].first;
    codes.push_back(std::move(code));
  }
  return codes;
}

// --- Shared strings -------------------------------------------------------------

// An .xls whose first shared string is `units` of `c` (U+6C49 makes a cell's
// longest Chinese text at 32,767), then a short one, over CONTINUE records
// as writers split them; a cell shows each.
inline std::string XlsLongFirstText(uint64_t units, char16_t c = u'\u6C49') {
  using namespace testing;
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", LabelSst(0, 0, 15, 0) + LabelSst(1, 0, 15, 1)}},
                               Sst({std::u16string(static_cast<size_t>(units), c), u"short"})));
}

// What each string of XlsStringsWith carries beside its characters.
enum class StringExtra {
  TwoRuns,   // a bold first word: two formatting runs
  Phonetic,  // a phonetic block, as Japanese books carry on every string
};

// An .xls of `count` (at most 65,536) distinct shared strings, each with
// `extra` and shown by a cell of its own row.
inline std::string XlsStringsWith(uint64_t count, StringExtra extra) {
  using namespace testing;
  std::string sst, current = U32Le(static_cast<uint32_t>(count)) + U32Le(static_cast<uint32_t>(count)), cells;
  uint16_t id = 0x00FC;
  for (uint64_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    std::string s;
    if (extra == StringExtra::TwoRuns) {
      const std::string text = "bold word " + n;
      s = U16Le(static_cast<uint16_t>(text.size())) + '\x08' + U16Le(2) + text + U16Le(0) + U16Le(1) + U16Le(4) +
          U16Le(0);
    } else {
      std::u16string text = u"\u6F22\u5B57";
      text.append(n.begin(), n.end());
      std::string chars;
      for (char16_t c : text) chars += U16Le(c);
      s = U16Le(static_cast<uint16_t>(text.size())) + '\x05' + U32Le(18) + chars + U16Le(1) + U16Le(8) + U16Le(0x30) +
          std::string(12, '\0');
    }
    // A string never splits here: a record that would not hold it ends.
    if (current.size() + s.size() > 8224) {
      sst += Record(id, current);
      current.clear();
      id = 0x003C;
    }
    current += s;
    cells += LabelSst(static_cast<uint16_t>(i), 0, 15, static_cast<uint32_t>(i));
  }
  sst += Record(id, current);
  return XlsFile(BuildWorkbook(StandardGlobals(), {{u"Data", cells}}, sst));
}

}  // namespace kestrane::hostile
