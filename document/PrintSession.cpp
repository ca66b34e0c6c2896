/*
 * Carries a print job from its opening to its delivery. All output goes through one stream into a
 * work file, written either by the PDF writer or as PostScript data passed on as it comes. The
 * calls must come in order (document, page, block, then the same backwards), and one out of turn
 * gets kPrintInvalidState. A failure is kept in error_, which stops further pages and the
 * delivery. BeginDocument takes the work file, its lock and its removal on a signal, and delivery,
 * AbortDocument or the destructor gives them up again.
 */
#include "document/PrintSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/Frontend.h"
#include "platform/SafeOutput.h"

namespace Platform {

namespace {

// The destination of the last print dialog: the next session starts there
// (a PDF file is named after each job again).
std::optional<PrintDestination> lastChosen;
std::string defaultPDFPath;

}  // namespace

// Only a printer is carried over from the last dialog. The path is set in either case, so that a
// user who switches to a PDF file finds a name there: "Foo.pdf" for the producer "Foo" when no
// default path is set.
PrintSession::PrintSession(std::string producer) : producer_(std::move(producer)) {
  if (lastChosen && lastChosen->kind == PrintDestination::kPrinter) destination_ = *lastChosen;
  destination_.path = defaultPDFPath.empty() ? producer_ + ".pdf" : defaultPDFPath;
}

void SetDefaultPDFPath(const std::string& path) { defaultPDFPath = path; }

// A PDF file already delivered has left workFile_ empty and so survives. For a printer, or for
// PostScript turned into PDF, the work file is still named here and is removed. The lock goes
// last, after the file.
PrintSession::~PrintSession() {
  if (out_) std::fclose(out_);
  if (!workFile_.empty()) std::remove(workFile_.c_str());
  ReleaseWorkFile();
}

void PrintSession::ReleaseWorkFile() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

// A cancel at either point leaves destination_ and lastChosen as they were; only an answered
// dialog changes them, and then both together.
bool PrintSession::PrintDialog(PrintDialogRequest& request) {
  bool cancelled = false;
  request.printers = ListPrinters(&cancelled);
  // A cancel while the printers were asked for cancels the dialog.
  if (cancelled) return false;
  request.destination = destination_;
  if (!CurrentFrontend().AnswerPrintDialog(request)) return false;
  destination_ = request.destination;
  lastChosen = destination_;
  return true;
}

bool PrintSession::PageSetupDialog(PageFormat& format) {
  return CurrentFrontend().AnswerPageSetup(format);
}

// Refused once a document is open, since BeginDocument has by then picked the work file and the
// writer by postscript_.
int16_t PrintSession::SetPostScriptDocument() {
  if (docOpen_) return kPrintInvalidState;
  postscript_ = true;
  return kPrintNoErr;
}

int16_t PrintSession::Fail(int16_t err) {
  error_ = err;
  return err;
}

// The text is set once, so the first cause is the one the user reads even when later writes fail
// too. A `why` of 0 leaves the reason out of it.
int16_t PrintSession::FailWrite(int why) {
  // A PDF file is written beside its final name and takes it at the end:
  // the user knows it by that name, also when it is made from PostScript
  // written in the temporary folder (that file is named after it).
  const bool pdfFile = destination_.kind == PrintDestination::kPDFFile;
  const std::string reason = why != 0 ? std::string(": ") + std::strerror(why) : std::string();
  if (errorText_.empty() && pdfFile)
    errorText_ = "the PDF file " + destination_.path + " could not be written" + reason +
                 (postscript_ && !workFile_.empty() ? " (its PostScript: " + workFile_ + ")" : "");
  if (errorText_.empty())
    errorText_ = "the print file " + (workFile_.empty() ? destination_.path : workFile_) + " could not be written" + reason;
  return Fail(kPrintIOError);
}

int16_t PrintSession::FailNotReplaced() {
  if (errorText_.empty()) errorText_ = "the PDF file " + NotReplacedReason(destination_.path);
  return Fail(kPrintIOError);
}

// docOpen_ is set only after each step that can fail. A failed call may leave a work file, its
// lock and a stream in the members, which AbortDocument or the destructor clears away.
int16_t PrintSession::BeginDocument(const PageFormat& format, const PrintSettings&,
                                    const std::string& jobName) {
  if (docOpen_) return kPrintInvalidState;
  format_ = format;
  jobName_ = jobName;
  bool toFile = destination_.kind == PrintDestination::kPDFFile;
  if (toFile && destination_.path.empty()) return Fail(kPrintIOError);
  if (!toFile && destination_.printer.empty()) return Fail(kPrintGeneralError);
  // A device, a pipe or a folder at the PDF file's name is never replaced:
  // refused before anything is drawn, with that reason.
  if (toFile && !postscript_ && !SafeOutput::MayReplace(destination_.path)) return FailNotReplaced();
  workFile_ = PrintWorkFile(toFile && !postscript_ ? destination_.path : "", postscript_ ? ".ps" : ".pdf", &lock_);
  if (workFile_.empty()) return FailWrite(errno);
  workCleanup_ = SignalCleanupSlot(RemoveFileOnSignal(workFile_));
  // The stream writes through a descriptor of its own: the lock stays
  // with lock_ until the file is delivered or removed.
  const int fd = fcntl(lock_, F_DUPFD_CLOEXEC, 0);
  // errno is saved before close, which may change it. When fdopen fails the descriptor is still
  // ours to close; when it succeeds it belongs to the stream.
  if (fd < 0 || !(out_ = fdopen(fd, "wb"))) {
    const int why = errno;
    if (fd >= 0) close(fd);
    return FailWrite(why);
  }
  if (postscript_) {
    if (std::fwrite(prolog_.data(), 1, prolog_.size(), out_) != prolog_.size()) return FailWrite(errno);
    // The first page's header must start on a line of its own.
    if (!prolog_.empty() && prolog_.back() != '\n') std::fputc('\n', out_);
  } else {
    pdf_ = std::make_unique<PDFDocument>(out_, jobName, producer_);
  }
  docOpen_ = true;
  pages_ = 0;
  between_.clear();
  return kPrintNoErr;
}

int16_t PrintSession::BeginPage() {
  if (!docOpen_ || pageOpen_) return kPrintInvalidState;
  if (error_ != kPrintNoErr) return error_;
  pageOpen_ = true;
  ++pages_;
  port_.Start(pdf_.get());
  return kPrintNoErr;
}

// A block left open is closed here, or the next PostScriptBegin would be refused. A drawn page
// reports no write error at this point; that is left to FinishDocument.
int16_t PrintSession::EndPage() {
  if (!pageOpen_) return kPrintInvalidState;
  pageOpen_ = false;
  if (postscript_) {
    if (psBlockOpen_) PostScriptEnd();
    return error_;
  }
  port_.WritePage(format_);
  return kPrintNoErr;
}

// Waiting data, page header and the move of the origin go out in one checked write. At 144 pixels
// an inch, an origin 72 pixels right and 144 down becomes a move by 36 and -72 points.
int16_t PrintSession::PostScriptBegin() {
  if (!pageOpen_ || !postscript_ || psBlockOpen_) return kPrintInvalidState;
  std::string head = between_;
  between_.clear();
  if (!head.empty() && head.back() != '\n') head += '\n';
  head += "%%Page: " + std::to_string(pages_) + " " + std::to_string(pages_) + "\n";
  // The offsets of the page: PostScript's y axis points up.
  if (port_.originH_ != 0 || port_.originV_ != 0)
    head += PDFDocument::Num(port_.originH_ * kPointsPerInch / format_.hRes) + " " +
            PDFDocument::Num(-port_.originV_ * kPointsPerInch / format_.vRes) + " translate\n";
  if (std::fwrite(head.data(), 1, head.size(), out_) != head.size()) return FailWrite(errno);
  psBlockOpen_ = true;
  return kPrintNoErr;
}

int16_t PrintSession::PostScriptData(const char* data, size_t n) {
  if (!docOpen_ || !postscript_) return kPrintInvalidState;
  if (!psBlockOpen_) {
    between_.append(data, n);
    return kPrintNoErr;
  }
  if (std::fwrite(data, 1, n, out_) != n) return FailWrite(errno);
  return kPrintNoErr;
}

// The added line end lets the next page header or the trailer start a line even when the caller's
// data did not end one.
int16_t PrintSession::PostScriptEnd() {
  if (!psBlockOpen_) return kPrintInvalidState;
  psBlockOpen_ = false;
  if (std::fputc('\n', out_) == EOF) return FailWrite(errno);
  return kPrintNoErr;
}

int16_t PrintSession::EndDocument() {
  const int16_t err = FinishDocument();
  return err != kPrintNoErr ? err : DeliverDocument();
}

// The missing targets are copied while pdf_ still exists, and pdf_ goes before the stream it was
// made on.
int16_t PrintSession::FinishDocument() {
  if (!docOpen_) return kPrintInvalidState;
  if (pageOpen_) EndPage();
  docOpen_ = false;
  bool ok = error_ == kPrintNoErr;
  int why = 0;
  if (ok && postscript_ && std::fputs("%%Trailer\n%%EOF\n", out_) < 0) ok = false, why = errno;
  if (ok && pdf_ && !pdf_->Finish()) ok = false, why = pdf_->WriteError();
  missingTargets_.clear();
  if (pdf_)
    for (const PDFDocument::MissingTarget& m : pdf_->MissingTargets()) missingTargets_.emplace_back(m.name, m.page);
  pdf_.reset();
  port_.pdf_ = nullptr;
  // Closing flushes what is still buffered, so a full disk may show only here. An earlier failure
  // keeps its own reason.
  if (std::fclose(out_) != 0 && ok) ok = false, why = errno;
  out_ = nullptr;
  if (!ok) return error_ != kPrintNoErr ? Fail(error_) : FailWrite(why);
  return kPrintNoErr;
}

// A job without pages succeeds and delivers nothing. Otherwise the stream must be closed and the
// work file still there, which is not so after an abort.
int16_t PrintSession::DeliverDocument() {
  if (docOpen_ || out_ != nullptr) return kPrintInvalidState;
  if (pages_ == 0) return kPrintNoErr;  // nothing to deliver
  if (workFile_.empty()) return kPrintInvalidState;
  return Deliver();
}

// Works in each state, also after a failed BeginDocument or a second time. error_ and errorText_
// stay for the caller to read.
void PrintSession::AbortDocument() {
  docOpen_ = pageOpen_ = psBlockOpen_ = false;
  pdf_.reset();
  port_.pdf_ = nullptr;
  if (out_) std::fclose(out_);
  out_ = nullptr;
  if (!workFile_.empty()) std::remove(workFile_.c_str());
  workFile_.clear();
  workCleanup_ = SignalCleanupSlot();
  ReleaseWorkFile();
}

int16_t PrintSession::Deliver() {
  std::string failure;
  int16_t err = DeliverPrint(destination_, jobName_, workFile_, postscript_, &failure);
  // The name is looked at again, because something may have taken it since BeginDocument checked.
  if (err == kPrintIOError && destination_.kind == PrintDestination::kPDFFile &&
      !SafeOutput::MayReplace(destination_.path))
    return FailNotReplaced();
  if (err == kPrintIOError) return FailWrite(errno);
  if (err != kPrintNoErr && errorText_.empty()) errorText_ = failure;
  if (err != kPrintNoErr) return Fail(err);
  if (destination_.kind == PrintDestination::kPDFFile && !postscript_) {
    // The file now has the PDF file's name.
    workFile_.clear();
    workCleanup_ = SignalCleanupSlot();
    ReleaseWorkFile();
  }
  return kPrintNoErr;
}

}  // namespace Platform
