/*
 * Checks the Go action's inputs in a fixed order and stops at the first failure, giving its
 * message and, for the regex and file name errors, the control to focus. The find text is
 * normalised before the only-list exit, so it is written back even when no folders are checked.
 */
#include "app/run_input.h"

#include "app/enumeration.h"
#include "app/matchers.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

std::u16string NormalizeSearchText(std::u16string_view text) {
  std::u16string t = Trim(text);
  for (auto& c : t)
    if (c == u'\uFF0C') c = u',';
  return t;
}

TRunCheck CheckRunInput(const TRunInput& in) {
  TRunCheck r;
  if (Trim(in.FindText).empty()) {
    r.Message = u"没有输入要查找的文本！";
    return r;
  }
  if (in.UseRegex && !IsValidRegex(in.FindText)) {
    r.Message = u"正则表达式输入错误！请检查";
    r.Focus = TRunFocus::FindText;
    return r;
  }
  r.FindText = NormalizeSearchText(in.FindText);
  r.FindTextNormalised = true;
  if (in.OnlyList) {
    r.Ok = true;
    return r;
  }
  if (Trim(in.PathText).empty()) {
    r.Message = u"没有搜索路径！";
    return r;
  }
  if (!in.AnyFileTypeChecked) {
    r.Message = u"没有勾选文件类型！";
    return r;
  }
  // Paths are collected one by one and cleared on any later failure, so a failed check never
  // returns part of the list.
  for (const auto& p : SplitPaths(in.PathText)) {
    if (!DirectoryExists(p)) {
      r.Message = u"目录不存在！\r\n" + p;
      r.Paths.clear();
      return r;
    }
    r.Paths.push_back(p);
  }
  r.FileNameText = Trim(in.FileNameText);
  r.FileNameTrimmed = true;
  if (!BuildFileMask(r.FileNameText, r.Mask)) {
    r.Message = u"文件名中不能包含“ \\:\"<>| ”等字符";
    r.Focus = TRunFocus::FileName;
    r.Paths.clear();
    return r;
  }
  r.Ok = true;
  return r;
}

}  // namespace kestrane
