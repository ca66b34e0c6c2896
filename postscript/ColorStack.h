// ColorStack: the colours of colour specials. The stack of colours
// as the specials name them, the background, and for every page the stack and
// background in force at its start, so that pages written in any order
// and any number of times start with the colours they had in the prescan.
#pragma once
#include <string>

#include "postscript/DVIPS.h"

namespace ColorStack {

// The stack's text may hold this many characters.
inline constexpr size_t kStackSpace = 2997;
// The longest background colour text kept.
inline constexpr size_t kMaxBackground = 120;

// Writes a colour as PostScript commands: "rgb 1 0 0"
// becomes 1 0 0 TeXcolorrgb, a single word is a named colour's command, a
// colour text beginning with a double quote is PostScript as it stands.
void colorcmdout(DVIPS::State& s, const std::string& spec);
// The stack operations; with `output` the resulting colour is written.
void pushcolor(DVIPS::State& s, const std::string& spec, bool output);
void popcolor(DVIPS::State& s, bool output);
void resetcolorstack(DVIPS::State& s, const std::string& spec, bool output);
void background(DVIPS::State& s, const std::string& spec);
// At the start of every page: in the prescan (`output` false) the page's
// starting colours are recorded the first time it is read; on output
// they are restored, the background painted and the colour written.
void bopcolor(DVIPS::State& s, bool output);

}  // namespace ColorStack
