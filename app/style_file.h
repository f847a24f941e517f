// Colour schemes: a .style file is a Qt style sheet plus a [memo] block that
// sets the text view's colours and background, which it paints itself.
//
//   QWidget { background: #202124; color: #e8eaed; }   <- style sheet
//   [memo]
//   foreground = #e8eaed          text colour (#RGB, #RRGGBB or #AARRGGBB)
//   current-match = #ffe680       the preview's current match is filled with it
//   background = #202124          a colour, or
//   background-image = paper.png  an image beside the style file, drawn in
//   image-rect = 0 0 48 48        nine slices: its source rectangle (x y w h,
//   image-insets = 8 8 8 8        default the whole image) and the corner
//                                 insets (left top right bottom)
//   [sheet]                       back to the style sheet
//
// Lines starting with '#' or ';' inside [memo] are comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

inline constexpr const char16_t* kStyleFolderName = u"styles";
inline constexpr const char16_t* kDefaultStyleName = u"默认.style";
// Style files are small; a larger one is refused rather than read.
inline constexpr uint64_t kStyleFileCap = 1u << 20;
// Insets and source rectangles beyond this are taken as damage.
inline constexpr int kStyleMaxExtent = 16384;

enum class TMemoBackKind { None, Color, Image };

struct TMemoStyle {
  bool Present = false;  // the file has a [memo] block
  // Empty when "foreground" is missing or not a colour.
  std::optional<uint32_t> Foreground;
  std::optional<uint32_t> CurrentMatch;  // none: drawn as any selection
  TMemoBackKind BackKind = TMemoBackKind::None;
  uint32_t BackColor = 0xFFFFFFFF;  // AARRGGBB
  std::u16string BackImage;         // full path
  bool HasImageRect = false;
  int ImageX = 0, ImageY = 0, ImageW = 0, ImageH = 0;
  int InsetLeft = 0, InsetTop = 0, InsetRight = 0, InsetBottom = 0;
};

struct TStyleFile {
  std::u16string FileName;  // full path; empty for parsed text
  std::u16string Sheet;     // the Qt style sheet
  TMemoStyle Memo;
  // Lines of the [memo] block that were not understood (1-based line, text).
  std::vector<std::pair<int, std::u16string>> Problems;
};

// #RGB, #RRGGBB or #AARRGGBB (case-insensitive) → AARRGGBB.
std::optional<uint32_t> ParseStyleColor(std::u16string_view text);

// baseDir: the folder a relative image name is taken from (no trailing '/').
TStyleFile ParseStyleText(std::u16string_view text, std::u16string_view baseDir);

// Reads and parses a style file; false with a message when it cannot be read.
[[nodiscard]] bool LoadStyleFile(std::u16string_view path, TStyleFile& style, std::u16string& message);

struct TStyleEntry {
  std::u16string Name;      // file name with extension
  std::u16string FullPath;
};

// Every *.style file directly in the folders, by name; a name found in an
// earlier folder hides the same name in later ones.
std::vector<TStyleEntry> ListStyleFiles(const std::vector<std::u16string>& dirs);

// The full path of a style name in the folders, or empty.
std::u16string FindStyleFile(const std::vector<std::u16string>& dirs, std::u16string_view name);

}  // namespace kestrane
