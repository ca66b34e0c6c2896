// PSConfig: the converter's printer configuration (config.ps and the
// printer's own config.NAME: one letter per line and its value), the
// PostScript header files the output needs and their copying into it,
// and the choice of resident PostScript fonts.
#pragma once
#include <string>
#include <vector>

#include "postscript/DVIPS.h"

namespace PSConfig {

// Reads a configuration file along the configuration path. With a printer
// named by option its "config." file is read instead and must exist; a
// missing default file is no error.
void getdefaults(DVIPS::State& s, const char* name);

// Reads a font map along the configuration path (null: `psmapfile`); a
// missing map is no error.
void getpsinfo(DVIPS::State& s, const char* name);
// Reverses every hash chain of the map (the run reads the main map
// between two reversals, so that earlier entries are found first).
void revpslists(DVIPS::State& s);
// No resident font is defined in the next section yet.
void cleanres(DVIPS::State& s);
// The first entry whose PostScript name is `name`, or null.
DVIPS::resfont* findPSname(DVIPS::State& s, const char* name);
// The hash chain of a TeX font name.
int reshash(const char* name);

// Adds a header file to send (with the font in `infont`), charging its
// memory once headers are ready; false when it is listed already. With
// `front` it goes before all others.
bool add_header(DVIPS::State& s, const std::string& name, bool front = false, bool checked = false);
// Charges a header's printer memory: its "%%VMusage:" comment, else its size.
void checkhmem(DVIPS::State& s, const std::string& name);
// Copies every listed header into the output.
void send_headers(DVIPS::State& s);
// Adds a name to a list unless present; false when it was there.
bool add_name(const std::string& name, std::vector<std::string>& list);

// Makes the font resident when the map names it: the number of characters
// of its TFM file, 0 when it is not resident.
int residentfont(DVIPS::State& s, DVIPS::fontdesc* f);

// Whether a file name read from a configuration, map or header line may
// be used: from a file of the document's folder only names inside that
// folder or the application's are, never ".." nor another absolute path.
bool allowedname(const DVIPS::State& s, const std::string& name);

}  // namespace PSConfig
