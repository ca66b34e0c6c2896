#include "postscript/Specials.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/Maths.h"
#include "postscript/ColorStack.h"
#include "postscript/DVIInput.h"
#include "postscript/EmSpecials.h"
#include "postscript/Hypertext.h"
#include "postscript/FontFiles.h"
#include "postscript/IncludeFile.h"
#include "postscript/IncludedFonts.h"
#include "postscript/PSCommands.h"
#include "postscript/PSConfig.h"
#include "postscript/PSOutput.h"
#include "postscript/PictureSpecials.h"
#include "postscript/Tpic.h"
#include "support/DocumentFiles.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/SpecialSyntax.h"
#include "support/TermIO.h"

namespace Specials {

namespace Maths = Platform::Maths;

using DVIPS::State;
using DVIPS::format;
using PSCommands::cmdout;

namespace {

using Special::Converter;
using Special::FigureKey;
using Special::kClipKey;
using Special::kFigureKeyNames;
using Special::kFigureKeys;
using Special::kLastFileKey;

// Outside converters the file keywords would name; none is ever run.
const char* const kTasks[kLastFileKey + 1] = {nullptr, "iff2ps", "tek2ps"};

// Literal PostScript lines are broken at a blank after this many columns.
constexpr int kBreakColumn = 65;

bool blank(char c) { return Special::ConverterBlank(static_cast<uint8_t>(c)); }

// Reads a special's bytes: the text up to a zero byte, without leading
// and trailing blanks.
std::string readspecial(Text text) {
  std::string t(text.begin(), text.end());
  if (size_t z = t.find('\0'); z != std::string::npos) t.resize(z);
  while (!t.empty() && blank(t.back())) t.pop_back();
  size_t from = 0;
  while (from < t.size() && blank(t[from])) ++from;
  return t.substr(from);
}

// The text of a special from its character `from` on ("" past its end).
std::string from(const std::string& t, size_t i) { return i < t.size() ? t.substr(i) : std::string(); }

// The argument of a special as the parser delimits it.
std::string argument(const std::string& t, const Special::Parsed& w) { return t.substr(w.argat, w.argend - w.argat); }

// A special this converter does not act on: said once for each keyword,
// whatever its letter case.
void unknownspecial(State& s, const std::string& key) {
  std::string folded = key;
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  if (!s.unknownspecials.insert(folded).second) return;
  DVIPS::error(s, format("Warning: \\special %s is not understood; ignored", PSOutput::dsctext(key).c_str()).c_str());
}

void put(State& s, char ch) {
  if (ch == '\r') ch = '\n';
  PSOutput::PutPS(s, ch);
  s.linepos = ch == '\n' ? 0 : static_cast<int16_t>(s.linepos + 1);
}

// Writes literal PostScript on lines of its own, breaking long lines at a
// blank outside a string.
void breaklines(State& s, const std::string& t) {
  if (s.instring > 0) PSCommands::flushstring(s);
  put(s, '\n');
  int count = 0;
  bool instring = false;
  char prev = 0;
  for (char ch : t) {
    if (count > kBreakColumn && blank(ch) && !instring) {
      put(s, '\n');
      count = 0;
    } else {
      if (ch == '(' && prev != '\\') instring = true;
      else if (ch == ')' && prev != '\\') instring = false;
      put(s, ch);
      count = ch == '\n' || ch == '\r' ? 0 : count + 1;
    }
    prev = ch;
  }
  put(s, '\n');
  s.lastspecial = true;
}

// A relative name that does not climb out of the folder it is looked for in.
bool insidefolders(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '~') return false;
  for (size_t pos = 0; pos <= name.size();) {
    size_t end = name.find('/', pos);
    if (end == std::string::npos) end = name.size();
    if (name.compare(pos, end - pos, "..") == 0) return false;
    pos = end + 1;
  }
  return true;
}

// Copies a figure into the page. A name beginning with a backquote once
// named a command; no command is ever run: the name after the backquote
// is a file of the header folders, and the run ends when there is none,
// as for a header.
void includefigure(State& s, const std::string& name) {
  if (!name.empty() && name[0] == '`') {
    const std::string file = name.substr(1);
    if (!allowedname(s, file)) {
      s.figuresleftout = true;
      return;
    }
    DVIPS::File f = checkedsearch(s, FontFiles::elements(s.headerpath), file);
    if (!f) DVIPS::error(s, format("! Couldn't find header file %s", PSOutput::dsctext(file).c_str()).c_str());
    IncludeFile::figcopyopened(s, std::move(f), file);
    return;
  }
  // A figure not found or refused is left out, and the run says so at its end.
  if (!allowedname(s, name)) {
    s.figuresleftout = true;
    return;
  }
  DVIPS::File f = findspecialfile(s, name);
  if (!f) {
    s.figuresleftout = true;
    DVIPS::error(s, format("Couldn't find figure file %s; continuing", PSOutput::dsctext(name).c_str()).c_str());
    return;
  }
  IncludeFile::figcopyopened(s, std::move(f), name);
}

// ps: specials: literal PostScript, at the current position or (with a
// second colon) as it stands.
void literal(State& s, const std::string& t, const Special::Parsed& w) {
  PSOutput::psflush(s);
  switch (w.literal) {
    case Special::Literal::kBegin:
      PSCommands::hvpos(s);
      breaklines(s, from(t, w.argat));
      break;
    case Special::Literal::kEnd:
    case Special::Literal::kRaw: breaklines(s, from(t, w.argat)); break;
    case Special::Literal::kPlotfile:
      PSCommands::hvpos(s);
      includefigure(s, argument(t, w));
      break;
    case Special::Literal::kPlain:
      PSCommands::hvpos(s);
      breaklines(s, from(t, w.argat));
      PSOutput::psflush(s);
      PSCommands::hvpos(s);
      break;
  }
}

// The next key of a figure special, a value that is no number reported.
std::span<const uint8_t> bytes(const std::string& t) { return {reinterpret_cast<const uint8_t*>(t.data()), t.size()}; }

bool nextkey(State& s, const std::string& t, size_t& pos, FigureKey& kv) {
  if (!Special::ReadFigureKey(bytes(t), pos, kv)) return false;
  if (kv.badnumber)
    specerror(s, format("Non-numeric value (%s) given for keyword %s", PSOutput::dsctext(kv.value).c_str(),
                        PSOutput::dsctext(kv.key).c_str()));
  return true;
}

// A number of a figure key: a whole number when it is one to within a
// thousandth, else with six decimals.
void keyvalue(State& s, double v) {
  double r = Maths::Round(v);
  if (std::fabs(r - v) < 0.001 && std::fabs(r) < 2e9)
    PSCommands::numout(s, static_cast<int32_t>(r));
  else
    cmdout(s, format("%f", v).c_str());
}

// An ifffile or tekfile figure: found along the picture folders, the
// command that would convert it is named, and the figure stays blank.
void fil2ps(State& s, const char* task, const std::string& name) {
  s.figuresleftout = true;
  DVIPS::File f = checkedsearch(s, FontFiles::elements(s.pictpath), name);
  if (!f) {
    TermIO::WriteString(format(" couldn't open %s\n", PSOutput::dsctext(name).c_str()));
    return;
  }
  const std::string path = PSOutput::dsctext(s.realnameoffile);
  if (!s.quiet) TermIO::WriteString(" [" + path);
  std::string command = format("%s -f %s", task, path.c_str());
  if (!s.oname.empty() && s.oname[0] != '-') {
    PSOutput::PutPS(s, '\n');
    s.linepos = 0;
    command += " " + PSOutput::dsctext(s.oname);
  }
  TermIO::WriteString(format("\n! not supported: %s\n", command.c_str()));
  if (!s.quiet) TermIO::WriteString("]");
}

// PSfile=name hsize=.. and the other keys: the figure placed, scaled and
// clipped by the special prolog's operators.
void keywordspecial(State& s, const std::string& t) {
  std::string psfile;
  int task = 0;
  size_t pos = 0;
  FigureKey kv;
  PSCommands::hvpos(s);
  cmdout(s, "@beginspecial");
  while (nextkey(s, t, pos, kv)) {
    if (kv.index < 0) {
      unknownspecial(s, kv.key);
      cmdout(s, "@setspecial");
      cmdout(s, "@endspecial");
      return;
    }
    if (kv.index <= kLastFileKey) {
      if (!psfile.empty())
        specerror(s, format("More than one \\special %s given; %s ignored", "psfile", PSOutput::dsctext(kv.value).c_str()));
      else
        psfile = kv.value;
      task = kv.index;
      continue;
    }
    if (kv.index != kClipKey) keyvalue(s, kv.num);
    cmdout(s, ("@" + kv.key).c_str());
  }
  cmdout(s, "@setspecial");
  if (psfile.empty()) {
    specerror(s, "No \\special psfile was given; figure will be blank");
  } else if (kTasks[task]) {
    fil2ps(s, kTasks[task], psfile);
  } else {
    includefigure(s, psfile);
  }
  cmdout(s, "@endspecial");
}

void warningspecial(State& s, const std::string& t) {
  if (s.maxwarns > 0) {
    DVIPS::error(s, PSOutput::dsctext(t).c_str());
    if (--s.maxwarns == 0) DVIPS::error(s, ". . . rest of warnings suppressed");
  }
}

// What the special parser reads in a special's text.
Special::Parsed words(const std::string& t) {
  return Special::Read(bytes(t));
}

// The colour of a colour special: its text from the colour word on.
std::string colourtext(const std::string& t, const Special::Parsed& w) {
  return w.colourat < t.size() ? t.substr(w.colourat) : std::string();
}

// color push <spec>, color pop, color <spec>: the colour stack, written
// at once on output.
void colorspecial(State& s, const std::string& t, const Special::Parsed& w, bool output) {
  switch (w.op) {
    case Special::ColourOp::kPush: return ColorStack::pushcolor(s, colourtext(t, w), output);
    case Special::ColourOp::kPop: return ColorStack::popcolor(s, output);
    case Special::ColourOp::kSet: return ColorStack::resetcolorstack(s, colourtext(t, w), output);
  }
}

// Picture specials of the typesetting application: handed over inside a
// special frame, with the figure set-up unless the picture is a bitmap.
void picture(State& s, const std::string& t, const Special::Parsed& w, bool setup) {
  PSCommands::hvpos(s);
  cmdout(s, "@beginspecial");
  if (setup) cmdout(s, "@setspecial");
  PSCommands::newline(s);
  PictureSpecials::KxsetSpecial(s, t, w);
  cmdout(s, "@endspecial");
}

// A special that is not a figure keyword special yet is a picture: a
// picture keyword in capitals (EPSF=, RAWPS=) or the name of a PostScript
// file that can be found.
bool picturespecial(State& s, const std::string& word) {
  if (Special::PictureKeyword(word) != Special::Picture::kNone) return true;
  return !word.empty() && insidefolders(word) && findspecialfile(s, word) != nullptr;
}

// A special whose first word, not followed by "=", reads as a file name
// (it has an extension or a folder, and no colon): a PostScript file
// special, which says so when the file cannot be opened.
bool namesfile(const std::string& t, const std::string& word) {
  if (word.empty() || (t.size() > word.size() && t[word.size()] == '=')) return false;
  return word.find(':') == std::string::npos && word.find_first_of("./") != std::string::npos;
}

// Tpic's commands with their arguments.
void tpic(State& s, const std::string& t, const Special::Parsed& w) {
  using Special::TpicCommand;
  const std::string args = from(t, w.argat);
  switch (w.tpic) {
    case TpicCommand::kPn: return Tpic::setPenSize(s, args);
    case TpicCommand::kPa: return Tpic::addPath(s, args);
    case TpicCommand::kFp: return Tpic::flushPath(s, false);
    case TpicCommand::kIp: return Tpic::flushPath(s, true);
    case TpicCommand::kDa: return Tpic::flushDashed(s, args, false);
    case TpicCommand::kDt: return Tpic::flushDashed(s, args, true);
    case TpicCommand::kSp: return Tpic::flushSpline(s, args);
    case TpicCommand::kAr: return Tpic::arc(s, args, false);
    case TpicCommand::kIa: return Tpic::arc(s, args, true);
    case TpicCommand::kSh: return Tpic::shadeLast(s, args);
    case TpicCommand::kWh: return Tpic::whitenLast(s);
    case TpicCommand::kBk: return Tpic::blackenLast(s);
    case TpicCommand::kTx: return Tpic::SetShade(s, args);
  }
}

// The specials known by their first word; false for a keyword special.
bool dispatch(State& s, const std::string& t, const Special::Parsed& w) {
  switch (w.converter) {
    case Converter::kNothing:
    case Converter::kProlog:
    case Converter::kDvipsWord:
    case Converter::kBackground:
    case Converter::kSource:
    case Converter::kXtex: return true;
    case Converter::kQuoted:
      PSCommands::hvpos(s);
      cmdout(s, "@beginspecial");
      cmdout(s, "@setspecial");
      breaklines(s, from(t, w.argat));
      cmdout(s, "@endspecial");
      return true;
    case Converter::kBitmap: return picture(s, t, w, false), true;
    case Converter::kFramed: return picture(s, t, w, true), true;
    case Converter::kLiteral: return literal(s, t, w), true;
    case Converter::kTpic: return tpic(s, t, w), true;
    case Converter::kColor: return colorspecial(s, t, w, true), true;
    case Converter::kEmTeX: return EmSpecials::emspecial(s, t, w), true;
    case Converter::kHtml:
      if (s.HPS_FLAG) Hypertext::htmlspecial(s, t);
      return true;
    case Converter::kWarning: return warningspecial(s, t), true;
    case Converter::kKeys: return false;
  }
  return false;
}

}  // namespace

