// A finished print file handed to its destination: a PDF file takes the
// place of the file named (PostScript turned into PDF by Ghostscript
// first), a printer gets the file through `lp`. Both programs run by
// argument vector. Also the status codes of printing.
#pragma once
#include <cstdint>
#include <string>

#include "platform/PrintDialogs.h"
#include "platform/SignalCleanup.h"

namespace Platform {

// Status codes of printing (0 is success).
constexpr int16_t kPrintNoErr = 0;
constexpr int16_t kPrintGeneralError = -30870;
constexpr int16_t kPrintUserCancelled = -128;
constexpr int16_t kPrintInvalidState = -30871;  // a call out of order
constexpr int16_t kPrintIOError = -36;          // the output could not be written
constexpr int16_t kPrintDeliveryError = -30872;  // lp or gs failed

// A new empty file beside `near` (a path) or in the temporary folder, with
// `suffix`, made with the usual permissions (it may become the user's
// file); its path, or empty when none can be made. `locked`, when given,
// gets a descriptor of it, open for writing, that holds a lock on it until
// it is closed: the caller keeps it while the file is written and
// delivered. Every PDF work file is made so; those of the same folder
// that no one holds locked are the leftovers of a print killed outright,
// and a new PDF work file removes them first.
std::string PrintWorkFile(const std::string& near, const char* suffix, int* locked = nullptr);

// Why SafeOutput::MayReplace(path) said no, from the errno it set: "PATH is a folder"
// or "PATH is not a regular file", and that it is never replaced.
std::string NotReplacedReason(const std::string& path);

// A folder of one print's own beside `near` (a path) for its work files
// (the PostScript a PDF file is made from), so that no other print, of the
// same document or not, ever takes them for its own or for leftovers. It
// is locked while it is in use; it goes with its files when the object
// does, or at an ending signal; one that a print killed outright left is
// removed by a later print. path() is empty, with errno set, when none
// could be made.
class PrintWorkFolder {
 public:
  explicit PrintWorkFolder(const std::string& near);
  ~PrintWorkFolder();
  PrintWorkFolder(const PrintWorkFolder&) = delete;
  PrintWorkFolder& operator=(const PrintWorkFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int lock_ = -1;
  SignalCleanupSlot cleanup_;
};

// Hands `file` (PostScript when isPostScript, else PDF) to `destination`
// as the job `jobName`. A PDF file is renamed into place and so no longer
// there under its own name; the caller removes `file` in the other cases.
// `failure` gets how lp or Ghostscript failed, by name, when they did.
int16_t DeliverPrint(const PrintDestination& destination, const std::string& jobName, const std::string& file,
                     bool isPostScript, std::string* failure = nullptr);

// What a PDF file made from PostScript says of itself: its title, and the
// page size it starts with (in points; 0: Ghostscript's own) until the
// PostScript sets one.
struct PDFFromPostScript {
  std::string title;
  double widthPoints = 0, heightPoints = 0;
};
// Turns the PostScript file `ps` into the PDF file `pdf` with Ghostscript,
// keeping the link and named-destination marks (pdfmark) the PostScript
// makes. The PDF file is written beside its place and renamed into it, so
// a failed run leaves an earlier file as it was. `said` gets Ghostscript's
// messages.
int16_t MakePDFFromPostScript(const std::string& ps, const std::string& pdf, const PDFFromPostScript& info,
                              std::string* said = nullptr);

}  // namespace Platform
