// Date-time texts of the result grid and saved lists, in the locale's forms.
#pragma once

#include <string>

#include "platform/file_facts.h"
#include "platform/locale_profile.h"

namespace kestrane {

struct TDateParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TDateParts SplitDateTime(TDateTime value);
// False when a field is out of range.
bool EncodeDateTime(const TDateParts& parts, TDateTime& value);

// A pattern of d M y h H n s AMPM, "/" and ":" standing for the separators.
std::u16string FormatDateTimePattern(std::u16string_view pattern, TDateTime value,
                                     const LocaleProfile& profile);
// Short date, a space and the long time; the time is left out at midnight.
std::u16string DateTimeToText(TDateTime value, const LocaleProfile& profile = CurrentLocaleProfile());
// Reads what DateTimeToText writes (a date, optionally followed by a time).
bool TextToDateTime(std::u16string_view text, TDateTime& value,
                    const LocaleProfile& profile = CurrentLocaleProfile());

}  // namespace kestrane
