/*
 * Turns an accepted run check, the settings and the window's choices for one run into a single
 * TSearchRequest. A list-only run takes just the text, the matching options, the thread count and
 * the listed files.
 */
#include "app/run_request.h"

namespace kestrane {

TSearchRequest BuildSearchRequest(const TRunCheck& check, const TConfigManager& config,
                                  TRunChoices choices) {
  TSearchRequest request;
  request.SearchText = check.FindText;
  request.UseRegex = choices.UseRegex;
  request.CaseSensitive = choices.CaseSensitive;
  request.ThreadCount = choices.ThreadCount;
  if (choices.ListOnly) {
    request.ListedFiles = std::move(choices.ListedFiles);
    request.ListOnly = true;
    return request;
  }
  request.Paths = check.Paths;
  if (config.FindChileDir) RemoveNestedPaths(request.Paths);
  request.Enumeration.Mask = check.Mask;
  request.Enumeration.ExtList = FillExtList(BuildExtList(config));
  request.Enumeration.Excluded = config.GetExcludePathList();
  request.Enumeration.FindChildDir = config.FindChileDir;
  // Filters from the window replace the whole filter set; without them only the hidden-file
  // setting is applied.
  if (choices.Filters) request.Enumeration.Filters = *choices.Filters;
  else request.Enumeration.Filters.SkipHiddenFiles = config.NotUseHideFile;
  if (choices.UseCache) {
    request.UseCache = true;
    request.Cache = std::move(choices.Cache);
  }
  return request;
}

}  // namespace kestrane
