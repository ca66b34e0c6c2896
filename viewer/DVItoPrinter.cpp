#include "viewer/DVItoPrinter.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Events.h"
#include "platform/QuickDraw.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/Encoding.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Pictures.h"
#include "support/PrintOptions.h"
#include "support/QDPrinting.h"
#include "support/Special.h"
#include "support/SpecialSyntax.h"
#include "support/TermIO.h"
#include "viewer/DVIReader.h"
#include "viewer/FontReader.h"
#include "viewer/GlyphShapes.h"
#include "viewer/OutlineFonts.h"
#include "viewer/ScreenFonts.h"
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

// One printing of a DVI file: the file, read for printing by a reader of
// its own, and the drawing state of its pages.
struct Printing {
  DVIReader::Reader dvi;
  // The paper and the switches of the job, and the print job its pages
  // go to.
  PrintOptions::Options job;
  // The switches the file is read with: the session's, with the job's
  // choice of making missing fonts.
  RunSwitches::Switches switches;
  QDPrinting::PrintJob print{QDPrinting::kDVIJob, false};
  uint16_t firstpage = 0, finalpage = 0;
  std::unique_ptr<Platform::GWorld> bandpix;
  int32_t bandht = 0;
  int32_t numpasses = 0;
  DVIFontRecord* unusedfont = nullptr;
  DVIFontRecord* thisfontinfo = nullptr;
  bool pkfont = false;
  // The PK file whose glyphs the page is drawn from, while one is open.
  FontReader::FontFile pkfile;
  const Encoding::EncodingEntry* currencptr = nullptr;
  const GlyphShapes::Table* currshapes = nullptr;
  ScreenFonts::ScreenFont currscreen;
  // The current font drawn by glyph name as it prints; null for a screen font.
  const OutlineFonts::PrintedFont* currprinted = nullptr;
  double currexact = 1;
  int currsize = 1;
  uint8_t currface = 0;
  Config::RGBColor currRGB{};
  int32_t bandtop = 0;
  // The page goes to the printing session as text, rules and pictures
  // rather than in bands; where its glyphs go on the printed page.
  bool vectorpage = false;
  QDPrinting::PageMapping mapping;
  double pagescale = 1;
  // The fonts drawn by name, their glyph shapes and the screen fonts
  // looked up for this printing.
  OutlineFonts::Cache outlines;
  GlyphShapes::Cache shapes;
  ScreenFonts::Table screenfonts;
  // A font had no glyphs to print: its characters stand in the dummy font,
  // and the print fails though its pages are delivered.
  bool missingfonts = false;
};

void Line(const std::string& s) {
  TermIO::WriteString(s);
  TermIO::WriteLn();
}

void Error(const std::string& s) {
  Special::PError();
  Line(s);
}

// A length in pixels at `res`, after its label.
void DimensionLine(const std::string& label, int32_t px, uint16_t res) {
  TermIO::WriteString(label);
  Config::ShowDimension(px, res);
  TermIO::WriteLn();
}

std::string Spec(const DVIFontRecord& f) { return std::string(f.spec.data(), size_t(f.speclen)); }
// The font's file as messages name it: its slash path.
std::string Shown(const DVIFontRecord& f) {
  const std::string path = FileIO::UnixPathOf(Spec(f), f.specvol, f.specdir);
  return path.empty() ? Spec(f) : path;
}

Platform::Painter& Band(Printing& pr) { return pr.bandpix->port; }

void SetForeground(Printing& pr, const Config::RGBColor& c) { Band(pr).SetForeColour(Platform::ToColour(c)); }

void ClosePK(Printing& pr) { pr.pkfile.Close(); }

void Cancelled() {
  Platform::FlushEvents(Platform::keyDownMask | Platform::autoKeyMask);
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteLn();
  Line("*** CANCELLED ***");
}

// The font's pixel table: from its PK or outline font file, else from the
// dummy font with the font reported missing.
void QDPixelTableRoutine(Printing& pr) {
  DVIFontRecord* f = pr.dvi.currfont;
  if (f->speclen == 0) FontReader::BuildFontSpec(f, FontReader::TargetOf(pr.dvi, &pr.outlines));
  // The metrics or glyph boxes come from a file of their own, never the
  // one the page's glyphs are drawn from.
  FontReader::FontFile file;
  if (f->found && file.Open(Spec(*f), f->specvol, f->specdir)) {
    if (!FontReader::FillPixelTable(file, pr.dvi)) {
      Special::PError();
      TermIO::WriteString("Checksum mismatch in font " + Shown(*f));
      TermIO::WriteLn();
    }
    if (!FontReader::DrawnAsMissing(*f)) return;
  }
  if (!file.Open(Config::dummyfont, LowLevel::appVol, LowLevel::appDir)) {
    DVIReader::CloseDVIFile(pr.dvi);
    LowLevel::Fatal4("Couldn't open dummy font: ", Config::dummyfont, "", "");
  }
  // A damaged font has had its message.
  const bool damaged = FontReader::DrawnAsMissing(*f);
  f->found = false;
  pr.missingfonts = true;
  if (!damaged) {
    Special::PError();
    TermIO::WriteString("Missing PK font: " + Shown(*f));
    if (!Config::missfontfile.empty()) TermIO::WriteString(" (see " + Config::missfontfile + ")");
    TermIO::WriteLn();
  }
  FontReader::FillPixelTable(file, pr.dvi);
}

