/*
 * Works out where each of n input pages lies on a sheet and hands the placements to
 * PStoPS::pstops, which writes the result. The options go into opt, and nup works on a copy of it.
 * chooselayout picks the grid, scale and turn, from which nup makes one page entry for each cell.
 * tool.width and tool.height hold the output paper at first and the input page size from the
 * middle of nup on, so the order of steps there matters.
 */
#include "pagetools/PSnup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "pagetools/PSUtil.h"
#include "pagetools/PStoPS.h"

namespace PSnup {

namespace {

using PSUtil::Tool;

// A candidate grid fills the paper exactly in one direction, so this lets the strip left over in
// the other be up to about 316 points, the square root of 100000.
constexpr double kDefaultTolerance = 100000;  // points squared
constexpr int kQuarterTurn = 90;
// The most pages a sheet: far beyond any readable layout, and small
// enough that the placements and the blank cells of a short document stay
// small.
constexpr int kMaxNup = 1024;

// An inwidth or inheight that is not positive means that the input pages are as large as the
// output paper.
struct Options {
  int nup = 1;
  double inwidth = -1;
  double inheight = -1;
  double margin = 0;
  double border = 0;
  double draw = 0;
  double scale = 0;  // not positive: computed
  double tolerance = kDefaultTolerance;
  bool flip = false;
  bool column = false;
  bool leftright = true;
  bool topbottom = true;
};

// Columns and rows as they lie on the sheet, after any turn; horiz stays 0 until a grid is
// accepted. The shifts centre a page in its cell.
struct Layout {
  int horiz = 0;
  int vert = 0;
  bool rotate = false;
  double scale = 0;
  double hshift = 0;
  double vshift = 0;
};

[[noreturn]] void usage(Tool& tool) {
  tool.rawtext("Usage: [-<num>] [-l] [-r] [-c] [-f] [-mmargin] [-bborder] [-dlwidth] [-sscale]\n");
  tool.rawtext("       [-wwidth] [-hheight] [-ppaper] [-Wwidth] [-Hheight] [-Ppaper]\n");
  throw PSUtil::Failure{};
}

const PSUtil::PaperSize& paper(Tool& tool, const char* name) {
  const PSUtil::PaperSize* p = PSUtil::findpaper(name);
  if (!p) tool.message(PSUtil::kError, "paper size '%s' not recognised\n", name);
  return *p;
}

void readoptions(Tool& tool, int argc, char** argv, Options& opt) {
  const PSUtil::ErrorProc error = [&tool] { tool.message(PSUtil::kError, "bad dimension\n"); };
  const PSUtil::ErrorProc usageproc = [&tool] { usage(tool); };
  auto value = [&](int& i) { return PSUtil::optionvalue(argc, argv, i); };
  auto dimen = [&](int& i) { return PSUtil::singledimen(tool, value(i), error, usageproc); };
  for (int i = 3; i < argc; ++i) {
    const char* word = argv[i];
    if (word[0] != '-') usage(tool);
    char option = word[1];
    if (option >= '1' && option <= '9') {
      opt.nup = PSUtil::decimal(word + 1);
      continue;
    }
    switch (option) {
      case 'n': {
        const char* v = PSUtil::optionvalue(argc, argv, i);
        opt.nup = PSUtil::decimal(v);
        if (opt.nup <= 0) tool.message(PSUtil::kError, "bad number '%s'\n", v);
        break;
      }
      // These letters toggle, so they combine. Alone, -l fills columns from the bottom up,
      // starting at the left; together with -r it fills rows from the right, bottom row first.
      case 'l':
        opt.column = !opt.column;
        opt.topbottom = !opt.topbottom;
        break;
      case 'r':
        opt.column = !opt.column;
        opt.leftright = !opt.leftright;
        break;
      case 'c':
        opt.column = !opt.column;
        break;
      case 'f':
        opt.flip = true;
        break;
      case 'q':
        tool.verbose = false;
        break;
      case 'm':
        opt.margin = dimen(i);
        break;
      case 'b':
        opt.border = dimen(i);
        break;
      case 'd':
        opt.draw = PSUtil::framewidth(tool, argc, argv, i, error, usageproc);
        break;
      case 's': {
        const char* v = value(i);
        opt.scale = PSUtil::singlereal(v, [&] { tool.message(PSUtil::kError, "bad scale '%s'\n", v); });
        break;
      }
      case 't': {
        const char* v = value(i);
        opt.tolerance =
            PSUtil::singlereal(v, [&] { tool.message(PSUtil::kError, "bad tolerance '%s'\n", v); });
        break;
      }
      case 'w':
        tool.width = dimen(i);
        break;
      case 'h':
        tool.height = dimen(i);
        break;
      case 'p': {
        const auto& p = paper(tool, value(i));
        tool.width = p.width;
        tool.height = p.height;
        break;
      }
      case 'W':
        opt.inwidth = dimen(i);
        break;
      case 'H':
        opt.inheight = dimen(i);
        break;
      case 'P': {
        const auto& p = paper(tool, value(i));
        opt.inwidth = p.width;
        opt.inheight = p.height;
        break;
      }
      default:
        usage(tool);
    }
  }
  // Checked after the loop to cover both ways of giving the count, which later sizes a vector and
  // serves pstops as a divisor.
  if (opt.nup < 1 || opt.nup > kMaxNup)
    tool.message(PSUtil::kError, "%d pages a sheet: the number must lie between 1 and %d\n", opt.nup,
                 kMaxNup);
}

double square(double x) { return x * x; }

// The grid of the least waste below the tolerance, trying each divisor of
// n as the number of columns, upright and then turned by 90 degrees; of
// equal candidates the first tried wins.
bool chooselayout(const Options& opt, double ppwid, double pphgt, double W, double H, Layout& l) {
  int n = opt.nup;
  double best = opt.tolerance;
  for (int hor = 1; hor <= n; ++hor) {
    if (n % hor != 0) continue;
    int ver = n / hor;
    // The border plays no part in choosing the grid. For two 595 by 842 pages on paper of that
    // size, hor 1 upright gives scale 0.5 and waste 297.5 squared, about 88506; hor 2 turned gives
    // scale 0.707 and waste of about 1, and wins.
    double scl = std::min(ppwid / (W * hor), pphgt / (H * ver));
    double waste = square(ppwid - scl * W * hor) + square(pphgt - scl * H * ver);
    if (waste < best) {
      best = waste;
      // Each cell loses the border on both sides, hence 2 * border for each column or row.
      l.scale = std::min((ppwid - 2 * opt.border * hor) / (W * hor),
                         (pphgt - 2 * opt.border * ver) / (H * ver));
      l.hshift = (ppwid / hor - W * l.scale) / 2;
      l.vshift = (pphgt / ver - H * l.scale) / 2;
      l.horiz = hor;
      l.vert = ver;
      l.rotate = opt.flip;
    }
    // The same grid on the paper turned on its side: its columns become rows of the sheet, so
    // horiz and vert are stored swapped.
    scl = std::min(pphgt / (W * hor), ppwid / (H * ver));
    waste = square(pphgt - scl * W * hor) + square(ppwid - scl * H * ver);
    if (waste < best) {
      best = waste;
      l.scale = std::min((pphgt - 2 * opt.border * hor) / (W * hor),
                         (ppwid - 2 * opt.border * ver) / (H * ver));
      l.hshift = (ppwid / ver - H * l.scale) / 2;
      l.vshift = (pphgt / hor - W * l.scale) / 2;
      l.horiz = ver;
      l.vert = hor;
      l.rotate = !opt.flip;
    }
  }
  return l.horiz > 0;
}

void nup(Tool& tool, Options opt) {
  if (tool.width <= 0 || tool.height <= 0)
    tool.message(PSUtil::kError, "page width and height must be set\n");
  double ppwid = tool.width - 2 * opt.margin;
  double pphgt = tool.height - 2 * opt.margin;
  if (ppwid <= 0 || pphgt <= 0) tool.message(PSUtil::kError, "paper margins are too large\n");
  // The input size may replace the paper size only now that ppwid and pphgt are taken from the
  // paper. pstops uses these fields for each page's clip and frame.
  if (opt.inwidth > 0) tool.width = opt.inwidth;
  if (opt.inheight > 0) tool.height = opt.inheight;

  Layout l;
  if (!chooselayout(opt, ppwid, pphgt, tool.width, tool.height, l))
    tool.message(PSUtil::kError, "can't find acceptable layout for %d-up\n", opt.nup);

  // With flip the input page is H wide and W high in its own coordinates; the grid was computed
  // from the sizes before this swap.
  if (opt.flip) std::swap(tool.width, tool.height);
  // Turned pages turn their filling order with them.
  if (l.rotate) {
    // After a quarter turn counterclockwise a page's left edge faces the bottom of the sheet and
    // its top faces left. So the default order, rows from the top left, becomes columns from the
    // bottom left.
    bool topbottom = !opt.leftright;
    opt.leftright = opt.topbottom;
    opt.topbottom = topbottom;
    opt.column = !opt.column;
  }

  PSUtil::PageSpecList specs(size_t(opt.nup));
  for (int page = 0; page < opt.nup; ++page) {
    int across, up;  // the cell, up counted from the bottom of the sheet
    if (opt.column) {
      across = opt.leftright ? page / l.vert : l.horiz - 1 - page / l.vert;
      up = opt.topbottom ? l.vert - 1 - page % l.vert : page % l.vert;
    } else {
      across = opt.leftright ? page % l.horiz : l.horiz - 1 - page % l.horiz;
      up = opt.topbottom ? l.vert - 1 - page / l.horiz : page / l.horiz;
    }
    PSUtil::PageSpecEntry& e = specs[size_t(page)];
    e.page = page;
    e.flags = PSUtil::kOffset | PSUtil::kScale;
    if (l.rotate) {
      // Turning about the origin swings the page to the left of it, so the offset starts from the
      // cell's right edge.
      e.xoffset = opt.margin + (across + 1) * ppwid / l.horiz - l.hshift;
      e.rotation = kQuarterTurn;
      e.flags |= PSUtil::kRotate;
    } else {
      e.xoffset = opt.margin + across * ppwid / l.horiz + l.hshift;
    }
    e.yoffset = opt.margin + up * pphgt / l.vert + l.vshift;
    e.scale = opt.scale > 0 ? opt.scale : l.scale;
    // Every cell but the last is joined to the next, so that all share one output page.
    if (page + 1 < opt.nup) e.flags |= PSUtil::kAddNext;
  }
  PStoPS::pstops(tool, opt.nup, 1, false, specs, opt.draw);
}

}  // namespace

void RunPSnup(int argc, char** argv, int32_t& result) {
  Options opt;
  auto options = [&](Tool& tool) { readoptions(tool, argc, argv, opt); };
  auto work = [&](Tool& tool) { nup(tool, opt); };
  PSUtil::RunTool(argc, argv, result, true, options, work);
}

}  // namespace PSnup
