/*
 * Converts between Type 1 charstrings and paths in absolute coordinates, both ways. Read parses
 * and decrypts a font file and runs each glyph's charstring through an Interpreter, which adds up
 * the relative moves. Transform and Ink work on the resulting paths. Write goes back: charstring
 * rounds a path to whole units and encodes the differences, and the encrypted results are set in a
 * private part that is encrypted once more and written in hexadecimal after the clear text.
 */
#include "Type1Outlines.h"

#include "document/Type1File.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Type1Outlines {

namespace {

namespace T1 = Platform::Type1File;
constexpr int kMaxSubrDepth = 10;
// One reference point, then the six points of two curves.
constexpr int kFlexPoints = 7;
constexpr int kCurveSteps = 16;
constexpr int kHexPerLine = 64;
constexpr double kMaxIndex = 65535;

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// Runs a charstring into a path with absolute coordinates.
class Interpreter {
 public:
  // The subroutines are held by reference, so the caller's vector must outlive the Interpreter.
  // Run does not reset the state, so each glyph needs an Interpreter of its own.
  Interpreter(const std::vector<std::string>& subrs, int leniv) : subrs_(subrs), leniv_(leniv) {}

  Glyph Run(const std::string& charstring) {
    Execute(T1::DecryptCharString(charstring, leniv_), 0);
    return glyph_;
  }

 private:
  double pop() {
    if (stack_.empty()) fail("charstring stack underflow");
    double v = stack_.back();
    stack_.pop_back();
    return v;
  }
  // An operand that must be a whole number of moderate size: a count or
  // an index.
  int popint() {
    double v = pop();
    // Written as a negated test so that a NaN is refused too, before the cast to int.
    if (!(v >= -kMaxIndex && v <= kMaxIndex)) fail("a charstring index out of range");
    return static_cast<int>(v);
  }
  // Path operators read their operands from the bottom of the stack, the first pushed being 0.
  // They stay there until Execute clears the stack after the operator.
  double arg(size_t i) const {
    if (i >= stack_.size()) fail("charstring operator lacks operands");
    return stack_[i];
  }
  void moveto(double dx, double dy) {
    cur_ = {cur_.x + dx, cur_.y + dy};
    // Within a flex, a moveto draws nothing: it still moves the current point, but the point is
    // only collected for othersubr 0.
    if (flex_) {
      flexpoints_.push_back(cur_);
      return;
    }
    glyph_.path.push_back({'M', {cur_, {}, {}}});
  }
  void lineto(double dx, double dy) {
    cur_ = {cur_.x + dx, cur_.y + dy};
    glyph_.path.push_back({'L', {cur_, {}, {}}});
  }
  void curveto(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
    Point a{cur_.x + dx1, cur_.y + dy1};
    Point b{a.x + dx2, a.y + dy2};
    cur_ = {b.x + dx3, b.y + dy3};
    glyph_.path.push_back({'C', {a, b, cur_}});
  }
  void othersubr(int which, std::vector<double> args) {
    if (which == 0) {
      if (flexpoints_.size() != kFlexPoints) fail("a flex without its seven points");
      const auto& f = flexpoints_;
      // f[0] is the reference point: the later points were reached through it, but it is not on
      // the curve.
      glyph_.path.push_back({'C', {f[1], f[2], f[3]}});
      glyph_.path.push_back({'C', {f[4], f[5], f[6]}});
      cur_ = f[6];
      flex_ = false;
      flexpoints_.clear();
      // Pops take from the back, so x comes first and y second, the order in which setcurrentpoint
      // reads them.
      results_ = {cur_.y, cur_.x};
      return;
    }
    if (which == 1) {
      flex_ = true;
      flexpoints_.clear();
    }
    // Hint replacement (3) hands its subroutine number back; others their
    // arguments.
    results_.assign(args.rbegin(), args.rend());
  }

