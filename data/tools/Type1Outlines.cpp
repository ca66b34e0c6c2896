#include "Type1Outlines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Type1Outlines {

namespace {

constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharstringKey = 4330;
constexpr int kDefaultLenIV = 4;
constexpr int kMaxSubrDepth = 10;
constexpr int kFlexPoints = 7;
constexpr int kCurveSteps = 16;
constexpr int kHexPerLine = 64;
constexpr double kMaxIndex = 65535;

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

uint16_t nextkey(uint8_t cipher, uint16_t r) {
  return static_cast<uint16_t>((static_cast<uint32_t>(cipher) + r) * 52845u + 22719u);
}

std::string decrypt(const std::string& in, uint16_t r, int skip) {
  std::string out;
  out.reserve(in.size());
  for (unsigned char c : in) {
    out.push_back(static_cast<char>(c ^ (r >> 8)));
    r = nextkey(c, r);
  }
  return skip >= 0 && static_cast<size_t>(skip) <= out.size() ? out.substr(static_cast<size_t>(skip)) : out;
}

std::string encrypt(const std::string& plain, uint16_t r) {
  std::string out;
  out.reserve(plain.size());
  for (unsigned char c : plain) {
    uint8_t cipher = static_cast<uint8_t>(c ^ (r >> 8));
    out.push_back(static_cast<char>(cipher));
    r = nextkey(cipher, r);
  }
  return out;
}

int hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The encrypted part after "eexec", as bytes (hexadecimal or binary).
std::string eexecpart(const std::string& file) {
  size_t at = file.find("eexec");
  if (at == std::string::npos) fail("no eexec section");
  at += 5;
  while (at < file.size() && std::isspace(static_cast<unsigned char>(file[at]))) ++at;
  bool hex = file.size() - at >= 4;
  for (size_t i = 0; hex && i < 4; ++i) hex = hexvalue(file[at + i]) >= 0;
  if (!hex) return file.substr(at);
  std::string bytes;
  int high = -1;
  for (size_t i = at; i < file.size(); ++i) {
    int v = hexvalue(file[i]);
    if (v < 0) {
      if (std::isspace(static_cast<unsigned char>(file[i]))) continue;
      break;
    }
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return bytes;
}

// A cursor over the decrypted private part: words and binary strings.
struct Scanner {
  const std::string& text;
  size_t pos = 0;

  std::string word() {
    auto delimiter = [](char c) { return c == '{' || c == '}' || c == '[' || c == ']'; };
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    size_t start = pos;
    if (pos < text.size() && delimiter(text[pos])) return text.substr(pos++, 1);
    if (pos < text.size() && text[pos] == '/') ++pos;
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos])) && text[pos] != '/' &&
           !delimiter(text[pos]))
      ++pos;
    return text.substr(start, pos - start);
  }
  long number() {
    std::string w = word();
    char* end = nullptr;
    long n = std::strtol(w.c_str(), &end, 10);
    if (w.empty() || *end != 0) fail("a number expected, found `" + w + "'");
    return n;
  }
  // "LENGTH RD <bytes>": the word RD (or -|), one space, the bytes.
  std::string binary() {
    long n = number();
    std::string rd = word();
    if (rd != "RD" && rd != "-|") fail("RD expected, found `" + rd + "'");
    ++pos;
    if (n < 0 || pos + static_cast<size_t>(n) > text.size()) fail("a charstring runs past the end of the font");
    std::string s = text.substr(pos, static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    return s;
  }
};

// Runs a charstring into a path with absolute coordinates.
class Interpreter {
 public:
  Interpreter(const std::vector<std::string>& subrs, int leniv) : subrs_(subrs), leniv_(leniv) {}

