/*
 * Decides how the pages of a DVI file are grouped into sections whose fonts fit the printer's
 * memory, then writes each section out. An optional first pass marks the characters used in fonts
 * not yet loaded. The main prescan charges each font and character once per section against
 * s.fontmem, and closes a section when a page does not fit, leaving its position, page count and
 * character bits in s.sections. dosection needs those records: it downloads the fonts they name,
 * then reads the same pages again to draw them. The passes share the run's state, above all the
 * file position, the current font and the marks in each character's flags.
 */
#include "postscript/Prescan.h"

#include <cstdio>

#include "postscript/ColorStack.h"
#include "postscript/DVIInput.h"
#include "postscript/Download.h"
#include "postscript/FontFiles.h"
#include "postscript/IncludedFonts.h"
#include "postscript/PSCommands.h"
#include "postscript/PSConfig.h"
#include "postscript/PSOutput.h"
#include "postscript/PageInterp.h"
#include "postscript/Specials.h"
#include "support/SpecialSyntax.h"
#include "support/TermIO.h"

namespace Prescan {

using DVIPS::State;
using DVIPS::chardesc;
using DVIPS::fontdesc;
using DVIPS::format;
using namespace DVIInput;

namespace {

// Held back from the printer's memory before a section is budgeted: with swmem at 180000 a section
// starts with 150000 for fonts, and at 31000 only 1000 is left, which prescanpages refuses.
constexpr int32_t kPrinterReserve = 30000;
constexpr int32_t kMinFontMem = 1000;
constexpr int32_t kResidentFontCost = 1100;
constexpr int32_t kBitmapFontCost = 298;
constexpr int32_t kScaledFontCost = 346;
constexpr int32_t kResidentCharCost = 20;
constexpr int32_t kLargeCharCost = 58;
constexpr int32_t kCharCost = 15;
constexpr int kDebugPages = 8;
// Bounds for an open end of a page range; ParsePages also clamps typed numbers to this size.
constexpr int32_t kNoLowerBound = -1000000000;
constexpr int32_t kNoUpperBound = 1000000000;

// kPre only marks the characters used, kScan loads fonts and charges memory.
enum class Pass { kPre, kScan };

void pollcancel() {
  if (TermIO::Stopped()) throw DVIPS::Failure{};
}

// True when a page is not to be converted. The parity and the page list are tested on count0 even
// when pages are numbered by their place in the file, unlike the first and last page, which go by
// Cursor::number. The parity test holds for negative counts too: -3 & 1 is 1, so -3 is odd.
bool excluded(const State& s, int32_t count0) {
  if (s.evenpages && (count0 & 1)) return true;
  if (s.oddpages && !(count0 & 1)) return true;
  return s.pagelist && !InPageList(s, count0);
}

[[noreturn]] void unexpected(State& s, int c) {
  DVIPS::error(s, format("! DVI file contains unexpected command (%d)", c).c_str());
  throw DVIPS::Failure{};
}

// The page's count of characters must stay below the memory left. The first page of a section
// passes whatever it costs, so every section can take at least one page and the prescan moves on.
bool stillfits(const State& s) { return !(s.pagecost >= s.fontmem && s.pagecount > 0); }

// Makes a font ready: resident, virtual or bitmap.
void makeready(State& s, fontdesc* f) {
  if (f->loaded == DVIPS::kNotLoaded || f->loaded == DVIPS::kPrescanned) {
    // The order matters: a resident font needs nothing from disk, a virtual font is tried next,
    // and only then is a bitmap font loaded. A font the first pass left as kPrescanned goes
    // through this again, since nothing of it was loaded then.
    if (PSConfig::residentfont(s, f) == 0 && !FontFiles::virtualfont(s, f)) FontFiles::loadfont(s, f);
  }
}

}  // namespace

// Selects a font and charges it to the section on its first use; sectionnum serves as the "already
// charged" mark until startsection clears it. Virtual fonts are not charged, because only the
// fonts their packets use are downloaded. The result says whether the page still fits.
bool preselectfont(State& s, fontdesc* f) {
  s.curfnt = f;
  makeready(s, f);
  if (!f->sectionnum && f->loaded < DVIPS::kVirtual) {
    if (f->resfont)
      s.fontmem -= kResidentFontCost;
    else
      s.fontmem -= f->codelimit + (f->dpi != f->loadeddpi ? kScaledFontCost : kBitmapFontCost);
    f->sectionnum = 1;
  }
  return stillfits(s);
}

// Charges a character of the current font the first time the section uses it. A repeated character
// costs nothing, but the fit is tested again because the caller has just raised pagecost.
bool prescanchar(State& s, chardesc& c) {
  if (c.flags & (DVIPS::kCharEarlier | DVIPS::kCharThisPage)) return stillfits(s);
  int32_t cost = 0;
  if (s.curfnt->resfont) {
    // A code outside the font's metrics is a missing character: it is
    // neither drawn nor asked of the font.
    if (!(c.flags & DVIPS::kCharExists)) return stillfits(s);
    cost = kResidentCharCost;
    c.flags |= DVIPS::kCharThisPage;
  } else if (c.packet) {
    cost = (c.flags & DVIPS::kCharLarge) ? kLargeCharCost : kCharCost;
    if (s.compressed) {
      // The length of the packed data can be read only once the character has been repacked; it
      // stands right after the glyph header.
      if (!(c.flags & DVIPS::kCharRepacked)) Download::repack(s, c);
      cost += Download::getlong(c.packet + FontFiles::glyphheader(c.packet).headerbytes);
    } else {
      FontFiles::Glyph g = FontFiles::glyphheader(c.packet);
      // Rows are whole bytes: a glyph 20 pixels wide and 30 high takes 3 x 30 = 90 bytes, so 105
      // with kCharCost. The product is taken in 64 bits before it is narrowed.
      cost += static_cast<int32_t>(static_cast<int64_t>(g.height) * ((g.width + 7) / 8));
    }
    // The mark is for this page only. pagedone turns it into kCharEarlier when the page is
    // accepted, so the characters of a page that is put off do not enter the closed section.
    c.flags |= DVIPS::kCharThisPage;
  }
  s.fontmem -= cost;
  return stillfits(s);
}

namespace {

// Scans one page from after its counts to its eop. In the prescan: 1 the
// page fits, 0 it does not and ends the section before it, 2 it does not
// fit although it is alone. The pre-prescan only marks used characters.
class Scan : public DVIDecoder::Visitor {
 public:
  Scan(State& s, Pass pass) : s_(s), pass_(pass) {}
  int result = 1;

