// A file another program holds a write lease on (a file server's client has
// it open) is read once the holder lets go, as a blocking open would read
// it; the wait ends on a cancel.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

#include <unistd.h>

#include "lease_holder.h"
#include "platform/file_facts.h"
#include "platform/file_pieces.h"
#include "platform/text.h"
#include "test_support.h"

using namespace kestrane;

namespace {

// Every case writes this file afresh and compares what its reader returns against it or its head.
const std::string kContent = "the leased file's own bytes";

TEST(LeasedFiles, EveryOpenWaitsForTheHolderToLetGo) {
  struct Case {
    const char* Name;
    std::string Expected;
    std::function<std::string(const std::u16string&)> Read;
  };
  const Case cases[] = {
      {"ReadWholeFile", kContent,
       [](const std::u16string& path) {
         std::string bytes;
         // The 1 MiB limit is far above the content, so only the lease can keep this from
         // returning Ok.
         return ReadWholeFile(path, bytes, 1 << 20) == ReadStatus::Ok ? bytes : "(failed)";
       }},
      {"ReadWholeFile with a token", kContent,
       [](const std::u16string& path) {
         std::string bytes;
         // The token is never cancelled, so this read must wait out the holder just as the
         // tokenless call does.
         const ReadStatus status = ReadWholeFile(path, bytes, 1 << 20, nullptr, CancelToken::Create());
         return status == ReadStatus::Ok ? bytes : "(failed)";
       }},
      {"ReadFileHead", kContent.substr(0, 3),
       [](const std::u16string& path) {
         std::string bytes;
         return ReadFileHead(path, 3, bytes, CancelToken::Create()) ? bytes : "(failed)";
       }},
      {"TFilePieces", kContent,
       [](const std::u16string& path) {
         TFilePieces file;
         if (!file.Open(path, CancelToken::Create())) return std::string("(failed)");
         std::string bytes(64, '\0');
         const long long n = file.Read(bytes.data(), bytes.size());
         // A failed read gives a negative count, which becomes an empty string that cannot equal
         // the expected bytes.
         bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
         return bytes;
       }},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous case's holder ended with its iteration, so the file is open nowhere else when
    // the new lease is taken.
    const std::u16string path = dir.Write("leased.txt", kContent);
    test::LeaseHolder holder(ToNativePath(path), test::LeaseHolder::OnBreak::LetGo);
    // GTEST_SKIP ends the whole test, not just this case.
    if (!holder.Held()) GTEST_SKIP() << "no write lease on this file system";
    // LetGo gives the lease up when asked, so the read gets through with the file's bytes.
    EXPECT_EQ(c.Read(path), c.Expected);
  }
}

// The holder never lets go: without a cancel the kernel's lease-break time
// (45 s by default) would pass before the open went through.
TEST(LeasedFiles, ACancelEndsTheWait) {
  using Read = std::function<bool(const std::u16string&, const CancelToken&)>;
  const std::pair<const char*, Read> readers[] = {
      {"OpenRegularFile",
       [](const std::u16string& path, const CancelToken& cancel) {
         const int fd = OpenRegularFile(ToNativePath(path), nullptr, cancel);
         // errno is saved before close can overwrite it.
         const int err = errno;
         if (fd >= 0) close(fd);
         return fd < 0 && err == ECANCELED;
       }},
      {"ReadWholeFile",
       [](const std::u16string& path, const CancelToken& cancel) {
         std::string bytes;
         return ReadWholeFile(path, bytes, 1 << 20, nullptr, cancel) == ReadStatus::Cancelled && bytes.empty();
       }},
  };
  test::TempDir dir;
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    const std::u16string path = dir.Write("held.txt", kContent);
    test::LeaseHolder holder(ToNativePath(path), test::LeaseHolder::OnBreak::Hold);
    if (!holder.Held()) GTEST_SKIP() << "no write lease on this file system";
    const CancelToken cancel = CancelToken::Create();
    bool cancelled = false;
    // The init capture copies the structured binding; everything else is captured by reference and
    // outlives the thread because of the join below.
    std::thread reader([&, read = read] { cancelled = read(path, cancel); });
    // Returns once the reader's open has met the lease, so the cancel lands while that open is
    // waiting.
    const bool asked = holder.WaitUntilAsked();
    // Cancelled even when the wait failed, so the join cannot sit out the lease-break time.
    cancel.Cancel();
    reader.join();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(cancelled);
  }
}

}  // namespace
