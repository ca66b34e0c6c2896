// The font side of DVIcopy: the font table, TFM widths, VF files read into
// optimised character packets, and the expansion of virtual characters.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pagetools/DVIcopyState.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/VFFormat.h"

namespace DVIcopy {

namespace {

// Widths of a packet's last character and of its virtual character that
// differ by at most this many DVI units count as equal.
constexpr int32_t kWidthSlack = 10;
// The longest header is one flag byte, three extension bytes and two link bytes: 1 + 3 + 2 = 6.
constexpr int kMaxPacketHeader = 6;
// Each kind of packet warning has its own counter, and this limit applies to each counter
// separately.
constexpr int32_t kMaxMessages = 10;
constexpr size_t kPsNameLength = 64;

// Prints a character code for messages, with the extension added only when it is not 0: residue 65
// gives "65", with extension 3 "65.3".
std::string Code(int32_t res, int32_t ext) {
  std::string s = std::to_string(res);
  if (ext != 0) s += "." + std::to_string(ext);
  return s;
}

// Weights the four bytes 8, 4, 2 and 1 from the highest down, so 0x00010203 sums to 4 + 4 + 3 = 11
// before the remainder is taken. The unsigned copy keeps the index non-negative for negative
// widths.
int32_t WidthHash(int32_t x) {
  uint32_t u = uint32_t(x);
  return int32_t((8 * (u >> 24) + 4 * ((u >> 16) & 255) + 2 * ((u >> 8) & 255) + (u & 255)) %
                 kHashSize);
}

}  // namespace

// --------------------------------------------------------- packet store

void CopyRun::Store(uint8_t b) {
  if (byteptr > kMaxBytes) overflow("maxbytes", kMaxBytes);
  bytemem[size_t(byteptr++)] = b;
}

// An Encoded value holds n valid bytes in b; they are stored in that order, each with the limit
// check of Store.
void CopyRun::StoreBytes(const Encoded& e) {
  for (int k = 0; k < e.n; ++k) Store(e.b[k]);
}

// The range must hold at least one byte, because the first is read before the loop. Bytes 1 and 3
// hash to 1 + 1 + 3 = 5.
int32_t CopyRun::PacketHash(int32_t start, int32_t end) const {
  int32_t h = bytemem[size_t(start)];
  for (int32_t i = start + 1; i < end; ++i) h = (h + h + bytemem[size_t(i)]) % kHashSize;
  return h;
}

// Packet p must be complete, since its end is the start of packet p + 1. The packet compared with
// it may still be under construction, which is why its start and length are passed in.
bool CopyRun::SamePacket(int32_t p, int32_t start, int32_t length) const {
  int32_t s = pcktstart[size_t(p)];
  if (pcktstart[size_t(p) + 1] - s != length) return false;
  return std::memcmp(&bytemem[size_t(s)], &bytemem[size_t(start)], size_t(length)) == 0;
}

// The bytes from the start of the packet being built to byteptr become a
// packet, or are dropped for an equal packet stored before.
int32_t CopyRun::makepacket() {
  // The packet under construction has no number of its own yet: its start is already in
  // pcktstart[pcktptr], and its end is wherever byteptr stands.
  int32_t s = pcktstart[size_t(pcktptr)];
  int32_t l = byteptr - s;
  if (l == 0) return kEmptyPacket;
  int32_t h = PacketHash(s, byteptr);
  // Packet numbers are chained by hash, newest first, and 0 ends a chain.
  for (int32_t p = phash[size_t(h)]; p != 0; p = plink[size_t(p)]) {
    if (SamePacket(p, s, l)) {
      // Moving byteptr back discards the new copy, and the caller gets the number of the packet
      // already stored.
      byteptr = s;
      return p;
    }
  }
  if (pcktptr == kMaxPackets) overflow("maxpackets", kMaxPackets);
  int32_t p = pcktptr;
  plink[size_t(p)] = phash[size_t(h)];
  phash[size_t(h)] = uint16_t(p);
  ++pcktptr;
  // One entry closes this packet and opens the next one, so pcktstart[p + 1] is valid as the end
  // of every stored packet p.
  pcktstart[size_t(pcktptr)] = uint16_t(byteptr);
  return p;
}

// Returns the index of a width, entering it when it is new. Equal widths share an index, so
// characters keep a short index instead of the value; as with packets, 0 ends a hash chain.
int32_t CopyRun::EnterWidth(int32_t x) {
  int32_t h = WidthHash(x);
  for (int32_t p = whash[size_t(h)]; p != 0; p = wlink[size_t(p)])
    if (widths[size_t(p)] == x) return p;
  if (nwidths == kMaxWidths) overflow("maxwidths", kMaxWidths);
  widths[size_t(nwidths)] = x;
  wlink[size_t(nwidths)] = whash[size_t(h)];
  whash[size_t(h)] = uint16_t(nwidths);
  return nwidths++;
}

// Undoes the header that ReadPacket writes. The flag byte has the number of extension bytes in its
// top two bits, the link bit 32, and the packet type in the low five bits. A flag of 97 = 64 + 32
// + 1 means one extension byte, a link and type 1.
CopyRun::PacketHeader CopyRun::Header(int32_t p) const {
  PacketHeader hd;
  int32_t loc = pcktstart[size_t(p)];
  // The empty packet has no flag byte, so nothing may be read for it; the other fields keep their
  // defaults.
  if (p == kEmptyPacket) {
    hd.body = loc;
    return hd;
  }
  int32_t flag = bytemem[size_t(loc++)];
  int e = flag >> 6;
  hd.type = flag & 31;
  uint32_t x = 0;
  for (int k = 0; k < e; ++k) x = (x << 8) | bytemem[size_t(loc++)];
  // Only a three-byte extension can be negative: 0xFFFFFF becomes -1, while a single byte 255
  // stays 255.
  hd.ext = e == 3 && (x & 0x800000) ? int32_t(x) - (1 << 24) : int32_t(x);
  if (flag & 32) {
    // The link is the number of another packet for the same character with a different extension,
    // high byte first.
    hd.link = bytemem[size_t(loc)] * 256 + bytemem[size_t(loc) + 1];
    loc += 2;
  }
  hd.body = loc;
  return hd;
}

// ----------------------------------------------------------- messages

std::string CopyRun::printfont(int32_t f) {
  if (f < 0 || f >= kMaxFonts) return "";
  int32_t p = fntname[size_t(f)];
  int32_t start = pcktstart[size_t(p)], end = pcktstart[size_t(p) + 1];
  // The first byte of a stored name is the length of its area and is not printed.
  std::string s(reinterpret_cast<const char*>(&bytemem[size_t(start) + 1]),
                size_t(end - start - 1));
  if (fntdesign[size_t(f)] > 0) {
    // The scale includes the magnification of the DVI file: a font at twice its design size with
    // dvimag 1000 prints " scaled 2000". The test for a positive design size keeps the division
    // defined.
    int32_t r = KxExtras::MyRound(float(fntscaled[size_t(f)]) / float(fntdesign[size_t(f)]) *
                                  float(dvimag));
    if (r != 1000) s += " scaled " + std::to_string(r);
  }
  return s;
}

// Reports the font chkfnt, so whoever reads a font file has to set chkfnt first. The font's type
// decides whether the VF or the TFM file is blamed, and vfloc has a meaning only for a VF file.
void CopyRun::badfont() {
  std::string name = printfont(chkfnt);
  if (fnttype[size_t(chkfnt)] == kVirtualFont) {
    Error("Bad VF file = " + name + " loc=" + std::to_string(vfloc));
    TermIO::WriteString("Use VFtoVP/VPtoVF to diagnose and correct the problem.");
  } else {
    Error("Bad TFM file = " + name);
    TermIO::WriteString("Use TFtoPL/PLtoTF to diagnose and correct the problem.");
  }
  TermIO::WriteLn();
  Abort();
}

// A check sum of 0 on either side means unknown and gives no warning. With update set, a nonzero
// value replaces the stored one even after a warning, so later comparisons use the newer value.
void CopyRun::checkchecksum(int32_t value, bool update) {
  int32_t& check = fntcheck[size_t(chkfnt)];
  if (value == 0 || value == check) return;
  if (check != 0)
    Warning("---beware: check sums do not agree! (" + std::to_string(value) + " vs. " +
            std::to_string(check) + ")");
  if (update) check = value;
}

// Design sizes reach this point through separate roundings, so a difference of up to 2 units is
// accepted. The subtraction is done in 64 bits and cannot overflow.
void CopyRun::checkdesignsize(int32_t value) {
  int32_t design = fntdesign[size_t(chkfnt)];
  if (std::abs(int64_t(value) - design) > 2)
    Warning("---beware: design sizes do not agree! (" + std::to_string(value) + " vs. " +
            std::to_string(design) + ")");
}

// Checks a packet's width for character curres of font chkfnt against the TFM width and returns
// the index of the TFM width. A different value only gives a warning, but a character the TFM file
// lacks ends the run.
int32_t CopyRun::checkwidth(int32_t value) {
  int32_t f = chkfnt;
  if (curres >= fntbc[size_t(f)] && curres <= fntec[size_t(f)]) {
    int32_t wp = charwidths[size_t(fntchars[size_t(f)] + curres)];
    if (wp != kInvalidWidth) {
      if (widths[size_t(wp)] != value)
        Warning("---beware: char widths do not agree! (" + std::to_string(value) + " vs. " +
                std::to_string(widths[size_t(wp)]) + ")");
      return wp;
    }
  }
  Error("Bad char " + Code(curres, curext) + " font = " + printfont(f) + " " +
        " (compare TFM file).");
  Abort();
}

// --------------------------------------------------------------- files

std::string CopyRun::FileName(int32_t f) {
  int32_t p = fntname[size_t(f)];
  int32_t start = pcktstart[size_t(p)], end = pcktstart[size_t(p) + 1];
  if (end - start - 1 > kNameLength) overflow("namelength", kNameLength);
  return std::string(reinterpret_cast<const char*>(&bytemem[size_t(start) + 1]),
                     size_t(end - start - 1));
}

// The font's file with the extension, in the current folder, or, for a
// name without an area, in the folders of the list.
bool CopyRun::OpenFontFile(int32_t f, const char* ext, FileIO::FileRecord& file) {
  std::string name = FileName(f) + ext;
  if (FileIO::OpenIn(file, name, KxExtras::currVol, KxExtras::currDir)) return true;
  int32_t p = fntname[size_t(f)];
  // The first byte is the area's length; a name with an area is looked for only where that area
  // says.
  if (bytemem[size_t(pcktstart[size_t(p)])] != 0) return false;
  const Config::StringList& list = std::strcmp(ext, ".tfm") == 0 ? Config::tfmlist : Config::vflist;
  for (const auto& entry : list)
    if (FileIO::OpenIn(file, entry.str + name, LowLevel::appVol, LowLevel::appDir)) return true;
  return false;
}

// A font name is stored as a packet: area length, area, name. The leading length keeps area "ab"
// with name "c" apart from area "a" with name "bc". Because makepacket shares equal packets, two
// fonts have the same name exactly when their packet numbers are equal, which makefont relies on.
// No other packet may be under construction at this time.
int32_t CopyRun::StoreName(const DVIDecoder::FontDef& d) {
  int32_t n = int32_t(d.area.size() + d.name.size());
  if (1 + n > kMaxBytes - byteptr) overflow("maxbytes", kMaxBytes);
  Store(uint8_t(d.area.size()));
  for (uint8_t b : d.area) Store(b);
  for (uint8_t b : d.name) Store(b);
  return makepacket();
}

// ----------------------------------------------------------- DVI fonts

void CopyRun::dvidofont(const DVIDecoder::FontDef& d, bool second) {
  int32_t f = 0;
  // The number is first written behind the known ones, so the search below stops at dvinf at the
  // latest.
  dviefnts[size_t(dvinf)] = d.number;
  while (dviefnts[size_t(f)] != d.number) ++f;
  // A first definition must have a new number (f equals dvinf), a second one a known number; the
  // comparison rejects both wrong cases.
  if ((f == dvinf) == second) baddvi("dvidofont 1");
  // The fields are filled in at slot nf, which is not yet a font. makefont either finds an equal
  // font and leaves the slot free for reuse, or turns it into a font.
  fntcheck[size_t(nf)] = int32_t(d.checksum);
  fntscaled[size_t(nf)] = dvipquad(d.scaledsize);
  if (fntscaled[size_t(nf)] >= TFMFormat::kMaxScaledSize) baddvi("dvipquad");
  fntdesign[size_t(nf)] = dvipquad(d.designsize);
  int32_t a = int32_t(d.area.size());
  fntname[size_t(nf)] = uint16_t(StoreName(d));
  if (!second) {
    FileIO::FileRecord vf = nullptr;
    const char* kind = "PK";
    if (OpenFontFile(nf, ".vf", vf)) {
      // The VF file is opened here only to learn that it exists; its contents are read by dofont
      // when a character of the font is first needed.
      FileIO::Close(vf);
      ++vfcount;
      kind = "VF";
    } else {
      std::string name = FileName(nf).substr(size_t(a));
      for (const auto& entry : Config::psfontlist) {
        std::string tfm = entry.tfmname.substr(0, kPsNameLength);
        if (LowLevel::Match(tfm, name.substr(0, kPsNameLength))) {
          kind = "PS";
          break;
        }
      }
    }
    TermIO::WriteString(std::string(kind) + ": " + printfont(nf));
    TermIO::WriteLn();
  }
  int32_t g = makefont();
  if (second) {
    // The repeated definition must lead to the same name and scaled size, hence to the same
    // internal font as the first one.
    if (g != dviifnts[size_t(f)]) baddvi("dvidofont 2");
  } else {
    dviifnts[size_t(dvinf)] = uint16_t(g);
    if (dvinf == kMaxFonts) overflow("maxfonts", kMaxFonts);
    ++dvinf;
  }
}

int32_t CopyRun::makefont() {
  // A font definition inside a VF file comes here while chkfnt is the virtual font being read, so
  // the value has to be put back before returning.
  int32_t saved = chkfnt;
  int32_t i = 0;
  // A font is identified by its name and scaled size. Slot nf equals itself, so the loop needs no
  // bound, and stopping there means the font is new.
  while (fntname[size_t(i)] != fntname[size_t(nf)] || fntscaled[size_t(i)] != fntscaled[size_t(nf)])
    ++i;
  if (i < nf) {
    chkfnt = i;
    checkchecksum(fntcheck[size_t(nf)], true);
    checkdesignsize(fntdesign[size_t(nf)]);
    chkfnt = saved;
    return i;
  }
  if (nf == kMaxFonts) overflow("maxfonts", kMaxFonts);
  // Whether the font is virtual or real stays open until dofont runs for it.
  fnttype[size_t(nf)] = kLoadedFont;
  fntfont[size_t(nf)] = kInvalidFont;
  if (!OpenFontFile(nf, ".tfm", tfmfile)) {
    Error("Could not open TFM file: " + FileName(nf) + ".tfm");
    Abort();
  }
  tfmopen = true;
  chkfnt = nf;
  LoadTfm(nf);
  FileIO::Close(tfmfile);
  tfmopen = false;
  chkfnt = saved;
  // The slot becomes a font only after its widths are loaded; until then nf still counts the fonts
  // before it.
  return nf++;
}

// Scales a fix-word, given as its four bytes, to the size last put into scaler. The scaler must
// therefore belong to the font being read. An empty result is a fault in the font file.
int32_t CopyRun::vffix(int32_t b0, int32_t b1, int32_t b2, int32_t b3) {
  std::optional<int32_t> x = scaler.Scale(uint8_t(b0), uint8_t(b1), uint8_t(b2), uint8_t(b3));
  // The next line dereferences x, so badfont must not return.
  if (!x) badfont();
  return *x;
}

// Hands the file's whole contents to read. A field that runs past the end throws from any depth
// and is reported here, so the readers need no end checks of their own.
template <class Read>
void CopyRun::ReadWhole(FileIO::FileRecord file, Source s, Read read) {
  const std::string bytes = FileIO::ReadAll(file);
  ByteReader::Cursor in(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  try {
    read(in);
  } catch (const ByteReader::Truncated&) {
    unexpectedend(s);
  }
}

void CopyRun::LoadTfm(int32_t f) {
  ReadWhole(tfmfile, Source::kTFM, [&](ByteReader::Cursor& in) { LoadTfm(f, in); });
}

// The widths of a font's characters, read up to the width table.
void CopyRun::LoadTfm(int32_t f, ByteReader::Cursor& in) {
  using TFMFormat::Table;
  const TFMFormat::Sizes sizes = TFMFormat::ReadSizes(in);
  if (sizes.lh > 0x7fff || sizes.bc > 0x7fff || sizes.ec > 0x7fff || sizes.nw > 0x7fff) badfont();
  int32_t lh = sizes.lh, bc = sizes.bc, ec = sizes.ec, nw = sizes.nw;
  // A font without characters gets the range 1 to 0, so that the loops below do nothing and n
  // becomes 0.
  if (ec < bc) {
    bc = 1;
    ec = 0;
  } else if (ec > 255) {
    badfont();
  }
  if (nw < 1 || nw > 256) badfont();
  // The check sum and the design size are the first two header words and must both be there; the
  // rest of the header is skipped.
  if (lh < 2) badfont();
  auto word = [&](Table t) { return TFMFormat::ReadWord(in, t).Fix(); };
  checkchecksum(word(Table::kHeader), true);
  checkdesignsize(KxExtras::MyRound(float(word(Table::kHeader)) * tfmconv));
  TFMFormat::TakeTable(in, Table::kHeader, lh - 2);

  // The width index of every character.
  std::vector<int32_t> index;
  for (int32_t c = bc; c <= ec; ++c) {
    int32_t wi = TFMFormat::ReadWord(in, Table::kCharInfo).WidthIndex();
    // The index is used further down to pick one of nw entries, so it must be below nw.
    if (wi >= nw) badfont();
    index.push_back(wi);
  }
  // Width index 0 marks a code without a character. Such codes are trimmed at both ends: for codes
  // 65 to 70 with indices 0 0 3 1 0 0, bc becomes 67, ec 68 and n 2.
  size_t first = 0;
  while (first < index.size() && index[first] == 0) ++first;
  bc += int32_t(first);
  fntbc[size_t(f)] = uint16_t(bc);
  // The offset is chosen so that fntchars + code is the character's slot. With nchars 10 and bc 65
  // it is -55, and code 65 lands in slot 10; it may well be negative.
  fntchars[size_t(f)] = int16_t(nchars - bc);
  if (nchars + (ec - bc + 1) > kMaxChars) overflow("maxchars", kMaxChars);
  while (ec >= bc && index[size_t(ec - bc) + first] == 0) --ec;
  fntec[size_t(f)] = uint16_t(ec);
  int32_t n = ec >= bc ? ec - bc + 1 : 0;

  if (word(Table::kWidth) != 0) badfont();
  if (nchars + n + nw - 1 > kMaxChars) overflow("maxchars", kMaxChars);
  scaler = TFMFormat::FixWordScaler(fntscaled[size_t(f)]);
  // Entry 0 stays kInvalidWidth, so codes inside the range that have no character are recognised
  // later by their width.
  std::vector<int32_t> entry(size_t(nw), kInvalidWidth);
  for (int32_t k = 1; k < nw; ++k) {
    TFMFormat::Word w = TFMFormat::ReadWord(in, Table::kWidth);
    entry[size_t(k)] = EnterWidth(vffix(w.b0, w.b1, w.b2, w.b3));
  }
  for (int32_t c = 0; c < n; ++c) {
    // The index still counts from the untrimmed first code, hence the added first. The packet
    // stays invalid until a VF file supplies one.
    charwidths[size_t(nchars + c)] = uint16_t(entry[size_t(index[first + size_t(c)])]);
    charpackets[size_t(nchars + c)] = kInvalidPacket;
  }
  nchars += n;
}

// A loaded font turns out virtual (its VF file is read) or real (it is
// defined in the output here).
void CopyRun::dofont() {
  if (OpenFontFile(curfnt, ".vf", vffile)) {
    vfopen = true;
    dovf();
    FileIO::Close(vffile);
    vfopen = false;
    return;
  }
  // Real fonts receive output numbers in the order in which they are first used, and the
  // definition goes out before the character that asked for the font.
  if (outnf == kMaxFonts) overflow("maxfonts", kMaxFonts);
  fnttype[size_t(curfnt)] = kRealFont;
  fntfont[size_t(curfnt)] = uint16_t(outnf);
  outfnts[size_t(outnf)] = uint16_t(curfnt);
  ++outnf;
  outfntdef(curfnt);
}

// ------------------------------------------------------------ VF files

// The VF file of font curfnt, read whole: a field it ends in is an
// unexpected end, anything else wrong a bad file at the byte after the
// field that shows it (vfloc).
void CopyRun::dovf() {
  int32_t f = curfnt;
  // The file is read in the middle of typesetting a character, whose code, width and move flag
  // would be overwritten by the packets; they are kept here and put back at the end.
  int32_t savedExt = curext, savedRes = curres, savedWp = curwp;
  bool savedUpd = curupd;
  int32_t savedChk = chkfnt;
  chkfnt = f;
  // The type is set before reading, so that badfont blames the VF file and reports a location.
  fnttype[size_t(f)] = kVirtualFont;
  vfloc = 0;
  ReadWhole(vffile, Source::kVF, [&](ByteReader::Cursor& in) { ReadVF(f, in); });
  curext = savedExt, curres = savedRes, curwp = savedWp, curupd = savedUpd;
  chkfnt = savedChk;
}

void CopyRun::ReadVF(int32_t f, ByteReader::Cursor& in) {
  VFFormat::Preamble pre;
  try {
    pre = VFFormat::ReadPreamble(in);
  } catch (const VFFormat::BadFile& e) {
    vfloc = int64_t(e.at) + 1;
    badfont();
  }
  vfloc = int64_t(in.pos());
  // The check sum in the VF file is compared but does not replace the stored one.
  checkchecksum(int32_t(pre.checksum), false);
  if (pre.designsize <= 0) badfont();
  checkdesignsize(KxExtras::MyRound(float(pre.designsize) * tfmconv));
  scaler = TFMFormat::FixWordScaler(fntscaled[size_t(f)]);
  // With no font definition in the file, this value remains as the default font; otherwise the
  // first font defined becomes the default for all packets.
  vfifnts[0] = kInvalidFont;
  vfnf = 0;
  uint8_t cmd = in.Byte("command");
  while (VFFormat::KindOf(cmd) == VFFormat::Kind::kFontDef) {
    const VFFormat::FontDef d = VFFormat::ReadFontDef(in, cmd);
    vfdofont(d, int64_t(in.pos()));
    cmd = in.Byte("command");
  }
  fntfont[size_t(f)] = vfifnts[0];
  // The order is strict: font definitions, then packets, then the postamble. A font definition
  // after the first packet ends this loop and fails the last test.
  while (VFFormat::KindOf(cmd) == VFFormat::Kind::kPacket) {
    ReadPacket(VFFormat::ReadPacketHead(in, cmd), f, in);
    cmd = in.Byte("command");
  }
  vfloc = int64_t(in.pos());
  if (cmd != VFFormat::kPost) badfont();
}

void CopyRun::vfdofont(const VFFormat::FontDef& d, int64_t end) {
  // The place after each field, for a fault found in it: the number ends
  // 14 bytes before the name lengths do.
  const int64_t lengths = end - int64_t(d.area.size() + d.name.size());
  // The 14 bytes are the check sum, scaled size and design size with 4 bytes each, and the two
  // length bytes.
  const int64_t after = lengths - 14;
  vfloc = after;
  vfefnts[size_t(vfnf)] = d.number;
  for (int32_t i = 0; i < vfnf; ++i)
    if (vfefnts[size_t(i)] == d.number) badfont();
  if (vfnf == kMaxFonts) overflow("maxfonts", kMaxFonts);
  fntcheck[size_t(nf)] = int32_t(d.checksum);
  const uint32_t size = uint32_t(d.scaledsize);
  vfloc = after + 5;
  // The scaled size is a fix-word with 20 fraction bits, so a nonzero top byte means a factor that
  // is negative or at least 16.
  if (size >> 24 != 0) badfont();
  vfloc = after + 8;
  // The size is relative to the virtual font: a factor of 1 (0x100000) gives the size of the
  // virtual font itself.
  int32_t scaled = vffix(0, int32_t((size >> 16) & 255), int32_t((size >> 8) & 255), int32_t(size & 255));
  if (scaled <= 0 || scaled >= TFMFormat::kMaxScaledSize) badfont();
  fntscaled[size_t(nf)] = scaled;
  vfloc = after + 12;
  if (d.designsize <= 0) badfont();
  fntdesign[size_t(nf)] = KxExtras::MyRound(float(d.designsize) * tfmconv);
  vfloc = lengths;
  fntname[size_t(nf)] = uint16_t(StoreName(d));
  vfloc = end;
  // Loading the TFM file of a new font sets scaler to that font's size, but the rest of this VF
  // file still needs the virtual font's.
  TFMFormat::FixWordScaler savedScaler = scaler;
  vfifnts[size_t(vfnf)] = uint16_t(makefont());
  scaler = savedScaler;
  ++vfnf;
}

void CopyRun::ReadPacket(const VFFormat::PacketHead& head, int32_t f, ByteReader::Cursor& in) {
  const int64_t pl = head.length;
  int32_t tfmwidth = 0;
  if (head.longform) {
    vfloc = int64_t(head.at) + 5;
    if (pl < 0) badfont();
    // The code's low byte is the character, the upper 24 bits a signed extension: 0xFFFFFF41 is
    // character 65 with extension -1.
    curext = int32_t(head.code >> 8);
    if (curext & 0x800000) curext -= 1 << 24;
    curres = int32_t(head.code & 255);
    vfloc = int64_t(head.at) + 13;
    const uint32_t w = uint32_t(head.width);
    tfmwidth = vffix(int32_t(w >> 24), int32_t((w >> 16) & 255), int32_t((w >> 8) & 255), int32_t(w & 255));
  } else {
    curext = 0;
    curres = int32_t(head.code);
    vfloc = int64_t(head.at) + 5;
    tfmwidth = vffix(0, (head.width >> 16) & 255, (head.width >> 8) & 255, head.width & 255);
  }
  vfloc = int64_t(in.pos());
  int32_t vwp = checkwidth(tfmwidth);

  // Is there a packet for this code and extension already?
  int32_t slot = fntchars[size_t(f)] + curres;
  pcktdup = false;
  // A new packet links to the current first packet of the character and later takes its place as
  // first.
  int32_t link = charpackets[size_t(slot)];
  for (int32_t p = link; p != kInvalidPacket;) {
    PacketHeader hd = Header(p);
    if (hd.ext == curext) {
      pcktdup = true;
      pcktprev = p;
      // A duplicate gets the link of the packet it repeats instead, so that identical packets also
      // have identical headers and compare equal in FinishPacket.
      link = hd.link;
      break;
    }
    p = hd.link;
  }
  if (byteptr > kMaxBytes - kMaxPacketHeader) overflow("maxbytes", kMaxBytes);
  uint32_t x = curext < 0 ? uint32_t(curext) + (1u << 24) : uint32_t(curext);
  int e = x == 0 ? 0 : x < 256 ? 1 : x <= 65535 ? 2 : 3;
  int k = link != kInvalidPacket ? 1 : 0;
  // The type starts as 1 and may be lowered to 0 by FinishPacket. Extension 300 with a link gives
  // the flag 128 + 32 + 1 = 161, followed by the bytes 1 and 44 and the two link bytes.
  Store(uint8_t(64 * e + 32 * k + 1));
  for (int j = e - 1; j >= 0; --j) Store(uint8_t(x >> (8 * j)));
  if (k) {
    Store(uint8_t(link >> 8));
    Store(uint8_t(link));
  }
  // The commands of the packet overwrite curres and curext, so the packet's own code is kept
  // separately.
  pcktres = curres;
  pcktext = curext;
  int32_t headerEnd = byteptr;
  BuildPacket(f, pl, in);
  FinishPacket(f, vwp, headerEnd);
}

namespace {

// The commands of a packet in a VF file, handed to the packet being built
// as curclass and its parameters, every length scaled to the font's size.
// vfloc follows the decoding, so that a bad command is reported where it
// ends.
struct PacketReader : DVIDecoder::Visitor {
  CopyRun& run;
  const ByteReader::Cursor& in;
  int64_t base;
  PacketReader(CopyRun& r, const ByteReader::Cursor& c, int64_t b) : run(r), in(c), base(b) {}

  // Needs base to be the file position of the packet's first command, since the cursor counts from
  // there.
  void At() { run.vfloc = base + int64_t(in.pos()); }
  void Command(uint8_t cl) {
    At();
    run.curclass = cl;
    run.VfCommand();
  }
  // A fix-word of the packet at the font's size.
  int32_t Scaled(int32_t x) {
    uint32_t u = uint32_t(x);
    return run.vffix(int32_t(u >> 24), int32_t((u >> 16) & 255), int32_t((u >> 8) & 255), int32_t(u & 255));
  }
  void Char(uint32_t code, bool move) {
    At();
    run.SetCode(code, move);
    // The width index is looked up in the font selected by the VF file, not the one last stored,
    // because a pending font change is written only with the character.
    run.curwp = run.CharWidth(run.vfcurfnt);
    if (run.curwp == kInvalidWidth) run.badfont();
    Command(kCharCl);
  }
  void Rule(int32_t height, int32_t width, bool move) {
    At();
    run.curvdimen = Scaled(height);
    run.curhdimen = Scaled(width);
    run.curupd = move;
    Command(kRuleCl);
  }
  void Push() { Command(kPushCl); }
  void Pop() { Command(kPopCl); }
  void Move(const DVIDecoder::Motion& m) {
    At();
    // The commands that repeat a register carry no amount, and their classes do not use curparm.
    if (m.given) run.curparm = Scaled(m.amount);
    Command(MotionClass(m));
  }
  void Font(int32_t number) {
    run.curparm = number;
    Command(kFntCl);
  }
  void Special(std::span<const uint8_t> text) {
    run.curparm = int32_t(text.size());
    // The span refers to the bytes of the file; VfCommand copies them into the packet store before
    // the decoder goes on.
    run.curtext = text;
    Command(kXxxCl);
  }
  void Define(const DVIDecoder::FontDef& /*d*/) { Refuse(); }
  void Eop() { Refuse(); }
  [[noreturn]] void Other(uint8_t /*op*/, size_t at) {
    run.vfloc = base + int64_t(at) + 1;
    run.badfont();
  }
  [[noreturn]] void Refuse() {
    At();
    run.badfont();
  }
};

}  // namespace

void CopyRun::BuildPacket(int32_t f, int64_t length, ByteReader::Cursor& file) {
  // The packet's bytes, fewer when the file ends first: the commands
  // before that end are still taken, as they would be read one by one.
  const int64_t available = std::min<int64_t>(int64_t(file.left()), length);
  std::span<const uint8_t> bytes = file.Take(size_t(available), "packet's commands");
  const bool whole = available == length;
  vfptr = 0;
  vfpushloc[0] = vflastend[0] = byteptr;
  vflast[0] = kVfOther;
  vfpushnum[0] = 0;
  vfmove[0] = {};
  // Expansion starts in the default font, so characters of that font need no font command in the
  // stored packet.
  vfcurfnt = vfoutfnt = fntfont[size_t(f)];
  vflastwp = kInvalidWidth;
  curclass = kPushCl;
  // The packet is treated as if enclosed in a push and a pop, since its own movements must not
  // count. The pop at the end then simplifies the outermost group like any other.
  VfPush();
  const int64_t base = vfloc;
  ByteReader::Cursor in(bytes);
  PacketReader reader(*this, in, base);
  try {
    DVIDecoder::DecodePacket(in, reader);
  } catch (const ByteReader::Truncated&) {
    reader.At();
    // If all bytes were there, a command reached beyond the packet's stated length, which is a bad
    // file; otherwise the file itself ended too soon.
    if (whole) badfont();
  }
  if (!whole) {
    vfloc = base + available;
    unexpectedend(Source::kVF);
  }
  vfloc = base + length;
  VfPop();
  // Any level still open after the final pop means that the packet has more pushes than pops.
  if (vfptr != 0) badfont();
}

void CopyRun::FinishPacket(int32_t f, int32_t vwp, int32_t headerEnd) {
  int32_t start = pcktstart[size_t(pcktptr)];
  int32_t slot = fntchars[size_t(f)] + pcktres;
  // The packet shrank to end in a single put at the outer level. If that character is as wide as
  // the virtual one, it can do the move itself when it is set, which type 0 tells PacketChar.
  if (vflast[0] == kVfPut &&
      std::abs(int64_t(widths[size_t(vflastwp)]) - widths[size_t(vwp)]) <= kWidthSlack) {
    --bytemem[size_t(start)];
    // A packet that is just the same character code in the default font needs no bytes at all. For
    // character 65 the store would hold only the flag, put1 and 65. With an extension, a link or a
    // font command this shortcut does not apply.
    if (headerEnd == start + 1 && !pcktdup && vflastloc[0] == headerEnd &&
        bytemem[size_t(headerEnd)] == kPut1 && bytemem[size_t(headerEnd) + 1] == pcktres &&
        byteptr == headerEnd + 2) {
      byteptr = start;
      charpackets[size_t(slot)] = kEmptyPacket;
      return;
    }
  }
  if (pcktdup) {
    int32_t length = byteptr - start;
    bool same = SamePacket(pcktprev, start, length);
    // The first packet read for a code and extension stays in force; a repeated one is dropped,
    // with a warning only if its bytes differ.
    byteptr = start;
    if (!same && pcktdmsg < kMaxMessages) {
      Warning("---duplicate packet for character " + Code(pcktres, pcktext) + " font " +
              std::to_string(f));
      if (++pcktdmsg == kMaxMessages) {
        TermIO::WriteString("---further warnings suppressed.");
        TermIO::WriteLn();
      }
    }
    return;
  }
  charpackets[size_t(slot)] = uint16_t(makepacket());
}

// ---------------------------------------------------- building packets

void CopyRun::VfPush() {
  int32_t L = vfptr;
  // A push straight after a push would save the same state again, so it is only counted in
  // vfpushnum and no byte is stored.
  if (L > 0 && byteptr == vfpushloc[size_t(L)]) {
    if (vfpushnum[size_t(L)] == kMaxPushes - 1) overflow("stacksize", kMaxPushes);
    ++vfpushnum[size_t(L)];
    return;
  }
  if (L == kStackSize) overflow("stacksize", kStackSize);
  ++L;
  Store(kPush);
  // The flags tell which of w, x, y and z have been assigned; a push passes them on, and a pop
  // returns to those of the outer level.
  vfmove[size_t(L)] = vfmove[size_t(L) - 1];
  vfpushloc[size_t(L)] = vflastend[size_t(L)] = byteptr;
  vflast[size_t(L)] = kVfOther;
  vfpushnum[size_t(L)] = 0;
  vfptr = L;
}

void CopyRun::VfPop() {
  int32_t L = vfptr;
  if (L < 1) badfont();
  // Everything after the last character, rule, special or inner group consists of movements that
  // the pop undoes, so it is cut off.
  byteptr = vflastend[size_t(L)];
  bool remembered = false;
  if (vflast[size_t(L)] <= kVfRule && vflastloc[size_t(L)] == vfpushloc[size_t(L)]) {
    // A set as the group's only command moves nothing that counts: it is
    // done as a put where the group stood.
    remembered = true;
    // The bytes are decoded before they are given up, because the command's parameters are no
    // longer held elsewhere.
    RereadStored(vflastloc[size_t(L)], byteptr);
    byteptr = vflastloc[size_t(L)];
  }
  if (byteptr == vfpushloc[size_t(L)]) {
    if (vfpushnum[size_t(L)] == 0) {
      // An empty group disappears altogether: this removes its push byte.
      --byteptr;
      --L;
      vfptr = L;
    } else {
      // One of the counted pushes is cancelled; the stored push remains for the others.
      --vfpushnum[size_t(L)];
      vfmove[size_t(L)] = vfmove[size_t(L) - 1];
    }
    if (remembered) {
      // The char keeps the font it was set in.
      curupd = false;
      // Decoding the stored command restores its code but not its width index, which FinishPacket
      // may still need.
      curwp = vflastwp;
      // Equal fonts keep VfSignificant from storing a font command. The selection is put back
      // afterwards because a pop does not restore the font.
      int32_t selected = vfcurfnt;
      vfcurfnt = vfoutfnt;
      VfSignificant();
      vfcurfnt = selected;
    }
    return;
  }
  if (vflast[size_t(L)] == kVfGroup) {
    // The inner group closes where this one does: its push and pop go.
    int32_t push = vflastloc[size_t(L)];
    // With the inner push at 10 and byteptr 16, the pop is at 15; the 4 bytes from 11 to 14 move
    // down by one and byteptr becomes 14.
    std::memmove(&bytemem[size_t(push)], &bytemem[size_t(push) + 1],
                 size_t(byteptr - push - 2));
    byteptr -= 2;
  }
  Store(kPop);
  int32_t pushes = vfpushnum[size_t(L)];
  int32_t pushAt = vfpushloc[size_t(L)] - 1;
  --L;
  // For the outer level the whole group is now its last item, which allows that level to merge
  // with it in turn.
  vflast[size_t(L)] = kVfGroup;
  vflastloc[size_t(L)] = pushAt;
  vflastend[size_t(L)] = byteptr;
  vfptr = L;
  // Counted pushes are still open. The position is again that of the outer push, so the group is
  // reopened here: push push A pop B pop is stored as push A pop push B pop.
  if (pushes > 0) {
    Store(kPush);
    ++L;
    vfmove[size_t(L)] = vfmove[size_t(L) - 1];
    vfpushloc[size_t(L)] = vflastend[size_t(L)] = byteptr;
    vflast[size_t(L)] = kVfOther;
    vfpushnum[size_t(L)] = pushes - 1;
    vfptr = L;
  }
}

void CopyRun::VfCommand() {
  int32_t L = vfptr;
  auto flagged = [&](int reg, int op) {
    // A register never assigned in the packet is zero, so repeating it moves nothing and is left
    // out.
    if (vfmove[size_t(L)][size_t(reg)]) Store(uint8_t(op));
  };
  auto assign = [&](int reg, int op) {
    StoreBytes(EncodeSigned(op, curparm));
    vfmove[size_t(L)][size_t(reg)] = true;
  };
  switch (curclass) {
    case kPushCl: VfPush(); break;
    case kPopCl: VfPop(); break;
    case kRightCl: StoreBytes(EncodeSigned(kRight1, curparm)); break;
    case kDownCl: StoreBytes(EncodeSigned(kDown1, curparm)); break;
    case kWCl: assign(0, kW1); break;
    case kXCl: assign(1, kX1); break;
    case kYCl: assign(2, kY1); break;
    case kZCl: assign(3, kZ1); break;
    case kW0Cl: flagged(0, kW0); break;
    case kX0Cl: flagged(1, kX0); break;
    case kY0Cl: flagged(2, kY0); break;
    case kZ0Cl: flagged(3, kZ0); break;
    // A font change is only remembered; StoreSignificant writes it when a character really needs
    // it, so unused changes vanish.
    case kFntCl: {
      int32_t i = 0;
      while (i < vfnf && vfefnts[size_t(i)] != curparm) ++i;
      if (i == vfnf) badfont();
      vfcurfnt = vfifnts[size_t(i)];
      break;
    }
    case kCharCl:
    case kRuleCl:
    case kXxxCl: VfSignificant(); break;
    default: badfont();
  }
}

// A char, rule or special of a packet. A command that does not move and
// opens a group, or a set that needs a font selection there, goes before
// the group's push.
void CopyRun::VfSignificant() {
  int32_t L = vfptr;
  bool needsFont = curclass == kCharCl && vfcurfnt != vfoutfnt;
  bool takeBack = L > 0 && byteptr == vfpushloc[size_t(L)] &&
                  ((curclass == kCharCl && (!curupd || needsFont)) ||
                   (curclass == kRuleCl && !curupd) || curclass == kXxxCl);
  if (!takeBack) {
    StoreSignificant();
    return;
  }
  // The push byte is removed and stored again after the command. At this place both levels have
  // the same position, so push put A becomes put A push.
  --byteptr;
  vfptr = L - 1;
  bool setChar = curclass == kCharCl && curupd;
  // With the font command outside, the set is the first command of its group, and VfPop can still
  // turn a group holding nothing else into a put.
  if (setChar) {
    // Only the font selection goes before the push.
    StoreBytes(EncodeUnsigned(kFnt1, uint32_t(vfcurfnt)));
    vfoutfnt = vfcurfnt;
    vflast[size_t(vfptr)] = kVfOther;
    vflastend[size_t(vfptr)] = byteptr;
  } else {
    StoreSignificant();
  }
  Store(kPush);
  vfptr = L;
  vfpushloc[size_t(L)] = vflastend[size_t(L)] = byteptr;
  vflast[size_t(L)] = kVfOther;
  if (setChar) StoreSignificant();
}

// Stores the current char, rule or special at the current level.
void CopyRun::StoreSignificant() {
  int32_t L = vfptr;
  if (curclass == kRuleCl) {
    vflastloc[size_t(L)] = byteptr;
    Store(uint8_t(curupd ? kSetRule : kPutRule));
    Encoded e;
    e.Put(uint32_t(curvdimen), 4);
    e.Put(uint32_t(curhdimen), 4);
    StoreBytes(e);
    // A rule that does not move counts as other, since there is nothing for VfPop to simplify.
    vflast[size_t(L)] = curupd ? kVfRule : kVfOther;
  } else if (curclass == kXxxCl) {
    if (curparm > kMaxBytes - byteptr) overflow("maxbytes", kMaxBytes);
    StoreBytes(EncodeUnsigned(kXxx1, uint32_t(curparm)));
    for (uint8_t b : curtext) Store(b);
    vflast[size_t(L)] = kVfOther;
  } else {
    if (vfcurfnt != vfoutfnt) {
      StoreBytes(EncodeUnsigned(kFnt1, uint32_t(vfcurfnt)));
      vfoutfnt = vfcurfnt;
      vflast[size_t(L)] = kVfOther;
    }
    // Taken after any font command, so that vflastloc points at the character itself. A set
    // preceded by a font command inside its group therefore does not pass as the group's only
    // command.
    vflastloc[size_t(L)] = byteptr;
    StoreBytes(EncodeChar(curupd, curext, curres));
    vflast[size_t(L)] = curupd ? kVfSet : kVfPut;
    vflastwp = curwp;
  }
  vflastend[size_t(L)] = byteptr;
}

// ------------------------------------------------ expanding characters

namespace {

// A stored packet is built by the run itself: a command that cannot be
// read there is the run's own fault.
[[noreturn]] void Impossible(CopyRun& run) {
  run.Error("This can't happen (maxpackets).");
  run.Abort();
}

// The commands of a stored packet typeset at the current position: its
// characters (virtual ones expanded in turn), rules, specials and moves.
struct PacketExpander : DVIDecoder::Visitor {
  CopyRun& run;
  const ByteReader::Cursor& in;
  std::span<const uint8_t> body;
  bool& b;
  int32_t type;
  PacketExpander(CopyRun& r, const ByteReader::Cursor& c, std::span<const uint8_t> bytes, bool& pending,
                 int32_t t)
      : run(r), in(c), body(bytes), b(pending), type(t) {}

  void Char(uint32_t code, bool move) {
    run.SetCode(code, move);
    // The last character may take over the virtual character's width, and a pop right behind a
    // character makes its move pointless; both are seen by looking ahead in the body.
    run.PacketChar(b, in.AtEnd(), type, !in.AtEnd() && body[in.pos()] == kPop);
  }
  void Rule(int32_t height, int32_t width, bool move) {
    run.curvdimen = height;
    run.curhdimen = width;
    run.curupd = move;
    run.dorule();
  }
  void Movement(uint8_t cl) {
    run.curclass = cl;
    run.DoMovement();
  }
  void Push() { Movement(kPushCl); }
  void Pop() { Movement(kPopCl); }
  void Move(const DVIDecoder::Motion& m) {
    run.curparm = m.amount;
    Movement(MotionClass(m));
  }
  // Stored packets hold internal font numbers, not those of the VF file, so no translation is
  // needed.
  void Font(int32_t number) { run.curfnt = number; }
  void Special(std::span<const uint8_t> text) { run.DoSpecial(text); }
  void Nop() { Impossible(run); }
  void Define(const DVIDecoder::FontDef& /*d*/) { Impossible(run); }
  void Eop() { Impossible(run); }
  [[noreturn]] void Other(uint8_t /*op*/, size_t /*at*/) { Impossible(run); }
};

// The one char or rule of a stored command into curclass and its
// parameters.
struct StoredCommand : DVIDecoder::Visitor {
  CopyRun& run;
  explicit StoredCommand(CopyRun& r) : run(r) {}
  void Char(uint32_t code, bool move) {
    run.curclass = kCharCl;
    run.SetCode(code, move);
  }
  void Rule(int32_t height, int32_t width, bool move) {
    run.curclass = kRuleCl;
    run.curvdimen = height;
    run.curhdimen = width;
    run.curupd = move;
  }
  [[noreturn]] void Other(uint8_t /*op*/, size_t /*at*/) { Impossible(run); }
};

}  // namespace

// The range must hold exactly one char or rule command. The result goes into curclass, the code or
// dimensions, and curupd.
void CopyRun::RereadStored(int32_t loc, int32_t limit) {
  ByteReader::Cursor in(std::span<const uint8_t>(bytemem).subspan(size_t(loc), size_t(limit - loc)));
  StoredCommand command(*this);
  try {
    DVIDecoder::Step(in, command);
  } catch (const ByteReader::Truncated&) {
    Impossible(*this);
  }
}

// A character of a packet (or a packet's own character) in curfnt.
void CopyRun::PacketChar(bool& b, bool last, int32_t type, bool popNext) {
  int32_t f = curfnt;
  curwp = CharWidth(f);
  // Every character was checked against its font when the packet was built, so a missing one
  // cannot come from the input.
  if (curwp == kInvalidWidth) Impossible(*this);
  if (fnttype[size_t(f)] == kLoadedFont) dofont();
  // The last character of a type 0 packet is set instead of put and so makes the virtual
  // character's move; clearing b stops dovfpacket from adding the width again.
  if (last && type == 0 && b) {
    curupd = true;
    b = false;
  }
  if (fnttype[size_t(f)] != kVirtualFont) {
    TypesetRealChar();
    return;
  }
  // The pop that follows restores the position, so the virtual character need not move by its
  // width.
  if (popNext) curupd = false;
  // recurused is the deepest level reached so far, so the limit is tested only when a new depth is
  // entered.
  if (nrecur == recurused) {
    if (recurused == kMaxRecursion) {
      TermIO::WriteString(" !Infinite VF recursion?");
      TermIO::WriteLn();
      for (int32_t i = kMaxRecursion; i >= 0; --i) {
        TermIO::WriteString("level=" + std::to_string(i) + " font=" +
                            printfont(recurfnt[size_t(i)]) + " char=" +
                            Code(recurres[size_t(i)], recurext[size_t(i)]));
        TermIO::WriteLn();
      }
      overflow("maxrecursion", kMaxRecursion);
    }
    ++recurused;
  }
  ++nrecur;
  dovfpacket();
  --nrecur;
}

void CopyRun::dovfpacket() {
  // Expanding the packet overwrites the current font, flag and width, so those needed at the end
  // are kept in locals.
  int32_t vf = curfnt;
  bool b = curupd;
  int32_t wp = curwp;
  recurfnt[size_t(nrecur)] = curfnt;
  recurext[size_t(nrecur)] = curext;
  recurres[size_t(nrecur)] = curres;

  int32_t slot = fntchars[size_t(vf)] + curres;
  int32_t found = kInvalidPacket, lastSeen = kInvalidPacket;
  for (int32_t p = charpackets[size_t(slot)]; p != kInvalidPacket;) {
    PacketHeader hd = Header(p);
    if (hd.ext == curext) {
      found = p;
      break;
    }
    // New packets are linked in front, so the last one seen is the first the VF file gave for this
    // character; it stands in for an unknown extension.
    lastSeen = p;
    p = hd.link;
  }
  auto note = [&](int32_t& counter, const std::string& text) {
    if (counter >= kMaxMessages) return;
    Warning(text);
    if (++counter == kMaxMessages) {
      TermIO::WriteString("---further warnings suppressed.");
      TermIO::WriteLn();
    }
  };
  if (found == kInvalidPacket) {
    if (lastSeen == kInvalidPacket) {
      note(pcktmmsg, "---missing character packet for character " + std::to_string(curres) +
                         " font " + std::to_string(vf));
    } else {
      int32_t x = Header(lastSeen).ext;
      note(pcktsmsg, "---substituted character packet with extension " + std::to_string(x) +
                         " instead of " + std::to_string(curext) + " for character " +
                         std::to_string(curres) + " font " + std::to_string(vf));
      // The extension changes with the packet, because an empty packet typesets the current code
      // and extension in the default font.
      curext = x;
      found = lastSeen;
    }
  }
  if (found != kInvalidPacket) {
    curfnt = fntfont[size_t(vf)];
    if (found == kEmptyPacket) {
      PacketChar(b, true, 0, false);
      b = false;
    } else {
      PacketHeader hd = Header(found);
      // Characters in the body may cause other VF files to be read, which adds packets behind the
      // stored ones and leaves these bytes as they are.
      auto body = std::span<const uint8_t>(bytemem).subspan(
          size_t(hd.body), size_t(pcktstart[size_t(found) + 1] - hd.body));
      ByteReader::Cursor in(body);
      PacketExpander expander(*this, in, body, b, hd.type);
      try {
        DVIDecoder::DecodePacket(in, expander);
      } catch (const ByteReader::Truncated&) {
        Impossible(*this);
      }
    }
  }
  // No character took over the move, or there was no packet, so the virtual character's width is
  // added here.
  if (b) {
    curhdimen = widths[size_t(wp)];
    dowidth();
  }
  // Brings back the virtual font, since the packet's font commands and default font changed
  // curfnt.
  curfnt = recurfnt[size_t(nrecur)];
}

}  // namespace DVIcopy
