/*
 * Prepares and runs the enumeration of a run's candidate files. Builders turn settings into the
 * inputs: the upper-cased extension list, the search paths with nested ones dropped, and the
 * file-name mask. The candidates then come from one of two sources: WalkDirectory, which walks
 * folder trees on disk, or SearchFileCache, which filters an already cached path list. Both
 * sources end in AddCandidateFile, which checks the name, extension, size and dates and appends a
 * Tfileinfo. Every function only reads the TEnumerationContext, and the walks poll its Stop flag
 * so a run can end the enumeration early.
 */
#include "app/enumeration.h"

#include <algorithm>

#include "app/config_manager.h"
#include "app/file_types.h"
#include "app/matchers.h"
#include "platform/drives.h"
#include "platform/text.h"

namespace kestrane {

// Each enabled built-in type is written followed by a comma, custom items are added the same way,
// and the final pop_back removes the single trailing comma. For example, .DOC and .PDF enabled
// give ".DOC,.PDF," and then ".DOC,.PDF". With nothing enabled the result is empty.
std::u16string BuildExtList(const TConfigManager& config) {
  std::u16string text;
  for (auto type : FileTypes) {
    if (config.GetFileTypeEnabled(std::u16string(type))) {
      text.append(type);
      text.push_back(u',');
    }
  }
  // Custom extensions count only when the custom-type switch is on and the custom text has
  // something in it.
  if (config.GetFileTypeEnabled(std::u16string(kCustomTypeKey)) && !config.CustomExt.empty())
    AppendCustomExts(text, config.CustomExt);
  if (!text.empty()) text.pop_back();
  return text;
}

// Items split at ',' or ';'. Every '.' is dropped from an item, spaces are kept, and empty items
// are skipped. So "txt;.log,," appends ".TXT,.LOG,".
void AppendCustomExts(std::u16string& text, std::u16string_view customExt) {
  std::u16string item;
  auto flush = [&] {
    if (!item.empty()) {
      text.push_back(u'.');
      text.append(UpperCase(item));
      text.push_back(u',');
      item.clear();
    }
  };
  for (char16_t c : customExt) {
    if (c == u',' || c == u';') flush();
    else if (c != u'.') item.push_back(c);
  }
  flush();
}

std::vector<std::u16string> FillExtList(std::u16string_view commaText) {
  std::vector<std::u16string> out;
  // Text that is only whitespace gives no entries. Otherwise every comma starts a new entry, so
  // ".A,,.B" gives three entries with an empty middle one.
  if (Trim(commaText).empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = commaText.find(u',', start);
    if (comma == std::u16string_view::npos) {
      out.emplace_back(commaText.substr(start));
      break;
    }
    out.emplace_back(commaText.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

std::vector<std::u16string> SplitPaths(std::u16string_view text) { return SplitDelimited(text, u';'); }

// The function works on a length-sorted copy, because a path can only lie inside a shorter one;
// the stable sort keeps equal lengths in input order. Each later, longer path found inside an
// earlier one is erased from the copy. The caller's vector is then filtered against the survivors,
// so its order is kept. For example, ["/a/work/x", "/a/work", "/a/work2"] loses only "/a/work/x".
void RemoveNestedPaths(std::vector<std::u16string>& paths) {
  std::vector<std::u16string> copy = paths;
  std::stable_sort(copy.begin(), copy.end(),
                   [](const auto& a, const auto& b) { return a.size() < b.size(); });
  for (int i = static_cast<int>(copy.size()) - 2; i >= 0; --i) {
    for (int j = static_cast<int>(copy.size()) - 1; j > i; --j) {
      if (static_cast<size_t>(j) >= copy.size()) continue;
      // Inside only at a folder boundary: /a/work2 is not inside /a/work.
      // An exact duplicate stays, as the walk of either covers both.
      if (copy[j] != copy[i] && IsPathInside(copy[j], copy[i])) copy.erase(copy.begin() + j);
    }
  }
  // Erasing back to front keeps the indices that have not been visited yet valid.
  for (int k = static_cast<int>(paths.size()) - 1; k >= 0; --k)
    if (std::find(copy.begin(), copy.end(), paths[k]) == copy.end())
      paths.erase(paths.begin() + k);
}

// A rejected character makes the function return false and leaves mask as it was. A '/' at either
// end anchors that end; without one, a '*' is added so the text can match anywhere, and every '/'
// is then removed. For example, "report" gives "*report*", "/report" gives "report*", and
// "/a.txt/" gives "a.txt".
bool BuildFileMask(std::u16string_view text, std::u16string& mask) {
  std::u16string t = Trim(text);
  if (t.find_first_of(u"\":<>\\|") != std::u16string::npos) return false;
  if (t.empty()) {
    mask.assign(1, u'*');
    return true;
  }
  std::u16string m;
  m.reserve(t.size() + 2);
  if (t.front() != u'/' && t.front() != u'*') m.push_back(u'*');
  for (char16_t c : t)
    if (c != u'/') m.push_back(c);
  if (t.back() != u'/' && t.back() != u'*') m.push_back(u'*');
  mask = std::move(m);
  return true;
}

// '?' matches any one character, and letters compare through UpperChar. On a mismatch after a '*',
// the match restarts just past that star with the star absorbing one more name character. Only the
// latest star is remembered, which is enough for greedy matching. Stars left at the end of the
// mask match nothing, so "a.txt" matches "*.txt*".
bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  if (mask == u"*" || mask == u"*.*") return true;
  // Iterative wildcard match with one backtrack point.
  size_t n = 0, m = 0, starM = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || UpperChar(mask[m]) == UpperChar(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      starM = m++;
      starN = n;
    } else if (starM != std::u16string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

// The comparison is exact after trailing delimiters are removed, so a subfolder of an excluded
// folder is not itself matched here. WalkDirectory simply never enters the excluded folder. Empty
// entries never match.
bool IsExcludedDir(const std::vector<std::u16string>& excluded, std::u16string_view folder) {
  std::u16string f = ExcludeTrailingDelimiter(folder);
  for (const auto& e : excluded)
    if (!e.empty() && ExcludeTrailingDelimiter(e) == f) return true;
  return false;
}

namespace {

// Kind 0 checks only the lower bound, kind 1 only the upper bound, and kind 2 both; every bound is
// inclusive. Any other kind lets every value through.
bool PassesRange(uint8_t kind, double value, double from, double to) {
  switch (kind) {
    case 0: return value >= from;
    case 1: return value <= to;
    case 2: return value >= from && value <= to;
    default: return true;
  }
}

}  // namespace

bool AddCandidateFile(const TEnumerationContext& ctx, const std::u16string& folder,
                      const std::u16string& name, std::vector<Tfileinfo>& fileList) {
  // The name checks come before GetFileFacts, so rejected names never cost a file-system query.
  if (name.size() >= 2 && name[0] == u'~' && name[1] == u'$') return false;
  if (ctx.Filters.SkipHiddenFiles && !name.empty() && name[0] == u'.') return false;
  std::u16string ext = UpperCase(ExtractFileExt(name));
  if (std::find(ctx.ExtList.begin(), ctx.ExtList.end(), ext) == ctx.ExtList.end()) return false;
  std::u16string path = folder + name;
  FileFacts facts;
  // A file that has vanished since it was listed, or that is a folder, is skipped.
  if (!GetFileFacts(path, facts) || facts.IsDirectory) return false;
  const TFilterOptions& f = ctx.Filters;
  if (f.SizeFilterOn)
    if (!PassesRange(f.SizeFilterKind, static_cast<double>(facts.Size),
                     static_cast<double>(f.MinSizeBytes), static_cast<double>(f.MaxSizeBytes)))
      return false;
  if (f.CreateDateFilterOn &&
      !PassesRange(f.CreateDateFilterKind, facts.CreationTime, f.CreateDateFrom, f.CreateDateTo))
    return false;
  if (f.WriteDateFilterOn &&
      !PassesRange(f.WriteDateFilterKind, facts.LastWriteTime, f.WriteDateFrom, f.WriteDateTo))
    return false;
  fileList.push_back(Tfileinfo{std::move(path), facts.Size, facts.CreationTime, facts.LastWriteTime});
  return true;
}

void WalkDirectory(const TEnumerationContext& ctx, const std::u16string& start,
                   std::vector<Tfileinfo>& fileList) {
  if (!DirectoryExists(start)) return;
  // Being static, the list of virtual mount points is read once per process, on the first walk.
  static const std::vector<std::u16string> virtualMounts = VirtualMountPoints();
  std::vector<std::u16string> pending;
  std::u16string current = start;
  // The walk is depth-first with an explicit stack. Each pass lists one folder and pushes its
  // subfolders, then takes the last one pushed. Stop is checked both between folders and inside
  // each listing.
  while (!ctx.Stopped()) {
    current = IncludeTrailingDelimiter(current);
    ListDirectory(current, [&](const DirEntry& e) {
      if (ctx.Stopped()) return false;
      if (e.IsDirectory) {
        // With FindChildDir off, no subfolder is pushed, so only the start folder is listed.
        if (!ctx.FindChildDir || e.Name == u"." || e.Name == u"..") return true;
        std::u16string sub = current + e.Name;
        if (IsExcludedDir(ctx.Excluded, sub)) return true;
        if (std::find(virtualMounts.begin(), virtualMounts.end(), sub) != virtualMounts.end())
          return true;
        pending.push_back(std::move(sub));
      } else if (MatchesMask(e.Name, ctx.Mask)) {
        AddCandidateFile(ctx, current, e.Name, fileList);
      }
      return true;
    });
    if (pending.empty()) break;
    current = std::move(pending.back());
    pending.pop_back();
  }
}

void SearchFileCache(const TEnumerationContext& ctx, const std::vector<std::u16string>& cached,
                     std::vector<std::u16string> searchPaths, std::vector<Tfileinfo>& fileList) {
  // This overload adapts the vector to the callback form; the loop ends as soon as the callback
  // returns false.
  SearchFileCache(
      ctx,
      [&](const std::function<bool(std::u16string_view)>& fn) {
        for (const auto& p : cached)
          if (!fn(p)) return;
      },
      std::move(searchPaths), fileList);
}

void SearchFileCache(const TEnumerationContext& ctx, const TPathSource& cached,
                     std::vector<std::u16string> searchPaths, std::vector<Tfileinfo>& fileList) {
  // Search paths and excluded folders get a trailing delimiter, so prefix tests stop at folder
  // boundaries: "/a/work/" is not a prefix of "/a/work2/". Excluded folders are matched by prefix
  // here, which also covers their subfolders.
  for (auto& p : searchPaths) p = IncludeTrailingDelimiter(p);
  std::vector<std::u16string> excluded;
  for (const auto& e : ctx.Excluded)
    if (!e.empty()) excluded.push_back(IncludeTrailingDelimiter(e));
  cached([&](std::u16string_view path) {
    if (ctx.Stopped()) return false;
    try {
      size_t slash = path.rfind(kPathDelim);
      // A path with no delimiter has no folder part and is skipped.
      if (slash == std::u16string_view::npos) return true;
      std::u16string_view folder = path.substr(0, slash + 1);
      std::u16string_view name = path.substr(slash + 1);
      bool inSearch = false;
      for (const auto& sp : searchPaths) {
        // With FindChildDir, a folder anywhere under a search path qualifies; without it, the
        // folder must equal that search path exactly.
        if (ctx.FindChildDir ? folder.substr(0, sp.size()) == sp : folder == sp) {
          inSearch = true;
          break;
        }
      }
      if (!inSearch) return true;
      for (const auto& e : excluded)
        if (folder.substr(0, e.size()) == e) return true;
      if (!MatchesMask(name, ctx.Mask)) return true;
      // AddCandidateFile checks the file on disk again, so cached paths that no longer exist drop
      // out here.
      AddCandidateFile(ctx, std::u16string(folder), std::u16string(name), fileList);
    } catch (...) {
      // A cached path that cannot be checked is skipped silently.
    }
    return true;
  });
}

}  // namespace kestrane
