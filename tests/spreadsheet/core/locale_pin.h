// Pins the shared locale profile for one test and restores it afterwards.
#pragma once

#include "platform/locale_profile.h"

namespace kestrane::testing {

class LocalePin {
 public:
  explicit LocalePin(const LocaleProfile& profile) : previous_(&CurrentLocaleProfile()) {
    SetCurrentLocaleProfile(profile);
  }
  ~LocalePin() { SetCurrentLocaleProfile(*previous_); }
  LocalePin(const LocalePin&) = delete;
  LocalePin& operator=(const LocalePin&) = delete;

 private:
  const LocaleProfile* previous_;
};

// en-US with the separators swapped, to show which settings a call used.
inline const LocaleProfile& CommaDecimalProfile() {
  static const LocaleProfile profile = [] {
    LocaleProfile p = EnUsProfile();
    p.Name = u"en-US";
    p.DecimalSeparator = u',';
    p.ThousandSeparator = u'.';
    return p;
  }();
  return profile;
}

}  // namespace kestrane::testing
