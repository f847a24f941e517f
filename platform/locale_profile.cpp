/*
 * Builds three fixed locale profiles, each once, and looks them up by tag. The process's current
 * profile lives in an atomic pointer. CurrentLocaleProfile fills it from the environment on first
 * use unless SetCurrentLocaleProfile pinned one first. Stores use release and loads use acquire,
 * so a reader never sees a profile half built. The built-in profiles are function-local statics,
 * so pointers to them stay valid for the whole process.
 */
#include "platform/locale_profile.h"

#include <atomic>
#include <cstdlib>

namespace kestrane {

namespace {

LocaleProfile MakeZhCn() {
  LocaleProfile p;
  p.Name = u"zh-CN";
  p.LocaleId = 2052;
  p.CurrencyString = u"¥";
  p.CurrencyFormat = 0;
  p.CurrencyDecimals = 2;
  p.NegCurrFormat = 2;
  p.ShortDateFormat = u"yyyy/M/d";
  p.LongDateFormat = u"yyyy'年'M'月'd'日'";
  p.ShortTimeFormat = u"H:nn";
  p.LongTimeFormat = u"H:nn:ss";
  p.TimeAMString = u"上午";
  p.TimePMString = u"下午";
  p.ShortMonthNames = {u"1月", u"2月", u"3月", u"4月", u"5月", u"6月",
                       u"7月", u"8月", u"9月", u"10月", u"11月", u"12月"};
  p.LongMonthNames = {u"一月", u"二月", u"三月", u"四月", u"五月", u"六月",
                      u"七月", u"八月", u"九月", u"十月", u"十一月", u"十二月"};
  p.ShortDayNames = {u"周日", u"周一", u"周二", u"周三", u"周四", u"周五", u"周六"};
  p.LongDayNames = {u"星期日", u"星期一", u"星期二", u"星期三", u"星期四", u"星期五", u"星期六"};
  return p;
}

LocaleProfile MakeEnUs() {
  LocaleProfile p;
  p.Name = u"en-US";
  p.LocaleId = 1033;
  p.CurrencyString = u"$";
  p.CurrencyFormat = 0;
  p.CurrencyDecimals = 2;
  p.NegCurrFormat = 0;
  p.ShortDateFormat = u"M/d/yyyy";
  p.LongDateFormat = u"dddd, MMMM d, yyyy";
  p.ShortTimeFormat = u"h:nn AMPM";
  p.LongTimeFormat = u"h:nn:ss AMPM";
  p.TimeAMString = u"AM";
  p.TimePMString = u"PM";
  p.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  p.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  p.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  p.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday",
                    u"Saturday"};
  return p;
}

// The culture-neutral conventions programs write files in.
LocaleProfile MakeInvariant() {
  // Starts from en-US so that the month and day names, the AM/PM strings and the currency settings
  // are shared. Only the name, the id, the currency sign and the zero-padded 24-hour patterns
  // differ.
  LocaleProfile p = MakeEnUs();
  p.Name = u"";
  p.LocaleId = 127;
  p.CurrencyString = u"¤";
  p.ShortDateFormat = u"MM/dd/yyyy";
  p.LongDateFormat = u"dddd, dd MMMM yyyy";
  p.ShortTimeFormat = u"HH:nn";
  p.LongTimeFormat = u"HH:nn:ss";
  return p;
}

// Null until first resolved or pinned. A pinned profile is kept by address, so it must outlive
// every later read.
std::atomic<const LocaleProfile*> g_current{nullptr};

}  // namespace

const LocaleProfile& ZhCnProfile() {
  static const LocaleProfile p = MakeZhCn();
  return p;
}

const LocaleProfile& EnUsProfile() {
  static const LocaleProfile p = MakeEnUs();
  return p;
}

const LocaleProfile& InvariantProfile() {
  static const LocaleProfile p = MakeInvariant();
  return p;
}

const LocaleProfile* ProfileByName(std::u16string_view name) {
  if (name == u"zh-CN") return &ZhCnProfile();
  if (name == u"en-US") return &EnUsProfile();
  if (name == u"invariant") return &InvariantProfile();
  return nullptr;
}

std::u16string ProfileNameFromLocaleTag(std::string_view tag) {
  // Only the first two characters matter: "en_GB.UTF-8" gives en-US, while "C", "fr_FR" or a
  // one-letter value gives zh-CN.
  if (tag.substr(0, 2) == "en") return u"en-US";
  return u"zh-CN";
}

const LocaleProfile& CurrentLocaleProfile() {
  const LocaleProfile* p = g_current.load(std::memory_order_acquire);
  if (p) return *p;
  // LC_ALL outranks LC_TIME, which outranks LANG. The first one that is set and non-empty decides,
  // even if it names an unknown locale.
  const char* vars[] = {"LC_ALL", "LC_TIME", "LANG"};
  std::u16string name = u"zh-CN";
  for (const char* v : vars) {
    const char* value = std::getenv(v);
    if (value && *value) {
      name = ProfileNameFromLocaleTag(value);
      break;
    }
  }
  // Never null here, because name is only en-US or zh-CN. Threads racing through this path all
  // store the same static's address.
  p = ProfileByName(name);
  g_current.store(p, std::memory_order_release);
  return *p;
}

void SetCurrentLocaleProfile(const LocaleProfile& profile) {
  g_current.store(&profile, std::memory_order_release);
}

}  // namespace kestrane
