// Text conversion, case mapping and comparison used everywhere in the engine.
// Text is UTF-16 (std::u16string); nothing here throws on bad input:
// undecodable bytes become U+FFFD.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace kestrane {

// Code-page numbers as Windows numbers them.
inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageUtf16LE = 1200;
inline constexpr int kCodePageUtf16BE = 1201;
inline constexpr int kCodePageLatin1 = 28591;

// Append one code point; one outside Unicode or a surrogate becomes U+FFFD.
void AppendCodePoint(std::u16string& out, char32_t cp);
void AppendUtf8(std::string& out, char32_t cp);

std::u16string Utf8ToU16(std::string_view bytes);
// Lone surrogates become U+FFFD.
std::string U16ToUtf8(std::u16string_view text);
// The byte length U16ToUtf8 gives, without building it.
size_t Utf8Length(std::u16string_view text);
// U16ToUtf8 of the text handed to out a slice of about sliceUnits at a time
// (a surrogate pair is never cut): the same bytes as the whole conversion,
// without a UTF-8 copy of a large text in memory at once.
void U16ToUtf8Slices(std::u16string_view text, size_t sliceUnits, const std::function<void(std::string_view)>& out);
std::u16string Latin1ToU16(std::string_view bytes);

// File names are bytes that need not be UTF-8. Decoding turns each byte that
// is not part of a well-formed UTF-8 sequence into one code unit of its own,
// U+DC00 + byte (a lone low surrogate, which no UTF-8 decodes to); encoding
// turns such units back into their bytes. Bytes -> text -> bytes is exact.
inline constexpr char16_t kEscapedByteFirst = 0xDC80;
inline constexpr char16_t kEscapedByteLast = 0xDCFF;
std::u16string DecodeFileName(std::string_view bytes);
std::string EncodeFileName(std::u16string_view text);
// True when the text holds a unit that stands for an undecodable byte.
bool HasEscapedBytes(std::u16string_view text);

// Decodes bytes in a Windows code page (936, 950, 932, 949, 1250-1258, 874,
// 10000, 65001, 1200, 1201, ...). An unknown code page decodes as 1252.
std::u16string DecodeCodePage(std::string_view bytes, int codePage);
// The same into out, reusing its storage. A cancelled decode (the token is
// looked at every MiB) leaves out empty.
void DecodeCodePageInto(std::string_view bytes, int codePage, std::u16string& out,
                        const CancelToken& cancel = {});
// Encodes; characters the code page lacks become '?'.
std::string EncodeCodePage(std::u16string_view text, int codePage);
bool IsKnownCodePage(int codePage);

// The code page that stands for "the system ANSI code page" (chosen from the
// locale environment; see design notes). Never used for file names.
int AnsiCodePage();
void SetAnsiCodePage(int codePage);  // tools and tests pin it
int AnsiCodePageForLocaleTag(std::string_view tag);

// True when bytes are well-formed UTF-8. With allowTruncatedTail a sequence
// cut by the end of the bytes (a sample of a longer file) still counts.
bool IsValidUtf8(std::string_view bytes, bool allowTruncatedTail = false);

// Decodes UTF-8 into out with every line end (CR, LF, CR LF) turned into
// CR LF and a CR LF after a last line. Returns false, leaving out unspecified,
// when the first validateBytes bytes are not UTF-8 (a sequence cut at that
// limit still counts as UTF-8 when the bytes go on). A cancelled decode
// (the token is looked at every MiB) empties out and returns true.
bool DecodeUtf8Lines(std::string_view bytes, size_t validateBytes, std::u16string& out,
                     const CancelToken& cancel = {});

// Bytes (or units) this thread's decodes and line-end copies have taken up,
// a stride at a time.
using DecodeWorkTally = WorkTally;
DecodeWorkTally& ThreadDecodeWork();

// Copies text into out with every line end (CR, LF, CR LF) turned into CR LF
// and a CR LF after a last line, as DecodeUtf8Lines does. A cancelled copy
// (the token is looked at every MiB) leaves out empty.
void NormalizeLinesInto(std::u16string_view text, std::u16string& out,
                        const CancelToken& cancel = {});

// Files the program itself writes: a UTF-8 BOM or valid UTF-8 reads as
// UTF-8, anything else in the ANSI code page.
std::u16string DecodeOwnFile(std::string_view bytes);

// Per-code-unit case mapping (length preserving), by the Unicode tables.
// UpperTable()[c] is UpperChar(c) for every code unit (for hot loops).
const char16_t* UpperTable();
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);
std::u16string UpperCase(std::u16string_view text);
std::u16string LowerCase(std::u16string_view text);
std::u16string AsciiLowerCase(std::u16string_view text);
std::u16string AsciiUpperCase(std::u16string_view text);

bool SameText(std::u16string_view a, std::u16string_view b);       // full case folding per unit
bool SameTextAscii(std::u16string_view a, std::u16string_view b);  // ASCII letters only
bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix);

// Locale-aware comparison (ICU collation for the current locale profile).
int CompareTextLocale(std::u16string_view a, std::u16string_view b, bool ignoreCase);

// Case-insensitive search by per-unit folding; npos when absent.
size_t FindIgnoreCase(std::u16string_view text, std::u16string_view what, size_t from = 0);

std::u16string Trim(std::u16string_view text);  // spaces and control characters
std::u16string ToU16(std::string_view ascii);   // ASCII/UTF-8 literal helper
std::u16string IntToU16(long long value);

}  // namespace kestrane
