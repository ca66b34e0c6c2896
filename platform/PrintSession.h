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
//
// Page coordinates are pixels of the format's resolution with (0, 0) at
// the top-left corner of the printable area; this session prints to the
// paper's edges, so the page and paper rectangles are the same.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Fonts.h"
#include "platform/Image.h"
#include "platform/SignalCleanup.h"
#include "platform/Types.h"

namespace Platform {

// Status codes of the session's calls (0 is success).
constexpr int16_t kPrintNoErr = 0;
constexpr int16_t kPrintGeneralError = -30870;
constexpr int16_t kPrintUserCancelled = -128;
constexpr int16_t kPrintInvalidState = -30871;  // a call out of order
constexpr int16_t kPrintIOError = -36;          // the output could not be written
constexpr int16_t kPrintDeliveryError = -30872;  // lp or gs failed

// The "all pages" value of a page range.
constexpr uint32_t kPrintAllPages = 0xFFFFFFFF;

// A rectangle in page pixels, not rounded.
struct PrintRect {
  double top = 0, left = 0, bottom = 0, right = 0;
};

struct PaperSize {
  const char* name;
  double width, height;  // points, portrait
};
// The paper sizes Page Setup offers, letter first.
const std::vector<PaperSize>& KnownPapers();

struct PageFormat {
  std::string paper = "letter";
  double paperWidth = 612, paperHeight = 792;  // points, portrait
  bool landscape = false;
  double scale = 100;           // percent
  double hRes = 72, vRes = 72;  // page pixels per inch
  // The paper as it lies (landscape swaps the sides), in points.
  double Width() const { return landscape ? paperHeight : paperWidth; }
  double Height() const { return landscape ? paperWidth : paperHeight; }
  // The paper and the printable area in page pixels.
  PrintRect AdjustedPaperRect() const;
  PrintRect AdjustedPageRect() const { return AdjustedPaperRect(); }
  // One line of text that keeps everything but the resolution, and back;
  // false for text that is not a page format.
  std::string Flatten() const;
  static bool Unflatten(std::string_view text, PageFormat& out);
  // Paper of a known name (case ignored); false when the name is unknown.
  bool SetPaper(std::string_view name);
};

struct PrintSettings {
  uint32_t first = 1, last = kPrintAllPages;
  uint32_t copies = 1;
};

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

// What the page of a drawn document records.
class PrintPort {
 public:
  // Copies srcRect of an image (its pixels) into dstRect of the page.
  void DrawImage(const Image& image, const Rect& srcRect, const PrintRect& dst);
  // A rectangle filled with a colour.
  void FillRect(const PrintRect& r, Colour c);
  // A line of text (MacRoman bytes) in the fixed-width Courier, its base
  // line at (h, v), `size` in page pixels.
  void DrawText(double h, double v, double size, std::string_view text);
  // Whether glyphs of an outline face can go into the page as text (its
  // file is a Type 1 font that the PDF file can embed).
  bool CanEmbed(const OutlineFace& face);
  // An outline glyph (by its index and PostScript name) as text, its
  // origin at (h, v), `size` page pixels an em, set as the face sets its
  // glyphs and in a shape when one is given; false when it cannot be.
  // `advance`, when not 0, is how far right of it the page sets the next
  // glyph (page pixels), which the text then takes as the glyph's width.
  bool DrawGlyph(OutlineFace& face, unsigned index, const std::string& name, double h, double v, double size,
                 const GlyphShape* shape, Colour c, double advance = 0);
  // A bitmap glyph: code `code` of the bitmap font `font` (any pointer
  // that stays the same for the font), its image's set bits ink, its
  // top-left pixel `xoffset` pixels left of and `yoffset` above (h, v);
  // `advance` and the image in pixels `scale` page pixels wide.
  void DrawBitmapGlyph(const void* font, uint8_t code, const Image& image, int xoffset, int yoffset,
                       double advance, double h, double v, double scale, Colour c);
  // A hypertext link of the page: its box in page pixels and its target
  // (a URI, or "#name" for a named anchor); and a named anchor at a page
  // point. A PDF file keeps them as link annotations and destinations.
  void AddLink(const PrintRect& r, const std::string& target) { links_.push_back({r, target}); }
  void AddAnchor(const std::string& name, double h, double v) { anchors_.push_back({name, h, v}); }
  // The origin of PostScript data on the page: page pixels right of and
  // below the paper's top-left corner that PostScript's origin moves by.
  void SetOrigin(double h, double v) { originH_ = h, originV_ = v; }
  double OriginH() const { return originH_; }
  double OriginV() const { return originV_; }

  struct Op {
    enum Kind { kImage, kFill, kText, kGlyph } kind = kImage;
    PrintRect rect;  // a glyph's origin at (left, top)
    Colour colour = kBlack;
    int imageObject = 0;
    double size = 0;
    std::string text;
    // A glyph: its font and code in the PDF file, its advance in text
    // space units and the text space in page pixels (x' = a x + c y,
    // y' = d y, y upwards).
    int font = -1;
    uint8_t code = 0;
    double advance = 0, a = 1, c = 0, d = 1;
    double pixels = 0;  // an outline glyph's advance on the page, 0 when not known
  };
  const std::vector<Op>& Ops() const { return ops_; }

 private:
  friend class PrintSession;
  class PDFDocument* pdf_ = nullptr;
  std::vector<Op> ops_;
  struct PageLink {
    PrintRect rect;
    std::string target;
  };
  struct PageAnchor {
    std::string name;
    double h = 0, v = 0;
  };
  std::vector<PageLink> links_;
  std::vector<PageAnchor> anchors_;
  double originH_ = 0, originV_ = 0;
};

class PrintSession {
 public:
  PrintSession();
  ~PrintSession();
  PrintSession(const PrintSession&) = delete;
  PrintSession& operator=(const PrintSession&) = delete;

  // The error that ended the job (a failed page or delivery), else 0.
  int16_t Error() const { return error_; }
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
  // Ends a cancelled or failed document: nothing is delivered.
  void AbortDocument();

  // PostScript data of the page being printed; data between pages goes
  // in front of the next page.
  int16_t PostScriptBegin();
  int16_t PostScriptData(const char* data, size_t n);
  int16_t PostScriptEnd();

  bool DocumentOpen() const { return docOpen_; }
  bool PageOpen() const { return pageOpen_; }
  int PagesPrinted() const { return pages_; }

 private:
  int16_t Deliver(const std::string& file, bool isPostScript);
  int16_t Fail(int16_t err);

  PrintDestination destination_;
  PageFormat format_;
  std::string jobName_;
  bool postscript_ = false;
  bool docOpen_ = false, pageOpen_ = false, psBlockOpen_ = false;
  int pages_ = 0;
  int16_t error_ = kPrintNoErr;
  std::string prolog_;
  std::string workFile_;  // the document being written
  SignalCleanupSlot workCleanup_;  // removes it when a signal ends the process
  std::FILE* out_ = nullptr;
  std::unique_ptr<class PDFDocument> pdf_;
  PrintPort port_;
  std::string between_;  // PostScript data waiting for the next page
};

// The destination a new session starts with: the last one chosen in a
// print dialog, else a PDF file (SetDefaultPDFPath names it).
void SetDefaultPDFPath(const std::string& path);

}  // namespace Platform
