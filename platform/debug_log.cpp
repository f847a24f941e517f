/*
 * Sends each debug line to the sink installed by SetDebugSink, or else to stderr; one mutex orders
 * output against sink swaps.
 */
#include "platform/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/text.h"

namespace kestrane {

namespace {
std::mutex g_mutex;
DebugSink g_sink;
}  // namespace

void DebugOutput(std::u16string_view line) {
  std::lock_guard lock(g_mutex);
  if (g_sink) {
    g_sink(line);
    return;
  }
  // The environment is read only once, on the first line that finds no sink.
  static const bool toStderr = std::getenv("KESTRANE_DEBUG") != nullptr;
  if (toStderr) std::fprintf(stderr, "%s\n", U16ToUtf8(line).c_str());
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard lock(g_mutex);
  DebugSink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

}  // namespace kestrane
