#include "postscript/PictureSpecials.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Maths.h"
#include "postscript/Bitmaps.h"
#include "postscript/IncludeFile.h"
#include "postscript/PSCommands.h"
#include "postscript/PSOutput.h"
#include "postscript/Specials.h"
#include "support/Pictures.h"
#include "support/Special.h"
#include "support/TermIO.h"

namespace PictureSpecials {

namespace Maths = Platform::Maths;

using DVIPS::State;
using DVIPS::format;

namespace {

constexpr size_t kMaxWord = 128;      // the first word of the special
constexpr size_t kMaxFileName = 129;  // a file name
constexpr size_t kMaxKeyChars = 64;   // keys and their values
constexpr double kMaxScale = 100.0;
constexpr double kMaxBP = 32000.0;
constexpr int kTerminalWidth = 75;
constexpr long kBoxSearch = 1L << 20;  // bytes of a figure searched for its box
constexpr size_t kMaxMacPaint = 1u << 20;  // a page packs into far less
constexpr size_t kMaxPICT = 1u << 26;       // bytes of a PICT file read

enum Kind { kNothing, kPSFile, kEPSF, kPICT, kMacPaint };

struct Keyword {
  char word[9];  // characters, not a pointer: the table needs no relocation
  Kind kind;
};
constexpr Keyword kKeywords[] = {{"eps", kEPSF},   {"epsf", kEPSF},     {"epsfile", kEPSF},   {"pict", kPICT},
                                 {"pictfile", kPICT}, {"pntg", kMacPaint}, {"macpaint", kMacPaint}, {"rawps", kPSFile}};

// One picture special being read.
struct Scan {
  State& s;
  const std::string& text;
  size_t pos = 0;
  bool ok = true;  // false once the special is refused

  // Reports a problem as the picture specials do: "*** ERROR ***" and the
  // message on the terminal.
  void report(const std::string& msg) {
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    TermIO::WriteString("*** ERROR ***");
    TermIO::WriteLn();
    TermIO::WriteString(PSOutput::dsctext(msg));
    TermIO::WriteLn();
  }
  void refuse(const std::string& msg) {
    ok = false;
    report(msg);
  }

