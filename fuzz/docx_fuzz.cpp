// The Open XML and EPUB text paths on arbitrary bytes. The first byte picks
// the .docx run scan (with its entity decoding; scanned in blocks it must
// give the same text), the .pptx slide tree walk and its streamed reading,
// or a whole package through the .docx, .pptx and .epub getters.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "extract/docx_text.h"
#include "extract/getters.h"
#include "extract/office_open_xml.h"
#include "extract/slide_text_stream.h"
#include "platform/text.h"

namespace {

struct TempPackage {
  std::string Path = "/tmp/kestrane-docx-fuzz-" + std::to_string(getpid()) + ".zip";
  ~TempPackage() { std::remove(Path.c_str()); }
};

const std::string& PackagePath() {
  static const TempPackage package;
  return package.Path;
}

void Getters(const std::string& bytes) {
  const std::string& path = PackagePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const std::u16string name = kestrane::Utf8ToU16(path);
  std::u16string text, message;
  kestrane::GetDocxFileText(name, text, message, kestrane::CancelToken());
  kestrane::GetPptxFileText(name, text, message, kestrane::CancelToken());
  kestrane::GetEpubFileText(name, text, message, kestrane::CancelToken());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t block = data[0] / 3 + 1;
  switch (data[0] % 3) {
    case 0: {
      const std::u16string text = kestrane::ExtractRunText(bytes);
      (void)kestrane::DecodeXmlEntities(std::u16string_view(text));
      std::u16string streamed;
      kestrane::TRunTextScanner scanner(streamed);
      std::string window;
      for (size_t at = 0;; at += block) {
        const bool final = at >= bytes.size();
        if (!final) window.append(bytes, at, block);
        window.erase(0, scanner.Scan(window, final));
        if (final || scanner.Ended()) break;
      }
      if (streamed != text) __builtin_trap();
      break;
    }
    case 1: {
      std::u16string streamed;
      kestrane::TTextCap cap(bytes.size());
      kestrane::TSlideTextStream stream(streamed, cap);
      bool ok = true;
      for (size_t at = 0; ok && at < bytes.size(); at += block) ok = stream.Feed(std::string_view(bytes).substr(at, block));
      if (ok) (void)stream.Finish();
      std::u16string text;
      (void)kestrane::AppendSlideText(bytes, text);
      break;
    }
    default:
      Getters(bytes);
      break;
  }
  return 0;
}
