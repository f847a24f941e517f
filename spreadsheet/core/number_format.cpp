#include "spreadsheet/core/number_format.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cfenv>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "spreadsheet/core/number_format_plan.h"
#include "spreadsheet/core/number_format_support.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_date_time.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

namespace nfengine {}
using namespace nfengine;

namespace nfengine {

constexpr int32_t kMaxNesting = 8;

static std::u16string GeneralText(const TCellValue& value, TGeneralDigits digits, TPrintErrors mode,
                                  const TRegionalSettings& current);

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

std::u16string UpperAscii(std::u16string_view s) {
  std::u16string r(s);
  for (char16_t& c : r) c = AsciiUpper(c);
  return r;
}

static bool StartsWithAt(std::u16string_view text, size_t pos, std::u16string_view what) {
  return pos <= text.size() && text.substr(pos).starts_with(what);
}

static bool StartsWithNoCaseAt(std::u16string_view text, size_t pos, std::u16string_view upperWhat) {
  if (pos + upperWhat.size() > text.size()) return false;
  for (size_t i = 0; i < upperWhat.size(); ++i)
    if (AsciiUpper(text[pos + i]) != upperWhat[i]) return false;
  return true;
}

static bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
static bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length of the character at i (2 for a surrogate pair).
static size_t CharLen(std::u16string_view s, size_t i) {
  return (i + 1 < s.size() && IsHighSurrogate(s[i]) && IsLowSurrogate(s[i + 1])) ? 2 : 1;
}

static bool IsPlaceholder(char16_t c) { return c == u'0' || c == u'#' || c == u'?'; }

// Text quoted for the date-time pattern language.
void AppendQuoted(std::u16string& pattern, std::u16string_view text) {
  if (text.empty()) return;
  const char16_t q = text.find(u'"') == std::u16string_view::npos ? u'"' : u'\'';
  if (q == u'\'' && text.find(u'\'') != std::u16string_view::npos) {
    for (char16_t c : text) AppendQuoted(pattern, std::u16string_view(&c, 1));
    return;
  }
  pattern += q;
  pattern += text;
  pattern += q;
}

// --- digit sets and locale names --------------------------------------------------------

static const char16_t* DigitTable(int32_t d) {
  static const char16_t* const kTables[40] = {
      nullptr, nullptr, u"\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669",
      u"\u06F0\u06F1\u06F2\u06F3\u06F4\u06F5\u06F6\u06F7\u06F8\u06F9",
      u"\u0966\u0967\u0968\u0969\u096A\u096B\u096C\u096D\u096E\u096F",
      u"\u09E6\u09E7\u09E8\u09E9\u09EA\u09EB\u09EC\u09ED\u09EE\u09EF",
      u"\u0A66\u0A67\u0A68\u0A69\u0A6A\u0A6B\u0A6C\u0A6D\u0A6E\u0A6F",
      u"\u0AE6\u0AE7\u0AE8\u0AE9\u0AEA\u0AEB\u0AEC\u0AED\u0AEE\u0AEF",
      u"\u0B66\u0B67\u0B68\u0B69\u0B6A\u0B6B\u0B6C\u0B6D\u0B6E\u0B6F",
      u"0\u0BE7\u0BE8\u0BE9\u0BEA\u0BEB\u0BEC\u0BED\u0BEE\u0BEF",
      u"\u0C66\u0C67\u0C68\u0C69\u0C6A\u0C6B\u0C6C\u0C6D\u0C6E\u0C6F",
      u"\u0CE6\u0CE7\u0CE8\u0CE9\u0CEA\u0CEB\u0CEC\u0CED\u0CEE\u0CEF",
      u"\u0D66\u0D67\u0D68\u0D69\u0D6A\u0D6B\u0D6C\u0D6D\u0D6E\u0D6F",
      u"\u0E50\u0E51\u0E52\u0E53\u0E54\u0E55\u0E56\u0E57\u0E58\u0E59",
      u"\u0ED0\u0ED1\u0ED2\u0ED3\u0ED4\u0ED5\u0ED6\u0ED7\u0ED8\u0ED9",
      u"\u0F20\u0F21\u0F22\u0F23\u0F24\u0F25\u0F26\u0F27\u0F28\u0F29",
      u"\u1040\u1041\u1042\u1043\u1044\u1045\u1046\u1047\u1048\u1049",
      u"0\u1369\u136A\u136B\u136C\u136D\u136E\u136F\u1370\u1371",
      u"\u17E0\u17E1\u17E2\u17E3\u17E4\u17E5\u17E6\u17E7\u17E8\u17E9",
      u"\u1810\u1811\u1812\u1813\u1814\u1815\u1816\u1817\u1818\u1819",
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      u"〇一二三四五六七八九", u"〇壱弐参四伍六七八九", u"０１２３４５６７８９", u"○一二三四五六七八九",
      u"零壹贰叁肆伍陆柒捌玖", u"０１２３４５６７８９", u"○一二三四五六七八九", u"零壹貳參肆伍陸柒捌玖",
      u"０１２３４５６７８９", u"０一二三四五六七八九", u"零壹貳參四伍六七八九", u"０１２３４５６７８９",
      u"영일이삼사오육칠팔구"};
  if (d < 0 || d >= 40) return nullptr;
  return kTables[d];
}

// ToNativeDigits appended to out.
static void AppendNativeDigits(std::u16string& out, std::u16string_view text, int32_t digitSystem) {
  const size_t at = out.size();
  out += text;
  const char16_t* table = DigitTable(digitSystem);
  if (!table) return;
  for (size_t i = at; i < out.size(); ++i)
    if (out[i] >= u'0' && out[i] <= u'9') out[i] = table[out[i] - u'0'];
}

struct LcidName {
  uint16_t id;
  const char16_t* name;
};

constexpr LcidName kLcidNames[] = {
    {0x0401, u"ar-SA"}, {0x0402, u"bg-BG"}, {0x0403, u"ca-ES"}, {0x0404, u"zh-TW"}, {0x0405, u"cs-CZ"},
    {0x0406, u"da-DK"}, {0x0407, u"de-DE"}, {0x0408, u"el-GR"}, {0x0409, u"en-US"}, {0x040A, u"es-ES"},
    {0x040B, u"fi-FI"}, {0x040C, u"fr-FR"}, {0x040D, u"he-IL"}, {0x040E, u"hu-HU"}, {0x040F, u"is-IS"},
    {0x0410, u"it-IT"}, {0x0411, u"ja-JP"}, {0x0412, u"ko-KR"}, {0x0413, u"nl-NL"}, {0x0414, u"nb-NO"},
    {0x0415, u"pl-PL"}, {0x0416, u"pt-BR"}, {0x0417, u"rm-CH"}, {0x0418, u"ro-RO"}, {0x0419, u"ru-RU"},
    {0x041A, u"hr-HR"}, {0x041B, u"sk-SK"}, {0x041C, u"sq-AL"}, {0x041D, u"sv-SE"}, {0x041E, u"th-TH"},
    {0x041F, u"tr-TR"}, {0x0420, u"ur-PK"}, {0x0421, u"id-ID"}, {0x0422, u"uk-UA"}, {0x0423, u"be-BY"},
    {0x0424, u"sl-SI"}, {0x0425, u"et-EE"}, {0x0426, u"lv-LV"}, {0x0427, u"lt-LT"}, {0x0428, u"tg-Cyrl-TJ"},
    {0x0429, u"fa-IR"}, {0x042A, u"vi-VN"}, {0x042B, u"hy-AM"}, {0x042C, u"az-Latn-AZ"}, {0x042D, u"eu-ES"},
    {0x042E, u"hsb-DE"}, {0x042F, u"mk-MK"}, {0x0432, u"tn-ZA"}, {0x0434, u"xh-ZA"}, {0x0435, u"zu-ZA"},
    {0x0436, u"af-ZA"}, {0x0437, u"ka-GE"}, {0x0438, u"fo-FO"}, {0x0439, u"hi-IN"}, {0x043A, u"mt-MT"},
    {0x043B, u"se-NO"}, {0x043E, u"ms-MY"}, {0x043F, u"kk-KZ"}, {0x0440, u"ky-KG"}, {0x0441, u"sw-KE"},
    {0x0442, u"tk-TM"}, {0x0443, u"uz-Latn-UZ"}, {0x0444, u"tt-RU"}, {0x0445, u"bn-IN"}, {0x0446, u"pa-IN"},
    {0x0447, u"gu-IN"}, {0x0448, u"or-IN"}, {0x0449, u"ta-IN"}, {0x044A, u"te-IN"}, {0x044B, u"kn-IN"},
    {0x044C, u"ml-IN"}, {0x044D, u"as-IN"}, {0x044E, u"mr-IN"}, {0x044F, u"sa-IN"}, {0x0450, u"mn-MN"},
    {0x0451, u"bo-CN"}, {0x0452, u"cy-GB"}, {0x0453, u"km-KH"}, {0x0454, u"lo-LA"}, {0x0456, u"gl-ES"},
    {0x0457, u"kok-IN"}, {0x045A, u"syr-SY"}, {0x045B, u"si-LK"}, {0x045D, u"iu-Cans-CA"}, {0x045E, u"am-ET"},
    {0x0461, u"ne-NP"}, {0x0462, u"fy-NL"}, {0x0463, u"ps-AF"}, {0x0464, u"fil-PH"}, {0x0465, u"dv-MV"},
    {0x0468, u"ha-Latn-NG"}, {0x046A, u"yo-NG"}, {0x046B, u"quz-BO"}, {0x046C, u"nso-ZA"}, {0x046D, u"ba-RU"},
    {0x046E, u"lb-LU"}, {0x046F, u"kl-GL"}, {0x0470, u"ig-NG"}, {0x0478, u"ii-CN"}, {0x047A, u"arn-CL"},
    {0x047C, u"moh-CA"}, {0x047E, u"br-FR"}, {0x0480, u"ug-CN"}, {0x0481, u"mi-NZ"}, {0x0482, u"oc-FR"},
    {0x0483, u"co-FR"}, {0x0484, u"gsw-FR"}, {0x0485, u"sah-RU"}, {0x0486, u"quc-Latn-GT"}, {0x0487, u"rw-RW"},
    {0x0488, u"wo-SN"}, {0x048C, u"fa-AF"}, {0x0801, u"ar-IQ"}, {0x0804, u"zh-CN"}, {0x0807, u"de-CH"},
    {0x0809, u"en-GB"}, {0x080A, u"es-MX"}, {0x080C, u"fr-BE"}, {0x0810, u"it-CH"}, {0x0813, u"nl-BE"},
    {0x0814, u"nn-NO"}, {0x0816, u"pt-PT"}, {0x081A, u"sr-Latn-CS"}, {0x081D, u"sv-FI"}, {0x082C, u"az-Cyrl-AZ"},
    {0x083C, u"ga-IE"}, {0x083E, u"ms-BN"}, {0x0843, u"uz-Cyrl-UZ"}, {0x0845, u"bn-BD"}, {0x0850, u"mn-Mong-CN"},
    {0x085F, u"tzm-Latn-DZ"}, {0x086B, u"quz-EC"}, {0x0C01, u"ar-EG"}, {0x0C04, u"zh-HK"}, {0x0C07, u"de-AT"},
    {0x0C09, u"en-AU"}, {0x0C0C, u"fr-CA"}, {0x0C1A, u"sr-Cyrl-CS"}, {0x0C6B, u"quz-PE"}, {0x1001, u"ar-LY"},
    {0x1004, u"zh-SG"}, {0x1007, u"de-LU"}, {0x1009, u"en-CA"}, {0x100A, u"es-GT"}, {0x100C, u"fr-CH"},
    {0x101A, u"hr-BA"}, {0x1401, u"ar-DZ"}, {0x1404, u"zh-MO"}, {0x1407, u"de-LI"}, {0x1409, u"en-NZ"},
    {0x140A, u"es-CR"}, {0x140C, u"fr-LU"}, {0x141A, u"bs-Latn-BA"}, {0x1801, u"ar-MA"}, {0x1809, u"en-IE"},
    {0x180A, u"es-PA"}, {0x180C, u"fr-MC"}, {0x1C01, u"ar-TN"}, {0x1C09, u"en-ZA"}, {0x1C0A, u"es-DO"},
    {0x2001, u"ar-OM"}, {0x2009, u"en-JM"}, {0x200A, u"es-VE"}, {0x2401, u"ar-YE"}, {0x2409, u"en-029"},
    {0x240A, u"es-CO"}, {0x2801, u"ar-SY"}, {0x2809, u"en-BZ"}, {0x280A, u"es-PE"}, {0x2C01, u"ar-JO"},
    {0x2C09, u"en-TT"}, {0x2C0A, u"es-AR"}, {0x3001, u"ar-LB"}, {0x3009, u"en-ZW"}, {0x300A, u"es-EC"},
    {0x3401, u"ar-KW"}, {0x3409, u"en-PH"}, {0x340A, u"es-CL"}, {0x3801, u"ar-AE"}, {0x380A, u"es-UY"},
    {0x3C01, u"ar-BH"}, {0x3C0A, u"es-PY"}, {0x4001, u"ar-QA"}, {0x4009, u"en-IN"}, {0x400A, u"es-BO"},
    {0x4409, u"en-MY"}, {0x440A, u"es-SV"}, {0x4809, u"en-SG"}, {0x480A, u"es-HN"}, {0x4C0A, u"es-NI"},
    {0x500A, u"es-PR"}, {0x540A, u"es-US"},
};

// A locale's names and patterns with the current separators and currency,
// as a locale block selects them. Built once per thread for each locale and
// current settings: a block met in every cell must not copy a whole
// settings record each time. nullptr for an unknown locale (identifiers are
// 16 bits, so the table stays bounded).
static const TRegionalSettings* LocaleBlockSettings(uint32_t lcid, const TRegionalSettings& cur) {
  struct Key {
    uint32_t lcid;
    const TRegionalSettings* current;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<const void*>()(k.current) ^ (size_t{k.lcid} << 1); }
  };
  // Never freed while the thread runs: compiled codes keep these addresses.
  // At most one entry per locale identifier and current settings object.
  thread_local std::unordered_map<Key, std::unique_ptr<TRegionalSettings>, KeyHash> table;
  thread_local std::vector<std::unique_ptr<TRegionalSettings>> replaced;
  // The fields taken from the current settings are compared as well, so a
  // settings object replaced at the same address is never mistaken.
  auto sameCurrent = [&cur](const TRegionalSettings& s) {
    return s.DecimalSeparator == cur.DecimalSeparator && s.ThousandSeparator == cur.ThousandSeparator &&
           s.CurrencyString == cur.CurrencyString && s.CurrencyFormat == cur.CurrencyFormat &&
           s.CurrencyDecimals == cur.CurrencyDecimals && s.NegCurrFormat == cur.NegCurrFormat &&
           s.DateSeparator == cur.DateSeparator && s.TimeSeparator == cur.TimeSeparator;
  };
  const Key key{lcid, &cur};
  auto it = table.find(key);
  if (it != table.end()) {
    if (!it->second || sameCurrent(*it->second)) return it->second.get();
    replaced.push_back(std::move(it->second));
  }
  std::unique_ptr<TRegionalSettings> made;
  const std::u16string_view name = LocaleNameOfLcid(lcid);
  if (!name.empty()) {
    if (const TRegionalSettings* locale = nfsupport::CachedLocaleSettings(name)) {
      made = std::make_unique<TRegionalSettings>(*locale);
      TRegionalSettings& s = *made;
      s.DecimalSeparator = cur.DecimalSeparator;
      s.ThousandSeparator = cur.ThousandSeparator;
      s.CurrencyString = cur.CurrencyString;
      s.CurrencyFormat = cur.CurrencyFormat;
      s.CurrencyDecimals = cur.CurrencyDecimals;
      s.NegCurrFormat = cur.NegCurrFormat;
      s.DateSeparator = cur.DateSeparator;
      s.TimeSeparator = cur.TimeSeparator;
    }
  }
  std::unique_ptr<TRegionalSettings>& slot = table[key];
  slot = std::move(made);
  return slot.get();
}

