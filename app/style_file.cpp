/*
 * Parses colour-scheme text into a style sheet plus a memo block of colours, background and
 * nine-slice image settings, and finds and loads such files in a list of folders. ParseStyleText
 * splits the text into lines, copying everything outside [memo] to the sheet and reading key =
 * value lines inside it, with ParseStyleColor and ParseInts checking the values. LoadStyleFile
 * reads the bytes and parses them against the file's own folder. ListStyleFiles and FindStyleFile
 * search the folders in order, so an earlier folder takes precedence.
 */
#include "app/style_file.h"

#include <algorithm>

#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

// Whole numbers separated by blanks or commas, each 0..kStyleMaxExtent.
bool ParseInts(std::u16string_view text, int* out, size_t count) {
  // n counts the numbers stored: one number too many fails at once, too few fail at the end, so "0
  // 0 48" is rejected when four are wanted.
  size_t n = 0, i = 0;
  while (true) {
    while (i < text.size() && (IsBlank(text[i]) || text[i] == u',')) ++i;
    if (i == text.size()) break;
    if (text[i] < u'0' || text[i] > u'9' || n == count) return false;
    long value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      value = value * 10 + (text[i] - u'0');
      if (value > kStyleMaxExtent) return false;
      ++i;
    }
    // A digit run must end at a blank, a comma or the end of the text: "12px" fails.
    if (i < text.size() && !IsBlank(text[i]) && text[i] != u',') return false;
    out[n++] = static_cast<int>(value);
  }
  return n == count;
}

bool IsSectionHeader(std::u16string_view line, std::u16string_view name) {
  return line.size() == name.size() + 2 && line.front() == u'[' && line.back() == u']' &&
         SameTextAscii(line.substr(1, name.size()), name);
}

bool IsAbsolute(std::u16string_view path) { return !path.empty() && path.front() == u'/'; }

}  // namespace

std::optional<uint32_t> ParseStyleColor(std::u16string_view text) {
  std::u16string t = Trim(text);
  if (t.size() < 2 || t[0] != u'#') return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    int d = HexDigit(t[i]);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  // The digit count picks the form: six digits get an opaque alpha, eight keep their own, and any
  // other count, such as 4 or 7, is refused.
  switch (t.size() - 1) {
    case 3: {
      // Each single digit is doubled into a byte: "#1a3" gives r=1, g=0xA, b=3 and the result
      // 0xFF11AA33.
      uint32_t r = value >> 8 & 0xF, g = value >> 4 & 0xF, b = value & 0xF;
      return 0xFF000000u | (r * 0x11) << 16 | (g * 0x11) << 8 | b * 0x11;
    }
    case 6:
      return 0xFF000000u | value;
    case 8:
      return value;
    default:
      return std::nullopt;
  }
}

