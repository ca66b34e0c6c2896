// The GF writer: the characters that a program ships out become run-length
// coded rows of a GF file, with the specials sent before them, and the
// postamble that closes the file at the end of the run.
//
// Bytes go into the run's `gfbuf`, which is written to the file one half
// at a time, so the writer never seeks.
#pragma once
#include <cstdint>
#include <cstdio>

#include "metafont/MFGlobals.h"
#include "support/GFFormat.h"

namespace MFGF {

using MFGlobals::halfword;
using MFGlobals::strnumber;

// Opcodes of the GF format that the engine writes, under the names its
// code uses.
constexpr uint8_t paint1 = GFFormat::kPaint1;
constexpr uint8_t boc = GFFormat::kBoc;
constexpr uint8_t boc1 = GFFormat::kBoc1;
constexpr uint8_t eoc = GFFormat::kEoc;
constexpr uint8_t skip0 = GFFormat::kSkip0;
constexpr uint8_t skip1 = GFFormat::kSkip1;
constexpr uint8_t newrow0 = GFFormat::kNewRow0;
constexpr int32_t maxnewrow = GFFormat::kMaxNewRow;
constexpr uint8_t xxx1 = GFFormat::kXxx1;
constexpr uint8_t xxx3 = GFFormat::kXxx3;
constexpr uint8_t yyy = GFFormat::kYyy;
constexpr uint8_t charloc = GFFormat::kCharLoc;
constexpr uint8_t charloc0 = GFFormat::kCharLoc0;
constexpr uint8_t pre = GFFormat::kPre;
constexpr uint8_t post = GFFormat::kPost;
constexpr uint8_t postpost = GFFormat::kPostPost;
constexpr uint8_t gfidbyte = GFFormat::kGFId;
constexpr uint8_t signature = GFFormat::kSignature;

// The buffer's starting state (after gfbufsize is known).
// A result file that could not be written whole (its close said why):
// the run fails.
void outputfailed();
void initgfbuffer();

void gfswap();
inline void gfout(int32_t x) {
  MFGlobals::g->gfbuf[MFGlobals::g->gfptr++] = uint8_t(x);
  if (MFGlobals::g->gfptr == MFGlobals::g->gflimit) gfswap();
}
void gftwo(int32_t x);
void gfthree(int32_t x);
void gffour(int32_t x);
// A special made of the strings s and t (0 = none).
void gfstring(strnumber s, strnumber t);
void gfboc(int32_t minm, int32_t maxm, int32_t minn, int32_t maxn);
void gfpaint(int32_t d);

// Opens the GF file and writes its preamble.
void initgf();
// Ships the edge structure `curedges` out as character c (0..255).
void shipout(int32_t c);
// What the shipout statement does with its picture (in curedges):
// the character code comes from charcode (modulo 256), its metrics and
// escapements from the internal quantities; the picture is shipped
// unless proofing is negative.
void shipcharacter();
// The special statements: a string (m = 4) or numeric (m = 16) special
// item goes to the GF file, which is opened when needed.
void sendspecial(int32_t m, int32_t value);
// Writes the postamble and empties the buffer (the end of a run that
// shipped something; the metric tables are final by then).
void finishgf();

// Opens the job's output file `f` with extension `ext` in the current
// folder (the log is opened first when there is no job name yet), asking
// for another name with `prompt` while it does not open; the file's name
// ("?" when the string pool is full).
strnumber openjoboutput(std::FILE*& f, strnumber ext, strnumber prompt);

}  // namespace MFGF
