/*
 * Supplies the compound-file probe that tells whether a stream is an encrypted package and reads
 * the head of its EncryptionInfo stream. Both functions open a compound container over the
 * caller's stream from its current position, through an adapter that reads at any offset by
 * seeking. Both put the stream position back before returning, and ReadInfo also puts it back
 * before raising its read error.
 */
#include "spreadsheet/xlsx/encrypted_package.h"

#include <algorithm>

#include "binary/binary_error.h"
#include "binary/compound_container.h"

namespace kestrane {

namespace {

// The caller's stream from a start offset, read at random by the container.
class TStreamByteSource : public ByteSource {
 public:
  // The window is what lies past start, or 0 when start is at or beyond the end.
  TStreamByteSource(TStream& stream, uint64_t start)
      : stream_(stream), start_(start), size_(stream.Size() > start ? stream.Size() - start : 0) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* dst, size_t n) override {
    // Reads past the window fail; the bound is a subtraction so offset plus n cannot overflow.
    if (offset > size_ || n > size_ - offset) return false;
    stream_.SetPosition(start_ + offset);
    size_t got = 0;
    while (got < n) {
      size_t k = stream_.Read(static_cast<uint8_t*>(dst) + got, n - got);
      // Partial reads are repeated; a zero read before n bytes means the stream is short.
      if (k == 0) return false;
      got += k;
    }
    return true;
  }

 private:
  TStream& stream_;
  uint64_t start_;
  uint64_t size_;
};

std::unique_ptr<CompoundContainer> OpenContainer(TStream& stream) {
  return std::make_unique<CompoundContainer>(std::make_unique<TStreamByteSource>(stream, stream.Position()));
}

bool IsEncrypted(TStream& stream) {
  const uint64_t start = stream.Position();
  uint8_t head[8] = {};
  size_t got = 0;
  while (got < sizeof head) {
    size_t k = stream.Read(head + got, sizeof head - got);
    if (k == 0) break;
    got += k;
  }
  stream.SetPosition(start);
  // Only a stream with the full 8-byte compound signature is opened; shorter or different input is
  // not an encrypted package.
  if (got < sizeof head || !std::equal(head, head + 8, kCompoundSignature)) return false;
  bool found = false;
  try {
    auto container = OpenContainer(stream);
    TDirectoryEntry* root = container->RootEntry();
    found = root && root->FindChild(u"EncryptionInfo") && root->FindChild(u"EncryptedPackage");
  } catch (const BinaryError&) {
    // A broken compound file is no encrypted package; the other attempts judge it.
  }
  stream.SetPosition(start);
  return found;
}

TBytes ReadInfo(TStream& stream, size_t count) {
  const uint64_t start = stream.Position();
  TBytes bytes;
  try {
    auto container = OpenContainer(stream);
    TDirectoryEntry* info = container->RootEntry()->FindChild(u"EncryptionInfo");
    container->ReadStreamData(*info);
    // count caps the copy; a shorter stream gives fewer bytes, which CheckEncryptedPackage rejects
    // when under 8.
    const size_t n = std::min(count, info->FDataStream.size());
    bytes.assign(info->FDataStream.begin(), info->FDataStream.begin() + static_cast<ptrdiff_t>(n));
  } catch (const BinaryError&) {
    stream.SetPosition(start);
    throw EStreamReadError(u"Stream read error");
  }
  stream.SetPosition(start);
  return bytes;
}

}  // namespace

const TEncryptedPackageProbe& CompoundFileEncryptionProbe() {
  // Built once on first use and returned by reference for every caller.
  static const TEncryptedPackageProbe probe{IsEncrypted, ReadInfo};
  return probe;
}

}  // namespace kestrane