// Does the platform know the screen font of an outline font?
bool HasScreenFont(Printing& pr, const DVIFontRecord& f) {
  const auto* entry = static_cast<const Config::PSFontEntry*>(f.psfont);
  return entry == nullptr || pr.outlines.FontOf(entry->tfmname) != nullptr ||
         pr.screenfonts.LookUp(entry->screenname).first != 0;
}

// What is wrong with a font, after its line of statistics.
void CheckForMissingFont(Printing& pr, const DVIFontRecord& f, bool summary) {
  if (f.found && f.psfont != nullptr && !HasScreenFont(pr, f)) {
    TermIO::WriteString("   NO SCREEN FONT: " +
                        static_cast<const Config::PSFontEntry*>(f.psfont)->screenname);
  } else if (!f.found) {
    TermIO::WriteString("   DOES NOT EXIST");
    if (summary && !Config::missfontfile.empty())
      TermIO::WriteString(" (see " + Config::missfontfile + ")");
  }
}

void SetFont(Printing& pr) {
  const DVIFontRecord& f = *pr.thisfontinfo;
  const auto* entry = static_cast<const Config::PSFontEntry*>(f.psfont);
  pr.currprinted = entry != nullptr ? pr.outlines.FontOf(entry->tfmname) : nullptr;
  if (pr.currprinted != nullptr) {
    pr.currexact = DVItoMac::ExactSize(pr.dvi, f);
    pr.currsize = std::max(1, int(KxExtras::MyRound(float(pr.currexact))));
  } else if (entry != nullptr) {
    pr.currscreen = pr.screenfonts.LookUp(entry->screenname);
    if (pr.currscreen.first == 0 && pr.numpasses == 0) Error("Couldn't find screen font: " + entry->screenname);
    pr.currface = entry->style;
    pr.currencptr = entry->encoding;
    pr.currshapes = pr.shapes.ShapesOf(entry->tfmname);
  } else if (f.found) {
    ClosePK(pr);
    pr.pkfont = true;
    return;
  } else {
    pr.currscreen = ScreenFonts::ScreenFont{};
    Config::GetScreenFont(Config::screenfont, pr.currscreen.first);
    pr.currface = Config::screenstyle;
    pr.currencptr = nullptr;
    pr.currshapes = nullptr;
  }
  if (pr.currprinted == nullptr) pr.currsize = std::max(1, int(KxExtras::MyRound(float(DVItoMac::ExactSize(pr.dvi, f)))));
  pr.pkfont = false;
}

// The band's rows in page pixels, for skipping what cannot show in it.
bool InBand(Printing& pr, int32_t top, int32_t bottom) {
  return pr.vectorpage || (bottom >= pr.bandtop && top < pr.bandtop + pr.bandht);
}

Platform::PrintPort& Port(Printing& pr) { return *pr.print.Port(); }

// A rectangle of the drawing (pixels from the TeX origin) on the page.
Platform::PrintRect OnPage(Printing& pr, const Rect& r) {
  double left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  pr.print.ToPage(left, top);
  pr.print.ToPage(right, bottom);
  return {top, left, bottom, right};
}

void FillOnPage(Printing& pr, const Rect& r) { Port(pr).FillRect(OnPage(pr, r), Platform::ToColour(pr.currRGB)); }

// Whether the session can take every font of the page as it is: outline
// fonts whose Type 1 files it embeds, and bitmap fonts. A font drawn from
// a screen font needs bands.
bool VectorFonts(Printing& pr) {
  if (pr.print.Port() == nullptr) return false;
  for (const DVIReader::DVIListEntry& e : pr.dvi.dvilist) {
    if (e.kind != DVIReader::kFontChange) continue;
    const auto* entry = static_cast<const Config::PSFontEntry*>(static_cast<const DVIFontRecord*>(e.item)->psfont);
    if (entry == nullptr) continue;
    const OutlineFonts::PrintedFont* printed = pr.outlines.FontOf(entry->tfmname);
    if (printed == nullptr || !Port(pr).CanEmbed(*printed->face) || (printed->mix && !Port(pr).CanEmbed(*printed->mix)))
      return false;
  }
  return true;
}

