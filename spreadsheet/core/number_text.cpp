/*
 * Converts doubles to and from text, parses integers, and supplies rounding, modulo and comparison
 * helpers for the sheet engine. Output starts from DecimalDigits, which takes 17 significant
 * digits from to_chars and rounds them half-up to the wanted count. FloatToTextGeneral lays those
 * digits out in fixed or E notation, while FormatFloat picks one ';' section of a pattern, parses
 * it into a FloatSection and renders it fixed or scientific. Parsing checks the text by hand
 * against the locale's decimal separator, rewrites it as ASCII and hands it to from_chars. The
 * rounding helpers force ties-to-even through a scoped floating-point mode, and the Parse and Hex
 * functions raise sheet errors where the Try functions return false.
 */
#include "spreadsheet/core/number_text.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

namespace {

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Significant digits of |x| rounded half-up to `precision` digits (1..17)
// from its 17-digit decimal form, and the decimal exponent e10 of the first
// digit (x = d.ddd * 10^e10). Trailing zeros kept. x must not be 0.
void DecimalDigits(double x, int precision, std::string& digits, int& e10) {
  // to_chars with 16 digits after the point writes 17 significant digits, as in
  // "9.9600000000000009e+00", and those digits are then rounded again at precision. Example at
  // precision 2: "99" with next digit 6 carries through both nines and becomes "100", then drops
  // its last digit to "10" and raises e10 to 1, giving 1.0e1.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 16);
  *res.ptr = '\0';
  std::string all;
  const char* p = buf;
  for (; *p != 'e' && *p != '\0'; ++p)
    if (*p >= '0' && *p <= '9') all += *p;
  e10 = (*p == 'e') ? std::atoi(p + 1) : 0;
  precision = std::clamp(precision, 1, 17);
  digits = all.substr(0, static_cast<size_t>(precision));
  if (precision < static_cast<int>(all.size()) && all[static_cast<size_t>(precision)] >= '5') {
    int i = precision - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++digits[static_cast<size_t>(i)];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++e10;
    }
  }
}

// |x| in fixed notation with `decimals` decimals, rounded half-up.
std::string FixedDigits(double x, int decimals) {
  // A first pass at 17 digits finds e10, which sets keep, the number of digits the integer part
  // and decimals need; a second pass rounds to keep. Example: 1234.5678 with 2 decimals has e10 3
  // and keep 6, giving "123457", then "1234" and "57".
  std::string intPart(1, '0');
  std::string frac(static_cast<size_t>(decimals), '0');
  if (x != 0) {
    std::string d;
    int e10 = 0;
    DecimalDigits(x, 17, d, e10);
    // keep 0 means the first digit lies just past the last shown place, as in 0.0056 with 2
    // decimals, which rounds to 0.01 when that digit is 5 or more; below 0 the result stays zero.
    int keep = e10 + 1 + decimals;
    if (keep > 0) {
      // Rounding can carry into a new leading digit, so e10 is read again: 9.996 with 2 decimals
      // rounds to "100" with e10 1, giving "10.00".
      if (keep < 17) DecimalDigits(x, keep, d, e10);
      // d[0] has the weight 10^e10.
      const int intLen = e10 + 1;
      if (intLen > 0) {
        std::string ip = d.substr(0, std::min<size_t>(d.size(), static_cast<size_t>(intLen)));
        // When there are fewer digits than the integer length (at most 17 exist), the integer part
        // is padded with zeros.
        ip.append(static_cast<size_t>(intLen) - ip.size(), '0');
        intPart = ip;
        frac = static_cast<size_t>(intLen) < d.size() ? d.substr(static_cast<size_t>(intLen)) : std::string();
      } else {
        // Below 1, the fraction is zeros up to the first digit: 0.0456 with 3 decimals has keep 2,
        // digits "46" and intLen -1, giving "0.046".
        frac.assign(static_cast<size_t>(-intLen), '0');
        frac += d;
      }
      frac.resize(static_cast<size_t>(decimals), '0');
    } else if (keep == 0 && d[0] >= '5') {
      // Rounds up to one unit of the last place.
      if (decimals > 0) frac[static_cast<size_t>(decimals) - 1] = '1';
      else intPart[0] = '1';
    }
  }
  if (decimals > 0) {
    intPart += '.';
    intPart += frac;
  }
  return intPart;
}

