// The word-list test of a plain-text file in the file's own bytes. Each word
// is encoded once per run into every encoding the plain reader can choose
// (UTF-8, UTF-16 LE and BE, the ANSI code page); candidates come from a
// packed byte search and count only under the rules of the decoded text:
// code-unit alignment, double-byte character boundaries, the matcher's case
// rule. Where the bytes cannot answer exactly as the decoded text would, the
// answer is empty and the caller decodes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync.h"

namespace kestrane {

class TPlainByteSearch {
 public:
  // words as the matcher holds them: not empty, upper-cased when the case is
  // ignored. Null when no file could be answered from its bytes.
  static std::unique_ptr<TPlainByteSearch> Create(const std::vector<std::u16string>& words,
                                                  bool caseSensitive);
  ~TPlainByteSearch();

  // The whole file's bytes.
  std::optional<bool> Match(std::string_view bytes) const;
  // Reads the file in pieces into the thread's buffer and stops at the first
  // hit. Empty also when the file cannot be read, is larger than maxBytes or
  // the run is cancelled.
  std::optional<bool> MatchFile(std::u16string_view path, uint64_t maxBytes,
                                const CancelToken& cancel) const;

  // The search's own state, defined with it.
  struct Plan;
  enum class Verdict : int;

 private:
  TPlainByteSearch();
  // Chooses the encoding from the first bytes (whole: all of the file) and
  // answers there when it can.
  Verdict Start(const unsigned char* bytes, size_t got, bool whole, int& encoding,
                uint64_t& bodyStart) const;

  std::unique_ptr<Plan> plans_[4];  // indexed by the encoding
  size_t keepBytes_ = 0;            // carried from piece to piece
  std::unique_ptr<Plan> probe_;     // files without a mark, before the UTF-8 check
};

}  // namespace kestrane
