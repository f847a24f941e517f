// EPUB text: the package's reading order (spine) through the OPF found by
// META-INF/container.xml, each XHTML chapter converted by HtmlToText.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "extract/text_getter.h"
#include "extract/text_cap.h"
#include "platform/zip_archive.h"

namespace kestrane {

class EpubException : public std::runtime_error {
 public:
  explicit EpubException(std::u16string text) : std::runtime_error("epub"), Text(std::move(text)) {}
  std::u16string Text;
};

struct TEpubChapter {
  std::u16string Title;
  std::u16string Content;
};

// The package entry a manifest href names, seen from the OPF's folder:
// the fragment is dropped, "." and ".." segments resolve, "\" reads as "/",
// and with decodeEscapes percent escapes are decoded.
std::string ResolveEpubHref(std::string_view folder, std::string_view href, bool decodeEscapes);

class TEpubParser {
 public:
  explicit TEpubParser(std::u16string path, const CancelToken& cancel = {});
  // True when at least one chapter was read; failures leave as EpubException.
  bool Parse();
  std::u16string GetContent() const;
  // GetContent, freeing the chapters as it goes.
  std::u16string TakeContent();
  const std::vector<TEpubChapter>& Chapters() const { return FChapters; }

 private:
  bool CheckMimeType();
  std::string GetOpfPath();
  bool ParseOpf(std::vector<std::pair<std::string, std::string>>& names);
  void ParseChapter(const std::string& name, const std::string& rawName);
  [[noreturn]] void FailRead();

  std::unique_ptr<TZipArchive> FZip;
  std::u16string FEpUBPath;
  std::vector<TEpubChapter> FChapters;
  CancelToken FCancel;
  TTextCap FCap;
  size_t FTextUnits = 0;  // text of the chapters read so far
};

}  // namespace kestrane
