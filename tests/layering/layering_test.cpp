// The layers include, and link, only downwards:
//   platform <- binary <- spreadsheet/core <- spreadsheet/model
//   <- spreadsheet/xls, spreadsheet/xlsx <- extract <- app <- app/ui
// xls and xlsx never use each other. bench/, fuzz/ and tests/ may use
// anything. A file outside every layer fails too, so a new folder gets its
// place here (and in the README's Layout) before it gets code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  const char* Folder;   // below the source root
  const char* Library;  // its CMake library
  int Rank;             // a layer uses only layers of a lower rank, and itself
};

// Longer folders first, so app/ui wins over app.
const Layer kLayers[] = {
    {"app/ui", "kestrane_ui", 8},
    {"app", "kestrane_engine", 7},
    {"extract", "kestrane_extract", 6},
    {"spreadsheet/xls", "kestrane_sheet_xls", 5},
    {"spreadsheet/xlsx", "kestrane_sheet_xlsx", 5},
    {"spreadsheet/model", "kestrane_sheet_model", 4},
    {"spreadsheet/core", "kestrane_sheet_core", 3},
    {"binary", "kestrane_binary", 2},
    {"platform", "kestrane_platform", 1},
};
const char* const kFree[] = {"bench", "fuzz", "tests", "build", "cmake", "scripts", "styles"};

const fs::path kRoot = KESTRANE_SOURCE_DIR;

bool Under(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

const Layer* LayerOf(const std::string& relative) {
  for (const Layer& l : kLayers)
    if (Under(relative, l.Folder)) return &l;
  return nullptr;
}

bool InFreeFolder(const std::string& relative) {
  for (const char* f : kFree)
    if (Under(relative, f)) return true;
  return false;
}

// Files of the free folders and at the root use anything.
bool IsFreeFile(const std::string& relative) {
  return InFreeFolder(relative) || relative.find('/') == std::string::npos;
}

// Empty when allowed, else why not.
std::string Verdict(const Layer& from, const Layer& to) {
  if (&from == &to) return {};
  if (to.Rank >= from.Rank) return std::string(from.Folder) + " may not use " + to.Folder;
  return {};
}

// The quoted includes of a file, resolved against the root or the file's own
// folder; includes that resolve to nothing (system, generated) are skipped.
std::vector<std::pair<int, std::string>> Includes(const fs::path& file) {
  std::vector<std::pair<int, std::string>> out;
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::istringstream words(line);
    std::string hash, rest;
    words >> hash;
    if (hash == "#") words >> hash, hash = "#" + hash;
    if (hash != "#include") continue;
    std::getline(words, rest);
    const size_t open = rest.find('"');
    const size_t close = open == std::string::npos ? open : rest.find('"', open + 1);
    if (close == std::string::npos) continue;  // <system> headers
    const std::string target = rest.substr(open + 1, close - open - 1);
    fs::path resolved;
    if (fs::exists(kRoot / target)) resolved = kRoot / target;
    else if (fs::exists(file.parent_path() / target)) resolved = file.parent_path() / target;
    else continue;
    out.emplace_back(n, fs::relative(fs::weakly_canonical(resolved), kRoot).generic_string());
  }
  return out;
}

// Every problem found under the root: "file:line: reason".
std::vector<std::string> IncludeProblems(const fs::path& root) {
  std::vector<std::string> problems;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      if (rel.empty() || rel[0] == '.' || InFreeFolder(rel)) it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext != ".cpp" && ext != ".h" && ext != ".hpp") continue;
    const Layer* from = LayerOf(rel);
    if (!from) {
      if (!IsFreeFile(rel)) problems.push_back(rel + ": in no layer");
      continue;
    }
    for (const auto& [line, target] : Includes(it->path())) {
      if (IsFreeFile(target) && !LayerOf(target)) {
        problems.push_back(rel + ":" + std::to_string(line) + ": includes " + target +
                           ", which no layer owns");
        continue;
      }
      const Layer* to = LayerOf(target);
      if (!to) continue;
      std::string why = Verdict(*from, *to);
      if (!why.empty()) problems.push_back(rel + ":" + std::to_string(line) + ": " + why + " (" + target + ")");
    }
  }
  return problems;
}

