// How much text one document may give, and how a run keeps large documents
// from piling up in memory. A hostile file can make a reader repeat its
// content (a content stream drawn 100,000 times, a spine naming one chapter
// over and over); real documents stay far below 64 UTF-16 units per byte of
// the file, so beyond that the document stops with the cap message.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "extract/text_getter.h"
#include "platform/sync.h"

namespace kestrane {

inline constexpr uint64_t kTextUnitsPerFileByte = 64;
// Text past this size (64 MB in UTF-16) makes a document a large one.
inline constexpr size_t kLargeTextUnits = size_t{32} << 20;
// A file this large on disk is a large document before it is read.
inline constexpr uint64_t kLargeFileBytes = uint64_t{64} << 20;

void EnterLargeTextTurn();

// The text cap of one document, checked while its text grows.
class TTextCap {
 public:
  explicit TTextCap(uint64_t fileBytes);
  // The cap of the file at that path (of an empty file when it cannot be read).
  static TTextCap ForFile(std::u16string_view path);
  size_t Limit() const { return limit_; }
  // False when text of that many UTF-16 units passes the cap. Text growing
  // past kLargeTextUnits first waits for the thread's large-document turn.
  [[nodiscard]] bool Allows(size_t units) {
    if (units > limit_) return false;
    if (units >= kLargeTextUnits) EnterLargeTextTurn();
    return true;
  }

 private:
  size_t limit_;
};

// One large document at a time per run; small ones never wait.
class TLargeTextTurns {
 public:
  // Waits for the turn; false when cancelled first.
  bool Acquire(const CancelToken& cancel);
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool busy_ = false;
};

// A worker thread's tie to its run's turns while it lives.
class TLargeTextGate {
 public:
  TLargeTextGate(TLargeTextTurns& turns, const CancelToken& cancel);
  ~TLargeTextGate();
  TLargeTextGate(const TLargeTextGate&) = delete;
  TLargeTextGate& operator=(const TLargeTextGate&) = delete;
};

// Takes the thread's turn unless it holds it or no gate is set (the
// preview, the PDF worker, tools). Returns once the turn is held or the
// run is cancelled.
void EnterLargeTextTurn();
// Gives the turn back, when held: the worker has dropped the document.
void LeaveLargeTextTurn();
bool HoldsLargeTextTurn();

}  // namespace kestrane
