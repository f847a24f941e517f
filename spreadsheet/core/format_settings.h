// Locale conventions of the spreadsheet reader: the record of separators,
// patterns and names, and the two process-wide settings objects every
// text <-> number/date conversion chooses between.
//
//   Invariant: fixed and culture-neutral; for text written by programs
//              (xlsx numbers and dates, number-format codes).
//   Current:   the user's locale (kestrane::CurrentLocaleProfile()); for text
//              shown to a person (General numbers, names in cell texts,
//              numbers inside messages).
//
// Many functions take a "mode" instead: 1 means Current, anything else
// Invariant (see SettingsForMode).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrane {

struct LocaleProfile;

// One set of locale conventions. Patterns use the letters d M y h H n s,
// "AM/PM"-style designators and quoted literals.
struct TFormatSettings {
  std::u16string CurrencyString;
  uint8_t CurrencyFormat = 0;  // 1 and 3 put the symbol after the number
  uint8_t CurrencyDecimals = 2;
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  char16_t ListSeparator = u',';
  std::u16string ShortDateFormat;
  std::u16string LongDateFormat;
  std::u16string TimeAMString;
  std::u16string TimePMString;
  std::u16string ShortTimeFormat;
  std::u16string LongTimeFormat;
  std::array<std::u16string, 12> ShortMonthNames;
  std::array<std::u16string, 12> LongMonthNames;
  std::array<std::u16string, 7> ShortDayNames;  // Sunday first
  std::array<std::u16string, 7> LongDayNames;   // Sunday first
  // EraInfo is not used by the reader and is not kept.
  char16_t ThousandSeparator = u',';
  char16_t DecimalSeparator = u'.';
  uint16_t TwoDigitYearCenturyWindow = 50;
  uint8_t NegCurrFormat = 0;
  std::u16string NormalizedLocaleName;
};

// The record copy the conversions work on.
using TRegionalSettings = TFormatSettings;

// Fills the record with the invariant values ("." decimal, "," thousands,
// "MM/dd/yyyy", English names, "AM"/"PM", currency "¤").
void FillInvariantFormatSettings(TFormatSettings& out);

// The record made from a shared locale profile.
TFormatSettings FormatSettingsFromProfile(const LocaleProfile& profile);

inline constexpr int kInvariantLocaleId = 127;

class TSheetFormatSettings {
 public:
  // Copies the source; LocaleId is looked up from the name (0 when unknown,
  // kInvariantLocaleId for the empty name).
  TSheetFormatSettings(std::u16string localeName, const TFormatSettings& source);
  TSheetFormatSettings(std::u16string localeName, int localeId, const TFormatSettings& source);
  TSheetFormatSettings(const TSheetFormatSettings&) = delete;
  TSheetFormatSettings& operator=(const TSheetFormatSettings&) = delete;

  // The invariant instance; never null.
  static const TSheetFormatSettings& Invariant();
  // The calling thread's override, else the process override, else the
  // locale instance built from CurrentLocaleProfile(). Resolved at every call.
  static const TSheetFormatSettings& Current();

  // Overrides; no part of the program sets them, they exist for embedding.
  // The object must outlive its use as an override.
  static void SetThreadOverride(const TSheetFormatSettings* settings);
  // The calling thread's override, null when it has none.
  static const TSheetFormatSettings* ThreadOverride();
  static void SetProcessOverride(const TSheetFormatSettings* settings);

  const std::u16string& LocaleName() const { return FLocaleName; }
  int LocaleId() const { return FLocaleId; }
  const TFormatSettings& Settings() const { return *FSettings; }

 private:
  std::u16string FLocaleName;
  int32_t FLocaleId = 0;
  TFormatSettings FOwnSettings;
  const TFormatSettings* FSettings;
};

// Mode 1: Current; any other value: Invariant.
const TSheetFormatSettings& SettingsForMode(int mode);

// Locale name of the user's locale (the current profile's name).
std::u16string UserLocaleName();

// Numeric locale id for a locale name ("zh-CN" 2052, "en-US" 1033, "" 127);
// 0 when the name is unknown.
int LocaleIdForName(std::u16string_view name);

// Equality and hash of settings objects: names, ids and the record fields
// except EraInfo and NormalizedLocaleName; the hash leaves out the month and
// day names and the id, so objects differing only in names hash equally.
struct TFFSComparer {
  static bool Equals(const TSheetFormatSettings* a, const TSheetFormatSettings* b);
  static int32_t GetHashCode(const TSheetFormatSettings* a);
};

}  // namespace kestrane
