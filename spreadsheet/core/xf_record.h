// TXFRecord: one cell or style format (XF) of a workbook, whatever file it
// came from: BIFF8 (20 data bytes), BIFF5/7 (16 data bytes) or an xlsx "xf"
// element. The displayed text of a cell reads only FormatIndex; the rest is
// kept so that the workbook's formatting is complete and can be written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/core/base_record.h"
#include "spreadsheet/core/sheet_format_values.h"

namespace kestrane {

class TBiff8XFMap;
class TEncoding;
class TFormatRecordList;
class TXFRecordList;
struct TWorkbookFormats;
struct TXFSaveData;

inline constexpr int32_t kXFRecordId = 0x00E0;
inline constexpr int32_t kStyleParent = 0xFFF;
inline constexpr int32_t kBiff8XFDataSize = 20;

// xlsx child elements of an "xf" the reader does not interpret, kept as
// their text for writing back.
using TFutureStorage = std::vector<std::u16string>;

struct TXFAlignment {
  int32_t HorizontalAlign = 0;  // 0 general .. 7 distributed
  int32_t VerticalAlign = 0;    // 0 top .. 4 distributed
  uint8_t TextRotation = 0;     // 0..90, 91..180 clockwise, 255 stacked
  bool WrapText = false;
  uint8_t IndentLevel = 0;
  bool JustifyLastLine = false;
  bool ShrinkToFit = false;
  uint8_t ReadingOrder = 0;
  int32_t RelativeIndent = 0;  // xlsx only
};

// Colour caches, in this order.
enum TXFColorCache { kCacheFillFg, kCacheFillBg, kCacheLeft, kCacheTop, kCacheRight, kCacheBottom, kCacheDiagonal };

// What the xlsx styles reader hands over for one "xf".
struct TXFValues {
  int32_t FontIndex = 0;
  int32_t FormatIndex = 0;
  int32_t FillIndex = 0;
  int32_t BorderIndex = 0;
  bool IsStyle = false;
  int32_t Parent = 0;
  int32_t HorizontalAlign = 0;
  int32_t VerticalAlign = 2;
  bool Locked = true;
  bool Hidden = false;
  bool WrapText = false;
  bool ShrinkToFit = false;
  bool QuotePrefix = false;
  uint8_t Rotation = 0;
  uint8_t ReadingOrder = 0;
  uint8_t Indent = 0;
  bool PivotButton = false;
  TLinkedAttributes Links;
};

// The six link flags of an xlsx "xf" from its applyNumberFormat, applyFont,
// applyAlignment, applyBorder, applyFill and applyProtection attributes
// (-1 absent, 0 false, 1 true): a cell XF is linked where the attribute is
// not true, a style XF where it is not false.
TLinkedAttributes LinksFromApplyAttributes(bool isStyle, const int8_t (&apply)[6]);
// An xlsx fontId in BIFF font numbering (there is no font number 4).
// The largest id stays as it is: it names no font either way.
inline int32_t XlsxFontIdToFontIndex(int32_t fontId) {
  return fontId >= 4 && fontId < INT32_MAX ? fontId + 1 : fontId;
}

class TXFRecord final : public TBaseRecord {
 public:
  TXFRecord() = default;

  // Short data raises ERangeError. borders and fills receive the XF's
  // border and fill values; map (may be null) turns a cell XF's file parent
  // number into a style-XF position.
  static TRecordPtr<TXFRecord> CreateFromBiff8Data(int32_t recordId, TByteSpan data, TBorderList& borders,
                                                   TFillList& fills, const TBiff8XFMap* map);
  // The encoding is accepted and not used.
  static TRecordPtr<TXFRecord> CreateFromBiff5Data(int32_t recordId, TByteSpan data, TBorderList& borders,
                                                   TFillList& fills, const TBiff8XFMap* map,
                                                   const TEncoding* encoding);
  static TRecordPtr<TXFRecord> CreateFromValues(const TXFValues& values);

  // Copies everything; the kept elements are copied, never shared.
  TBaseRecord* ShallowCopy() const override;
  // ShallowCopy with the link flags reset to all linked.
  TBaseRecord* Duplicate(const TSheetContext* context) const override;
  int32_t GetRecordId() const override { return RecordId; }
  // XFs are written through their lists: SheetErr 0.
  void SaveToStream(TBiffDataWriter& writer, int32_t saveParam1, int32_t saveParam2) const override;
  int64_t TotalSize(const TSaveContext* context) const override { return DataSize(context) + 4; }
  int64_t DataSize(const TSaveContext*) const override { return kBiff8XFDataSize; }

  bool Equals(const TXFRecord& other) const;
  uint32_t GetHashCode() const;
  void ClearHash() { CachedHash = 0; }

  // Font-list position of FontIndex (BIFF numbering has no font 4); 0 when
  // outside a list of fontCount fonts.
  int32_t FontListIndex(int32_t fontCount) const;
  void AddFutureStorage(std::u16string element);
  bool MayWrap() const;
  bool IsAlignedOrMayWrap(int32_t horizontalAlign) const;

  // --- Conversion to and from format values ---
  TSheetFormat ToSheetFormat(const TWorkbookFormats& workbook) const;
  static TRecordPtr<TXFRecord> CreateFromFormat(const TSheetFormat& format, bool firstFontMode,
                                                TWorkbookFormats& workbook, bool createParent);
  void CopyLinkedFromParent(const TXFRecord& style);
  void RemapBorderAndFill(const TBorderList& sourceBorders, TBorderList& destBorders, const TFillList& sourceFills,
                          TFillList& destFills);

  // --- XFEXT ---
  // Applies the properties of one XFEXT record's data; a property running
  // past the data raises ERangeError.
  void ApplyXFExt(TByteSpan data, TWorkbookFormats& workbook);
  bool NeedsXFExt(const TWorkbookFormats& workbook) const;
  int64_t XFExtSize(const TWorkbookFormats& workbook) const;

  // --- Writing ---
  // styleNumbers: file number of each style-XF position, or null.
  std::array<uint8_t, kBiff8XFDataSize> BuildBiff8Data(TXFSaveData& save,
                                                       const std::vector<int32_t>* styleNumbers);
  void SaveToBiff8(TBiffDataWriter& writer, TXFSaveData& save, const std::vector<int32_t>* styleNumbers,
                   uint32_t& checksum);
  void SaveXFExt(int32_t fileNumber, TBiffDataWriter& writer, const TWorkbookFormats& workbook) const;
  // The Pocket Excel XF record (no length field).
  TBytes BuildPxlData(TWorkbookFormats& workbook);

  int32_t RecordId = kXFRecordId;
  int32_t FontIndex = 0;
  int32_t BorderIndex = 0;
  int32_t FillIndex = 0;
  int32_t FormatIndex = 0;
  bool QuotePrefix = false;
  bool ReservedOption = false;
  bool PivotButton = false;
  TLinkedAttributes LinkedAttributes;
  bool IsStyle = false;
  int32_t ParentIndex = 0;
  mutable uint32_t CachedHash = 0;
  std::array<TColorIndexCache, 7> ColorIndexCaches;
  TXFAlignment Alignment;
  bool Locked = true;
  bool Hidden = false;
  std::unique_ptr<TFutureStorage> FutureStorage;
};

// Folds XF record data into the XFCRC checksum.
uint32_t XFChecksumAdd(uint32_t checksum, TByteSpan data);

}  // namespace kestrane
