#include "extract/compound_file.h"

#include "binary/byte_source.h"
#include "platform/file_facts.h"

namespace kestrane {

TCompoundBinaryFile::TCompoundBinaryFile(std::u16string fileName, const CancelToken& cancel)
    : FFileName(std::move(fileName)), FCancel(cancel) {
  std::unique_ptr<ByteSource> source;
  try {
    source = OpenFileByteSource(ToNativePath(FFileName), kSlurpLimitBytes, FCancel);
  } catch (const BinaryError& e) {
    // The open gave up waiting on a lease for the cancel: no failure to tell.
    CheckCancelled();
    Fail(e);
  }
  Open(std::move(source));
}

TCompoundBinaryFile::TCompoundBinaryFile(std::u16string fileName, std::string bytes,
                                         const CancelToken& cancel)
    : FFileName(std::move(fileName)), FCancel(cancel) {
  Open(MemoryByteSource(std::move(bytes)));
}

TCompoundBinaryFile::~TCompoundBinaryFile() = default;

void TCompoundBinaryFile::CheckCancelled() const {
  if (FCancel.IsCancelled()) throw ReadCancelled();
}

void TCompoundBinaryFile::Open(std::unique_ptr<ByteSource> source) {
  try {
    FContainer = std::make_unique<CompoundContainer>(std::move(source));
  } catch (const BinaryError& e) {
    Fail(e);
  }
}

// A file that is not a compound file of a layout we read is told apart from
// a damaged one: the getters answer the first with their "not a document"
// message.
void TCompoundBinaryFile::Fail(const BinaryError& e) const {
  switch (e.Kind()) {
    case BinaryErrorKind::NotCompound:
    case BinaryErrorKind::ByteOrder:
    case BinaryErrorKind::SectorShift:
      throw CompoundFileException(msg::BinaryFailure(e, FFileName));
    default:
      throw ReadFailure(msg::BinaryFailure(e, FFileName));
  }
}

void TCompoundBinaryFile::ReadStreamData(TDirectoryEntry& entry) {
  try {
    FContainer->ReadStreamData(entry, [this] { CheckCancelled(); });
  } catch (const BinaryError& e) {
    throw ReadFailure(std::u16string(kStreamReadPrefix) + msg::BinaryFailure(e, FFileName));
  }
}

std::string_view TCompoundBinaryFile::RequireStream(std::u16string_view name) {
  if (!RootEntry()) throw ReadFailure(std::u16string(kNoRootReason));
  TDirectoryEntry* e = RootEntry()->FindChild(name);
  if (!e) throw ReadFailure(std::u16string(kNoStreamReason) + std::u16string(name));
  ReadStreamData(*e);
  return e->FDataStream;
}

}  // namespace kestrane