  // A word: quoted, or ended by a blank or "=" (consumed, `mark`) or the
  // end of the text. Characters past `limit` are dropped and refused.
  std::string token(size_t limit, char& mark) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::string word;
    bool truncated = false;
    auto keep = [&](char ch) {
      if (word.size() < limit)
        word += ch;
      else
        truncated = true;
    };
    mark = '\0';
    if (pos < text.size() && text[pos] == '"') {
      for (++pos; pos < text.size() && text[pos] != '"';) keep(text[pos++]);
      if (pos < text.size()) ++pos;
      mark = ' ';
    } else {
      while (pos < text.size() && text[pos] != ' ' && text[pos] != '=') keep(text[pos++]);
      if (pos < text.size()) mark = text[pos++];
    }
    if (truncated) refuse("Truncated \\special string: " + word);
    return word;
  }
};

bool nocase(const std::string& a, const char* b) { return IncludeFile::ncstrcmp(a.c_str(), b) == 0; }

// A whole token in decimal notation.
bool real(const std::string& t, double& v) {
  const char* p = t.c_str();
  return Specials::scanreal(p, v) && *p == '\0';
}

// A figure's box and the scales its keys set.
struct Figure {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  double hscale = 1, vscale = 1;
};

// SCALE, HSCALE, VSCALE, WD, HT and their other names, as pairs of a key
// and a value up to the end of the special.
void scalekeys(Scan& sc, Figure& fig) {
  bool widthmet = false, heightmet = false;
  const double width = fig.urx - fig.llx, height = fig.ury - fig.lly;
  for (;;) {
    while (sc.pos < sc.text.size() && sc.text[sc.pos] == ' ') ++sc.pos;
    if (sc.pos >= sc.text.size()) return;
    char mark;
    std::string key = sc.token(kMaxKeyChars, mark);
    std::string val = sc.token(kMaxKeyChars, mark);
    double v = 0;
    bool scale = nocase(key, "scale") || nocase(key, "hscale") || nocase(key, "xscale") || nocase(key, "vscale") ||
                 nocase(key, "yscale");
    bool size = nocase(key, "wd") || nocase(key, "width") || nocase(key, "ht") || nocase(key, "height");
    if (!scale && !size) {
      sc.refuse("Unknown \\special keyword: " + key);
      continue;
    }
    if (scale && !(real(val, v) && v > 0 && v <= kMaxScale)) {
      sc.refuse("\\special scale \"" + val + "\" must be a number > 0.0 and <= 100.0");
      continue;
    }
    if (size && !(real(val, v) && v > 0 && v <= kMaxBP)) {
      sc.refuse("\\special bp value \"" + val + "\" must be a number > 0.0 and <= 32000.0");
      continue;
    }
    if (nocase(key, "scale")) {
      fig.hscale = fig.vscale = v;
    } else if (nocase(key, "hscale") || nocase(key, "xscale")) {
      fig.hscale = v;
    } else if (nocase(key, "vscale") || nocase(key, "yscale")) {
      fig.vscale = v;
    } else if (nocase(key, "wd") || nocase(key, "width")) {
      if (width > 0) {
        fig.hscale = v / width;
        if (!heightmet) fig.vscale = fig.hscale;
      }
      widthmet = true;
    } else {
      if (height > 0) {
        fig.vscale = v / height;
        if (!widthmet) fig.hscale = fig.vscale;
      }
      heightmet = true;
    }
  }
}

// The first "%%BoundingBox:" comment with four numbers ("(atend)" ones
// are passed over), in whole big points.
bool boundingbox(std::FILE* f, Figure& fig) {
  std::string line;
  long read = 0;
  int ch;
  auto check = [&]() {
    static const std::string kKey = "%%BoundingBox:";
    if (line.compare(0, kKey.size(), kKey) != 0) return false;
    double b[4];
    const char* p = line.c_str() + kKey.size();
    for (double& v : b)
      if (!Specials::scanreal(p, v) || std::fabs(v) > kMaxBP) return false;
    fig.llx = Maths::LRound(b[0]), fig.lly = Maths::LRound(b[1]), fig.urx = Maths::LRound(b[2]), fig.ury = Maths::LRound(b[3]);
    return true;
  };
  while (read++ < kBoxSearch && (ch = std::fgetc(f)) != EOF) {
    if (ch == '\r' || ch == '\n') {
      if (check()) return true;
      line.clear();
    } else if (line.size() < 256) {
      line += static_cast<char>(ch);
    }
  }
  return check();
}

bool hasextension(const std::string& name, std::initializer_list<const char*> exts) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  for (const char* e : exts)
    if (nocase(name.substr(dot + 1), e)) return true;
  return false;
}

bool postscriptfile(std::FILE* f, const std::string& name) {
  if (hasextension(name, {"eps", "epsf", "ps"})) return true;
  char head[4] = {};
  bool magic = std::fread(head, 1, 4, f) == 4 && std::string(head, 4) == "%!PS";
  std::rewind(f);
  return magic;
}

// The progress line shows each picture as <name>.
void showfilename(State& s, const std::string& name) {
  if (s.quiet) return;
  if (TermIO::CharsOnLine() + static_cast<int>(name.size()) > kTerminalWidth) TermIO::WriteLn();
  TermIO::WriteString("<" + PSOutput::dsctext(name) + ">");
}

void text(State& s, const std::string& t) {
  for (char ch : t) PSOutput::PutPS(s, ch);
  s.linepos = 0;
}

// Everything a file holds, up to `limit` bytes; false when it cannot be
// read.
bool readall(std::FILE* f, std::vector<uint8_t>& data, size_t limit) {
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() < limit) data.insert(data.end(), buf, buf + got);
  return !std::ferror(f);
}

// A picture trimmed to its ink, made at hres by vres pixels an inch: its
// size, resolutions and scales, then its rows in hexadecimal (a set bit
// white), placed by @bitmap with its lower left corner at the position.
void bitmap(State& s, Scan& sc, const std::string& name, const Bitmaps::Picture& pic, double hres, double vres) {
  Figure fig;
  fig.urx = Maths::LRound(pic.width * 72 / hres);
  fig.ury = Maths::LRound(pic.height * 72 / vres);
  scalekeys(sc, fig);
  if (!sc.ok || pic.width == 0) return;
  showfilename(s, name);
  text(s, format("%d %d %ld %ld %.6f %.6f @bitmap\n", pic.width, pic.height, Maths::LRound(hres), Maths::LRound(vres),
                 fig.hscale, fig.vscale));
  for (int32_t y = 0; y < pic.height; ++y) {
    PSCommands::mhexout(s, &pic.rows[static_cast<size_t>(y) * pic.rowbytes()], static_cast<int64_t>(pic.rowbytes()));
    PSCommands::newline(s);
  }
}

