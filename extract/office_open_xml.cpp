/*
 * Extracts the text of PowerPoint OOXML packages. TOfficeOpenXmlFile opens the zip and runs
 * LoadContent, mapping failures onto ReadZipException; the PowerPoint subclass calls Open from its
 * constructor. LoadContent picks the slide entries by number and reads each into FTextContent
 * under one shared text cap. Small slides go through a pugixml tree (AppendSlideText,
 * AppendNodeText) and large ones through TSlideTextStream in blocks. ReadPptxText and
 * GetPptxFileText turn the result into text, a message or a hint.
 */
#include "extract/office_open_xml.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "extract/getters.h"
#include "extract/result_messages.h"
#include "extract/slide_text_stream.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// The prefix serves as a cheap substring filter over entry names and as the exact,
// case-insensitive prefix checked in SlideNumber.
constexpr std::string_view kSlidePrefix = "ppt/slides/slide";
// A slide part above this is streamed, never parsed into a tree.
constexpr uint64_t kSlideTreeMaxBytes = uint64_t{4} << 20;
// The block size used when a large slide is streamed.
constexpr size_t kSlideBlockBytes = size_t{1} << 20;

// The slide number of a name "ppt/slides/slideN.xml" (ASCII case ignored,
// N written without leading zeros), else 0.
uint32_t SlideNumber(std::string_view name) {
  // For example, "ppt/slides/slide12.xml" gives 12 and "PPT/Slides/Slide3.XML" gives 3.
  // "slide03.xml", "slide0.xml", "slide.xml" and "slide1.xml.rels" all give 0.
  constexpr std::string_view ext = ".xml";
  if (name.size() <= kSlidePrefix.size() + ext.size()) return 0;
  if (!SameAsciiIgnoringCase(name.substr(0, kSlidePrefix.size()), kSlidePrefix)) return 0;
  if (!SameAsciiIgnoringCase(name.substr(name.size() - ext.size()), ext)) return 0;
  const std::string_view digits =
      name.substr(kSlidePrefix.size(), name.size() - kSlidePrefix.size() - ext.size());
  // The size check above guarantees at least one digit, and the nine-digit limit keeps n below the
  // uint32 range.
  if (digits.size() > 9 || digits[0] == '0') return 0;
  uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n;
}

// Text, comment and other non-element nodes count as Other.
SlideElement KindOf(pugi::xml_node node) {
  return node.type() == pugi::node_element ? SlideElementOf(node.name()) : SlideElement::Other;
}

std::u16string DamagedText(const std::u16string& fileName) { return fileName + u" 文件损坏或被加密。"; }

}  // namespace

TOfficeOpenXmlFile::TOfficeOpenXmlFile(std::u16string fileName, const CancelToken& cancel)
    : FFileName(std::move(fileName)), FCancel(cancel) {}

// A ReadZipException, which includes cap hits from ReadSlide, passes through unchanged. An open
// failure or an unparseable slide is reported as a damaged file, and other exception types
// propagate.
void TOfficeOpenXmlFile::Open() {
  // A cap hit keeps its own reason; every other failure reads as damaged.
  try {
    if (!FZip.OpenFile(FFileName, FCancel)) throw OOXmlException(FZip.LastErrorText());
    LoadContent();
  } catch (const ReadZipException&) {
    throw;
  } catch (const OOXmlException&) {
    throw ReadZipException(DamagedText(FFileName));
  } catch (const std::bad_alloc&) {
    throw ReadZipException(std::u16string(kBeyondLimitReason));
  }
}

TPowerPointOOXmlFile::TPowerPointOOXmlFile(std::u16string fileName, const CancelToken& cancel)
    : TOfficeOpenXmlFile(std::move(fileName), cancel) {
  Open();
}

// A plain, case-sensitive substring search over the text of every slide read.
bool TPowerPointOOXmlFile::FindText(std::u16string_view text) const {
  return FTextContent.find(text) != std::u16string::npos;
}

