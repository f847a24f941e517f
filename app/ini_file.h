// An in-memory INI file: sections of key=value lines, kept in file order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrane {

class TIniFile {
 public:
  struct Section {
    std::u16string Name;
    std::vector<std::pair<std::u16string, std::u16string>> Lines;  // key, value
  };

  // Parses text; lines outside a section are ignored, a line without "="
  // is a key with an empty value.
  void Parse(std::u16string_view text);
  std::u16string ToText() const;  // LF-free: CR LF line ends

  bool SectionExists(std::u16string_view section) const;
  const Section* FindSection(std::u16string_view section) const;
  // Section and key names compare ignoring ASCII case, as INI files do.
  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view def) const;
  bool HasKey(std::u16string_view section, std::u16string_view key) const;
  void WriteString(std::u16string_view section, std::u16string_view key,
                   std::u16string_view value);
  void EraseSection(std::u16string_view section);

 private:
  Section* FindSectionMutable(std::u16string_view section);
  std::vector<Section> sections_;
};

}  // namespace kestrane
