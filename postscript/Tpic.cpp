/*
 * Turns tpic drawing commands into PostScript text. Points arrive in milli-inches relative to the
 * current position, collect in the state's tpic record, and become page pixels only when a flush
 * writes them. Pen size, shade and the pending-fill flag live in the same record and carry over
 * from one special to the next: a shade command raises the flag, and the next path or arc drawn,
 * splines apart, fills first and lowers it. A flush that draws empties the path and then marks the
 * interpreter's current point as unknown.
 */
#include "postscript/Tpic.h"

#include <cmath>
#include <cstdlib>

#include "platform/Maths.h"
#include "postscript/PSCommands.h"
#include "postscript/PSOutput.h"
#include "postscript/Specials.h"
#include "support/TermIO.h"

namespace Tpic {

namespace Maths = Platform::Maths;

using DVIPS::State;
using DVIPS::format;
using PSCommands::cmdout;
using PSCommands::numout;

namespace {

// Magnification counts thousandths, so at mag 1000 and 600 dpi a length of 500 milli-inches gives
// 500 x 1000 x 600 / 1000000 = 300 pixels.
constexpr double kMilliInches = 1000000.0;  // thousandths of magnification x milli-inches
constexpr double kDegreesPerRadian = 360 / 6.28318530716;

// Casting a double outside the range of int32_t is undefined, so the ends are tested first. The
// negated comparison also catches a NaN, which becomes INT32_MIN.
int32_t clamp32(double v) {
  if (!(v > INT32_MIN)) return INT32_MIN;
  if (!(v < INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Milli-inches to pixels, horizontally and vertically, truncated.
int32_t P(const State& s, double n) { return clamp32(std::trunc(n * s.mag * s.actualdpi / kMilliInches)); }
int32_t Q(const State& s, double n) { return clamp32(std::trunc(n * s.mag * s.vactualdpi / kMilliInches)); }

// The pixels of the page of a point given in milli-inches from the
// current position.
int32_t xpixel(const State& s, int32_t x) { return clamp32(static_cast<double>(s.hh) + P(s, x)); }
int32_t ypixel(const State& s, int32_t y) { return clamp32(static_cast<double>(s.vv) + Q(s, y)); }

// Each point is converted from its own offset and not from its neighbour, so truncation does not
// add up along a path.
void pointout(State& s, int32_t x, int32_t y) {
  numout(s, xpixel(s, x));
  numout(s, ypixel(s, y));
}

void realout(State& s, double v) { PSCommands::floatout(s, v); }

// The drawing leaves the interpreter's current point unknown: the next
// character or rule is placed absolutely.
void drawn(State& s) { PSOutput::psflush(s); }

void message(State& s, const char* text) { DVIPS::error(s, text); }

// The path np a li ... li, closed when its last point is its first. The
// points of a fill are listed on the terminal when specials are debugged:
// the milli-inches and the pixels of the page they are drawn at.
void tracepath(State& s, bool fill) {
  DVIPS::State::Tpic& t = s.tpic;
  if (fill && (s.debug_flag & Specials::kDebugSpecials))
    for (int i = 1; i <= t.pathLen; ++i)
      TermIO::WriteString(format("flushpath(%d): hh=%d, vv=%d, x=%d, y=%d, xPS=%d, yPS=%d\n", i, s.hh, s.vv,
                                 t.xx[i], t.yy[i], xpixel(s, t.xx[i]), ypixel(s, t.yy[i])));
  cmdout(s, "np");
  // The path starts at index 1; flushPath makes sure there are at least two points.
  pointout(s, t.xx[1], t.yy[1]);
  cmdout(s, "a");
  for (int i = 2; i < t.pathLen; ++i) {
    pointout(s, t.xx[i], t.yy[i]);
    cmdout(s, "li");
  }
  // A closed path's last point is not written, as closepath draws the side to it: for five points
  // around a square, points 2 to 4 give li and closepath makes the fourth side.
  int last = t.pathLen;
  bool closed = t.xx[last] == t.xx[1] && t.yy[last] == t.yy[1];
  if (closed) {
    cmdout(s, "closepath");
    return;
  }
  pointout(s, t.xx[last], t.yy[last]);
  cmdout(s, "li");
  if (fill) {
    cmdout(s, "closepath");
    message(s, "Attempt to fill a non-closed path");
    TermIO::WriteString(format("\tfirst point: x=%d, y=%d; last point: x=%d, y=%d\n", t.xx[1], t.yy[1],
                               t.xx[last], t.yy[last]));
  }
}

// The dash pattern of a segment of `delta` pixels: dashes of about `d`
// pixels, a dashed segment beginning and ending with a dash.
double spacing(double delta, int32_t d, bool dotted) {
  // Rounds to the nearest whole number of intervals. An even n above 2 would end a dashed segment
  // on a gap, so n - 1 or n + 1 is taken, whichever length is nearer d: for delta 100 and d 24, n
  // is 4, the choices are 33.3 and 20, and 20 wins with three dashes and two gaps.
  int n = static_cast<int>(delta / d + 0.5);
  double sp;
  if (n > 2 && n % 2 == 0 && !dotted) {
    double c1 = delta / (n - 1), c2 = delta / (n + 1);
    sp = std::fabs(c1 - d) < std::fabs(c2 - d) ? c1 : c2;
  } else if (n > 0) {
    sp = delta / n;
  } else {
    sp = delta;
  }
  // Equal points give a length of 0, and a dotted segment shorter than the pen a negative one;
  // PostScript rejects dash arrays that are negative or all zero.
  return sp > 0 ? sp : 1;
}

void flushDashedPath(State& s, bool dotted, double length) {
  DVIPS::State::Tpic& t = s.tpic;
  int32_t d = P(s, std::trunc(length));
  // spacing divides by d, so a length that truncates to no pixels counts as one.
  if (d < 1) d = 1;
  if (t.pathLen < 2) {
    message(s, "Path less than 2 points - ignored");
    t.pathLen = 0;
    return;
  }
  cmdout(s, "np");
  // Each segment has its own fitted pattern and is stroked by itself, since one dash setting
  // governs a whole stroke.
  for (int i = 2; i <= t.pathLen; ++i) {
    // The ends are converted before they are subtracted, as in pointout, so delta is the distance
    // between the pixels drawn.
    double dx = static_cast<double>(P(s, t.xx[i - 1])) - P(s, t.xx[i]);
    double dy = static_cast<double>(Q(s, t.yy[i - 1])) - Q(s, t.yy[i]);
    double delta = static_cast<float>(Maths::Sqrt(dx * dx + dy * dy));
    // Leaves room for the last dot. With delta 100, pen 4 and d 24, 96 / 24 gives periods of 24,
    // so dots start at 0, 24, 48, 72 and 96, and the last ends at 100.
    if (dotted) delta -= t.penSize;
    double sp = spacing(delta, d, dotted);
    cmdout(s, "[");
    if (dotted) {
      numout(s, t.penSize);
      realout(s, std::fabs(sp - t.penSize));
    } else {
      realout(s, sp);
    }
    cmdout(s, "]");
    numout(s, 0);
    cmdout(s, "setdash");
    pointout(s, t.xx[i - 1], t.yy[i - 1]);
    cmdout(s, "a");
    pointout(s, t.xx[i], t.yy[i]);
    cmdout(s, "li");
    cmdout(s, "st");
  }
  cmdout(s, "[]");
  numout(s, 0);
  cmdout(s, "setdash");
  t.pathLen = 0;
}

void cleardash(State& s) {
  cmdout(s, "[]");
  numout(s, 0);
  cmdout(s, "setdash");
}

}  // namespace

void setPenSize(State& s, const std::string& text) {
  const char* p = text.c_str();
  long v = 0;
  if (!Specials::scanlong(p, v)) return message(s, "Illegal .ps command format");
  // Kept in pixels, since the dotted patterns subtract it from pixel lengths.
  s.tpic.penSize = P(s, static_cast<double>(v));
  numout(s, s.tpic.penSize);
  cmdout(s, "setlinewidth");
}

void addPath(State& s, const std::string& text) {
  DVIPS::State::Tpic& t = s.tpic;
  // The count is raised and tested before anything is stored, so the highest index the test lets
  // through is kMaxPoints - 1.
  if (++t.pathLen >= DVIPS::State::Tpic::kMaxPoints) DVIPS::error(s, "! Too many points");
  const char* p = text.c_str();
  long x = 0, y = 0;
  if (!Specials::scanlong(p, x) || !Specials::scanlong(p, y)) DVIPS::error(s, "! Malformed path expression");
  t.xx[t.pathLen] = clamp32(static_cast<double>(x));
  t.yy[t.pathLen] = clamp32(static_cast<double>(y));
}

void flushPath(State& s, bool invis) {
  DVIPS::State::Tpic& t = s.tpic;
  if (t.pathLen < 2) {
    message(s, "Path less than 2 points - ignored");
    t.pathLen = 0;
    return;
  }
  // The fill goes first so that the outline lies on top, and the grey returns to black before the
  // outline is stroked.
  if (t.shading) {
    tracepath(s, true);
    cmdout(s, "fil");
    t.shading = false;
    cmdout(s, "0 setgray");
  }
  if (!invis) {
    tracepath(s, false);
    cmdout(s, "st");
  }
  t.pathLen = 0;
  drawn(s);
}

void flushDashed(State& s, const std::string& text, bool dotted) {
  const char* p = text.c_str();
  double length = 0;
  if (!Specials::scanreal(p, length)) return message(s, "Illegal format for dotted/dashed line");
  if (length <= 0) return message(s, "Length of dash/dot cannot be negative");
  length *= 1000;
  // flushPath makes any pending fill and clears only the count, so putting the count back gives
  // the dashes the same points.
  int saved = s.tpic.pathLen;
  flushPath(s, true);
  s.tpic.pathLen = saved;
  flushDashedPath(s, dotted, length);
  cleardash(s);
  drawn(s);
}

void flushSpline(State& s, const std::string& text) {
  DVIPS::State::Tpic& t = s.tpic;
  bool dashed = false;
  if (!text.empty()) {
    const char* p = text.c_str();
    double v = 0;
    if (!Specials::scanreal(p, v)) return message(s, "Illegal format for dotted/dashed spline");
    // The sign picks the style: positive for dashes, negative for dots, zero for a solid line. At
    // mag 1000 and 600 dpi, -0.05 gives m = -50 and 30 pixels, so a pen of 4 writes [4 26].
    int32_t m = clamp32(std::trunc(v * 1000));
    if (m != 0) {
      dashed = true;
      cmdout(s, "[");
      if (m < 0) {
        numout(s, t.penSize);
        // Negated as a double, because m may be INT32_MIN, whose negative does not fit.
        numout(s, std::abs(P(s, -static_cast<double>(m)) - t.penSize));
      } else {
        numout(s, P(s, m));
      }
      cmdout(s, "]");
      numout(s, 0);
      cmdout(s, "setdash");
    }
  }
  if (t.pathLen < 2) {
    message(s, "Spline less than two points - ignored");
    // The points stay for the next path; a dash set for them does not.
    if (dashed) cleardash(s);
    return;
  }
  // Straight lines lead to the middle of the first segment and from the middle of the last;
  // between such middles, each inner point pulls the curve towards itself. Two points make a plain
  // line.
  cmdout(s, "np");
  pointout(s, t.xx[1], t.yy[1]);
  cmdout(s, "a");
  numout(s, P(s, (static_cast<int64_t>(t.xx[2]) - t.xx[1]) / 2));
  numout(s, Q(s, (static_cast<int64_t>(t.yy[2]) - t.yy[1]) / 2));
  cmdout(s, "rl");
  for (int i = 2; i < t.pathLen; ++i) {
    int64_t dxi = P(s, static_cast<double>(t.xx[i]) - t.xx[i - 1]);
    int64_t dyi = Q(s, static_cast<double>(t.yy[i]) - t.yy[i - 1]);
    int64_t dxi1 = P(s, static_cast<double>(t.xx[i + 1]) - t.xx[i]);
    int64_t dyi1 = Q(s, static_cast<double>(t.yy[i + 1]) - t.yy[i]);
    // The control points and end, relative to the start, of the cubic equal to a quadratic curve
    // with point i as its control. For dxi 60 and dxi1 30 the x values are 20, 35 and 45.
    for (int64_t v : {dxi / 3, dyi / 3, (3 * dxi + dxi1) / 6, (3 * dyi + dyi1) / 6, (dxi + dxi1) / 2, (dyi + dyi1) / 2})
      numout(s, static_cast<int32_t>(v));
    cmdout(s, "rc");
  }
  // Absolute, so the truncation gathered by the relative steps ends here.
  pointout(s, t.xx[t.pathLen], t.yy[t.pathLen]);
  cmdout(s, "li");
  cmdout(s, "st");
  t.pathLen = 0;
  if (!text.empty()) cleardash(s);
  drawn(s);
}

void arc(State& s, const std::string& text, bool invis) {
  const char* p = text.c_str();
  long cx = 0, cy = 0, rx = 0, ry = 0;
  double sa = 0, ea = 0;
  if (!Specials::scanlong(p, cx) || !Specials::scanlong(p, cy) || !Specials::scanlong(p, rx) ||
      !Specials::scanlong(p, ry) || !Specials::scanreal(p, sa) || !Specials::scanreal(p, ea))
    return message(s, "Illegal arc specification");
  // A circle on a page of equal resolutions; an ellipse with both radii
  // in pixels of their own direction otherwise.
  bool circle = rx == ry && s.actualdpi == s.vactualdpi;
  // The arc operator takes one radius, ellipse two. Angles come in radians: 1.5708 becomes 90
  // degrees.
  auto shape = [&]() {
    pointout(s, clamp32(static_cast<double>(cx)), clamp32(static_cast<double>(cy)));
    numout(s, P(s, static_cast<double>(rx)));
    if (!circle) numout(s, Q(s, static_cast<double>(ry)));
    realout(s, sa * kDegreesPerRadian);
    realout(s, ea * kDegreesPerRadian);
    cmdout(s, circle ? "arc" : "ellipse");
  };
  if (s.tpic.shading) {
    cmdout(s, "np");
    shape();
    cmdout(s, "fil");
    s.tpic.shading = false;
    cmdout(s, "0 setgray");
  }
  if (!invis) {
    cmdout(s, "np");
    if (sa != ea) {
      shape();
    } else {
      // Equal angles draw a dot at the angle: one pixel across.
      double mid = (sa + ea) / 2, sine, cosine;
      Maths::SinCos(mid, sine, cosine);
      int32_t x = clamp32(std::trunc(cx + rx * cosine));
      int32_t y = clamp32(std::trunc(cy + ry * sine));
      pointout(s, x, y);
      cmdout(s, "a");
      numout(s, clamp32(static_cast<double>(s.hh) + P(s, x) + 1));
      numout(s, clamp32(static_cast<double>(s.vv) + Q(s, y) + 1));
      cmdout(s, "li");
    }
    cmdout(s, "st");
  }
  drawn(s);
}

// Level 0 is white and 1 black, the reverse of setgray, so 0.25 is written as 0.750. Without a
// usable level the stored shade serves again.
void shadeLast(State& s, const std::string& text) {
  if (!text.empty()) {
    const char* p = text.c_str();
    double v = 0;
    if (!Specials::scanreal(p, v))
      message(s, "Illegal format for shade level");
    else if (v < 0 || v > 1)
      message(s, "Invalid shade level");
    else
      s.tpic.shadetp = 1 - v;
  }
  s.tpic.shading = true;
  cmdout(s, format("%1.3f", s.tpic.shadetp).c_str());
  cmdout(s, "setgray");
}

// Leaves shadetp alone, as blackenLast does, so a later shade without a level still uses the
// earlier one.
void whitenLast(State& s) {
  s.tpic.shading = true;
  cmdout(s, "1 setgray");
}

void blackenLast(State& s) {
  s.tpic.shading = true;
  cmdout(s, "0 setgray");
}

// The grey is one minus the share of set bits in the hex digits: c3 has 4 of 8 set, so shadetp
// becomes 0.5.
void SetShade(State& s, const std::string& text) {
  int black = 0, all = 0;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9')
      digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      digit = ch - 'A' + 10;
    else {
      if (ch != ' ') message(s, "Invalid character in .tx pattern");
      continue;
    }
    for (int bit = 0; bit < 4; ++bit) black += (digit >> bit) & 1;
    all += 4;
  }
  // A pattern without a digit keeps the grey it had.
  if (all > 0) s.tpic.shadetp = 1 - static_cast<double>(black) / all;
  s.tpic.shading = true;
}

}  // namespace Tpic
