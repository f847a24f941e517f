// kestrane-text [--locale zh-CN|en-US] [--ansi CODEPAGE] FILE...
// Prints each file's text as the dispatcher returns it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "bench/tool_common.h"
#include "platform/file_facts.h"

using namespace kestrane;

static int Usage() {
  std::fprintf(stderr, "usage: kestrane-text [--locale zh-CN|en-US] [--ansi CODEPAGE] FILE...\n");
  return 2;
}

int main(int argc, char** argv) {
  SetCurrentLocaleProfile(ZhCnProfile());
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--locale" || a == "--ansi") {
      if (i + 1 >= argc) return Usage();
      std::string v = argv[++i];
      if (!(a == "--locale" ? tools::ApplyLocaleOption(v) : tools::ApplyAnsiOption(v)))
        return Usage();
    } else if (a.rfind("--", 0) == 0 && a.size() > 2) {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage();
  for (const auto& f : files) {
    std::u16string text, message;
    (void)GetFileText(FromNativePath(f), text, message);
    std::string msg = U16ToUtf8(message);
    std::printf("== %s\n%s\n== BYTES %zu\n", f.c_str(), msg.c_str(), Utf8Length(text));
    // Written a slice at a time: a large text never has a whole UTF-8 copy.
    U16ToUtf8Slices(text, size_t{1} << 16,
                    [](std::string_view part) { std::fwrite(part.data(), 1, part.size(), stdout); });
    std::fputc('\n', stdout);
  }
  EndReadersRun();
  return 0;
}