void PKChar(Printing& pr, const DVIReader::CharNode& c) {
  DVIReader::PixelEntry& p = (*pr.thisfontinfo->pixeltable)[c.code];
  if (p.locator == 0) return;
  int32_t top = c.vv - p.yoffset, left = c.hh - p.xoffset;
  if (!InBand(pr, top, top + p.ht)) return;
  Rect dst = MakeRect(left, top, left + p.wd, top + p.ht);
  if (!p.glyph) {
    DVIFontRecord& f = *pr.thisfontinfo;
    if (!pr.pkfile.IsOpen() && !pr.pkfile.Open(Spec(f), f.specvol, f.specdir)) {
      DVIReader::CloseDVIFile(pr.dvi);
      LowLevel::Fatal4("Couldn't open font: ", Shown(f), "", "");
    }
    FontReader::LoadGlyph(pr.pkfile, p);
  }
  if (!p.glyph) {
    if (!pr.vectorpage) {
      Band(pr).FrameRect(dst);
      return;
    }
    FillOnPage(pr, MakeRect(dst.left, dst.top, dst.right, dst.top + 1));
    FillOnPage(pr, MakeRect(dst.left, dst.bottom - 1, dst.right, dst.bottom));
    FillOnPage(pr, MakeRect(dst.left, dst.top, dst.left + 1, dst.bottom));
    FillOnPage(pr, MakeRect(dst.right - 1, dst.top, dst.right, dst.bottom));
    return;
  }
  const auto& image = *static_cast<const Platform::Image*>(p.glyph.get());
  if (pr.vectorpage) {
    double h = c.hh, v = c.vv;
    pr.mapping.Apply(h, v);
    Port(pr).DrawBitmapGlyph(pr.thisfontinfo, c.code, image, p.xoffset, p.yoffset, p.advance, h, v,
                           pr.pagescale, Platform::ToColour(pr.currRGB));
    return;
  }
  Band(pr).CopyBits(image, image.Bounds(), dst, Platform::srcOr);
}

// A character of a missing font on a page that goes as text: in the
// session's fixed-width font, at the font's size, on the character's
// base line (its box comes from the dummy font's metrics).
void MissingChar(Printing& pr, const DVIReader::CharNode& c) {
  double h = c.hh, v = c.vv + 1;
  pr.mapping.Apply(h, v);
  Port(pr).DrawText(h, v, DVItoMac::ExactSize(pr.dvi, *pr.thisfontinfo) * pr.pagescale,
                    std::string(1, char(c.code)));
}

void OutlineChar(Printing& pr, const DVIReader::CharNode& c) {
  const DVIReader::PixelEntry& p = (*pr.thisfontinfo->pixeltable)[c.code];
  if (p.locator == 0) return;
  if (pr.vectorpage && pr.currprinted == nullptr) {
    MissingChar(pr, c);
    return;
  }
  if (pr.currprinted == nullptr && pr.currscreen.first == 0) return;
  // Outline glyphs may reach beyond their boxes: a margin of the size.
  int32_t top = c.vv - p.yoffset;
  if (!InBand(pr, top - pr.currsize, top + p.ht + pr.currsize)) return;
  if (pr.currprinted != nullptr && pr.vectorpage) {
    if (!pr.currprinted->Has(c.code)) return;
    double h = c.hh, v = c.vv + 1;
    pr.mapping.Apply(h, v);
    Port(pr).DrawGlyph(pr.currprinted->FaceOf(c.code), pr.currprinted->IndexOf(c.code), pr.currprinted->names[c.code], h, v,
                     pr.currexact * pr.pagescale, pr.currprinted->ShapeOf(c.code), Platform::ToColour(pr.currRGB),
                     p.advance * pr.pagescale);
    return;
  }
  if (pr.currprinted != nullptr) {
    OutlineFonts::DrawChar(Band(pr), *pr.currprinted, c.code, pr.currexact, c.hh, 0, c.vv + 1);
    return;
  }
  uint8_t code = pr.currencptr != nullptr ? pr.currencptr->Map()[c.code] : c.code;
  const Platform::GlyphShape* shape =
      pr.currshapes != nullptr && (*pr.currshapes)[c.code] ? &*(*pr.currshapes)[c.code] : nullptr;
  ScreenFonts::DrawChar(Band(pr), pr.currscreen, pr.currsize, pr.currface, code, c.hh, c.vv + 1, Platform::srcOr,
                        shape);
}

void DoRule(Printing& pr, const DVIReader::RuleNode& r) {
  if (!InBand(pr, r.vv - r.ht + 1, r.vv + 1)) return;
  Rect rule = MakeRect(r.hh, r.vv - r.ht + 1, r.hh + r.wd, r.vv + 1);
  if (pr.vectorpage) FillOnPage(pr, rule);
  else Band(pr).PaintRect(rule);
}

