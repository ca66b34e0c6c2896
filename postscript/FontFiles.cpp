/*
 * Finds the files of a font and turns them into a filled font descriptor. loadfont goes through
 * pkopen and pksearch to a PK file, asks makefont for a missing one, tries last-resort sizes, and
 * falls back on tfmload for widths alone; virtualfont reads a VF file and links the fonts it
 * names. Character packets are copied into pool storage by rasteralloc, and glyphheader and unpack
 * later read the PK ones back. The State carries what outlasts one font: the current raster block,
 * the mode name, the warnings already given and the mark that fonts are missing.
 */
#include "postscript/FontFiles.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/Maths.h"
#include "support/PKFormat.h"
#include "postscript/DVIInput.h"
#include "postscript/DVItoPS.h"
#include "postscript/Download.h"
#include "support/Config.h"
#include "support/DocumentFiles.h"
#include "support/FileIO.h"
#include "support/FontSizes.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/LowLevel.h"
#include "support/MakeRequests.h"
#include "support/TFMFormat.h"
#include "support/TermIO.h"
#include "support/VFFormat.h"

namespace FontFiles {

namespace Maths = Platform::Maths;

using DVIPS::State;
using DVIPS::chardesc;
using DVIPS::fontdesc;
using DVIPS::format;

namespace {

// Longest candidate path that search and pksearch accept; a longer one gets a fatal message.
constexpr int kMaxName = 999;
// These four are bits tested in State's debug_flag, so several kinds of tracing can be on
// together.
constexpr int kDebugPaths = 2;
constexpr int kDebugFonts = 4;
constexpr int kDebugFiles = 64;
constexpr int kDebugMemory = 128;
constexpr int kLastResortEnd = 32000;
// Bounds both the wanted dpi and the size tried in its place, which also keeps the size within the
// 16 bits of loadeddpi.
constexpr int kMaxLastResort = 29999;
constexpr int kRasterBlock = 8192;
constexpr int kSmallPacket = 240;
constexpr uint64_t kMaxFontFile = DocumentFiles::kMaxFileBytes;
// One more than the longest request: makefont hands on at most 127 characters.
constexpr size_t kRequestLine = 128;
// A fix_word has 20 fraction bits, so scaledsize divided by alpha times this gives points for the
// debug lines.
constexpr double kTwoTo20 = 1048576.0;
// Here %m is the magstep and %o the mode, while in a PK path template %m is the mode.
constexpr const char* kRequestTemplate = "MakeTeXPK %n %d %b %m %o";

struct ModeOfResolution {
  int dpi;
  const char* mode;
};
// pksearch looks here for a mode when a path uses %m and none is set; the resolution must match
// exactly, as no nearest entry is taken.
constexpr ModeOfResolution kModes[] = {
    {300, "imagen"}, {400, "nexthi"}, {635, "linolo"}, {1270, "linohi"}, {2540, "linosuper"}};

// A font name shown in messages with its unprintable characters replaced.
std::string shownname(const char* name) {
  std::string out = name;
  // The cast matters where char is signed: bytes from 128 up would count as negative and be
  // replaced too.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return out;
}

// Only a regular file is read as a font, header or figure: a named pipe
// would keep the run waiting and a device could be read for ever. Such a
// file is passed over with a warning naming it.
DVIPS::File opencandidate(State& s, const std::string& name) {
  if (s.debug_flag & kDebugFiles) TermIO::WriteString(format("<%s(%s)> ", name.c_str(), "r"));
  bool notregular = false;
  DVIPS::File f(KxFiles::kxopenregular(name.c_str(), &notregular));
  if (s.debug_flag & kDebugFiles) TermIO::WriteString(f ? "succeeded\n" : "failed\n");
  if (notregular)
    DVIPS::error(s, format("Warning: %s is not a regular file; it is not read", shownname(name.c_str()).c_str()).c_str());
  // Set on success alone, so a failed try leaves the name of the file opened before it.
  if (f) s.realnameoffile = name;
  return f;
}

// Unwinds the run by an exception when the terminal has been stopped. It is called before a search
// touches any file, so no half-read font is left behind by it.
void pollcancel() {
  if (TermIO::Stopped()) throw DVIPS::Failure{};
}


// Symmetric rounding of a width in DVI units to pixels.
int16_t pixelsof(const State& s, int32_t w) {
  // The magnitude is rounded and the sign put back, so 2.5 pixels gives 3 and -2.5 gives -3; a
  // plain floor of the sum would give -2.
  double p = w < 0 ? -Maths::Floor(-w * s.conv + 0.5) : Maths::Floor(w * s.conv + 0.5);
  // Kept to 16 bits as the descriptors hold it.
  if (!(p > INT32_MIN && p < INT32_MAX)) p = 0;
  // The range test has to come before this conversion, since converting a double that does not fit
  // is undefined. A NaN fails both comparisons and so has become 0 as well.
  return static_cast<int16_t>(static_cast<int32_t>(p));
}

// The fatal message of a font file that is not well formed: the run stops
// with "! Bad KIND file NAME: " and what is wrong.
class BadFont {
 public:
  // `fatal` is a format with one %s, which fail() fills with the reason.
  BadFont(State& s, std::string fatal) : s_(s), fatal_(std::move(fatal)) {}
  // The throw keeps the [[noreturn]] promise whatever DVIPS::error does.
  [[noreturn]] void fail(const char* why) {
    DVIPS::error(s_, format(fatal_.c_str(), why).c_str());
    throw DVIPS::Failure{};
  }

