/*
 * Carries out em: specials, which draw straight lines and place one-bit pictures on the page.
 * emspecial outputs the position, then dispatches on the parsed command with the text from
 * words.argat. The State keeps what passes between specials: emx and emy, set by moveto and moved
 * on by lineto, and the numbered points in empoints, which must be stored before a line names
 * them. For pictures, emgraph has the file found, read, recognised by its contents and decoded
 * before its frame is written, and a failure sets figuresleftout.
 */
#include "postscript/EmSpecials.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "postscript/Bitmaps.h"
#include "postscript/PSCommands.h"
#include "postscript/PSOutput.h"
#include "postscript/Specials.h"
#include "support/TeXUnits.h"
#include "support/TermIO.h"

namespace EmSpecials {

using DVIPS::State;
using DVIPS::format;
using PSCommands::cmdout;
using PSCommands::numout;

namespace {

// A picture's name is kept short enough that an extension can still be
// added to it within a file name buffer.
constexpr size_t kMaxPictureName = 75;
// 64 MiB, checked while reading, so a larger file is given up before it is all in memory.
constexpr long kMaxPictureFile = 64L << 20;
constexpr int kTerminalWidth = 75;

// Tried in this order, after the name exactly as given.
const char* const kExtensions[] = {".pcx", ".msp", ".bmp"};

// The cast matters because isspace is undefined for negative values, which a plain char above 127
// may have.
bool white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void skipwhite(const char*& p) {
  while (white(*p)) ++p;
}

// A number followed by a unit of up to two letters, in pixels at `dpi`;
// -1 when it is missing or its unit is unknown. False when no number.
bool dimension(const char*& p, int32_t dpi, double& pixels) {
  double v = 0;
  if (!Specials::scanreal(p, v)) return false;
  skipwhite(p);
  std::string unit;
  while (unit.size() < 2 && *p && !white(*p) && *p != ',') unit += *p++;
  std::optional<TeXUnits::Unit> u = TeXUnits::Find(unit);
  // 36bp at 600 dpi is 36 * 600 / 72 = 300 pixels. An unknown unit still returns true, so callers
  // must check for a negative size as well.
  pixels = u ? v * dpi / TeXUnits::PerInch(*u) : -1;
  return true;
}

void debug(State& s, const std::string& text) {
  if (s.debug_flag & Specials::kDebugSpecials) TermIO::WriteString(text);
}

// The width set here stays in force for later lines, unlike the one given with a line command.
void linewidth(State& s, const char* p) {
  skipwhite(p);
  double w = -1;
  if (!dimension(p, s.actualdpi, w) || w < 0) return Specials::specerror(s, "Unknown em: special width");
  cmdout(s, format("%.1f", w).c_str());
  cmdout(s, "setlinewidth");
  debug(s, format("em special: Linewidth set to %.1f dots\n", w));
}

// One point number of a line: digits, then one of the letters h, v, p.
int16_t pointnumber(const char*& p) {
  skipwhite(p);
  // Narrowed to 16 bits just as the point command does, so a number too large for that still leads
  // to the same key in both places. The trailing letter is skipped and has no effect.
  int16_t n = static_cast<int16_t>(std::strtol(p, nullptr, 10));
  if (*p == '-' || *p == '+') ++p;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == 'h' || *p == 'v' || *p == 'p') ++p;
  return n;
}

void line(State& s, const char* p) {
  int16_t a = pointnumber(p);
  skipwhite(p);
  if (*p == ',') ++p;
  int16_t b = pointnumber(p);
  skipwhite(p);
  if (*p == ',') ++p;
  skipwhite(p);
  double width = -1;
  // The result can be ignored: on failure width is still -1, which means that no width was given.
  if (*p) dimension(p, s.actualdpi, width);
  debug(s, format("em special: Line from point %d to point %d\n", a, b));
  auto pa = s.empoints.find(a), pb = s.empoints.find(b);
  // Both points are checked before any output, and the iterators above are not used until then, as
  // either may be the map's end.
  for (int16_t n : {a, b})
    if (!s.empoints.count(n)) {
      // Without its points the line is dropped, even when the errors are
      // no longer counted.
      Specials::specerror(s, format("!em: point %d not defined", n));
      return;
    }
  cmdout(s, "np");
  // The old width is left on the PostScript operand stack below the coordinates, and the closing
  // setlinewidth takes it back after the stroke.
  if (width >= 0) {
    cmdout(s, "currentlinewidth");
    cmdout(s, format("%.1f", width).c_str());
    cmdout(s, "setlinewidth");
    debug(s, format("em special: Linewidth temporarily set to %.1f dots\n", width));
  }
  numout(s, pa->second.x);
  numout(s, pa->second.y);
  cmdout(s, "a");
  numout(s, pb->second.x);
  numout(s, pb->second.y);
  cmdout(s, "li");
  cmdout(s, "st");
  if (width >= 0) cmdout(s, "setlinewidth");
  PSOutput::psflush(s);
}

void graph(State& s, const char* p) {
  skipwhite(p);
  std::string name;
  while (*p && !white(*p) && *p != ',') name += *p++;
  if (name.empty()) {
    TermIO::WriteString("em:graph: no file given\n");
    return;
  }
  double size[2] = {-1, -1};
  // Widths are measured at the horizontal resolution and heights at the vertical one, which may
  // differ.
  int32_t dpi[2] = {s.actualdpi, s.vactualdpi};
  // The first size that is absent or unreadable ends the loop, leaving the rest at -1. Spaces and
  // commas in a row count as one separator, so a height cannot be given without a width.
  for (int i = 0; i < 2; ++i) {
    while (white(*p) || *p == ',') ++p;
    if (!*p || !dimension(p, dpi[i], size[i])) break;
  }
  emgraph(s, name, size[0], size[1]);
}

// The whole of a picture file, or false when it is larger than a picture
// is taken.
bool readpicture(std::FILE* f, std::vector<uint8_t>& data) {
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (data.size() + got > static_cast<size_t>(kMaxPictureFile)) return false;
    data.insert(data.end(), buf, buf + got);
  }
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  return std::ferror(f) == 0;
}