  void Char(uint32_t code, bool) {
    fontdesc* f = s_.curfnt;
    if (code > 255 || !f) [[unlikely]]
      badchar(code);
    chardesc& cd = f->chardesc[code];
    if (f->loaded == DVIPS::kVirtual) {
      // The short way must keep the same books as expanding the packet: one more for the page's
      // count, then the same test of fit.
      if (pass_ == Pass::kScan && chargedalready(f, cd)) {
        ++s_.pagecost;
        if (!stillfits(s_)) abandon();
        return;
      }
      return virtualchar(f, cd);
    }
    if (pass_ == Pass::kPre) {
      // The flags of a kPrescanned font were cleared by select, so after this pass kCharExists
      // stands just on the characters met in the scanned pages.
      if (f->loaded == DVIPS::kPrescanned) cd.flags = DVIPS::kCharExists;
      return;
    }
    ++s_.pagecost;
    if (!prescanchar(s_, cd)) abandon();
  }
  void Font(int32_t n) {
    // Inside a packet, font numbers belong to the virtual font's own list; the same number on the
    // page may mean another font.
    fontdesc* f = depth_ > 0 ? PageInterp::localfont(local_, n) : PageInterp::lookupfont(s_, n);
    if (!f) {
      if (pass_ == Pass::kScan) TermIO::WriteString(format("Font number %d not found\n", n));
      DVIPS::error(s_, "! no font selected");
    }
    if (!select(f)) abandon();
  }
  void Special(Specials::Text text) { Specials::predospecial(s_, text, true); }
  void Define(const DVIDecoder::FontDef& d) {
    // Only the page's own definitions enter the document's fonts; one inside a packet is passed
    // over.
    if (depth_ == 0) fontdef(s_, d);
  }
  void Eop() {
    if (depth_ > 0) return;  // a packet's end
    // The characters were tested one by one, but a special may also have used memory, so the whole
    // page is judged again at its end.
    if (pass_ == Pass::kPre || s_.pagecost < s_.fontmem) return;
    if (s_.pagecount > 0) {
      result = 0;
      return;
    }
    // Alone in its section, the page cannot be moved to an emptier one; it is kept with a warning,
    // and result 2 makes prescanpages close the section after it.
    TermIO::WriteString(format("Page %d may be too complex to print\n", s_.pagenumber));
    result = 2;
  }
  [[noreturn]] void Other(uint8_t op, size_t) { unexpected(s_, op); }

