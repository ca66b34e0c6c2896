// The print dialog and Page Setup as a frontend shows them: the request
// it answers, and the same dialogs as lists of fields for a frontend
// without windows. Also the CUPS queues a print dialog offers.
#pragma once
#include <cstdint>
#include <functional>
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

// The print dialog and Page Setup as a list of fields, for a frontend
// that answers them with typed lines: each field has a label, the forms it
// takes, its value as shown, and a setter that takes a typed value (false,
// and nothing changed, when the text cannot be taken).
struct FormField {
  std::string label;
  std::string hint;  // the forms it takes; empty: any text
  bool text = false;  // a text field: its value is shown in quotes
  std::function<std::string()> value;
  std::function<bool(const std::string&)> set;
};
// The fields write into the request (or the format), which must outlive
// them: the pages, the copies, the application's own items, where the
// document goes and the PDF file's name (naming one chooses the PDF file).
std::vector<FormField> PrintDialogFields(PrintDialogRequest& r);
std::vector<FormField> PageSetupFields(PageFormat& f);
// The name a print dialog gives the PDF-file destination.
constexpr const char* kPDFFileChoice = "PDF file";

// The CUPS queues, from `lpstat -e` (else `lpstat -a`); none without CUPS.
// A cancel while lpstat runs ends the inquiry: `cancelled` is then set.
std::vector<std::string> ListPrinters(bool* cancelled = nullptr);

}  // namespace Platform
