// PLtoTF: turns a property list into a TFM file. Its property-list
// reader, the checks of the font and the TFM writer are also the metric
// half of the virtual-font compiler, which builds on the Compiler below.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fontutils/Common.h"

namespace PLtoTF {

void Init();

// Converts the PL file `name` of the folder (vol, dir) into a TFM file
// beside it. A failure or a cancel leaves LowLevel::interrupted set.
// Answers true when the run ended cleanly; after input errors (which
// it corrects, writing its output all the same) it answers false.
bool RunPLtoTF(std::string_view name, int16_t vol, int32_t dir,
               const Common::Options& options = {});

// Codes of the property names.
enum Code : int {
  kComment = 0,
  kCheckSum = 1,
  kDesignSize,
  kDesignUnits,
  kCodingScheme,
  kFamily,
  kFace,
  kSevenBitSafeFlag,
  kHeader,
  kFontDimen,
  kLigTable,
  kBoundaryChar,
  kCharacter = 12,
  kVTitle = 13,
  kMapFont = 14,
  kParameter = 20,  // the named parameters follow: 20 + index
  kCharWd = 51,
  kCharHt,
  kCharDp,
  kCharIc,
  kNextLarger,
  kVarChar = 56,
  kTop = 57,
  kMid,
  kBot,
  kRep = 60,
  kMap = 61,
  kLabel = 70,
  kStop,
  kSkip,
  kKrn = 73,
  kLig = 74,  // the ligature steps: 74 + operation, up to 85
  kFontName = 90,
  kFontArea,
  kFontChecksum,
  kFontAt,
  kFontDsize,
  kSelectFont = 100,
  kSetChar,
  kSetRule,
  kMoveRight,
  kMoveLeft,
  kMoveUp,
  kMoveDown,
  kPush,
  kPop,
  kSpecial,
  kSpecialHex,
};

// The state and procedures of one compilation of a property list into a
// TFM file. A subclass supplies `finish` and may add properties.
class Compiler {
 public:
  Compiler(const Common::Options& options, Common::FileRecord& in, int hashPrime);
  virtual ~Compiler() = default;
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Leaves the run; never returns.
  [[noreturn]] virtual void finish() = 0;

  // The tables of the run (PLtoTF's order; the virtual-font compiler
  // asks for them one by one).
  bool AllocTables();
  // Initial state, the dictionary of PL names.
  void Initialize();
  void EnterPLNames();
  void readinput();
  void corrandcheck();
  void WriteTFM(Common::FileRecord f);

  // The scanner.
  void fillbuffer();
  void getnext();
  void showerrorcontext();
  void err(std::string_view msg);
  void skiptoendofitem();
  // The lists of the file do not balance where they stand: what follows
  // is not the font the file describes, so the run stops without output.
  [[noreturn]] void loststructure(std::string_view msg, std::string_view why);
  void skiptoparen();
  void skipblanks();
  void finishtheproperty();
  void closeinnerlist();
  void entername(std::string_view name, int code);
  void lookup();
  void getname();
  int getbyte();
  virtual void getfourbytes();
  int32_t getfix();
  void readbcpl(int first, int size);
  // The list loop at parenthesis level `l`: `item` handles every named
  // property other than COMMENT.
  template <class F>
  void listloop(int l, F item, bool poll = false);

  int32_t sortin(int h, int32_t d);
  void checktag(int c);
  bool exists(int c) const { return charwd[size_t(c)] != 0; }
  void makeexist(int c) { charwd[size_t(c)] = uint16_t(sortin(1, 0)); }
  // A dimension in design units as a fix-word of the design size.
  int32_t scaled(int32_t x) const;
  void outscaled(int32_t x);
  void outbyte(int b);

  const Common::Options& options;
  Common::FileRecord& infile;
  Common::FileRecord outfile = nullptr;
  // The virtual-font compiler polls before each character of the check
  // sum too.
  bool pollchecksum = false;

  // Scanner state.
  static constexpr int kBufSize = 60;
  std::array<uint8_t, kBufSize + 2> buffer{};
  int limit = 0, loc = 0;
  uint16_t line = 0;
  bool leftln = true, rightln = true, inputhasended = false;
  // The file has no more characters; the input has ended once the
  // reader asks for a line after that.
  bool fileended = false;
  uint8_t plchar = 0;
  uint8_t curchar = ' ';
  int level = 0;
  int indent = 0, goodindent = 0;
  // Properties read on the outer level, comments included.
  int outerproperties = 0;
  uint8_t charsonline = 0;

  // Dictionary.
  int hashprime;
  std::string dictionary;
  std::vector<int> start;
  std::vector<uint8_t> nhash;
  std::vector<int> equiv;
  std::array<uint8_t, 21> curname{};
  int namelength = 0, curhash = 0, nameptr = 0, curcode = 0;
  std::array<uint8_t, 4> curbytes{};
  std::array<int32_t, 8> fractiondigits{};

  // The font.
  std::vector<std::array<uint8_t, 4>> ligkern;
  Common::PairTable pairs;
  std::vector<int32_t> kern;
  std::vector<int32_t> memory;
  std::vector<uint16_t> link;
  std::vector<uint8_t> index;
  std::vector<uint8_t> headerbytes;
  std::vector<int32_t> param;
  std::vector<std::array<uint8_t, 4>> exten;
  std::vector<uint16_t> charwd, charht, chardp, charic;
  std::vector<uint8_t> chartag;
  std::vector<uint16_t> charremainder;

  int32_t designsize = 0, designunits = 0;
  bool frozendu = false;
  bool sevenbitsafeflag = false, sevenunsafe = false;
  int headerptr = 0;
  bool checksumspecified = false;
  int nl = 0, minnl = 0, nk = 0, ne = 0, np = 0;
  int bchar = 256;
  bool lkstepended = false;
  int memptr = 0;
  int64_t excess = 0, nextd = 0;
  int bc = 0, ec = 0, lh = 0, lf = 0, labelptr = 0, lkoffset = 0;
  bool extralocneeded = false;

 protected:
  // Hooks for the properties a virtual property list adds: on the outer
  // level and in a CHARACTER list. True when the code was handled.
  virtual bool OuterExtra(int) { return false; }
  virtual bool CharacterExtra(int, int) { return false; }

 private:
  void readfontdimen();
  void readligtable();
  void readcharinfo();
  void readvarchar(int c);
  void WalkProgram(int c, int i);
  void Examine(int c, std::string_view what, int y, bool bcharok);
  void PieceCheck(int c, int g, std::string_view what);
  int mincover(int h, int64_t d);
  int64_t shorten(int h, int m);
  void setindices(int h, int64_t d);
  void CheckSum();
};

template <class F>
void Compiler::listloop(int l, F item, bool poll) {
  while (level == l) {
    if (poll && Common::Cancelled()) finish();
    skipblanks();
    if (curchar == '(') {
      getname();
      if (curcode == kComment)
        skiptoendofitem();
      else if (curcode >= kCheckSum && curcode <= kMapFont)
        loststructure("This property name belongs on the outer level",
                      "A list was not closed before it, so I can't go on.");
      else
        item(curcode);
    } else if (curchar == ')') {
      skiptoendofitem();
    } else {
      err("There's junk here that is not in parentheses");
      skiptoparen();
    }
  }
  closeinnerlist();
}

}  // namespace PLtoTF