void refusename(State& s, const std::string& name) {
  DVIPS::error(s, format("Warning: file %s named by a \\special refused; only the document's and the configured folders are searched",
                         PSOutput::dsctext(name).c_str()).c_str());
}

std::string documentfolder(const State& s) {
  std::string folder = s.iname ? s.iname : "";
  size_t slash = folder.rfind('/');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

std::vector<std::string> documentroots(const State& s) {
  std::vector<std::string> folders{documentfolder(s)};
  for (const std::string* path : {&s.figpath, &s.headerpath})
    for (const std::string& el : FontFiles::elements(*path))
      if (!el.empty()) folders.push_back(el);
  return DocumentFiles::Roots(folders, KxExtras::currVol, KxExtras::currDir);
}

DVIPS::File checkedsearch(State& s, const std::vector<std::string>& folders, const std::string& name, bool quiet) {
  if (!(quiet ? insidefolders(name) : allowedname(s, name))) return nullptr;
  const std::vector<std::string> roots = documentroots(s);
  bool refused = false;
  for (const std::string& el : folders) {
    bool outside = false;
    std::string real = DocumentFiles::Resolve(el + name, KxExtras::currVol, KxExtras::currDir, roots, outside);
    refused = refused || outside;
    if (real.empty()) continue;
    bool notregular = false;
    if (DVIPS::File f{FileIO::OpenRegular(real, &notregular)}) {
      s.realnameoffile = el + name;
      return f;
    }
    if (notregular) {
      if (!quiet)
        DVIPS::error(s, format("Warning: file %s named by a \\special is not a regular file; it is not read",
                               PSOutput::dsctext(el + name).c_str()).c_str());
      return nullptr;
    }
  }
  if (refused && !quiet) refusename(s, name);
  return nullptr;
}

DVIPS::File findspecialfile(State& s, const std::string& name, bool quiet) {
  // The figure folders, the header folders, then the document's folder.
  std::vector<std::string> folders;
  for (const std::string* path : {&s.figpath, &s.headerpath})
    for (const std::string& el : FontFiles::elements(*path))
      if (!el.empty()) folders.push_back(el);
  folders.push_back(documentfolder(s));
  return checkedsearch(s, folders, name, quiet);
}

void specerror(State& s, const std::string& msg) {
  if (s.specialerrors > 0) {
    DVIPS::error(s, msg.c_str());
    if (--s.specialerrors == 0) DVIPS::error(s, "more errors in special, being ignored . . .");
  }
}

bool scanlong(const char*& p, long& v) {
  char* end = nullptr;
  v = std::strtol(p, &end, 10);
  if (end == p) return false;
  p = end;
  return true;
}

bool scanreal(const char*& p, double& v) {
  while (*p == ' ' || *p == '\t') ++p;
  // Only decimal notation: no hexadecimal, infinities or NaN.
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  if (!((*q >= '0' && *q <= '9') || (*q == '.' && q[1] >= '0' && q[1] <= '9'))) return false;
  char* end = nullptr;
  v = std::strtod(p, &end);
  if (end == p || !std::isfinite(v)) return false;
  p = end;
  return true;
}

bool allowedname(State& s, const std::string& name) {
  bool refused = !insidefolders(name);
  if (refused) refusename(s, name);
  return !refused;
}

void predospecial(State& s, Text text, bool scanning) {
  long where = DVIInput::specialpos(s, text);
  std::string t = readspecial(text);
  if (s.pprescan || t.empty()) return;
  if (s.debug_flag & kDebugSpecials) TermIO::WriteString("Preprocessing special: " + t + "\n");
  const Special::Parsed w = words(t);
  switch (w.converter) {
    case Converter::kProlog:
      // A page may be scanned twice (when a section ends before it); its
      // prolog text is kept once.
      if (where < 0 || s.bangseen.insert(where).second) s.bangspecials.push_back(from(t, w.argat));
      s.usesspecial = true;
      return;
    case Converter::kDvipsWord:
      switch (w.dvips) {
        case Special::DvipsWord::kHeader:
          if (std::string name = argument(t, w); !name.empty() && allowedname(s, name))
            PSConfig::add_header(s, name, false, true);
          break;
        case Special::DvipsWord::kLandscape:
          if (s.hpapersize || s.vpapersize)
            DVIPS::error(s, "both landscape and papersize specified:  ignoring landscape");
          else
            s.landscape = 1;
          return;
        case Special::DvipsWord::kPapersize:
          if (s.hpapersize && s.vpapersize) {
            if (s.papersizeoption && !s.papersizedropped) {
              DVIPS::error(s, "papersize \\special ignored: the page size was given by -T");
              s.papersizedropped = true;
            }
            return;
          }
          if (s.landscape) {
            DVIPS::error(s, "both landscape and papersize specified:  ignoring landscape");
            s.landscape = 0;
          }
          DVIPS::handlepapersize(s, t.c_str() + w.argat, s.hpapersize, s.vpapersize);
          return;
      }
      break;
    case Converter::kBackground:
      s.usescolor = true;
      ColorStack::background(s, colourtext(t, w));
      return;
    case Converter::kColor:
      s.usescolor = true;
      colorspecial(s, t, w, false);
      break;
    case Converter::kXtex: return;
    default: break;
  }
  s.usesspecial = true;
  // The fonts a figure names in its comments are made ready with the page's.
  size_t pos = 0;
  FigureKey kv;
  if (scanning && w.psfileword && Special::ReadFigureKey(bytes(t), pos, kv) && kv.index == 0 &&
      insidefolders(kv.value))
    IncludedFonts::scanfontcomments(s, kv.value);
}

void dospecial(State& s, Text text) {
  if (s.HPS_FLAG) Hypertext::beforespecial(s);
  std::string t = readspecial(text);
  if (t.empty()) return;
  if (s.debug_flag & kDebugSpecials) TermIO::WriteString("Processing special: " + t + "\n");
  const Special::Parsed w = words(t);
  if (dispatch(s, t, w)) return;
  // The first key only tells the kind of special: the keyword special
  // reads it again, and reports what is wrong with it once.
  size_t pos = 0;
  FigureKey kv;
  if (Special::ReadFigureKey(bytes(t), pos, kv) && kv.index >= 0)
    keywordspecial(s, t);
  else if (picturespecial(s, kv.key) || namesfile(t, kv.key))
    picture(s, t, w, true);
  else
    unknownspecial(s, t.substr(0, w.wordend));
}

bool bbdospecial(State& s, Text text, double box[4]) {
  std::string t = readspecial(text);
  if (!words(t).boxedpsfile) return false;
  double value[kFigureKeys];
  bool seen[kFigureKeys] = {};
  size_t pos = 0;
  FigureKey kv;
  while (nextkey(s, t, pos, kv))
    if (kv.index >= 0 && kFigureKeyNames[kv.index].kind == Special::FigureKeyKind::kNumber) {
      value[kv.index] = kv.num;
      seen[kv.index] = true;
    }
  auto key = [&](const char* name, double otherwise) {
    const int i = Special::FigureKeyIndex(name);
    return seen[i] ? value[i] : otherwise;
  };
  double hsize = key("hsize", 0), vsize = key("vsize", 0);
  double x0 = key("hoffset", 0), y0 = key("voffset", 0);
  double sx = key("hscale", 100) / 100, sy = key("vscale", 100) / 100;
  const double none = -1e300;
  double llx = key("llx", none), lly = key("lly", none), urx = key("urx", none), ury = key("ury", none);
  if (llx != none && urx != none) hsize = urx - llx;
  if (lly != none && ury != none) vsize = ury - lly;
  double rwi = key("rwi", none), rhi = key("rhi", none);
  if (rwi != none && hsize != 0) {
    if (rhi != none && vsize != 0) {
      sx = rwi / (10 * hsize);
      sy = rhi / (10 * vsize);
    } else {
      sx = sy = rwi / (10 * hsize);
    }
  } else if (rhi != none && vsize != 0) {
    sx = sy = rhi / (10 * vsize);
  }
  box[0] = x0;
  box[1] = y0;
  box[2] = x0 + sx * hsize;
  box[3] = y0 + sy * vsize;
  return true;
}

void outbangspecials(State& s) {
  if (s.bangspecials.empty()) return;
  cmdout(s, "TeXDict");
  cmdout(s, "begin");
  cmdout(s, "@defspecial");
  for (const std::string& t : s.bangspecials) breaklines(s, t);
  cmdout(s, "@fedspecial");
  cmdout(s, "end");
}

}  // namespace Specials
