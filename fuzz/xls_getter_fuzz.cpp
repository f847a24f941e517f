// Whole spreadsheet files loaded as the text getter loads them, a formula's
// result alone kept (blocks laid as cells of their own, empty results as
// cells with no record), then the getter's walk.
#include "fuzz/workbook_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzz::LoadAndWalkWorkbook(data, size, false);
}