 private:
  State& s_;
  std::string fatal_;
};

// A zero sum on either side counts as unknown and is not compared. A mismatch gives a warning and
// loading goes on; `what` is a format with one %s for the font name.
void checksums(State& s, uint32_t filesum, const fontdesc* f, const char* what) {
  if (filesum != 0 && f->checksum != 0 && filesum != f->checksum)
    DVIPS::error(s, format(what, f->name).c_str());
}

// Looks for the PK file at dpi and nearby; the name found is left in `found`.
DVIPS::File pkat(State& s, fontdesc* f, const std::string& path, int dpi, bool near,
                 std::string& found) {
  // Rounding can put the wanted dpi a little off the file's, and the slack grows with the
  // resolution by integer division: 1 at 300, 2 at 600, 3 at 1270. At 600 the order is 600, 601,
  // 599, 602, 598. Without `near` the exact size alone is tried.
  int margin = near ? 1 + dpi / 500 : 0;
  for (int del = 0; del <= margin; ++del)
    for (int sign : {1, -1}) {
      // Both signs give the same name at distance 0, so the second try is skipped.
      if (del == 0 && sign < 0) continue;
      int d = dpi + sign * del;
      std::string name = format("%s.%dpk", f->name, d);
      DVIPS::File file = pksearch(s, path, name, f->name, d);
      if (file) {
        found = name;
        return file;
      }
    }
  return nullptr;
}

// Opens the font's PK file (making it, or a last-resort size, when it is
// missing); null when the font gets TFM widths only.
DVIPS::File pkopen(State& s, fontdesc* f, std::string& found) {
  // An area given with the font replaces the configured PK path altogether; the two are not
  // combined.
  bool hasarea = *f->area != '\0';
  const std::string path = hasarea ? std::string(f->area) : s.pkpath;
  if (!usablename(f->name)) {
    DVIPS::error(s, format("Font name %s cannot be a file name; characters will be left blank.",
                           shownname(f->name).c_str())
                        .c_str());
    if (!s.dontmakefont) s.fontsnotmade = true;
    return nullptr;
  }
  // A neighbouring size accepted here leaves loadeddpi as it was, unlike a last-resort size, which
  // is recorded there and leads to scaling.
  if (DVIPS::File file = pkat(s, f, path, f->dpi, true, found)) return file;
  // Only a font without an area is asked of the font application: a
  // request names the font alone, and the font made for it would not lie
  // in the font's own folder.
  const std::string line = hasarea ? std::string() : makefont(s, f->name, f->dpi, s.actualdpi);
  // With dontmakefont set, makefont has already listed the request, so skipping this block avoids
  // a second entry. An empty line means that nothing was asked for. After a request the exact dpi
  // alone is looked for.
  if (!line.empty() && !s.dontmakefont) {
    if (DVIPS::File file = pkat(s, f, path, f->dpi, false, found)) return file;
    // Making failed: the request is kept for later, and the run that
    // was to make its fonts has not done its work.
    DVItoPS::AddMissingPK(line);
    s.fontsnotmade = true;
  }
  if (!s.lastresortsizes.empty() && f->dpi <= kMaxLastResort) {
    // Smaller sizes come first, taken from the end of the list backwards, then the equal and
    // larger ones in list order. With 300, 400 and 600 listed and 500 wanted, the tries are 400,
    // 300, 600.
    std::vector<int> order;
    for (auto it = s.lastresortsizes.rbegin(); it != s.lastresortsizes.rend(); ++it)
      if (*it < f->dpi) order.push_back(*it);
    for (int r : s.lastresortsizes)
      if (r >= f->dpi && r <= kMaxLastResort) order.push_back(r);
    for (int r : order)
      if (DVIPS::File file = pkat(s, f, path, r, false, found)) {
        // loadfont compares this with dpi and marks the characters large when they differ, so it
        // must be set before the file is handed back.
        f->loadeddpi = static_cast<uint16_t>(r);
        f->widthsrescaled = 0;
        DVIPS::error(s, format("Font %s at %d dpi not found; scaling %d instead.", f->name,
                               f->dpi, r)
                            .c_str());
        // The general warning is given once in a run, the line naming the font for each one
        // scaled.
        if (!s.scalingwarned) {
          DVIPS::error(s, "Such scaling will generate extremely poor output.");
          s.scalingwarned = true;
        }
        return file;
      }
  }
  DVIPS::error(s, format("Font %s%s not found, characters will be left blank.", f->area,
                         format("%s.%dpk", f->name, f->dpi).c_str())
                      .c_str());
  // A font that cannot be had fails the run, whether it was asked for or
  // never could be (a folder in its name, a name too long for a request);
  // with the making of fonts turned off, blanks are what was asked for.
  if (!s.dontmakefont) s.fontsnotmade = true;
  return nullptr;
}

}  // namespace

// Empty elements are kept: "a/::b/" gives "a/", "" and "b/", and an empty path gives one empty
// element. Both searches then try the bare file name for it, so an empty path still looks in one
// place.
std::vector<std::string> elements(const std::string& path) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t end = path.find(':', pos);
    out.push_back(path.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

bool usablename(const char* name) { return MakeRequests::UsableFontName(name); }

DVIPS::File search(State& s, const std::string& path, const std::string& name) {
  pollcancel();
  if (!KxExtras::NoPath(name)) return opencandidate(s, name);
  for (const std::string& el : elements(path)) {
    // No separator is added here, so a folder in this kind of path has to end in one itself;
    // pksearch differs and adds a missing "/".
    std::string candidate = el + name;
    if (candidate.size() > kMaxName) DVIPS::error(s, "! overran allocated storage in search()");
    if (s.debug_flag & kDebugPaths)
      TermIO::WriteString(format("search: Trying to open %s\n", candidate.c_str()));
    if (DVIPS::File f = opencandidate(s, candidate)) return f;
  }
  return nullptr;
}

DVIPS::File pksearch(State& s, const std::string& path, const std::string& name,
                     const std::string& font, int dpi, bool poll) {
  // makefont passes false from the check it gives to MakeMissingPK, so that this check does not
  // throw from inside the wait.
  if (poll) pollcancel();
  if (!KxExtras::NoPath(name)) return opencandidate(s, name);
  for (const std::string& el : elements(path)) {
    std::string candidate;
    bool escaped = false;
    for (size_t i = 0; i < el.size(); ++i) {
      // A "%" at the very end of an element has no letter after it and is kept as it stands.
      if (el[i] != '%' || i + 1 == el.size()) {
        candidate += el[i];
        continue;
      }
      // One escape, even "%%", makes the element a template for the complete file name, and `name`
      // is then not added. For cmr10 at 300 dpi "pk/%d/%f.%p" gives "pk/300/cmr10.pk", while the
      // plain folder "pk" gives "pk/cmr10.300pk".
      escaped = true;
      char c = el[++i];
      switch (c) {
        case '%': candidate += '%'; break;
        case 'b': candidate += std::to_string(s.actualdpi); break;
        case 'd': candidate += std::to_string(dpi); break;
        case 'f': candidate += font; break;
        case 'p': candidate += "pk"; break;
        case 'm':
          // The mode found is stored in the State, so a later makefont puts it in its request in
          // place of "localfont".
          if (s.mfmode.empty()) {
            for (const auto& m : kModes)
              if (m.dpi == s.actualdpi) s.mfmode = m.mode;
            if (s.mfmode.empty()) DVIPS::error(s, "! MF mode not set, but used in pk path");
          }
          candidate += s.mfmode;
          break;
        default:
          TermIO::WriteString(format("Format character: %c\n", c));
          DVIPS::error(s, "! bad format character in pk path");
      }
    }
    if (!escaped) {
      if (!candidate.empty() && candidate.back() != '/') candidate += '/';
      candidate += name;
    }
    if (candidate.size() > kMaxName) DVIPS::error(s, "! overran allocated storage in pksearch()");
    if (s.debug_flag & kDebugPaths)
      TermIO::WriteString(format("pksearch: Trying to open %s\n", candidate.c_str()));
    if (DVIPS::File f = opencandidate(s, candidate)) return f;
  }
  return nullptr;
}

std::vector<unsigned char> readfile(State& s, std::FILE* f, const std::string& what) {
  // A file known to be too large is refused before it is read.
  struct stat st;
  // When fstat fails or the file is not regular, the size is not known here and the test inside
  // the read loop applies instead.
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > kMaxFontFile)
    DVIPS::error(s, what.c_str());
  std::vector<unsigned char> data;
  unsigned char buf[8192];
  size_t n;
  // fread gives 0 at a read error as well as at the end, so a failed read returns the bytes read
  // so far; the font parsers then meet them as a shortened file.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.insert(data.end(), buf, buf + n);
    if (data.size() > kMaxFontFile) DVIPS::error(s, what.c_str());
  }
  return data;
}

