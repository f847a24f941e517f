// Plain-text decoding (BOMs, UTF-8 detection, ANSI fallback, line ends) and
// both matchers over the decoded text; the word lists' test in the file's
// own bytes must answer as the decoded text does, or not at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/dispatcher.h"
#include "app/matchers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrane;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text = DecodePlainText(bytes);
  static const auto words = TMatcher::Create(u"needle, 中文,\"a,b\"", false, false);
  static const auto exact = TMatcher::Create(u"ABC,文,kis,\U0001F600", false, true);
  static const auto regex = TMatcher::Create(u"^(\\w+)\\s+\\1$", true, false);
  for (const auto* m : {words.get(), exact.get()}) {
    bool decoded = m->Match(text) == MatchOutcome::Found;
    std::optional<bool> inBytes = m->MatchPlainBytes(bytes);
    if (inBytes && *inBytes != decoded) __builtin_trap();
  }
  (void)regex->Match(text);
  return 0;
}
