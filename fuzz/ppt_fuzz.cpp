// The PowerPoint reader. A compound file is read as it is; other input is
// taken as the "PowerPoint Document" stream and wrapped in a compound file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extract/powerpoint_binary.h"
#include "fuzz/compound_wrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (kestrane::fuzz::HasCompoundSignature(data, size))
    file.assign(bytes);
  else
    file = kestrane::fuzz::WrapStreams({{u"PowerPoint Document", bytes}});
  try {
    kestrane::TPowerPointFile f(u"fuzz.ppt", std::move(file));
    // Each byte of the stream gives at most one code unit plus a line break per atom.
    if (f.GetTextContent().size() > 2 * size + 16) __builtin_trap();
  } catch (const kestrane::ReadFailure&) {
  }
  return 0;
}
