#include "extract/read_failure.h"

#include "platform/text.h"

namespace kestrane {

ReadFailure::ReadFailure(std::u16string text) : text_(std::move(text)), utf8_(U16ToUtf8(text_)) {}

}  // namespace kestrane
