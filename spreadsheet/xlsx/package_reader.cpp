/*
 * Opens the zip at the caller's stream through a source that reads at given offsets and holds any
 * cancel exception, then serves parts on request. GetPart loads the content-type table on first
 * use, checks that the entry exists, and pairs the part's inflating stream with its relationship
 * set, which is read once per part name and cached. Part names become zip entry names by dropping
 * the leading slash, and relationship targets resolve against their source part's folder. Zip
 * failures become EZipPackageError, except a size cap, which becomes EDataLimitExceeded.
 */
#include "spreadsheet/xlsx/package_reader.h"

#include <algorithm>
#include <exception>

#include "platform/text.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/xlsx/xml_reader.h"

namespace kestrane {

namespace {

constexpr std::u16string_view kInvalidFile = u"Invalid file.";
constexpr std::u16string_view kDuplicatedKey = u"Duplicated key in uDictionary";

[[noreturn]] void RaiseInvalidFile() { throw ERuntimeError(std::u16string(kInvalidFile)); }

// Moves to the next tag; a part that ends first is not a table.
void NextOrInvalid(TXmlReader& reader) {
  if (!reader.NextTag()) RaiseInvalidFile();
}

// A part's bytes, inflated as the XML reader asks for them.
class TZipEntryStream : public TStream {
 public:
  explicit TZipEntryStream(TZipEntryReader reader) : reader_(std::move(reader)) {}
  size_t Read(uint8_t* buffer, size_t count) override {
    // A negative count is the zip layer's failure; its error kind decides which exception is
    // thrown.
    int64_t n = reader_.Read(reinterpret_cast<char*>(buffer), count);
    if (n < 0) {
      // A cap is a limit, not damage: it is reported as every other limit is.
      if (reader_.LastError() == ZipError::BeyondLimit) throw EDataLimitExceeded();
      throw EZipPackageError(reader_.LastErrorText(), reader_.LastError());
    }
    return static_cast<size_t>(n);
  }
  // Writes report zero bytes and SetPosition does nothing, so this stream only moves forward by
  // reading as the entry inflates.
  size_t Write(const uint8_t*, size_t) override { return 0; }
  uint64_t Position() const override { return reader_.Position(); }
  void SetPosition(uint64_t) override {}
  // The size the entry's header declares, not a count of the bytes inflated so far.
  uint64_t Size() const override { return reader_.DeclaredSize(); }

