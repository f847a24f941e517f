// A program that reads a PDF and exits must never find the PDF worker still
// using what the exit tears down. Each case runs this test program again as
// a child that reads one PDF and returns from main, static destructors and
// all; under the sanitizers a worker touching torn-down state makes the
// child fail, and a child that hangs makes this test time out.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "platform/text.h"

extern char** environ;

namespace kestrane {
namespace {

constexpr const char* kChildVariable = "KESTRANE_READERS_EXIT_CHILD";

// Runs this program's one test as a child; its exit status.
int RunChild(const std::string& test, const std::string& mode) {
  std::vector<std::string> env{std::string(kChildVariable) + "=" + mode};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(kChildVariable, 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  std::string brief = "--gtest_brief=1";
  char* argv[] = {self.data(), filter.data(), brief.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const char* ChildMode() { return std::getenv(kChildVariable); }

// The child: reads one PDF outside a search run (the getter then shuts its
// queue down and the worker ends on its own), with or without the tools'
// end-of-run hook, and exits.
TEST(ReadersExitChild, ReadsOnePdfAndExits) {
  if (!ChildMode()) GTEST_SKIP() << "runs as a child of ReadersExit";
  std::u16string text, message;
  GetFileText(Utf8ToU16(std::string(KESTRANE_FIXTURES_DIR) + "/pdf/one_page.pdf"), text, message);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(message, u"");
  if (std::string(ChildMode()) == "hook") EndReadersRun();
  // Straight to the exit, as a tool's main returns after its last file.
  if (::testing::Test::HasFailure()) std::exit(1);
  std::exit(0);
}

TEST(ReadersExit, PdfWorkerNeverOutlivesWhatItUses) {
  if (ChildMode()) GTEST_SKIP();
  for (const char* mode : {"hook", "plain"}) {
    for (int i = 0; i < 25; ++i) {
      ASSERT_EQ(RunChild("ReadersExitChild.ReadsOnePdfAndExits", mode), 0)
          << mode << " run " << i;
    }
  }
}

}  // namespace
}  // namespace kestrane
