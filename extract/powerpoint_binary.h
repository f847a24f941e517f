// Text of PowerPoint 97-2003 presentations (.ppt): a walk over the record
// tree of the "PowerPoint Document" stream, taking the text atoms that sit in
// the containers holding visible text.
#pragma once

#include <string>
#include <string_view>

#include "extract/compound_file.h"
#include "extract/text_getter.h"

namespace kestrane {

inline constexpr std::u16string_view kRecordOverrunReason = u"PPT记录超出其所在范围，文件可能已损坏";
inline constexpr std::u16string_view kRecordDepthReason = u"PPT记录嵌套过深，文件可能已损坏";
// Deeper than any presentation nests its groups of shapes.
inline constexpr size_t kMaxRecordDepth = 256;

class TPowerPointFile final : public TCompoundBinaryFile {
 public:
  explicit TPowerPointFile(std::u16string fileName, const CancelToken& cancel = {});
  TPowerPointFile(std::u16string fileName, std::string bytes, const CancelToken& cancel = {});

  const std::u16string& GetTextContent() const override { return FTextContent; }
  bool FindText(std::u16string_view text) const override {
    return FTextContent.find(text) != std::u16string::npos;
  }

 protected:
  void LoadContent() override;

 private:
  std::u16string FTextContent;
};

// Paragraph ends (CR) become CR LF; other controls but tab are dropped.
void CleanText(std::u16string& text);

// ReadPptText's work: the text or a result message. Throws ReadCancelled.
void ReadPptText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                 const CancelToken& cancel);

}  // namespace kestrane
