// What the workbook asks of a loader. The binary loaders (BIFF8, BIFF5/7,
// BIFF2-4, Pocket Excel) implement TBaseRecordLoader and file each record
// into the model as they dispatch it; the xlsx loader implements
// TXlsxPartLoader, one operation per package part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/core/base_record.h"
#include "spreadsheet/model/sections.h"

namespace kestrane {

class TWorkbook;
class TWorkbookGlobals;
class TSheet;
class TSST;
struct TWorkbookLoader;

class TBaseRecordLoader {
 public:
  virtual ~TBaseRecordLoader() = default;

  // The header of the next record. Every operation that reads a record
  // leaves the following record's header here, so the workbook can look at
  // the id of the record it is about to have read.
  TRecordHeader RecordHeader;
  // The file object's: off, a formula cell keeps only its cached result.
  bool KeepFormulaTexts = true;
  // Reads the next record header into RecordHeader (the first one).
  virtual void ReadHeader() = 0;
  virtual bool Eof() const = 0;
  // Reads the record whose header was read: a BOF is returned, anything
  // else is consumed and gives null.
  virtual TRecordPtr<TBOFRecord> ReadBOF() = 0;
  // The index of the section being loaded (the number of sheets so far).
  virtual void SetSectionIndex(int32_t index) = 0;

  // The globals pass: state for the whole pass (null when it ends), then
  // one record at a time dispatched into the globals; the EOF record of the
  // section is dispatched too and set as the globals' EOF.
  virtual void SetWorkbookLoader(TWorkbookLoader* state) = 0;
  virtual void ReadGlobalsRecord(TWorkbookGlobals& globals) = 0;
  // XF records read so far and the checksum folded over their data.
  virtual int32_t XFRecordCount() const { return 0; }
  virtual uint32_t XFChecksum() const { return 0; }

  // A sheet section: records are dispatched into the sheet until its EOF is
  // set (the loader supplies an EOF at the end of the stream).
  virtual void BeginSheet(TSheet& sheet) = 0;
  virtual void ReadSheetRecord(TSheet& sheet) = 0;
  virtual void FinishSection() = 0;
  virtual void EndSheet() = 0;
  // An uninterpreted section: copies one record raw into the sheet's kept
  // records; a BOF raises the depth, an EOF lowers it.
  virtual void CopyRawRecord(TSheet& sheet, int32_t& depth) = 0;

  virtual void AfterLoadGlobals(TWorkbook&) {}
  virtual void AfterLoadWorkbook(TWorkbook&) {}
  // The password that opened an encrypted stream (empty otherwise).
  virtual std::u16string OpeningPassword() const { return {}; }
};

class TXlsxPartLoader {
 public:
  virtual ~TXlsxPartLoader() = default;

  // Declares the sheets, the date system and workbook views; fills the
  // relationship ids of external-link parts and the defined-name texts to
  // resolve later; tells whether the main part is macro-enabled.
  virtual void LoadWorkbookPart(std::vector<std::u16string>& externalLinkIds, std::vector<std::u16string>& names,
                                bool& macroEnabled) = 0;
  virtual void LoadExternalLinkPart(const std::u16string&) {}
  virtual void ResolveDefinedName(const std::u16string&) {}
  virtual void LoadStylesPart() = 0;
  virtual void LoadSharedStringsPart(TSST& sst) = 0;
  // Appends one sheet to the list (an empty worksheet for an empty id).
  virtual void LoadSheetPart(const std::u16string& relationshipId, TWorkbook& workbook) = 0;
  // Formula references that had to wait for the whole workbook.
  virtual void ResolveWaitingFormulas() {}
  virtual std::u16string OpeningPassword() const { return {}; }
};

}  // namespace kestrane
