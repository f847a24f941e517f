// How the xlsx loader sees a package: it recognises an encrypted package,
// finds the workbook part, tells transitional from strict, holds one part
// at a time under an XML reader, resolves alternate content on the way and
// reads attributes as typed values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/core/byte_helpers.h"
#include "spreadsheet/xlsx/open_xml_namespaces.h"
#include "spreadsheet/xlsx/package_reader.h"
#include "spreadsheet/xlsx/xml_reader.h"

namespace kestrane {

// What the package reader needs of the compound-file reader, which lives in
// the binary-format library: whether the stream is a compound file holding
// an encrypted package, and the first bytes of its EncryptionInfo stream.
// Both leave the stream position where it was.
struct TEncryptedPackageProbe {
  std::function<bool(TStream&)> IsEncryptedPackage;
  std::function<TBytes(TStream&, size_t count)> ReadEncryptionInfo;
};

class TOpenXmlReader {
 public:
  struct TOptions {
    std::u16string FileName;
    bool RecoveryMode = false;
    bool CheckSignature = true;
    bool RequireMainPart = true;
    const TEncryptedPackageProbe* Encryption = nullptr;
    // Units one token of a part may hold (TXmlReader::SetTokenLimit).
    size_t TokenLimit = SIZE_MAX;
    // Runs at each read of the package's directory and throws to end a
    // cancelled open (the loader's own check).
    std::function<void()> CheckCancel;
  };

  // Reads from the stream's current position. A stream that holds no zip
  // gives a reader with IsZipPackage() false and the position unchanged.
  TOpenXmlReader(TStream& stream, const TOptions& options);
  ~TOpenXmlReader();
  TOpenXmlReader(const TOpenXmlReader&) = delete;
  TOpenXmlReader& operator=(const TOpenXmlReader&) = delete;

  bool IsZipPackage() const { return package_ != nullptr; }
  bool IsStrict() const { return strict_; }
  const TOpenXmlNamespaces& Namespaces() const { return *namespaces_; }
  const std::u16string& MainPartName() const { return mainPart_; }
  TPackageReader& Package() { return *package_; }

  // --- parts (each opening frees the current one) ---
  void OpenWorkbookPart(bool& macroEnabled, bool& isTemplate);
  // False when the relationship or its part is missing: nothing is current.
  bool OpenRelatedPart(std::u16string_view relationshipType);
  bool OpenSharedStringsPart() { return OpenRelatedPart((*namespaces_)[TOpenXmlNamespaces::SharedStringsRel]); }
  bool OpenStylesPart() { return OpenRelatedPart((*namespaces_)[TOpenXmlNamespaces::StylesRel]); }
  void OpenPartByRelId(std::u16string_view relationshipId);
  // A part of the current part's relationships by type (comments of a
  // sheet); false when there is none.
  bool OpenPartRelatedToCurrent(std::u16string_view relationshipType);
  const std::u16string& CurrentPartName() const { return currentPartName_; }

  // --- elements of the current part ---
  [[nodiscard]] bool NextTag();
  // No part is current, or the current one has no tag left.
  bool PartEnded() const { return !xml_ || partEnded_; }
  // The local name in the part's own namespace, else "uri:local".
  std::u16string RecordName();
  // The local name when the element is in the part's namespace, else empty:
  // the dispatch key that costs nothing for the part's own elements.
  const std::u16string& OwnName();
  const std::u16string& GetQualifiedName() const { return xml_->QualifiedName(); }
  const std::u16string& GetLocalName() const { return xml_->LocalName(); }
  const std::u16string& GetNamespace() { return xml_->ElementNamespace(); }
  char16_t SingleCharName() const { return xml_ ? xml_->SingleCharName() : char16_t{0}; }
  bool IsEmptyElement() const { return xml_ && xml_->IsEmptyElement(); }
  bool IsEndElement() const { return !xml_ || xml_->IsEndElement(); }
  bool AtEndOf(const std::u16string& qualifiedName);
  bool AtEndOfPopFormat(const std::u16string& qualifiedName);
  void PushFormat(TUnderstoodFormat format);
  void PopFormat();
  void EnterElement();
  void SkipToEndOf();
  void SkipElement();
  std::u16string ReadValue();
  void ReadValue(std::u16string& out);
  // Keeping only the first `keep` units; returns the whole length.
  size_t ReadValue(std::u16string& out, size_t keep);

  // --- attributes of the current start tag ---
  const std::u16string& GetAttribute(std::u16string_view name) { return xml_->GetAttribute(name); }
  bool HasAttribute(std::u16string_view name) { return !GetAttribute(name).empty(); }
  const std::u16string& GetRelAttribute(std::u16string_view name) {
    return xml_->GetAttribute(name, (*namespaces_)[TOpenXmlNamespaces::RelationshipIds]);
  }
  bool GetAttributeAsBool(std::u16string_view name, bool defaultValue);
  int32_t GetAttributeAsInteger(std::u16string_view name, int32_t defaultValue);
  // An attribute's text as GetAttributeAsInteger reads it.
  int32_t AttributeTextAsInteger(std::u16string_view text, int32_t defaultValue) const;
  double GetAttributeAsDouble(std::u16string_view name, double defaultValue);
  int64_t GetAttributeAsHex(std::u16string_view name, int64_t defaultValue);

  TXmlReader* Xml() { return xml_.get(); }

 private:
  void OpenPart(const std::u16string& partName, bool required);
  void ClosePart();
  bool IsMarkupName(std::u16string_view local);
  bool AtEnd(const std::u16string& qualifiedName, bool popFormat);
  // After an end tag that closes a taken branch: pass the rest of its
  // alternate content.
  void EndBranch();
  [[noreturn]] static void RaiseInvalid();

  const TOpenXmlNamespaces* namespaces_;
  std::u16string fileName_;
  bool recoveryMode_ = false;
  bool strict_ = false;
  std::unique_ptr<TPackageReader> package_;
  std::u16string mainPart_;
  std::u16string currentPartName_;
  std::u16string partNamespace_;
  std::unique_ptr<TPackagePartReader> part_;
  std::unique_ptr<TXmlReader> xml_;
  size_t tokenLimit_ = SIZE_MAX;
  bool partEnded_ = false;
  TUnderstoodFormat format_ = TUnderstoodFormat::v2007;
  std::vector<TUnderstoodFormat> formatStack_;
  std::vector<std::u16string> branchNamespaces_;
};

// The check of an encrypted package: true when the stream is one (the load
// then always fails with the reason); false for anything else.
bool CheckEncryptedPackage(TStream& stream, const TEncryptedPackageProbe* probe);

}  // namespace kestrane
