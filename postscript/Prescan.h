// Prescan: reads the selected pages once before anything is written to
// learn which fonts and characters they use and what these cost in the
// printer's memory, and cuts the document into sections that fit; then
// writes each section: its fonts, its setup and its pages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "postscript/DVIPS.h"

namespace Prescan {

// Builds `sections`.
void prescanpages(DVIPS::State& s);
// Marks the characters the selected pages use, so that only those glyphs
// are kept when PK files are read.
void pprescanpages(DVIPS::State& s);
// The names of the targets (html anchors with a name) on every page of
// the document, selected or not; the reading position is kept.
std::vector<std::string> documenttargets(DVIPS::State& s);
// Writes one section `copies` times.
void dosection(DVIPS::State& s, DVIPS::section& sec, int32_t copies);

// Makes a font ready and charges it to the section being built; false
// when the page no longer fits.
bool preselectfont(DVIPS::State& s, DVIPS::fontdesc* f);
// Charges a character of the current font to the page; false when the
// page no longer fits.
bool prescanchar(DVIPS::State& s, DVIPS::chardesc& c);

// Adds the ranges of a page list ("1-3,7 10:"); 0, or -1 for a syntax error.
int ParsePages(DVIPS::State& s, const char* text);
bool InPageList(const DVIPS::State& s, int32_t n);
void InstallPL(DVIPS::State& s, int32_t low, int32_t high);

}  // namespace Prescan
