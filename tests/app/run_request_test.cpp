/*
 * Checks BuildSearchRequest, which combines a checked run input, the saved settings and the run
 * choices into a TSearchRequest. From the settings it takes the file types, folders, exclusions
 * and filters, unless the choices bring their own filters. When the choices list files to search,
 * those files take the place of the folder walk.
 */
#include "app/run_request.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kestrane {
namespace {

// Passes the input through CheckRunInput with every file type allowed, and fails the test unless
// it is accepted, so each request is built from an accepted check.
TRunCheck AcceptedInput(std::u16string findText, std::u16string paths, std::u16string fileName = u"") {
  TRunInput input;
  input.FindText = std::move(findText);
  input.PathText = std::move(paths);
  input.AnyFileTypeChecked = true;
  input.FileNameText = std::move(fileName);
  TRunCheck check = CheckRunInput(input);
  EXPECT_TRUE(check.Ok);
  return check;
}

TEST(RunRequest, SettingsGiveTypesFoldersAndFilters) {
  test::TempDir dir;
  const std::u16string data = dir.Mkdir("data"), inner = dir.Mkdir("data/inner"),
                       other = dir.Mkdir("other");
  auto config = TConfigManager::InMemory();
  config->SetFileTypeEnabled(u".pdf", true);
  config->SetFileTypeEnabled(u".txt", true);
  config->SetFileTypeEnabled(u".custom", true);
  config->CustomExt = u"log";
  config->FindChileDir = true;
  config->NotUseHideFile = false;
  config->GetExcludePathList() = {data + u"/skip"};

  TRunChoices choices;
  choices.UseRegex = true;
  choices.CaseSensitive = true;
  choices.ThreadCount = 3;
  // The full-width comma becomes a plain comma. With sub-folders on, inner is dropped because data
  // already covers it. The enabled types and the custom extension come out upper-cased and with a
  // leading dot.
  TSearchRequest r = BuildSearchRequest(AcceptedInput(u"a，b", data + u";" + inner + u";" + other, u"*.x"),
                                        *config, std::move(choices));
  EXPECT_EQ(r.SearchText, u"a,b");
  EXPECT_TRUE(r.UseRegex);
  EXPECT_TRUE(r.CaseSensitive);
  EXPECT_EQ(r.ThreadCount, 3);
  EXPECT_EQ(r.Paths, (std::vector<std::u16string>{data, other}));
  EXPECT_EQ(r.Enumeration.ExtList, (std::vector<std::u16string>{u".PDF", u".TXT", u".LOG"}));
  EXPECT_EQ(r.Enumeration.Excluded, (std::vector<std::u16string>{data + u"/skip"}));
  EXPECT_TRUE(r.Enumeration.FindChildDir);
  EXPECT_FALSE(r.Enumeration.Filters.SkipHiddenFiles);
  EXPECT_FALSE(r.Enumeration.Filters.SizeFilterOn);
  // Cache use and list-only stay off unless the choices ask for them.
  EXPECT_FALSE(r.UseCache);
  EXPECT_FALSE(r.ListOnly);

  // Without sub-folders nested paths stay; the options window's filters win.
  config->FindChileDir = false;
  TRunChoices withFilters;
  withFilters.Filters = TFilterOptions{};
  withFilters.Filters->SizeFilterOn = true;
  withFilters.Filters->SkipHiddenFiles = true;
  r = BuildSearchRequest(AcceptedInput(u"a", data + u";" + inner), *config, std::move(withFilters));
  EXPECT_EQ(r.Paths.size(), 2u);
  EXPECT_TRUE(r.Enumeration.Filters.SizeFilterOn);
  EXPECT_TRUE(r.Enumeration.Filters.SkipHiddenFiles);
}

TEST(RunRequest, ListedFilesReplaceTheEnumeration) {
  test::TempDir dir;
  auto config = TConfigManager::InMemory();
  config->SetFileTypeEnabled(u".txt", true);
  TRunChoices choices;
  choices.ListOnly = true;
  Tfileinfo f;
  f.Path = u"/x/a.txt";
  choices.ListedFiles = {f};
  TSearchRequest r = BuildSearchRequest(AcceptedInput(u"w", dir.u16()), *config, std::move(choices));
  EXPECT_TRUE(r.ListOnly);
  ASSERT_EQ(r.ListedFiles.size(), 1u);
  EXPECT_EQ(r.ListedFiles[0].Path, u"/x/a.txt");
  // No folders and no types are set, even though the input named a folder and the settings enable
  // .txt.
  EXPECT_TRUE(r.Paths.empty());
  EXPECT_TRUE(r.Enumeration.ExtList.empty());
}

}  // namespace
}  // namespace kestrane
