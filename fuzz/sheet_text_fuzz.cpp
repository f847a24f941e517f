// Texts the spreadsheet readers take from files: xlsx date and number
// values, cell references, base64, URIs, message templates. Bad text may
// raise the reader's own exceptions, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/locale_profile.h"
#include "platform/text.h"
#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/date_time_parse.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_date_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrane;
  // Inputs over 4 KiB are ignored so each run stays short.
  if (size > 4096) return 0;
  // The static initializer sets the locale profile once per process, so every run parses under the
  // same settings.
  static const bool pinned = (SetCurrentLocaleProfile(ZhCnProfile()), true);
  (void)pinned;
  const std::u16string text = Utf8ToU16(std::string_view(reinterpret_cast<const char*>(data), size));
  // Only ERuntimeError is swallowed. Calls outside guarded let any exception escape to the fuzzer.
  auto guarded = [](auto&& f) {
    try {
      f();
    } catch (const ERuntimeError&) {
    }
  };
  double v = 0;
  // The input length's parity picks the flag, so both settings get exercised.
  guarded([&] { (void)SheetDateTime::SerialFromText(text, size % 2 == 0); });
  (void)DateTimeTryParse(text, TSheetFormatSettings::Current(), kDateStyleNoCurrentDate, v);
  (void)TryTextToDateTime(text, false, v);
  (void)TryParseDouble(text, 0, v);
  (void)TryParseNumberText(text, 1, v);
  guarded([&] { (void)ParseIso8601Date(text); });
  guarded([&] {
    TCellAddress a;
    // Formatting runs only after a successful parse.
    if (a.TryParse(text)) (void)a.ToA1Text();
    bool r = false, c = false, e = false;
    // The same address is parsed again in R1C1 style, and printed only on success.
    if (a.TryParseStyledEx(text, TReferenceStyle::R1C1, 5, 5, true, r, c, e)) (void)a.ToR1C1Text(3, 3);
  });
  guarded([&] { (void)QuoteSheetName(text); });
  int32_t column = 0;
  (void)ParseColumnLetters(text, 0, true, column);
  bool ok = false;
  (void)TryBase64Decode(text, ok);
  guarded([&] { (void)UnescapeUri(text); });
  (void)FormatArgs(text, {1, 2.5, u"x", true});
  (void)StrSplitEx(text, u",;", true);
  return 0;
}
