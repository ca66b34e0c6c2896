#include "postscript/PSOutput.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/SafeOutput.h"
#include "postscript/BoundingBox.h"
#include "postscript/Hypertext.h"
#include "postscript/PSCommands.h"
#include "postscript/PSConfig.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/TermIO.h"

namespace PSOutput {

using DVIPS::PaperSize;
using DVIPS::State;
using DVIPS::format;
using PSCommands::cmdout;
using PSCommands::newline;
using PSCommands::numout;

namespace {

constexpr int kMaxLine = 72;
// The ten counts and the back pointer between a page's bop and its first command.
constexpr long kPageCounts = 44;
constexpr int32_t kBigPointUnit = 6578176;  // 65,781.76 x 100
constexpr int32_t kBigPointRound = 65780;
constexpr Platform::OSType kTextType = Platform::FourCC("TEXT");

// Writes `text` through the sink and keeps `linepos` at the column after it.
void writetext(State& s, const std::string& text) {
  for (char ch : text) {
    PutPS(s, ch);
    if (ch == '\n')
      s.linepos = 0;
    else
      ++s.linepos;
  }
}

bool samename(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool within(int32_t a, int32_t b, int32_t c, int32_t d) {
  return std::abs(static_cast<int64_t>(a) - c) <= DVIPS::kPaperTolerance &&
         std::abs(static_cast<int64_t>(b) - d) <= DVIPS::kPaperTolerance;
}

// The option by which the caller asks for standard PostScript.
constexpr char kStdPSRoute[] = "-\xb9";

bool needsquotes(const std::string& arg) {
  for (char ch : arg) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c >= 128) return true;
  }
  return false;
}

// The "%DVIPSCommandLine:" comment, folded at 72 characters with "%+".
// The blanks of an output name, passed as byte 1, are shown as blanks.
void commandline(State& s) {
  int argc = s.gargc;
  // Standard PostScript leaves out its route option and what follows it
  // (the DVI file's name).
  if (s.usestdps && argc > 1) {
    int route = 1;
    while (route < argc && std::strcmp(s.gargv[route], kStdPSRoute) != 0) ++route;
    argc = route < argc ? route : argc - 2;
  }
  std::string line = "%DVIPSCommandLine:";
  int len = 18;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = s.gargv[i];
    // The "--" that ends the options only guards a name that begins with
    // "-": the line shows the options and the file as a user gives them.
    if (i > 0 && !optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::replace(arg.begin(), arg.end(), '\1', ' ');
    bool quoted = needsquotes(arg);
    int arglen = static_cast<int>(arg.size()) + (quoted ? 2 : 0);
    len += arglen + 1;
    if (len > kMaxLine) {
      line += "\n%+";
      len = arglen + 3;
    }
    line += ' ';
    if (quoted) line += '"';
    line += arg;
    if (quoted) line += '"';
  }
  writetext(s, line);
}

// The paper's setup lines, preceded by a line end.
void paperlines(State& s) {
  if (s.finpapsiz == nullptr || s.finpapsiz->specdat.empty()) return;
  newline(s);
  paperspec(s, s.finpapsiz->specdat, false);
}

// Remembers the first failed write and the system's reason for it.
void WriteFailed(State& s) {
  if (s.writeerror) return;
  s.writeerror = true;
  s.writeerrno = errno;
}

// The message of an output that could not be written whole: the file and
// the system's reason (a full disk, a size limit, a folder removed).
void ReportWriteFailure(State& s, const std::string& name, int reason) {
  DVIPS::error(s, format("! Problems with file writing on %s (%s).", name.c_str(), SafeOutput::Reason(reason)).c_str());
}

}  // namespace

void PutPS(State& s, char ch) {
  if (s.toprinter) {
    if (DVIPS::destinations.sendchar) DVIPS::destinations.sendchar(ch);
  } else if (s.topiccomm) {
    if (DVIPS::destinations.piccommchar) DVIPS::destinations.piccommchar(ch);
  } else if (s.bitfile) {
    // The stream is the run's own: its buffer is filled in line, unlocked.
    if (putc_unlocked(static_cast<unsigned char>(ch), s.bitfile.get()) == EOF) WriteFailed(s);
  }
}

void PutBytesPS(State& s, const char* p, size_t n) {
  if (s.toprinter || s.topiccomm || !s.bitfile) {
    for (size_t i = 0; i < n; ++i) PutPS(s, p[i]);
  } else {
    // Short strings: the stream's buffer filled in line, unlocked.
    FILE* f = s.bitfile.get();
    for (size_t i = 0; i < n; ++i)
      if (putc_unlocked(static_cast<unsigned char>(p[i]), f) == EOF) WriteFailed(s);
  }
}

void PutStringPS(State& s, const char* str) {
  for (; *str; ++str) PutPS(s, *str);
}

