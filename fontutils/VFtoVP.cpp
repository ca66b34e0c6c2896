#include "fontutils/VFtoVP.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fontutils/TFtoPL.h"
#include "support/ByteReader.h"
#include "support/DVIDecoder.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/TFMFormat.h"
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
  std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  ByteReader::Cursor in{bytes};
};

// A string of the VPL form: no leading blank, printable, balanced.
bool Balanced(std::span<const uint8_t> s) {
  if (!s.empty() && s[0] == ' ') return false;
  int depth = 0;
  for (uint8_t c : s) {
    if (c < ' ' || c > '~') return false;
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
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
    Common::CloseFile(Common::vplfile, Common::vplopen, Common::Partial::kKeepListing);
  }
  [[noreturn]] void finish() override { throw Finish{}; }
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
  // A local font: its definition, whose check sum and design size are
  // those of its TFM file, and the codes of the characters that file has.
  struct LocalFont {
    VFFormat::FontDef def;
    std::bitset<256> chars;
  };
  struct MapWriter;

  bool OpenTFM(const std::string& name, std::string& path);
  [[noreturn]] void EndedEarly(const char* kind, const ByteReader::Truncated& e);
  [[noreturn]] void VFAbort(std::string_view msg);
  bool vfinput();
  void FontDef(const VFFormat::FontDef& d);
  void Packet(const VFFormat::PacketHead& head);
  void ReadLocalFont(LocalFont& font);
  bool LeadsBack(const std::string& tfmpath, std::set<std::string>& seen, int depth);
  void BadVF(std::string_view msg) { Bad(msg, "Bad VF file: "); }
  void DoTitle();
  void DoMapFonts();
  bool domap(int c);
  void outasfix(int32_t x);

  int16_t invol = 0;
  int32_t indir = 0;
  std::string maintfmpath;
  // The VF file, which the comment, the fonts' names and the packets
  // point into.
  std::unique_ptr<FileBytes> vfin;
  std::span<const uint8_t> comment;
  std::vector<LocalFont> fonts;
  // The commands of each character's packet, the last one given.
  std::array<std::optional<std::span<const uint8_t>>, 256> packets;
  // The bytes of the store of kVFSize that the file takes as read so
  // far: the comment, each font definition with its character list and
  // an end mark, and the packets. A file that does not fit is refused.
  int used = 0;
  // The spacing registers of each level of a packet's pushes.
  std::vector<DVIDecoder::Spacing> stack;
  float realdsize = 0;
  bool packetfound = false;
};

void Run::Go(const std::string& name, int16_t vol, int32_t dir) {
  Common::vffile = nullptr;
  Common::vfopen = Common::tfmopen = Common::vplopen = false;
  SayLn(kBanner);
  const std::string vplname = Common::OutputName(name, 2, "vpl");
  Common::ExpectOutput("VPL", vplname);
  if (!AllocTFM() || !AllocActivity() || !AllocLigCheck() || !Common::Alloc(stack, kMaxStack + 1, "stack"))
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
  if (!perfect) Common::NoteInputError();
  Common::CommitOutput(Common::vplfile, Common::vplopen, "VPL");
  finish();
}

// ---------------------------------------------------------------------
// Finding TFM files