  Glyph Run(const std::string& charstring) {
    Execute(decrypt(charstring, kCharstringKey, leniv_), 0);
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
    if (!(v >= -kMaxIndex && v <= kMaxIndex)) fail("a charstring index out of range");
    return static_cast<int>(v);
  }
  double arg(size_t i) const {
    if (i >= stack_.size()) fail("charstring operator lacks operands");
    return stack_[i];
  }
  void moveto(double dx, double dy) {
    cur_ = {cur_.x + dx, cur_.y + dy};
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
      glyph_.path.push_back({'C', {f[1], f[2], f[3]}});
      glyph_.path.push_back({'C', {f[4], f[5], f[6]}});
      cur_ = f[6];
      flex_ = false;
      flexpoints_.clear();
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
    for (size_t i = 0; i < cs.size() && !done_;) {
      int v = static_cast<unsigned char>(cs[i++]);
      if (v >= 32) {
        if (v <= 246) {
          stack_.push_back(v - 139);
        } else if (v <= 254) {
          if (i >= cs.size()) fail("a number cut short");
          int w = static_cast<unsigned char>(cs[i++]);
          stack_.push_back(v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108);
        } else {
          if (i + 4 > cs.size()) fail("a number cut short");
          uint32_t n = 0;
          for (int k = 0; k < 4; ++k) n = (n << 8) | static_cast<unsigned char>(cs[i++]);
          stack_.push_back(static_cast<int32_t>(n));
        }
        continue;
      }
      switch (v) {
        case 1: case 3: break;  // stem hints
        case 4: moveto(0, arg(0)); break;
        case 5: lineto(arg(0), arg(1)); break;
        case 6: lineto(arg(0), 0); break;
        case 7: lineto(0, arg(0)); break;
        case 8: curveto(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5)); break;
        case 9: glyph_.path.push_back({'Z', {}}); break;
        case 10: {
          int n = popint();
          if (n < 0 || n >= static_cast<int>(subrs_.size())) fail("a subroutine out of range");
          Execute(decrypt(subrs_[static_cast<size_t>(n)], kCharstringKey, leniv_), depth + 1);
          continue;  // the subroutine leaves its operands on the stack
        }
        case 11: return;
        case 13:
          cur_ = {arg(0), 0};
          glyph_.width = arg(1);
          break;
        case 14: done_ = true; break;
        case 21: moveto(arg(0), arg(1)); break;
        case 22: moveto(arg(0), 0); break;
        case 30: curveto(0, arg(0), arg(1), arg(2), arg(3), 0); break;
        case 31: curveto(arg(0), 0, arg(1), arg(2), 0, arg(3)); break;
        case 12: {
          if (i >= cs.size()) fail("an escape cut short");
          int e = static_cast<unsigned char>(cs[i++]);
          switch (e) {
            case 0: case 1: case 2: break;  // dot section, stem hints
            case 6: fail("accented characters (seac) are not taken");
            case 7:
              cur_ = {arg(0), arg(1)};
              glyph_.width = arg(2);
              break;
            case 12: {
              double b = pop(), a = pop();
              if (b == 0) fail("a division by zero");
              stack_.push_back(a / b);
              continue;
            }
            case 16: {
              int which = popint(), n = popint();
              if (n < 0 || static_cast<size_t>(n) > stack_.size()) fail("callothersubr lacks operands");
              std::vector<double> args(stack_.end() - n, stack_.end());
              stack_.resize(stack_.size() - static_cast<size_t>(n));
              othersubr(which, args);
              continue;
            }
            case 17:
              if (results_.empty()) fail("pop with nothing to pop");
              stack_.push_back(results_.back());
              results_.pop_back();
              continue;
            case 33:
              cur_ = {arg(0), arg(1)};
              break;
            default: fail("unknown escape operator " + std::to_string(e));
          }
          break;
        }
        default: fail("unknown charstring operator " + std::to_string(v));
      }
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
  if (v >= -107 && v <= 107) {
    cs.push_back(static_cast<char>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    v -= 108;
    cs.push_back(static_cast<char>(247 + v / 256));
    cs.push_back(static_cast<char>(v % 256));
  } else if (v >= -1131 && v <= -108) {
    v = -v - 108;
    cs.push_back(static_cast<char>(251 + v / 256));
    cs.push_back(static_cast<char>(v % 256));
  } else {
    cs.push_back(static_cast<char>(255));
    uint32_t n = static_cast<uint32_t>(static_cast<int32_t>(v));
    for (int k = 3; k >= 0; --k) cs.push_back(static_cast<char>((n >> (8 * k)) & 0xff));
  }
}

// The charstring of a glyph: its width, then the path in whole units, each
// point rounded on its own so that no rounding error adds up; no hints.
std::string charstring(const Glyph& g) {
  std::string cs(4, '\0');
  putnumber(cs, 0);
  putnumber(cs, std::lround(g.width));
  cs.push_back(13);
  long cx = 0, cy = 0;
  bool open = false;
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
  return encrypt(cs, kCharstringKey);
}

std::string hexlines(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  int n = 0;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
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
  std::string text = all.str();
  Font font;
  size_t fn = text.find("/FontName");
  if (fn != std::string::npos) {
    Scanner s{text, fn + 9};
    font.fontname = s.word();
    if (!font.fontname.empty() && font.fontname[0] == '/') font.fontname.erase(0, 1);
  }
  std::string priv = decrypt(eexecpart(text), kEexecKey, 4);
  int leniv = kDefaultLenIV;
  if (size_t at = priv.find("/lenIV"); at != std::string::npos) {
    Scanner s{priv, at + 6};
    leniv = static_cast<int>(s.number());
  }
  std::vector<std::string> subrs;
  Scanner s{priv, 0};
  if (size_t at = priv.find("/Subrs"); at != std::string::npos) {
    s.pos = at + 6;
    long count = s.number();
    if (count < 0 || count > 65535) fail("a bad number of subroutines");
    subrs.resize(static_cast<size_t>(count));
    s.word();  // array
    for (;;) {
      size_t before = s.pos;
      if (s.word() != "dup") {
        s.pos = before;
        break;
      }
      long index = s.number();
      if (index < 0 || index >= count) fail("a subroutine index out of range");
      subrs[static_cast<size_t>(index)] = s.binary();
      s.word();  // NP
    }
  }
  size_t cs = priv.find("/CharStrings", s.pos);
  if (cs == std::string::npos) fail("no CharStrings");
  s.pos = cs + 12;
  while (s.word() != "begin")
    if (s.pos >= priv.size()) fail("CharStrings never begin");
  for (;;) {
    std::string w = s.word();
    if (w.empty() || w == "end") break;
    if (w[0] != '/') fail("a glyph name expected, found `" + w + "'");
    std::string name = w.substr(1);
    std::string charstr = s.binary();
    s.word();  // ND
    font.glyphs[name] = Interpreter(subrs, leniv).Run(charstr);
  }
  if (font.glyphs.empty()) fail("no glyphs");
  return font;
}

Glyph Transform(const Glyph& g, const Affine& t) {
  Glyph out;
  out.width = g.width * t.a;
  out.path = g.path;
  for (Segment& s : out.path)
    for (Point& p : s.p) p = t.Apply(p);
  return out;
}

Box Ink(const Glyph& g) {
  Box b;
  auto add = [&](Point p) {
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
  std::string priv = std::string(4, '\0');
  priv += "dup /Private 9 dict dup begin\n"
          "/RD {string currentfile exch readstring pop} executeonly def\n"
          "/ND {noaccess def} executeonly def\n"
          "/NP {noaccess put} executeonly def\n"
          "/lenIV 4 def\n/password 5839 def\n/MinFeature {16 16} def\n"
          "/BlueValues [] def\n/Subrs 4 array\n";
  for (int i = 0; i < 4; ++i) {
    std::string cs = encrypt(std::string(4, '\0') + subrs[i], kCharstringKey);
    priv += "dup " + std::to_string(i) + " " + std::to_string(cs.size()) + " RD " + cs + " NP\n";
  }
  priv += "ND\n2 index /CharStrings " + std::to_string(glyphs.size() + 1) + " dict dup begin\n";
  auto addglyph = [&](const std::string& name, const Glyph& g) {
    std::string cs = charstring(g);
    priv += "/" + name + " " + std::to_string(cs.size()) + " RD " + cs + " ND\n";
  };
  if (!glyphs.count(".notdef")) addglyph(".notdef", Glyph{});
  for (const auto& [name, g] : glyphs) addglyph(name, g);
  priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
          "mark currentfile closefile\n";
  std::string out = clear.str() + hexlines(encrypt(priv, kEexecKey));
  for (int i = 0; i < 8; ++i) out += std::string(kHexPerLine, '0') + "\n";
  out += "cleartomark\n";
  return out;
}

}  // namespace Type1Outlines
