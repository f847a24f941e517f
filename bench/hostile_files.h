// Small files that make a careless reader spend minutes or gigabytes, built
// from our own content by the tests and by hostile_bench. Each generator
// takes its scale, so tests use small versions and the bench full ones.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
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

}  // namespace kestrane::hostile
