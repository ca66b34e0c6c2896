#include "document/PrintSession.h"

#include <cstdio>
#include <optional>

#include "platform/Frontend.h"

namespace Platform {

namespace {

// The destination of the last print dialog: the next session starts there
// (a PDF file is named after each job again).
std::optional<PrintDestination> lastChosen;
std::string defaultPDFPath;

}  // namespace

PrintSession::PrintSession(std::string producer) : producer_(std::move(producer)) {
  if (lastChosen && lastChosen->kind == PrintDestination::kPrinter) destination_ = *lastChosen;
  destination_.path = defaultPDFPath.empty() ? producer_ + ".pdf" : defaultPDFPath;
}

void SetDefaultPDFPath(const std::string& path) { defaultPDFPath = path; }

PrintSession::~PrintSession() {
  if (out_) std::fclose(out_);
  if (!workFile_.empty()) std::remove(workFile_.c_str());
}

bool PrintSession::PrintDialog(PrintDialogRequest& request) {
  request.printers = ListPrinters();
  request.destination = destination_;
  if (!CurrentFrontend().AnswerPrintDialog(request)) return false;
  destination_ = request.destination;
  lastChosen = destination_;
  return true;
}

bool PrintSession::PageSetupDialog(PageFormat& format) {
  return CurrentFrontend().AnswerPageSetup(format);
}

int16_t PrintSession::SetPostScriptDocument() {
  if (docOpen_) return kPrintInvalidState;
  postscript_ = true;
  return kPrintNoErr;
}

int16_t PrintSession::Fail(int16_t err) {
  error_ = err;
  return err;
}

int16_t PrintSession::BeginDocument(const PageFormat& format, const PrintSettings&,
                                    const std::string& jobName) {
  if (docOpen_) return kPrintInvalidState;
  format_ = format;
  jobName_ = jobName;
  bool toFile = destination_.kind == PrintDestination::kPDFFile;
  if (toFile && destination_.path.empty()) return Fail(kPrintIOError);
  if (!toFile && destination_.printer.empty()) return Fail(kPrintGeneralError);
  workFile_ = PrintWorkFile(toFile && !postscript_ ? destination_.path : "", postscript_ ? ".ps" : ".pdf");
  if (!workFile_.empty()) workCleanup_ = SignalCleanupSlot(RemoveFileOnSignal(workFile_));
  if (workFile_.empty() || !(out_ = std::fopen(workFile_.c_str(), "wb"))) return Fail(kPrintIOError);
  if (postscript_) {
    if (std::fwrite(prolog_.data(), 1, prolog_.size(), out_) != prolog_.size()) return Fail(kPrintIOError);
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
  if (std::fwrite(head.data(), 1, head.size(), out_) != head.size()) return Fail(kPrintIOError);
  psBlockOpen_ = true;
  return kPrintNoErr;
}

int16_t PrintSession::PostScriptData(const char* data, size_t n) {
  if (!docOpen_ || !postscript_) return kPrintInvalidState;
  if (!psBlockOpen_) {
    between_.append(data, n);
    return kPrintNoErr;
  }
  if (std::fwrite(data, 1, n, out_) != n) return Fail(kPrintIOError);
  return kPrintNoErr;
}

int16_t PrintSession::PostScriptEnd() {
  if (!psBlockOpen_) return kPrintInvalidState;
  psBlockOpen_ = false;
  if (std::fputc('\n', out_) == EOF) return Fail(kPrintIOError);
  return kPrintNoErr;
}

int16_t PrintSession::EndDocument() {
  if (!docOpen_) return kPrintInvalidState;
  if (pageOpen_) EndPage();
  docOpen_ = false;
  bool ok = error_ == kPrintNoErr;
  if (ok && postscript_) ok = std::fputs("%%Trailer\n%%EOF\n", out_) >= 0;
  if (ok && pdf_) ok = pdf_->Finish();
  pdf_.reset();
  port_.pdf_ = nullptr;
  if (std::fclose(out_) != 0) ok = false;
  out_ = nullptr;
  if (!ok) return Fail(error_ != kPrintNoErr ? error_ : kPrintIOError);
  if (pages_ == 0) return kPrintNoErr;  // nothing to deliver
  return Deliver();
}

void PrintSession::AbortDocument() {
  docOpen_ = pageOpen_ = psBlockOpen_ = false;
  pdf_.reset();
  port_.pdf_ = nullptr;
  if (out_) std::fclose(out_);
  out_ = nullptr;
  if (!workFile_.empty()) std::remove(workFile_.c_str());
  workFile_.clear();
  workCleanup_ = SignalCleanupSlot();
}

int16_t PrintSession::Deliver() {
  int16_t err = DeliverPrint(destination_, jobName_, workFile_, postscript_);
  if (err != kPrintNoErr) return Fail(err);
  if (destination_.kind == PrintDestination::kPDFFile && !postscript_) {
    // The file now has the PDF file's name.
    workFile_.clear();
    workCleanup_ = SignalCleanupSlot();
  }
  return kPrintNoErr;
}

}  // namespace Platform
