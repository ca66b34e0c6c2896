/*
 * Fills State from configuration files and font maps and answers questions about the fonts and
 * headers they name. getdefaults handles a config file by the first letter of each line; getpsinfo
 * turns map lines into resfont entries chained in s.reshash, which residentfont and findPSname
 * search. Map lines are put in at the front, so revpslists has to run once after the maps are read
 * for earlier lines to win. Headers gather in s.headers through add_header until send_headers
 * copies them out. s.confined limits which files may be named while a file of the document is
 * being read.
 */
#include "postscript/PSConfig.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>

#include "postscript/DVIInput.h"
#include "postscript/FontFiles.h"
#include "postscript/IncludeFile.h"
#include "postscript/PSOutput.h"
#include "support/FontMapFormat.h"
#include "support/KxExtras.h"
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
constexpr size_t kVMusageWindow = 1024;
constexpr const char* kVMusage = "%%VMusage:";
constexpr int32_t kUnknownHeaderCost = 35000;
constexpr int kDebugFonts = 4;
constexpr int kDebugHeaders = 16;
constexpr int kHashStart = 12;
constexpr size_t kMaxInstructions = 500;
constexpr size_t kMaxHeaderList = 200;

// Throws after the message, so cases that call it rely on not getting control back: a bad number
// is never stored.
[[noreturn]] void bad_config(State& s, const char* line) {
  DVIPS::error(s, "Error in config file:");
  TermIO::WriteString(format("%s\n", line));
  throw DVIPS::Failure{};
}

// Leaves v as it was when there is no number or it does not fit 32 bits. Text after the number is
// ignored, so "600 dpi" reads as 600.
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
    // With the old path "/a:/b", the value "mine:" gives "mine:/a:/b", and an empty value gives
    // the old path unchanged.
    out += el.empty() ? old : el;
    first = false;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

// A file the last search found in the current (the document's) folder:
// its name came without a folder of the path in front.
bool foundindocument(const State& s) { return !s.realnameoffile.empty() && s.realnameoffile[0] != '/'; }

}  // namespace

