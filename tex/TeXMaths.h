// Mathematics: the lists of noads that math mode builds, the end of
// formulas and displays, and the conversion of a finished math list into
// boxes and glue by the parameters of the math fonts.
#pragma once
#include <cstdint>

#include "tex/TeXGlobals.h"

namespace TeXMaths {

using TeXGlobals::halfword;
using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::quarterword;
using TeXGlobals::scaled;
using TeXGlobals::smallnumber;

// Styles; the cramped form of a style is the style plus one.
constexpr int16_t displaystyle = 0, textstyle = 2, scriptstyle = 4, scriptscriptstyle = 6,
                  cramped = 1;
// Sizes, added to a family number to find its font.
constexpr int16_t textsize = 0, scriptsize = 16, scriptscriptsize = 32;
// The parameters a symbol font (family 2) and an extension font (family 3) need.
constexpr integer totalmathsyparams = 22, totalmathexparams = 13;
// The fraction commands' codes.
constexpr halfword abovecode = 0, overcode = 1, atopcode = 2, delimitedcode = 3;
// Math codes: a variable family, and a character that acts as active.
constexpr integer varcode = 070000, activemathchar = 0100000;

void Init();

// ---- nodes of math lists ----
pointer newnoad();
pointer newstyle(smallnumber s);
pointer newchoice();

// ---- boxes from noad fields ----
// Font and char_info of the math character in field a (curf, curc, curi).
void fetch(pointer a);
// A box holding character c of font f, as wide as its width plus italic correction.
pointer charbox(integer f, quarterword c);
// Field p converted to a box in style s.
pointer cleanbox(pointer p, smallnumber s);
// A delimiter of at least size v from delimiter field d at size s.
pointer vardelimiter(pointer d, smallnumber s, scaled v);
// Converts curmlist in curstyle to a horizontal list at link(temphead),
// with penalties when mlistpenalties is set. Used by the module itself;
// the tests call it directly on lists of noads.
void mlisttohlist();

// ---- math lists built by main control ----
void pushmath(int16_t c);
void scanmath(pointer p);
void setmathchar(integer c);
void mathlimitswitch();
void mathradical();
void mathac();
void appendchoices();
void buildchoices();
void subsup();
void mathfraction();
void mathleftright();
pointer finmlist(pointer p);
void flushmath();
void aftermath();
void resumeafterdisplay();

}  // namespace TeXMaths
