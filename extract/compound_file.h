// The .doc and .ppt readers' view of an OLE2 compound file: the binary
// layer's container, with this reader's messages and cancellation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binary/binary_error.h"
#include "binary/compound_container.h"
#include "extract/document_file.h"
#include "extract/read_failure.h"
#include "extract/result_messages.h"
#include "platform/sync.h"

namespace kestrane {

// Base of the .doc and .ppt readers. A subclass's constructor finishes the
// work by calling LoadContent.
class TCompoundBinaryFile : public IFile {
 public:
  ~TCompoundBinaryFile() override;
  TCompoundBinaryFile(const TCompoundBinaryFile&) = delete;
  TCompoundBinaryFile& operator=(const TCompoundBinaryFile&) = delete;

  const void* GetObjectInstance() const override { return this; }

  // Extracts the entry's stream into its FDataStream; failures carry the
  // "读取doc文件错误:" prefix.
  void ReadStreamData(TDirectoryEntry& entry);
  TDirectoryEntry* RootEntry() const { return FContainer->RootEntry(); }
  // The root's child of that name with its stream extracted; a clear failure
  // when the root or the stream is missing.
  std::string_view RequireStream(std::u16string_view name);

  uint16_t SectorSize() const { return FContainer->SectorSize(); }
  uint32_t MiniStreamCutoffSize() const { return FContainer->MiniStreamCutoffSize(); }

 protected:
  // Opens the file and reads header, FAT list and directory tree.
  TCompoundBinaryFile(std::u16string fileName, const CancelToken& cancel);
  // The same over bytes in memory (fuzzing, tests); fileName is for messages.
  TCompoundBinaryFile(std::u16string fileName, std::string bytes, const CancelToken& cancel);

  virtual void LoadContent() = 0;
  void CheckCancelled() const;

  std::u16string FFileName;

 private:
  void Open(std::unique_ptr<ByteSource> source);
  [[noreturn]] void Fail(const BinaryError& e) const;

  CancelToken FCancel;
  std::unique_ptr<CompoundContainer> FContainer;
};

}  // namespace kestrane
