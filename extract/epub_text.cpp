/*
 * Extracts the text of an EPUB package: it checks the mimetype entry, follows
 * META-INF/container.xml to the OPF, walks the OPF's spine through its manifest to list the XHTML
 * chapters, and streams each chapter through the HTML converter. TEpubParser holds the opened zip,
 * the cancel token, a text cap for the file and FTextUnits, the running size of the chapters
 * stored. Parse must run before GetContent or TakeContent, and it resets the chapters and the
 * count first. GetEpubFileText wraps the parser: it turns EpubException and allocation failure
 * into a message, clears everything on cancellation, and gives a hint when nothing was extracted.
 */
#include "extract/epub_text.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include <pugixml.hpp>

#include "extract/getters.h"
#include "extract/html_text.h"
#include "extract/result_messages.h"
#include "platform/file_facts.h"
#include "platform/keyed_hash.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// Every chapter gets this fixed title, because no title is read from the chapter markup.
constexpr std::u16string_view kChapterTitle = u"未知章节";
// ParseChapter reads this much per step, and four blocks of it are the slack added to the content
// reserve.
constexpr size_t kChapterBlockBytes = size_t{1} << 20;
// container.xml and the OPF are parsed whole into a tree, so an entry whose declared size is above
// 16 MiB is refused before it is read.
constexpr uint64_t kMaxTreePartBytes = uint64_t{16} << 20;

// Returns -1 for a non-hex character, so PercentDecode can use one call both to test a digit and
// to get its value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each "%" followed by two hex digits becomes one raw byte, with no UTF-8 check on the result, so
// "a%20b" gives "a b". A "%zz" or a trailing "%4" is copied literally.
std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Decoding happens before the split, so "%2F" acts as a separator. For example, folder
// "OEBPS/text" and href "../img/a%20b.xhtml#p" give "OEBPS/img/a b.xhtml". A ".." above the top is
// dropped, and the result has no leading slash.
std::string ResolveEpubHref(std::string_view folder, std::string_view href, bool decodeEscapes) {
  if (const size_t hash = href.find('#'); hash != href.npos) href = href.substr(0, hash);
  std::string path;
  const bool rooted = !href.empty() && (href[0] == '/' || href[0] == '\\');
  if (!rooted && !folder.empty()) {
    path.append(folder);
    path += '/';
  }
  path.append(decodeEscapes ? PercentDecode(href) : std::string(href));
  for (char& c : path)
    if (c == '\\') c = '/';
  std::vector<std::string_view> segments;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    rest = slash == rest.npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (const auto& seg : segments) {
    if (!out.empty()) out += '/';
    out.append(seg);
  }
  return out;
}

// If the archive fails to open, FZip stays null, so CheckMimeType returns false and Parse ends
// without throwing.
TEpubParser::TEpubParser(std::u16string path, const CancelToken& cancel)
    : FEpUBPath(std::move(path)), FCancel(cancel), FCap(TTextCap::ForFile(FEpUBPath)) {
  auto zip = std::make_unique<TZipArchive>();
  if (zip->OpenFile(FEpUBPath, FCancel)) FZip = std::move(zip);
}

// Needs FZip to be set, and uses the archive's last error text as the reason.
void TEpubParser::FailRead() { throw EpubException(FZip->LastErrorText()); }

// The check is an exact byte comparison, so content with a trailing newline fails it. A missing
// entry throws, but an unopened archive only returns false.
bool TEpubParser::CheckMimeType() {
  if (!FZip) return false;
  const size_t index = FZip->Find("mimetype");
  if (index == TZipArchive::npos) throw EpubException(u"EPUB 文件损坏,缺少 mimetype 文件");
  std::string bytes;
  if (!FZip->Read(index, bytes)) FailRead();
  return bytes == "application/epub+zip";
}

