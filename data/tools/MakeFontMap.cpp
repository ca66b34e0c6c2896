// Makes the converter's font map and the math fonts of the kxbasic format:
//   makefontmap OUTPUT-FOLDER URW-FOLDER [--text FONT ENCODING]...
//               [--slanted FONT ENCODING SLANT]... [--math NAME.pl]...
//               [--outlines FOLDER]... [--fill NAME]... [--slant NAME SLANT]...
// psfonts.map gets, for every AFM file of the URW folder, the line afm2tfm
// writes for the TFM file made from it, and for each text font of the
// kxbasic format (FONT-KxRaw, made by afm2tfm in ENCODING, or the slanted
// FONT-Slanted-KxRaw, made with afm2tfm's slant SLANT) the line afm2tfm
// writes for it; each line names the Type 1 file beside the AFM file.
// Each math font's property list names, in a comment per character, the
// font and glyph that show it: a URW font, an OpenType font of a folder
// given by --outlines (by file name without extension; its glyphs by name
// or as uniXXXX), or Kx for the outlines drawn here (the pieces of the
// extensible root and of the double bar, the tie accent, the negation
// slash, the wide accents, the thick bar, the hooks and the bar that build
// arrows, and a blank for a character without ink). Every math font becomes a Type 1 font of its
// own, KxMath-NAME.t1, whose glyphs are the named outlines placed in the
// character's box, in the built-in encoding of the TeX font's codes;
// NAME-glyphs.enc names them by code, and the font's line in the map
// reencodes it with that vector. Placing a glyph:
//  - a root sign is scaled to its box, its top at the box's top and its
//    right end at the box's right edge, where TeX starts the bar;
//  - in a font named by --fill (characters in several sizes drawn with one
//    glyph each) every other glyph that does not fill its box is scaled
//    and moved to fill it, except the pieces of extensible characters;
//  - in a font named by --slant the glyphs of upright fonts whose names
//    begin with a small letter (the lower-case Greek) are slanted, unless
//    the comment says "upright" after the glyph's name, and so are those
//    whose comment says "slanted" there (the sloped Greek capitals);
//  - "centred" after the glyph's name moves its ink to the middle of the
//    width, so that relations and binary operations have equal white on
//    both sides;
//  - "dotless" after the glyph's name leaves out the parts of the glyph
//    that stay above the baseline: a j without its dot.
// A glyph the named font lacks stops the build; ink reaching out past a
// character's width and italic correction is reported.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpenTypeOutlines.h"
#include "Type1Outlines.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& msg) {
  std::fprintf(stderr, "makefontmap: %s\n", msg.c_str());
  std::exit(1);
}

std::string readfile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A glyph's advance width and ink box, in thousandths of an em.
struct Ink {
  double wx = 0, llx = 0, lly = 0, urx = 0, ury = 0;
};

struct AFM {
  std::string fontname;
  double italicangle = 0;
  std::map<std::string, Ink> glyphs;
};

AFM readafm(const fs::path& p) {
  AFM afm;
  std::istringstream in(readfile(p));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("FontName ", 0) == 0) {
      afm.fontname = line.substr(9);
      while (!afm.fontname.empty() && (afm.fontname.back() == '\r' || afm.fontname.back() == ' '))
        afm.fontname.pop_back();
    }
    if (line.rfind("ItalicAngle ", 0) == 0) afm.italicangle = std::atof(line.c_str() + 12);
    size_t n = line.find("; N ");
    if (line.rfind("C ", 0) == 0 && n != std::string::npos) {
      std::istringstream w(line.substr(n + 4));
      std::string name;
      w >> name;
      Ink ink;
      size_t wx = line.find("WX "), b = line.find("; B ");
      if (wx != std::string::npos) ink.wx = std::atof(line.c_str() + wx + 3);
      if (b != std::string::npos) {
        std::istringstream box(line.substr(b + 4));
        box >> ink.llx >> ink.lly >> ink.urx >> ink.ury;
      }
      afm.glyphs[name] = ink;
    }
  }
  if (afm.fontname.empty()) fail(p.string() + " has no FontName");
  return afm;
}

// The Type 1 file beside an AFM file.
std::string fontfile(const fs::path& afm) {
  for (const char* ext : {".t1", ".pfb", ".pfa"}) {
    fs::path f = afm;
    f.replace_extension(ext);
    if (fs::exists(f)) return f.filename().string();
  }
  fail("no Type 1 file beside " + afm.string());
}

// The name of the vector an encoding file defines.
std::string vectorname(const fs::path& enc) {
  std::istringstream in(readfile(enc));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '/') continue;
    size_t end = line.find_first_of(" [");
    return line.substr(1, end - 1);
  }
  fail(enc.string() + " defines no encoding vector");
}