const Layer* LayerOfLibrary(const std::string& library) {
  for (const Layer& l : kLayers)
    if (library == l.Library) return &l;
  return nullptr;
}

// The libraries each layer links, from the kestrane_library(...) calls and
// the window's own target_link_libraries.
std::map<std::string, std::vector<std::string>> LinkLines() {
  std::map<std::string, std::vector<std::string>> links;
  // Every "call(NAME ... LIBS a b ...)" of the file; words after the marker.
  auto scan = [&](const fs::path& file, const std::string& call, const std::string& marker) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (size_t at = s.find(call); at != std::string::npos; at = s.find(call, at + 1)) {
      const size_t end = s.find(')', at);
      std::istringstream words(s.substr(at + call.size(), end - at - call.size()));
      std::string name, w;
      words >> name;
      bool after = false;
      while (words >> w) {
        if (w == marker) after = true;
        else if (after && w.rfind("kestrane_", 0) == 0) links[name].push_back(w);
      }
    }
  };
  scan(kRoot / "CMakeLists.txt", "kestrane_library(", "LIBS");
  scan(kRoot / "app/ui/CMakeLists.txt", "target_link_libraries(", "PUBLIC");
  return links;
}

TEST(Layering, IncludesGoOnlyDownwards) {
  std::vector<std::string> problems = IncludeProblems(kRoot);
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}

TEST(Layering, LibrariesLinkOnlyDownwards) {
  auto links = LinkLines();
  ASSERT_FALSE(links.empty());
  for (const Layer& l : kLayers) EXPECT_TRUE(links.count(l.Library) || l.Rank == 1) << l.Library;
  for (const auto& [library, used] : links) {
    const Layer* from = LayerOfLibrary(library);
    ASSERT_NE(from, nullptr) << library << " is in no layer";
    for (const auto& u : used) {
      const Layer* to = LayerOfLibrary(u);
      if (!to) continue;  // kestrane_mupdf and other wrapped dependencies
      EXPECT_EQ(Verdict(*from, *to), "") << library << " links " << u;
    }
  }
}

// The rule itself, on the cases that matter.
TEST(Layering, TheRuleAllowsOnlyLowerLayers) {
  auto layer = [](const char* path) { return LayerOf(path); };
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  } const cases[] = {
      {"extract/word_binary.cpp", "binary/le_cursor.h", true},
      {"spreadsheet/core/x.cpp", "binary/le_cursor.h", true},
      {"binary/x.cpp", "spreadsheet/core/byte_helpers.h", false},
      {"binary/x.cpp", "extract/read_failure.h", false},
      {"spreadsheet/xls/a.cpp", "spreadsheet/xlsx/b.h", false},
      {"spreadsheet/xlsx/a.cpp", "spreadsheet/xls/b.h", false},
      {"spreadsheet/xls/a.cpp", "spreadsheet/model/b.h", true},
      {"spreadsheet/model/a.cpp", "spreadsheet/xls/b.h", false},
      {"spreadsheet/core/a.cpp", "extract/getters.h", false},
      {"extract/a.cpp", "app/dispatcher.h", false},
      {"app/dispatcher.cpp", "app/ui/main_window.h", false},
      {"app/ui/main_window.cpp", "extract/pdf/pdf_worker.h", true},
      {"platform/text.cpp", "binary/le_cursor.h", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Verdict(*layer(c.from), *layer(c.to)).empty(), c.allowed) << c.from << " -> " << c.to;
  EXPECT_EQ(LayerOf("spreadsheet/other/a.cpp"), nullptr);
  EXPECT_EQ(std::string(LayerOf("app/ui/x.cpp")->Folder), "app/ui");
}

}  // namespace
