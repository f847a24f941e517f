// Feeds random format codes and values to the number-format engine.
// Input: 1 byte of flags, 8 bytes of a double, then the format code (UTF-8).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/locale_profile.h"
#include "platform/text.h"
#include "spreadsheet/core/number_format.h"

namespace {

using namespace kestrane;

class FuzzWorkbook : public IWorkbookServices {
 public:
  bool date1904 = false;
  TPrintErrors mode = 0;
  bool HideZeroValues() const override { return false; }
  bool Uses1904Dates() const override { return date1904; }
  TPrintErrors PrintErrorsMode() const override { return mode; }
  TUIColor GetPaletteColor(int32_t n) const override { return DefaultPaletteColor(n); }
  TSheetFont GetFont(int32_t) const override { return TSheetFont(); }
  std::u16string SheetName(int32_t) const override { return u"S"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t flags = data[0];
  double x = 0;
  std::memcpy(&x, data + 1, sizeof x);
  const std::u16string code = Utf8ToU16(std::string_view(reinterpret_cast<const char*>(data + 9), size - 9));
  SetCurrentLocaleProfile((flags & 0x40) ? EnUsProfile() : ZhCnProfile());
  FuzzWorkbook wb;
  wb.date1904 = (flags & 1) != 0;
  wb.mode = (flags >> 1) & 3;
  TCellValue value;
  switch ((flags >> 3) & 7) {
    case 0: value = TCellValue::FromNumber(x); break;
    case 1: value = TCellValue::FromNumber(std::isfinite(x) ? std::trunc(std::fmod(x, 1e9)) / 7.0 : x); break;
    case 2: value = TCellValue::FromDateTime(x); break;
    case 3: value = TCellValue::FromText(code.substr(0, 8)); break;
    case 4: value = TCellValue::FromBoolean(x > 0); break;
    case 5: value = TCellValue::FromError(static_cast<int32_t>(flags)); break;
    case 6: value = TCellValue::FromNumber(x * 86400.0); break;
    default: value = TCellValue::FromNumber(static_cast<double>(data[1]) + data[2] / 256.0); break;
  }
  TUIColor colour;
  try {
    (void)TSheetNumberFormat::FormatForDisplay(value, code, colour, &wb, (flags & 0x80) != 0);
    (void)TSheetNumberFormat::IsDateTimeFormat(code);
  } catch (const ERuntimeError&) {
    // A coded error is an answer; only crashes, hangs and sanitizer findings are faults.
  }
  // The code replayed over several values, as a workbook's cells meet it:
  // its first cells go on with the thread's unkept plan, then another
  // code's cell comes between and a kept plan renders; every text must be
  // the full engine's.
  const double replay[] = {x, -x, 0.5, -0.5, 12, x / 7, 0, x * 1000};
  const TPreparedFormat prepared(code), other(u"0.0_)\"x\"");
  other.StopKeepingPlan();
  for (size_t i = 0; i < std::size(replay); ++i) {
    const double r = replay[i];
    const TCellValue cell = TCellValue::FromNumber(r);
    std::u16string planned, full;
    bool plannedThrew = false, fullThrew = false;
    try {
      if (i == 2 || i == 5) TSheetNumberFormat::AppendDisplayText(cell, other, &wb, false, planned);
      planned.clear();
      TSheetNumberFormat::AppendDisplayText(cell, prepared, &wb, false, planned);
    } catch (const ERuntimeError&) {
      plannedThrew = true;
    }
    TSheetNumberFormat::UseCompiledCodes = false;
    try {
      full = TSheetNumberFormat::FormatForDisplay(cell, code, colour, &wb, false).ToText();
    } catch (const ERuntimeError&) {
      fullThrew = true;
    }
    TSheetNumberFormat::UseCompiledCodes = true;
    if (plannedThrew != fullThrew || planned != full) __builtin_trap();
  }
  return 0;
}
