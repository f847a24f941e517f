// The bench process's own memory, read from /proc/self/status.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace kestrane::bench {

// A numeric field of /proc/self/status as written ("Threads"); 0 when missing.
inline double StatusValue(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atof(line.c_str() + n + 1);
  return 0;
}

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 when missing.
inline double StatusMiB(const char* field) { return StatusValue(field) / 1024.0; }

}  // namespace kestrane::bench
