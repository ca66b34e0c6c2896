// Hypertext: with the hypertext option (-z), "html:" anchors become link
// boxes: the text between <a href="..."> and </a> is boxed line by line
// and page by page, each box written as a call of the prolog's pdfm; the
// targets of <a name="..."> are collected and written, before the pages,
// as the dictionary TargetAnchors. The prolog is held back in a
// temporary file while the pages are written, and both are joined into
// the output at the end.
#pragma once
#include <string>

#include "postscript/DVIPS.h"

namespace Hypertext {

// Output goes to a temporary file for the prolog (the run's start), then
// to another for the pages (the end of the document set-up).
void starthead(DVIPS::State& s);
void startbody(DVIPS::State& s);
// Writes the targets into the prolog and both files into the output.
// With a file for each section (-i), a file's dictionary holds the
// targets made in it, the pages it numbers; its internal links are
// checked when the last file is written (checklinks).
void finish_hps(DVIPS::State& s);
// Ends the run when an internal link names a target that no anchor of
// the document made.
void checklinks(DVIPS::State& s);

// One "html:" special at the position (hh, vv).
void htmlspecial(DVIPS::State& s, const std::string& text);

// The page interpreter's part: a page starts or ends, a character or
// special is met, a push, a pop back from (hh, vv), a vertical move.
void pagestart(DVIPS::State& s);
void pageend(DVIPS::State& s);
void beforespecial(DVIPS::State& s);
void beforecharacter(DVIPS::State& s);
void afterpush(DVIPS::State& s);
void afterpop(DVIPS::State& s, int32_t hhbefore, int32_t vvbefore);
void verticalmove(DVIPS::State& s);

}  // namespace Hypertext