// A picture on a page of text: its image made at the printing resolution
// in black, placed as an image. Only the part on the paper is made: a
// picture scaled far beyond the page took memory and time, and room in the
// PDF file, for all that cannot show.
void PictureOnPage(Printing& pr, const Special::SpecialRecord& s, const Rect& r) {
  const Config::Paper& p = pr.job.paper;
  Rect shown;
  if (!Platform::SectRect(r, MakeRect(p.left, p.top, p.right + 1, p.bottom + 1), shown)) return;
  int16_t err = 0;
  auto g = Platform::NewGWorld(Config::pixmapdepth <= 1 ? 1 : Config::pixmapdepth <= 8 ? 8 : 32, shown, &err);
  if (!g) return;
  g->bounds = shown;
  g->port.SetOrigin(shown.left, shown.top);
  g->port.ClipRect(shown);
  g->port.SetForeColour(Platform::kBlack);
  Pictures::DrawPicture(g->port, s, r, Platform::srcOr);
  Port(pr).DrawImage(g->image, g->image.Bounds(), OnPage(pr, shown));
}

void ShowSpecialText(const Special::SpecialRecord& s, uint16_t res) {
  TermIO::WriteString("\\special at ");
  Config::ShowDimension(s.hh, res);
  TermIO::WriteString(",");
  Config::ShowDimension(s.vv, res);
  TermIO::WriteString("   ");
  TermIO::WriteString(std::string(reinterpret_cast<const char*>(s.text), size_t(std::max(s.length, 0))));
  TermIO::WriteLn();
}

void DoSpecial(Printing& pr, const Special::SpecialRecord& s) {
  if (pr.job.stats && pr.numpasses == 0) ShowSpecialText(s, pr.job.paper.resolution);
  switch (s.kind) {
    case Special::kPSFile:
      if (pr.numpasses == 0) Error("Ignoring \\special with raw PostScript file: " + s.filename);
      break;
    case Special::kEPSF:
    case Special::kPICT:
    case Special::kMacPaint:
      // The picture's image (made at the printing resolution) in black.
      if (pr.vectorpage) {
        PictureOnPage(pr, s, MakeRect(s.picleft, s.pictop + 1, s.picright + 1, s.picbottom + 1));
      } else if (InBand(pr, s.pictop + 1, s.picbottom + 1)) {
        Band(pr).SetForeColour(Platform::kBlack);
        Pictures::DrawPicture(Band(pr), s, MakeRect(s.picleft, s.pictop + 1, s.picright + 1, s.picbottom + 1),
                              Platform::srcOr);
        SetForeground(pr, pr.currRGB);
      }
      break;
    case Special::kColor:
      if (s.subkind == Special::kPush) {
        if (pr.dvi.colorlevel < DVIReader::kColorStackSize) {
          pr.dvi.colorstack[size_t(pr.dvi.colorlevel++)] = pr.currRGB;
          pr.currRGB = s.colour;
        }
      } else if (s.subkind == Special::kPop) {
        if (pr.dvi.colorlevel > 0) pr.currRGB = pr.dvi.colorstack[size_t(--pr.dvi.colorlevel)];
      } else {
        pr.dvi.colorlevel = 0;
        pr.currRGB = s.colour;
      }
      SetForeground(pr, pr.currRGB);
      break;
    default:
      break;
  }
}

// The colours in force at the start of the current page.
void StartColours(Printing& pr) {
  int16_t page = pr.dvi.currDVIpage;
  if (page <= 1) {
    pr.dvi.colorlevel = 0;
    pr.currRGB = Config::blackRGB;
  } else {
    const DVIReader::PageEntry& prev = pr.dvi.pagetable[size_t(page - 2)];
    pr.dvi.colorlevel = prev.savedlevel;
    for (size_t i = 0; i < prev.savedcolors.size() && i < pr.dvi.colorstack.size(); ++i)
      pr.dvi.colorstack[i] = prev.savedcolors[i];
    pr.currRGB = prev.fgcolor;
  }
  SetForeground(pr, pr.currRGB);
}

// Draws the page's display list into the band; false when cancelled.
bool DrawBand(Printing& pr) {
  for (const DVIReader::DVIListEntry& e : pr.dvi.dvilist) {
    switch (e.kind) {
      case DVIReader::kFontChange:
        pr.thisfontinfo = const_cast<DVIFontRecord*>(static_cast<const DVIFontRecord*>(e.item));
        SetFont(pr);
        break;
      case DVIReader::kChar:
        if (pr.thisfontinfo == nullptr || !pr.thisfontinfo->pixeltable) break;
        if (pr.pkfont)
          PKChar(pr, *static_cast<const DVIReader::CharNode*>(e.item));
        else
          OutlineChar(pr, *static_cast<const DVIReader::CharNode*>(e.item));
        break;
      case DVIReader::kRule:
        DoRule(pr, *static_cast<const DVIReader::RuleNode*>(e.item));
        break;
      case DVIReader::kSpecial:
        DoSpecial(pr, *static_cast<const Special::SpecialRecord*>(e.item));
        break;
    }
    if (LowLevel::FrequentPollDue()) {
      LowLevel::EventProc();
      if (LowLevel::interrupted) return false;
    }
  }
  return true;
}

