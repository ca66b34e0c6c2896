// The printing session: what the program prints goes through one session
// at a time, to a PDF file or to a CUPS printer. A session holds the page
// format (paper, orientation, scale and the resolution of the page's
// coordinates), the print settings (page range, copies) and the
// destination. A document is either drawn (glyphs of Type 1 and bitmap
// fonts, images, filled rectangles, lines of text: the pages become a PDF
// file in which the glyphs are text) or made of
// PostScript data (a prolog and one block a page: a PostScript document,
// turned into PDF by Ghostscript for a PDF destination). A printer gets
// the finished file through `lp`, run by argument vector.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "document/PDF.h"
#include "document/PrintPage.h"
#include "platform/PageFormat.h"
#include "platform/PrintDelivery.h"
#include "platform/PrintDialogs.h"
#include "platform/SignalCleanup.h"

namespace Platform {

class PrintSession {
 public:
  // `producer` names the program in the PDF files it writes.
  explicit PrintSession(std::string producer);
  ~PrintSession();
  PrintSession(const PrintSession&) = delete;
  PrintSession& operator=(const PrintSession&) = delete;

  // The error that ended the job (a failed page or delivery), else 0.
  int16_t Error() const { return error_; }
  // What failed, in words, when a file could not be made or written:
  // which file and why ("No space left on device"); else empty.
  const std::string& ErrorText() const { return errorText_; }
  // A printer takes PostScript; a PDF file does not.
  bool IsPostScriptDriver() const { return destination_.kind == PrintDestination::kPrinter; }
  const PrintDestination& Destination() const { return destination_; }
  void SetDestination(const PrintDestination& d) { destination_ = d; }

  // Runs the print dialog through the frontend: false when the user
  // cancelled. The chosen destination becomes the session's.
  bool PrintDialog(PrintDialogRequest& request);
  // Runs Page Setup through the frontend: false when cancelled.
  static bool PageSetupDialog(PageFormat& format);

  // The next document is made of PostScript data (before BeginDocument).
  int16_t SetPostScriptDocument();
  // The prolog of a PostScript document, sent before its pages.
  void SetProlog(std::string prolog) { prolog_ = std::move(prolog); }

  int16_t BeginDocument(const PageFormat& format, const PrintSettings& settings,
                        const std::string& jobName);
  int16_t BeginPage();
  // The page being printed (null outside a page).
  PrintPort* Port() { return pageOpen_ ? &port_ : nullptr; }
  int16_t EndPage();
  // Finishes the file and hands it to its destination.
  int16_t EndDocument();
  // The two halves of EndDocument, for a caller that looks at the
  // finished file's missing targets before it is delivered: a finished
  // document is then delivered or aborted.
  int16_t FinishDocument();
  int16_t DeliverDocument();
  // Ends a cancelled or failed document: nothing is delivered.
  void AbortDocument();

  // PostScript data of the page being printed; data between pages goes
  // in front of the next page.
  int16_t PostScriptBegin();
  int16_t PostScriptData(const char* data, size_t n);
  int16_t PostScriptEnd();

  // The links to places no page names, left out of the last PDF file:
  // each place's name and its link's page (from 1).
  const std::vector<std::pair<std::string, int>>& MissingTargets() const { return missingTargets_; }

  bool DocumentOpen() const { return docOpen_; }
  bool PageOpen() const { return pageOpen_; }
  int PagesPrinted() const { return pages_; }

 private:
  int16_t Deliver();
  int16_t Fail(int16_t err);
  // An I/O failure of the document being written, with errno `why`.
  int16_t FailWrite(int why);
  // The PDF file's name holds something a PDF file never replaces; errno
  // as MayReplace set it.
  int16_t FailNotReplaced();
  // Gives up the lock on the work file (it is gone or delivered).
  void ReleaseWorkFile();

  std::string producer_;
  PrintDestination destination_;
  PageFormat format_;
  std::string jobName_;
  bool postscript_ = false;
  bool docOpen_ = false, pageOpen_ = false, psBlockOpen_ = false;
  int pages_ = 0;
  int16_t error_ = kPrintNoErr;
  std::string errorText_;
  std::string prolog_;
  std::string workFile_;  // the document being written
  int lock_ = -1;         // holds the work file's lock while it is in use
  SignalCleanupSlot workCleanup_;  // removes it when a signal ends the process
  std::FILE* out_ = nullptr;
  std::unique_ptr<class PDFDocument> pdf_;
  PrintPort port_;
  std::string between_;  // PostScript data waiting for the next page
  std::vector<std::pair<std::string, int>> missingTargets_;
};

// The destination a new session starts with: the last one chosen in a
// print dialog, else a PDF file (SetDefaultPDFPath names it; until then
// it is named after the producer).
void SetDefaultPDFPath(const std::string& path);

}  // namespace Platform
