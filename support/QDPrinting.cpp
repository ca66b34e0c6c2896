#include "support/QDPrinting.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Fonts.h"
#include "platform/MacRoman.h"
#include "platform/QuickDraw.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/PrintOptions.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace QDPrinting {

namespace {

using Platform::PrintDialogRequest;
using Platform::PrintRect;

constexpr int16_t kCourier = 22;
constexpr int16_t kTextSize = 10;
constexpr uint16_t kTextResolution = 72;
// A text page's margin at the left, the top and the bottom (points): the
// page is the whole paper, where a printer cannot print to the edge.
constexpr int kTextMargin = 36;
constexpr uint32_t kMaxCardinal16 = 65535;
constexpr uint32_t kMaxMag = 10000;
constexpr double kPointsPerInch = 72;

// The tab width last accepted in a print dialog, which the next one
// offers.
int16_t lastTabWidth = kDefaultTabWidth;

int Nearest(double x) { return int(std::floor(x + 0.5)); }

// The page format of a paper, before Page Setup has stored one.
Platform::PageFormat ConfiguredFormat(const Config::Paper& p) {
  Platform::PageFormat f;
  if (p.resolution == 0 || p.wd <= 0 || p.ht <= 0) return f;
  double w = p.wd * kPointsPerInch / p.resolution;
  double h = p.ht * kPointsPerInch / p.resolution;
  f.landscape = w > h;
  if (f.landscape) std::swap(w, h);
  f.paper = "custom";
  f.paperWidth = w;
  f.paperHeight = h;
  for (const Platform::PaperSize& p : Platform::KnownPapers())
    if (std::fabs(p.width - w) < 1 && std::fabs(p.height - h) < 1) f.SetPaper(p.name);
  return f;
}

// The stored page format, else that of `configured`.
Platform::PageFormat StoredPageFormat(const Config::Paper& configured) {
  Platform::PageFormat format = ConfiguredFormat(configured);
  bool wasopen = Prefs::PrefsOpen();
  if (!wasopen) Prefs::OpenPrefs();
  auto stored = Prefs::GetPrefRsrc(kPageFormatType, kPageFormatID);
  if (!wasopen) Prefs::ClosePrefs();
  if (stored) {
    Platform::PageFormat f;
    if (Platform::PageFormat::Unflatten(std::string(stored->begin(), stored->end()), f))
      format = f;
    else
      LowLevel::WarnNum("PMUnflattenPageFormat error: ", Platform::kPrintGeneralError, "", 0);
  }
  return format;
}

// Digits only, at most nine of them.
bool Cardinal(const std::string& s, uint32_t& n) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  n = uint32_t(std::stoul(s));
  return true;
}

std::string CountText(const DVIPages& dvi, int page) {
  if (page < 1 || size_t(page) > dvi.counts.size()) return "?";
  return std::to_string(dvi.counts[size_t(page - 1)]);
}

// The pages the dialog offers: at least one.
uint32_t DialogPages(const DVIPages& dvi) { return uint32_t(std::max<size_t>(dvi.counts.size(), 1)); }

// The dialog's page range made fit for the file: first and last within
// the pages, last not before first, and the range a whole number of
// increments long.
void ClampRange(const DVIPages& dvi, int16_t increment, uint32_t dfirst, uint32_t dlast, uint16_t& first,
                uint16_t& last) {
  const uint32_t pages = DialogPages(dvi);
  uint32_t f = std::min(dfirst, kMaxCardinal16), l = std::min(dlast, kMaxCardinal16);
  if (f == 0) f = 1;
  if (f > pages) f = pages;
  if (l < f) l = f;
  if (l > pages) l = pages;
  uint32_t inc = uint32_t(std::max<int16_t>(increment, 1));
  if (inc > 1) l -= (l - f) % inc;
  first = uint16_t(f);
  last = uint16_t(l);
}

// A failed call of the printing session, with what failed when the
// session can say: which file could not be written, and why.
void Report(const char* call, int16_t err, const Platform::PrintSession* session = nullptr) {
  const std::string why = session != nullptr ? session->ErrorText() : "";
  LowLevel::WarnNum(call, err, why.empty() ? "" : " (" + why + ")", 0);
}

}  // namespace

void PageSetup(const Config::Paper& configured) {
  Platform::PrintSession temp(Config::kAppName);
  Platform::PageFormat f = StoredPageFormat(configured);
  if (!Platform::PrintSession::PageSetupDialog(f)) return;
  std::string flat = f.Flatten();
  bool wasopen = Prefs::PrefsOpen();
  if (!wasopen) Prefs::OpenPrefs();
  Prefs::PutPrefRsrc(kPageFormatType, kPageFormatID, "Page format",
                     std::vector<uint8_t>(flat.begin(), flat.end()));
  if (!wasopen) Prefs::ClosePrefs();
}