 private:
  TZipEntryReader reader_;
};

}  // namespace

// --- Part names ----------------------------------------------------------------

std::u16string ZipEntryName(std::u16string_view partName) {
  // "/xl/workbook.xml" becomes "xl/workbook.xml"; a name without the slash is kept as it is.
  if (!partName.empty() && partName[0] == u'/') partName.remove_prefix(1);
  return std::u16string(partName);
}

std::u16string AbsolutePartName(std::u16string_view name) {
  // "xl/a.xml" becomes "/xl/a.xml"; an empty name becomes "/".
  if (!name.empty() && name[0] == u'/') return std::u16string(name);
  return u"/" + std::u16string(name);
}

std::u16string PartExtension(std::u16string_view partName) {
  size_t slash = partName.rfind(u'/');
  // Only the text after the last slash is searched, so a dot in a folder name never counts:
  // "/xl.d/part" gives "" and "/xl/workbook.xml" gives "xml".
  std::u16string_view last = slash == std::u16string_view::npos ? partName : partName.substr(slash + 1);
  size_t dot = last.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string() : std::u16string(last.substr(dot + 1));
}

// "/xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty name gives "_rels/.rels", the
// package's own relationships.
std::u16string RelsPartName(std::u16string_view partName) {
  size_t slash = partName.rfind(u'/');
  std::u16string folder;
  std::u16string_view file = partName;
  if (slash != std::u16string_view::npos) {
    folder = std::u16string(partName.substr(0, slash + 1));
    file = partName.substr(slash + 1);
  }
  return ZipEntryName(folder + u"_rels/" + std::u16string(file) + u".rels");
}

std::u16string ResolvePartTarget(std::u16string_view sourcePart, std::u16string_view target) {
  // An absolute target is taken as it is; otherwise it is joined to the source part's folder.
  if (!target.empty() && target[0] == u'/') return std::u16string(target);
  if (sourcePart.empty()) sourcePart = u"/";
  size_t slash = sourcePart.rfind(u'/');
  std::u16string text(sourcePart.substr(0, slash == std::u16string_view::npos ? 0 : slash));
  text += u'/';
  text += target;
  // Each pass removes one "segment/.." pair, so the loop ends.
  for (size_t at = text.find(u"/../"); at != std::u16string::npos; at = text.find(u"/../")) {
    size_t keep = at == 0 ? std::u16string::npos : text.rfind(u'/', at - 1);
    std::u16string rest = text.substr(at + 4);
    text = (keep == std::u16string::npos ? std::u16string() : text.substr(0, keep + 1)) + rest;
  }
  return text;
}

// --- Relationships -------------------------------------------------------------

void TRelationshipSet::Add(TRelationship relationship) {
  // The Id is mapped to the index the item takes after push_back; a duplicate Id raises before
  // anything is stored, so the set is unchanged.
  if (!byId_.emplace(relationship.Id, items_.size()).second) throw ERuntimeError(std::u16string(kDuplicatedKey));
  items_.push_back(std::move(relationship));
}

const TRelationship* TRelationshipSet::Find(std::u16string_view id) const {
  auto it = byId_.find(std::u16string(id));
  // The pointer is into items_, so a later Add that grows the vector can leave it dangling.
  return it == byId_.end() ? nullptr : &items_[it->second];
}

const TRelationship& TRelationshipSet::Get(std::u16string_view id) const {
  const TRelationship* r = Find(id);
  if (!r) throw ERuntimeError(u"Key not found in uDictionary");
  return *r;
}

std::vector<TRelationship> RelationshipsByType(const TRelationshipSet& set, std::u16string_view type) {
  std::vector<TRelationship> found;
  for (const TRelationship& r : set.Items())
    if (r.Type == type && r.Target != u"NULL") found.push_back(r);
  return found;
}

void LoadRelationships(TStream& stream, TRelationshipSet& set) {
  TXmlReader reader(stream);
  NextOrInvalid(reader);
  if (reader.LocalName() != u"Relationships") RaiseInvalidFile();
  if (reader.IsEmptyElement()) return;
  NextOrInvalid(reader);
  // A part cut short ends in an error, never in a loop on its last element.
  while (reader.LocalName() != u"Relationships") {
    if (reader.LocalName() != u"Relationship" || reader.IsEndElement()) RaiseInvalidFile();
    TRelationship r;
    r.Id = reader.GetAttribute(u"Id");
    r.Target = reader.GetAttribute(u"Target");
    r.Type = reader.GetAttribute(u"Type");
    // Only the exact text "External" marks an external target; a missing or other value is
    // internal.
    r.TargetMode = reader.GetAttribute(u"TargetMode") == u"External" ? 1 : 0;
    // An element without an Id is read and dropped instead of raising.
    if (!r.Id.empty()) set.Add(std::move(r));
    NextOrInvalid(reader);
    // A non-empty Relationship element has its own end tag to step over before the next sibling.
    if (reader.IsEndElement() && reader.LocalName() == u"Relationship") NextOrInvalid(reader);
  }
}

// --- Content types -------------------------------------------------------------

void TContentTypes::Load(TStream& stream) {
  TXmlReader reader(stream);
  NextOrInvalid(reader);
  if (reader.LocalName() != u"Types") RaiseInvalidFile();
  loaded_ = true;
  if (reader.IsEmptyElement()) return;
  NextOrInvalid(reader);
  while (reader.LocalName() != u"Types") {
    if (reader.IsEndElement()) RaiseInvalidFile();
    bool added;
    if (reader.LocalName() == u"Default") {
      added = defaults_.emplace(reader.GetAttribute(u"Extension"), reader.GetAttribute(u"ContentType")).second;
    } else if (reader.LocalName() == u"Override") {
      const std::u16string& name = reader.GetAttribute(u"PartName");
      // Override names are made absolute so "xl/a.xml" and "/xl/a.xml" find the same entry; both
      // maps compare keys ignoring case.
      added = overrides_.emplace(name.empty() ? name : AbsolutePartName(name), reader.GetAttribute(u"ContentType"))
                  .second;
    } else {
      RaiseInvalidFile();
    }
    if (!added) throw ERuntimeError(std::u16string(kDuplicatedKey));
    // A non-empty Default or Override has an end tag to pass before the next sibling.
    if (!reader.IsEmptyElement()) NextOrInvalid(reader);
    NextOrInvalid(reader);
  }
}

std::u16string TContentTypes::Find(std::u16string_view partName) const {
  // The override wins: with an override for "/xl/workbook.xml" its type is given, otherwise the
  // default registered for "xml".
  auto o = overrides_.find(AbsolutePartName(partName));
  if (o != overrides_.end()) return o->second;
  auto d = defaults_.find(PartExtension(partName));
  if (d != defaults_.end()) return d->second;
  return {};
}

// --- Parts ---------------------------------------------------------------------

bool TPackagePartReader::TryGetRelationship(std::u16string_view id, TRelationship& relationship) const {
  const TRelationship* r = relationships_->Find(id);
  // On a miss the out value is reset to an empty relationship, never left with an earlier one.
  relationship = r ? *r : TRelationship{};
  return r != nullptr;
}

std::vector<TRelationship> TPackagePartReader::GetRelationshipsByType(std::u16string_view type) const {
  return RelationshipsByType(*relationships_, type);
}

std::vector<TRelationship> TPackagePartReader::GetSortedRelationships() const {
  std::vector<TRelationship> all = relationships_->Items();
  TRelationshipComparer comparer;
  // Ids compare by code unit, so "rId10" sorts before "rId2".
  std::sort(all.begin(), all.end(),
            [&](const TRelationship& a, const TRelationship& b) { return comparer.Compare(a, b) < 0; });
  return all;
}

// --- Package -------------------------------------------------------------------

// The caller's stream seen by the zip layer as random-access bytes.
class TPackageReader::Source : public TZipByteSource {
 public:
  Source(TStream& stream, std::function<void()> checkCancel)
      : stream_(stream), checkCancel_(std::move(checkCancel)) {}
  uint64_t Size() const override { return stream_.Size(); }
  int64_t ReadAt(uint64_t offset, char* buffer, size_t size) override {
    // Each read seeks first, since the zip layer asks for scattered offsets; the loop covers short
    // reads, and a short total at end of stream is returned as the count.
    stream_.SetPosition(offset);
    size_t got = 0;
    while (got < size) {
      size_t n = stream_.Read(reinterpret_cast<uint8_t*>(buffer) + got, size - got);
      if (n == 0) break;
      got += n;
    }
    return static_cast<int64_t>(got);
  }
  // What the check throws cannot pass through the zip library: it is kept
  // and thrown again once the open has failed.
  bool Cancelled() override {
    // After the first cancel the check is not run again, and the first exception is the one kept.
    if (!checkCancel_ || cancelled_) return cancelled_ != nullptr;
    try {
      checkCancel_();
    } catch (...) {
      cancelled_ = std::current_exception();
    }
    return cancelled_ != nullptr;
  }
  void ThrowIfCancelled() const {
    if (cancelled_) std::rethrow_exception(cancelled_);
  }