  void Execute(const std::string& cs, int depth) {
    if (depth > kMaxSubrDepth) fail("subroutines nested too deep");
    // NextItem moves i on. An endchar inside a subroutine sets done_, which also ends the loops of
    // the callers.
    for (size_t i = 0; !done_;) {
      const T1::Item item = T1::NextItem(cs, i);
      if (item.kind == T1::Item::kEnd) break;
      if (item.kind == T1::Item::kCutShort) fail("a charstring cut short");
      if (item.kind == T1::Item::kNumber) {
        stack_.push_back(item.number);
        continue;
      }
      switch (item.command) {
        case 1: case 3: break;  // stem hints
        case 4: moveto(0, arg(0)); break;
        case 5: lineto(arg(0), arg(1)); break;
        case 6: lineto(arg(0), 0); break;
        case 7: lineto(0, arg(0)); break;
        case 8: curveto(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5)); break;
        // The current point stays where it was, so the next relative moveto starts from the end of
        // the closed contour, not from its beginning.
        case 9: glyph_.path.push_back({'Z', {}}); break;
        case 10: {
          int n = popint();
          if (n < 0 || n >= static_cast<int>(subrs_.size())) fail("a subroutine out of range");
          Execute(T1::DecryptCharString(subrs_[static_cast<size_t>(n)], leniv_), depth + 1);
          continue;  // the subroutine leaves its operands on the stack
        }
        case 11: return;
        // The operands are the left side bearing and the width; the path starts at the side
        // bearing on the baseline.
        case 13:
          cur_ = {arg(0), 0};
          glyph_.width = arg(1);
          break;
        case 14: done_ = true; break;
        case 21: moveto(arg(0), arg(1)); break;
        case 22: moveto(arg(0), 0); break;
        // The two short forms of curveto: 30 leaves vertically and arrives horizontally, 31 the
        // reverse, the missing operands being 0.
        case 30: curveto(0, arg(0), arg(1), arg(2), arg(3), 0); break;
        case 31: curveto(arg(0), 0, arg(1), arg(2), 0, arg(3)); break;
        case T1::kDotsection: case T1::kVstem3: case T1::kHstem3: break;  // hints
        case T1::kSeac: fail("accented characters (seac) are not taken");
        case T1::kSbw:
          cur_ = {arg(0), arg(1)};
          glyph_.width = arg(2);
          break;
        // The divisor is on top. Only the two operands are replaced, so numbers below them remain
        // for the next operator: 10 7 2 div leaves 10 and 3.5.
        case T1::kDiv: {
          double b = pop(), a = pop();
          if (b == 0) fail("a division by zero");
          stack_.push_back(a / b);
          continue;
        }
        // From the top down lie the othersubr's number, the count of its arguments and the
        // arguments. With 5 1 3 callothersubr, which is 3, n is 1 and args is {5}; the next pop
        // brings the 5 back for callsubr.
        case T1::kCallothersubr: {
          int which = popint(), n = popint();
          if (n < 0 || static_cast<size_t>(n) > stack_.size()) fail("callothersubr lacks operands");
          std::vector<double> args(stack_.end() - n, stack_.end());
          stack_.resize(stack_.size() - static_cast<size_t>(n));
          othersubr(which, args);
          continue;
        }
        case T1::kPop:
          if (results_.empty()) fail("pop with nothing to pop");
          stack_.push_back(results_.back());
          results_.pop_back();
          continue;
        case T1::kSetcurrentpoint:
          cur_ = {arg(0), arg(1)};
          break;
        default: fail("unknown charstring operator " + std::to_string(item.command));
      }
      // Reached only by operators that break. Those that continue, or return from a subroutine,
      // keep the stack because their results are operands of what follows.
      stack_.clear();
    }
  }

  const std::vector<std::string>& subrs_;
  int leniv_;
  Glyph glyph_;
  Point cur_;
  std::vector<double> stack_, results_;
  bool flex_ = false, done_ = false;
  std::vector<Point> flexpoints_;
};

// ---- Writing ----

