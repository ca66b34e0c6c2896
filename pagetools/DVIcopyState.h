// The state of one DVIcopy run, shared by its two halves: the DVI side
// (DVIcopy.cpp: reading and checking the DVI file, the writer, the page
// loop) and the font side (DVIcopyFonts.cpp: the font table, TFM and VF
// files, character packets and their expansion).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/ByteReader.h"
#include "support/DVIDecoder.h"
#include "support/DVIFormat.h"
#include "support/FileIO.h"
#include "support/TFMFormat.h"
#include "support/VFFormat.h"

namespace DVIcopy {

// Capacities.
constexpr int32_t kMaxBytes = 65500;
constexpr int32_t kMaxPackets = 6000;
constexpr int32_t kMaxWidths = 5000;
constexpr int32_t kMaxChars = 32500;
constexpr int32_t kMaxFonts = 255;
constexpr int32_t kStackSize = 100;
constexpr int32_t kMaxPushes = 255;
constexpr int32_t kNameLength = 128;
constexpr int32_t kMaxRecursion = 10;
constexpr int32_t kHashSize = 353;

// Markers of "none".
constexpr int32_t kInvalidWidth = 0;
constexpr int32_t kInvalidPacket = kMaxPackets;
constexpr int32_t kInvalidFont = kMaxFonts;
constexpr int32_t kEmptyPacket = 0;

// DVI and VF opcodes and fixed bytes.
using namespace DVIFormat;

// Command classes.
enum CmdClass : uint8_t {
  kCharCl = 0, kRuleCl, kXxxCl, kPushCl, kPopCl, kW0Cl, kX0Cl, kRightCl, kWCl, kXCl, kY0Cl,
  kZ0Cl, kDownCl, kYCl, kZCl, kFntCl, kFntDefCl, kOtherCl
};

// The class of a move: one that gives its amount, or one that moves by
// its register's.
inline uint8_t MotionClass(const DVIDecoder::Motion& m) {
  using DVIDecoder::Reg;
  static constexpr uint8_t kGiven[2][5] = {{kRightCl, kWCl, kXCl, 0, 0}, {kDownCl, 0, 0, kYCl, kZCl}};
  static constexpr uint8_t kKept[5] = {0, kW0Cl, kX0Cl, kY0Cl, kZ0Cl};
  return m.given ? kGiven[m.down][size_t(m.reg)] : kKept[size_t(m.reg)];
}

// Font types.
enum FontType : uint8_t { kLoadedFont = 0, kVirtualFont = 1, kRealFont = 2 };

// Kinds of the last significant command of a group while a packet is built.
enum VfLast : uint8_t { kVfSet = 0, kVfRule = 1, kVfGroup = 2, kVfPut = 3, kVfOther = 4 };

// The files of a run.
enum class Source { kTFM, kVF, kDVI };

// Leaves a run; every ending goes through it.
struct CopyFinish {};

// The DVI registers.
struct Registers {
  int32_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
};

// Up to nine bytes of one encoded command.
struct Encoded {
  uint8_t b[9] = {};
  int n = 0;
  void Put(uint8_t x) { b[n++] = x; }
  void Put(uint32_t x, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) Put(uint8_t(x >> (8 * k)));
  }
};
Encoded EncodeChar(bool upd, int32_t ext, int32_t res);
Encoded EncodeUnsigned(int cmd, uint32_t value);
Encoded EncodeSigned(int cmd, int32_t value);

struct CopyRun {
  CopyRun();
  ~CopyRun();
  CopyRun(const CopyRun&) = delete;
  CopyRun& operator=(const CopyRun&) = delete;

  // ---- files
  FileIO::FileRecord outfile = nullptr, tfmfile = nullptr, vffile = nullptr;
  bool outopen = false, tfmopen = false, vfopen = false;
  // An error was reported or the run was cancelled: it failed.
  bool failed = false;
  std::string dviname;
  // The DVI file, open while it is read, and a window of its bytes with
  // the reading position in it (positions are the file's own): the
  // preamble, the postamble, then one stretch of pages after another, so
  // that the copy holds at most the largest page in memory.
  FileIO::FileRecord dvifile = nullptr;
  bool dviopen = false;
  int32_t dvisize = 0;
  std::vector<uint8_t> dvibytes;
  ByteReader::Cursor dvi{std::span<const uint8_t>()};
  int64_t vfloc = 0;
  int32_t dvinum = 0, dviden = 0, dvimag = 0;
  float tfmconv = 0;

