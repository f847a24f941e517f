/*
 * Builds row records from BIFF ROW bytes, from xlsx row attributes or from a height alone, and
 * copies, compares and measures them against the sheet's defaults. A record starts with one
 * holder; rows with the same settings can share it through AddHolder, and the last Release deletes
 * it.
 */
#include "spreadsheet/model/row_record.h"

#include <algorithm>

#include "spreadsheet/core/cell_address.h"

namespace kestrane {

namespace {
// Negative heights become 0 and heights above MaxRowHeightTwips() become that maximum.
uint16_t CutHeight(int32_t twips) { return static_cast<uint16_t>(std::clamp(twips, 0, MaxRowHeightTwips())); }
}  // namespace

TRecordPtr<TRowRecord> TRowRecord::CreateFromBiff(TByteSpan data, const TBiff8XFMap* xfMap) {
  // Every field sits in the 16 bytes the format fixes; a shorter record is
  // not a ROW record.
  if (data.size() < 16) RaiseFileInvalid();
  TRecordPtr<TRowRecord> r(new TRowRecord());
  uint16_t heightWord = BytesToUInt16(data, 6);
  r->KeptWord = BytesToUInt16(data, 10);
  r->Flags = data[12];
  // Example: word 0x8000 without the custom-height flag gives 285; with the flag it gives 0x8000 &
  // 0x3FFF = 0; word 0x00FF gives 255.
  int32_t height = (heightWord == 0x8000 && (r->Flags & RowFlag::CustomHeight) == 0) ? 285 : (heightWord & 0x3FFF);
  r->HeightTwips = CutHeight(height);
  uint16_t xfWord = BytesToUInt16(data, 14);
  if (xfWord & 0x1000) r->SetOption(TRowOption::ThickTop, true);
  if (xfWord & 0x2000) r->SetOption(TRowOption::ThickBottom, true);
  if (xfWord & 0x4000) r->SetOption(TRowOption::Phonetic, true);
  int32_t fileXF = xfWord & 0x0FFF;
  // Without a map the raw XF is kept whatever the flag; XF() still answers 0 unless the HasXF flag
  // is set.
  if (xfMap == nullptr)
    r->XFIndex = fileXF;
  else
    r->XFIndex = (r->Flags & RowFlag::HasXF) ? xfMap->GetCellXF(fileXF) : 0;
  return r;
}

TRecordPtr<TRowRecord> TRowRecord::CreateFromXlsx(int32_t xf, bool hasFormat, int32_t heightTwips, bool customHeight,
                                                  bool collapsed, bool hidden, int32_t outlineLevel, bool phonetic,
                                                  bool thickTop, bool thickBottom) {
  TRecordPtr<TRowRecord> r(new TRowRecord());
  uint8_t flags = 0;
  if (hasFormat) flags |= RowFlag::HasXF;
  if (customHeight) flags |= RowFlag::CustomHeight;
  if (collapsed) flags |= RowFlag::Collapsed;
  if (hidden) flags |= RowFlag::Hidden;
  r->Flags = flags;
  r->SetOutlineLevel(outlineLevel);
  // An out-of-range or unformatted XF is stored as 0.
  r->XFIndex = hasFormat && xf >= 0 && xf <= SheetConsts::MaxXFIndex() ? xf : 0;
  r->HeightTwips = CutHeight(heightTwips);
  r->SetOption(TRowOption::Phonetic, phonetic);
  r->SetOption(TRowOption::ThickTop, thickTop);
  r->SetOption(TRowOption::ThickBottom, thickBottom);
  return r;
}

TRecordPtr<TRowRecord> TRowRecord::CreateWithHeight(int32_t heightTwips, bool automatic) {
  TRecordPtr<TRowRecord> r(new TRowRecord());
  // Automatic leaves Flags at 0, so IsAutoHeight is true and the row has no XF.
  r->Flags = automatic ? 0 : RowFlag::CustomHeight;
  r->HeightTwips = CutHeight(heightTwips);
  return r;
}

TBaseRecord* TRowRecord::ShallowCopy() const {
  // The copy starts with one holder of its own and no kept child elements.
  auto* r = new TRowRecord();
  r->XFIndex = XFIndex;
  r->HeightTwips = HeightTwips;
  r->KeptWord = KeptWord;
  r->Flags = Flags;
  r->Options = Options;
  return r;
}

void TRowRecord::SaveToStream(TBiffDataWriter&, int32_t, int32_t) const { RaiseSheetError(0); }

void TRowRecord::SetHeight(int32_t twips) { HeightTwips = CutHeight(twips); }

void TRowRecord::SetOption(TRowOption option, bool on) {
  if (on)
    Options |= static_cast<uint8_t>(option);
  else
    Options &= static_cast<uint8_t>(~static_cast<uint8_t>(option));
}

void TRowRecord::SetOutlineLevel(int32_t level) {
  // Only the low three bits of level are used and the other flags stay: level 9 becomes 1.
  Flags = static_cast<uint8_t>((Flags & ~RowFlag::OutlineMask) | (level & RowFlag::OutlineMask));
}

void TRowRecord::AddFutureStorage(TRecordPtr<TBaseRecord> element) {
  // Made on first use, so rows with nothing kept carry only a null pointer.
  if (!future_) future_ = std::make_unique<std::vector<TRecordPtr<TBaseRecord>>>();
  future_->push_back(std::move(element));
}

bool TRowRecord::DiffersFromDefault(int32_t defaultHeight, bool hiddenByDefault) const {
  // Outline, collapsed, custom-height and XF bits all count; Options and XFIndex are not looked
  // at.
  if ((Flags & ~RowFlag::Hidden) != 0) return true;
  if (IsHidden() != hiddenByDefault) return true;
  return HeightTwips != defaultHeight;
}

void TRowRecord::Release() {
  // The record deletes itself at zero holders; a caller must not use it after its own release.
  if (--holders_ == 0) delete this;
}

bool TRowRecord::SameAs(const TRowRecord& other) const {
  // Rows with kept child elements never compare equal.
  return XFIndex == other.XFIndex && HeightTwips == other.HeightTwips && KeptWord == other.KeptWord &&
         Flags == other.Flags && Options == other.Options && !future_ && !other.future_;
}

}  // namespace kestrane
