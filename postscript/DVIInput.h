// DVIInput: the converter's DVI byte readers (from the file, or from a
// virtual character's packet in memory), the preamble, font definitions
// and the fixed-point width scaling. Every read is checked: a file or
// packet that ends early is a fatal error of the run.
#pragma once
#include <cstdint>

#include "postscript/DVIPS.h"

namespace DVIInput {

// Next byte; inside a packet its end reads as end-of-page (140).
int32_t dvibyte(DVIPS::State& s);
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
