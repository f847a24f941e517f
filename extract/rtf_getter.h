// The .rtf getter and the conversion step behind it.
#pragma once

#include <string>

#include "extract/rtf_converter.h"
#include "extract/text_getter.h"

namespace kestrane {

// Reads the file through the converter. A failure leaves the text empty and
// sets failure to its reason; a cancelled call returns Cancelled.
TextStatus GetRtfText(const std::u16string& fileName, std::u16string& text, std::u16string& failure,
                      const CancelToken& cancel, IRtfConverter& converter);

// GetRtfFileText with a chosen converter (GetRtfFileText uses the default one).
TextStatus GetRtfFileTextWith(const std::u16string& fileName, std::u16string& text,
                              std::u16string& message, const CancelToken& cancel,
                              IRtfConverter& converter);

}  // namespace kestrane
