// Our own RTF-to-plain-text converter. It stands where a rich-edit control
// turned RTF into text, behind a small interface so that the getter's
// load and create failures stay reachable through a fake.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace kestrane {

enum class RtfConvertResult { Ok, Cancelled };

// Converts RTF bytes to UTF-16 text: paragraph and row ends as CR LF, cells
// and tabs as TAB, fields as their result, ignorable destinations dropped.
// Input that does not start with "{\rtf" is read as text in ansiCodePage
// (after a UTF-8 byte-order mark, as UTF-8). Never fails on bad input.
RtfConvertResult RtfToText(std::string_view bytes, int ansiCodePage, std::u16string& text,
                           const CancelToken& cancel = {});

// One conversion session: RTF in, plain text out.
class IRtfSession {
 public:
  virtual ~IRtfSession() = default;
  // False when the bytes could not be taken in the given mode.
  virtual bool StreamIn(std::string_view bytes, bool plainRtf, const CancelToken& cancel) = 0;
  virtual std::u16string Text() const = 0;
  // The text, handed over rather than copied where the session can.
  virtual std::u16string TakeText() { return Text(); }
};

class IRtfConverter {
 public:
  virtual ~IRtfConverter() = default;
  // False when the converter cannot be used at all.
  virtual bool Load() = 0;
  // Null when no session can be made.
  virtual std::unique_ptr<IRtfSession> CreateSession() = 0;
};

// The converter above; shared, stateless, usable from any thread.
IRtfConverter& DefaultRtfConverter();

}  // namespace kestrane
