#include "viewer/DVItoPrinter.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/Events.h"
#include "platform/QuickDraw.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/Encoding.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Pictures.h"
#include "support/QDPrinting.h"
#include "support/Special.h"
#include "support/TermIO.h"
#include "viewer/DVIReader.h"
#include "viewer/FontReader.h"
#include "viewer/GlyphShapes.h"
#include "viewer/OutlineFonts.h"
#include "viewer/ViewState.h"

namespace DVItoPrinter {

namespace {

using DVIReader::DVIFontRecord;
using Platform::MakeRect;
using Platform::Rect;

// Beyond this the progress line is ended.
constexpr int kProgressWidth = 64;
// Bands when a whole page does not fit: inches by depth.
constexpr int kSmallBandInches[] = {4, 3, 2, 1};
// The empty page's background fill reaches this far.
constexpr int kBackgroundExtent = 15000;

uint16_t firstpage = 0, finalpage = 0;
std::unique_ptr<Platform::GWorld> bandpix;
int32_t bandht = 0;
int32_t numpasses = 0;
DVIFontRecord* unusedfont = nullptr;
DVIFontRecord* thisfontinfo = nullptr;
bool pkfont = false, pkopen = false;
const Encoding::EncodingEntry* currencptr = nullptr;
const GlyphShapes::Table* currshapes = nullptr;
DVItoMac::ScreenFont currscreen;
// The current font drawn by glyph name as it prints; null for a screen font.
const OutlineFonts::PrintedFont* currprinted = nullptr;
double currexact = 1;
int currsize = 1;
uint8_t currface = 0;
Config::RGBColor currRGB{};
int32_t bandtop = 0;
// The page goes to the printing session as text, rules and pictures
// rather than in bands.
bool vectorpage = false;

void Line(const std::string& s) {
  TermIO::WriteString(s);
  TermIO::WriteLn();
}

void Error(const std::string& s) {
  Special::PError();
  Line(s);
}

void DimensionLine(const std::string& label, int32_t px) {
  TermIO::WriteString(label);
  Config::ShowDimension(px);
  TermIO::WriteLn();
}

std::string Spec(const DVIFontRecord& f) { return std::string(f.spec.data(), size_t(f.speclen)); }

Platform::Painter& Band() { return bandpix->port; }

void SetForeground(const Config::RGBColor& c) { Band().SetForeColour(Platform::ToColour(c)); }

void ClosePK() {
  if (pkopen) FontReader::CloseFontFile();
  pkopen = false;
}

void Cancelled() {
  Platform::FlushEvents(Platform::keyDownMask | Platform::autoKeyMask);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteLn();
  Line("*** CANCELLED ***");
}

// The font's pixel table: from its PK or outline font file, else from the
// dummy font with the font reported missing.
void QDPixelTableRoutine() {
  DVIFontRecord* f = DVIReader::currfont;
  if (f->speclen == 0) FontReader::BuildFontSpec(f, Special::Purpose::kPrinting);
  if (f->found && FontReader::OpenFontFile(Spec(*f), f->specvol, f->specdir)) {
    FontReader::FillPixelTable();
    FontReader::CloseFontFile();
    return;
  }
  if (!FontReader::OpenFontFile(Config::dummyfont, LowLevel::appVol, LowLevel::appDir)) {
    DVIReader::CloseDVIFile();
    LowLevel::Fatal4("Couldn't open dummy font: ", Config::dummyfont, "", "");
  }
  f->found = false;
  Special::PError();
  TermIO::WriteString("Missing PK font: " + Spec(*f));
  if (!Config::missfontfile.empty()) TermIO::WriteString(" (see " + Config::missfontfile + ")");
  TermIO::WriteLn();
  FontReader::FillPixelTable();
  FontReader::CloseFontFile();
}

// Does the platform know the screen font of an outline font?
bool HasScreenFont(const DVIFontRecord& f) {
  const auto* entry = static_cast<const Config::PSFontEntry*>(f.psfont);
  return entry == nullptr || OutlineFonts::FontOf(entry->tfmname) != nullptr ||
         DVItoMac::LookUpScreenFont(entry->screenname).first != 0;
}

// What is wrong with a font, after its line of statistics.
void CheckForMissingFont(const DVIFontRecord& f, bool summary) {
  if (f.found && f.psfont != nullptr && !HasScreenFont(f)) {
    TermIO::WriteString("   NO SCREEN FONT: " +
                        static_cast<const Config::PSFontEntry*>(f.psfont)->screenname);
  } else if (!f.found) {
    TermIO::WriteString("   DOES NOT EXIST");
    if (summary && !Config::missfontfile.empty())
      TermIO::WriteString(" (see " + Config::missfontfile + ")");
  }
}

void SetFont() {
  const DVIFontRecord& f = *thisfontinfo;
  const auto* entry = static_cast<const Config::PSFontEntry*>(f.psfont);
  currprinted = entry != nullptr ? OutlineFonts::FontOf(entry->tfmname) : nullptr;
  if (currprinted != nullptr) {
    currexact = DVItoMac::ExactSize(f);
    currsize = std::max(1, int(KxExtras::MyRound(float(currexact))));
  } else if (entry != nullptr) {
    currscreen = DVItoMac::LookUpScreenFont(entry->screenname);
    if (currscreen.first == 0 && numpasses == 0) Error("Couldn't find screen font: " + entry->screenname);
    currface = entry->style;
    currencptr = entry->encoding;
    currshapes = GlyphShapes::ShapesOf(entry->tfmname);
  } else if (f.found) {
    ClosePK();
    pkfont = true;
    return;
  } else {
    currscreen = DVItoMac::ScreenFont{};
    Config::GetScreenFont(Config::screenfont, currscreen.first);
    currface = Config::screenstyle;
    currencptr = nullptr;
    currshapes = nullptr;
  }
  if (currprinted == nullptr) currsize = std::max(1, int(KxExtras::MyRound(float(DVItoMac::ExactSize(f)))));
  pkfont = false;
}

// The band's rows in page pixels, for skipping what cannot show in it.
bool InBand(int32_t top, int32_t bottom) {
  return vectorpage || (bottom >= bandtop && top < bandtop + bandht);
}

Platform::PrintPort& Port() { return *QDPrinting::printingPort; }

// A rectangle of the drawing (pixels from the TeX origin) on the page.
Platform::PrintRect OnPage(const Rect& r) {
  double left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  QDPrinting::ToPage(left, top);
  QDPrinting::ToPage(right, bottom);
  return {top, left, bottom, right};
}

void FillOnPage(const Rect& r) { Port().FillRect(OnPage(r), Platform::ToColour(currRGB)); }

// Whether the session can take every font of the page as it is: outline
// fonts whose Type 1 files it embeds, and bitmap fonts. A font drawn from
// a screen font needs bands.
bool VectorFonts() {
  if (QDPrinting::printingPort == nullptr) return false;
  for (const DVIReader::DVIListEntry& e : DVIReader::dvilist) {
    if (e.kind != DVIReader::kFontChange) continue;
    const auto* entry = static_cast<const Config::PSFontEntry*>(static_cast<const DVIFontRecord*>(e.item)->psfont);
    if (entry == nullptr) continue;
    const OutlineFonts::PrintedFont* printed = OutlineFonts::FontOf(entry->tfmname);
    if (printed == nullptr || !Port().CanEmbed(*printed->face) || (printed->mix && !Port().CanEmbed(*printed->mix)))
      return false;
  }
  return true;
}

void PKChar(const DVIReader::CharNode& c) {
  DVIReader::PixelEntry& p = (*thisfontinfo->pixeltable)[c.code];
  if (p.locator == 0) return;
  int32_t top = c.vv - p.yoffset, left = c.hh - p.xoffset;
  if (!InBand(top, top + p.ht)) return;
  Rect dst = MakeRect(left, top, left + p.wd, top + p.ht);
  if (!p.glyph) {
    DVIFontRecord& f = *thisfontinfo;
    if (!pkopen) {
      if (!FontReader::OpenFontFile(Spec(f), f.specvol, f.specdir)) {
        DVIReader::CloseDVIFile();
        LowLevel::Fatal4("Couldn't open font: ", Spec(f), "", "");
      }
      pkopen = true;
    }
    FontReader::LoadGlyph(p);
  }
  if (!p.glyph) {
    if (!vectorpage) {
      Band().FrameRect(dst);
      return;
    }
    FillOnPage(MakeRect(dst.left, dst.top, dst.right, dst.top + 1));
    FillOnPage(MakeRect(dst.left, dst.bottom - 1, dst.right, dst.bottom));
    FillOnPage(MakeRect(dst.left, dst.top, dst.left + 1, dst.bottom));
    FillOnPage(MakeRect(dst.right - 1, dst.top, dst.right, dst.bottom));
    return;
  }
  const auto& image = *static_cast<const Platform::Image*>(p.glyph.get());
  if (vectorpage) {
    double h = c.hh, v = c.vv;
    QDPrinting::ToPage(h, v);
    Port().DrawBitmapGlyph(thisfontinfo, c.code, image, p.xoffset, p.yoffset, p.advance, h, v,
                           QDPrinting::PageScale(), Platform::ToColour(currRGB));
    return;
  }
  Band().CopyBits(image, image.Bounds(), dst, Platform::srcOr);
}

void OutlineChar(const DVIReader::CharNode& c) {
  const DVIReader::PixelEntry& p = (*thisfontinfo->pixeltable)[c.code];
  if (p.locator == 0 || (currprinted == nullptr && currscreen.first == 0)) return;
  // Outline glyphs may reach beyond their boxes: a margin of the size.
  int32_t top = c.vv - p.yoffset;
  if (!InBand(top - currsize, top + p.ht + currsize)) return;
  if (currprinted != nullptr && vectorpage) {
    if (!currprinted->Has(c.code)) return;
    double h = c.hh, v = c.vv + 1;
    QDPrinting::ToPage(h, v);
    Port().DrawGlyph(currprinted->FaceOf(c.code), currprinted->IndexOf(c.code), currprinted->names[c.code], h, v,
                     currexact * QDPrinting::PageScale(), currprinted->ShapeOf(c.code), Platform::ToColour(currRGB));
    return;
  }
  if (currprinted != nullptr) {
    OutlineFonts::DrawChar(Band(), *currprinted, c.code, currexact, c.hh, 0, c.vv + 1);
    return;
  }
  uint8_t code = currencptr != nullptr ? currencptr->map[c.code] : c.code;
  const Platform::GlyphShape* shape =
      currshapes != nullptr && (*currshapes)[c.code] ? &*(*currshapes)[c.code] : nullptr;
  DVItoMac::DrawScreenChar(Band(), currscreen, currsize, currface, code, c.hh, c.vv + 1, Platform::srcOr,
                           shape);
}

void DoRule(const DVIReader::RuleNode& r) {
  if (!InBand(r.vv - r.ht + 1, r.vv + 1)) return;
  Rect rule = MakeRect(r.hh, r.vv - r.ht + 1, r.hh + r.wd, r.vv + 1);
  if (vectorpage) FillOnPage(rule);
  else Band().PaintRect(rule);
}

// A picture on a page of text: its image made at the printing resolution
// in black, placed as an image.
void PictureOnPage(const Special::SpecialRecord& s, const Rect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  int16_t err = 0;
  auto g = Platform::NewGWorld(Config::pixmapdepth <= 1 ? 1 : Config::pixmapdepth <= 8 ? 8 : 32, r, &err);
  if (!g) return;
  g->bounds = r;
  g->port.SetOrigin(r.left, r.top);
  g->port.ClipRect(r);
  g->port.SetForeColour(Platform::kBlack);
  Pictures::DrawPicture(g->port, s, r, Platform::srcOr);
  Port().DrawImage(g->image, g->image.Bounds(), OnPage(r));
}

void ShowSpecialText(const Special::SpecialRecord& s) {
  TermIO::WriteString("\\special at ");
  Config::ShowDimension(s.hh);
  TermIO::WriteString(",");
  Config::ShowDimension(s.vv);
  TermIO::WriteString("   ");
  TermIO::WriteString(std::string(reinterpret_cast<const char*>(s.text), size_t(std::max(s.length, 0))));
  TermIO::WriteLn();
}

void DoSpecial(const Special::SpecialRecord& s) {
  if (Config::stats && numpasses == 0) ShowSpecialText(s);
  switch (s.kind) {
    case Special::kPSFile:
      if (numpasses == 0) Error("Ignoring \\special with raw PostScript file: " + s.filename);
      break;
    case Special::kEPSF:
    case Special::kPICT:
    case Special::kMacPaint:
      // The picture's image (made at the printing resolution) in black.
      if (vectorpage) {
        PictureOnPage(s, MakeRect(s.picleft, s.pictop + 1, s.picright + 1, s.picbottom + 1));
      } else if (InBand(s.pictop + 1, s.picbottom + 1)) {
        Band().SetForeColour(Platform::kBlack);
        Pictures::DrawPicture(Band(), s, MakeRect(s.picleft, s.pictop + 1, s.picright + 1, s.picbottom + 1),
                              Platform::srcOr);
        SetForeground(currRGB);
      }
      break;
    case Special::kColor:
      if (s.subkind == Special::kPush) {
        if (DVIReader::colorlevel < DVIReader::kColorStackSize) {
          DVIReader::colorstack[size_t(DVIReader::colorlevel++)] = currRGB;
          currRGB = s.colour;
        }
      } else if (s.subkind == Special::kPop) {
        if (DVIReader::colorlevel > 0) currRGB = DVIReader::colorstack[size_t(--DVIReader::colorlevel)];
      } else {
        DVIReader::colorlevel = 0;
        currRGB = s.colour;
      }
      SetForeground(currRGB);
      break;
    default:
      break;
  }
}

// The colours in force at the start of the current page.
void StartColours() {
  int16_t page = DVIReader::currDVIpage;
  if (page <= 1) {
    DVIReader::colorlevel = 0;
    currRGB = Config::blackRGB;
  } else {
    const DVIReader::PageEntry& prev = DVIReader::pagetable[size_t(page - 2)];
    DVIReader::colorlevel = prev.savedlevel;
    for (size_t i = 0; i < prev.savedcolors.size() && i < DVIReader::colorstack.size(); ++i)
      DVIReader::colorstack[i] = prev.savedcolors[i];
    currRGB = prev.fgcolor;
  }
  SetForeground(currRGB);
}

// Draws the page's display list into the band; false when cancelled.
bool DrawBand() {
  for (const DVIReader::DVIListEntry& e : DVIReader::dvilist) {
    switch (e.kind) {
      case DVIReader::kFontChange:
        thisfontinfo = const_cast<DVIFontRecord*>(static_cast<const DVIFontRecord*>(e.item));
        SetFont();
        break;
      case DVIReader::kChar:
        if (thisfontinfo == nullptr || !thisfontinfo->pixeltable) break;
        if (pkfont)
          PKChar(*static_cast<const DVIReader::CharNode*>(e.item));
        else
          OutlineChar(*static_cast<const DVIReader::CharNode*>(e.item));
        break;
      case DVIReader::kRule:
        DoRule(*static_cast<const DVIReader::RuleNode*>(e.item));
        break;
      case DVIReader::kSpecial:
        DoSpecial(*static_cast<const Special::SpecialRecord*>(e.item));
        break;
    }
    if (Platform::TickCount() > LowLevel::nextcheck) {
      LowLevel::EventProc();
      if (LowLevel::interrupted) return false;
    }
  }
  return true;
}

void ShowProgress() {
  if (TermIO::CharsOnLine() > 0) TermIO::Write(' ');
  const auto& counts = DVIReader::pagetable[size_t(DVIReader::currDVIpage - 1)].counts;
  int k = 0;
  for (int i = 9; i >= 1; --i)
    if (counts[size_t(i)] != 0) {
      k = i;
      break;
    }
  std::string label = std::to_string(DVIReader::currDVIpage) + "/[";
  for (int i = 0; i <= k; ++i) label += (i > 0 ? "." : "") + std::to_string(counts[size_t(i)]);
  TermIO::WriteString(label + "]");
  if (Config::stats || TermIO::CharsOnLine() > kProgressWidth) TermIO::WriteLn();
  TermIO::ShowPartial();
}

// Reports ink outside the paper; true when all of it lies outside.
bool OffPaper() {
  using DVIReader::maxhp;
  using DVIReader::maxvp;
  using DVIReader::minhp;
  using DVIReader::minvp;
  if (minhp >= Config::paperleft && maxhp <= Config::paperright && minvp >= Config::papertop &&
      maxvp <= Config::paperbottom)
    return false;
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  Special::PError();
  TermIO::WriteString("Page off paper (paper is ");
  Config::ShowDimension(Config::paperwd);
  TermIO::WriteString(" wide by ");
  Config::ShowDimension(Config::paperht);
  Line(" high)");
  if (minhp < Config::paperleft) DimensionLine("Beyond left edge by ", Config::paperleft - minhp);
  if (maxhp > Config::paperright) DimensionLine("Beyond right edge by ", maxhp - Config::paperright);
  if (minvp < Config::papertop) DimensionLine("Above top edge by ", Config::papertop - minvp);
  if (maxvp > Config::paperbottom) DimensionLine("Below bottom edge by ", maxvp - Config::paperbottom);
  return maxhp < Config::paperleft || minhp > Config::paperright || maxvp < Config::papertop ||
         minvp > Config::paperbottom;
}

// Prints the current page `copies` times.
void DoQDPage(uint16_t copies) {
  ShowProgress();
  DVIReader::InterpretPage();
  if (LowLevel::interrupted) return;
  bool empty = DVIReader::pageempty;
  if (!empty) {
    DVIReader::SortFonts(unusedfont);
    if (OffPaper()) empty = true;
  }
  const DVIReader::PageEntry& page = DVIReader::pagetable[size_t(DVIReader::currDVIpage - 1)];
  const bool whitebg = Config::EqualRGB(page.bgcolor, Config::whiteRGB);
  numpasses = 0;
  for (uint16_t copy = 0; copy < copies; ++copy) {
    QDPrinting::OpenPage();
    if (LowLevel::interrupted) return;
    if (!empty && VectorFonts()) {
      // The whole page at once, as text, rules and pictures.
      if (!whitebg) Port().FillRect({-1000, -1000, kBackgroundExtent, kBackgroundExtent}, Platform::ToColour(page.bgcolor));
      vectorpage = true;
      StartColours();
      pkopen = false;
      bool drawn = DrawBand();
      ClosePK();
      vectorpage = false;
      if (!drawn) {
        QDPrinting::ClosePage();
        return;
      }
      ++numpasses;
    } else if (empty) {
      if (!whitebg && QDPrinting::printingPort != nullptr)
        QDPrinting::printingPort->FillRect({-1000, -1000, kBackgroundExtent, kBackgroundExtent},
                                           Platform::ToColour(page.bgcolor));
    } else {
      bandtop = Config::papertop;
      while (bandtop + bandht <= DVIReader::minvp) bandtop += bandht;  // above the ink
      for (;;) {
        Platform::GWorld& g = *bandpix;
        g.bounds = MakeRect(Config::paperleft, bandtop, Config::paperleft + Config::paperwd, bandtop + bandht);
        g.port.SetOrigin(Config::paperleft, bandtop);
        g.port.ClipRect(g.bounds);
        if (whitebg) {
          g.port.SetBackColour(Platform::kWhite);
          g.port.EraseRect(g.bounds);
        } else {
          g.port.SetForeColour(Platform::ToColour(page.bgcolor));
          g.port.PaintRect(g.bounds);
        }
        StartColours();
        pkopen = false;
        bool drawn = DrawBand();
        ClosePK();
        if (!drawn) {
          QDPrinting::ClosePage();
          return;
        }
        ++numpasses;
        QDPrinting::PrintBand(g);
        int32_t bottom = bandtop + bandht - 1;
        if ((whitebg && bottom >= DVIReader::maxvp) || bottom >= Config::paperbottom) break;
        bandtop += bandht;
      }
    }
    QDPrinting::ClosePage();
  }
}

// The band's image: a whole page when memory allows, else fewer inches.
bool MakeBand() {
  const int32_t res = std::max<int32_t>(Config::resolution, 1);
  int depth = Config::pixmapdepth <= 1 ? 1 : Config::pixmapdepth <= 8 ? 8 : 32;
  bandht = (Config::paperht + res - 1) / res * res;
  auto make = [depth](int32_t ht) {
    int16_t err = 0;
    return Platform::NewGWorld(
        depth, MakeRect(Config::paperleft, 0, Config::paperleft + Config::paperwd, ht), &err);
  };
  bandpix = LowLevel::WithoutGrowZone([&] { return make(bandht); });
  if (!bandpix) {
    int pd = Config::pixmapdepth;
    bandht = kSmallBandInches[pd <= 2 ? 0 : pd <= 4 ? 1 : pd <= 8 ? 2 : 3] * res;
    bandpix = LowLevel::WithoutGrowZone([&] { return make(bandht); });
  }
  if (!bandpix) {
    Error("Not enough memory for band pixmap.");
    return false;
  }
  return true;
}

void ShowStatistics() {
  TermIO::WriteString("Pixmap band height = ");
  Config::ShowDimension(bandht);
  Line(" (depth = " + std::to_string(Config::pixmapdepth) + ")");
  Line("Printer resolution = " + std::to_string(Config::resolution) + " pixels per inch");
  TermIO::WriteString("Magnification      = " + std::to_string(Config::mag));
  if (Config::mag == DVIReader::DVImag)
    Line(" (DVI mag)");
  else
    Line(" (DVI mag of " + std::to_string(DVIReader::DVImag) + " was overridden)");
  DimensionLine("Horizontal offset  = ", Config::hoffset);
  DimensionLine("Vertical offset    = ", Config::voffset);
  TermIO::WriteString("Paper wd by ht     = ");
  Config::ShowDimension(Config::paperwd);
  TermIO::WriteString(" by ");
  Config::ShowDimension(Config::paperht);
  if (Config::paperht < Config::paperwd) TermIO::WriteString(" (landscape)");
  TermIO::WriteLn();
  Line(std::string("Reverse pages      = ") + (Config::reverse ? "true" : "false"));
  TermIO::WriteString("Pages              = " + std::to_string(firstpage) + ":" + std::to_string(finalpage));
  if (Config::increment > 1) TermIO::WriteString(" with an increment of " + std::to_string(Config::increment));
  TermIO::WriteLn();
  TermIO::WriteLn();
}

void FontLine(const DVIFontRecord& f) {
  TermIO::WriteString(Spec(f));
  if (f.psfont != nullptr) Config::ShowPtSize(f.scaledsize);
}

void PageStatistics() {
  int fonts = 0;
  for (DVIFontRecord* f = DVIReader::fontlist; f != nullptr && f != unusedfont; f = f->next) {
    if (f->isvirtual) continue;
    ++fonts;
    FontLine(*f);
    TermIO::WriteString("   total chars = " + std::to_string(f->totalchars));
    CheckForMissingFont(*f, false);
    TermIO::WriteLn();
  }
  Line("Fonts on current page = " + std::to_string(fonts));
  Line("Rules on current page = " + std::to_string(DVIReader::totalrules));
  TermIO::WriteLn();
}

void Summary(int printed) {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  Line("Summary");
  Line("=======");
  TermIO::WriteLn();
  Line("Total pages printed     = " + std::to_string(printed));
  Line("Total pages in DVI file = " + std::to_string(DVIReader::dvipages));
  Line("Actual fonts used:");
  for (DVIFontRecord* f = DVIReader::fontlist; f != nullptr; f = f->next) {
    if (f->speclen != 0 && !f->isvirtual) {
      FontLine(*f);
      CheckForMissingFont(*f, true);
      TermIO::WriteLn();
    }
    LowLevel::EventProc();
    if (LowLevel::interrupted) break;
  }
}

// Prints the pages of the range in the order asked for.
void PrintPages(uint16_t copies) {
  const bool reverse = Config::reverse;
  const int16_t step = int16_t(std::max<int16_t>(Config::increment, 1));
  if (DVIReader::dvipages > 1) {
    if (reverse && finalpage >= 2) DVIReader::ScanForColors(int16_t(finalpage - 1));
    else if (!reverse && firstpage > 1) DVIReader::ScanForColors(int16_t(firstpage - 1));
  }
  const int16_t lastone = int16_t(reverse ? firstpage : finalpage);
  DVIReader::MoveToDVIPage(int16_t(reverse ? finalpage : firstpage));
  int printed = 0;
  for (;;) {
    ++printed;
    DoQDPage(copies);
    if (LowLevel::interrupted) {
      Cancelled();
      return;
    }
    if (Config::stats) PageStatistics();
    if (DVIReader::currDVIpage == lastone) {
      if (Config::stats) Summary(printed);
      return;
    }
    int32_t next = DVIReader::currDVIpage + (reverse ? -step : step);
    if (next < 1 || next > DVIReader::dvipages) return;
    DVIReader::MoveToDVIPage(int16_t(next));
  }
}

// What the print dialog shows of the open file.
QDPrinting::DVIPages OpenFilePages() {
  QDPrinting::DVIPages pages;
  for (const DVIReader::PageEntry& e : DVIReader::pagetable) pages.counts.push_back(e.counts[0]);
  pages.mag = DVIReader::DVImag;
  return pages;
}

}  // namespace

void PrintDVIFile(bool bypass) {
  Config::FixDimens(Config::printres);
  Platform::Rect paper;
  int16_t hres = 0, vres = 0;
  QDPrinting::GetPrinterInfo(paper, hres, vres);
  if (hres == 0 || vres == 0) {
    Line("GetPrinterInfo failed!");
    return;
  }
  Config::paperht = KxExtras::MyRound(float(paper.bottom - paper.top) / float(vres) * float(Config::resolution));
  Config::paperwd = KxExtras::MyRound(float(paper.right - paper.left) / float(hres) * float(Config::resolution));
  Config::paperbottom = Config::papertop + Config::paperht - 1;
  Config::paperright = Config::paperleft + Config::paperwd - 1;
  TermIO::WriteString("DVI file: " + Config::DVIname);
  TermIO::WriteLn();
  TermIO::WriteLn();
  KxExtras::SetDefaultDir(Config::DVIvol, Config::DVIdirid);
  if (!DVIReader::OpenDVIFile(Config::DVIname, Special::Purpose::kPrinting)) {
    Config::FixDimens(Config::printres);
    return;
  }
  QDPrinting::filetype = QDPrinting::kDVIJob;
  uint16_t copies = 1;
  QDPrinting::StartPrinting(Config::DVIname, OpenFilePages(), bypass, firstpage, finalpage, copies);
  QDPrinting::StartDocument();
  if (LowLevel::interrupted || !MakeBand()) {
    DVIReader::CloseDVIFile();
    QDPrinting::StopPrinting();
    Config::FixDimens(Config::printres);
    Cancelled();
    LowLevel::interrupted = true;
    return;
  }
  DVIReader::PixelTableRoutine = QDPixelTableRoutine;
  DVIReader::SetConversionFactor(uint16_t(Config::resolution), uint16_t(Config::mag));
  if (Config::stats) ShowStatistics();
  PrintPages(copies);
  bool cancelled = LowLevel::interrupted;
  DVIReader::CloseDVIFile();
  bandpix.reset();
  thisfontinfo = nullptr;
  unusedfont = nullptr;
  QDPrinting::StopPrinting();
  Config::FixDimens(Config::printres);
  if (cancelled) LowLevel::interrupted = true;
  LowLevel::UpdateProc();
}

}  // namespace DVItoPrinter