static thread_local uint64_t tSectionReadings = 0;
static thread_local uint64_t tSectionChars = 0;
static thread_local uint64_t tRunsBuilt = 0, tStretchesMade = 0, tProbes = 0, tPasses = 0;

void CountCharsRead(size_t n) { tSectionChars += n; }
void CountStretchMade() { ++tStretchesMade; }
void CountProbe() { ++tProbes; }

// Locale block "[$currency-hex]" at pos. True when it consumed something.
bool ApplyLocaleBlock(const RenderContext& ctx, std::u16string_view text, WorkSettings& ws, int32_t& calendar,
                      int32_t& digitSystem, size_t& pos, std::u16string& output, bool quote) {
  const size_t len = text.size();
  if (!(len >= 4 && pos < len - 3 && text[pos] == u'[' && text[pos + 1] == u'$')) return false;
  const size_t blockStart = pos;
  pos += 2;
  const size_t start = pos;
  while (pos < len && text[pos] != u'-' && text[pos] != u']') ++pos;
  tSectionChars += pos - blockStart;
  if (pos >= len) return true;
  std::u16string_view currency = text.substr(start, pos - start);
  if (!currency.empty()) {
    if (quote) AppendQuoted(output, currency);
    else output += currency;
  }
  if (text[pos] == u']') {
    ++pos;
    return true;
  }
  const size_t valueStart = pos + 1;
  const size_t close = text.find(u']', valueStart);
  tSectionChars += (close == std::u16string_view::npos ? len : close) - pos;
  if (close == std::u16string_view::npos) {
    pos = len;
    return true;
  }
  pos = close + 1;
  std::u16string_view value = text.substr(valueStart, close - valueStart);
  if (value.size() > 8) value = value.substr(value.size() - 8);
  uint32_t v = 0;
  for (char16_t c : value) {
    int d = (c >= u'0' && c <= u'9') ? c - u'0' : (c >= u'a' && c <= u'f') ? c - u'a' + 10
            : (c >= u'A' && c <= u'F') ? c - u'A' + 10 : -1;
    if (d < 0) return true;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  calendar = static_cast<int32_t>((v >> 16) & 0x7F);
  digitSystem = static_cast<int32_t>((v >> 24) & 0x7F);
  const uint32_t lcid = v & 0xFFFF;
  const TRegionalSettings* settings = lcid > 0 ? LocaleBlockSettings(lcid, ctx.current) : nullptr;
  if (settings) ws.Replace(*settings);
  if (ctx.trace) TraceBlock(*ctx.trace, blockStart, calendar, digitSystem, settings);
  return true;
}

// --- numbers -----------------------------------------------------------------------------

double NextAwayFromZero(double x) {
  if (x == 0 || !std::isfinite(x) || std::fabs(x) > 1.5e308) return x;
  return std::nextafter(x, x > 0 ? HUGE_VAL : -HUGE_VAL);
}

static bool IsGroupBoundary(int32_t t) { return t > 0 && t % 3 == 0; }

// FloorTolerant's tolerance reaches a whole unit from 2^49 on, where every
// double is already within an eighth of a whole number: floor exactly there.
double FloorTol(double x) { return std::fabs(x) >= 562949953421312.0 ? std::floor(x) : FloorTolerant(x, true); }

// 10^e as std::pow gives it, from a table for the exponents a double holds.
double Pow10(int32_t e) {
  constexpr int32_t kLow = -330, kHigh = 310;
  static const std::array<double, kHigh - kLow + 1> table = [] {
    std::array<double, kHigh - kLow + 1> t{};
    for (int32_t i = kLow; i <= kHigh; ++i) t[static_cast<size_t>(i - kLow)] = std::pow(10.0, i);
    return t;
  }();
  if (e < kLow || e > kHigh) return std::pow(10.0, e);
  return table[static_cast<size_t>(e - kLow)];
}

// Fixed-notation text of y (finite, >= 0) with exactly `decimals` decimals
// and at most 15 significant digits, "." as separator. Empty when y is not
// finite.
static std::string FixedText15(double y, int32_t decimals) {
  if (!std::isfinite(y)) return std::isnan(y) ? "nan" : "inf";
  decimals = std::clamp(decimals, 0, 340);
  // The 15 significant digits (one more after a carry) and the weight of the first.
  char digits[20];
  int32_t count = 0;
  int e10 = 0;
  if (y != 0) {
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, y, std::chars_format::scientific, 14);
    const char* p = buf;
    if (res.ptr - buf > 17 && buf[1] == '.' && buf[16] == 'e') {
      // "d.dddddddddddddde+XX", as a finite positive value always gives.
      digits[0] = buf[0];
      std::memcpy(digits + 1, buf + 2, 14);
      count = 15;
      p = buf + 16;
    } else {
      for (; p != res.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && count < 16) digits[count++] = *p;
    }
    if (p != res.ptr) {
      ++p;
      const bool negative = p != res.ptr && *p == '-';
      if (p != res.ptr && (*p == '-' || *p == '+')) ++p;
      for (; p != res.ptr && *p >= '0' && *p <= '9'; ++p) e10 = e10 * 10 + (*p - '0');
      if (negative) e10 = -e10;
    }
  } else {
    digits[count++] = '0';
  }
  // digits[0] has the weight 10^e10; keep the ones at or above 10^-decimals.
  const int keep = e10 + 1 + decimals;
  if (keep <= 0) {
    bool up = keep == 0 && digits[0] >= '5';
    std::string r = "0";
    if (decimals > 0) r += "." + std::string(static_cast<size_t>(decimals), '0');
    if (up) r.back() = '1';
    return r;
  }
  if (keep < count) {
    const bool up = digits[keep] >= '5';
    count = keep;
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        std::memmove(digits + 1, digits, static_cast<size_t>(count));
        digits[0] = '1';
        ++count;
        ++e10;
      }
    }
  }
  const int intLen = e10 + 1;
  std::string r(static_cast<size_t>(std::max(intLen, 1)) + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0),
                '0');
  char* o = r.data();
  if (intLen <= 0) {
    ++o;
  } else {
    for (int i = 0; i < intLen; ++i, ++o)
      if (i < count) *o = digits[i];
  }
  if (decimals > 0) {
    *o++ = '.';
    for (int k = 1; k <= decimals; ++k, ++o) {
      const int idx = intLen - 1 + k;  // index in digits of the 10^-k digit
      if (idx >= 0 && idx < count) *o = digits[idx];
    }
  }
  return r;
}

static std::u16string ErrorText(TPrintErrors mode, int32_t code) { return TSheetNumberFormat::ErrorTextByPrintMode(mode, code); }

bool ParseNumberSection(const RenderContext& ctx, std::u16string_view section, size_t pos, WorkSettings& ws,
                        int32_t& calendar, int32_t& digitSystem, NumberParse& np, int32_t& percentCount) {
  ++tSectionReadings;
  tSectionChars += section.size() > pos ? section.size() - pos : 0;
  const char16_t point = ctx.format.DecimalSeparator;
  const char16_t comma = ctx.format.ThousandSeparator ? ctx.format.ThousandSeparator : u',';
  DigitCollection* cur = &np.Mantissa;
  std::u16string& t = np.Template;
  np.Fraction.Text = section;
  np.Fraction.Start = static_cast<int32_t>(pos);
  const size_t len = section.size();
  size_t i = pos;
  size_t lastSlash = pos;
  // A comma's run of commas before it, found once per run (walked back
  // from each comma it is quadratic in a run of them).
  size_t commaAt = SIZE_MAX;
  int32_t commaRunBefore = -1;
  while (i < len) {
    if (ctx.trace) ctx.trace->Start(i);
    if (section[i] == u'[' && ApplyLocaleBlock(ctx, section, ws, calendar, digitSystem, i, t, false)) continue;
    const char16_t c = section[i];
    if (np.Fraction.SlashPos >= 0 && np.Fraction.DenFirst < 0 && c >= u'1' && c <= u'9') {
      const size_t at = i;
      np.Fraction.ReadFixedDenominator(section, i);
      // Past a "/" digits read as a fixed denominator; a scan begun after
      // the last "/" reads them one by one, and a 0 among them is a
      // placeholder to it: it would not read as this one does.
      if (ctx.trace && section.substr(at, i - at).find(u'0') != std::u16string_view::npos)
        ctx.trace->Unstart(lastSlash + 1, at + 1);
      continue;
    }
    if (c == u'"') {
      size_t j = section.find(u'"', i + 1);
      if (j == std::u16string_view::npos) j = len;
      t += section.substr(i + 1, j - i - 1);
      i = j + 1;
      continue;
    }
    if (IsPlaceholder(c)) {
      cur->Positions.push_back(static_cast<int32_t>(t.size()));
      t += c;
      if (np.Fraction.SlashPos < 0) np.Fraction.AddPlaceholder(static_cast<int32_t>(i));
      else np.Fraction.AddDenominatorPlaceholder(static_cast<int32_t>(i));
      ++i;
      continue;
    }
    if (c == u'%') {
      if (ctx.trace) ctx.trace->Percents.push_back(i);
      ++percentCount;
      np.A *= 100;
      t += u'%';
      ++i;
      continue;
    }
    if (c == u'*' || c == u'\\' || c == u'_') {
      if (i + 1 >= len) {
        i = len;
        continue;
      }
      const size_t n = CharLen(section, i + 1);
      if (c == u'_') {
        AddHint(np.Hints, std::u16string(section.substr(i + 1, n)), static_cast<int32_t>(t.size()));
        t += u' ';
      } else {
        if (c == u'*') np.Hints.FillPos = static_cast<int32_t>(t.size());
        t += section.substr(i + 1, n);
      }
      i += 1 + n;
      continue;
    }
    if (c == u'/') {
      lastSlash = i;
      np.Fraction.SetSlash(static_cast<int32_t>(i));
      t += u'/';
      ++i;
      continue;
    }
    if (c == u'E' || c == u'e') {
      if (i + 1 >= len) {
        ++i;
        continue;
      }
      np.NoPlus = section[i + 1] == u'-';
      np.ExponentPos = static_cast<int32_t>(t.size());
      t += c;
      i += 2;
      cur = &np.Exponent;
      continue;
    }
    if (c == point) {
      if (cur->DigitsBeforePoint < 0) {
        cur->DigitsBeforePoint = static_cast<int32_t>(cur->Positions.size());
        cur->PointPos = static_cast<int32_t>(t.size());
      }
      t += ws.Get().DecimalSeparator;
      ++i;
      continue;
    }
    if (c == comma) {
      if (i == 0 || CharIsLetter(section[i - 1])) {
        t += u',';
      } else {
        int32_t j = static_cast<int32_t>(i) - 1;
        if (commaAt == i - 1) {
          j = commaRunBefore;
        } else {
          while (j >= 0 && section[static_cast<size_t>(j)] == comma) --j;
          tSectionChars += static_cast<size_t>(static_cast<int64_t>(i) - 1 - j);
        }
        commaAt = i;
        commaRunBefore = j;
        if (i + 1 < len && IsPlaceholder(section[i + 1]) && j >= 0 && IsPlaceholder(section[static_cast<size_t>(j)]))
          np.Commas.push_back(~static_cast<int32_t>(t.size()));
        else
          np.Commas.push_back(static_cast<int32_t>(t.size()));
      }
      ++i;
      continue;
    }
    t += c;
    ++i;
  }
  if (np.Exponent.DigitsBeforePoint < 0) {
    np.Exponent.DigitsBeforePoint = static_cast<int32_t>(np.Exponent.Positions.size());
    np.Exponent.PointPos = static_cast<int32_t>(t.size());
  }
  if (np.Mantissa.DigitsBeforePoint < 0) {
    np.Mantissa.DigitsBeforePoint = static_cast<int32_t>(np.Mantissa.Positions.size());
    np.Mantissa.PointPos = np.ExponentPos >= 0 ? np.ExponentPos - 1 : static_cast<int32_t>(t.size());
  }
  return !np.Mantissa.Positions.empty() || !np.Exponent.Positions.empty();
}

struct DigitResult {
  char16_t c;
  bool significant;
};

static DigitResult DigitAt(const std::string& digits, int32_t P, int32_t f, int32_t t, int32_t shift) {
  int64_t h = static_cast<int64_t>(P) + shift - t - 1;
  if (h >= P) ++h;
  // Zeros before the digits count only when a digit other than 0 follows:
  // "#.###" with 0.001 is ".001" but "#.#" with 0.001 is ".".
  const bool significant =
      t < 0 ? (h <= f && (h >= 0 || digits.find_first_of("123456789") != std::string::npos)) : h >= 0;
  const char16_t c = (h < 0 || h > f || h >= static_cast<int64_t>(digits.size()))
                         ? u'0'
                         : static_cast<char16_t>(digits[static_cast<size_t>(h)]);
  return {c, significant};
}

static thread_local uint64_t tPlacingSteps = 0;

// Templates up to this length are changed in place: each change moves at
// most the few units after it, which costs less than a rebuild.
constexpr int32_t kShortTemplate = 64;

// What a change in place at pos moves: the template's units after it and
// the hints at or after it (counted from the back, as the moves walk them).
static void CountMoved(const std::u16string& tmpl, const TAdaptativeFormats& hints, int32_t pos) {
  tPlacingSteps += tmpl.size() > static_cast<size_t>(std::max(pos, 0)) ? tmpl.size() - static_cast<size_t>(pos) : 0;
  for (auto it = hints.Hints.rbegin(); it != hints.Hints.rend() && it->Pos >= pos; ++it) ++tPlacingSteps;
}

