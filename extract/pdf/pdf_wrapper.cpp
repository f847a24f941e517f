/*
 * Wraps the PDF layer for one object at a time: each TPdf owns its own library context, reads a
 * whole file into PDFbuf, loads it as a document and gathers the text of every page.
 * SetActive(true) opens the document and SetActive(false) closes it. ExtractAllText returns text
 * only while a document is open, so the caller sets the file name, read cancel and cookie before
 * activating. Opening and closing documents are serialised across all objects by one mutex, and a
 * shared counter tracks how many objects are alive.
 */
#include "extract/pdf/pdf_wrapper.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "extract/text_cap.h"
#include "extract/text_getter.h"
#include "platform/debug_log.h"
#include "platform/file_facts.h"
#include "platform/text.h"

namespace kestrane {
namespace {

// Number of live TPdf objects, read through UseCount.
std::atomic<int> gUseCount{0};
std::mutex gLockA;  // the first-user initialisation
std::mutex gLockB;  // opening and closing documents

// Pages that fail to load one after another end the document.
constexpr int kFailedPageRun = 64;

// Kernel thread id, used only in debug messages.
std::u16string ThreadId() { return IntToU16(static_cast<long long>(syscall(SYS_gettid))); }

}  // namespace

TPdf::TPdf() {
  std::lock_guard lock(gLockA);
  gUseCount.fetch_add(1);
  // Each object has its own library context: contexts are never shared
  // between threads.
  FLibrary = PdfInitLibrary();
  if (!FLibrary) DebugOutput(u"------------------错误232，PDFIUM初始化失败。");
}

TPdf::~TPdf() {
  CloseDocument();
  PdfDestroyLibrary(FLibrary);
  gUseCount.fetch_sub(1);
}

int TPdf::UseCount() { return gUseCount.load(); }

void TPdf::SetActive(bool active) {
  // A call with the current state does nothing, so documents are opened or closed only on a
  // change.
  if (active == FActive) return;
  if (active) {
    try {
      OpenDocument();
    } catch (...) {
      DebugOutput(u"-----------------错误485,SetActive");
      // A throwing open leaves FActive false, so a later SetActive(true) tries again.
      return;
    }
    FActive = true;
  } else {
    try {
      CloseDocument();
    } catch (...) {
      DebugOutput(u"-----------------错误498,SetActive");
    }
    // Marked inactive even when closing threw.
    FActive = false;
  }
}

void TPdf::OpenDocument() {
  // A reopen first releases the previous document and its buffer.
  CloseDocument();
  FFailure.clear();
  if (!FLibrary || !FileExists(FFileName)) return;
  try {
    // Only TooLarge leaves a Failure reason; any other status, such as a read ended through
    // FReadCancel, just yields no document.
    switch (ReadWholeFile(FFileName, PDFbuf, kReadCapBytes, nullptr, FReadCancel)) {
      case ReadStatus::Ok: break;
      case ReadStatus::TooLarge:
        FFailure = kTooLargeReason;
        PDFbuf.clear();
        return;
      default: PDFbuf.clear(); return;
    }
    // The cap follows the file size, e.g. a 1 MiB file gets 128 MiB + 64 MiB = 192 MiB.
    PdfSetMemoryCap(FLibrary, PdfDocumentMemoryCap(PDFbuf.size()));
    std::lock_guard lock(gLockB);
    // PDFbuf must stay unchanged while FDocument is open; CloseDocument clears it only after
    // closing the document.
    FDocument = PdfLoadMemDocument(FLibrary, PDFbuf.data(), PDFbuf.size(), "");
    if (!FDocument) {
      DebugOutput(u"-----------------错误305,FPdf_loadDocument,错误代码：" +
                  IntToU16(PdfGetLastError(FLibrary)) + u"线程ID：" + ThreadId());
    }
  } catch (...) {
    DebugOutput(u"-----------------错误313,FDocument := FPdf_loadDocument(PFilename, ''");
  }
  if (!FDocument) {
    PDFbuf.clear();
    PDFbuf.shrink_to_fit();
  }
}

void TPdf::CloseDocument() {
  if (FDocument) {
    std::lock_guard lock(gLockB);
    PdfCloseDocument(FLibrary, FDocument);
    FDocument = nullptr;
  }
  PDFbuf.clear();
  PDFbuf.shrink_to_fit();
}

int TPdf::PageCount() { return FDocument ? PdfGetPageCount(FLibrary, FDocument) : 0; }

std::u16string TPdf::ExtractPageText(int index) {
  std::u16string result;
  // Reset first, so every early return reads as an unloaded page to ExtractAllText.
  FPageLoaded = false;
  if (!FDocument) return result;
  PdfPageHandle* page = PdfLoadPage(FLibrary, FDocument, index);
  if (!page) {
    DebugOutput(u"-----------------错误913,ExtractPageText");
    return result;
  }
  FPageLoaded = true;
  // Past FPageTextLimit units the layer returns null with kPdfErrTextLimit, which ExtractAllText
  // checks after the call.
  PdfTextPageHandle* textPage = PdfTextLoadPage(FLibrary, page, FCookie, FPageTextLimit);
  if (!textPage) {
    PdfClosePage(FLibrary, page);
    return result;
  }
  try {
    const int n = PdfTextCountChars(textPage);
    if (n >= 1) {
      // One extra unit for the terminating zero, which written counts: n = 5 gives a 6-unit
      // buffer, written 6, and 5 units kept.
      std::vector<char16_t> buffer(static_cast<size_t>(n) + 1);
      const int written = PdfTextGetText(textPage, 0, n, buffer.data());
      if (written > 0) result.assign(buffer.data(), static_cast<size_t>(written - 1));
    }
  } catch (...) {
    DebugOutput(u"-----------------错误924,ExtractPageText");
    result.clear();
  }
  PdfTextClosePage(textPage);
  PdfClosePage(FLibrary, page);
  return result;
}

std::u16string TPdf::ExtractAllText() {
  std::u16string result;
  if (!FDocument) return result;
  TTextCap cap(PDFbuf.size());
  const int count = PageCount();
  int failedRun = 0;
  for (int i = 0; i < count; ++i) {
    if (FCookie && FCookie->Aborted()) break;
    // Budget left for this page, clamped at zero: limit 1000 with 900 gathered gives 100; with
    // 1200 gathered it gives 0.
    FPageTextLimit = cap.Limit() - std::min(cap.Limit(), result.size());
    std::u16string t = ExtractPageText(i);
    // A page tree that claims pages it does not hold fails page after page.
    failedRun = FPageLoaded ? 0 : failedRun + 1;
    // The run ends without a Failure reason, keeping the text already gathered.
    if (failedRun >= kFailedPageRun) break;
    const int error = PdfGetLastError(FLibrary);
    // A text-limit or memory error on any page discards all gathered text; the +2 counts the CR LF
    // that would follow this page.
    if (error == kPdfErrTextLimit || error == kPdfErrMemory || !cap.Allows(result.size() + t.size() + 2)) {
      FFailure = kBeyondLimitReason;
      result.clear();
      break;
    }
    // Empty pages add no separator.
    if (!t.empty()) result.append(t).append(u"\r\n");
  }
  // Restored to unbounded, so a later ExtractPageText call is not held to this run's budget.
  FPageTextLimit = static_cast<size_t>(-1);
  return result;
}

}  // namespace kestrane
