// Makes the converter's font map and the encodings of the math fonts:
//   makefontmap OUTPUT-FOLDER URW-FOLDER [--text FONT ENCODING]... [--math NAME.pl]...
//               [--fill NAME]...
// psfonts.map gets, for every AFM file of the URW folder, the line afm2tfm
// writes for the TFM file made from it, and for each text font of the
// kxbasic format (FONT-KxRaw, made by afm2tfm in ENCODING) the line afm2tfm
// writes for it; each line names the Type 1 file beside the AFM file. Each
// math font's property list names, in a comment per character, the URW
// font and glyph that show it: the font gets an encoding file NAME-glyphs.enc
// (a PostScript encoding vector of those glyph names) and a line that
// reencodes the font most of its characters come from and draws the others
// from the second font. A glyph the named font lacks stops the build.
// A math font named by --fill has characters in several sizes drawn with
// one glyph each: every character whose glyph does not fill its box gets a
// shape (scales and shifts) that makes it fill the box, written after the
// encoding vector as the array NAMEShapes, which the font-map line's
// ShapeFont applies when printing and the previewer when it draws.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
  double wd = 0, ht = 0, dp = 0;
};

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
  while (std::getline(in, line)) {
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
      std::string glyph = value;
      while (!glyph.empty() && glyph.back() == ')') glyph.pop_back();
      if (form.empty() || glyph.empty()) fail(pl.string() + ": character " + std::to_string(code) + " names no glyph");
      out[code].font = form;
      out[code].glyph = glyph;
      named = true;
    } else if (word == "(CHARWD") {
      out[code].wd = number(value) * unit;
    } else if (word == "(CHARHT") {
      out[code].ht = number(value) * unit;
    } else if (word == "(CHARDP") {
      out[code].dp = number(value) * unit;
    } else if (word.rfind("(", 0) == 0 && word != "(COMMENT" && word != "(CHARIC" && word != "(NEXTLARGER" &&
               word != "(VARCHAR") {
      code = -1;
    }
  }
  for (auto it = out.begin(); it != out.end();)
    it = it->second.glyph.empty() ? out.erase(it) : std::next(it);
  return out;
}

// How a glyph is drawn to fill a box: x' = sx x + dx, y' = sy y + dy, the
// shifts in thousandths of an em.
struct Shape {
  double sx = 1, sy = 1, dx = 0, dy = 0;
};

// A glyph whose ink covers this share of its box's height, and reaches out
// of it by no more than the margin, is drawn as it is.
constexpr double kFilledShare = 0.65;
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

std::string shortnumber(double v, const char* form) {
  char buf[32];
  std::snprintf(buf, sizeof buf, form, std::abs(v) < 0.05 ? 0.0 : v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER URW-FOLDER [--text FONT ENCODING]... [--math NAME.pl]... [--fill NAME]...\n",
                 argv[0]);
    return 2;
  }
  fs::path out = argv[1], urw = argv[2];
  std::vector<std::pair<std::string, fs::path>> texts;
  std::vector<fs::path> maths;
  std::set<std::string> filled;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--text" && i + 2 < argc) {
      texts.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (a == "--math" && i + 1 < argc) {
      maths.push_back(argv[++i]);
    } else if (a == "--fill" && i + 1 < argc) {
      filled.insert(argv[++i]);
    } else {
      fail("bad argument " + a);
    }
  }
  for (const std::string& name : filled)
    if (std::none_of(maths.begin(), maths.end(), [&](const fs::path& pl) { return pl.stem() == name; }))
      fail("--fill " + name + " names no math font");
  std::map<std::string, AFM> afms;  // by file name without extension
  std::map<std::string, fs::path> afmpaths;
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
  for (const auto& [font, enc] : texts) {
    auto it = afms.find(font);
    if (it == afms.end()) fail("no AFM file for " + font);
    map << font << "-KxRaw " << it->second.fontname << " \" " << vectorname(enc) << " ReEncodeFont \" <"
        << enc.filename().string() << " <" << fontfile(afmpaths[font]) << "\n";
  }
  map << "%\n% The math fonts of the kxbasic format, shown with the URW glyphs their\n"
         "% property lists name.\n";
  for (const fs::path& pl : maths) {
    std::string name = pl.stem().string();
    auto glyphs = mathglyphs(pl);
    if (glyphs.empty()) fail(pl.string() + " names no glyphs");
    std::map<std::string, int> uses;
    for (const auto& [code, c] : glyphs) {
      auto it = afms.find(c.font);
      if (it == afms.end()) fail(pl.string() + ": no AFM file for " + c.font);
      if (!it->second.glyphs.count(c.glyph))
        fail(pl.string() + ": " + c.font + " has no glyph " + c.glyph + " for character " + std::to_string(code));
      ++uses[c.font];
    }
    std::string primary = std::max_element(uses.begin(), uses.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                          })->first;
    if (uses.size() > 2) fail(pl.string() + " draws from more than two fonts");
    std::string vector = name + "Glyphs";
    vector[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(vector[0])));
    std::string encname = name + "-glyphs.enc";
    std::ostringstream enc;
    enc << "% " << encname << ": the glyphs that show the characters of " << name
        << ", by code,\n% as its property list names them; made by the build.\n/" << vector << " [\n";
    for (int c = 0; c < 256; ++c) {
      auto it = glyphs.find(c);
      enc << "/" << (it == glyphs.end() ? ".notdef" : it->second.glyph) << (c % 8 == 7 ? "\n" : " ");
    }
    enc << "] def\n";
    std::string shapes;
    if (filled.count(name)) {
      shapes = vector.substr(0, vector.size() - 6) + "Shapes";
      enc << "% The characters whose glyph is drawn to fill its box: the code, the x and\n"
             "% y scales, and the x and y shifts in thousandths of an em.\n/"
          << shapes << " [\n";
      for (const auto& [code, c] : glyphs)
        if (auto s = fillshape(c, afms[c.font].glyphs[c.glyph]))
          enc << code << " " << shortnumber(s->sx, "%.4f") << " " << shortnumber(s->sy, "%.4f") << " "
              << shortnumber(s->dx, "%.1f") << " " << shortnumber(s->dy, "%.1f") << "\n";
      enc << "] def\n";
    }
    std::ofstream(out / encname) << enc.str();
    map << name << " " << afms[primary].fontname << " \" " << vector << " ReEncodeFont";
    if (!shapes.empty()) map << " " << shapes << " ShapeFont";
    std::string other;
    std::string codes;
    for (const auto& [code, c] : glyphs)
      if (c.font != primary) {
        other = c.font;
        codes += (codes.empty() ? "" : " ") + std::to_string(code);
      }
    if (!other.empty()) map << " /" << afms[other].fontname << " [" << codes << "] MixFont";
    map << " \" <" << encname << " <" << fontfile(afmpaths[primary]);
    if (!other.empty()) map << " <" << fontfile(afmpaths[other]);
    map << "\n";
  }
  map << "%\n% Every URW font as afm2tfm makes its TFM file, in its own encoding.\n";
  for (const auto& [base, afm] : afms)
    map << base << " " << afm.fontname << " <" << fontfile(afmpaths[base]) << "\n";
  std::ofstream(out / "psfonts.map") << map.str();
  return 0;
}
