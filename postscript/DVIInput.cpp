#include "postscript/DVIInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <cstring>

#include "postscript/PSOutput.h"
#include "support/Config.h"
#include "support/FontSizes.h"
#include "support/TermIO.h"

namespace DVIInput {

using DVIPS::State;
using DVIPS::fontdesc;

namespace {

constexpr int32_t kDebugFonts = 4;
constexpr double kTwoTo20 = 1048576.0;

// Copies bytes into the string pool, ended by NUL.
char* poolbytes(State& s, std::span<const uint8_t> bytes) {
  char* p = s.nextstring;
  for (uint8_t b : bytes) *s.nextstring++ = static_cast<char>(b);
  *s.nextstring++ = '\0';
  return p;
}

// The window is read on by this much at a time.
constexpr size_t kWindowStep = 65536;

// The fonts defined between pages go to the run's fonts; specials there
// are passed over.
struct Between : DVIDecoder::Visitor {
  explicit Between(State& s_) : s(s_) {}
  State& s;
  void Define(const DVIDecoder::FontDef& d) { fontdef(s, d); }
};

void banner(State& s) {
  if (s.quiet) return;
  std::string line = "'" + std::string(s.preamblecomment);
  if (s.usestdps) {
    line += "' -> standard PostScript\n";
  } else if (s.oname == "!") {
    const char* cmd = Config::GetStr("send_ps");
    line += DVIPS::format("' -> %s\n", cmd ? cmd : "");
  } else {
    line += DVIPS::format("' -> %s\n", s.oname.c_str());
  }
  TermIO::WriteString(line);
}

// The resolution of a font's glyphs, from its sizes as the previewer
// takes it; sizes that give none leave the run's resolution.
uint16_t fontdpi(const State& s, int32_t scaledsize, int32_t designsize) {
  const int32_t dpi = FontSizes::FontDPI(scaledsize, designsize, s.mag, s.actualdpi);
  if (dpi <= 0) return static_cast<uint16_t>(s.actualdpi);
  return static_cast<uint16_t>(static_cast<uint32_t>(dpi) & 0xffff);
}

}  // namespace

void endoffile(State& s) {
  DVIPS::error(s, "! unexpected eof on DVI file");
  throw DVIPS::Failure{};
}

void startfile(State& s) {
  s.dvidata.clear();
  s.dvipos = 0;
  s.dvibase = 0;
  s.pageextents.clear();
}

bool fill(State& s, size_t need) {
  size_t have = s.dvidata.size() - s.dvipos;
  if (have >= need) return true;
  std::FILE* f = s.dvifile.get();
  if (!f) return false;
  // What lies before the reading position is let go; the window goes on
  // from where it ends, a step at a time (or as far as asked).
  if (s.dvipos > 0) {
    std::memmove(s.dvidata.data(), s.dvidata.data() + s.dvipos, have);
    s.dvibase += static_cast<long>(s.dvipos);
    s.dvipos = 0;
  }
  size_t want = std::max(need, kWindowStep);
  s.dvidata.resize(want);
  size_t got = have;
  while (got < want) {
    ssize_t n = pread(fileno(f), s.dvidata.data() + got, want - got, static_cast<off_t>(s.dvibase) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  s.dvidata.resize(got);
  return got >= need;
}

void holdpage(State& s) {
  const long start = tell(s);
  auto known = std::lower_bound(s.pageextents.begin(), s.pageextents.end(), start,
                                [](const DVIPS::State::pageextent& e, long at) { return e.start < at; });
  if (known != s.pageextents.end() && known->start == start) {
    fill(s, static_cast<size_t>(known->end - start));
    return;
  }
  fill(s, 1);
  // While the page goes on past the window: a larger one, unless the file
  // ends there (the page's reading then says where).
  size_t end = 0;
  while (!DVIDecoder::PageEnds(s.dvidata, s.dvipos, end)) {
    size_t have = s.dvidata.size() - s.dvipos;
    if (!fill(s, std::max(2 * have, have + kWindowStep)) && s.dvidata.size() - s.dvipos == have) return;
  }
  s.pageextents.insert(known, {start, s.dvibase + static_cast<long>(end)});
}

long tell(State& s) { return s.dvibase + static_cast<long>(s.dvipos); }

void seek(State& s, long pos) {
  if (pos < 0) endoffile(s);
  if (pos >= s.dvibase && static_cast<unsigned long>(pos - s.dvibase) <= s.dvidata.size()) {
    s.dvipos = static_cast<size_t>(pos - s.dvibase);
    return;
  }
  s.dvidata.clear();
  s.dvibase = pos;
  s.dvipos = 0;
  // The end of the file itself is a place to be; beyond it is not.
  struct stat st {};
  std::FILE* f = s.dvifile.get();
  if (!fill(s, 1) && (!f || fstat(fileno(f), &st) != 0 || pos > st.st_size)) endoffile(s);
}

void truncated(State& s, const char* what, const std::exception& e) {
  DVIPS::error(s, (what + std::string(e.what())).c_str());
  throw DVIPS::Failure{};
}

long specialpos(const State& s, std::span<const uint8_t> text) {
  const uint8_t* b = s.dvidata.data();
  if (text.data() < b || text.data() > b + s.dvidata.size()) return -1;
  return s.dvibase + static_cast<long>(text.data() - b);
}

namespace {

// Reads a fixed part of the file with the decoder's reader `read` from
// the reading position: the window is made to hold `bytes` first (as far
// as the file goes) and the position moves past what was read; a file
// that ends inside the part is the run's end of file.
template <class Read>
auto readfixed(State& s, size_t bytes, Read read) {
  fill(s, bytes);
  ByteReader::Cursor in(s.dvidata, s.dvipos);
  try {
    auto part = read(in);
    s.dvipos = in.pos();
    return part;
  } catch (const ByteReader::Truncated&) {
    endoffile(s);
  }
}

}  // namespace

DVIDecoder::Bop readbop(State& s) {
  return readfixed(s, size_t(DVIFormat::kBopLength - 1), DVIDecoder::ReadBop);
}

void readpreamble(State& s) {
  if (dvibyte(s) != kPre) DVIPS::error(s, "! Bad DVI file: first byte not preamble");
  const DVIDecoder::Preamble pre = readfixed(
      s, size_t(DVIFormat::kPreambleLength - 1 + DVIFormat::kLongestComment), DVIDecoder::ReadPreamble);
  if (pre.id != DVIFormat::kId) DVIPS::error(s, "! Bad DVI file: id byte not 2");
  s.num = pre.num;
  s.den = pre.den;
  int32_t dvimag = pre.mag;
  if (s.overridemag < 0)
    s.mag = (static_cast<double>(dvimag) * s.mag + 500.0) / 1000.0;
  else if (s.overridemag == 0)
    s.mag = dvimag;
  if (s.num <= 0 || s.den <= 0 || s.mag <= 0)
    DVIPS::error(s, "! Bad DVI file: preamble values out of range");
  s.conv = s.num * (s.actualdpi * s.mag) / (s.den * 254000000.0);
  s.vconv = s.num * (s.vactualdpi * s.mag) / (s.den * 254000000.0);
  s.alpha = (s.den / 7227.0) / kTwoTo20 * (25400000.0 / s.num);
  double tol = s.actualdpi / (72270.0 * s.conv);
  s.fsizetol = tol < 2147483647.0 ? 1 + static_cast<int32_t>(tol) : 2147483647;
  if (s.pprescan) return;
  std::copy(pre.comment.begin(), pre.comment.end(), s.preamblecomment);
  s.preamblecomment[pre.comment.size()] = '\0';
  s.dvicomment = s.preamblecomment;
  banner(s);
}

fontdesc* newfontdesc(State& s, uint32_t checksum, int32_t scaledsize, int32_t designsize,
                      char* name, char* area) {
  auto* fp = static_cast<fontdesc*>(DVIPS::VOGalloc(s, sizeof(fontdesc)));
  // The pool hands out raw bytes; the descriptor starts from its defaults
  // (the character array is cleared again by the loaders).
  new (fp) fontdesc();
  fp->checksum = checksum;
  fp->scaledsize = scaledsize;
  fp->designsize = designsize;
  fp->thinspace = scaledsize / 6;
  fp->name = name;
  fp->area = area;
  fp->dpi = fp->loadeddpi = fontdpi(s, scaledsize, designsize);
  if (s.debug_flag & kDebugFonts)
    TermIO::WriteString(DVIPS::format("Defining font (%s) %s at %.1fpt\n", area, name,
                                      scaledsize / (s.alpha * kTwoTo20)));
  return fp;
}

namespace {

std::string NameKey(const char* name, const char* area) {
  std::string key = name;
  key += '\0';
  return key += area;
}

}  // namespace

void addfont(State& s, fontdesc* fp) {
  fp->next = s.fonthead;
  s.fonthead = fp;
  s.fontsByName[NameKey(fp->name, fp->area)].push_back(fp);
}

void renamefont(State& s, fontdesc* fp, char* name) {
  auto named = s.fontsByName.find(NameKey(fp->name, fp->area));
  if (named != s.fontsByName.end()) {
    std::erase(named->second, fp);
    if (named->second.empty()) s.fontsByName.erase(named);
  }
  fp->name = name;
  s.fontsByName[NameKey(fp->name, fp->area)].push_back(fp);
}

fontdesc* matchfont(State& s, const char* name, const char* area, int32_t scaledsize,
                    const char* sizestring) {
  auto named = s.fontsByName.find(NameKey(name, area));
  if (named == s.fontsByName.end()) return nullptr;
  const std::vector<fontdesc*>& fonts = named->second;
  for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) {
    fontdesc* fp = *it;
    int64_t diff = static_cast<int64_t>(fp->scaledsize) - scaledsize;
    if (diff <= -s.fsizetol || diff >= s.fsizetol) continue;
    if (std::strcmp(name, fp->name) != 0 || std::strcmp(area, fp->area) != 0) continue;
    bool sizeok = sizestring ? (!fp->pssize || std::strcmp(sizestring, fp->pssize) == 0)
                             : (fp->pssize || diff == 0);
    if (!sizeok) continue;
    if (s.debug_flag & kDebugFonts) TermIO::WriteString("(Already known.)\n");
    return fp;
  }
  return nullptr;
}

void fontdef(State& s, const DVIDecoder::FontDef& d) {
  // A number defined again (the postamble repeats every definition)
  // keeps its font.
  auto [entry, added] = s.dviFonts.try_emplace(d.number, nullptr);
  if (!added) return;
  // A font of no size (or a negative one) has no glyphs to scale: its
  // PostScript would divide by zero.
  if (d.scaledsize <= 0 || d.designsize <= 0)
    DVIPS::error(s, DVIPS::format("! Bad DVI file: font %s has a size out of range (%d sp at design size %d sp)",
                                  PSOutput::dsctext(d.Name()).c_str(), d.scaledsize, d.designsize)
                        .c_str());
  if (s.maxstring - s.nextstring < static_cast<long>(d.area.size() + d.name.size() + 2))
    DVIPS::error(s, "! out of string space");
  char* area = poolbytes(s, d.area);
  char* name = poolbytes(s, d.name);
  fontdesc* fp = matchfont(s, name, area, d.scaledsize, nullptr);
  if (fp) {
    s.nextstring = area;
    fp->checksum = d.checksum;
  } else {
    fp = newfontdesc(s, d.checksum, d.scaledsize, d.designsize, name, area);
    addfont(s, fp);
  }
  entry->second = fp;
  if (d.number >= 0 && d.number < 256) s.baseFonts[d.number] = fp;
}

int32_t skipnop(State& s) {
  Between v(s);
  fill(s, 1);
  for (;;) {
    ByteReader::Cursor in(s.dvidata, s.dvipos);
    try {
      int32_t op = DVIDecoder::DecodeBetween(in, v);
      s.dvipos = in.pos();
      return op;
    } catch (const ByteReader::Truncated&) {
    }
    // Read again with a larger window (a font defined twice under one
    // number keeps its first definition, so the repeat changes nothing).
    size_t have = s.dvidata.size() - s.dvipos;
    if (!fill(s, std::max(2 * have, have + kWindowStep)) && s.dvidata.size() - s.dvipos == have) endoffile(s);
  }
}

}  // namespace DVIInput
