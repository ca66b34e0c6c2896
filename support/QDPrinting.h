// QDPrinting: every printed page of the typesetting application goes
// through one print job at a time: DVI pages drawn in bands, DVI pages
// converted to PostScript and sent as PostScript data, and text files
// laid out line by line in Courier. The module keeps the page format of
// Page Setup in the preferences; a job runs the print dialog with the
// application's own items, and opens and closes documents and pages.
//
// A job: a PrintJob of its kind, Start, StartDocument, for each page
// OpenPage ... ClosePage, and Stop at the end, also after a cancel. Each
// step answers whether it went well (after a warning when it did not);
// the caller decides what a failure stops.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/PrintSession.h"
#include "platform/Types.h"
#include "support/Config.h"

namespace Platform {
struct GWorld;
}
namespace PrintOptions {
struct Options;
}

namespace QDPrinting {

constexpr int16_t kDVIJob = 0;
constexpr int16_t kTextJob = 1;

// The preference item that holds the page format ('PFMT' 1).
constexpr Platform::OSType kPageFormatType = Platform::FourCC("PFMT");
constexpr int16_t kPageFormatID = 1;

// The longest line of a text job and the widest tab.
constexpr size_t kLineMax = 255;
constexpr uint32_t kMaxTabWidth = 99;
constexpr int16_t kDefaultTabWidth = 8;

// The items the print dialog adds, numbered from 1 after the dialog's own.
enum DVIItem { kReverseItem = 1, kStatsItem, kMakeFontsItem, kRangeItem, kMagItem, kIncOrOptsItem,
               kIncOrOptsLabel };
enum TextItem { kTabLabel = 1, kTabItem };

// File menu Page Setup: paper, orientation and scale, kept in the
// preferences when accepted; it starts from the `configured` paper while
// none is stored.
void PageSetup(const Config::Paper& configured);
// The paper rectangle and the resolution of the stored page format, or of
// the `configured` paper's while none is stored; all 0 when they cannot be
// had.
void GetPrinterInfo(const Config::Paper& configured, Platform::Rect& page, int16_t& hres, int16_t& vres);
// What the print dialog shows of a DVI file and offers to print: the
// \count0 of each page (page 1 first) and the file's magnification. A text
// job has no pages and keeps the magnification it is given.
struct DVIPages {
  std::vector<int32_t> counts;
  uint16_t mag = 1000;
};

// What ToPage computes, with the terms that stay for the job worked out
// once: a loop over a page's glyphs takes it and applies it to each.
struct PageMapping {
  double baseh = 0, basev = 0;  // the printed page's origin in its pixels
  double left = 0, top = 0;     // the paper's corner in the drawing
  double hres = 1, vres = 1, res = 1;
  void Apply(double& h, double& v) const {
    h = baseh + (h - left) * hres / res;
    v = basev + (v - top) * vres / res;
  }
};

// One print job: its printing session, page format, paper and name, the
// print dialog's entries, and the layout of a text job's lines.
class PrintJob {
 public:
  // A job of `kind` (kDVIJob or kTextJob); a DVI job's pages go as
  // PostScript data when `postscript`.
  PrintJob(int16_t kind, bool postscript);
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  int16_t Kind() const { return kind_; }
  bool PostScript() const { return postscript_; }

  // Prepares the job, named after `title`, on the paper of `job` and,
  // unless bypass, runs the print dialog; the pages, their range and the
  // copies come back, and the job takes the dialog's magnification,
  // increment, switches and converter options (the magnification is the
  // file's and the increment 1 without it). False when the dialog was
  // cancelled or an entry is not valid (after a warning).
  bool Start(const std::string& title, const DVIPages& dvi, bool bypass, PrintOptions::Options& job,
             uint16_t& first, uint16_t& last, uint16_t& copies);
  // False (after a warning) when the document or the page cannot begin.
  bool StartDocument();
  bool OpenPage();
  // Copies a band of a page drawn at the job's resolution (its bounds are
  // in page pixels from the TeX origin, whole inches high) onto the page.
  void PrintBand(const Platform::GWorld& band);
  // Where a point of a page drawn at the job's resolution (page pixels
  // from the TeX origin, as bands have them) lies on the printed page, in
  // the page's own pixels; and how many of those a pixel of the drawing is.
  void ToPage(double& h, double& v) const { CurrentMapping().Apply(h, v); }
  double PageScale() const;
  PageMapping CurrentMapping() const;
  int16_t ClosePage();
  // Ends the job: a cancelled or failed job leaves no document behind,
  // another is delivered and the terminal says where. False (after a
  // warning) when it could not be delivered.
  bool Stop(bool cancelled);

  // The number of each page printed, in order (a DVI job's \count0), and
  // the targets of the whole document: a link whose target lies on a page
  // not printed is told from one whose target the document lacks.
  void PageNumbered(int32_t number) { pagenumbers_.push_back(number); }
  void DocumentTargets(std::vector<std::string> names) { targets_ = std::move(names); }

  // The session (null before Start and after Stop) and the page being
  // printed (null outside a page).
  Platform::PrintSession* Session() const { return session_.get(); }
  Platform::PrintPort* Port() const { return port_; }

  // Text layout: false (after a warning) when a new page cannot begin.
  // Pages outside the dialog's range are laid out and not printed; each
  // copy, ended by ClosePage, counts its pages from 1.
  bool Print(char ch);
  bool PrintLn();
  bool PrintString(std::string_view s);

  // The name the job was given, and the tab width of a text job.
  const std::string& JobName() const { return jobname_; }
  int16_t TabWidth() const { return tabwidth_; }

 private:
  void MyJobInit(Platform::PrintDialogRequest& r, const DVIPages& dvi, const PrintOptions::Options& job) const;
  void SaveJobItems(const Platform::PrintDialogRequest& r);
  bool TakeDialogValues(PrintOptions::Options& job);
  void StartTextPage();
  int16_t EndPage();
  bool Fail();
  bool SayMissingTargets() const;

  int16_t kind_;
  bool postscript_;
  std::unique_ptr<Platform::PrintSession> session_;
  Platform::PrintPort* port_ = nullptr;
  Platform::PageFormat format_;
  Platform::PrintSettings settings_;
  std::string jobname_;
  bool closedoc_ = false, closepage_ = false;
  bool failed_ = false;  // a step failed: the document is not delivered
  std::vector<int32_t> pagenumbers_;
  std::vector<std::string> targets_;
  // The paper of the job, at the resolution its pages are drawn in.
  Config::Paper paper_;
  // The values of the dialog's own items when it closed.
  bool savereverse_ = false, savestats_ = false, savemake_ = false;
  std::string savetab_, saveinc_, savemag_, saveopts_;
  // Text layout.
  int16_t tabwidth_;
  std::string linebuff_;
  int lineht_ = 0, ascent_ = 0, bottomedge_ = 0, penv_ = 0;
  bool lastwascr_ = false;
  // The pages of a text job the dialog chose, the page of the copy being
  // laid out, whether that page is laid out only (outside the range),
  // and how many pages a copy had.
  uint32_t textfirst_ = 1, textlast_ = Platform::kPrintAllPages, textpage_ = 0, textcount_ = 0;
  bool skipping_ = false;
};

// The output should go as PostScript.
bool PSPrinter();

}  // namespace QDPrinting