 private:
  // Result 0 tells prescanpages to close the section before this page; stop asks the decoder to
  // read no further.
  void abandon() {
    result = 0;
    stop = true;
  }

  // Makes a font ready and, in the prescan, charges it.
  bool select(fontdesc* f) {
    if (pass_ == Pass::kPre) {
      s_.curfnt = f;
      // The first pass needs to know only whether the font is virtual, so that packets can be
      // followed. A bitmap font is not loaded; its flags are cleared to collect marks, and
      // makeready loads it later.
      if (f->loaded == DVIPS::kNotLoaded && PSConfig::residentfont(s_, f) == 0 && !FontFiles::virtualfont(s_, f)) {
        for (chardesc& c : f->chardesc) c.flags = 0;
        f->loaded = DVIPS::kPrescanned;
      }
      return true;
    }
    return preselectfont(s_, f);
  }

  // A virtual character whose packet only sets one character of the
  // virtual font's first font, a font already made ready and charged to
  // the section, where that character is charged too: selecting the font
  // and charging the character would change nothing but the page's count.
  static bool chargedalready(const fontdesc* f, const chardesc& cd) {
    if (!cd.packet || !f->localfonts) return false;
    const fontdesc* g = f->localfonts->desc;
    if (!g || g->loaded != DVIPS::kLoaded || !g->sectionnum) return false;
    int code = onecharpacket(cd);
    return code >= 0 && (g->chardesc[code].flags & (DVIPS::kCharEarlier | DVIPS::kCharThisPage));
  }

  [[gnu::cold, gnu::noinline]] void badchar(uint32_t code) {
    if (code > 255) DVIPS::error(s_, format("! DVI file contains a character code beyond 255 (%u)", code).c_str());
    DVIPS::error(s_, "! Bad DVI file: no font selected");
  }
  [[gnu::cold, gnu::noinline]] void badvirtual(const chardesc& cd) {
    if (!cd.packet)
      DVIPS::error(s_, pass_ == Pass::kPre
                           ? "! a non-existent virtual char is being used; check vf/tfm files"
                           : "! a non-existent virtual character is being used; check vf/tfm files");
    DVIPS::error(s_, "! virtual recursion stack overflow");
  }

  // A character of a virtual font: the commands of its packet, with the
  // virtual font's first font selected.
  [[gnu::noinline]] void virtualchar(fontdesc* f, chardesc& cd) {
    // The depth limit is the one PageInterp uses when drawing, so at most nine packets are open at
    // once, and a font that expands into itself is refused here instead of recursing without end.
    if (!cd.packet || depth_ >= PageInterp::kFrames - 1) [[unlikely]]
      badvirtual(cd);
    const DVIPS::fontmap* outer = local_;
    ++depth_;
    local_ = f->localfonts;
    // A virtual font may have no local fonts; the current font is then null until the packet
    // selects one, and a character set before that ends in badchar.
    s_.curfnt = local_ ? local_->desc : nullptr;
    if (s_.curfnt && !select(s_.curfnt))
      abandon();
    else if (int code = onecharpacket(cd); code >= 0)
      Char(static_cast<uint32_t>(code), true);  // what the packet holds, without decoding it
    else
      decodepacket(s_, packetof(cd), *this);
    // Runs after an abandoned packet too, so the depth, the font list and the current font are
    // again those of the text around the character.
    --depth_;
    local_ = outer;
    s_.curfnt = f;
  }

  State& s_;
  Pass pass_;
  int depth_ = 0;                          // packets being read
  const DVIPS::fontmap* local_ = nullptr;  // the fonts of the innermost
};

// Reads one page from after its counts. The current font starts as null because a DVI page must
// select its font before setting a character.
int scanpage(State& s, Pass pass) {
  s.pagecost = 0;
  if (s.debug_flag & kDebugPages)
    TermIO::WriteString(format(pass == Pass::kPre ? "PPrescanning page %d\n" : "Scanning page %d\n",
                               s.pagenumber));
  if (pass == Pass::kScan) ColorStack::bopcolor(s, false);
  s.curfnt = nullptr;
  Scan scan(s, pass);
  decodepage(s, scan);
  return scan.result;
}

// Passes over a page; while `prescanning`, its specials are still read
// for what concerns the whole document.
class Skip : public DVIDecoder::Visitor {
 public:
  Skip(State& s, bool prescanning) : s_(s), prescanning_(prescanning) {}
  void Special(Specials::Text text) {
    if (prescanning_) Specials::predospecial(s_, text, false);
  }
  // Fonts must be defined even from a skipped page, since a later page may use a font defined
  // there.
  void Define(const DVIDecoder::FontDef& d) { fontdef(s_, d); }
  [[noreturn]] void Other(uint8_t op, size_t) { unexpected(s_, op); }

