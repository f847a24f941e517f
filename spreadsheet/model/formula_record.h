// Formula cells: the formula kept as the file gave it (BIFF8 token bytes or
// xlsx formula text, never parsed), its cached result, and the array-formula
// and data-table records attached to it. Only a lone pointer token (tExp,
// tTbl) is recognised, so that shared, array and table formulas attach.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "spreadsheet/core/formula_value.h"
#include "spreadsheet/model/cell_range.h"
#include "spreadsheet/model/cell_records.h"

namespace kestrane {

// The kind of a formula that is one pointer token and nothing else.
enum class TFormulaPointer : uint8_t { None = 0, Exp = 1, Table = 2 };

// A formula's tokens. Copies share the bytes or text, so the followers of a
// shared formula cost no copy of the master's tokens.
class TFormulaTokens {
 public:
  TFormulaTokens() = default;
  TFormulaTokens(const TFormulaTokens& other) : data_(other.data_) { Hold(); }
  TFormulaTokens(TFormulaTokens&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  TFormulaTokens& operator=(const TFormulaTokens& other) {
    TFormulaTokens copy(other);
    std::swap(data_, copy.data_);
    return *this;
  }
  TFormulaTokens& operator=(TFormulaTokens&& other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~TFormulaTokens() { Drop(); }
  // BIFF8 tokens: tokenLength bytes of formula tokens, then any additional
  // data; the whole is kept. A lone tExp (0x01) or tTbl (0x02) token of 5
  // bytes is recognised.
  static TFormulaTokens FromBiff8(TBytes tokensAndExtra, size_t tokenLength);
  // The same from a record's data from offset on (offset within the data),
  // then the data of its continuation records (chain, may be null): a
  // formula too long for one record goes on in CONTINUE records without a
  // break, tokens and additional data alike. Kept are the tokens and the
  // additional data they ask for (array constants, a memory token's
  // areas), nothing after them; a length past the chain raises XlsErr 4.
  static TFormulaTokens FromBiff8Record(TByteSpan data, size_t offset, size_t tokenLength,
                                        const TContinueRecord* chain) {
    // Most formulas are their tokens alone, whole in their record: one
    // copy, made here, where the caller's record is read.
    if (chain == nullptr && tokenLength == data.size() - offset)
      return FromBiff8(TBytes(data.begin() + static_cast<std::ptrdiff_t>(offset), data.end()), tokenLength);
    return FromBiff8Pieces(data.subspan(offset), tokenLength, chain);
  }
  // xlsx formula text (without "=").
  static TFormulaTokens FromText(std::u16string text);
  // A lone pointer token to the cell (row, column), 0-based.
  static TFormulaTokens Pointer(TFormulaPointer kind, int32_t row, int32_t column);

  bool IsEmpty() const { return !data_; }
  TFormulaPointer PointerKind() const { return data_ ? data_->Pointer : TFormulaPointer::None; }
  int32_t PointerRow() const { return data_ ? data_->PointerRow : 0; }
  int32_t PointerColumn() const { return data_ ? data_->PointerColumn : 0; }
  // Null when the tokens are not BIFF8 bytes.
  const TBytes* Biff8Bytes() const { return data_ && !data_->IsText ? &data_->Bytes : nullptr; }
  size_t Biff8TokenLength() const { return data_ && !data_->IsText ? data_->TokenLength : 0; }
  // Null when the tokens are not xlsx text.
  const std::u16string* Text() const { return data_ && data_->IsText ? &data_->Text : nullptr; }
  // Same storage (a shared formula's follower and its master).
  bool SharesWith(const TFormulaTokens& other) const { return data_ && data_ == other.data_; }

 private:
  // Everything behind one counted pointer: every formula record holds
  // tokens, and most share them (followers, the cells of a block), so the
  // record keeps a single pointer to them.
  struct TData {
    TBytes Bytes;
    std::u16string Text;
    size_t TokenLength = 0;
    mutable std::atomic<uint64_t> Holders{1};
    int32_t PointerRow = 0;
    int32_t PointerColumn = 0;
    TFormulaPointer Pointer = TFormulaPointer::None;
    bool IsText = false;
  };
  explicit TFormulaTokens(std::unique_ptr<TData> data) : data_(data.release()) {}
  // FromBiff8Record where the tokens go on in the chain, or where bytes
  // follow them: own is the record's data from the tokens on.
  static TFormulaTokens FromBiff8Pieces(TByteSpan own, size_t tokenLength, const TContinueRecord* chain);
  void Hold() const {
    if (data_) data_->Holders.fetch_add(1, std::memory_order_relaxed);
  }
  void Drop() {
    if (data_ && data_->Holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete data_;
    data_ = nullptr;
  }
  const TData* data_ = nullptr;
};

// ARRAY record (0x0221, and 0x0021 of older files): the range an array
// formula fills, its option word and its tokens. Bounds are 0-based.
class TArrayRecord final : public TBaseRecord {
 public:
  TArrayRecord(const TXlsCellRange& range, uint16_t options, TFormulaTokens tokens)
      : Range(range), Options(options), Tokens(std::move(tokens)) {}
  // BIFF8 ARRAY data: first row, last row (16-bit), first column, last
  // column (8-bit), options, 4 reserved bytes, token length, tokens, which
  // may go on in the chain. Data shorter than 14 bytes, or data and chain
  // shorter than its tokens, raises XlsErr 4.
  static TRecordPtr<TArrayRecord> CreateFromData(TByteSpan data, const TContinueRecord* chain = nullptr);

  TBaseRecord* Duplicate(const TSheetContext*) const override { return ShallowCopy(); }
  TBaseRecord* ShallowCopy() const override { return new TArrayRecord(Range, Options, Tokens); }
  int32_t GetRecordId() const override { return RecordId::Array; }
  void SaveToStream(TBiffDataWriter&, int32_t, int32_t) const override;
  int64_t TotalSize(const TSaveContext* c) const override { return DataSize(c) + 4; }
  int64_t DataSize(const TSaveContext*) const override;

  int32_t RowCount() const { return Range.RowCount(); }
  int32_t ColCount() const { return Range.ColCount(); }

  TXlsCellRange Range;
  uint16_t Options = 0;
  TFormulaTokens Tokens;
};

// TABLE record (0x0236): a what-if data table over a range. Bounds 0-based;
// the rest of the record is kept as read.
class TTableRecord final : public TBaseRecord {
 public:
  TTableRecord(const TXlsCellRange& range, TBytes data) : Range(range), Data(std::move(data)) {}
  // BIFF8 TABLE data: first row, last row (16-bit), first column, last
  // column (8-bit), then the options and input cells. Shorter than 6 bytes:
  // XlsErr 4.
  static TRecordPtr<TTableRecord> CreateFromData(TByteSpan data);

  TBaseRecord* Duplicate(const TSheetContext*) const override { return ShallowCopy(); }
  TBaseRecord* ShallowCopy() const override { return new TTableRecord(Range, Data); }
  int32_t GetRecordId() const override { return RecordId::Table; }
  void SaveToStream(TBiffDataWriter&, int32_t, int32_t) const override;
  int64_t TotalSize(const TSaveContext* c) const override { return DataSize(c) + 4; }
  int64_t DataSize(const TSaveContext*) const override { return static_cast<int64_t>(Data.size()); }

  int32_t RowCount() const { return Range.RowCount(); }
  int32_t ColCount() const { return Range.ColCount(); }

  TXlsCellRange Range;
  TBytes Data;
};

class TFormulaCache;

class TFormulaRecord final : public TCellRecord {
 public:
  ~TFormulaRecord() override;

  // BIFF8 FORMULA data: row, column, XF, cached result (8 bytes), options,
  // 4 unread bytes, token length, tokens, which may go on in the chain.
  // Shorter than 22 bytes, or data and chain shorter than its tokens: XlsErr 4.
  static TRecordPtr<TFormulaRecord> CreateFromData(TByteSpan data, const TContinueRecord* chain = nullptr);
  // The cached result the record CreateFromData makes would hold (a text
  // result empty), with the same checks, and whether its tokens are a lone
  // tExp, which a SHRFMLA or ARRAY may follow: for a load that keeps no
  // formula, nothing of the tokens is kept or copied.
  static TSingleFormulaValue CachedResultOfData(TByteSpan data, const TContinueRecord* chain, bool& pointsToBlock);
  // The xlsx reader's constructor; the array record, when given, is attached.
  static TRecordPtr<TFormulaRecord> CreateFromTokens(int32_t row, int32_t column, TFormulaTokens tokens,
                                                     TRecordPtr<TArrayRecord> array,
                                                     const TSingleFormulaValue& cachedResult, uint16_t options,
                                                     bool assignsValueToName);

  TBaseRecord* Duplicate(const TSheetContext* context) const override;
  TBaseRecord* ShallowCopy() const override;
  int32_t GetRecordId() const override { return RecordId::Formula; }
  bool NeedsArrange() const override { return true; }
  int32_t PxlRecordId() const override { return 6; }
  void GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions& options) const override;
  TRawCellValue GetRawValue() const override;

  void SetCachedText(std::u16string text);
  // Number, DateTime, text, Boolean and Error stay; Empty and MissingArg
  // give 0; Lambda #CALC!; an address or range #N/A.
  void SetCachedResult(const TSingleFormulaValue& value);
  // A formula never calculated (an xlsx f without v) has no result: it
  // shows as an empty cell, not as 0.
  void ClearCachedResult();
  TSingleFormulaValue GetCachedValue() const;
  // What the heap holds beside the record for a text result or a block's
  // records (the part they are kept in and the text's own block).
  int64_t ExtraBytes() const;

  // The cells of an array or data-table block that the file gives no value
  // of their own hold one record together; the last holder's release frees
  // it. A holder that needs a value of its own takes a copy (CopyForOneCell)
  // in place of the shared record.
  void AddHolder() { ++holders_; }
  uint32_t Holders() const { return holders_; }
  bool IsShared() const { return holders_ > 1; }
  void Release() override;
  // The same formula and result, held by one cell, not linked anywhere.
  TRecordPtr<TFormulaRecord> CopyForOneCell() const;
  // Text of an .xlsx formula, the same token storage, result, options and
  // flags as other, and no block records: one cell may hold other instead
  // (a shared formula's followers that give one result).
  bool CanBeHeldAs(const TFormulaRecord& other) const;

  // The cell a lone tExp points to (row in the high 32 bits).
  bool TryGetExpTokenCell(int64_t& cell) const;
  const TFormulaTokens& Tokens() const { return tokens_; }
  // The shared formula's tokens, shared, not copied; clears option 0x0008.
  void SetTokensAtOwnColumn(const TFormulaTokens& tokens);
  void SetTokens(const TFormulaTokens& tokens);
  TFormulaTokens CopyTokens() const { return tokens_; }

  TArrayRecord* ArrayRecord() const { return extras_ ? extras_->Array.get() : nullptr; }
  void SetArrayRecord(TRecordPtr<TArrayRecord> record);
  TTableRecord* TableRecord() const { return extras_ ? extras_->Table.get() : nullptr; }
  void SetTableRecord(TRecordPtr<TTableRecord> record);

  TFormulaSpan FormulaSpan(const ICellList* list) const;

  // The cell the record was made for (of a block's shared record: the first
  // cell that holds it).
  int32_t Row() const { return row_; }
  int32_t Column() const { return column_; }
  uint16_t OptionWord() const { return options_; }
  bool CallsSubtotal() const { return (flags_ & 1) != 0; }
  bool CallsFunction515() const { return (flags_ & 2) != 0; }
  bool AssignsValueToName() const { return (flags_ & 4) != 0; }

 private:
  friend class TFormulaCache;
  TFormulaRecord() = default;

  // Only a text result and the block's top-left formula have these: kept
  // apart, so that the other formula records (every follower of a shared
  // formula) stay small. Made when one of them is set.
  struct TExtras {
    std::u16string CachedText;
    TRecordPtr<TArrayRecord> Array;
    TRecordPtr<TTableRecord> Table;
  };
  TExtras& Extras();
  // Frees the part when nothing is left in it.
  void TrimExtras();
  void SetCachedParts(TFormulaValueKind kind, double number, const std::u16string* text);

  TFormulaTokens tokens_;
  // The cached result as its kind, number (also a Boolean's 0/1 and an
  // error's code) and text (in the extras, empty unless text): the only
  // kinds a result is stored as.
  double cachedNumber_ = 0;
  std::unique_ptr<TExtras> extras_;
  // Links of the sheet's formula cache.
  TFormulaCache* cache_ = nullptr;
  TFormulaRecord* prev_ = nullptr;
  TFormulaRecord* next_ = nullptr;
  int32_t row_ = 0;
  // A BIFF column is 16-bit, an xlsx one 14-bit.
  uint16_t column_ = 0;
  uint16_t options_ = 0;
  uint32_t holders_ = 1;
  uint8_t flags_ = 0;
  uint8_t cachedKind_ = static_cast<uint8_t>(TFormulaValueKind::Empty);
};

// The sheet's formula records, linked through the records themselves; owns
// nothing. A record unlinks itself when it is destroyed.
class TFormulaCache {
 public:
  TFormulaCache() = default;
  TFormulaCache(const TFormulaCache&) = delete;
  TFormulaCache& operator=(const TFormulaCache&) = delete;
  ~TFormulaCache() { Clear(); }

  // Links at the tail; a record linked elsewhere is unlinked there first,
  // one linked here already (held by several cells) stays where it is.
  void Add(TFormulaRecord* record);
  void Remove(TFormulaRecord* record);
  void Clear();
  int64_t Count() const { return count_; }
  TFormulaRecord* First() const { return head_; }
  static TFormulaRecord* Next(const TFormulaRecord* record) { return record->next_; }

 private:
  TFormulaRecord* head_ = nullptr;
  TFormulaRecord* tail_ = nullptr;
  int64_t count_ = 0;
};

}  // namespace kestrane