static void PlaceDigitsInPlace(const TRegionalSettings& ws, TAdaptativeFormats& hints, std::u16string& tmpl,
                               const DigitCollection& col, bool grouping, int32_t shift, const std::string& digits,
                               int32_t P, int32_t f, int32_t L, bool force, bool denominatorMode, bool wantHints) {
  const char16_t sep = ws.ThousandSeparator;
  const int32_t count = static_cast<int32_t>(col.Positions.size());
  for (int32_t o = count - 1; o >= 0; --o) {
    const int32_t q = col.Positions[static_cast<size_t>(o)];
    if (q < 0 || q >= static_cast<int32_t>(tmpl.size())) continue;
    const int32_t t = col.DigitsBeforePoint - o - 1;
    const DigitResult d = DigitAt(digits, P, f, t, shift);
    const char16_t ph = tmpl[static_cast<size_t>(q)];
    ++tPlacingSteps;
    if (force || d.significant || ph == u'0') {
      tmpl[static_cast<size_t>(q)] = d.c;
      if (grouping && IsGroupBoundary(t) && sep != 0) {
        CountMoved(tmpl, hints, q + 1);
        tmpl.insert(static_cast<size_t>(q) + 1, 1, sep);
        ShiftHints(hints, q + 1, 1);
      }
    } else if (ph == u'#') {
      CountMoved(tmpl, hints, q);
      tmpl.erase(static_cast<size_t>(q), 1);
      DeleteFromHints(hints, q, 1);
    } else if (ph == u'?') {
      if (denominatorMode) {
        CountMoved(tmpl, hints, q);
        tmpl.erase(static_cast<size_t>(q), 1);
        DeleteFromHints(hints, q, 1);
        tmpl += u' ';
      } else {
        tmpl[static_cast<size_t>(q)] = u' ';
        if (wantHints) {
          // Out of order, a hint is inserted after a walk from the front.
          if (!hints.Hints.empty() && hints.Hints.back().Pos >= q) tPlacingSteps += hints.Hints.size();
          AddHint(hints, u"0", q);
        }
      }
    }
  }
  const int32_t insertPos =
      std::clamp(std::min(col.Positions[0], col.PointPos), 0, static_cast<int32_t>(tmpl.size()));
  for (int32_t t = col.DigitsBeforePoint; t < col.DigitsBeforePoint + 400; ++t) {
    const DigitResult d = DigitAt(digits, P, L - 1, t, shift);
    if (!d.significant) break;
    CountMoved(tmpl, hints, insertPos);
    tmpl.insert(static_cast<size_t>(insertPos), 1, d.c);
    ShiftHints(hints, insertPos, 1);
    if (grouping && IsGroupBoundary(t) && sep != 0) {
      CountMoved(tmpl, hints, insertPos + 1);
      tmpl.insert(static_cast<size_t>(insertPos) + 1, 1, sep);
      ShiftHints(hints, insertPos + 1, 1);
    }
  }
}

// Puts the digits into the template at the collection's placeholders, and
// the digits the placeholders have no room for before the first of them.
// Past a short template every change is decided first and the template and
// its hints are rebuilt in one pass: changing them in place, right to left,
// moves the rest of the template and every hint to the right at each
// placeholder, the square of a long run of placeholders.
static void PlaceDigits(const TRegionalSettings& ws, TAdaptativeFormats& hints, std::u16string& tmpl,
                 const DigitCollection& col, bool grouping, int32_t shift, const std::string& digits, int32_t P,
                 int32_t L, bool force, bool denominatorMode, bool wantHints) {
  int32_t f = L - 1;
  while (f > P && digits[static_cast<size_t>(f)] == '0') --f;
  const char16_t sep = ws.ThousandSeparator;
  const int32_t count = static_cast<int32_t>(col.Positions.size());
  if (count == 0) return;
  const int32_t size = static_cast<int32_t>(tmpl.size());
  if (size <= kShortTemplate && hints.Hints.size() <= static_cast<size_t>(kShortTemplate)) {
    PlaceDigitsInPlace(ws, hints, tmpl, col, grouping, shift, digits, P, f, L, force, denominatorMode, wantHints);
    return;
  }
  // What becomes of each placeholder, in template order.
  enum class Fate : uint8_t { Digit, DigitAndSeparator, Dropped, Blank, DroppedForTrailingBlank };
  struct Edit {
    int32_t Pos;
    Fate What;
    char16_t Digit;
  };
  // Kept per thread: a cell's placing allocates nothing once they have grown.
  thread_local std::vector<Edit> edits;
  thread_local std::u16string out;
  edits.clear();
  int32_t trailingBlanks = 0;
  bool inPlace = true;  // only digits on their placeholders: nothing moves
  for (int32_t o = 0; o < count; ++o) {
    const int32_t q = col.Positions[static_cast<size_t>(o)];
    // Positions rise through the template; one that does not is not one.
    if (q < 0 || q >= size || (!edits.empty() && q <= edits.back().Pos)) continue;
    const int32_t t = col.DigitsBeforePoint - o - 1;
    const DigitResult d = DigitAt(digits, P, f, t, shift);
    const char16_t ph = tmpl[static_cast<size_t>(q)];
    if (force || d.significant || ph == u'0') {
      const bool separator = grouping && IsGroupBoundary(t) && sep != 0;
      edits.push_back({q, separator ? Fate::DigitAndSeparator : Fate::Digit, d.c});
      inPlace = inPlace && !separator;
    } else if (ph == u'#') {
      edits.push_back({q, Fate::Dropped, 0});
      inPlace = false;
    } else if (ph == u'?') {
      if (denominatorMode) {
        edits.push_back({q, Fate::DroppedForTrailingBlank, 0});
        ++trailingBlanks;
      } else {
        edits.push_back({q, Fate::Blank, 0});
      }
      inPlace = false;
    }
  }
  // The digits with no placeholder, highest first, go before the first
  // placeholder (or the point when it comes first).
  std::u16string lead;
  for (int32_t t = col.DigitsBeforePoint; t < col.DigitsBeforePoint + 400; ++t) {
    const DigitResult d = DigitAt(digits, P, L - 1, t, shift);
    if (!d.significant) break;
    if (grouping && IsGroupBoundary(t) && sep != 0) lead += sep;
    lead += d.c;
  }
  if (inPlace && lead.empty()) {
    for (const Edit& e : edits) tmpl[static_cast<size_t>(e.Pos)] = e.Digit;
    tPlacingSteps += edits.size();
    return;
  }
  std::reverse(lead.begin(), lead.end());
  const int32_t insertPos = std::clamp(std::min(col.Positions[0], col.PointPos), 0, size);

  out.clear();
  out.append(tmpl, 0, static_cast<size_t>(insertPos));
  out += lead;
  size_t next = 0;
  for (int32_t p = insertPos; p < size; ++p) {
    if (next < edits.size() && edits[next].Pos == p) {
      const Edit& e = edits[next++];
      switch (e.What) {
        case Fate::Digit: out += e.Digit; break;
        case Fate::DigitAndSeparator:
          out += e.Digit;
          out += sep;
          break;
        case Fate::Blank: out += u' '; break;
        case Fate::Dropped:
        case Fate::DroppedForTrailingBlank: break;
      }
      continue;
    }
    out += tmpl[static_cast<size_t>(p)];
  }
  out.append(static_cast<size_t>(trailingBlanks), u' ');
  tPlacingSteps += out.size();

  // Hints move with the text before them; those on a dropped placeholder go,
  // and a blank placeholder holds the width of a "0".
  const auto leadLength = static_cast<int32_t>(lead.size());
  size_t at = 0;
  int32_t moved = 0;  // separators added less placeholders dropped before the position
  auto advanceTo = [&](int32_t pos) {
    for (; at < edits.size() && edits[at].Pos < pos; ++at) {
      if (edits[at].What == Fate::DigitAndSeparator) ++moved;
      else if (edits[at].What == Fate::Dropped || edits[at].What == Fate::DroppedForTrailingBlank) --moved;
    }
  };
  auto newPos = [&](int32_t pos) { return pos + moved + (pos >= insertPos ? leadLength : 0); };
  auto dropped = [&](int32_t pos) {
    return at < edits.size() && edits[at].Pos == pos &&
           (edits[at].What == Fate::Dropped || edits[at].What == Fate::DroppedForTrailingBlank);
  };
  if (hints.FillPos >= 0) {
    advanceTo(hints.FillPos);
    hints.FillPos = dropped(hints.FillPos) ? -1 : newPos(hints.FillPos);
    at = 0;
    moved = 0;
  }
  const bool anyBlank = wantHints && std::any_of(edits.begin(), edits.end(), [](const Edit& e) { return e.What == Fate::Blank; });
  tmpl.swap(out);
  if (hints.Hints.empty() && !anyBlank) return;
  std::vector<TCharAndPos> placed;
  placed.reserve(hints.Hints.size() + (anyBlank ? edits.size() : 0));
  size_t h = 0, b = 0;
  const size_t edited = anyBlank ? edits.size() : 0;
  while (h < hints.Hints.size() || b < edited) {
    if (b < edited && edits[b].What != Fate::Blank) {
      ++b;
      continue;
    }
    const int32_t hp = h < hints.Hints.size() ? hints.Hints[h].Pos : INT32_MAX;
    const int32_t bp = b < edited ? edits[b].Pos : INT32_MAX;
    const int32_t pos = std::min(hp, bp);
    advanceTo(pos);
    if (bp == pos) {
      placed.push_back(TCharAndPos{newPos(pos), u"0"});
      ++b;
      if (hp == pos) ++h;
      continue;
    }
    TCharAndPos& hint = hints.Hints[h++];
    if (dropped(pos)) continue;
    hint.Pos = newPos(pos);
    placed.push_back(std::move(hint));
  }
  tPlacingSteps += placed.size();
  hints.Hints = std::move(placed);
}

static bool IsBlankFrom(const std::u16string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] != u' ') return false;
  return true;
}

static void RenderNumber(const RenderContext& ctx, double x, std::u16string_view section, WorkSettings& ws,
                  int32_t& calendar, int32_t& digitSystem, size_t& pos, std::u16string& output,
                  TAdaptativeFormats& hints, bool denominatorMode, int32_t& percentCount, bool& noSignificant,
                  int32_t depth);

// ParseNumberSection, replayed from the plan when the code has one.
static bool ReadNumberSection(const RenderContext& ctx, std::u16string_view section, size_t pos, WorkSettings& ws,
                       int32_t& calendar, int32_t& digitSystem, NumberParse& np, int32_t& percentCount,
                       const NumberMemo*& memo) {
  memo = nullptr;
  if (!ctx.plan) return ParseNumberSection(ctx, section, pos, ws, calendar, digitSystem, np, percentCount);
  const NumberMemo& m = NumberReading(ctx, section, pos, ws);
  memo = &m;
  ApplyNumberReading(m, ws, calendar, digitSystem, percentCount);
  if (!m.Ok) return false;
  // Only what rendering changes is copied; the digit positions are read
  // from the reading itself.
  np.Template = m.Parse.Template;
  if (ctx.wantHints) {
    np.Hints.FillPos = m.Parse.Hints.FillPos;
    np.Hints.Hints.reserve(m.Hints.size());
    for (const TKeptHint& h : m.Hints) np.Hints.Hints.push_back(TCharAndPos{h.Pos, std::u16string(h.Text())});
  }
  np.Fraction = m.Parse.Fraction;
  // The reading may have been made from another copy of the same text.
  np.Fraction.Text = section;
  for (int32_t i = 0; i < m.Percents; ++i) np.A *= 100;
  return true;
}

static void RenderFraction(const RenderContext& ctx, double x, NumberParse& np, const NumberMemo* memo, WorkSettings& ws,
                    int32_t& calendar, int32_t& digitSystem, std::u16string& output, TAdaptativeFormats& hints,
                    bool& noSignificant, int32_t depth) {
  TFraction& fr = np.Fraction;
  fr.Compute(np.A);
  int32_t pc = 0;
  // A sub-format is the span [from, to) of the fraction's text (clamped as
  // TFraction::Sub clamps it) with addPre "#" before and addSuf after; a
  // plan names it so.
  const int32_t len = static_cast<int32_t>(fr.Text.size());
  auto sub = [&](double v, std::u16string_view text, bool denMode, int32_t from, int32_t to, int addPre,
                 int addSuf) {
    size_t p = 0;
    if (!ctx.plan) {
      RenderNumber(ctx, v, text, ws, calendar, digitSystem, p, output, hints, denMode, pc, noSignificant, depth + 1);
      return;
    }
    from = std::clamp(from, 0, len);
    to = std::clamp(to, from, len);
    const uint64_t outer = ctx.text;
    uint64_t ref = 0;
    if (!SubTextRef(outer, fr.Text.size(), static_cast<size_t>(from), static_cast<size_t>(to), addPre, addSuf, ref)) {
      RenderContext unplanned = ctx;
      unplanned.plan = nullptr;
      RenderNumber(unplanned, v, text, ws, calendar, digitSystem, p, output, hints, denMode, pc, noSignificant,
                   depth + 1);
      return;
    }
    assert(TextOfRef(*ctx.plan, ref, text.size()) == text);
    ctx.text = ref;
    RenderNumber(ctx, v, text, ws, calendar, digitSystem, p, output, hints, denMode, pc, noSignificant, depth + 1);
    ctx.text = outer;
  };
  const int32_t denFrom = fr.SlashPos + 1;
  const int32_t denTo = fr.FixedDenominator > 0 ? fr.DenFirst : fr.DenLast + 1;
  const int denHash = fr.FixedDenominator > 0 ? 1 : 0;
  if (fr.HasInteger) {
    const size_t l0 = output.size();
    sub(fr.Whole, fr.IntegerFormat(), false, fr.Start, fr.NumFirst, 0, 0);
    // A number whose whole part and fraction both vanish still shows "0".
    if ((x == 0 || (fr.Whole == 0 && fr.Numerator == 0)) && IsBlankFrom(output, l0)) output += u'0';
  }
  const size_t l1 = output.size();
  sub(fr.Numerator, fr.NumeratorFormat(), false, fr.HasInteger ? fr.NumFirst : fr.Start, fr.SlashPos, 0, 0);
  if (!fr.HasInteger && IsBlankFrom(output, l1)) output += ToNativeDigits(u"0", digitSystem);
  // From the plan the sub-formats are read from the reading's copies.
  if (!IsBlankFrom(output, l1)) {
    output += u'/';
    if (memo) {
      sub(fr.Denominator, memo->DenominatorFormat, true, denFrom, denTo, 0, denHash);
    } else {
      const std::u16string den = fr.DenominatorFormat();
      sub(fr.Denominator, den, true, denFrom, denTo, 0, denHash);
    }
  }
  if (memo) {
    if (!memo->SuffixFormat.empty()) sub(0, memo->SuffixFormat, false, fr.DenLast + 1, len, 1, 0);
  } else {
    const std::u16string suffix = fr.SuffixFormat();
    if (!suffix.empty()) sub(0, suffix, false, fr.DenLast + 1, len, 1, 0);
  }
}

