// The actions of main control by mode and command: building lists,
// boxes, alignments, assignments and extensions.
#pragma once
#include <cstdint>

#include "tex/TeXGlobals.h"

namespace TeXAction {

using TeXGlobals::integer;
using TeXGlobals::pointer;

void Init();

// ===== paragraphs (list building) =====
// 1 for h <= 0, 63 for h >= 63, else h.
integer normmin(integer h);
// Ends the paragraph in horizontal mode.
void endgraf();
// Carries out the assignments that follow, up to the first command that
// is not one.
void doassignments();
// Every assignment, with its prefixes.
void prefixedcommand();

// ===== alignments =====
// \halign or \valign: reads the preamble and starts the first row.
void initalign();
// What starts a row: \noalign, \crcr, the closing brace (which finishes
// the alignment), or the first entry. Also called when a \noalign group ends.
void alignpeek();
// The end of an entry's template.
void doendv();
void alignerror();
void noalignerror();
void omiterror();
void cserror();

}  // namespace TeXAction
