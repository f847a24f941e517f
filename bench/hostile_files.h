// Small files that make a careless reader spend minutes or gigabytes, built
// from our own content by the tests and by hostile_bench. Each generator
// takes its scale, so tests use small versions and the bench full ones.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::hostile {

// A PDF from its objects (1-based, each "<<...>>" or a stream), with a
// correct cross-reference table.
inline std::string BuildPdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t o : offsets) {
    std::string n = std::to_string(o);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline std::string PdfStream(std::string_view data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) + "\nendstream";
}

// Text lines drawn by one content stream, inside BT ... ET when whole.
inline std::string PdfTextLines(int lines, int width) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    std::string line;
    while (static_cast<int>(line.size()) < width) line += "word" + std::to_string(i) + " ";
    s += "(" + line.substr(0, static_cast<size_t>(width)) + ") Tj T*\n";
  }
  return s;
}
inline constexpr std::string_view kPdfTextStart = "BT /F1 10 Tf 12 TL 40 800 Td\n";
inline std::string PdfTextContent(int lines, int width) {
  return std::string(kPdfTextStart) + PdfTextLines(lines, width) + "ET";
}

// One page, whose page tree claims `claimed` pages.
inline std::string PdfClaimingPages(long long claimed) {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(claimed) + " >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                   "/Resources << /Font << /F1 5 0 R >> >> >>",
                   PdfStream(PdfTextContent(1, 20)),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// One page whose contents name one stream of `lines` x `width` characters
// `repeats` times. Each copy first moves the drawing down by its own height
// (the transformation carries over from stream to stream), so every copy is
// new text rather than an overprint of the last.
inline std::string PdfRepeatingContent(int repeats, int lines, int width) {
  std::string contents = "[";
  for (int i = 0; i < repeats; ++i) contents += "4 0 R ";
  contents += "]";
  const std::string shift = "1 0 0 1 0 -" + std::to_string(lines * 12) + " cm\n";
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + contents +
                       " /Resources << /Font << /F1 5 0 R >> >> >>",
                   PdfStream(shift + PdfTextContent(lines, width)),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The same, with one text object running through all the copies: the
// library gathers a text object whole before it reaches the text device.
inline std::string PdfRepeatingTextObject(int repeats, int lines, int width) {
  std::string contents = "[6 0 R ";
  for (int i = 0; i < repeats; ++i) contents += "4 0 R ";
  contents += "7 0 R]";
  const std::string body = PdfTextLines(lines, width);
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + contents +
                       " /Resources << /Font << /F1 5 0 R >> >> >>",
                   PdfStream(body), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   PdfStream(kPdfTextStart), PdfStream("ET")});
}

// Zip writing: stored or deflated entries, streamed in so a part of
// hundreds of megabytes never exists whole.
class ZipWriter {
 public:
  // An entry of count units between head and tail, deflated; unit(i, out)
  // appends the i-th unit.
  using UnitFn = std::function<void(uint64_t, std::string&)>;
  void Add(std::string_view name, std::string_view head, const UnitFn& unit, uint64_t count, std::string_view tail) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string body;
    uint32_t crc = crc32(0, nullptr, 0);
    uint64_t size = 0;
    auto feed = [&](std::string_view data, int flush) {
      crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
      size += data.size();
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = static_cast<uInt>(data.size());
      char out[1 << 16];
      do {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        deflate(&z, flush);
        body.append(out, sizeof out - z.avail_out);
      } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    std::string block;
    for (uint64_t i = 0; i < count; ++i) {
      unit(i, block);
      if (block.size() >= (1u << 20)) {
        feed(block, Z_NO_FLUSH);
        block.clear();
      }
    }
    feed(block, Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    Put(name, body, crc, size, 8);
  }
  // An entry of `repeat` copies of one unit.
  void Add(std::string_view name, std::string_view head, std::string_view unit, uint64_t repeat, std::string_view tail) {
    Add(name, head, [&](uint64_t, std::string& out) { out.append(unit); }, repeat, tail);
  }
  void AddStored(std::string_view name, std::string_view data) {
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    Put(name, data, crc, data.size(), 0);
  }
  std::string Finish() {
    std::string out = data_;
    const uint32_t at = static_cast<uint32_t>(out.size());
    out += central_;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, count_);
    Put16(out, count_);
    Put32(out, static_cast<uint32_t>(central_.size()));
    Put32(out, at);
    Put16(out, 0);
    return out;
  }