// Hands out bytes from the current block, or a new block when they do not fit or `ownblock` asks
// for one. The storage belongs to the pool and is not released singly.
unsigned char* rasteralloc(State& s, int32_t len, bool ownblock) {
  auto blockof = [&](int32_t n) {
    // Sizes are rounded up to a multiple of 8, so 13 asks the pool for 16.
    return static_cast<unsigned char*>(DVIPS::VOGalloc(s, (n + 7) & ~7));
  };
  if (!ownblock && len <= s.bytesleft) {
    unsigned char* p = s.raster;
    s.raster += len;
    s.bytesleft -= len;
    return p;
  }
  // A large packet that does not fit gets its own block and leaves the current one in use for
  // smaller ones.
  if (len > kSmallPacket) return blockof(len);
  if (s.debug_flag & kDebugMemory)
    TermIO::WriteString(format("Allocating new raster memory (%d req, %d left)\n", len, s.bytesleft));
  // What is left of the old block is given up. For a small packet that did not fit this loses at
  // most 239 bytes, as the remainder was less than a length of at most 240.
  s.raster = blockof(kRasterBlock);
  s.bytesleft = kRasterBlock;
  unsigned char* p = s.raster;
  s.raster += len;
  s.bytesleft -= len;
  return p;
}

// False means that no VF file could be opened, and the descriptor is then untouched. Once one is
// open, a malformed file ends the run instead of returning false.
bool virtualfont(State& s, fontdesc* f) {
  if (!usablename(f->name)) return false;
  const std::string fname = std::string(f->name) + ".vf";
  DVIPS::File file = search(s, *f->area ? std::string(f->area) : s.vfpath, fname);
  if (!file) return false;
  std::vector<unsigned char> data = readfile(s, file.get(), "! Bad VF file " + fname + ": too large");
  file.reset();
  if (s.debug_flag & kDebugFonts)
    TermIO::WriteString(format("Loading virtual font %s at %.1fpt\n", fname.c_str(),
                               f->scaledsize / (s.alpha * kTwoTo20)));
  // Codes without a packet in the file must end up without kCharExists, so whatever an earlier
  // load left is cleared first.
  for (chardesc& c : f->chardesc) c = chardesc{};
  BadFont bad(s, "! Bad VF file " + fname + ": %s");
  ByteReader::Cursor in(std::span<const uint8_t>(data.data(), data.size()));
  try {
    VFFormat::Preamble pre;
    try {
      pre = VFFormat::ReadPreamble(in);
    } catch (const VFFormat::BadFile& e) {
      bad.fail(e.fault == VFFormat::Fault::kNotPre ? "expected pre" : "wrong id byte");
    }
    checksums(s, pre.checksum, f, "Checksum mismatch in font %s");
    int32_t design = static_cast<int32_t>(pre.designsize * s.alpha);
    // The difference is taken in 64 bits, as two 32-bit sizes of opposite sign could overflow. Up
    // to 2 units of rounding pass in silence; PK and TFM files are held to fsizetol instead.
    if (std::abs(static_cast<int64_t>(design) - f->designsize) > 2)
      DVIPS::error(s, format("Design size mismatch in font %s", f->name).c_str());
    // Points at the link to be filled next, so the local fonts are chained in the order of the
    // file without walking the list.
    DVIPS::fontmap** tail = &f->localfonts;
    uint8_t cmd = in.Byte("command");
    while (VFFormat::KindOf(cmd) == VFFormat::Kind::kFontDef) {
      const VFFormat::FontDef d = VFFormat::ReadFontDef(in, cmd);
      // The size in the definition is a fix_word relative to this font's own: 1.0 gives
      // f->scaledsize, 0.5 half of it.
      int32_t scaled = TFMFormat::ScaleFixWord(d.scaledsize, f->scaledsize);
      int32_t dsize = static_cast<int32_t>(d.designsize * s.alpha);
      const int a = static_cast<int>(d.area.size()), l = static_cast<int>(d.name.size());
      // The 2 covers the zero bytes that end the area and the name, stored one after the other in
      // the string pool.
      if (s.maxstring - s.nextstring < a + l + 2) DVIPS::error(s, "! out of string space");
      char* area = s.nextstring;
      std::copy(d.area.begin(), d.area.end(), area);
      area[a] = '\0';
      char* name = area + a + 1;
      std::copy(d.name.begin(), d.name.end(), name);
      name[l] = '\0';
      s.nextstring = name + l + 1;
      fontdesc* fp = DVIInput::matchfont(s, name, area, scaled, nullptr);
      if (fp) {
        // The font is known already, so the strings just written are not needed and their space is
        // given back. In the other branch the new descriptor was handed these pointers and the
        // space stays taken.
        s.nextstring = area;
        fp->checksum = d.checksum;
      } else {
        fp = DVIInput::newfontdesc(s, d.checksum, scaled, dsize, name, area);
        DVIInput::addfont(s, fp);
      }
      auto* m = static_cast<DVIPS::fontmap*>(DVIPS::VOGalloc(s, sizeof(DVIPS::fontmap)));
      // Builds the object in the pool's storage, which gives its members their initial values
      // before they are filled in.
      new (m) DVIPS::fontmap();
      m->fontnum = d.number;
      m->desc = fp;
      *tail = m;
      tail = &m->next;
      cmd = in.Byte("command");
    }
    // Any command above the font definitions is refused, the postamble included, so a VF file
    // without a single character packet is fatal.
    if (cmd > VFFormat::kFntDef4) bad.fail("unexpected command in preamble");
    while (VFFormat::KindOf(cmd) == VFFormat::Kind::kPacket) {
      const VFFormat::PacketHead head = VFFormat::ReadPacketHead(in, cmd);
      const int32_t len = head.length;
      if (len < 0) bad.fail("negative length packet");
      // The two length bytes put before the commands count too, so the longest command list is
      // 65533 bytes.
      if (len + 2 > 65535) bad.fail("packet too long");
      if (head.code > 255) bad.fail("character code out of range");
      std::span<const uint8_t> commands = VFFormat::TakePacket(in, head);
      chardesc& c = f->chardesc[head.code];
      c.tfmwidth = TFMFormat::ScaleFixWord(head.width, f->scaledsize);
      c.pixelwidth = pixelsof(s, c.tfmwidth);
      c.flags = DVIPS::kCharExists;
      // The kept packet is the length of the commands in two bytes, high byte first, then the
      // commands: 300 is stored as 1 and 44. packetlen includes those two bytes.
      c.packet = rasteralloc(s, len + 2, false);
      c.packetlen = len + 2;
      c.packet[0] = static_cast<unsigned char>(len >> 8);
      c.packet[1] = static_cast<unsigned char>(len & 255);
      std::copy(commands.begin(), commands.end(), c.packet + 2);
      cmd = in.Byte("command");
    }
    // Reading stops at the postamble's first byte; what follows it is not looked at.
    if (cmd != VFFormat::kPost) bad.fail("missing postamble");
  } catch (const ByteReader::Truncated&) {
    bad.fail("unexpected eof");
  }
  f->loaded = DVIPS::kVirtual;
  return true;
}

