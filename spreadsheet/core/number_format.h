// The number-format engine: a cell value and a format code in, the text a
// spreadsheet displays (and an optional colour) out. Reentrant: a code met
// again renders from its plan (number_format_plan.h: read once, its
// readings replayed per cell, within a stated bound); UseCompiledCodes off
// parses the code at each call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/format_settings.h"
#include "spreadsheet/core/rich_string.h"
#include "spreadsheet/core/sheet_font.h"
#include "spreadsheet/core/workbook_services.h"

namespace kestrane {

// Digits 0 stands for 10, WideDigits 0 for 11.
struct TGeneralDigits {
  int32_t Digits = 0;
  int32_t WideDigits = 0;
};

struct TCharAndPos {
  int32_t Pos = 0;
  std::u16string Chars;
  friend bool operator==(const TCharAndPos&, const TCharAndPos&) = default;
};

// Layout hints: the fill character's position and the spaces that stand for
// the width of other characters.
struct TAdaptativeFormats {
  int32_t FillPos = -1;
  std::vector<TCharAndPos> Hints;
};

void AddHint(TAdaptativeFormats& hints, std::u16string chars, int32_t pos);
void ShiftHints(TAdaptativeFormats& hints, int32_t from, int32_t by);
void DeleteFromHints(TAdaptativeFormats& hints, int32_t from, int32_t count);
void MergeHints(TAdaptativeFormats& target, const TAdaptativeFormats& source, int32_t offset);

struct TFormatSection {
  std::u16string Text;
  int32_t ConditionPos = 0;  // index after the "[" of the condition in the whole code; 0 when none
  // The condition read once: its operator (1 <=, 2 <>, 3 <, 4 =, 5 >=, 6 >) and bound.
  uint8_t ConditionOp = 0;
  double ConditionBound = 0;
};

struct TSectionChoice {
  std::u16string_view Text;
  int32_t Index = 0;
  bool Applies = false;
  bool DropSign = false;
  bool Undefined = false;
};

// The parsed form of a format code: up to four sections, slot 3 also the
// text section.
class TFormatSections {
 public:
  // settings must outlive the object (the engine passes the invariant ones).
  TFormatSections(const TRegionalSettings& settings, std::u16string_view formatCode);

  TSectionChoice SectionForValue(double x) const;
  bool FormatsText() const;

  std::u16string FormatText;
  std::array<TFormatSection, 4> Sections;
  int32_t SectionCount = 0;
  std::array<bool, 4> Defined{};
  const TRegionalSettings* Settings;
};

struct TConditionResult {
  bool IsCondition = false;
  bool Holds = false;
  bool DropIfChosen = false;
  bool DropOtherwise = false;
};
TConditionResult ParseCondition(const TRegionalSettings& settings, std::u16string_view code, int32_t index, double x);

// Colour bracket at the start of a section: the index rendering starts at.
int32_t ParseColour(const IWorkbookServices* workbook, std::u16string_view section, TUIColor& colour);

// Windows locale identifier to name ("zh-CN" for 0x804); empty when unknown.
std::u16string_view LocaleNameOfLcid(uint32_t lcid);
// ASCII digits to digit system d (0..39); unchanged when d has no set.
std::u16string ToNativeDigits(std::u16string_view text, int32_t digitSystem);

// Built-in formats 14 and 22 from the current settings.
std::u16string BuiltInShortDatePattern();
std::u16string BuiltInDateTimePattern();

// Longer codes render as General.
inline constexpr size_t kMaxRenderedCodeLength = 2048;

struct TCompiledCode;

// A format code read once for the many cells shown with it (a workbook keeps
// one per code its XFs share). Its compiled form is kept with it, so rendering neither looks
// the code up again nor builds a rich string; one thread at a time.
class TPreparedFormat {
 public:
  explicit TPreparedFormat(std::u16string_view code);
  ~TPreparedFormat();

  // A text value shows as itself under this code: no section fills it in.
  bool ShowsTextAsIs() const { return textAsIs_ >= 0 ? textAsIs_ > 0 : ReadTextAsIs(); }
  // The code it renders (empty: General).
  std::u16string_view Code() const { return code_; }