  // ---- output
  int32_t outloc = 0, outback = -1, outmaxh = 0, outmaxv = 0, outstack = 0, outpages = 0;
  int32_t outnf = 0, outfnt = kInvalidFont;
  int32_t pagecount = 0, vfcount = 0;

  // ---- packet store
  std::vector<uint8_t> bytemem;
  std::vector<uint16_t> pcktstart, plink;
  int32_t byteptr = 1, pcktptr = 1;
  std::vector<uint16_t> phash;
  // ---- widths and characters
  std::vector<int32_t> widths;
  std::vector<uint16_t> wlink, whash;
  int32_t nwidths = 2;
  std::vector<uint16_t> charwidths, charpackets;
  int32_t nchars = 0;
  // ---- fonts
  std::vector<int32_t> fntcheck, fntscaled, fntdesign;
  std::vector<uint16_t> fntname, fntbc, fntec;
  std::vector<int16_t> fntchars;
  std::vector<uint8_t> fnttype;
  std::vector<uint16_t> fntfont;
  int32_t nf = 0;
  std::vector<int32_t> dviefnts;
  std::vector<uint16_t> dviifnts;
  int32_t dvinf = 0;
  std::vector<int32_t> vfefnts;
  std::vector<uint16_t> vfifnts, outfnts;
  int32_t vfnf = 0;
  // The font that checks and font errors refer to.
  int32_t chkfnt = kInvalidFont;

  // ---- current command
  uint8_t curclass = kOtherCl;
  int32_t curparm = 0, curres = 0, curext = 0;
  bool curupd = false;
  int32_t curvdimen = 0, curhdimen = 0;
  std::span<const uint8_t> curtext;  // the text of a special
  int32_t curwp = kInvalidWidth;
  int32_t curfnt = kInvalidFont;

  // ---- DVI stack
  Registers curstack;
  std::vector<Registers> stack;
  int32_t stackptr = 0, stackused = 0;

  // ---- VF reading and packet building
  // Scales the fix_words of the font being read to its size.
  TFMFormat::FixWordScaler scaler{0};
  int32_t vfcurfnt = kInvalidFont, vfoutfnt = kInvalidFont;
  int32_t vfptr = 0;
  std::vector<std::array<bool, 4>> vfmove;
  std::vector<int32_t> vfpushloc, vflastloc, vflastend, vfpushnum;
  std::vector<uint8_t> vflast;
  int32_t vflastwp = kInvalidWidth;
  bool pcktdup = false;
  int32_t pcktprev = 0, pcktres = 0, pcktext = 0;
  int32_t pcktmmsg = 0, pcktsmsg = 0, pcktdmsg = 0;

  // ---- expansion
  int32_t nrecur = 0, recurused = 0;
  std::vector<int32_t> recurfnt, recurext, recurres;

  // ---- DVIcopy.cpp
  void Go();
  void Alloc();
  void OpenFiles();
  void CopyDvi();
  void ReadPreamble();
  DVIDecoder::Post FindPostamble();
  void ReadPostamble(const DVIDecoder::Post& post);
  void CopyPages();
  void DoPage();
  void PageCommand();
  void WritePostamble();
  void Poll();

  // Opens the DVI file, or the run's error.
  void ReadDvi();
  // The window: `n` bytes from `from` (fewer at the file's end).
  void LoadDvi(int32_t from, int32_t n);
  // The window holds what a reading of `unit` from the reading position
  // needs, or else the file ends first.
  template <class Unit>
  void EnsureDvi(Unit unit);
  int32_t dviloc() const { return int32_t(dvi.at()); }
  int32_t dvilength() const { return dvisize; }
  // A four-byte number that must be positive; a pointer that is positive or -1.
  int32_t dvipquad(int32_t x);
  int32_t dvipointer(int32_t x);
  void SeekDvi(int32_t pos);