void putnumber(std::string& cs, long v) {
  // Writes v in the shortest of the charstring number forms: one byte up to 107 either way, two up
  // to 1131, else five.
  if (v >= -107 && v <= 107) {
    cs.push_back(static_cast<char>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    // For 500, v becomes 392, written as 248 and 136; a reader gets (248 - 247) * 256 + 136 + 108
    // = 500.
    v -= 108;
    cs.push_back(static_cast<char>(247 + v / 256));
    cs.push_back(static_cast<char>(v % 256));
  } else if (v >= -1131 && v <= -108) {
    // The mirrored form: -500 also gives 392, written as 252 and 136.
    v = -v - 108;
    cs.push_back(static_cast<char>(251 + v / 256));
    cs.push_back(static_cast<char>(v % 256));
  } else {
    cs.push_back(static_cast<char>(255));
    // The marker 255 is followed by 32 bits in two's complement, high byte first: 2000 is 255, 0,
    // 0, 7, 208.
    uint32_t n = static_cast<uint32_t>(static_cast<int32_t>(v));
    for (int k = 3; k >= 0; --k) cs.push_back(static_cast<char>((n >> (8 * k)) & 0xff));
  }
}

// The charstring of a glyph: its width, then the path in whole units, each
// point rounded on its own so that no rounding error adds up; no hints.
std::string charstring(const Glyph& g) {
  // Four lead bytes, which a reader drops after decryption; their number must agree with the
  // /lenIV that Write puts in the font.
  std::string cs(4, '\0');
  // The side bearing is 0, so the reader starts at the origin, as cx and cy do below.
  putnumber(cs, 0);
  putnumber(cs, std::lround(g.width));
  cs.push_back(13);
  long cx = 0, cy = 0;
  bool open = false;
  // For x at 10.4, 20.8 and 31.2 the steps are 10, 11 and 10, ending at 31; rounding each step of
  // 10.4 would end at 30.
  auto delta = [&](Point p) {
    long x = std::lround(p.x), y = std::lround(p.y);
    putnumber(cs, x - cx);
    putnumber(cs, y - cy);
    cx = x;
    cy = y;
  };
  for (const Segment& s : g.path) {
    switch (s.op) {
      case 'M':
        // A path may leave out 'Z': an open contour is closed before the next one starts, and the
        // last one after the loop.
        if (open) cs.push_back(9);
        delta(s.p[0]);
        cs.push_back(21);
        open = true;
        break;
      case 'L':
        delta(s.p[0]);
        cs.push_back(5);
        break;
      case 'C':
        // Each point is taken relative to the one before it, as the curve operator expects, so the
        // order of the three matters.
        for (const Point& p : s.p) delta(p);
        cs.push_back(8);
        break;
      default:
        if (open) cs.push_back(9);
        open = false;
        break;
    }
  }
  if (open) cs.push_back(9);
  cs.push_back(14);
  return T1::Encrypt(cs, T1::kCharStringKey);
}

std::string hexlines(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  int n = 0;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
    // n counts digits, not bytes: a line is full after 32 bytes.
    if ((n += 2) >= kHexPerLine) {
      out.push_back('\n');
      n = 0;
    }
  }
  if (n) out.push_back('\n');
  return out;
}

}  // namespace

Font Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("cannot read " + file.string());
  std::ostringstream all;
  all << in.rdbuf();
  T1::Font program;
  std::string error;
  if (!T1::Parse(all.str(), program, error)) fail(error);
  Font font;
  font.fontname = T1::FontName(program.clear);
  // If a name occurs twice, the later charstring replaces the earlier.
  for (const T1::Font::CharString& cs : program.charStrings)
    font.glyphs[cs.name] = Interpreter(program.subrs, program.lenIV).Run(cs.bytes);
  return font;
}

Glyph Transform(const Glyph& g, const Affine& t) {
  Glyph out;
  // Only the horizontal scale changes the advance; a slant (c) or shift (e) moves the ink alone.
  // With a = 1.2 a width of 500 becomes 600.
  out.width = g.width * t.a;
  out.path = g.path;
  for (Segment& s : out.path)
    for (Point& p : s.p) p = t.Apply(p);
  return out;
}

Box Ink(const Glyph& g) {
  Box b;
  auto add = [&](Point p) {
    // The first point sets all four sides. Starting from the zeros would pull the origin into
    // every box.
    if (b.empty) {
      b = {p.x, p.y, p.x, p.y, false};
      return;
    }
    b.llx = std::min(b.llx, p.x);
    b.lly = std::min(b.lly, p.y);
    b.urx = std::max(b.urx, p.x);
    b.ury = std::max(b.ury, p.y);
  };
  Point cur;
  for (const Segment& s : g.path) {
    if (s.op == 'C') {
      // Points on the curve are measured, not its control points: a curve from (0, 0) by (0, 100)
      // and (100, 100) to (100, 0) reaches a height of 75, at k = 8. k starts at 1 because the
      // start point was added with the segment before.
      for (int k = 1; k <= kCurveSteps; ++k) {
        double t = double(k) / kCurveSteps, u = 1 - t;
        add({u * u * u * cur.x + 3 * u * u * t * s.p[0].x + 3 * u * t * t * s.p[1].x + t * t * t * s.p[2].x,
             u * u * u * cur.y + 3 * u * u * t * s.p[0].y + 3 * u * t * t * s.p[1].y + t * t * t * s.p[2].y});
      }
      cur = s.p[2];
    } else if (s.op != 'Z') {
      add(s.p[0]);
      cur = s.p[0];
    }
  }
  return b;
}

