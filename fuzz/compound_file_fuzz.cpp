// The compound-file reader on arbitrary bytes: open, then extract every
// stream of the directory tree. Failures are expected; crashes, hangs and
// runaway memory are not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extract/compound_file.h"

namespace {

class TAllStreams final : public kestrane::TCompoundBinaryFile {
 public:
  explicit TAllStreams(std::string bytes)
      : TCompoundBinaryFile(u"fuzz.doc", std::move(bytes), {}) {
    LoadContent();
  }
  const std::u16string& GetTextContent() const override { return text_; }
  bool FindText(std::u16string_view) const override { return false; }

 protected:
  void LoadContent() override {
    if (!RootEntry()) return;
    std::vector<kestrane::TDirectoryEntry*> pending{RootEntry()};
    while (!pending.empty()) {
      kestrane::TDirectoryEntry* e = pending.back();
      pending.pop_back();
      for (auto& c : e->FChildren) pending.push_back(c.get());
      if (e->FEntryType != 2) continue;
      try {
        ReadStreamData(*e);
        if (e->FDataStream.size() > e->FDataLen) __builtin_trap();
      } catch (const kestrane::ReadFailure&) {
      }
    }
  }

 private:
  std::u16string text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TAllStreams f(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const kestrane::ReadFailure&) {
  }
  return 0;
}
