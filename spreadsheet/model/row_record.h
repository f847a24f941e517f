// TRowRecord: one row's height, hidden and outline state, format and border
// flags (BIFF ROW record 0x0208, xlsx row element).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "spreadsheet/core/xf_record_list.h"
#include "spreadsheet/model/cell_records.h"

namespace kestrane {

namespace RowFlag {
inline constexpr uint8_t OutlineMask = 0x07;
inline constexpr uint8_t Collapsed = 0x10;
inline constexpr uint8_t Hidden = 0x20;
inline constexpr uint8_t CustomHeight = 0x40;
inline constexpr uint8_t HasXF = 0x80;
}  // namespace RowFlag

enum class TRowOption : uint8_t {
  ThickTop = 0x01,
  ThickBottom = 0x02,
  Phonetic = 0x04,
  Autofit = 0x08,
  AutofitAlt = 0x10,
};

class TRowRecord final : public TBaseRowColRecord {
 public:
  // BIFF8 ROW data; shorter than 16 bytes raises XlsErr 4. With a map the XF
  // goes through it (0 unless flag 0x80); without one it is the word's low
  // 12 bits.
  static TRecordPtr<TRowRecord> CreateFromBiff(TByteSpan data, const TBiff8XFMap* xfMap);
  // Height in twips, cut to 0..8190.
  static TRecordPtr<TRowRecord> CreateFromXlsx(int32_t xf, bool hasFormat, int32_t heightTwips, bool customHeight,
                                               bool collapsed, bool hidden, int32_t outlineLevel, bool phonetic,
                                               bool thickTop, bool thickBottom);
  static TRecordPtr<TRowRecord> CreateWithHeight(int32_t heightTwips, bool automatic);

  TBaseRecord* ShallowCopy() const override;
  int32_t GetRecordId() const override { return RecordId::Row; }
  // Rows are written through SaveRowToStream only: SheetErr 0.
  void SaveToStream(TBiffDataWriter&, int32_t, int32_t) const override;
  int64_t DataSize(const TSaveContext*) const override { return 16; }
  int32_t PxlRecordId() const override { return 8; }

  bool IsAutoHeight() const { return (Flags & RowFlag::CustomHeight) == 0; }
  bool HasXF() const { return (Flags & RowFlag::HasXF) != 0; }
  bool IsHidden() const { return (Flags & RowFlag::Hidden) != 0; }
  int32_t XF() const { return HasXF() ? XFIndex : 0; }
  int32_t Height() const { return HeightTwips; }
  void SetHeight(int32_t twips);
  void SetOption(TRowOption option, bool on);
  bool HasOption(TRowOption option) const { return (Options & static_cast<uint8_t>(option)) != 0; }
  bool HasThickTop() const { return HasOption(TRowOption::ThickTop); }
  bool HasThickBottom() const { return HasOption(TRowOption::ThickBottom); }
  bool HasPhonetic() const { return HasOption(TRowOption::Phonetic); }
  void SetOutlineLevel(int32_t level);
  // Unknown xlsx child elements, kept.
  void AddFutureStorage(TRecordPtr<TBaseRecord> element);
  size_t FutureStorageCount() const { return future_ ? future_->size() : 0; }

  // Any flag but hidden set, hidden differing from the sheet's, or another
  // height: the row says something of its own.
  bool DiffersFromDefault(int32_t defaultHeight, bool hiddenByDefault) const;

  // Rows are never changed once stored, and most of a long sheet's rows say
  // the same (the defaults): such rows hold one record together, and the
  // last holder's release frees it.
  void AddHolder() { ++holders_; }
  uint32_t Holders() const { return holders_; }
  void Release() override;
  // Every field the same and nothing kept: either can stand for the other.
  bool SameAs(const TRowRecord& other) const;

  int32_t XFIndex = 0;
  uint16_t HeightTwips = 0;
  uint16_t KeptWord = 0;
  uint8_t Flags = 0;
  uint8_t Options = 0;

 private:
  uint32_t holders_ = 1;
  std::unique_ptr<std::vector<TRecordPtr<TBaseRecord>>> future_;
};

}  // namespace kestrane