  // What it holds, its code's plan included. The plan grows as cells reach
  // new readings, within the bound stated with the plan.
  size_t HeldBytes() const { return ownBytes_ + (planBytes_ ? *planBytes_ : 0); }
  // HeldBytes not yet reported by an earlier call: what the owner charges
  // to its budget after a cell.
  size_t TakeNewBytes() const {
    const size_t held = HeldBytes();
    if (held <= reported_) return 0;
    const size_t added = held - reported_;
    reported_ = held;
    return added;
  }
  // Its plan is given back and none is kept again (the owner's budget is
  // spent): its cells read the code with the thread's one unkept plan.
  void StopKeepingPlan() const;

 private:
  friend class TSheetNumberFormat;
  bool ReadTextAsIs() const;
  size_t OwnBytes() const;
  std::u16string code_;                       // empty: General (also for a code too long to render)
  std::shared_ptr<TCompiledCode> compiled_;  // null with an empty code
  mutable int8_t textAsIs_ = -1;  // -1: not asked yet (a sheet of numbers never asks)
  mutable size_t reported_ = 0;
  size_t ownBytes_ = 0;
  const size_t* planBytes_ = nullptr;  // the compiled code's count of its plan
};

class TSheetNumberFormat {
 public:
  static inline const std::u16string kOverflowText = u"###################";

  // Codes met before render without being parsed again (on by default;
  // tests turn it off to compare with the full engine).
  static bool UseCompiledCodes;

  static TRichString FormatForDisplay(const TCellValue& value, std::u16string_view formatCode, TUIColor& colour,
                                      const IWorkbookServices* workbook, bool ignorePrintErrors);
  // FormatForDisplay's text, appended to out; false when FormatForDisplay
  // gives an empty rich string (nothing appended).
  static bool AppendDisplayText(const TCellValue& value, const TPreparedFormat& format,
                                const IWorkbookServices* workbook, bool ignorePrintErrors, std::u16string& out);
  static TRichString FormatValue(const TCellValue& value, std::u16string_view formatCode, TUIColor& colour,
                                 const IWorkbookServices* workbook);
  static TRichString FormatValueReportingKinds(const TCellValue& value, std::u16string_view formatCode,
                                               TUIColor& colour, const IWorkbookServices* workbook, bool& hasDate,
                                               bool& hasTime);
  static std::u16string FormatToText(const TCellValue& value, std::u16string_view formatCode,
                                     const IWorkbookServices* workbook);
  static TRichString FormatWithFlags(const TCellValue& value, std::u16string_view formatCode, TUIColor& colour,
                                     const IWorkbookServices* workbook, TGeneralDigits digits, bool& hasDate,
                                     bool& hasTime, int32_t& percentCount, TAdaptativeFormats& hints, bool hideZeros,
                                     bool ignorePrintErrors);
  static TRichString FormatWithDigits(const TCellValue& value, std::u16string_view formatCode, TUIColor& colour,
                                      const IWorkbookServices* workbook, TGeneralDigits digits, bool hideZeros,
                                      bool ignorePrintErrors);
  static TRichString FormatWithOverflowText(const TCellValue& value, std::u16string_view formatCode,
                                            TUIColor& colour, const IWorkbookServices* workbook, bool hideZeros,
                                            std::u16string_view overflowText);
  static bool IsDateTimeFormat(std::u16string_view formatCode);

  static TRichString FormatCellValue(const TRegionalSettings& settings, const TCellValue& value,
                                     std::u16string_view formatCode, TUIColor& colour,
                                     const IWorkbookServices* workbook, TGeneralDigits digits, bool& hasDate,
                                     bool& hasTime, int32_t& percentCount, TAdaptativeFormats& hints, bool hideZeros,
                                     std::u16string_view overflowText, bool ignorePrintErrors);
  static std::u16string FormatGeneral(const TCellValue& value, TGeneralDigits digits, TPrintErrors mode);
  static std::u16string ErrorTextByPrintMode(TPrintErrors mode, int32_t errorCode);
};

}  // namespace kestrane
