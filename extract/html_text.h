// HTML to plain text: inline tags join, block tags become one separating
// space and <br> a line break, runs of spaces collapse, entities of a small
// table and numeric references resolve.
#pragma once

#include <string>
#include <string_view>

#include "extract/text_getter.h"

namespace kestrane {

std::u16string HtmlToText(std::u16string_view markup);

// A byte-order mark decides (UTF-8, UTF-16 LE/BE); else UTF-8 when the bytes
// are valid UTF-8, else the ANSI code page.
std::u16string DecodeHtmlBytes(std::string_view bytes);

}  // namespace kestrane
