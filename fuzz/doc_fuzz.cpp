// The Word reader. A compound file is read as it is; other input is split
// into a WordDocument and a table stream and wrapped in a compound file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extract/word_binary.h"
#include "fuzz/compound_wrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file;
  if (kestrane::fuzz::HasCompoundSignature(data, size)) {
    file.assign(reinterpret_cast<const char*>(data), size);
  } else {
    if (size < 2) return 0;
    // The first two bytes say where the table stream starts.
    size_t split = (data[0] | (data[1] << 8)) % (size - 1);
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string_view word = rest.substr(0, split), table = rest.substr(split);
    file = kestrane::fuzz::WrapStreams({{u"WordDocument", word}, {u"0Table", table}, {u"1Table", table}});
  }
  try {
    kestrane::TWordFile f(u"fuzz.doc", std::move(file));
    // Cleaned text holds no control characters but tab, CR and LF.
    for (char16_t c : f.GetTextContent())
      if (c < 0x20 && c != 0x09 && c != 0x0D && c != 0x0A) __builtin_trap();
  } catch (const kestrane::ReadFailure&) {
  }
  return 0;
}
