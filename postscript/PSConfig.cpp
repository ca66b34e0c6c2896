#include "postscript/PSConfig.h"

#include <cstring>

#include "postscript/FontFiles.h"
#include "postscript/PSOutput.h"
#include "support/KxFiles.h"
#include "support/TermIO.h"

namespace PSConfig {

using DVIPS::State;
using DVIPS::format;

namespace {

constexpr int kLineBuffer = 1000;
constexpr size_t kMaxString = 990;
constexpr int kMinDpi = 10, kMaxDpi = 10000;
constexpr int kMaxPageCopies = 1000;
constexpr int kMaxMag = 1000000;
constexpr size_t kMaxLastResort = 39;
constexpr int32_t kLastResortEnd = 32000;
constexpr int kTerminalWidth = 75;

[[noreturn]] void bad_config(State& s, const char* line) {
  DVIPS::error(s, "Error in config file:");
  TermIO::WriteString(format("%s\n", line));
  throw DVIPS::Failure{};
}

bool readint(const char* p, int32_t& v) {
  char* end = nullptr;
  long n = std::strtol(p, &end, 10);
  if (end == p || n < INT32_MIN || n > INT32_MAX) return false;
  v = static_cast<int32_t>(n);
  return true;
}

std::string word(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  const char* q = p;
  while (*q && *q != ' ' && *q != '\t' && *q != '\n') ++q;
  return std::string(p, q);
}

// The rest of the line after blanks: up to a closing quote when it starts
// with one, else without trailing blanks.
std::string configstring(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  std::string out;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') out += *p++;
  } else {
    out = p;
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  }
  if (out.size() > kMaxString) out.resize(kMaxString);
  return out;
}

// A new path whose empty elements stand for the old one.
std::string newpath(const std::string& value, const std::string& old) {
  std::string out;
  size_t pos = 0;
  bool first = true;
  for (;;) {
    size_t end = value.find(':', pos);
    std::string el = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!first) out += ':';
    out += el.empty() ? old : el;
    first = false;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

void putline(State& s, const std::string& text) {
  PSOutput::PutStringPS(s, text.c_str());
  s.linepos = 0;
}

}  // namespace

void getdefaults(State& s, const char* name) {
  std::string file;
  if (!s.printer.empty()) {
    file = "config." + s.printer;
  } else if (name) {
    file = name;
  } else {
    return;
  }
  DVIPS::File f = FontFiles::search(s, s.configpath, file);
  if (!f) {
    if (!s.printer.empty()) DVIPS::error(s, "! can't find config file");
    return;
  }
  char buf[kLineBuffer];
  bool continuation = false;
  while (KxFiles::kxgets(buf, kLineBuffer, f.get())) {
    size_t len = std::strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') buf[--len] = '\0';
    const char c = buf[0];
    const char* rest = buf + (c ? 1 : 0);
    const bool on = rest[0] != '0';
    int32_t n = 0;
    bool wascontinuation = continuation;
    continuation = false;
    switch (c) {
      case '\0': case '\n': case ' ': case '#': case '%': case '*': case ';': case '=': case 'f':
        break;
      case '@': {
        if (rest[0] == '+') {
          if (!wascontinuation || s.papsizes.empty()) {
            DVIPS::error(s, " @+ in config files must immediately following a @ line");
          } else {
            const char* code = rest + 1;
            while (*code == ' ') ++code;
            s.papsizes.back().specdat += "\n";
            s.papsizes.back().specdat += code;
            continuation = true;
          }
          break;
        }
        std::string nm = word(rest);
        if (nm.empty()) {
          s.papsizes.clear();
          break;
        }
        const char* dims = std::strstr(rest, nm.c_str()) + nm.size();
        DVIPS::PaperSize ps;
        ps.name = nm;
        DVIPS::handlepapersize(s, dims, ps.xsize, ps.ysize);
        s.papsizes.push_back(ps);  // kept in the order of definition
        continuation = true;
        break;
      }
      case 'D': case 'X': case 'Y':
        if (!readint(rest, n) || n < kMinDpi || n > kMaxDpi) bad_config(s, buf);
        if (c != 'Y') s.actualdpi = n;
        if (c != 'X') s.vactualdpi = n;
        break;
      case 'e':
        if (!readint(rest, n) || n < 0) bad_config(s, buf);
        s.maxdrift = s.vmaxdrift = n;
        break;
      case 'm':
        if (!readint(rest, n)) bad_config(s, buf);
        s.swmem = n + s.fontmem;
        break;
      case 'b':
        if (!readint(rest, n) || n < 1 || n > kMaxPageCopies) bad_config(s, buf);
        s.pagecopies = n;
        break;
      case 'x': case 'y':
        if (!readint(rest, n) || n < 1 || n > kMaxMag) bad_config(s, buf);
        s.mag = n;
        s.overridemag = c == 'x' ? 1 : -1;
        break;
      case 'i':
        if (!readint(rest, s.maxsecsize)) s.maxsecsize = 0;
        s.sepfiles = true;
        break;
      case 'o':
        if (!s.oname_option) s.oname = configstring(rest);
        break;
      case 'M':
        if (!s.mfmode_option) s.mfmode = word(rest);
        break;
      case 'p': {
        std::string w = word(rest);
        if (w.empty() || w == "+") bad_config(s, buf);
        if (w[0] != '+') s.psmapfile = w;
        break;
      }
      case 'h': {
        std::string w = word(rest);
        if (w.empty()) bad_config(s, buf);
        add_header(s, w);
        break;
      }
      case 'H': case 'P': case 'S': case 'T': case 'V': case 'v': {
        std::string w = word(rest);
        std::string& path = c == 'H' ? s.headerpath : c == 'P' ? s.pkpath : c == 'S' ? s.figpath
                          : c == 'T' ? s.tfmpath : s.vfpath;
        path = newpath(w, path);
        break;
      }
      case 'O': DVIPS::handlepapersize(s, rest, s.hoff, s.voff); break;
      case 't': {
        std::string w = word(rest);
        if (w.empty()) bad_config(s, buf);
        if (w == "landscape") {
          if (s.hpapersize || s.vpapersize)
            DVIPS::error(s, "both landscape and papersize specified; ignoring landscape");
          else
            s.landscape = 1;
        } else {
          s.paperfmt = w;
        }
        break;
      }
      case 'R': {
        s.lastresortsizes.clear();
        const char* p = rest;
        for (;;) {
          while (*p == ' ' || *p == '\t') ++p;
          if (!*p) break;
          if (*p < '0' || *p > '9') DVIPS::error(s, "! only numbers expected on `R' line in config!");
          int32_t v = 0;
          while (*p >= '0' && *p <= '9' && v < kLastResortEnd) v = v * 10 + (*p++ - '0');
          while (*p >= '0' && *p <= '9') ++p;
          if (!s.lastresortsizes.empty() && v < s.lastresortsizes.back()) {
            DVIPS::error(s, "last resort sizes (R) must be sorted");
            bad_config(s, buf);
          }
          if (s.lastresortsizes.size() < kMaxLastResort) s.lastresortsizes.push_back(v);
        }
        break;
      }
      case 'W': s.warningmsg = configstring(rest); break;
      case 'E':
        if (s.secure)
          DVIPS::error(s, "dvips -R option used, which disables E in config");
        else
          TermIO::WriteString(format("\n! not supported: %s\n", configstring(rest).c_str()));
        break;
      case 'Z': s.compressed = on; break;
      case 'a': s.dopprescan = on; break;
      case 'j': s.partialdownload = on; break;
      case 'r': s.reverse = on; break;
      case 'U': s.nosmallchars = on; break;
      case 'N': s.disablecomments = on; break;
      case 'K': s.removecomments = on; break;
      case 'I': s.noenv = on; break;
      case 'F': s.sendcontrolD = on; break;
      case 'Q': case 'q': s.quiet = on; break;
      case 's': s.safetyenclose = true; break;
      default: bad_config(s, buf);
    }
  }
}

bool add_header(State& s, const std::string& name) {
  for (const std::string& h : s.headers)
    if (h == name) return false;
  s.headers.push_back(name);
  return true;
}

void send_headers(State& s) {
  for (const std::string& h : s.headers) copyfile(s, h);
}

void copyfile(State& s, const std::string& name) {
  DVIPS::File f = FontFiles::search(s, s.headerpath, name);
  if (!f) DVIPS::error(s, format("! Couldn't find header file %s", name.c_str()).c_str());
  if (!s.quiet) {
    if (static_cast<int>(name.size()) + TermIO::CharsOnLine() > kTerminalWidth) TermIO::WriteLn();
    TermIO::WriteString(format("<%s>", name.c_str()));
  }
  if (s.linepos != 0) putline(s, "\n");
  if (!s.disablecomments) putline(s, format("%%%%BeginProcSet: %s\n", name.c_str()));
  // Plain text: carriage returns become line feeds, control-D is dropped,
  // and with comment removal the DSC lines of the file go.
  int prev = '\n', ch;
  int last = '\n';
  while ((ch = std::getc(f.get())) != EOF) {
    if (ch == '\r') ch = '\n';
    if (ch == 4) continue;
    if (s.removecomments && ch == '%' && prev == '\n') {
      int next = std::getc(f.get());
      if (next == '%' || next == '!') {
        while ((ch = std::getc(f.get())) != EOF && ch != '\n' && ch != '\r') {
        }
        prev = '\n';
        continue;
      }
      PSOutput::PutPS(s, '%');
      last = '%';
      if (next == EOF) break;
      ch = next == '\r' ? '\n' : next;
    }
    PSOutput::PutPS(s, static_cast<char>(ch));
    prev = last = ch;
  }
  if (last != '\n') PSOutput::PutPS(s, '\n');
  s.linepos = 0;
  if (!s.disablecomments) putline(s, "\n%%EndProcSet\n");
}

bool residentfont(State&, DVIPS::fontdesc*) {
  // No font map is read yet: every font is drawn from its bitmaps.
  return false;
}

}  // namespace PSConfig
