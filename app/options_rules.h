// What the options window decides, apart from its widgets: the type and
// folder lists, the thread-count range, the rules of "确定", and the
// file-manager context-menu entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

class TConfigManager;
class TFileCache;

inline constexpr std::u16string_view kThreadCountRangeMessage = u"设置超出范围（0——64）";
inline constexpr std::u16string_view kContextMenuAdded = u"添加到右键菜单成功。";
inline constexpr std::u16string_view kContextMenuAddFailed = u"添加到右键菜单失败，试试用管理员权限运行本程序。\r\n";
inline constexpr std::u16string_view kContextMenuRemoved = u"解除成功。";
inline constexpr std::u16string_view kContextMenuRemoveFailed = u"解除失败，试试用管理员权限运行本程序。\r\n";
inline constexpr std::u16string_view kContextMenuCaption = u"用“Kestrane”搜索";

// Same strings equally often, ASCII letter case ignored, order not.
bool SameStringMultiset(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b);

// The answer of "添加类型": split at commas, spaces and control characters
// (double quotes group), "." put in front where missing, empty items dropped.
std::vector<std::u16string> ParseTypeAnswer(std::u16string_view answer);
// Appends each type not yet listed (ignoring case); true when any was added.
bool AddTypes(std::vector<std::u16string>& list, const std::vector<std::u16string>& types);
void AddMainTypes(std::vector<std::u16string>& list);

// Appended unless an equal entry (exact comparison) is listed.
bool AddExcludedFolder(std::vector<std::u16string>& list, const std::u16string& path);
// The system folders: /proc /sys /dev /run /boot /usr /var /snap
// /lost+found and $XDG_CACHE_HOME (else ~/.cache).
std::vector<std::u16string> SystemFolders();
// Trash folders that exist: ~/.local/share/Trash, and each drive's
// .Trash-<uid> and .Trash.
std::vector<std::u16string> TrashFolders(const std::vector<std::u16string>& drives);

// The box's value truncated; false outside 0..64.
bool ThreadCountInRange(double value, int& count);

// "确定": the hidden-file option, the excluded folders and, when the set of
// types changed, the types; a changed set also discards the cache (its file
// deleted). An empty type list stores the 12 built-in types. False with the
// file error when the cache file could not be deleted (the settings are
// stored all the same).
bool ApplyOptions(TConfigManager& config, bool noHiddenFiles, const std::vector<std::u16string>& excluded,
                  std::vector<std::u16string>& types, TFileCache* cache, std::u16string& error);

// The context-menu entry as per-user file-manager service menus under home:
// .local/share/kio/servicemenus/Kestrane.desktop and, for Nautilus-actions,
// Caja and Nemo, .local/share/file-manager/actions/Kestrane.desktop (folders)
// and Kestrane-Background.desktop (the folder shown). Existing files are
// replaced. message: one of the texts above, with the error's text on failure.
bool InstallContextMenu(const std::u16string& home, const std::u16string& program, std::u16string& message);
bool RemoveContextMenu(const std::u16string& home, std::u16string& message);
// The files InstallContextMenu writes, in order.
std::vector<std::u16string> ContextMenuFiles(const std::u16string& home);

}  // namespace kestrane
