// Open XML packages behind IFile: the base opens the zip package, the
// PowerPoint reader walks each slide part's XML tree for its text.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "extract/document_file.h"
#include "extract/text_cap.h"
#include "extract/text_getter.h"
#include "platform/zip_archive.h"

namespace kestrane {

// Failures carry their message text (UTF-16) for the result message.
class ReadZipException : public std::runtime_error {
 public:
  explicit ReadZipException(std::u16string text) : std::runtime_error("zip"), Text(std::move(text)) {}
  std::u16string Text;
};

class OOXmlException : public std::runtime_error {
 public:
  explicit OOXmlException(std::u16string text) : std::runtime_error("ooxml"), Text(std::move(text)) {}
  std::u16string Text;
};

class TOfficeOpenXmlFile : public IFile {
 public:
  const void* GetObjectInstance() const override { return this; }

 protected:
  explicit TOfficeOpenXmlFile(std::u16string fileName, const CancelToken& cancel);
  // Opens the package and calls LoadContent; derived constructors call it.
  // Any failure leaves as ReadZipException.
  void Open();
  virtual void LoadContent() = 0;

  std::u16string FFileName;
  TZipArchive FZip;
  CancelToken FCancel;
};

class TPowerPointOOXmlFile final : public TOfficeOpenXmlFile {
 public:
  explicit TPowerPointOOXmlFile(std::u16string fileName, const CancelToken& cancel = {});
  const std::u16string& GetTextContent() const override { return FTextContent; }
  bool FindText(std::u16string_view text) const override;

 protected:
  void LoadContent() override;

 private:
  void ReadSlide(size_t index, TTextCap& cap);
  std::u16string FTextContent;
};

// The text of a slide part's tree: a:t values, CR LF for a:br and after
// each a:p. AppendSlideText parses the part in place; false when it is not
// XML or has no root element.
void AppendNodeText(pugi::xml_node root, std::u16string& out);
[[nodiscard]] bool AppendSlideText(std::string& xml, std::u16string& out);

// Fills text, or the .pptx failure message (no hint).
void ReadPptxText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                  const CancelToken& cancel = {});

}  // namespace kestrane