void GetPrinterInfo(const Config::Paper& configured, Platform::Rect& page, int16_t& hres, int16_t& vres) {
  page = {};
  hres = vres = 0;
  const Platform::PageFormat format = StoredPageFormat(configured);
  PrintRect r = format.AdjustedPaperRect();
  page = Platform::MakeRect(int(r.left + 0.5), int(r.top + 0.5), int(r.right + 0.5), int(r.bottom + 0.5));
  hres = int16_t(format.hRes + 0.5);
  vres = int16_t(format.vRes + 0.5);
}

bool PSPrinter() {
  if (Config::forcePS) return true;
  if (Config::forcenonPS) return false;
  Platform::PrintSession temp(Config::kAppName);
  return temp.IsPostScriptDriver();
}

// ---- A job ----

PrintJob::PrintJob(int16_t kind, bool postscript) : kind_(kind), postscript_(postscript), tabwidth_(lastTabWidth) {}

PrintJob::~PrintJob() = default;

bool PrintJob::Fail() {
  failed_ = true;
  return false;
}

// The links of the finished document that lead nowhere. One to a target
// on a page not printed was left out, which is said once for each
// target; one to a target the document does not have is an error, as in
// the converter. True when there was such an error.
bool PrintJob::SayMissingTargets() const {
  std::vector<std::string> elsewhere;
  bool nowhere = false;
  for (const auto& [name, page] : session_->MissingTargets()) {
    const int32_t shown = page >= 1 && size_t(page) <= pagenumbers_.size() ? pagenumbers_[size_t(page) - 1] : page;
    const bool unprinted = std::find(targets_.begin(), targets_.end(), name) != targets_.end();
    if (unprinted && std::find(elsewhere.begin(), elsewhere.end(), name) != elsewhere.end()) continue;
    if (unprinted) elsewhere.push_back(name);
    nowhere = nowhere || !unprinted;
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    const std::string link = "link target \"" + name + "\" of the link on page " + std::to_string(shown);
    TermIO::WriteString(unprinted ? "Warning: " + link + " is on a page not included; the link was left out."
                                  : "! L" + link.substr(1) + " is not in this document");
    TermIO::WriteLn();
  }
  return nowhere;
}

// The application's items of the print dialog.
void PrintJob::MyJobInit(PrintDialogRequest& r, const DVIPages& dvi, const PrintOptions::Options& job) const {
  using Platform::DialogItem;
  using Platform::ItemKind;
  auto add = [&r](ItemKind kind, std::string title, int value, std::string caption, bool numeric) {
    PrintDialogRequest::Extra e;
    e.item = DialogItem{kind, std::move(title)};
    e.item.value = value;
    e.caption = std::move(caption);
    e.numeric = numeric;
    r.extras.push_back(std::move(e));
  };
  if (kind_ == kTextJob) {
    add(ItemKind::StaticText, "Tab width:", 0, "", false);
    add(ItemKind::EditText, std::to_string(tabwidth_), 0, "Tab width", true);
    return;
  }
  int pages = int(dvi.counts.size());
  add(ItemKind::CheckBox, "Reverse page order", job.reverse, "", false);
  add(ItemKind::CheckBox, "Show statistics", job.stats, "", false);
  add(ItemKind::CheckBox, "Make missing fonts", job.makemissingfont, "", false);
  add(ItemKind::StaticText,
      "1/[" + CountText(dvi, 1) + "]  to  " + std::to_string(pages) + "/[" + CountText(dvi, pages) + "]", 0,
      "Pages in the file:", false);
  add(ItemKind::EditText, std::to_string(dvi.mag), 0, "Magnification", true);
  if (postscript_) {
    add(ItemKind::EditText, job.converteropts, 0, "DVIPS options", false);
    add(ItemKind::StaticText, "DVIPS options:", 0, "", false);
  } else {
    add(ItemKind::EditText, "1", 0, "Page increment", true);
    add(ItemKind::StaticText, "Page increment:", 0, "", false);
  }
}

// Keeps what the items held when the dialog closed.
void PrintJob::SaveJobItems(const PrintDialogRequest& r) {
  auto item = [&r](int n) -> const Platform::DialogItem& { return r.extras.at(size_t(n - 1)).item; };
  if (kind_ == kTextJob) {
    savetab_ = item(kTabItem).title;
    return;
  }
  savereverse_ = item(kReverseItem).value > 0;
  savestats_ = item(kStatsItem).value > 0;
  savemake_ = item(kMakeFontsItem).value > 0;
  if (postscript_)
    saveopts_ = item(kIncOrOptsItem).title;
  else
    saveinc_ = item(kIncOrOptsItem).title;
  savemag_ = item(kMagItem).title;
}