// When the read fails with BeyondLimit, the zip's own reason is kept; any other read or parse
// failure is reported as a missing container. The returned path comes from the first rootfile and
// is empty if any step is missing.
std::string TEpubParser::GetOpfPath() {
  std::string bytes;
  if (const size_t at = FZip->Find("META-INF/container.xml");
      at != TZipArchive::npos && FZip->DeclaredSize(at) > kMaxTreePartBytes) {
    throw EpubException(std::u16string(kBeyondLimitReason));
  }
  if (!FZip->Read(std::string_view("META-INF/container.xml"), bytes)) {
    if (FZip->LastError() == ZipError::BeyondLimit) FailRead();
    throw EpubException(u"EPUB 文件损坏：缺少 META-INF/container.xml。");
  }
  pugi::xml_document doc;
  if (!doc.load_buffer_inplace(bytes.data(), bytes.size())) {
    throw EpubException(u"EPUB 文件损坏：缺少 META-INF/container.xml。");
  }
  return doc.document_element().child("rootfiles").child("rootfile").attribute("full-path").value();
}

// Each pair holds the decoded path and the raw path of a chapter, in spine order. Unknown idrefs
// and items that are not XHTML are skipped. A chapter listed twice in the spine is read twice.
bool TEpubParser::ParseOpf(std::vector<std::pair<std::string, std::string>>& names) {
  names.clear();
  const std::string opf = GetOpfPath();
  if (opf.empty()) throw EpubException(u"找不到content.opf文件");
  const size_t sep = opf.find_last_of("/\\");
  const std::string folder = sep == opf.npos ? std::string() : opf.substr(0, sep);

  // The package document is read into a tree: one beyond a few megabytes
  // (a spine naming chapters millions of times) is refused.
  if (const size_t at = FZip->Find(opf); at != TZipArchive::npos && FZip->DeclaredSize(at) > kMaxTreePartBytes) {
    throw EpubException(std::u16string(kBeyondLimitReason));
  }
  std::string bytes;
  if (!FZip->Read(std::string_view(opf), bytes)) FailRead();
  pugi::xml_document doc;
  // An OPF that cannot be parsed returns false instead of throwing, so GetEpubFileText shows the
  // hint rather than a failure message.
  if (!doc.load_buffer_inplace(bytes.data(), bytes.size())) return false;
  const pugi::xml_node root = doc.document_element();
  if (!root) return false;
  const pugi::xml_node manifest = root.child("manifest");
  const pugi::xml_node spine = root.child("spine");
  if (!manifest || !spine) return false;

  // The keys point into the buffer of bytes, which stays alive for the whole loop. For a duplicate
  // id, emplace keeps the first item.
  std::unordered_map<std::string_view, pugi::xml_node, TKeyedBytesHash> items;
  for (const pugi::xml_node item : manifest.children("item")) {
    items.emplace(item.attribute("id").value(), item);
  }
  for (const pugi::xml_node itemref : spine.children("itemref")) {
    const std::string_view idref = itemref.attribute("idref").value();
    if (idref.empty()) continue;
    const auto found = items.find(idref);
    if (found == items.end()) continue;
    const pugi::xml_node item = found->second;
    const std::string_view href = item.attribute("href").value();
    if (std::string_view(item.attribute("media-type").value()) != "application/xhtml+xml" || href.empty()) continue;
    names.emplace_back(ResolveEpubHref(folder, href, true), ResolveEpubHref(folder, href, false));
  }
  return true;
}

