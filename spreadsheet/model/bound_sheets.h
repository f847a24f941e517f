// Sheet declarations: the BOUNDSHEET record (or xlsx sheet element) of each
// sheet, the case-insensitive name index that keeps names unique, and the
// workbook's tab ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/keyed_hash.h"
#include "spreadsheet/core/base_record.h"
#include "spreadsheet/core/xf_record_list.h"

namespace kestrane {

class TBoundSheetRecord final : public TBaseRecord {
 public:
  // BIFF8 BOUNDSHEET data: stream position (4), option word (2), name with
  // an 8-bit count. Data shorter than 6 bytes raises XlsErr 4; a count byte
  // that is the last byte gives an empty name.
  static TRecordPtr<TBoundSheetRecord> CreateFromData(TByteSpan data);
  static TRecordPtr<TBoundSheetRecord> CreateWithPosition(int64_t streamPosition, uint16_t optionWord,
                                                          std::u16string name);
  static TRecordPtr<TBoundSheetRecord> CreateWithRelationship(uint16_t optionWord, std::u16string name,
                                                              std::u16string relationshipId);

  TBaseRecord* Duplicate(const TSheetContext*) const override { return ShallowCopy(); }
  TBaseRecord* ShallowCopy() const override;
  int32_t GetRecordId() const override { return 0x0085; }
  void SaveToStream(TBiffDataWriter& writer, int32_t, int32_t) const override;
  int64_t TotalSize(const TSaveContext* c) const override { return DataSize(c) + 4; }
  int64_t DataSize(const TSaveContext*) const override;

  int64_t GetStreamPosition() const { return StreamPosition; }
  int32_t Visibility() const { return static_cast<int32_t>(OptionWord & 0x03); }
  // 0 worksheet or dialog, 1 macro sheet, 2 chart, 6 Visual Basic module.
  int32_t SheetKindByte() const { return static_cast<int32_t>((OptionWord >> 8) & 0xFF); }

  std::u16string RelationshipId;
  std::u16string SheetName;
  uint32_t OptionWord = 0;
  int64_t StreamPosition = 0;
};

class TBoundSheetRecordList final : public TBaseRecordList<TBoundSheetRecord> {
 public:
  // "Index out of bounds" outside the list.
  std::u16string SheetName(int32_t position) const { return GetItem(position)->SheetName; }
};

// Names to positions, letter case ignored.
class TSheetNameList {
 public:
  // XlsErr 35 when the name is present. With a record list, stored values
  // from position on move up by one first.
  void AddName(const TBoundSheetRecordList* records, int32_t position, std::u16string_view name, int32_t value);
  // A name as a file declares it: one already present (in any case) keeps
  // naming its first sheet.
  void AddLoadedName(std::u16string_view name, int32_t value);
  bool Contains(std::u16string_view name) const;
  // -1 when absent.
  int32_t Find(std::u16string_view name) const;
  void Clear() { names_.clear(); }
  size_t Count() const { return names_.size(); }

  // First 31 characters; / \ ? [ ] * become _, : becomes .; empty gives " ";
  // a leading or trailing apostrophe becomes _.
  static std::u16string MakeValidSheetName(std::u16string_view text);
  // base followed by the first free number from Count() + 1 on, stored.
  std::u16string MakeUniqueName(const TBoundSheetRecordList* records, int32_t position, std::u16string_view base,
                                int32_t value);

 private:
  static std::u16string Key(std::u16string_view name);
  std::unordered_map<std::u16string, int32_t, TKeyedTextHash> names_;  // sheet names come from the file
};

class TBoundSheetList {
 public:
  // XlsErr 35 for a duplicate name, before anything is added.
  void AddSheet(TRecordPtr<TBoundSheetRecord> record);
  // A declaration read from a file, never refused: other writers store
  // names equal ignoring case ("Data" and "DATA"), and each sheet keeps its
  // own.
  void LoadSheet(TRecordPtr<TBoundSheetRecord> record);
  void AddTabId(uint32_t id);
  // The TABID record: 16-bit ids until the first 0, which empties the list;
  // a lone last byte is ignored.
  void LoadTabIds(TByteSpan data);
  // Inserts a declaration (sheet insertion); the tab-id list is emptied
  // when its length no longer matches.
  void InsertSheet(int32_t position, TRecordPtr<TBoundSheetRecord> record);

  int32_t Count() const { return Records.Count(); }
  const std::vector<uint32_t>& TabIds() const { return tabIds_; }
  uint32_t HighestTabId() const { return highestTabId_; }

  TBoundSheetRecordList Records;
  TSheetNameList Names;

 private:
  std::vector<uint32_t> tabIds_;
  uint32_t highestTabId_ = 0;
};

}  // namespace kestrane
