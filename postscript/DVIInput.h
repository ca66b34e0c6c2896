// DVIInput: the converter's DVI byte readers (from the file, or from a
// virtual character's packet in memory), the preamble, font definitions
// and the fixed-point width scaling. Every read is checked: a file or
// packet that ends early is a fatal error of the run.
#pragma once
#include <cstdint>
#include <cstdio>

#include "postscript/DVIPS.h"

namespace DVIInput {

// DVI command bytes.
inline constexpr int kSet1 = 128, kSetRule = 132, kPut1 = 133, kPutRule = 137, kNop = 138;
inline constexpr int kBop = 139, kEop = 140, kPush = 141, kPop = 142;
inline constexpr int kRight1 = 143, kW0 = 147, kW1 = 148, kX0 = 152, kX1 = 153;
inline constexpr int kDown1 = 157, kY0 = 161, kY1 = 162, kZ0 = 166, kZ1 = 167;
inline constexpr int kFntNum0 = 171, kFnt1 = 235, kXxx1 = 239, kFntDef1 = 243, kFntDef4 = 246;
inline constexpr int kPre = 247, kPost = 248;

// A signed parameter of n bytes (1 to 4).
int32_t signednumber(DVIPS::State& s, int n);

// The spacing registers of a page and the moves that set or use them.
struct Spacing {
  int32_t w = 0, x = 0, y = 0, z = 0;
};
struct Move {
  bool vertical = false;
  int32_t amount = 0;
};
// Reads the parameter of the move command `c` (right, w, x, down, y, z)
// and updates the registers; false when `c` is not a move.
bool readmove(DVIPS::State& s, int c, Spacing& r, Move& m);

// The run's error for a DVI file that ends early.
void endoffile(DVIPS::State& s);

// The next byte of the file, taken from the stream's buffer in line (the
// file belongs to this run alone, so the stream is not locked a byte).
inline int32_t filebyte(DVIPS::State& s) {
  int c = getc_unlocked(s.dvifile.get());
  if (c == EOF) endoffile(s);
  return c;
}

// Next byte; inside a packet its end reads as end-of-page (140).
inline int32_t dvibyte(DVIPS::State& s) {
  if (s.curpos) return s.curpos < s.curlim ? *s.curpos++ : kEop;
  return filebyte(s);
}
int32_t twobytes(DVIPS::State& s);
int32_t threebytes(DVIPS::State& s);
int32_t signedbyte(DVIPS::State& s);
int32_t signedpair(DVIPS::State& s);
int32_t signedtrio(DVIPS::State& s);
int32_t signedquad(DVIPS::State& s);
void skipover(DVIPS::State& s, int32_t n);

// a * b / 2^20, truncated toward zero, in 32-bit arithmetic.
int32_t scalewidth(int32_t a, int32_t b);

// Reads and checks the preamble, sets the conversion factors and prints
// the banner with the comment.
void readpreamble(DVIPS::State& s);
// The rest of a font definition whose number takes k bytes.
void fontdef(DVIPS::State& s, int32_t k);
DVIPS::fontdesc* newfontdesc(DVIPS::State& s, uint32_t checksum, int32_t scaledsize,
                             int32_t designsize, char* name, char* area);
DVIPS::fontdesc* matchfont(DVIPS::State& s, const char* name, const char* area,
                           int32_t scaledsize, const char* sizestring);
// The next command that is not a no-op, special or font definition.
int32_t skipnop(DVIPS::State& s);

}  // namespace DVIInput