int32_t bigpoints(int32_t sp) {
  int32_t v = sp + kBigPointRound;
  return 100 * (v / kBigPointUnit) + (100 * (v % kBigPointUnit)) / kBigPointUnit;
}

void open_output(State& s) {
  if (s.oname.empty()) DVIPS::error(s, "! no output file");
  if (s.toprinter || s.topiccomm) return;
  // The DVI file is never written over.
  std::error_code same;
  if (std::filesystem::equivalent(s.oname, s.iname, same))
    DVIPS::error(s, format("! Output file <%s> is the DVI file itself.", s.oname.c_str()).c_str());
  // The file replaces an earlier one only when cleanprinter finishes it.
  s.bitfile.reset(SafeOutput::OpenPath(s.oname));
  if (!s.bitfile) {
    // The system's reason, as the other programs give it.
    const std::string why = "! couldn't open PostScript file " + SafeOutput::Failure(s.oname, errno);
    DVIPS::error(s, why.c_str());
  }
  s.writeerror = false;
  // Text of the configured PostScript creator, as the page tools' output
  // (a file system without user attributes keeps no type).
  const std::string temp = SafeOutput::TempPath(s.bitfile.get());
  if (!temp.empty()) FileIO::SetTypeCreator(temp, Config::pscreator, kTextType);
}

void initoutput(State& s) {
  s.linepos = 0;
  s.lastspecial = true;
  s.thispage = 0;
  s.isepsf.clear();
  s.endprologsent = false;
  s.infigure = 0;
  s.lastfont = 0;
  s.instring = 0;
  s.rulex = s.ruley = s.rhh = s.rvv = 0;
  s.finpapsiz = nullptr;
}

void psflush(State& s) {
  s.rulex = s.ruley = s.rhh = s.rvv = DVIPS::kUnknownPos;
  s.lastfont = -1;
}

void paperspec(State& s, const std::string& spec, bool header) {
  size_t pos = 0;
  while (pos < spec.size()) {
    size_t end = spec.find('\n', pos);
    if (end == std::string::npos) end = spec.size();
    std::string line = spec.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    bool comment = line[0] == '!';
    if (comment != header) continue;
    if (comment) {
      size_t first = line.find_first_not_of(' ', 1);
      line = first == std::string::npos ? "" : line.substr(first);
    }
    writetext(s, line + "\n");
  }
}

std::string dsctext(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < ' ' || c == 127) c = '?';
  return out;
}

std::string psstring(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < ' ' || u >= 127) {
      out += format("\\%03o", u);
    } else {
      out += c;
    }
  }
  return out + ")";
}

void tell_needed_fonts(State& s) {
  if (s.psfonts.empty()) return;
  int room = -1;
  std::string out;
  for (const std::string& name : s.psfonts) {
    int len = static_cast<int>(name.size());
    if (len >= room) {
      if (room == -1) {
        out += "%%DocumentFonts:";
        room = 56;
      } else {
        out += "\n%%+";
        room = 69;
      }
    }
    out += ' ';
    out += dsctext(name);
    room -= len + 1;
  }
  writetext(s, out + "\n");
}

