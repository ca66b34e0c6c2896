// PSOutput: the converter's character sink and the frame of the PostScript
// document it writes: DSC header comments, prolog, setup, page frames and
// trailer, and the choice of the paper the header announces.
#pragma once
#include <cstdint>
#include <string>

#include "postscript/DVIPS.h"

namespace PSOutput {

// One byte to the print pipe, the printing session or the output file.
void PutPS(DVIPS::State& s, char ch);
void PutStringPS(DVIPS::State& s, const char* str);
// `n` bytes at `p` in one write where the output is a file.
void PutBytesPS(DVIPS::State& s, const char* p, size_t n);

// Opens the output file named `oname` unless a flag routes the output.
void open_output(DVIPS::State& s);
void initoutput(DVIPS::State& s);
void psflush(DVIPS::State& s);

void initprinter(DVIPS::State& s, int section);
void setup(DVIPS::State& s);
void pageinit(DVIPS::State& s);
void pageend(DVIPS::State& s);
void cleanprinter(DVIPS::State& s);
void tell_needed_fonts(DVIPS::State& s);
void findpapersize(DVIPS::State& s);
void paperspec(DVIPS::State& s, const std::string& spec, bool header);

// Text of the DVI file or of a file name made fit for a DSC comment line:
// control characters (a line end above all) become "?".
std::string dsctext(const std::string& text);
// The same text as a PostScript string, parentheses included.
std::string psstring(const std::string& text);

// Scaled points to whole big points, as the header's bounding box has them.
int32_t bigpoints(int32_t sp);

}  // namespace PSOutput
