/*
 * Compiles a virtual property list into a VF file and a TFM file. Run builds on PLtoTF's Compiler:
 * readinput() parses the list and hands what a plain property list lacks to OuterExtra() and
 * CharacterExtra(), which append titles, font names and character packets to the byte pool vf and
 * remember them as offset and length. The input must be read and corrected before either output is
 * created, since WriteVF() works from the finished tables and that pool. Every path through Go()
 * ends in finish(), whose exception unwinds to the destructor that closes the files.
 */
#include "fontutils/VPtoVF.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "fontutils/PLtoTF.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/VFFormat.h"

namespace VPtoVF {

namespace {

bool initialised = false;

constexpr const char* kBanner = "This is VPtoVF, version 1.5";
// Marks a packet, font name or font area that was not supplied. It is stored where an offset into
// vf would stand, so it works only while no real offset equals it.
constexpr int kNotGiven = 32000;
constexpr int kMaxFonts = 256;
// Title, font name, font area and short special lengths each go out in a single byte, hence the
// limit.
constexpr int kMaxString = 255;
// 1.0 as a fixed-point number with 20 fraction bits, so 0.5 is 524288.
constexpr int32_t kUnity = 1 << 20;

using namespace PLtoTF;
using Common::kMaxStack;
using Common::kVFSize;

void Say(std::string_view s) { TermIO::WriteString(s); }
void SayLn(std::string_view s) {
  TermIO::WriteString(s);
  TermIO::WriteLn();
}

// Carries no data: it is thrown by finish() to leave any depth of parsing at once, and is named to
// RunProcedure together with Run.
struct Finish {};

class Run : public Compiler {
 public:
  explicit Run(const Common::Options& o) : Compiler(o, Common::vplfile, 141) {
    pollchecksum = true;
  }
  // Runs on every exit, including the throw from finish(). The open flags go along with the files
  // because a run may stop before some of them were opened.
  ~Run() override {
    Common::CloseFile(Common::vplfile, Common::vplopen);
    Common::CloseFile(Common::vffile, Common::vfopen);
    Common::CloseFile(Common::tfmfile, Common::tfmopen);
  }
  [[noreturn]] void finish() override { throw Finish{}; }
  void Go(const std::string& name, int16_t vol, int32_t dir);

 protected:
  void getfourbytes() override;
  bool OuterExtra(int code) override;
  bool CharacterExtra(int code, int c) override;

 private:
  bool AllocVF();
  void EnterVPLNames();
  void vfstore(int b);
  void copytoendofitem();
  int gethex();
  void vffix(int opcode, int32_t x);
  int FindFont();
  void readmapfont();
  void readmap(int c);
  void Move(int32_t x, int& count, int32_t& first, int32_t& second, int op1, int op0, int op2,
            int op20, int opmove);
  void readspecial(bool hex);
  std::string LocalName(int f) const;
  void RefuseOwnTFM(const std::string& tfmname, int16_t vol, int32_t dir);
  void vout(int b);
  void voutint(int32_t x);
  void WriteVF();

