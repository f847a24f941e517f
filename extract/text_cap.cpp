/*
 * Works out each document's text cap from its file size and hands out one large-text turn at a
 * time through a thread-local gate. A TLargeTextGate binds its thread to a shared TLargeTextTurns.
 * EnterLargeTextTurn, reached from TTextCap::Allows, takes the turn once per thread, and
 * LeaveLargeTextTurn or the gate's destructor gives it back.
 */
#include "extract/text_cap.h"

#include <algorithm>
#include <chrono>

#include "platform/file_facts.h"

namespace kestrane {

namespace {

struct ThreadGate {
  TLargeTextTurns* Turns = nullptr;
  CancelToken Cancel;
  bool Held = false;
};

thread_local ThreadGate tGate;

}  // namespace

// The cap is 64 units per file byte, at most kReadCapBytes, and the size test keeps the multiply
// from passing 64 bits. A 1,000-byte file gets 64,000 units, a 100 MB file the full cap, and an
// empty file zero.
TTextCap::TTextCap(uint64_t fileBytes)
    : limit_(static_cast<size_t>(std::min<uint64_t>(
          fileBytes > kReadCapBytes / kTextUnitsPerFileByte ? kReadCapBytes : fileBytes * kTextUnitsPerFileByte,
          kReadCapBytes))) {}

TTextCap TTextCap::ForFile(std::u16string_view path) {
  FileFacts facts;
  return TTextCap(GetFileFacts(path, facts) && facts.Size > 0 ? static_cast<uint64_t>(facts.Size) : 0);
}

// Waits in 20 ms steps, so a cancellation is seen even when no Release wakes it.
bool TLargeTextTurns::Acquire(const CancelToken& cancel) {
  std::unique_lock lock(mutex_);
  while (busy_) {
    if (cancel.IsCancelled()) return false;
    cv_.wait_for(lock, std::chrono::milliseconds(20));
  }
  busy_ = true;
  return true;
}

void TLargeTextTurns::Release() {
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
  cv_.notify_one();
}

TLargeTextGate::TLargeTextGate(TLargeTextTurns& turns, const CancelToken& cancel) {
  // Gives back any turn left from an earlier gate on this thread before binding the new turns.
  LeaveLargeTextTurn();
  tGate.Turns = &turns;
  tGate.Cancel = cancel;
}

TLargeTextGate::~TLargeTextGate() {
  LeaveLargeTextTurn();
  tGate = ThreadGate{};
}

void EnterLargeTextTurn() {
  // Held stays false when Acquire was cancelled, so no Release follows for it.
  if (!tGate.Turns || tGate.Held) return;
  tGate.Held = tGate.Turns->Acquire(tGate.Cancel);
}

void LeaveLargeTextTurn() {
  if (tGate.Turns && tGate.Held) tGate.Turns->Release();
  tGate.Held = false;
}

bool HoldsLargeTextTurn() { return tGate.Held; }

}  // namespace kestrane