std::string Write(const std::string& fontname, const std::map<std::string, Glyph>& glyphs,
                  const std::array<std::string, 256>& encoding) {
  Box all;
  for (const auto& [name, g] : glyphs) {
    Box b = Ink(g);
    // A glyph without ink, such as a blank, must not stretch the font's box to the origin.
    if (b.empty) continue;
    if (all.empty) {
      all = b;
      continue;
    }
    all.llx = std::min(all.llx, b.llx);
    all.lly = std::min(all.lly, b.lly);
    all.urx = std::max(all.urx, b.urx);
    all.ury = std::max(all.ury, b.ury);
  }
  std::ostringstream clear;
  clear << "%!PS-AdobeFont-1.0: " << fontname << " 1.0\n"
        << "% Made by the Kx build from the URW base-35 fonts, the STIX fonts and outlines of its own.\n"
        << "11 dict begin\n"
        << "/FontInfo 3 dict dup begin\n/FullName (" << fontname << ") readonly def\n"
        << "/ItalicAngle 0 def\n/isFixedPitch false def\nend readonly def\n"
        << "/FontName /" << fontname << " def\n/PaintType 0 def\n/FontType 1 def\n"
        << "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
        << "/FontBBox {" << std::floor(all.llx) << " " << std::floor(all.lly) << " " << std::ceil(all.urx) << " "
        << std::ceil(all.ury) << "} readonly def\n"
        << "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
  // Codes with an empty name keep the .notdef that the loop in the line above put in every place.
  for (int c = 0; c < 256; ++c)
    if (!encoding[static_cast<size_t>(c)].empty())
      clear << "dup " << c << " /" << encoding[static_cast<size_t>(c)] << " put\n";
  clear << "readonly def\ncurrentdict end\ncurrentfile eexec\n";

  // The four subroutines of flex and hint replacement that readers expect.
  const std::string subrs[] = {
      std::string{char(142), char(139), char(12), char(16), char(12), char(17), char(12), char(17), char(12),
                  char(33), char(11)},
      std::string{char(139), char(140), char(12), char(16), char(11)},
      std::string{char(139), char(141), char(12), char(16), char(11)}, std::string{char(11)}};
  // eexec drops the first four bytes it decrypts, so the text proper begins after them.
  std::string priv = std::string(4, '\0');
  priv += "dup /Private 9 dict dup begin\n"
          "/RD {string currentfile exch readstring pop} executeonly def\n"
          "/ND {noaccess def} executeonly def\n"
          "/NP {noaccess put} executeonly def\n"
          "/lenIV 4 def\n/password 5839 def\n/MinFeature {16 16} def\n"
          "/BlueValues [] def\n/Subrs 4 array\n";
  for (int i = 0; i < 4; ++i) {
    // Subroutines take the same four lead bytes and key as glyphs. The size written before RD is
    // that of the encrypted string, since RD reads exactly that many bytes after one blank.
    std::string cs = T1::Encrypt(std::string(4, '\0') + subrs[i], T1::kCharStringKey);
    priv += "dup " + std::to_string(i) + " " + std::to_string(cs.size()) + " RD " + cs + " NP\n";
  }
  // The extra place is for the .notdef added below when the caller gives none.
  priv += "ND\n2 index /CharStrings " + std::to_string(glyphs.size() + 1) + " dict dup begin\n";
  auto addglyph = [&](const std::string& name, const Glyph& g) {
    std::string cs = charstring(g);
    priv += "/" + name + " " + std::to_string(cs.size()) + " RD " + cs + " ND\n";
  };
  // A Type 1 font must have a .notdef; the one made here is blank and has width 0.
  if (!glyphs.count(".notdef")) addglyph(".notdef", Glyph{});
  for (const auto& [name, g] : glyphs) addglyph(name, g);
  priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
          "mark currentfile closefile\n";
  std::string out = clear.str() + hexlines(T1::Encrypt(priv, T1::kEexecKey));
  // The 512 zeros that customarily end a Type 1 font; cleartomark then clears what they leave
  // above the mark set in the private part.
  for (int i = 0; i < 8; ++i) out += std::string(kHexPerLine, '0') + "\n";
  out += "cleartomark\n";
  return out;
}

}  // namespace Type1Outlines