// At least one digit is kept, so "000" becomes "0".
void TrimTrailingZeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// These words do not depend on the settings.
std::u16string NonFiniteText(double x) {
  if (std::isnan(x)) return u"NAN";
  return x < 0 ? u"-INF" : u"INF";
}

// minDigits pads the magnitude only: (5, true, 2) gives "+05", and (-12, false, 0) gives "-12".
std::u16string ExponentText(int exponent, bool alwaysSign, int minDigits) {
  std::u16string r;
  if (exponent < 0) {
    r += u'-';
  } else if (alwaysSign) {
    r += u'+';
  }
  std::u16string d = Ascii(std::to_string(std::abs(exponent)));
  if (static_cast<int>(d.size()) < minDigits) r.append(static_cast<size_t>(minDigits) - d.size(), u'0');
  return r + d;
}

}  // namespace

std::u16string FloatToTextGeneral(double x, int precision, int digits, const TFormatSettings& settings) {
  if (!std::isfinite(x)) return NonFiniteText(x);
  if (x == 0) return u"0";
  precision = std::clamp(precision, 2, 17);
  if (digits < 0 || digits > 4) digits = 0;
  std::string d;
  int e10 = 0;
  DecimalDigits(x, precision, d, e10);
  TrimTrailingZeros(d);
  const int e = e10 + 1;  // exponent of the 0.d1d2... form
  std::u16string r;
  if (x < 0) r += u'-';
  if (e >= -3 && e <= precision) {
    if (e <= 0) {
      r += u'0';
      r += settings.DecimalSeparator;
      r.append(static_cast<size_t>(-e), u'0');
      r += Ascii(d);
    } else if (static_cast<int>(d.size()) <= e) {
      r += Ascii(d);
      r.append(static_cast<size_t>(e) - d.size(), u'0');
    } else {
      r += Ascii(std::string_view(d).substr(0, static_cast<size_t>(e)));
      r += settings.DecimalSeparator;
      r += Ascii(std::string_view(d).substr(static_cast<size_t>(e)));
    }
    return r;
  }
  r += static_cast<char16_t>(d[0]);
  if (d.size() > 1) {
    r += settings.DecimalSeparator;
    r += Ascii(std::string_view(d).substr(1));
  }
  r += u'E';
  // A positive exponent gets no sign here; GeneralNumberText adds it.
  r += ExponentText(e10, false, digits);
  return r;
}

// Post-processes the E form into a signed exponent of at least two digits: "1E5" becomes "1E+5"
// and then "1E+05", and "1.5E-7" becomes "1.5E-07". Text without an E is returned unchanged.
std::u16string GeneralNumberText(double x, int precision, int digits, const TFormatSettings& settings) {
  std::u16string s = FloatToTextGeneral(x, precision, digits, settings);
  size_t i = s.find(u'E');
  if (i == std::u16string::npos || i + 1 >= s.size()) return s;
  if (s[i + 1] >= u'0' && s[i + 1] <= u'9') s.insert(i + 1, 1, u'+');
  // Exactly one character after the sign: widen the exponent to two digits.
  if (s.size() == i + 3 && s[i + 2] >= u'0' && s[i + 2] <= u'9') s.insert(i + 2, 1, u'0');
  return s;
}

// --- Format-float -------------------------------------------------------------

