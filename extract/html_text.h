// HTML to plain text: inline tags join, block tags become one separating
// space and <br> a line break, runs of spaces collapse, entities of a small
// table and numeric references resolve.
#pragma once

#include <string>
#include <string_view>

#include "extract/text_getter.h"

namespace kestrane {

std::u16string HtmlToText(std::u16string_view markup);
// HtmlToText of markup that continues earlier markup: the text so far and
// whether a tag is open carry over. Markup cut just before a "<" (or any
// character that cannot be inside a reference) converts as if whole.
void AppendHtmlText(std::u16string_view markup, std::u16string& text, bool& inTag);
// Where markup held so far may be cut for AppendHtmlText: before its last
// "<", else (with final false and more than a block held) before its last
// space or line end; 0 when it should wait for more.
size_t HtmlCutPoint(std::string_view bytes);

// A byte-order mark decides (UTF-8, UTF-16 LE/BE); else UTF-8 when the bytes
// are valid UTF-8, else the ANSI code page.
std::u16string DecodeHtmlBytes(std::string_view bytes);
// HtmlToText of a file's bytes as DecodeHtmlBytes reads them, converted a
// block at a time. The token is looked at every MiB (the work counted in
// ThreadDecodeWork); a cancelled conversion leaves text empty.
void HtmlBytesToText(std::string_view bytes, std::u16string& text, const CancelToken& cancel = {});

}  // namespace kestrane
