// The Open XML text paths on arbitrary bytes: the first byte picks the
// .docx run scan (with its entity decoding) or the .pptx slide tree walk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "extract/docx_text.h"
#include "extract/office_open_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::u16string text;
    (void)kestrane::AppendSlideText(xml, text);
  } else {
    const std::u16string text = kestrane::ExtractRunText(xml);
    (void)kestrane::DecodeXmlEntities(std::u16string_view(text));
  }
  return 0;
}