 private:
  static void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  }
  static void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
  }
  void Put(std::string_view name, std::string_view body, uint32_t crc, uint64_t size, uint16_t method) {
    const uint32_t offset = static_cast<uint32_t>(data_.size());
    for (std::string* s : {&data_, &central_}) {
      const bool central = s == &central_;
      Put32(*s, central ? 0x02014b50 : 0x04034b50);
      if (central) Put16(*s, 20);
      Put16(*s, 20);
      Put16(*s, 0x0800);
      Put16(*s, method);
      Put32(*s, 0x00210000);
      Put32(*s, crc);
      Put32(*s, static_cast<uint32_t>(body.size()));
      Put32(*s, static_cast<uint32_t>(size));
      Put16(*s, static_cast<uint32_t>(name.size()));
      Put16(*s, 0);
      if (central) {
        Put16(*s, 0);
        Put16(*s, 0);
        Put16(*s, 0);
        Put32(*s, 0);
        Put32(*s, offset);
      }
      s->append(name);
    }
    data_.append(body);
    ++count_;
  }

  std::string data_, central_;
  uint32_t count_ = 0;
};

// A paragraph of Latin and Chinese words, the unit the big parts repeat.
inline constexpr std::string_view kSentence = "The quick brown fox 敏捷的狐狸 jumps over the lazy dog. ";

// The sentence, with a pseudo-random tag on every `every`-th copy (0: never),
// so that a package deflates about as well as a real document's text.
inline void AppendSentence(uint64_t i, int every, std::string& out) {
  out.append(kSentence);
  if (every > 0 && i % static_cast<uint64_t>(every) == 0) {
    uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    static const char kHex[] = "0123456789abcdef";
    for (int k = 0; k < 8; ++k) out += kHex[(x >> (4 * k)) & 15];
  }
}

// A .pptx whose one slide holds `paragraphs` text paragraphs.
inline std::string PptxWithBigSlide(uint64_t paragraphs, int every = 0) {
  ZipWriter zip;
  zip.Add("ppt/slides/slide1.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:sp><p:txBody>",
          [every](uint64_t i, std::string& out) {
            out += "<a:p><a:r><a:t>";
            AppendSentence(i, every, out);
            out += "</a:t></a:r></a:p>";
          },
          paragraphs, "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>");
  return zip.Finish();
}

// A .docx whose main part holds `paragraphs` paragraphs.
inline std::string DocxWithBigBody(uint64_t paragraphs, int every = 0) {
  ZipWriter zip;
  zip.Add("word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"w\"><w:body>",
          [every](uint64_t i, std::string& out) {
            out += "<w:p><w:r><w:t xml:space=\"preserve\">";
            AppendSentence(i, every, out);
            out += "</w:t></w:r></w:p>";
          },
          paragraphs, "</w:body></w:document>");
  return zip.Finish();
}

// An EPUB of `chapters` chapters of `paragraphs` paragraphs each.
inline std::string EpubWithBigChapters(int chapters, uint64_t paragraphs, int every = 0) {
  ZipWriter zip;
  zip.AddStored("mimetype", "application/epub+zip");
  zip.Add("META-INF/container.xml",
          "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>",
          "", 0, "");
  std::string manifest, spine;
  for (int i = 0; i < chapters; ++i) {
    const std::string id = "c" + std::to_string(i);
    manifest += "<item id=\"" + id + "\" href=\"" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    spine += "<itemref idref=\"" + id + "\"/>";
  }
  zip.Add("OEBPS/content.opf", "<?xml version=\"1.0\"?><package><manifest>" + manifest + "</manifest><spine>" + spine +
          "</spine></package>", "", 0, "");
  for (int c = 0; c < chapters; ++c) {
    zip.Add("OEBPS/c" + std::to_string(c) + ".xhtml", "<html><body>",
            [every, c](uint64_t i, std::string& out) {
              out += "<p>";
              AppendSentence(i + static_cast<uint64_t>(c) * 7919, every, out);
              out += "&amp; more</p>\n";
            },
            paragraphs, "</body></html>");
  }
  return zip.Finish();
}

