/*
 * Builds the locale records that text conversions read, and hands them out.
 * FillInvariantFormatSettings and FormatSettingsFromProfile fill TFormatSettings records, which
 * TSheetFormatSettings copies into itself and exposes through Settings(). Current() returns a
 * thread override, else a process override, else the object that LocaleInstanceFor maps the
 * current locale profile to. LocaleInstanceFor caches its last match per thread and keeps every
 * instance it builds in a process list that is guarded by a mutex and only grows. TFFSComparer
 * gives field-wise equality and a hash over these objects.
 */
#include "spreadsheet/core/format_settings.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/locale_profile.h"

namespace kestrane {

void FillInvariantFormatSettings(TFormatSettings& out) {
  // Resetting to a default record first means no field keeps a value from the caller's earlier
  // contents, even one not assigned below.
  out = TFormatSettings{};
  out.CurrencyString = u"\u00A4";
  out.CurrencyFormat = 0;
  out.CurrencyDecimals = 2;
  out.DateSeparator = u'/';
  out.TimeSeparator = u':';
  out.ListSeparator = u',';
  out.ShortDateFormat = u"MM/dd/yyyy";
  out.LongDateFormat = u"dddd, dd MMMMM yyyy HH:nn:ss";
  out.TimeAMString = u"AM";
  out.TimePMString = u"PM";
  out.ShortTimeFormat = u"HH:nn";
  out.LongTimeFormat = u"HH:nn:ss";
  out.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  out.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                        u"July",    u"August",   u"September", u"October", u"November", u"December"};
  out.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  out.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
  out.ThousandSeparator = u',';
  out.DecimalSeparator = u'.';
  out.TwoDigitYearCenturyWindow = 50;
  out.NegCurrFormat = 0;
  out.NormalizedLocaleName.clear();
}

// The integer profile fields are narrowed with static_cast, so a value outside the target range
// wraps modulo its size. For example, a CurrencyFormat of 300 becomes 44 in the uint8_t field.
TFormatSettings FormatSettingsFromProfile(const LocaleProfile& p) {
  TFormatSettings s;
  s.CurrencyString = p.CurrencyString;
  s.CurrencyFormat = static_cast<uint8_t>(p.CurrencyFormat);
  s.CurrencyDecimals = static_cast<uint8_t>(p.CurrencyDecimals);
  s.DateSeparator = p.DateSeparator;
  s.TimeSeparator = p.TimeSeparator;
  s.ListSeparator = p.ListSeparator;
  s.ShortDateFormat = p.ShortDateFormat;
  s.LongDateFormat = p.LongDateFormat;
  s.TimeAMString = p.TimeAMString;
  s.TimePMString = p.TimePMString;
  s.ShortTimeFormat = p.ShortTimeFormat;
  s.LongTimeFormat = p.LongTimeFormat;
  s.ShortMonthNames = p.ShortMonthNames;
  s.LongMonthNames = p.LongMonthNames;
  s.ShortDayNames = p.ShortDayNames;
  s.LongDayNames = p.LongDayNames;
  s.ThousandSeparator = p.ThousandSeparator;
  s.DecimalSeparator = p.DecimalSeparator;
  s.TwoDigitYearCenturyWindow = static_cast<uint16_t>(p.TwoDigitYearCenturyWindow);
  s.NegCurrFormat = static_cast<uint8_t>(p.NegCurrFormat);
  s.NormalizedLocaleName = p.Name;
  return s;
}

// The empty name and the two fixed names are answered before the profile table is consulted. A
// name that no profile matches yields 0, which UserLocaleName treats as unknown.
int LocaleIdForName(std::u16string_view name) {
  if (name.empty()) return kInvariantLocaleId;
  if (name == u"zh-CN") return 2052;
  if (name == u"en-US") return 1033;
  if (const LocaleProfile* p = ProfileByName(name)) return p->LocaleId;
  return 0;
}

// localeName is passed to the other constructor as a copy, not moved. The id lookup reads the same
// variable, and the order in which the arguments are evaluated is unspecified, so a move could
// leave the lookup reading an empty string.
TSheetFormatSettings::TSheetFormatSettings(std::u16string localeName, const TFormatSettings& source)
    : TSheetFormatSettings(localeName, LocaleIdForName(localeName), source) {}

// FSettings points at this object's own FOwnSettings. That is why copying is deleted: a copy would
// still point into the original object.
TSheetFormatSettings::TSheetFormatSettings(std::u16string localeName, int localeId,
                                           const TFormatSettings& source)
    : FLocaleName(std::move(localeName)), FLocaleId(localeId), FOwnSettings(source), FSettings(&FOwnSettings) {}

