// Another process holding a write lease on a file, as a file server does for
// a client that has the file open (kernel oplocks, an NFS write delegation).
// The kernel asks the holder to let go when someone else opens the file; a
// non-blocking open meanwhile fails with EWOULDBLOCK.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kestrane::test {

class LeaseHolder {
 public:
  enum class OnBreak {
    LetGo,  // gives the lease up as soon as the kernel asks
    Hold,   // never does: the kernel breaks it after fs.lease-break-time
  };

  // The file must exist and be open nowhere else (a write lease needs that).
  LeaseHolder(const std::string& path, OnBreak onBreak) {
    int report[2], control[2];
    if (pipe2(report, O_CLOEXEC) != 0) return;
    if (pipe2(control, O_CLOEXEC) != 0) {
      close(report[0]);
      close(report[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) Child(path, onBreak, report[1], control[0]);
    close(report[1]);
    close(control[0]);
    report_ = report[0];
    control_ = control[1];
    if (pid_ < 0) return;
    char c = 0;
    held_ = ReadReport(c) && c == 'L';
  }

  ~LeaseHolder() {
    // The holder ends when its control pipe closes, letting go of any lease.
    if (control_ >= 0) close(control_);
    if (pid_ > 0) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (report_ >= 0) close(report_);
  }

  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  // False when this file system or kernel gives no write lease.
  bool Held() const { return held_; }

  // Waits until the kernel has asked the holder to let go, that is until a
  // reader's open has met the lease. False when the holder ended first, or
  // nothing met the lease within a minute.
  bool WaitUntilAsked() {
    char c = 0;
    return ReadReport(c, 60000) && c == 'B';
  }

 private:
  bool ReadReport(char& c, int timeoutMs = -1) {
    pollfd p{report_, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
    ssize_t n;
    while ((n = read(report_, &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
  }

  // Runs in the forked child: system calls only, and it never returns.
  [[noreturn]] static void Child(const std::string& path, OnBreak onBreak, int report, int control) {
    // Only its own pipe ends: another holder's control pipe, or this one's
    // other ends, kept open here would keep that holder from seeing its end.
    const unsigned low = static_cast<unsigned>(std::min(report, control));
    const unsigned high = static_cast<unsigned>(std::max(report, control));
    close_range(3, low - 1, 0);
    close_range(low + 1, high - 1, 0);
    close_range(high + 1, ~0u, 0);
    sigset_t leaseSignal;
    sigemptyset(&leaseSignal);
    sigaddset(&leaseSignal, SIGIO);
    sigprocmask(SIG_BLOCK, &leaseSignal, nullptr);
    const int breakSignals = signalfd(-1, &leaseSignal, SFD_CLOEXEC);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool held = breakSignals >= 0 && fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    const char taken = held ? 'L' : 'F';
    if (write(report, &taken, 1) != 1 || !held) _exit(0);
    while (true) {
      pollfd p[2] = {{control, POLLIN, 0}, {breakSignals, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        _exit(1);
      }
      if (p[0].revents != 0) _exit(0);
      if (p[1].revents != 0) {
        signalfd_siginfo info;
        if (read(breakSignals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        if (onBreak == OnBreak::LetGo) fcntl(fd, F_SETLEASE, F_UNLCK);
        const char asked = 'B';
        if (write(report, &asked, 1) != 1) _exit(1);
      }
    }
  }

  pid_t pid_ = -1;
  int report_ = -1;
  int control_ = -1;
  bool held_ = false;
};

}  // namespace kestrane::test
