#include "support/QDPrinting.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Fonts.h"
#include "platform/QuickDraw.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/PrintOptions.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace QDPrinting {

Platform::PrintSession* printSession = nullptr;
Platform::PrintPort* printingPort = nullptr;
int16_t filetype = kDVIJob;
bool PSprinting = false;

namespace {

using Platform::PrintDialogRequest;
using Platform::PrintRect;

constexpr int16_t kCourier = 22;
constexpr int16_t kTextSize = 10;
constexpr uint16_t kTextResolution = 72;
constexpr int kTopMargin = 5;
constexpr uint32_t kMaxCardinal16 = 65535;
constexpr uint32_t kMaxMag = 10000;
constexpr double kPointsPerInch = 72;

std::unique_ptr<Platform::PrintSession> session;
Platform::PageFormat format;
Platform::PrintSettings settings;
std::string jobname;
bool closedoc = false, closepage = false;
// The paper of the job, at the resolution its pages are drawn in.
Config::Paper paper;

// The values of the dialog's own items when it closed.
bool savereverse = false, savestats = false, savemake = false;
std::string savetab, saveinc, savemag, saveopts;

// Text layout.
int16_t tabwidth = kDefaultTabWidth;
std::string linebuff;
int lineht = 0, ascent = 0, bottomedge = 0, penv = 0;
bool lastwascr = false;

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
bool ValidPageFormat(const Config::Paper& configured) {
  format = ConfiguredFormat(configured);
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
  return true;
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

// The application's items of the print dialog.
void MyJobInit(PrintDialogRequest& r, const DVIPages& dvi, const PrintOptions::Options& job) {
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
  if (filetype == kTextJob) {
    add(ItemKind::StaticText, "Tab width:", 0, "", false);
    add(ItemKind::EditText, std::to_string(tabwidth), 0, "Tab width", true);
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
  if (PSprinting) {
    add(ItemKind::EditText, job.converteropts, 0, "DVIPS options", false);
    add(ItemKind::StaticText, "DVIPS options:", 0, "", false);
  } else {
    add(ItemKind::EditText, "1", 0, "Page increment", true);
    add(ItemKind::StaticText, "Page increment:", 0, "", false);
  }
}

// Keeps what the items held when the dialog closed.
void SaveJobItems(const PrintDialogRequest& r) {
  auto item = [&r](int n) -> const Platform::DialogItem& { return r.extras.at(size_t(n - 1)).item; };
  if (filetype == kTextJob) {
    savetab = item(kTabItem).title;
    return;
  }
  savereverse = item(kReverseItem).value > 0;
  savestats = item(kStatsItem).value > 0;
  savemake = item(kMakeFontsItem).value > 0;
  if (PSprinting)
    saveopts = item(kIncOrOptsItem).title;
  else
    saveinc = item(kIncOrOptsItem).title;
  savemag = item(kMagItem).title;
}

// The values of an accepted dialog go to the job; its switches are also
// kept in the configuration, so that the next dialog shows them. False
// (after a Warning) when an entry is not valid.
bool TakeDialogValues(PrintOptions::Options& job) {
  uint32_t n = 0;
  if (filetype == kTextJob) {
    if (!Cardinal(savetab, n) || n < 1 || n > kMaxTabWidth) {
      LowLevel::Warning("Tab width must be an integer from 1 to 99.");
      return false;
    }
    tabwidth = int16_t(n);
    return true;
  }
  uint32_t mag = 0;
  if (!Cardinal(savemag, mag) || mag < 1 || mag > kMaxMag) {
    LowLevel::Warning("DVI magnification must be from 1 to 10000.");
    return false;
  }
  if (PSprinting) {
    job.converteropts = saveopts;
    job.increment = 1;
  } else {
    if (!Cardinal(saveinc, n) || n < 1 || n > kMaxCardinal16) {
      LowLevel::Warning("Page increment must be a positive integer.");
      return false;
    }
    job.increment = int16_t(std::min<uint32_t>(n, 32767));
  }
  job.mag = int16_t(mag);
  job.reverse = Config::reverse = savereverse;
  job.stats = Config::stats = savestats;
  job.makemissingfont = Config::makemissingfont = savemake;
  return true;
}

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

void StartTextPage() {
  Platform::Font* f = Platform::FontFor(kCourier, kTextSize, 0, true);
  Platform::FontInfo info;
  if (f != nullptr) {
    info = f->Info();
  } else {
    info.ascent = 8;
    info.descent = 3;
  }
  ascent = info.ascent;
  lineht = info.ascent + info.descent + info.leading;
  bottomedge = Nearest(format.AdjustedPageRect().bottom);
  penv = ascent + info.leading + kTopMargin;
  linebuff.clear();
}

void Report(const char* call, int16_t err) { LowLevel::WarnNum(call, err, "", 0); }

}  // namespace

const std::string& JobName() { return jobname; }
int16_t TabWidth() { return tabwidth; }

void PageSetup() {
  Platform::PrintSession temp(Config::kAppName);
  ValidPageFormat(Config::PaperAt(Config::printres));
  Platform::PageFormat f = format;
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
  ValidPageFormat(configured);
  PrintRect r = format.AdjustedPaperRect();
  page = Platform::MakeRect(int(r.left + 0.5), int(r.top + 0.5), int(r.right + 0.5), int(r.bottom + 0.5));
  hres = int16_t(format.hRes + 0.5);
  vres = int16_t(format.vRes + 0.5);
}

void StartPrinting(const std::string& title, const DVIPages& dvi, bool bypass, PrintOptions::Options& job,
                   uint16_t& first, uint16_t& last, uint16_t& copies) {
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  closedoc = closepage = false;
  printingPort = nullptr;
  session = std::make_unique<Platform::PrintSession>(Config::kAppName);
  printSession = session.get();
  paper = job.paper;
  ValidPageFormat(paper);
  settings = Platform::PrintSettings{};
  jobname = title;
  if (filetype == kDVIJob && jobname.size() >= 5 && jobname[jobname.size() - 4] == '.')
    jobname.resize(jobname.size() - 4);
  // A PDF file is named after the job, in the current folder.
  std::string pdf = FileIO::UnixPathOf(jobname + ".pdf", 0, 0);
  Platform::SetDefaultPDFPath(pdf.empty() ? jobname + ".pdf" : pdf);
  Platform::PrintDestination d = session->Destination();
  d.path = pdf.empty() ? jobname + ".pdf" : pdf;
  session->SetDestination(d);
  double res = filetype == kTextJob ? kTextResolution : paper.resolution;
  format.hRes = format.vRes = res > 0 ? res : kTextResolution;
  first = 1;
  last = uint16_t(dvi.counts.size());
  copies = 1;
  job.increment = 1;
  job.mag = int16_t(dvi.mag);
  if (!bypass) {
    PrintDialogRequest r;
    r.jobName = jobname;
    r.minPage = filetype == kTextJob ? 0 : 1;
    r.maxPage = filetype == kTextJob ? Platform::kPrintAllPages : DialogPages(dvi);
    r.first = r.minPage;
    r.last = r.maxPage;
    MyJobInit(r, dvi, job);
    bool accepted = session->PrintDialog(r);
    if (accepted) SaveJobItems(r);
    if (!accepted || !TakeDialogValues(job)) {
      LowLevel::interrupted = true;
      return;
    }
    LowLevel::UpdateProc();
    if (filetype == kTextJob) {
      settings.first = 1;
      settings.last = Platform::kPrintAllPages;
    } else {
      ClampRange(dvi, job.increment, r.allPages ? 1 : r.first, r.allPages ? Platform::kPrintAllPages : r.last,
                 first, last);
      settings.first = 1;
      settings.last = DialogPages(dvi);
    }
    copies = uint16_t(std::min(r.copies, kMaxCardinal16));
    if (copies == 0) copies = 1;
  }
  LowLevel::WatchCursor();
}

void StartDocument() {
  if (LowLevel::interrupted || !session) return;
  int16_t err = session->BeginDocument(format, settings, jobname);
  if (err != Platform::kPrintNoErr) {
    Report("PMSessionBeginDocument error: ", err);
    LowLevel::interrupted = true;
    return;
  }
  closedoc = true;
  printingPort = nullptr;
}

void OpenPage() {
  if (!session) return;
  if (int16_t err = session->Error(); err != Platform::kPrintNoErr) {
    Report("PMSessionError: ", err);
    LowLevel::interrupted = true;
    LowLevel::nextcheck = 0;
    return;
  }
  int16_t err = session->BeginPage();
  if (err != Platform::kPrintNoErr) {
    LowLevel::WarnNum("PMSessionBeginPage error: ", err, " scale: ", Nearest(format.scale));
    LowLevel::interrupted = true;
    LowLevel::nextcheck = 0;
    return;
  }
  closepage = true;
  printingPort = session->Port();
  if (printingPort == nullptr) {
    Report("PMSessionGetGraphicsContext error: ", Platform::kPrintInvalidState);
    LowLevel::interrupted = true;
    return;
  }
  if (filetype == kTextJob) {
    StartTextPage();
  } else if (PSprinting) {
    // PostScript data start at the TeX origin, which the prolog puts one
    // inch in from the paper's corner; the offsets move it further.
    double h = format.hRes, v = format.vRes;
    if (h > 0 && v > 0 && paper.resolution > 0)
      printingPort->SetOrigin(Nearest(double(paper.hoffset) / paper.resolution * h),
                              Nearest(double(paper.voffset) / paper.resolution * v));
    else
      printingPort->SetOrigin(0, 0);
  }
}

void PrintBand(const Platform::GWorld& band) {
  if (printingPort == nullptr) return;
  const Platform::Rect& b = band.bounds;
  PrintRect page = format.AdjustedPaperRect();
  double hres = format.hRes, vres = format.vRes;
  int32_t res = std::max<int32_t>(paper.resolution, 1);
  if (hres <= 0 || vres <= 0 || page.right <= page.left) {
    LowLevel::Warning("Error in PrintBand!");
    page = {double(b.top), double(b.left), double(b.bottom), double(b.right)};
    hres = vres = 300;
  }
  int32_t offset = (int32_t(b.top) - paper.top) / res;
  int32_t height = (int32_t(b.bottom) - int32_t(b.top)) / res;
  double top = int(page.top + 0.5) + double(offset) * vres;
  double left = int(page.left + 0.5), right = int(page.right + 0.5);
  double dh = Nearest(hres * paper.hoffset / res), dv = Nearest(double(paper.voffset) / res * vres);
  PrintRect dst{top + dv, left + dh, top + double(height) * vres + dv, right + dh};
  printingPort->DrawImage(band.image, band.image.Bounds(), dst);
}

PageMapping CurrentMapping() {
  PageMapping m;
  m.res = std::max<int32_t>(paper.resolution, 1);
  const PrintRect page = format.AdjustedPaperRect();
  m.hres = format.hRes, m.vres = format.vRes;
  const double dh = Nearest(m.hres * paper.hoffset / m.res), dv = Nearest(double(paper.voffset) / m.res * m.vres);
  m.baseh = int(page.left + 0.5) + dh;
  m.basev = int(page.top + 0.5) + dv;
  m.left = paper.left, m.top = paper.top;
  return m;
}

void ToPage(double& h, double& v) { CurrentMapping().Apply(h, v); }

double PageScale() { return format.hRes / std::max<int32_t>(paper.resolution, 1); }

namespace {

int16_t EndPage() {
  int16_t err = session->EndPage();
  closepage = false;
  printingPort = nullptr;
  return err;
}

}  // namespace

int16_t ClosePage() {
  if (!session || !closepage) return Platform::kPrintInvalidState;
  if (filetype == kTextJob && !linebuff.empty()) PrintLn();
  if (!closepage) return Platform::kPrintInvalidState;
  return EndPage();
}

void StopPrinting() {
  if (session) {
    if (closepage) {
      if (filetype == kTextJob && !linebuff.empty()) PrintLn();
      if (closepage) session->EndPage();
      closepage = false;
    }
    if (closedoc && LowLevel::interrupted) {
      // A cancelled job leaves no half document behind.
      closedoc = false;
      session->AbortDocument();
    }
    if (closedoc) {
      closedoc = false;
      bool wanted = session->PagesPrinted() > 0;
      int16_t err = session->EndDocument();
      if (err != Platform::kPrintNoErr) {
        Report("PMSessionEndDocument error: ", err);
        LowLevel::interrupted = true;
      } else if (wanted) {
        const Platform::PrintDestination& d = session->Destination();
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
  session.reset();
  printSession = nullptr;
  printingPort = nullptr;
  linebuff.clear();
  LowLevel::ArrowCursor();
}

bool PSPrinter() {
  if (Config::forcePS) return true;
  if (Config::forcenonPS) return false;
  Platform::PrintSession temp(Config::kAppName);
  return temp.IsPostScriptDriver();
}

void Print(char ch) {
  bool cr = ch == '\r';
  if (ch == '\n' && lastwascr) {
    lastwascr = false;  // the LF of a CR LF line end
    return;
  }
  lastwascr = cr;
  if (cr || ch == '\n') {
    PrintLn();
  } else if (ch == '\t') {
    // Blanks up to the next multiple of the tab width.
    const size_t width = size_t(std::max<int16_t>(tabwidth, 1));
    if (linebuff.size() < kLineMax) {
      do linebuff += ' ';
      while (linebuff.size() % width != 0 && linebuff.size() < kLineMax);
    }
  } else if (linebuff.size() < kLineMax) {
    linebuff += ch;
  }
}

void PrintLn() {
  if (printingPort == nullptr) return;
  if (penv > bottomedge) {
    EndPage();
    OpenPage();
    if (printingPort == nullptr) return;
  }
  printingPort->DrawText(0, penv, kTextSize, linebuff);
  linebuff.clear();
  penv += lineht;
}

void PrintString(std::string_view s) {
  for (char ch : s) {
    if (ch == '\0') break;
    Print(ch);
  }
}

}  // namespace QDPrinting
