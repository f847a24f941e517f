// A thin layer over the PDF library, shaped like the calls the PDF wrapper
// makes. Every call returns a code or a null handle; nothing is thrown.
// A PdfLibrary belongs to the thread that created it: each thread that
// reads PDFs makes its own.
#pragma once

#include <cstddef>
#include <memory>

namespace kestrane {

struct PdfLibrary;
struct PdfDocumentHandle;
struct PdfPageHandle;
struct PdfTextPageHandle;

enum PdfErrorCode : int {
  kPdfErrSuccess = 0,
  kPdfErrUnknown = 1,
  kPdfErrFile = 2,
  kPdfErrFormat = 3,
  kPdfErrPassword = 4,
  kPdfErrMemory = 5,
  kPdfErrAborted = 6,
  kPdfErrTextLimit = 7,  // a page's text passed the limit it was given
};

// Lets another thread abort a page extraction in progress.
class PdfCookie {
 public:
  PdfCookie();
  ~PdfCookie();
  PdfCookie(const PdfCookie&) = delete;
  PdfCookie& operator=(const PdfCookie&) = delete;

  void Abort();  // any thread
  bool Aborted() const;

  struct Native;
  Native* native() { return native_.get(); }

 private:
  std::unique_ptr<Native> native_;
};

// Memory the library may hold at once for one PdfLibrary; an allocation
// beyond it fails like an out-of-memory and the document reads as broken.
inline constexpr size_t kPdfLibraryMemoryCap = size_t{1536} * 1024 * 1024;

// The memory cap of one document: a small file cannot make the library
// hold much more than its text may (a text object drawn from one stream
// thousands of times is gathered whole before it reaches the text device).
inline size_t PdfDocumentMemoryCap(size_t fileBytes) {
  const size_t base = size_t{128} << 20;
  return fileBytes >= (kPdfLibraryMemoryCap - base) / 64 ? kPdfLibraryMemoryCap : base + 64 * fileBytes;
}

PdfLibrary* PdfInitLibrary();
// Sets the memory the library may hold from now on (kPdfLibraryMemoryCap
// at most).
void PdfSetMemoryCap(PdfLibrary* library, size_t bytes);
void PdfDestroyLibrary(PdfLibrary* library);

// The data must stay unchanged until the document is closed.
PdfDocumentHandle* PdfLoadMemDocument(PdfLibrary* library, const void* data, size_t size,
                                      const char* password);
int PdfGetLastError(PdfLibrary* library);
void PdfCloseDocument(PdfLibrary* library, PdfDocumentHandle* document);
// The pages the document claims, bounded by the objects the file holds:
// every page is an object of its own, whatever count the page tree states.
int PdfGetPageCount(PdfLibrary* library, PdfDocumentHandle* document);

PdfPageHandle* PdfLoadPage(PdfLibrary* library, PdfDocumentHandle* document, int index);
void PdfClosePage(PdfLibrary* library, PdfPageHandle* page);

// Null when the page's text cannot be read, the cookie aborted it, or its
// text passed maxUnits (the error is then kPdfErrTextLimit).
PdfTextPageHandle* PdfTextLoadPage(PdfLibrary* library, PdfPageHandle* page, PdfCookie* cookie,
                                   size_t maxUnits = static_cast<size_t>(-1));
// UTF-16 code units on the page, lines separated by CR LF.
int PdfTextCountChars(PdfTextPageHandle* textPage);
// Writes count units from start and a terminating zero; returns the number
// written including the zero (0 for a bad range).
int PdfTextGetText(PdfTextPageHandle* textPage, int start, int count, char16_t* buffer);
void PdfTextClosePage(PdfTextPageHandle* textPage);

}  // namespace kestrane
