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

PdfLibrary* PdfInitLibrary();
void PdfDestroyLibrary(PdfLibrary* library);

// The data must stay unchanged until the document is closed.
PdfDocumentHandle* PdfLoadMemDocument(PdfLibrary* library, const void* data, size_t size,
                                      const char* password);
int PdfGetLastError(PdfLibrary* library);
void PdfCloseDocument(PdfLibrary* library, PdfDocumentHandle* document);
int PdfGetPageCount(PdfLibrary* library, PdfDocumentHandle* document);

PdfPageHandle* PdfLoadPage(PdfLibrary* library, PdfDocumentHandle* document, int index);
void PdfClosePage(PdfLibrary* library, PdfPageHandle* page);

// Null when the page's text cannot be read or the cookie aborted it.
PdfTextPageHandle* PdfTextLoadPage(PdfLibrary* library, PdfPageHandle* page, PdfCookie* cookie);
// UTF-16 code units on the page, lines separated by CR LF.
int PdfTextCountChars(PdfTextPageHandle* textPage);
// Writes count units from start and a terminating zero; returns the number
// written including the zero (0 for a bad range).
int PdfTextGetText(PdfTextPageHandle* textPage, int start, int count, char16_t* buffer);
void PdfTextClosePage(PdfTextPageHandle* textPage);

}  // namespace kestrane
