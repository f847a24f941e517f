// TPdf: one PDF document read through the PDF layer, on the thread that
// created the object (the PDF worker). Diagnostics go to DebugOutput.
#pragma once

#include <string>
#include <utility>

#include "extract/pdf/pdf_layer.h"
#include "platform/sync.h"

namespace kestrane {

class TPdf {
 public:
  TPdf();
  ~TPdf();
  TPdf(const TPdf&) = delete;
  TPdf& operator=(const TPdf&) = delete;

  // The file to open; UTF-16, opened by its UTF-8 name.
  void SetFileName(const std::u16string& fileName) { FFileName = fileName; }
  const std::u16string& FileName() const { return FFileName; }
  void SetActive(bool active);
  bool Active() const { return FActive; }
  // An extraction in progress stops when this cookie is aborted.
  void SetCookie(PdfCookie* cookie) { FCookie = cookie; }
  // The file's read stops when this token is cancelled (no document then).
  void SetReadCancel(CancelToken cancel) { FReadCancel = std::move(cancel); }
  // The reason a requester reports when the last open did not even try to
  // read the document (a file above the read cap), or its text passed the
  // text cap; empty otherwise.
  const std::u16string& Failure() const { return FFailure; }

  int PageCount();
  std::u16string ExtractPageText(int index);
  std::u16string ExtractAllText();

  static int UseCount();

 private:
  void OpenDocument();
  void CloseDocument();

  bool FActive = false;
  PdfLibrary* FLibrary = nullptr;
  PdfDocumentHandle* FDocument = nullptr;
  std::u16string FFileName;
  std::string PDFbuf;
  PdfCookie* FCookie = nullptr;
  CancelToken FReadCancel;
  std::u16string FFailure;
  size_t FPageTextLimit = static_cast<size_t>(-1);  // units the next page may give
  bool FPageLoaded = false;                          // the last page asked for loaded
};

}  // namespace kestrane
