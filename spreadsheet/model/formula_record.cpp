#include "spreadsheet/model/formula_record.h"

#include <algorithm>
#include <cstring>

#include "spreadsheet/core/byte_helpers.h"

namespace kestrane {

// --- Tokens ----------------------------------------------------------------------

TFormulaTokens TFormulaTokens::FromBiff8(TBytes tokensAndExtra, size_t tokenLength) {
  if (tokenLength > tokensAndExtra.size()) RaiseFileInvalid();
  auto data = std::make_unique<TData>();
  // tExp (0x01) and tTbl (0x02): the token id, then the row and column of
  // the cell that holds the shared, array or table formula.
  if (tokenLength == 5 && (tokensAndExtra[0] == 0x01 || tokensAndExtra[0] == 0x02)) {
    data->Pointer = tokensAndExtra[0] == 0x01 ? TFormulaPointer::Exp : TFormulaPointer::Table;
    data->PointerRow = BytesToUInt16(tokensAndExtra, 1);
    data->PointerColumn = BytesToUInt16(tokensAndExtra, 3);
  }
  data->Bytes = std::move(tokensAndExtra);
  data->TokenLength = tokenLength;
  return TFormulaTokens(std::move(data));
}

namespace {

// A formula's bytes as the file lays them out: the record's own from the
// tokens on, then its continuation records', without a break.
class TFormulaBytes {
 public:
  TFormulaBytes(TByteSpan own, const TContinueRecord* chain) : piece_(own), next_(chain) {}
  // Appends up to count bytes to out; false when the chain ends first.
  bool Take(size_t count, TBytes& out) {
    while (count > 0) {
      if (at_ == piece_.size()) {
        if (next_ == nullptr) return false;
        piece_ = TByteSpan(next_->Data);
        at_ = 0;
        next_ = next_->Continue();
        continue;
      }
      const size_t take = std::min(count, piece_.size() - at_);
      out.insert(out.end(), piece_.begin() + static_cast<ptrdiff_t>(at_),
                 piece_.begin() + static_cast<ptrdiff_t>(at_ + take));
      at_ += take;
      count -= take;
    }
    return true;
  }

