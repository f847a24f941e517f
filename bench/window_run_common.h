// The window benches' settings for a run: only the named document types
// ticked, no file-list cache, words matched ignoring case on every thread but
// one, the text of each found file kept for its preview.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "app/config_manager.h"
#include "app/file_types.h"

namespace kestrane::bench {

inline std::unique_ptr<TConfigManager> WindowRunConfig(std::initializer_list<std::u16string> types) {
  auto config = TConfigManager::InMemory();
  for (const DocumentType& t : kDocumentTypes) config->SetFileTypeEnabled(std::u16string(t.Extension), false);
  config->SetFileTypeEnabled(u".custom", false);
  for (const std::u16string& t : types) config->SetFileTypeEnabled(t, true);
  config->UseCache = false;
  config->UseRegex = false;
  config->UpperOrLower = false;
  config->UseMultiThread = true;
  config->OnlyList = false;
  return config;
}

}  // namespace kestrane::bench
