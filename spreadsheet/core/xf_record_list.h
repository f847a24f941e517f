// The two XF lists of a workbook (style XFs and cell XFs) with their lookup
// index, the map from a BIFF file's XF numbers to list positions, the format
// side of the workbook globals, the default XFs, and XF table writing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/sheet_font.h"
#include "spreadsheet/core/xf_record.h"

namespace kestrane {

// An owning list of records: a record is freed when deleted, replaced or
// cleared, unless detached first. Positions outside the list raise
// EArgumentOutOfRangeError "Index out of bounds".
template <typename T>
class TBaseRecordList : public TSheetObject {
 public:
  TBaseRecordList() = default;
  TBaseRecordList(const TBaseRecordList&) = delete;
  TBaseRecordList& operator=(const TBaseRecordList&) = delete;
  ~TBaseRecordList() override = default;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Null only for a detached position.
  T* GetItem(int32_t position) const {
    Check(position);
    return items_[static_cast<size_t>(position)].get();
  }
  T* operator[](int32_t position) const { return GetItem(position); }

  void Add(TRecordPtr<T> record) {
    items_.push_back(std::move(record));
    RecordAdded(items_.back().get(), Count() - 1);
  }
  void SetItem(int32_t position, TRecordPtr<T> record) {
    Check(position);
    TRecordPtr<T>& slot = items_[static_cast<size_t>(position)];
    if (slot) RecordRemoved(slot.get(), position);
    slot = std::move(record);
    if (slot) RecordAdded(slot.get(), position);
  }
  virtual void Delete(int32_t position) {
    Check(position);
    if (items_[static_cast<size_t>(position)]) RecordRemoved(items_[static_cast<size_t>(position)].get(), position);
    items_.erase(items_.begin() + position);
  }
  virtual void Clear() {
    for (int32_t i = Count() - 1; i >= 0; --i)
      if (items_[static_cast<size_t>(i)]) RecordRemoved(items_[static_cast<size_t>(i)].get(), i);
    items_.clear();
  }
  // The position is emptied without freeing the record.
  virtual TRecordPtr<T> Detach(int32_t position) {
    Check(position);
    return std::move(items_[static_cast<size_t>(position)]);
  }
  // Appends a duplicate of every record of source; itself: XlsErr 0.
  virtual void CopyFrom(const TBaseRecordList& source) {
    if (&source == this) RaiseXlsAdapterError(0);
    for (int32_t i = 0; i < source.Count(); ++i) {
      const T* r = source.items_[static_cast<size_t>(i)].get();
      if (r == nullptr) continue;
      items_.push_back(TRecordPtr<T>(static_cast<T*>(r->Duplicate(nullptr))));
      RecordAdded(items_.back().get(), Count() - 1);
    }
  }
  virtual int64_t TotalSize() const {
    int64_t total = 0;
    for (const auto& r : items_)
      if (r) total += r->TotalSize(nullptr);
    return total;
  }
  virtual void SaveToStream(TBiffDataWriter& writer) const {
    for (const auto& r : items_)
      if (r) r->SaveToStream(writer, 0, 0);
  }

 protected:
  virtual void RecordAdded(T*, int32_t) {}
  virtual void RecordRemoved(T*, int32_t) {}

 private:
  void Check(int32_t position) const {
    if (position < 0 || position >= Count()) throw EArgumentOutOfRangeError(u"Index out of bounds");
  }
  std::vector<TRecordPtr<T>> items_;
};

class TXFRecordList final : public TBaseRecordList<TXFRecord> {
 public:
  // Position of an XF equal to xf (the one added or changed last); false
  // and -1 when there is none.
  bool FindXF(const TXFRecord& xf, int32_t& position) const;
  // Changes the XF at position, keeping the lookup index true.
  void ModifyXF(int32_t position, const std::function<void(TXFRecord&)>& change);

  void Clear() override;
  TRecordPtr<TXFRecord> Detach(int32_t position) override;
  // The XF table is sized and written by XFTablesTotalSize / SaveXFTables:
  // SheetErr 0 and XlsErr 0.
  int64_t TotalSize() const override;
  void SaveToStream(TBiffDataWriter& writer) const override;

  // Cell XFs whose parent is stylePosition follow the changed style (or,
  // with reparent, point at style 0).
  void UpdateChangedStyleInCellXF(int32_t stylePosition, const TXFRecord& changedStyle, bool reparent);
  void EnsureDefaultCellXF(TWorkbookFormats& workbook);
  void EnsureDefaultStyleXF(TWorkbookFormats& workbook);
  // Moves every XF of source here, re-basing fonts, formats, borders, fills.
  void CopyFromWorkbook(TXFRecordList& source, int32_t fontOffset, TWorkbookFormats& dest,
                        const TWorkbookFormats& sourceWorkbook);
  // Applies one XFEXT record to the XF at position.
  void AddExt(TByteSpan xfExtData, int32_t position, TWorkbookFormats& workbook);

