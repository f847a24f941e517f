// The xlsx pull reader on arbitrary bytes: every tag with its attributes and
// namespaces, and element text, skips, captured XML, plain cells and plain
// shared-string items chosen by the input.
// Bad markup raises the reader's own errors, never crashes or hangs.
#include <cstddef>
#include <cstdint>

#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/xlsx/xml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrane;
  if (size > 1 << 20) return 0;
  TMemoryStream stream(TBytes(data, data + size));
  try {
    TXmlReader reader(stream);
    size_t step = 0;
    while (reader.NextTag()) {
      (void)reader.GetAttributes();
      (void)reader.GetAttribute(u"r");
      (void)reader.GetAttribute(u"id", u"urn:x");
      try {
        (void)reader.ElementNamespace();
      } catch (const ERuntimeError&) {
      }
      if (reader.IsEndElement()) continue;
      // One byte of the input picks what happens to each start tag.
      const uint8_t choice = size ? data[step++ % size] : 0;
      switch (choice % 7) {
        case 0: (void)reader.ReadValue(); break;
        case 1: (void)reader.SkipElement(); break;
        case 2: (void)reader.ReadOuterXml(); break;
        case 3: (void)reader.ReadInnerXml(); break;
        case 4: {
          // Plain cells straight from the buffer, then the general reading.
          TPlainCell cell;
          volatile char16_t sum = 0;  // every unit of the views is read
          while (!reader.IsEmptyElement() && reader.TryReadPlainCell(cell))
            for (std::u16string_view v : {cell.R, cell.S, cell.T, cell.Value})
              for (char16_t ch : v) sum = static_cast<char16_t>(sum + ch);
          break;
        }
        case 5: {
          // Plain shared-string items: the rest of this one, then whole ones.
          std::u16string_view text;
          volatile char16_t sum = 0;
          if (reader.TryFinishPlainTextItem(text)) {
            do {
              for (char16_t ch : text) sum = static_cast<char16_t>(sum + ch);
            } while (reader.TryReadPlainTextItem(text));
          }
          break;
        }
        default: break;
      }
    }
  } catch (const ERuntimeError&) {
  }
  return 0;
}