// A character of a math font: the font and glyph that show it and its box
// (width, height, depth) in thousandths of an em.
struct MathChar {
  std::string font, glyph;
  double wd = 0, ht = 0, dp = 0, ic = 0;
  bool piece = false;  // a piece of an extensible character
  bool centred = false;  // ink centred in the width (relations, operations)
  bool upright = false;  // never slanted (old-style digits among slanted letters)
  bool slanted = false;  // slanted whatever its name (sloped capitals)
  bool dotless = false;  // without the parts above the baseline (a j's dot)
  double scale = 1;  // drawn this much smaller or larger (Greek at the x-height)
};

// The font name by which a property list names the outlines drawn here.
const std::string kOwnFont = "Kx";
// The words after the glyph's name that centre its ink in the width, and
// that keep it upright in a slanted font.
const std::string kCentred = "centred";
const std::string kUpright = "upright";
const std::string kSlanted = "slanted";
// The word after the glyph's name that drops its dot.
const std::string kDotless = "dotless";
// The word after the glyph's name, followed by a factor, that draws the
// glyph that much larger (the font's metrics give the scaled sizes).
const std::string kScaled = "scaled";

// The characters of a property list by code: the first comment of each
// names the glyph.
std::map<int, MathChar> mathglyphs(const fs::path& pl) {
  std::map<int, MathChar> out;
  std::istringstream in(readfile(pl));
  std::string line;
  int code = -1;
  bool named = false;
  double unit = 1000;  // thousandths of an em per design unit
  auto number = [&](std::string v) {
    while (!v.empty() && v.back() == ')') v.pop_back();
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (v.empty() || *end != 0) fail(pl.string() + ": bad number " + v);
    return d;
  };
  std::set<int> pieces;
  while (std::getline(in, line)) {
    if (size_t v = line.find("(VARCHAR"); v != std::string::npos) {
      std::istringstream parts(line.substr(v + 8));
      std::string word;
      while (parts >> word)
        if (word == "O" && parts >> word) pieces.insert(std::stoi(word, nullptr, 8));
      continue;
    }
    std::istringstream w(line);
    std::string word, form, value;
    w >> word >> form >> value;
    if (word == "(DESIGNUNITS") {
      double u = number(value);
      if (u <= 0) fail(pl.string() + ": bad design units");
      unit = 1000 / u;
    } else if (word == "(CHARACTER") {
      if (form == "O") code = std::stoi(value, nullptr, 8);
      else if (form == "D") code = std::stoi(value);
      else if (form == "H") code = std::stoi(value, nullptr, 16);
      else if (form == "C") code = static_cast<unsigned char>(value[0]);
      else fail(pl.string() + ": unknown character form " + form);
      named = false;
    } else if (code < 0) {
      continue;
    } else if (word == "(COMMENT" && !named) {
      std::string glyph = value, how;
      w >> how;
      while (!glyph.empty() && glyph.back() == ')') glyph.pop_back();
      while (!how.empty() && how.back() == ')') how.pop_back();
      if (form.empty() || glyph.empty()) fail(pl.string() + ": character " + std::to_string(code) + " names no glyph");
      out[code].font = form;
      out[code].glyph = glyph;
      out[code].centred = how == kCentred;
      out[code].upright = how == kUpright;
      out[code].slanted = how == kSlanted;
      out[code].dotless = how == kDotless;
      if (how == kScaled) {
        std::string factor;
        w >> factor;
        out[code].scale = number(factor);
        if (out[code].scale <= 0) fail(pl.string() + ": bad scale of character " + std::to_string(code));
      }
      named = true;
    } else if (word == "(CHARWD") {
      out[code].wd = number(value) * unit;
    } else if (word == "(CHARHT") {
      out[code].ht = number(value) * unit;
    } else if (word == "(CHARDP") {
      out[code].dp = number(value) * unit;
    } else if (word == "(CHARIC") {
      out[code].ic = number(value) * unit;
    } else if (word.rfind("(", 0) == 0 && word != "(COMMENT" && word != "(CHARIC" && word != "(NEXTLARGER" &&
               word != "(VARCHAR") {
      code = -1;
    }
  }
  for (auto it = out.begin(); it != out.end();)
    it = it->second.glyph.empty() ? out.erase(it) : std::next(it);
  for (int p : pieces)
    if (out.count(p)) out[p].piece = true;
  return out;
}

// How a glyph is drawn to fill a box: x' = sx x + dx, y' = sy y + dy, the
// shifts in thousandths of an em.
struct Shape {
  double sx = 1, sy = 1, dx = 0, dy = 0;
};

// A glyph whose ink covers this share of its box's height, and reaches out
// of it by no more than the margin, is drawn as it is.
constexpr double kFilledShare = 0.9;
constexpr double kMarginShare = 0.1;
// Ink at least this wide for its height is an operator's (a sum, a union),
// which grows in both directions and keeps its proportions within this
// stretch; a narrower glyph is a delimiter's, which mostly grows in height.
constexpr double kWideShare = 0.6;
constexpr double kMostStretch = 1.5;