namespace {

// The metrics that stand in for a font without a TFM file: the
// configuration's dummy_tfm_file (in the application's folder), as the
// View window draws such a font; cmr10.tfm on the path when none is set.
// `fname` gets the stand-in's name.
DVIPS::File standin(State& s, const std::string& path, std::string& fname) {
  const std::string& dummy = Config::dummyfont;
  if (!dummy.empty()) {
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole string is
    // the name.
    fname = dummy.substr(dummy.find_last_of(":/") + 1);
    return DVIPS::File(FileIO::OpenStream(dummy, LowLevel::appVol, LowLevel::appDir, "rb"));
  }
  fname = "cmr10.tfm";
  return search(s, path, fname);
}

}  // namespace

// Answers the number of characters the metrics define, 0 for an unusable name. Just the codes from
// bc to ec are written, so a caller reloading a descriptor has to clear the others first, as
// loadfont and damagedpk do.
int tfmload(State& s, fontdesc* f) {
  if (!usablename(f->name)) {
    // A name no file can have: the font has no characters at all.
    for (chardesc& c : f->chardesc) c = chardesc{};
    f->loaded = DVIPS::kLoaded;
    return 0;
  }
  std::string fname = std::string(f->name) + ".tfm";
  const std::string path = *f->area ? std::string(f->area) : s.tfmpath;
  DVIPS::File file = search(s, path, fname);
  const bool missing = !file;
  if (missing) {
    DVIPS::error(s, format("Can't open font metric file %s%s", f->area, fname.c_str()).c_str());
    file = standin(s, path, fname);
    DVIPS::error(s, format("I will use %s instead, so expect bad output.", fname.c_str()).c_str());
    if (!file) DVIPS::error(s, format("! I can't find %s; please reinstall me with proper paths", fname.c_str()).c_str());
  }
  std::vector<unsigned char> data = readfile(s, file.get(), "! Bad TFM file " + fname + ": too large");
  auto bad = [&](const char* why) { DVIPS::error(s, ("! Bad TFM file " + fname + ": " + why).c_str()); };
  using TFMFormat::Table;
  // Optional so that the font can be built inside the try and still be used after it.
  std::optional<TFMFormat::Font> tfm;
  try {
    tfm.emplace(data, Table::kWidth);
  } catch (const TFMFormat::Font::Bad& e) {
    bad(e.what());
  } catch (const ByteReader::Truncated& e) {
    bad(e.what());
  }
  if (!tfm) return 0;  // bad() has stopped the run
  // The stand-in is another font: its check sum and size say nothing of
  // the font it stands for.
  if (!missing) {
    checksums(s, tfm->CheckSum(), f, "Checksum mismatch in %s");
    int32_t design = static_cast<int32_t>(tfm->DesignSize() * s.alpha);
    if (std::abs(static_cast<int64_t>(design) - f->designsize) > s.fsizetol)
      DVIPS::error(s, format("Design size mismatch in %s", f->name).c_str());
  }
  int count = 0;
  // A char info word of zero marks a code the font does not have; such codes are left out of the
  // count but still pass through the loop below.
  for (int32_t code = tfm->sizes().bc; code <= tfm->sizes().ec; ++code)
    if (tfm->CharInfo(code).Fix() != 0) ++count;
  for (int32_t code = tfm->sizes().bc; code <= tfm->sizes().ec; ++code) {
    int wi = tfm->CharInfo(code).WidthIndex();
    // The index comes from the file, so it is checked before it is used to read the width table.
    if (wi >= tfm->sizes().nw) bad("width index out of range");
    chardesc& c = f->chardesc[code];
    c.tfmwidth = TFMFormat::ScaleFixWord(tfm->At(Table::kWidth, wi).Fix(), f->scaledsize);
    c.pixelwidth = pixelsof(s, c.tfmwidth);
    // Unless resfont is set the characters get widths alone: text keeps its spacing but nothing is
    // marked as there to be drawn.
    c.flags = f->resfont ? DVIPS::kCharExists : 0;
  }
  f->loaded = DVIPS::kLoaded;
  return count;
}