namespace {

// Compares every profile field. LocaleInstanceFor relies on this to decide that a stored instance
// matches a profile, so a field added to the profile but left out here would let two different
// profiles share one instance.
bool SameProfile(const LocaleProfile& a, const LocaleProfile& b) {
  return a.Name == b.Name && a.LocaleId == b.LocaleId && a.DecimalSeparator == b.DecimalSeparator &&
         a.ThousandSeparator == b.ThousandSeparator && a.DateSeparator == b.DateSeparator &&
         a.TimeSeparator == b.TimeSeparator && a.ListSeparator == b.ListSeparator &&
         a.CurrencyFormat == b.CurrencyFormat && a.CurrencyDecimals == b.CurrencyDecimals &&
         a.NegCurrFormat == b.NegCurrFormat && a.TwoDigitYearCenturyWindow == b.TwoDigitYearCenturyWindow &&
         a.CurrencyString == b.CurrencyString && a.ShortDateFormat == b.ShortDateFormat &&
         a.LongDateFormat == b.LongDateFormat && a.ShortTimeFormat == b.ShortTimeFormat &&
         a.LongTimeFormat == b.LongTimeFormat && a.TimeAMString == b.TimeAMString &&
         a.TimePMString == b.TimePMString && a.ShortMonthNames == b.ShortMonthNames &&
         a.LongMonthNames == b.LongMonthNames && a.ShortDayNames == b.ShortDayNames &&
         a.LongDayNames == b.LongDayNames;
}

// Keeps its own copy of the profile, so later matches are checked against the values the settings
// were built from, not against a source object that may have changed or been destroyed.
struct LocaleInstance {
  LocaleProfile profile;
  std::unique_ptr<TSheetFormatSettings> settings;
};

// Locale instances live for the whole process, so references handed out
// stay valid even after a test pins another profile.
std::mutex gLocaleMutex;
// The vector is created with new and never deleted, so it and the instances it owns outlive static
// destruction. References from earlier calls stay usable until the process exits.
std::vector<std::unique_ptr<LocaleInstance>>& LocaleInstances() {
  static auto* list = new std::vector<std::unique_ptr<LocaleInstance>>();
  return *list;
}

// The separators, name and the short patterns: enough to tell pinned
// profiles apart cheaply when the same profile object is asked again.
bool SameProfileQuick(const LocaleProfile& a, const LocaleProfile& b) {
  return a.LocaleId == b.LocaleId && a.DecimalSeparator == b.DecimalSeparator &&
         a.ThousandSeparator == b.ThousandSeparator && a.DateSeparator == b.DateSeparator &&
         a.TimeSeparator == b.TimeSeparator && a.CurrencyFormat == b.CurrencyFormat && a.Name == b.Name &&
         a.ShortDateFormat == b.ShortDateFormat && a.ShortTimeFormat == b.ShortTimeFormat &&
         a.CurrencyString == b.CurrencyString && a.TimeAMString == b.TimeAMString;
}

// The lookup runs in three tiers. First, if the same profile object as the last call passes the
// quick check, no lock is taken. Next, the last instance is tested with the full comparison. Only
// then is the shared list searched under the mutex, and a new instance is appended when nothing
// matches. Entries are never removed, so the thread-local pointer stays valid outside the lock.
const TSheetFormatSettings& LocaleInstanceFor(const LocaleProfile& profile) {
  thread_local const LocaleInstance* last = nullptr;
  thread_local const LocaleProfile* lastSource = nullptr;
  if (last != nullptr && lastSource == &profile && SameProfileQuick(last->profile, profile)) return *last->settings;
  // The source address is recorded before the full comparison, so the next call with this same
  // object can take the quick path once an instance has been found for it.
  lastSource = &profile;
  if (last != nullptr && SameProfile(last->profile, profile)) return *last->settings;
  std::lock_guard lock(gLocaleMutex);
  for (const auto& entry : LocaleInstances()) {
    if (SameProfile(entry->profile, profile)) {
      last = entry.get();
      return *entry->settings;
    }
  }
  auto entry = std::make_unique<LocaleInstance>();
  entry->profile = profile;
  entry->settings = std::make_unique<TSheetFormatSettings>(profile.Name, profile.LocaleId,
                                                           FormatSettingsFromProfile(profile));
  last = entry.get();
  // The raw pointer taken before the push stays valid after the unique_ptr moves into the vector,
  // because the LocaleInstance object itself does not move.
  LocaleInstances().push_back(std::move(entry));
  return *last->settings;
}

thread_local const TSheetFormatSettings* tThreadOverride = nullptr;
std::atomic<const TSheetFormatSettings*> gProcessOverride{nullptr};

}  // namespace

const TSheetFormatSettings& TSheetFormatSettings::Invariant() {
  // The function-local static is initialized once, even when threads race to call it, and the
  // object is never freed. That keeps the returned reference usable for the life of the process.
  static const TSheetFormatSettings* instance = [] {
    TFormatSettings s;
    FillInvariantFormatSettings(s);
    return new TSheetFormatSettings(u"", kInvariantLocaleId, s);
  }();
  return *instance;
}

