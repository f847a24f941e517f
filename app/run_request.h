// The one way a search run's request is made from the settings and the
// window's choices, shared by the window and kestrane-search so the tool
// that outside checks use runs what the window runs.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/config_manager.h"
#include "app/enumeration.h"
#include "app/run_input.h"
#include "app/search_run.h"

namespace kestrane {

// What the window decides for one run, beside the settings.
struct TRunChoices {
  bool UseRegex = false;
  bool CaseSensitive = false;
  int ThreadCount = 1;
  // Search the listed files instead of enumerating the paths.
  bool ListOnly = false;
  std::vector<Tfileinfo> ListedFiles;
  bool UseCache = false;
  std::shared_ptr<IFileCache> Cache;
  // The options window's filters when it is open; else only the settings'
  // hidden-file choice applies.
  std::optional<TFilterOptions> Filters;
};

// check is the accepted input (CheckRunInput: Ok). The settings give the
// types, the excluded folders and the sub-folder and hidden-file choices.
TSearchRequest BuildSearchRequest(const TRunCheck& check, const TConfigManager& config,
                                  TRunChoices choices);

}  // namespace kestrane