void ShowProgress(Printing& pr) {
  if (TermIO::CharsOnLine() > 0) TermIO::Write(' ');
  const auto& counts = pr.dvi.pagetable[size_t(pr.dvi.currDVIpage - 1)].counts;
  int k = 0;
  for (int i = 9; i >= 1; --i)
    if (counts[size_t(i)] != 0) {
      k = i;
      break;
    }
  std::string label = std::to_string(pr.dvi.currDVIpage) + "/[";
  for (int i = 0; i <= k; ++i) label += (i > 0 ? "." : "") + std::to_string(counts[size_t(i)]);
  TermIO::WriteString(label + "]");
  if (pr.job.stats || TermIO::CharsOnLine() > kProgressWidth) TermIO::WriteLn();
  TermIO::ShowPartial();
}

// Reports ink outside the paper; true when all of it lies outside.
bool OffPaper(Printing& pr) {
  const int32_t minhp = pr.dvi.minhp, maxhp = pr.dvi.maxhp, minvp = pr.dvi.minvp, maxvp = pr.dvi.maxvp;
  const Config::Paper& p = pr.job.paper;
  if (minhp >= p.left && maxhp <= p.right && minvp >= p.top && maxvp <= p.bottom) return false;
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  Special::PWarning();
  TermIO::WriteString("Page off paper (paper is ");
  Config::ShowDimension(p.wd, p.resolution);
  TermIO::WriteString(" wide by ");
  Config::ShowDimension(p.ht, p.resolution);
  Line(" high)");
  if (minhp < p.left) DimensionLine("Beyond left edge by ", p.left - minhp, p.resolution);
  if (maxhp > p.right) DimensionLine("Beyond right edge by ", maxhp - p.right, p.resolution);
  if (minvp < p.top) DimensionLine("Above top edge by ", p.top - minvp, p.resolution);
  if (maxvp > p.bottom) DimensionLine("Below bottom edge by ", maxvp - p.bottom, p.resolution);
  return maxhp < p.left || minhp > p.right || maxvp < p.top || minvp > p.bottom;
}

// The target a link of the page has in a printed document, as the View
// window follows it: a web link stays a web link; any other value with a
// scheme (javascript:, file:, another DVI file) is refused there and so
// left out here (empty); a value without one names a place of the
// document, with or without its "#".
std::string PrintedTarget(const std::string& value) {
  if (value.empty() || value[0] == '#') return value;
  if (!Special::HasURLScheme(value)) return "#" + value;
  return LowLevel::IsWebLink(value) ? value : "";
}

// The box of the characters each href link of the page holds: from a
// quarter of the link's height below each character's base line to a
// quarter more than that height above it (as the converter's boxes
// reach). An anchor in vertical mode stands a line above its words, and a
// box from there would cover the line above too.
std::map<const Special::SpecialRecord*, Rect> LinkedWords(const Printing& pr) {
  std::map<const Special::SpecialRecord*, Rect> boxes;
  std::vector<const Special::SpecialRecord*> open;
  const DVIFontRecord* font = nullptr;
  for (int32_t i = 0; i < pr.dvi.cmdcount && size_t(i) < pr.dvi.dvilist.size(); ++i) {
    const DVIReader::DVIListEntry& e = pr.dvi.dvilist[size_t(i)];
    if (e.kind == DVIReader::kFontChange) {
      font = static_cast<const DVIFontRecord*>(e.item);
    } else if (e.kind == DVIReader::kSpecial) {
      const auto* s = static_cast<const Special::SpecialRecord*>(e.item);
      if (s->kind != Special::kHtml || s->partner == nullptr) continue;
      if (s->subkind == Special::kHref) open.push_back(s);
      else if (s->subkind == Special::kEndTag) std::erase(open, s->partner);
    } else if (e.kind == DVIReader::kChar && !open.empty()) {
      const auto* c = static_cast<const DVIReader::CharNode*>(e.item);
      const int32_t advance = font != nullptr && font->pixeltable ? (*font->pixeltable)[c->code].advance : 0;
      for (const Special::SpecialRecord* s : open) {
        const int32_t d = s->linkht, q = d / 4;
        const Rect r = MakeRect(c->hh, c->vv - (d + q), c->hh + advance + 1, c->vv + q + 1);
        auto [at, added] = boxes.try_emplace(s, r);
        if (!added) {
          Rect& b = at->second;
          b = MakeRect(std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                       std::max(b.bottom, r.bottom));
        }
      }
    }
  }
  return boxes;
}

