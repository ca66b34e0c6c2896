// The print dialog and Page Setup as a frontend shows them: the request
// it answers, and the same questions asked as typed lines for a frontend
// without windows. Also the CUPS queues a print dialog offers.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/PageFormat.h"

namespace Platform {

// Where a document goes: a PDF file, or a CUPS queue by name.
struct PrintDestination {
  enum Kind { kPDFFile, kPrinter };
  Kind kind = kPDFFile;
  std::string path;     // the PDF file
  std::string printer;  // the queue
};

// The print dialog a frontend shows: the range, the copies, the
// destination, and the application's own items (each with a caption and
// whether only digits may be typed into it). A frontend writes the user's
// choices back into the request.
struct PrintDialogRequest {
  std::string jobName;
  uint32_t minPage = 1, maxPage = kPrintAllPages;
  bool allPages = true;
  uint32_t first = 1, last = kPrintAllPages;
  uint32_t copies = 1;
  PrintDestination destination;
  std::vector<std::string> printers;  // the CUPS queues there are
  struct Extra {
    DialogItem item;
    std::string caption;
    bool numeric = false;
  };
  std::vector<Extra> extras;
};

// The print dialog and Page Setup as questions, for a frontend that asks
// typed lines: `ask` shows a prompt with its default and answers the line
// typed (empty: the default), or nothing to cancel. False when cancelled.
using AskLine = std::function<std::optional<std::string>(const std::string& prompt,
                                                         const std::string& answer)>;
bool AskPrintDialog(PrintDialogRequest& r, const AskLine& ask);
bool AskPageSetup(PageFormat& f, const AskLine& ask);
// The name a print dialog gives the PDF-file destination.
constexpr const char* kPDFFileChoice = "PDF file";

// The CUPS queues, from `lpstat -e` (else `lpstat -a`); none without CUPS.
std::vector<std::string> ListPrinters();

}  // namespace Platform