// The values of an accepted dialog go to the job. False (after a Warning)
// when an entry is not valid.
bool PrintJob::TakeDialogValues(PrintOptions::Options& job) {
  uint32_t n = 0;
  if (kind_ == kTextJob) {
    if (!Cardinal(savetab_, n) || n < 1 || n > kMaxTabWidth) {
      LowLevel::Warning("Tab width must be an integer from 1 to 99.");
      return false;
    }
    tabwidth_ = lastTabWidth = int16_t(n);
    return true;
  }
  uint32_t mag = 0;
  if (!Cardinal(savemag_, mag) || mag < 1 || mag > kMaxMag) {
    LowLevel::Warning("DVI magnification must be from 1 to 10000.");
    return false;
  }
  if (postscript_) {
    job.converteropts = saveopts_;
    job.increment = 1;
  } else {
    if (!Cardinal(saveinc_, n) || n < 1 || n > kMaxCardinal16) {
      LowLevel::Warning("Page increment must be a positive integer.");
      return false;
    }
    job.increment = int16_t(std::min<uint32_t>(n, 32767));
  }
  job.mag = int32_t(mag);
  job.reverse = savereverse_;
  job.stats = savestats_;
  job.makemissingfont = savemake_;
  return true;
}

void PrintJob::StartTextPage() {
  Platform::Font* f = Platform::FontFor(kCourier, kTextSize, 0, true);
  Platform::FontInfo info;
  if (f != nullptr) {
    info = f->Info();
  } else {
    info.ascent = 8;
    info.descent = 3;
  }
  ascent_ = info.ascent;
  lineht_ = info.ascent + info.descent + info.leading;
  bottomedge_ = Nearest(format_.AdjustedPageRect().bottom) - kTextMargin;
  penv_ = ascent_ + info.leading + kTextMargin;
  linebuff_.clear();
}

bool PrintJob::Start(const std::string& title, const DVIPages& dvi, bool bypass, PrintOptions::Options& job,
                     uint16_t& first, uint16_t& last, uint16_t& copies) {
  closedoc_ = closepage_ = failed_ = skipping_ = false;
  textfirst_ = 1, textlast_ = Platform::kPrintAllPages, textpage_ = textcount_ = 0;
  port_ = nullptr;
  session_ = std::make_unique<Platform::PrintSession>(Config::kAppName);
  paper_ = job.paper;
  format_ = StoredPageFormat(paper_);
  settings_ = Platform::PrintSettings{};
  jobname_ = title;
  if (kind_ == kDVIJob && jobname_.size() >= 5 && jobname_[jobname_.size() - 4] == '.')
    jobname_.resize(jobname_.size() - 4);
  // A PDF file is named after the job, in the current folder.
  std::string pdf = FileIO::UnixPathOf(jobname_ + ".pdf", 0, 0);
  Platform::SetDefaultPDFPath(pdf.empty() ? jobname_ + ".pdf" : pdf);
  Platform::PrintDestination d = session_->Destination();
  d.path = pdf.empty() ? jobname_ + ".pdf" : pdf;
  session_->SetDestination(d);
  double res = kind_ == kTextJob ? kTextResolution : paper_.resolution;
  format_.hRes = format_.vRes = res > 0 ? res : kTextResolution;
  first = 1;
  last = uint16_t(dvi.counts.size());
  copies = 1;
  job.increment = 1;
  job.mag = dvi.mag;
  if (!bypass) {
    PrintDialogRequest r;
    r.jobName = jobname_;
    r.minPage = kind_ == kTextJob ? 0 : 1;
    r.maxPage = kind_ == kTextJob ? Platform::kPrintAllPages : DialogPages(dvi);
    r.first = r.minPage;
    r.last = r.maxPage;
    MyJobInit(r, dvi, job);
    bool accepted = session_->PrintDialog(r);
    if (accepted) SaveJobItems(r);
    if (!accepted || !TakeDialogValues(job)) return Fail();
    LowLevel::UpdateProc();
    if (kind_ == kTextJob) {
      settings_.first = 1;
      settings_.last = Platform::kPrintAllPages;
      textfirst_ = r.allPages ? 1 : std::max<uint32_t>(r.first, 1);
      textlast_ = r.allPages ? Platform::kPrintAllPages : r.last;
    } else {
      ClampRange(dvi, job.increment, r.allPages ? 1 : r.first, r.allPages ? Platform::kPrintAllPages : r.last,
                 first, last);
      settings_.first = 1;
      settings_.last = DialogPages(dvi);
    }
    copies = uint16_t(std::min(r.copies, kMaxCardinal16));
    if (copies == 0) copies = 1;
  }
  LowLevel::WatchCursor();
  return true;
}