void notfound(State& s, const std::string& name) {
  DVIPS::error(s, format("em:graph: %s: File not found", PSOutput::dsctext(name).c_str()).c_str());
}

// The picture in its special frame: scaled to its size in big points,
// drawn as an image of one bit a pixel hanging below the position.
void frame(State& s, const std::string& name, const Bitmaps::Picture& pic, double width, double height) {
  if (!s.quiet) {
    if (TermIO::CharsOnLine() + static_cast<int>(name.size()) > kTerminalWidth) TermIO::WriteLn();
    TermIO::WriteString("<" + PSOutput::dsctext(name));
  }
  PSCommands::hvpos(s);
  PSCommands::nlcmdout(s, "@beginspecial @setspecial");
  if (!s.disablecomments) {
    cmdout(s, ("%%BeginDocument: em:graph " + PSOutput::dsctext(name)).c_str());
    PSCommands::newline(s);
  }
  // A size that is not positive falls back to the picture's own pixels, one per device pixel: 600
  // pixels at 600 dpi make 72 big points.
  double w = (width > 0 ? width : pic.width) * 72 / s.actualdpi;
  double h = (height > 0 ? height : pic.height) * 72 / s.vactualdpi;
  debug(s, format("\nem:graph: %s width  %d pixels scaled to %.1f pixels\n", name.c_str(), pic.width,
                  width > 0 ? width : pic.width));
  debug(s, format("em:graph: %s height %d pixels scaled to %.1f pixels\n", name.c_str(), pic.height,
                  height > 0 ? height : pic.height));
  PSCommands::floatout(s, w);
  PSCommands::floatout(s, h);
  cmdout(s, "scale");
  cmdout(s, "/picstr");
  // The string is exactly one row long, so each readhexstring call of the image operator takes one
  // row of the hex data.
  numout(s, static_cast<int32_t>(pic.rowbytes()));
  cmdout(s, "string def");
  numout(s, pic.width);
  numout(s, pic.height);
  numout(s, 1);
  cmdout(s, "[");
  numout(s, pic.width);
  cmdout(s, "0 0");
  // The negative height makes row 0 lie at the top edge, y = 0, and the last row end at y = -1 of
  // the scaled unit square.
  numout(s, -pic.height);
  cmdout(s, "0 0 ]");
  PSCommands::nlcmdout(s, "{currentfile picstr readhexstring pop} image");
  for (int32_t y = 0; y < pic.height; ++y) {
    PSCommands::newline(s);
    PSCommands::mhexout(s, &pic.rows[static_cast<size_t>(y) * pic.rowbytes()], static_cast<int64_t>(pic.rowbytes()));
  }
  PSCommands::newline(s);
  if (!s.disablecomments) {
    cmdout(s, "%%EndDocument");
    PSCommands::newline(s);
  }
  PSCommands::nlcmdout(s, "@endspecial");
  if (!s.quiet) TermIO::WriteString(">");
}