// A MacPaint page: 72 pixels an inch.
void macpaint(State& s, Scan& sc, DVIPS::File f, const std::string& name) {
  if (!hasextension(name, {"pntg", "mac"}))
    return sc.report("\\special file \"" + name + "\" is not of the expected type (PNTG)");
  std::vector<uint8_t> data;
  if (!readall(f.get(), data, kMaxMacPaint)) return sc.report("Could not read MacPaint file: " + name);
  Bitmaps::Picture pic;
  Bitmaps::ReadMacPaint(data, pic);
  bitmap(s, sc, name, pic, 72, 72);
}

// A PICT picture, drawn at the converter's resolution as the previewer
// draws it when printing; a damaged one gives its message and no output.
void pict(State& s, Scan& sc, DVIPS::File f, const std::string& name) {
  if (!hasextension(name, {"pict", "pct"}))
    return sc.report("\\special file \"" + name + "\" is not of the expected type (PICT)");
  std::vector<uint8_t> data;
  if (!readall(f.get(), data, kMaxPICT)) return sc.report("Could not read PICT file: " + name);
  if (data.size() >= kMaxPICT) return sc.report("Bad PICT file: " + name + " (too large)");
  Special::SpecialRecord rec;
  rec.filename = name;
  // Made for printing: the picture maker's messages go to the terminal.
  Pictures::MakePICTImage(rec, data, {s.actualdpi, s.vactualdpi, Special::Purpose::kPrinting}, 1);
  // A picture without ink (or one that could not be read and has been
  // reported) stays empty: its keys are still checked, nothing is drawn.
  Bitmaps::Picture pic;
  if (rec.bitmap.bits && !rec.bitmap.bits->empty()) {
    const Platform::Image& img = *rec.bitmap.bits;
    pic.width = img.width();
    pic.height = img.height();
    pic.rows.resize(pic.rowbytes() * static_cast<size_t>(pic.height));
    for (int32_t y = 0; y < pic.height; ++y) {
      const uint8_t* from = img.Row(y);
      uint8_t* to = &pic.rows[static_cast<size_t>(y) * pic.rowbytes()];
      // The image's set bits are black; the written rows have them white.
      for (size_t i = 0; i < pic.rowbytes(); ++i) to[i] = static_cast<uint8_t>(~from[i]);
    }
  }
  bitmap(s, sc, name, pic, rec.hres, rec.vres);
}

}  // namespace

void KxsetSpecial(State& s, const std::string& special) {
  Scan sc{s, special};
  char mark;
  std::string word = sc.token(kMaxWord, mark);
  Kind kind = kPSFile;
  std::string name = word;
  if (mark == '=') {
    kind = kNothing;
    for (const Keyword& k : kKeywords)
      if (nocase(word, k.word)) kind = k.kind;
    if (kind == kNothing) return sc.report("Unexpected \\special: " + word);
    name = sc.token(kMaxFileName, mark);
  }
  DVIPS::File f = Specials::findspecialfile(s, name);
  if (!f) return sc.report("Couldn't open \\special file: " + name);
  if (!sc.ok) return;
  PSCommands::newline(s);
  if (kind == kPSFile) {
    showfilename(s, name);
    // The PostScript after the name comes first, then the file.
    while (sc.pos < special.size() && special[sc.pos] == ' ') ++sc.pos;
    if (sc.pos < special.size()) text(s, special.substr(sc.pos) + "\n");
    IncludeFile::figcopyopened(s, std::move(f), name);
    PSCommands::newline(s);
    return;
  }
  if (kind == kMacPaint) return macpaint(s, sc, std::move(f), name);
  if (kind == kPICT) return pict(s, sc, std::move(f), name);
  if (!postscriptfile(f.get(), name))
    return sc.report("\\special file \"" + name + "\" is not of the expected type (EPSF or TEXT)");
  Figure fig;
  if (!boundingbox(f.get(), fig)) return sc.report("Couldn't read BoundingBox comment in \\special file: " + name);
  std::rewind(f.get());
  scalekeys(sc, fig);
  if (!sc.ok) return;
  showfilename(s, name);
  text(s, format("%.6f %.6f %d %d @bepsf\n", fig.hscale, fig.vscale, static_cast<int>(fig.llx), static_cast<int>(fig.lly)));
  IncludeFile::figcopyopened(s, std::move(f), name);
  PSCommands::newline(s);
}

}  // namespace PictureSpecials
