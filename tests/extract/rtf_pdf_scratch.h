// A scratch folder for getter tests, removed with its files at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane::testing_files {

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrane-rtfpdf-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes bytes to a file of that (UTF-8) name; returns its path as UTF-16.
  std::u16string Write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path p = dir_ / std::string(name);
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Utf8ToU16(p.string());
  }
  std::u16string PathOf(std::string_view name) const {
    return Utf8ToU16((dir_ / std::string(name)).string());
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace kestrane::testing_files
