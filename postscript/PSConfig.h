// PSConfig: the converter's printer configuration (config.ps and the
// printer's own config.NAME: one letter per line and its value), the
// PostScript header files the output needs and their copying into it,
// and the choice of resident PostScript fonts.
#pragma once
#include <string>

#include "postscript/DVIPS.h"

namespace PSConfig {

// Reads a configuration file along the configuration path. With a printer
// named by option its "config." file is read instead and must exist; a
// missing default file is no error.
void getdefaults(DVIPS::State& s, const char* name);

// Adds a header file to send; false when it is listed already.
bool add_header(DVIPS::State& s, const std::string& name);
// Copies every listed header into the output.
void send_headers(DVIPS::State& s);
// Copies a PostScript file found along the header path into the output,
// framed by its DSC comments.
void copyfile(DVIPS::State& s, const std::string& name);

// True when the font is served by a PostScript font the printer has.
bool residentfont(DVIPS::State& s, DVIPS::fontdesc* f);

}  // namespace PSConfig