// The picture of an em:graph special in its frame; false when it could not
// be drawn (the reason said).
bool drawgraph(State& s, const std::string& name, double width, double height) {
  if (name.size() > kMaxPictureName) {
    DVIPS::error(s, format("em:graph: picture name %.75s... is too long", PSOutput::dsctext(name).c_str()).c_str());
    return false;
  }
  if (!Specials::allowedname(s, name)) return false;
  DVIPS::File f = Specials::findspecialfile(s, name);
  for (const char* ext : kExtensions)
    if (!f) f = Specials::findspecialfile(s, name + ext);
  if (!f) {
    notfound(s, name);
    return false;
  }
  std::vector<uint8_t> data;
  if (!readpicture(f.get(), data)) {
    DVIPS::error(s, format("em:graph: %s: picture file too large or unreadable", PSOutput::dsctext(name).c_str()).c_str());
    return false;
  }
  // The bytes are all in data by now, so the file need not stay open while they are decoded.
  f.reset();
  Bitmaps::Picture pic;
  Bitmaps::Failure why;
  std::string notes;
  bool ok = false;
  switch (Bitmaps::Recognise(data)) {
    case Bitmaps::Format::kPCX: ok = Bitmaps::ReadPCX(data, pic, why); break;
    case Bitmaps::Format::kMSP: ok = Bitmaps::ReadMSP(data, pic, why); break;
    case Bitmaps::Format::kBMP: ok = Bitmaps::ReadBMP(data, pic, why, notes); break;
    // A file of no known format is reported with the same message as one that is missing.
    case Bitmaps::Format::kUnknown: notfound(s, name); return false;
  }
  if (!notes.empty()) TermIO::WriteString(notes);
  if (!ok) {
    if (why.counted)
      Specials::specerror(s, why.message);
    else
      TermIO::WriteString(why.message + "\n");
    return false;
  }
  // Reached only with a fully decoded picture, so a bad file does not leave a half-written frame
  // in the output.
  frame(s, name, pic, width, height);
  return true;
}

}  // namespace

// Forgets the numbered points only; the moveto position is kept.
void emclear(State& s) { s.empoints.clear(); }

void emgraph(State& s, const std::string& name, double width, double height) {
  // A picture left out of the page fails the run at its end.
  if (!drawgraph(s, name, width, height)) s.figuresleftout = true;
}

void emspecial(State& s, const std::string& text, const Special::Parsed& words) {
  PSCommands::hvpos(s);
  const char* p = text.c_str() + words.argat;
  switch (words.em) {
    case Special::EmCommand::kLinewidth: return linewidth(s, p);
    case Special::EmCommand::kMoveto:
      // Only records the position; the line is drawn by the lineto that follows.
      s.emx = s.hh;
      s.emy = s.vv;
      return debug(s, format("em special: moveto %d,%d\n", s.emx, s.emy));
    case Special::EmCommand::kLineto:
      cmdout(s, "np");
      numout(s, s.emx);
      numout(s, s.emy);
      cmdout(s, "a");
      numout(s, s.hh);
      numout(s, s.vv);
      cmdout(s, "li");
      cmdout(s, "st");
      // The end becomes the next start, so one moveto and several linetos draw a connected path,
      // each piece stroked on its own.
      s.emx = s.hh;
      s.emy = s.vv;
      debug(s, format("em special: lineto %d,%d\n", s.emx, s.emy));
      return PSOutput::psflush(s);
    case Special::EmCommand::kPoint: {
      skipwhite(p);
      int16_t n = static_cast<int16_t>(std::strtol(p, nullptr, 10));
      // Storing a number again replaces the earlier point.
      s.empoints[n] = {s.hh, s.vv};
      return debug(s, format("em special: Point %d is %d,%d\n", n, s.hh, s.vv));
    }
    case Special::EmCommand::kLine: return line(s, p);
    case Special::EmCommand::kMessage: return TermIO::WriteString(format("em message: %s\n", p));
    case Special::EmCommand::kGraph: return graph(s, p);
    case Special::EmCommand::kUnknown: break;
  }
  Specials::specerror(s, format("Unknown em: command (%s) in \\special will be ignored", PSOutput::dsctext(text).c_str()));
}

}  // namespace EmSpecials
