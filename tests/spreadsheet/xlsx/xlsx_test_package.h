// Spreadsheet packages made by the tests: the parts a workbook needs, each
// replaceable, zipped byte by byte, and the cells a file object then shows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "spreadsheet/model/xls_file.h"
#include "spreadsheet/xlsx/xlsx_format_attempt.h"
#include "tests/extract/zip_test_util.h"
#include "tests/spreadsheet/xlsx/error_text.h"

namespace kestrane::xlsxtest {

// Builds small spreadsheet packages in memory for tests, loads them and reads their cells back as
// text. SheetXml and SstXml produce worksheet and shared-string XML. TestPackage keeps every part
// in a map keyed by its path inside the archive, so a test can replace or add any part before Zip
// packs them. Open reads the archive through the xlsx format attempt only. Cells lists the
// non-empty cells of one sheet as A1-style entries, and LoadError returns the message text of a
// load.
inline const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The before and after strings land as siblings of sheetData inside worksheet, for elements that
// must come before or after it.
inline std::string SheetXml(const std::string& data, const std::string& before = "", const std::string& after = "") {
  return "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><worksheet xmlns='" + kMain + "' xmlns:r='" + kRel +
         "'>" + before + "<sheetData>" + data + "</sheetData>" + after + "</worksheet>";
}

inline std::string SstXml(const std::vector<std::string>& items) {
  // The count attribute stays 1 whatever the number of items.
  std::string s = "<sst xmlns='" + kMain + "' count='1'>";
  for (const auto& i : items) s += "<si>" + i + "</si>";
  return s + "</sst>";
}

// A workbook of sheets named Sheet1.. with the given sheet parts.
struct TestPackage {
  std::map<std::string, std::string> Parts;

  // Sheet i (from 0) becomes part sheet{i+1}.xml with relationship rId{i+1} and name Sheet{i+1};
  // workbookPr goes before the sheets list and workbookExtra after it.
  explicit TestPackage(const std::vector<std::string>& sheets, const std::string& workbookExtra = "",
                       const std::string& workbookPr = "") {
    std::string rels, sheetList;
    for (size_t i = 0; i < sheets.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      Parts["xl/worksheets/sheet" + n + ".xml"] = sheets[i];
      rels += "<Relationship Id='rId" + n + "' Type='" + kRel + "/worksheet' Target='worksheets/sheet" + n + ".xml'/>";
      sheetList += "<sheet name='Sheet" + n + "' sheetId='" + n + "' r:id='rId" + n + "'/>";
    }
    // Relationships to sharedStrings.xml and styles.xml are always listed, but those parts exist
    // only if a test adds them to Parts.
    rels += "<Relationship Id='rS' Type='" + kRel + "/sharedStrings' Target='sharedStrings.xml'/>";
    rels += "<Relationship Id='rT' Type='" + kRel + "/styles' Target='styles.xml'/>";
    Parts["[Content_Types].xml"] =
        "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
        "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
        "<Default Extension='xml' ContentType='application/xml'/>"
        "<Override PartName='/xl/workbook.xml' "
        "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'/></Types>";
    Parts["_rels/.rels"] = "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                           "<Relationship Id='rId1' Type='" + kRel + "/officeDocument' Target='xl/workbook.xml'/>"
                           "</Relationships>";
    Parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" + rels +
        "</Relationships>";
    Parts["xl/workbook.xml"] = "<workbook xmlns='" + kMain + "' xmlns:r='" + kRel + "'>" + workbookPr +
                               "<sheets>" + sheetList + "</sheets>" + workbookExtra + "</workbook>";
  }

  std::string Zip() const {
    std::vector<ziptest::Entry> entries;
    // The map yields names in sorted order, so entries go in as [Content_Types].xml, then
    // _rels/.rels, then the xl/ parts.
    for (const auto& [name, data] : Parts) entries.emplace_back(name, data);
    return ziptest::BuildZip(entries);
  }
};

// Loads the bytes through the package attempt alone.
inline std::unique_ptr<TXlsFile> Open(const std::string& zip) {
  auto file = std::make_unique<TXlsFile>(TFormatAttempts{std::make_shared<TXlsxFormatAttempt>()});
  TMemoryStream stream(TBytes(zip.begin(), zip.end()));
  // Automatic leaves the choice of format to the attempts, and the only attempt given is the xlsx
  // one.
  file->LoadWorkbookStream(stream, TOpenFormat::Automatic);
  return file;
}

// Every stored cell of a sheet with text: "B2=text", in row order.
inline std::vector<std::string> Cells(TXlsFile& file, int32_t sheet = 1) {
  std::vector<std::string> out;
  file.SelectSheet(sheet);
  for (int32_t r = 1; r <= file.RowEntryCount(); ++r) {
    for (int32_t i = 0; i < file.RowCellCount(r); ++i) {
      const int32_t c = file.RowCellColumn(r, i);
      TRichString t = file.ActiveSheetCellText(r, c);
      // Stored cells whose text is empty are left out of the list.
      if (t.IsEmpty()) continue;
      std::string name;
      // Column number to letters in bijective base 26: for 28, (28-1)%26 gives B, then k becomes
      // (28-1)/26 = 1 and gives A, so the name is AB.
      for (int32_t k = c; k > 0; k = (k - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (k - 1) % 26));
      out.push_back(name + std::to_string(r) + "=" + U16ToUtf8(t.GetText()));
    }
  }
  return out;
}

inline std::u16string LoadError(const std::string& zip) {
  // Only MessageOf's text for the load is returned; the opened file itself is discarded.
  return MessageOf([&] { Open(zip); });
}

}  // namespace kestrane::xlsxtest
