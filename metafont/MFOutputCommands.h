// The statements that work on pictures (addto, cull, display,
// openwindow), ship characters out (shipout), fill the font metric tables
// (charlist, ligtable, extensible, headerbyte, fontdimen) and send special
// items to the GF file (special, numspecial). The edge algorithms, the
// tables and the writers belong to other modules; these read the
// operands.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFOutputCommands {

// The picture of the variable named by token list t (null, after an
// error, when it has none) in curedges; t is freed.
MFGlobals::halfword findedgesvar(MFGlobals::halfword t);
// addto: a picture, a contour or a doubled path (with pen and weight)
// added to a picture variable.
void doaddto();
// One withpen or withweight option (the modifier in curmod): true when
// the current expression holds a pen, or a weight of -3..-1 or 1..3.
bool scanwith();
// cull: the weights of a picture variable kept or dropped by range.
void docull();
// The shipout statement.
void doshipout();
// display (a picture variable in an open window).
void dodisplay();
// openwindow k from (r0,c0) to (r1,c1) at (x,y).
void doopenwindow();
// When the current token is the command c: the expression after it, and
// whether it was a known pair (its parts then go to curx and cury).
bool getpair(int32_t c);
// Reads an expression that gives a character code: a known number that
// rounds to 0..255 or a string of length 1; anything else is an error and
// gives 0.
int32_t getcode();
// The font metric commands, by the modifier in curmod.
void dotfmcommand();
// special (string) and numspecial (numeric), by curmod.
void dospecial();

}  // namespace MFOutputCommands
