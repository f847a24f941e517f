// HTML decoding and HtmlToText on arbitrary bytes, plus EPUB href resolution.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extract/epub_text.h"
#include "extract/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string markup = kestrane::DecodeHtmlBytes(bytes);
  const std::u16string text = kestrane::HtmlToText(markup);
  // The text must never hold more code units than the decoded markup.
  if (text.size() > markup.size()) __builtin_trap();
  // Bytes before the first newline form the first argument and the rest the second. Input without
  // a newline skips href resolution.
  const size_t cut = bytes.find('\n');
  if (cut != bytes.npos) (void)kestrane::ResolveEpubHref(bytes.substr(0, cut), bytes.substr(cut + 1), true);
  return 0;
}
