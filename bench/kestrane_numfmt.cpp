// kestrane-numfmt [--locale zh-CN|en-US|invariant]
// Reads "code<TAB>kind<TAB>value<TAB>date1904" lines from stdin and prints
// "text<TAB>colour" for each: the number-format engine's displayed text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/tool_common.h"
#include "spreadsheet/core/format_record_list.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/core/sheet_errors.h"

using namespace kestrane;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kestrane-numfmt [--locale zh-CN|en-US|invariant] < lines\n");
  return 2;
}

// Shows zeros, prints errors as they are, the default palette.
class ToolWorkbook : public IWorkbookServices {
 public:
  // ParseLine rewrites this for every input line, so each line is formatted with its own date
  // system.
  bool date1904 = false;
  bool HideZeroValues() const override { return false; }
  bool Uses1904Dates() const override { return date1904; }
  TPrintErrors PrintErrorsMode() const override { return 0; }
  TUIColor GetPaletteColor(int32_t n) const override { return DefaultPaletteColor(n); }
  TSheetFont GetFont(int32_t) const override { return TSheetFont(); }
  // The tool has no sheets, so any format that asks for a sheet name throws.
  std::u16string SheetName(int32_t) const override { throw ESheetCoreException(u"no sheets", 6); }
};

// Built-in format ids 0..49 (14 and 22 follow the locale); a higher id
// without a record shows as General.
bool BuiltInCode(long id, std::u16string& code) {
  // The accepted range has three parts. "#49" gets its built-in code, "#200" gets an empty code,
  // and "#383" or a negative id is reported as unknown.
  if (id < 0 || id > 382) return false;
  if (id < 50) code = BuiltInFormatCode(static_cast<int32_t>(id));
  else code.clear();
  return true;
}

// Every tab splits, and empty fields are kept. "a\t\tb" gives three fields, a line with no tab
// gives one, and an empty line gives one empty field, which fails the four-field check.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t t = line.find('\t', start);
    fields.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos) break;
    start = t + 1;
  }
  return fields;
}

bool ParseLine(const std::string& line, std::u16string& code, TCellValue& value, bool& date1904, std::string& error) {
  const std::vector<std::string> f = SplitTabs(line);
  if (f.size() != 4) {
    error = "expected 4 tab-separated fields, got " + std::to_string(f.size());
    return false;
  }
  // Only "#" followed by digits alone names a built-in id. "#" by itself, or "#0.00", is used as a
  // literal format code.
  if (f[0].size() > 1 && f[0][0] == '#' && f[0].find_first_not_of("0123456789", 1) == std::string::npos) {
    char* end = nullptr;
    errno = 0;
    const long id = std::strtol(f[0].c_str() + 1, &end, 10);
    // errno catches a digit string too long for a long, which strtol clamps instead of failing on.
    if (errno != 0 || !BuiltInCode(id, code)) {
      error = "unknown built-in format id " + f[0];
      return false;
    }
  } else {
    code = Utf8ToU16(f[0]);
  }
  if (f[3] != "0" && f[3] != "1") {
    error = "date1904 must be 0 or 1";
    return false;
  }
  date1904 = f[3] == "1";
  const std::string& k = f[1];
  const std::string& v = f[2];
  if (k == "n") {
    char* end = nullptr;
    const double x = std::strtod(v.c_str(), &end);
    // strtod must use up the whole field, so "1.5x" and an empty field are rejected. Leading
    // spaces are still skipped by strtod.
    if (v.empty() || end != v.c_str() + v.size()) {
      error = "not a number: " + v;
      return false;
    }
    value = TCellValue::FromNumber(x);
  } else if (k == "s") {
    value = TCellValue::FromText(Utf8ToU16(v));
  } else if (k == "b") {
    if (v != "0" && v != "1") {
      error = "boolean must be 0 or 1";
      return false;
    }
    value = TCellValue::FromBoolean(v == "1");
  } else if (k == "e") {
    uint8_t errorCode = 0;
    if (!TryTextToErrorCode(Utf8ToU16(v), errorCode)) {
      error = "not an error text: " + v;
      return false;
    }
    value = TCellValue::FromError(errorCode);
  } else {
    error = "kind must be n, s, b or e";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // zh-CN is the default and is set before options are read, so a --locale option overrides it.
  SetCurrentLocaleProfile(ZhCnProfile());
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A --locale with no value after it, or any other argument, ends the run with the usage text.
    if (a == "--locale" && i + 1 < argc) {
      if (!tools::ApplyLocaleOption(argv[++i])) return Usage();
    } else {
      return Usage();
    }
  }
  ToolWorkbook workbook;
  std::string line, out;
  while (std::getline(std::cin, line)) {
    // A trailing CR is dropped so CRLF input parses the same as LF input.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::u16string code;
    TCellValue value;
    std::string error;
    // Both a parse failure and an exception during formatting become a line that starts with
    // "!ERROR" and a tab. This keeps the output at one line per input line.
    if (!ParseLine(line, code, value, workbook.date1904, error)) {
      out = "!ERROR\t" + error + "\n";
    } else {
      try {
        TUIColor colour;
        const TRichString text = TSheetNumberFormat::FormatForDisplay(value, code, colour, &workbook, false);
        out = U16ToUtf8(text.ToText()) + "\t";
        // The colour column stays empty when the format sets no colour. Otherwise it holds eight
        // uppercase hex digits of ARGB; for example, 0xFF00FF00 prints as "FF00FF00".
        if (!colour.IsEmpty()) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%08X", colour.ARGB);
          out += buf;
        }
        out += "\n";
      } catch (const std::exception& e) {
        out = std::string("!ERROR\t") + e.what() + "\n";
      }
    }
    // Each result is written as soon as its line is read, so output follows the input line by
    // line.
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
