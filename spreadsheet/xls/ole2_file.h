// TOle2File: a compound file opened on a caller's stream for reading the
// workbook stream record by record. It sits on the binary layer's container
// (header, FAT and mini-FAT chains with cycle checks, directory tree) and
// reads the selected stream sector by sector on demand, one sector cached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/xls/biff_record_cursor.h"

namespace kestrane {

class CompoundContainer;
class TDirectoryEntry;

class TOle2File final : public IBiffStream {
 public:
  // Opens the container at the stream's current position. Data that is not
  // a compound file gives an object marked NotOle2 (the stream put back)
  // when tolerant, else a plain error with the XlsErr 7 text. A sector size
  // other than 512 or 4096 bytes: XlsErr 7; a broken table or directory:
  // XlsErr 4.
  static std::unique_ptr<TOle2File> CreateOrDetect(TStream& source, bool tolerant);
  static std::unique_ptr<TOle2File> Create(TStream& source) { return CreateOrDetect(source, false); }
  ~TOle2File() override;
  TOle2File(const TOle2File&) = delete;
  TOle2File& operator=(const TOle2File&) = delete;

  bool NotOle2() const { return notOle2_; }

  // Selects the first entry, in directory order, whose name matches ignoring
  // case; a name starting with U+0000 is a path of U+0000-separated names
  // from the root. Not found: false when missingOk, else XlsErr 7; no stream
  // is selected afterwards.
  bool FindStream(std::u16string_view name, bool missingOk);
  void SelectStream(std::u16string_view name) { FindStream(name, false); }
  // Selects the stream of that name (ignoring case) among the root's own
  // children; false, with nothing selected, when the root holds none.
  bool FindRootStream(std::u16string_view name);

  // Copies count bytes (buffer null: skips them). Past the stream's end:
  // XlsErr 13 with the missing count, nothing read. A chain that breaks
  // inside the stream: XlsErr 4.
  void Read(uint8_t* buffer, int64_t count) override;
  // Forward only; backwards XlsErr 4.
  void SkipTo(int64_t target) override;
  bool Eof(int64_t n) const override { return position_ + n >= StreamSize(); }
  // The selected stream's size, never more than the file holds; 0 for a
  // storage or when nothing is selected.
  int64_t StreamSize() const;
  int64_t Position() const override { return position_; }
  // Outside 0..StreamSize: XlsErr 12.
  void SetPosition(int64_t position);

 private:
  TOle2File() = default;
  void Select(const TDirectoryEntry* entry);
  void LoadChain();
  void LoadSector(uint32_t sector);

  std::unique_ptr<CompoundContainer> container_;
  bool notOle2_ = false;
  uint64_t fileSize_ = 0;  // bytes from the header start on
  const TDirectoryEntry* current_ = nullptr;
  int64_t position_ = 0;
  bool mini_ = false;
  bool chainLoaded_ = false;
  std::vector<uint32_t> chain_;      // the stream's sectors (mini sectors for a small stream)
  std::vector<uint32_t> miniStream_;  // the root's chain, once needed
  bool miniStreamLoaded_ = false;
  // One sector cached: the many small reads of a record loader touch the
  // source once per sector.
  TBytes sectorBuffer_;
  int64_t cachedSector_ = -1;
  struct Source;
  std::unique_ptr<Source> source_;
};

}  // namespace kestrane
