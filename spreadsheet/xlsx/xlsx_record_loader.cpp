#include "spreadsheet/xlsx/xlsx_record_loader.h"

#include <algorithm>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/excel_string.h"
#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/xf_record.h"
#include "spreadsheet/model/bound_sheets.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/model/xls_file.h"

namespace kestrane {

TXlsxRecordLoader::TXlsxRecordLoader(TOpenXmlReader& reader, TXlsFile& file, TWorkbookGlobals& globals,
                                     std::function<void()> checkCancel)
    : reader_(reader), file_(file), globals_(globals), checkCancel_(std::move(checkCancel)) {}

// --- workbook part -------------------------------------------------------------

void TXlsxRecordLoader::LoadWorkbookPart(std::vector<std::u16string>&, std::vector<std::u16string>&,
                                         bool& macroEnabled) {
  bool isTemplate = false;
  reader_.OpenWorkbookPart(macroEnabled, isTemplate);
  ForEachTopLevel([&] {
    if (reader_.OwnName() == u"workbook") ReadWorkbook();
    else reader_.SkipElement();
  });
}

void TXlsxRecordLoader::ReadWorkbook() {
  ForEachChild([&] {
    const std::u16string& name = reader_.OwnName();
    if (name == u"sheets") {
      ReadSheets();
    } else if (name == u"workbookPr") {
      globals_.Date1904 = reader_.GetAttributeAsBool(u"date1904", false);
      reader_.SkipElement();
    } else if (name == u"bookViews") {
      ReadBookViews();
    } else {
      // Names, external references, calculation settings and the rest
      // carry no cell text.
      reader_.SkipElement();
    }
  });
}

void TXlsxRecordLoader::ReadSheets() {
  ForEachChild([&] {
    if (reader_.OwnName() != u"sheet") {
      reader_.SkipElement();
      return;
    }
    const std::u16string& state = reader_.GetAttribute(u"state");
    const uint16_t visibility = state == u"hidden" ? 1 : state == u"veryHidden" ? 2 : 0;
    const int32_t sheetId = ParseInt32(reader_.GetAttribute(u"sheetId"));
    std::u16string name = reader_.GetAttribute(u"name");
    std::u16string relId = reader_.GetRelAttribute(u"id");
    globals_.AddBoundSheet(static_cast<uint32_t>(sheetId),
                           TBoundSheetRecord::CreateWithRelationship(visibility, std::move(name), std::move(relId)));
    reader_.EnterElement();
  });
}

void TXlsxRecordLoader::ReadBookViews() {
  ForEachChild([&] {
    if (reader_.OwnName() == u"workbookView" && globals_.Window1Count() < kMaxWorkbookViews) {
      // A tab outside 0..65535 names no sheet: the first sheet is then active.
      const int32_t active = std::clamp(reader_.GetAttributeAsInteger(u"activeTab", 0), 0, 65535);
      const int32_t first = std::clamp(reader_.GetAttributeAsInteger(u"firstSheet", 0), 0, 65535);
      globals_.AddWindow1(TWindow1Record::CreateDefault());
      TWindow1Record& window = globals_.Window1(globals_.Window1Count() - 1);
      window.SetActiveTab(active);
      window.SetFirstTab(first);
    }
    reader_.SkipElement();
  });
}

// --- styles part ---------------------------------------------------------------

void TXlsxRecordLoader::LoadStylesPart() {
  if (!reader_.OpenStylesPart()) return;
  ForEachTopLevel([&] {
    if (reader_.OwnName() != u"styleSheet") {
      reader_.SkipElement();
      return;
    }
    ForEachChild([&] {
      const std::u16string& name = reader_.OwnName();
      if (name == u"numFmts") ReadNumFmts();
      else if (name == u"cellXfs") ReadXfs(false);
      else if (name == u"cellStyleXfs") ReadXfs(true);
      else reader_.SkipElement();  // fonts, fills, borders, colours: no effect on text
    });
  });
}

void TXlsxRecordLoader::ReadNumFmts() {
  ForEachChild([&] {
    if (reader_.OwnName() != u"numFmt") {
      reader_.SkipElement();
      return;
    }
    // An id that is no whole number ("undefined", as some writers give it)
    // names no style's code: the entry is left out, the workbook read. A
    // missing id is refused, as a negative one is.
    const std::u16string& idText = reader_.GetAttribute(u"numFmtId");
    int32_t id = -1;
    if (idText.empty() || TryParseInt32(idText, id)) {
      std::u16string code = reader_.GetAttribute(u"formatCode");
      // A code longer than the format stores leaves its cells General and
      // the rest of the workbook read. Not rendered by the code: a package
      // deflates a million cells into some 60 KB, and a cell's rendering
      // grows with its code's length.
      if (code.size() > kMaxFormatCodeLength) code.clear();
      // The list holds an entry of a few bytes and each distinct code once.
      SpendKeptTableBytes(globals_.Budget(), globals_.Formats().Formats.AddFormat(TFormatRecord::CreateFromText(
                                             std::move(code), id, file_.RecoveryMode, file_.StoredFileName())));
    }
    reader_.SkipElement();
  });
}

void TXlsxRecordLoader::ReadXfs(bool isStyle) {
  ForEachChild([&] {
    if (reader_.OwnName() == u"xf") ReadXf(isStyle);
    else reader_.SkipElement();
  });
}

void TXlsxRecordLoader::ReadXf(bool isStyle) {
  static constexpr std::u16string_view kApply[6] = {u"applyNumberFormat", u"applyFont",   u"applyAlignment",
                                                    u"applyBorder",       u"applyFill", u"applyProtection"};
  int8_t apply[6];
  for (int i = 0; i < 6; ++i) {
    const std::u16string& text = reader_.GetAttribute(kApply[i]);
    apply[i] = text.empty() ? int8_t{-1} : static_cast<int8_t>(ParseXmlBoolean(text) ? 1 : 0);
  }
  TXFValues v;
  v.IsStyle = isStyle;
  v.Links = LinksFromApplyAttributes(isStyle, apply);
  v.FontIndex = XlsxFontIdToFontIndex(reader_.GetAttributeAsInteger(u"fontId", 0));
  // A style whose numFmtId is no whole number ("undefined") shows General.
  if (!TryParseInt32(reader_.GetAttribute(u"numFmtId"), v.FormatIndex)) v.FormatIndex = 0;
  v.FillIndex = reader_.GetAttributeAsInteger(u"fillId", 0);
  v.BorderIndex = reader_.GetAttributeAsInteger(u"borderId", 0);
  v.Parent = reader_.GetAttributeAsInteger(u"xfId", 0);
  v.QuotePrefix = reader_.GetAttributeAsBool(u"quotePrefix", false);
  v.PivotButton = reader_.GetAttributeAsBool(u"pivotButton", false);
  ForEachChild([&] {
    const std::u16string& name = reader_.OwnName();
    if (name == u"alignment") {
      static constexpr std::u16string_view kHorizontal[] = {u"general", u"left",    u"center",           u"right",
                                                            u"fill",    u"justify", u"centerContinuous", u"distributed"};
      static constexpr std::u16string_view kVertical[] = {u"top", u"center", u"bottom", u"justify", u"distributed"};
      const std::u16string& h = reader_.GetAttribute(u"horizontal");
      for (int i = 0; i < 8; ++i)
        if (h == kHorizontal[i]) v.HorizontalAlign = i;
      const std::u16string& vert = reader_.GetAttribute(u"vertical");
      for (int i = 0; i < 5; ++i)
        if (vert == kVertical[i]) v.VerticalAlign = i;
      v.Rotation = static_cast<uint8_t>(std::clamp(reader_.GetAttributeAsInteger(u"textRotation", 0), 0, 255));
      v.WrapText = reader_.GetAttributeAsBool(u"wrapText", false);
      v.Indent = static_cast<uint8_t>(std::clamp(reader_.GetAttributeAsInteger(u"indent", 0), 0, 255));
      v.ShrinkToFit = reader_.GetAttributeAsBool(u"shrinkToFit", false);
      v.ReadingOrder = static_cast<uint8_t>(std::clamp(reader_.GetAttributeAsInteger(u"readingOrder", 0), 0, 255));
    } else if (name == u"protection") {
      v.Locked = reader_.GetAttributeAsBool(u"locked", true);
      v.Hidden = reader_.GetAttributeAsBool(u"hidden", false);
    }
    reader_.SkipElement();
  });
  TXFRecordList& list = isStyle ? globals_.Formats().StyleXFs : globals_.Formats().CellXFs;
  // An <xf/> of a few deflated bits makes a record of some hundred bytes.
  SpendKeptTableBytes(globals_.Budget(), KeptXFBytes());
  list.Add(TXFRecord::CreateFromValues(v));
}

// --- shared strings --------------------------------------------------------------

uint64_t TXlsxRecordLoader::ReadRichText(std::u16string& text, const TWorkbookBudget* budget) {
  // The text of an si or is item: its t children and the t children of its
  // runs; phonetic runs and run properties add nothing. Each piece is read
  // into the reused buffer (no more of it than a cell can show, and a unit
  // to tell it is longer) and appended to the reused text.
  text.clear();
  uint64_t units = 0;
  const auto piece = [&] {
    units += reader_.ReadValue(textBuffer_, kMaxStringChars + 1);
    // Each piece is a token the reader bounds; their sum only this check:
    // the table would spend more than two bytes a unit on the whole text.
    if (budget != nullptr &&
        units > static_cast<uint64_t>(std::max<int64_t>(budget->Limits().TableBytes - budget->TableBytes(), 0)) /
                    sizeof(char16_t))
      throw EDataLimitExceeded();
    if (text.size() <= kMaxStringChars) text.append(textBuffer_, 0, kMaxStringChars + 1 - text.size());
  };
  ForEachChild([&] {
    const char16_t c = reader_.SingleCharName();
    if (c == u't') {
      piece();
    } else if (c == u'r') {
      ForEachChild([&] {
        if (reader_.GetLocalName() == u"t") piece();
        else reader_.SkipElement();
      });
    } else {
      reader_.SkipElement();
    }
  });
  return units;
}

void TXlsxRecordLoader::LoadSharedStringsPart(TSST& sst) {
  sst_ = &sst;
  if (!reader_.OpenSharedStringsPart()) return;
  ForEachTopLevel([&] {
    if (reader_.GetLocalName() != u"sst") {
      reader_.SkipElement();
      return;
    }
    // Only a hint: a count that is no plain number reserves nothing and
    // never stops the load.
    int64_t unique = 0;
    for (char16_t c : reader_.GetAttribute(u"uniqueCount")) {
      if (c < u'0' || c > u'9' || unique > (int64_t{1} << 40)) {
        unique = 0;
        break;
      }
      unique = unique * 10 + (c - u'0');
    }
    sst.ReserveXlsxEntries(unique);
    ForEachChild([&] {
      if (reader_.GetLocalName() != u"si") {
        reader_.SkipElement();
        return;
      }
      // Plain items are read straight from the buffer, each text going into
      // the table without a string of its own, until one is not plain; then
      // the reader moves on as the general reading would have left it.
      TXmlReader& xml = *reader_.Xml();
      std::u16string_view text;
      if (!xml.TryFinishPlainTextItem(text)) {
        const uint64_t units = ReadRichText(richText_, globals_.Budget());
        if (units > kMaxStringChars) sst.AddXlsxTooLong(units);
        else sst.AddXlsxText(richText_);
        return;
      }
      do {
        sst.AddXlsxText(text);
      } while (xml.TryReadPlainTextItem(text));
      (void)reader_.NextTag();
    });
  });
}

// --- sheet parts -----------------------------------------------------------------

void TXlsxRecordLoader::LoadSheetPart(const std::u16string& relationshipId, TWorkbook& workbook) {
  if (sst_ == nullptr) sst_ = &globals_.SST();
  size_t b = 0;
  size_t e = relationshipId.size();
  while (b < e && relationshipId[b] <= u' ') ++b;
  while (e > b && relationshipId[e - 1] <= u' ') --e;
  if (b == e) {
    workbook.AddSheetOfKind(TSheetKind::Worksheet);
    return;
  }
  reader_.OpenPartByRelId(relationshipId);
  TSheet* read = nullptr;
  ForEachTopLevel([&] {
    const std::u16string& own = reader_.OwnName();
    if (own == u"worksheet" || own == u"dialogsheet") {
      TSheet& sheet = workbook.AddSheetOfKind(TSheetKind::Worksheet);
      sheet.DialogFlag = own == u"dialogsheet";
      ReadWorksheet(sheet);
      read = &sheet;
    } else if (own == u"chartsheet") {
      TSheet& sheet = workbook.AddSheetOfKind(TSheetKind::Chart);
      ReadWorksheet(sheet);
      read = &sheet;
    } else if (reader_.GetLocalName() == u"macrosheet" || reader_.GetNamespace() == kMacroSheetNamespace) {
      TSheet& sheet = workbook.AddSheetOfKind(TSheetKind::Macro);
      ReadWorksheet(sheet);
      read = &sheet;
    } else {
      workbook.AddSheetOfKind(TSheetKind::Unsupported);
      reader_.SkipElement();
    }
  });
  if (read) ReadCommentRows(*read);
}

void TXlsxRecordLoader::ReadWorksheet(TSheet& sheet) {
  sheet.InitXlsxPageSetup();
  const std::u16string root = reader_.GetQualifiedName();
  if (reader_.IsEmptyElement()) {
    (void)reader_.NextTag();
    return;
  }
  reader_.PushFormat(TUnderstoodFormat::v2013);
  if (!reader_.NextTag()) RaiseXlsAdapterError(4);
  while (!reader_.AtEndOfPopFormat(root)) {
    const std::u16string& name = reader_.OwnName();
    if (name == u"sheetData") LoadSheetData(sheet);
    else if (name == u"sheetFormatPr") ReadSheetFormatPr(sheet);
    else if (name == u"sheetViews") ReadSheetViews(sheet);
    else if (name == u"pageSetup") ReadPageSetup(sheet);
    else reader_.SkipElement();
  }
}

void TXlsxRecordLoader::ReadSheetFormatPr(TSheet& sheet) {
  const double points = reader_.GetAttributeAsDouble(u"defaultRowHeight", kXlsxDefaultRowHeightTwips / 20.0);
  uint16_t options = 0;
  if (reader_.GetAttributeAsBool(u"customHeight", false)) options |= 0x0001;
  if (reader_.GetAttributeAsBool(u"zeroHeight", false)) options |= 0x0002;
  if (reader_.GetAttributeAsBool(u"thickTop", false)) options |= 0x0004;
  if (reader_.GetAttributeAsBool(u"thickBottom", false)) options |= 0x0008;
  // Out-of-range and NaN heights end up inside what a row can hold.
  const double twips = points * 20;
  const int32_t height = twips >= 0 && twips < 8191 ? static_cast<int32_t>(twips) : (twips >= 8191 ? 8190 : 0);
  if (!sheet.DefaultRowHeightRecord())
    sheet.SetDefaultRowHeightRecord(TDefaultRowHeightRecord::Create(options, static_cast<uint16_t>(height)));
  sheet.DefaultRowHeightRecord()->SetOptionWord(options);
  sheet.SetDefaultRowHeight(height);
  reader_.SkipElement();
}

void TXlsxRecordLoader::ReadSheetViews(TSheet& sheet) {
  ForEachChild([&] {
    if (reader_.OwnName() == u"sheetView") {
      uint16_t options = TWindow2Record::kDefaultOptions;
      if (!reader_.GetAttributeAsBool(u"showZeros", true)) options &= static_cast<uint16_t>(~TWindow2Record::kShowZeros);
      auto window = std::make_unique<TWindow>();
      window->Window2 = TWindow2Record::CreateWithOptions(options);
      sheet.SetWindowAt(std::move(window), reader_.GetAttributeAsInteger(u"workbookViewId", 0));
    }
    reader_.SkipElement();
  });
}

void TXlsxRecordLoader::ReadPageSetup(TSheet& sheet) {
  const std::u16string& errors = reader_.GetAttribute(u"errors");
  const uint16_t mode = errors == u"blank" ? 1 : errors == u"dash" ? 2 : errors == u"NA" ? 3 : 0;
  const bool printerDefaults = reader_.GetAttributeAsBool(u"usePrinterDefaults", true);
  uint16_t word = sheet.Setup().OptionWord();
  word = static_cast<uint16_t>((word & ~0x0C04u) | (mode << 10) | (printerDefaults ? 0u : 0x0004u));
  auto setup = TSetupRecord::CreateDefault();
  setup->SetOptionWord(word);
  sheet.SetSetup(std::move(setup));
  reader_.SkipElement();
}

void TXlsxRecordLoader::ReadCommentRows(TSheet& sheet) {
  if (!reader_.OpenPartRelatedToCurrent(reader_.Namespaces()[TOpenXmlNamespaces::CommentsRel])) return;
  ForEachTopLevel([&] {
    if (reader_.OwnName() != u"comments") {
      reader_.SkipElement();
      return;
    }
    ForEachChild([&] {
      if (reader_.OwnName() != u"commentList") {
        reader_.SkipElement();
        return;
      }
      ForEachChild([&] {
        if (reader_.OwnName() == u"comment") {
          TCellAddress address;
          if (address.TryParse(reader_.GetAttribute(u"ref"))) sheet.AddNoteRow(address.Row - 1);
        }
        reader_.SkipElement();
      });
    });
  });
}

}  // namespace kestrane