  // Byte pool shared by titles, names, areas and packets, in the order they are read. Nothing in
  // it is freed: clipped text and replaced packets stay as unused bytes.
  std::vector<uint8_t> vf;
  // Font identifiers as given in the input, at the index that becomes the font number in the VF
  // file. The slot at fontptr is scratch space for FindFont().
  std::vector<std::array<uint8_t, 4>> fontnumber;
  std::vector<std::array<uint8_t, 4>> fontchecksum;
  std::vector<int32_t> fontat, fontdsize;
  std::vector<int> farealength, fnamelength, fareastart, fnamestart;
  std::vector<int> packetstart, packetlength;
  // hcount and vcount as they were before each open PUSH, to be restored by the matching POP.
  std::vector<int> hstack, vstack;
  // The amounts held in the DVI registers w, x, y and z at each stack level, as read and before
  // scaling. An entry means something only when hcount or vcount says that register has been set.
  std::vector<int32_t> wstack, xstack, ystack, zstack;
  int vfptr = 0;
  int vtitlestart = 0, vtitlelength = 0;
  // fontptr is the number of fonts declared, and a curfont equal to it means that no valid font is
  // selected.
  int fontptr = 0, curfont = 0;
  int stackptr = 0;
  // How many of the two horizontal (w, x) and vertical (y, z) registers are set at the current
  // level: 0, 1 or 2.
  int hcount = 0, vcount = 0;
  int32_t vfbytes = 0;
};

// Stops at the first failed allocation. The extra elements are needed: fontnumber has one for the
// search sentinel, vf one for the byte written when it is full, and the stacks one because
// stackptr may equal kMaxStack.
bool Run::AllocVF() {
  return Common::Alloc(fontdsize, kMaxFonts, "fontdsize") &&
         Common::Alloc(fontat, kMaxFonts, "fontat") &&
         Common::Alloc(fontnumber, kMaxFonts + 1, "fontnumber") &&
         Common::Alloc(fontchecksum, kMaxFonts, "fontchecksum") &&
         Common::Alloc(farealength, kMaxFonts, "farealength") &&
         Common::Alloc(fareastart, kMaxFonts, "fareastart") &&
         Common::Alloc(fnamelength, kMaxFonts, "fnamelength") &&
         Common::Alloc(fnamestart, kMaxFonts, "fnamestart") &&
         Common::Alloc(packetlength, 256, "packetlength") &&
         Common::Alloc(packetstart, 256, "packetstart") && Common::Alloc(vf, kVFSize + 1, "vf") &&
         Common::Alloc(hstack, kMaxStack + 1, "hstack") &&
         Common::Alloc(vstack, kMaxStack + 1, "vstack") &&
         Common::Alloc(wstack, kMaxStack + 1, "wstack") &&
         Common::Alloc(xstack, kMaxStack + 1, "xstack") &&
         Common::Alloc(ystack, kMaxStack + 1, "ystack") &&
         Common::Alloc(zstack, kMaxStack + 1, "zstack");
}

// Does not return normally, as success also leaves through finish(). Tables are allocated before
// Initialize() and the defaults below, and the names are entered before readinput() has to look
// them up.
void Run::Go(const std::string& name, int16_t vol, int32_t dir) {
  Common::vffile = nullptr;
  // Cleared before the first possible finish(), because the destructor consults these flags.
  Common::vplopen = Common::vfopen = Common::tfmopen = false;
  SayLn(kBanner);
  const std::string tfmname = Common::OutputName(name, 3, "tfm");
  const std::string vfname = Common::OutputName(name, 3, "vf");
  Common::ExpectOutput("TFM", tfmname);
  Common::ExpectOutput("VF", vfname);
  if (!AllocTables() || !AllocVF()) finish();
  if (!Common::OpenInput(Common::vplfile, Common::vplopen, name, vol, dir, "VPL")) finish();
  Initialize();
  vfptr = vtitlestart = vtitlelength = fontptr = 0;
  for (int c = 0; c < 256; ++c) {
    packetstart[size_t(c)] = kNotGiven;
    // Length of the default packet that WriteVF() makes for a character without a MAP: the code
    // itself below 128, otherwise a set1 opcode and the code. The two places must agree.
    packetlength[size_t(c)] = c < 128 ? 1 : 2;
  }
  EnterVPLNames();
  readinput();
  if (options.verbose) {
    TermIO::Write('.');
    TermIO::WriteLn();
  }
  corrandcheck();
  // Must come after reading, when the local fonts are known, and before the TFM output is created.
  RefuseOwnTFM(tfmname, vol, dir);
  if (!Common::CreateOutput(Common::tfmfile, Common::tfmopen, tfmname, vol, dir, Common::kTFMType,
                            "TFM", "Output TFM file: "))
    finish();
  WriteTFM(Common::tfmfile);
  // The TFM file announced stays when the VF file cannot be made.
  if (!Common::CreateOutput(Common::vffile, Common::vfopen, vfname, vol, dir, Common::kVFType, "VF",
                            "Output VF file: ")) {
    Common::CommitOutput(Common::tfmfile, Common::tfmopen, "TFM");
    finish();
  }
  WriteVF();
  // The VF file is committed only if the TFM file was, as the two belong together.
  if (Common::CommitOutput(Common::tfmfile, Common::tfmopen, "TFM"))
    Common::CommitOutput(Common::vffile, Common::vfopen, "VF");
  finish();
}

// Adds the virtual font properties to those of a plain property list. The codes are the ones
// tested in OuterExtra(), CharacterExtra(), readmapfont() and readmap().
void Run::EnterVPLNames() {
  EnterPLNames();
  static const std::pair<const char*, int> kNames[] = {{"VTITLE", kVTitle},
                                                       {"MAPFONT", kMapFont},
                                                       {"FONTNAME", kFontName},
                                                       {"FONTAREA", kFontArea},
                                                       {"FONTCHECKSUM", kFontChecksum},
                                                       {"FONTAT", kFontAt},
                                                       {"FONTDSIZE", kFontDsize},
                                                       {"MAP", kMap},
                                                       {"SELECTFONT", kSelectFont},
                                                       {"SETCHAR", kSetChar},
                                                       {"SETRULE", kSetRule},
                                                       {"MOVERIGHT", kMoveRight},
                                                       {"MOVELEFT", kMoveLeft},
                                                       {"MOVEUP", kMoveUp},
                                                       {"MOVEDOWN", kMoveDown},
                                                       {"PUSH", kPush},
                                                       {"POP", kPop},
                                                       {"SPECIAL", kSpecial},
                                                       {"SPECIALHEX", kSpecialHex}};
  for (const auto& [name, code] : kNames) entername(name, code);
}

// ---------------------------------------------------------------------
// Reading

void Run::getfourbytes() {
  do getnext();
  while (curchar == ' ');
  curbytes = {0, 0, 0, 0};
  int r;
  const char* maxmsg;
  if (curchar == 'H') {
    r = 16;
    maxmsg = "Sorry, the maximum hex value is H FFFFFFFF";
  } else if (curchar == 'O') {
    r = 8;
    maxmsg = "Sorry, the maximum octal value is O 37777777777";
  } else if (curchar == 'D') {
    r = 10;
    maxmsg = "Sorry, the maximum decimal value is D 4294967295";
  } else {
    err("Decimal (\"D\"), octal (\"O\"), or hex (\"H\") value needed here");
    skiptoparen();
    return;
  }
  do getnext();
  while (curchar == ' ');
  while ((curchar >= '0' && curchar <= '9') || (curchar >= 'A' && curchar <= 'F')) {
    int digit = curchar <= '9' ? curchar - '0' : curchar - 'A' + 10;
    if (digit >= r) {
      err("Illegal digit");
      skiptoparen();
      return;
    }
    int carry = digit;
    // Multiplies the four-byte number by the radix and adds the digit, from the low byte up. For D
    // 300, the step from 30 gives 30 * 10 = 300, so the last byte becomes 44 and 1 is carried: {0,
    // 0, 1, 44}.
    for (int k = 3; k >= 0; --k) {
      int t = curbytes[size_t(k)] * r + carry;
      curbytes[size_t(k)] = uint8_t(t % 256);
      carry = t / 256;
    }
    // A carry out of the top byte means the value needs more than 32 bits; the result is then
    // zero.
    if (carry > 0) {
      curbytes = {0, 0, 0, 0};
      err(maxmsg);
      skiptoparen();
      return;
    }
    getnext();
  }
}

// When the pool is full, vfptr stays at kVFSize and each further byte overwrites that last
// element, so parsing can go on with an error reported rather than writing past the end.
void Run::vfstore(int b) {
  vf[size_t(vfptr)] = uint8_t(b);
  if (vfptr == kVFSize)
    err("I'm out of memory---increase my vfsize!");
  else
    ++vfptr;
}

// Copies the raw text of a property value to vf, dropping leading blanks and keeping balanced
// parentheses: foo(bar) is stored whole. It stops in front of the parenthesis that closes the
// property, leaving it for finishtheproperty(), with level back at its starting value.
void Run::copytoendofitem() {
  int l = level;
  bool started = false;
  for (;;) {
    while (loc == limit) {
      // Taken before fillbuffer() replaces the piece just used up. A line end inside the text
      // becomes one space, but one before the text starts or at the end of input adds nothing.
      bool lineend = rightln;
      fillbuffer();
      if (lineend && started && !inputhasended) vfstore(' ');
    }
    uint8_t ch = buffer[size_t(loc + 1)];
    if (ch == ')') {
      if (level == l) break;
      --level;
    }
    ++loc;
    if (ch == '(') ++level;
    if (!started && ch == ' ') continue;
    started = true;
    if (ch == 127) {
      err("Illegal character in the file");
      ch = '?';
    }
    vfstore(ch);
  }
  curchar = ' ';
}

// A closing parenthesis yields 0 without an error and stays in curchar, which is how readspecial()
// sees the end. An illegal character also counts as 0, but is reported.
int Run::gethex() {
  do getnext();
  while (curchar == ' ');
  if (curchar == ')') return 0;
  if (curchar >= '0' && curchar <= '9') return curchar - '0';
  if (curchar >= 'A' && curchar <= 'F') return curchar - 'A' + 10;
  err("Illegal hexadecimal digit");
  return 0;
}

// Scales x and stores it big-endian. With an opcode it takes the fewest bytes that hold the signed
// value and picks the matching opcode of four consecutive ones: a scaled 300 gives opcode + 1,
// then 1 and 44. Opcode 0 means four bytes and no opcode, as rule dimensions need.
void Run::vffix(int opcode, int32_t x) {
  frozendu = true;
  x = scaled(x);
  int k = 4;
  if (opcode != 0) {
    k = x >= -128 && x <= 127           ? 1
        : x >= -32768 && x <= 32767     ? 2
        : x >= -8388608 && x <= 8388607 ? 3
                                        : 4;
    vfstore(opcode + k - 1);
  }
  for (int j = k - 1; j >= 0; --j) vfstore(int(uint32_t(x) >> (8 * j)) & 255);
}

// The font whose identifier is in curbytes: its number, or fontptr when
// it has not been declared.
int Run::FindFont() {
  // Planting the wanted identifier behind the last font guarantees that the search ends, without a
  // bounds test.
  fontnumber[size_t(fontptr)] = curbytes;
  int f = 0;
  while (fontnumber[size_t(f)] != curbytes) ++f;
  return f;
}

// Answers true when the property has been dealt with completely, closing parenthesis included;
// false leaves it to the caller.
bool Run::OuterExtra(int code) {
  if (code == kVTitle) {
    vtitlestart = vfptr;
    copytoendofitem();
    int n = vfptr - vtitlestart;
    // Only the recorded length is cut; the surplus bytes remain in vf.
    if (n > kMaxString) {
      err("VTITLE clipped to 255 characters");
      n = kMaxString;
    }
    vtitlelength = n;
    finishtheproperty();
    return true;
  }
  if (code == kMapFont) {
    readmapfont();
    return true;
  }
  return false;
}

void Run::readmapfont() {
  getfourbytes();
  int f = FindFont();
  // Only a new identifier gets defaults. A second MAPFONT with the same identifier goes on
  // amending the existing entry.
  if (f == fontptr) {
    if (fontptr == kMaxFonts) {
      err("I can handle only 256 different mapfonts");
      skiptoendofitem();
      return;
    }
    ++fontptr;
    fnamestart[size_t(f)] = fareastart[size_t(f)] = kNotGiven;
    // The length of "NULL", the name written when no FONTNAME is given. The text itself is not in
    // vf, so it must match the literal in WriteVF().
    fnamelength[size_t(f)] = 4;
    farealength[size_t(f)] = 0;
    fontchecksum[size_t(f)] = {0, 0, 0, 0};
    fontat[size_t(f)] = kUnity;
    fontdsize[size_t(f)] = 10 * kUnity;
  }
  curfont = f;
  listloop(1, [&](int item) {
    switch (item) {
      case kFontName:
      case kFontArea: {
        int start = vfptr;
        copytoendofitem();
        int n = vfptr - start;
        if (n > kMaxString) {
          err(item == kFontName ? "FONTNAME clipped to 255 characters"
                                : "FONTAREA clipped to 255 characters");
          n = kMaxString;
        }
        (item == kFontName ? fnamestart : fareastart)[size_t(curfont)] = start;
        (item == kFontName ? fnamelength : farealength)[size_t(curfont)] = n;
        break;
      }
      case kFontChecksum:
        getfourbytes();
        fontchecksum[size_t(curfont)] = curbytes;
        break;
      case kFontAt:
        frozendu = true;
        // Scaled at once, unlike the design size below, which is stored just as read.
        fontat[size_t(curfont)] = scaled(getfix());
        break;
      case kFontDsize:
        fontdsize[size_t(curfont)] = getfix();
        break;
      default:
        err("This property name doesn't belong in a MAPFONT list");
        // Here skiptoendofitem() disposes of the whole item, so the return must bypass
        // finishtheproperty().
        skiptoendofitem();
        return;
    }
    finishtheproperty();
  });
  finishtheproperty();
}

bool Run::CharacterExtra(int code, int c) {
  if (code != kMap) return false;
  readmap(c);
  finishtheproperty();
  return true;
}

// A move: the first new amount goes into w (or y), the second into x
// (or z); repeated amounts use the one-byte forms.
void Run::Move(int32_t x, int& count, int32_t& first, int32_t& second, int op1, int op0, int op2,
               int op20, int opmove) {
  if (count == 0) {
    first = x;
    vffix(op1, x);
    count = 1;
  } else if (x == first) {
    vfstore(op0);
  } else if (count == 1) {
    second = x;
    vffix(op2, x);
    count = 2;
  } else if (x == second) {
    vfstore(op20);
  } else {
    vffix(opmove, x);
  }
}

// Translates one MAP list into DVI commands. A later MAP for the same character replaces the
// earlier one, since start and length are simply overwritten.
void Run::readmap(int c) {
  packetstart[size_t(c)] = vfptr;
  stackptr = 0;
  // Font 0, the first one declared, is current at the start of a packet. With no fonts declared
  // this equals fontptr, so SETCHAR is refused.
  curfont = 0;
  hcount = vcount = 0;
  listloop(2, [&](int item) {
    size_t sp = size_t(stackptr);
    switch (item) {
      case kSelectFont: {
        getfourbytes();
        int f = FindFont();
        // Set even when the font is undefined, so that the following SETCHARs are refused as well.
        curfont = f;
        if (f == fontptr) {
          err("Undefined MAPFONT cannot be selected");
        } else if (f < 64) {
          vfstore(DVIFormat::kFntNum0 + f);
        } else {
          vfstore(DVIFormat::kFnt1);
          vfstore(f);
        }
        break;
      }
      case kSetChar:
        if (curfont == fontptr) {
          err("Character cannot be typeset in undefined font");
        } else {
          int ch = getbyte();
          // Codes below 128 are DVI commands in themselves, while higher ones need set1 in front.
          if (ch >= 128) vfstore(DVIFormat::kSet1);
          vfstore(ch);
        }
        break;
      case kSetRule: {
        vfstore(DVIFormat::kSetRule);
        // The two dimensions are stored in the order given, each as four bytes.
        vffix(0, getfix());
        vffix(0, getfix());
        break;
      }
      case kMoveRight:
      case kMoveLeft: {
        int32_t x = getfix();
        if (item == kMoveLeft) x = -x;
        Move(x, hcount, wstack[sp], xstack[sp], DVIFormat::kW1, DVIFormat::kW0, DVIFormat::kX1,
             DVIFormat::kX0, DVIFormat::kRight1);
        break;
      }
      case kMoveDown:
      case kMoveUp: {
        int32_t y = getfix();
        // Downward is positive in DVI, so upward moves are negated.
        if (item == kMoveUp) y = -y;
        Move(y, vcount, ystack[sp], zstack[sp], DVIFormat::kY1, DVIFormat::kY0, DVIFormat::kZ1,
             DVIFormat::kZ0, DVIFormat::kDown1);
        break;
      }
      case kPush:
        if (stackptr == kMaxStack) {
          err("Don't push so much---stack is full!");
        } else {
          vfstore(DVIFormat::kPush);
          // Saved at the old level. The new level starts with no registers counted as set, so its
          // first moves write their amounts in full.
          hstack[sp] = hcount;
          vstack[sp] = vcount;
          ++stackptr;
          hcount = vcount = 0;
        }
        break;
      case kPop:
        if (stackptr == 0) {
          err("Empty stack cannot be popped");
        } else {
          vfstore(DVIFormat::kPop);
          --stackptr;
          // The amounts in wstack to zstack at this level were left untouched by the inner level,
          // so restoring the counts makes them usable again.
          hcount = hstack[size_t(stackptr)];
          vcount = vstack[size_t(stackptr)];
        }
        break;
      case kSpecial:
      case kSpecialHex:
        readspecial(item == kSpecialHex);
        break;
      default:
        err("This property name doesn't belong in a MAP list");
        skiptoendofitem();
        return;
    }
    finishtheproperty();
  });
  // Each PUSH still open gets its POP, so that the packet is balanced.
  for (; stackptr > 0; --stackptr) {
    err("Missing POP supplied");
    vfstore(DVIFormat::kPop);
  }
  packetlength[size_t(c)] = vfptr - packetstart[size_t(c)];
}

void Run::readspecial(bool hex) {
  // Assumes a short special and leaves its length byte at 0 until the text has been read.
  vfstore(DVIFormat::kXxx1);
  vfstore(0);
  int k = vfptr;
  if (!hex) {
    copytoendofitem();
  } else {
    do {
      int x = gethex();
      // Two digits make a byte. With an odd number of digits the last is padded with zero: ABC is
      // stored as AB and C0.
      if (curchar > ')') vfstore(16 * x + gethex());
    } while (curchar > ')');
  }
  int n = vfptr - k;
  if (n <= kMaxString) {
    vf[size_t(k - 1)] = uint8_t(n);
  } else if (vfptr + 3 > kVFSize) {
    err("Special command being clipped---no room left!");
    vfptr = k + kMaxString;
    vf[size_t(k - 1)] = kMaxString;
  } else {
    // Moves the text up by three to make room for a four-byte length. It runs from the end because
    // source and target overlap. A text of 300 bytes gets the length bytes 0, 0, 1, 44.
    for (int j = vfptr - 1; j >= k; --j) vf[size_t(j + 3)] = vf[size_t(j)];
    vfptr += 3;
    vf[size_t(k - 2)] = DVIFormat::kXxx4;
    for (int j = 0; j < 4; ++j) vf[size_t(k - 1 + j)] = uint8_t(uint32_t(n) >> (24 - 8 * j));
  }
}

// ---------------------------------------------------------------------
// Writing

std::string Run::LocalName(int f) const {
  std::string name;
  if (fareastart[size_t(f)] != kNotGiven)
    name.append(vf.begin() + fareastart[size_t(f)],
                vf.begin() + fareastart[size_t(f)] + farealength[size_t(f)]);
  if (fnamestart[size_t(f)] != kNotGiven)
    name.append(vf.begin() + fnamestart[size_t(f)],
                vf.begin() + fnamestart[size_t(f)] + fnamelength[size_t(f)]);
  else
    name += "NULL";
  return name;
}

// A local font whose TFM file is the one this run would write must not
// lose it: the run stops instead.
void Run::RefuseOwnTFM(const std::string& tfmname, int16_t vol, int32_t dir) {
  namespace fs = std::filesystem;
  fs::path own = fs::path(FileIO::UnixPathOf(tfmname, vol, dir)).lexically_normal();
  for (int f = 0; f < fontptr; ++f) {
    std::string name = LocalName(f);
    fs::path local = fs::path(FileIO::UnixPathOf(name + ".tfm", vol, dir)).lexically_normal();
    std::error_code ec;
    // Differently spelled paths can lead to one file, so equivalent() is asked when the texts
    // differ. Passing ec makes a missing file count as different instead of throwing.
    if (local != own && !fs::equivalent(local, own, ec)) continue;
    Say("The local font ");
    Say(name);
    SayLn(" is this virtual font itself;");
    Say("I won't overwrite its TFM file ");
    SayLn(tfmname);
    LowLevel::interrupted = true;
    finish();
  }
}

// All VF output has to pass through here, as the final padding depends on vfbytes.
void Run::vout(int b) {
  FileIO::WriteChar(Common::vffile, char(uint8_t(b)));
  ++vfbytes;
}

void Run::voutint(int32_t x) {
  if (x >= 0) {
    for (int j = 24; j >= 0; j -= 8) vout(int(uint32_t(x) >> j) & 255);
  } else {
    // Adding 2^24 leaves the low three bytes unchanged, and the top byte is written as 255. Thus
    // -1 becomes 255, 255, 255, 255; the form is exact down to -2^24.
    uint32_t y = uint32_t(x) + (1u << 24);
    vout(255);
    for (int j = 16; j >= 0; j -= 8) vout(int(y >> j) & 255);
  }
}

// Writes preamble, font definitions, character packets and postamble, in that order. Fonts are
// numbered by their index, which is what the select commands in the packets refer to.
void Run::WriteVF() {
  vfbytes = 0;
  vout(VFFormat::kPre);
  vout(VFFormat::kId);
  vout(vtitlelength);
  for (int k = 0; k < vtitlelength; ++k) vout(vf[size_t(vtitlestart + k)]);
  // The first eight TFM header bytes, check sum and design size, stand in the same order in the VF
  // preamble.
  for (int k = 0; k < 8; ++k) vout(headerbytes[size_t(k)]);
  for (int f = 0; f < fontptr; ++f) {
    vout(VFFormat::kFntDef1);
    vout(f);
    for (int k = 0; k < 4; ++k) vout(fontchecksum[size_t(f)][size_t(k)]);
    voutint(fontat[size_t(f)]);
    voutint(fontdsize[size_t(f)]);
    vout(farealength[size_t(f)]);
    vout(fnamelength[size_t(f)]);
    if (fareastart[size_t(f)] != kNotGiven)
      for (int k = 0; k < farealength[size_t(f)]; ++k) vout(vf[size_t(fareastart[size_t(f)] + k)]);
    if (fnamestart[size_t(f)] != kNotGiven)
      for (int k = 0; k < fnamelength[size_t(f)]; ++k) vout(vf[size_t(fnamestart[size_t(f)] + k)]);
    else
      for (char ch : std::string("NULL")) vout(ch);
  }
  for (int c = bc; c <= ec; ++c) {
    if (!exists(c)) continue;
    // Leaving here comes before either CommitOutput() call in Go(), so a cancelled run commits
    // neither file.
    if (Common::Cancelled()) finish();
    int32_t w = scaled(memory[charwd[size_t(c)]]);
    int pl = packetlength[size_t(c)];
    // The short form has one byte for the length and three for an unsigned width. A scaled width
    // of 0.5, or 524288, fits as 8, 0, 0; a negative width or one from 16.0 upward takes the long
    // form.
    if (pl > VFFormat::kMaxShortPacket || w < 0 || w >= (1 << 24)) {
      vout(VFFormat::kLongChar);
      voutint(pl);
      voutint(c);
      voutint(w);
    } else {
      vout(pl);
      vout(c);
      vout(w >> 16);
      vout((w >> 8) & 255);
      vout(w & 255);
    }
    if (packetstart[size_t(c)] == kNotGiven) {
      if (c >= 128) vout(DVIFormat::kSet1);
      vout(c);
    } else {
      for (int k = 0; k < pl; ++k) vout(vf[size_t(packetstart[size_t(c)] + k)]);
    }
  }
  // At least one post byte is written, then more up to a multiple of four: after 1000 bytes there
  // follow four of them, after 1003 just one.
  do vout(VFFormat::kPost);
  while (vfbytes % 4 != 0);
}

}  // namespace

// Repeated calls do nothing, so RunVPtoVF() can call it on every run.
void Init() {
  if (initialised) return;
  initialised = true;
  PLtoTF::Init();
}

bool RunVPtoVF(std::string_view name, int16_t vol, int32_t dir, const Common::Options& options) {
  Init();
  return Common::RunProcedure<Run, Finish>(name, vol, dir, options);
}

}  // namespace VPtoVF
