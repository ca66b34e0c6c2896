/*
 * Turns a property list (PL) text into a binary TFM font metric file. Run::Go drives it in a fixed
 * order: tables are allocated and reset, readinput parses the nested lists into them, corrandcheck
 * repairs dangling references and shortens the dimension lists, and WriteTFM writes the result.
 * The scanner methods share curchar, loc and level, and a parenthesis met by getnext stays unread,
 * so that whoever handles the list end still finds it. Widths, heights, depths and italic
 * corrections live in four sorted linked lists inside memory and link. Early exits and the normal
 * end both leave through finish().
 */
#include "fontutils/PLtoTF.h"

#include <climits>
#include <cmath>

#include "platform/Maths.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/TFMFormat.h"

namespace PLtoTF {

namespace Maths = Platform::Maths;

namespace {

bool initialised = false;

// The value 1.0 in fixed point with 20 fraction bits; 2.25 is held as 2359296.
constexpr int32_t kUnity = 1 << 20;
constexpr int32_t kMaxFix = INT32_MAX;
using TFMFormat::kKernFlag;
using TFMFormat::kStopFlag;
// One past the largest byte, so it can't equal a character code. It also serves as the index of
// the left boundary's program in charremainder, which therefore has 257 entries.
constexpr int kNoBoundary = 256;
// Larger than kMaxSteps, so it can't be mistaken for the index of a real step.
constexpr int kNoLabel = 32767;
constexpr int kMaxSteps = 32000;
constexpr int kMaxKerns = 15000;
constexpr int kMaxRecipes = 256;
constexpr int kMaxParams = 30;
constexpr int kMaxHeaderBytes = 100;
// Slot 0 holds the sentinel and slots 1 to 4 the list heads, which leaves 1028 slots for
// dimensions.
constexpr int kMemMax = 1032;
// Just long enough for DEFAULTRULETHICKNESS, which has 20 letters.
constexpr int kMaxNameLength = 20;

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;

constexpr const char* kBanner = "This is PLtoTF, version 3.5";

void Say(std::string_view s) { TermIO::WriteString(s); }
void SayLn(std::string_view s) {
  TermIO::WriteString(s);
  TermIO::WriteLn();
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsHex(uint8_t c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }
int HexValue(uint8_t c) { return IsDigit(c) ? c - '0' : c - 'A' + 10; }

// The ligature operations that have a name: 0, 1, 2, 3, 5, 6, 7 and 11.
bool IsLigCode(int code) {
  int op = code - kLig;
  return (op >= 0 && op <= 7 && op != 4) || op == 11;
}

// Thrown by Run::finish to unwind from any parsing depth; Go also ends this way after success.
struct Finish {};

class Run : public Compiler {
 public:
  explicit Run(const Common::Options& o) : Compiler(o, Common::plfile, 101) {}
  // Since finish() throws, the files are closed here whichever way the run ends.
  ~Run() override {
    Common::CloseFile(Common::plfile, Common::plopen);
    Common::CloseFile(Common::tfmfile, Common::tfmopen);
  }
  [[noreturn]] void finish() override { throw Finish{}; }
  void Go(const std::string& name, int16_t vol, int32_t dir);
};

// The name table must be filled before readinput, because each property is recognised through
// lookup. AllocTables comes before Initialize, which writes into the tables.
void Run::Go(const std::string& name, int16_t vol, int32_t dir) {
  Common::plopen = Common::tfmopen = false;
  SayLn(kBanner);
  const std::string tfmname = Common::OutputName(name, 2, "tfm");
  Common::ExpectOutput("TFM", tfmname);
  if (!AllocTables()) finish();
  if (!Common::OpenInput(Common::plfile, Common::plopen, name, vol, dir, "PL")) finish();
  Initialize();
  EnterPLNames();
  readinput();
  if (options.verbose) {
    TermIO::Write('.');
    TermIO::WriteLn();
  }
  corrandcheck();
  // The output is created only after the whole input was read and checked, so a run that gives up
  // earlier hasn't touched it.
  if (!Common::CreateOutput(Common::tfmfile, Common::tfmopen, tfmname, vol, dir, Common::kTFMType,
                            "TFM", "Output file: "))
    finish();
  WriteTFM(Common::tfmfile);
  Common::CommitOutput(Common::tfmfile, Common::tfmopen, "TFM");
  finish();
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  Common::Init();
}

bool RunPLtoTF(std::string_view name, int16_t vol, int32_t dir, const Common::Options& options) {
  Init();
  return Common::RunProcedure<Run, Finish>(name, vol, dir, options);
}

// ---------------------------------------------------------------------
// Tables and initial state

Compiler::Compiler(const Common::Options& o, Common::FileRecord& in, int prime)
    : options(o), infile(in), hashprime(prime) {}

// The && chain stops at the first allocation that fails. Several tables have one slot more than
// their limit, either because they count from 1 or, as with kern, because the slot after the last
// entry is used while searching.
bool Compiler::AllocTables() {
  return Common::Alloc(ligkern, kMaxSteps + 1, "ligkern") && pairs.Alloc() &&
         Common::Alloc(kern, kMaxKerns + 1, "kern") &&
         Common::Alloc(memory, kMemMax + 1, "memory") && Common::Alloc(link, kMemMax + 1, "link") &&
         Common::Alloc(index, kMemMax + 1, "index") &&
         Common::Alloc(nhash, size_t(hashprime), "nhash") &&
         Common::Alloc(headerbytes, kMaxHeaderBytes + 1, "headerbytes") &&
         Common::Alloc(param, kMaxParams + 1, "param") &&
         Common::Alloc(exten, kMaxRecipes, "exten") && Common::Alloc(charwd, 256, "charwd") &&
         Common::Alloc(charht, 256, "charht") && Common::Alloc(chardp, 256, "chardp") &&
         Common::Alloc(charic, 256, "charic") && Common::Alloc(chartag, 256, "chartag") &&
         Common::Alloc(charremainder, 257, "charremainder");
}

void Compiler::Initialize() {
  line = 0;
  goodindent = indent = level = 0;
  outerproperties = 0;
  limit = loc = 0;
  charsonline = 0;
  leftln = rightln = true;
  inputhasended = fileended = false;
  plchar = 0;
  // Name number p occupies dictionary from start[p] up to start[p + 1]. Number 0 is reserved to
  // mean an empty hash slot, so the first real name gets number 1.
  start.assign(2, 0);
  equiv.assign(1, 0);
  std::fill(nhash.begin(), nhash.end(), 0);
  dictionary.clear();
  std::fill(headerbytes.begin(), headerbytes.end(), 0);
  const std::string unspecified = "UNSPECIFIED";
  // The coding scheme at byte 8 and the family at byte 48 are strings with a leading length byte;
  // both begin with this default, which readbcpl replaces.
  for (int first : {8, 48}) {
    headerbytes[size_t(first)] = uint8_t(unspecified.size());
    for (size_t k = 0; k < unspecified.size(); ++k)
      headerbytes[size_t(first) + 1 + k] = uint8_t(unspecified[k]);
  }
  designsize = 10 * kUnity;
  designunits = kUnity;
  frozendu = false;
  sevenbitsafeflag = false;
  // Number of header bytes in use: 18 words of 4 bytes. It grows in steps of 4 when a HEADER
  // property names a later word.
  headerptr = 72;
  nl = minnl = nk = ne = np = 0;
  checksumspecified = false;
  bchar = kNoBoundary;
  charremainder[kNoBoundary] = kNoLabel;
  for (int c = 0; c < 256; ++c) {
    charwd[size_t(c)] = charht[size_t(c)] = chardp[size_t(c)] = charic[size_t(c)] = 0;
    chartag[size_t(c)] = 0;
    charremainder[size_t(c)] = 0;
  }
  // A link of 0 ends a list and leads to memory[0], whose largest possible value stops the
  // searches without a separate end test.
  memory[0] = kMaxFix;
  // For each list h, memory[h] counts the entries and link[h] points to the smallest one.
  for (int h = 1; h <= 4; ++h) memory[size_t(h)] = link[size_t(h)] = 0;
  memptr = 4;
  pairs.Clear();
}

// Fills the hash table with 65 names. With 101 slots there are empty ones left, which lookup needs
// in order to stop on an unknown name.
void Compiler::EnterPLNames() {
  // REP and EXT share one code, so either spelling sets the same VARCHAR piece. The ligature names
  // carry their operation as an offset from kLig.
  static const std::pair<const char*, int> kNames[] = {{"CHECKSUM", kCheckSum},
                                                       {"DESIGNSIZE", kDesignSize},
                                                       {"DESIGNUNITS", kDesignUnits},
                                                       {"CODINGSCHEME", kCodingScheme},
                                                       {"FAMILY", kFamily},
                                                       {"FACE", kFace},
                                                       {"SEVENBITSAFEFLAG", kSevenBitSafeFlag},
                                                       {"HEADER", kHeader},
                                                       {"FONTDIMEN", kFontDimen},
                                                       {"LIGTABLE", kLigTable},
                                                       {"BOUNDARYCHAR", kBoundaryChar},
                                                       {"CHARACTER", kCharacter},
                                                       {"PARAMETER", kParameter},
                                                       {"CHARWD", kCharWd},
                                                       {"CHARHT", kCharHt},
                                                       {"CHARDP", kCharDp},
                                                       {"CHARIC", kCharIc},
                                                       {"NEXTLARGER", kNextLarger},
                                                       {"VARCHAR", kVarChar},
                                                       {"TOP", kTop},
                                                       {"MID", kMid},
                                                       {"BOT", kBot},
                                                       {"REP", kRep},
                                                       {"EXT", kRep},
                                                       {"COMMENT", kComment},
                                                       {"LABEL", kLabel},
                                                       {"STOP", kStop},
                                                       {"SKIP", kSkip},
                                                       {"KRN", kKrn},
                                                       {"LIG", kLig},
                                                       {"/LIG", kLig + 2},
                                                       {"/LIG>", kLig + 6},
                                                       {"LIG/", kLig + 1},
                                                       {"LIG/>", kLig + 5},
                                                       {"/LIG/", kLig + 3},
                                                       {"/LIG/>", kLig + 7},
                                                       {"/LIG/>>", kLig + 11}};
  for (const auto& [name, code] : kNames) entername(name, code);
  static const char* const kParams[] = {
      "SLANT", "SPACE",   "STRETCH", "SHRINK", "XHEIGHT", "QUAD",      "EXTRASPACE", "NUM1",
      "NUM2",  "NUM3",    "DENOM1",  "DENOM2", "SUP1",    "SUP2",      "SUP3",       "SUB1",
      "SUB2",  "SUPDROP", "SUBDROP", "DELIM1", "DELIM2",  "AXISHEIGHT"};
  // A named parameter's code is kParameter plus its number, so readfontdimen gets the number back
  // by subtraction: SLANT is 1, SPACE is 2.
  for (int j = 1; j <= 22; ++j) entername(kParams[j - 1], kParameter + j);
  // These names reuse numbers 8 to 13, which also belong to NUM1 to SUP1. DEFAULTRULETHICKNESS is
  // 8 like NUM1, and BIGOPSPACING1 is 9 like NUM2.
  entername("DEFAULTRULETHICKNESS", kParameter + 8);
  for (int j = 1; j <= 5; ++j) entername("BIGOPSPACING" + std::to_string(j), kParameter + 8 + j);
}

// ---------------------------------------------------------------------
// The scanner

void Compiler::fillbuffer() {
  // Loads the next line, or the next piece of a long one, into buffer[1..limit]. leftln and
  // rightln tell whether the buffer starts and ends at a line boundary, and plchar holds one
  // character read ahead.
  leftln = rightln;
  limit = loc = 0;
  auto readone = [&]() {
    char ch;
    if (!FileIO::ReadChar(infile, ch)) {
      fileended = true;
      return false;
    }
    plchar = uint8_t(ch);
    return true;
  };
  if (leftln) {
    // A CR LF pair ends one line.
    bool afterCR = !fileended && plchar == kCR && line > 0;
    // At a new line plchar still holds the character that ended the previous one, so a fresh one
    // is read. If that was a CR and an LF follows, the LF is skipped too, or it would count as an
    // empty line.
    if (!fileended && readone() && afterCR && plchar == kLF) readone();
    ++line;
  }
  // At the end of the file every call supplies one ")".
  if (inputhasended || (leftln && fileended)) {
    inputhasended = true;
    // The supplied parentheses let every loop that waits for a closing one come to an end;
    // inputhasended tells them apart from real ones.
    limit = 1;
    buffer[1] = ')';
    rightln = false;
    return;
  }
  // A line that doesn't fit leaves rightln false, and the following call goes on with the same
  // line without counting it again.
  while (!fileended && limit < kBufSize - 1 && plchar != kCR && plchar != kLF) {
    buffer[size_t(++limit)] = plchar;
    readone();
  }
  buffer[size_t(limit + 1)] = ' ';
  rightln = fileended || plchar == kCR || plchar == kLF;
  if (!leftln) return;
  while (loc < limit && buffer[size_t(loc + 1)] == ' ') ++loc;
  if (loc >= limit) return;
  if (level == 0) {
    if (loc == 0) {
      // goodindent counts lines in a row that follow the pattern. Warnings need at least 10 of
      // them, so a file without regular indentation isn't flooded with messages.
      ++goodindent;
    } else {
      if (goodindent >= 10) err("Warning: Indented line occurred at level zero");
      goodindent = indent = 0;
    }
  } else if (indent == 0) {
    // The first indented line sets the expected width per level: 6 blanks at level 2 give indent
    // 3, and a line at level 3 should then have 9.
    if (loc % level == 0) {
      indent = loc / level;
      goodindent = 1;
    } else {
      goodindent = 0;
    }
  } else if (indent * level == loc) {
    ++goodindent;
  } else {
    if (goodindent >= 10)
      err("Warning: Inconsistent indentation; you are at parenthesis level " +
          std::to_string(level));
    goodindent = indent = 0;
  }
}

// Delivers the next character in curchar, refilling the buffer as needed and turning small letters
// into capitals. Callers that need the original case must look at buffer[loc].
void Compiler::getnext() {
  while (loc == limit) fillbuffer();
  curchar = buffer[size_t(++loc)];
  if (curchar <= 96) {
    // The parenthesis is reported but not passed, so calling again gives the same one. Only
    // getname and skiptoendofitem step over parentheses in normal scanning, because they also keep
    // level in step.
    if (curchar == '(' || curchar == ')') --loc;
  } else if (curchar <= 122) {
    curchar = uint8_t(curchar - 32);
  } else if (curchar == 127) {
    err("Illegal character in the file");
    curchar = '?';
  }
}

// Prints the line in two rows broken at loc, the second indented to where the first stopped, so
// the break shows how far the scanner had come.
void Compiler::showerrorcontext() {
  Say(" (line ");
  TermIO::WriteLongCard(line);
  SayLn(").");
  if (!leftln) Say("...");
  for (int k = 1; k <= loc; ++k) TermIO::Write(char(buffer[size_t(k)]));
  TermIO::Write(' ');
  TermIO::WriteLn();
  if (!leftln) Say("   ");
  for (int k = 1; k <= loc; ++k) TermIO::Write(' ');
  for (int k = loc + 1; k <= limit; ++k) TermIO::Write(char(buffer[size_t(k)]));
  Say(rightln ? " " : "...");
  TermIO::WriteLn();
  charsonline = 0;
  if (Common::Cancelled()) finish();
}

void Compiler::err(std::string_view msg) {
  // A warning changes nothing in the output; every other message reports
  // input that was left out or replaced.
  if (msg.substr(0, 8) != "Warning:") Common::NoteInputError();
  // Progress output may have left the cursor in mid-line; showerrorcontext later resets
  // charsonline.
  if (charsonline > 0) {
    TermIO::Write(' ');
    TermIO::WriteLn();
  }
  Say(msg);
  showerrorcontext();
}

// Skips to just behind the parenthesis that closes the current list. Nested lists raise level on
// the way in and lower it on the way out, so the loop stops only when level falls below its
// starting value.
void Compiler::skiptoendofitem() {
  int l = level;
  while (level >= l) {
    while (loc == limit) fillbuffer();
    ++loc;
    if (buffer[size_t(loc)] == ')')
      --level;
    else if (buffer[size_t(loc)] == '(')
      ++level;
  }
  // A list left open has taken in all that followed it.
  if (inputhasended)
    loststructure("File ended unexpectedly: No closing \")\"",
                  "The file ended inside an open list, so I can't go on.");
  // A blank makes the next skipblanks read on from the new position.
  curchar = ' ';
}

// Used where the nesting can no longer be trusted to match the text. It marks the run as
// interrupted before leaving, so no output gets created.
void Compiler::loststructure(std::string_view msg, std::string_view why) {
  err(msg);
  SayLn(why);
  LowLevel::interrupted = true;
  finish();
  // finish() never returns; the compiler cannot see that through the
  // virtual call.
  __builtin_unreachable();
}

void Compiler::skiptoparen() {
  // Harmless when curchar is already a parenthesis: getnext left it unread and finds it again.
  do getnext();
  while (curchar != '(' && curchar != ')');
}

void Compiler::skipblanks() {
  while (curchar == ' ') getnext();
}

// Expects only blanks between the value and the closing parenthesis. Whatever else is there is
// reported and dropped, so the next property begins at a known place.
void Compiler::finishtheproperty() {
  skipblanks();
  if (curchar != ')') err("Junk after property value will be ignored");
  skiptoendofitem();
}

// Steps back in front of a closing parenthesis that was just passed and restores its level, so
// that finishtheproperty for the enclosing property can consume it in the usual way.
void Compiler::closeinnerlist() {
  --loc;
  ++level;
  curchar = ')';
}

// Looks up curname[1..namelength] by open addressing. Afterwards curhash is the slot where the
// search stopped, and nameptr is the name's number or 0 if it is unknown. With 101 slots LIG
// hashes to 76, 23, 16, and the first slot tried is 15.
void Compiler::lookup() {
  int h = namelength > 0 ? curname[1] : 0;
  for (int k = 2; k <= namelength; ++k) h = (2 * h + curname[size_t(k)]) % hashprime;
  for (;;) {
    // Probing runs downwards and wraps from slot 0 to the top.
    h = h == 0 ? hashprime - 1 : h - 1;
    int p = nhash[size_t(h)];
    if (p == 0) break;
    if (start[size_t(p + 1)] - start[size_t(p)] == namelength &&
        dictionary.compare(size_t(start[size_t(p)]), size_t(namelength),
                           reinterpret_cast<const char*>(&curname[1]), size_t(namelength)) == 0)
      break;
  }
  curhash = h;
  nameptr = nhash[size_t(h)];
}

// Relies on lookup stopping at an empty slot; a name entered twice would have its slot renumbered.
// nhash holds bytes, so numbers must stay below 256.
void Compiler::entername(std::string_view name, int code) {
  namelength = int(name.size());
  for (int k = 0; k < namelength; ++k) curname[size_t(k + 1)] = uint8_t(name[size_t(k)]);
  lookup();
  int number = int(equiv.size());
  nhash[size_t(curhash)] = uint8_t(number);
  equiv.push_back(code);
  dictionary += name;
  start.push_back(int(dictionary.size()));
}

// Called with loc just before an opening parenthesis. It passes that, raises level and reads the
// name; an unknown name is reported and gets equiv[0], which is 0.
void Compiler::getname() {
  ++loc;
  ++level;
  curchar = ' ';
  while (curchar == ' ') getnext();
  // The name loop looks at buffer[loc + 1], so the first letter has to be put back.
  if (curchar != '(' && curchar != ')') --loc;
  namelength = 0;
  for (;;) {
    while (loc == limit && !rightln) fillbuffer();
    if (loc == limit) break;
    uint8_t c = buffer[size_t(loc + 1)];
    if (c > 96) c = uint8_t(c - 32);
    bool namechar = IsDigit(c) || (c >= 'A' && c <= 'Z') || c == '/' || c == '>';
    if (!namechar) break;
    ++loc;
    // From the 21st character on, the last place is overwritten and the first becomes X. The only
    // known name starting with X is XHEIGHT, which is far shorter, so an overlong name can't match
    // by its first 20 letters.
    if (namelength == kMaxNameLength)
      curname[1] = 'X';
    else
      ++namelength;
    curname[size_t(namelength)] = c;
  }
  curchar = ' ';
  lookup();
  if (nameptr == 0) err("Sorry, I don't know that property name");
  curcode = equiv[size_t(nameptr)];
}

// Reads a type letter and a value from 0 to 255. Bad input is reported and yields 0, and curchar
// is left blank so that finishtheproperty reads on from loc.
int Compiler::getbyte() {
  do getnext();
  while (curchar == ' ');
  uint8_t t = curchar;
  do getnext();
  while (curchar == ' ');
  int acc = 0;
  auto digits = [&](int radix, const char* msg) {
    while (IsHex(curchar) && HexValue(curchar) < radix) {
      acc = acc * radix + HexValue(curchar);
      if (acc > 255) {
        err(msg);
        skiptoparen();
        curchar = ' ';
        acc = 0;
      } else {
        getnext();
      }
    }
    // The character that ended the number was already taken and goes back; a parenthesis was never
    // taken.
    if (curchar != '(' && curchar != ')') --loc;
  };
  switch (t) {
    case 'C':
      if (curchar >= 33 && curchar <= 126 && curchar != '(' && curchar != ')') {
        // Taken from the buffer because curchar has been capitalised: C a must give 97, not 65.
        acc = buffer[size_t(loc)];
      } else {
        err("\"C\" value must be standard ASCII and not a paren");
        skiptoparen();
      }
      break;
    case 'D':
      digits(10, "This value shouldn't exceed 255");
      break;
    case 'O':
      digits(8, "This value shouldn't exceed '377");
      break;
    case 'H':
      digits(16, "This value should not exceed \"FF");
      break;
    case 'F': {
      // Weight gives 0, 2 or 4, slope adds 0 or 1 and expansion 0, 6 or 12, so BIE is 2 + 1 + 12 =
      // 15. The largest legal sum is 17; a wrong letter sets 18, and later additions can't bring
      // it back below that.
      int face = curchar == 'B' ? 2 : curchar == 'L' ? 4 : curchar == 'M' ? 0 : 18;
      getnext();
      if (curchar == 'I')
        ++face;
      else if (curchar != 'R')
        face = 18;
      getnext();
      if (curchar == 'C')
        face += 6;
      else if (curchar == 'E')
        face += 12;
      else if (curchar != 'R')
        face = 18;
      if (face >= 18) {
        err("Illegal face code, I changed it to MRR");
        skiptoparen();
        face = 0;
      }
      acc = face;
      break;
    }
    default:
      err("You need \"C\" or \"D\" or \"O\" or \"H\" or \"F\" here");
      skiptoparen();
      break;
  }
  curchar = ' ';
  return acc;
}

// Reads an octal or hex number of up to 32 bits into curbytes, highest byte first.
void Compiler::getfourbytes() {
  do getnext();
  while (curchar == ' ');
  curbytes = {0, 0, 0, 0};
  int r;
  if (curchar == 'H') {
    r = 16;
  } else if (curchar == 'O') {
    r = 8;
  } else {
    err("An octal (\"O\") or hex (\"H\") value is needed here");
    skiptoparen();
    return;
  }
  int q = 256 / r;
  do getnext();
  while (curchar == ' ');
  while (IsHex(curchar)) {
    int digit = HexValue(curchar);
    // Multiplies the four bytes by r and adds the digit, each byte taking the top bits of its
    // right neighbour. Hex 1A followed by B becomes 01 AB. The first byte is computed before
    // anything is stored, so overflow shows up while the old value is intact.
    int c = r * curbytes[0] + curbytes[1] / q;
    if (c > 255) {
      curbytes = {0, 0, 0, 0};
      err(r == 8 ? "Sorry, the maximum octal value is O 37777777777"
                 : "Sorry, the maximum hex value is H FFFFFFFF");
      skiptoparen();
    } else if (digit >= r) {
      err("Illegal digit");
      skiptoparen();
    } else {
      // The bytes must be stored from left to right, since each one uses the old value of the
      // next.
      curbytes[0] = uint8_t(c);
      curbytes[1] = uint8_t(r * (curbytes[1] % q) + curbytes[2] / q);
      curbytes[2] = uint8_t(r * (curbytes[2] % q) + curbytes[3] / q);
      curbytes[3] = uint8_t(r * (curbytes[3] % q) + digit);
      getnext();
    }
  }
}

// Reads a decimal number into fixed point with 20 fraction bits. Several signs may precede the
// digits; a single minus among them makes the result negative, and a second one doesn't undo it.
int32_t Compiler::getfix() {
  do getnext();
  while (curchar == ' ');
  if (curchar != 'R' && curchar != 'D') {
    err("An \"R\" or \"D\" value is needed here");
    skiptoparen();
    return 0;
  }
  bool negative = false;
  do {
    getnext();
    if (curchar == '-') {
      negative = true;
      curchar = ' ';
    } else if (curchar == '+') {
      curchar = ' ';
    }
  } while (curchar == ' ');
  int32_t acc = 0;
  while (IsDigit(curchar)) {
    acc = 10 * acc + (curchar - '0');
    if (acc >= 2048) {
      err("Real constants must be less than 2048");
      skiptoparen();
      curchar = ' ';
      acc = 0;
    } else {
      getnext();
    }
  }
  int32_t intpart = acc;
  int32_t fraction = 0;
  if (curchar == '.') {
    getnext();
    int j = 0;
    while (IsDigit(curchar)) {
      // Seven fraction digits are kept; later ones are read and ignored. The factor 2 * kUnity
      // gives an extra bit for rounding.
      if (j < 7) fractiondigits[size_t(++j)] = (curchar - '0') * (2 * kUnity);
      getnext();
    }
    int32_t a = 0;
    // Working from the last digit back, a becomes 20 * kUnity times the fraction, and adding 10
    // before dividing by 20 rounds it. For .25 a is 5242880 and the fraction 262144, a quarter of
    // kUnity.
    for (; j > 0; --j) a = fractiondigits[size_t(j)] + a / 10;
    fraction = (a + 10) / 20;
  }
  int32_t result;
  // A fraction can round up to a whole unit. With 2047 in front, as in 2047.9999999, the sum would
  // be 2 to the 31st, which doesn't fit int32_t.
  if (fraction >= kUnity && intpart == 2047) {
    err("Real constants must be less than 2048");
    skiptoparen();
    result = fraction;
  } else {
    result = intpart * kUnity + fraction;
  }
  return negative ? -result : result;
}

// Stores the text up to the next parenthesis as a length byte at first, followed by at most size -
// 1 characters. For CODINGSCHEME, with size 40, that is 39 characters.
void Compiler::readbcpl(int first, int size) {
  skipblanks();
  int k = first;
  while (curchar != '(' && curchar != ')') {
    if (k < first + size) ++k;
    if (k < first + size) headerbytes[size_t(k)] = curchar;
    getnext();
  }
  // k stops one place beyond the field when there was at least one character too many, and has to
  // come back to the last one stored.
  if (k == first + size) {
    err("String is too long; its first " + std::to_string(size - 1) + " characters will be kept");
    --k;
  }
  headerbytes[size_t(first)] = uint8_t(k - first);
  // Clears what is left of a longer earlier string, such as the default text.
  for (int j = k + 1; j < first + size; ++j) headerbytes[size_t(j)] = 0;
}

// ---------------------------------------------------------------------
// Reading the properties

void Compiler::readinput() {
  // Each pass handles one outer property: getname opens it and finishtheproperty closes it, while
  // comments and names that don't belong here are skipped whole. The loop ends once fillbuffer has
  // started to supply parentheses of its own.
  curchar = ' ';
  do {
    if (Common::Cancelled()) finish();
    skipblanks();
    if (curchar == '(') {
      getname();
      ++outerproperties;
      int code = curcode;
      if (code == kComment) {
        skiptoendofitem();
        continue;
      }
      if (code > kCharacter) {
        if (!OuterExtra(code)) {
          err("This property name doesn't belong on the outer level");
          skiptoendofitem();
        }
        continue;
      }
      switch (code) {
        case kCheckSum:
          checksumspecified = true;
          getfourbytes();
          for (int k = 0; k < 4; ++k) headerbytes[size_t(k)] = curbytes[size_t(k)];
          break;
        case kDesignSize: {
          int32_t v = getfix();
          if (v < kUnity)
            err("The design size must be at least 1");
          else
            designsize = v;
          break;
        }
        case kDesignUnits: {
          int32_t v = getfix();
          if (v <= 0)
            err("The number of units per design size must be positive");
          else if (frozendu)
            err("Sorry, it's too late to change the design units");
          else
            designunits = v;
          break;
        }
        case kCodingScheme:
          readbcpl(8, 40);
          break;
        case kFamily:
          readbcpl(48, 20);
          break;
        case kFace:
          headerbytes[71] = uint8_t(getbyte());
          break;
        case kSevenBitSafeFlag:
          skipblanks();
          if (curchar == 'T')
            sevenbitsafeflag = true;
          else if (curchar == 'F')
            sevenbitsafeflag = false;
          else
            err("The flag value should be \"TRUE\" or \"FALSE\"");
          skiptoparen();
          break;
        case kHeader: {
          int b = getbyte();
          // Words 0 to 17 have properties of their own or are set by WriteTFM.
          if (b <= 17) {
            err("HEADER indices should be 18 or more");
            skiptoparen();
          } else if (4 * b + 4 > kMaxHeaderBytes) {
            err("This HEADER index is too big for my present table size");
            skiptoparen();
          } else {
            while (headerptr < 4 * b + 4) headerbytes[size_t(headerptr++)] = 0;
            getfourbytes();
            for (int k = 0; k < 4; ++k) headerbytes[size_t(4 * b + k)] = curbytes[size_t(k)];
          }
          break;
        }
        case kFontDimen:
          readfontdimen();
          break;
        case kLigTable:
          readligtable();
          break;
        case kBoundaryChar:
          bchar = getbyte();
          break;
        case kCharacter:
          readcharinfo();
          break;
        default:
          break;
      }
      finishtheproperty();
    } else if (curchar == ')' && !inputhasended) {
      // Passes the parenthesis so that the message shows it as already read.
      ++loc;
      loststructure("Extra right parenthesis",
                    "It closes a list that was closed before, so I can't go on.");
    } else if (!inputhasended) {
      err("There's junk here that is not in parentheses");
      skiptoparen();
    }
  } while (!inputhasended);
  if (outerproperties == 0) {
    // An empty file describes no font; the earlier one is worth more.
    SayLn("The file holds no property at all, so I can't go on.");
    LowLevel::interrupted = true;
    finish();
  }
}

void Compiler::readfontdimen() {
  listloop(1, [&](int code) {
    if (code < kParameter || code > kParameter + kMaxParams) {
      err("This property name doesn't belong in a FONTDIMEN list");
      skiptoendofitem();
      return;
    }
    // PARAMETER is followed by an explicit number, while a named parameter carries its number in
    // the code.
    int j = code == kParameter ? getbyte() : code - kParameter;
    if (j == 0) {
      err("PARAMETER index must not be zero");
      skiptoendofitem();
      return;
    }
    if (j > kMaxParams) {
      err("This PARAMETER index is too big for my present table size");
      skiptoendofitem();
      return;
    }
    while (np < j) param[size_t(++np)] = 0;
    // By now the loop before has set np to at least j, with zeros in the gap: naming parameter 7
    // first makes 1 to 6 zero.
    param[size_t(j)] = getfix();
    finishtheproperty();
  });
}

void Compiler::readligtable() {
  // True only right after a LIG or KRN, as STOP and SKIP change the step before them.
  lkstepended = false;
  auto countstep = [&]() {
    // nl stops at kMaxSteps - 1, which leaves room for the steps that corrandcheck may append.
    // Once the table is full, further steps overwrite the same slot.
    if (nl <= kMaxSteps - 2)
      ++nl;
    else
      err("Sorry, LIGTABLE too long for me to handle");
    lkstepended = true;
  };
  listloop(
      1,
      [&](int code) {
        auto& step = ligkern[size_t(nl)];
        switch (code) {
          case kLabel: {
            skipblanks();
            if (curchar == 'B') {
              charremainder[kNoBoundary] = uint16_t(nl);
              skiptoparen();
            } else {
              // The type letter was read while looking for BOUNDARYCHAR and goes back so that
              // getbyte can read it. No type letter is B, so the two can't be confused.
              if (curchar != '(' && curchar != ')') --loc;
              curchar = ' ';
              int c = getbyte();
              checktag(c);
              chartag[size_t(c)] = 1;
              charremainder[size_t(c)] = uint16_t(nl);
            }
            // minnl is the least number of steps the table must end up with. A label points at the
            // step still to come, number nl, so that one has to exist.
            if (minnl <= nl) minnl = nl + 1;
            lkstepended = false;
            break;
          }
          case kStop:
            if (lkstepended) {
              // The step being ended is the last one counted, not the one that step refers to.
              ligkern[size_t(nl - 1)][0] = kStopFlag;
              lkstepended = false;
            } else {
              err("STOP must follow LIG or KRN");
            }
            break;
          case kSkip:
            if (lkstepended) {
              int c = getbyte();
              if (c >= 128) {
                err("Maximum SKIP amount is 127");
              } else if (nl + c >= kMaxSteps) {
                err("Sorry, LIGTABLE too long for me to handle");
              } else {
                ligkern[size_t(nl - 1)][0] = uint8_t(c);
                // The step before the SKIP is nl - 1, so execution goes on at nl + c. After 5
                // steps, SKIP D 3 leads to step 8, and the table needs 9.
                if (minnl <= nl + c) minnl = nl + c + 1;
              }
              lkstepended = false;
            } else {
              err("SKIP must follow LIG or KRN");
            }
            break;
          case kKrn: {
            step[0] = 0;
            step[1] = uint8_t(getbyte());
            // The new kern goes behind the last one first, so the search below always finds a
            // match. If that is an earlier entry, nk stays and the value is shared.
            kern[size_t(nk)] = getfix();
            int k = 0;
            while (kern[size_t(k)] != kern[size_t(nk)]) ++k;
            if (k == nk) {
              if (nk < kMaxKerns) {
                ++nk;
              } else {
                err("Sorry, too many different kerns for me to handle");
                k = nk - 1;
              }
            }
            // The kern's index is split over two bytes: 300 gives kKernFlag + 1 and 44.
            step[2] = uint8_t(kKernFlag + k / 256);
            step[3] = uint8_t(k % 256);
            countstep();
            break;
          }
          default:
            if (IsLigCode(code)) {
              step[0] = 0;
              step[2] = uint8_t(code - kLig);
              // The operands come in the order of the text: first the next character, then the one
              // to insert.
              step[1] = uint8_t(getbyte());
              step[3] = uint8_t(getbyte());
              countstep();
            } else {
              err("This property name doesn't belong in a LIGTABLE list");
              skiptoendofitem();
              return;
            }
            break;
        }
        finishtheproperty();
      },
      true);
}

// Stores list positions from sortin rather than the dimensions themselves; setindices later gives
// each position its final index.
void Compiler::readcharinfo() {
  int c = getbyte();
  if (options.verbose) Common::ShowProgress(charsonline, unsigned(c));
  listloop(1, [&](int code) {
    switch (code) {
      case kCharWd:
        charwd[size_t(c)] = uint16_t(sortin(1, getfix()));
        break;
      case kCharHt:
        charht[size_t(c)] = uint16_t(sortin(2, getfix()));
        break;
      case kCharDp:
        chardp[size_t(c)] = uint16_t(sortin(3, getfix()));
        break;
      case kCharIc:
        charic[size_t(c)] = uint16_t(sortin(4, getfix()));
        break;
      case kNextLarger:
        checktag(c);
        chartag[size_t(c)] = 2;
        charremainder[size_t(c)] = uint16_t(getbyte());
        break;
      case kVarChar:
        readvarchar(c);
        break;
      default:
        if (!CharacterExtra(code, c)) {
          err("This property name doesn't belong in a CHARACTER list");
          skiptoendofitem();
        }
        return;
    }
    finishtheproperty();
  });
  // Position 0 means that no width was given. A width of zero is different, since sortin gives it
  // an entry of its own.
  if (charwd[size_t(c)] == 0) makeexist(c);
}

void Compiler::readvarchar(int c) {
  // Returning here leaves the pieces unread; the caller's finishtheproperty reports and drops
  // them.
  if (ne == kMaxRecipes) {
    err("At most 256 VARCHAR specs are allowed");
    return;
  }
  checktag(c);
  chartag[size_t(c)] = 3;
  charremainder[size_t(c)] = uint16_t(ne);
  exten[size_t(ne)] = {0, 0, 0, 0};
  listloop(2, [&](int code) {
    if (code < kTop || code > kRep) {
      err("This property name doesn't belong in a VARCHAR list");
      skiptoendofitem();
      return;
    }
    exten[size_t(ne)][size_t(code - kTop)] = uint8_t(getbyte());
    finishtheproperty();
  });
  ++ne;
}

// Only warns that a tag is being replaced. The callers then store the new one, so the last
// specification wins.
void Compiler::checktag(int c) {
  switch (chartag[size_t(c)]) {
    case 1:
      err("This character already appeared in a LIGTABLE LABEL");
      break;
    case 2:
      err("This character already has a NEXTLARGER spec");
      break;
    case 3:
      err("This character already has a VARCHAR spec");
      break;
    default:
      break;
  }
}

// Finds d in sorted list h or inserts it, and returns its position in memory. Equal values share
// one entry, so the lists hold no duplicates.
int32_t Compiler::sortin(int h, int32_t d) {
  // Zero heights, depths and italic corrections need no entry: position 0 gets index 0 in
  // WriteTFM. A zero width does need one, because charwd 0 marks a character without a width.
  if (d == 0 && h != 1) return 0;
  int p = h;
  while (d >= memory[link[size_t(p)]]) p = link[size_t(p)];
  // The head must be left out, since its memory cell holds the entry count and could equal d by
  // chance.
  if (d == memory[size_t(p)] && p != h) return p;
  if (memptr == kMemMax) {
    err("Memory overflow: more than 1028 widths, etc");
    SayLn("Congratulations! It's hard to make this error.");
    return p;
  }
  ++memptr;
  memory[size_t(memptr)] = d;
  link[size_t(memptr)] = link[size_t(p)];
  link[size_t(p)] = uint16_t(memptr);
  ++memory[size_t(h)];
  return memptr;
}

// ---------------------------------------------------------------------
// Corrections and checks

void Compiler::Examine(int c, std::string_view what, int y, bool bcharok) {
  // The boundary character may be examined without existing, but a character that is generated or
  // referred to as a piece must exist, so callers pass false for bcharok there.
  if ((bcharok && y == bchar) || exists(y)) return;
  makeexist(y);
  Common::NoteInputError();
  Say(what);
  Say(" ");
  Common::WriteOctalChar(unsigned(c % 256));
  SayLn(" had no CHARACTER spec.");
}

// Follows the ligature/kern program of character c from step i, entering its pairs for the later
// loop search. It stops at a stop flag or at the end of the table.
void Compiler::WalkProgram(int c, int i) {
  while (i < nl) {
    const auto& s = ligkern[size_t(i)];
    if (pairs.Enter(c, s[1], s[2], s[3])) {
      if (s[2] >= kKernFlag) {
        Examine(c, "KRN character examined by", s[1], true);
      } else {
        Examine(c, "LIG character examined by", s[1], true);
        Examine(c, "LIG character generated by", s[3], false);
        // The font is seven-bit-safe only if codes below 128 can't produce one above 127; this
        // step makes such a code out of two that count as low.
        if (s[3] >= 128 && (c < 128 || c == kNoBoundary) && (s[1] < 128 || s[1] == bchar))
          sevenunsafe = true;
      }
    }
    if (s[0] >= kStopFlag) break;
    i += s[0] + 1;
  }
}

void Compiler::PieceCheck(int c, int g, std::string_view what) {
  if (g >= 128 && c < 128) sevenunsafe = true;
  Examine(c, what, g, false);
}

// Must run after all input is read, since steps and characters may refer to characters defined
// later. The order matters inside too: missing characters are created first, then the programs are
// tested for loops, and the dimension lists are shortened last, because makeexist may still be
// called before that.
void Compiler::corrandcheck() {
  if (nl > 0 || minnl > 0) {
    auto append = [&]() { ligkern[size_t(nl++)] = {255, 0, 0, 0}; };
    // The left boundary's program needs a last step of its own, in which WriteTFM stores the
    // program's address. The loop after it adds steps until every label and skip target exists.
    if (charremainder[kNoBoundary] < kNoLabel) append();
    while (minnl > nl) append();
    // Without a stop here the last program would run past the end of the table.
    if (ligkern[size_t(nl - 1)][0] == 0) ligkern[size_t(nl - 1)][0] = kStopFlag;
  }
  sevenunsafe = false;
  for (int c = 0; c < 256; ++c) {
    if (!exists(c)) continue;
    if (Common::Cancelled()) finish();
    switch (chartag[size_t(c)]) {
      case 1:
        WalkProgram(c, charremainder[size_t(c)]);
        break;
      case 2:
        PieceCheck(c, charremainder[size_t(c)], "The character NEXTLARGER than");
        break;
      case 3: {
        const auto& e = exten[size_t(charremainder[size_t(c)])];
        static const char* const kPieces[] = {"TOP piece of character", "MID piece of character",
                                              "BOT piece of character", "REP piece of character"};
        for (int k = 0; k < 4; ++k)
          if (k == 3 || e[size_t(k)] != 0) PieceCheck(c, e[size_t(k)], kPieces[k]);
        break;
      }
      default:
        break;
    }
  }
  if (charremainder[kNoBoundary] < kNoLabel) WalkProgram(kNoBoundary, charremainder[kNoBoundary]);
  if (sevenbitsafeflag && sevenunsafe) {
    Common::NoteInputError();
    SayLn("The font is not really seven-bit-safe!");
  }

  // Evaluating an incomplete pair table would prove nothing, so overflow is treated like a loop.
  if (!pairs.Full()) pairs.EvaluateAll();
  if (pairs.Full() || pairs.HasCycle()) {
    Common::NoteInputError();
    if (pairs.Full())
      Say("Sorry, I haven't room for so many ligature/kern pairs!");
    else
      Common::ReportLoop(pairs);
    TermIO::WriteLn();
    SayLn("All ligatures will be cleared.");
    // Labels must go together with the steps, or characters would point into an empty program
    // table.
    for (int c = 0; c < 256; ++c) {
      if (chartag[size_t(c)] == 1) {
        chartag[size_t(c)] = 0;
        charremainder[size_t(c)] = 0;
      }
    }
    nl = 0;
    bchar = kNoBoundary;
    charremainder[kNoBoundary] = kNoLabel;
  }

  // Catches references that no existing character's program or recipe reaches, as the walks above
  // have already created the characters for those. The reference is turned to character 0, which
  // is created if needed.
  auto unused = [&](std::string_view what, uint8_t& ch) {
    Common::NoteInputError();
    Say("Unused ");
    Say(what);
    Say(" refers to nonexistent character ");
    Common::WriteOctalChar(ch);
    SayLn("!");
    ch = 0;
    if (!exists(0)) makeexist(0);
  };
  for (int i = 0; i < nl; ++i) {
    if (Common::Cancelled()) finish();
    auto& s = ligkern[size_t(i)];
    if (s[2] >= kKernFlag) {
      if (!exists(s[1]) && s[1] != bchar) unused("KRN step", s[1]);
    } else if (s[0] != 255) {
      if (!exists(s[1]) && s[1] != bchar) unused("LIG step", s[1]);
      if (!exists(s[3]) && s[3] != bchar) unused("LIG step", s[3]);
    }
  }
  static const char* const kVarPieces[] = {"VARCHAR TOP", "VARCHAR MID", "VARCHAR BOT",
                                           "VARCHAR REP"};
  for (int r = 0; r < ne; ++r)
    for (int k = 0; k < 4; ++k) {
      uint8_t& g = exten[size_t(r)][size_t(k)];
      if ((k == 3 || g != 0) && !exists(g)) unused(kVarPieces[k], g);
    }
  for (int c = 0; c < 256; ++c) {
    if (chartag[size_t(c)] != 2) continue;
    // The walk goes on only through smaller codes, so a cycle is found at its largest member,
    // where all others are smaller. With 65 to 66 and 66 to 65, nothing happens at 65 and the
    // cycle is broken at 66. Cycles wholly below c are already gone, so the walk ends.
    int g = charremainder[size_t(c)];
    while (g < c && chartag[size_t(g)] == 2) g = charremainder[size_t(g)];
    if (g == c) {
      chartag[size_t(c)] = 0;
      Common::NoteInputError();
      Say("A cycle of NEXTLARGER characters has been broken at ");
      Common::WriteOctalChar(unsigned(c));
      SayLn(".");
    }
  }
  struct ListSpec {
    int head, max;
    const char* name;
  };
  // The limits follow from the bits WriteTFM has for each index: 8 for width, 4 each for height
  // and depth, 6 for italic correction. Index 0 is kept free, hence 255 rather than 256.
  static const ListSpec kLists[] = {
      {1, 255, "width"}, {2, 15, "height"}, {3, 15, "depth"}, {4, 63, "italic correction"}};
  for (const ListSpec& l : kLists) {
    int64_t delta = shorten(l.head, l.max);
    setindices(l.head, delta);
    if (delta > 0) {
      Say("I had to round some ");
      Say(l.name);
      Say("s by ");
      // Merged values are replaced by the middle of a group at most delta wide, so none moves by
      // more than about half of delta.
      Common::WriteReal(float((delta + 1) / 2) / float(kUnity), 7);
      SayLn(" units.");
    }
  }
}

// Counts how many groups are needed if each spans at most d from its smallest value. nextd
// receives the smallest larger d that would change the grouping. For 10, 12, 20 and d = 2 there
// are 2 groups, and nextd is 10.
int Compiler::mincover(int h, int64_t d) {
  int m = 0;
  int p = link[size_t(h)];
  nextd = memory[0];
  while (p != 0) {
    ++m;
    int64_t l = memory[size_t(p)];
    while (memory[link[size_t(p)]] <= l + d) p = link[size_t(p)];
    p = link[size_t(p)];
    if (memory[size_t(p)] - l < nextd) nextd = memory[size_t(p)] - l;
  }
  return m;
}

// Finds the smallest tolerance d that reduces list h to at most m groups, or 0 if it is short
// enough already. excess is the number of entries that must disappear, for setindices to count
// down.
int64_t Compiler::shorten(int h, int m) {
  if (memory[size_t(h)] <= m) return 0;
  excess = memory[size_t(h)] - m;
  int k = mincover(h, 0);
  int64_t d = nextd;
  do {
    // Doubling from the smallest gap quickly finds a d that is large enough. Half of it is then
    // the start for going up through nextd in exact steps.
    d += d;
    k = mincover(h, d);
  } while (k > m);
  d /= 2;
  k = mincover(h, d);
  while (k > m) {
    d = nextd;
    k = mincover(h, d);
  }
  return d;
}

// Numbers the groups from 1 and keeps one entry for each. Must follow shorten for the same list,
// which sets excess.
void Compiler::setindices(int h, int64_t d) {
  int q = h;
  int p = link[size_t(q)];
  int m = 0;
  while (p != 0) {
    ++m;
    int64_t l = memory[size_t(p)];
    index[size_t(p)] = uint8_t(m);
    while (memory[link[size_t(p)]] <= l + d) {
      p = link[size_t(p)];
      index[size_t(p)] = uint8_t(m);
      // Once enough entries are merged, d drops to 0 and the remaining values stay exact.
      if (--excess == 0) d = 0;
    }
    // Only the last entry of a group stays linked, and it gets the middle value: 10 to 13 becomes
    // 11. The dropped entries keep their index, so characters pointing at them still find the
    // group.
    link[size_t(q)] = uint16_t(p);
    memory[size_t(p)] = int32_t(l + (memory[size_t(p)] - l) / 2);
    q = p;
    p = link[size_t(p)];
  }
  memory[size_t(h)] = m;
}

// ---------------------------------------------------------------------
// The TFM file

int32_t Compiler::scaled(int32_t x) const {
  // Converts from design units to multiples of the design size; with the default of 1 the value
  // passes through without float rounding.
  if (designunits == kUnity) return x;
  return KxExtras::MyRound(float(x) / float(designunits) * float(kUnity));
}

void Compiler::outbyte(int b) { FileIO::WriteChar(outfile, char(uint8_t(b))); }

// Writes a dimension as four bytes, the first being 0 or 255 for the sign and the rest the low 24
// bits. -0.5 is -524288, which comes out as 255, 248, 0, 0. Values of 16 or more design sizes are
// reported and written as zero.
void Compiler::outscaled(int32_t x) {
  if (std::fabs(float(x) / float(designunits)) >= 16.0f) {
    Common::NoteInputError();
    Say("The relative dimension ");
    Common::WriteReal(float(x) / float(kUnity), 3);
    SayLn(" is too large.");
    Say("  (Must be less than 16*designsize");
    if (designunits != kUnity) {
      Say(" =");
      Common::WriteReal(float(designunits) / float(1 << 16), 3);
      Say(" designunits");
    }
    SayLn(")");
    x = 0;
  }
  x = scaled(x);
  if (x < 0) {
    outbyte(255);
    x += 1 << 24;
    // Scaling may round a value just inside the limit onto it, so the results are held within 24
    // bits in both branches.
    if (x <= 0) x = 1;
  } else {
    outbyte(0);
    if (x >= (1 << 24)) x = (1 << 24) - 1;
  }
  outbyte(x >> 16);
  outbyte((x >> 8) & 255);
  outbyte(x & 255);
}

void Compiler::CheckSum() {
  auto mod = [](int32_t a, int32_t m) { return int32_t(((a % m) + m) % m); };
  // Four running sums with different moduli, one for each check sum byte. They use the widths left
  // by setindices, so bc, ec and the rounded lists must be final.
  int32_t c0 = bc, c1 = ec, c2 = bc, c3 = ec;
  for (int c = bc; c <= ec; ++c) {
    if (!exists(c)) continue;
    if (pollchecksum && Common::Cancelled()) finish();
    int32_t w = memory[charwd[size_t(c)]];
    if (designunits != kUnity) {
      double v = double(float(w) / float(designunits) * float(kUnity));
      // An out-of-range double must not be cast, as that is undefined, so it becomes INT32_MIN.
      w = v >= 2147483647.5 || v <= -2147483648.5 ? INT32_MIN : int32_t(Maths::Round(v));
    }
    // Adding the code in the high bits makes equal widths on different characters count
    // differently. Unsigned arithmetic lets the sums wrap without undefined behaviour.
    w = int32_t(uint32_t(w) + uint32_t(c + 4) * (1u << 22));
    c0 = mod(int32_t(uint32_t(c0) * 2 + uint32_t(w)), 255);
    c1 = mod(int32_t(uint32_t(c1) * 2 + uint32_t(w)), 253);
    c2 = mod(int32_t(uint32_t(c2) * 2 + uint32_t(w)), 251);
    c3 = mod(int32_t(uint32_t(c3) * 2 + uint32_t(w)), 247);
  }
  headerbytes[0] = uint8_t(c0);
  headerbytes[1] = uint8_t(c1);
  headerbytes[2] = uint8_t(c2);
  headerbytes[3] = uint8_t(c3);
}

// Runs once for each parse, because it changes the list counts, charremainder and the last
// ligature step as it goes.
void Compiler::WriteTFM(Common::FileRecord f) {
  outfile = f;
  lh = headerptr / 4;
  bc = 255;
  ec = 0;
  for (int c = 0; c < 256; ++c)
    if (exists(c)) {
      bc = std::min(bc, c);
      ec = c;
    }
  // With no characters at all, bc 1 and ec 0 make the character count ec - bc + 1 zero.
  if (bc > ec) bc = 1;
  // Each dimension table begins with a zero entry that isn't in the list.
  for (int h = 1; h <= 4; ++h) ++memory[size_t(h)];

  auto& table = Common::labeltable;
  labelptr = 0;
  // The table is sorted by label with an insertion sort; the -1 stops the search before the first
  // entry.
  table[0].labelindex = -1;
  for (int c = bc; c <= ec; ++c) {
    if (Common::Cancelled()) finish();
    if (chartag[size_t(c)] != 1) continue;
    int k = labelptr;
    while (table[size_t(k)].labelindex > charremainder[size_t(c)]) {
      table[size_t(k + 1)] = table[size_t(k)];
      --k;
    }
    table[size_t(k + 1)] = {uint16_t(c), int16_t(charremainder[size_t(c)])};
    ++labelptr;
  }
  // A boundary character is announced in an extra first step, which shifts the rest of the program
  // by one.
  extralocneeded = bchar < kNoBoundary;
  lkoffset = extralocneeded ? 1 : 0;
  int sortptr = labelptr;
  // A character has one byte for its label, so later starts need a redirecting step at the front.
  // With labels 10 and 300 and no boundary character, the second becomes 0 and the first 11, as
  // one step was added; that step leads to 301. Such steps also carry the boundary character, so
  // no separate one is needed.
  if (table[size_t(sortptr)].labelindex + lkoffset > 255) {
    lkoffset = 0;
    extralocneeded = false;
    do {
      charremainder[table[size_t(sortptr)].labelchar] = uint16_t(lkoffset);
      // Characters that share a label share the redirecting step.
      while (table[size_t(sortptr - 1)].labelindex == table[size_t(sortptr)].labelindex) {
        --sortptr;
        charremainder[table[size_t(sortptr)].labelchar] = uint16_t(lkoffset);
      }
      ++lkoffset;
      --sortptr;
    } while (lkoffset + table[size_t(sortptr)].labelindex >= 256);
  }
  if (lkoffset > 0)
    for (; sortptr > 0; --sortptr)
      charremainder[table[size_t(sortptr)].labelchar] =
          uint16_t(charremainder[table[size_t(sortptr)].labelchar] + lkoffset);
  // Fills in the last step, appended by corrandcheck, with the address of the left boundary's
  // program after the shift.
  if (charremainder[kNoBoundary] < kNoLabel) {
    int t = charremainder[kNoBoundary] + lkoffset;
    ligkern[size_t(nl - 1)][2] = uint8_t(t / 256);
    ligkern[size_t(nl - 1)][3] = uint8_t(t % 256);
  }

  int nw = memory[1], nh = memory[2], nd = memory[3], ni = memory[4];
  // File length in words: the twelve halfwords below make up the 6.
  lf = 6 + lh + (ec - bc + 1) + nw + nh + nd + ni + nl + lkoffset + nk + ne + np;
  for (int v : {lf, lh, bc, ec, nw, nh, nd, ni, nl + lkoffset, nk, ne, np}) {
    outbyte(v >> 8);
    outbyte(v & 255);
  }
  if (!checksumspecified) CheckSum();
  for (int k = 0; k < 4; ++k)
    headerbytes[size_t(4 + k)] = uint8_t(uint32_t(designsize) >> (24 - 8 * k));
  // Set from the finding of corrandcheck, whatever the SEVENBITSAFEFLAG property said.
  if (!sevenunsafe) headerbytes[68] = 128;
  for (int k = 0; k < headerptr; ++k) outbyte(headerbytes[size_t(k)]);

  index[0] = 0;
  for (int c = bc; c <= ec; ++c) {
    if (Common::Cancelled()) finish();
    // Four bytes for each code from bc to ec. Codes without a character point to position 0 and
    // give zero indices.
    outbyte(index[charwd[size_t(c)]]);
    outbyte(index[charht[size_t(c)]] * 16 + index[chardp[size_t(c)]]);
    outbyte(index[charic[size_t(c)]] * 4 + chartag[size_t(c)]);
    outbyte(charremainder[size_t(c)] & 255);
  }
  for (int h = 1; h <= 4; ++h) {
    for (int k = 0; k < 4; ++k) outbyte(0);
    for (int p = link[size_t(h)]; p != 0; p = link[size_t(p)]) outscaled(memory[size_t(p)]);
  }
  if (extralocneeded) {
    outbyte(255);
    outbyte(bchar);
    outbyte(0);
    outbyte(0);
  } else {
    for (int k = 1; k <= lkoffset; ++k) {
      // Goes through the labels from the largest down, as the loop that assigned the redirecting
      // steps did, so step k - 1 matches what those characters hold.
      int t = table[size_t(labelptr)].labelindex;
      outbyte(bchar < kNoBoundary ? 255 : 254);
      outbyte(bchar < kNoBoundary ? bchar : 0);
      outbyte((t + lkoffset) >> 8);
      outbyte((t + lkoffset) & 255);
      do --labelptr;
      while (table[size_t(labelptr)].labelindex >= t);
    }
  }
  for (int i = 0; i < nl; ++i)
    for (int k = 0; k < 4; ++k) outbyte(ligkern[size_t(i)][size_t(k)]);
  for (int k = 0; k < nk; ++k) outscaled(kern[size_t(k)]);
  for (int r = 0; r < ne; ++r)
    for (int k = 0; k < 4; ++k) outbyte(exten[size_t(r)][size_t(k)]);
  for (int j = 1; j <= np; ++j) {
    if (j == 1) {
      // The slant is a pure ratio and not a length, so it isn't scaled by the design units or
      // limited to 16.
      uint32_t u = uint32_t(param[1]);
      for (int k = 0; k < 4; ++k) outbyte(int(u >> (24 - 8 * k)) & 255);
    } else {
      outscaled(param[size_t(j)]);
    }
  }
}

}  // namespace PLtoTF