  void outbyte(uint8_t b);
  void outfour(int32_t x);
  void outbytes(const Encoded& e);
  void outchar(bool upd, int32_t ext, int32_t res);
  void outunsigned(int cmd, uint32_t value);
  void outsigned(int cmd, int32_t value);
  void outfntdef(int32_t f);
  void dorule();
  void dowidth();
  void DoPush();
  void DoPop();
  void MoveH(int32_t d);
  void MoveV(int32_t d);
  void DoMovement();
  void PageSpecialRoom(size_t length);
  void DoSpecial(std::span<const uint8_t> text);
  void TypesetRealChar();

  // Messages and exits.
  void StartMessage(const char* heading);
  void Error(const std::string& message);
  void Warning(const std::string& message);
  [[noreturn]] void finish();
  [[noreturn]] void Abort();
  [[noreturn]] void baddvi(const std::string& what);
  [[noreturn]] void baddviat(int64_t at, const std::string& what);
  [[noreturn]] void writefailed();
  [[noreturn]] void overflow(const std::string& name, int32_t value);
  [[noreturn]] void cancelled();
  [[noreturn]] void unexpectedend(Source s);
  void CloseFiles();
  // Closes and deletes "dvi.tmp" when it is open.
  void DropOutput();

  // curext, curres and curupd of a character command's code.
  void SetCode(uint32_t code, bool move) {
    curext = int32_t(code) >> 8;
    curres = int32_t(code & 255);
    curupd = move;
  }

  // ---- DVIcopyFonts.cpp
  void dvidofont(const DVIDecoder::FontDef& d, bool second);
  int32_t makefont();
  // Reads an open font file whole through `read` (given a cursor over
  // its bytes); a field the file ends in is an unexpected end of it.
  template <class Read>
  void ReadWhole(FileIO::FileRecord file, Source s, Read read);
  void LoadTfm(int32_t f);
  void LoadTfm(int32_t f, ByteReader::Cursor& in);
  void dofont();
  void dovf();
  void ReadVF(int32_t f, ByteReader::Cursor& in);
  // A local font definition that ends at byte `end` of the VF file.
  void vfdofont(const VFFormat::FontDef& d, int64_t end);
  void ReadPacket(const VFFormat::PacketHead& head, int32_t f, ByteReader::Cursor& in);
  // The commands of a packet of `length` bytes at the VF file's cursor,
  // read into the packet being built.
  void BuildPacket(int32_t f, int64_t length, ByteReader::Cursor& file);
  void FinishPacket(int32_t f, int32_t vwp, int32_t headerEnd);
  void VfCommand();
  void VfPush();
  void VfPop();
  void VfSignificant();
  void StoreSignificant();
  void dovfpacket();
  // A character of a stored packet in curfnt; `last` when it ends the
  // packet, `popNext` when a pop follows it.
  void PacketChar(bool& b, bool last, int32_t type, bool popNext);
  // The char or rule stored at loc (before limit) into curclass and its
  // parameters.
  void RereadStored(int32_t loc, int32_t limit);
  // The width index of curres in font f; kInvalidWidth when it has none.
  int32_t CharWidth(int32_t f) const {
    if (f == kInvalidFont || curres < fntbc[size_t(f)] || curres > fntec[size_t(f)]) return kInvalidWidth;
    return charwidths[size_t(fntchars[size_t(f)] + curres)];
  }

  void checkchecksum(int32_t value, bool update);
  void checkdesignsize(int32_t value);
  int32_t checkwidth(int32_t value);
  std::string printfont(int32_t f);
  [[noreturn]] void badfont();
  uint8_t readbyte(FileIO::FileRecord file, Source s);
  int32_t vffix(int32_t b0, int32_t b1, int32_t b2, int32_t b3);

  // Packet store.
  void Store(uint8_t b);
  void StoreBytes(const Encoded& e);
  int32_t makepacket();
  int32_t PacketHash(int32_t start, int32_t end) const;
  bool SamePacket(int32_t p, int32_t start, int32_t length) const;
  int32_t EnterWidth(int32_t x);
  // The name packet of entry nf from a DVI or VF font definition.
  int32_t StoreName(const DVIDecoder::FontDef& d);
  std::string FileName(int32_t f);
  bool OpenFontFile(int32_t f, const char* ext, FileIO::FileRecord& file);
  // A packet's extension and link, and where its commands start.
  struct PacketHeader {
    int32_t ext = 0;
    int32_t link = kInvalidPacket;
    int32_t type = 1;
    int32_t body = 0;
  };
  PacketHeader Header(int32_t p) const;
};

}  // namespace DVIcopy
