// The page information report: the file and page shown in the View
// window, resolutions, magnification and paper, the fonts with their
// character counts and problems, virtual fonts, rules and specials, written
// into the terminal window.
#include <cmath>
#include <string>

#include "platform/System.h"
#include "platform/Windows.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Special.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"
#include "viewer/DVIReader.h"
#include "viewer/DVItoMac.h"
#include "viewer/FontReader.h"
#include "viewer/ViewState.h"

namespace DVItoMac {

namespace {

// Columns of the report's remarks.
constexpr int16_t kRemarkColumn = 38;
constexpr int16_t kSpecialTextColumn = 19;
constexpr int16_t kPictureSizeColumn = 52;

void Line(const std::string& s) {
  TermIO::WriteString(s);
  TermIO::WriteLn();
}

// Blanks up to a column, at least one.
void PadTo(int16_t column) {
  do TermIO::WriteString(" ");
  while (TermIO::CharsOnLine() < column);
}

// Serves events when a poll is due; true when the user interrupted.
bool Interrupted() {
  if (Platform::TickCount() >= LowLevel::nextcheck && LowLevel::EventProc) LowLevel::EventProc();
  return LowLevel::interrupted;
}

std::string Counts(View& view) { return DVIReader::CountsText(view.doc.dvi.currTeXpage); }

void Header(View& view) {
  Line("Information for " + view.doc.name);
  Line("");
  Line("Current page       = " + std::to_string(view.doc.dvi.currDVIpage) + "/[" + Counts(view) + "] of " +
       std::to_string(view.doc.dvi.dvipages));
  const Config::Paper& paper = view.doc.dvi.paper;
  Line("Viewing resolution = " + std::to_string(paper.resolution) + " pixels per inch");
  // The dots to the inch the display shows, which a page at its actual
  // size has: the program's pixels to the inch times the desktop's scale.
  auto shown = [](int16_t res) { return std::to_string(std::lround(res * Platform::ScreenPixelRatio())); };
  std::string screen = shown(KxExtras::hmacres);
  if (KxExtras::vmacres != KxExtras::hmacres) screen += " by " + shown(KxExtras::vmacres);
  Line("Screen resolution  = " + screen + " dpi");
  std::string mag = "Magnification      = " + std::to_string(view.doc.dvi.mag);
  if (view.doc.dvi.mag == view.doc.dvi.DVImag)
    mag += " (DVI mag)";
  else
    mag += " (DVI mag of " + std::to_string(view.doc.dvi.DVImag) + " was overridden)";
  Line(mag);
  TermIO::WriteString("Paper wd by ht     = ");
  Config::ShowDimension(paper.wd, paper.resolution);
  TermIO::WriteString(" by ");
  Config::ShowDimension(paper.ht, paper.resolution);
  if (paper.wd > paper.ht) TermIO::WriteString(" (landscape)");
  TermIO::WriteLn();
  Line("");
}

std::string Spec(const DVIReader::DVIFontRecord& f) {
  return std::string(f.spec.data(), size_t(std::max<int16_t>(0, f.speclen)));
}

// A font whose file was read and found damaged (its alert has named the
// file) is not counted as fine.
void DamagedRemark(const DVIReader::DVIFontRecord& f) {
  if (!f.damaged) return;
  PadTo(kRemarkColumn);
  TermIO::WriteString("DAMAGED FILE");
}

// The fonts of the file; false when the user interrupted.
bool Fonts(View& view, int& virtuals) {
  Line("Fonts (if used on current page then total chars given):");
  int used = 0;
  for (DVIReader::DVIFontRecord* f = view.doc.dvi.fontlist; f != nullptr; f = f->next) {
    if (f->vflocal && f->speclen == 0) continue;
    if (f->speclen == 0) FontReader::BuildFontSpec(f, FontReader::TargetOf(view.doc.dvi, &view.glyphs.outlines));
    if (f->isvirtual) {
      ++virtuals;
      continue;
    }
    // A PK file as a person finds it: by its full Unix path.
    std::string path = f->psfont == nullptr ? FileIO::UnixPathOf(Spec(*f), f->specvol, f->specdir) : "";
    if (path.empty())
      TermIO::WritePath(Spec(*f));  // a font's metrics path, written with slashes
    else
      TermIO::WriteString(path);
    // The size writer puts " at " before the size itself.
    if (f->psfont != nullptr) Config::ShowPtSize(f->scaledsize, view.doc.dvi.mag);
    if (f->used) {
      ++used;
      PadTo(kRemarkColumn);
      TermIO::WriteString("total chars = " + std::to_string(f->totalchars));
    }
    if (f->found && f->psfont != nullptr) {
      const std::string& screen = static_cast<const Config::PSFontEntry*>(f->psfont)->screenname;
      if (!ScreenFontInstalled(view, screen)) {
        PadTo(kRemarkColumn);
        TermIO::WriteString("NO SCREEN FONT: " + screen);
      }
    }
    // A damaged font is drawn as a missing one; it is said to be damaged.
    if (f->damaged) {
      DamagedRemark(*f);
    } else if (!f->found) {
      PadTo(kRemarkColumn);
      TermIO::WriteString("DOES NOT EXIST");
      if (f->psfont == nullptr && !view.doc.dvi.switches->ignorebadfont && !Config::missfontfile.empty())
        TermIO::WriteString(" (see " + Config::missfontfile + ")");
    }
    TermIO::WriteLn();
    if (Interrupted()) return false;
  }
  Line("Fonts used on current page = " + std::to_string(used));
  return true;
}

void VirtualFonts(View& view) {
  Line("");
  Line("Virtual fonts:");
  for (DVIReader::DVIFontRecord* f = view.doc.dvi.fontlist; f != nullptr; f = f->next) {
    if (!f->isvirtual || f->speclen <= 0) continue;
    TermIO::WritePath(Spec(*f));
    Config::ShowPtSize(f->scaledsize, view.doc.dvi.mag);
    if (f->used) {
      PadTo(kRemarkColumn);
      TermIO::WriteString("used on current page");
    }
    DamagedRemark(*f);
    TermIO::WriteLn();
  }
}

void Specials(View& view) {
  Line("");
  Line("\\special commands:");
  const uint16_t res = view.doc.dvi.paper.resolution;
  for (const Special::SpecialRecord* s = view.doc.dvi.speciallist; s != nullptr; s = s->next) {
    TermIO::WriteString("h,v=");
    Config::ShowDimension(s->hh, res);
    TermIO::WriteString(",");
    Config::ShowDimension(s->vv, res);
    PadTo(kSpecialTextColumn);
    TermIO::WriteString(std::string(reinterpret_cast<const char*>(s->text), size_t(s->length)));
    // Pictures have a size; a PostScript file (kind kPSFile) is no picture.
    if (s->kind == Special::kEPSF || s->kind == Special::kPICT || s->kind == Special::kMacPaint) {
      bool box = s->kind == Special::kEPSF || s->bitmap.baseAddr != nullptr;
      PadTo(kPictureSizeColumn);
      TermIO::WriteString("  (wd,ht=");
      Config::ShowDimension(box ? s->picright - s->picleft : 0, res);
      TermIO::WriteString(",");
      Config::ShowDimension(box ? s->picbottom - s->pictop : 0, res);
      TermIO::WriteString(")");
    }
    TermIO::WriteLn();
    if (Interrupted()) return;
  }
}

}  // namespace

void PageInfo(View& view) {
  if (view.win.id == 0 || view.doc.dvi.currDVIpage <= 0) return;
  TermIO::ClearTerm();
  if (Platform::FrontWindow() != TermIO::termWindow && TermIO::termWindow != 0) {
    Platform::SelectWindow(TermIO::termWindow);
    if (LowLevel::UpdateProc) LowLevel::UpdateProc();
  }
  if (LowLevel::DisableMenusProc) LowLevel::DisableMenusProc();
  LowLevel::WatchCursor();
  EnterDocumentFolder(view);
  TermIO::BeginFastDisplay();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  Header(view);
  if (view.incomplete) {
    Line("Page interpretation was interrupted;");
    Line("font/rule/special statistics would be incorrect.");
  } else {
    int virtuals = 0;
    if (Fonts(view, virtuals)) {
      if (virtuals > 0) VirtualFonts(view);
      if (view.doc.dvi.totalrules > 0) {
        Line("");
        Line("Rules on current page = " + std::to_string(view.doc.dvi.totalrules));
      }
      if (view.doc.dvi.speciallist != nullptr) Specials(view);
    }
  }
  TermIO::EndFastDisplay();
  LowLevel::ArrowCursor();
}

}  // namespace DVItoMac
