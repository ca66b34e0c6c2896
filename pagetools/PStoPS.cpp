/*
 * Rebuilds a PostScript document from a list of placements: the input is taken in groups of modulo
 * pages, and each entry names one page of the group and how to move, turn and scale it. RunPStoPS
 * gets the list from parsespecs, while PSnup calls pstops with its own. pstops writes the procset
 * first, because the code written for each entry rests on its names, chiefly PStoPSmatrix,
 * PStoPSxform and PStoPSclip. A save and restore around each entry keeps its changes from the
 * next.
 */
#include "pagetools/PStoPS.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace PStoPS {

namespace {

using PSUtil::PageSpecEntry;
using PSUtil::PageSpecList;
using PSUtil::Tool;

constexpr int kQuarterTurn = 90;
constexpr int kHalfTurn = 180;

// The procset that makes each input page draw through its own
// transformation: showpage and friends become procedures that can be
// redefined per page, paper-size operators and setpagedevice do nothing,
// and the default matrix, initclip and initgraphics work relative to the
// page's transformation and clip.
constexpr char kProcSet[] =
    "userdict begin\n"
    "[/showpage/erasepage/copypage]{dup where{pop dup load\n"
    " type/operatortype eq{1 array cvx dup 0 3 index cvx put\n"
    " bind def}{pop}ifelse}{pop}ifelse}forall\n"
    "[/letter/legal/executivepage/a4/a4small/b5/com10envelope\n"
    " /monarchenvelope/c5envelope/dlenvelope/lettersmall/note\n"
    " /folio/quarto/a5]{dup where{dup wcheck{exch{}put}\n"
    " {pop{}def}ifelse}{pop}ifelse}forall\n"
    "/setpagedevice {pop}bind 1 index where{dup wcheck{3 1 roll put}\n"
    " {pop def}ifelse}{def}ifelse\n"
    "/PStoPSmatrix matrix currentmatrix def\n"
    "/PStoPSxform matrix def/PStoPSclip{clippath}def\n"
    "/defaultmatrix{PStoPSmatrix exch PStoPSxform exch concatmatrix}bind def\n"
    "/initmatrix{matrix defaultmatrix setmatrix}bind def\n"
    "/initclip[{matrix currentmatrix PStoPSmatrix setmatrix\n"
    " [{currentpoint}stopped{$error/newerror false put{newpath}}\n"
    " {/newpath cvx 3 1 roll/moveto cvx 4 array astore cvx}ifelse]\n"
    " {[/newpath cvx{/moveto cvx}{/lineto cvx}\n"
    " {/curveto cvx}{/closepath cvx}pathforall]cvx exch pop}\n"
    " stopped{$error/errorname get/invalidaccess eq{cleartomark\n"
    " $error/newerror false put cvx exec}{stop}ifelse}if}bind aload pop\n"
    " /initclip dup load dup type dup/operatortype eq{pop exch pop}\n"
    " {dup/arraytype eq exch/packedarraytype eq or\n"
    "  {dup xcheck{exch pop aload pop}{pop cvx}ifelse}\n"
    "  {pop cvx}ifelse}ifelse\n"
    " {newpath PStoPSclip clip newpath exec setmatrix} bind aload pop]cvx def\n"
    "/initgraphics{initmatrix newpath initclip 1 setlinewidth\n"
    " 0 setlinecap 0 setlinejoin []0 setdash 0 setgray\n"
    " 10 setmiterlimit}bind def\n"
    "end\n";

[[noreturn]] void usage(Tool& tool) {
  tool.rawtext("Usage: <pagespecs> [-b] [-wwidth] [-hheight] [-dlwidth] [-ppaper]\n");
  throw PSUtil::Failure{};
}

[[noreturn]] void argerror(Tool& tool) {
  tool.rawtext("Page specification error:\n");
  tool.rawtext("  <pagespecs> = [modulo:]<spec>\n");
  tool.rawtext("  <spec>      = [-]pageno[@scale][L|R|U][(xoff,yoff)][,spec|+spec]\n");
  tool.rawtext("                modulo>=1, 0<=pageno<modulo\n");
  throw PSUtil::Failure{};
}

// pagesperspec counts the output pages made from one group, so entries joined by "+" count once:
// "4:-3+0,1+-2" gives modulo 4, pagesperspec 2 and four entries.
struct PageSpecs {
  int modulo = 1;
  int pagesperspec = 1;
  PageSpecList list;
};

PageSpecs parsespecs(Tool& tool, const char* text) {
  PageSpecs spec;
  const PSUtil::ErrorProc error = [&tool] { argerror(tool); };
  spec.list.emplace_back();
  int pending = -1;    // the page number read and not yet used
  bool other = false;  // a character other than a digit came before
  const char* cursor = text;
  while (*cursor != '\0') {
    if (std::isdigit(static_cast<unsigned char>(*cursor))) {
      pending = PSUtil::parseint(cursor, error);
      continue;
    }
    PageSpecEntry& entry = spec.list.back();
    char c = *cursor++;
    switch (c) {
      case ':':
        // The modulo can only come first, and must be at least 1 because pstops divides by it.
        if (other || spec.list.size() > 1 || pending < 1) argerror(tool);
        spec.modulo = pending;
        pending = -1;
        break;
      case '-':
        entry.reversed = !entry.reversed;
        break;
      // Repeated scales multiply, while turns and offsets add up, so "LL" turns by 180 degrees
      // like "U". A scale needs the page number before it.
      case '@':
        if (pending < 0) argerror(tool);
        entry.scale *= PSUtil::parsedouble(cursor, error);
        entry.flags |= PSUtil::kScale;
        break;
      case 'L':
      case 'l':
        entry.rotation += kQuarterTurn;
        entry.flags |= PSUtil::kRotate;
        break;
      case 'R':
      case 'r':
        entry.rotation -= kQuarterTurn;
        entry.flags |= PSUtil::kRotate;
        break;
      case 'U':
      case 'u':
        entry.rotation += kHalfTurn;
        entry.flags |= PSUtil::kRotate;
        break;
      case '(':
        entry.xoffset += PSUtil::parsedimen(tool, cursor, error);
        if (*cursor++ != ',') argerror(tool);
        entry.yoffset += PSUtil::parsedimen(tool, cursor, error);
        if (*cursor++ != ')') argerror(tool);
        entry.flags |= PSUtil::kOffset;
        break;
      case '+':
      case ',':
        if (c == '+') entry.flags |= PSUtil::kAddNext;
        if (pending < 0 || pending >= spec.modulo) argerror(tool);
        if (!(entry.flags & PSUtil::kAddNext)) ++spec.pagesperspec;
        entry.page = pending;
        spec.list.emplace_back();
        pending = -1;
        break;
      default:
        argerror(tool);
    }
    other = true;
  }
  // No separator follows the last entry, so its page is stored here. If the text ends without a
  // number, the entry keeps its default page.
  if (pending >= spec.modulo) argerror(tool);
  if (pending >= 0) spec.list.back().page = pending;
  return spec;
}

// The input page (from 0) that an entry takes from the group at thispg.
int64_t inputpage(const PageSpecEntry& entry, int64_t thispg, int64_t maxpage, int64_t modulo) {
  // A reversed entry takes its group from the end. With 8 pages and modulo 4, "-3" gives 8 - 0 - 4
  // + 3 = 7 in the first group and 8 - 4 - 4 + 3 = 3 in the second.
  return entry.reversed ? maxpage - thispg - modulo + entry.page : thispg + entry.page;
}

void writetransform(Tool& tool, const PageSpecEntry& entry, double draw) {
  if (!(entry.flags & (PSUtil::kRotate | PSUtil::kScale | PSUtil::kOffset))) return;
  tool.writestring("PStoPSmatrix setmatrix\n");
  // PostScript applies the last of these to the points first: scale, turn, then move, whatever the
  // order in the spec, so offsets are not scaled. With "0L@.5(600,0)" the page point (100,0) goes
  // to (50,0), then (0,50), then (600,50).
  if (entry.flags & PSUtil::kOffset)
    tool.writestring(PSUtil::Format("%f %f translate\n", entry.xoffset, entry.yoffset));
  if (entry.flags & PSUtil::kRotate) tool.writestring(std::to_string(entry.rotation) + " rotate\n");
  if (entry.flags & PSUtil::kScale) tool.writestring(PSUtil::Format("%f dup scale\n", entry.scale));
  // Makes the result the default matrix for the page's own initmatrix and initclip.
  tool.writestring("userdict/PStoPSmatrix matrix currentmatrix put\n");
  // The box is in page coordinates, so it scales and turns with the page. Without a known size the
  // clip stays as it was and no frame is drawn.
  if (tool.width > 0 && tool.height > 0) {
    tool.writestring("userdict/PStoPSclip{0 0 moveto\n");
    tool.writestring(
        PSUtil::Format(" %f 0 rlineto 0 %f rlineto -%f 0 rlineto\n", tool.width, tool.height, tool.width));
    tool.writestring(" closepath}put initclip\n");
    // The line is centred on the clip's edge, so only its inner half shows, and the page may paint
    // over it.
    if (draw > 0)
      tool.writestring(PSUtil::Format("gsave clippath 0 setgray %f setlinewidth stroke grestore\n", draw));
  }
}

struct Options {
  bool nobind = false;
  double draw = 0;
  bool hasspec = false;
  PageSpecs spec;
};

void readoptions(Tool& tool, int argc, char** argv, Options& opt) {
  const PSUtil::ErrorProc error = [&tool] { argerror(tool); };
  const PSUtil::ErrorProc usageproc = [&tool] { usage(tool); };
  // The value of an option: attached to its letter, or the next word.
  auto value = [&](int& i) { return PSUtil::optionvalue(argc, argv, i); };
  for (int i = 3; i < argc; ++i) {
    const char* word = argv[i];
    // A page spec may also begin with a minus, as "-1L" does; its second character is no option
    // letter, so it reaches default and is read as a reversed page.
    char option = word[0] == '-' ? word[1] : '\0';
    switch (option) {
      case 'b':
        opt.nobind = true;
        break;
      case 'd':
        opt.draw = PSUtil::framewidth(tool, argc, argv, i, error, usageproc);
        break;
      case 'h':
        tool.height = PSUtil::singledimen(tool, value(i), error, usageproc);
        break;
      case 'w':
        tool.width = PSUtil::singledimen(tool, value(i), error, usageproc);
        break;
      case 'p': {
        const char* name = value(i);
        const PSUtil::PaperSize* paper = PSUtil::findpaper(name);
        if (!paper) tool.message(PSUtil::kError, "paper size '%s' not recognised\n", name);
        tool.width = paper->width;
        tool.height = paper->height;
        break;
      }
      case 'q':
        tool.verbose = false;
        break;
      case 'v':
        usage(tool);
      default:
        // Read at once, so that "w" and "h" in it take the size given so far.
        if (opt.hasspec) usage(tool);
        opt.spec = parsespecs(tool, word);
        opt.hasspec = true;
    }
  }
  if (!opt.hasspec) usage(tool);
}

}  // namespace

