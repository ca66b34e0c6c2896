// TFtoPL: turns a TFM file into a property list. The reading, checking
// and listing of TFM data is also the first half of the virtual-font
// lister, which builds on the Lister below.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fontutils/Common.h"

namespace TFtoPL {

void Init();

// Converts the TFM file `name` of the folder (vol, dir) into a PL file
// beside it. A failure or a cancel leaves LowLevel::interrupted set.
// Answers true when the run ended cleanly; after input errors (which
// it corrects, writing its output all the same) it answers false.
bool RunTFtoPL(std::string_view name, int16_t vol, int32_t dir,
               const Common::Options& options = {});

// The state and procedures of one listing of a TFM file as a property
// list. A subclass supplies `finish`, which ends the run, and may hook
// into the character listing.
class Lister {
 public:
  Lister(const Common::Options& options, Common::FileRecord& out);
  virtual ~Lister() = default;
  Lister(const Lister&) = delete;
  Lister& operator=(const Lister&) = delete;

  // Leaves the run; never returns.
  [[noreturn]] virtual void finish() = 0;

  // Tables of the run, obtained in the order the converter needs.
  bool AllocTFM();
  bool AllocActivity();
  bool AllocLigCheck() { return pairs.Alloc(); }

  // Reads the whole TFM file from `f` and checks its preamble; false
  // (after the messages) when the file is not acceptable.
  bool ReadTFM(Common::FileRecord f);

  // The property list of the header and parameters; the checks of the
  // dimension tables; the lig/kern program with its cycle check; the
  // extensible recipes; the characters; the closing lines.
  void DoHeader();
  void CheckTables();
  void DoLigKern();
  void CheckExtensibles();
  void DoCharacters();
  void EndListing(const char* badComment);

  // Property-list primitives.
  void out(char c);
  void out(std::string_view s);
  void outln();
  void open(std::string_view name);
  void close();
  void writeplint(int32_t n);
  void outoctal(int p, int n);
  // " O " and the value in octal digits.
  void outoctalvalue(uint32_t a);
  void outfix(int p);
  void outchar(unsigned c);
  // A correction of defective input: "Bad TFM file: " (or the prefix
  // given) and the text on the terminal.
  void Bad(std::string_view text, const char* prefix = "Bad TFM file: ");
  // A fix-word stored in four bytes, written as a real.
  void outfixvalue(int32_t x);

  uint8_t& tfm(int p) { return tfmstore[size_t(p + kTfmLow)]; }
  // The byte at p, 0 outside the table.
  uint8_t T(int p) const;
  // The four bytes from p as a fix_word.
  int32_t Fix(int p) const;

  bool exists(int c) const;
  int charinfo(int c) const { return 4 * (charbase + c); }
  int widthindex(int c) const { return T(charinfo(c)); }
  int tag(int c) const { return T(charinfo(c) + 2) % 4; }
  int remainder(int c) const { return T(charinfo(c) + 3); }
  void resettag(int c) { tfm(charinfo(c) + 2) &= 0xFC; }
  int lk(int i) const { return 4 * (ligkernbase + i); }
  int skipbyte(int i) const { return T(lk(i)); }
  int nextchar(int i) const { return T(lk(i) + 1); }
  int opbyte(int i) const { return T(lk(i) + 2); }
  int rembyte(int i) const { return T(lk(i) + 3); }

  static constexpr int kTfmLow = 1000;
  static constexpr int kTfmSize = 4 * Common::kMaxLigSteps;

  const Common::Options& options;
  Common::FileRecord& plout;
  // Whether this lister writes a virtual property list; its terminal
  // output differs in a few places.
  bool virtualfont = false;

  std::vector<uint8_t> tfmstore;
  int lf = 0, lh = 0, bc = 0, ec = 0, nw = 0, nh = 0, nd = 0, ni = 0, nl = 0, nk = 0, ne = 0,
      np = 0;
  int charbase = 0, widthbase = 0, heightbase = 0, depthbase = 0, italicbase = 0, ligkernbase = 0,
      kernbase = 0, extenbase = 0, parambase = 0;
  int fonttype = 0;
  int level = 0;
  uint8_t charsonline = 0;
  bool perfect = true;
  int boundarychar = 256;
  int bcharlabel = 32767;
  int labelptr = 0;
  int sortptr = 0;

  std::vector<uint8_t> activity;
  Common::PairTable pairs;

 protected:
  // Hooks of the character listing: before each character, and after its
  // metric properties, before its closing parenthesis.
  virtual void BeforeCharacter(int) {}
  virtual void AfterCharacter(int) {}

 private:
  [[noreturn]] void Sorry(std::string_view msg);
  void ReportRange(std::string_view text, int c);
  void checkbcpl(int p, int l);
  void outbcpl(int p);
  void ListStep(int i);
  void ParameterName(int j);
  void DoCharacter(int c);
};

}  // namespace TFtoPL
