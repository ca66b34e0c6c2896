/*
 * Reads the comments of a PostScript file that a page will include and books the fonts they name
 * before they are needed. scanfontcomments drives the scan line by line; fc_state and check_atend
 * in State carry a list across lines and on to the file's end. PostScript names turn into headers
 * to send, TeX fonts into fontdesc entries chained by family in s.fonthd. fonttableout walks those
 * chains, so it must run after the scans whose fonts it lists.
 */
#include "postscript/IncludedFonts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "postscript/DVIInput.h"
#include "postscript/Download.h"
#include "postscript/FontFiles.h"
#include "postscript/PSCommands.h"
#include "postscript/PSConfig.h"
#include "postscript/PSOutput.h"
#include "postscript/Prescan.h"
#include "postscript/Specials.h"
#include "support/KxFiles.h"
#include "support/TermIO.h"

namespace IncludedFonts {

using DVIPS::State;
using DVIPS::fontdesc;
using DVIPS::format;

namespace {

constexpr int kLineBuffer = 500;
constexpr long kAtEndWindow = 4096;
constexpr int kDebugFonts = 4;
constexpr size_t kMaxFamilies = 100;
constexpr int32_t kMemberCost = 20, kFamilyCost = 40;
constexpr double kPointsPerInch = 72.0;

bool startswith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

std::string afterblanks(const std::string& s, size_t from) {
  while (from < s.size() && (s[from] == ' ' || s[from] == '\t')) ++from;
  return from < s.size() ? s.substr(from) : "";
}

// A line of the file without its line end; false at the end of the file.
// `binary` tells of a line holding a zero byte, which no text has (its
// text up to that byte is the line).
bool readline(std::FILE* f, std::string& line, bool& binary) {
  char buf[kLineBuffer + 2];
  if (!KxFiles::kxgets(buf, kLineBuffer + 1, f)) return false;
  const size_t length = std::strlen(buf);
  // A full piece of 500 characters may be the start of a long line, so a missing line end counts
  // only in a shorter one.
  binary = length == 0 || (length < size_t(kLineBuffer) && buf[length - 1] != '\n');
  line.assign(buf, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

// Adds the larger of the two numbers to the page's cost: "%%VMusage: 1200 3400" adds 3400. With
// fewer than two numbers the cost stays as it was.
void vmusage(State& s, const std::string& line) {
  long a = 0, b = 0;
  if (std::sscanf(line.c_str() + std::strlen("%%VMusage:"), "%ld %ld", &a, &b) != 2) {
    DVIPS::error(s, "Missing data in VMusage comment");
    return;
  }
  s.pagecost += static_cast<int32_t>(a > b ? a : b);
}

}  // namespace

void scanfontcomments(State& s, const std::string& name) {
  if (s.debug_flag & kDebugFonts) TermIO::WriteString(format("Checking for fonts in '%s'\n", name.c_str()));
  // The file the page will include, found as it will be: only in the
  // document's and the configured folders, and only a regular file. The
  // page's own pass gives any warning about it.
  DVIPS::File f = Specials::findspecialfile(s, name, true);
  if (!f) return;
  fontdesc* saved = s.curfnt;
  s.fc_state = 0;
  s.check_atend = false;
  std::string line;
  bool binary = false;
  // The header's comments end at binary data: a file of zeros is not
  // read to its end as empty lines.
  while (readline(f.get(), line, binary) && !binary) {
    if (line.empty()) continue;
    if (line[0] != '%') break;
    if (startswith(line, "%*Font:")) scan1fontcomment(s, line.substr(7));
    else if (startswith(line, "%%VMusage:")) vmusage(s, line);
    // Lines handled just above come here too: one that neither starts nor continues a list resets
    // fc_state, so a later %%+ is not joined to an older list.
    scanfontusage(s, line, name);
  }
  if (s.check_atend) {
    if (s.debug_flag & kDebugFonts)
      TermIO::WriteString(format("Checking for (atend) fonts in '%s'\n", name.c_str()));
    s.fc_state = 0;
    std::fseek(f.get(), 0, SEEK_END);
    long size = std::ftell(f.get());
    // A file of up to 4096 bytes is read again from its start, a longer one only in its last 4096,
    // where %%Trailer must begin for its lists to count.
    std::fseek(f.get(), size > kAtEndWindow ? size - kAtEndWindow : 0, SEEK_SET);
    readline(f.get(), line, binary);  // the first line may be only a part
    bool trailer = false;
    while (readline(f.get(), line, binary)) {
      if (!trailer) {
        trailer = startswith(line, "%%Trailer");
        continue;
      }
      if (startswith(line, "%")) scanfontusage(s, line, name);
    }
    if (!trailer && (s.debug_flag & kDebugFonts))
      TermIO::WriteString(format("Did not find %%%%Trailer in included file '%s'.\n", name.c_str()));
  }
  s.curfnt = saved;
}

// fc_state tells which list a %%+ line continues: 1 for bare font names, 2 for resources, 0 for
// none. In a resource list only texts starting with "font " count, so "font Alpha", "%%+ procset
// Beta", "%%+ font Gamma" yields Alpha and Gamma.
void scanfontusage(State& s, const std::string& line, const std::string& file) {
  for (const char* list : {"%%DocumentFonts: ", "%%DocumentNeededFonts: "}) {
    if (!startswith(line, list)) continue;
    std::string rest = afterblanks(line, std::strlen(list));
    if (startswith(rest, "(atend)")) {
      s.check_atend = true;
    } else {
      scan_fontnames(s, rest, file);
      s.fc_state = 1;
    }
    return;
  }
  if (startswith(line, "%%+") && s.fc_state == 1) {
    scan_fontnames(s, line.substr(3), file);
    return;
  }
  const char* needed = "%%DocumentNeededResources: ";
  if (startswith(line, needed)) {
    std::string rest = afterblanks(line, std::strlen(needed));
    if (startswith(rest, "(atend)"))
      s.check_atend = true;
    else if (startswith(rest, "font "))
      scan_fontnames(s, rest.substr(5), file);
    s.fc_state = 2;
    return;
  }
  if (startswith(line, "%%+") && s.fc_state == 2) {
    std::string rest = afterblanks(line, 3);
    if (startswith(rest, "font ")) scan_fontnames(s, rest.substr(5), file);
    return;
  }
  s.fc_state = 0;
}

void scan_fontnames(State& s, const std::string& names, const std::string& file) {
  std::string text = names;
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  std::istringstream words(text);
  std::string name;
  while (words >> name) {
    // A name already in psfonts is refused, so a font named by several files is looked up and
    // reported once.
    if (!PSConfig::add_name(name, s.psfonts)) continue;
    if (s.debug_flag & kDebugFonts)
      TermIO::WriteString(
          format("Adding font '%s' from included postscript file '%s'.\n", name.c_str(), file.c_str()));
    DVIPS::resfont* r = PSConfig::findPSname(s, name.c_str());
    if (!r) {
      DVIPS::error(s, format("Font %s used in file %s is not in the mapping file.", name.c_str(), file.c_str())
                          .c_str());
      continue;
    }
    // add_header copies infont into the entry it makes, which ties the header to this font; it is
    // emptied below so that later headers are not tied to it.
    s.infont = name;
    if (r->fontfile) {
      PSConfig::add_header(s, r->fontfile);
    } else if (r->headers) {
      std::istringstream headers(r->headers);
      std::string h;
      while (headers >> h) PSConfig::add_header(s, h);
    }
    s.infont.clear();
  }
}

// Missing words stay empty and fail the checks further on. A folder before the name becomes the
// area, slash included: "figs/abc10" gives "figs/" and "abc10".
void scan1fontcomment(State& s, const std::string& text) {
  std::istringstream words(text);
  std::string name, size, dsize, chars;
  words >> name >> size >> dsize >> chars;
  std::string area;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    area = name.substr(0, slash + 1);
    name = name.substr(slash + 1);
  }
  // DVI units per PostScript point.
  const double k = s.mag / 1000.0 * s.actualdpi / (kPointsPerInch * s.conv);
  // With mag 1000, actualdpi 720 and conv 0.01, k is 1000 and a size of 10 becomes 10000.
  // Fractions are cut off, and atof yields 0 for a word that is no number.
  const auto scaled = static_cast<int32_t>(std::atof(size.c_str()) * k);
  const auto design = static_cast<int32_t>(std::atof(dsize.c_str()) * k);
  if (scaled == 0 || design == 0) {
    TermIO::WriteString(format("%s\n", text.c_str()));
    DVIPS::error(s, scaled == 0 ? "No scaled size for included font" : "No design size for included font");
    return;
  }
  fontdesc* f = DVIInput::matchfont(s, name.c_str(), area.c_str(), scaled, size.c_str());
  if (f) {
    Prescan::preselectfont(s, f);
    // A set pssize means the font already has a family, as both places that set it call setfamily
    // next. Entering it twice could link the font to itself, and the walk in fonttableout would
    // not end.
    if (!f->pssize) {
      f->pssize = DVIPS::newpoolstring(s, size.c_str());
      setfamily(s, f);
    }
  } else {
    f = DVIInput::newfontdesc(s, 0, scaled, design, DVIPS::newpoolstring(s, name.c_str()),
                              DVIPS::newpoolstring(s, area.c_str()));
    f->pssize = DVIPS::newpoolstring(s, size.c_str());
    DVIInput::addfont(s, f);
    Prescan::preselectfont(s, f);
    setfamily(s, f);
  }
  s.includesfonts = true;
  f->psuse = 4;
  includechars(s, f, chars);
}

// The new font becomes the head of its family, whose number stays the same. Each font costs 20 of
// fontmem, a new family 40 more plus the lengths of name and area: a first "abc10" without area
// costs 20 + 5 + 40 = 65, its second size 20.
int setfamily(State& s, fontdesc* f) {
  s.fontmem -= kMemberCost;
  for (size_t i = 0; i < s.fonthd.size(); ++i) {
    fontdesc* head = s.fonthd[i];
    if (std::strcmp(head->name, f->name) == 0 && std::strcmp(head->area, f->area) == 0) {
      f->nextinfamily = head;
      s.fonthd[i] = f;
      return static_cast<int>(i);
    }
  }
  s.fontmem -= static_cast<int32_t>(std::strlen(f->name) + std::strlen(f->area)) + kFamilyCost;
  if (s.fonthd.size() >= kMaxFamilies) DVIPS::error(s, "! Too many fonts in included psfiles");
  f->nextinfamily = nullptr;
  s.fonthd.push_back(f);
  return static_cast<int>(s.fonthd.size() - 1);
}

void includechars(State& s, fontdesc* f, const std::string& list) {
  std::string text = list;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  auto hexdigit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The whole list is checked before the first character is counted, so a bad one changes no cost.
  bool good = text.size() >= 3 && hexdigit(text[0]) >= 0 && hexdigit(text[1]) >= 0 && text[2] == ':';
  for (size_t i = 3; good && i < text.size(); ++i) good = hexdigit(text[i]) >= 0;
  if (!good) {
    TermIO::WriteString(format("%s\n", text.c_str()));
    DVIPS::error(s, "Bad syntax in included font usage table");
    return;
  }
  fontdesc* saved = s.curfnt;
  s.curfnt = f;
  int code = hexdigit(text[0]) * 16 + hexdigit(text[1]);
  for (size_t i = 3; i < text.size() && code < 256; ++i) {
    // Each digit covers four codes, highest bit first. "41:C8" starts at 65: C marks 65 and 66, 8
    // marks 69, and pagecost grows by 3. Codes beyond 255 are dropped, so "FE:F" marks just 254
    // and 255.
    int bits = hexdigit(text[i]);
    for (int b = 8; b > 0 && code < 256; b >>= 1, ++code)
      if (bits & b) {
        ++s.pagecost;
        Prescan::prescanchar(s, f->chardesc[code]);
      }
  }
  s.curfnt = saved;
}

// A family with two used sizes writes its name, cvn, size, font, size, font, 2 and fstore; the
// count tells how many pairs came before. A family without a member whose psuse is 1 writes
// nothing.
void fonttableout(State& s) {
  for (fontdesc* head : s.fonthd) {
    fontdesc* first = head;
    while (first && first->psuse != 1) first = first->nextinfamily;
    if (!first) continue;
    PSCommands::cmdout(s, PSOutput::psstring(std::string(first->area) + first->name).c_str());
    PSCommands::cmdout(s, "cvn");
    int pairs = 0;
    for (fontdesc* f = first; f; f = f->nextinfamily) {
      if (f->psuse != 1) continue;
      PSCommands::cmdout(s, f->pssize);
      Download::lfontout(s, f->sectionnum);
      ++pairs;
    }
    PSCommands::numout(s, pairs);
    PSCommands::cmdout(s, "fstore");
  }
}

}  // namespace IncludedFonts
