// Failures the binary document readers raise. The getters catch them and
// turn their text into result messages; nothing leaves a getter.
#pragma once

#include <exception>
#include <string>

#include "extract/text_getter.h"

namespace kestrane {

class ReadFailure : public std::exception {
 public:
  explicit ReadFailure(std::u16string text);
  const std::u16string& Text() const noexcept { return text_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::u16string text_;
  std::string utf8_;
};

// Not a compound file, an unsupported layout, or not the expected document.
class CompoundFileException : public ReadFailure {
 public:
  using ReadFailure::ReadFailure;
};

// The document is encrypted.
class FileHavePassword : public ReadFailure {
 public:
  using ReadFailure::ReadFailure;
};

// The caller's cancel token was raised while reading.
class ReadCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// The getter pattern around a reader that reports through message and may
// raise ReadCancelled: a cancelled read answers nothing, an empty answer
// gets the getter's hint.
template <typename Read, typename Hint>
TextStatus RunCancellableGetter(std::u16string& text, std::u16string& message,
                                const CancelToken& cancel, Read read, Hint hint) {
  text.clear();
  message.clear();
  try {
    if (cancel.IsCancelled()) throw ReadCancelled();
    read();
  } catch (const ReadCancelled&) {
    text.clear();
    message.clear();
    return TextStatus::Cancelled;
  }
  if (text.empty() && message.empty()) message = hint();
  return TextStatus::Done;
}

// Reasons shared by the binary readers.
inline constexpr std::u16string_view kTruncatedReason = u"读取超出数据末尾，文件可能已损坏";

}  // namespace kestrane
