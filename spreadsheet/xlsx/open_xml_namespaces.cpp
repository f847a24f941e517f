/*
 * Builds two fixed tables of namespace and relationship-type strings, one per vocabulary, and says
 * whether an alternate-content requirement names a namespace understood at a given format
 * generation. Each table is assembled once by its accessor from a few base strings chosen by the
 * strict flag and handed out by const reference. IsUnderstoodNamespace checks two fixed lists that
 * become understood at the 2010 and 2013 generations, each later generation keeping the earlier
 * list.
 */
#include "spreadsheet/xlsx/open_xml_namespaces.h"

namespace kestrane {

TOpenXmlNamespaces::TOpenXmlNamespaces(bool strict) : strict_(strict) {
  const std::u16string sheet =
      strict ? u"http://purl.oclc.org/ooxml/spreadsheetml/" : u"http://schemas.openxmlformats.org/spreadsheetml/2006/";
  const std::u16string office = strict ? u"http://purl.oclc.org/ooxml/officeDocument/"
                                       : u"http://schemas.openxmlformats.org/officeDocument/2006/";
  const std::u16string drawing =
      strict ? u"http://purl.oclc.org/ooxml/drawingml/" : u"http://schemas.openxmlformats.org/drawingml/2006/";
  // Strict packages keep package relationships under the officeDocument base, so the thumbnail
  // type differs only in its base.
  const std::u16string package = strict ? office : u"http://schemas.openxmlformats.org/package/2006/";
  // Strict spells these names in camel case and transitional with hyphens, so slot 18 ends in
  // extendedProperties or extended-properties.
  const std::u16string extended = strict ? u"extendedProperties" : u"extended-properties";
  const std::u16string custom = strict ? u"customProperties" : u"custom-properties";
  const std::u16string rel = office + u"relationships/";

  // Slots 0 and 30 hold the same main namespace.
  slots_[0] = slots_[30] = sheet + u"main";
  const char16_t* first[] = {u"officeDocument", u"sharedStrings", u"styles", u"sheetMetadata",
                             u"externalLinkPath", u"image"};
  // Slots 1 to 6 follow the order of first; slot 7 is never assigned and stays empty.
  for (int i = 0; i < 6; ++i) slots_[static_cast<size_t>(1 + i)] = rel + first[i];
  slots_[8] = rel + u"theme";
  slots_[9] = office + u"relationships";
  slots_[10] = drawing + u"main";
  slots_[11] = drawing + u"spreadsheetDrawing";
  slots_[12] = drawing + u"chart";
  slots_[13] = drawing + u"chartDrawing";
  slots_[14] = rel + u"chartUserShapes";
  slots_[15] = rel + u"connections";
  slots_[16] = rel + u"xmlMaps";
  slots_[17] = rel + u"queryTable";
  slots_[18] = office + extended;
  slots_[19] = rel + extended;
  slots_[20] = office + u"docPropsVTypes";
  slots_[21] = office + custom;
  slots_[22] = rel + custom;
  slots_[23] = rel + u"customXml";
  slots_[24] = rel + u"customXmlProps";
  slots_[25] = office + u"customXmlDataProps";
  slots_[26] = office + u"customXml";
  slots_[27] = rel + u"printerSettings";
  slots_[28] = rel + u"pivotCacheDefinition";
  slots_[29] = rel + u"pivotTable";
  const char16_t* later[] = {u"table",      u"hyperlink", u"comments", u"drawing", u"worksheet",
                             u"dialogsheet", u"chartsheet", u"chart",   u"externalLink", u"oleObject"};
  // Slots 31 to 40 follow the order of later, which puts comments at 33 and worksheet at 35 as the
  // Slot enum expects.
  for (int i = 0; i < 10; ++i) slots_[static_cast<size_t>(31 + i)] = rel + later[i];
  slots_[41] = package + u"relationships/metadata/thumbnail";
  slots_[42] = rel + u"tableSingleCells";
}

// A function-local static, so the table is built once on first use, and C++ makes that
// initialisation thread-safe.
const TOpenXmlNamespaces& TOpenXmlNamespaces::Transitional() {
  static const TOpenXmlNamespaces set(false);
  return set;
}

const TOpenXmlNamespaces& TOpenXmlNamespaces::Strict() {
  static const TOpenXmlNamespaces set(true);
  return set;
}

bool IsUnderstoodNamespace(std::u16string_view uri, TUnderstoodFormat format) {
  static constexpr std::u16string_view k2010[] = {
      u"http://schemas.microsoft.com/office/drawing/2010/main",
      u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main",
      u"http://schemas.microsoft.com/office/drawing/2007/8/2/chart",
  };
  static constexpr std::u16string_view k2013[] = {
      u"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main",
      u"http://schemas.microsoft.com/office/drawing/2012/timeslicer",
      u"http://schemas.microsoft.com/office/webextensions/webextension/2010/11",
      u"http://schemas.microsoft.com/office/drawing/2012/slicer",
  };
  // Generations compare by enum order: v2010 accepts the first list, v2013 and later both,
  // anything earlier neither.
  if (format < TUnderstoodFormat::v2010) return false;
  for (auto u : k2010)
    if (u == uri) return true;
  if (format < TUnderstoodFormat::v2013) return false;
  for (auto u : k2013)
    if (u == uri) return true;
  return false;
}

}  // namespace kestrane
