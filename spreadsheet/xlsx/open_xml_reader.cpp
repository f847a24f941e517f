/*
 * Reads the parts of a spreadsheet package as a sequence of XML tags, resolving
 * markup-compatibility alternate content for its callers. The constructor raises for encrypted
 * packages, optionally checks the package signature, and finds the main workbook part under the
 * transitional or the strict relationship type, choosing the matching namespace table. Callers
 * then open one part at a time; opening another closes the current one and its branch state.
 * NextTag steps through the part and, on an AlternateContent, moves into the first Choice whose
 * required namespaces are understood at the current format generation, or into Fallback, recording
 * the branch so its end tags are dropped later. AtEnd, EnterElement and SkipToEndOf build element
 * navigation on NextTag, and a part that ends inside an element raises the invalid-file error.
 */
#include "spreadsheet/xlsx/open_xml_reader.h"

#include "spreadsheet/core/number_text.h"
#include "spreadsheet/core/sheet_errors.h"

namespace kestrane {

namespace {

// Once more than this many branches are open, a further AlternateContent raises the invalid-file
// error.
constexpr int kMaxTakenBranches = 100;

constexpr std::u16string_view kMacroEnabledMain = u"application/vnd.ms-excel.sheet.macroEnabled.main+xml";
constexpr std::u16string_view kMacroEnabledTemplate = u"application/vnd.ms-excel.template.macroEnabled.main+xml";
constexpr std::u16string_view kTemplateMain =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";

// Whitespace that separates the prefixes in a Choice's Requires attribute.
bool IsSpaceChar(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

}  // namespace

// Returns false without a probe or for a stream that is not encrypted; every encrypted stream ends
// in a raise: XlsErr 52 without an info reader, XlsErr 54 for a header this reader does not
// accept, else the missing-provider exception.
bool CheckEncryptedPackage(TStream& stream, const TEncryptedPackageProbe* probe) {
  if (!probe || !probe->IsEncryptedPackage) return false;
  const uint64_t start = stream.Position();
  const bool encrypted = probe->IsEncryptedPackage(stream);
  // The probe reads from the stream, so the position is put back after each probe call.
  stream.SetPosition(start);
  if (!encrypted) return false;
  if (!probe->ReadEncryptionInfo) RaiseXlsAdapterError(52);
  TBytes head = probe->ReadEncryptionInfo(stream, 8);
  stream.SetPosition(start);
  if (head.size() < 8) throw EStreamReadError(u"Stream read error");
  const uint16_t major = BytesToUInt16(head, 0);
  const uint16_t minor = BytesToUInt16(head, 2);
  const uint32_t flags = BytesToUInt32(head, 4);
  // Major 3 or 4 with minor 2 is the standard layout, major 4 minor 4 with flags 0x40 the agile
  // one; standard with flags 0x10 is rejected as well.
  const bool standard = (major == 3 || major == 4) && minor == 2;
  const bool agile = major == 4 && minor == 4 && flags == 0x40;
  if ((standard && flags == 0x10) || (!standard && !agile)) RaiseXlsAdapterError(54);
  // Both key paths need a cryptographic provider, and none is registered.
  throw ESheetException(
      u"No encryption factory is assigned. Without it, the spreadsheet reader can't read encrypted files.");
}

TOpenXmlReader::TOpenXmlReader(TStream& stream, const TOptions& options)
    : namespaces_(&TOpenXmlNamespaces::Transitional()),
      fileName_(options.FileName),
      recoveryMode_(options.RecoveryMode),
      tokenLimit_(options.TokenLimit) {
  // Saved so the signature check can rewind to where the package begins.
  const uint64_t start = stream.Position();
  CheckEncryptedPackage(stream, options.Encryption);
  if (options.CheckSignature) {
    uint8_t sig[4];
    StreamReadFully(stream, sig, 4);
    stream.SetPosition(start);
    // Without the signature the constructor returns with package_ and mainPart_ empty, and
    // RequireMainPart is not checked.
    if (sig[0] != 0x50 || sig[1] != 0x4B || sig[2] != 0x03 || sig[3] != 0x04) return;
  }
  package_ = std::make_unique<TPackageReader>(stream, options.CheckCancel);
  // Transitional is tried first; only when it is absent is strict tried, and only strict switches
  // the namespace table.
  mainPart_ = package_->FindPackageTarget(kOfficeDocumentRelTransitional);
  if (!mainPart_.empty()) {
    strict_ = false;
  } else {
    mainPart_ = package_->FindPackageTarget(kOfficeDocumentRelStrict);
    if (!mainPart_.empty()) {
      strict_ = true;
      namespaces_ = &TOpenXmlNamespaces::Strict();
    }
  }
  if (options.RequireMainPart && mainPart_.empty()) {
    // The package is released before raising XlsErr 4.
    package_.reset();
    RaiseXlsAdapterError(4);
  }
}

TOpenXmlReader::~TOpenXmlReader() { ClosePart(); }

void TOpenXmlReader::RaiseInvalid() { RaiseXlsAdapterError(4); }

// xml_ is released before part_, whose stream it was built on; branches are cleared so none
// carries into the next part.
void TOpenXmlReader::ClosePart() {
  xml_.reset();
  part_.reset();
  currentPartName_.clear();
  partEnded_ = false;
  branchNamespaces_.clear();
}

// A missing part raises XlsErr 88 with file and part names when required, else leaves xml_ null,
// which NextTag and AtEnd treat as an empty part.
void TOpenXmlReader::OpenPart(const std::u16string& partName, bool required) {
  ClosePart();
  part_ = package_->GetPart(partName);
  if (!part_) {
    if (required) RaiseXlsAdapterError(88, {fileName_, partName});
    return;
  }
  currentPartName_ = partName;
  partNamespace_ = (*namespaces_)[TOpenXmlNamespaces::SpreadsheetMain];
  xml_ = std::make_unique<TXmlReader>(part_->Stream());
  xml_->SetTokenLimit(tokenLimit_);
}

// Both flags come from the main part's content type; the macro-enabled template sets both.
void TOpenXmlReader::OpenWorkbookPart(bool& macroEnabled, bool& isTemplate) {
  OpenPart(mainPart_, true);
  const std::u16string& type = part_->ContentType();
  macroEnabled = type == kMacroEnabledMain || type == kMacroEnabledTemplate;
  isTemplate = type == kTemplateMain || type == kMacroEnabledTemplate;
}

bool TOpenXmlReader::OpenRelatedPart(std::u16string_view relationshipType) {
  ClosePart();
  std::vector<TRelationship> found = package_->GetRelationshipsByType(mainPart_, relationshipType);
  if (found.empty()) return false;
  // Only the first relationship of the type is used, resolved relative to the main part.
  std::u16string name = ResolvePartTarget(mainPart_, found.front().Target);
  OpenPart(name, false);
  return xml_ != nullptr;
}

void TOpenXmlReader::OpenPartByRelId(std::u16string_view relationshipId) {
  ClosePart();
  const TRelationship& r = package_->GetRelationship(mainPart_, relationshipId);
  OpenPart(ResolvePartTarget(mainPart_, r.Target), true);
}

bool TOpenXmlReader::OpenPartRelatedToCurrent(std::u16string_view relationshipType) {
  if (currentPartName_.empty()) return false;
  // Copied because ClosePart clears currentPartName_; the relationships are also fetched before
  // closing.
  const std::u16string source = currentPartName_;
  std::vector<TRelationship> found = package_->GetRelationshipsByType(source, relationshipType);
  ClosePart();
  if (found.empty()) return false;
  OpenPart(ResolvePartTarget(source, found.front().Target), false);
  return xml_ != nullptr;
}

// Matches on local name and the markup-compatibility namespace, so any prefix bound to that
// namespace counts.
bool TOpenXmlReader::IsMarkupName(std::u16string_view local) {
  return xml_->LocalName() == local && xml_->ElementNamespace() == kMarkupCompatibilityNamespace;
}

// Drops the innermost branch and reads on with the underlying reader to the AlternateContent end
// tag, passing any remaining Choice or Fallback; a part ending first raises.
void TOpenXmlReader::EndBranch() {
  branchNamespaces_.pop_back();
  while (!(xml_->IsEndElement() && xml_->LocalName() == u"AlternateContent")) {
    if (!xml_->NextTag()) RaiseInvalid();
  }
}

bool TOpenXmlReader::NextTag() {
  if (!xml_) return false;
  // A loop, not recursion: how deeply the document nests alternate content
  // never reaches the call stack.
  for (;;) {
    if (!xml_->NextTag()) {
      partEnded_ = true;
      return false;
    }
    // An end tag of Choice, Fallback or AlternateContent while a branch is open closes that branch
    // and is never shown to the caller.
    if (xml_->IsEndElement()) {
      if (!branchNamespaces_.empty() &&
          (IsMarkupName(u"Fallback") || IsMarkupName(u"Choice") || IsMarkupName(u"AlternateContent"))) {
        EndBranch();
        continue;
      }
      return true;
    }
    const std::u16string& local = xml_->LocalName();
    // AlternateContent is recognised here by local name alone; every other start tag goes to the
    // caller.
    if (local.size() != 16 || local != u"AlternateContent") return true;
    if (static_cast<int>(branchNamespaces_.size()) > kMaxTakenBranches) RaiseInvalid();
    // An empty AlternateContent has no branches and is passed over.
    if (xml_->IsEmptyElement()) continue;
    const std::u16string container = xml_->QualifiedName();
    if (!xml_->NextTag()) {
      partEnded_ = true;
      return false;
    }
    bool taken = false;
    while (!taken) {
      if (xml_->IsEndElement()) {
        // No branch was taken: the whole alternate content is passed.
        if (xml_->QualifiedName() != container) RaiseInvalid();
        break;
      }
      // Each Choice or Fallback is considered in document order; any child not taken is skipped
      // whole with SkipElement.
      if (IsMarkupName(u"Choice")) {
        const std::u16string required = xml_->GetAttribute(u"Requires");
        bool understood = true;
        size_t i = 0;
        // Every whitespace-separated prefix must resolve to an understood namespace; one unknown
        // prefix makes the Choice skipped, while an empty Requires leaves it understood.
        while (i < required.size()) {
          while (i < required.size() && IsSpaceChar(required[i])) ++i;
          size_t j = i;
          while (j < required.size() && !IsSpaceChar(required[j])) ++j;
          if (j > i && !IsUnderstoodNamespace(xml_->AttributeNamespace(std::u16string_view(required).substr(i, j - i)),
                                              format_))
            understood = false;
          i = j;
        }
        if (understood) {
          // The first prefix names the branch (only writing back reads it).
          size_t b = 0;
          while (b < required.size() && IsSpaceChar(required[b])) ++b;
          size_t e = b;
          while (e < required.size() && !IsSpaceChar(required[e])) ++e;
          branchNamespaces_.push_back(xml_->AttributeNamespace(std::u16string_view(required).substr(b, e - b)));
          taken = true;
          break;
        }
      } else if (IsMarkupName(u"Fallback")) {
        // Fallback records an empty namespace so that its end tag still pops one entry.
        branchNamespaces_.emplace_back();
        taken = true;
        break;
      }
      if (!xml_->SkipElement()) {
        partEnded_ = true;
        return false;
      }
    }
    // Either way the tag after the taken branch's start (or after the whole
    // alternate content) is what the caller sees.
  }
}

// Elements in the part's namespace are named by local name; others get their namespace URI and a
// colon in front.
std::u16string TOpenXmlReader::RecordName() {
  const std::u16string& ns = xml_->ElementNamespace();
  if (ns == partNamespace_) return xml_->LocalName();
  return ns + u":" + xml_->LocalName();
}

// Foreign elements get a shared empty string, so callers switching on the name never match them.
const std::u16string& TOpenXmlReader::OwnName() {
  static const std::u16string empty;
  return xml_->ElementNamespace() == partNamespace_ ? xml_->LocalName() : empty;
}

bool TOpenXmlReader::AtEndOf(const std::u16string& qualifiedName) { return AtEnd(qualifiedName, false); }

bool TOpenXmlReader::AtEndOfPopFormat(const std::u16string& qualifiedName) { return AtEnd(qualifiedName, true); }

// A branch end tag here is consumed first so the caller judges the real end tag after it; a
// different end tag raises, and on a match the format is popped if asked and the reader moves past
// it.
bool TOpenXmlReader::AtEnd(const std::u16string& qualifiedName, bool popFormat) {
  if (!xml_) return true;
  // A part that ended inside the element is cut short.
  if (partEnded_) RaiseInvalid();
  if (xml_->IsEndElement() && !branchNamespaces_.empty() &&
      (IsMarkupName(u"Fallback") || IsMarkupName(u"Choice") || IsMarkupName(u"AlternateContent"))) {
    EndBranch();
    if (!NextTag()) RaiseInvalid();
  }
  if (!xml_->IsEndElement()) return false;
  if (xml_->QualifiedName() != qualifiedName) RaiseInvalid();
  if (popFormat) PopFormat();
  (void)NextTag();
  return true;
}

// The previous generation is saved so PopFormat, called by AtEndOfPopFormat at the element's end,
// can restore it.
void TOpenXmlReader::PushFormat(TUnderstoodFormat format) {
  formatStack_.push_back(format_);
  format_ = format;
}

void TOpenXmlReader::PopFormat() {
  // Popping with an empty stack keeps the current generation.
  if (formatStack_.empty()) return;
  format_ = formatStack_.back();
  formatStack_.pop_back();
}

// Moves to the first child; when there is none the end tag is stepped over too, so both an element
// with no children and a self-closing one leave the reader on the next tag.
void TOpenXmlReader::EnterElement() {
  const std::u16string name = xml_->QualifiedName();
  const bool empty = xml_->IsEmptyElement();
  if (!NextTag()) RaiseInvalid();
  if (!empty && xml_->IsEndElement() && xml_->QualifiedName() == name) {
    if (!NextTag()) RaiseInvalid();
  }
}

// Uses this class's NextTag, so alternate content inside is resolved while passing; ends on the
// tag after the element's end.
void TOpenXmlReader::SkipToEndOf() {
  const std::u16string name = xml_->QualifiedName();
  if (!xml_->IsEmptyElement()) {
    do {
      if (!NextTag()) RaiseInvalid();
    } while (!(xml_->IsEndElement() && xml_->QualifiedName() == name));
  }
  if (!NextTag()) RaiseInvalid();
}

// A failed skip only marks the part as ended; the next AtEnd raises for it.
void TOpenXmlReader::SkipElement() {
  if (!xml_->SkipElement()) partEnded_ = true;
}

std::u16string TOpenXmlReader::ReadValue() {
  std::u16string value;
  ReadValue(value);
  return value;
}

void TOpenXmlReader::ReadValue(std::u16string& out) {
  xml_->ReadValue(out);
  // LastMoveFound false means reading the value ran to the end of the part.
  if (!xml_->LastMoveFound()) partEnded_ = true;
}

size_t TOpenXmlReader::ReadValue(std::u16string& out, size_t keep) {
  const size_t units = xml_->ReadValue(out, keep);
  if (!xml_->LastMoveFound()) partEnded_ = true;
  return units;
}

bool TOpenXmlReader::GetAttributeAsBool(std::u16string_view name, bool defaultValue) {
  const std::u16string& text = xml_->GetAttribute(name);
  // Empty text gives defaultValue; other text goes to ParseXmlBoolean.
  return text.empty() ? defaultValue : ParseXmlBoolean(text);
}

int32_t TOpenXmlReader::GetAttributeAsInteger(std::u16string_view name, int32_t defaultValue) {
  return AttributeTextAsInteger(xml_->GetAttribute(name), defaultValue);
}

int32_t TOpenXmlReader::AttributeTextAsInteger(std::u16string_view text, int32_t defaultValue) const {
  if (text.empty()) return defaultValue;
  // In recovery mode unparsable text falls back to defaultValue; otherwise ParseInt32 alone
  // decides the result.
  if (recoveryMode_) {
    int32_t v;
    return TryParseInt32(text, v) ? v : defaultValue;
  }
  return ParseInt32(text);
}

double TOpenXmlReader::GetAttributeAsDouble(std::u16string_view name, double defaultValue) {
  const std::u16string& text = xml_->GetAttribute(name);
  // Empty text gives defaultValue; other text goes to ParseDouble.
  return text.empty() ? defaultValue : ParseDouble(text, 0);
}

int64_t TOpenXmlReader::GetAttributeAsHex(std::u16string_view name, int64_t defaultValue) {
  const std::u16string& text = xml_->GetAttribute(name);
  // Empty text gives defaultValue; other text goes to HexToInt.
  return text.empty() ? defaultValue : HexToInt(text);
}

}  // namespace kestrane