 private:
  TByteSpan piece_;
  size_t at_ = 0;
  const TContinueRecord* next_;
};

// One array constant's additional data: columns - 1, rows - 1, then each
// value as a type byte and its bytes.
bool TakeArrayConstant(TFormulaBytes& source, TBytes& bytes) {
  if (!source.Take(3, bytes)) return false;
  const size_t at = bytes.size() - 3;
  uint64_t values = (static_cast<uint64_t>(bytes[at]) + 1) * (static_cast<uint64_t>(BytesToUInt16(bytes, at + 1)) + 1);
  for (; values > 0; --values) {
    if (!source.Take(1, bytes)) return false;
    switch (bytes.back()) {
      case 0x00:  // empty
      case 0x01:  // number
      case 0x04:  // Boolean
      case 0x10:  // error
        if (!source.Take(8, bytes)) return false;
        break;
      case 0x02: {  // text: count, option byte, characters
        if (!source.Take(3, bytes)) return false;
        const size_t count = BytesToUInt16(bytes, bytes.size() - 3);
        if (!source.Take((bytes.back() & 1) != 0 ? 2 * count : count, bytes)) return false;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Appends the additional data the tokens in bytes ask for (array constants,
// the areas of a memory token), in the tokens' order. A token this walk
// does not know ends it: what it would ask for is not taken.
void TakeAdditionalData(TFormulaBytes& source, TBytes& bytes, size_t tokenLength) {
  size_t at = 0;
  while (at < tokenLength) {
    const uint8_t token = bytes[at];
    size_t size = 0;
    if (token >= 0x20 && token < 0x80) {
      switch (token & 0x1F) {
        case 0x00:  // tArray
          size = 8;
          break;
        case 0x01:  // tFunc
        case 0x09:  // tMemFunc
          size = 3;
          break;
        case 0x02:  // tFuncVar
          size = 4;
          break;
        case 0x03:  // tName
        case 0x04:  // tRef
        case 0x0A:  // tRefErr
        case 0x0C:  // tRefN
          size = 5;
          break;
        case 0x06:  // tMemArea
        case 0x07:  // tMemErr
        case 0x08:  // tMemNoMem
        case 0x19:  // tNameX
        case 0x1A:  // tRef3d
        case 0x1C:  // tRefErr3d
          size = 7;
          break;
        case 0x05:  // tArea
        case 0x0B:  // tAreaErr
        case 0x0D:  // tAreaN
          size = 9;
          break;
        case 0x1B:  // tArea3d
        case 0x1D:  // tAreaErr3d
          size = 11;
          break;
        default:
          return;
      }
    } else if (token >= 0x03 && token <= 0x16) {  // operators, tParen, tMissArg
      size = 1;
    } else {
      switch (token) {
        case 0x01:  // tExp
        case 0x02:  // tTbl
          size = 5;
          break;
        case 0x17:  // tStr: count, option byte, characters
          if (at + 3 > tokenLength) return;
          size = 3 + static_cast<size_t>(bytes[at + 1]) * ((bytes[at + 2] & 1) != 0 ? 2 : 1);
          break;
        case 0x19:  // tAttr; a choose carries its jump table
          if (at + 4 > tokenLength) return;
          size = 4 + ((bytes[at + 1] & 0x04) != 0 ? 2 * (static_cast<size_t>(BytesToUInt16(bytes, at + 2)) + 1) : 0);
          break;
        case 0x1C:  // tErr
        case 0x1D:  // tBool
          size = 2;
          break;
        case 0x1E:  // tInt
          size = 3;
          break;
        case 0x1F:  // tNum
          size = 9;
          break;
        default:
          return;
      }
    }
    if (size > tokenLength - at) return;
    if (token >= 0x20 && token < 0x80) {
      if ((token & 0x1F) == 0x00) {
        if (!TakeArrayConstant(source, bytes)) return;
      } else if ((token & 0x1F) == 0x06) {  // the areas: a count, then 8 bytes each
        if (!source.Take(2, bytes)) return;
        if (!source.Take(8 * static_cast<size_t>(BytesToUInt16(bytes, bytes.size() - 2)), bytes)) return;
      }
    }
    at += size;
  }
}

}  // namespace

TFormulaTokens TFormulaTokens::FromBiff8Pieces(TByteSpan own, size_t tokenLength, const TContinueRecord* chain) {
  if (tokenLength > own.size()) {
    // Checked before anything is copied, and only as far as the tokens
    // reach: a length past a long chain copies nothing.
    size_t size = own.size();
    for (const TContinueRecord* piece = chain; piece != nullptr && size < tokenLength; piece = piece->Continue())
      size += piece->Data.size();
    if (tokenLength > size) RaiseFileInvalid();
  }
  // The tokens, then only the additional data they ask for: bytes after
  // them in the record or its chain are no part of the formula, and a long
  // chain after a short formula is never copied.
  TFormulaBytes source(own, chain);
  TBytes bytes;
  bytes.reserve(tokenLength);
  source.Take(tokenLength, bytes);
  TakeAdditionalData(source, bytes, tokenLength);
  if (bytes.capacity() > bytes.size()) bytes.shrink_to_fit();
  return FromBiff8(std::move(bytes), tokenLength);
}

TFormulaTokens TFormulaTokens::FromText(std::u16string text) {
  auto data = std::make_unique<TData>();
  data->Text = std::move(text);
  data->IsText = true;
  return TFormulaTokens(std::move(data));
}

TFormulaTokens TFormulaTokens::Pointer(TFormulaPointer kind, int32_t row, int32_t column) {
  auto data = std::make_unique<TData>();
  data->Pointer = kind;
  data->PointerRow = row;
  data->PointerColumn = column;
  return TFormulaTokens(std::move(data));
}

// --- ARRAY and TABLE ------------------------------------------------------------

namespace {
TXlsCellRange BiffBlockRange(TByteSpan data) {
  return TXlsCellRange::Create(BytesToUInt16(data, 0), data[4], BytesToUInt16(data, 2), data[5]);
}
}  // namespace

TRecordPtr<TArrayRecord> TArrayRecord::CreateFromData(TByteSpan data, const TContinueRecord* chain) {
  if (data.size() < 14) RaiseFileInvalid();
  size_t tokenLength = BytesToUInt16(data, 12);
  return TRecordPtr<TArrayRecord>(new TArrayRecord(BiffBlockRange(data), BytesToUInt16(data, 6),
                                                   TFormulaTokens::FromBiff8Record(data, 14, tokenLength, chain)));
}

void TArrayRecord::SaveToStream(TBiffDataWriter&, int32_t, int32_t) const { RaiseSheetError(0); }

int64_t TArrayRecord::DataSize(const TSaveContext*) const {
  const TBytes* b = Tokens.Biff8Bytes();
  return 14 + (b ? static_cast<int64_t>(b->size()) : 0);
}

TRecordPtr<TTableRecord> TTableRecord::CreateFromData(TByteSpan data) {
  if (data.size() < 6) RaiseFileInvalid();
  return TRecordPtr<TTableRecord>(new TTableRecord(BiffBlockRange(data), TBytes(data.begin(), data.end())));
}

void TTableRecord::SaveToStream(TBiffDataWriter&, int32_t, int32_t) const { RaiseSheetError(0); }

// --- FORMULA ------------------------------------------------------------------------

TFormulaRecord::~TFormulaRecord() {
  if (cache_ != nullptr) cache_->Remove(this);
}

namespace {
// The cached result at offset 6 of BIFF8 FORMULA data as its kind and
// number; Empty where it names none this reader knows, StringValue for a
// text (empty, or brought by a STRING record). Inlined: a FORMULA record
// costs no call more for it.
[[gnu::always_inline]] inline TFormulaValueKind Biff8Result(TByteSpan data, double& number) {
  number = 0;
  if (BytesToUInt16(data, 12) != 0xFFFF) {
    number = BytesToDouble(data, 6);
    return TFormulaValueKind::Number;
  }
  switch (data[6]) {
    case 0:  // text that a STRING record brings
    case 3:
      return TFormulaValueKind::StringValue;
    case 1:
      number = data[8] == 1 ? 1.0 : 0.0;
      return TFormulaValueKind::Boolean;
    case 2:
      if (!IsKnownErrorCode(data[8])) return TFormulaValueKind::Empty;
      number = data[8];
      return TFormulaValueKind::Error;
    default:
      return TFormulaValueKind::Empty;
  }
}
}  // namespace

TRecordPtr<TFormulaRecord> TFormulaRecord::CreateFromData(TByteSpan data, const TContinueRecord* chain) {
  if (data.size() < 22) RaiseFileInvalid();
  TRecordPtr<TFormulaRecord> f(new TFormulaRecord());
  f->row_ = BytesToUInt16(data, 0);
  f->column_ = BytesToUInt16(data, 2);
  size_t tokenLength = BytesToUInt16(data, 20);
  f->tokens_ = TFormulaTokens::FromBiff8Record(data, 22, tokenLength, chain);
  f->options_ = BytesToUInt16(data, 14);
  double number;
  const TFormulaValueKind kind = Biff8Result(data, number);
  if (kind == TFormulaValueKind::StringValue)
    f->SetCachedText(u"");
  else if (kind != TFormulaValueKind::Empty)
    f->SetCachedParts(kind, number, nullptr);
  return f;
}

TSingleFormulaValue TFormulaRecord::CachedResultOfData(TByteSpan data, const TContinueRecord* chain,
                                                       bool& pointsToBlock) {
  if (data.size() < 22) RaiseFileInvalid();
  const size_t tokenLength = BytesToUInt16(data, 20);
  const TByteSpan own = data.subspan(22);
  // The same refusal as the tokens' of a record, nothing copied.
  uint8_t first = own.empty() ? 0 : own[0];
  if (tokenLength > own.size()) {
    size_t size = own.size();
    for (const TContinueRecord* piece = chain; piece != nullptr && size < tokenLength; piece = piece->Continue()) {
      if (size == 0 && !piece->Data.empty()) first = piece->Data[0];
      size += piece->Data.size();
    }
    if (tokenLength > size) RaiseFileInvalid();
  }
  pointsToBlock = tokenLength == 5 && first == 0x01;
  TSingleFormulaValue v;
  double number;
  v.FKind = Biff8Result(data, number);
  v.FNumber = number;
  return v;
}

TRecordPtr<TFormulaRecord> TFormulaRecord::CreateFromTokens(int32_t row, int32_t column, TFormulaTokens tokens,
                                                            TRecordPtr<TArrayRecord> array,
                                                            const TSingleFormulaValue& cachedResult, uint16_t options,
                                                            bool assignsValueToName) {
  TRecordPtr<TFormulaRecord> f(new TFormulaRecord());
  f->row_ = row;
  f->column_ = column;
  f->flags_ = assignsValueToName ? 4 : 0;
  f->SetCachedResult(cachedResult);
  f->options_ = options;
  f->tokens_ = std::move(tokens);
  f->SetArrayRecord(std::move(array));
  return f;
}

TBaseRecord* TFormulaRecord::ShallowCopy() const {
  auto* f = new TFormulaRecord();
  f->tokens_ = tokens_;
  f->SetCachedParts(static_cast<TFormulaValueKind>(cachedKind_), cachedNumber_,
                    extras_ ? &extras_->CachedText : nullptr);
  f->row_ = row_;
  f->column_ = column_;
  f->options_ = options_;
  f->flags_ = flags_;
  return f;
}

TBaseRecord* TFormulaRecord::Duplicate(const TSheetContext*) const {
  auto* f = static_cast<TFormulaRecord*>(ShallowCopy());
  if (TArrayRecord* a = ArrayRecord()) f->SetArrayRecord(TRecordPtr<TArrayRecord>(static_cast<TArrayRecord*>(a->ShallowCopy())));
  if (TTableRecord* t = TableRecord()) f->SetTableRecord(TRecordPtr<TTableRecord>(static_cast<TTableRecord*>(t->ShallowCopy())));
  return f;
}

TRecordPtr<TFormulaRecord> TFormulaRecord::CopyForOneCell() const {
  return TRecordPtr<TFormulaRecord>(static_cast<TFormulaRecord*>(Duplicate(nullptr)));
}

bool TFormulaRecord::CanBeHeldAs(const TFormulaRecord& other) const {
  // Only .xlsx records: an .xls one is still changed after it is stored (a
  // STRING result, shared tokens), and the .xls reader reads its row.
  return tokens_.Text() != nullptr && tokens_.SharesWith(other.tokens_) && !extras_ && !other.extras_ &&
         cachedKind_ == other.cachedKind_ && std::memcmp(&cachedNumber_, &other.cachedNumber_, sizeof(double)) == 0 &&
         options_ == other.options_ && flags_ == other.flags_;
}

void TFormulaRecord::Release() {
  if (holders_ > 1) {
    --holders_;
    return;
  }
  delete this;
}

TFormulaRecord::TExtras& TFormulaRecord::Extras() {
  if (!extras_) extras_ = std::make_unique<TExtras>();
  return *extras_;
}

void TFormulaRecord::TrimExtras() {
  if (extras_ && extras_->CachedText.empty() && !extras_->Array && !extras_->Table) extras_.reset();
}

void TFormulaRecord::SetArrayRecord(TRecordPtr<TArrayRecord> record) {
  if (!record && !extras_) return;
  Extras().Array = std::move(record);
  TrimExtras();
}

void TFormulaRecord::SetTableRecord(TRecordPtr<TTableRecord> record) {
  if (!record && !extras_) return;
  Extras().Table = std::move(record);
  TrimExtras();
}

void TFormulaRecord::SetCachedParts(TFormulaValueKind kind, double number, const std::u16string* text) {
  cachedKind_ = static_cast<uint8_t>(kind);
  cachedNumber_ = number;
  if (text != nullptr && !text->empty()) {
    // A copy first: text may be this record's own.
    std::u16string copy = *text;
    Extras().CachedText = std::move(copy);
  } else if (extras_) {
    extras_->CachedText = std::u16string();
    TrimExtras();
  }
}

TSingleFormulaValue TFormulaRecord::GetCachedValue() const {
  TSingleFormulaValue v;
  v.FKind = static_cast<TFormulaValueKind>(cachedKind_);
  v.FNumber = cachedNumber_;
  if (extras_) v.FText = extras_->CachedText;
  return v;
}

int64_t TFormulaRecord::ExtraBytes() const {
  if (!extras_) return 0;
  // A heap header of 16 bytes on each block; a text of a few units lives in
  // the string itself.
  constexpr size_t kInPlaceUnits = sizeof(std::u16string) / sizeof(char16_t) - 1;
  const size_t capacity = extras_->CachedText.capacity();
  return static_cast<int64_t>(sizeof(TExtras) + 16 + (capacity > kInPlaceUnits ? (capacity + 1) * sizeof(char16_t) + 16 : 0));
}

void TFormulaRecord::ClearCachedResult() { SetCachedParts(TFormulaValueKind::Empty, 0, nullptr); }

void TFormulaRecord::SetCachedText(std::u16string text) {
  cachedKind_ = static_cast<uint8_t>(TFormulaValueKind::StringValue);
  cachedNumber_ = 0;
  if (!text.empty()) {
    Extras().CachedText = std::move(text);
  } else if (extras_) {
    extras_->CachedText = std::u16string();
    TrimExtras();
  }
}

void TFormulaRecord::SetCachedResult(const TSingleFormulaValue& v) {
  switch (v.Kind()) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
    case TFormulaValueKind::StringValue:
    case TFormulaValueKind::Boolean:
    case TFormulaValueKind::Error:
      SetCachedParts(v.Kind(), v.FNumber, &v.FText);
      break;
    case TFormulaValueKind::Lambda:
      SetCachedParts(TFormulaValueKind::Error, SheetError::Calc, nullptr);
      break;
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
      SetCachedParts(TFormulaValueKind::Number, 0, nullptr);
      break;
    default:
      SetCachedParts(TFormulaValueKind::Error, SheetError::NA, nullptr);
      break;
  }
}

bool TFormulaRecord::TryGetExpTokenCell(int64_t& cell) const {
  if (tokens_.PointerKind() != TFormulaPointer::Exp) {
    cell = 0;
    return false;
  }
  cell = (static_cast<int64_t>(tokens_.PointerRow()) << 32) | static_cast<uint32_t>(tokens_.PointerColumn());
  return true;
}

void TFormulaRecord::SetTokensAtOwnColumn(const TFormulaTokens& tokens) {
  tokens_ = tokens;
  options_ &= static_cast<uint16_t>(~0x0008);
}

void TFormulaRecord::SetTokens(const TFormulaTokens& tokens) { SetTokensAtOwnColumn(tokens); }

void TFormulaRecord::GetValue(TCellValue& value, const ICellList* list, const TFormulaTextOptions& options) const {
  std::u16string text;
  if (options.WithFormulaText) {
    // The tokens are not parsed: xlsx text is shown as written; BIFF tokens
    // have no text without a decoder, which the display never needs.
    if (const std::u16string* t = tokens_.Text())
      text = FormulaTokenText(3) + *t;
    else if (tokens_.Biff8Bytes() != nullptr || tokens_.PointerKind() != TFormulaPointer::None)
      text = FormulaTokenText(3) + ErrorCodeToText(SheetError::NA);
  }
  value = TCellValue::FromFormula(TFormula::Create(std::move(text), GetCachedValue(), FormulaSpan(list)));
}

TRawCellValue TFormulaRecord::GetRawValue() const {
  TRawCellValue r;
  TCellValue v = TCellValue::FromFormulaResult(GetCachedValue());
  r.Value = CellValueToNumberKind(v, r.Kind, r.ErrorCode);
  return r;
}

TFormulaSpan TFormulaRecord::FormulaSpan(const ICellList* list) const {
  if (list != nullptr) {
    if (tokens_.PointerKind() == TFormulaPointer::Exp) {
      TArrayRecord* a = nullptr;
      if (list->TryGetArrayRecord(tokens_.PointerRow(), tokens_.PointerColumn(), a))
        return TFormulaSpan::Create(a->RowCount(), a->ColCount(), ArrayRecord() != nullptr);
    } else if (tokens_.PointerKind() == TFormulaPointer::Table) {
      TTableRecord* t = nullptr;
      if (list->TryGetTableRecord(tokens_.PointerRow(), tokens_.PointerColumn(), t))
        return TFormulaSpan::Create(t->RowCount(), t->ColCount(), TableRecord() != nullptr);
    }
  }
  return TFormulaSpan::CreateSingle();
}

// --- Formula cache -------------------------------------------------------------------

void TFormulaCache::Add(TFormulaRecord* record) {
  if (record->cache_ == this) return;
  if (record->cache_ != nullptr) record->cache_->Remove(record);
  record->cache_ = this;
  record->prev_ = tail_;
  record->next_ = nullptr;
  if (tail_ != nullptr)
    tail_->next_ = record;
  else
    head_ = record;
  tail_ = record;
  ++count_;
}

void TFormulaCache::Remove(TFormulaRecord* record) {
  if (record->cache_ != this) return;
  if (record->prev_ != nullptr)
    record->prev_->next_ = record->next_;
  else
    head_ = record->next_;
  if (record->next_ != nullptr)
    record->next_->prev_ = record->prev_;
  else
    tail_ = record->prev_;
  record->prev_ = record->next_ = nullptr;
  record->cache_ = nullptr;
  --count_;
}

void TFormulaCache::Clear() {
  for (TFormulaRecord* r = head_; r != nullptr;) {
    TFormulaRecord* next = r->next_;
    r->cache_ = nullptr;
    r->prev_ = r->next_ = nullptr;
    r = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

}  // namespace kestrane