  std::vector<bool> FlagUsedPaletteEntries(int32_t paletteSize, const TWorkbookFormats& workbook) const;
  void FitColorsInPalette(int32_t paletteSize, TWorkbookFormats& workbook) const;

  // The entries the lookup index goes past to find each XF it holds once,
  // summed over them: near the XF count when their hashes spread, its
  // square when they share one. For tests.
  uint64_t IndexProbes() const;

 protected:
  void RecordAdded(TXFRecord* record, int32_t position) override;
  void RecordRemoved(TXFRecord* record, int32_t position) override;

 private:
  struct KeyHash {
    size_t operator()(const TXFRecord* r) const { return r->GetHashCode(); }
  };
  struct KeyEqual {
    bool operator()(const TXFRecord* a, const TXFRecord* b) const { return a->Equals(*b); }
  };
  // First XF equal to xf in list order, position skip excluded; -1 if none.
  int32_t FirstEqual(const TXFRecord& xf, int32_t skip) const;
  void Unindex(const TXFRecord& xf, int32_t position, bool removing);
  void CountHash(const TXFRecord& xf, int32_t delta);

  std::unordered_map<const TXFRecord*, int32_t, KeyHash, KeyEqual> index_;
  // XFs of the list by hash, so that a search for another equal XF is only
  // made when one can exist.
  std::unordered_map<uint32_t, int32_t> hashCount_;
};

struct TBiff8XFPos {
  int32_t Position = 0;
  bool IsStyle = false;
};

// File XF numbers of a BIFF load and where each XF went.
class TBiff8XFMap : public TSheetObject {
 public:
  TBiff8XFMap(TXFRecordList& styleXFs, TXFRecordList& cellXFs) : styles_(styleXFs), cells_(cellXFs) {}

  void AddXF(TRecordPtr<TXFRecord> xf);
  // 0 for 0, out of range, or a number that names the other kind.
  int32_t GetCellXF(int32_t fileNumber) const;
  int32_t GetStyleXF(int32_t fileNumber) const;
  int32_t GetXFPosition(int32_t fileNumber, bool& isStyle) const;
  int32_t TotalXFCount() const { return styles_.Count() + cells_.Count(); }
  int32_t FiledCount() const { return static_cast<int32_t>(positions_.size()); }
  // Each XFEXT record's data names its XF at offset 14; numbers outside the
  // filed XFs are skipped.
  void ApplyXFExtensions(const std::vector<TByteSpan>& xfExtRecords, TWorkbookFormats& workbook);

 private:
  TXFRecordList& styles_;
  TXFRecordList& cells_;
  std::vector<TBiff8XFPos> positions_;
};

// The format side of the workbook globals.
struct TWorkbookFormats {
  TFontList Fonts;
  TFormatRecordList Formats;
  TBorderList Borders;
  TFillList Fills;
  TStyleNameList StyleNames;
  TXFRecordList StyleXFs;
  TXFRecordList CellXFs;
  std::vector<TUIColor> Palette;  // empty: the default palette
  // 1 turns XFEXT writing off.
  int32_t XFExtOption = 0;

  // Stores a style under its name (not registering the name); its position.
  int32_t SetStyle(const TSheetFormat& format, std::u16string_view name);
  // n in 1..56; makes the 56-colour palette on first use.
  void SetPaletteColor(int32_t n, TUIColor color);
  int32_t PaletteColorCount() const { return static_cast<int32_t>(Palette.size()); }
};

// Style-XF position of a built-in style name, creating it; 0 for any other name.
int32_t EnsureBuiltInParentStyle(std::u16string_view name, TWorkbookFormats& workbook);

// What one XF table write needs.
struct TXFSaveData {
  TWorkbookFormats* Workbook = nullptr;
  std::vector<int32_t> StyleNumbers;  // file number of each style-XF position
  int32_t DefaultXFsWritten = 0;
};

inline constexpr int32_t kMaxXFCount = 4050;
inline constexpr int32_t kXFCrcRecordId = 0x087C;
inline constexpr int32_t kXFExtRecordId = 0x087D;

// XlsErr 74 unless 0 <= count <= 4050.
void CheckXFIndex(int64_t count);
void WriteDefaultStyleXF(TBiffDataWriter& writer, uint32_t& checksum);
void SaveXFTables(TBiffDataWriter& writer, TXFSaveData& save);
int64_t XFTablesTotalSize(const TWorkbookFormats& workbook);
bool AnyXFNeedsXFExt(const TXFRecordList& list, const TWorkbookFormats& workbook);

}  // namespace kestrane
