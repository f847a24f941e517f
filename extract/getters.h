// Every document getter the dispatcher knows. Each lives in its own file.
#pragma once

#include "extract/text_getter.h"

namespace kestrane {

// These getters share one signature. The EPUB, HTML and PPTX getters clear text and message first
// and return Cancelled with both empty when the token fires. Otherwise they return Done with text,
// a failure message, or a hint when nothing was found.
TextStatus GetDocFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel);
TextStatus GetDocxFileText(const std::u16string& fileName, std::u16string& text,
                           std::u16string& message, const CancelToken& cancel);
TextStatus GetWpsFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel);
TextStatus GetXlsFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel);
TextStatus GetPptFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel);
// Reads the slides in slide-number order and streams large slide parts instead of parsing them
// into a tree.
TextStatus GetPptxFileText(const std::u16string& fileName, std::u16string& text,
                           std::u16string& message, const CancelToken& cancel);
TextStatus GetPdfFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel);
TextStatus GetRtfFileText(const std::u16string& fileName, std::u16string& text,
                          std::u16string& message, const CancelToken& cancel);
// Follows the package's spine order, and every chapter starts with the same fixed title.
TextStatus GetEpubFileText(const std::u16string& fileName, std::u16string& text,
                           std::u16string& message, const CancelToken& cancel);
// Reads the whole file under a size cap and reports an oversized file with a reason of its own.
TextStatus GetHtmlFileText(const std::u16string& fileName, std::u16string& text,
                           std::u16string& message, const CancelToken& cancel);

}  // namespace kestrane
