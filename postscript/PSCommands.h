// PSCommands: the compact PostScript inside a page. Tokens are separated
// by single blanks only where needed and lines stay within 72 columns;
// characters are collected into escaped strings; moves, characters and
// rules use the shortest command the interpreter's known position allows.
#pragma once
#include <cstdint>

#include "postscript/DVIPS.h"

namespace PSCommands {

inline constexpr int kLineLength = 72;

// A command or number token.
void cmdout(DVIPS::State& s, const char* cmd);
void numout(DVIPS::State& s, int32_t n);
void doubleout(DVIPS::State& s, double x);
void floatout(DVIPS::State& s, double x);
// A command on a line of its own.
void nlcmdout(DVIPS::State& s, const char* cmd);
// A line end when the current line is not empty.
void newline(DVIPS::State& s);
// Raw text of a special or a downloaded font, a byte at a time.
void specialout(DVIPS::State& s, char ch);
// Bytes as uppercase hexadecimal digit pairs, folded at 72 columns.
void mhexout(DVIPS::State& s, const unsigned char* p, int64_t count);
// Adds a character to the pending string; writes the pending string.
void scout(DVIPS::State& s, unsigned char ch);
void stringend(DVIPS::State& s);
// Ends and shows a pending string (the command p).
void flushstring(DVIPS::State& s);

// Brings the interpreter's position to (hh, vv).
void hvpos(DVIPS::State& s);
// Shows character `code` of the current font at (hh, vv).
void drawchar(DVIPS::State& s, const DVIPS::chardesc& c, int code);
// A rule of w by h pixels with its lower-left corner at (hh, vv).
void drawrule(DVIPS::State& s, int32_t w, int32_t h);
// Selects PostScript font number n.
void fontout(DVIPS::State& s, int n);

}  // namespace PSCommands
