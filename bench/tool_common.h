// Shared option handling of the developer tools.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/locale_profile.h"
#include "platform/text.h"

namespace kestrane::tools {

// Applies --locale / --ansi; returns false on a bad value.
inline bool ApplyLocaleOption(const std::string& name) {
  const LocaleProfile* p = ProfileByName(Utf8ToU16(name));
  if (!p) return false;
  SetCurrentLocaleProfile(*p);
  return true;
}

inline bool ApplyAnsiOption(const std::string& value) {
  char* end = nullptr;
  long cp = std::strtol(value.c_str(), &end, 10);
  if (!end || *end || cp <= 0 || !IsKnownCodePage(static_cast<int>(cp))) return false;
  SetAnsiCodePage(static_cast<int>(cp));
  return true;
}

}  // namespace kestrane::tools
