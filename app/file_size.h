// Size texts of the result grid and their inverse.
#pragma once

#include <cstdint>
#include <string>

#include "platform/locale_profile.h"

namespace kestrane {

// "1023B", "1.00KB", "5.00GB": two decimals with the locale's separator.
std::u16string FormatFileSize(int64_t size, const LocaleProfile& profile = CurrentLocaleProfile());
// The bytes a size text stands for, truncated; 0 for a text it cannot read.
int64_t ParseFileSize(std::u16string_view text, const LocaleProfile& profile = CurrentLocaleProfile());

}  // namespace kestrane
