// The getter tests' scratch folder: the tests' one temporary-folder helper.
#pragma once

#include "test_support.h"

namespace kestrane::testing_files {

using ScratchDir = test::TempDir;

}  // namespace kestrane::testing_files