const TSheetFormatSettings& TSheetFormatSettings::Current() {
  if (tThreadOverride != nullptr) return *tThreadOverride;
  // This acquire load pairs with the release store in SetProcessOverride, so a thread that sees
  // the pointer also sees the object's fields as they stood when it was published.
  if (const TSheetFormatSettings* p = gProcessOverride.load(std::memory_order_acquire)) return *p;
  return LocaleInstanceFor(CurrentLocaleProfile());
}

void TSheetFormatSettings::SetThreadOverride(const TSheetFormatSettings* settings) {
  tThreadOverride = settings;
}

const TSheetFormatSettings* TSheetFormatSettings::ThreadOverride() { return tThreadOverride; }

void TSheetFormatSettings::SetProcessOverride(const TSheetFormatSettings* settings) {
  gProcessOverride.store(settings, std::memory_order_release);
}

const TSheetFormatSettings& SettingsForMode(int mode) {
  return mode == 1 ? TSheetFormatSettings::Current() : TSheetFormatSettings::Invariant();
}

std::u16string UserLocaleName() {
  const LocaleProfile& p = CurrentLocaleProfile();
  // A profile whose name LocaleIdForName does not know (id 0) is reported as an empty name rather
  // than its own.
  return LocaleIdForName(p.Name) != 0 ? p.Name : std::u16string();
}

namespace {

// XORs in each value and then multiplies. Feeding strings one unit at a time and closing each with
// 0xFFFF keeps neighbouring fields from running together, so "ab" followed by "c" hashes
// differently from "a" followed by "bc".
void HashMix(uint32_t& h, uint32_t v) { h = (h ^ v) * 16777619u; }
void HashMix(uint32_t& h, const std::u16string& s) {
  for (char16_t c : s) HashMix(h, c);
  HashMix(h, 0xFFFFu);
}

}  // namespace

// Identical pointers, including two nulls, are equal. A single null is never equal to a non-null
// object. After that, the name, the id and every record field except NormalizedLocaleName must
// match.
bool TFFSComparer::Equals(const TSheetFormatSettings* a, const TSheetFormatSettings* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  if (a->LocaleName() != b->LocaleName() || a->LocaleId() != b->LocaleId()) return false;
  const TFormatSettings& x = a->Settings();
  const TFormatSettings& y = b->Settings();
  return x.CurrencyString == y.CurrencyString && x.CurrencyFormat == y.CurrencyFormat &&
         x.CurrencyDecimals == y.CurrencyDecimals && x.DateSeparator == y.DateSeparator &&
         x.TimeSeparator == y.TimeSeparator && x.ListSeparator == y.ListSeparator &&
         x.ShortDateFormat == y.ShortDateFormat && x.LongDateFormat == y.LongDateFormat &&
         x.TimeAMString == y.TimeAMString && x.TimePMString == y.TimePMString &&
         x.ShortTimeFormat == y.ShortTimeFormat && x.LongTimeFormat == y.LongTimeFormat &&
         x.ShortMonthNames == y.ShortMonthNames && x.LongMonthNames == y.LongMonthNames &&
         x.ShortDayNames == y.ShortDayNames && x.LongDayNames == y.LongDayNames &&
         x.ThousandSeparator == y.ThousandSeparator && x.DecimalSeparator == y.DecimalSeparator &&
         x.TwoDigitYearCenturyWindow == y.TwoDigitYearCenturyWindow && x.NegCurrFormat == y.NegCurrFormat;
}

// Hashes the locale name and most record fields, but not the id or the month and day name arrays.
// Objects that Equals accepts therefore always get the same hash, while some unequal ones collide.
// Null hashes to 0.
int32_t TFFSComparer::GetHashCode(const TSheetFormatSettings* a) {
  if (a == nullptr) return 0;
  const TFormatSettings& x = a->Settings();
  uint32_t h = 2166136261u;
  HashMix(h, a->LocaleName());
  HashMix(h, x.CurrencyString);
  HashMix(h, x.CurrencyFormat);
  HashMix(h, x.CurrencyDecimals);
  HashMix(h, x.DateSeparator);
  HashMix(h, x.TimeSeparator);
  HashMix(h, x.ListSeparator);
  HashMix(h, x.ShortDateFormat);
  HashMix(h, x.LongDateFormat);
  HashMix(h, x.TimeAMString);
  HashMix(h, x.TimePMString);
  HashMix(h, x.ShortTimeFormat);
  HashMix(h, x.LongTimeFormat);
  HashMix(h, x.ThousandSeparator);
  HashMix(h, x.DecimalSeparator);
  HashMix(h, x.TwoDigitYearCenturyWindow);
  HashMix(h, x.NegCurrFormat);
  return static_cast<int32_t>(h);
}

}  // namespace kestrane
