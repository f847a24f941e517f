// The interface through which the text getters use every document reader
// (compound-file readers, Open XML readers). A reader's constructor does all
// the reading; the getter then only asks for the text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrane {

class IFile {
 public:
  virtual ~IFile() = default;
  // The implementing object itself.
  virtual const void* GetObjectInstance() const = 0;
  virtual const std::u16string& GetTextContent() const = 0;
  // Case-sensitive containment test on the extracted text.
  virtual bool FindText(std::u16string_view text) const = 0;
};

using IFilePtr = std::shared_ptr<IFile>;

}  // namespace kestrane
