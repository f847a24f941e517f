/*
 * Holds every program setting in memory and moves it to and from an INI file. LoadConfig reads the
 * whole file into FIniFile, copies the list sections, file-type flags and OTHER values into
 * fields, and clears FModified. SaveConfig writes those fields back into FIniFile and replaces the
 * file through a temporary copy. Mutators set FModified, and the destructor saves only when it is
 * set and the instance is not in-memory. Every failure while loading or saving leaves as
 * EConfigError with a prefixed message.
 */
#include "app/config_manager.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/file_types.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {

namespace {

// Integer as the settings read it: optional sign, decimal or $hex; else def.
long long ReadInteger(const std::u16string& text, long long def) {
  // Accepted forms are 42, -42, +7, $1F and 0x1F (both 31). An empty text, a lone sign or prefix,
  // or any other character gives def.
  std::u16string t = Trim(text);
  if (t.empty()) return def;
  size_t i = 0;
  bool neg = false;
  if (t[0] == u'-' || t[0] == u'+') {
    neg = t[0] == u'-';
    i = 1;
  }
  int base = 10;
  if (i < t.size() && t[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return def;
  long long v = 0;
  for (; i < t.size(); ++i) {
    char16_t c = t[i];
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return def;
    // Returns def once the value passes 2^40 before another digit, so v * base never overflows.
    if (v > (1LL << 40)) return def;
    v = v * base + d;
  }
  return neg ? -v : v;
}

std::vector<std::u16string> ReadListSection(const TIniFile& ini, std::u16string_view section) {
  std::vector<std::u16string> out;
  // Only the values are kept, in the section's line order; the keys are ignored, matching the
  // numbered keys WriteListSection writes.
  if (const auto* s = ini.FindSection(section))
    for (const auto& kv : s->Lines) out.push_back(kv.second);
  return out;
}

void WriteListSection(TIniFile& ini, std::u16string_view section, std::u16string_view prefix,
                      const std::vector<std::u16string>& items) {
  // Erasing first drops entries beyond the new count; keys become prefix plus index, such as path0
  // and path1.
  ini.EraseSection(section);
  for (size_t i = 0; i < items.size(); ++i)
    ini.WriteString(section, std::u16string(prefix) + IntToU16(static_cast<long long>(i)),
                    items[i]);
}

}  // namespace

// Keeps the UTF-16 text for the window, while what() carries the same text in UTF-8.
EConfigError::EConfigError(const std::u16string& message)
    : std::runtime_error(U16ToUtf8(message)), message_(message) {}

TConfigManager::TConfigManager(std::u16string fileName) : FFileName(std::move(fileName)) {
  // Defaults come first, so a missing file still leaves every known type listed.
  SetDefaultFileTypes();
  LoadConfig();
}

std::unique_ptr<TConfigManager> TConfigManager::InMemory() {
  // The private constructor only sets the default file types and never loads.
  std::unique_ptr<TConfigManager> c(new TConfigManager());
  c->FInMemory = true;
  return c;
}

TConfigManager::~TConfigManager() {
  // FInMemory keeps tool instances from ever writing a file.
  if (FModified && !FInMemory) {
    try {
      SaveConfig();
    } catch (...) {
    }
  }
}

std::unique_ptr<TConfigManager> TConfigManager::OpenForStartup(const std::u16string& fileName,
                                                               std::u16string& loadMessage) {
  loadMessage.clear();
  // Only EConfigError is caught, which LoadConfig raises for every std::exception during loading.
  try {
    return std::make_unique<TConfigManager>(fileName);
  } catch (const EConfigError& e) {
    loadMessage = e.Message();
  }
  std::string native = ToNativePath(fileName);
  // With the unreadable file moved aside, the second construction finds no file and starts from
  // defaults; the rename result is not checked.
  std::rename(native.c_str(), (native + ".bad").c_str());
  return std::make_unique<TConfigManager>(fileName);
}

void TConfigManager::SetDefaultFileTypes() {
  FDefaultFileType.clear();
  // Every known extension starts disabled, plus one entry for the custom type.
  for (const DocumentType& t : kDocumentTypes) FDefaultFileType.emplace_back(t.Extension, false);
  FDefaultFileType.emplace_back(kCustomTypeKey, false);
}

void TConfigManager::LoadConfig() {
  try {
    // The ini is reset first, so no section from an earlier load survives.
    FIniFile = TIniFile();
    FileFacts facts;
    // A file that does not exist is not an error. The default types are restored and the other
    // fields keep their current values.
    if (!GetFileFacts(FFileName, facts)) {
      SetDefaultFileTypes();
      return;
    }
    std::string bytes, error;
    // Reading is capped at 64 MiB; a larger file fails the load.
    ReadStatus st = ReadWholeFile(FFileName, bytes, 64ull * 1024 * 1024, &error);
    if (st == ReadStatus::TooLarge) throw std::runtime_error("文件过大");
    if (st != ReadStatus::Ok) throw std::runtime_error("无法读取文件");
    // A NUL byte marks binary content, so such a file is rejected before parsing.
    if (bytes.find('\0') != std::string::npos)
      throw std::runtime_error("不是配置文件（含有二进制数据）");
    FIniFile.Parse(DecodeOwnFile(bytes));

    // Each list is replaced when its section exists and emptied when it does not.
    if (FIniFile.SectionExists(u"PATH_HISTORY")) FPathHistory = ReadListSection(FIniFile, u"PATH_HISTORY");
    else FPathHistory.clear();
    if (FIniFile.SectionExists(u"FIND_HISTORY")) FFindHistory = ReadListSection(FIniFile, u"FIND_HISTORY");
    else FFindHistory.clear();
    // Rebuilt only from the file: keys are trimmed and lower-cased, empty keys skipped, only a
    // value of exactly 1 means enabled, and a repeated key keeps its last value.
    FDefaultFileType.clear();
    if (const auto* s = FIniFile.FindSection(u"DEFAULT_FILETYPE")) {
      for (const auto& [k, v] : s->Lines) {
        std::u16string key = LowerCase(Trim(k));
        if (key.empty()) continue;
        bool value = v == u"1";
        auto it = std::find_if(FDefaultFileType.begin(), FDefaultFileType.end(),
                               [&](const auto& p) { return p.first == key; });
        if (it != FDefaultFileType.end()) it->second = value;
        else FDefaultFileType.emplace_back(key, value);
      }
    }
    if (FIniFile.SectionExists(u"CACHEFILEEXT")) FCacheFileExt = ReadListSection(FIniFile, u"CACHEFILEEXT");
    else FCacheFileExt.clear();
    if (FIniFile.SectionExists(u"PATH_EXCLUDE")) FExcludePath = ReadListSection(FIniFile, u"PATH_EXCLUDE");
    else FExcludePath.clear();
    LoadOtherSection();
    // Loading leaves the manager unmodified, so the destructor will not write back what was just
    // read.
    FModified = false;
  } catch (const std::exception& e) {
    throw EConfigError(u"加载配置文件失败: " + Utf8ToU16(e.what()));
  }
}

void TConfigManager::LoadOtherSection() {
  auto str = [&](const char16_t* key, const std::u16string& def) {
    return FIniFile.ReadString(u"OTHER", key, def);
  };
  auto boolean = [&](const char16_t* key, bool def) {
    // Any nonzero integer means true, so 2 counts as true; text that does not parse as an integer
    // gives the default.
    return ReadInteger(FIniFile.ReadString(u"OTHER", key, u""), def ? 1 : 0) != 0;
  };
  DefPath = str(u"def_path", u"");
  CustomExt = str(u"custom_ext", u"");
  CustomFilename = str(u"custom_filename", u"");
  FindText = str(u"find_text", u"");
  OnlyList = boolean(u"only_list", false);
  UpperOrLower = boolean(u"upper_or_lower", false);
  UseRegex = boolean(u"uses_regex", true);
  UseMultiThread = boolean(u"uses_multi_thread", true);
  UseCache = boolean(u"uses_cache", true);
  NotUseHideFile = boolean(u"not_uses_hide_file", true);
  Style = str(u"style", u"默认.style");
  FastOrSure = boolean(u"fast_or_sure", true);
  FindChileDir = boolean(u"find_child_dir", true);
  // Only the low eight bits are kept: 300 becomes 44 and -1 becomes 255.
  MaxThreadCount = static_cast<uint8_t>(
      static_cast<unsigned long long>(ReadInteger(str(u"max_thread_count", u""), 0)) & 0xFF);
}

void TConfigManager::SaveOtherSection() {
  auto b = [](bool v) { return std::u16string(v ? u"1" : u"0"); };
  // The section is rebuilt so that no key outside this list survives.
  FIniFile.EraseSection(u"OTHER");
  FIniFile.WriteString(u"OTHER", u"def_path", DefPath);
  FIniFile.WriteString(u"OTHER", u"custom_ext", CustomExt);
  FIniFile.WriteString(u"OTHER", u"custom_filename", CustomFilename);
  FIniFile.WriteString(u"OTHER", u"find_text", FindText);
  FIniFile.WriteString(u"OTHER", u"only_list", b(OnlyList));
  FIniFile.WriteString(u"OTHER", u"upper_or_lower", b(UpperOrLower));
  FIniFile.WriteString(u"OTHER", u"uses_regex", b(UseRegex));
  FIniFile.WriteString(u"OTHER", u"uses_multi_thread", b(UseMultiThread));
  FIniFile.WriteString(u"OTHER", u"uses_cache", b(UseCache));
  FIniFile.WriteString(u"OTHER", u"not_uses_hide_file", b(NotUseHideFile));
  FIniFile.WriteString(u"OTHER", u"style", Style);
  FIniFile.WriteString(u"OTHER", u"fast_or_sure", b(FastOrSure));
  FIniFile.WriteString(u"OTHER", u"find_child_dir", b(FindChileDir));
  FIniFile.WriteString(u"OTHER", u"max_thread_count", IntToU16(MaxThreadCount));
}

void TConfigManager::SaveConfig() {
  try {
    WriteListSection(FIniFile, u"PATH_HISTORY", u"path", FPathHistory);
    WriteListSection(FIniFile, u"FIND_HISTORY", u"find", FFindHistory);
    // Lines are written in FDefaultFileType order.
    FIniFile.EraseSection(u"DEFAULT_FILETYPE");
    for (const auto& [k, v] : FDefaultFileType)
      FIniFile.WriteString(u"DEFAULT_FILETYPE", k, v ? u"1" : u"0");
    WriteListSection(FIniFile, u"CACHEFILEEXT", u"Ext", FCacheFileExt);
    WriteListSection(FIniFile, u"PATH_EXCLUDE", u"path", FExcludePath);
    SaveOtherSection();
    // Written as UTF-8 so that no path or text loses a character; a
    // temporary file and a rename keep the old settings if writing fails.
    std::string native = ToNativePath(FFileName);
    std::string tmp = native + ".tmp";
    {
      // The stream is scoped so that it is closed before the rename.
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("无法创建" + tmp);
      std::string data = U16ToUtf8(FIniFile.ToText());
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
      out.flush();
      // The flush makes a write error show in the stream state before the check.
      if (!out) throw std::runtime_error("无法写入" + tmp);
    }
    // On POSIX, rename replaces an existing target in one step. On failure the temporary file is
    // removed and the old settings stay in place.
    if (std::rename(tmp.c_str(), native.c_str()) != 0) {
      std::remove(tmp.c_str());
      throw std::runtime_error("无法替换" + native);
    }
  } catch (const std::exception& e) {
    throw EConfigError(u"保存配置文件失败: " + Utf8ToU16(e.what()));
  }
  // Reached only when everything was written; a throw leaves FModified set, so the destructor
  // tries again.
  FModified = false;
}

int TConfigManager::AddPathHistory(const std::u16string& path) {
  // No duplicate check is made; callers can look up IndexOfPathHistory first. Returns the new
  // entry's index.
  FPathHistory.push_back(path);
  FModified = true;
  return static_cast<int>(FPathHistory.size()) - 1;
}

void TConfigManager::RemovePathHistory(int index) {
  // Out-of-range indexes are ignored and leave FModified unchanged.
  if (index >= 0 && index < GetPathHistoryCount()) {
    FPathHistory.erase(FPathHistory.begin() + index);
    FModified = true;
  }
}

int TConfigManager::IndexOfPathHistory(const std::u16string& path) const {
  // Returns the first entry SameText matches, or -1.
  for (size_t i = 0; i < FPathHistory.size(); ++i)
    if (SameText(FPathHistory[i], path)) return static_cast<int>(i);
  return -1;
}

std::u16string TConfigManager::GetPathHistory(int index) const {
  // An out-of-range index gives an empty string.
  return index >= 0 && index < GetPathHistoryCount() ? FPathHistory[index] : std::u16string();
}

int TConfigManager::AddFindHistory(const std::u16string& text) {
  FFindHistory.push_back(text);
  FModified = true;
  return static_cast<int>(FFindHistory.size()) - 1;
}

void TConfigManager::RemoveFindHistory(int index) {
  if (index >= 0 && index < GetFindHistoryCount()) {
    FFindHistory.erase(FFindHistory.begin() + index);
    FModified = true;
  }
}

int TConfigManager::IndexOfFindHistory(const std::u16string& text) const {
  for (size_t i = 0; i < FFindHistory.size(); ++i)
    if (SameText(FFindHistory[i], text)) return static_cast<int>(i);
  return -1;
}

std::u16string TConfigManager::GetFindHistory(int index) const {
  return index >= 0 && index < GetFindHistoryCount() ? FFindHistory[index] : std::u16string();
}

void TConfigManager::ClearFindHistory() {
  // FModified is set only when something was removed.
  if (!FFindHistory.empty()) {
    FFindHistory.clear();
    FModified = true;
  }
}

bool TConfigManager::GetFileTypeEnabled(const std::u16string& ext) const {
  // Keys are normalized as in LoadConfig, so " TXT " and "txt" are one entry; an unknown extension
  // counts as disabled.
  std::u16string key = LowerCase(Trim(ext));
  for (const auto& [k, v] : FDefaultFileType)
    if (k == key) return v;
  return false;
}

void TConfigManager::SetFileTypeEnabled(const std::u16string& ext, bool value) {
  std::u16string key = LowerCase(Trim(ext));
  // Marked modified even when the value does not change. An unknown key is appended at the end, so
  // SaveConfig writes it last.
  FModified = true;
  for (auto& [k, v] : FDefaultFileType)
    if (k == key) {
      v = value;
      return;
    }
  FDefaultFileType.emplace_back(key, value);
}

void TConfigManager::ClearCacheFileExt() {
  if (!FCacheFileExt.empty()) {
    FCacheFileExt.clear();
    FModified = true;
  }
}

std::u16string TConfigManager::GetCacheFileExt(int index) const {
  return index >= 0 && index < GetCacheFileExtCount() ? FCacheFileExt[index] : std::u16string();
}

void TConfigManager::ClearExcludePath() {
  // Unlike ClearFindHistory, this marks the settings modified even when the list was already
  // empty.
  FExcludePath.clear();
  FModified = true;
}

}  // namespace kestrane
