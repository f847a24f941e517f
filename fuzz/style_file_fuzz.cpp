// The colour-scheme parser on arbitrary bytes, decoded as a style file is.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/style_file.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kestrane::TStyleFile style = kestrane::ParseStyleText(kestrane::DecodeOwnFile(bytes), u"/styles");
  const kestrane::TMemoStyle& m = style.Memo;
  if (m.InsetLeft < 0 || m.InsetTop < 0 || m.InsetRight < 0 || m.InsetBottom < 0) __builtin_trap();
  if (m.HasImageRect && (m.ImageW <= 0 || m.ImageH <= 0)) __builtin_trap();
  return 0;
}