// A PK file that is not well formed: said, and the font's characters
// left blank with the widths of its metrics.
void damagedpk(State& s, fontdesc* f, const std::string& fname, const char* why) {
  DVIPS::error(s, format("Bad PK file %s: %s; characters will be left blank.", fname.c_str(), why).c_str());
  s.fontsnotmade = true;
  // loadfont may have stored some characters before the damage showed. They are all dropped, so
  // the font is not drawn in part, and this has to come before tfmload fills in the widths.
  for (chardesc& c : f->chardesc) c = chardesc{};
  f->codelimit = 256;
  tfmload(s, f);
}

// Fills the descriptor from a PK file. It returns normally for a missing or damaged file too, with
// blank characters and metric widths; a file that is too large is fatal.
void loadfont(State& s, fontdesc* f) {
  bool prescanned = f->loaded == DVIPS::kPrescanned;
  for (chardesc& c : f->chardesc) {
    // The flag left by a prescan is the one thing kept, because the packet loop uses it to decide
    // which characters need their rasters.
    uint8_t keep = prescanned ? static_cast<uint8_t>(c.flags & DVIPS::kCharExists) : 0;
    c = chardesc{};
    c.flags = keep;
  }
  f->codelimit = 256;
  std::string fname;
  DVIPS::File file = pkopen(s, f, fname);
  if (!file) {
    // Flags kept from the prescan would claim characters that have no packet, and tfmload resets
    // the flags just for the codes its metrics cover.
    for (chardesc& c : f->chardesc) c.flags = 0;
    tfmload(s, f);
    return;
  }
  if (s.debug_flag & kDebugFonts)
    TermIO::WriteString(format("Loading pk font %s at %.1fpt\n", fname.c_str(),
                               f->scaledsize / (s.alpha * kTwoTo20)));
  std::vector<unsigned char> data = readfile(s, file.get(), "! Bad PK file " + fname + ": too large");
  file.reset();
  // A damaged file stands as a font that cannot be had: its characters
  // are left blank (their widths from the metrics) and the run fails, as
  // the other routes draw it as a missing font.
  struct Damaged {
    const char* why;
  };
  // Has the same fail() as BadFont, but its exception is caught below and leads to damagedpk
  // rather than the end of the run.
  struct {
    [[noreturn]] void fail(const char* why) { throw Damaged{why}; }
  } bad;
  ByteReader::Cursor in(std::span<const uint8_t>(data.data(), data.size()));
  int highest = -1, zeroescapements = 0;
  try {
    try {
      PKFormat::CheckPreamble(in);
    } catch (const PKFormat::BadFile& e) {
      bad.fail(e.fault == PKFormat::Fault::kNotPre ? "expected pre" : "wrong id byte");
    }
    PKFormat::ReadComment(in);
    int32_t design = static_cast<int32_t>(PKFormat::ReadDesignSize(in) * s.alpha);
    if (std::abs(static_cast<int64_t>(design) - f->designsize) > s.fsizetol)
      DVIPS::error(s, format("Design size mismatch in font %s", f->name).c_str());
    checksums(s, static_cast<uint32_t>(PKFormat::ReadCheckSum(in)), f, "Checksum mismatch in font %s");
    PKFormat::Preamble pre;  // its resolution goes unused: the file was found by its dpi
    PKFormat::ReadResolution(in, pre);
    for (;;) {
      const PKFormat::Command cmd = PKFormat::Next(in);
      if (cmd.kind == PKFormat::Kind::kPost) {
        // Only no-ops may follow post.
        if (!PKFormat::ReadPostamble(in)) bad.fail("bytes other than no_op after post");
        break;
      }
      // An xxx4's length is taken unsigned: a negative one is past the end.
      if (cmd.kind == PKFormat::Kind::kSpecial && cmd.special.length < 0) bad.fail("unexpected eof");
      if (cmd.kind == PKFormat::Kind::kOther) bad.fail("unexpected command");
      if (cmd.kind != PKFormat::Kind::kChar) continue;
      // The packet is kept from its box on, behind its flag byte: the
      // escapements before the box go into the character's description.
      PKFormat::Packet p = PKFormat::ReadPacketStart(in, cmd.op);
      const int32_t code = p.info.code;
      if (code < 0 || code > 255) bad.fail("character code out of range");
      PKFormat::ReadEscapements(in, p);
      // Large covers more than the longer packet forms: nosmallchars forces it, and so does a font
      // loaded at another dpi than the one wanted.
      const bool large = p.form != PKFormat::Form::kShort || s.nosmallchars || f->dpi != f->loadeddpi;
      // The escapement in whole pixels, rounded (the short forms hold whole
      // pixels only).
      const int32_t pw = static_cast<int32_t>((static_cast<int64_t>(p.info.dx) + 32768) >> 16);
      chardesc& c = f->chardesc[code];
      c.tfmwidth = TFMFormat::ScaleFixWord(p.info.tfm, f->scaledsize);
      c.pixelwidth = static_cast<int16_t>(pw);
      // A zero escapement with a real TFM width would set the characters on top of each other, so
      // the width is worked out from the metrics and counted for the warning at the end.
      if (pw == 0 && c.tfmwidth != 0) {
        c.pixelwidth = pixelsof(s, c.tfmwidth);
        ++zeroescapements;
      }
      // The bytes from the box to the packet's end, plus one for the flag byte: a box at 120 and
      // an end at 160 give 41.
      const int64_t stored = p.end - static_cast<int64_t>(p.box) + 1;
      if (stored < 1) bad.fail("packet length too small");
      // Tested before any storage is taken, so a false length cannot cause a large allocation.
      if (!in.Has(static_cast<size_t>(stored - 1))) bad.fail("unexpected eof");
      // The prescan did not mark this character, so its raster is passed over. Its widths were set
      // above and remain usable.
      if (s.dopprescan && !(c.flags & DVIPS::kCharExists)) {
        in.Skip(static_cast<size_t>(stored - 1), "packet");
        continue;
      }
      if (stored > INT32_MAX / 2) bad.fail("packet length too small");
      int32_t len = static_cast<int32_t>(stored);
      c.packet = rasteralloc(s, len, s.compressed && len > kSmallPacket);
      c.packetlen = len;
      // glyphheader works out the packet's form from this byte, and unpack takes the coding and
      // first colour of the raster from it.
      c.packet[0] = cmd.op;
      std::span<const uint8_t> kept = in.Take(static_cast<size_t>(len - 1), "packet");
      std::copy(kept.begin(), kept.end(), c.packet + 1);
      c.flags = static_cast<uint8_t>(DVIPS::kCharExists | (large ? DVIPS::kCharLarge : 0));
      // The packet must reach at least to its raster, or glyphheader would read box fields beyond
      // the bytes kept. damagedpk clears the character already stored.
      if (p.end < static_cast<int64_t>(p.raster)) bad.fail("packet length too small");
      if (code > highest) highest = code;
    }
  } catch (const ByteReader::Truncated&) {
    return damagedpk(s, f, fname, "unexpected eof");
  } catch (const Damaged& d) {
    return damagedpk(s, f, fname, d.why);
  }
  f->loaded = DVIPS::kLoaded;
  // One past the highest code whose packet was stored, so characters skipped after a prescan do
  // not count; 0 when none was stored.
  f->codelimit = static_cast<uint16_t>(highest + 1);
  if (zeroescapements > 0) {
    DVIPS::error(s, format("Font %s at %d dpi has most likely been made improperly;", f->name, f->dpi).c_str());
    // The long explanation is given once in a run, the line naming the font for each font
    // concerned.
    if (!s.escapementwarned) {
      s.escapementwarned = true;
      DVIPS::error(s, format("%d characters have 0 escapements but non-trivial TFM widths.",
                             zeroescapements).c_str());
      for (const char* line : {"I'm stumbling along as best I can, but I recommend regenerating",
                               "these fonts; the problem is probably that they are non-CM fonts",
                               "(such as circle10 or line10) created with a MF with the CM base",
                               "preloaded ."})
        DVIPS::error(s, line);
    }
  }
}

