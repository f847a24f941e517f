/*
 * Tests the locale format settings: the fixed invariant values, the current settings that follow
 * the profile a LocalePin installs, and the thread and process overrides that replace them. A
 * LocalePin scope sets the profile each block sees, and Current and SettingsForMode are checked by
 * the address of the object they return. Conversions are also run on several threads at once under
 * one pinned profile. The comparer's equality and hash are checked against settings that differ in
 * a single field or in locale name.
 */
#include "spreadsheet/core/format_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "spreadsheet/core/locale_pin.h"
#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {
namespace {

using testing::CommaDecimalProfile;
using testing::LocalePin;

TEST(FormatSettings, InvariantValues) {
  const auto& inv = TSheetFormatSettings::Invariant();
  const TFormatSettings& s = inv.Settings();
  EXPECT_EQ(inv.LocaleName(), u"");
  EXPECT_EQ(inv.LocaleId(), kInvariantLocaleId);
  EXPECT_EQ(s.DecimalSeparator, u'.');
  EXPECT_EQ(s.ThousandSeparator, u',');
  EXPECT_EQ(s.ShortDateFormat, u"MM/dd/yyyy");
  EXPECT_EQ(s.LongDateFormat, u"dddd, dd MMMMM yyyy HH:nn:ss");
  EXPECT_EQ(s.CurrencyString, u"\u00A4");
  EXPECT_EQ(s.TimeAMString, u"AM");
  EXPECT_EQ(s.LongMonthNames[8], u"September");
  EXPECT_EQ(s.ShortDayNames[0], u"Sun");
  EXPECT_EQ(&SettingsForMode(0), &inv);
  // Modes 0 and 2 both return the invariant object itself.
  EXPECT_EQ(&SettingsForMode(2), &inv);
}

TEST(FormatSettings, CurrentFollowsThePinnedProfile) {
  {
    LocalePin pin(ZhCnProfile());
    const auto& cur = TSheetFormatSettings::Current();
    EXPECT_EQ(cur.LocaleName(), u"zh-CN");
    EXPECT_EQ(cur.LocaleId(), 2052);
    EXPECT_EQ(cur.Settings().ShortDateFormat, u"yyyy/M/d");
    EXPECT_EQ(cur.Settings().TimeAMString, u"\u4E0A\u5348");
    EXPECT_EQ(cur.Settings().LongMonthNames[10], u"\u5341\u4E00\u6708");
    EXPECT_EQ(&SettingsForMode(1), &cur);
    EXPECT_EQ(UserLocaleName(), u"zh-CN");
  }
  {
    LocalePin pin(EnUsProfile());
    EXPECT_EQ(TSheetFormatSettings::Current().Settings().ShortDateFormat, u"M/d/yyyy");
    EXPECT_EQ(TSheetFormatSettings::Current().LocaleId(), 1033);
  }
  {
    LocalePin pin(CommaDecimalProfile());
    EXPECT_EQ(TSheetFormatSettings::Current().Settings().DecimalSeparator, u',');
  }
}

TEST(FormatSettings, CurrentIsStableAcrossCallsAndThreads) {
  LocalePin pin(ZhCnProfile());
  const TSheetFormatSettings* here = &TSheetFormatSettings::Current();
  // Repeated calls, and a call from another thread under the same pin, return the same object.
  EXPECT_EQ(&TSheetFormatSettings::Current(), here);
  const TSheetFormatSettings* there = nullptr;
  std::thread t([&] { there = &TSheetFormatSettings::Current(); });
  t.join();
  EXPECT_EQ(there, here);
}

TEST(FormatSettings, WorkersConvertAtTheSameTime) {
  LocalePin pin(CommaDecimalProfile());
  std::vector<std::thread> workers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&wrong, t] {
      for (int i = 0; i < 500; ++i) {
        const double x = t * 1000 + i + 0.5;
        // Each x ends in .5, which one decimal place holds exactly, so a round trip that differs
        // means a conversion on one thread went wrong.
        if (ParseDouble(DoubleToText(x, 1), 1) != x) ++wrong;
        if (SheetErrMessage(3, {i}) != u"Invalid row index: \"" + IntToText(i) + u"\"") ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(FormatSettings, ThreadOverrideWinsOnItsThreadOnly) {
  LocalePin pin(ZhCnProfile());
  TFormatSettings custom;
  FillInvariantFormatSettings(custom);
  custom.DecimalSeparator = u';';
  TSheetFormatSettings mine(u"en-US", custom);
  TSheetFormatSettings::SetThreadOverride(&mine);
  EXPECT_EQ(&TSheetFormatSettings::Current(), &mine);
  const TSheetFormatSettings* other = nullptr;
  std::thread t([&] { other = &TSheetFormatSettings::Current(); });
  t.join();
  // The override applies only to the thread that set it.
  EXPECT_NE(other, &mine);
  TSheetFormatSettings::SetThreadOverride(nullptr);
  TSheetFormatSettings::SetProcessOverride(&mine);
  EXPECT_EQ(&TSheetFormatSettings::Current(), &mine);
  TSheetFormatSettings::SetProcessOverride(nullptr);
  // With both overrides cleared, Current again follows the pinned zh-CN profile.
  EXPECT_EQ(TSheetFormatSettings::Current().LocaleName(), u"zh-CN");
}

TEST(FormatSettings, ComparerEqualityAndHash) {
  TFormatSettings a;
  FillInvariantFormatSettings(a);
  TFormatSettings b = a;
  b.LongMonthNames[0] = u"Janvier";
  TSheetFormatSettings x(u"", a), y(u"", b), z(u"", a);
  EXPECT_TRUE(TFFSComparer::Equals(&x, &z));
  EXPECT_EQ(TFFSComparer::GetHashCode(&x), TFFSComparer::GetHashCode(&z));
  EXPECT_FALSE(TFFSComparer::Equals(&x, &y));
  // The month names differ but the hashes match, so the hash leaves those names out while Equals
  // does not.
  EXPECT_EQ(TFFSComparer::GetHashCode(&x), TFFSComparer::GetHashCode(&y));
  TFormatSettings c = a;
  c.NormalizedLocaleName = u"xx";  // not compared
  TSheetFormatSettings w(u"", c);
  EXPECT_TRUE(TFFSComparer::Equals(&x, &w));
  TSheetFormatSettings named(u"en-US", a);
  // A different locale name alone makes the settings unequal.
  EXPECT_FALSE(TFFSComparer::Equals(&x, &named));
  // A null pointer hashes to 0, and an unknown locale name maps to id 0.
  EXPECT_EQ(TFFSComparer::GetHashCode(nullptr), 0);
  EXPECT_EQ(LocaleIdForName(u"xx-YY"), 0);
}

}  // namespace
}  // namespace kestrane
