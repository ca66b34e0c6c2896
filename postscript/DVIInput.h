// DVIInput: the converter's DVI input. The file is read through a window
// that holds the page being read (and what lies between pages), moved on
// as the reading goes on, so that memory does not grow with the document;
// its commands are decoded by the shared decoder (pages, virtual
// characters' packets) or read here byte by byte (the preamble, what
// stands between pages). Also the font definitions and the fixed-point
// width scaling. Every read is checked: a file or packet that ends early
// is a fatal error of the run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "postscript/DVIPS.h"
#include "support/DVIDecoder.h"
#include "support/DVIFormat.h"

namespace DVIInput {

// DVI command bytes.
using DVIFormat::kBop;
using DVIFormat::kEop;
using DVIFormat::kFntDef1;
using DVIFormat::kFntDef4;
using DVIFormat::kNop;
using DVIFormat::kPost;
using DVIFormat::kPre;
using DVIFormat::kXxx1;
using DVIFormat::kXxx4;

// The run's error for a DVI file that ends early.
[[noreturn]] void endoffile(DVIPS::State& s);
// Starts reading the run's DVI file (again) from its beginning, with an
// empty window.
void startfile(DVIPS::State& s);
// Makes the window hold at least `need` bytes from the reading position,
// reading more of the file; false when the file ends before.
bool fill(DVIPS::State& s, size_t need);
// Makes the window hold the page (or packet-free stretch of commands)
// from the reading position up to its eop, as far as the file goes.
void holdpage(DVIPS::State& s);

// The next byte of the file.
inline int32_t dvibyte(DVIPS::State& s) {
  if (s.dvipos < s.dvidata.size() || fill(s, 1)) [[likely]]
    return s.dvidata[s.dvipos++];
  endoffile(s);
}
// The reading position in the file, and a move to another.
long tell(DVIPS::State& s);
void seek(DVIPS::State& s, long pos);

// Decodes a page from the reading position up to its eop, or a virtual
// character's packet, through the visitor `v`; a command cut short is a
// fatal error of the run. The reading position ends after what was read.
void truncated(DVIPS::State& s, const char* what, const std::exception& e);
template <class V>
void decodepage(DVIPS::State& s, V& v) {
  holdpage(s);
  ByteReader::Cursor in(s.dvidata, s.dvipos, static_cast<size_t>(s.dvibase));
  try {
    DVIDecoder::DecodePage(in, v);
  } catch (const ByteReader::Truncated& e) {
    truncated(s, "! Bad DVI file: ", e);
  }
  s.dvipos = in.pos();
}
template <class V>
void decodepacket(DVIPS::State& s, std::span<const unsigned char> packet, V& v) {
  ByteReader::Cursor in(packet);
  try {
    DVIDecoder::DecodePacket(in, v);
  } catch (const ByteReader::Truncated& e) {
    truncated(s, "! unexpected end of virtual packet: ", e);
  }
}
// The bytes of a virtual character's packet.
inline std::span<const unsigned char> packetof(const DVIPS::chardesc& c) {
  return {c.packet + 2, size_t((c.packet[0] << 8) | c.packet[1])};
}
// The character a packet sets when it holds nothing but one set_char or
// set1 command; -1 otherwise.
inline int onecharpacket(const DVIPS::chardesc& c) {
  const unsigned char* p = c.packet + 2;
  int len = (c.packet[0] << 8) | c.packet[1];
  if (len == 1 && p[0] < DVIFormat::kSet1) return p[0];
  if (len == 2 && p[0] == DVIFormat::kSet1) return p[1];
  return -1;
}
// Where a special's text starts in the file; -1 for a packet's.
long specialpos(const DVIPS::State& s, std::span<const uint8_t> text);
// Reads a bop's counts and back pointer after its command byte.
DVIDecoder::Bop readbop(DVIPS::State& s);

// Reads and checks the preamble, sets the conversion factors and prints
// the banner with the comment.
void readpreamble(DVIPS::State& s);
// A font definition: a new font, or one met again.
void fontdef(DVIPS::State& s, const DVIDecoder::FontDef& d);
DVIPS::fontdesc* newfontdesc(DVIPS::State& s, uint32_t checksum, int32_t scaledsize,
                             int32_t designsize, char* name, char* area);
// The font of that name and area at that size (within the size
// tolerance) that was added last; null when there is none.
DVIPS::fontdesc* matchfont(DVIPS::State& s, const char* name, const char* area,
                           int32_t scaledsize, const char* sizestring);
// Adds a font made by newfontdesc to the run's fonts.
void addfont(DVIPS::State& s, DVIPS::fontdesc* fp);
// Gives a font of the run another name (a pool string or one that lives
// as long as the run).
void renamefont(DVIPS::State& s, DVIPS::fontdesc* fp, char* name);
// The next command that is not a no-op, special or font definition.
int32_t skipnop(DVIPS::State& s);

}  // namespace DVIInput
