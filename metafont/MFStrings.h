// The string pool of the engine: strings 0..255 are the characters in
// their printable forms, 256 and up come from the pool file (or a base
// file), and the run makes more. Each string has a reference count;
// maxstrref (127) marks a permanent one.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFStrings {

using MFGlobals::poolpointer;
using MFGlobals::strnumber;

inline int32_t length(strnumber s) {
  return MFGlobals::g->strstart[s + 1] - MFGlobals::g->strstart[s];
}
// The characters being gathered for the next string.
inline int32_t curlength() {
  return MFGlobals::g->poolptr - MFGlobals::g->strstart[MFGlobals::g->strptr];
}
inline void appendchar(uint8_t c) { MFGlobals::g->strpool[MFGlobals::g->poolptr++] = c; }

// Makes sure `l` more characters fit in the pool; the run overflows when
// they do not.
void strroom(int32_t l);
strnumber makestring();
void flushstring(strnumber s);
// Whether string s equals the buffer's characters from position k.
bool streqbuf(strnumber s, int32_t k);
// Lexicographic comparison: negative, zero or positive.
int32_t strvsstr(strnumber s, strnumber t);
// Makes the character strings and reads the pool file; false (with a
// message) when the pool file is missing or damaged.
bool getstringsstarted();

}  // namespace MFStrings