// The shape that makes a glyph fill a box; none when it already does.
// The ink fills the box's height (an operator's as far as its stretch
// allows), grows in width no more than the box's width allows, and sits
// in the middle of the box both ways.
std::optional<Shape> fillshape(const MathChar& c, const Ink& g) {
  const double boxheight = c.ht + c.dp, inkheight = g.ury - g.lly, inkwidth = g.urx - g.llx;
  if (boxheight <= 0 || inkheight <= 0 || c.wd <= 0) return std::nullopt;
  const double margin = kMarginShare * boxheight;
  if (inkheight >= kFilledShare * boxheight && g.lly >= -c.dp - margin && g.ury <= c.ht + margin)
    return std::nullopt;
  const bool wide = inkwidth >= kWideShare * inkheight;
  Shape s;
  s.sy = boxheight / inkheight;
  const double grow = wide ? std::max(s.sy, 1.0) : std::max(std::sqrt(s.sy), 1.0);
  s.sx = g.wx > 0 ? std::min(grow, c.wd / g.wx) : grow;
  if (wide) s.sy = std::min(s.sy, kMostStretch * s.sx);
  s.dx = (c.wd - s.sx * g.wx) / 2;
  s.dy = (c.ht - c.dp) / 2 - s.sy * (g.lly + g.ury) / 2;
  return s;
}

using Type1Outlines::Affine;
using Type1Outlines::Glyph;
using Type1Outlines::Point;
using Type1Outlines::Segment;

// How far (thousandths of an em) a root sign reaches past its box into the
// bar, so that the two join; ink allowed past a character's width and
// italic correction before it is reported.
constexpr double kRootOverlap = 5;
constexpr double kInkTolerance = 10;
// The stem of the extensible root, as thick as the URW root's bar; its
// pieces reach this far into their neighbours, so that they join however
// the printer rounds their places to its pixels.
constexpr double kRootStem = 56;
constexpr double kPieceOverlap = 20;
// The tie accent: the thickness of its arc in the middle and at the ends.
constexpr double kTieThickness = 30;
constexpr double kTieEnd = 14;
// The negation slash: where its stroke starts at the bottom of its box and
// ends at the top, so that it crosses a relation of ordinary width set
// after it.
constexpr double kSlashFoot = 130;
constexpr double kSlashHead = 370;
// The double bar's piece: the thickness of each stem and the gap between.
constexpr double kBarStem = 54;
constexpr double kDoubleBarGap = 110;
// The wide accents: white above the ink, the height of the ink (a base
// and a share of the width) and the thickness of the stroke.
constexpr double kAccentTopGap = 10;
constexpr double kAccentRise = 130;
constexpr double kAccentRisePerEm = 60;
// The wave's control points lie this many times its height beyond its
// ends, so that its crest and trough come near the top and the bottom.
constexpr double kWaveControl = 2;
constexpr double kAccentStroke = 32;
constexpr double kAccentStrokePerEm = 8;
// The horizontal braces: the thickness of the bar and the height of a curl.
constexpr double kBraceBar = 40;
constexpr double kBraceCurl = 150;
// The vertical arrows built from pieces: the single arrow's stem and the
// half width and height of its head; the double arrow's stems are the
// double bar's, its head is a chevron of the arm's thickness. The back of
// a barb meets the stem this share of the head's height below the tip.
constexpr double kArrowStem = 44;
constexpr double kArrowHeadHalfWidth = 190;
constexpr double kArrowHeadHeight = 240;
constexpr double kDoubleArrowHeadHalfWidth = 280;
constexpr double kDoubleArrowHeadHeight = 290;
constexpr double kDoubleArrowArm = 60;
constexpr double kBarbBack = 0.7;
// The pieces that build arrows with a relation's arrow: the middle of the
// arrows' shaft above the baseline and its thickness, the radius of a
// hook's bend (to the middle of its stroke) and how far its upper end runs
// on past the bend; the bar of \mapsto reaches this far above and below
// the shaft, at the place where an arrow's shaft begins.
constexpr double kShaftMiddle = 248;
constexpr double kShaftThickness = 56;
constexpr double kHookRadius = 130;
constexpr double kHookTail = 20;
constexpr double kMapsBarReach = 230;
constexpr double kMapsBarLeft = 38;


// The shape that puts a root sign in its box: its height fills the box, its
// top at the box's top (where the bar lies) and its right end at the right
// edge (where the bar starts); it widens with the square root of its
// stretch, as far as the box allows.
Affine rootplace(const MathChar& c, const Type1Outlines::Box& g) {
  const double boxheight = c.ht + c.dp, inkheight = g.ury - g.lly, inkwidth = g.urx - g.llx;
  if (boxheight <= 0 || inkheight <= 0 || inkwidth <= 0) return {};
  const double sy = boxheight / inkheight;
  const double sx = std::min(std::max(std::sqrt(sy), 1.0), c.wd / inkwidth);
  return {sx, 0, 0, sy, c.wd + kRootOverlap - sx * g.urx, c.ht - sy * g.ury};
}

