// The font metric tables of the font being made and the TFM writer: the
// statements fill the tables, and at the end of the run each kind of
// dimension is reduced to the number of distinct values the TFM format
// allows, the header gets its check sum and design size, and the file is
// written. closefilesandterminate ends every run: statistics, the TFM
// file, the GF postamble, the log.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"
#include "support/TFMFormat.h"

namespace MFTFM {

using MFGlobals::fourquarters;
using MFGlobals::halfword;
using MFGlobals::scaled;

// Tags of characters.
constexpr int32_t notag = TFMFormat::kNoTag;
constexpr int32_t ligtag = TFMFormat::kLigTag;
constexpr int32_t listtag = TFMFormat::kListTag;
constexpr int32_t exttag = TFMFormat::kExtTag;
// Skip byte of the last step of a lig/kern program.
constexpr uint8_t stopflag = TFMFormat::kStopFlag;
constexpr int32_t maxfontdimen = 50;
constexpr int32_t maxheaderbytes = 100;
// A change of 1/16 point or more in a reduction is reported.
constexpr scaled tfmwarninglimit = 4096;

// Empties the font metric tables (character dimensions, tags, lig/kern
// program, header bytes, font parameters) at the start of every run, so
// that a run never sees what an earlier run of the same process stored.
void inittfm();
// The value that no label of the lig/kern program can have.
inline int32_t undefinedlabel() { return MFGlobals::g->ligtablesize; }

// The value of internal quantity m, limited to less than 2048 points.
scaled tfmcheck(int32_t m);
// Gives character c the tag t with remainder r (c = 256: the boundary).
void settag(int32_t c, int32_t t, int32_t r);

// The sorted list of distinct values that starts at link(temphead).
halfword sortin(scaled v);
int32_t mincover(scaled d);
scaled thresholdfn(int32_t m);
int32_t skimp(int32_t m);
void tfmwarning(int32_t m);

void fixdesignsize();
int32_t dimenout(scaled x);
// A dimension as a fix-word of the design size, clamped like dimenout but
// without counting the change.
int32_t fixwordof(scaled x);
void fixchecksum();
void tfmqqqq(fourquarters x);

// The steps of the font metric commands that change the tables; the
// commands scan their operands and call these.
// A skip that is too far: reported, and the chain that ends at step n
// becomes stops.
void skiperror(int32_t n);
// "skipto c" after the step nl - 1: that step skips to the label c::.
void skipto(int32_t c);
// The label "c:" (c = 256: the boundary character) at step nl.
void ligkernlabel(int32_t c);
// The local label "c::" at step nl: the pending skips to c are resolved.
void locallabel(int32_t c);
// The step x goes in at nl (the table's size is checked first).
void appendligkern(fourquarters x);
// The index of kern amount k in the kern table, appended when new.
int32_t kernindex(scaled k);
// Header byte j (1 and up) and font dimension j (1 and up).
void storeheaderbyte(int32_t j, int32_t b);
void storeparam(int32_t j, scaled v);

// Reduces the dimension lists and writes the TFM file (fontmaking > 0).
void writetfm();
void closefilesandterminate();

}  // namespace MFTFM
