#include "postscript/DVIInput.h"

#include <cstdio>
#include <cstring>

#include "support/Config.h"
#include "support/TermIO.h"

namespace DVIInput {

using DVIPS::State;
using DVIPS::fontdesc;
using DVIPS::fontmap;

namespace {

constexpr int32_t kXxx4 = 242;
constexpr int32_t kDviId = 2;
constexpr int32_t kDebugFonts = 4;
constexpr int32_t kFontDefFixed = 12;  // check sum, scaled size, design size
constexpr double kTwoTo20 = 1048576.0;

// The first byte of a signed value: end of packet or file is fatal.
int32_t firstbyte(State& s) {
  if (s.curpos) {
    if (s.curpos >= s.curlim) DVIPS::error(s, "! unexpected end of virtual packet");
    return *s.curpos++;
  }
  return filebyte(s);
}

// A signed big-endian value of n bytes.
int32_t signedvalue(State& s, int n) {
  int32_t first = firstbyte(s);
  uint32_t v = static_cast<uint32_t>(first);
  for (int i = 1; i < n; ++i) v = (v << 8) | static_cast<uint32_t>(dvibyte(s));
  int shift = 32 - 8 * n;
  return static_cast<int32_t>(v << shift) >> shift;
}

// Copies n bytes of the file into the string pool, ended by NUL.
char* poolbytes(State& s, int32_t n) {
  char* p = s.nextstring;
  for (int32_t i = 0; i < n; ++i) *s.nextstring++ = static_cast<char>(dvibyte(s));
  *s.nextstring++ = '\0';
  return p;
}

void banner(State& s) {
  if (s.quiet) return;
  std::string line = "'" + std::string(s.preamblecomment);
  if (s.usestdps) {
    line += "' -> standard PostScript\n";
  } else if (s.toprinter) {
    const char* cmd = Config::GetStr("send_ps");
    line += DVIPS::format("' -> %s\n", cmd ? cmd : "");
  } else {
    line += DVIPS::format("' -> %s\n", s.oname.c_str());
  }
  TermIO::WriteString(line);
}

// The resolution of a font's glyphs, rounded from its sizes; a design
// size of zero cannot give one, so the run's resolution stands.
uint16_t fontdpi(const State& s, int32_t scaledsize, int32_t designsize) {
  float design = static_cast<float>(designsize);
  if (design == 0.0f) return static_cast<uint16_t>(s.actualdpi);
  double d = scaledsize * s.mag * s.actualdpi / (design * 1000.0) + 0.5;
  if (!(d > -2147483648.0 && d < 2147483648.0)) return static_cast<uint16_t>(s.actualdpi);
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int64_t>(d)) & 0xffff);
}

}  // namespace

void endoffile(State& s) { DVIPS::error(s, "! unexpected eof on DVI file"); }

int32_t twobytes(State& s) {
  int32_t v = dvibyte(s);
  return (v << 8) | dvibyte(s);
}

int32_t threebytes(State& s) {
  int32_t v = twobytes(s);
  return (v << 8) | dvibyte(s);
}

int32_t signedbyte(State& s) { return signedvalue(s, 1); }
int32_t signedpair(State& s) { return signedvalue(s, 2); }
int32_t signedtrio(State& s) { return signedvalue(s, 3); }
int32_t signedquad(State& s) { return signedvalue(s, 4); }

int32_t signednumber(State& s, int n) {
  switch (n) {
    case 1: return signedbyte(s);
    case 2: return signedpair(s);
    case 3: return signedtrio(s);
    default: return signedquad(s);
  }
}

bool readmove(State& s, int c, Spacing& r, Move& m) {
  m.vertical = c >= kDown1;
  if (c >= kRight1 && c < kW0)
    m.amount = signednumber(s, c - kRight1 + 1);
  else if (c == kW0 || c == kX0)
    m.amount = c == kW0 ? r.w : r.x;
  else if (c >= kW1 && c < kX0)
    m.amount = r.w = signednumber(s, c - kW1 + 1);
  else if (c >= kX1 && c < kDown1)
    m.amount = r.x = signednumber(s, c - kX1 + 1);
  else if (c >= kDown1 && c < kY0)
    m.amount = signednumber(s, c - kDown1 + 1);
  else if (c == kY0 || c == kZ0)
    m.amount = c == kY0 ? r.y : r.z;
  else if (c >= kY1 && c < kZ0)
    m.amount = r.y = signednumber(s, c - kY1 + 1);
  else if (c >= kZ1 && c < kFntNum0)
    m.amount = r.z = signednumber(s, c - kZ1 + 1);
  else
    return false;
  return true;
}

