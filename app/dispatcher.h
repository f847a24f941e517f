// The one entry to a file's text for the workers and the preview.
#pragma once

#include <string>

#include "extract/text_getter.h"

namespace kestrane {

// Picks the getter by extension (and .doc against .docx by content); never
// raises. A cancelled request gives empty text and no message.
TextStatus GetFileText(const std::u16string& fileName, std::u16string& text,
                       std::u16string& message, const CancelToken& cancel = {});

// 1 for an OLE2 compound file, 2 for a zip package, 0 otherwise.
int SniffOfficeContainer(const std::u16string& fileName);

// Plain text: BOM, else UTF-8 when the first 512 KiB are valid UTF-8, else
// the ANSI code page; line ends become CR LF, one after the last line too.
TextStatus GetPlainFileText(const std::u16string& fileName, std::u16string& text,
                            std::u16string& message, const CancelToken& cancel = {});

// The text and message of a plain-text file whose bytes are already read.
void PlainTextFromBytes(const std::u16string& fileName, std::string_view bytes,
                        std::u16string& text, std::u16string& message);

// Decodes plain-text bytes as GetPlainFileText does (exposed for tests).
std::u16string DecodePlainText(std::string_view bytes);
void DecodePlainTextInto(std::string_view bytes, std::u16string& text);
// Joins the lines of text again with CR LF, with a CR LF after the last one.
void NormalizeLineBreaks(std::u16string& text);

}  // namespace kestrane
