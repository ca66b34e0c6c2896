// File names of the engine: a name is split into an area (folder path), a
// name and an extension, each a pool string; names are packed into the
// byte string the file layer opens; the job name and the log file; the
// prompt for another name; and the start of reading a source file.
#pragma once
#include <cstdint>

#include "metafont/MFGlobals.h"

namespace MFNames {

using MFGlobals::strnumber;

void beginname();
bool morename(uint8_t c);
void endname();
void packfilename(strnumber n, strnumber a, strnumber e);
// The first n characters of the default base name, buffer[a .. b] and
// the base extension.
void packbufferedname(int32_t n, int32_t a, int32_t b);
strnumber makenamestring();
void packjobname(strnumber s);
void scanfilename();
void promptfilename(strnumber s, strnumber e);
void openlogfile();
void startinput();

}  // namespace MFNames