void findpapersize(State& s) {
  if (s.finpapsiz) return;
  if (s.tryepsf && !s.landscape) {
    s.finpapsiz = &s.defaultpaper;
    s.hpapersize = s.defaultpaper.xsize;
    s.vpapersize = s.defaultpaper.ysize;
    return;
  }
  if (s.cropmarks) {
    if (s.hpapersize == 0 || s.vpapersize == 0) {
      DVIPS::error(s, "warning: -k crop marks wanted, but no paper size specified; using default");
      s.hpapersize = s.landscape ? DVIPS::kLetterHeight : DVIPS::kLetterWidth;
      s.vpapersize = s.landscape ? DVIPS::kLetterWidth : DVIPS::kLetterHeight;
    }
    s.hpapersize += DVIPS::kCropMargin;
    s.vpapersize += DVIPS::kCropMargin;
    PSConfig::add_header(s, "crop.pro");
  }
  PaperSize* chosen = nullptr;
  if (!s.paperfmt.empty()) {
    for (PaperSize& ps : s.papsizes)
      if (samename(ps.name, s.paperfmt)) chosen = &ps;
    if (!chosen) DVIPS::error(s, "no match for papersize");
  }
  bool sizeasked = s.hpapersize > 0 && s.vpapersize > 0;
  if (!chosen && sizeasked) {
    for (PaperSize& ps : s.papsizes)
      if (!chosen && within(ps.xsize, ps.ysize, s.hpapersize, s.vpapersize)) {
        chosen = &ps;
        s.landscape = 0;
      }
    for (PaperSize& ps : s.papsizes)
      if (!chosen && within(ps.xsize, ps.ysize, s.vpapersize, s.hpapersize)) {
        chosen = &ps;
        s.landscape = 1;
      }
    for (PaperSize& ps : s.papsizes)
      if (!chosen && ps.xsize == 0 && ps.ysize == 0) chosen = &ps;
    if (!chosen) {
      if (s.vpapersize < s.hpapersize) s.landscape = 1;
      DVIPS::error(s, "no match for special paper size found; using default");
    }
  }
  if (!chosen) {
    chosen = s.papsizes.empty() ? &s.defaultpaper : &s.papsizes.front();
    if (sizeasked) {
      chosen->xsize = s.landscape ? s.vpapersize : s.hpapersize;
      chosen->ysize = s.landscape ? s.hpapersize : s.vpapersize;
    }
  }
  s.finpapsiz = chosen;
  if (sizeasked) {
    int32_t w = s.landscape ? s.vpapersize : s.hpapersize;
    int32_t h = s.landscape ? s.hpapersize : s.vpapersize;
    if (chosen->xsize == 0 || chosen->ysize == 0) {
      chosen->xsize = w;
      chosen->ysize = h;
    } else if (!s.paperfmt.empty() && !within(chosen->xsize, chosen->ysize, w, h)) {
      if (chosen->xsize >= w && chosen->ysize >= h)
        DVIPS::error(s, "note: -t selected paper may be too large");
      else
        DVIPS::error(s, "warning: -t selected paper may be too small");
    }
  } else {
    if (chosen->xsize == 0 || chosen->ysize == 0) {
      chosen->xsize = DVIPS::kLetterWidth;
      chosen->ysize = DVIPS::kLetterHeight;
    }
    s.hpapersize = s.landscape ? chosen->ysize : chosen->xsize;
    s.vpapersize = s.landscape ? chosen->xsize : chosen->ysize;
  }
}

void initprinter(State& s, int section) {
  if (!s.HPS_FLAG) open_output(s);
  findpapersize(s);
  if (s.disablecomments) {
    DVIPS::error(s, "warning: no %%Page comments generated.");
    writetext(s, "%!PS (but not DSC; comments have been disabled)\n");
  } else {
    if (s.multiplesects) {
      DVIPS::error(s, "warning: no %%Page comments generated.");
      writetext(s, "%!PS (but not DSC because of memory limits)\n");
    } else {
      // Encapsulated output gets the tight box of its one page.
      s.isepsf.clear();
      if (s.tryepsf && s.paperfmt.empty() && *s.iname && section >= 0 &&
          section < static_cast<int>(s.sections.size()))
        s.isepsf = BoundingBox::findbb(s, s.sections[static_cast<size_t>(section)].startpos + kPageCounts);
      writetext(s, s.isepsf.empty() ? "%!PS-Adobe-2.0\n" : "%!PS-Adobe-2.0 EPSF-2.0\n");
    }
    if (s.tryepsf && s.isepsf.empty()) DVIPS::error(s, "We tried, but couldn't make it EPSF.");
    writetext(s, "%%Creator: dvips 5.86d (Kxset)\n");
    writetext(s, "%%DVIPSWebPage: http://kxset.invalid/dvips\n");
    if (*s.iname) writetext(s, format("%%%%Title: %s\n", dsctext(s.iname).c_str()));
    if (s.isepsf.empty()) {
      int32_t pages = s.totalpages;
      if (s.sepfiles && section >= 0 && section < static_cast<int>(s.sectionpages.size()))
        pages = s.sectionpages[section] * s.pagecopies * s.collatedcopies;
      writetext(s, format("%%%%Pages: %d%s\n", pages, s.reverse ? " -1" : ""));
      writetext(s, format("%%%%PageOrder: %sscend\n", s.reverse ? "De" : "A"));
    }
    int32_t w = bigpoints(s.finpapsiz->xsize);
    int32_t h = bigpoints(s.finpapsiz->ysize);
    if (s.landscape) {
      writetext(s, "%%Orientation: Landscape\n");
      writetext(s, format("%%%%BoundingBox: 0 0 %d %d\n", w, h));
    } else if (!s.isepsf.empty()) {
      writetext(s, format("%%%%BoundingBox: %s\n", s.isepsf.c_str()));
    } else {
      writetext(s, format("%%%%BoundingBox: 0 0 %d %d\n", w, h));
    }
    tell_needed_fonts(s);
    paperspec(s, s.finpapsiz->specdat, true);
    writetext(s, "%%EndComments\n");
  }
  commandline(s);
  std::string params = format("\n%%DVIPSParameters: dpi=%d", s.actualdpi);
  if (s.actualdpi != s.vactualdpi) params += format("x%d", s.vactualdpi);
  if (s.compressed) params += ", compressed";
  if (s.removecomments) params += ", comments removed";
  writetext(s, params + "\n");
  writetext(s, format("%%DVIPSSource: %s\n", dsctext(s.dvicomment).c_str()));
  s.linepos = 0;
  s.endprologsent = false;
  if (s.safetyenclose) writetext(s, "/SafetyEnclosure save def\n");
  if (!s.headers_off) PSConfig::send_headers(s);
}

