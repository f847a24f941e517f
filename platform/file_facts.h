// File-system facts in the form the engine uses. Paths are UTF-16 in the
// program and bytes on disk, UTF-8 where they are UTF-8; no code page is
// ever applied to a name. A byte that is not UTF-8 is carried as a code unit
// of its own (see DecodeFileName), so every name opens as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sync.h"

namespace kestrane {

// A date-time value: days since 30 December 1899, the fraction is the time.
using TDateTime = double;

std::string ToNativePath(std::u16string_view path);
std::u16string FromNativePath(std::string_view path);
// The path as a person sees it: each undecodable byte as U+FFFD.
std::u16string PathForDisplay(std::u16string_view path);

// The files the program writes are UTF-8 text. A path that is not UTF-8 (or
// that starts with '%') is written as '%' and the path with each
// undecodable byte as %XX and '%' as %25; any other path as itself, so the
// files written before read as they did.
bool NativePathIsText(std::string_view native);  // written as itself
std::string NativePathToText(std::string_view native);
std::string NativePathFromText(std::string_view text);
std::u16string PathToText(std::u16string_view path);
std::u16string PathFromText(std::u16string_view text);

inline constexpr char16_t kPathDelim = u'/';

struct FileFacts {
  bool Exists = false;
  bool IsDirectory = false;
  bool IsRegular = false;
  bool IsSymlink = false;
  bool Hidden = false;        // the name starts with "."
  int64_t Size = 0;
  TDateTime CreationTime = 0;   // birth time, else last-write time; local time
  TDateTime LastWriteTime = 0;  // local time
};

// Facts of the path itself (a symlink is followed for files, reported as a
// symlink so that walks do not enter linked directories).
bool GetFileFacts(std::u16string_view path, FileFacts& facts);
bool FileExists(std::u16string_view path);       // a file (not a directory)
bool DirectoryExists(std::u16string_view path);

// Local date-time from seconds and nanoseconds since the Unix epoch (UTC).
TDateTime UnixTimeToLocalDateTime(int64_t seconds, int64_t nanoseconds = 0);
TDateTime NowLocal();

std::u16string ExtractFileName(std::u16string_view path);
std::u16string ExtractFileDir(std::u16string_view path);  // without trailing '/'
// The extension with its dot (from the last '.' of the name), or empty.
std::u16string ExtractFileExt(std::u16string_view path);
std::u16string IncludeTrailingDelimiter(std::u16string_view path);
std::u16string ExcludeTrailingDelimiter(std::u16string_view path);

// Opens a file to read without ever waiting in open(): the file listed may
// have been replaced since by a pipe, a socket or a device, and opening one
// of those can wait for a writer for good. What the opened descriptor shows
// is no regular file is closed again: -1, errno EISDIR for a directory and
// EINVAL for the rest. size, when given, gets the opened file's size.
// A file another process holds a write lease on (a file server's client
// has it open) is waited for as a blocking open would wait, until the
// holder lets go or the kernel's lease-break time has passed, but here the
// token is looked at every few milliseconds: a cancel gives -1 with errno
// ECANCELED.
int OpenRegularFile(const std::string& nativePath, uint64_t* size = nullptr, const CancelToken& cancel = {});

// True when another program holds a write lease on the file, so that its
// open would wait for the holder to let go; asking also asks the holder.
bool OpenWouldWaitOnALease(std::u16string_view path);

enum class ReadStatus { Ok, OpenFailed, TooLarge, ReadFailed, Cancelled };

// Reads at most maxBytes; a larger file gives TooLarge without reading it.
// The token is looked at between reads of a MiB and while the open waits
// on a lease; a cancelled read gives its buffer back.
[[nodiscard]] ReadStatus ReadWholeFile(std::u16string_view path, std::string& bytes,
                                       uint64_t maxBytes, std::string* error = nullptr,
                                       const CancelToken& cancel = {});
// Reads up to count bytes from the start; false when the file cannot be
// opened as a regular file, or the token was cancelled while its open waited.
bool ReadFileHead(std::u16string_view path, size_t count, std::string& bytes, const CancelToken& cancel = {});

struct DirEntry {
  std::u16string Name;
  bool IsDirectory = false;  // a real directory (symlinked directories are not)
  bool IsRegular = false;
  bool Hidden = false;
};

// Lists one folder. The callback returns false to stop early. A folder that
// cannot be listed gives no entries; the result says whether it was opened.
bool ListDirectory(std::u16string_view folder, const std::function<bool(const DirEntry&)>& onEntry);

}  // namespace kestrane