namespace {

// One section of a number pattern; prefix and suffix hold the literal text from before and after
// the first placeholder or point.
struct FloatSection {
  std::u16string prefix, suffix;
  int intPlaceholders = 0;
  // Counted from the first '0' to the point: "#,#00" has 4 placeholders with the first zero at
  // index 2, so 2 mandatory digits.
  int intZeros = 0;  // mandatory integer digits
  bool thousands = false;
  int decimals = 0;      // placeholders after the point
  // Position of the last '0' after the point: "0.0#0#" has 4 decimals and decimalZeros 3, so at
  // most one trailing zero is dropped.
  int decimalZeros = 0;  // mandatory decimals
  bool scientific = false;
  bool expAlwaysSign = false;
  // Minimum exponent digits, capped at 4 by ParseSection.
  int expDigits = 0;
};

// A ';' inside single or double quotes does not split, and an unterminated quote keeps the rest in
// the last section. At least one section is returned, even for empty text.
std::vector<std::u16string_view> SplitSections(std::u16string_view format) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  char16_t quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u';') {
      parts.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(format.substr(start));
  return parts;
}

FloatSection ParseSection(std::u16string_view f) {
  FloatSection s;
  bool seenPlaceholder = false, seenPoint = false, inExponent = false;
  int firstZero = -1;
  // Literal text goes to the prefix until a placeholder or the point is seen, and to the suffix
  // after that.
  auto literal = [&](char16_t c) { (seenPlaceholder ? s.suffix : s.prefix) += c; };
  for (size_t i = 0; i < f.size(); ++i) {
    char16_t c = f[i];
    if (c == u'"' || c == u'\'') {
      size_t close = f.find(c, i + 1);
      if (close == std::u16string_view::npos) close = f.size();
      for (size_t k = i + 1; k < close; ++k) literal(f[k]);
      i = close;
      continue;
    }
    // After E+ or E-, zeros count exponent digits; the first other character ends the exponent and
    // is literal.
    if (inExponent) {
      if (c == u'0') {
        ++s.expDigits;
        continue;
      }
      inExponent = false;
      literal(c);
      continue;
    }
    if (c == u'0' || c == u'#') {
      seenPlaceholder = true;
      if (seenPoint) {
        ++s.decimals;
        if (c == u'0') s.decimalZeros = s.decimals;
      } else {
        if (c == u'0' && firstZero < 0) firstZero = s.intPlaceholders;
        ++s.intPlaceholders;
      }
    } else if (c == u'.' && !seenPoint && !s.scientific) {
      seenPoint = true;
      seenPlaceholder = true;
    } else if (c == u',' && !seenPoint) {
      // A comma before the point only turns grouping on and is not written; after the point it is
      // a literal.
      s.thousands = true;
    } else if ((c == u'E' || c == u'e') && i + 1 < f.size() && (f[i + 1] == u'+' || f[i + 1] == u'-') &&
               seenPlaceholder) {
      // E or e starts an exponent only when a sign follows and a placeholder came before:
      // "0.00E+00" gives 2 decimals, an always-shown sign and 2 exponent digits, while "E5" or a
      // leading E stays literal.
      s.scientific = true;
      s.expAlwaysSign = f[i + 1] == u'+';
      inExponent = true;
      ++i;
    } else {
      literal(c);
    }
  }
  if (firstZero >= 0) s.intZeros = s.intPlaceholders - firstZero;
  s.expDigits = std::min(s.expDigits, 4);
  return s;
}

// Inserts the separator before each group of three digits from the right: "1234567" gives
// "1,234,567". A separator of 0 means no grouping.
std::u16string GroupThousands(const std::string& intDigits, char16_t separator) {
  std::u16string r;
  const size_t n = intDigits.size();
  for (size_t i = 0; i < n; ++i) {
    r += static_cast<char16_t>(intDigits[i]);
    size_t left = n - 1 - i;
    if (left > 0 && left % 3 == 0 && separator != 0) r += separator;
  }
  return r;
}

