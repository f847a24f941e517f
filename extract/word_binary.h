// Text of Word 97-2003 documents (.doc): the File Information Block, the
// piece table, and the text of every piece, cleaned of field codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/compound_file.h"
#include "extract/text_getter.h"

namespace kestrane {

inline constexpr std::u16string_view kNotDocSuffix = u" 不是doc文件.";
inline constexpr std::u16string_view kEncryptedSuffix = u" 已被加密.";
inline constexpr std::u16string_view kBadPieceTableReason = u"doc文件的片段表无效，文件可能已损坏";

struct TPcd {
  uint32_t FTextLocation = 0;  // byte offset in the WordDocument stream
  bool FUnicode = false;

  static TPcd FromFc(uint32_t fc);
};

class TWordFile final : public TCompoundBinaryFile {
 public:
  explicit TWordFile(std::u16string fileName, const CancelToken& cancel = {});
  TWordFile(std::u16string fileName, std::string bytes, const CancelToken& cancel = {});

  const std::u16string& GetTextContent() const override { return FTextContent; }
  bool FindText(std::u16string_view text) const override {
    return FTextContent.find(text) != std::u16string::npos;
  }

 protected:
  void LoadContent() override;

 private:
  void ReadPieceTable(std::string_view tableStream);
  void ReadPieceText(std::string_view wordStream);

  bool FUsed1Table = false;
  uint32_t FFcClx = 0;
  uint32_t FLcbClx = 0;
  std::vector<uint32_t> FTextLenList;
  std::vector<TPcd> FPcdList;
  std::u16string FTextContent;
};

// Removes field instructions (keeping field results), turns cell ends into
// tabs, row ends and paragraph marks into CR LF, and drops other controls.
void CleanWordText(std::u16string& text);

// Word's 8-bit ("compressed") text: Windows-1252, as the file format defines.
std::u16string DecodeCompressedText(std::string_view bytes);

// ReadDocText's work: the text or a result message ("Kind|Reason|Path").
// Throws ReadCancelled when the token is raised.
void ReadDocText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                 const CancelToken& cancel);

}  // namespace kestrane