bool PrintJob::StartDocument() {
  if (failed_ || !session_) return false;
  int16_t err = session_->BeginDocument(format_, settings_, jobname_);
  if (err != Platform::kPrintNoErr) {
    Report("PMSessionBeginDocument error: ", err, session_.get());
    return Fail();
  }
  closedoc_ = true;
  port_ = nullptr;
  return true;
}

bool PrintJob::OpenPage() {
  if (!session_) return true;
  if (kind_ == kTextJob) {
    ++textpage_;
    skipping_ = textpage_ < textfirst_ || textpage_ > textlast_;
    if (skipping_) {
      // Laid out as if printed, so that the pages after it begin where
      // they would.
      closepage_ = true;
      StartTextPage();
      return true;
    }
  }
  if (int16_t err = session_->Error(); err != Platform::kPrintNoErr) {
    Report("PMSessionError: ", err, session_.get());
    LowLevel::nextcheck = 0;
    return Fail();
  }
  int16_t err = session_->BeginPage();
  if (err != Platform::kPrintNoErr) {
    LowLevel::WarnNum("PMSessionBeginPage error: ", err, " scale: ", Nearest(format_.scale));
    LowLevel::nextcheck = 0;
    return Fail();
  }
  closepage_ = true;
  port_ = session_->Port();
  if (port_ == nullptr) {
    Report("PMSessionGetGraphicsContext error: ", Platform::kPrintInvalidState);
    return Fail();
  }
  if (kind_ == kTextJob) {
    StartTextPage();
  } else if (postscript_) {
    // PostScript data start at the TeX origin, which the prolog puts one
    // inch in from the paper's corner; the offsets move it further.
    double h = format_.hRes, v = format_.vRes;
    if (h > 0 && v > 0 && paper_.resolution > 0)
      port_->SetOrigin(Nearest(double(paper_.hoffset) / paper_.resolution * h),
                       Nearest(double(paper_.voffset) / paper_.resolution * v));
    else
      port_->SetOrigin(0, 0);
  }
  return true;
}

void PrintJob::PrintBand(const Platform::GWorld& band) {
  if (port_ == nullptr) return;
  const Platform::Rect& b = band.bounds;
  PrintRect page = format_.AdjustedPaperRect();
  double hres = format_.hRes, vres = format_.vRes;
  int32_t res = std::max<int32_t>(paper_.resolution, 1);
  if (hres <= 0 || vres <= 0 || page.right <= page.left) {
    LowLevel::Warning("Error in PrintBand!");
    page = {double(b.top), double(b.left), double(b.bottom), double(b.right)};
    hres = vres = 300;
  }
  int32_t offset = (int32_t(b.top) - paper_.top) / res;
  int32_t height = (int32_t(b.bottom) - int32_t(b.top)) / res;
  double top = int(page.top + 0.5) + double(offset) * vres;
  double left = int(page.left + 0.5), right = int(page.right + 0.5);
  double dh = Nearest(hres * paper_.hoffset / res), dv = Nearest(double(paper_.voffset) / res * vres);
  PrintRect dst{top + dv, left + dh, top + double(height) * vres + dv, right + dh};
  port_->DrawImage(band.image, band.image.Bounds(), dst);
}

PageMapping PrintJob::CurrentMapping() const {
  PageMapping m;
  m.res = std::max<int32_t>(paper_.resolution, 1);
  const PrintRect page = format_.AdjustedPaperRect();
  m.hres = format_.hRes, m.vres = format_.vRes;
  const double dh = Nearest(m.hres * paper_.hoffset / m.res), dv = Nearest(double(paper_.voffset) / m.res * m.vres);
  m.baseh = int(page.left + 0.5) + dh;
  m.basev = int(page.top + 0.5) + dv;
  m.left = paper_.left, m.top = paper_.top;
  return m;
}

double PrintJob::PageScale() const { return format_.hRes / std::max<int32_t>(paper_.resolution, 1); }

int16_t PrintJob::EndPage() {
  int16_t err = skipping_ ? Platform::kPrintNoErr : session_->EndPage();
  closepage_ = skipping_ = false;
  port_ = nullptr;
  return err;
}