void setup(State& s) {
  newline(s);
  if (s.usestdps) {
    if (!s.endprologsent) {
      // The prolog file is complete: it is handed on by name.
      std::FILE* prolog = s.bitfile.release();
      const std::string name = SafeOutput::FinalPath(prolog);
      if (prolog && !SafeOutput::Commit(prolog)) ReportWriteFailure(s, name, errno);
      if (!DVIPS::destinations.addprec103 || !DVIPS::destinations.addprec103())
        throw DVIPS::Failure{};
      s.topiccomm = true;
      s.endprologsent = true;
    }
    // Each of several sections sends its start and fonts ahead of its
    // first page, inside the dictionary its section trailer closes.
    if (s.multiplesects) {
      cmdout(s, "TeXDict");
      cmdout(s, "begin");
    }
    return;
  }
  if (!s.endprologsent && !s.disablecomments) {
    writetext(s, "%%EndProlog\n%%BeginSetup\n");
    if (s.actualdpi == s.vactualdpi)
      writetext(s, format("%%%%Feature: *Resolution %ddpi\n", s.actualdpi));
    else
      writetext(s, format("%%%%Feature: *Resolution %dx%ddpi\n", s.actualdpi, s.vactualdpi));
    if (s.multiplesects && !s.finpapsiz->specdat.empty()) {
      writetext(s, "TeXDict begin\n");
      paperspec(s, s.finpapsiz->specdat, false);
      writetext(s, "end\n");
    }
    if (s.manualfeed) writetext(s, "%%Feature: *ManualFeed True\n");
    if (s.multiplesects && !s.HPS_FLAG) writetext(s, "%%EndSetup\n");
  }
  if (s.multiplesects && !s.disablecomments) writetext(s, "%DVIPSBeginSection\n");
  cmdout(s, "TeXDict");
  cmdout(s, "begin");
  if (s.endprologsent || s.disablecomments || !s.multiplesects) paperlines(s);
  if (s.manualfeed) cmdout(s, "@manualfeed");
  if (s.landscape) cmdout(s, "@landscape");
  if (s.numcopies != 1) {
    numout(s, s.numcopies);
    cmdout(s, "@copies");
  }
  if (!s.endprologsent && !s.disablecomments) {
    newline(s);
    s.endprologsent = true;
    if (!s.HPS_FLAG && !s.multiplesects) writetext(s, "%%EndSetup\n");
  }
  // The pages go apart until the hypertext targets are known.
  if (s.HPS_FLAG) Hypertext::startbody(s);
}

void pageinit(State& s) {
  psflush(s);
  newline(s);
  ++s.thispage;
  if (s.usestdps) {
    if (DVIPS::destinations.beginstdpage) DVIPS::destinations.beginstdpage();
    writetext(s, "TeXDict begin\n");
  } else if (!s.disablecomments) {
    if (s.multiplesects)
      writetext(s, format("%%DVIPSSectionPage: %d\n", s.pagenum));
    else if (s.isepsf.empty())
      writetext(s, format("%%%%Page: %d %d\n", s.pagenum, s.thispage));
  }
  s.linepos = 0;
  s.lastspecial = true;
  numout(s, s.pagenum);
  numout(s, s.thispage - 1);
  cmdout(s, "bop");
  s.lastmove = 0;
}

void pageend(State& s) {
  if (s.instring > 0) PSCommands::flushstring(s);
  cmdout(s, "eop");
  if (s.usestdps) {
    writetext(s, "\nend % TeXDict\n");
    if (DVIPS::destinations.endstdpage) DVIPS::destinations.endstdpage();
  }
}

void cleanprinter(State& s) {
  writetext(s, "\n");
  writetext(s, "userdict /end-hook known{end-hook}if\n");
  if (s.safetyenclose) writetext(s, "SafetyEnclosure restore\n");
  if (!s.disablecomments) writetext(s, "%%EOF\n");
  if (s.sendcontrolD) writetext(s, "\x04\n");
  if (!s.toprinter && !s.topiccomm && s.bitfile) {
    std::FILE* f = s.bitfile.release();
    // A PostScript file that could not be written whole fails the run;
    // the earlier file stays. A file whose pages lack fonts that could not
    // be made or figures that were left out is written: the run fails all
    // the same.
    if (s.writeerror) {
      SafeOutput::Discard(f);
      ReportWriteFailure(s, s.oname, s.writeerrno);
    }
    if (!SafeOutput::Commit(f)) ReportWriteFailure(s, s.oname, errno);
  }
}

}  // namespace PSOutput
