/*
 * Searches FileTypes in order for an exact, case-sensitive match of the extension.
 */
#include "app/file_types.h"

namespace kestrane {

int FileTypeIndex(std::u16string_view upperExt) {
  for (size_t i = 0; i < FileTypes.size(); ++i)
    if (FileTypes[i] == upperExt) return static_cast<int>(i);
  return -1;
}

}  // namespace kestrane
