// A folder a bench program writes into is its own, by the rule the bench
// scripts follow (folders_common.sh): it bears the file .kestrane-stamp,
// whose first line names the program, then a line "wrote NAME" for each entry
// the program wrote at the top of the folder and, once its output is whole,
// a line "complete ...". The program writes only into such a folder and
// removes there only what the stamp records; a folder holding anything else
// is left as it is, with a message naming the option or variable that chose
// it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kestrane::bench {

class OwnFolder {
 public:
  // chooser: the option or variable that named dir, for the messages.
  OwnFolder(std::filesystem::path dir, std::string program, std::string chooser)
      : dir_(std::move(dir)), program_(std::move(program)), chooser_(std::move(chooser)) {}

  // Makes the folder the program's own: it is made and stamped when missing
  // or empty and kept when it bears the program's stamp. False, with a
  // message, when it holds anything else.
  bool Claim() {
    std::ifstream in(Stamp());
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
    if (!lines_.empty() && lines_[0] == Own()) return true;
    std::error_code ec;
    if (std::filesystem::exists(dir_, ec) && (!std::filesystem::is_directory(dir_, ec) || !std::filesystem::is_empty(dir_, ec))) {
      std::fprintf(stderr, "%s: %s holds what this program did not make (no stamp of its own there), so it is left alone: name a new or empty folder with %s, or empty this one yourself\n",
                   program_.c_str(), dir_.c_str(), chooser_.c_str());
      return false;
    }
    std::filesystem::create_directories(dir_, ec);
    lines_ = {Own()};
    return Save();
  }

  bool Records(const std::string& name) const { return Has("wrote " + name); }
  bool Complete(const std::string& from) const { return Has("complete " + from); }

  // The entries at the top of the folder its stamp does not record.
  std::vector<std::string> Others() const {
    std::vector<std::string> others;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_, ec)) {
      const std::string name = e.path().filename().string();
      if (name != ".kestrane-stamp" && name != ".kestrane-stamp.new" && !Records(name)) others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    return others;
  }

  // Says that the folder holds others, which keep the program from writing
  // there.
  void Refuse(const std::vector<std::string>& others) const {
    std::string list;
    for (const std::string& o : others) list += (list.empty() ? "" : ", ") + o;
    std::fprintf(stderr, "%s: %s holds %s, which this program did not write, so the folder is left as it is: name a new or empty folder with %s, or move those out yourself\n",
                 program_.c_str(), dir_.c_str(), list.c_str(), chooser_.c_str());
  }

  // Records name before the program writes it, so that what a run cut short
  // left is known as the program's.
  bool Record(const std::string& name) {
    if (Records(name)) return true;
    lines_.push_back("wrote " + name);
    return Save();
  }

  // Removes the entry name, which the stamp records, and its record.
  bool Forget(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove_all(dir_ / name, ec);
    if (ec) return false;
    lines_.erase(std::remove(lines_.begin(), lines_.end(), "wrote " + name), lines_.end());
    return Save();
  }

  // Removes every entry the stamp records: the stamp is then as new.
  bool Restart() {
    std::error_code ec;
    for (const std::string& line : lines_)
      if (line.rfind("wrote ", 0) == 0 && (std::filesystem::remove_all(dir_ / line.substr(6), ec), ec)) return false;
    lines_ = {Own()};
    return Save();
  }

  bool MarkComplete(const std::string& from) {
    lines_.push_back("complete " + from);
    return Save();
  }

 private:
  std::filesystem::path Stamp() const { return dir_ / ".kestrane-stamp"; }
  std::string Own() const { return "made by " + program_; }
  bool Has(const std::string& line) const { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); }

  // The stamp is written whole beside itself and put in place, so that it
  // is never left half written.
  bool Save() const {
    const std::filesystem::path next = dir_ / ".kestrane-stamp.new";
    {
      std::ofstream out(next, std::ios::binary | std::ios::trunc);
      for (const std::string& line : lines_) out << line << '\n';
      if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(next, Stamp(), ec);
    return !ec;
  }

  std::filesystem::path dir_;
  std::string program_, chooser_;
  std::vector<std::string> lines_;
};

}  // namespace kestrane::bench