std::u16string FormatFixed(double v, const FloatSection& s, const TFormatSettings& settings) {
  // From 1e18 up, the value is written in general form with 15 digits instead of as a long fixed
  // string.
  if (v >= 1e18) return FloatToTextGeneral(v, 15, 0, settings);
  std::string text = FixedDigits(v, s.decimals);
  size_t point = text.find('.');
  std::string intPart = text.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : text.substr(point + 1);
  while (static_cast<int>(frac.size()) > s.decimalZeros && !frac.empty() && frac.back() == '0') frac.pop_back();
  size_t nz = intPart.find_first_not_of('0');
  // Leading zeros are removed and only the mandatory ones restored, so 0.5 under "#.##" prints
  // ".5" and 0 under "#" prints nothing.
  intPart = nz == std::string::npos ? std::string() : intPart.substr(nz);
  if (static_cast<int>(intPart.size()) < s.intZeros) intPart.insert(0, static_cast<size_t>(s.intZeros) - intPart.size(), '0');
  std::u16string r = s.thousands ? GroupThousands(intPart, settings.ThousandSeparator) : Ascii(intPart);
  if (!frac.empty()) {
    r += settings.DecimalSeparator;
    r += Ascii(frac);
  }
  return r;
}

std::u16string FormatScientific(double v, const FloatSection& s, const TFormatSettings& settings) {
  // The placeholders before the point fix the mantissa's integer digits (at least one), and the
  // exponent moves so those digits are filled. So 12345 under "0.00E+00" rounds to "123" with e10
  // 4 and prints "1.23E+04", and under "00.0E+0" it prints "12.3E+3".
  const int intDigits = std::max(1, s.intPlaceholders);
  std::string digits;
  int e10 = 0;
  if (v == 0) {
    digits.assign(static_cast<size_t>(intDigits + s.decimals), '0');
  } else {
    // At most 17 digits are significant; the rest is padded with zeros.
    DecimalDigits(v, std::min(intDigits + s.decimals, 17), digits, e10);
    if (static_cast<int>(digits.size()) < intDigits + s.decimals)
      digits.append(static_cast<size_t>(intDigits + s.decimals) - digits.size(), '0');
  }
  const int exponent = v == 0 ? 0 : e10 - (intDigits - 1);
  std::string intPart = digits.substr(0, static_cast<size_t>(intDigits));
  std::string frac = digits.substr(static_cast<size_t>(intDigits));
  while (static_cast<int>(frac.size()) > s.decimalZeros && !frac.empty() && frac.back() == '0') frac.pop_back();
  std::u16string r = Ascii(intPart);
  if (!frac.empty()) {
    r += settings.DecimalSeparator;
    r += Ascii(frac);
  }
  r += u'E';
  r += ExponentText(exponent, s.expAlwaysSign, s.expDigits);
  return r;
}

}  // namespace

std::u16string FormatFloat(std::u16string_view format, double x, const TFormatSettings& settings) {
  if (!std::isfinite(x)) return NonFiniteText(x);
  if (format.empty()) return FloatToTextGeneral(x, 15, 0, settings);
  std::vector<std::u16string_view> sections = SplitSections(format);
  std::u16string_view chosen = sections[0];
  bool writeMinus = x < 0;
  // A negative value uses a non-empty second section, which then writes no minus of its own; zero
  // uses a non-empty third section. Sections past the third are ignored.
  if (x < 0 && sections.size() >= 2 && !sections[1].empty()) {
    chosen = sections[1];
    writeMinus = false;
  } else if (x == 0 && sections.size() >= 3 && !sections[2].empty()) {
    chosen = sections[2];
  }
  FloatSection s = ParseSection(chosen);
  const double v = std::fabs(x);
  std::u16string number = s.scientific ? FormatScientific(v, s, settings) : FormatFixed(v, s, settings);
  std::u16string r = s.prefix;
  // The minus goes after the prefix, and only when a non-zero digit shows: -0.001 under "0.00"
  // gives "0.00", and -5 under "$0.00" gives "$-5.00".
  if (writeMinus && number.find_first_of(u"123456789") != std::u16string::npos) r += u'-';
  r += number;
  r += s.suffix;
  return r;
}