static void RenderNumber(const RenderContext& ctx, double x, std::u16string_view section, WorkSettings& ws,
                  int32_t& calendar, int32_t& digitSystem, size_t& pos, std::u16string& output,
                  TAdaptativeFormats& hints, bool denominatorMode, int32_t& percentCount, bool& noSignificant,
                  int32_t depth) {
  if (pos >= section.size()) {
    noSignificant = false;
    return;
  }
  if (depth > kMaxNesting) return;
  NumberParse np;
  np.A = std::fabs(x);
  const NumberMemo* memo = nullptr;
  if (!ReadNumberSection(ctx, section, pos, ws, calendar, digitSystem, np, percentCount, memo)) {
    noSignificant = true;
    return;
  }
  // The digit positions, commas and exponent: from the plan's reading, else
  // from this one.
  const NumberParse& read = memo ? memo->Parse : np;
  if (np.Fraction.SlashPos >= 0) {
    RenderFraction(ctx, x, np, memo, ws, calendar, digitSystem, output, hints, noSignificant, depth);
    pos = section.size();
    return;
  }
  const bool hasExponent = read.ExponentPos >= 0;
  bool grouping = false;
  const int32_t lastPos = read.Mantissa.Positions.empty() ? -1 : read.Mantissa.Positions.back();
  double a = np.A;
  for (auto it = read.Commas.rbegin(); it != read.Commas.rend(); ++it) {
    if (*it < 0) {
      grouping = true;
      break;
    }
    if (*it > lastPos) a /= 1000;
  }
  if (hasExponent) a = std::fabs(x);

  const int32_t n = static_cast<int32_t>(read.Mantissa.Positions.size());
  const int32_t b = read.Mantissa.DigitsBeforePoint;
  int32_t d = n - b;
  const int32_t k = std::max(1, b);
  int32_t E = 0, F = 0;
  double S = 1;
  int32_t shift = 0, D = 0;
  auto plan = [&](double v) {
    const double L = v == 0 ? 0 : std::log10(v);
    E = F = 0;
    if (std::isfinite(L)) {
      F = static_cast<int32_t>(std::trunc(FloorTolerant(L, true)));
      E = k == 1 ? F : static_cast<int32_t>(std::trunc(FloorTolerant(L / k, true))) * k;
    }
    if (E < -308) E = 0;
    S = Pow10(E);
    shift = 0;
    if (hasExponent) {
      D = d;
    } else {
      shift = E;
      D = d + E;
      while (D < 0) {
        ++shift;
        ++D;
        S *= 10;
      }
      const int32_t W = std::min(15, F - shift);
      D = std::min(D, 15 - W);
    }
    D = std::min(D, 15);
  };
  plan(a);
  if (d > 0 && E > 250) d = 0;
  double m = 0;
  if (d >= 0 && d <= 15) {
    m = hasExponent ? RoundToDigits(NextAwayFromZero(a / S), D) : RoundToDigits(NextAwayFromZero(a), d);
    if (hasExponent && m >= Pow10(k) && std::isfinite(m)) {
      // The mantissa rounded up to the next power: move the exponent instead.
      E += k;
      S = Pow10(E);
      m = RoundToDigits(NextAwayFromZero(a / S), D);
    } else if (!hasExponent && m > 0 && std::isfinite(m) && !(m < 0.99 * Pow10(F + 1)) &&
               std::trunc(FloorTolerant(std::log10(m), true)) > F) {
      // Rounding carried into a new leading digit (0.999 as 1): place the
      // digits by the rounded value, so the carry adds no decimal. (Below
      // 0.99 * 10^(F+1) the logarithm is far from F + 1: not asked.)
      plan(m);
    }
  } else {
    m = hasExponent ? a / S : a;
  }
  std::string digits = FixedText15(hasExponent ? m : m / S, D);
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  for (char ch : digits)
    if (ch != '0' && ch != '.' && ch != ',') {
      noSignificant = false;
      break;
    }
  if (!digits.empty() && !((digits[0] >= '0' && digits[0] <= '9') || digits[0] == '.' || digits[0] == ',')) {
    output = ErrorText(ctx.mode, 36);
    hints = TAdaptativeFormats();
    pos = section.size() + 1;
    return;
  }
  int32_t P = static_cast<int32_t>(digits.find('.'));
  if (digits.find('.') == std::string::npos) {
    P = static_cast<int32_t>(digits.size());
    digits += '.';
  }
  const int32_t Ld = static_cast<int32_t>(digits.size());
  const TRegionalSettings& wsv = ws.Get();
  if (hasExponent) {
    const std::string ed = std::to_string(std::abs(E));
    const int32_t el = static_cast<int32_t>(ed.size());
    PlaceDigits(wsv, np.Hints, np.Template, read.Exponent, false, 0, ed, el, el, false, false, ctx.wantHints);
    const size_t at = static_cast<size_t>(read.ExponentPos) + 1;
    if (E < 0 || !read.NoPlus) {
      np.Template.insert(std::min(at, np.Template.size()), 1, E < 0 ? u'-' : u'+');
      ShiftHints(np.Hints, static_cast<int32_t>(at), 1);
    }
  }
  PlaceDigits(wsv, np.Hints, np.Template, read.Mantissa, grouping, shift, digits, P, Ld, hasExponent && x == 0,
              denominatorMode, ctx.wantHints);
  MergeHints(hints, np.Hints, static_cast<int32_t>(output.size()));
  AppendNativeDigits(output, np.Template, digitSystem);
  pos = section.size() + 1;
}

// --- dates and times -------------------------------------------------------------------------

static bool IsMinuteAhead(std::u16string_view upper, size_t i, size_t n) {
  if (n != 1 && n != 2) return false;
  struct CountReach {
    size_t from;
    const size_t& at;
    ~CountReach() { tSectionChars += at > from ? at - from : 0; }
  } countReach{i, i};
  for (; i < upper.size(); ++i) {
    const char16_t c = upper[i];
    if (c == u'S') return true;
    if (c == u'[' || c == u']' || c == u'D' || c == u'M' || c == u'Y' || c == u'H') return false;
    if (c == u'"') {
      const size_t j = upper.find(u'"', i + 1);
      if (j == std::u16string_view::npos) {
        i = upper.size();
        return false;
      }
      i = j;
    } else if (c == u'\\') {
      ++i;
    }
  }
  return false;
}