void skipover(State& s, int32_t n) {
  while (n-- > 0) dvibyte(s);
}

int32_t scalewidth(int32_t a, int32_t b) {
  // Split into 15-bit halves so no product overflows; negate in unsigned
  // arithmetic so the most negative value is safe too.
  bool negative = false;
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  if (a < 0) {
    negative = !negative;
    ua = 0u - ua;
  }
  if (b < 0) {
    negative = !negative;
    ub = 0u - ub;
  }
  uint32_t al = ua & 0x7fff, ah = ua >> 15, bl = ub & 0x7fff, bh = ub >> 15;
  uint32_t r = ((al * bl >> 15) + ah * bl + al * bh) / 32 + ah * bh * 1024;
  return static_cast<int32_t>(negative ? 0u - r : r);
}

void readpreamble(State& s) {
  if (dvibyte(s) != kPre) DVIPS::error(s, "! Bad DVI file: first byte not preamble");
  if (dvibyte(s) != kDviId) DVIPS::error(s, "! Bad DVI file: id byte not 2");
  s.num = signedquad(s);
  s.den = signedquad(s);
  int32_t dvimag = signedquad(s);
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
  int32_t len = dvibyte(s);
  if (s.pprescan) {
    skipover(s, len);
    return;
  }
  for (int32_t i = 0; i < len; ++i) s.preamblecomment[i] = static_cast<char>(dvibyte(s));
  s.preamblecomment[len] = '\0';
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

fontdesc* matchfont(State& s, const char* name, const char* area, int32_t scaledsize,
                    const char* sizestring) {
  for (fontdesc* fp = s.fonthead; fp; fp = fp->next) {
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

void fontdef(State& s, int32_t k) {
  int32_t number = dvibyte(s);
  for (int32_t i = 1; i < k; ++i) number = static_cast<int32_t>(static_cast<uint32_t>(number) << 8 | static_cast<uint32_t>(dvibyte(s)));
  for (fontmap* m = s.ffont; m; m = m->next)
    if (m->fontnum == number) {
      skipover(s, kFontDefFixed);
      int32_t a = dvibyte(s);
      skipover(s, a + dvibyte(s));
      return;
    }
  auto* entry = static_cast<fontmap*>(DVIPS::VOGalloc(s, sizeof(fontmap)));
  new (entry) fontmap();
  entry->fontnum = number;
  entry->next = s.ffont;
  s.ffont = entry;
  uint32_t checksum = static_cast<uint32_t>(signedquad(s));
  int32_t scaledsize = signedquad(s);
  int32_t designsize = signedquad(s);
  int32_t a = dvibyte(s);
  int32_t l = dvibyte(s);
  if (s.maxstring - s.nextstring < a + l + 2) DVIPS::error(s, "! out of string space");
  char* area = poolbytes(s, a);
  char* name = poolbytes(s, l);
  fontdesc* fp = matchfont(s, name, area, scaledsize, nullptr);
  if (fp) {
    s.nextstring = area;
    fp->checksum = checksum;
  } else {
    fp = newfontdesc(s, checksum, scaledsize, designsize, name, area);
    fp->next = s.fonthead;
    s.fonthead = fp;
  }
  entry->desc = fp;
  if (number >= 0 && number < 256) s.baseFonts[number] = fp;
}

int32_t skipnop(State& s) {
  for (;;) {
    int32_t cmd = dvibyte(s);
    if (cmd == kNop) continue;
    if (cmd >= kXxx1 && cmd <= kXxx4) {
      int32_t n = cmd - kXxx1 + 1;
      int32_t len = n == 4 ? signedquad(s) : (n == 3 ? threebytes(s) : (n == 2 ? twobytes(s) : dvibyte(s)));
      skipover(s, len);
      continue;
    }
    if (cmd >= kFntDef1 && cmd <= kFntDef4) {
      fontdef(s, cmd - kFntDef1 + 1);
      continue;
    }
    return cmd;
  }
}

}  // namespace DVIInput
