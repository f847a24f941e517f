// The user's locale conventions, shared by the application (dates and sizes
// in the grid and in saved lists) and the spreadsheet reader's "current"
// format settings. Tests and developer tools pin a profile.
#pragma once

#include <array>
#include <string>

namespace kestrane {

struct LocaleProfile {
  std::u16string Name;  // "zh-CN", "en-US", or "" for the invariant profile
  int LocaleId = 0;     // 2052, 1033, 127 (invariant)

  std::u16string CurrencyString;
  int CurrencyFormat = 0;
  int CurrencyDecimals = 2;
  int NegCurrFormat = 0;

  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  char16_t ListSeparator = u',';
  char16_t ThousandSeparator = u',';
  char16_t DecimalSeparator = u'.';
  int TwoDigitYearCenturyWindow = 50;

  // Patterns use d M y h H n (minutes) s and AMPM; quoted text stays literal.
  std::u16string ShortDateFormat;
  std::u16string LongDateFormat;
  std::u16string ShortTimeFormat;
  std::u16string LongTimeFormat;
  std::u16string TimeAMString;
  std::u16string TimePMString;

  std::array<std::u16string, 12> ShortMonthNames;
  std::array<std::u16string, 12> LongMonthNames;
  std::array<std::u16string, 7> ShortDayNames;  // Sunday first
  std::array<std::u16string, 7> LongDayNames;   // Sunday first
};

const LocaleProfile& ZhCnProfile();
const LocaleProfile& EnUsProfile();
const LocaleProfile& InvariantProfile();

// Profile by tag ("zh-CN", "en-US", "invariant"); nullptr when unknown.
const LocaleProfile* ProfileByName(std::u16string_view name);

// The profile chosen from LC_ALL / LC_TIME / LANG (zh_* -> zh-CN,
// en_* -> en-US, else zh-CN), unless pinned by SetCurrentLocaleProfile.
const LocaleProfile& CurrentLocaleProfile();

// Pins the current profile for the whole process (tools, tests). Call before
// any worker thread starts.
void SetCurrentLocaleProfile(const LocaleProfile& profile);

// Picks a profile name from environment-style values (exposed for tests).
std::u16string ProfileNameFromLocaleTag(std::string_view tag);

}  // namespace kestrane
