#include "fontutils/VFtoVP.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <set>
#include <string>
#include <vector>

#include "fontutils/TFtoPL.h"
#include "support/ByteReader.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/VFFormat.h"

namespace VFtoVP {

namespace {

using namespace Common;
using namespace DVIFormat;

bool initialised = false;

constexpr const char* kBanner = "This is VFtoVP, version 1.2";
constexpr int kMaxFonts = 300;
constexpr int kMaxFontName = 45;
constexpr int kNoPacket = 32000;
constexpr int32_t kOversize = 1 << 24;

void Say(std::string_view s) { TermIO::WriteString(s); }
void SayLn(std::string_view s) {
  TermIO::WriteString(s);
  TermIO::WriteLn();
}
void SayInt(int32_t n) { TermIO::WriteLongInt(n); }

// A cursor over the whole of a file.
struct FileBytes {
  explicit FileBytes(FileIO::FileRecord f) : text(FileIO::ReadAll(f)) {}
  std::string text;
  ByteReader::Cursor in{
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())};
};

// A string of the VPL form: no leading blank, printable, balanced.
bool Balanced(const uint8_t* s, int n) {
  if (n > 0 && s[0] == ' ') return false;
  int depth = 0;
  for (int k = 0; k < n; ++k) {
    if (s[k] < ' ' || s[k] > '~') return false;
    if (s[k] == '(') ++depth;
    if (s[k] == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

struct Finish {};
// An abort of the VF reading, after its message.
struct Abort {};

class Run : public TFtoPL::Lister {
 public:
  explicit Run(const Common::Options& o) : Lister(o, Common::vplfile) { virtualfont = true; }
  ~Run() override {
    Common::CloseFile(Common::vffile, Common::vfopen);
    Common::CloseFile(Common::tfmfile, Common::tfmopen);
    Common::CloseFile(Common::vplfile, Common::vplopen);
  }
  [[noreturn]] void finish() override { throw Finish{}; }
  void keeplisting() override {
    if (!perfect) Common::NoteInputError();
    Common::CommitOutput(Common::vplfile, Common::vplopen, "VPL");
  }
  void Go(const std::string& name, int16_t vol, int32_t dir);

 protected:
  void BeforeCharacter(int) override {
    if (Common::Cancelled()) finish();
  }
  void AfterCharacter(int c) override {
    if (!domap(c)) {
      LowLevel::interrupted = true;
      finish();
    }
  }

 private:
  [[noreturn]] void Fail() {
    LowLevel::interrupted = true;
    Run::finish();  // called directly, so the compiler knows it throws
  }
  bool OpenTFM(const std::string& name, std::string& path);
  [[noreturn]] void EndedEarly(const char* kind, const ByteReader::Truncated& e);
  [[noreturn]] void VFAbort(std::string_view msg);
  bool vfinput();
  void FontDef(const VFFormat::FontDef& d);
  void Packet(const VFFormat::PacketHead& head);
  void ReadLocalFont(int f);
  bool LeadsBack(const std::string& tfmpath, std::set<std::string>& seen, int depth);
  void BadVF(std::string_view msg) { Bad(msg, "Bad VF file: "); }
  void DoTitle();
  void DoMapFonts();
  bool domap(int c);
  int32_t getbytes(int k, bool sign);
  void outasfix(int32_t x);
  void CharLine(int code, bool put);
  void Special(int32_t k);

  int16_t invol = 0;
  int32_t indir = 0;
  std::string maintfmpath;
  std::vector<uint8_t> vf;
  std::vector<int32_t> fontnumber;
  std::vector<int> fontstart, fontchars;
  std::vector<int> packetstart, packetend;
  std::vector<int32_t> wstack, xstack, ystack, zstack;
  int commentlength = 0;
  int vfptr = 0, vflimit = 0;
  int fontptr = 0;
  std::unique_ptr<FileBytes> vfin;
  float realdsize = 0;
  bool packetfound = false;
  int top = 0;
};

void Run::Go(const std::string& name, int16_t vol, int32_t dir) {
  Common::vffile = nullptr;
  Common::vfopen = Common::tfmopen = Common::vplopen = false;
  SayLn(kBanner);
  if (!AllocTFM() || !Common::Alloc(vf, kVFSize + 1, "vf") ||
      !Common::Alloc(fontnumber, kMaxFonts + 1, "fontnumber") ||
      !Common::Alloc(fontstart, kMaxFonts + 1, "fontstart") ||
      !Common::Alloc(fontchars, kMaxFonts + 1, "fontchars") || !AllocActivity() ||
      !AllocLigCheck() || !Common::Alloc(packetstart, 256, "packetstart") ||
      !Common::Alloc(packetend, 256, "packetend") ||
      !Common::Alloc(wstack, kMaxStack + 1, "wstack") ||
      !Common::Alloc(xstack, kMaxStack + 1, "xstack") ||
      !Common::Alloc(ystack, kMaxStack + 1, "ystack") ||
      !Common::Alloc(zstack, kMaxStack + 1, "zstack"))
    finish();
  invol = vol;
  indir = dir;
  if (!Common::OpenInput(Common::vffile, Common::vfopen, name, vol, dir, "VF")) finish();
  if (!OpenTFM(Common::OutputName(name, 2, "tfm"), maintfmpath)) Fail();
  level = 0;
  charsonline = 0;
  perfect = true;
  if (!ReadTFM(Common::tfmfile)) Fail();
  Common::CloseFile(Common::tfmfile, Common::tfmopen);
  if (!vfinput()) Fail();
  std::string vplname = Common::OutputName(name, 2, "vpl");
  if (!Common::CreateOutput(Common::vplfile, Common::vplopen, vplname, vol, dir, Common::kTextType,
                            "VPL", "Output file: "))
    finish();
  DoTitle();
  DoHeader();
  DoMapFonts();
  CheckTables();
  DoLigKern();
  CheckExtensibles();
  DoCharacters();
  EndListing("(COMMENT THE TFM AND/OR VF FILE WAS BAD, SO THE DATA HAS BEEN CHANGED!)");
  keeplisting();
  finish();
}

// ---------------------------------------------------------------------
// Finding TFM files

bool Run::OpenTFM(const std::string& name, std::string& path) {
  std::string tried = name;
  bool found = FileIO::OpenIn(Common::tfmfile, name, invol, indir);
  if (found) path = FileIO::UnixPathOf(name, invol, indir);
  for (size_t k = 0; !found && k < options.tfmlist.size(); ++k) {
    tried = options.tfmlist[k] + name;
    found = FileIO::OpenIn(Common::tfmfile, tried, LowLevel::appVol, LowLevel::appDir);
    if (found) path = FileIO::UnixPathOf(tried, LowLevel::appVol, LowLevel::appDir);
  }
  Say(found ? "Reading TFM file: " : "Could not open TFM file: ");
  SayLn(tried);
  Common::tfmopen = found;
  return found;
}

// ---------------------------------------------------------------------
// Reading the VF file

void Run::EndedEarly(const char* kind, const ByteReader::Truncated& e) {
  TermIO::WriteLn();
  SayLn("Unexpected end to " + std::string(kind) + " file! (" + e.what() + ")");
  Fail();
}

void Run::VFAbort(std::string_view msg) {
  SayLn(msg);
  throw Abort{};
}

bool Run::vfinput() {
  vfin = std::make_unique<FileBytes>(Common::vffile);
  ByteReader::Cursor& in = vfin->in;
  try {
    VFFormat::Preamble pre;
    try {
      pre = VFFormat::ReadPreamble(in);
    } catch (const VFFormat::BadFile& e) {
      VFAbort(e.fault == VFFormat::Fault::kNotPre ? "The first byte isn't `pre'!"
                                                  : "Wrong VF version number in second byte!");
    }
    commentlength = int(pre.comment.size());
    std::copy(pre.comment.begin(), pre.comment.end(), vf.begin());
    if (options.verbose) {
      for (int k = 0; k < commentlength; ++k) TermIO::Write(char(vf[size_t(k)]));
      TermIO::Write(' ');
      TermIO::WriteLn();
    }
    const uint32_t words[2] = {pre.checksum, uint32_t(pre.designsize)};
    int same = 0;
    for (int k = 0; k < 8; ++k)
      if (uint8_t(words[k / 4] >> (24 - 8 * (k % 4))) == T(24 + k)) ++same;
    realdsize =
        float(uint32_t(T(28)) << 24 | uint32_t(T(29)) << 16 | uint32_t(T(30)) << 8 | T(31)) /
        float(1 << 20);
    if (same < 8) {
      SayLn("Check sum and/or design size mismatch.");
      SayLn("Data from TFM file will be assumed correct.");
    }
    std::fill(packetstart.begin(), packetstart.end(), kNoPacket);
    fontptr = 0;
    packetfound = false;
    fontstart[0] = vfptr = commentlength;
    for (;;) {
      if (Common::Cancelled()) finish();
      uint8_t cmd = in.Byte("command");
      VFFormat::Kind kind = VFFormat::KindOf(cmd);
      if (kind == VFFormat::Kind::kPost) break;
      if (kind == VFFormat::Kind::kFontDef && !packetfound) {
        FontDef(VFFormat::ReadFontDef(in, cmd));
      } else if (kind == VFFormat::Kind::kPacket) {
        Packet(VFFormat::ReadPacketHead(in, cmd));
      } else {
        VFAbort("Illegal byte " + std::to_string(cmd) + " at beginning of character packet!");
      }
    }
  } catch (const ByteReader::Truncated& e) {
    EndedEarly("VF", e);
  } catch (const Abort&) {
    SayLn("Sorry, but I can't go on; are you sure this is a VF?");
    return false;
  } catch (bool) {
    return false;  // the local font's character list filled the store
  }
  if (!VFFormat::ReadPostamble(in)) {
    SayLn("There's some extra junk at the end of the VF file.");
    SayLn("I'll proceed as if it weren't there.");
    return true;
  }
  if (in.pos() % 4 != 0) {
    Say("VF data not a multiple of 4 bytes: ");
    SayInt(int32_t(in.pos()));
    TermIO::WriteLn();
  }
  return true;
}

void Run::FontDef(const VFFormat::FontDef& d) {
  if (fontptr == kMaxFonts) VFAbort("I can't handle that many fonts!");
  fontnumber[size_t(fontptr)] = d.number;
  if (vfptr + 14 > kVFSize - 1) VFAbort("The file is bigger than I can handle!");
  // The store keeps the definition as the file has it after the number:
  // check sum, size, design size, the two lengths, then the name.
  int p = vfptr;
  for (uint32_t word : {d.checksum, uint32_t(d.scaledsize), uint32_t(d.designsize)})
    for (int j = 24; j >= 0; j -= 8) vf[size_t(vfptr++)] = uint8_t(word >> j);
  vf[size_t(vfptr++)] = uint8_t(d.area.size());
  vf[size_t(vfptr++)] = uint8_t(d.name.size());
  if (vf[size_t(p + 4)] != 0) VFAbort("Mapped font size is too big!");
  int a = vf[size_t(p + 12)], l = vf[size_t(p + 13)];
  if (vfptr + a + l > kVFSize - 1) VFAbort("The file is bigger than I can handle!");
  vfptr = int(std::copy(d.name.begin(), d.name.end(), std::copy(d.area.begin(), d.area.end(), vf.begin() + vfptr)) -
              vf.begin());
  std::string fontname(vf.begin() + p + 14, vf.begin() + p + 14 + a + l);
  if (options.verbose) {
    Say("MAPFONT ");
    SayInt(fontptr);
    Say(": ");
    Say(fontname);
    Say(" at ");
    int32_t s = vf[size_t(p + 5)] << 16 | vf[size_t(p + 6)] << 8 | vf[size_t(p + 7)];
    Common::WriteReal(float(s) / float(1 << 20) * realdsize, 2);
    SayLn("pt");
  }
  fontchars[size_t(fontptr)] = vfptr;
  if (a + l > kMaxFontName) VFAbort("Font name too long for me!");
  std::string path;
  if (!OpenTFM(fontname + ".tfm", path)) Fail();
  std::set<std::string> seen;
  if (LeadsBack(path, seen, 0)) {
    Common::CloseFile(Common::tfmfile, Common::tfmopen);
    VFAbort("The local font " + fontname + " leads back to this virtual font!");
  }
  ReadLocalFont(p);
  Common::CloseFile(Common::tfmfile, Common::tfmopen);
  ++vfptr;  // the spare entry after the character list
  fontstart[size_t(++fontptr)] = vfptr;
}

// Reads the open local TFM file: its check sum and design size replace
// those of the font definition at p when they differ; the codes of its
// characters are appended to the store.
void Run::ReadLocalFont(int p) {
  FileBytes tfm(Common::tfmfile);
  auto word = [&](uint8_t b[4], std::string_view field) {
    try {
      auto bytes = tfm.in.Take(4, field);
      std::copy(bytes.begin(), bytes.end(), b);
    } catch (const ByteReader::Truncated& e) {
      EndedEarly("TFM", e);
    }
  };
  uint8_t b[4];
  word(b, "file length lf and header length lh");
  int lh = b[2] * 256 + b[3];
  int fbc = 0, fec = 256;
  if (b[2] < 128) {
    word(b, "codes bc and ec");
    if (b[0] < 128 && b[2] < 128) {
      fbc = b[0] * 256 + b[1];
      fec = b[2] * 256 + b[3];
    }
  }
  if (fbc > fec) return;
  if (fec > 255) {
    SayLn("Bad TFM file!");
    Fail();
  }
  for (int k = 1; k <= lh + 4; ++k) {
    word(b, k <= 4 ? "table sizes" : "header");
    int field = k == 5 ? 0 : k == 6 ? 8 : -1;  // check sum, design size
    if (field < 0) continue;
    bool zero = !b[0] && !b[1] && !b[2] && !b[3];
    bool differ = false;
    for (int j = 0; j < 4; ++j) differ = differ || b[j] != vf[size_t(p + field + j)];
    if (!differ || (field == 0 && zero)) continue;
    SayLn(field == 0 ? "Check sum in VF file being replaced by TFM check sum"
                     : "Design size in VF file being replaced by TFM design size");
    for (int j = 0; j < 4; ++j) vf[size_t(p + field + j)] = b[j];
  }
  for (int c = fbc; c <= fec; ++c) {
    if (Common::Cancelled()) finish();
    word(b, "character information");
    if (b[0] == 0) continue;
    vf[size_t(vfptr++)] = uint8_t(c);
    if (vfptr == kVFSize) {
      SayLn("I'm out of VF memory!");
      throw false;
    }
  }
}

// Whether the local font whose TFM file is at `tfmpath` is this virtual
// font itself, or a virtual font whose own local fonts lead back to it.
bool Run::LeadsBack(const std::string& tfmpath, std::set<std::string>& seen, int depth) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(tfmpath, maintfmpath, ec)) return true;
  if (depth > kMaxFonts || !seen.insert(tfmpath).second) return false;
  fs::path vfpath = fs::path(tfmpath).replace_extension(".vf");
  FileIO::FileRecord f = nullptr;
  if (!FileIO::OpenIn(f, vfpath.string(), invol, indir)) return false;
  // The names of its local fonts, as far as the file holds them whole.
  std::vector<std::string> names;
  {
    FileBytes vf(f);
    FileIO::Close(f);
    ByteReader::Cursor& in = vf.in;
    try {
      VFFormat::ReadPreamble(in);
      for (uint8_t b = in.Byte("command"); VFFormat::KindOf(b) == VFFormat::Kind::kFontDef; b = in.Byte("command")) {
        const VFFormat::FontDef d = VFFormat::ReadFontDef(in, b);
        names.push_back(d.Area() + d.Name() + ".tfm");
      }
    } catch (const VFFormat::BadFile&) {
      return false;
    } catch (const ByteReader::Truncated&) {
    }
  }
  for (const std::string& name : names) {
    std::string path = FileIO::UnixPathOf(name, invol, indir);
    if (!fs::exists(path, ec)) {
      path = (vfpath.parent_path() / name).string();
      if (!fs::exists(path, ec)) continue;
    }
    if (LeadsBack(path, seen, depth + 1)) return true;
  }
  return false;
}

void Run::Packet(const VFFormat::PacketHead& head) {
  const int32_t pl = head.length, c = int32_t(head.code), width = head.width;
  if (c < bc || c > ec || widthindex(c) == 0)
    VFAbort("Character " + std::to_string(c) + " does not exist!");
  if (packetstart[size_t(c)] != kNoPacket) {
    Say("Discarding earlier packet for character ");
    SayInt(c);
    TermIO::WriteLn();
  }
  int wp = 4 * (widthbase + widthindex(c));
  int32_t tfmwidth = int32_t(uint32_t(T(wp)) << 24 | uint32_t(T(wp + 1)) << 16 |
                             uint32_t(T(wp + 2)) << 8 | T(wp + 3));
  if (width != tfmwidth) {
    Say("Incorrect TFM width for character ");
    SayInt(c);
    SayLn(" in VF file");
  }
  if (pl < 0) VFAbort("Negative packet length!");
  if (vfptr + pl > kVFSize - 1) VFAbort("The file is bigger than I can handle!");
  packetstart[size_t(c)] = vfptr;
  std::span<const uint8_t> commands = VFFormat::TakePacket(vfin->in, head);
  vfptr = int(std::copy(commands.begin(), commands.end(), vf.begin() + vfptr) - vf.begin());
  packetend[size_t(c)] = vfptr - 1;
  packetfound = true;
}

// ---------------------------------------------------------------------
// The virtual property list

void Run::DoTitle() {
  if (Balanced(vf.data(), commentlength)) {
    open("VTITLE ");
    for (int k = 0; k < commentlength; ++k) out(char(vf[size_t(k)]));
    close();
  } else {
    BadVF("Title is not a balanced ASCII string");
  }
}

void Run::DoMapFonts() {
  for (int f = 0; f < fontptr; ++f) {
    int p = fontstart[size_t(f)];
    int a = vf[size_t(p + 12)], l = vf[size_t(p + 13)];
    const uint8_t* area = vf.data() + p + 14;
    open("MAPFONT D ");
    writeplint(f);
    outln();
    if (a > 0) {
      if (Balanced(area, a)) {
        open("FONTAREA ");
        for (int k = 0; k < a; ++k) out(char(area[k]));
        close();
      } else {
        BadVF("Improper font area will be ignored");
      }
    }
    if (l == 0 || !Balanced(area + a, l)) {
      BadVF("Improper font name will be ignored");
    } else {
      open("FONTNAME ");
      for (int k = 0; k < l; ++k) out(char(area[a + k]));
      close();
    }
    auto fix = [&](int q) {
      return int32_t(uint32_t(vf[size_t(q)]) << 24 | uint32_t(vf[size_t(q + 1)]) << 16 |
                     uint32_t(vf[size_t(q + 2)]) << 8 | vf[size_t(q + 3)]);
    };
    if (fix(p) != 0) {
      open("FONTCHECKSUM");
      outoctalvalue(uint32_t(fix(p)));
      close();
    }
    open("FONTAT");
    outfixvalue(fix(p + 4));
    close();
    open("FONTDSIZE");
    outfixvalue(fix(p + 8));
    close();
    close();
  }
}

int32_t Run::getbytes(int k, bool sign) {
  if (vfptr + k > vflimit) {
    BadVF("Packet ended prematurely");
    k = vflimit - vfptr;
  }
  if (k <= 0) return 0;
  int32_t a = vf[size_t(vfptr++)];
  if ((k == 4 || sign) && a >= 128) a -= 256;
  for (int j = 1; j < k; ++j) a = int32_t(uint32_t(a) * 256 + vf[size_t(vfptr++)]);
  return a;
}

void Run::outasfix(int32_t x) {
  if (x >= kOversize || x <= -kOversize) {
    BadVF("Oversize dimension has been reset to zero.");
    out(" R 0.0");
  } else {
    outfixvalue(x);
  }
}

void Run::CharLine(int code, bool put) {
  if (put) out("(PUSH)");
  out("(SETCHAR");
  outchar(unsigned(code));
  out(put ? ")(POP)" : ")");
  outln();
}

void Run::Special(int32_t k) {
  if (k < 0) {
    BadVF("String of negative length!");
    return;
  }
  if (k > vflimit - vfptr) {
    BadVF("Special command truncated to packet length");
    k = vflimit - vfptr;
  }
  const uint8_t* s = vf.data() + vfptr;
  if (k <= 64 && Balanced(s, int(k))) {
    out("(SPECIAL ");
    for (int32_t j = 0; j < k; ++j) out(char(s[j]));
    out(")");
  } else {
    out("(SPECIALHEX ");
    ++level;
    static const char* kHex = "0123456789ABCDEF";
    for (int32_t m = k, j = 0; m > 0; --m, ++j) {
      if (m % 32 == 0)
        outln();
      else if (m % 4 == 0)
        out(' ');
      out(kHex[s[j] / 16]);
      out(kHex[s[j] % 16]);
    }
    --level;
    out(")");
  }
  vfptr += k;
  outln();
}

bool Run::domap(int c) {
  if (packetstart[size_t(c)] == kNoPacket) {
    BadVF("Missing packet for character " + std::to_string(c));
    return true;
  }
  open("MAP");
  outln();
  top = 0;
  wstack[0] = xstack[0] = ystack[0] = zstack[0] = 0;
  int curfont = 0;  // fontptr: undeclared
  vfptr = packetstart[size_t(c)];
  vflimit = packetend[size_t(c)] + 1;
  fontnumber[size_t(fontptr)] = 0;
  while (vfptr < vflimit) {
    int o = vf[size_t(vfptr++)];
    if (o < kSet1 || (o >= kSet1 && o < kSetRule) || (o >= kPut1 && o < kPutRule)) {
      int32_t code = o < kSet1 ? o
                                 : getbytes(o < kSetRule ? o - kSet1 + 1 : o - kPut1 + 1,
                                            o == kSet1 + 3 || o == kPut1 + 3);
      if (curfont == fontptr) {
        BadVF("Character " + std::to_string(code) + " in undeclared font will be ignored");
        continue;
      }
      int p = fontchars[size_t(curfont)];
      int end = fontstart[size_t(curfont + 1)] - 1;  // the spare entry
      bool found = false;
      if (code >= 0 && code <= 255) {
        vf[size_t(end)] = uint8_t(code);
        while (vf[size_t(p)] != code) ++p;
        found = p < end;
      }
      if (!found) {
        BadVF("Character " + std::to_string(code) + " in font " + std::to_string(curfont) +
              " will be ignored");
        continue;
      }
      CharLine(int(code), o >= kPut1);
    } else if (o == kSetRule || o == kPutRule) {
      int32_t h = getbytes(4, true);
      int32_t w = getbytes(4, true);
      if (o == kPutRule) out("(PUSH)");
      out("(SETRULE");
      outasfix(h);
      outasfix(w);
      out(o == kPutRule ? ")(POP)" : ")");
      outln();
    } else if (o == kNop) {
    } else if (o == kPush) {
      if (top == kMaxStack) {
        SayLn("Stack overflow!");
        return false;
      }
      ++top;
      wstack[size_t(top)] = wstack[size_t(top - 1)];
      xstack[size_t(top)] = xstack[size_t(top - 1)];
      ystack[size_t(top)] = ystack[size_t(top - 1)];
      zstack[size_t(top)] = zstack[size_t(top - 1)];
      out("(PUSH)");
      outln();
    } else if (o == kPop) {
      if (top == 0) {
        BadVF("More pops than pushes!");
      } else {
        --top;
        out("(POP)");
        outln();
      }
    } else if (o >= kRight1 && o < kW0) {
      out("(MOVERIGHT");
      outasfix(getbytes(o - kRight1 + 1, true));
      out(")");
      outln();
    } else if (o >= kW0 && o < kDown1) {
      bool isw = o < kX0;
      std::vector<int32_t>& reg = isw ? wstack : xstack;
      int k = o - (isw ? kW0 : kX0);
      if (k > 0) reg[size_t(top)] = getbytes(k, true);
      out("(MOVERIGHT");
      outasfix(reg[size_t(top)]);
      out(")");
      outln();
    } else if (o >= kDown1 && o < kY0) {
      out("(MOVEDOWN");
      outasfix(getbytes(o - kDown1 + 1, true));
      out(")");
      outln();
    } else if (o >= kY0 && o < kFntNum0) {
      bool isy = o < kZ0;
      std::vector<int32_t>& reg = isy ? ystack : zstack;
      int k = o - (isy ? kY0 : kZ0);
      if (k > 0) reg[size_t(top)] = getbytes(k, true);
      out("(MOVEDOWN");
      outasfix(reg[size_t(top)]);
      out(")");
      outln();
    } else if (o >= kFntNum0 && o < kXxx1) {
      int32_t number = o < kFnt1 ? o - kFntNum0 : getbytes(o - kFnt1 + 1, o == kFnt1 + 3);
      fontnumber[size_t(fontptr)] = number;
      curfont = 0;
      while (fontnumber[size_t(curfont)] != number) ++curfont;
      if (curfont == fontptr) {
        BadVF("Undeclared font selected");
      } else {
        out("(SELECTFONT D ");
        writeplint(curfont);
        out(")");
        outln();
      }
    } else if (o >= kXxx1 && o <= kXxx1 + 3) {
      Special(getbytes(o - kXxx1 + 1, o == kXxx1 + 3));
    } else {
      BadVF("Illegal DVI code " + std::to_string(o) + " will be ignored");
    }
  }
  if (top > 0) {
    BadVF("More pushes than pops!");
    for (; top > 0; --top) out("(POP)");
  }
  close();
  return true;
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  TFtoPL::Init();
}

bool RunVFtoVP(std::string_view name, int16_t vol, int32_t dir, const Common::Options& options) {
  Init();
  return Common::RunProcedure<Run, Finish>(name, vol, dir, options);
}

}  // namespace VFtoVP