// An EPUB whose spine names one small chapter `repeats` times.
inline std::string EpubRepeatingChapter(int repeats, uint64_t paragraphs) {
  ZipWriter zip;
  zip.AddStored("mimetype", "application/epub+zip");
  zip.Add("META-INF/container.xml",
          "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"content.opf\"/></rootfiles></container>", "",
          0, "");
  std::string spine;
  for (int i = 0; i < repeats; ++i) spine += "<itemref idref=\"c\"/>";
  zip.Add("content.opf",
          "<?xml version=\"1.0\"?><package><manifest><item id=\"c\" href=\"c.xhtml\" "
          "media-type=\"application/xhtml+xml\"/></manifest><spine>" + spine + "</spine></package>",
          "", 0, "");
  zip.Add("c.xhtml", "<html><body>", std::string("<p>") + std::string(kSentence) + "</p>", paragraphs,
          "</body></html>");
  return zip.Finish();
}

// --- Workbooks ------------------------------------------------------------------

inline constexpr std::string_view kSheetMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kOfficeRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One part of a package: head, `count` units made by unit(i, out), tail.
struct XlsxPart {
  std::string Name;
  std::string Head;
  ZipWriter::UnitFn Unit;
  uint64_t Count = 0;
  std::string Tail;
};

inline XlsxPart FixedPart(std::string name, std::string text) {
  return {std::move(name), std::move(text), [](uint64_t, std::string&) {}, 0, ""};
}

