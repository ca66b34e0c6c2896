// Getting the next token: characters of the current line are grouped into
// numeric, string and symbolic tokens by their classes, token lists are
// read node by node, new lines are read from files and the terminal,
// macro parameters are substituted and outer symbols are refused where
// they must not appear.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFScanner {

// Character classes.
constexpr int32_t digitclass = 0;
constexpr int32_t periodclass = 1;
constexpr int32_t spaceclass = 2;
constexpr int32_t percentclass = 3;
constexpr int32_t stringclass = 4;
constexpr int32_t isolatedfirst = 5;  // , ; ( ) stand alone
constexpr int32_t rightparenclass = 8;
constexpr int32_t letterclass = 9;
constexpr int32_t leftbracketclass = 17;
constexpr int32_t rightbracketclass = 18;
constexpr int32_t invalidclass = 20;

// The class of character c.
int32_t charclass(uint8_t c);

void getnext();
// getnext, expanding macros and expandable commands.
void getxnext();
bool checkoutervalidity();
void getsymbol();
void getclearsymbol();
void passtext();

}  // namespace MFScanner
