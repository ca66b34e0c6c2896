/*
 * Turns a TFM font metric file into a property list. One run reads the file into a byte store,
 * rejects it if its sizes make no sense, and then walks the store from header to characters,
 * writing nested lists as it goes. Damage found on the walk is mostly repaired in the store
 * itself, so later steps list what earlier ones left there, and it clears `perfect`, which decides
 * how the listing ends. Leaving early works by exception: `finish` unwinds the run from wherever
 * it stands.
 */
#include "fontutils/TFtoPL.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "support/ByteReader.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/TFMFormat.h"

namespace TFtoPL {

namespace {

bool initialised = false;

// The value 1.0 as a fix-word, which has 20 bits after the binary point.
constexpr int kUnity = 1 << 20;
using TFMFormat::kKernFlag;
using TFMFormat::kStopFlag;
// One more than the largest character code, so as the owner of a label or the left side of a pair
// it can't be taken for a character.
constexpr int kNoBoundary = 256;
constexpr int kNoLabel = 32767;

constexpr const char* kMBL = "MBL";
constexpr const char* kRI = "RI";
constexpr const char* kRCE = "RCE";

constexpr const char* kBanner = "This is TFtoPL, version 3.1";

void Say(std::string_view s) { TermIO::WriteString(s); }
void SayLn(std::string_view s) {
  TermIO::WriteString(s);
  TermIO::WriteLn();
}
void SayInt(int32_t n) { TermIO::WriteLongInt(n); }

// Reads a file that is shorter than its length says as far as it goes,
// part by part as its sizes lay it out, so that its end is reported with
// the part it falls in (or, when the sizes lay out less, with the words
// that the length counts).
void ReadToShortEnd(std::span<const uint8_t> bytes, int32_t lf) {
  // ReadTFM goes on to use the bytes it found missing, so it relies on this call ending in the
  // Truncated exception and not returning.
  ByteReader::Cursor in(bytes);
  const TFMFormat::Sizes sizes = TFMFormat::ReadSizes(in);
  for (int t = 0; t < TFMFormat::kTables; ++t) {
    const auto table = TFMFormat::Table(t);
    TFMFormat::TakeTable(in, table, sizes.Words(table));
  }
  ByteReader::Cursor(bytes).Take(4 * size_t(lf), "the words that the file length lf counts");
}

// The twelve sizes of a file that holds all its lf words; in a file of
// fewer than six words the sizes past its end are 0.
TFMFormat::Sizes SizesOf(std::span<const uint8_t> bytes, int32_t lf) {
  // Starts as zeros, and only bytes inside the lf words are copied over them. With lf = 4 that is
  // 16 bytes, or eight sizes, and the last four stay 0 even if the file has more bytes.
  std::array<uint8_t, TFMFormat::kSizeFieldBytes> head{};
  std::copy_n(bytes.begin(), std::min({bytes.size(), 4 * size_t(lf), head.size()}), head.begin());
  ByteReader::Cursor in(head);
  return TFMFormat::ReadSizes(in);
}

// Thrown by finish() and named to RunProcedure as the type that ends a run. It carries nothing,
// since the outcome is kept in flags such as LowLevel::interrupted.
struct Finish {};

// One TFtoPL run: the lister with the run's exit, closing its files on
// every way out.
class Run : public Lister {
 public:
  // The lister keeps a reference to plfile, so it can be bound here although Go opens the file
  // only later.
  explicit Run(const Common::Options& o) : Lister(o, Common::plfile) {}
  ~Run() override {
    Common::CloseFile(Common::tfmfile, Common::tfmopen);
    Common::CloseFile(Common::plfile, Common::plopen, Common::Partial::kKeepListing);
  }
  [[noreturn]] void finish() override { throw Finish{}; }
  void Go(const std::string& name, int16_t vol, int32_t dir);
};

void Run::Go(const std::string& name, int16_t vol, int32_t dir) {
  // The destructor hands these flags to CloseFile, so they must be reset before the first call
  // that can leave the run.
  Common::tfmopen = Common::plopen = false;
  SayLn(kBanner);
  const std::string plname = Common::OutputName(name, 3, "pl");
  Common::ExpectOutput("PL", plname);
  if (!AllocTFM() || !AllocLigCheck() || !AllocActivity()) finish();
  if (!Common::OpenInput(Common::tfmfile, Common::tfmopen, name, vol, dir, "TFM")) finish();
  // The input is read and accepted before the output is created, so a file that ReadTFM rejects
  // produces no PL file.
  if (!ReadTFM(Common::tfmfile)) {
    LowLevel::interrupted = true;
    finish();
  }
  if (!Common::CreateOutput(Common::plfile, Common::plopen, plname, vol, dir, Common::kTextType,
                            "PL", "Output file: "))
    finish();
  // The order matters. DoHeader finds the font type that outchar and ParameterName depend on,
  // CheckTables clears oversized dimensions before they are listed, and DoLigKern and
  // CheckExtensibles remove bad program starts and recipe pieces that DoCharacters would otherwise
  // follow.
  DoHeader();
  CheckTables();
  DoLigKern();
  CheckExtensibles();
  DoCharacters();
  EndListing("(COMMENT THE TFM FILE WAS BAD, SO THE DATA HAS BEEN CHANGED!)");
  if (!perfect) Common::NoteInputError();
  Common::CommitOutput(Common::plfile, Common::plopen, "PL");
  finish();
}

}  // namespace

void Init() {
  // RunTFtoPL calls this on each run, so a caller need not do so first; the flag makes repeated
  // calls cheap.
  if (initialised) return;
  initialised = true;
  Common::Init();
}

bool RunTFtoPL(std::string_view name, int16_t vol, int32_t dir, const Common::Options& options) {
  Init();
  return Common::RunProcedure<Run, Finish>(name, vol, dir, options);
}

// ---------------------------------------------------------------------
// Lister

Lister::Lister(const Common::Options& o, Common::FileRecord& out) : options(o), plout(out) {
  // A sentinel below the real labels: no program starts before step 0, so the insertion loop in
  // DoLigKern stops here at the latest.
  Common::labeltable[0].labelindex = 0;
}

bool Lister::AllocTFM() { return Common::Alloc(tfmstore, kTfmLow + kTfmSize + 1, "tfm"); }
bool Lister::AllocActivity() {
  return Common::Alloc(activity, Common::kMaxLigSteps + 1, "activity");
}

// Positions are shifted by kTfmLow, which leaves room for a few below 0. A position outside the
// store reads as 0.
uint8_t Lister::T(int p) const {
  size_t k = size_t(p + kTfmLow);
  return p + kTfmLow >= 0 && k < tfmstore.size() ? tfmstore[k] : 0;
}

// Joins four bytes, the most significant first. The shifts are done unsigned, so a first byte
// above 127 gives a negative number without overflowing a signed shift.
int32_t Lister::Fix(int p) const {
  return int32_t(uint32_t(T(p)) << 24 | uint32_t(T(p + 1)) << 16 | uint32_t(T(p + 2)) << 8 | T(p + 3));
}

// A width index of 0 marks a character the font lacks. The range is tested first because outside
// bc..ec the character's word would belong to another table.
bool Lister::exists(int c) const { return c >= bc && c <= ec && widthindex(c) > 0; }

// The bool thrown here is caught at the end of ReadTFM, which turns it into its false answer, so
// this may be called only from inside that try block.
void Lister::Sorry(std::string_view msg) {
  SayLn(msg);
  SayLn("Sorry, but I can't go on; are you sure this is a TFM?");
  throw false;
}

// Needs the store from AllocTFM. It answers false when the contents are rejected and true once the
// table bases are set; a truncated file or a cancel does not return at all but leaves through
// finish().
bool Lister::ReadTFM(Common::FileRecord f) {
  std::string file = FileIO::ReadAll(f);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  // Copies bytes into the store from byte p on.
  auto store = [&](int p, std::span<const uint8_t> from) {
    std::copy(from.begin(), from.end(), tfmstore.begin() + (p + kTfmLow));
  };
  try {
    using TFMFormat::Table;
    // The first byte and the length it begins are checked as they come;
    // then the file must hold all its words before its sizes are checked.
    if (!bytes.empty() && bytes[0] > 127) Sorry("The first byte of the input file exceeds 127!");
    if (bytes.size() < 2) ReadToShortEnd(bytes, 0);
    lf = bytes[0] * 256 + bytes[1];
    if (lf == 0) Sorry("The file claims to have length zero, but that's impossible!");
    // lf counts four-byte words, while kTfmSize counts bytes.
    if (4 * lf > kTfmSize) Sorry("The file is bigger than I can handle!");
    if (bytes.size() < 4 * size_t(lf)) ReadToShortEnd(bytes, lf);
    const TFMFormat::Sizes sizes = SizesOf(bytes, lf);
    if (!sizes.AllBelow32768()) Sorry("One of the subfile sizes is negative!");
    lh = sizes.lh;
    bc = sizes.bc;
    ec = sizes.ec;
    nw = sizes.nw;
    nh = sizes.nh;
    nd = sizes.nd;
    ni = sizes.ni;
    nl = sizes.nl;
    nk = sizes.nk;
    ne = sizes.ne;
    np = sizes.np;
    if (lh < 2) {
      Say("The header length is only ");
      SayInt(lh);
      Sorry("!");
    }
    if (nl > Common::kMaxLigSteps) Sorry("The lig/kern program is longer than I can handle!");
    // bc may be one more than ec, which is how a font without characters looks: bc = 1 and ec = 0
    // pass, and the loops from bc to ec then do nothing.
    if (bc > ec + 1 || ec > 255) {
      Say("The character code range ");
      SayInt(bc);
      Say("..");
      SayInt(ec);
      Sorry("is illegal!");
    }
    if (nw == 0 || nh == 0 || nd == 0 || ni == 0)
      Sorry("Incomplete subfiles for character dimensions!");
    if (ne > 256) {
      Say("There are ");
      SayInt(ne);
      Sorry(" extensible recipes!");
    }
    // With the parts adding up to lf, and 4 * lf within both the file and kTfmSize, the copies
    // below stay inside both. Bytes after word lf are not copied.
    if (!sizes.AddUp()) Sorry("Subfile sizes don't add up to the stated total!");
    store(0, bytes.first(size_t(TFMFormat::kSizeFieldBytes)));
    int p = TFMFormat::kSizeFieldBytes;
    ByteReader::Cursor in(bytes, size_t(p));
    for (int t = 0; t < TFMFormat::kTables; ++t) {
      int32_t words = sizes.Words(Table(t));
      store(p, TFMFormat::TakeTable(in, Table(t), words));
      p += 4 * words;
      // Finish is neither a bool nor a Truncated, so a cancel passes both handlers below and
      // leaves the run.
      if (Common::Cancelled()) finish();
    }
  } catch (bool) {
    return false;
  } catch (const ByteReader::Truncated& e) {
    if (virtualfont) TermIO::WriteLn();
    SayLn("Unexpected end to TFM file! (" + std::string(e.what()) + ")");
    LowLevel::interrupted = true;
    finish();
  }
  // The bases count words, not bytes, and charbase is where character 0 would stand. It can be
  // negative: lh = 2 and bc = 100 give -92, yet character 100 is at word 8, right after the six
  // size words and the two header words.
  charbase = 6 + lh - bc;
  widthbase = charbase + ec + 1;
  heightbase = widthbase + nw;
  depthbase = heightbase + nh;
  italicbase = depthbase + nd;
  ligkernbase = italicbase + ni;
  kernbase = ligkernbase + nl;
  extenbase = kernbase + nk;
  // One less than the start of the table, because parameters are numbered from 1.
  parambase = extenbase + ne - 1;
  return true;
}

// ---------------------------------------------------------------------
// Property-list primitives

void Lister::out(char c) { FileIO::WriteChar(plout, c); }
void Lister::out(std::string_view s) {
  for (char c : s) out(c);
}

// Ends the line and at once indents the next one by three blanks a level, so `level` must already
// have its new value; close() lowers it first for that reason. Polling here lets a cancel take
// effect at each line of output.
void Lister::outln() {
  out('\n');
  if (Common::Cancelled()) finish();
  for (int k = 0; k < level; ++k) out("   ");
}

void Lister::open(std::string_view name) {
  ++level;
  out('(');
  out(name);
}

void Lister::close() {
  --level;
  out(')');
  outln();
}

void Lister::writeplint(int32_t n) { out(std::to_string(n)); }

// Takes at most four bytes, the most significant first, since the sum is kept in 32 bits.
void Lister::outoctal(int p, int n) {
  uint32_t a = 0;
  for (int k = 0; k < n; ++k) a = a * 256 + T(p + k);
  outoctalvalue(a);
}

// Digits come out lowest first and are written in reverse, so 65 gives " O 101". The loop runs at
// least once so that 0 is written as a digit, and 32 bits need no more than 11 digits.
void Lister::outoctalvalue(uint32_t a) {
  out(" O ");
  char digits[12];
  int j = 0;
  do {
    digits[j++] = char('0' + a % 8);
    a /= 8;
  } while (a > 0);
  while (j > 0) out(digits[--j]);
}

// Splits the number into 12 integer bits and 20 fraction bits in two's complement, then turns a
// negative one into sign and magnitude. For -0.5 the parts are a = 4095 and f = 524288; a becomes
// 1, f stays 524288, and the borrow brings a down to 0, giving "-0.5".
void Lister::outfixvalue(int32_t x) {
  uint32_t u = uint32_t(x);
  int32_t a = int32_t((u >> 20) & 0xFFF);
  int32_t f = int32_t(u & 0xFFFFF);
  out(" R ");
  if (a > 2047) {
    out('-');
    a = 4096 - a;
    if (f > 0) {
      f = kUnity - f;
      --a;
    }
  }
  writeplint(a);
  out('.');
  // Writes only as many digits as are needed to tell the value from its neighbours. The 5 is half
  // a unit of rounding, and delta, the uncertainty, grows tenfold with f. For 0.5, f is 5242885:
  // the digit is 5, f becomes 50 and delta 100, so the loop stops after one digit.
  f = 10 * f + 5;
  int32_t delta = 10;
  do {
    // Reached only at a seventh digit, when delta is 10000000. Then f is between that and
    // 10485750, and the shift brings it to between five and six units, so the digit written is 5
    // and the loop ends.
    if (delta > kUnity) f = f + kUnity / 2 - delta / 2;
    out(char('0' + f / kUnity));
    f = 10 * (f % kUnity);
    delta *= 10;
  } while (f > delta);
}

void Lister::outfix(int p) { outfixvalue(Fix(p)); }

// Letters and digits are written as themselves only in a font of type 0; in math symbol and
// extension fonts those codes hold other shapes, so 'A' becomes " O 101" there and " C A"
// elsewhere.
void Lister::outchar(unsigned c) {
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (fonttype == 0 && ((c >= '0' && c <= '9') || letter)) {
    out(" C ");
    out(char(c));
    return;
  }
  outoctalvalue(c % 256);
}

// Reports a fault and records it in `perfect`. If progress output stands on the current line, that
// line is ended first so the message starts on its own.
void Lister::Bad(std::string_view text, const char* prefix) {
  perfect = false;
  if (charsonline > 0) {
    TermIO::Write(' ');
    TermIO::WriteLn();
  }
  charsonline = 0;
  Say(prefix);
  SayLn(text);
}

void Lister::ReportRange(std::string_view text, int c) {
  perfect = false;
  if (!virtualfont) TermIO::Write(' ');
  TermIO::WriteLn();
  Say(text);
  Common::WriteOctalChar(unsigned(c));
  SayLn(" is too large;");
  SayLn("so I reset it to zero.");
}

// The byte at p is the length of the string, and l is the size of the field with that byte
// included, so a 40-byte field holds at most 39 characters. Parentheses must go because they would
// unbalance the property list. Lowercase letters are raised silently, without counting as an
// error. Call this before outbcpl, which trusts the length.
void Lister::checkbcpl(int p, int l) {
  if (T(p) >= l) {
    Bad("String is too long; I've shortened it drastically.");
    tfm(p) = 1;
  }
  for (int k = p + 1; k <= p + T(p); ++k) {
    uint8_t c = T(k);
    if (c == '(' || c == ')') {
      Bad("Parenthesis in string has been changed to slash.");
      tfm(k) = '/';
    } else if (c < ' ' || c > '~') {
      Bad("Nonstandard ASCII code has been blotted out.");
      tfm(k) = '?';
    } else if (c >= 'a' && c <= 'z') {
      tfm(k) = uint8_t(c - 'a' + 'A');
    }
  }
}

void Lister::outbcpl(int p) {
  out(' ');
  for (int k = p + 1; k <= p + T(p); ++k) out(char(T(k)));
}

// ---------------------------------------------------------------------
// Header and parameters

void Lister::ParameterName(int j) {
  // Opens the property and leaves it to the caller to add the value and close it. In an extension
  // font parameter 8 is taken first, so the next test covers 9 to 13: parameter 10 becomes
  // BIGOPSPACING2.
  static const char* const kNames[] = {"",       "SLANT",   "SPACE", "STRETCH",
                                       "SHRINK", "XHEIGHT", "QUAD",  "EXTRASPACE"};
  static const char* const kMathSy[] = {"NUM1",    "NUM2",    "NUM3",   "DENOM1", "DENOM2",
                                        "SUP1",    "SUP2",    "SUP3",   "SUB1",   "SUB2",
                                        "SUPDROP", "SUBDROP", "DELIM1", "DELIM2", "AXISHEIGHT"};
  if (j <= 7) {
    open(kNames[j]);
  } else if (fonttype == 1 && j <= 22) {
    open(kMathSy[j - 8]);
  } else if (fonttype == 2 && j == 8) {
    open("DEFAULTRULETHICKNESS");
  } else if (fonttype == 2 && j <= 13) {
    open("BIGOPSPACING");
    writeplint(j - 8);
  } else {
    open("PARAMETER D ");
    writeplint(j);
  }
}

void Lister::DoHeader() {
  // Header word j starts at byte 24 + 4 * j, after the six size words. That puts the checksum at
  // 24, the design size at 28, the coding scheme at 32, the family at 72 and the word with flag
  // and face at 92. Each optional part is touched only if lh reaches past its last word.
  fonttype = 0;
  if (lh >= 12) {
    checkbcpl(32, 40);
    // The nine characters "TEX MATH " and the two that tell the kinds apart need a length of 11.
    // checkbcpl has already raised lowercase letters, so the comparison can be exact.
    if (T(32) >= 11) {
      std::string head;
      for (int k = 33; k <= 41; ++k) head += char(T(k));
      if (head == "TEX MATH ") {
        if (T(42) == 'S' && T(43) == 'Y') fonttype = 1;
        if (T(42) == 'E' && T(43) == 'X') fonttype = 2;
      }
    }
  }
  if (lh >= 17) {
    checkbcpl(72, 20);
    open("FAMILY");
    outbcpl(72);
    close();
  }
  if (lh >= 18) {
    open("FACE");
    // Codes 0 to 17 combine three weights, two slopes and three widths. Code 10 gives index 5 % 3
    // = 2, 10 % 2 = 0 and 10 / 6 = 1, hence "LRC".
    int face = T(95);
    if (face < 18) {
      out(" F ");
      out(kMBL[(face / 2) % 3]);
      out(kRI[face % 2]);
      out(kRCE[face / 6]);
    } else {
      outoctal(95, 1);
    }
    close();
    for (int j = 18; j < lh; ++j) {
      open("HEADER D ");
      writeplint(j);
      outoctal(24 + 4 * j, 4);
      close();
    }
  }
  if (lh >= 12) {
    open("CODINGSCHEME");
    outbcpl(32);
    close();
  }
  open("DESIGNSIZE");
  // The integer part is byte 28 and the upper half of byte 29, so this calls any size below 1 too
  // small. A size of 10 has the bytes 0 and 160 there and passes.
  const char* what = T(28) > 127 ? "negative" : (T(28) == 0 && T(29) < 16 ? "too small" : nullptr);
  if (what) {
    Bad(std::string(virtualfont ? "Design size " : "design size ") + what + "!");
    SayLn("I've set it to 10 points.");
    out(" D 10");
  } else {
    outfix(28);
  }
  close();
  out("(COMMENT DESIGNSIZE IS IN POINTS)");
  outln();
  out("(COMMENT OTHER SIZES ARE MULTIPLES OF DESIGNSIZE)");
  outln();
  open("CHECKSUM");
  outoctal(24, 4);
  close();
  if (lh >= 18 && T(92) > 127) {
    open("SEVENBITSAFEFLAG TRUE");
    close();
  }
  if (np > 0) {
    open("FONTDIMEN");
    outln();
    for (int j = 1; j <= np; ++j) {
      int p = 4 * (parambase + j);
      // A first byte of 0 or 255 means a value from -16 up to but not including 16. Parameter 1,
      // the slant, is a pure number and is exempt from this limit.
      if (j >= 2 && T(p) > 0 && T(p) < 255) {
        for (int k = 0; k < 4; ++k) tfm(p + k) = 0;
        Bad("Parameter " + std::to_string(j) + " is too big;");
        SayLn("I have set it to zero.");
      }
      ParameterName(j);
      outfix(p);
      close();
    }
    close();
  }
  // Only a remark: an odd number of parameters doesn't clear `perfect`.
  if ((fonttype == 1 && np != 22) || (fonttype == 2 && np != 13)) {
    TermIO::WriteLn();
    Say(fonttype == 1 ? "Unusual number of fontdimen parameters for a math symbols font ("
                      : "Unusual number of fontdimen parameters for an extension font (");
    SayInt(np);
    SayLn(fonttype == 1 ? " not 22)." : " not 13).");
  }
}

void Lister::CheckTables() {
  struct Table {
    int base, count;
    const char* zeroMsg;
    const char* name;
  };
  // Kerns have no message for entry 0 because, unlike the dimension tables, theirs need not be
  // zero there.
  const Table tables[] = {{widthbase, nw, "width[0] should be zero.", "Width"},
                          {heightbase, nh, "height[0] should be zero.", "Height"},
                          {depthbase, nd, "depth[0] should be zero.", "Depth"},
                          {italicbase, ni, "italic[0] should be zero.", "Italic correction"},
                          {kernbase, nk, nullptr, "Kern"}};
  for (const Table& t : tables) {
    if (!t.zeroMsg) continue;
    int p = 4 * t.base;
    if (T(p) || T(p + 1) || T(p + 2) || T(p + 3)) Bad(t.zeroMsg);
  }
  for (const Table& t : tables) {
    for (int k = 0; k < t.count; ++k) {
      int p = 4 * (t.base + k);
      if (T(p) > 0 && T(p) < 255) {
        for (int j = 0; j < 4; ++j) tfm(p + j) = 0;
        Bad(std::string(t.name) + " " + std::to_string(k) + " is too big;");
        SayLn("I have set it to zero.");
      }
    }
  }
}

// ---------------------------------------------------------------------
// The lig/kern program

void Lister::ListStep(int i) {
  // Writes step i as one property. It is used for the LIGTABLE and again for the comment in each
  // character that has a program; since repairs are made in the store, the second listing shows
  // the repaired bytes.
  int skip = skipbyte(i);
  int p = lk(i);
  // A skip byte above the stop flag marks a step that only redirects to another address, so there
  // is no property to write.
  if (skip > kStopFlag) {
    if (256 * opbyte(i) + rembyte(i) >= nl)
      Bad("Ligature unconditional stop command address is too big.");
    return;
  }
  if (opbyte(i) >= kKernFlag) {
    if (!exists(nextchar(i)) && nextchar(i) != boundarychar) {
      Bad("Kern step for nonexistent character " + Common::OctalChar(unsigned(nextchar(i))) + ".");
      tfm(p + 1) = uint8_t(bc);
    }
    open("KRN");
    outchar(unsigned(nextchar(i)));
    // The kern index is spread over two bytes: an operation of kKernFlag + 1 with remainder 5
    // selects kern 261.
    int r = 256 * (opbyte(i) - kKernFlag) + rembyte(i);
    if (r < nk) {
      outfix(4 * (kernbase + r));
    } else {
      Bad("Kern index too large.");
      out(" R 0.0");
    }
    close();
    return;
  }
  if (!exists(nextchar(i)) && nextchar(i) != boundarychar) {
    Bad("Ligature step for nonexistent character " + Common::OctalChar(unsigned(nextchar(i))) +
        ".");
    tfm(p + 1) = uint8_t(bc);
  }
  if (!exists(rembyte(i))) {
    Bad("Ligature step produces the nonexistent character " +
        Common::OctalChar(unsigned(rembyte(i))) + ".");
    tfm(p + 3) = uint8_t(bc);
  }
  // The name is built piece by piece, so the list is opened by hand; the level must rise here
  // because close() lowers it.
  ++level;
  out('(');
  int r = opbyte(i);
  if (r == 4 || (r > 7 && r != 11)) {
    SayLn("Ligature step with nonstandard code changed to LIG");
    r = 0;
    tfm(p + 2) = 0;
  }
  // Bit 1 of the code puts a slash before LIG, bit 0 puts one after it, and r / 4 counts the '>'
  // signs. Code 5 gives "LIG/>" and code 11 gives "/LIG/>>".
  if (r % 4 > 1) out('/');
  out("LIG");
  if (r % 2 == 1) out('/');
  for (int k = 0; k < r / 4; ++k) out('>');
  outchar(unsigned(nextchar(i)));
  outchar(unsigned(rembyte(i)));
  close();
}

void Lister::DoLigKern() {
  auto tooLarge = [&](const std::string& what) {
    perfect = false;
    if (!virtualfont) TermIO::Write(' ');
    TermIO::WriteLn();
    Say("Ligature/kern starting index for ");
    Say(what);
    SayLn(" is too large;");
    SayLn("so I removed it.");
  };
  if (nl > 0) {
    // Activity 0 means that no program reaches the step, 1 that the step is special and is not
    // listed, and 2 that it is reachable.
    for (int i = 0; i < nl; ++i) activity[size_t(i)] = 0;
    if (skipbyte(0) == 255) {
      open("BOUNDARYCHAR");
      outchar(unsigned(nextchar(0)));
      close();
      boundarychar = nextchar(0);
      activity[0] = 1;
    }
    // The last step can hold the start of the boundary character's program. Its label goes
    // straight into slot 1, as the table is still empty; labels of characters are sorted in around
    // it later.
    if (skipbyte(nl - 1) == 255) {
      int r = 256 * opbyte(nl - 1) + rembyte(nl - 1);
      if (r < nl) {
        labelptr = 1;
        Common::labeltable[1] = {uint16_t(kNoBoundary), int16_t(r)};
        bcharlabel = r;
        activity[size_t(r)] = 2;
      } else {
        perfect = false;
        if (!virtualfont) TermIO::Write(' ');
        TermIO::WriteLn();
        Say("Ligature/kern starting index for boundarychar is too large;");
        SayLn("so I removed it.");
      }
      activity[size_t(nl - 1)] = 1;
    }
  }
  for (int c = bc; c <= ec; ++c) {
    if (tag(c) != 1) continue;
    int r = remainder(c);
    // A remainder is a single byte, so a program that starts beyond step 255 is reached through a
    // redirecting step: operation byte 1 and remainder 44 lead to step 300.
    if (r < nl && skipbyte(r) > kStopFlag) {
      int rnew = 256 * opbyte(r) + rembyte(r);
      if (rnew < nl && activity[size_t(r)] == 0) activity[size_t(r)] = 1;
      r = rnew;
    }
    if (r >= nl) {
      tooLarge("character " + Common::OctalChar(unsigned(c)));
      resettag(c);
      continue;
    }
    // Insertion sort by starting step. Only larger entries move up, so characters that share a
    // start stay in ascending order.
    int k = labelptr;
    while (Common::labeltable[size_t(k)].labelindex > r) {
      Common::labeltable[size_t(k + 1)] = Common::labeltable[size_t(k)];
      --k;
    }
    Common::labeltable[size_t(k + 1)] = {uint16_t(c), int16_t(r)};
    ++labelptr;
    activity[size_t(r)] = 2;
  }
  // A sentinel above the real labels: i stays below nl, which ReadTFM limits to kMaxLigSteps, so
  // the label loop can't run past the last entry.
  Common::labeltable[size_t(labelptr + 1)].labelindex = int16_t(Common::kMaxLigSteps);
  if (nl == 0) return;

  open("LIGTABLE");
  outln();
  // Spreads reachability. Skips only lead forward, so one ascending pass is enough: a reachable
  // step 4 with a skip of 2 marks step 7.
  for (int i = 0; i < nl; ++i) {
    if (activity[size_t(i)] != 2 || skipbyte(i) >= kStopFlag) continue;
    int r = i + skipbyte(i) + 1;
    if (r < nl) {
      activity[size_t(r)] = 2;
    } else {
      Bad("Ligature/kern step " + std::to_string(i) + " skips too far;");
      SayLn("I made it stop.");
      tfm(lk(i)) = kStopFlag;
    }
  }
  sortptr = 1;
  for (int i = 0; i < nl; ++i) {
    if (activity[size_t(i)] == 1) continue;
    // Level 1 is the LIGTABLE itself and level 2 a comment around unreachable steps. The comment
    // opens at the first such step and closes before the next reachable one.
    if (activity[size_t(i)] == 0 && level == 1) {
      level = 2;
      out("(COMMENT THIS PART OF THE PROGRAM IS NEVER USED!");
      outln();
    } else if (activity[size_t(i)] == 2 && level == 2) {
      close();
    }
    while (i == Common::labeltable[size_t(sortptr)].labelindex) {
      open("LABEL");
      if (Common::labeltable[size_t(sortptr)].labelchar == kNoBoundary)
        out(" BOUNDARYCHAR");
      else
        outchar(Common::labeltable[size_t(sortptr)].labelchar);
      close();
      ++sortptr;
    }
    ListStep(i);
    int skip = skipbyte(i);
    if (skip > 0 && level == 1) {
      if (skip >= kStopFlag) {
        out("(STOP)");
      } else {
        // Only reachable steps are counted, because the others are left out or stand in a comment
        // and a reader of the list won't see them. A skip of 3 over steps with activity 2, 0 and 2
        // is written as 2.
        int count = 0;
        for (int k = i + 1; k <= i + skip && k < nl; ++k)
          if (activity[size_t(k)] == 2) ++count;
        out("(SKIP D ");
        writeplint(count);
        out(")");
      }
      outln();
    }
  }
  if (level == 2) close();
  close();

  // The ligature-cycle check.
  pairs.Clear();
  // Follows a program as it would run and enters each of its pairs under the left character c. The
  // listing has already replaced bad codes and overlong skips in the store, so this sees the
  // repaired program, and i only grows, so the walk ends.
  auto enterProgram = [&](int c, int i) {
    if (i < nl && skipbyte(i) > kStopFlag) i = 256 * opbyte(i) + rembyte(i);
    while (i < nl) {
      pairs.Enter(c, nextchar(i), opbyte(i), rembyte(i));
      if (skipbyte(i) >= kStopFlag) break;
      i += skipbyte(i) + 1;
    }
  };
  for (int c = bc; c <= ec; ++c)
    if (tag(c) == 1) enterProgram(c, remainder(c));
  if (bcharlabel < nl) enterProgram(kNoBoundary, bcharlabel);
  if (pairs.Full()) {
    TermIO::WriteLn();
    SayLn("Sorry, I haven't room for so many ligature/kern pairs!");
    // The listing so far, up to the end of its LIGTABLE, is kept under a
    // name of its own.
    LowLevel::interrupted = true;
    finish();
  }
  pairs.EvaluateAll();
  // A loop ends the run before any character is listed, leaving a line in the output that names
  // the trouble.
  if (pairs.HasCycle()) {
    TermIO::WriteLn();
    Common::ReportLoop(pairs);
    TermIO::WriteLn();
    out("(INFINITE LIGATURE LOOP MUST BE BROKEN!)");
    LowLevel::interrupted = true;
    finish();
  }
}

// ---------------------------------------------------------------------
// Extensible recipes and characters

void Lister::CheckExtensibles() {
  for (int r = 0; r < ne; ++r) {
    int p = 4 * (extenbase + r);
    for (int k = 0; k < 4; ++k) {
      int code = T(p + k);
      // Code 0 means "no such piece" for the first three pieces, but the fourth, the repeated one,
      // is required, so there 0 is checked like any other code. A bad fourth piece keeps its
      // value, and DoCharacter writes the character itself in its place.
      if ((code != 0 || k == 3) && !exists(code)) {
        Bad("Extensible recipe involves the nonexistent character " +
            Common::OctalChar(unsigned(code)) + ".");
        if (k < 3) tfm(p + k) = 0;
      }
    }
  }
}

void Lister::DoCharacter(int c) {
  if (options.verbose) Common::ShowProgress(charsonline, unsigned(c));
  open("CHARACTER");
  outchar(unsigned(c));
  outln();
  int ci = charinfo(c);
  open("CHARWD");
  if (widthindex(c) < nw)
    outfix(4 * (widthbase + widthindex(c)));
  else
    ReportRange("Width index for character ", c);
  close();
  struct Dim {
    int index, count, base;
    const char* name;
    const char* msg;
  };
  // Height and depth share a byte, and the italic index shares one with the tag. A byte of 53
  // means height 3 and depth 5; a next byte of 9 means italic index 2 and tag 1.
  const Dim dims[] = {
      {T(ci + 1) / 16, nh, heightbase, "CHARHT", "Height index for character "},
      {T(ci + 1) % 16, nd, depthbase, "CHARDP", "Depth index for character "},
      {T(ci + 2) / 4, ni, italicbase, "CHARIC", "Italic correction index for character "}};
  for (const Dim& d : dims) {
    // Index 0 stands for a zero dimension, which is left out of the list. It can't fall into the
    // range report, since ReadTFM refuses empty dimension tables.
    if (d.index > 0 && d.index < d.count) {
      open(d.name);
      outfix(4 * (d.base + d.index));
      close();
    } else if (d.index >= d.count) {
      ReportRange(d.msg, c);
    }
  }
  switch (tag(c)) {
    case 1: {
      // The LIGTABLE already holds these steps; they are repeated as a comment so that a person
      // can read a character's program in one place.
      open("COMMENT");
      outln();
      int i = remainder(c);
      if (i < nl && skipbyte(i) > kStopFlag) i = 256 * opbyte(i) + rembyte(i);
      while (i < nl) {
        ListStep(i);
        if (skipbyte(i) >= kStopFlag) break;
        i += skipbyte(i) + 1;
      }
      close();
      break;
    }
    case 2: {
      int r = remainder(c);
      if (!exists(r)) {
        Bad("Character list link to nonexistent character " + Common::OctalChar(unsigned(r)) + ".");
        resettag(c);
        break;
      }
      while (r < c && tag(r) == 2) r = remainder(r);
      // Characters come in ascending order and links are followed only through smaller ones, so a
      // cycle shows up at its largest member. With 65 and 66 linked to each other, 65 lists
      // NEXTLARGER 66; at 66 the walk goes through 65 back to 66, and 66 loses its link. Cycles
      // among smaller characters are already broken, so the walk ends.
      if (r == c) {
        Bad("Cycle in a character list!");
        Say("Character ");
        Common::WriteOctalChar(unsigned(c));
        SayLn(" now ends the list.");
        resettag(c);
      } else {
        open("NEXTLARGER");
        outchar(unsigned(remainder(c)));
        close();
      }
      break;
    }
    case 3: {
      if (remainder(c) >= ne) {
        ReportRange("Extensible index for character ", c);
        resettag(c);
        break;
      }
      open("VARCHAR");
      outln();
      static const char* const kPieces[] = {"TOP", "MID", "BOT", "REP"};
      int p = 4 * (extenbase + remainder(c));
      for (int k = 0; k < 4; ++k) {
        if (k < 3 && T(p + k) == 0) continue;
        open(kPieces[k]);
        outchar(unsigned(exists(T(p + k)) ? T(p + k) : c));
        close();
      }
      close();
      break;
    }
    default:
      break;
  }
  // Called while the CHARACTER list is still open, so whatever it writes lands inside that list.
  AfterCharacter(c);
  close();
}

void Lister::DoCharacters() {
  for (int c = bc; c <= ec; ++c) {
    if (widthindex(c) == 0) continue;
    BeforeCharacter(c);
    DoCharacter(c);
  }
}

void Lister::EndListing(const char* badComment) {
  if (options.verbose) {
    TermIO::Write('.');
    TermIO::WriteLn();
  }
  // Each open() or raised level must have been matched by a close(), so anything but 0 here means
  // that the lister itself has lost count.
  if (level != 0) SayLn("This program isn't working!");
  if (!perfect) out(badComment);
}

}  // namespace TFtoPL