Glyph polygon(std::initializer_list<Point> points) {
  Glyph g;
  char op = 'M';
  for (Point p : points) {
    g.path.push_back({op, {p, {}, {}}});
    op = 'L';
  }
  g.path.push_back({'Z', {}});
  return g;
}

// Appends a segment of up to three points to a glyph's path.
void addsegment(Glyph& g, char op, std::initializer_list<Point> pts) {
  Segment seg{op, {}};
  int i = 0;
  for (Point p : pts) seg.p[i++] = p;
  g.path.push_back(seg);
}

// A piece of a horizontal brace: its bar, as thick as a fraction's rule,
// lies a curl's height above the box's bottom; the ends ("left", "right")
// curl down to the bottom, the middle ("mid", twice as wide) rises to a
// point a curl's height above the bar. An under-brace is the same turned
// upside down in the box.
Glyph bracepiece(const std::string& part, bool under, const MathChar& c) {
  const double t = kBraceBar, h = kBraceCurl, w = c.wd, top = 2 * h + t;
  Glyph g;
  auto add = [&g](char op, std::initializer_list<Point> pts) { addsegment(g, op, pts); };
  if (part == "left" || part == "right") {
    add('M', {{0, 0}});
    add('C', {{0, 0.6 * h}, {0.3 * w, h + t}, {w, h + t}});
    add('L', {{w, h}});
    add('C', {{0.3 * w + t, h}, {1.2 * t, 0.55 * h}, {1.2 * t, 0}});
    add('Z', {});
    if (part == "right") g = Type1Outlines::Transform(g, {-1, 0, 0, 1, w, 0});
  } else if (part == "mid") {
    const double m = w / 2;
    add('M', {{0, h}});
    add('L', {{0, h + t}});
    add('C', {{0.7 * m, h + t}, {m - 1.2 * t, h + t + 0.4 * h}, {m, top}});
    add('C', {{m + 1.2 * t, h + t + 0.4 * h}, {1.3 * m, h + t}, {w, h + t}});
    add('L', {{w, h}});
    add('C', {{1.3 * m + t, h}, {m + 0.6 * t, h + 0.45 * h}, {m, top - 2 * t}});
    add('C', {{m - 0.6 * t, h + 0.45 * h}, {0.7 * m - t, h}, {0, h}});
    add('Z', {});
  } else {
    fail("no brace piece named " + part);
  }
  if (under) g = Type1Outlines::Transform(g, {1, 0, 0, -1, 0, top});
  return g;
}

// The wide accents: a hat or a wave over the box's width, their ink from
// the top of the box down by a depth that grows slowly with the width, so
// that wider accents over wider formulas are a little taller.
Glyph wideaccent(bool hat, const MathChar& c) {
  const double w = c.wd, top = c.ht - kAccentTopGap;
  const double h = kAccentRise + kAccentRisePerEm * w / 1000, t = kAccentStroke + kAccentStrokePerEm * w / 1000;
  const double base = top - h;
  Glyph g;
  auto add = [&g](char op, std::initializer_list<Point> pts) { addsegment(g, op, pts); };
  if (hat) {
    // Two strokes meeting at a point in the middle, thinning to the ends.
    const double m = w / 2;
    add('M', {{0, base}});
    add('L', {{m, top}});
    add('L', {{w, base}});
    add('L', {{w - 1.6 * t, base}});
    add('L', {{m, top - 1.3 * t}});
    add('L', {{1.6 * t, base}});
    add('Z', {});
  } else {
    // A wave: from the left end at the bottom over a crest and a trough
    // to the right end at the top, its middle line one cubic curve drawn
    // with thickness t.
    const double low = base, high = top - t, span = high - low;
    const double y1 = low + kWaveControl * span, y2 = high - kWaveControl * span;
    add('M', {{0, low + t}});
    add('C', {{0.35 * w, y1 + t}, {0.65 * w, y2 + t}, {w, high + t}});
    add('L', {{w, high}});
    add('C', {{0.65 * w, y2}, {0.35 * w, y1}, {0, low}});
    add('Z', {});
  }
  return g;
}

// An upright stem of a piece of an extensible bar, from its left edge,
// reaching into the pieces above and below.
Glyph stem(double left, double thickness, double bottom, double top) {
  return polygon({{left, bottom - kPieceOverlap}, {left + thickness, bottom - kPieceOverlap},
                  {left + thickness, top + kPieceOverlap}, {left, top + kPieceOverlap}});
}

// A letter without its dot: the closed parts of its outline that reach
// below the baseline (the stem of a j, which descends) stay, the parts
// that stay above it (the dot) go.
// The name a glyph of a source font takes in ours. The symbol font
// names three Greek letters by the signs that share their shapes (the
// increment, the ohm sign, the micro sign), which is how PDF readers
// would take them: they are named by their Greek code points, so that a
// search for the letter finds it.
std::string GreekName(const std::string& glyph) {
  static const std::map<std::string, std::string> greek = {
      {"Delta", "uni0394"}, {"Omega", "uni03A9"}, {"mu", "uni03BC"}};
  auto it = greek.find(glyph);
  return it == greek.end() ? glyph : it->second;
}

