// Packages whose directory lists tens of thousands of entries. The zip
// library reads the whole directory before any part, so a cancel has to be
// seen within those reads: a row passed in the preview must not go on
// reading a directory for seconds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cancel_test_util.h"
#include "extract/getters.h"
#include "zip_test_util.h"

namespace kestrane {
namespace {

using ziptest::Entry;

// Stored empty entries with long names: about 9 MB of directory.
std::string WithFiller(std::vector<Entry> parts) {
  // Each name is "filler/" (7 chars), the 100 pads and 1 to 5 digits, so 108 to 112 bytes long
  // across 60000 entries.
  const std::string pad(100, 'p');
  // The parts passed in stay at the front of the list and the fillers follow them, so the getter
  // still has to read every directory entry.
  for (int i = 0; i < 60000; ++i) parts.emplace_back("filler/" + pad + std::to_string(i), "", false);
  return ziptest::BuildZip(parts);
}

// A minimal workbook whose parts link up in order: the root relationships name xl/workbook.xml,
// the workbook's relationship rId1 names worksheets/sheet1.xml, and sheet "S" points to rId1.
std::string WorkbookPackage() {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  return WithFiller({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
      {"_rels/.rels", rels + "<Relationship Id=\"rId1\" Type=\"" + rel +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/_rels/workbook.xml.rels",
       rels + "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                              rel + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">"
       "<c r=\"A1\" t=\"inlineStr\"><is><t>cell text</t></is></c></row></sheetData></worksheet>"},
  });
}

// Each package type runs through the same cancel check, so every getter is held to the same stop
// time on a huge directory.
TEST(ManyEntryPackages, ACancelIsSeenWhileTheDirectoryIsRead) {
  using GetterFn = std::function<TextStatus(const std::u16string&, std::u16string&, std::u16string&,
                                            const CancelToken&)>;
  // Pairs the written file's name with its bytes and the getter that reads that type.
  struct Case {
    const char* name;
    std::string bytes;
    GetterFn get;
  };
  const std::vector<Case> cases = {
      {"t.docx",
       WithFiller({{"[Content_Types].xml", "<Types/>"},
                   {"word/document.xml", "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>text</w:t></w:r></w:p>"
                                         "</w:body></w:document>"}}),
       GetDocxFileText},
      {"t.pptx",
       WithFiller({{"ppt/slides/slide1.xml",
                    "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree><p:sp>"
                    "<p:txBody><a:p><a:r><a:t>slide</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>"}}),
       GetPptxFileText},
      {"t.epub",
       WithFiller({Entry("mimetype", "application/epub+zip", false),
                   {"META-INF/container.xml",
                    "<container><rootfiles><rootfile full-path=\"c.opf\"/></rootfiles></container>"},
                   {"c.opf",
                    "<package><manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/>"
                    "</manifest><spine><itemref idref=\"c\"/></spine></package>"},
                   {"c.xhtml", "<html><body><p>chapter</p></body></html>"}}),
       GetEpubFileText},
      {"t.xlsx", WorkbookPackage(), GetXlsFileText},
  };
  // Scratch holds the written files for the whole loop.
  ziptest::Scratch dir;
  for (const Case& c : cases) {
    // Labels any failure with the case's file name.
    SCOPED_TRACE(c.name);
    const std::u16string path = dir.Write(c.name, c.bytes);
    // The lambda binds the path, so the helper can call any getter through its own three-argument
    // shape. The last argument is 8 << 20 = 8,388,608 bytes.
    canceltest::ExpectStopsSoonAfterACancel(
        [&](std::u16string& text, std::u16string& message, const CancelToken& cancel) {
          return c.get(path, text, message, cancel);
        },
        size_t{8} << 20);
  }
}

}  // namespace
}  // namespace kestrane