// --- Number text -------------------------------------------------------------------

std::u16string DoubleToText(double x, int mode) {
  // Magnitudes in (0.001, 1e14) keep e between -2 and 15, so FloatToTextGeneral always picks fixed
  // notation here. Other values go through the pattern, whose single integer placeholder and 14
  // optional decimals give up to 15 significant digits with a signed two-digit exponent: 1e20
  // gives "1E+20".
  const TFormatSettings& s = SettingsForMode(mode).Settings();
  const double a = std::fabs(x);
  if (x == 0 || (a > 0.001 && a < 1e14)) return FloatToTextGeneral(x, 15, 2, s);
  return FormatFloat(u"#.##############E+00", x, s);
}

std::u16string DoubleToTextRoundTrip(double x, int mode) {
  // The 15-digit text is kept when it reads back to exactly x; otherwise 17 significant digits are
  // written, which identify any finite double.
  std::u16string t = DoubleToText(x, mode);
  double back = 0;
  if (TryParseDouble(t, mode, back) && back == x) return t;
  const TFormatSettings& s = SettingsForMode(mode).Settings();
  const double a = std::fabs(x);
  if (x == 0 || (a > 0.001 && a < 1e14)) return FloatToTextGeneral(x, 17, 2, s);
  return FormatFloat(u"#.################E+00", x, s);
}

std::u16string NumberToTextInvariant(double x) { return DoubleToText(x, 0); }

namespace {

// The characters of a number text as from_chars reads them: on the stack,
// since sheets hold hundreds of thousands of such texts; only a very long
// one moves to the heap.
class TAsciiDigits {
 public:
  // The first 64 characters go to small_; the 65th copies them into big_, and from then on big_
  // holds everything and data() points there.
  void Push(char c) {
    if (size_ < sizeof small_) {
      small_[size_++] = c;
      return;
    }
    if (big_.empty()) big_.assign(small_, size_);
    big_ += c;
    ++size_;
  }
  const char* data() const { return big_.empty() ? small_ : big_.data(); }
  size_t size() const { return size_; }

 private:
  char small_[64];
  size_t size_ = 0;
  std::string big_;
};

}  // namespace

bool TryTextToFloat(std::u16string_view text, double& value, const TFormatSettings& settings) {
  // After spaces (U+0020 only) are trimmed at both ends, the text must be an optional sign, then
  // digits with an optional settings decimal separator and more digits, with at least one mantissa
  // digit in all, then an optional exponent with at least one digit. With ',' as the decimal
  // separator, " 1,5 " reads 1.5; ".5" and "5." are accepted, while "1e" and "1 000" are not, and
  // thousands separators are never accepted here.
  size_t i = 0, n = text.size();
  while (i < n && text[i] == u' ') ++i;
  while (n > i && text[n - 1] == u' ') --n;
  TAsciiDigits ascii;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    // from_chars does not accept a leading '+', so only '-' is copied.
    if (text[i] == u'-') ascii.Push('-');
    ++i;
  }
  int mantissaDigits = 0;
  while (i < n && text[i] >= u'0' && text[i] <= u'9') {
    ascii.Push(static_cast<char>(text[i++]));
    ++mantissaDigits;
  }
  if (i < n && text[i] == settings.DecimalSeparator) {
    ascii.Push('.');
    ++i;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
      ascii.Push(static_cast<char>(text[i++]));
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) return false;
  bool negativeExponent = false;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ascii.Push('e');
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
      negativeExponent = text[i] == u'-';
      ascii.Push(static_cast<char>(text[i++]));
    }
    int expDigits = 0;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
      ascii.Push(static_cast<char>(text[i++]));
      ++expDigits;
    }
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  double v = 0;
  auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v, std::chars_format::general);
  // Out of range with no negative exponent sign counts as overflow and fails, e.g. "1e999";
  // "1e-999" reads as zero.
  if (res.ec == std::errc::result_out_of_range) {
    if (!negativeExponent) return false;  // overflow
    v = 0;                                // underflow reads as zero
  } else if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size()) {
    return false;
  }
  // value is written only on success.
  value = v;
  return true;
}

