// Tpic: the graphics specials of tpic. A path is built point by point
// ("pa") and drawn solid, dashed, dotted or as a spline; arcs and ellipses
// are drawn directly; a shade makes the next closed shape filled. All
// drawing is at the current page position, in pixels of the page.
#pragma once
#include <string>

#include "postscript/DVIPS.h"

namespace Tpic {

// Each takes the special's text after its keyword.
void setPenSize(DVIPS::State& s, const std::string& text);           // pn
void addPath(DVIPS::State& s, const std::string& text);              // pa
void flushPath(DVIPS::State& s, bool invis);                         // fp, ip
void flushDashed(DVIPS::State& s, const std::string& text, bool dotted);  // da, dt
void flushSpline(DVIPS::State& s, const std::string& text);          // sp
void arc(DVIPS::State& s, const std::string& text, bool invis);      // ar, ia
void shadeLast(DVIPS::State& s, const std::string& text);            // sh
void whitenLast(DVIPS::State& s);                                    // wh
void blackenLast(DVIPS::State& s);                                   // bk
void SetShade(DVIPS::State& s, const std::string& text);             // tx

}  // namespace Tpic