 private:
  TStream& stream_;
  std::function<void()> checkCancel_;
  std::exception_ptr cancelled_;
};

TPackageReader::TPackageReader(TStream& stream, std::function<void()> checkCancel)
    : source_(std::make_unique<Source>(stream, std::move(checkCancel))) {
  if (!zip_.OpenStream(*source_, stream.Position())) {
    // The cancel is thrown before the zip error, so a cancelled open reports the cancel instead of
    // the failure it caused.
    source_->ThrowIfCancelled();
    RaiseZip();
  }
}

TPackageReader::~TPackageReader() = default;

void TPackageReader::RaiseZip() {
  ZipError kind = zip_.LastError();
  switch (kind) {
    case ZipError::NotZip:
    case ZipError::OpenFailed: throw EZipPackageError(u"Invalid zip file.", kind);
    case ZipError::NoEntry: throw EZipPackageError(u"File doesn'exist inside the zip file.", kind);
    case ZipError::Unsupported: throw EZipPackageError(u"Compression mode not supported.", kind);
    case ZipError::BeyondLimit: throw EDataLimitExceeded();
    default: throw EZipPackageError(zip_.LastErrorText(), kind);
  }
}

size_t TPackageReader::FindEntry(std::u16string_view entryName) const {
  std::string name = U16ToUtf8(entryName);
  const size_t index = zip_.Find(name, true);
  // The backslash retry runs only for names with a slash: "xl/workbook.xml" is tried again as
  // "xl\workbook.xml".
  if (index != TZipArchive::npos || name.find('/') == std::string::npos) return index;
  std::replace(name.begin(), name.end(), '/', '\\');
  return zip_.Find(name, true);
}

std::unique_ptr<TStream> TPackageReader::OpenEntry(std::u16string_view entryName) {
  size_t index = FindEntry(entryName);
  // A missing entry raises NoEntry with the same message RaiseZip gives for that kind.
  if (index == TZipArchive::npos)
    throw EZipPackageError(u"File doesn'exist inside the zip file.", ZipError::NoEntry);
  TZipEntryReader reader;
  if (!zip_.OpenEntry(index, reader)) RaiseZip();
  return std::make_unique<TZipEntryStream>(std::move(reader));
}

bool TPackageReader::PartExists(std::u16string_view partName) const {
  return FindEntry(ZipEntryName(partName)) != TZipArchive::npos;
}

const TRelationshipSet& TPackageReader::GetRelationships(std::u16string_view partName) {
  // Sets are cached by part name, a missing rels part as an empty set; held through unique_ptr,
  // the returned references survive the map rehashing.
  std::u16string key(partName);
  auto it = relationships_.find(key);
  if (it != relationships_.end()) return *it->second;
  auto set = std::make_unique<TRelationshipSet>();
  std::u16string rels = RelsPartName(partName);
  if (FindEntry(rels) != TZipArchive::npos) {
    std::unique_ptr<TStream> stream = OpenEntry(rels);
    // If reading throws, nothing is cached and the next call reads the part again.
    LoadRelationships(*stream, *set);
  }
  return *relationships_.emplace(std::move(key), std::move(set)).first->second;
}

std::vector<TRelationship> TPackageReader::GetRelationshipsByType(std::u16string_view partName,
                                                                  std::u16string_view type) {
  return RelationshipsByType(GetRelationships(partName), type);
}

const TRelationship& TPackageReader::GetRelationship(std::u16string_view partName, std::u16string_view id) {
  return GetRelationships(partName).Get(id);
}

std::u16string TPackageReader::FindPackageTarget(std::u16string_view relationshipType) {
  // The empty part name stands for the package, whose relationships are in "_rels/.rels"; the
  // first match by type wins and its target is made absolute without resolving "..".
  for (const TRelationship& r : GetRelationships(u"").Items())
    if (r.Type == relationshipType) return AbsolutePartName(r.Target);
  return {};
}

std::u16string TPackageReader::GetContentType(std::u16string_view partName) {
  std::u16string type = contentTypes_.Find(partName);
  if (type.empty()) throw ERuntimeError(u"File doesn't have a valid content-type");
  return type;
}

std::unique_ptr<TPackagePartReader> TPackageReader::GetPart(std::u16string_view partName) {
  // The content-type table is read on the first GetPart and reused after that.
  if (!contentTypes_.Loaded()) {
    std::unique_ptr<TStream> table = OpenEntry(u"[Content_Types].xml");
    contentTypes_.Load(*table);
  }
  std::u16string entry = ZipEntryName(partName);
  // A missing entry gives null before any content type is asked, whereas an existing part with no
  // content type raises below.
  if (FindEntry(entry) == TZipArchive::npos) return nullptr;
  auto part = std::make_unique<TPackagePartReader>();
  part->partName_ = std::u16string(partName);
  part->contentType_ = GetContentType(partName);
  // The part points into this reader's relationship cache, so it must not outlive the package
  // reader.
  part->relationships_ = &GetRelationships(partName);
  // The stream is opened last, after both lookups that may raise.
  part->stream_ = OpenEntry(entry);
  return part;
}

}  // namespace kestrane