// Needs a modulo of at least 1 and a pagesperspec that matches the entries without kAddNext, since
// the header gives the page count before any page is written.
void pstops(Tool& tool, int modulo, int pagesperspec, bool nobind, const PageSpecList& specs,
            double draw) {
  tool.scanpages();
  // Rounds up to whole groups: 10 pages with modulo 4 give 12, and pages 10 and 11 come out blank.
  // The wide type keeps the sum from overflowing with a large modulo.
  int64_t maxpage = (int64_t(tool.pages) + modulo - 1) / modulo * modulo;
  tool.writeheader(int(maxpage / modulo * pagesperspec));

  tool.writestring(std::string("%%BeginProcSet: PStoPS") + (nobind ? "-nobind" : "") + " 1 15\n");
  tool.writestring(kProcSet);
  // Comes after the procset so that its own uses of bind still work. With an empty bind, later
  // procedures look up operator names when they run and so find redefinitions.
  if (nobind) tool.writestring("/bind{}def\n");
  tool.writestring("%%EndProcSet\n");

  if (tool.writepartprolog()) {
    // Stores what has been done to the matrix since the procset ran: the current matrix times the
    // inverse of PStoPSmatrix. Each entry applies it again on top of its own transformation;
    // without this step it stays the identity.
    tool.writestring("userdict/PStoPSxform PStoPSmatrix matrix currentmatrix\n");
    tool.writestring(" matrix invertmatrix matrix concatmatrix\n");
    tool.writestring(" matrix invertmatrix put\n");
  }
  tool.writesetup();

  int pageindex = 0;
  for (int64_t thispg = 0; thispg < maxpage; thispg += modulo) {
    bool joined = false;  // the previous entry put this one on its page
    for (size_t e = 0; e < specs.size(); ++e) {
      const PageSpecEntry& entry = specs[e];
      int64_t page = inputpage(entry, thispg, maxpage, modulo);
      if (page < tool.pages) tool.seekpage(int(page));
      if (!joined) {
        std::string label = "(";
        // Joined entries share one header, whose label lists their input pages counted from 0,
        // such as "(7,0)". The size test ends the list even if the last entry has kAddNext.
        for (size_t f = e;; ++f) {
          label += std::to_string(inputpage(specs[f], thispg, maxpage, modulo));
          if (!(specs[f].flags & PSUtil::kAddNext) || f + 1 == specs.size()) break;
          label += ",";
        }
        label += ")";
        tool.pagelabel = label;
        tool.writepageheader(label, ++pageindex);
      }
      tool.writestring("userdict/PStoPSsaved save put\n");
      writetransform(tool, entry, draw);
      // Keeps a joined page from ending the sheet. The definitions come after the save, so the
      // restore brings showpage back for the next entry.
      if (entry.flags & PSUtil::kAddNext)
        tool.writestring("/showpage{}def/copypage{}def/erasepage{}def\n");
      if (page < tool.pages) {
        tool.writepagesetup(int(page));
        tool.writestring("PStoPSxform concat\n");
        tool.writepagebody(int(page));
      } else {
        tool.writestring("PStoPSxform concat\n");
        // A blank page past the end of the input. For an entry joined to the next, showpage has
        // just been emptied, so only the last one ends the sheet.
        tool.writestring("showpage\n");
      }
      // Undoes the entry's matrix, clip and definitions; marks already painted stay on the sheet.
      tool.writestring("PStoPSsaved restore\n");
      joined = entry.flags & PSUtil::kAddNext;
    }
  }
  tool.writetrailer();
}

void RunPStoPS(int argc, char** argv, int32_t& result) {
  Options opt;
  auto options = [&](Tool& tool) { readoptions(tool, argc, argv, opt); };
  auto work = [&](Tool& tool) {
    pstops(tool, opt.spec.modulo, opt.spec.pagesperspec, opt.nobind, opt.spec.list, opt.draw);
  };
  PSUtil::RunTool(argc, argv, result, true, options, work);
}

}  // namespace PStoPS