int16_t PrintJob::ClosePage() {
  if (!session_ || !closepage_) return Platform::kPrintInvalidState;
  if (kind_ == kTextJob && !linebuff_.empty()) PrintLn();
  textcount_ = std::max(textcount_, textpage_);
  textpage_ = 0;  // the next copy begins at its first page
  if (!closepage_) return Platform::kPrintInvalidState;
  return EndPage();
}

bool PrintJob::Stop(bool cancelled) {
  bool delivered = true;
  if (session_) {
    if (closepage_) {
      if (kind_ == kTextJob && !linebuff_.empty()) PrintLn();
      if (closepage_) EndPage();
      closepage_ = false;
    }
    if (closedoc_ && (cancelled || failed_)) {
      // A cancelled job leaves no half document behind.
      closedoc_ = false;
      session_->AbortDocument();
    }
    if (closedoc_) {
      closedoc_ = false;
      bool wanted = session_->PagesPrinted() > 0;
      int16_t err = session_->FinishDocument();
      const bool nowhere = err == Platform::kPrintNoErr && SayMissingTargets();
      if (!nowhere && err == Platform::kPrintNoErr) err = session_->DeliverDocument();
      if (nowhere) {
        // A link to a place the document does not have stops the print,
        // as it stops the converter: nothing is delivered.
        session_->AbortDocument();
        const Platform::PrintDestination& d = session_->Destination();
        TermIO::WriteString(d.kind == Platform::PrintDestination::kPrinter ? "Nothing was sent to printer: " + d.printer
                                                                            : "No PDF file was written: " + d.path);
        TermIO::WriteLn();
        delivered = Fail();
      } else if (err == Platform::kPrintUserCancelled) {
        // Ctrl-C while Ghostscript made the PDF file: the user's cancel.
        LowLevel::interrupted = true;
        if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
        TermIO::WriteString("*** CANCELLED ***");
        TermIO::WriteLn();
        delivered = Fail();
      } else if (err != Platform::kPrintNoErr) {
        Report("PMSessionEndDocument error: ", err, session_.get());
        delivered = Fail();
      } else if (!wanted && kind_ == kTextJob) {
        const uint32_t pages = std::max(textcount_, textpage_);
        if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
        TermIO::WriteString("Nothing was printed: the text has " + std::to_string(pages) +
                            (pages == 1 ? " page" : " pages") + ", none of them in the range chosen.");
        TermIO::WriteLn();
        delivered = Fail();
      } else if (wanted) {
        const Platform::PrintDestination& d = session_->Destination();
        if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
        // The printer's name and the file's path are UTF-8, the terminal's text MacRoman.
        if (d.kind == Platform::PrintDestination::kPrinter)
          TermIO::WriteString("Sent to printer: " + d.printer);
        else
          TermIO::WriteString("PDF file written: " + d.path);
        TermIO::WriteLn();
      }
    }
  }
  session_.reset();
  port_ = nullptr;
  linebuff_.clear();
  LowLevel::ArrowCursor();
  return delivered;
}

bool PrintJob::Print(char ch) {
  bool cr = ch == '\r';
  if (ch == '\n' && lastwascr_) {
    lastwascr_ = false;  // the LF of a CR LF line end
    return true;
  }
  lastwascr_ = cr;
  if (cr || ch == '\n') return PrintLn();
  if (ch == '\t') {
    // Blanks up to the next multiple of the tab width, in characters (a
    // letter in UTF-8 takes one column).
    const size_t width = size_t(std::max<int16_t>(tabwidth_, 1));
    if (linebuff_.size() < kLineMax) {
      size_t column = Platform::CharCount(linebuff_, linebuff_.size());
      do linebuff_ += ' ';
      while (++column % width != 0 && linebuff_.size() < kLineMax);
    }
  } else if (linebuff_.size() < kLineMax) {
    linebuff_ += ch;
  }
  return true;
}

bool PrintJob::PrintLn() {
  if (port_ == nullptr && !skipping_) return true;
  if (penv_ > bottomedge_) {
    EndPage();
    if (!OpenPage()) return false;
    if (port_ == nullptr && !skipping_) return true;
  }
  if (!skipping_) {
    // The file's text is UTF-8 where its bytes are, the page's Courier
    // MacRoman: each character as the page shows it ("?" where it has none).
    std::string shown;
    for (char32_t u : Platform::DecodeText(linebuff_)) shown += char(Platform::UnicodeToMacRoman(u));
    port_->DrawText(kTextMargin, penv_, kTextSize, shown);
  }
  linebuff_.clear();
  penv_ += lineht_;
  return true;
}

bool PrintJob::PrintString(std::string_view s) {
  for (char ch : s) {
    if (ch == '\0') break;
    if (!Print(ch)) return false;
  }
  return true;
}

}  // namespace QDPrinting