std::string makefont(State& s, const char* name, int dpi, int bdpi) {
  std::string line;
  for (const char* p = kRequestTemplate; *p; ++p) {
    if (*p != '%' || p[1] == '\0') {
      line += *p;
      continue;
    }
    // Setting this bit turns capitals into small letters, so %N works as %n. An unknown letter is
    // copied with its "%" as it was written.
    switch (*++p | 0x20) {
      case 'n': line += name; break;
      case 'd': line += std::to_string(dpi); break;
      case 'b': line += std::to_string(bdpi); break;
      case 'o': line += s.mfmode.empty() ? "localfont" : s.mfmode; break;
      case 'm': line += FontSizes::MagStep(dpi, bdpi); break;
      default: line += '%'; line += *p;
    }
  }
  // A cut line would name another font: such a font is not requested.
  if (line.size() > kRequestLine - 1) {
    DVIPS::error(s, format("Font name %s is too long for a request; the font is not made.",
                           shownname(name).c_str())
                        .c_str());
    return {};
  }
  if (!s.quiet) TermIO::WriteString(format("- %s\n", line.c_str()));
  // With making turned off the request is just listed for later. Otherwise the function passed
  // along tells whether the exact file can now be opened on the PK path.
  if (s.dontmakefont)
    DVItoPS::AddMissingPK(line);
  else
    DVItoPS::MakeMissingPK(line, [&s, name, dpi] {
      return pksearch(s, s.pkpath, format("%s.%dpk", name, dpi), name, dpi, false) != nullptr;
    });
  // A Ctrl-C during the wait for the font ends the run there.
  if (LowLevel::interrupted) throw DVIPS::Failure{};
  return line;
}