// The page's hypertext for the printing session: each html link's box
// (over its characters when it has any) with its target (a web address,
// or "#name" within the document) and each named anchor.
void PageLinks(Printing& pr) {
  if (pr.print.Port() == nullptr) return;
  const std::map<const Special::SpecialRecord*, Rect> words = LinkedWords(pr);
  for (const Special::SpecialRecord* s = pr.dvi.speciallist; s != nullptr; s = s->next) {
    if (s->kind != Special::kHtml || s->text == nullptr) continue;
    std::string value = Special::UnquotedHtmlValue(Special::HtmlValue({s->text, size_t(s->length)}));
    if (value.empty()) continue;
    if (s->subkind == Special::kHref && s->partner != nullptr) {
      const std::string target = PrintedTarget(value);
      if (target.empty()) continue;
      // A link left open at the page's end has the View window's box: its
      // first line from its start to the ink's right edge.
      const auto chars = s->partner == s ? words.end() : words.find(s);
      Port(pr).AddLink(OnPage(pr, chars != words.end() ? chars->second
                                                       : MakeRect(s->linkleft, s->linktop, s->linkright + 1,
                                                                  s->linkbottom + 1)),
                       target);
    } else if (s->subkind == Special::kName) {
      // The anchor's line shows at the top: a line's height above it.
      double h = s->hh, v = s->vv - pr.job.paper.resolution / 6;
      pr.print.ToPage(h, v);
      Port(pr).AddAnchor(value, h, v);
    }
  }
}

// Prints the current page `copies` times.
void DoQDPage(Printing& pr, uint16_t copies) {
  ShowProgress(pr);
  DVIReader::InterpretPage(pr.dvi);
  if (LowLevel::interrupted) return;
  bool empty = pr.dvi.pageempty;
  if (!empty) {
    DVIReader::SortFonts(pr.dvi, pr.unusedfont);
    if (OffPaper(pr)) empty = true;
  }
  const DVIReader::PageEntry& page = pr.dvi.pagetable[size_t(pr.dvi.currDVIpage - 1)];
  const bool whitebg = Config::EqualRGB(page.bgcolor, Config::whiteRGB);
  pr.numpasses = 0;
  for (uint16_t copy = 0; copy < copies; ++copy) {
    if (!pr.print.OpenPage()) LowLevel::interrupted = true;
    pr.print.PageNumbered(page.counts[0]);
    if (LowLevel::interrupted) return;
    if (!empty && VectorFonts(pr)) {
      // The whole page at once, as text, rules and pictures.
      if (!whitebg) Port(pr).FillRect({-1000, -1000, kBackgroundExtent, kBackgroundExtent}, Platform::ToColour(page.bgcolor));
      pr.vectorpage = true;
      pr.mapping = pr.print.CurrentMapping();
      pr.pagescale = pr.print.PageScale();
      StartColours(pr);
      bool drawn = DrawBand(pr);
      ClosePK(pr);
      pr.vectorpage = false;
      if (!drawn) {
        pr.print.ClosePage();
        return;
      }
      ++pr.numpasses;
    } else if (empty) {
      if (!whitebg && pr.print.Port() != nullptr)
        pr.print.Port()->FillRect({-1000, -1000, kBackgroundExtent, kBackgroundExtent},
                                           Platform::ToColour(page.bgcolor));
    } else {
      const Config::Paper& p = pr.job.paper;
      pr.bandtop = p.top;
      while (pr.bandtop + pr.bandht <= pr.dvi.minvp) pr.bandtop += pr.bandht;  // above the ink
      for (;;) {
        Platform::GWorld& g = *pr.bandpix;
        g.bounds = MakeRect(p.left, pr.bandtop, p.left + p.wd, pr.bandtop + pr.bandht);
        g.port.SetOrigin(p.left, pr.bandtop);
        g.port.ClipRect(g.bounds);
        if (whitebg) {
          g.port.SetBackColour(Platform::kWhite);
          g.port.EraseRect(g.bounds);
        } else {
          g.port.SetForeColour(Platform::ToColour(page.bgcolor));
          g.port.PaintRect(g.bounds);
        }
        StartColours(pr);
        bool drawn = DrawBand(pr);
        ClosePK(pr);
        if (!drawn) {
          pr.print.ClosePage();
          return;
        }
        ++pr.numpasses;
        pr.print.PrintBand(g);
        int32_t bottom = pr.bandtop + pr.bandht - 1;
        if ((whitebg && bottom >= pr.dvi.maxvp) || bottom >= p.bottom) break;
        pr.bandtop += pr.bandht;
      }
    }
    if (!empty) PageLinks(pr);
    pr.print.ClosePage();
  }
}

