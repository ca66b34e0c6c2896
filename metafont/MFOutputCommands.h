// The statements that ship characters out (shipout), fill the font
// metric tables (charlist, ligtable, extensible, headerbyte, fontdimen)
// and send special items to the GF file (special, numspecial). The tables and the writers are MFTFM's and
// MFGF's; these read the operands.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFOutputCommands {

// The picture of the variable named by token list t (null, after an
// error, when it has none) in curedges; t is freed.
MFGlobals::halfword findedgesvar(MFGlobals::halfword t);
// The shipout statement.
void doshipout();
// display (a picture variable in an open window).
void dodisplay();
// Reads an expression that gives a character code: a known number that
// rounds to 0..255 or a string of length 1; anything else is an error and
// gives 0.
int32_t getcode();
// The font metric commands, by the modifier in curmod.
void dotfmcommand();
// special (string) and numspecial (numeric), by curmod.
void dospecial();

}  // namespace MFOutputCommands