// A workbook of one sheet (xl/worksheets/sheet1.xml) with its shared strings
// and styles parts. The parts given replace the defaults of the same name:
// the workbook part names the sheet "Sheet1", the others are empty.
inline std::string XlsxPackage(const std::vector<XlsxPart>& given) {
  const std::string main(kSheetMain), rel(kOfficeRel);
  std::vector<XlsxPart> parts = {
      FixedPart("[Content_Types].xml",
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"),
      FixedPart("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                               "</Relationships>"),
      FixedPart("xl/_rels/workbook.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rS\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                "<Relationship Id=\"rT\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/></Relationships>"),
      FixedPart("xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                       "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
      FixedPart("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>"),
      FixedPart("xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\"/>"),
      FixedPart("xl/styles.xml", "<styleSheet xmlns=\"" + main + "\"/>"),
  };
  for (const XlsxPart& g : given) {
    auto same = std::find_if(parts.begin(), parts.end(), [&](const XlsxPart& p) { return p.Name == g.Name; });
    if (same != parts.end()) *same = g;
    else parts.push_back(g);
  }
  ZipWriter zip;
  for (const XlsxPart& p : parts) zip.Add(p.Name, p.Head, p.Unit, p.Count, p.Tail);
  return zip.Finish();
}

// The sheet part with its sheetData's content: head, units, tail.
inline XlsxPart SheetDataPart(std::string head, ZipWriter::UnitFn unit, uint64_t count, std::string tail) {
  return {"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"" + std::string(kSheetMain) + "\"><sheetData>" + head, std::move(unit), count,
          tail + "</sheetData></worksheet>"};
}

inline ZipWriter::UnitFn Repeat(std::string unit) {
  return [unit = std::move(unit)](uint64_t, std::string& out) { out += unit; };
}

// An array (or data-table) formula in A1 over the range ref ("A1:XFD64").
inline std::string XlsxFormulaBlock(bool dataTable, const std::string& ref) {
  const std::string f = dataTable ? "<f t=\"dataTable\" ref=\"" + ref + "\" dt2D=\"0\" dtr=\"0\" r1=\"A1\"/>"
                                  : "<f t=\"array\" ref=\"" + ref + "\">1+1</f>";
  return XlsxPackage({SheetDataPart("<row r=\"1\"><c r=\"A1\">" + f + "<v>2</v></c></row>", Repeat(""), 0, "")});
}

// `count` identical entries in cellXfs (style false: cellStyleXfs).
inline std::string XlsxManyXfs(uint64_t count, bool cellXfs = true) {
  const std::string list = cellXfs ? "cellXfs" : "cellStyleXfs";
  return XlsxPackage({{"xl/styles.xml", "<styleSheet xmlns=\"" + std::string(kSheetMain) + "\"><" + list + ">",
                       Repeat("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"), count,
                       "</" + list + "></styleSheet>"}});
}

// `count` number formats of one code under ids of their own.
inline std::string XlsxManyNumFmts(uint64_t count) {
  return XlsxPackage({{"xl/styles.xml", "<styleSheet xmlns=\"" + std::string(kSheetMain) + "\"><numFmts>",
                       [](uint64_t i, std::string& out) {
                         out += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"0.00\"/>";
                       },
                       count, "</numFmts></styleSheet>"}});
}

// `count` shared strings, empty (<si/>) or each its own; the first `shown`
// of them are the cells of column A.
inline std::string XlsxManySharedStrings(uint64_t count, bool unique, uint64_t shown = 0) {
  ZipWriter::UnitFn unit = unique ? ZipWriter::UnitFn([](uint64_t i, std::string& out) {
    out += "<si><t>s";
    out += std::to_string(i);
    out += "</t></si>";
  })
                                  : Repeat("<si/>");
  std::vector<XlsxPart> parts = {
      {"xl/sharedStrings.xml", "<sst xmlns=\"" + std::string(kSheetMain) + "\">", unit, count, "</sst>"}};
  if (shown > 0)
    parts.push_back(SheetDataPart("",
                                  [](uint64_t i, std::string& out) {
                                    const std::string r = std::to_string(i + 1);
                                    out += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + std::to_string(i) +
                                           "</v></c></row>";
                                  },
                                  shown, ""));
  return XlsxPackage(parts);
}

// A shared formula in A1 and `count` followers below it, one a row, each
// giving 1 (ownResults: the row's number).
inline std::string XlsxSharedFormulaFollowers(uint64_t count, bool ownResults = false) {
  return XlsxPackage({SheetDataPart(
      "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A" + std::to_string(count + 1) + "\" si=\"0\">B1+1</f><v>1</v></c></row>",
      [ownResults](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 2);
        out += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><f t=\"shared\" si=\"0\"/><v>" + (ownResults ? r : "1") +
               "</v></c></row>";
      },
      count, "")});
}

// Excel's fill-down: `columns` columns of shared formulas over `rows` rows,
// the cached results of column k repeating in runs of `run` rows
// (k * (row / run) + 1). twin: the same sheet with each formula cell a
// plain number showing the same text.
inline std::string XlsxFillDown(uint64_t rows, int columns, uint64_t run, bool twin) {
  return XlsxPackage({SheetDataPart(
      "",
      [rows, columns, run, twin](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        out += "<row r=\"" + r + "\">";
        for (int k = 1; k <= columns; ++k) {
          const std::string column(1, static_cast<char>('A' + k - 1));
          out += "<c r=\"" + column + r + "\">";
          if (!twin && i == 0) {
            out += "<f t=\"shared\" ref=\"" + column + "1:" + column + std::to_string(rows) + "\" si=\"" +
                   std::to_string(k - 1) + "\">$Z$1*" + std::to_string(k) + "+1</f>";
          } else if (!twin) {
            out += "<f t=\"shared\" si=\"" + std::to_string(k - 1) + "\"/>";
          }
          out += "<v>" + std::to_string(static_cast<uint64_t>(k) * (i / run) + 1) + "</v></c>";
        }
        out += "</row>";
      },
      rows, "")});
}

// Formulas whose results are texts (t="str", as XlsxWriter writes them):
// each row `columns` of them. twin: the same texts as inline strings.
inline std::string XlsxTextResults(uint64_t rows, int columns, bool twin) {
  return XlsxPackage({SheetDataPart(
      "",
      [columns, twin](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        out += "<row r=\"" + r + "\">";
        for (int k = 1; k <= columns; ++k) {
          const std::string column(1, static_cast<char>('A' + k - 1));
          const std::string text = "grade " + std::to_string(i % 7) + " band " + std::to_string(k);
          if (twin) {
            out += "<c r=\"" + column + r + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
          } else {
            out += "<c r=\"" + column + r + "\" t=\"str\"><f>IF(Z" + r + "&gt;0,\"" + text + "\",\"none\")</f><v>" +
                   text + "</v></c>";
          }
        }
        out += "</row>";
      },
      rows, "")});
}

// Ordinary formula sheets as office programs write them: rows of a number
// in A and nine formulas of it (A1*2+1 to A1*10+1), each cell its own
// formula text. How each formula gives its result: none (an empty <v>, as
// openpyxl writes them), its value (as a spreadsheet program saves them),
// or no <v> at all; Values is the value twin of Cached (each formula cell a
// plain number showing the same text).
enum class FormulaResults { EmptyV, Cached, NoV, Values };
inline std::string XlsxFormulaRows(uint64_t rows, FormulaResults results) {
  return XlsxPackage({SheetDataPart(
      "",
      [results](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        out += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"n\"><v>" + r + "</v></c>";
        for (int k = 2; k <= 10; ++k) {
          const std::string column(1, static_cast<char>('A' + k - 1));
          out += "<c r=\"" + column + r + "\">";
          if (results != FormulaResults::Values) out += "<f>A" + r + "*" + std::to_string(k) + "+1</f>";
          if (results == FormulaResults::EmptyV) out += "<v></v>";
          if (results == FormulaResults::Cached || results == FormulaResults::Values)
            out += "<v>" + std::to_string((i + 1) * k + 1) + "</v>";
          out += "</c>";
        }
        out += "</row>";
      },
      rows, "")});
}

// Array and shared formulas as writers lay them out: rows of a number in A
// and ten formula cells B to K, each showing (row * k + 1) with results
// cached, except where said.
// - DynamicArray: each cell a one-cell dynamic array (cm="1", ref="B2"), as
//   Excel 365 writes them.
// - OneCellArray: each cell a one-cell array over "B2:B2", as LibreOffice
//   writes them.
// - SpilledRow: B holds a dynamic array spilled over B:K of its row, the
//   other nine cells values only.
// - SpilledColumns: each column one block spilled from row 1 over every row.
// - DataTable: B holds a data table over B:K of its row, the rest values.
// - GroupPerRow: one shared group a row (ref B:K, a new si each row).
// - OwnMasters: every formula cell a shared master of its own, no results.
// twin: the same sheet with each formula cell a value cell showing the
// same text (OwnMasters: an empty cell).
enum class ArrayShape { DynamicArray, OneCellArray, SpilledRow, SpilledColumns, DataTable, GroupPerRow, OwnMasters };
inline std::string XlsxArrayFormulas(uint64_t rows, ArrayShape shape, bool twin) {
  return XlsxPackage({SheetDataPart(
      "",
      [rows, shape, twin](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        out += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c>";
        for (int k = 1; k <= 10; ++k) {
          const std::string column(1, static_cast<char>('A' + k));
          const std::string at = column + r;
          const std::string value = "<v>" + std::to_string((i + 1) * static_cast<uint64_t>(k) + 1) + "</v>";
          std::string f;
          switch (shape) {
            case ArrayShape::DynamicArray:
              f = "<f t=\"array\" ref=\"" + at + "\">LEN(A" + r + ":A" + r + ")*0+A" + r + "*" + std::to_string(k) +
                  "+1</f>";
              break;
            case ArrayShape::OneCellArray:
              f = "<f t=\"array\" ref=\"" + at + ":" + at + "\" aca=\"false\">A" + r + "*" + std::to_string(k) +
                  "+1</f>";
              break;
            case ArrayShape::SpilledRow:
              if (k == 1) f = "<f t=\"array\" ref=\"B" + r + ":K" + r + "\">SEQUENCE(1,10,A" + r + ",1)</f>";
              break;
            case ArrayShape::SpilledColumns:
              if (i == 0)
                f = "<f t=\"array\" ref=\"" + at + ":" + column + std::to_string(rows) + "\">SEQUENCE(" +
                    std::to_string(rows) + ")*" + std::to_string(k) + "+1</f>";
              break;
            case ArrayShape::DataTable:
              if (k == 1) f = "<f t=\"dataTable\" ref=\"B" + r + ":K" + r + "\" dt2D=\"0\" dtr=\"1\" r1=\"A1\"/>";
              break;
            case ArrayShape::GroupPerRow:
              f = k == 1 ? "<f t=\"shared\" ref=\"B" + r + ":K" + r + "\" si=\"" + std::to_string(i) + "\">A" + r +
                               "*2+1</f>"
                         : "<f t=\"shared\" si=\"" + std::to_string(i) + "\"/>";
              break;
            case ArrayShape::OwnMasters:
              f = "<f t=\"shared\" ref=\"" + at + "\" si=\"" + std::to_string(i * 10 + static_cast<uint64_t>(k) - 1) +
                  "\">A" + r + "*" + std::to_string(k) + "</f>";
              break;
          }
          if (shape == ArrayShape::OwnMasters) {
            out += "<c r=\"" + at + "\"" + (twin ? "/>" : ">" + f + "</c>");
            continue;
          }
          const char* attributes = shape == ArrayShape::DynamicArray && !twin ? " cm=\"1\"" : "";
          out += "<c r=\"" + at + "\"" + attributes + ">" + (twin ? "" : f) + value + "</c>";
        }
        out += "</row>";
      },
      rows, "")});
}

// `count` rows of one cell each, a one-cell array formula whose text result
// is `units` characters of its own, beside a stored part of `padBytes`
// bytes that no deflate shrinks, which lifts the package's inflation cap.
// twin: each cell the same text as an inline string.
inline std::string XlsxLongTextArrays(uint64_t count, uint64_t units, uint64_t padBytes, bool twin) {
  std::string pad(padBytes, '\0');
  uint64_t state = 88172645463325252ull;
  for (char& c : pad) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
  XlsxPart sheet = SheetDataPart(
      "",
      [units, twin](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        std::string text = std::to_string(1000000 + i);
        text.resize(units, 'a');
        out += twin ? "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>"
                    : "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"str\"><f t=\"array\" ref=\"A" + r + "\">REPT(\"a\"," +
                          std::to_string(units) + ")</f><v>" + text + "</v></c></row>";
      },
      count, "");
  return XlsxPackage({sheet, {"xl/media/pad.bin", pad, [](uint64_t, std::string&) {}, 0, ""}});
}

// One token of `units` characters: the sheet's name, a number's <v>, a
// CDATA section or an attribute value.
enum class LongToken { SheetName, Value, CData, Attribute };
inline std::string XlsxLongToken(LongToken kind, uint64_t units) {
  const std::string main(kSheetMain), rel(kOfficeRel);
  switch (kind) {
    case LongToken::SheetName:
      return XlsxPackage({{"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><sheets><sheet name=\"",
                           Repeat("a"), units, "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"}});
    case LongToken::Value:
      return XlsxPackage({SheetDataPart("<row r=\"1\"><c r=\"A1\"><v>", Repeat("1"), units, "</v></c></row>")});
    case LongToken::CData:
      return XlsxPackage({SheetDataPart("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[", Repeat("a"), units,
                                        "]]></t></is></c></row>")});
    case LongToken::Attribute:
      return XlsxPackage({SheetDataPart("<row r=\"1\"><c r=\"A1\" x=\"", Repeat("a"), units, "\"><v>0</v></c></row>")});
  }
  return {};
}

// One row element with `count` attributes of its own names.
inline std::string XlsxManyAttributes(uint64_t count) {
  return XlsxPackage({SheetDataPart("<row r=\"1\"",
                                    [](uint64_t i, std::string& out) {
                                      out += " a";
                                      out += std::to_string(i);
                                      out += "=\"1\"";
                                    },
                                    count, "><c r=\"A1\"><v>1</v></c></row>")});
}

// --- Long shared and inline strings ----------------------------------------------

// One shared string of `runs` <r> runs of `runUnits` characters each (each
// run a token of its own, their sum past any budget), shown by cell A1.
inline std::string XlsxSharedStringOfRuns(uint64_t runs, uint64_t runUnits) {
  const std::string run = "<r><t>" + std::string(runUnits, 'a') + "</t></r>";
  return XlsxPackage({{"xl/sharedStrings.xml", "<sst xmlns=\"" + std::string(kSheetMain) + "\"><si>", Repeat(run), runs,
                       "</si></sst>"},
                      SheetDataPart("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", Repeat(""), 0, "")});
}

// One text of `units` characters: an inline string of cell A1 (<is><t>), or
// the one shared string, shown by A1.
inline std::string XlsxLongString(bool shared, uint64_t units) {
  if (!shared)
    return XlsxPackage({SheetDataPart("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", Repeat("a"), units,
                                      "</t></is></c></row>")});
  return XlsxPackage({{"xl/sharedStrings.xml", "<sst xmlns=\"" + std::string(kSheetMain) + "\"><si><t>", Repeat("a"),
                       units, "</t></si></sst>"},
                      SheetDataPart("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", Repeat(""), 0, "")});
}

// A workbook whose first text is `units` repetitions of `unit` (UTF-8: "汉"
// makes a cell's longest Chinese text at 32,767), then a short one: shared
// strings as XlsxWriter and openpyxl write them, or each cell's own
// (XlsxWriter's constant_memory mode).
inline std::string XlsxLongFirstText(bool shared, uint64_t units, const std::string& unit = "\xE6\xB1\x89") {
  if (!shared)
    return XlsxPackage({SheetDataPart("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", Repeat(unit), units,
                                      "</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>short"
                                      "</t></is></c></row>")});
  return XlsxPackage({{"xl/sharedStrings.xml",
                       "<sst xmlns=\"" + std::string(kSheetMain) + "\" count=\"2\" uniqueCount=\"2\"><si><t>",
                       Repeat(unit), units, "</t></si><si><t>short</t></si></sst>"},
                      SheetDataPart("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                                    "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>",
                                    Repeat(""), 0, "")});
}

// A shared-strings part of `count` roots, each an <sst> declaring one item
// and holding it; a cell shows the last.
inline std::string XlsxSharedStringRoots(uint64_t count) {
  return XlsxPackage({{"xl/sharedStrings.xml", "",
                       [](uint64_t i, std::string& out) {
                         out += "<sst xmlns=\"" + std::string(kSheetMain) + "\" uniqueCount=\"1\"><si><t>a" +
                                std::to_string(i) + "</t></si></sst>";
                       },
                       count, ""},
                      SheetDataPart("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + std::to_string(count - 1) +
                                        "</v></c></row>",
                                    Repeat(""), 0, "")});
}

// --- One string shown by many cells ------------------------------------------------

inline std::string XlsxColumnName(uint64_t c) {
  std::string s;
  for (uint64_t n = c + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

// One shared string of `units` characters shown by `shown` cells, `perRow`
// a row, then `blankRows` rows of one blank styled cell each. Not shared:
// each cell holds the string inline.
inline std::string XlsxOneStringShown(uint64_t units, uint64_t shown, uint64_t perRow, uint64_t blankRows = 0,
                                      bool shared = true) {
  const uint64_t stringRows = (shown + perRow - 1) / perRow;
  const std::string main(kSheetMain);
  const std::string value = shared ? "\" t=\"s\"><v>0</v></c>"
                                   : "\" t=\"inlineStr\"><is><t>" + std::string(units, 'a') + "</t></is></c>";
  return XlsxPackage(
      {{"xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\"><si><t>", Repeat("a"), shared ? units : 0,
        "</t></si></sst>"},
       FixedPart("xl/styles.xml", "<styleSheet xmlns=\"" + main +
                                      "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"0\" "
                                      "applyProtection=\"1\"/></cellXfs></styleSheet>"),
       SheetDataPart("",
                     [=](uint64_t i, std::string& out) {
                       const std::string r = std::to_string(i + 1);
                       out += "<row r=\"" + r + "\">";
                       if (i < stringRows) {
                         const uint64_t cells = std::min(perRow, shown - i * perRow);
                         for (uint64_t c = 0; c < cells; ++c)
                           out += "<c r=\"" + XlsxColumnName(c) + r + value;
                       } else {
                         out += "<c r=\"A" + r + "\" s=\"1\"/>";
                       }
                       out += "</row>";
                     },
                     stringRows + blankRows, "")});
}

// The same with one cell a row and as many rows of the string as leave the
// text between shortOf and shortOf + units + 3 units short of the text
// budget that textLimit gives the file's size: from there each blank row
// adds a line end, close to the budget.
inline std::string XlsxTextNearBudget(uint64_t units, uint64_t blankRows, uint64_t shortOf,
                                      const std::function<uint64_t(uint64_t)>& textLimit) {
  // "[Sheet1]", then CR LF, the string and "|" a row.
  constexpr uint64_t kTitle = 8;
  uint64_t rows = 1;
  std::string file;
  for (int round = 0; round < 8; ++round) {
    file = XlsxOneStringShown(units, rows, 1, blankRows);
    const uint64_t limit = textLimit(file.size());
    const uint64_t fit = limit > kTitle + shortOf ? (limit - kTitle - shortOf) / (units + 3) : 0;
    if (fit == rows || fit == 0) break;
    rows = fit;
  }
  return file;
}

// A sheet of `rows` empty rows as a spreadsheet program writes them when a
// whole column is styled: a row element with its height and style, no cell.
inline std::string XlsxEmptyRows(uint64_t rows) {
  const std::string main(kSheetMain);
  return XlsxPackage(
      {FixedPart("xl/styles.xml", "<styleSheet xmlns=\"" + main +
                                      "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"0\" "
                                      "applyProtection=\"1\"/></cellXfs></styleSheet>"),
       SheetDataPart("",
                     [](uint64_t i, std::string& out) {
                       out += "<row r=\"" + std::to_string(i + 1) +
                              "\" s=\"1\" customFormat=\"1\" ht=\"12.8\" customHeight=\"1\"></row>";
                     },
                     rows, "")});
}

// `cells` numbers, `perRow` a row, all under one number format (an empty
// code: General); value(i) gives the i-th.
inline std::string XlsxNumbersInFormat(const std::string& code, uint64_t cells, uint64_t perRow,
                                       const std::function<double(uint64_t)>& value) {
  const std::string main(kSheetMain);
  const std::string style = code.empty() ? "" : " s=\"1\"";
  return XlsxPackage(
      {FixedPart("xl/styles.xml", "<styleSheet xmlns=\"" + main + "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                                  "formatCode=\"" + code + "\"/></numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/>"
                                  "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>"),
       SheetDataPart("",
                     [=](uint64_t i, std::string& out) {
                       const std::string r = std::to_string(i + 1);
                       out += "<row r=\"" + r + "\">";
                       for (uint64_t c = 0; c < perRow && i * perRow + c < cells; ++c) {
                         char v[32];
                         std::snprintf(v, sizeof v, "%.17g", value(i * perRow + c));
                         out += "<c r=\"" + XlsxColumnName(c) + r + "\"" + style + "><v>" + v + "</v></c>";
                       }
                       out += "</row>";
                     },
                     (cells + perRow - 1) / perRow, "")});
}

// Rows of a number in A and ten distinct short texts "row-column" in B to K
// (3 to 9 characters), as XlsxWriter writes them: in the shared-string table
// (each its own item, in the order the cells show them), or inline
// (t="inlineStr", as its constant-memory mode and other streaming writers
// do). textCells false: the numbers alone, beside the same table.
inline std::string XlsxDistinctTexts(uint64_t rows, bool inlineStrings, bool textCells = true) {
  constexpr int kTexts = 10;
  auto text = [](uint64_t row, int k) { return std::to_string(row) + "-" + std::to_string(k); };
  std::vector<XlsxPart> parts = {SheetDataPart(
      "",
      [=](uint64_t i, std::string& out) {
        const std::string r = std::to_string(i + 1);
        out += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(i) + "</v></c>";
        for (int k = 0; k < (textCells ? kTexts : 0); ++k) {
          const std::string ref = XlsxColumnName(static_cast<uint64_t>(k) + 1) + r;
          if (inlineStrings)
            out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text(i, k) + "</t></is></c>";
          else
            out += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(i * kTexts + static_cast<uint64_t>(k)) + "</v></c>";
        }
        out += "</row>";
      },
      rows, "")};
  if (!inlineStrings) {
    const std::string count = std::to_string(rows * kTexts);
    parts.push_back({"xl/sharedStrings.xml",
                     "<sst xmlns=\"" + std::string(kSheetMain) + "\" count=\"" + count + "\" uniqueCount=\"" + count + "\">",
                     [=](uint64_t i, std::string& out) { out += "<si><t>" + text(i / kTexts, static_cast<int>(i % kTexts)) + "</t></si>"; },
                     rows * kTexts, "</sst>"});
  }
  return XlsxPackage(parts);
}

}  // namespace kestrane::hostile