void TPowerPointOOXmlFile::LoadContent() {
  // Every slide part present, in number order: a gap in the numbering does
  // not hide the slides after it. A repeated number reads its first entry.
  std::vector<std::pair<uint32_t, size_t>> slides;
  for (size_t i = 0; i < FZip.EntryCount(); ++i) {
    const std::string& name = FZip.EntryName(i);
    if (name.find(kSlidePrefix) == std::string::npos) continue;
    if (const uint32_t n = SlideNumber(name)) slides.emplace_back(n, i);
  }
  // stable_sort keeps entry order among equal numbers, so the first entry wins at the skip below.
  // For example, entries slide2, slide10 and a second slide2 read as 2 and then 10.
  std::stable_sort(slides.begin(), slides.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  uint32_t last = 0;
  TTextCap cap = TTextCap::ForFile(FFileName);
  for (const auto& [number, index] : slides) {
    if (number == last) continue;
    last = number;
    // Cancelling between slides leaves partial text, which GetPptxFileText then discards.
    if (FCancel.IsCancelled()) return;
    ReadSlide(index, cap);
  }
}

void TPowerPointOOXmlFile::ReadSlide(size_t index, TTextCap& cap) {
  // A BeyondLimit error keeps the cap reason through Open; any other error is reported there as a
  // damaged file.
  auto failRead = [&](ZipError error, const std::u16string& text) {
    if (error == ZipError::BeyondLimit) throw ReadZipException(std::u16string(kBeyondLimitReason));
    throw OOXmlException(text);
  };
  // The declared size decides the path, before any byte is read.
  if (FZip.DeclaredSize(index) > kSlideTreeMaxBytes) {
    // Too large for a tree: read in blocks and scanned as it comes.
    TZipEntryReader reader;
    if (!FZip.OpenEntry(index, reader)) failRead(FZip.LastError(), FZip.LastErrorText());
    TSlideTextStream stream(FTextContent, cap);
    std::string block(kSlideBlockBytes, '\0');
    for (;;) {
      const int64_t n = reader.Read(block.data(), block.size());
      if (n < 0) failRead(reader.LastError(), reader.LastErrorText());
      // Feed and Finish return true to go on. False means either the cap was hit or the XML is
      // bad, and BeyondLimit tells these two apart.
      if (n == 0 ? stream.Finish() : stream.Feed(std::string_view(block.data(), static_cast<size_t>(n)))) {
        if (n == 0) return;
        if (FCancel.IsCancelled()) return;
        continue;
      }
      if (stream.BeyondLimit()) throw ReadZipException(std::u16string(kBeyondLimitReason));
      throw OOXmlException(u"slide is not XML");
    }
  }
  // On the tree path the cap is checked only after the whole slide has been appended.
  std::string bytes;
  if (!FZip.Read(index, bytes)) failRead(FZip.LastError(), FZip.LastErrorText());
  if (!AppendSlideText(bytes, FTextContent)) throw OOXmlException(u"slide is not XML");
  if (!cap.Allows(FTextContent.size())) throw ReadZipException(std::u16string(kBeyondLimitReason));
}

// Text appends its value and Break appends a line end; their children are never visited. A
// paragraph gets its line end when the walk climbs out of it, or at once if it has no children. So
// <p><r><t>Hi</t></r></p><p/> gives "Hi", CRLF, CRLF.
void AppendNodeText(pugi::xml_node root, std::u16string& out) {
  // Iterative pre-order walk: the depth of a slide's tree is the document's.
  pugi::xml_node node = root.first_child();
  while (node) {
    const SlideElement kind = KindOf(node);
    if (kind == SlideElement::Text) {
      const char* value = node.text().get();
      if (*value) out += Utf8ToU16(value);
    } else if (kind == SlideElement::Break) {
      out += u"\r\n";
    } else if (node.first_child()) {
      node = node.first_child();
      continue;
    } else if (kind == SlideElement::Paragraph) {
      out += u"\r\n";
    }
    for (;;) {
      if (const pugi::xml_node next = node.next_sibling()) {
        node = next;
        break;
      }
      node = node.parent();
      // Stopping at root keeps the walk inside its subtree, and root itself adds nothing.
      if (!node || node == root) return;
      if (KindOf(node) == SlideElement::Paragraph) out += u"\r\n";
    }
  }
}

// The parse works inside xml's own buffer, which is why xml is passed as non-const.
bool AppendSlideText(std::string& xml, std::u16string& out) {
  pugi::xml_document doc;
  // Whitespace-only runs (" " between words) are text, so they are kept.
  const auto result =
      doc.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!result) return false;
  const pugi::xml_node root = doc.document_element();
  if (!root) return false;
  AppendNodeText(root, out);
  return true;
}

// The constructor opens the file and loads every slide, so all failures arrive here as exceptions.
// A missing file leaves both outputs empty, which leads to the hint.
void ReadPptxText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                  const CancelToken& cancel) {
  text.clear();
  message.clear();
  if (!FileExists(fileName)) return;
  try {
    const IFilePtr file = std::make_shared<TPowerPointOOXmlFile>(fileName, cancel);
    text = file->GetTextContent();
  } catch (const ReadZipException& e) {
    text.clear();
    message = msg::PptxFailure(e.Text, fileName);
  } catch (const std::bad_alloc&) {
    text.clear();
    message = msg::PptxFailure(kBeyondLimitReason, fileName);
  }
}

TextStatus GetPptxFileText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                           const CancelToken& cancel) {
  ReadPptxText(fileName, text, message, cancel);
  if (cancel.IsCancelled()) {
    text.clear();
    message.clear();
    return TextStatus::Cancelled;
  }
  if (text.empty() && message.empty()) message = msg::PptxHint(fileName);
  return TextStatus::Done;
}

}  // namespace kestrane