bool Run::OpenTFM(const std::string& name, std::string& path) {
  // A name in the input folder is reported as given; one tried in a
  // folder of the list by the file system's path it stands for, since
  // the list's entries are written relative to the application folder.
  std::string shown = name;
  bool found = FileIO::OpenIn(Common::tfmfile, name, invol, indir);
  if (found) path = FileIO::UnixPathOf(name, invol, indir);
  for (size_t k = 0; !found && k < options.tfmlist.size(); ++k) {
    std::string tried = options.tfmlist[k] + name;
    found = FileIO::OpenIn(Common::tfmfile, tried, LowLevel::appVol, LowLevel::appDir);
    std::string full = FileIO::UnixPathOf(tried, LowLevel::appVol, LowLevel::appDir);
    shown = full.empty() ? tried : full;
    if (found) path = shown;
  }
  Say(found ? "Reading TFM file: " : "Could not open TFM file: ");
  SayLn(shown);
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
    comment = pre.comment;
    if (options.verbose) {
      for (uint8_t c : comment) TermIO::Write(char(c));
      TermIO::Write(' ');
      TermIO::WriteLn();
    }
    const uint32_t words[2] = {pre.checksum, uint32_t(pre.designsize)};
    int same = 0;
    for (int k = 0; k < 8; ++k)
      if (uint8_t(words[k / 4] >> (24 - 8 * (k % 4))) == T(24 + k)) ++same;
    realdsize = float(uint32_t(Fix(28))) / float(1 << 20);
    if (same < 8) {
      SayLn("Check sum and/or design size mismatch.");
      SayLn("Data from TFM file will be assumed correct.");
    }
    packets.fill(std::nullopt);
    fonts.clear();
    packetfound = false;
    used = int(comment.size());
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
  if (fonts.size() == size_t(kMaxFonts)) VFAbort("I can't handle that many fonts!");
  // In the store, the definition after its number: check sum, size,
  // design size, the two lengths, then the name.
  if (used + 14 > kVFSize - 1) VFAbort("The file is bigger than I can handle!");
  used += 14;
  if (uint32_t(d.scaledsize) >> 24 != 0) VFAbort("Mapped font size is too big!");
  const int a = int(d.area.size()), l = int(d.name.size());
  if (used + a + l > kVFSize - 1) VFAbort("The file is bigger than I can handle!");
  used += a + l;
  const std::string fontname = d.Area() + d.Name();
  if (options.verbose) {
    Say("MAPFONT ");
    SayInt(int32_t(fonts.size()));
    Say(": ");
    Say(fontname);
    Say(" at ");
    Common::WriteReal(float(d.scaledsize) / float(1 << 20) * realdsize, 2);
    SayLn("pt");
  }
  if (a + l > kMaxFontName) VFAbort("Font name too long for me!");
  std::string path;
  if (!OpenTFM(fontname + ".tfm", path)) Fail();
  // The listing does not follow local virtual fonts, so a font that
  // leads back here is listed (its listing is what mends it), with a
  // warning: a program that follows it would go round for ever.
  std::set<std::string> seen;
  if (LeadsBack(path, seen, 0)) {
    SayLn("Warning: the local font " + fontname + " leads back to this virtual font,");
    SayLn("so the font cannot be used until that is mended; it is listed all the same.");
  }
  LocalFont font{d, {}};
  ReadLocalFont(font);
  Common::CloseFile(Common::tfmfile, Common::tfmopen);
  ++used;  // the end mark of the character list
  fonts.push_back(font);
}