static std::u16string ApplyAmPmCase(std::u16string_view text, std::u16string_view am, std::u16string_view pm) {
  if (am.empty() || pm.empty()) return UpperAscii(text);
  auto caseOf = [](std::u16string_view s, char16_t lower) {
    for (char16_t c : s) {
      if (c == lower) return 1;                             // lower
      if (c == static_cast<char16_t>(lower - 32)) return 2;  // upper
    }
    return 0;
  };
  const int aCase = caseOf(am, u'a'), pCase = caseOf(pm, u'p');
  std::u16string r(text);
  int last = aCase;
  for (char16_t& c : r) {
    const char16_t l = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    int apply = 0;
    if (l == u'a') apply = last = aCase;
    else if (l == u'p') apply = last = pCase;
    else if (CharIsLetter(c)) apply = last;
    else continue;
    if (apply == 1 && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    else if (apply == 2 && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return r;
}

static std::u16string FractionOfSecondsText(const nfsupport::DateTimeParts& dt, int32_t n) {
  if (n <= 0) return {};
  n = std::min<int32_t>(n, 9);
  int32_t v = dt.Millisecond;
  for (int32_t i = n; i < 3; ++i) v /= 10;
  char buf[32];
  const int len = std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(n), static_cast<int>(v));
  return std::u16string(buf, buf + std::clamp(len, 0, static_cast<int>(sizeof buf) - 1));
}

// Digits of fractions of a second the section shows after a position
// (".0", ".00"): for every position from the first asked, found in one
// pass from the section's end and kept for the section's later brackets
// (scanned from each bracket, a code of brackets read its square); with a
// plan, kept with the section for later cells when the plan has room.
class FractionDigitsAhead {
 public:
  FractionDigitsAhead(std::u16string_view upper, const SectionFacts* facts, TCodePlan* plan)
      : upper_(upper), facts_(facts), plan_(plan) {}
  int32_t After(size_t pos) {
    const size_t len = upper_.size();
    if (pos >= len) return 0;
    if (facts_ && !facts_->FractionDigits.empty()) return facts_->FractionDigits[pos];
    if (from_ == kNone || pos < from_) Fill(facts_ && plan_ ? 0 : pos);
    return digits_[pos - from_];
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  void Fill(size_t from) {
    // A scan from i: quoted text is skipped to its closing quote (none: no
    // digits), an escape, hint or fill skips the unit after it, and the
    // first ".0" gives its zeros (at most 3).
    const size_t len = upper_.size();
    from_ = from;
    thread_local std::vector<int8_t> table;
    table.assign(len - from + 1, 0);
    auto at = [&](size_t i) { return i >= len ? int8_t{0} : table[i - from]; };
    size_t nextQuote = kNone;
    for (size_t i = len; i-- > from;) {
      const char16_t c = upper_[i];
      int8_t d = 0;
      if (c == u'"') {
        d = nextQuote == kNone ? 0 : at(nextQuote + 1);
        nextQuote = i;
      } else if (c == u'\\' || c == u'_' || c == u'*') {
        d = at(i + 2);
      } else if (c == u'.' && i + 1 < len && upper_[i + 1] == u'0') {
        for (size_t j = i + 1; j < len && upper_[j] == u'0' && d < 3; ++j) ++d;
      } else {
        d = at(i + 1);
      }
      table[i - from] = d;
    }
    tSectionChars += len - from;
    digits_ = table.data();
    if (from == 0 && facts_ && plan_ && plan_->Room.Take(table.size())) {
      facts_->FractionDigits.assign(table.begin(), table.end());
      facts_->FractionDigits.shrink_to_fit();
    }
  }
  std::u16string_view upper_;
  const SectionFacts* facts_;
  TCodePlan* plan_;
  size_t from_ = kNone;
  const int8_t* digits_ = nullptr;
};

// Halves round up, as the date-time fields do (12:00:00.5 is 12:00:01).
static double RoundToSecondFraction(double x, int32_t n) {
  if (n < 0 || !(std::fabs(x) < 1e9)) return x;
  const double scale = 86400.0 * Pow10(n);
  return std::round(x * scale) / scale;
}

// The count's digits zero-padded to width (at most 30), its sign before:
// written directly, as a code of many brackets writes one at each.
static std::u16string CountText(int64_t count, size_t width) {
  char digits[24];
  int n = 0;
  uint64_t v = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::u16string r;
  r.reserve(1 + std::max<size_t>(std::min<size_t>(width, 30), static_cast<size_t>(n)));
  if (count < 0) r += u'-';
  for (size_t i = static_cast<size_t>(n); i < std::min<size_t>(width, 30); ++i) r += u'0';
  while (n > 0) r += static_cast<char16_t>(digits[--n]);
  return r;
}

// The "]" of an elapsed-time bracket ("[h]", "[mm]", "[ss]") at pos; 0 when
// there is none.
size_t ElapsedBracketClose(std::u16string_view upper, size_t pos) {
  if (pos >= upper.size() || upper[pos] != u'[') return 0;
  const size_t close = upper.find(u']', pos + 1);
  tSectionChars += (close == std::u16string_view::npos ? upper.size() : close) - pos;
  if (close == std::u16string_view::npos || close == pos + 1) return 0;
  const char16_t letter = upper[pos + 1];
  if (letter != u'H' && letter != u'M' && letter != u'S') return 0;
  for (size_t i = pos + 1; i < close; ++i)
    if (upper[i] != letter) return 0;
  return close;
}

// An elapsed-time bracket at pos. True when it rendered one.
static bool RenderElapsed(const RenderContext& ctx, double x, std::u16string_view upper, size_t& pos, std::u16string& output,
                   SectionState& st, int32_t& elapsedHourEnd, FractionDigitsAhead& fractionDigits) {
  const size_t close = ElapsedBracketClose(upper, pos);
  if (close == 0) return false;
  const char16_t letter = upper[pos + 1];
  const size_t n = close - pos - 1;
  st.HasTime = true;
  st.Checks |= SectionState::kRangeCheck;
  if (SheetDateTime::IsOutOfRange(std::fabs(x), ctx.date1904, +1)) {
    output = std::u16string(ctx.overflow);
    st.Overflowed = true;
    pos = upper.size();
    return true;
  }
  const int32_t digits = fractionDigits.After(close + 1);
  const double xr = RoundToSecondFraction(x, digits);
  double r = xr * (letter == u'H' ? 24.0 : letter == u'M' ? 1440.0 : 86400.0);
  if (letter != u'S') {
    st.Checks |= SectionState::ElapsedCheck(letter == u'M', digits);
    const double ar = std::fabs(r);
    if (FloorTol(ar + 1.0 / 86400) != FloorTol(ar)) {
      double dt = 0;
      nfsupport::DateTimeParts parts;
      if (!SheetDateTime::TryFromSerial(xr, false, dt) || !nfsupport::DecodeDateTime(dt, 3, parts)) {
        output = std::u16string(ctx.overflow);
        st.Overflowed = true;
        pos = upper.size();
        return true;
      }
      if ((letter == u'H' ? parts.Minute : parts.Second) == 0) r = std::copysign(ar + 1.0 / 86400, r);
    }
  }
  const double fl = FloorTol(std::fabs(r));
  const int64_t count = static_cast<int64_t>(ctx.date1904 ? fl : std::copysign(fl, r));
  output += CountText(count, n);
  pos = close + 1;
  if (letter == u'H') elapsedHourEnd = static_cast<int32_t>(pos);
  return true;
}

static bool SerialToDisplayDateTime(const RenderContext& ctx, double x, std::u16string& output, double& dt,
                             SectionState& st) {
  st.Checks |= SectionState::kSerialCheck;
  if (ctx.date1904 && x < 0) x = -x;
  if (x < 0 || !SheetDateTime::TryFromSerial(x, ctx.date1904, dt)) {
    output = std::u16string(ctx.overflow);
    st.Overflowed = true;
    return false;
  }
  return true;
}

// Whether a run with a code shows a date for x (else it writes the
// overflow text): the value converts and decodes at whole seconds.
static bool DateShows(const RenderContext& ctx, double x) {
  if (ctx.date1904 && x < 0) x = -x;
  double dt = 0;
  nfsupport::DateTimeParts parts;
  return x >= 0 && SheetDateTime::TryFromSerial(x, ctx.date1904, dt) && nfsupport::DecodeDateTime(dt, 0, parts);
}

// The pattern's last hour field to the 12-hour clock. The pattern only
// grows while a run is built: where its last "H" or "h" is, is kept from
// call to call (looked for from the end at each am/pm marker, a code of
// markers read its square).
struct LastHour {
  size_t Scanned = 0, At = std::u16string::npos;
};
static void MakeLastHourTwelve(std::u16string& pattern, LastHour& last) {
  tSectionChars += pattern.size() - std::min(last.Scanned, pattern.size());
  for (; last.Scanned < pattern.size(); ++last.Scanned)
    if (pattern[last.Scanned] == u'H' || pattern[last.Scanned] == u'h') last.At = last.Scanned;
  const size_t i = last.At;
  if (i == std::u16string::npos) return;
  pattern[i] = u'h';
  if (i > 0 && pattern[i - 1] == u'H') pattern[i - 1] = u'h';
}

constexpr std::u16string_view kChineseAmPm = u"上午/下午";

// The pattern of a date-time run from pos; dateOf gives the date for a
// "mmmmm" (null ends the run: pos = len, false).
template <class DateOf>
static bool BuildDateTimeRun(const RenderContext& ctx, const WorkSettings& sectionSettings, int32_t& calendar,
                      int32_t& digitSystem, std::u16string_view section, std::u16string_view upper, size_t& pos,
                      bool hourSeen, SectionState& st, DateRun& run, DateOf&& dateOf) {
  ++tSectionReadings;
  ++tRunsBuilt;
  const size_t len = section.size();
  const size_t runStart = pos;
  // Counted as read up to where the run stops, however it leaves.
  struct CountReach {
    size_t from;
    const size_t& at;
    ~CountReach() { tSectionChars += at > from ? at - from : 0; }
  } countReach{runStart, pos};
  WorkSettings ws = sectionSettings;
  std::u16string& pattern = run.Pattern;
  bool& hasCode = run.HasCode;
  int32_t& fracDigits = run.FracDigits;
  LastHour lastHour;
  while (pos < len) {
    if (ctx.trace) ctx.trace->Start(pos);
    if (section[pos] == u'[' && ApplyLocaleBlock(ctx, section, ws, calendar, digitSystem, pos, pattern, true)) continue;
    const char16_t c = upper[pos];
    if (c == u'D' || c == u'Y') st.HasDate = true;
    if (c == u'M') (hourSeen ? st.HasTime : st.HasDate) = true;
    if (c == u'H' || c == u'S') st.HasTime = true;
    if (c == u'H') hourSeen = true;
    if (c == u'M') {
      size_t n = 0;
      while (pos + n < len && upper[pos + n] == u'M') ++n;
      if (hourSeen || ((n == 1 || n == 2) && IsMinuteAhead(upper, pos + n, n))) {
        pattern.append(n, u'n');
        hourSeen = false;
      } else if (n == 5) {
        const double* dt = dateOf();
        if (!dt) {
          // Read up to here: the rest of the section is left, not read.
          countReach.from = len - (pos + n - runStart);
          pos = len;
          return false;
        }
        nfsupport::DateTimeParts parts;
        nfsupport::DecodeDateTime(*dt, 3, parts);
        const std::u16string& name = ws.Get().LongMonthNames[static_cast<size_t>(parts.Month - 1)];
        if (!name.empty()) AppendQuoted(pattern, std::u16string_view(name).substr(0, CharLen(name, 0)));
      } else {
        pattern.append(n, u'm');
      }
      hasCode = true;
      pos += n;
      continue;
    }
    if (StartsWithNoCaseAt(upper, pos, u"AM/PM") || StartsWithNoCaseAt(upper, pos, u"A/P")) {
      const size_t n = StartsWithNoCaseAt(upper, pos, u"AM/PM") ? 5 : 3;
      MakeLastHourTwelve(pattern, lastHour);
      pattern += ApplyAmPmCase(section.substr(pos, n), ws.Get().TimeAMString, ws.Get().TimePMString);
      hasCode = true;
      pos += n;
      continue;
    }
    if (StartsWithAt(section, pos, kChineseAmPm)) {
      // The Chinese designators switch to the 12-hour clock like "AM/PM".
      MakeLastHourTwelve(pattern, lastHour);
      pattern += kChineseAmPm;
      hasCode = true;
      pos += kChineseAmPm.size();
      continue;
    }
    if (c == u'H') {
      pattern += u'H';
      hasCode = true;
      ++pos;
      continue;
    }
    if (c == u'F' || c == u'Z' || c == u'T' || c == u'G') {
      AppendQuoted(pattern, section.substr(pos, 1));
      ++pos;
      continue;
    }
    if (section[pos] == u'\\') {
      if (pos + 1 < len) {
        const size_t n = CharLen(section, pos + 1);
        AppendQuoted(pattern, section.substr(pos + 1, n));
        pos += 1 + n;
      } else {
        pos = len;
      }
      continue;
    }
    if (c == u'D' || c == u'Y' || c == u'S') {
      pattern += static_cast<char16_t>(c + 32);
      hasCode = true;
      ++pos;
      continue;
    }
    if (c == u'"') {
      size_t j = section.find(u'"', pos + 1);
      if (j == std::u16string_view::npos) j = len;
      AppendQuoted(pattern, section.substr(pos + 1, j - pos - 1));
      pos = std::min(j + 1, len);
      continue;
    }
    if (c == u'[') break;
    if (c == u'.' && (st.HasDate || st.HasTime)) {
      const bool zeros = pos + 1 < len && section[pos + 1] == u'0';
      AppendQuoted(pattern, zeros ? std::u16string_view(&ctx.current.DecimalSeparator, 1) : u".");
      ++pos;
      while (pos < len && section[pos] == u'0') {
        if (fracDigits < 3) ++fracDigits;
        ++pos;
      }
      hasCode = true;
      break;
    }
    if (c == u'_') {
      pattern += u' ';
      pos = std::min(pos + 2, len);
      continue;
    }
    if (c == u'*' && pos + 1 < len) {
      const size_t n = CharLen(section, pos + 1);
      pattern += section.substr(pos + 1, n);
      pos += 1 + n;
      continue;
    }
    pattern += section[pos];
    ++pos;
  }
  run.Settings = &ws.Get();
  return true;
}

void BuildDateTimeRunWithoutValue(const RenderContext& ctx, const WorkSettings& sectionSettings, int32_t& calendar,
                                  int32_t& digitSystem, std::u16string_view section, std::u16string_view upper,
                                  size_t& pos, bool hourSeen, SectionState& st, DateRun& run, bool& needsValue) {
  BuildDateTimeRun(ctx, sectionSettings, calendar, digitSystem, section, upper, pos, hourSeen, st, run,
                   [&needsValue]() -> const double* {
                     needsValue = true;
                     return nullptr;
                   });
}

// Writes a built run with the value: nothing without a code (pos back to
// start), else the pattern formatted (haveDt: dt already converted).
static void FinishDateTimeRun(const RenderContext& ctx, double x, const DateRun& run, int32_t digitSystem, size_t start,
                       size_t len, size_t& pos, std::u16string& output, SectionState& st, bool haveDt, double dt) {
  const std::u16string& pattern = run.Pattern;
  const int32_t fracDigits = run.FracDigits;
  if (!run.HasCode) {
    pos = start;
    return;
  }
  if (!haveDt && !SerialToDisplayDateTime(ctx, x, output, dt, st)) {
    pos = len;
    return;
  }
  if (pattern.empty() && fracDigits == 0) return;
  nfsupport::DateTimeParts parts;
  // Rounded to the shown precision (whole seconds without a fraction), as a
  // spreadsheet shows it: 13:37:37.92 is 13:37:38, 59.96 s under "ss.0" is 00.0.
  st.Checks |= SectionState::DecodeCheck(fracDigits);
  if (!nfsupport::DecodeDateTime(dt, fracDigits, parts)) {
    output = std::u16string(ctx.overflow);
    st.Overflowed = true;
    pos = len;
    return;
  }
  std::u16string text;
  const TRegionalSettings& s = *run.Settings;
  if (s.TimeAMString.empty() || s.TimePMString.empty()) {
    TRegionalSettings copy = s;
    if (copy.TimeAMString.empty()) copy.TimeAMString = SheetMessageText(2);
    if (copy.TimePMString.empty()) copy.TimePMString = SheetMessageText(3);
    text = nfsupport::FormatDateTimePattern(pattern, parts, copy);
  } else {
    text = nfsupport::FormatDateTimePattern(pattern, parts, s);
  }
  text += FractionOfSecondsText(parts, fracDigits);
  AppendNativeDigits(output, text, digitSystem);
}

static void RenderDateTimeRun(const RenderContext& ctx, WorkSettings& sectionSettings, int32_t& calendar,
                       int32_t& digitSystem, double x, std::u16string_view section, std::u16string_view upper,
                       size_t& pos, std::u16string& output, bool hourSeen, SectionState& st) {
  const size_t start = pos, len = section.size();
  bool haveDt = false;
  double dt = 0;
  auto dateOf = [&]() -> const double* {
    if (!haveDt) {
      if (!SerialToDisplayDateTime(ctx, x, output, dt, st)) return nullptr;
      haveDt = true;
    }
    return &dt;
  };
  if (ctx.plan) {
    const RunMemo& m = RunReading(ctx, sectionSettings, section, upper, pos, hourSeen, st);
    if (!m.NeedsValue) {
      pos = m.End;
      st.HasDate = m.HasDate;
      st.HasTime = m.HasTime;
      if (m.Calendar >= 0) calendar = m.Calendar;
      if (m.DigitSystem >= 0) digitSystem = m.DigitSystem;
      FinishDateTimeRun(ctx, x, m.Run, digitSystem, start, len, pos, output, st, false, 0);
      return;
    }
  }
  DateRun run;
  if (!BuildDateTimeRun(ctx, sectionSettings, calendar, digitSystem, section, upper, pos, hourSeen, st, run, dateOf))
    return;
  FinishDateTimeRun(ctx, x, run, digitSystem, start, len, pos, output, st, haveDt, dt);
}

// --- section rendering ------------------------------------------------------------------------

void SkipBracket(std::u16string_view text, size_t& pos, std::u16string& output) {
  if (pos >= text.size() || text[pos] != u'[') return;
  const size_t close = text.find(u']', pos);
  tSectionChars += (close == std::u16string_view::npos ? text.size() : close) - pos;
  if (close == std::u16string_view::npos) return;  // left to the later steps; never moves backwards
  if (pos + 1 < close && text[pos + 1] == u'$') {
    size_t e = pos + 2;
    while (e < close && text[e] != u'-') ++e;
    output += text.substr(pos + 2, e - pos - 2);
  }
  pos = close + 1;
}

static bool IsLiteralChar(char16_t c) {
  switch (c) {
    case u' ': case u'$': case u'(': case u')': case u'!': case u'^': case u'&': case u'\'': case u'-':
    case u'\u00B4': case u'~': case u'{': case u'}': case u'=': case u'<': case u'>': case u'/':
      return true;
    default: return c >= u'1' && c <= u'9';
  }
}

void AppendLiteral(std::u16string_view text, size_t& pos, std::u16string& output, TAdaptativeFormats& hints) {
  if (pos >= text.size()) return;
  const char16_t c = text[pos];
  if (c >= 0x00FF) return;
  if (IsLiteralChar(c)) {
    output += c;
    ++pos;
    return;
  }
  if (c == u'\\' || c == u'*' || c == u'_') {
    if (pos + 1 >= text.size()) {
      pos = text.size();
      return;
    }
    const size_t n = CharLen(text, pos + 1);
    if (c == u'_') {
      AddHint(hints, std::u16string(text.substr(pos + 1, n)), static_cast<int32_t>(output.size()));
      output += u' ';
    } else {
      if (c == u'*') hints.FillPos = static_cast<int32_t>(output.size());
      output += text.substr(pos + 1, n);
    }
    pos += 1 + n;
    return;
  }
  if (c == u'"') {
    size_t j = text.find(u'"', pos + 1);
    if (j == std::u16string_view::npos) j = text.size();
    tSectionChars += j - pos;
    output += text.substr(pos + 1, j - pos - 1);
    pos = std::min(j + 1, text.size());
  }
}

// A condition bracket at pos: the position after it, else pos.
size_t SkipConditionBracket(const RenderContext& ctx, std::u16string_view section, size_t pos) {
  if (pos >= section.size() || section[pos] != u'[') return pos;
  if (!ParseCondition(ctx.format, section, static_cast<int32_t>(pos + 1), 0).IsCondition) return pos;
  const size_t close = section.find(u']', pos);
  return close == std::u16string_view::npos ? pos : close + 1;
}

// Colour bracket at the start, also after a condition bracket ("[>100][Red]").
static size_t LeadingColour(const RenderContext& ctx, std::u16string_view section, TUIColor& colour,
                     const SectionFacts* facts) {
  if (facts) {
    const size_t first = static_cast<size_t>(ApplyColourSpec(facts->First, ctx.workbook, colour));
    if (first > 0 || facts->AfterCondition == 0) return first;
    const size_t second = static_cast<size_t>(ApplyColourSpec(facts->Second, ctx.workbook, colour));
    return second > 0 ? facts->AfterCondition + second : 0;
  }
  const size_t first = static_cast<size_t>(ParseColour(ctx.workbook, section, colour));
  if (first > 0) return first;
  const size_t afterCondition = SkipConditionBracket(ctx, section, 0);
  if (afterCondition == 0) return 0;
  const size_t second = static_cast<size_t>(ParseColour(ctx.workbook, section.substr(afterCondition), colour));
  return second > 0 ? afterCondition + second : 0;
}

static uint8_t StateFlagsOf(const SectionState& st) { return (st.HasDate ? 1 : 0) | (st.HasTime ? 2 : 0); }

// Without a plan, the section's last date-time run scan that found no code
// and last number scan that found no number, with their token starts: the
// loop asks both at each literal position, and from a start of such a scan
// the answer is the scan's own (asked afresh, a long run of literals read
// its square).
struct SectionScans {
  TScanTrace Run, Number;
  bool RunQuiet = false, NumberFailed = false;
  uint8_t RunFlags = 0;
};

[[gnu::noinline]] static void RunWithoutPlan(const RenderContext& ctx, SectionScans& scans, WorkSettings& ws,
                                             int32_t& calendar, int32_t& digitSystem, double x,
                                             std::u16string_view section, std::u16string_view upper, size_t& pos,
                                             std::u16string& output, bool minutesNext, SectionState& st) {
  if (scans.RunQuiet && scans.RunFlags == StateFlagsOf(st) && scans.Run.StartsAt(pos)) {
    // A run from here is the rest of the last quiet one: no code, and the
    // locale blocks it meets.
    if (const int32_t c = scans.Run.CalendarFrom(pos); c >= 0) calendar = c;
    if (const int32_t d = scans.Run.DigitSystemFrom(pos); d >= 0) digitSystem = d;
    return;
  }
  RenderContext traced = ctx;
  traced.trace = &scans.Run;
  scans.Run.Reset(pos);
  const size_t runStart = pos;
  const uint8_t flags = StateFlagsOf(st);
  RenderDateTimeRun(traced, ws, calendar, digitSystem, x, section, upper, pos, output, minutesNext, st);
  scans.RunQuiet = pos == runStart && !st.Overflowed && StateFlagsOf(st) == flags;
  scans.RunFlags = flags;
}

[[gnu::noinline]] static void NumberWithoutPlan(const RenderContext& ctx, SectionScans& scans, double x,
                                                std::u16string_view section, WorkSettings& ws, int32_t& calendar,
                                                int32_t& digitSystem, size_t& pos, std::u16string& output,
                                                TAdaptativeFormats& hints, int32_t& percentCount,
                                                bool& noSignificant) {
  if (scans.NumberFailed && scans.Number.StartsAt(pos)) {
    // No number from here either: what the rest of the last failed scan
    // does to the state.
    percentCount += scans.Number.PercentsFrom(pos);
    if (const TRegionalSettings* s = scans.Number.SettingsFrom(pos)) ws.Replace(*s);
    if (const int32_t c = scans.Number.CalendarFrom(pos); c >= 0) calendar = c;
    if (const int32_t d = scans.Number.DigitSystemFrom(pos); d >= 0) digitSystem = d;
    noSignificant = true;
    return;
  }
  // Read once, traced; a number found is then rendered (read again).
  RenderContext traced = ctx;
  traced.trace = &scans.Number;
  scans.Number.Reset(pos);
  WorkSettings w = ws;
  int32_t c = calendar, d = digitSystem, percents = 0;
  NumberParse np;
  scans.NumberFailed = !ParseNumberSection(traced, section, pos, w, c, d, np, percents);
  if (scans.NumberFailed) {
    ws = w;
    calendar = c;
    digitSystem = d;
    percentCount += percents;
    noSignificant = true;
    return;
  }
  RenderNumber(ctx, x, section, ws, calendar, digitSystem, pos, output, hints, false, percentCount, noSignificant, 0);
}

// Whether a "]" follows pos in the section (its last one found once).
[[gnu::noinline]] static bool ClosesAfter(const SectionFacts& facts, std::u16string_view section, size_t pos) {
  if (facts.LastClose == SectionFacts::kCloseUnknown) facts.LastClose = section.rfind(u']') + 1;
  return pos < facts.LastClose;
}

// What a cell's passes met, added to what the section's earlier cells met
// (each cell's passes are a part of the same passes).
[[gnu::noinline]] static void LearnPasses(const RenderContext& ctx, const SectionFacts& facts, const SectionState& st,
                                          bool general, bool textShown, int32_t percents) {
  SectionFacts::PassesMet& met = facts.Met;
  if (met.Current != &ctx.current) met = {&ctx.current};
  met.Checks |= st.Checks;
  if (general && !met.General) met = {&ctx.current, met.Checks, true, st.HasDate, st.HasTime, textShown, percents};
}

// Whether a step of the given kinds (SectionState::Checks) overflows for x.
static bool SomeCheckFails(const RenderContext& ctx, double x, uint16_t checks) {
  constexpr uint16_t kDecodes = 0x1E;
  if (checks & (SectionState::kSerialCheck | kDecodes)) {
    const double y = ctx.date1904 && x < 0 ? -x : x;
    double dt = 0;
    if (y < 0 || !SheetDateTime::TryFromSerial(y, ctx.date1904, dt)) return true;
    nfsupport::DateTimeParts parts;
    for (int32_t digits = 0; digits <= 3; ++digits)
      if ((checks & SectionState::DecodeCheck(digits)) && !nfsupport::DecodeDateTime(dt, digits, parts)) return true;
  }
  if ((checks & SectionState::kRangeCheck) && SheetDateTime::IsOutOfRange(std::fabs(x), ctx.date1904, +1)) return true;
  for (const bool minutes : {false, true})
    for (int32_t digits = 0; digits <= 3; ++digits) {
      if (!(checks & SectionState::ElapsedCheck(minutes, digits))) continue;
      // RenderElapsed's own test.
      const double xr = RoundToSecondFraction(x, digits);
      const double ar = std::fabs(xr * (minutes ? 1440.0 : 24.0));
      if (FloorTol(ar + 1.0 / 86400) == FloorTol(ar)) continue;
      double dt = 0;
      nfsupport::DateTimeParts parts;
      if (!SheetDateTime::TryFromSerial(xr, false, dt) || !nfsupport::DecodeDateTime(dt, 3, parts)) return true;
    }
  return false;
}

static std::u16string RenderSection(const RenderContext& ctx, double x, bool dropSign, std::u16string_view section,
                             const SectionFacts* facts, TUIColor& colour, SectionState& st, int32_t& percentCount,
                             TAdaptativeFormats& hints) {
  if (!std::isfinite(x)) return ErrorText(ctx.mode, 36);
  // With a plan, the section's readings are named by the section.
  if (facts) ctx.text = facts->Text;
  WorkSettings ws(ctx.current);
  size_t pos = LeadingColour(ctx, section, colour, facts);
  const int32_t percentsBefore = percentCount;
  // What the passes met decides a cell of a long section, or of one that
  // ends in General (a short one's passes cost a constant).
  if (facts && (section.size() > 64 || facts->Met.General) && facts->Met.Current == &ctx.current) {
    const SectionFacts::PassesMet& met = facts->Met;
    const bool fails = met.Checks != 0 && SomeCheckFails(ctx, x, met.Checks);
    // A step the passes meet overflows: the text is the overflow text,
    // wherever it is met (the preview's hints and kinds need the passes).
    if (fails && !ctx.wantHints) {
      st.Overflowed = true;
      return std::u16string(ctx.overflow);
    }
    if (!fails && met.General) {
      st.HasDate = met.HasDate;
      st.HasTime = met.HasTime;
      st.Checks = met.Checks;
      percentCount += met.Percents;
      hints = TAdaptativeFormats();
      std::u16string output = GeneralText(TCellValue::FromNumber(std::fabs(x)), ctx.digits, ctx.mode, ctx.current);
      if (x < 0 && !met.TextShown && !dropSign && !((met.HasDate || met.HasTime) && !ctx.date1904))
        output.insert(output.begin(), u'-');
      return output;
    }
  }
  std::u16string ownUpper;
  if (!facts) ownUpper = UpperAscii(section);
  const std::u16string_view upper = facts ? std::u16string_view(facts->Upper) : ownUpper;
  std::u16string output;
  if (facts) {
    output.reserve(section.size());
    if (ctx.wantHints) hints.Hints.reserve(hints.Hints.size() + facts->HintsAtMost);
  }
  int32_t calendar = 0, digitSystem = 0;
  int32_t elapsedHourEnd = -1;
  FractionDigitsAhead fractionDigits(upper, facts, ctx.plan);
  SectionScans* scans = nullptr;
  if (!facts) {
    // One per thread, its traces' room kept (a section is not rendered
    // within another); a section starts with no scan to answer from.
    thread_local SectionScans threadScans;
    threadScans.RunQuiet = threadScans.NumberFailed = false;
    scans = &threadScans;
  }
  bool minutesNext = false;
  bool textShown = false, noSignificant = true;
  const size_t len = section.size();
  bool replaced = false;
  uint64_t passes = 0;
  while (pos < len && !st.Overflowed) {
    ++passes;
    if (facts) {
      // Literal passes replayed as one: a long code of hints or escapes
      // costs its text, not a loop pass per token.
      const StretchMemo& sm = StretchReading(ctx, section, upper, pos, ws, minutesNext, st);
      if (sm.End != pos) {
        const int32_t base = static_cast<int32_t>(output.size());
        if (sm.RunTaken) st.Checks |= SectionState::kSerialCheck | SectionState::DecodeCheck(0);
        if (sm.RunTaken && !DateShows(ctx, x)) {
          // Its first run of text alone overflows, as read pass by pass.
          if (ctx.wantHints) {
            for (size_t i = 0; i < sm.RunHintsAt; ++i)
              AddHint(hints, std::u16string(sm.Hints[i].Text()), base + sm.Hints[i].Pos);
            if (sm.RunFillPos >= 0) hints.FillPos = base + sm.RunFillPos;
          }
          output = std::u16string(ctx.overflow);
          st.Overflowed = true;
          break;
        }
        if (sm.RunTaken) minutesNext = false;
        output += sm.Text;
        if (ctx.wantHints) {
          for (const TKeptHint& h : sm.Hints) AddHint(hints, std::u16string(h.Text()), base + h.Pos);
          if (sm.FillPos >= 0) hints.FillPos = base + sm.FillPos;
        }
        ws.Replace(*sm.Settings);
        if (sm.Calendar >= 0) calendar = sm.Calendar;
        if (sm.DigitSystem >= 0) digitSystem = sm.DigitSystem;
        percentCount += sm.Percents;
        if (sm.NumberTried) noSignificant = true;
        if (sm.ReachesEnd) noSignificant = false;
        pos = sm.End;
        continue;
      }
    }
    const size_t passStart = pos;
    ApplyLocaleBlock(ctx, section, ws, calendar, digitSystem, pos, output, false);
    // A "[" with no "]" after it closes nothing, nor does any after it: not
    // looked for again at every cell (the loop then shows General from there).
    auto closes = [&] { return pos < len && section[pos] == u'[' && (!facts || ClosesAfter(*facts, section, pos)); };
    if (closes()) {
      elapsedHourEnd = -1;
      RenderElapsed(ctx, x, upper, pos, output, st, elapsedHourEnd, fractionDigits);
      if (st.Overflowed) break;
      // After an elapsed-hours bracket the next "m" is minutes, even with
      // literals between ("[h]\"h \"mm").
      if (elapsedHourEnd >= 0) minutesNext = true;
      if (closes()) SkipBracket(section, pos, output);
    }
    AppendLiteral(section, pos, output, hints);
    if (pos < len) {
      const size_t runStart = pos;
      if (!scans) RenderDateTimeRun(ctx, ws, calendar, digitSystem, x, section, upper, pos, output, minutesNext, st);
      else RunWithoutPlan(ctx, *scans, ws, calendar, digitSystem, x, section, upper, pos, output, minutesNext, st);
      if (pos != runStart) minutesNext = false;
    }
    if (st.Overflowed) break;
    if (!st.HasDate && !st.HasTime) {
      if (!scans || pos >= len)
        RenderNumber(ctx, x, section, ws, calendar, digitSystem, pos, output, hints, false, percentCount, noSignificant,
                     0);
      else
        NumberWithoutPlan(ctx, *scans, x, section, ws, calendar, digitSystem, pos, output, hints, percentCount,
                          noSignificant);
    }
    if (pos < len && section[pos] == u'@') {
      output += CellNumberText(x);
      textShown = true;
      ++pos;
    }
    if (pos == passStart) {
      const std::u16string g = GeneralText(TCellValue::FromNumber(std::fabs(x)), ctx.digits, ctx.mode, ctx.current);
      if (StartsWithNoCaseAt(upper, pos, u"GENERAL")) {
        output += g;
        noSignificant = false;
        pos += 7;
        continue;
      }
      output = g;
      hints = TAdaptativeFormats();
      noSignificant = false;
      replaced = true;
      break;
    }
  }
  tPasses += passes;
  // Only something new is learnt (a section whose passes meet no check and
  // end otherwise than in General is never asked about).
  if (facts && (replaced || (st.Checks & ~facts->Met.Checks)))
    LearnPasses(ctx, *facts, st, replaced, textShown, percentCount - percentsBefore);
  if (st.Overflowed) return output;
  const bool dateShown = st.HasDate || st.HasTime;
  if (x < 0 && !textShown && !dropSign && !(dateShown && !ctx.date1904) && !(noSignificant && !dateShown)) {
    output.insert(output.begin(), u'-');
    ShiftHints(hints, 0, 1);
  }
  return output;
}

// "[$-F800]" (system long date) gives 1, "[$-F400]" (system time) 2.
int SystemDateTimeKindOfUpper(std::u16string_view upper) {
  if (upper.find(u"[$-F800]") != std::u16string::npos) return 1;
  if (upper.find(u"[$-F400]") != std::u16string::npos) return 2;
  return 0;
}

static int ApplySystemDateTimeKind(int kind, bool& hasDate, bool& hasTime) {
  if (kind == 1) {
    hasDate = true;
    hasTime = false;
  } else if (kind == 2) {
    hasTime = true;
    hasDate = false;
  }
  return kind;
}

static int SystemDateTimeKind(const RenderContext& ctx, const TSectionChoice& ch, bool& hasDate, bool& hasTime) {
  const int kind = ctx.plan ? ctx.plan->Facts[static_cast<size_t>(ch.Index)].SystemKind
                            : SystemDateTimeKindOfUpper(UpperAscii(ch.Text));
  return ApplySystemDateTimeKind(kind, hasDate, hasTime);
}

static const SectionFacts* FactsOf(const RenderContext& ctx, const TSectionChoice& ch) {
  return ctx.plan ? &ctx.plan->Facts[static_cast<size_t>(ch.Index)] : nullptr;
}

static std::u16string SystemDateTimeText(const RenderContext& ctx, double dt, int kind) {
  nfsupport::DateTimeParts parts;
  if (!nfsupport::DecodeDateTime(dt, 0, parts)) return std::u16string(ctx.overflow);
  return nfsupport::FormatDateTimePattern(kind == 1 ? ctx.current.LongDateFormat : ctx.current.LongTimeFormat, parts,
                                          ctx.current);
}

static bool IsColourAloneOrGeneral(const RenderContext& ctx, std::u16string_view section) {
  TUIColor dummy;
  const size_t start = static_cast<size_t>(ParseColour(ctx.workbook, section, dummy));
  if (start == 0) return false;
  std::u16string_view rest = section.substr(start);
  return rest.empty() || (rest.size() == 7 && StartsWithNoCaseAt(rest, 0, u"GENERAL"));
}

static std::u16string RenderTextValue(const RenderContext& ctx, const std::u16string& v, const TFormatSections& fs,
                               TUIColor& colour, TAdaptativeFormats& hints) {
  std::u16string_view section;
  if (fs.SectionCount > 3) {
    section = fs.Sections[3].Text;
  } else {
    section = fs.Sections[0].Text;
    if (section.empty() || section.find(u'@') == std::u16string_view::npos) {
      if (IsColourAloneOrGeneral(ctx, section)) ParseColour(ctx.workbook, section, colour);
      return v;
    }
  }
  size_t pos = static_cast<size_t>(ParseColour(ctx.workbook, section, colour));
  std::u16string output;
  while (pos < section.size()) {
    const size_t passStart = pos;
    SkipBracket(section, pos, output);
    AppendLiteral(section, pos, output, hints);
    if (pos < section.size() && section[pos] == u'@') {
      output += v;
      ++pos;
    }
    if (pos == passStart) return v;
  }
  return output;
}

static std::u16string RenderWithSections(const RenderContext& ctx, const TCellValue& value, const TFormatSections& fs,
                                  TUIColor& colour, bool& hasDate, bool& hasTime, int32_t& percentCount,
                                  TAdaptativeFormats& hints) {
  switch (value.Kind()) {
    case TCellValueKind::Empty: return {};
    case TCellValueKind::StringValue: return RenderTextValue(ctx, value.FRichText.GetText(), fs, colour, hints);
    case TCellValueKind::Boolean: return FormulaTokenText(value.FNumber != 0 ? 1 : 2);
    case TCellValueKind::Error: return ErrorText(ctx.mode, value.AsErrorCode());
    case TCellValueKind::Number: {
      const double v = value.FNumber;
      if (!std::isfinite(v)) return ErrorText(ctx.mode, 36);
      const TSectionChoice ch = fs.SectionForValue(v);
      if (!ch.Applies) return TSheetNumberFormat::kOverflowText;
      if (ch.Undefined) return GeneralText(value, ctx.digits, ctx.mode, ctx.current);
      if (const int kind = SystemDateTimeKind(ctx, ch, hasDate, hasTime)) {
        double dt = 0;
        // A negative serial is no date in the 1900 system, as in every other date section.
        if ((v < 0 && !ctx.date1904) || !SheetDateTime::TryFromSerial(v, ctx.date1904, dt))
          return std::u16string(ctx.overflow);
        return SystemDateTimeText(ctx, dt, kind);
      }
      SectionState st;
      std::u16string r = RenderSection(ctx, v, ch.DropSign, ch.Text, FactsOf(ctx, ch), colour, st, percentCount, hints);
      hasDate = hasDate || st.HasDate;
      hasTime = hasTime || st.HasTime;
      return r;
    }
    case TCellValueKind::DateTime: {
      double s = 0;
      if (!SheetDateTime::TryToSerial(value.FNumber, ctx.date1904, s)) return std::u16string(ctx.overflow);
      const TSectionChoice ch = fs.SectionForValue(s);
      if (!ch.Applies) return std::u16string(ctx.overflow);
      if (ch.Undefined) return GeneralText(value, ctx.digits, ctx.mode, ctx.current);
      if (const int kind = SystemDateTimeKind(ctx, ch, hasDate, hasTime))
        return SystemDateTimeText(ctx, value.FNumber, kind);
      if (s < 0 && !ctx.date1904) return std::u16string(ctx.overflow);
      SectionState st;
      std::u16string r;
      if (s >= 0) {
        r = RenderSection(ctx, s, ch.DropSign, ch.Text, FactsOf(ctx, ch), colour, st, percentCount, hints);
      } else {
        r = RenderSection(ctx, -s, ch.DropSign, ch.Text, FactsOf(ctx, ch), colour, st, percentCount, hints);
        if (!st.Overflowed) {
          r.insert(r.begin(), u'-');
          ShiftHints(hints, 0, 1);
        }
      }
      hasDate = hasDate || st.HasDate;
      hasTime = hasTime || st.HasTime;
      return r;
    }
    default: return value.ToText();
  }
}

}  // namespace nfengine

uint64_t nfsupport::SectionReadings() { return tSectionReadings; }
uint64_t nfsupport::SectionCharsRead() { return tSectionChars; }
uint64_t nfsupport::DigitPlacingSteps() { return tPlacingSteps; }
uint64_t nfsupport::DateTimeRunsBuilt() { return tRunsBuilt; }
uint64_t nfsupport::StretchesMade() { return tStretchesMade; }
uint64_t nfsupport::ScanProbes() { return tProbes; }
uint64_t nfsupport::SectionPasses() { return tPasses; }

// --- layout hints ----------------------------------------------------------------------------------

void AddHint(TAdaptativeFormats& hints, std::u16string chars, int32_t pos) {
  // Hints mostly come in order of position: appending keeps a code with many
  // "_x" linear.
  if (hints.Hints.empty() || hints.Hints.back().Pos < pos) {
    hints.Hints.push_back(TCharAndPos{pos, std::move(chars)});
    return;
  }
  auto it = std::find_if(hints.Hints.begin(), hints.Hints.end(), [&](const TCharAndPos& h) { return h.Pos >= pos; });
  if (it != hints.Hints.end() && it->Pos == pos) {
    it->Chars = std::move(chars);
    return;
  }
  hints.Hints.insert(it, TCharAndPos{pos, std::move(chars)});
}

void ShiftHints(TAdaptativeFormats& hints, int32_t from, int32_t by) {
  if (hints.FillPos >= from) hints.FillPos += by;
  for (auto it = hints.Hints.rbegin(); it != hints.Hints.rend(); ++it) {
    if (it->Pos < from) break;
    it->Pos += by;
  }
}

void DeleteFromHints(TAdaptativeFormats& hints, int32_t from, int32_t count) {
  if (hints.FillPos >= from && hints.FillPos < from + count) hints.FillPos = -1;
  else if (hints.FillPos >= from + count) hints.FillPos -= count;
  for (size_t i = hints.Hints.size(); i-- > 0;) {
    TCharAndPos& h = hints.Hints[i];
    if (h.Pos > from) {
      h.Pos -= count;
    } else if (h.Pos == from) {
      hints.Hints.erase(hints.Hints.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    } else {
      break;
    }
  }
}

void MergeHints(TAdaptativeFormats& target, const TAdaptativeFormats& source, int32_t offset) {
  if (target.FillPos < 0 && source.FillPos >= 0) target.FillPos = source.FillPos + offset;
  for (const TCharAndPos& h : source.Hints) target.Hints.push_back({h.Pos + offset, h.Chars});
}

// --- sections --------------------------------------------------------------------------------------

namespace nfengine {

// The operator and bound of a condition at index (after its "["); op 0 when
// there is none.
static TFormatSection ReadCondition(const TRegionalSettings& settings, std::u16string_view code, int32_t index) {
  TFormatSection r;
  if (index < 0 || static_cast<size_t>(index) + 2 > code.size()) return r;
  size_t p = static_cast<size_t>(index);
  const char16_t c = code[p];
  const char16_t n = code[p + 1];
  uint8_t op = 0;
  size_t opLen = 2;
  if (c == u'<' && n == u'=') op = 1;
  else if (c == u'<' && n == u'>') op = 2;
  else if (c == u'>' && n == u'=') op = 5;
  else if (c == u'<') op = 3, opLen = 1;
  else if (c == u'=') op = 4, opLen = 1;
  else if (c == u'>') op = 6, opLen = 1;
  else return r;
  p += opLen;
  const size_t close = code.find(u']', p);
  if (close == std::u16string_view::npos) return r;
  double b = 0;
  TNumberDecorations decorations;
  if (!TryParseNumberWithSettings(code.substr(p, close - p), settings, b, decorations) || !std::isfinite(b)) return r;
  r.ConditionOp = op;
  r.ConditionBound = b;
  return r;
}

static TConditionResult EvaluateCondition(uint8_t op, double b, double x) {
  switch (op) {
    case 1: return {true, x <= b, b <= 0, true};
    case 2: return {true, x != b, false, true};
    case 3: return {true, x < b, b <= 0, true};
    case 4: return {true, x == b, true, false};
    case 5: return {true, x >= b, false, b <= 0};
    case 6: return {true, x > b, false, b <= 0};
    default: return {};
  }
}

}  // namespace nfengine

TConditionResult ParseCondition(const TRegionalSettings& settings, std::u16string_view code, int32_t index, double x) {
  const TFormatSection c = ReadCondition(settings, code, index);
  return EvaluateCondition(c.ConditionOp, c.ConditionBound, x);
}

TFormatSections::TFormatSections(const TRegionalSettings& settings, std::u16string_view formatCode)
    : FormatText(formatCode), Settings(&settings) {
  const std::u16string_view code = FormatText;
  if (code.empty()) return;
  const size_t n = code.size();
  size_t s = 0, i = 0;
  int32_t k = 0;
  bool quoted = false, stopped = false;
  while (i < n) {
    const char16_t c = code[i];
    if (quoted) {
      if (c == u'"') quoted = false;
      ++i;
      continue;
    }
    if (c == u'"') {
      quoted = true;
      ++i;
      continue;
    }
    if (c == u'*' || c == u'_' || c == u'\\') {
      i += 2;
      continue;
    }
    if (c == u'[') {
      const TFormatSection cond = ReadCondition(settings, code, static_cast<int32_t>(i + 1));
      if (cond.ConditionOp != 0) {
        TFormatSection& sec = Sections[static_cast<size_t>(k)];
        sec.ConditionPos = static_cast<int32_t>(i + 1);
        sec.ConditionOp = cond.ConditionOp;
        sec.ConditionBound = cond.ConditionBound;
      }
      const size_t close = code.find(u']', i + 1);
      i = close == std::u16string_view::npos ? n : close + 1;
      continue;
    }
    if (c == u';') {
      if (i > s) Sections[static_cast<size_t>(k)].Text = std::u16string(code.substr(s, i - s));
      ++k;
      SectionCount = k;
      s = i + 1;
      ++i;
      if (k == 4) {
        stopped = true;
        break;
      }
      continue;
    }
    ++i;
  }
  if (!stopped) {
    if (s < n) Sections[static_cast<size_t>(k)].Text = std::u16string(code.substr(s));
    SectionCount = k + 1;
  }
  for (int32_t j = 0; j < SectionCount && j <= 2; ++j) {
    const std::u16string& t = Sections[static_cast<size_t>(j)].Text;
    if (!t.empty() && t.find(u'@') != std::u16string::npos) {
      Sections[3] = Sections[static_cast<size_t>(j)];
      Defined[3] = true;
      for (int32_t m = j; m <= 2; ++m) {
        Sections[static_cast<size_t>(m)] = TFormatSection();
        Defined[static_cast<size_t>(m)] = false;
      }
      SectionCount = 4;
      break;
    }
    Defined[static_cast<size_t>(j)] = true;
  }
}

TSectionChoice TFormatSections::SectionForValue(double x) const {
  struct Result {
    bool DropIfChosen = false, DropOtherwise = false, HasCondition = false;
  };
  std::array<Result, 4> c{};
  TSectionChoice choice;
  int32_t chosen = -1;
  bool dropSign = false;
  for (int32_t i = 0; i < SectionCount && i < 4; ++i) {
    const TFormatSection& sec = Sections[static_cast<size_t>(i)];
    if (sec.ConditionPos <= 0) continue;
    const TConditionResult r = EvaluateCondition(sec.ConditionOp, sec.ConditionBound, x);
    c[static_cast<size_t>(i)] = {r.DropIfChosen, r.DropOtherwise, true};
    if (r.Holds && chosen < 0) {
      chosen = i;
      dropSign = r.DropIfChosen;
    }
  }
  const int32_t n = SectionCount;
  if (chosen < 0) {
    if (!c[0].HasCondition && (x > 0 || n <= 1 || (x == 0 && n <= 2))) {
      chosen = 0;
      dropSign = false;
    } else if (!c[1].HasCondition && (x < 0 || n <= 2) && Defined[1]) {
      chosen = 1;
      dropSign = n != 2 ? true : (c[0].HasCondition ? c[0].DropOtherwise : true);
    } else {
      chosen = c[2].HasCondition ? 3 : 2;
      if (!Defined[static_cast<size_t>(chosen)]) chosen = 0;
      dropSign = false;
    }
    if (Sections[static_cast<size_t>(chosen)].ConditionPos > 0) {
      choice.Applies = false;
      return choice;
    }
  }
  choice.Index = chosen;
  choice.Applies = chosen < SectionCount;
  choice.Undefined = !Defined[static_cast<size_t>(chosen)];
  choice.Text = Sections[static_cast<size_t>(chosen)].Text;
  choice.DropSign = dropSign;
  return choice;
}

bool TFormatSections::FormatsText() const {
  if (SectionCount > 3) return Sections[3].Text != u"@";
  if (SectionCount == 1) {
    const std::u16string& t = Sections[0].Text;
    return !t.empty() && t != u"@" && t.find(u'@') != std::u16string::npos;
  }
  return false;
}

namespace nfengine {

ColourSpec ReadColourSpec(std::u16string_view section) {
  ColourSpec spec;
  if (section.empty() || section[0] != u'[') return spec;
  const size_t close = section.find(u']');
  if (close == std::u16string_view::npos) return spec;
  const std::u16string name = UpperAscii(section.substr(1, close - 1));
  static constexpr std::pair<std::u16string_view, uint32_t> kNamed[] = {
      {u"BLACK", 0xFF000000}, {u"CYAN", 0xFF00FFFF},    {u"BLUE", 0xFF0000FF},  {u"GREEN", 0xFF008000},
      {u"MAGENTA", 0xFFFF00FF}, {u"RED", 0xFFFF0000}, {u"WHITE", 0xFFFFFFFF}, {u"YELLOW", 0xFFFFFF00}};
  for (const auto& [n, argb] : kNamed)
    if (name == n) {
      spec.End = static_cast<int32_t>(close + 1);
      spec.Argb = argb;
      return spec;
    }
  if (name.size() >= 6 && name.size() <= 8 && name.starts_with(u"COLOR")) {
    int32_t v = 0;
    for (size_t i = 5; i < name.size(); ++i) {
      if (name[i] < u'0' || name[i] > u'9') return spec;
      v = v * 10 + (name[i] - u'0');
    }
    if (v < 1 || v > 56) return spec;
    spec.End = static_cast<int32_t>(close + 1);
    spec.Palette = true;
    spec.Index = v;
  }
  return spec;
}

// A numbered colour is a colour only with a workbook's palette.
int32_t ApplyColourSpec(const ColourSpec& spec, const IWorkbookServices* workbook, TUIColor& colour) {
  if (spec.End == 0) return 0;
  if (!spec.Palette) {
    colour = TUIColor::FromArgb(spec.Argb);
    return spec.End;
  }
  if (!workbook) return 0;
  colour = workbook->GetPaletteColor(spec.Index);
  return spec.End;
}

}  // namespace nfengine

int32_t ParseColour(const IWorkbookServices* workbook, std::u16string_view section, TUIColor& colour) {
  return ApplyColourSpec(ReadColourSpec(section), workbook, colour);
}

std::u16string_view LocaleNameOfLcid(uint32_t lcid) {
  for (const LcidName& e : kLcidNames)
    if (e.id == lcid) return e.name;
  return {};
}

std::u16string ToNativeDigits(std::u16string_view text, int32_t digitSystem) {
  std::u16string r;
  AppendNativeDigits(r, text, digitSystem);
  return r;
}

std::u16string BuiltInShortDatePattern() {
  const std::u16string& f = TSheetFormatSettings::Current().Settings().ShortDateFormat;
  int ny = 0, nm = 0, nd = 0;
  char16_t first = 0;
  for (char16_t c : f) {
    const char16_t l = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (l == u'y') ++ny;
    else if (l == u'm') ++nm;
    else if (l == u'd') ++nd;
    else continue;
    if (!first) first = l;
  }
  if (!first) return u"mm/dd/yyyy";
  const std::u16string y = ny < 4 ? u"yy" : u"yyyy", m = nm < 2 ? u"m" : u"mm", d = nd < 2 ? u"d" : u"dd";
  if (first == u'd') return d + u"/" + m + u"/" + y;
  if (first == u'm') return m + u"/" + d + u"/" + y;
  return y + u"/" + m + u"/" + d;
}

std::u16string BuiltInDateTimePattern() {
  const std::u16string& t = TSheetFormatSettings::Current().Settings().LongTimeFormat;
  const size_t h = t.find_first_of(u"hH");
  const bool twoDigits = h == std::u16string::npos || (h + 1 < t.size() && (t[h + 1] == u'h' || t[h + 1] == u'H'));
  return BuiltInShortDatePattern() + (twoDigits ? u" hh:mm" : u" h:mm");
}

// --- entry points ------------------------------------------------------------------------------

std::u16string TSheetNumberFormat::ErrorTextByPrintMode(TPrintErrors mode, int32_t errorCode) {
  switch (mode) {
    case 1: return {};
    case 2: return u"--";
    case 3: return ErrorCodeToText(42);
    default: return ErrorCodeToText(errorCode);
  }
}

std::u16string TSheetNumberFormat::FormatGeneral(const TCellValue& value, TGeneralDigits digits, TPrintErrors mode) {
  return GeneralText(value, digits, mode, TSheetFormatSettings::Current().Settings());
}

namespace nfengine {

static std::u16string GeneralText(const TCellValue& value, TGeneralDigits digits, TPrintErrors mode,
                           const TRegionalSettings& current) {
  switch (value.Kind()) {
    case TCellValueKind::Error: return ErrorText(mode, value.AsErrorCode());
    case TCellValueKind::Number: {
      const double v = value.FNumber;
      if (!std::isfinite(v)) return ErrorText(mode, 36);
      if (v != 0 && std::fpclassify(v) == FP_SUBNORMAL) return u"0";
      const int32_t d = digits.Digits == 0 ? 10 : digits.Digits;
      const int32_t w = digits.WideDigits == 0 ? 11 : digits.WideDigits;
      const double av = std::fabs(v);
      if (d == 10 && w == 11 && av < 1e10 && v == std::trunc(v)) {
        // Whole numbers below 10^10 need no rounding: the common case, done fast.
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
        return std::u16string(buf, res.ptr);
      }
      if (d == 10 && w == 11 && av >= 1e-4 && av < 1e10) {
        // A value that is a short decimal m / 10^k (k at most 9, m of at most
        // ten digits) reads back from that decimal, and so is also its
        // rounding to ten significant digits: the next ten-digit neighbour
        // lies far beyond half a unit in the last place. Found by a few
        // multiplications, where the rounding itself costs far more.
        static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
        static constexpr uint64_t kUnits[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                              1000000000};
        // A value of more digits is told at once: scaled by the largest
        // power that keeps ten digits, a short decimal lies within a few
        // units in the last place of a whole number, and other values do not.
        int32_t most = 9;
        while (most > 1 && !(av * kScale[most] < 1e10)) --most;
        const double widest = av * kScale[most];
        const double below = widest - static_cast<double>(static_cast<int64_t>(widest));
        const bool nearWhole = below <= widest * 1e-15 || 1 - below <= widest * 1e-15;
        for (int32_t k = 1; nearWhole && k <= 9; ++k) {
          const double scaled = av * kScale[k];
          if (!(scaled < 1e10)) break;
          const auto m = static_cast<uint64_t>(std::llround(scaled));
          if (static_cast<double>(m) / kScale[k] != av) continue;
          uint64_t fraction = m % kUnits[k];
          int32_t shown = k;
          while (shown > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --shown;
          }
          if (shown == 0) break;
          char whole[24];
          const char* wholeEnd = std::to_chars(whole, whole + sizeof whole, m / kUnits[k]).ptr;
          std::u16string r;
          if (v < 0) r += u'-';
          for (const char* c = whole; c < wholeEnd; ++c) r += static_cast<char16_t>(*c);
          r += current.DecimalSeparator;
          const size_t at = r.size();
          r.append(static_cast<size_t>(shown), u'0');
          for (size_t i = r.size(); i > at; fraction /= 10) r[--i] = static_cast<char16_t>(u'0' + fraction % 10);
          return r;
        }
        // Ten significant digits in fixed notation; the shortest exact rounding.
        char buf[40];
        const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
        if (res.ec == std::errc() && std::find(buf, res.ptr, 'e') == res.ptr) {
          const char16_t dec = current.DecimalSeparator;
          std::u16string r(buf, res.ptr);
          for (char16_t& c : r)
            if (c == u'.') c = dec;
          return r;
        }
      }
      int32_t n = d;
      if (av >= Pow10(w)) n = 6;
      else if (av >= Pow10(d)) n = w;
      return GeneralNumberText(v, n, n, current);
    }
    case TCellValueKind::Boolean: return BoolToText(value.FNumber != 0);
    default: return value.ToText();
  }
}

}  // namespace nfengine

bool TSheetNumberFormat::UseCompiledCodes = true;

namespace nfengine {

// The plan of a code whose owner keeps none: a code's first cell, or a
// code past its workbook's budget. Made afresh for a code met once, it keeps
// nothing (most codes of a workbook of many distinct ones show one cell);
// met again at the next such cell, as a refused code is by every cell, it
// keeps readings within a plan's bound and its cells replay them. One per
// thread, whatever the files: it is dropped when another code comes. It
// knows its code by the compiled code's number, and is found without a
// thread-local guard at each cell (its owner frees it when the thread ends).
static thread_local TCodePlan* tUnkeptPlan = nullptr;
static thread_local uint64_t tUnkeptCodeId = 0;
[[gnu::noinline]] static TCodePlan& NewUnkeptPlan(const TCompiledCode& compiled, std::u16string_view code) {
  thread_local std::unique_ptr<TCodePlan> owner;
  tUnkeptPlan = nullptr;
  tUnkeptCodeId = 0;
  owner = std::make_unique<TCodePlan>(code);
  owner->Room.Limit = 0;
  tUnkeptPlan = owner.get();
  tUnkeptCodeId = compiled.id;
  return *tUnkeptPlan;
}

// The plan of a code other than the unkept plan's: its own, kept from here
// on, or the thread's unkept plan.
[[gnu::noinline]] static TCodePlan& PlanOfAnotherCode(TCompiledCode& compiled, std::u16string_view formatCode) {
  // Another compiled form of the code the unkept plan reads (a cell's own,
  // then its owner's) takes it over, once.
  const bool sameText = tUnkeptPlan && tUnkeptPlan->Sections.FormatText == formatCode;
  if (compiled.keepPlan && compiled.renderings++ > 0 && !sameText) compiled.KeepPlan(formatCode);
  if (compiled.plan) return *compiled.plan;
  // A code met once (or whose plan the owner gave back) is read by the
  // thread's unkept plan: linear where the full parse costs a long code of
  // literals its square.
  if (!sameText) return NewUnkeptPlan(compiled, formatCode);
  tUnkeptCodeId = compiled.id;
  tUnkeptPlan->Room.Limit = PlanLimit(formatCode.size());
  return *tUnkeptPlan;
}

// The text of a value under a code (a formula's value is its cached
// result), appended to out; or, when the value's own rich text is what
// shows (its runs kept), that text, out left as it was. compiled: the code's
// compiled form when the caller has it, else looked up here.
static const TRichString* ShowValue(const TRegionalSettings& settings, const TCellValue& value,
                             std::u16string_view formatCode, TCompiledCode* compiled, TUIColor& colour,
                             const IWorkbookServices* workbook, TGeneralDigits digits, bool& hasDate, bool& hasTime,
                             int32_t& percentCount, TAdaptativeFormats& hints, bool hideZeros,
                             std::u16string_view overflowText, bool ignorePrintErrors, bool wantHints,
                             std::u16string& out) {
  if (value.IsFormula()) {
    // Shown as its cached result; a string result's runs are not kept.
    const TCellValue result = TCellValue::FromFormulaResult(value.FFormulaResult);
    if (const TRichString* own = ShowValue(settings, result, formatCode, compiled, colour, workbook, digits, hasDate,
                                           hasTime, percentCount, hints, hideZeros, overflowText, ignorePrintErrors,
                                           wantHints, out))
      out += own->GetText();
    return nullptr;
  }
  const TCellValue& v = value;
  if (v.IsNumber() && v.FNumber == 0 && hideZeros) return nullptr;
  const TRegionalSettings& current = TSheetFormatSettings::Current().Settings();
  const TPrintErrors mode = (ignorePrintErrors || !workbook) ? 0 : workbook->PrintErrorsMode();
  // Codes are at most 255 characters in the file formats; a far longer one is
  // hostile (rendering costs grow with its square) and shows as General.
  if (formatCode.size() > kMaxRenderedCodeLength) formatCode = {};
  if (formatCode.empty()) {
    // No sections to parse: rich text keeps its runs, everything else is General.
    if (v.IsStringValue() && v.FRichText.RunCount() > 0) return &v.FRichText;
    if (out.empty()) out = GeneralText(v, digits, mode, current);
    else out += GeneralText(v, digits, mode, current);
    return nullptr;
  }
  // Compiled forms read the code with the invariant settings, as every entry
  // point does; a caller's own settings take the full parse.
  TCodePlan* plan = nullptr;
  if (TSheetNumberFormat::UseCompiledCodes && &settings == &TSheetFormatSettings::Invariant().Settings()) {
    if (compiled == nullptr) compiled = &CompiledCodeOf(formatCode);
    if (v.IsNumber() && std::isfinite(v.FNumber)) {
      if (compiled->kind == TCompiledCode::Kind::Number && RenderCompiledNumber(*compiled, v.FNumber, current, out)) {
        if (compiled->percent) percentCount = 1;
        return nullptr;
      }
      if (compiled->kind == TCompiledCode::Kind::Date &&
          RenderCompiledDate(*compiled, v.FNumber, workbook ? workbook->Uses1904Dates() : false, current, out)) {
        hasDate = true;
        return nullptr;
      }
    }
    // A code met again keeps a plan only when another code came between:
    // cells of one code after another go on with the thread's unkept plan,
    // which kept what the first of them read (a plan each would hold memory
    // that no later cell uses).
    if (compiled->plan) {
      plan = compiled->plan.get();
    } else if (tUnkeptCodeId == compiled->id) {
      // The thread's unkept plan read the code's last cell: a run of its
      // cells goes on there, and, met again, the plan keeps readings.
      plan = tUnkeptPlan;
      if (plan->Room.Limit == 0) plan->Room.Limit = PlanLimit(formatCode.size());
    } else {
      plan = &PlanOfAnotherCode(*compiled, formatCode);
    }
    plan->BeginCell();
  }
  std::optional<TFormatSections> ownSections;
  const TFormatSections& sections = plan ? plan->Sections : ownSections.emplace(settings, formatCode);
  if (v.IsStringValue() && v.FRichText.RunCount() > 0 && !sections.FormatsText()) return &v.FRichText;
  const RenderContext ctx{settings,
                          current,
                          workbook,
                          workbook ? workbook->Uses1904Dates() : false,
                          digits,
                          mode,
                          overflowText,
                          plan,
                          wantHints};
  std::u16string text = RenderWithSections(ctx, v, sections, colour, hasDate, hasTime, percentCount, hints);
  if (out.empty()) out = std::move(text);
  else out += text;
  return nullptr;
}

// FormatCellValue; without wantHints the layout hints a code's reading holds
// are not copied for each cell (the text never depends on them).
static TRichString FormatCell(const TRegionalSettings& settings, const TCellValue& value, std::u16string_view formatCode,
                       TUIColor& colour, const IWorkbookServices* workbook, TGeneralDigits digits, bool& hasDate,
                       bool& hasTime, int32_t& percentCount, TAdaptativeFormats& hints, bool hideZeros,
                       std::u16string_view overflowText, bool ignorePrintErrors, bool wantHints) {
  hasDate = hasTime = false;
  percentCount = 0;
  hints = TAdaptativeFormats();
  std::u16string text;
  if (const TRichString* own = ShowValue(settings, value, formatCode, nullptr, colour, workbook, digits, hasDate,
                                         hasTime, percentCount, hints, hideZeros, overflowText, ignorePrintErrors,
                                         wantHints, text))
    return *own;
  return TRichString::Create(std::move(text));
}

}  // namespace nfengine

TRichString TSheetNumberFormat::FormatCellValue(const TRegionalSettings& settings, const TCellValue& value,
                                                std::u16string_view formatCode, TUIColor& colour,
                                                const IWorkbookServices* workbook, TGeneralDigits digits,
                                                bool& hasDate, bool& hasTime, int32_t& percentCount,
                                                TAdaptativeFormats& hints, bool hideZeros,
                                                std::u16string_view overflowText, bool ignorePrintErrors) {
  return FormatCell(settings, value, formatCode, colour, workbook, digits, hasDate, hasTime, percentCount, hints,
                    hideZeros, overflowText, ignorePrintErrors, true);
}

TRichString TSheetNumberFormat::FormatWithFlags(const TCellValue& value, std::u16string_view formatCode,
                                                TUIColor& colour, const IWorkbookServices* workbook,
                                                TGeneralDigits digits, bool& hasDate, bool& hasTime,
                                                int32_t& percentCount, TAdaptativeFormats& hints, bool hideZeros,
                                                bool ignorePrintErrors) {
  return FormatCellValue(TSheetFormatSettings::Invariant().Settings(), value, formatCode, colour, workbook, digits,
                         hasDate, hasTime, percentCount, hints, hideZeros, kOverflowText, ignorePrintErrors);
}

TRichString TSheetNumberFormat::FormatWithDigits(const TCellValue& value, std::u16string_view formatCode,
                                                 TUIColor& colour, const IWorkbookServices* workbook,
                                                 TGeneralDigits digits, bool hideZeros, bool ignorePrintErrors) {
  bool hd = false, ht = false;
  int32_t pc = 0;
  TAdaptativeFormats hints;
  return FormatCell(TSheetFormatSettings::Invariant().Settings(), value, formatCode, colour, workbook, digits, hd, ht,
                    pc, hints, hideZeros, kOverflowText, ignorePrintErrors, false);
}

TRichString TSheetNumberFormat::FormatForDisplay(const TCellValue& value, std::u16string_view formatCode,
                                                 TUIColor& colour, const IWorkbookServices* workbook,
                                                 bool ignorePrintErrors) {
  return FormatWithDigits(value, formatCode, colour, workbook, TGeneralDigits{},
                          workbook ? workbook->HideZeroValues() : false, ignorePrintErrors);
}

TPreparedFormat::TPreparedFormat(std::u16string_view code)
    : code_(code.size() > kMaxRenderedCodeLength ? std::u16string_view() : code) {
  if (!code_.empty()) {
    compiled_ = std::make_shared<TCompiledCode>(CompileCode(code_));
    planBytes_ = &compiled_->planBytes;
  }
  ownBytes_ = OwnBytes();
}

bool TPreparedFormat::ReadTextAsIs() const {
  // A text shows as itself unless a section fills it in: the fourth, or an
  // "@" in the only text-bearing first one.
  textAsIs_ = 1;
  if (!code_.empty()) {
    const TFormatSections sections(TSheetFormatSettings::Invariant().Settings(), code_);
    const std::u16string& first = sections.Sections[0].Text;
    textAsIs_ = sections.SectionCount <= 3 && first.find(u'@') == std::u16string::npos;
  }
  return textAsIs_ > 0;
}

TPreparedFormat::~TPreparedFormat() = default;

size_t TPreparedFormat::OwnBytes() const {
  size_t n = sizeof(TPreparedFormat) + (code_.capacity() > 7 ? (code_.capacity() + 1) * sizeof(char16_t) : 0);
  if (compiled_) n += compiled_->OwnBytes() + 2 * sizeof(void*);
  return n;
}

void TPreparedFormat::StopKeepingPlan() const {
  if (!compiled_) return;
  compiled_->keepPlan = false;
  compiled_->DropPlan();
}

bool TSheetNumberFormat::AppendDisplayText(const TCellValue& value, const TPreparedFormat& format,
                                           const IWorkbookServices* workbook, bool ignorePrintErrors,
                                           std::u16string& out) {
  bool hasDate = false, hasTime = false;
  int32_t percentCount = 0;
  TAdaptativeFormats hints;
  TUIColor colour{};
  TCompiledCode* compiled = UseCompiledCodes ? format.compiled_.get() : nullptr;
  // Only a zero can be hidden: the sheet's setting is asked for no other value.
  const bool mayHide = workbook != nullptr && ((value.IsNumber() && value.FNumber == 0) || value.IsFormula());
  const size_t before = out.size();
  if (const TRichString* own =
          ShowValue(TSheetFormatSettings::Invariant().Settings(), value, format.code_, compiled, colour, workbook,
                    TGeneralDigits{}, hasDate, hasTime, percentCount, hints, mayHide && workbook->HideZeroValues(),
                    kOverflowText, ignorePrintErrors, false, out)) {
    out += own->GetText();
    return !own->IsEmpty();
  }
  return out.size() != before;
}

TRichString TSheetNumberFormat::FormatValue(const TCellValue& value, std::u16string_view formatCode, TUIColor& colour,
                                            const IWorkbookServices* workbook) {
  return FormatForDisplay(value, formatCode, colour, workbook, false);
}

TRichString TSheetNumberFormat::FormatValueReportingKinds(const TCellValue& value, std::u16string_view formatCode,
                                                          TUIColor& colour, const IWorkbookServices* workbook,
                                                          bool& hasDate, bool& hasTime) {
  int32_t pc = 0;
  TAdaptativeFormats hints;
  return FormatWithFlags(value, formatCode, colour, workbook, TGeneralDigits{}, hasDate, hasTime, pc, hints,
                         workbook ? workbook->HideZeroValues() : false, false);
}

std::u16string TSheetNumberFormat::FormatToText(const TCellValue& value, std::u16string_view formatCode,
                                                const IWorkbookServices* workbook) {
  TUIColor discarded;
  return FormatValue(value, formatCode, discarded, workbook).ToText();
}

TRichString TSheetNumberFormat::FormatWithOverflowText(const TCellValue& value, std::u16string_view formatCode,
                                                       TUIColor& colour, const IWorkbookServices* workbook,
                                                       bool hideZeros, std::u16string_view overflowText) {
  bool hd = false, ht = false;
  int32_t pc = 0;
  TAdaptativeFormats hints;
  return FormatCellValue(TSheetFormatSettings::Invariant().Settings(), value, formatCode, colour, workbook,
                         TGeneralDigits{}, hd, ht, pc, hints, hideZeros, overflowText, false);
}

bool TSheetNumberFormat::IsDateTimeFormat(std::u16string_view formatCode) {
  bool hd = false, ht = false;
  int32_t pc = 0;
  TAdaptativeFormats hints;
  TUIColor colour;
  FormatCellValue(TSheetFormatSettings::Invariant().Settings(), TCellValue::FromInteger(0), formatCode, colour,
                  nullptr, TGeneralDigits{}, hd, ht, pc, hints, false, kOverflowText, false);
  return hd || ht;
}

}  // namespace kestrane
