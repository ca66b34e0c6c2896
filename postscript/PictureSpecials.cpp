#include "postscript/PictureSpecials.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/Maths.h"
#include "postscript/Bitmaps.h"
#include "postscript/IncludeFile.h"
#include "postscript/PSCommands.h"
#include "postscript/PSOutput.h"
#include "postscript/Specials.h"
#include "support/Pictures.h"
#include "support/Special.h"
#include "support/SpecialSyntax.h"
#include "support/TermIO.h"

namespace PictureSpecials {

namespace Maths = Platform::Maths;

using DVIPS::State;
using DVIPS::format;

namespace {

constexpr int kTerminalWidth = 75;
constexpr size_t kMaxMacPaint = 1u << 20;  // a page packs into far less
constexpr size_t kMaxPICT = 1u << 26;       // bytes of a PICT file read

using Special::Picture;

// One picture special being written: its text, what the text says, and
// whether it is still to be drawn.
struct Scan {
  State& s;
  const std::string& text;
  const Special::Parsed& words;
  bool ok = true;  // false once the special is refused

  // Reports a problem as the picture specials do: "*** ERROR ***" and the
  // message on the terminal.
  void say(const std::string& msg) {
    Special::PError();
    TermIO::WriteString(PSOutput::dsctext(msg));
    TermIO::WriteLn();
  }
  // The same for a picture left out of the page, which the run's end
  // reports again and its result tells.
  void report(const std::string& msg) {
    s.figuresleftout = true;
    say(msg);
  }
  void refuse(const std::string& msg) {
    ok = false;
    report(msg);
  }
  void truncation(const Special::Token& t) {
    if (t.truncated) refuse("Truncated \\special string: " + t.text);
  }
};

// A figure's box and the scales its keys set.
struct Figure {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  double hscale = 1, vscale = 1;
};

// SCALE, HSCALE, VSCALE, WD, HT and their other names, as pairs of a key
// and a value up to the end of the special.
void scalekeys(Scan& sc, Figure& fig) {
  Special::Scales scales;
  const double width = fig.urx - fig.llx, height = fig.ury - fig.lly;
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(sc.text.data()), sc.text.size());
  for (const Special::KeyValue& kv : Special::ReadKeys(bytes, sc.words.rest)) {
    sc.truncation(kv.key);
    sc.truncation(kv.value);
    Special::KeyResult r = Special::ApplyScaleKey(kv, width, height, scales);
    if (r != Special::KeyResult::kApplied) sc.refuse(Special::KeyMessage(r, kv));
  }
  fig.hscale = scales.hscale;
  fig.vscale = scales.vscale;
}

// The figure's box: the first "%%BoundingBox:" comment (of a PDF file,
// its page), read as the View window reads it, so that both take the
// same files.
bool boundingbox(std::FILE* f, Figure& fig) {
  int16_t llx = 0, lly = 0, urx = 0, ury = 0;
  if (!Pictures::ReadBoundingBox(f, llx, lly, urx, ury, {Special::Purpose::kPrinting, false})) return false;
  fig.llx = llx, fig.lly = lly, fig.urx = urx, fig.ury = ury;
  return true;
}

// An EPSF special takes a PostScript file, or a PDF file (as the View
// window does), which is copied as PostScript made by Ghostscript.
bool figurefile(std::FILE* f, const std::string& name) {
  if (Special::ExtensionFits(Picture::kEPSF, name)) return true;
  uint8_t head[5] = {};
  size_t got = std::fread(head, 1, sizeof head, f);
  std::rewind(f);
  return Special::HasPostScriptMagic({head, got}) || Special::HasPDFMagic({head, got});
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
// black, the leftmost pixel the highest bit, the bits after the last
// column clear), placed by @bitmap with its lower left corner at the
// position.
void bitmap(State& s, Scan& sc, const std::string& name, const Bitmaps::Picture& pic, double hres, double vres) {
  Figure fig;
  fig.urx = Maths::LRound(pic.width * 72 / hres);
  fig.ury = Maths::LRound(pic.height * 72 / vres);
  scalekeys(sc, fig);
  if (!sc.ok || pic.width == 0) return;
  showfilename(s, name);
  text(s, format("%d %d %ld %ld %.6f %.6f @bitmap\n", pic.width, pic.height, Maths::LRound(hres), Maths::LRound(vres),
                 fig.hscale, fig.vscale));
  // The picture's rows have their black pixels clear.
  const size_t n = pic.rowbytes();
  const uint8_t lastbits = static_cast<uint8_t>(0xFF << ((8 - pic.width % 8) % 8));
  std::vector<uint8_t> row(n);
  for (int32_t y = 0; y < pic.height; ++y) {
    const uint8_t* from = &pic.rows[static_cast<size_t>(y) * n];
    for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(~from[i]);
    row[n - 1] &= lastbits;
    PSCommands::mhexout(s, row.data(), static_cast<int64_t>(n));
    PSCommands::newline(s);
  }
}

// A MacPaint page: 72 pixels an inch.
void macpaint(State& s, Scan& sc, DVIPS::File f, const std::string& name) {
  if (!Special::ExtensionFits(Picture::kMacPaint, name))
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
  if (!Special::ExtensionFits(Picture::kPICT, name))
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

void KxsetSpecial(State& s, const std::string& special, const Special::Parsed& words) {
  Scan sc{s, special, words};
  sc.truncation(words.word);
  // The converter's own psfile specials never come here as pictures.
  if (words.keyword && (words.form != Special::Form::kPicture || words.psfile))
    return sc.say("Unexpected \\special: " + words.word.text);
  if (words.keyword) sc.truncation(words.file);
  const Picture kind = words.keyword ? words.picture : Picture::kPostScript;
  const std::string& name = words.keyword ? words.file.text : words.word.text;
  DVIPS::File f = Specials::findspecialfile(s, name);
  if (!f) return sc.report("Couldn't open \\special file: " + name);
  if (!sc.ok) return;
  PSCommands::newline(s);
  // (Copying a file shows its name on the progress line.)
  if (kind == Picture::kPostScript) {
    // The PostScript after the name comes first, then the file.
    size_t rest = words.rest;
    while (rest < special.size() && special[rest] == ' ') ++rest;
    if (rest < special.size()) text(s, special.substr(rest) + "\n");
    IncludeFile::figcopyopened(s, std::move(f), name);
    PSCommands::newline(s);
    return;
  }
  if (kind == Picture::kMacPaint) return macpaint(s, sc, std::move(f), name);
  if (kind == Picture::kPICT) return pict(s, sc, std::move(f), name);
  if (!figurefile(f.get(), name))
    return sc.report("\\special file \"" + name + "\" is not of the expected type (EPSF or TEXT)");
  Figure fig;
  if (!boundingbox(f.get(), fig)) return sc.report("Couldn't read BoundingBox comment in \\special file: " + name);
  std::rewind(f.get());
  scalekeys(sc, fig);
  if (!sc.ok) return;
  text(s, format("%.6f %.6f %d %d @bepsf\n", fig.hscale, fig.vscale, static_cast<int>(fig.llx), static_cast<int>(fig.lly)));
  IncludeFile::figcopyopened(s, std::move(f), name);
  PSCommands::newline(s);
}

}  // namespace PictureSpecials
