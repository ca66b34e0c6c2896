// IncludeFile: copies whole files into the converter's output: the prolog
// headers, PostScript fonts (PFA text, PFB segments, or clear text with a
// binary encrypted part, or Mac resource fonts of 'POST' resources), and
// encapsulated PostScript figures (plain or
// with the binary header of DOS EPS files), framed by DSC comments, with
// line ends made line feeds, optional removal of comments and binary
// sections kept byte for byte.
#pragma once
#include <string>

#include "postscript/DVIPS.h"

namespace IncludeFile {

// Copies the named file (found along the header path; a figure along the
// figure path first) into the output; a `checked` name (one the document
// gave) through the checked resolution.
void copyfile(DVIPS::State& s, const std::string& name, bool checked = false);
// Copies a figure file; `command` when the special named it with a
// backquote (it is then looked up as a header is).
void figcopyfile(DVIPS::State& s, const std::string& name, bool command);

// Copies a file already found and opened, as copyfile does.
void copyopened(DVIPS::State& s, DVIPS::File f, const std::string& name);
// The same for a figure file.
void figcopyopened(DVIPS::State& s, DVIPS::File f, const std::string& name);
// Writes the Type 1 font held in the 'POST' resources of the file
// `realnameoffile` into the output; false when none of it could be read.
bool DownloadLWFN(DVIPS::State& s);
// The same font as the text of a PFA file (for the font subsetter).
std::string LWFNtoPFA(DVIPS::State& s);
// Whether `realnameoffile` is a Mac resource font: of Finder type 'LWFN',
// or a bare resource fork holding 'POST' resources.
bool TypeIsLWFN(DVIPS::State& s);

}  // namespace IncludeFile
