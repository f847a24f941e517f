// The contract every text getter keeps: a file name goes in, a text and a
// result message come out, and nothing is ever raised to the caller.
// A message is "Kind|Reason|Path"; empty means the file gave text.
#pragma once

#include <string>
#include <string_view>

#include "platform/sync.h"

namespace kestrane {

enum class TextStatus {
  Done,       // text and message are the answer
  Cancelled,  // the request was abandoned: empty text, no message to report
};

using TextGetter = TextStatus (*)(const std::u16string& fileName, std::u16string& text,
                                  std::u16string& message, const CancelToken& cancel);

inline std::u16string ResultMessage(std::u16string_view kind, std::u16string_view reason,
                                    std::u16string_view path) {
  std::u16string m;
  m.reserve(kind.size() + reason.size() + path.size() + 2);
  m.append(kind).append(u"|").append(reason).append(u"|").append(path);
  return m;
}

inline constexpr std::u16string_view kKindError = u"错误";
inline constexpr std::u16string_view kKindHint = u"提示";

// Whole-file reads stop here; a larger file is not searched.
inline constexpr unsigned long long kReadCapBytes = 1024ull * 1024 * 1024;
inline constexpr std::u16string_view kTooLargeReason = u"文件过大，超过1024MB，未读取。";
// Reason for a count or size beyond what the file can hold (zip bombs, ...).
inline constexpr std::u16string_view kBeyondLimitReason = u"数据超出上限，文件可能已损坏";

}  // namespace kestrane
