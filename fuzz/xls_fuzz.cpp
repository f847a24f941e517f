// Whole spreadsheet files loaded with their formula texts, as the cell-value
// query loads them, then the getter's walk.
#include "fuzz/workbook_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzz::LoadAndWalkWorkbook(data, size, true);
}