bool TryParseDouble(std::u16string_view text, int mode, double& value) {
  return TryTextToFloat(text, value, SettingsForMode(mode).Settings());
}

double ParseDouble(std::u16string_view text, int mode) {
  double v = 0;
  if (!TryParseDouble(text, mode, v))
    RaiseConvertError(u"'" + std::u16string(text) + u"' is not a valid floating point value");
  return v;
}

std::u16string RemoveThousandSeparators(char16_t separator, char16_t decimalSeparator, std::u16string_view text) {
  // Walks left from the decimal separator (or the end) in groups of three and erases a separator
  // only where a group boundary falls. Erasing from right to left keeps the earlier indices of
  // text valid in result, and index 0 is never erased. With '.' as the decimal separator,
  // "1,234,567.5" loses the commas at 5 and 1, while "12,34" keeps its comma and then fails to
  // parse.
  std::u16string result(text);
  size_t dp = text.find(decimalSeparator);
  long d = dp == std::u16string_view::npos ? static_cast<long>(text.size()) : static_cast<long>(dp);
  while (d - 4 >= 0) {
    long c = d - 4;
    if (text[static_cast<size_t>(c)] == separator && c >= 1) {
      result.erase(static_cast<size_t>(c), 1);
      d = c;
    } else {
      d -= 3;
    }
  }
  return result;
}

bool TryParseNumberWithThousands(std::u16string_view text, double& value, const TFormatSettings& settings) {
  // Only a configured separator and text longer than 3 characters can hold a grouped number, so
  // other text goes straight to the parser.
  if (settings.ThousandSeparator != 0 && text.size() > 3) {
    std::u16string cleaned = RemoveThousandSeparators(settings.ThousandSeparator, settings.DecimalSeparator, text);
    return TryTextToFloat(cleaned, value, settings);
  }
  return TryTextToFloat(text, value, settings);
}

// --- Integers ---------------------------------------------------------------------