// Takes a packet stored by loadfont, not one from virtualfont, which begins with a length. The
// raster pointer leads into the packet itself, so the Glyph owns nothing and must not outlive it.
Glyph glyphheader(const unsigned char* p) {
  // A kept packet is its flag byte, the raster's box as the PK packet
  // gives it, then the raster.
  PKFormat::Packet packet;
  packet.form = PKFormat::FormOf(p[0]);
  const int box = PKFormat::BoxLength(packet.form);
  ByteReader::Cursor in(std::span<const uint8_t>(p + 1, static_cast<size_t>(box)));
  PKFormat::ReadBox(in, packet);
  Glyph g;
  g.width = packet.info.width;
  g.height = packet.info.height;
  g.hoff = packet.info.hoff;
  g.voff = packet.info.voff;
  g.headerbytes = 1 + box;
  g.raster = p + g.headerbytes;
  g.large = packet.form != PKFormat::Form::kShort;
  return g;
}

// A character without a packet, known by its width alone or passed over after a prescan, has a
// raster of 0 bytes.
int64_t rasterlength(const chardesc& c) {
  return c.packet ? c.packetlen - glyphheader(c.packet).headerbytes : 0;
}

int64_t unpack(State& s, const Glyph& g, int64_t rasterbytes, std::vector<unsigned char>& rows) {
  // Rows are padded to whole bytes, so a width of 10 takes 2. Bad sizes and results above 2^28
  // bytes are refused before the buffer is made.
  const int64_t bpr = (static_cast<int64_t>(g.width) + 7) / 8;
  if (g.width < 0 || g.height < 0 || bpr * g.height > (int64_t{1} << 28))
    DVIPS::error(s, "! error while unpacking; more bits than required");
  // Has to start at zero, because `put` sets black pixels and does not clear white ones.
  rows.assign(static_cast<size_t>(bpr * g.height), 0);
  // The flag byte is reached backwards from the raster, so the Glyph must come from glyphheader. A
  // flag of 0xD8 gives dynf 13 and a first run of black.
  const int dynf = g.raster[-g.headerbytes] >> 4;
  const bool turnon = (g.raster[-g.headerbytes] & 8) != 0;
  int64_t row = 0;
  // Writes one row of pixels the given number of times and moves `row` on between calls. Copies
  // beyond the glyph's height are dropped, which keeps the writes inside `rows`.
  auto put = [&](const std::vector<uint8_t>& pixels, int64_t copies) {
    for (int64_t c = 0; c < copies && row < g.height; ++c, ++row)
      for (int32_t x = 0; x < g.width; ++x)
        if (pixels[static_cast<size_t>(x)])
          rows[static_cast<size_t>(row * bpr + x / 8)] |= static_cast<unsigned char>(0x80 >> (x & 7));
  };
  std::span<const uint8_t> raster(g.raster, static_cast<size_t>(rasterbytes < 0 ? 0 : rasterbytes));
  if (dynf == PKFormat::kBitmapDynF) {
    int64_t bits = static_cast<int64_t>(g.width) * g.height;
    if ((bits + 7) / 8 > static_cast<int64_t>(raster.size()))
      DVIPS::error(s, "! error while unpacking; more bits than required");
    std::vector<uint8_t> pixels(static_cast<size_t>(g.width));
    // A bitmap raster has no padding between rows: at width 10 the second row starts at bit 10,
    // the third bit of the second byte. At width 0 there are no bits, so a step of 0 is not
    // reached.
    for (int64_t i = 0; i < bits; i += g.width) {
      for (int32_t x = 0; x < g.width; ++x)
        pixels[static_cast<size_t>(x)] = (raster[static_cast<size_t>((i + x) / 8)] >> (7 - (i + x) % 8)) & 1;
      put(pixels, 1);
    }
    return (bits + 7) / 8;
  }
  class Source : public PKFormat::ByteSource {
   public:
    explicit Source(std::span<const uint8_t> d) : d_(d) {}
    uint8_t Get() override {
      if (pos_ >= d_.size()) {
        // Running out is noted rather than thrown: the reader gets a zero, and the loop below
        // checks the mark after each item.
        over_ = true;
        return 0;
      }
      return d_[pos_++];
    }
    size_t pos_ = 0;
    bool over_ = false;

   private:
    std::span<const uint8_t> d_;
  } source(raster);
  PKFormat::RowExpander expander(g.width, g.height, turnon, put);
  PKFormat::NybbleReader nybbles(source);
  // Each item must be a run or a repeat count that the expander accepts. Any other kind, or
  // reading past the packet, ends in the fatal message, so a bad raster cannot keep the loop
  // going.
  while (!expander.Complete()) {
    PKFormat::Item item = PKFormat::ReadItem(nybbles, dynf);
    if (item.kind == PKFormat::ItemKind::kNestedRepeat)
      DVIPS::error(s, "! recursive repeat count in pk file");
    bool ok = item.kind == PKFormat::ItemKind::kRun     ? expander.Run(item.value)
              : item.kind == PKFormat::ItemKind::kRepeat ? expander.Repeat(item.value)
                                                         : false;
    if (!ok || source.over_) DVIPS::error(s, "! error while unpacking; more bits than required");
  }
  // The source is read by whole bytes, so a last byte of which just one nybble was used counts in
  // full.
  return static_cast<int64_t>(source.pos_);
}

}  // namespace FontFiles