TStyleFile ParseStyleText(std::u16string_view text, std::u16string_view baseDir) {
  TStyleFile style;
  // A leading byte order mark would otherwise keep the first line from matching a section header.
  if (!text.empty() && text.front() == u'\uFEFF') text.remove_prefix(1);
  bool inMemo = false;
  int lineNo = 0;
  std::optional<std::u16string> image;
  std::optional<uint32_t> backColor;
  size_t pos = 0;
  // pos may equal the size, so text ending in a newline yields one more, empty line, which outside
  // [memo] adds a newline to the sheet.
  while (pos <= text.size()) {
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view raw = text.substr(pos, end - pos);
    ++lineNo;
    std::u16string line = Trim(raw);
    if (IsSectionHeader(line, u"memo")) {
      inMemo = true;
      style.Memo.Present = true;
    } else if (IsSectionHeader(line, u"sheet")) {
      inMemo = false;
    } else if (!inMemo) {
      if (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);
      style.Sheet.append(raw);
      style.Sheet.push_back(u'\n');
    } else if (!line.empty() && line[0] != u'#' && line[0] != u';') {
      size_t eq = line.find(u'=');
      bool ok = eq != std::u16string::npos;
      if (ok) {
        std::u16string key = AsciiLowerCase(Trim(std::u16string_view(line).substr(0, eq)));
        std::u16string value = Trim(std::u16string_view(line).substr(eq + 1));
        TMemoStyle& m = style.Memo;
        if (key == u"foreground") {
          // A value that is not a colour still counts: the text turns black.
          m.Foreground = ParseStyleColor(value);
          ok = m.Foreground.has_value();
        } else if (key == u"current-match") {
          m.CurrentMatch = ParseStyleColor(value);
          ok = m.CurrentMatch.has_value();
        } else if (key == u"background") {
          backColor = ParseStyleColor(value);
          ok = backColor.has_value();
        } else if (key == u"background-image") {
          ok = !value.empty();
          if (ok) image = value;
        } else if (key == u"image-rect") {
          int v[4];
          ok = ParseInts(value, v, 4) && v[2] > 0 && v[3] > 0;
          if (ok) {
            m.HasImageRect = true;
            m.ImageX = v[0], m.ImageY = v[1], m.ImageW = v[2], m.ImageH = v[3];
          }
        } else if (key == u"image-insets") {
          int v[4];
          ok = ParseInts(value, v, 4);
          if (ok) m.InsetLeft = v[0], m.InsetTop = v[1], m.InsetRight = v[2], m.InsetBottom = v[3];
        } else {
          ok = false;
        }
      }
      // A line without '=', with an unknown key or with a bad value is kept with its 1-based
      // number and trimmed text. A repeated key is read again and replaces the earlier setting.
      if (!ok) style.Problems.emplace_back(lineNo, line);
    }
    if (end == text.size()) break;
    pos = end + 1;
  }
  // An image wins over a colour when both are given.
  if (image) {
    style.Memo.BackKind = TMemoBackKind::Image;
    // A path starting with '/', or any path when baseDir is empty, is used as given; otherwise the
    // image name is joined to baseDir.
    style.Memo.BackImage = IsAbsolute(*image) || baseDir.empty()
                               ? *image
                               : IncludeTrailingDelimiter(baseDir) + *image;
  } else if (backColor) {
    style.Memo.BackKind = TMemoBackKind::Color;
    style.Memo.BackColor = *backColor;
  }
  return style;
}

bool LoadStyleFile(std::u16string_view path, TStyleFile& style, std::u16string& message) {
  std::string bytes;
  std::string error;
  // Files above kStyleFileCap get their own message, and every other failure gets the cannot-read
  // message; style is left untouched in both cases.
  switch (ReadWholeFile(path, bytes, kStyleFileCap, &error)) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::TooLarge:
      message = u"配色文件过大：" + std::u16string(path);
      return false;
    default:
      message = u"无法读取配色文件：" + std::u16string(path);
      return false;
  }
  style = ParseStyleText(DecodeOwnFile(bytes), ExtractFileDir(path));
  style.FileName = std::u16string(path);
  message.clear();
  return true;
}

std::vector<TStyleEntry> ListStyleFiles(const std::vector<std::u16string>& dirs) {
  std::vector<TStyleEntry> entries;
  for (const auto& dir : dirs) {
    std::vector<TStyleEntry> found;
    ListDirectory(dir, [&](const DirEntry& e) {
      // The length test drops a file named just ".style", which is six characters with no name
      // before the extension.
      if (!e.IsDirectory && SameTextAscii(ExtractFileExt(e.Name), u".style") && e.Name.size() > 6)
        found.push_back({e.Name, IncludeTrailingDelimiter(dir) + e.Name});
      return true;
    });
    std::sort(found.begin(), found.end(),
              [](const TStyleEntry& a, const TStyleEntry& b) { return a.Name < b.Name; });
    // Each folder is sorted on its own. A name already taken from an earlier folder is skipped,
    // and FileExists checks each kept entry's full path.
    for (auto& f : found) {
      bool seen = std::any_of(entries.begin(), entries.end(),
                              [&](const TStyleEntry& e) { return e.Name == f.Name; });
      if (!seen && FileExists(f.FullPath)) entries.push_back(std::move(f));
    }
  }
  return entries;
}

std::u16string FindStyleFile(const std::vector<std::u16string>& dirs, std::u16string_view name) {
  // A name containing '/' is refused, so only a plain file name is looked up; the first folder
  // holding it wins.
  if (name.empty() || name.find(u'/') != std::u16string_view::npos) return {};
  for (const auto& dir : dirs) {
    std::u16string path = IncludeTrailingDelimiter(dir) + std::u16string(name);
    if (FileExists(path)) return path;
  }
  return {};
}

}  // namespace kestrane
