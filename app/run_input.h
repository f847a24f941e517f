// The checks of a Go action, in their order, with their messages.
#pragma once

#include <string>
#include <vector>

namespace kestrane {

struct TRunInput {
  std::u16string FindText;     // as typed
  bool UseRegex = false;
  std::u16string PathText;     // ";"-separated folders
  bool AnyFileTypeChecked = false;
  std::u16string FileNameText;
  bool OnlyList = false;
};

enum class TRunFocus { None, FindText, FileName };

struct TRunCheck {
  bool Ok = false;
  std::u16string Message;      // the message box text when not Ok
  TRunFocus Focus = TRunFocus::None;
  std::u16string FindText;     // normalised (written back into the box)
  bool FindTextNormalised = false;
  std::u16string FileNameText; // trimmed (written back when reached)
  bool FileNameTrimmed = false;
  std::u16string Mask;
  std::vector<std::u16string> Paths;
};

// Trimmed, with every full-width comma turned into ",".
std::u16string NormalizeSearchText(std::u16string_view text);
TRunCheck CheckRunInput(const TRunInput& input);

}  // namespace kestrane
