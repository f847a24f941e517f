// Getters whose readers are not in the program yet. Each reader removes its
// entry here when it lands.
#include "extract/getters.h"

namespace kestrane {
namespace {
TextStatus NotReadable(const std::u16string& fileName, std::u16string& text,
                       std::u16string& message) {
  text.clear();
  message = ResultMessage(kKindError, u"暂不支持读取此类文件。", fileName);
  return TextStatus::Done;
}
}  // namespace

#define KESTRANE_PENDING(name)                                                       \
  TextStatus name(const std::u16string& f, std::u16string& t, std::u16string& m,     \
                  const CancelToken&) {                                              \
    return NotReadable(f, t, m);                                                     \
  }

KESTRANE_PENDING(GetXlsFileText)

}  // namespace kestrane