Glyph withoutdot(const Glyph& g) {
  Glyph out;
  out.width = g.width;
  for (size_t start = 0; start < g.path.size();) {
    size_t end = start + 1;
    while (end < g.path.size() && g.path[end].op != 'M') ++end;
    double lowest = 0;
    for (size_t k = start; k < end; ++k)
      for (int i = 0; i < (g.path[k].op == 'C' ? 3 : 1); ++i) lowest = std::min(lowest, g.path[k].p[i].y);
    if (lowest < 0) out.path.insert(out.path.end(), g.path.begin() + long(start), g.path.begin() + long(end));
    start = end;
  }
  return out;
}

// The head of an arrow pointing up, with its stem (or stems, for a double
// arrow) reaching from the head down into the piece below the box. Drawn
// upward in the box; a head pointing down is the same turned over.
Glyph arrowhead(bool twice, bool down, const MathChar& c) {
  const double m = c.wd / 2, top = c.ht, bottom = -c.dp - kPieceOverlap;
  const double hw = twice ? kDoubleArrowHeadHalfWidth : kArrowHeadHalfWidth;
  const double hh = twice ? kDoubleArrowHeadHeight : kArrowHeadHeight;
  // The stems' outer edges, where the backs of the barbs meet them.
  const double outer = twice ? kDoubleBarGap / 2 + kBarStem : kArrowStem / 2;
  const double back = top - kBarbBack * hh;
  Glyph g;
  if (twice) {
    // The chevron's inner edge runs parallel to its outer one, a notch
    // under the tip, down to the stems' inner edges.
    const double slope = hh / hw, gap = kDoubleBarGap / 2;
    const double notch = top - kDoubleArrowArm * std::sqrt(1 + slope * slope);
    const double inner = notch - slope * gap;
    g = polygon({{m - outer, bottom}, {m - gap, bottom}, {m - gap, inner}, {m, notch}, {m + gap, inner},
                 {m + gap, bottom}, {m + outer, bottom}, {m + outer, back}, {m + hw, top - hh}, {m, top},
                 {m - hw, top - hh}, {m - outer, back}});
  } else {
    g = polygon({{m - outer, bottom}, {m + outer, bottom}, {m + outer, back}, {m + hw, top - hh}, {m, top},
                 {m - hw, top - hh}, {m - outer, back}});
  }
  if (down) g = Type1Outlines::Transform(g, {1, 0, 0, -1, 0, c.ht - c.dp});
  return g;
}

// A hook that bends up from the shaft and back: the shaft's stroke comes
// in at the box's right edge and bends round to the left into an upper
// stroke; \rhook is the same turned left to right.
Glyph hook(bool right, const MathChar& c) {
  const double t = kShaftThickness, r = kHookRadius, w = c.wd;
  const double outer = r + t / 2, inner = r - t / 2, k = 0.5523;  // a quarter circle as a cubic
  const double cy = kShaftMiddle + r, cx = w - 90;
  Glyph g;
  auto add = [&g](char op, std::initializer_list<Point> pts) { addsegment(g, op, pts); };
  add('M', {{w, cy - outer}});
  add('L', {{cx, cy - outer}});
  add('C', {{cx - k * outer, cy - outer}, {cx - outer, cy - k * outer}, {cx - outer, cy}});
  add('C', {{cx - outer, cy + k * outer}, {cx - k * outer, cy + outer}, {cx, cy + outer}});
  add('L', {{cx + kHookTail, cy + outer}});
  add('L', {{cx + kHookTail, cy + inner}});
  add('L', {{cx, cy + inner}});
  add('C', {{cx - k * inner, cy + inner}, {cx - inner, cy + k * inner}, {cx - inner, cy}});
  add('C', {{cx - inner, cy - k * inner}, {cx - k * inner, cy - inner}, {cx, cy - inner}});
  add('L', {{w, cy - inner}});
  add('Z', {});
  if (right) g = Type1Outlines::Transform(g, {-1, 0, 0, 1, w, 0});
  return g;
}