bool TryParseInt64(std::u16string_view text, int64_t& value) {
  // Accepts an optional sign, then at least one digit and nothing else, with no spaces. The limit
  // is 2^63 for a negative number, so "-9223372036854775808" is accepted while the same digits
  // without '-' fail. v*10+digit stays within limit exactly when v <= (limit-digit)/10.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  if (i >= text.size()) return false;
  uint64_t v = 0;
  const uint64_t limit = negative ? (uint64_t{1} << 63) : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    uint64_t digit = static_cast<uint64_t>(c - u'0');
    if (v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  // Unsigned negation wraps to the two's-complement value, so 2^63 becomes INT64_MIN.
  value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

bool TryParseInt32(std::u16string_view text, int32_t& value) {
  int64_t v = 0;
  if (!TryParseInt64(text, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t ParseInt32(std::u16string_view text) {
  int32_t v = 0;
  if (!TryParseInt32(text, v)) RaiseConvertError(u"'" + std::u16string(text) + u"' is not a valid integer value");
  return v;
}

int64_t ParseInt64(std::u16string_view text) {
  int64_t v = 0;
  if (!TryParseInt64(text, v)) RaiseConvertError(u"'" + std::u16string(text) + u"' is not a valid integer value");
  return v;
}

bool ParseXmlBoolean(std::u16string_view text) {
  // Matches exactly and case-sensitively; any other text raises sheet error 1 with the text as its
  // argument.
  if (text == u"1" || text == u"true" || text == u"on") return true;
  if (text == u"0" || text == u"false" || text == u"off") return false;
  RaiseSheetError(1, {std::u16string(text)});
}

int64_t HexToInt(std::u16string_view text) {
  uint64_t v = 0;
  // Takes one to 16 hex digits, with no prefix or sign. 16 digits fill all 64 bits, so
  // "FFFFFFFFFFFFFFFF" returns -1.
  bool ok = !text.empty() && text.size() <= 16;
  for (char16_t c : text) {
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    if (d < 0) {
      ok = false;
      break;
    }
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  if (!ok) RaiseConvertError(u"'" + std::u16string(text) + u"' is not a valid integer value");
  return static_cast<int64_t>(v);
}

std::u16string IntToText(int32_t value) { return Int64ToText(value); }
std::u16string Int64ToText(int64_t value) { return Ascii(std::to_string(value)); }

// --- Rounding ---------------------------------------------------------------------

namespace {

// Forces ties-to-even for the scope and restores the caller's mode.
class NearestEvenScope {
 public:
  // nearbyint rounds by the current mode. This sets round-to-nearest, whose ties go to even,
  // touching the mode only when it differs, and the destructor restores it.
  NearestEvenScope() : saved_(std::fegetround()) {
    if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  }
  ~NearestEvenScope() {
    if (saved_ != FE_TONEAREST) std::fesetround(saved_);
  }

 private:
  int saved_;
};

// From 2^52 up a double has no fraction bits, so it is already whole.
constexpr double kTwo52 = 4503599627370496.0;

}  // namespace

int32_t RoundToInt32(double x) {
  // Uses the caller's rounding mode as is, and the negated range test also sends NaN to
  // RaiseRangeError. Under round-to-nearest, 2147483647.4 passes, while 2147483647.6 rounds to
  // 2^31 and fails.
  double r = std::nearbyint(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) RaiseRangeError();
  return static_cast<int32_t>(r);
}

int64_t RoundToInt64(double x) {
  double r = std::nearbyint(x);
  // The upper bound is exclusive since 2^63 does not fit in int64_t; -2^63 does.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) RaiseRangeError();
  return static_cast<int64_t>(r);
}

double RoundToWhole(double x) {
  // NaN, infinities and values from 2^52 up come back unchanged. Ties go to even: 2.5 gives 2 and
  // 3.5 gives 4.
  if (!(std::fabs(x) < kTwo52)) return x;
  NearestEvenScope scope;
  return std::nearbyint(x);
}

double RoundToDigits(double x, int digits) {
  // Scales by 10^digits, rounds ties to even and scales back: (1.2345, 2) gives 123.45, then 123,
  // then 1.23, and (1250, -2) gives 12.5, then 12, then 1200.
  if (digits < -20 || digits > 20) RaiseRangeError();
  NearestEvenScope scope;
  if (digits >= 0) {
    const double scale = std::pow(10.0, digits);
    return std::nearbyint(x * scale) / scale;
  }
  const double scale = std::pow(10.0, -digits);
  return std::nearbyint(x / scale) * scale;
}

double RoundHalfUp(double x, bool adjust) {
  // With adjust, a fraction within CompareDouble's tolerance of 0.5 gets 0.1 added so the tie
  // rounds up: 2.5 becomes 2.6 and then 3. A negative tie has fraction -0.5, so it is not adjusted
  // and goes to even: -2.5 gives -2.
  if (adjust && CompareDouble(x - std::trunc(x), 0.5) == 0) x += 0.1;
  return RoundToWhole(x);
}

double TruncToWhole(double x) { return std::trunc(x); }

namespace {

double Tolerance(double x, bool tolerant) {
  const double a = std::fabs(x);
  // Returns zero when not tolerant or outside (1e-20, 1e20), NaN included. Inside that range the
  // exponent is at least -67, so biased minus 49 stays positive; 3.7, with exponent 1, gives
  // 2^-48.
  if (!tolerant || !(a > 1e-20 && a < 1e20)) return 0;
  // 2^(exponent of x - 49), made from the bits: x is a normal number here,
  // and so is the result.
  const uint64_t biased = (std::bit_cast<uint64_t>(a) >> 52) & 0x7FF;
  return std::bit_cast<double>((biased - 49) << 52);
}

}  // namespace

// Both compare the shifted value with the whole number, so a value a few
// units below (floor) or above (ceiling) a whole number counts as that number
// on either side of zero. A whole number is its own floor and ceiling: at
// 2^49 and above the tolerance reaches 1 and would move it.
double CeilingTolerant(double x, bool tolerant) {
  // Example: 2 + 2^-51 has tolerance 2^-48, so shifted falls just under 2, trunc gives 1, and the
  // positive remainder makes the ceiling 2, not 3. For negatives trunc already rounds up: -1.5
  // gives -1.
  if (x == std::trunc(x)) return x;
  const double shifted = x - Tolerance(x, tolerant);
  const double c = std::trunc(shifted);
  return shifted - c > 0 ? c + 1 : c;
}

double FloorTolerant(double x, bool tolerant) {
  // Example: 3 - 2^-51 shifted by 2^-48 lands just above 3, so the floor is 3. For negatives trunc
  // rounds up and the negative remainder steps down: -1.5 gives -2.
  if (x == std::trunc(x)) return x;
  const double shifted = x + Tolerance(x, tolerant);
  const double c = std::trunc(shifted);
  return shifted - c < 0 ? c - 1 : c;
}

double FloatMod(double a, double b) {
  constexpr double kTwo63 = 9223372036854775808.0;
  // Whole operands below 2^63 take the integer remainder, whose sign follows a: (-7, 3) gives -1.
  // The strict bounds exclude -2^63, so ia % ib cannot overflow.
  if (std::fabs(a) < kTwo63 && std::fabs(b) < kTwo63 && a == std::trunc(a) && b == std::trunc(b) && b != 0) {
    const int64_t ia = static_cast<int64_t>(a);
    const int64_t ib = static_cast<int64_t>(b);
    return static_cast<double>(ia % ib);
  }
  // A zero divisor yields NaN; otherwise the result is the quotient's fraction times b: (5.5, 2)
  // gives 2.75, then 0.75 times 2, which is 1.5.
  if (b == 0) return std::numeric_limits<double>::quiet_NaN();
  const double q = a / b;
  return (q - std::trunc(q)) * b;
}

double SafeExp(double x) {
  // Outside these bounds the result is returned directly as infinity or 0, without calling exp.
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.1332191019411) return 0;
  return std::exp(x);
}

bool IsInfiniteValue(double x) { return std::isinf(x); }

int CompareInt(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
// Compares only the low 8 or 16 bits as unsigned values: CompareByte(-1, 1) compares 255 with 1
// and gives 1.
int CompareByte(int a, int b) { return CompareInt(a & 0xFF, b & 0xFF); }
int CompareUInt16(int a, int b) { return CompareInt(a & 0xFFFF, b & 0xFFFF); }

int CompareDouble(double a, double b) {
  // NaN compares equal to anything.
  if (std::isnan(a) || std::isnan(b)) return 0;
  // The tolerance is 1e-12 relative to the smaller magnitude, and never below 1e-12 absolute:
  // 1e-13 equals 0, and 1000000 equals 1000000.0000005.
  const double eps = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  if (std::fabs(a - b) <= eps) return 0;
  return a < b ? -1 : 1;
}

void CopyCurrentSettings(TRegionalSettings& out) { out = TSheetFormatSettings::Current().Settings(); }
void CopyInvariantSettings(TRegionalSettings& out) { out = TSheetFormatSettings::Invariant().Settings(); }
void CopyLocaleSettings(TRegionalSettings& out, bool useCurrent) {
  // useCurrent picks the current sheet settings; otherwise the invariant ones are used.
  if (useCurrent) CopyCurrentSettings(out);
  else CopyInvariantSettings(out);
}

}  // namespace kestrane
