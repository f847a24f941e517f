// The .xls/.xlsx getter: opens the workbook as a spreadsheet file object
// (which recognises the format by content through the format attempts
// below) and walks every sheet, row and stored cell for its displayed text.
#pragma once

#include <string>

#include "extract/text_getter.h"
#include "spreadsheet/model/format_attempt.h"

namespace kestrane {

class TXlsFile;

// Every format the spreadsheet reader knows, in the order the file object
// tries them: the binary xls family, the package, Pocket Excel. Loads stop
// with ReadCancelled once cancel is raised.
TFormatAttempts SpreadsheetFormatAttempts(const CancelToken& cancel = {});

// The getter with the given format attempts.
TextStatus GetXlsFileTextWith(const std::u16string& fileName, const TFormatAttempts& attempts, std::u16string& text,
                              std::u16string& message, const CancelToken& cancel);

// The text of an open workbook: per sheet "[" name "]", then per row CR LF
// and each non-empty cell text followed by "|". Appends to text, spending
// the file's text budget (EDataLimitExceeded past it). A declared sheet that
// never loaded ends the walk: the text so far stays and failure receives the
// reason. Other errors propagate. Cancelled between rows.
TextStatus AppendXlsFileText(TXlsFile& file, std::u16string& text, std::u16string& failure,
                             const CancelToken& cancel);

}  // namespace kestrane