// The outlines drawn here, in the box of their character.
Glyph ownglyph(const std::string& name, const MathChar& c) {
  const double w = c.wd, top = c.ht, bottom = -c.dp, s = kRootStem;
  Glyph g;
  if (name == "radicaltp") {
    // The top of the extensible root: its stem, meeting the bar.
    g = polygon({{w - s, bottom - kPieceOverlap}, {w + kRootOverlap, bottom - kPieceOverlap}, {w + kRootOverlap, top},
                 {w - s, top}});
  } else if (name == "radicalvertex") {
    g = polygon({{w - s, bottom - kPieceOverlap}, {w, bottom - kPieceOverlap}, {w, top + kPieceOverlap},
                 {w - s, top + kPieceOverlap}});
  } else if (name == "radicalbt") {
    // The foot: the stem coming down to the point of the sign, the thick
    // stroke rising from it to the left, and the short tick at its end.
    g = polygon({{w - s, bottom},
                 {w, bottom},
                 {w, top + kPieceOverlap},
                 {w - s, top + kPieceOverlap},
                 {w - s, bottom + 130},
                 {w - 300, bottom + 530},
                 {w - 390, bottom + 520},
                 {w - 410, bottom + 500},
                 {w - 360, bottom + 475}});
  } else if (name == "tie") {
    // An arc over the box's width, thick in the middle, thin at the ends.
    const double outer = top / 0.75, inner = (top - kTieThickness) / 0.75;
    g.path.push_back({'M', {{0, 0}, {}, {}}});
    g.path.push_back({'C', {{0.15 * w, outer}, {0.85 * w, outer}, {w, 0}}});
    g.path.push_back({'L', {{w - kTieEnd, 0}, {}, {}}});
    g.path.push_back({'C', {{0.85 * w - kTieEnd, inner}, {0.15 * w + kTieEnd, inner}, {kTieEnd, 0}}});
    g.path.push_back({'Z', {}});
  } else if (name == "negationslash") {
    // A stroke of no width that crosses the relation set after it.
    g = polygon({{kSlashFoot, bottom}, {kSlashFoot + kRootStem, bottom}, {kSlashHead + kRootStem, top},
                 {kSlashHead, top}});
  } else if (name == "dblbarex") {
    // The piece of the double bar: two stems around the middle.
    g = stem(w / 2 - kDoubleBarGap / 2 - kBarStem, kBarStem, bottom, top);
    Glyph second = stem(w / 2 + kDoubleBarGap / 2, kBarStem, bottom, top);
    g.path.insert(g.path.end(), second.path.begin(), second.path.end());
  } else if (name == "arrowstem") {
    // The piece that lengthens a single arrow.
    g = stem(w / 2 - kArrowStem / 2, kArrowStem, bottom, top);
  } else if (name == "arrowdblstem") {
    // The piece that lengthens a double arrow: the double bar's stems.
    g = ownglyph("dblbarex", c);
  } else if (name == "arrowheadup" || name == "arrowheaddown" || name == "arrowdblheadup" ||
             name == "arrowdblheaddown") {
    g = arrowhead(name.find("dbl") != std::string::npos, name.find("down") != std::string::npos, c);
  } else if (name == "thickbarex") {
    // The piece of the thick bar: a stem twice as thick as a bar's.
    g = stem(w / 2 - kBarStem, 2 * kBarStem, bottom, top);
  } else if (name == "blank") {
    // No ink: a character that only carries kerns (the skew character).
  } else if (name == "lhook" || name == "rhook") {
    g = hook(name == "rhook", c);
  } else if (name == "mapstobar") {
    // Of no width: it stands where the arrow after it begins its shaft.
    g = polygon({{kMapsBarLeft, kShaftMiddle - kMapsBarReach}, {kMapsBarLeft + kShaftThickness, kShaftMiddle - kMapsBarReach},
                 {kMapsBarLeft + kShaftThickness, kShaftMiddle + kMapsBarReach},
                 {kMapsBarLeft, kShaftMiddle + kMapsBarReach}});
  } else if (name == "widehat" || name == "widetilde") {
    g = wideaccent(name == "widehat", c);
  } else if (name.rfind("overbrace", 0) == 0 || name.rfind("underbrace", 0) == 0) {
    g = bracepiece(name.substr(name[0] == 'o' ? 9 : 10), name[0] == 'u', c);
  } else {
    fail("no outline of our own named " + name);
  }
  g.width = w;
  return g;
}