// Reads the open local TFM file: its check sum and design size replace
// those of the font's definition when they differ; the codes of its
// characters are noted, each taking a byte of the store.
void Run::ReadLocalFont(LocalFont& font) {
  using TFMFormat::Table;
  FileBytes tfm(Common::tfmfile);
  // Only the check sum, the design size and which characters exist are
  // taken, so a local font's sizes are not checked against each other.
  auto read = [&](auto step) {
    try {
      return step(tfm.in);
    } catch (const ByteReader::Truncated& e) {
      EndedEarly("TFM", e);
    }
  };
  const TFMFormat::Sizes sizes = read(TFMFormat::ReadSizes);
  auto word = [&](Table table) { return read([table](ByteReader::Cursor& in) { return TFMFormat::ReadWord(in, table); }); };
  constexpr int32_t kLargestSize = 32767;
  int fbc = 0, fec = 256;
  if (sizes.lh <= kLargestSize && sizes.bc <= kLargestSize && sizes.ec <= kLargestSize) {
    fbc = sizes.bc;
    fec = sizes.ec;
  }
  if (fbc > fec) return;
  if (fec > 255) {
    SayLn("Bad TFM file!");
    Fail();
  }
  for (int k = 0; k < sizes.lh; ++k) {
    const uint32_t w = uint32_t(word(Table::kHeader).Fix());
    if (k == TFMFormat::kCheckSumWord && w != font.def.checksum && w != 0) {
      SayLn("Check sum in VF file being replaced by TFM check sum");
      font.def.checksum = w;
    } else if (k == TFMFormat::kDesignSizeWord && int32_t(w) != font.def.designsize) {
      SayLn("Design size in VF file being replaced by TFM design size");
      font.def.designsize = int32_t(w);
    }
  }
  for (int c = fbc; c <= fec; ++c) {
    if (Common::Cancelled()) finish();
    if (word(Table::kCharInfo).WidthIndex() == 0) continue;
    font.chars.set(size_t(c));
    if (++used == kVFSize) {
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
  if (packets[size_t(c)]) {
    Say("Discarding earlier packet for character ");
    SayInt(c);
    TermIO::WriteLn();
  }
  int wp = 4 * (widthbase + widthindex(c));
  int32_t tfmwidth = Fix(wp);
  if (width != tfmwidth) {
    Say("Incorrect TFM width for character ");
    SayInt(c);
    SayLn(" in VF file");
  }
  if (pl < 0) VFAbort("Negative packet length!");
  if (used + pl > kVFSize - 1) VFAbort("The file is bigger than I can handle!");
  packets[size_t(c)] = VFFormat::TakePacket(vfin->in, head);
  used += pl;
  packetfound = true;
}

// ---------------------------------------------------------------------
// The virtual property list

void Run::DoTitle() {
  if (Balanced(comment)) {
    open("VTITLE ");
    for (uint8_t c : comment) out(char(c));
    close();
  } else {
    BadVF("Title is not a balanced ASCII string");
  }
}

void Run::DoMapFonts() {
  for (size_t f = 0; f < fonts.size(); ++f) {
    const VFFormat::FontDef& d = fonts[f].def;
    open("MAPFONT D ");
    writeplint(int32_t(f));
    outln();
    if (!d.area.empty()) {
      if (Balanced(d.area)) {
        open("FONTAREA ");
        out(d.Area());
        close();
      } else {
        BadVF("Improper font area will be ignored");
      }
    }
    if (d.name.empty() || !Balanced(d.name)) {
      BadVF("Improper font name will be ignored");
    } else {
      open("FONTNAME ");
      out(d.Name());
      close();
    }
    if (d.checksum != 0) {
      open("FONTCHECKSUM");
      outoctalvalue(d.checksum);
      close();
    }
    open("FONTAT");
    outfixvalue(d.scaledsize);
    close();
    open("FONTDSIZE");
    outfixvalue(d.designsize);
    close();
    close();
  }
}

void Run::outasfix(int32_t x) {
  if (x >= kOversize || x <= -kOversize) {
    BadVF("Oversize dimension has been reset to zero.");
    out(" R 0.0");
  } else {
    outfixvalue(x);
  }
}

// Writes the MAP of a character as its packet's commands come from the
// decoder, a line for each, with the messages about commands that have
// no place in a packet or do not fit in it: those are left out, and an
// operand that the packet's end cuts short is taken from the bytes that
// remain.
struct Run::MapWriter : DVIDecoder::Visitor {
  static constexpr bool kTakesCutCommands = true;
  static constexpr bool kDefinesFonts = false;

  explicit MapWriter(Run& run) : run(run) {}
  // Ends the MAP, and the run, after a push too many.
  bool Stopped() const { return overflow; }

  void Ended(std::string_view /*field*/) { run.BadVF("Packet ended prematurely"); }
  void CutSpecial(int32_t length) {
    run.BadVF(length < 0 ? "String of negative length!" : "Special command truncated to packet length");
  }
  void Char(uint32_t c, bool move) {
    const int32_t code = int32_t(c);  // set4 and put4 read their code as signed
    if (font == run.fonts.size()) {
      run.BadVF("Character " + std::to_string(code) + " in undeclared font will be ignored");
    } else if (code < 0 || code > 255 || !run.fonts[font].chars.test(size_t(code))) {
      run.BadVF("Character " + std::to_string(code) + " in font " + std::to_string(font) + " will be ignored");
    } else {
      if (!move) run.out("(PUSH)");
      run.out("(SETCHAR");
      run.outchar(unsigned(code));
      run.out(move ? ")" : ")(POP)");
      run.outln();
    }
  }
  void Rule(int32_t height, int32_t width, bool move) {
    if (!move) run.out("(PUSH)");
    run.out("(SETRULE");
    run.outasfix(height);
    run.outasfix(width);
    run.out(move ? ")" : ")(POP)");
    run.outln();
  }
  void Push() {
    if (top == kMaxStack) {
      SayLn("Stack overflow!");
      overflow = true;
      return;
    }
    run.stack[size_t(top + 1)] = run.stack[size_t(top)];
    ++top;
    Line("(PUSH)");
  }
  void Pop() {
    if (top == 0) {
      run.BadVF("More pops than pushes!");
    } else {
      --top;
      Line("(POP)");
    }
  }
  void Move(const DVIDecoder::Motion& m) {
    const int32_t amount = run.stack[size_t(top)].Apply(m);
    run.out(m.down ? "(MOVEDOWN" : "(MOVERIGHT");
    run.outasfix(amount);
    Line(")");
  }
  void Font(int32_t number) {
    // The first font of that number; none is the undeclared font.
    font = 0;
    while (font < run.fonts.size() && run.fonts[font].def.number != number) ++font;
    if (font == run.fonts.size()) {
      run.BadVF("Undeclared font selected");
    } else {
      run.out("(SELECTFONT D ");
      run.writeplint(int32_t(font));
      Line(")");
    }
  }
  void Special(std::span<const uint8_t> text) {
    if (text.size() <= 64 && Balanced(text)) {
      run.out("(SPECIAL ");
      for (uint8_t c : text) run.out(char(c));
      run.out(")");
    } else {
      run.out("(SPECIALHEX ");
      ++run.level;
      static const char* kHex = "0123456789ABCDEF";
      for (size_t m = text.size(), j = 0; m > 0; --m, ++j) {
        if (m % 32 == 0)
          run.outln();
        else if (m % 4 == 0)
          run.out(' ');
        run.out(kHex[text[j] / 16]);
        run.out(kHex[text[j] % 16]);
      }
      --run.level;
      run.out(")");
    }
    run.outln();
  }
  void Eop() { Illegal(kEop); }
  void Other(uint8_t op, size_t /*at*/) { Illegal(op); }

  void Illegal(uint8_t op) { run.BadVF("Illegal DVI code " + std::to_string(op) + " will be ignored"); }
  void Line(std::string_view s) {
    run.out(s);
    run.outln();
  }

  Run& run;
  size_t font = 0;  // the font selected, an index of run.fonts
  int top = 0;      // the depth of pushes
  bool overflow = false;
};

bool Run::domap(int c) {
  if (!packets[size_t(c)]) {
    BadVF("Missing packet for character " + std::to_string(c));
    return true;
  }
  open("MAP");
  outln();
  const std::span<const uint8_t> packet = *packets[size_t(c)];
  ByteReader::Cursor in(packet, 0, size_t(packet.data() - vfin->bytes.data()));
  MapWriter map(*this);
  stack[0] = {};
  // An eop has no place in a packet either: the commands after it are
  // listed as well.
  while (!map.Stopped() && !in.AtEnd()) DVIDecoder::Step(in, map);
  if (map.overflow) return false;
  if (map.top > 0) {
    BadVF("More pushes than pops!");
    for (; map.top > 0; --map.top) out("(POP)");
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
