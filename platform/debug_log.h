// Diagnostics that the Windows build wrote to the debugger output. They go
// to stderr when KESTRANE_DEBUG is set, and to a capturing sink in tests.
#pragma once

#include <functional>
#include <string_view>

namespace kestrane {

void DebugOutput(std::u16string_view line);

using DebugSink = std::function<void(std::u16string_view)>;
// Installs a sink (tests); returns the previous one. Thread-safe.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace kestrane