bool same(const Affine& a, const Affine& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// The fonts the math fonts draw from: the URW fonts by their AFM files'
// names (with the Type 1 file beside each), and OpenType fonts by their
// file names without extension, for the symbols URW lacks.
struct Sources {
  std::map<std::string, AFM> afms;
  std::map<std::string, fs::path> afmpaths;
  std::map<std::string, fs::path> opentype;
  std::map<std::string, Type1Outlines::Font> type1;
  std::map<std::string, std::unique_ptr<OpenTypeOutlines::Font>> opened;

  bool Has(const std::string& font) const { return afms.count(font) || opentype.count(font); }

  // The glyph as its font draws it, its advance as width; none when the
  // font lacks it.
  std::optional<Glyph> Outline(const std::string& font, const std::string& name) {
    if (auto ot = opentype.find(font); ot != opentype.end()) {
      auto& f = opened[font];
      try {
        if (!f) f = std::make_unique<OpenTypeOutlines::Font>(ot->second);
      } catch (const std::exception& e) {
        fail(ot->second.string() + ": " + e.what());
      }
      return f->Glyph(name);
    }
    if (!type1.count(font)) {
      fs::path t1 = afmpaths.at(font).parent_path() / fontfile(afmpaths.at(font));
      try {
        type1[font] = Type1Outlines::Read(t1);
      } catch (const std::exception& e) {
        fail(t1.string() + ": " + e.what());
      }
    }
    auto it = type1[font].glyphs.find(name);
    if (it == type1[font].glyphs.end() || !afms[font].glyphs.count(name)) return std::nullopt;
    it->second.width = afms[font].glyphs.at(name).wx;
    return it->second;
  }

  // The advance and ink of a glyph the font has.
  Ink InkOf(const std::string& font, const std::string& name) {
    if (afms.count(font)) return afms[font].glyphs.at(name);
    Glyph g = *Outline(font, name);
    Type1Outlines::Box b = Type1Outlines::Ink(g);
    return {g.width, b.llx, b.lly, b.urx, b.ury};
  }

  // Slanted fonts are not slanted again; the OpenType fonts' names say it.
  bool Upright(const std::string& font) const {
    if (auto it = afms.find(font); it != afms.end()) return it->second.italicangle == 0;
    return font.find("Italic") == std::string::npos;
  }
};

// One math font made a Type 1 font: the glyph of each code placed in its
// box, and the name of each code's glyph in the new font.
struct MathFont {
  std::map<std::string, Glyph> glyphs;
  std::array<std::string, 256> encoding;
};

struct Placement {
  bool fill = false;
  double slant = 0;
};

MathFont makemathfont(const std::string& name, const std::map<int, MathChar>& chars, Sources& sources,
                      const Placement& how) {
  MathFont font;
  // The placements and boxes given so far to each source glyph, and the
  // names they got: two codes share a glyph only when both agree (the
  // outlines drawn here are drawn to their box), so that the converter can
  // set every width by the glyph's name.
  struct Given {
    Affine place;
    double wd, ht, dp;
    std::string name;
  };
  std::map<std::string, std::vector<Given>> given;
  for (const auto& [code, c] : chars) {
    Glyph g;
    std::string key = c.font + "/" + c.glyph;
    Affine place;
    if (c.font == kOwnFont) {
      g = ownglyph(c.glyph, c);
    } else {
      auto outline = sources.Outline(c.font, c.glyph);
      if (!outline) fail(c.font + " has no outline " + c.glyph);
      g = *outline;
      if (c.dotless) g = withoutdot(g);
      if (c.glyph == "radical") {
        place = rootplace(c, Type1Outlines::Ink(g));
      } else if (how.fill && !c.piece) {
        if (auto s = fillshape(c, sources.InkOf(c.font, c.glyph))) place = {s->sx, 0, 0, s->sy, s->dx, s->dy};
      } else if (how.slant != 0 && !c.upright && sources.Upright(c.font) &&
                 (c.slanted || std::islower(static_cast<unsigned char>(c.glyph[0])))) {
        place = {1, 0, how.slant, 1, 0, 0};
      }
      if (c.scale != 1) {
        place.a *= c.scale;
        place.b *= c.scale;
        place.c *= c.scale;
        place.d *= c.scale;
      }
      if (c.centred) {
        // The ink, as placed, moved to the middle of the width.
        Type1Outlines::Box b = Type1Outlines::Ink(Type1Outlines::Transform(g, place));
        if (!b.empty) place.e += (c.wd - b.urx - b.llx) / 2;
      }
      g = Type1Outlines::Transform(g, place);
    }
    g.width = c.wd;
    // The name: the glyph's own, or with the code added for a second
    // placement of the same glyph or a glyph of that name from another
    // font.
    std::string glyphname;
    const std::string own = GreekName(c.glyph);
    for (const Given& earlier : given[key])
      if (same(earlier.place, place) && earlier.wd == c.wd && earlier.ht == c.ht && earlier.dp == c.dp)
        glyphname = earlier.name;
    if (glyphname.empty()) {
      glyphname = given[key].empty() && !font.glyphs.count(own) ? own : own + ".c" + std::to_string(code);
      given[key].push_back({place, c.wd, c.ht, c.dp, glyphname});
      font.glyphs[glyphname] = g;
    }
    font.encoding[static_cast<size_t>(code)] = glyphname;
    Type1Outlines::Box ink = Type1Outlines::Ink(g);
    if (!ink.empty && c.wd > 0 && ink.urx > c.wd + c.ic + kInkTolerance)
      std::fprintf(stderr, "makefontmap: %s character %d (%s): ink reaches %.0f, past width %.0f and italic correction %.0f\n",
                   name.c_str(), code, c.glyph.c_str(), ink.urx, c.wd, c.ic);
  }
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER URW-FOLDER [--text FONT ENCODING]... [--slanted FONT ENCODING SLANT]... [--math NAME.pl]... [--outlines FOLDER]... [--fill NAME]... [--slant NAME SLANT]...\n",
                 argv[0]);
    return 2;
  }
  fs::path out = argv[1], urw = argv[2];
  // Each text font with its encoding and the slant afm2tfm gave it (none
  // for an upright font).
  struct TextFont {
    std::string font;
    fs::path encoding;
    std::string slant;
  };
  std::vector<TextFont> texts;
  std::vector<fs::path> maths;
  std::set<std::string> filled;
  std::map<std::string, double> slants;
  std::vector<fs::path> opentypefolders;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--text" && i + 2 < argc) {
      texts.push_back({argv[i + 1], argv[i + 2], ""});
      i += 2;
    } else if (a == "--slanted" && i + 3 < argc) {
      char* end = nullptr;
      std::strtod(argv[i + 3], &end);
      if (end == argv[i + 3] || *end != 0) fail("bad slant " + std::string(argv[i + 3]));
      texts.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
      i += 3;
    } else if (a == "--math" && i + 1 < argc) {
      maths.push_back(argv[++i]);
    } else if (a == "--outlines" && i + 1 < argc) {
      opentypefolders.push_back(argv[++i]);
    } else if (a == "--fill" && i + 1 < argc) {
      filled.insert(argv[++i]);
    } else if (a == "--slant" && i + 2 < argc) {
      slants[argv[i + 1]] = std::atof(argv[i + 2]);
      i += 2;
    } else {
      fail("bad argument " + a);
    }
  }
  for (const std::string& name : filled)
    if (std::none_of(maths.begin(), maths.end(), [&](const fs::path& pl) { return pl.stem() == name; }))
      fail("--fill " + name + " names no math font");
  Sources sources;
  std::map<std::string, AFM>& afms = sources.afms;  // by file name without extension
  std::map<std::string, fs::path>& afmpaths = sources.afmpaths;
  for (const fs::path& folder : opentypefolders)
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".otf" || e.path().extension() == ".ttf")
        sources.opentype[e.path().stem().string()] = e.path();
  for (const auto& e : fs::directory_iterator(urw))
    if (e.path().extension() == ".afm") {
      std::string base = e.path().stem().string();
      afms[base] = readafm(e.path());
      afmpaths[base] = e.path();
    }
  std::ostringstream map;
  map << "% psfonts.map: the PostScript fonts of Kxset's DVI-to-PostScript converter,\n"
         "% made by the build. Each line: the TeX font, the PostScript font, the\n"
         "% instructions that change it in double quotes, and after \"<\" the files\n"
         "% sent with it (encoding vectors and the Type 1 fonts it draws from).\n";
  map << "%\n% The text fonts of the kxbasic format (raw fonts made by afm2tfm).\n";
  for (const TextFont& t : texts) {
    auto it = afms.find(t.font);
    if (it == afms.end()) fail("no AFM file for " + t.font);
    map << t.font << (t.slant.empty() ? "-KxRaw " : "-Slanted-KxRaw ") << it->second.fontname << " \" "
        << (t.slant.empty() ? "" : t.slant + " SlantFont ") << vectorname(t.encoding) << " ReEncodeFont \" <"
        << t.encoding.filename().string() << " <" << fontfile(afmpaths[t.font]) << "\n";
  }
  map << "%\n% The math fonts of the kxbasic format: Type 1 fonts made by the build from\n"
         "% the URW glyphs their property lists name.\n";
  for (const fs::path& pl : maths) {
    std::string name = pl.stem().string();
    auto glyphs = mathglyphs(pl);
    if (glyphs.empty()) fail(pl.string() + " names no glyphs");
    for (const auto& [code, c] : glyphs) {
      if (c.font == kOwnFont) continue;
      if (!sources.Has(c.font)) fail(pl.string() + ": no AFM or OpenType file for " + c.font);
      if (!sources.Outline(c.font, c.glyph))
        fail(pl.string() + ": " + c.font + " has no glyph " + c.glyph + " for character " + std::to_string(code));
    }
    Placement how;
    how.fill = filled.count(name) > 0;
    if (slants.count(name)) how.slant = slants[name];
    MathFont font = makemathfont(name, glyphs, sources, how);
    const std::string psname = "KxMath-" + name, t1name = psname + ".t1";
    std::ofstream(out / t1name, std::ios::binary) << Type1Outlines::Write(psname, font.glyphs, font.encoding);
    std::string vector = name + "Glyphs";
    vector[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(vector[0])));
    std::string encname = name + "-glyphs.enc";
    std::ostringstream enc;
    enc << "% " << encname << ": the glyphs of " << psname << " that show the characters\n% of " << name
        << ", by code; made by the build.\n/" << vector << " [\n";
    for (int c = 0; c < 256; ++c) {
      const std::string& g = font.encoding[static_cast<size_t>(c)];
      enc << "/" << (g.empty() ? ".notdef" : g) << (c % 8 == 7 ? "\n" : " ");
    }
    enc << "] def\n";
    std::ofstream(out / encname) << enc.str();
    map << name << " " << psname << " \" " << vector << " ReEncodeFont \" <" << encname << " <" << t1name << "\n";
  }
  map << "%\n% Every URW font as afm2tfm makes its TFM file, in its own encoding.\n";
  for (const auto& [base, afm] : afms)
    map << base << " " << afm.fontname << " <" << fontfile(afmpaths[base]) << "\n";
  std::ofstream(out / "psfonts.map") << map.str();
  return 0;
}
