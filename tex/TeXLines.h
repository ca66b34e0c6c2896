// Breaking paragraphs into lines, hyphenating words, and building the
// hyphenation tables from \patterns and \hyphenation.
#pragma once
#include <cstdint>

#include "tex/TeXGlobals.h"

namespace TeXLines {

using TeXGlobals::halfword;
using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::smallnumber;

// Break types and fitness classes.
constexpr smallnumber unhyphenated = 0, hyphenated = 1;
constexpr smallnumber veryloosefit = 0, loosefit = 1, decentfit = 2, tightfit = 3;

void Init();

// Breaks the current horizontal list (the paragraph) into lines and
// appends them to the enclosing vertical list.
void linebreak(integer finalwidowpenalty);

// \hyphenation{...} and \patterns{...}.
void newhyphexceptions();
void newpatterns();
// Packs the patterns into the trie (INITEX).
void inittrie();

}  // namespace TeXLines
