// The actions of main control by mode and command: building lists,
// boxes, alignments, assignments and extensions.
#pragma once
#include <cstdint>

#include "tex/TeXGlobals.h"

namespace TeXAction {

using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::smallnumber;

void Init();

// ===== list building: glue, kerns, penalties, paragraphs, inserts, =====
// ===== marks, removals, unboxing, discretionaries, accents, braces  =====
// Chr codes of the glue commands.
constexpr integer filcode = 0, fillcode = 1, sscode = 2, filnegcode = 3, skipcode = 4,
                  mskipcode = 5;

// Backs up the current token and inserts a math shift in front of it.
void insertdollarsign();
// The error "You can't use `x' in y mode." without its help.
void youcant();
// \hfil, \hskip, \vskip, \mskip and their kin.
void appendglue();
// \kern and \mkern.
void appendkern();
// \penalty.
void appendpenalty();
// 1 for h <= 0, 63 for h >= 63, else h.
integer normmin(integer h);
// Starts a paragraph, with an indentation box when `indented`.
void newgraf(bool indented);
// \indent or \noindent inside horizontal or math mode.
void indentinhmode();
// A vertical-mode command met in horizontal mode: ends the paragraph
// (or the group of a restricted list) before it.
void headforvmode();
// Ends the paragraph in horizontal mode.
void endgraf();
// \insert and \vadjust: opens their group.
void begininsertoradjust();
// \mark.
void makemark();
// \unskip, \unkern, \unpenalty.
void deletelast();
// \unhbox, \unvbox, \unhcopy, \unvcopy.
void unpackage();
// \/.
void appenditaliccorrection();
// \- and \discretionary.
void appenddiscretionary();
// \accent.
void makeaccent();
// The error for a command that makes no sense in the current mode.
void reportillegalcase();
// True in a non-inner mode; otherwise the illegal-case error.
bool privileged();
// \end and \dump: true when nothing is left to output.
bool itsallover();
// A right brace: ends the current group by its kind.
void handlerightbrace();
// Carries out the assignments that follow, up to the first command that
// is not one.
void doassignments();
// Every assignment, with its prefixes.
void prefixedcommand();

// ===== assignments and mode-independent commands =====
// \message (chr 0) and \errmessage (chr 1).
void issuemessage();
// \lowercase and \uppercase.
void shiftcase();
// \show, \showbox, \showthe and \showlists.
void showwhatever();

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


// ===== boxes from commands =====
// Box contexts: below boxflag a shift; boxflag + n a box register n
// (plus 256: globally); shipping out; leaders of the three kinds.
constexpr integer boxflag = 010000000000, shipoutflag = boxflag + 512,
                  leaderflag = boxflag + 513;
// Chr codes of the box commands.
constexpr integer boxcode = 0, copycode = 1, lastboxcode = 2, vsplitcode = 3, vtopcode = 4;
// \box, \copy, \lastbox, \vsplit, \hbox, \vbox, \vtop for the context.
void beginbox(integer boxcontext);
// Reads a box (or, for leaders, a rule) and finishes it for the context.
void scanbox(integer boxcontext);

// ===== extensions and \openin =====
// Chr codes of the extension command beyond the whatsit subtypes.
constexpr integer immediatecode = 4, setlanguagecode = 5;
// Appends a whatsit node of subtype s and w words.
void newwhatsit(smallnumber s, smallnumber w);
// \openout, \write, \closeout, \special, \immediate, \setlanguage.
void doextension();
// \openin and \closein.
void openorclosein();

}  // namespace TeXAction
