// Recognising an encrypted package (a compound file holding EncryptionInfo
// and EncryptedPackage) through the binary layer's compound-file reader.
#pragma once

#include "spreadsheet/xlsx/open_xml_reader.h"

namespace kestrane {

// The probe the xlsx attempt uses unless it is given another.
const TEncryptedPackageProbe& CompoundFileEncryptionProbe();

}  // namespace kestrane
