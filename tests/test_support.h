// Small helpers shared by the tests; TempDir is every test's temporary folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace kestrane::test {

// A temporary folder removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrane-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::u16string u16() const { return Utf8ToU16(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Writes bytes to a file below the folder (parents created); returns its path.
  std::u16string Write(std::string_view relative, std::string_view bytes) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return DecodeFileName(p.string());  // names need not be UTF-8
  }
  // The path of a file below the folder, whether or not it exists.
  std::u16string PathOf(std::string_view relative) const {
    return Utf8ToU16((std::filesystem::path(path_) / relative).string());
  }
  std::u16string Mkdir(const std::string& relative) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p);
    return Utf8ToU16(p.string());
  }

 private:
  std::string path_;
};

}  // namespace kestrane::test
