// The one entry to a file's text for the workers and the preview.
#pragma once

#include <cstdint>
#include <string>

#include "extract/text_getter.h"

namespace kestrane {

// Picks the getter by extension (and .doc against .docx by content); never
// raises. A cancelled request gives empty text and no message.
TextStatus GetFileText(const std::u16string& fileName, std::u16string& text,
                       std::u16string& message, const CancelToken& cancel = {});

// The hint of a file that is never opened for its text, or empty when it is
// to be read: a file of no bytes, or one that is no regular file (a pipe, a
// socket or a device reports no size, and opening it may wait for a writer
// for good). A search run and the preview both ask here.
std::u16string NothingToReadHint(const std::u16string& fileName, int64_t size, bool regular);

// The readers' set-up and tear-down, so no caller knows which readers keep
// state between files (today the PDF reader's worker and queue).
// Program start: checks the readers' libraries (failures go to the debug
// output); false when one cannot be used.
bool StartUpReaders();
// A run of reads (a search run) begins: inRun tells the readers, while it
// is true, that more files follow, so they keep their workers alive.
void BeginReadersRun(bool (*inRun)());
// A run of reads ends, and before the program exits: background readers
// finish what they hold and end; waits for them, at most one request's time
// limit, so nothing they use is torn down under them.
void EndReadersRun();

// A thread that reads file after file and ends with its run (a search
// run's worker) keeps plain-text read and decode buffers of up to 64 MiB
// until it ends; any other thread (a pooled preview reader, which may idle
// long) keeps only those of up to 8 MiB past a read.
void KeepReadBuffersOnThisThread();

// 1 for an OLE2 compound file, 2 for a zip package, 0 otherwise (also when
// the token was cancelled while the open waited on a lease).
int SniffOfficeContainer(const std::u16string& fileName, const CancelToken& cancel = {});

// Plain text: BOM, else UTF-8 when the first 512 KiB are valid UTF-8, else
// the ANSI code page; line ends become CR LF, one after the last line too.
TextStatus GetPlainFileText(const std::u16string& fileName, std::u16string& text,
                            std::u16string& message, const CancelToken& cancel = {});

// The text and message of a plain-text file whose bytes are already read.
// A cancelled decode gives empty text and no message.
void PlainTextFromBytes(const std::u16string& fileName, std::string_view bytes,
                        std::u16string& text, std::u16string& message,
                        const CancelToken& cancel = {});

// Decodes plain-text bytes as GetPlainFileText does (exposed for tests).
std::u16string DecodePlainText(std::string_view bytes);
void DecodePlainTextInto(std::string_view bytes, std::u16string& text, const CancelToken& cancel = {});
// Joins the lines of text again with CR LF, with a CR LF after the last one.
void NormalizeLineBreaks(std::u16string& text);

}  // namespace kestrane
