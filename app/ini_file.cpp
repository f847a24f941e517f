/*
 * Keeps an INI text in memory as ordered sections of ordered key/value lines. Parse replaces the
 * contents. ReadString, HasKey and WriteString find sections and keys ignoring ASCII case and act
 * on the first match. ToText writes everything back with CR LF endings and a blank line after each
 * section. Comments, blank lines and lines before the first header are not kept.
 */
#include "app/ini_file.h"

#include "platform/text.h"

namespace kestrane {

void TIniFile::Parse(std::u16string_view text) {
  sections_.clear();
  Section* current = nullptr;
  size_t pos = 0;
  // The <= reads a last line that has no line break; an empty text makes one empty pass.
  while (pos <= text.size()) {
    size_t eol = text.find_first_of(u"\r\n", pos);
    if (eol == std::u16string_view::npos) eol = text.size();
    std::u16string line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    // CR LF counts as one break; a lone CR or LF also ends a line.
    if (eol < text.size() && text[eol] == u'\r' && pos < text.size() && text[pos] == u'\n') ++pos;
    if (line.empty() || line[0] == u';') continue;
    if (line.front() == u'[' && line.back() == u']') {
      std::u16string name = Trim(std::u16string_view(line).substr(1, line.size() - 2));
      // A repeated header, in any ASCII case, continues the earlier section.
      current = FindSectionMutable(name);
      if (!current) {
        sections_.push_back(Section{name, {}});
        current = &sections_.back();
      }
      continue;
    }
    if (!current) continue;
    size_t eq = line.find(u'=');
    // A line without '=' becomes a key with an empty value, which ToText writes back as "key=".
    // For "a = b" the key is "a" and the value is " b", untrimmed on the left.
    if (eq == std::u16string::npos)
      current->Lines.emplace_back(line, u"");
    else
      current->Lines.emplace_back(Trim(std::u16string_view(line).substr(0, eq)),
                                  std::u16string(line.substr(eq + 1)));
  }
}

std::u16string TIniFile::ToText() const {
  std::u16string out;
  for (const auto& s : sections_) {
    out += u"[" + s.Name + u"]\r\n";
    for (const auto& [k, v] : s.Lines) out += k + u"=" + v + u"\r\n";
    out += u"\r\n";
  }
  return out;
}

const TIniFile::Section* TIniFile::FindSection(std::u16string_view section) const {
  for (const auto& s : sections_)
    if (SameTextAscii(s.Name, section)) return &s;
  return nullptr;
}

TIniFile::Section* TIniFile::FindSectionMutable(std::u16string_view section) {
  for (auto& s : sections_)
    if (SameTextAscii(s.Name, section)) return &s;
  return nullptr;
}

bool TIniFile::SectionExists(std::u16string_view section) const {
  return FindSection(section) != nullptr;
}

std::u16string TIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view def) const {
  if (const Section* s = FindSection(section))
    for (const auto& [k, v] : s->Lines)
      if (SameTextAscii(k, key)) return v;
  return std::u16string(def);
}

bool TIniFile::HasKey(std::u16string_view section, std::u16string_view key) const {
  if (const Section* s = FindSection(section))
    for (const auto& kv : s->Lines)
      if (SameTextAscii(kv.first, key)) return true;
  return false;
}

void TIniFile::WriteString(std::u16string_view section, std::u16string_view key,
                           std::u16string_view value) {
  Section* s = FindSectionMutable(section);
  if (!s) {
    sections_.push_back(Section{std::u16string(section), {}});
    s = &sections_.back();
  }
  for (auto& kv : s->Lines)
    if (SameTextAscii(kv.first, key)) {
      kv.second = value;
      return;
    }
  s->Lines.emplace_back(key, value);
}

void TIniFile::EraseSection(std::u16string_view section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (SameTextAscii(it->Name, section)) {
      sections_.erase(it);
      return;
    }
}

}  // namespace kestrane