 private:
  State& s_;
  bool prescanning_;
};

void skippage(State& s, bool prescanning) {
  if (s.debug_flag & kDebugPages) TermIO::WriteString(format("Skipping page %d\n", s.pagenumber));
  // The colour stack follows the pages in the main prescan only; the first pass leaves it alone,
  // and so does dosection when it steps over a page.
  if (prescanning && !s.pprescan) ColorStack::bopcolor(s, false);
  Skip skip(s, prescanning);
  decodepage(s, skip);
}

// Reading through the pages in file order.
struct Cursor {
  long pos = 0;      // after the bop byte
  int32_t count0 = 0;
  int32_t seqno = 0;  // 1 for the first page of the file
  // The number that the first and last page settings are compared with: the place in the file,
  // counted from 1, or the page's own count0.
  int32_t number(const State& s) const { return s.abspage ? seqno : count0; }
};

// Reads a page's counts after its bop byte.
void readcounts(State& s, Cursor& cur) {
  // Must be taken before the counts are read: dosection comes back to this position and reads them
  // again.
  cur.pos = tell(s);
  if (s.debug_flag & kDebugPages) TermIO::WriteString(format("bop at %ld\n", cur.pos));
  cur.count0 = readbop(s).counts[0];
  ++cur.seqno;
  s.pagenumber = cur.count0;
}

// Reads the preamble and finds the first page to convert; the last-match
// counter is left counting the pages before it.
Cursor firstpage(State& s, int32_t& lastmatch) {
  seek(s, 0);
  readpreamble(s);
  Cursor cur;
  // Starting at -1 makes the sequence numbers count from 0: with firstseq at 1 and two pages
  // numbered 5, the second one is the first page.
  int32_t firstmatch = -1;
  lastmatch = -1;
  bool notfirst = s.notfirst;
  for (;;) {
    pollcancel();
    int c = skipnop(s);
    if (c == kPost) DVIPS::error(s, "! End of document before first specified page");
    if (c != kBop) DVIPS::error(s, "! Bad DVI file: expected bop");
    readcounts(s, cur);
    int32_t n = cur.number(s);
    if (notfirst && n == s.firstpage) ++firstmatch;
    if (s.notlast && n == s.lastpage) ++lastmatch;
    if (!notfirst || (n == s.firstpage && firstmatch == s.firstseq)) {
      if (!excluded(s, cur.count0)) {
        // The caller counts this page again when it has scanned it, so its match is taken back
        // here; otherwise the run could end one match early.
        if (s.notlast && n == s.lastpage) --lastmatch;
        return cur;
      }
      // The starting page was found but is excluded. From here the first page that is not excluded
      // will do, whatever its number.
      notfirst = false;
    }
    skippage(s, true);
  }
}

// Each section downloads its own fonts, so the charges and the marks of use are dropped and
// everything is charged anew. The bits in kCharStatus describe the character itself and stay.
void startsection(State& s) {
  for (fontdesc* f = s.fonthead; f; f = f->next) {
    f->sectionnum = 0;
    if (f->loaded == DVIPS::kLoaded)
      for (chardesc& c : f->chardesc) c.flags &= DVIPS::kCharStatus;
  }
}

// The current page's marks become marks of an earlier page.
void pagedone(State& s) {
  for (fontdesc* f = s.fonthead; f; f = f->next) {
    if (f->loaded != DVIPS::kLoaded) continue;
    // A font's use by PostScript code moves from 4 to 2 as character marks do, and closesection
    // accepts only 2.
    if (f->psuse == 4) f->psuse = 2;
    for (chardesc& c : f->chardesc)
      if (c.flags & DVIPS::kCharThisPage)
        c.flags = static_cast<uint8_t>(DVIPS::kCharEarlier | (c.flags & DVIPS::kCharStatus));
  }
}

void closesection(State& s, DVIPS::section& sec) {
  for (fontdesc* f = s.fonthead; f; f = f->next) {
    if (f->loaded != DVIPS::kLoaded || !f->sectionnum) continue;
    DVIPS::sectionfont e;
    e.desc = f;
    e.usedbyps = f->psuse == 2;
    f->psuse = 0;
    // One bit for each code, the highest bit first in 16-bit words: code 65 is word 4, bit 0x8000
    // >> 1 = 0x4000.
    for (int code = 0; code < 256; ++code)
      if (f->chardesc[code].flags & DVIPS::kCharEarlier)
        e.charbits[code / 16] = static_cast<uint16_t>(e.charbits[code / 16] | (0x8000 >> (code % 16)));
    sec.fonts.push_back(e);
  }
}

// Writes a string of the input name between parentheses with escapes.
void namestring(State& s, const char* name) { PSCommands::cmdout(s, PSOutput::psstring(name).c_str()); }

void pagelabel(State& s, int32_t n) {
  if (s.quiet) return;
  int digits = static_cast<int>(std::to_string(n).size());
  // Room for the dots dosection prints for further copies: page 12 in three copies needs 2 digits
  // and 2 dots, so it starts a new line when 72 characters stand there. For 20 copies or more no
  // room is kept, and dosection breaks the line among the dots itself.
  int dots = s.pagecopies < 20 ? s.pagecopies - 1 : 0;
  if (TermIO::CharsOnLine() + digits + dots > 75) TermIO::WriteLn();
  TermIO::WriteString(format("[%d", n));
}

}  // namespace

// The outer loop makes one section each time round, the inner one adds pages to it. cur stays on
// the first page not yet placed, so a page refused by one section opens the next.
void prescanpages(State& s) {
  int32_t lastmatch = -1;
  Cursor cur = firstpage(s, lastmatch);
  bool atpost = false;
  while (s.maxpages > 0 && !atpost) {
    startsection(s);
    s.fontmem = s.swmem - kPrinterReserve;
    if (s.fontmem <= kMinFontMem) DVIPS::error(s, "! Too little VM in printer");
    s.pagecount = 0;
    DVIPS::section sec;
    sec.startpos = cur.pos;
    // A refused page has been partly read, and an accepted one leaves the file after the next
    // page's counts; going back to cur.pos gives both the same start.
    seek(s, cur.pos);
    readcounts(s, cur);
    --cur.seqno;  // the page was counted when first read
    while (s.maxpages > 0) {
      pollcancel();
      int result = 1;
      if (excluded(s, cur.count0)) {
        skippage(s, true);
      } else {
        result = scanpage(s, Pass::kScan);
        if (result == 0) break;
        ++s.pagecount;
        --s.maxpages;
        // The lastseq-th match of the last page number, counted from 0, ends both loops through
        // maxpages.
        if (s.notlast && cur.number(s) == s.lastpage && ++lastmatch == s.lastseq) s.maxpages = -1;
        // In reverse order the section starts at its last page, and dosection follows the back
        // pointers from there.
        if (s.reverse) sec.startpos = cur.pos;
        pagedone(s);
      }
      int c = skipnop(s);
      if (c == kPost) {
        atpost = true;
        break;
      }
      if (c != kBop) DVIPS::error(s, "! Bad DVI file: expected bop");
      readcounts(s, cur);
      // Tested after the next page's counts are read, so that cur already names the page that
      // opens the next section.
      if (result == 2 || (s.maxsecsize != 0 && s.pagecount >= s.maxsecsize)) break;
    }
    // No section is made when only excluded pages were left.
    if (s.pagecount > 0) {
      s.totalpages += s.pagecount;
      sec.npages = static_cast<uint16_t>(s.pagecount);
      closesection(s, sec);
      if (s.debug_flag & kDebugPages)
        TermIO::WriteString(format("Have a section: %d pages at %ld fontmem %d\n", s.pagecount,
                                   sec.startpos, s.swmem - s.fontmem - kPrinterReserve));
      // Reversed output needs the sections themselves in reverse, so the later one goes in front.
      if (s.reverse)
        s.sections.insert(s.sections.begin(), std::move(sec));
      else
        s.sections.push_back(std::move(sec));
    }
  }
}

// Collects the names of the anchors on all pages, in file order with duplicates kept, and leaves
// the file where it was.
std::vector<std::string> documenttargets(State& s) {
  // The names anchors give, in the special's own words.
  class Targets : public DVIDecoder::Visitor {
   public:
    explicit Targets(State& s) : s_(s) {}
    void Special(Specials::Text text) {
      if (::Special::Read(text).converter != ::Special::Converter::kHtml) return;
      const ::Special::HtmlElement e = ::Special::ReadHtmlElement(text);
      if (e.kind != ::Special::HtmlElementKind::kAnchor) return;
      for (const ::Special::AnchorAttribute& a : e.attributes)
        if (!a.href) names.push_back(a.value);
    }
    void Define(const DVIDecoder::FontDef& d) { fontdef(s_, d); }
    [[noreturn]] void Other(uint8_t op, size_t) { unexpected(s_, op); }
    std::vector<std::string> names;

   private:
    State& s_;
  };
  const long at = tell(s);
  seek(s, DVIFormat::kPreambleLength - 1);
  // The last byte of the fixed part of the preamble is the length of the comment that follows;
  // skipping that many bytes leads to the first command after the preamble.
  const int32_t comment = dvibyte(s);
  seek(s, DVIFormat::kPreambleLength + comment);
  Targets targets(s);
  for (;;) {
    pollcancel();
    const int c = skipnop(s);
    if (c == kPost) break;
    if (c != kBop) DVIPS::error(s, "! Bad DVI file: expected bop");
    readbop(s);
    decodepage(s, targets);
  }
  seek(s, at);
  return targets.names;
}

void pprescanpages(State& s) {
  s.pprescan = true;
  int32_t lastmatch = -1;
  Cursor cur = firstpage(s, lastmatch);
  // Counted down in a copy, because prescanpages still needs the full page limit.
  int32_t maxpages = s.maxpages;
  for (;;) {
    pollcancel();
    if (!excluded(s, cur.count0)) {
      scanpage(s, Pass::kPre);
      --maxpages;
      if (s.notlast && cur.number(s) == s.lastpage && ++lastmatch == s.lastseq) maxpages = 0;
    } else {
      skippage(s, true);
    }
    if (maxpages <= 0) break;
    int c = skipnop(s);
    if (c == kPost) break;
    if (c != kBop) DVIPS::error(s, "! Bad DVI file: expected bop");
    readcounts(s, cur);
  }
  seek(s, 0);
  s.pprescan = false;
}

// Writes one section: its resources and fonts first, then its pages. It relies on the fonts and
// page count prescanpages recorded, and must exclude the same pages to match them.
void dosection(State& s, DVIPS::section& sec, int32_t copies) {
  using PSCommands::cmdout;
  using PSCommands::numout;
  PSConfig::cleanres(s);
  Download::dopsfont(s, sec);
  s.hps.pagecounter = 0;
  if (s.multiplesects) {
    // With several sections the setup comes before the fonts; with a single one TeXDict is opened
    // just for the fonts, closed again, and the setup follows them.
    PSOutput::setup(s);
  } else {
    cmdout(s, "TeXDict");
    cmdout(s, "begin");
  }
  // From here to the input name these are the operands @start takes from the PostScript stack, so
  // their order is fixed.
  numout(s, s.hpapersize);
  numout(s, s.vpapersize);
  PSCommands::doubleout(s, s.mag);
  numout(s, s.actualdpi);
  numout(s, s.vactualdpi);
  namestring(s, s.iname);
  cmdout(s, "@start");
  if (s.multiplesects) cmdout(s, "bos");
  int number = 0;
  for (DVIPS::sectionfont& e : sec.fonts) {
    pollcancel();
    // psuse holds 1 only while the fonts and the font table are written, and is cleared for the
    // whole section afterwards.
    if (e.usedbyps) e.desc->psuse = 1;
    Download::download(s, e, ++number);
  }
  IncludedFonts::fonttableout(s);
  if (!s.multiplesects) {
    cmdout(s, "end");
    PSOutput::setup(s);
  }
  for (DVIPS::sectionfont& e : sec.fonts) e.desc->psuse = 0;
  // Copies here repeat the whole section, pagecopies each page: two of the former give pages 1 2 1
  // 2, two of the latter 1 1 2 2.
  for (int32_t copy = 0; copy < copies; ++copy) {
    long pos = sec.startpos;
    if (!s.reverse) seek(s, pos);
    // Counts only pages written, as npages does; an excluded page moves the position but not the
    // count.
    for (int written = 0; written < sec.npages;) {
      if (s.reverse) seek(s, pos);
      long contents = pos + DVIFormat::kBopLength - 1;  // after the counts and back pointer
      const DVIDecoder::Bop bop = readbop(s);
      int32_t count0 = bop.counts[0], back = bop.back;
      s.pagenumber = count0;
      if (excluded(s, count0)) {
        if (s.reverse) {
          // The back pointer gives the bop byte of the page before it, while pos is always the
          // byte after a bop.
          pos = back + 1;
        } else {
          skippage(s, false);
          // Reads the next page's bop byte, so that the position taken is again just after it.
          skipnop(s);
          pos = tell(s);
        }
        continue;
      }
      pagelabel(s, count0);
      s.pagenum = count0;
      for (int32_t pc = 0; pc < s.pagecopies; ++pc) {
        // Drawing leaves the file at the end of the page, so every copy goes back to its first
        // command.
        seek(s, contents);
        if (pc > 0 && !s.quiet) {
          if (TermIO::CharsOnLine() > 74) TermIO::WriteLn();
          TermIO::WriteString(".");
        }
        PageInterp::dopage(s);
        pollcancel();
      }
      if (!s.quiet) TermIO::WriteString("] ");
      ++written;
      if (s.reverse) {
        pos = back + 1;
      } else {
        skipnop(s);
        pos = tell(s);
      }
    }
  }
  if (!s.multiplesects) {
    if (!s.disablecomments) {
      PSCommands::newline(s);
      PSOutput::PutStringPS(s, "%%Trailer\n");
      // The line just written ended with a newline, so the count of characters on the output line
      // starts again.
      s.linepos = 0;
    }
    cmdout(s, "end");
    if (s.HPS_FLAG) PSCommands::nlcmdout(s, "end");
  } else {
    if (!s.disablecomments) {
      PSCommands::newline(s);
      PSOutput::PutStringPS(s, "%DVIPSSectionTrailer\n");
      s.linepos = 0;
    }
    cmdout(s, "eos");
    cmdout(s, "end");
    if (!s.disablecomments) {
      PSCommands::newline(s);
      PSOutput::PutStringPS(s, "%DVIPSEndSection\n");
      s.linepos = 0;
    }
  }
}

// Reads page ranges such as "3-7, 10", which adds 3 to 7 and 10 to 10. Either end may be left
// open: "5-" runs upwards from 5, ":5" up to 5. Returns -1 at the first malformed range; those
// before it stay installed.
int ParsePages(State& s, const char* text) {
  const char* p = text;
  auto skipseps = [&] {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
  };
  // Reads a number with an optional minus sign. On failure neither the position nor v changes, so
  // an open end keeps its bound. The sign is taken first: "-5" is page -5 alone, and "-5--2" runs
  // from -5 to -2.
  auto number = [&](int32_t& v) {
    const char* q = p;
    bool neg = false;
    if (*q == '-') {
      neg = true;
      ++q;
    }
    if (*q < '0' || *q > '9') return false;
    int64_t n = 0;
    while (*q >= '0' && *q <= '9') {
      n = n * 10 + (*q++ - '0');
      // Clamping after each digit keeps the 64-bit sum from overflowing however many digits
      // follow.
      if (n > kNoUpperBound) n = kNoUpperBound;
    }
    v = static_cast<int32_t>(neg ? -n : n);
    p = q;
    return true;
  };
  skipseps();
  while (*p) {
    int32_t low = kNoLowerBound, high = kNoUpperBound;
    bool haslow = number(low);
    if (*p == '-' || *p == ':') {
      ++p;
      number(high);
      // A third part, as in "3-7-9", is refused.
      if (*p == '-' || *p == ':') return -1;
    } else if (haslow) {
      high = low;
    } else {
      return -1;
    }
    if (*p && *p != ' ' && *p != '\t' && *p != ',') return -1;
    InstallPL(s, low, high);
    skipseps();
  }
  return 0;
}

// Both ends belong to a range; an empty list holds no page, and a range whose low end is above its
// high end matches nothing.
bool InPageList(const State& s, int32_t n) {
  for (const DVIPS::pagerange& r : s.ppages)
    if (n >= r.low && n <= r.high) return true;
  return false;
}

void InstallPL(State& s, int32_t low, int32_t high) {
  s.ppages.insert(s.ppages.begin(), DVIPS::pagerange{low, high});
}

}  // namespace Prescan
