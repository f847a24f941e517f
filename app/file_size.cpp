/*
 * Turns byte counts into the grid's size texts and reads them back. FormatFileSize picks the unit
 * by powers of 1024, prints it with snprintf and swaps the '.' for the locale separator.
 * ParseFileSize strips a unit suffix, reads the number through ReadDecimal and multiplies. For
 * example, 1536 formats as "1.50KB", which parses back to 1536.
 */
#include "app/file_size.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace kestrane {

std::u16string FormatFileSize(int64_t size, const LocaleProfile& profile) {
  char buf[64];
  // Sizes below 1024, negatives included, print as whole bytes with no separator.
  if (size < 1024) {
    std::snprintf(buf, sizeof buf, "%lldB", static_cast<long long>(size));
  } else if (size < 1048576) {
    std::snprintf(buf, sizeof buf, "%.2fKB", static_cast<double>(size) / 1024.0);
  } else if (size < 1073741824) {
    std::snprintf(buf, sizeof buf, "%.2fMB", static_cast<double>(size) / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2fGB", static_cast<double>(size) / 1073741824.0);
  }
  std::u16string out;
  for (const char* p = buf; *p; ++p)
    out.push_back(*p == '.' ? profile.DecimalSeparator : static_cast<char16_t>(*p));
  return out;
}

namespace {

// A plain decimal number with the locale's separator; false when malformed.
bool ReadDecimal(std::u16string_view text, char16_t decimalSep, double& value) {
  std::u16string t = Trim(text);
  if (t.empty()) return false;
  std::string ascii;
  bool seenSep = false, seenDigit = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char16_t c = t[i];
    if (c >= u'0' && c <= u'9') {
      ascii.push_back(static_cast<char>(c));
      seenDigit = true;
    } else if (c == decimalSep && !seenSep) {
      ascii.push_back('.');
      seenSep = true;
    } else if ((c == u'-' || c == u'+') && i == 0) {
      ascii.push_back(static_cast<char>(c));
    } else {
      return false;
    }
  }
  // A text of only a sign or a separator, such as "-" or ".", has no digit and fails.
  if (!seenDigit) return false;
  value = std::strtod(ascii.c_str(), nullptr);
  return std::isfinite(value);
}

bool EndsWithAsciiNoCase(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && SameTextAscii(text.substr(text.size() - tail.size()), tail);
}

}  // namespace

int64_t ParseFileSize(std::u16string_view text, const LocaleProfile& profile) {
  struct Unit {
    std::u16string_view Tail;
    double Factor;
  };
  // GB, MB and KB come before B because "1.5KB" also ends in B. The first matching suffix decides,
  // so checking B first would leave "1.5K" unreadable and give 0.
  static constexpr Unit kUnits[] = {
      {u"GB", 1073741824.0}, {u"MB", 1048576.0}, {u"KB", 1024.0}, {u"B", 1.0}};
  for (const auto& u : kUnits) {
    if (!EndsWithAsciiNoCase(text, u.Tail)) continue;
    double number = 0;
    if (!ReadDecimal(text.substr(0, text.size() - u.Tail.size()), profile.DecimalSeparator, number))
      return 0;
    double bytes = std::trunc(number * u.Factor);
    // Keeps the cast within the int64 range, which ends near ±9.22e18.
    if (bytes >= 9.2e18 || bytes <= -9.2e18) return 0;
    return static_cast<int64_t>(bytes);
  }
  return 0;
}

}  // namespace kestrane