// The band's image: a whole page when memory allows, else fewer inches.
bool MakeBand(Printing& pr) {
  const Config::Paper& p = pr.job.paper;
  const int32_t res = std::max<int32_t>(p.resolution, 1);
  int depth = Config::pixmapdepth <= 1 ? 1 : Config::pixmapdepth <= 8 ? 8 : 32;
  pr.bandht = (p.ht + res - 1) / res * res;
  auto make = [depth, &p](int32_t ht) {
    int16_t err = 0;
    return Platform::NewGWorld(depth, MakeRect(p.left, 0, p.left + p.wd, ht), &err);
  };
  pr.bandpix = LowLevel::WithoutGrowZone([&] { return make(pr.bandht); });
  if (!pr.bandpix) {
    int pd = Config::pixmapdepth;
    pr.bandht = kSmallBandInches[pd <= 2 ? 0 : pd <= 4 ? 1 : pd <= 8 ? 2 : 3] * res;
    pr.bandpix = LowLevel::WithoutGrowZone([&] { return make(pr.bandht); });
  }
  if (!pr.bandpix) {
    Error("Not enough memory for band pixmap.");
    return false;
  }
  return true;
}

void ShowStatistics(Printing& pr) {
  const PrintOptions::Options& job = pr.job;
  const Config::Paper& p = job.paper;
  TermIO::WriteString("Pixmap band height = ");
  Config::ShowDimension(pr.bandht, p.resolution);
  Line(" (depth = " + std::to_string(Config::pixmapdepth) + ")");
  Line("Printer resolution = " + std::to_string(p.resolution) + " pixels per inch");
  TermIO::WriteString("Magnification      = " + std::to_string(job.mag));
  if (job.mag == pr.dvi.DVImag)
    Line(" (DVI mag)");
  else
    Line(" (DVI mag of " + std::to_string(pr.dvi.DVImag) + " was overridden)");
  DimensionLine("Horizontal offset  = ", p.hoffset, p.resolution);
  DimensionLine("Vertical offset    = ", p.voffset, p.resolution);
  TermIO::WriteString("Paper wd by ht     = ");
  Config::ShowDimension(p.wd, p.resolution);
  TermIO::WriteString(" by ");
  Config::ShowDimension(p.ht, p.resolution);
  if (p.ht < p.wd) TermIO::WriteString(" (landscape)");
  TermIO::WriteLn();
  Line(std::string("Reverse pages      = ") + (job.reverse ? "true" : "false"));
  TermIO::WriteString("Pages              = " + std::to_string(pr.firstpage) + ":" + std::to_string(pr.finalpage));
  if (job.increment > 1) TermIO::WriteString(" with an increment of " + std::to_string(job.increment));
  TermIO::WriteLn();
  TermIO::WriteLn();
}

// A font's file, and the size of an outline font at the magnification.
void FontLine(const DVIFontRecord& f, int32_t mag) {
  TermIO::WriteString(Shown(f));
  if (f.psfont != nullptr) Config::ShowPtSize(f.scaledsize, mag);
}

void PageStatistics(Printing& pr) {
  int fonts = 0;
  // The fonts are sorted only on a page with ink: an empty page has used
  // none, whatever the page before it left in the list's order.
  for (DVIFontRecord* f = pr.dvi.fontlist; f != nullptr; f = f->next) {
    if (!f->used || f->isvirtual) continue;
    ++fonts;
    FontLine(*f, pr.dvi.mag);
    TermIO::WriteString("   total chars = " + std::to_string(f->totalchars));
    CheckForMissingFont(pr, *f, false);
    TermIO::WriteLn();
  }
  Line("Fonts on current page = " + std::to_string(fonts));
  Line("Rules on current page = " + std::to_string(pr.dvi.totalrules));
  TermIO::WriteLn();
}

void Summary(Printing& pr, int printed) {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  Line("Summary");
  Line("=======");
  TermIO::WriteLn();
  Line("Total pages printed     = " + std::to_string(printed));
  Line("Total pages in DVI file = " + std::to_string(pr.dvi.dvipages));
  Line("Actual fonts used:");
  for (DVIFontRecord* f = pr.dvi.fontlist; f != nullptr; f = f->next) {
    if (f->speclen != 0 && !f->isvirtual) {
      FontLine(*f, pr.dvi.mag);
      CheckForMissingFont(pr, *f, true);
      TermIO::WriteLn();
    }
    LowLevel::EventProc();
    if (LowLevel::interrupted) break;
  }
}

