/*
 * Copies a DVI file so that characters of virtual fonts are replaced by the commands of their
 * packets, and puts the copy in the input's place. Go drives the run: tables are allocated, input
 * and temporary output opened, then CopyDvi copies the preamble, reads the postamble for its
 * fonts, and goes back to copy the pages before WritePostamble ends the new file. Decoder visitors
 * store each command in the cur fields and PageCommand acts on them, while the out fields follow
 * the position, fonts and extremes of the output. An ending of the run, good or bad, goes through
 * finish, which throws CopyFinish to RunDVIcopy.
 */
#include "pagetools/DVIcopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "pagetools/DVIcopyState.h"
#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"

namespace DVIcopy {

namespace {

constexpr const char* kBanner = "This is DVIcopy, Version 1.2";
constexpr Platform::OSType kDviCreator = Platform::FourCC("KXST");
constexpr Platform::OSType kDviType = Platform::FourCC("KDVI");
constexpr int16_t kBeepLength = 3;
constexpr int32_t kPagesPerLine = 10;
constexpr int32_t kBlockSize = 512;
// A DVI reader paints a rule only when both its dimensions are positive, so this height leaves no
// mark while set_rule still moves right by the width.
constexpr int32_t kRuleMove = INT32_MIN;  // the height of a rule that only moves
// The DVI file is read in windows of at least this many bytes; a page
// longer than one gets a window that holds it whole.
constexpr int32_t kDviWindow = 1 << 16;
// The preamble at most: pre, the identification byte, num, den, mag, the
// comment's length and a comment of 255 bytes.
constexpr int32_t kPreambleBytes = 15 + 255;
// The end of the file read first to find the postamble.
constexpr int32_t kTailBytes = 4096;
// The bytes of a bop after its command byte: ten counts and a pointer.
constexpr size_t kBopParams = DVIFormat::kBopLength - 1;

// Register arithmetic wraps like the 32-bit registers of a DVI reader.
int32_t Wrap(int64_t x) { return int32_t(uint32_t(uint64_t(x))); }
// The absolute value of INT32_MIN does not fit in 32 bits, so it is held at INT32_MAX.
int32_t Magnitude(int32_t x) { return x == INT32_MIN ? INT32_MAX : std::abs(x); }

}  // namespace

// ------------------------------------------------------------ encoding

Encoded EncodeChar(bool upd, int32_t ext, int32_t res) {
  // The one-byte form exists only for codes below 128 that also move, so a put or an extended code
  // takes a longer command. With upd, ext 1 and res 65 the result is kSet1 + 1, then 1, then 65.
  Encoded e;
  if (upd && res < 128 && ext == 0) {
    e.Put(uint8_t(res));
    return e;
  }
  int c = upd ? kSet1 : kPut1;
  // A negative ext is taken modulo 2^24: -1 becomes 0xFFFFFF and needs the three-byte form.
  uint32_t x = ext < 0 ? uint32_t(ext) + (1u << 24) : uint32_t(ext);
  x &= 0xFFFFFF;
  if (x == 0) {
    e.Put(uint8_t(c));
  } else if (x < 256) {
    e.Put(uint8_t(c + 1));
    e.Put(x, 1);
  } else if (x <= 65535) {
    e.Put(uint8_t(c + 2));
    e.Put(x, 2);
  } else {
    e.Put(uint8_t(c + 3));
    e.Put(x, 3);
  }
  e.Put(uint8_t(res));
  return e;
}

// Picks the shortest form, relying on the four variants of a command having consecutive codes.
// Font 63 becomes the single byte kFntNum0 + 63, font 64 becomes kFnt1 and one byte, and 300
// becomes cmd + 1 and two bytes. The single-byte form is for font selection only; definitions and
// specials share the other branches.
Encoded EncodeUnsigned(int cmd, uint32_t value) {
  Encoded e;
  if (value < 256) {
    if (cmd == kFnt1 && value < 64) {
      e.Put(uint8_t(kFntNum0 + value));
    } else {
      e.Put(uint8_t(cmd));
      e.Put(value, 1);
    }
  } else if (value < 65536) {
    e.Put(uint8_t(cmd + 1));
    e.Put(value, 2);
  } else if (value < (1u << 24)) {
    e.Put(uint8_t(cmd + 2));
    e.Put(value, 3);
  } else {
    e.Put(uint8_t(cmd + 3));
    e.Put(value, 4);
  }
  return e;
}

Encoded EncodeSigned(int cmd, int32_t value) {
  Encoded e;
  // Folds a negative value onto the non-negative one that needs as many bytes: -128 gives 127 and
  // fits in one byte, while 128 needs two. The 64-bit step keeps INT32_MIN from overflowing.
  uint32_t m = value >= 0 ? uint32_t(value) : uint32_t(-(int64_t(value) + 1));
  int bytes = m < 128 ? 1 : m < 32768 ? 2 : m < (1u << 23) ? 3 : 4;
  e.Put(uint8_t(cmd + bytes - 1));
  e.Put(uint32_t(value), bytes);
  return e;
}

// ------------------------------------------------------------ the run

CopyRun::CopyRun() = default;

CopyRun::~CopyRun() { CloseFiles(); }

// Each flag is cleared with its file, so the destructor can run this again after finish without
// closing anything twice.
void CopyRun::CloseFiles() {
  if (dviopen) FileIO::Close(dvifile), dviopen = false;
  if (outopen) FileIO::Close(outfile), outopen = false;
  if (tfmopen) FileIO::Close(tfmfile), tfmopen = false;
  if (vfopen) FileIO::Close(vffile), vfopen = false;
}

// Does not return. Callers count on that and have no return of their own after it; a successful
// run ends here too, with failed still unset.
void CopyRun::finish() {
  CloseFiles();
  throw CopyFinish{};
}

void CopyRun::StartMessage(const char* heading) {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString(heading);
  TermIO::WriteLn();
}

// Marks the run as failed but returns, so the caller must go on to Abort or finish.
void CopyRun::Error(const std::string& message) {
  failed = true;
  Platform::SysBeep(kBeepLength);
  StartMessage("*** ERROR ***");
  TermIO::WriteString(message);
  TermIO::WriteLn();
}

void CopyRun::Warning(const std::string& message) {
  Platform::SysBeep(kBeepLength);
  StartMessage("*** WARNING ***");
  TermIO::WriteString(message);
  TermIO::WriteLn();
}

// Clearing outopen keeps CloseFiles from closing a file that has been discarded. Without an open
// output it does nothing, so Abort also works before one exists.
void CopyRun::DropOutput() {
  if (!outopen) return;
  SafeOutput::Discard(outfile);
  outopen = false;
}

// The output is dropped before finish, whose CloseFiles would otherwise close it like an ordinary
// file.
void CopyRun::Abort() {
  failed = true;
  DropOutput();
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("(DVI file not modified)");
  TermIO::WriteLn();
  finish();
}

void CopyRun::baddvi(const std::string& what) { baddviat(dviloc(), what); }

void CopyRun::baddviat(int64_t at, const std::string& what) {
  Error("Bad DVI file: loc=" + std::to_string(at) + " (" + what + ")");
  Abort();
}

void CopyRun::writefailed() {
  // errno is saved before any other call can change it, and the temporary name is taken while
  // outfile is still open, since Abort discards it.
  const int why = errno;
  const std::string temp = SafeOutput::TempPath(outfile);
  Error("Could not write the new version of " + dviname + " (" + temp.substr(temp.rfind('/') + 1) +
        "): " + SafeOutput::Reason(why));
  Abort();
}

void CopyRun::overflow(const std::string& name, int32_t value) {
  Error("Sorry, capacity exceeded [" + name + "=" + std::to_string(value) + "].");
  Abort();
}

void CopyRun::cancelled() {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteLn();
  TermIO::WriteString("*** CANCELLED ***");
  TermIO::WriteLn();
  Abort();
}

void CopyRun::unexpectedend(Source s) {
  const char* kind = s == Source::kTFM ? "TFM" : s == Source::kVF ? "VF" : "DVI";
  Error(std::string("Unexpected end to ") + kind + " file.");
  Abort();
}

// Called for the commands as they are decoded, so a cancel takes effect within a long page; it
// then leaves by the exception of finish.
void CopyRun::Poll() {
  if (LowLevel::Poll()) cancelled();
}

void CopyRun::Alloc() {
  // Fills a table with n zero entries and turns a failed allocation into a message that names the
  // table. The sizes go one or two past the limits, so an index equal to its limit still has a
  // slot.
  auto get = [&](auto& table, size_t n, const char* name) {
    try {
      LowLevel::WithoutGrowZone([&] { table.assign(n, {}); });
    } catch (const std::bad_alloc&) {
      Error(std::string("Not enough memory for ") + name + " array.");
      Abort();
    }
  };
  constexpr size_t kFonts = kMaxFonts + 1, kStack = kStackSize + 1, kRecur = kMaxRecursion + 1;
  get(bytemem, kMaxBytes + 2, "bytemem");
  get(pcktstart, kMaxPackets + 1, "pcktstart");
  get(plink, kMaxPackets + 1, "plink");
  get(widths, kMaxWidths + 1, "widths");
  get(wlink, kMaxWidths + 1, "wlink");
  get(charwidths, kMaxChars + 1, "charwidths");
  get(charpackets, kMaxChars + 1, "charpackets");
  get(fntcheck, kFonts, "fntcheck");
  get(fntscaled, kFonts, "fntscaled");
  get(fntdesign, kFonts, "fntdesign");
  get(fntname, kFonts, "fntname");
  get(fntbc, kFonts, "fntbc");
  get(fntec, kFonts, "fntec");
  get(fntchars, kFonts, "fntchars");
  get(fnttype, kFonts, "fnttype");
  get(fntfont, kFonts, "fntfont");
  get(dviefnts, kFonts, "dviefnts");
  get(dviifnts, kFonts, "dviifnts");
  get(vfefnts, kFonts, "vfefnts");
  get(vfifnts, kFonts, "vfifnts");
  get(outfnts, kFonts, "outfnts");
  get(phash, kHashSize + 1, "phash");
  get(whash, kHashSize + 1, "whash");
  get(vfmove, kStack, "vfmove");
  get(vfpushloc, kStack, "vfpushloc");
  get(vflastloc, kStack, "vflastloc");
  get(vflastend, kStack, "vflastend");
  get(vfpushnum, kStack, "vfpushnum");
  get(vflast, kStack, "vflast");
  get(stack, kStack, "stack");
  get(recurfnt, kRecur, "recurfnt");
  get(recurext, kRecur, "recurext");
  get(recurres, kRecur, "recurres");
  // Packet p occupies bytemem from pcktstart[p] up to pcktstart[p + 1], so equal starts make
  // packet 0 an empty one.
  pcktstart[0] = pcktstart[1] = 1;
  // Width entries 0 and 1 are taken from the start, both holding 0 from the allocation; hash slot
  // 0 leads to entry 1.
  whash[0] = 1;
  nwidths = 2;
}

void CopyRun::Go() {
  TermIO::WriteString(kBanner);
  TermIO::WriteLn();
  Alloc();
  OpenFiles();
  try {
    CopyDvi();
  } catch (const ByteReader::Truncated& e) {
    // The file ends within a command: a four-byte number cut short is a
    // bad one, any other field an unexpected end.
    if (e.needed == 4) baddvi("dvisquad");
    unexpectedend(Source::kDVI);
  }
  // The input is closed before WritePostamble, which puts the new file in its place.
  FileIO::Close(dvifile), dviopen = false;
  WritePostamble();
  finish();
}

void CopyRun::OpenFiles() {
  // The name ends at its first NUL; without one, find gives npos and the whole string is kept.
  dviname = Config::DVIname.substr(0, Config::DVIname.find('\0'));
  // The input is opened first, so a missing DVI file ends the run before a temporary file is made.
  ReadDvi();
  // Named by its full path: the file read, and written anew in place.
  std::string path = FileIO::UnixPathOf(dviname, KxExtras::currVol, KxExtras::currDir);
  TermIO::WriteString("Input file: " + (path.empty() ? dviname : path));
  TermIO::WriteLn();
  // The new version goes to a temporary file beside the input and
  // replaces it in one step when it is complete.
  outfile = FileIO::OpenOutput(dviname, KxExtras::currVol, KxExtras::currDir, kDviCreator, kDviType);
  if (!outfile) {
    Error("Could not create temporary file for: " + SafeOutput::Failure(dviname, errno));
    TermIO::WriteString("(DVI file not modified)");
    TermIO::WriteLn();
    finish();
  }
  outopen = true;
  pagecount = 0;
  TermIO::WriteLn();
  TermIO::WriteString("Looking for virtual fonts...");
  TermIO::WriteLn();
}

// ----------------------------------------------------------- DVI input

void CopyRun::ReadDvi() {
  if (!FileIO::OpenIn(dvifile, dviname, KxExtras::currVol, KxExtras::currDir)) {
    Error("Could not open DVI file: " + dviname);
    finish();
  }
  dviopen = true;
  // A negative size counts as an empty file, which keeps the clamps in LoadDvi valid.
  dvisize = std::max<int32_t>(FileIO::FileSize(dvifile), 0);
  dvi = ByteReader::Cursor(std::span<const uint8_t>());
}

void CopyRun::LoadDvi(int32_t from, int32_t n) {
  // The request is cut to what the file holds: in a file of 100 bytes, 65536 bytes from 90 become
  // 10.
  from = std::clamp(from, 0, dvisize);
  n = std::clamp(n, 0, dvisize - from);
  dvibytes.assign(size_t(n), 0);
  if (n > 0 && (!FileIO::SetFilePos(dvifile, from) || !FileIO::ReadBuff(dvifile, n, dvibytes.data()))) {
    Error("Could not read DVI file: " + dviname);
    Abort();
  }
  // The cursor must be made anew after dvibytes changes. Its last argument is the file position of
  // the window's first byte, which SeekDvi recovers as at() - pos().
  dvi = ByteReader::Cursor(dvibytes, 0, size_t(from));
}

// Reloads from the current position until whole() finds its unit complete in the window. The size
// at least doubles what was left: with 65536 bytes left and the unit still cut off, the next
// window has 131072. The test must not move dvi, because reading resumes where it stands.
template <class Whole>
void CopyRun::EnsureDvi(Whole whole) {
  int64_t want = kDviWindow;
  while (!whole()) {
    const int64_t at = dviloc(), left = int64_t(dvi.left());
    if (at + left >= dvisize) return;  // the file ends first: the reading says so
    want = std::max(want, 2 * left);
    LoadDvi(int32_t(at), int32_t(std::min<int64_t>(want, dvisize - at)));
  }
}

uint8_t CopyRun::readbyte(FileIO::FileRecord file, Source s) {
  char ch = 0;
  if (!FileIO::ReadChar(file, ch)) unexpectedend(s);
  return uint8_t(ch);
}

int32_t CopyRun::dvipquad(int32_t x) {
  if (x <= 0) baddvi("dvipquad");
  return x;
}

// Besides positive positions only -1 is allowed, the DVI mark for no earlier page.
int32_t CopyRun::dvipointer(int32_t x) {
  if (x <= 0 && x != -1) baddvi("dvipointer");
  return x;
}

// Reuses the window when pos lies in it or just at its end: with a window of 1000 bytes from 4096,
// position 4200 becomes offset 104. Otherwise a new window is read from pos.
void CopyRun::SeekDvi(int32_t pos) {
  if (pos < 0 || pos > dvilength()) unexpectedend(Source::kDVI);
  const int64_t base = int64_t(dvi.at()) - int64_t(dvi.pos());
  if (pos >= base && pos <= base + int64_t(dvi.size()))
    dvi.Seek(size_t(pos - base), "a position");
  else
    LoadDvi(pos, kDviWindow);
}

void CopyRun::ReadPreamble() {
  LoadDvi(0, kPreambleBytes);
  if (dvi.Byte("the command pre") != kPre) baddvi("pre");
  if (dvi.Byte("the identification byte of pre") != kId) baddvi("dviid");
  // Rejects values below 1, so the divisions for tfmconv cannot meet a zero.
  auto quad = [&](std::string_view field) {
    int32_t x = dvi.Signed(4, field);
    if (x < 1) baddvi("dvipquad");
    return x;
  };
  dvinum = quad("the numerator of pre");
  dviden = quad("the denominator of pre");
  dvimag = quad("the magnification of pre");
  // The magnification is left out. With TeX's usual 25400000 and 473628672 both quotients are 1
  // and the result is 0.0625.
  tfmconv = float((25400000.0 / dvinum) * (dviden / 473628672.0) * 0.0625);
  outbyte(kPre);
  outbyte(kId);
  outfour(dvinum);
  outfour(dviden);
  outfour(dvimag);
  size_t k = dvi.Byte("the comment length of pre");
  outbyte(uint8_t(k));
  for (uint8_t b : dvi.Take(k, "the comment of pre")) outbyte(b);
}

// The postamble found from the end of the file; each fault of the end
// has the published text.
DVIDecoder::Post CopyRun::FindPostamble() {
  using DVIDecoder::TailFault;
  try {
    // The end of the file, more of it while it ends in padding only.
    DVIDecoder::Tail tail;
    // Starts with the last 4096 bytes and doubles, going straight to the whole file once n passes
    // half its size: for 6000 bytes the second try reads all 6000. That also keeps 2 * n from
    // overflowing.
    for (int32_t n = kTailBytes;; n = n > dvisize / 2 ? dvisize : 2 * n) {
      LoadDvi(dvisize - std::min(n, dvisize), n);
      try {
        tail = DVIDecoder::FindPostamble(dvibytes, uint64_t(dvisize));
        break;
      } catch (const DVIDecoder::BadTail& e) {
        // Only a window that was too small is worth another try; the other faults, or this one
        // with the whole file loaded, go to the handler below.
        if (e.fault != TailFault::kWindow || n >= dvisize) throw;
      }
    }
    // The postamble runs to the end of the file.
    LoadDvi(tail.post, dvisize - tail.post);
    // Leaves dvi just after the parameters of post, where ReadPostamble goes on with the font
    // definitions.
    return DVIDecoder::ReadPostCommand(dvi);
  } catch (const DVIDecoder::BadTail& e) {
    // The place is the byte of the end where reading stopped.
    const int64_t at = int64_t(e.at);
    // The cases need no break because baddviat leaves by an exception.
    switch (e.fault) {
      case TailFault::kShort:
      case TailFault::kWindow: baddviat(at, "< 49");
      case TailFault::kPadding:
      case TailFault::kId: baddviat(at, "dviid expected");
      case TailFault::kPostPost: baddviat(at, "postpost expected");
      case TailFault::kPointer: baddviat(at, "dvipointer");
      case TailFault::kNotPost: baddviat(at, "post expected");
    }
    throw;
  }
}

namespace {

// What stands between the pages and in the postamble: font definitions
// go to the run, anything else but a no-op ends the stretch.
struct Between : DVIDecoder::Visitor {
  CopyRun& run;
  // False in the postamble, true between pages. It is passed on to dvidofont and picks the text of
  // the error.
  bool second;
  Between(CopyRun& r, bool s) : run(r), second(s) {}
  void Define(const DVIDecoder::FontDef& d) {
    run.Poll();
    run.dvidofont(d, second);
  }
  void Special(std::span<const uint8_t> /*text*/) {
    run.baddvi(second ? "curcmd <> post" : "curcmd <> postpost");
  }
};

// The commands of a page, each given to the run as curclass with its
// parameters; the page ends at its eop.
struct PageVisitor : DVIDecoder::Visitor {
  // The cur fields must be filled before Command is called, since PageCommand takes its input from
  // them alone. Specials and font definitions bypass it and go to the run directly.
  CopyRun& run;
  explicit PageVisitor(CopyRun& r) : run(r) {}
  void Command(uint8_t cl) {
    run.Poll();
    run.curclass = cl;
    run.PageCommand();
  }
  void Char(uint32_t code, bool move) {
    run.SetCode(code, move);
    Command(kCharCl);
  }
  void Rule(int32_t height, int32_t width, bool move) {
    run.curvdimen = height;
    run.curhdimen = width;
    run.curupd = move;
    Command(kRuleCl);
  }
  void Nop() { run.Poll(); }
  void Push() { Command(kPushCl); }
  void Pop() { Command(kPopCl); }
  void Move(const DVIDecoder::Motion& m) {
    run.curparm = m.amount;
    Command(MotionClass(m));
  }
  void Font(int32_t number) {
    run.curparm = number;
    Command(kFntCl);
  }
  void Special(std::span<const uint8_t> text) {
    run.Poll();
    run.PageSpecialRoom(text.size());
    run.DoSpecial(text);
  }
  void Define(const DVIDecoder::FontDef& d) {
    run.Poll();
    run.dvidofont(d, true);
  }
  void Eop() { run.Poll(); }
  [[noreturn]] void Other(uint8_t /*op*/, size_t /*at*/) { run.baddvi("curcmd <> eop"); }
};

}  // namespace

void CopyRun::ReadPostamble(const DVIDecoder::Post& post) {
  dvipointer(post.lastbop);
  // The three values must repeat those of the preamble, which have already been written to the
  // output.
  if (dvipquad(post.num) != dvinum) baddvi("dvinum expected");
  if (dvipquad(post.den) != dviden) baddvi("dviden expected");
  if (dvipquad(post.mag) != dvimag) baddvi("dvimag expected");
  if (post.stackdepth > kStackSize) overflow("stacksize", kStackSize);
  // Reset just before the definitions are decoded, so that the test after them tells whether they
  // brought in a virtual font.
  vfcount = 0;
  Between fonts(*this, false);
  uint8_t op = DVIDecoder::DecodeBetween(dvi, fonts);
  // Ending here is no failure: the temporary file is dropped, failed stays unset and RunDVIcopy
  // returns true.
  if (vfcount == 0) {
    DropOutput();
    TermIO::WriteString("No virtual fonts; DVI file not modified.");
    TermIO::WriteLn();
    finish();
  }
  if (op != kPostPost) baddvi("curcmd <> postpost");
}

void CopyRun::CopyDvi() {
  // The postamble comes before the pages so that its fonts are known, and the run learns whether
  // there is anything to replace, before a page is copied. The position after the preamble is kept
  // for the way back.
  ReadPreamble();
  int32_t afterComment = dviloc();
  ReadPostamble(FindPostamble());
  SeekDvi(afterComment);
  CopyPages();
}

void CopyRun::CopyPages() {
  Between fonts(*this, true);
  for (;;) {
    // The window holds what stands before the next page whole.
    EnsureDvi([this] {
      // The trial works on a copy of the cursor with a visitor that ignores what it sees, so dvi
      // stays put and no definition is handled twice. If the file itself ends too early, the real
      // decoding below throws Truncated to Go.
      ByteReader::Cursor trial = dvi;
      DVIDecoder::Visitor none;
      try {
        DVIDecoder::DecodeBetween(trial, none);
        return true;
      } catch (const ByteReader::Truncated&) {
        return false;
      }
    });
    uint8_t op = DVIDecoder::DecodeBetween(dvi, fonts);
    if (op == kPost) return;
    if (op != kBop) baddvi("curcmd <> post");
    DoPage();
  }
}

void CopyRun::DoPage() {
  // The window holds the page whole, up to its eop.
  EnsureDvi([this] {
    // DecodeBetween has already consumed the bop byte, so the counts and the pointer come next and
    // the search for eop starts after them.
    size_t after = 0;
    return dvi.left() >= kBopParams && DVIDecoder::PageEnds(dvibytes, dvi.pos() + kBopParams, after);
  });
  DVIDecoder::Bop bop = DVIDecoder::ReadBop(dvi);
  dvipointer(bop.back);
  const int32_t* count = bop.counts;
  // Trailing zero counts are not shown: 3, 0, 2 followed by zeros prints as [3.0.2].
  int last = 0;
  for (int i = 1; i < 10; ++i)
    if (count[i] != 0) last = i;
  TermIO::Write('[');
  TermIO::WriteLongInt(count[0]);
  for (int i = 1; i <= last; ++i) {
    TermIO::Write('.');
    TermIO::WriteLongInt(count[i]);
  }
  TermIO::WriteString("] ");
  if (++pagecount % kPagesPerLine == 0) TermIO::WriteLn();
  // Positions and the push level start afresh on each page, but stackused and the recorded maxima
  // carry on.
  stackptr = 0;
  curstack = Registers{};
  curfnt = kInvalidFont;
  // Taken before the bop byte is written: the page stores the old outback as its back pointer, and
  // this position then serves the next page or the postamble.
  int32_t start = outloc;
  outbyte(kBop);
  for (int k = 0; k < 10; ++k) outfour(count[k]);
  outfour(outback);
  outback = start;
  ++outpages;
  // No font is selected at the start of a DVI page, so forgetting the last one makes
  // TypesetRealChar write a selection again.
  outfnt = kInvalidFont;
  PageVisitor page(*this);
  DVIDecoder::DecodePage(dvi, page);
  // Each push must have met its pop by the end of the page.
  if (stackptr != 0) baddvi("doeop");
  outbyte(kEop);
}

void CopyRun::PageCommand() {
  switch (curclass) {
    case kCharCl: {
      // The width stays invalid when no font is selected or the code lies outside fntbc to fntec.
      // The range is tested before the lookup because fntchars is the index code 0 would have, not
      // that of the first character: with 500 there, code 65 reads charwidths[565].
      curwp = kInvalidWidth;
      if (curfnt != kInvalidFont && curres >= fntbc[size_t(curfnt)] &&
          curres <= fntec[size_t(curfnt)])
        curwp = charwidths[size_t(fntchars[size_t(curfnt)] + curres)];
      if (curwp == kInvalidWidth) baddvi("curwp = invalidwidth");
      // A font still in the loaded state goes through dofont when a character first needs it; the
      // next test then reads fnttype afresh.
      if (fnttype[size_t(curfnt)] == kLoadedFont) dofont();
      if (fnttype[size_t(curfnt)] == kVirtualFont) {
        dovfpacket();
      } else {
        TypesetRealChar();
      }
      break;
    }
    case kRuleCl: dorule(); break;
    case kFntCl: {
      int32_t f = 0;
      // The number sought is put in the slot after the last font, so the search needs no bounds
      // test. With fonts 5, 8 and 9 known, 8 stops at 1, while 7 stops at 3, which equals dvinf
      // and means undefined.
      dviefnts[size_t(dvinf)] = curparm;
      while (dviefnts[size_t(f)] != curparm) ++f;
      if (f == dvinf) baddvi("dvifont");
      curfnt = dviifnts[size_t(f)];
      break;
    }
    default: DoMovement(); break;
  }
}

// A character of a real font: selected first when needed.
void CopyRun::TypesetRealChar() {
  // curfnt follows the input and outfnt the output, so a selection is written only when the two
  // differ at a character. Its number comes from fntfont, not from the input's numbering.
  if (curfnt != outfnt) {
    outunsigned(kFnt1, fntfont[size_t(curfnt)]);
    outfnt = curfnt;
  }
  outchar(curupd, curext, curres);
  if (curupd) MoveH(widths[size_t(curwp)]);
}

// A special of a page passes through the packet store as a packet of its
// own, released once written: it must fit in the bytes the fonts have left
// free, and a packet number must be free for it.
void CopyRun::PageSpecialRoom(size_t length) {
  if (length > size_t(kMaxBytes - byteptr)) overflow("maxbytes", kMaxBytes);
  if (pcktptr == kMaxPackets) overflow("maxpackets", kMaxPackets);
}

void CopyRun::DoSpecial(std::span<const uint8_t> text) {
  // The command grows with the length: 300 bytes of text take kXxx1 + 1 and a two-byte length.
  outunsigned(kXxx1, uint32_t(text.size()));
  for (uint8_t b : text) outbyte(b);
}

void CopyRun::DoPush() {
  // stackused is the deepest level reached so far; only going beyond it can exceed the table.
  // Saved registers start at slot 1, so stackptr 0 means nothing is pushed.
  if (stackptr == stackused) {
    if (stackused == kStackSize) overflow("stacksize", kStackSize);
    ++stackused;
  }
  ++stackptr;
  stack[size_t(stackptr)] = curstack;
  outstack = std::max(outstack, stackptr);
  outbyte(kPush);
}

// An unmatched pop is refused before anything is written. The restored registers match those a
// reader of the output will have at this point.
void CopyRun::DoPop() {
  if (stackptr == 0) baddvi("dopop");
  outbyte(kPop);
  curstack = stack[size_t(stackptr)];
  --stackptr;
}

void CopyRun::MoveH(int32_t d) {
  // The sum is formed in 64 bits and wrapped; outmaxh keeps the largest distance from the origin
  // on either side, for the postamble.
  curstack.h = Wrap(int64_t(curstack.h) + d);
  outmaxh = std::max(outmaxh, Magnitude(curstack.h));
}

void CopyRun::MoveV(int32_t d) {
  curstack.v = Wrap(int64_t(curstack.v) + d);
  outmaxv = std::max(outmaxv, Magnitude(curstack.v));
}

// push, pop and the movements, from the page or from a packet.
void CopyRun::DoMovement() {
  Registers& r = curstack;
  switch (curclass) {
    case kPushCl: DoPush(); break;
    case kPopCl: DoPop(); break;
    case kW0Cl: outbyte(kW0); MoveH(r.w); break;
    case kX0Cl: outbyte(kX0); MoveH(r.x); break;
    case kRightCl: outsigned(kRight1, curparm); MoveH(curparm); break;
    // The register is kept as well as written, because a later w0 carries no amount and moves by
    // r.w. The x, y and z commands work alike.
    case kWCl: r.w = curparm; outsigned(kW1, curparm); MoveH(curparm); break;
    case kXCl: r.x = curparm; outsigned(kX1, curparm); MoveH(curparm); break;
    case kY0Cl: outbyte(kY0); MoveV(r.y); break;
    case kZ0Cl: outbyte(kZ0); MoveV(r.z); break;
    case kDownCl: outsigned(kDown1, curparm); MoveV(curparm); break;
    case kYCl: r.y = curparm; outsigned(kY1, curparm); MoveV(curparm); break;
    case kZCl: r.z = curparm; outsigned(kZ1, curparm); MoveV(curparm); break;
    default: break;
  }
}

// ---------------------------------------------------------- DVI output

// The new version's bytes; a write that fails (a full disk) names the
// file being written and why.
void CopyRun::outbyte(uint8_t b) {
  if (std::putc(b, outfile) == EOF) writefailed();
  // Counts only bytes that went through here, and supplies the positions for the back pointers, so
  // writing by another way would make those wrong.
  ++outloc;
}

void CopyRun::outfour(int32_t x) {
  Encoded e;
  e.Put(uint32_t(x), 4);
  outbytes(e);
}

void CopyRun::outbytes(const Encoded& e) {
  for (int k = 0; k < e.n; ++k) outbyte(e.b[k]);
}

void CopyRun::outchar(bool upd, int32_t ext, int32_t res) { outbytes(EncodeChar(upd, ext, res)); }

void CopyRun::outunsigned(int cmd, uint32_t value) { outbytes(EncodeUnsigned(cmd, value)); }

void CopyRun::outsigned(int cmd, int32_t value) { outbytes(EncodeSigned(cmd, value)); }

void CopyRun::dorule() {
  outbyte(uint8_t(curupd ? kSetRule : kPutRule));
  outfour(curvdimen);
  outfour(curhdimen);
  // A put rule leaves the position alone, so only the set form moves the registers.
  if (curupd) MoveH(curhdimen);
}

// Moves right by curhdimen with a nine-byte invisible rule, and keeps the registers in step with
// it.
void CopyRun::dowidth() {
  outbyte(kSetRule);
  outfour(kRuleMove);
  outfour(curhdimen);
  MoveH(curhdimen);
}

void CopyRun::outfntdef(int32_t f) {
  outunsigned(kFntDef1, fntfont[size_t(f)]);
  outfour(fntcheck[size_t(f)]);
  outfour(fntscaled[size_t(f)]);
  outfour(fntdesign[size_t(f)]);
  // The name's packet starts with the length of its area part, followed by area and name together.
  // A packet of six bytes, 0 and cmr10, writes the lengths 0 and 5 and then the five letters.
  int32_t p = fntname[size_t(f)];
  int32_t start = pcktstart[size_t(p)], end = pcktstart[size_t(p) + 1];
  int32_t a = bytemem[size_t(start)];
  outbyte(uint8_t(a));
  outbyte(uint8_t(end - start - 1 - a));
  for (int32_t k = start + 1; k < end; ++k) outbyte(bytemem[size_t(k)]);
}

void CopyRun::WritePostamble() {
  int32_t post = outloc;
  outbyte(kPost);
  // outback still holds the last bop here; afterwards it takes the position of post itself, which
  // the command postpost must point to.
  outfour(outback);
  outback = post;
  outfour(dvinum);
  outfour(dviden);
  outfour(dvimag);
  outfour(outmaxv);
  outfour(outmaxh);
  outbyte(uint8_t(outstack >> 8));
  outbyte(uint8_t(outstack));
  // Only the low 16 bits of the page count are stored, as the DVI format has it: 70000 pages are
  // written as 4464.
  outbyte(uint8_t(outpages >> 8));
  outbyte(uint8_t(outpages));
  for (int32_t k = outnf - 1; k >= 0; --k) outfntdef(outfnts[size_t(k)]);
  outbyte(kPostPost);
  outfour(outback);
  int32_t before = outloc;
  outbyte(kId);
  // Gives four to seven padding bytes and a length divisible by 4: with the identification byte at
  // 102, five follow and outloc becomes 108.
  for (int32_t k = 7 - before % 4; k > 0; --k) outbyte(kPadByte);
  // Fills the last block without going through outbyte, so the size reported at the end leaves
  // this part out: an outloc of 1000 adds 24 bytes to reach 1024.
  for (int32_t length = outloc; length % kBlockSize != 0; ++length)
    if (std::putc(kPadByte, outfile) == EOF) writefailed();
  // The temporary file takes the input's place in one step; when that
  // cannot be done, the temporary file goes and the input stays.
  std::string temp = SafeOutput::TempPath(outfile);
  // The temporary name had to be fetched first, while the file was open. outopen is cleared
  // whatever the result, so finish will not close the file again, and errno is tested before
  // another call can replace it.
  bool written = SafeOutput::Commit(outfile);
  outopen = false;
  if (!written && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO)) {
    // The last bytes could not be written out (a full disk).
    const int why = errno;
    Error("Could not write the new version of " + dviname + " (" + temp.substr(temp.rfind('/') + 1) +
          "): " + SafeOutput::Reason(why));
    failed = true;
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    TermIO::WriteString("(DVI file not modified)");
    TermIO::WriteLn();
    finish();
  }
  // What remains after the disk errors above is reported as a failed rename.
  if (!written) {
    Error("Could not rename temporary file: " + temp.substr(temp.rfind('/') + 1));
    TermIO::WriteString("(DVI file not modified)");
    TermIO::WriteLn();
    finish();
  }
  // DoPage has already ended the line after each tenth page, so only a line begun since then is
  // closed here.
  if (pagecount % kPagesPerLine != 0) TermIO::WriteLn();
  TermIO::WriteString("New version of " + dviname + " created (" + std::to_string(outpages) +
                      (outpages == 1 ? " page, " : " pages, ") + std::to_string(outloc) +
                      " bytes).");
  TermIO::WriteLn();
}

// CopyFinish is the normal way out of Go, so catching it says nothing of success; failed decides
// the result.
bool RunDVIcopy() {
  auto run = std::make_unique<CopyRun>();
  try {
    run->Go();
  } catch (const CopyFinish&) {
  }
  return !run->failed;
}

}  // namespace DVIcopy