// A printer's name takes precedence over the given one. A missing file is an error only for a
// printer; otherwise the settings simply stay as they are.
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
  // A file of the document's folder may name nothing outside that folder
  // and the application's.
  const bool wasconfined = s.confined;
  s.confined = wasconfined || foundindocument(s);
  // bad_config leaves by an exception, so the old value is put back by a destructor, which runs on
  // each way out of the function.
  struct Restore {
    State& s;
    bool was;
    ~Restore() { s.confined = was; }
  } restore{s, wasconfined};
  auto refuse = [&](const char* line) {
    DVIPS::error(s, format("Ignoring config line naming something outside the document's and the "
                           "application's folders: %s",
                           line)
                        .c_str());
  };
  // A printer's paper sizes come before those read earlier, each group
  // in the order of its file: the printer's first size is the default.
  std::vector<DVIPS::PaperSize> earlier;
  if (!s.printer.empty()) earlier.swap(s.papsizes);
  char buf[kLineBuffer];
  bool continuation = false;
  while (KxFiles::kxgets(buf, kLineBuffer, f.get())) {
    size_t len = std::strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') buf[--len] = '\0';
    const char c = buf[0];
    const char* rest = buf + (c ? 1 : 0);
    // A switch letter alone turns its setting on, as does anything but a 0 directly after it: "Z"
    // and "Z1" set compressed, "Z0" clears it.
    const bool on = rest[0] != '0';
    int32_t n = 0;
    // The flag lasts for one line only. A @+ line must follow a @ line or another @+ line
    // directly, and even a comment in between breaks the chain.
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
        // A bare @ drops the sizes read so far, those set aside from earlier files included.
        if (nm.empty()) {
          s.papsizes.clear();
          earlier.clear();
          break;
        }
        // The name is the first word and holds no blank, so the first match of strstr is the name
        // itself and the dimensions start right behind it.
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
        // D sets both resolutions, X only the horizontal and Y only the vertical one.
        if (c != 'Y') s.actualdpi = n;
        if (c != 'X') s.vactualdpi = n;
        break;
      case 'e':
        if (!readint(rest, n) || n < 0) bad_config(s, buf);
        s.maxdrift = s.vmaxdrift = n;
        break;
      case 'm':
        if (!readint(rest, n)) bad_config(s, buf);
        // Header costs already taken from fontmem are carried into the new limit, so the place of
        // this line among the h lines does not make them vanish.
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
      case 'o': {
        std::string out = configstring(rest);
        // In a confined file a leading ! or | is refused as well, since the name must be that of a
        // plain file. A name that came as an option is kept over the one given here.
        if (s.confined && (!allowedname(s, out) || (!out.empty() && (out[0] == '!' || out[0] == '|'))))
          refuse(buf);
        else if (!s.oname_option)
          s.oname = out;
        break;
      }
      case 'M':
        // The mode, and after it the mode for landscape pages when given.
        if (!s.mfmode_option) {
          s.mfmode = word(rest);
          const char* second = rest + std::strspn(rest, " \t");
          second += std::strcspn(second, " \t\n");
          s.mflandmode = word(second);
        }
        break;
      case 'p': {
        std::string w = word(rest);
        if (w.empty() || w == "+") bad_config(s, buf);
        // A leading + reads the named map at once, in addition to others; getpsinfo makes its own
        // check of the name. Without the + the name is only stored as the main map, read when
        // getpsinfo is called with a null name.
        if (w[0] == '+') {
          getpsinfo(s, w.c_str() + 1);
        } else if (!allowedname(s, w)) {
          refuse(buf);
        } else {
          s.psmapfile = w;
        }
        break;
      }
      case 'h': {
        std::string w = word(rest);
        if (w.empty()) bad_config(s, buf);
        if (allowedname(s, w))
          add_header(s, w);
        else
          refuse(buf);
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
          // A paper size given earlier wins over landscape.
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
        // Each R line replaces the whole list, and one without numbers leaves it empty. The sizes
        // must not decrease, though equal ones pass, and those after the 39th are checked but not
        // kept.
        s.lastresortsizes.clear();
        const char* p = rest;
        for (;;) {
          while (*p == ' ' || *p == '\t') ++p;
          if (!*p) break;
          if (*p < '0' || *p > '9') DVIPS::error(s, "! only numbers expected on `R' line in config!");
          // Digits are added only while the value is below 32000, so it stays under 320000 and
          // cannot overflow; the digits left over are skipped.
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
  // When a printer's file defines c and earlier files gave a and b, the order becomes c, a, b.
  // Without a printer the set-aside list is empty and this adds nothing.
  s.papsizes.insert(s.papsizes.end(), earlier.begin(), earlier.end());
}

// A name already listed is refused, and its entry keeps its place, font and checked mark. The
// entry takes its font from infont, so callers set that beforehand. A header added while State is
// confined is marked checked whatever the caller passed.
bool add_header(State& s, const std::string& name, bool front, bool checked) {
  for (const DVIPS::headerentry& h : s.headers)
    if (h.name == name) return false;
  DVIPS::headerentry entry{name, s.infont, checked || s.confined};
  if (front)
    s.headers.insert(s.headers.begin(), entry);
  else
    s.headers.push_back(entry);
  // While headersready is 0 headers are only listed. The first one added at 1 charges the memory
  // of the entire list, itself included, and moves on to 2; from then on each new header is
  // charged alone, so none is counted twice.
  if (s.headersready == 1) {
    for (const DVIPS::headerentry& h : s.headers) checkhmem(s, h.name);
    s.headersready = 2;
  } else if (s.headersready == 2) {
    checkhmem(s, name);
  }
  return true;
}

// Takes a header's memory cost from the second number of a VMusage comment in its first 1024
// bytes: "%%VMusage: 1200 3400" costs 3400. Without such a comment the file's size stands in for
// it.
void checkhmem(State& s, const std::string& name) {
  DVIPS::File f = FontFiles::search(s, s.headerpath, name);
  if (!f) DVIPS::error(s, format("! Couldn't find header file %s", name.c_str()).c_str());
  char head[kVMusageWindow + 1] = {};
  size_t got = std::fread(head, 1, kVMusageWindow, f.get());
  int32_t cost = -1;
  bool found = false;
  // The bound keeps the comparison inside the bytes really read, also in a file shorter than the
  // window.
  for (size_t i = 0; i + std::strlen(kVMusage) <= got && !found; ++i) {
    if (std::memcmp(head + i, kVMusage, std::strlen(kVMusage)) != 0) continue;
    // Both numbers must be in the window.
    int first = 0;
    long second = 0;
    std::string rest(head + i + std::strlen(kVMusage), got - i - std::strlen(kVMusage));
    if (std::sscanf(rest.c_str(), "%d %ld", &first, &second) == 2) {
      cost = static_cast<int32_t>(second);
      found = true;
    }
  }
  if (!found) {
    std::fseek(f.get(), 0, SEEK_END);
    long size = std::ftell(f.get());
    cost = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  }
  // Catches a negative number in the comment as well as a failed ftell, either of which would
  // otherwise raise the memory left.
  if (cost < 0) cost = kUnknownHeaderCost;
  if (s.debug_flag & kDebugHeaders)
    TermIO::WriteString(format("Adding header file \"%s\" %ld\n", name.c_str(), static_cast<long>(cost)));
  s.fontmem -= cost;
  // Once fontmem is used up, further headers no longer lower swmem.
  if (s.fontmem > 0) s.swmem -= cost;
}

void send_headers(State& s) {
  for (size_t i = 0; i < s.headers.size(); ++i) {
    // A copy: sending may not add headers, but the entry must outlive the copy.
    DVIPS::headerentry h = s.headers[i];
    // Gives the copying code the font this header belongs to; it is empty for headers tied to no
    // font.
    s.infont = h.font;
    if (s.debug_flag & kDebugHeaders)
      TermIO::WriteString(format("Sending header file \"%s\"\n", h.name.c_str()));
    // The hypertext dictionary goes without procset comments.
    if (s.HPS_FLAG && h.name == "target.dct") s.noprocset = true;
    IncludeFile::copyfile(s, h.name, h.checked);
  }
  s.infont.clear();
}

// The result tells a new name from a known one, which lets scan_fontnames deal with each font
// once. The search is linear and exact, capitals included.
bool add_name(const std::string& name, std::vector<std::string>& list) {
  for (const std::string& n : list)
    if (n == name) return false;
  list.push_back(name);
  return true;
}

// ---- The font map ----

int reshash(const char* name) {
  // Letters are lowered before hashing because residentfont compares names without regard to case:
  // "a" and "A" both give 97 + 24 modulo the table size. Hashing them apart would hide an entry in
  // another chain.
  int h = kHashStart;
  for (const char* p = name; *p; ++p)
    h = (std::tolower(static_cast<unsigned char>(*p)) + 2 * h) % DVIPS::kResHashSize;
  return h;
}

// Without confinement each name passes, and an empty one passes in either case. Otherwise a
// leading ~ and an absolute name that does not begin with the application's folder are refused.
bool allowedname(const State& s, const std::string& name) {
  if (!s.confined) return true;
  if (name.empty()) return true;
  if (name[0] == '~') return false;
  size_t pos = 0;
  for (;;) {
    size_t end = name.find('/', pos);
    // Only a whole element counts: "a/../b" is refused, "a..b" is not.
    if (name.compare(pos, end == std::string::npos ? std::string::npos : end - pos, "..") == 0)
      return false;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (name[0] == '/') return name.compare(0, KxExtras::unxappdir.size(), KxExtras::unxappdir) == 0;
  return true;
}

namespace {

void appendword(std::string& list, const std::string& word) {
  if (!list.empty()) list += ' ';
  list += word;
}

void toolong(State& s, const std::string& texname) {
  DVIPS::error(s, format("Font map line for %s is too long; line ignored.", texname.c_str()).c_str());
}

// One line of a font map; a line that makes no entry is passed over.
void maplinein(State& s, const char* text) {
  FontMapFormat::MapLine line;
  if (!FontMapFormat::ReadLine(text, line)) return;
  const std::string& texname = line.texname;
  std::string headers, fontfile, otherfonts, encoding;
  bool refused = false;
  for (const FontMapFormat::MapLine::File& file : line.files) {
    if (!allowedname(s, file.name)) {
      // The remaining files are still gone through, but one refused name drops the entire line,
      // with a single message after the loop.
      refused = true;
      continue;
    }
    // An encoding is kept twice, as a header to send and under its own name. Of several Type 1
    // files the first becomes fontfile and the rest otherfonts: a.enc, b.pfb and c.pfb give the
    // headers "a.enc", the font file b.pfb and the other font c.pfb.
    if (file.kind == FontMapFormat::MapLine::File::kEncoding) {
      encoding = file.name;
      appendword(headers, file.name);
    } else if (file.kind != FontMapFormat::MapLine::File::kType1) {
      appendword(headers, file.name);
    } else if (fontfile.empty()) {
      fontfile = file.name;
    } else {
      appendword(otherfonts, file.name);
    }
  }
  if (refused) {
    DVIPS::error(s, format("Font map line for %s names a file outside the document's and the "
                           "application's folders; line ignored.",
                           texname.c_str())
                        .c_str());
    return;
  }
  if (line.instructions.size() > kMaxInstructions || headers.size() > kMaxHeaderList ||
      otherfonts.size() > kMaxHeaderList) {
    toolong(s, texname);
    return;
  }
  auto* r = new (DVIPS::VOGalloc(s, sizeof(DVIPS::resfont))) DVIPS::resfont;
  // An absent list becomes null rather than an empty string, which is what tests such as
  // r->fontfile and r->headers depend on. The instructions are stored without it and are therefore
  // an empty string when absent.
  auto pooled = [&](const std::string& text) {
    return text.empty() ? nullptr : DVIPS::newpoolstring(s, text.c_str());
  };
  r->key = DVIPS::newpoolstring(s, texname.c_str());
  // Both names share one pointer, and residentfont compares the pointers to see whether the
  // metrics go by another name.
  r->tfmname = r->key;
  r->psfontname = line.psname.empty() ? r->key : DVIPS::newpoolstring(s, line.psname.c_str());
  r->instructions = DVIPS::newpoolstring(s, line.instructions.c_str());
  r->headers = pooled(headers);
  r->fontfile = pooled(fontfile);
  r->otherfonts = pooled(otherfonts);
  r->encodingfile = pooled(encoding);
  int h = reshash(r->key);
  // The newest entry goes to the front, so of two lines for one font the later is found first
  // until revpslists turns the chains round.
  r->next = s.reshash[h];
  s.reshash[h] = r;
}

bool sameletters(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // The loop stops at the end of the shorter name; only when both end there are they equal, so
  // "abc1" does not match "abc10".
  return *a == *b;
}

}  // namespace

namespace {

// Reads to the end of a line whose start filled the line buffer; true
// when nothing but the line's end was left (the line just fits).
bool restofline(std::FILE* f) {
  char rest[kLineBuffer + 2];
  bool fits = true;
  while (KxFiles::kxgets(rest, kLineBuffer + 1, f)) {
    const size_t len = std::strlen(rest);
    const bool ended = len > 0 && rest[len - 1] == '\n';
    // A piece of just the line end keeps fits true. At the end of the file nothing is read, so a
    // last line without a line end counts as fitting too.
    if (!ended || len > 1) fits = false;
    if (ended) break;
  }
  return fits;
}

// The lines of one font map file.
void readmap(State& s, DVIPS::File f) {
  if (!f) return;
  const bool wasconfined = s.confined;
  // realnameoffile speaks of the last search, so the test has to be made before another file is
  // looked for.
  s.confined = wasconfined || foundindocument(s);
  char buf[kLineBuffer + 2];
  while (KxFiles::kxgets(buf, kLineBuffer + 1, f.get())) {
    size_t len = std::strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') {
      buf[--len] = '\0';
    } else if (!restofline(f.get())) {
      // A line longer than the buffer is passed over whole, with one
      // message naming its font (none for a comment): its rest is never
      // read as lines of its own.
      FontMapFormat::MapLine line;
      if (FontMapFormat::ReadLine(buf, line)) toolong(s, line.texname);
      continue;
    }
    maplinein(s, buf);
  }
  s.confined = wasconfined;
}

}  // namespace

// With a name it reads that one map, with null the main map from psmapfile. Reading only adds
// entries and removes none, so the order of the calls decides which line for a font is found.
void getpsinfo(State& s, const char* name) {
  std::string file = name ? name : s.psmapfile;
  if (!allowedname(s, file)) {
    DVIPS::error(s, format("Font map %s is outside the document's and the application's folders; "
                           "not read.",
                           file.c_str())
                        .c_str());
    return;
  }
  if (name || !KxExtras::NoPath(file)) {
    readmap(s, FontFiles::search(s, s.configpath, file));
  } else {
    // The main map of the document's own folder (a relative element of
    // the path) adds to the application's: both are read, the document's
    // first, so that its lines win.
    std::vector<std::string> own, shared;
    // Elements that begin with a slash are taken as the application's, others as the document's;
    // within each group the order of the path is kept.
    for (const std::string& el : FontFiles::elements(s.configpath))
      (!el.empty() && el[0] == '/' ? shared : own).push_back(el);
    std::string first;
    for (const auto* part : {&own, &shared})
      for (const std::string& el : *part)
        if (DVIPS::File f = FontFiles::search(s, el, file)) {
          std::error_code ec;
          // Both groups may lead to the same file, which is then read once. If the comparison
          // fails, ec takes the error, the result is false and the file is read.
          if (first.empty() || !std::filesystem::equivalent(first, s.realnameoffile, ec)) {
            first = s.realnameoffile;
            readmap(s, std::move(f));
          }
          // Ends the search in this group only, so at most one map is read from each.
          break;
        }
  }
  DVIPS::checkstrings(s);
}

// Turns each chain round in place, so that the first line read for a font is the first one found.
// A second call would undo this, and a map read afterwards would again come in front.
void revpslists(State& s) {
  for (DVIPS::resfont*& head : s.reshash) {
    DVIPS::resfont* reversed = nullptr;
    while (head) {
      DVIPS::resfont* next = head->next;
      head->next = reversed;
      reversed = head;
      head = next;
    }
    head = reversed;
  }
}

// Clears the sent mark of each entry, in all chains.
void cleanres(State& s) {
  for (DVIPS::resfont* head : s.reshash)
    for (DVIPS::resfont* r = head; r; r = r->next) r->sent = 0;
}

// The table is hashed by TeX name, so a search by PostScript name has to walk all chains. Case
// matters here, unlike in residentfont, and the first entry wins when several share the name.
DVIPS::resfont* findPSname(State& s, const char* name) {
  for (DVIPS::resfont* head : s.reshash)
    for (DVIPS::resfont* r = head; r; r = r->next)
      if (std::strcmp(r->psfontname, name) == 0) return r;
  return nullptr;
}

// Returns the number of characters loaded, or 0 when the font is to be treated like any other: it
// has an area, is not in the map, has a font file while downloadpspk is set, or its metrics gave
// no characters.
int residentfont(State& s, DVIPS::fontdesc* f) {
  if (*f->area) return 0;
  DVIPS::resfont* r = s.reshash[reshash(f->name)];
  while (r && !sameletters(r->key, f->name)) r = r->next;
  if (!r) return 0;
  if (r->fontfile && s.downloadpspk) {
    if (s.debug_flag & kDebugFonts)
      TermIO::WriteString(format("Using PK font %s for <%s>.\n", r->key, r->psfontname));
    return 0;
  }
  if (s.debug_flag & kDebugFonts)
    TermIO::WriteString(format("Font %s <%s> is resident.\n", r->key, r->psfontname));
  f->resfont = r;
  // The map's key may differ from the DVI file's name in case only: the
  // metrics are then loaded under the DVI file's name, the one a
  // case-sensitive disk holds them under.
  if (r->tfmname != r->key) DVIInput::renamefont(s, f, r->tfmname);
  // Empties all characters before tfmload, so that nothing from an earlier use of this font is
  // left among the new metrics.
  for (DVIPS::chardesc& c : f->chardesc) c = DVIPS::chardesc{};
  add_name(r->psfontname, s.psfonts);
  if (r->headers) {
    s.infont = r->psfontname;
    std::string list = r->headers;
    size_t pos = 0;
    while (pos < list.size()) {
      size_t end = list.find(' ', pos);
      if (end == std::string::npos) end = list.size();
      // Empty pieces between two blanks are skipped. infont is set around this loop so that each
      // header is tied to this PostScript font.
      if (end > pos) add_header(s, list.substr(pos, end - pos));
      pos = end + 1;
    }
    s.infont.clear();
  }
  int count = FontFiles::tfmload(s, f);
  s.usesPSfonts = true;
  if (count == 0) f->resfont = nullptr;  // no characters: drawn as any other font
  return count;
}

}  // namespace PSConfig