// Prints the pages of the range in the order asked for.
void PrintPages(Printing& pr, uint16_t copies) {
  const bool reverse = pr.job.reverse;
  const int16_t step = int16_t(std::max<int16_t>(pr.job.increment, 1));
  if (pr.dvi.dvipages > 1) {
    if (reverse && pr.finalpage >= 2) DVIReader::ScanForColors(pr.dvi, int16_t(pr.finalpage - 1));
    else if (!reverse && pr.firstpage > 1) DVIReader::ScanForColors(pr.dvi, int16_t(pr.firstpage - 1));
  }
  const int16_t lastone = int16_t(reverse ? pr.firstpage : pr.finalpage);
  DVIReader::MoveToDVIPage(pr.dvi, int16_t(reverse ? pr.finalpage : pr.firstpage));
  int printed = 0;
  for (;;) {
    ++printed;
    DoQDPage(pr, copies);
    if (LowLevel::interrupted) {
      Cancelled();
      return;
    }
    if (pr.job.stats) PageStatistics(pr);
    if (pr.dvi.currDVIpage == lastone) {
      if (pr.job.stats) Summary(pr, printed);
      return;
    }
    int32_t next = pr.dvi.currDVIpage + (reverse ? -step : step);
    if (next < 1 || next > pr.dvi.dvipages) return;
    DVIReader::MoveToDVIPage(pr.dvi, int16_t(next));
  }
}

// What the print dialog shows of the open file.
QDPrinting::DVIPages OpenFilePages(Printing& pr) {
  QDPrinting::DVIPages pages;
  for (const DVIReader::PageEntry& e : pr.dvi.pagetable) pages.counts.push_back(e.counts[0]);
  pages.mag = pr.dvi.DVImag;
  return pages;
}

}  // namespace

void PrintDVIFile(const FileIO::FileLocation& dvi, bool bypass, RunSwitches::Switches& session) {
  Printing pr;
  PrintOptions::Options& job = pr.job;
  job = PrintOptions::Configured(Config::printres, session);
  Platform::Rect page;
  int16_t hres = 0, vres = 0;
  QDPrinting::GetPrinterInfo(job.paper, page, hres, vres);
  if (hres == 0 || vres == 0) {
    Line("GetPrinterInfo failed!");
    LowLevel::interrupted = true;
    return;
  }
  job.FitPrinterPaper(page, hres, vres);
  TermIO::WriteString("DVI file: " + dvi.name);
  TermIO::WriteLn();
  TermIO::WriteLn();
  KxExtras::SetDefaultDir(dvi.vol, dvi.dir);
  if (!DVIReader::OpenDVIFile(pr.dvi, dvi.name, Special::Purpose::kPrinting)) {
    // Nothing printed: a failed task, as a file that cannot be viewed.
    Line("Nothing printed: " + dvi.name + " could not be read.");
    LowLevel::interrupted = true;
    return;
  }
  uint16_t copies = 1;
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  const bool accepted = pr.print.Start(dvi.name, OpenFilePages(pr), bypass, job, pr.firstpage, pr.finalpage, copies);
  // The dialog's switches hold for the next dialog of the run.
  if (accepted && !bypass) PrintOptions::KeepDialogSwitches(job, session);
  pr.switches = session;
  pr.switches.makemissingfont = job.makemissingfont;
  pr.dvi.switches = &pr.switches;
  const bool started = accepted && pr.print.StartDocument();
  if (!started || !MakeBand(pr)) {
    DVIReader::CloseDVIFile(pr.dvi);
    pr.print.Stop(!started);
    Cancelled();
    LowLevel::interrupted = true;
    return;
  }
  pr.dvi.PixelTableRoutine = [&pr](DVIReader::Reader&) { QDPixelTableRoutine(pr); };
  // The job's paper, resolution and magnification are the reader's own:
  // the configuration and any View window keep theirs.
  DVIReader::SetConversionFactor(pr.dvi, job.paper, uint16_t(job.mag));
  if (job.stats) ShowStatistics(pr);
  PrintPages(pr, copies);
  bool cancelled = LowLevel::interrupted;
  // A range of pages may leave out the targets of links it prints.
  const bool allpages = pr.firstpage <= 1 && pr.finalpage >= pr.dvi.dvipages && job.increment <= 1;
  if (!cancelled && !allpages) pr.print.DocumentTargets(DVIReader::DocumentTargets(pr.dvi));
  cancelled = LowLevel::interrupted;
  const bool figuresleftout = DVIReader::FiguresLeftOut(pr.dvi);
  DVIReader::CloseDVIFile(pr.dvi);
  pr.bandpix.reset();
  pr.thisfontinfo = nullptr;
  pr.unusedfont = nullptr;
  // Missing fonts or figures fail the run, but the pages are delivered: a
  // printer or a PDF file has them with those characters in the dummy
  // font and without those figures.
  const bool incomplete = (pr.missingfonts || figuresleftout) && !cancelled;
  if (!pr.print.Stop(cancelled) || cancelled) LowLevel::interrupted = true;
  if (pr.missingfonts && !cancelled) Line("! Some fonts are missing; their characters were printed in the dummy font.");
  if (figuresleftout && !cancelled) Line("! Some figures could not be made; they were left out.");
  if (incomplete) LowLevel::interrupted = true;
  LowLevel::UpdateProc();
}

}  // namespace DVItoPrinter