void TEpubParser::ParseChapter(const std::string& name, const std::string& rawName) {
  // A literal "%" in a stored name is tried when the decoded name is absent.
  size_t index = FZip->Find(name);
  if (index == TZipArchive::npos) index = FZip->Find(rawName);
  if (index == TZipArchive::npos) {
    throw EpubException(std::u16string(ZipErrorText(ZipError::NoEntry)) + Utf8ToU16(name));
  }
  // Read in blocks and converted as it comes: a chapter of hundreds of
  // megabytes is never held whole, and the text cap fires while it grows.
  TZipEntryReader reader;
  // An archive error when opening the entry is raised through FailRead.
  if (!FZip->OpenEntry(index, reader)) FailRead();
  TEpubChapter chapter;
  chapter.Title = std::u16string(kChapterTitle);
  // The text is never longer than the markup: reserved once (with room for
  // the block that passes the cap), never copied while it grows; only the
  // pages written are ever touched.
  chapter.Content.reserve(static_cast<size_t>(
      std::min<uint64_t>(FZip->DeclaredSize(index), FCap.Limit() + 4 * kChapterBlockBytes)));
  std::string window;
  std::string block(kChapterBlockBytes, '\0');
  std::u16string units;
  bool inTag = false;
  bool started = false;
  for (;;) {
    const int64_t n = reader.Read(block.data(), block.size());
    if (n < 0) throw EpubException(reader.LastErrorText());
    window.append(block.data(), static_cast<size_t>(n));
    // The BOM is stripped only once. The code waits for three bytes or the end of the entry, so a
    // BOM split across two reads is still removed.
    if (!started && (window.size() >= 3 || n == 0)) {
      if (std::string_view(window).substr(0, 3) == "\xEF\xBB\xBF") window.erase(0, 3);
      started = true;
    }
    // At the end of the entry everything is converted. Otherwise a cut of 0 leaves the whole
    // window to be joined with the next block.
    const size_t cut = n == 0 ? window.size() : HtmlCutPoint(window);
    // A bad_alloc is rethrown unchanged, so GetEpubFileText reports it as the cap reason. Other
    // standard exceptions become an EpubException.
    try {
      units = Utf8ToU16(std::string_view(window).substr(0, cut));
      AppendHtmlText(units, chapter.Content, inTag);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      throw EpubException(u"解析章节失败：" + Utf8ToU16(e.what()));
    }
    window.erase(0, cut);
    // The cap is checked against the total: the earlier chapters plus this chapter's title and
    // content so far.
    if (!FCap.Allows(FTextUnits + chapter.Title.size() + chapter.Content.size())) {
      throw EpubException(std::u16string(kBeyondLimitReason));
    }
    if (n == 0) break;
    // On cancellation the partly read chapter is dropped, and the count is left unchanged.
    if (FCancel.IsCancelled()) return;
  }
  // This keeps FTextUnits equal to the sum of the stored titles and contents, which TakeContent
  // relies on for its reserve.
  FTextUnits += chapter.Title.size() + chapter.Content.size();
  FChapters.push_back(std::move(chapter));
}

// Returns false on a wrong mimetype, an unreadable OPF, cancellation, or when no chapter was
// stored.
bool TEpubParser::Parse() {
  FChapters.clear();
  FTextUnits = 0;
  if (!CheckMimeType()) return false;
  std::vector<std::pair<std::string, std::string>> names;
  if (!ParseOpf(names)) return false;
  for (const auto& [name, rawName] : names) {
    if (FCancel.IsCancelled()) return false;
    ParseChapter(name, rawName);
  }
  return !FChapters.empty();
}

// Each chapter's title is followed directly by its content, with no separator, and the chapters
// are kept.
std::u16string TEpubParser::GetContent() const {
  std::u16string content;
  for (const auto& chapter : FChapters) content.append(chapter.Title).append(chapter.Content);
  return content;
}

std::u16string TEpubParser::TakeContent() {
  // Each chapter is freed once copied, so the text is held about twice at most.
  std::u16string content;
  // FTextUnits is exactly the length of the result, so the string never grows past this reserve.
  content.reserve(FTextUnits);
  for (auto& chapter : FChapters) {
    content.append(chapter.Title).append(chapter.Content);
    // The swap releases the buffer itself, which clear alone need not do.
    std::u16string().swap(chapter.Content);
  }
  FChapters.clear();
  FTextUnits = 0;
  return content;
}

// A missing file, a parse that yields nothing, and a failure all return Done. Only cancellation
// returns Cancelled, and it empties both outputs even after a failure.
TextStatus GetEpubFileText(const std::u16string& fileName, std::u16string& text, std::u16string& message,
                           const CancelToken& cancel) {
  text.clear();
  message.clear();
  if (FileExists(fileName)) {
    try {
      TEpubParser parser(fileName, cancel);
      if (parser.Parse()) text = parser.TakeContent();
    } catch (const EpubException& e) {
      text.clear();
      message = msg::EpubFailure(e.Text, fileName);
    } catch (const std::bad_alloc&) {
      text.clear();
      message = msg::EpubFailure(kBeyondLimitReason, fileName);
    }
  }
  if (cancel.IsCancelled()) {
    text.clear();
    message.clear();
    return TextStatus::Cancelled;
  }
  if (text.empty() && message.empty()) message = msg::EpubHint(fileName);
  return TextStatus::Done;
}

}  // namespace kestrane
