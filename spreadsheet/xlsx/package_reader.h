// The read side of an Open Packaging Conventions container: the zip, the
// content-type table and the relationship parts, loaded on first need.
// Parts come out as streams that inflate while they are read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/keyed_hash.h"
#include "platform/zip_archive.h"
#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/core/sheet_errors.h"
#include "spreadsheet/core/sheet_types.h"

namespace kestrane {

// A failure of the zip layer; Kind tells a cap from damage.
class EZipPackageError : public ERuntimeError {
 public:
  EZipPackageError(std::u16string message, ZipError kind) : ERuntimeError(std::move(message)), kind_(kind) {}
  ZipError Kind() const noexcept { return kind_; }

 private:
  ZipError kind_;
};

// Part-name rules (an absolute part name starts with '/').
std::u16string ZipEntryName(std::u16string_view partName);
std::u16string AbsolutePartName(std::u16string_view name);
std::u16string PartExtension(std::u16string_view partName);
std::u16string RelsPartName(std::u16string_view partName);
std::u16string ResolvePartTarget(std::u16string_view sourcePart, std::u16string_view target);

struct TRelationship {
  std::u16string Id;
  std::u16string Target;
  std::u16string Type;
  int32_t TargetMode = 0;  // 0 internal, 1 external
};

// Relationships by Id, in the order of their part.
class TRelationshipSet {
 public:
  void Add(TRelationship relationship);  // an existing Id raises
  const TRelationship* Find(std::u16string_view id) const;
  const TRelationship& Get(std::u16string_view id) const;  // a missing Id raises
  const std::vector<TRelationship>& Items() const { return items_; }

 private:
  std::vector<TRelationship> items_;
  std::unordered_map<std::u16string, size_t, TKeyedTextHash> byId_;  // Ids come from the file
};

struct TRelationshipComparer {
  int Compare(const TRelationship& a, const TRelationship& b) const { return a.Id.compare(b.Id); }
};

class TContentTypes {
 public:
  bool Loaded() const { return loaded_; }
  // Reads the "[Content_Types].xml" table from its stream.
  void Load(TStream& stream);
  // The override for the part, else the default for its extension; empty
  // when neither exists.
  std::u16string Find(std::u16string_view partName) const;

 private:
  using Map = std::unordered_map<std::u16string, std::u16string, TIgnoreCaseHash, TIgnoreCaseEqual>;
  bool loaded_ = false;
  Map defaults_;
  Map overrides_;
};

// Reads one relationship part.
void LoadRelationships(TStream& stream, TRelationshipSet& set);

class TPackageReader;

class TPackagePartReader {
 public:
  const std::u16string& PartName() const { return partName_; }
  const std::u16string& ContentType() const { return contentType_; }
  TStream& Stream() { return *stream_; }
  const TRelationship& GetRelationship(std::u16string_view id) const { return relationships_->Get(id); }
  bool TryGetRelationship(std::u16string_view id, TRelationship& relationship) const;
  std::vector<TRelationship> GetRelationshipsByType(std::u16string_view type) const;
  std::vector<TRelationship> GetSortedRelationships() const;

 private:
  friend class TPackageReader;
  std::u16string partName_;
  std::u16string contentType_;
  std::unique_ptr<TStream> stream_;
  const TRelationshipSet* relationships_ = nullptr;
};

class TPackageReader {
 public:
  // Opens the zip that starts at the stream's current position; the stream
  // stays the caller's and must outlive the reader. checkCancel runs at each
  // read of the zip directory; what it throws ends the open.
  explicit TPackageReader(TStream& stream, std::function<void()> checkCancel = {});
  ~TPackageReader();
  TPackageReader(const TPackageReader&) = delete;
  TPackageReader& operator=(const TPackageReader&) = delete;

  std::u16string FindPackageTarget(std::u16string_view relationshipType);
  bool PartExists(std::u16string_view partName) const;
  // Null when the zip holds no such entry.
  std::unique_ptr<TPackagePartReader> GetPart(std::u16string_view partName);
  std::u16string GetContentType(std::u16string_view partName);
  const TRelationshipSet& GetRelationships(std::u16string_view partName);
  std::vector<TRelationship> GetRelationshipsByType(std::u16string_view partName, std::u16string_view type);
  const TRelationship& GetRelationship(std::u16string_view partName, std::u16string_view id);

  TZipArchive& Zip() { return zip_; }

 private:
  class Source;

  // The entry's index, or npos: the exact name first, then the name with
  // a backslash for each '/', as some exporters write it.
  size_t FindEntry(std::u16string_view entryName) const;
  // The entry's bytes as a stream that inflates block by block.
  std::unique_ptr<TStream> OpenEntry(std::u16string_view entryName);
  [[noreturn]] void RaiseZip();

  std::unique_ptr<Source> source_;
  TZipArchive zip_;
  TContentTypes contentTypes_;
  std::unordered_map<std::u16string, std::unique_ptr<TRelationshipSet>, TKeyedTextHash> relationships_;
};

std::vector<TRelationship> RelationshipsByType(const TRelationshipSet& set, std::u16string_view type);

}  // namespace kestrane
