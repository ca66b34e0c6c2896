#include "tex/TeXAction.h"

#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tex/TeXDVI.h"
#include "tex/TeXLines.h"
#include "tex/TeXMaths.h"
#include "tex/TeXPages.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXAction {

using namespace TeXGlobals;
using namespace TeXPool;
using TeXPages::additional;
using TeXPrint::help;
using TeXPrint::printerr;
using TeXPrint::printesc;
using TeXProcs::getavail;
using TeXProcs::saved;

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  TeXGlobals::Init();
  LowLevel::Init();
  KxExtras::Init();
  FileIO::Init();
  TermIO::Init();
  Config::Init();
  TeXSysDep::Init();
  TeXDVI::Init();
  TeXLines::Init();
  TeXMaths::Init();
  TeXPages::Init();
}

// =====================================================================
// Paragraphs.

integer normmin(integer h) { return h <= 0 ? 1 : h >= 63 ? 63 : h; }

void endgraf() {
  if (mode() != hmode) return;
  if (head() == tail())
    TeXProcs::popnest();
  else
    TeXLines::linebreak(intpar(widowpenaltycode));
  TeXProcs::normalparagraph();
  g->errorcount = 0;
}

void doassignments() {
  for (;;) {
    do TeXSyntax::getxtoken();
    while (g->curcmd == spacer || g->curcmd == relax);
    if (g->curcmd <= maxnonprefixedcommand) return;
    g->setboxallowed = false;
    prefixedcommand();
    g->setboxallowed = true;
  }
}

// =====================================================================
// Alignments.

namespace {

constexpr scaled natural = 0;
constexpr int spannodesize = 2;

void tailappend(pointer p) {
  link(tail()) = p;
  tail() = p;
}

// The next token that is not a blank, with expansion.
void getnonblanktoken() {
  do TeXSyntax::getxtoken();
  while (g->curcmd == spacer);
}

bool endsatemplate() {
  return g->curcmd <= carret && g->curcmd >= tabmark && g->alignstate == -1000000;
}

// A new alignrecord after the preamble's tail cur_align.
pointer newalignrecord() {
  pointer p = TeXProcs::newnullbox();
  info(p) = g->endspan;
  width(p) = nullflag;
  return p;
}

// Appends token t to the list whose tail is p; returns the new tail.
pointer appendtoken(pointer p, halfword t) {
  link(p) = getavail();
  p = link(p);
  info(p) = t;
  return p;
}

// The template before # of a preamble column into hold_head.
void scanupart() {
  pointer p = g->holdhead;
  link(p) = null;
  for (;;) {
    TeXProcs::getpreambletoken();
    if (g->curcmd == macparam) return;
    if (endsatemplate()) {
      if (p == g->holdhead && g->curloop == null && g->curcmd == tabmark) {
        g->curloop = g->curalign;
      } else {
        printerr(s_missing_hash);
        help({s_help_preamble1, s_help_preamble2, s_help_preamble3});
        TeXSyntax::backerror();
        return;
      }
    } else if (g->curcmd != spacer || p != g->holdhead) {
      p = appendtoken(p, g->curtok);
    }
  }
}

// The template after # into hold_head, ended by \endtemplate.
void scanvpart() {
  pointer p = g->holdhead;
  link(p) = null;
  for (;;) {
    TeXProcs::getpreambletoken();
    if (endsatemplate()) break;
    if (g->curcmd == macparam) {
      printerr(s_only_one_hash);
      help({s_help_preamble1, s_help_preamble2, s_help_preamble4});
      TeXPrint::error();
      continue;
    }
    p = appendtoken(p, g->curtok);
  }
  appendtoken(p, g->endtemplatetoken);
}

void scanpreamble(pointer savecsptr) {
  link(g->alignhead) = null;
  g->curalign = g->alignhead;
  g->curloop = null;
  g->scannerstatus = TeXSyntax::aligning;
  g->warningindex = savecsptr;
  g->alignstate = -1000000;
  for (;;) {
    link(g->curalign) = TeXProcs::newparamglue(tabskipcode);
    g->curalign = link(g->curalign);
    if (g->curcmd == carret) break;
    scanupart();
    link(g->curalign) = newalignrecord();
    g->curalign = link(g->curalign);
    upart(g->curalign) = link(g->holdhead);
    scanvpart();
    vpart(g->curalign) = link(g->holdhead);
  }
  g->scannerstatus = 0;
}

void everycr() {
  pointer p = equiv(g->everycrloc);
  if (p != null) TeXSyntax::begintokenlist(p, TeXSyntax::everycrtext);
}

// A copy of token list p.
pointer copytokens(pointer r) {
  pointer q = g->holdhead;
  for (; r != null; r = link(r)) q = appendtoken(q, info(r));
  link(q) = null;
  return link(g->holdhead);
}

// The highest order with a non-zero total.
quarterword highestorder(const std::array<scaled, 4>& total) {
  for (quarterword o = 3; o > 0; --o)
    if (total[o] != 0) return o;
  return normal;
}

// Records the width w of an entry spanning from cur_span to cur_align.
void recordspanwidth(scaled w, halfword& n) {
  pointer q = g->curspan;
  do {
    ++n;
    q = link(link(q));
  } while (q != g->curalign);
  if (n > maxquarterword) TeXPrint::confusion(s_256_spans);
  q = g->curspan;
  while (link(info(q)) < n) q = info(q);
  if (link(info(q)) > n) {
    pointer s = TeXProcs::getnode(spannodesize);
    info(s) = info(q);
    link(s) = n;
    info(q) = s;
    width(s) = w;
  } else if (width(info(q)) < w) {
    width(info(q)) = w;
  }
}

// Packages the entry just ended as an unset node and records its width.
void packageentry() {
  pointer u;
  scaled w;
  if (mode() == -hmode) {
    g->adjusttail = g->curtail;
    u = TeXPages::hpack(link(head()), natural, additional);
    w = width(u);
    g->curtail = g->adjusttail;
    g->adjusttail = null;
  } else {
    u = TeXPages::vpackage(link(head()), natural, additional, 0);
    w = height(u);
  }
  halfword n = minquarterword;
  if (g->curspan != g->curalign)
    recordspanwidth(w, n);
  else if (w > width(g->curalign))
    width(g->curalign) = w;
  type(u) = unsetnode;
  spancount(u) = quarterword(n);
  quarterword o = highestorder(g->totalstretch);
  glueorder(u) = o;
  gluestretch(u) = g->totalstretch[o];
  o = highestorder(g->totalshrink);
  gluesign(u) = o;
  glueshrink(u) = g->totalshrink[o];
  TeXProcs::popnest();
  tailappend(u);
}

// Ends the entry at cur_align; true when the row ends with it.
bool fincol() {
  if (g->curalign == null) TeXPrint::confusion(s_endv);
  pointer q = link(g->curalign);
  if (q == null) TeXPrint::confusion(s_endv);
  if (g->alignstate < 500000) TeXPrint::fatalerror(s_interwoven_preambles);
  pointer p = link(q);
  if (p == null && extrainfo(g->curalign) < TeXSyntax::crcode) {
    if (g->curloop != null) {
      // A periodic preamble grows by a copy of the looping columns.
      p = newalignrecord();
      link(q) = p;
      g->curloop = link(g->curloop);
      upart(p) = copytokens(upart(g->curloop));
      vpart(p) = copytokens(vpart(g->curloop));
      g->curloop = link(g->curloop);
      link(p) = TeXProcs::newglue(glueptr(g->curloop));
    } else {
      printerr(s_extra_tab);
      printesc(s_cr);
      help({s_help_extra_tab1, s_help_extra_tab2, s_help_extra_tab3});
      extrainfo(g->curalign) = TeXSyntax::crcode;
      TeXPrint::error();
    }
  }
  if (extrainfo(g->curalign) != TeXSyntax::spancode) {
    TeXProcs::unsave();
    TeXProcs::newsavelevel(TeXProcs::aligngroup);
    packageentry();
    tailappend(TeXProcs::newglue(glueptr(link(g->curalign))));
    subtype(tail()) = tabskipcode + 1;
    if (extrainfo(g->curalign) >= TeXSyntax::crcode) return true;
    TeXProcs::initspan(p);
  }
  g->alignstate = 1000000;
  getnonblanktoken();
  g->curalign = p;
  TeXProcs::initcol();
  return false;
}

void finrow() {
  pointer p;
  if (mode() == -hmode) {
    p = TeXPages::hpack(link(head()), natural, additional);
    TeXProcs::popnest();
    TeXPages::appendtovlist(p);
    if (g->curhead != g->curtail) {
      link(tail()) = link(g->curhead);
      tail() = g->curtail;
    }
  } else {
    p = TeXPages::vpack(link(head()), natural, additional);
    TeXProcs::popnest();
    tailappend(p);
    spacefactor() = 1000;
  }
  type(p) = unsetnode;
  gluestretch(p) = 0;
  everycr();
  alignpeek();
}

// The column widths: unused columns become empty, and the widths of
// spanned entries are handed on to the column where they end.
void settlecolumns() {
  pointer q = link(link(g->alignhead));
  do {
    TeXProcs::flushlist(upart(q));
    TeXProcs::flushlist(vpart(q));
    pointer p = link(link(q));
    if (width(q) == nullflag) {
      width(q) = 0;
      pointer r = link(q);
      pointer s = glueptr(r);
      if (s != g->zeroglue) {
        TeXProcs::addglueref(g->zeroglue);
        TeXProcs::deleteglueref(s);
        glueptr(r) = g->zeroglue;
      }
    }
    if (info(q) != g->endspan) {
      scaled t = width(q) + width(glueptr(link(q)));
      pointer r = info(q);
      pointer s = g->endspan;
      info(s) = p;
      halfword n = minquarterword + 1;
      do {
        width(r) -= t;
        pointer u = info(r);
        while (link(r) > n) {
          s = info(s);
          n = link(info(s)) + 1;
        }
        if (link(r) < n) {
          info(r) = info(s);
          info(s) = r;
          --link(r);
          s = r;
        } else {
          if (width(r) > width(info(s))) width(info(s)) = width(r);
          TeXProcs::freenode(r, spannodesize);
        }
        r = u;
      } while (r != g->endspan);
    }
    type(q) = unsetnode;
    spancount(q) = minquarterword;
    height(q) = 0;
    depth(q) = 0;
    glueorder(q) = normal;
    gluesign(q) = normal;
    gluestretch(q) = 0;
    glueshrink(q) = 0;
    q = p;
  } while (q != null);
}

// The prototype row: the preamble packed to the alignment's size.
pointer packpreamble() {
  pointer preamble = link(g->alignhead);
  g->saveptr -= 2;
  g->packbeginline = -modeline();
  pointer p;
  if (mode() == -vmode) {
    scaled rulesave = dimenpar(overfullrulecode);
    dimenpar(overfullrulecode) = 0;
    p = TeXPages::hpack(preamble, saved(1), smallnumber(saved(0)));
    dimenpar(overfullrulecode) = rulesave;
  } else {
    pointer q = link(preamble);
    do {
      height(q) = width(q);
      width(q) = 0;
      q = link(link(q));
    } while (q != null);
    p = TeXPages::vpack(preamble, saved(1), smallnumber(saved(0)));
    q = link(preamble);
    do {
      width(q) = height(q);
      height(q) = 0;
      q = link(link(q));
    } while (q != null);
  }
  g->packbeginline = 0;
  return p;
}

// Glue set in a box of natural size s0 that must become t, from its
// stretch st and shrink sh (an unset node's totals).
void setboxglue(pointer r, scaled s0, scaled t) {
  if (t == s0) {
    gluesign(r) = normal;
    glueorder(r) = normal;
    glueset(r) = 0.0f;
  } else if (t > s0) {
    scaled st = gluestretch(r);
    gluesign(r) = stretching;
    glueset(r) = st == 0 ? 0.0f : float(t - s0) / float(st);
  } else {
    scaled sh = glueshrink(r);
    glueorder(r) = gluesign(r);
    gluesign(r) = shrinking;
    if (sh == 0)
      glueset(r) = 0.0f;
    else if (glueorder(r) == normal && s0 - t > sh)
      glueset(r) = 1.0f;
    else
      glueset(r) = float(s0 - t) / float(sh);
  }
}

// Entry r of a row, in the column of prototype s: the box is set to the
// width of the columns it spans, and tabskip glue and blank boxes for the
// spanned columns follow it. r and s move to the last column spanned.
void setentry(pointer& r, pointer& s, pointer p, pointer rowbox) {
  integer n = spancount(r);
  scaled t = width(s);
  scaled w = t;
  pointer u = g->holdhead;
  const float ratio = glueset(p);
  while (n > minquarterword) {
    --n;
    s = link(s);
    pointer v = glueptr(s);
    link(u) = TeXProcs::newglue(v);
    u = link(u);
    subtype(u) = tabskipcode + 1;
    t += width(v);
    if (gluesign(p) == stretching) {
      if (stretchorder(v) == glueorder(p)) t += KxExtras::MyRound(ratio * float(stretch(v)));
    } else if (gluesign(p) == shrinking) {
      if (shrinkorder(v) == glueorder(p)) t -= KxExtras::MyRound(ratio * float(shrink(v)));
    }
    s = link(s);
    link(u) = TeXProcs::newnullbox();
    u = link(u);
    t += width(s);
    if (mode() == -vmode) {
      width(u) = width(s);
    } else {
      type(u) = vlistnode;
      height(u) = width(s);
    }
  }
  if (mode() == -vmode) {
    height(r) = height(rowbox);
    depth(r) = depth(rowbox);
    setboxglue(r, width(r), t);
    width(r) = w;
    type(r) = hlistnode;
  } else {
    width(r) = width(rowbox);
    setboxglue(r, height(r), t);
    height(r) = w;
    type(r) = vlistnode;
  }
  shiftamount(r) = 0;
  if (u != g->holdhead) {
    link(u) = link(r);
    link(r) = link(g->holdhead);
    r = u;
  }
}

// Sets every row and rule of the current list by the prototype p.
void setrows(pointer p, scaled o) {
  pointer q = link(head()), s = head();
  while (q != null) {
    if (!ischarnode(q)) {
      if (type(q) == unsetnode) {
        if (mode() == -vmode) {
          type(q) = hlistnode;
          width(q) = width(p);
        } else {
          type(q) = vlistnode;
          height(q) = height(p);
        }
        glueorder(q) = glueorder(p);
        gluesign(q) = gluesign(p);
        glueset(q) = glueset(p);
        shiftamount(q) = o;
        pointer r = link(listptr(q));
        pointer col = link(listptr(p));
        do {
          setentry(r, col, p, q);
          r = link(link(r));
          col = link(link(col));
        } while (r != null);
      } else if (type(q) == rulenode) {
        if (isrunning(width(q))) width(q) = width(p);
        if (isrunning(height(q))) height(q) = height(p);
        if (isrunning(depth(q))) depth(q) = depth(p);
        if (o != 0) {
          pointer r = link(q);
          link(q) = null;
          q = TeXPages::hpack(q, natural, additional);
          shiftamount(q) = o;
          link(q) = r;
          link(s) = q;
        }
      }
    }
    s = q;
    q = link(q);
  }
}

// The alignment in a display: the $$ must follow, and the rows go into
// the enclosing vertical list between the display's penalties and glue.
void finishdisplayalignment(pointer p, pointer q, memoryword auxsave) {
  doassignments();
  if (g->curcmd != mathshift) {
    printerr(s_missing_dollar_dollar);
    help({s_help_display_align1, s_help_display_align2});
    TeXSyntax::backerror();
  } else {
    TeXSyntax::getxtoken();
    if (g->curcmd != mathshift) {
      printerr(s_display_should_end);
      help({s_help_display_end1, s_help_display_end2});
      TeXSyntax::backerror();
    }
  }
  TeXProcs::popnest();
  tailappend(TeXProcs::newpenalty(intpar(predisplaypenaltycode)));
  tailappend(TeXProcs::newparamglue(abovedisplayskipcode));
  link(tail()) = p;
  if (p != null) tail() = q;
  tailappend(TeXProcs::newpenalty(intpar(postdisplaypenaltycode)));
  tailappend(TeXProcs::newparamglue(belowdisplayskipcode));
  prevdepth() = auxsave.sc;
  TeXMaths::resumeafterdisplay();
}

void finalign() {
  if (g->curgroup != TeXProcs::aligngroup) TeXPrint::confusion(s_align1);
  TeXProcs::unsave();
  if (g->curgroup != TeXProcs::aligngroup) TeXPrint::confusion(s_align0);
  TeXProcs::unsave();
  scaled o = g->nest[g->nestptr - 1].modefield == mmode ? dimenpar(displayindentcode) : 0;
  settlecolumns();
  pointer p = packpreamble();
  setrows(p, o);
  TeXProcs::flushnodelist(p);
  TeXProcs::popalignment();
  memoryword auxsave = g->curlist.auxfield;
  p = link(head());
  pointer q = tail();
  TeXProcs::popnest();
  if (mode() == mmode) {
    finishdisplayalignment(p, q, auxsave);
  } else {
    g->curlist.auxfield = auxsave;
    link(tail()) = p;
    if (p != null) tail() = q;
    if (mode() == vmode) TeXPages::buildpage();
  }
}

}  // namespace

void initalign() {
  pointer savecsptr = g->curcs;
  TeXProcs::pushalignment();
  g->alignstate = -1000000;
  if (mode() == mmode && (tail() != head() || incompleatnoad() != null)) {
    printerr(s_improper);
    printesc(s_halign);
    TeXPrint::print(s_inside_dollar_dollar);
    help({s_help_display_align1, s_help_display_align2, s_help_display_align3});
    TeXPrint::error();
    TeXMaths::flushmath();
  }
  TeXProcs::pushnest();
  if (mode() == mmode) {
    mode() = -vmode;
    prevdepth() = g->nest[g->nestptr - 2].auxfield.sc;
  } else if (mode() > 0) {
    mode() = int16_t(-mode());
  }
  TeXPages::scanspec(TeXProcs::aligngroup, false);
  scanpreamble(savecsptr);
  TeXProcs::newsavelevel(TeXProcs::aligngroup);
  everycr();
  alignpeek();
}

void alignpeek() {
  for (;;) {
    g->alignstate = 1000000;
    getnonblanktoken();
    if (g->curcmd == noalign) {
      TeXSyntax::scanleftbrace();
      TeXProcs::newsavelevel(TeXProcs::noaligngroup);
      if (mode() == -vmode) TeXProcs::normalparagraph();
    } else if (g->curcmd == rightbrace) {
      finalign();
    } else if (g->curcmd == carret && g->curchr == TeXSyntax::crcrcode) {
      continue;  // \crcr after \cr is ignored
    } else {
      TeXProcs::initrow();
      TeXProcs::initcol();
    }
    return;
  }
}

void doendv() {
  if (g->curgroup != TeXProcs::aligngroup) {
    TeXProcs::offsave();
    return;
  }
  endgraf();
  if (fincol()) finrow();
}

void alignerror() {
  if (g->alignstate > 2 || g->alignstate < -2) {
    printerr(s_misplaced);
    TeXPrint::printcmdchr(g->curcmd, g->curchr);
    if (g->curtok == TeXSyntax::tabtoken + '&')
      help({s_help_misplaced1, s_help_misplaced2, s_help_misplaced3, s_help_misplaced4,
            s_help_misplaced5, s_help_misplaced6});
    else
      help({s_help_misplaced1, s_help_misplaced7, s_help_misplaced4, s_help_misplaced5,
            s_help_misplaced6});
    TeXPrint::error();
    return;
  }
  TeXSyntax::backinput();
  if (g->alignstate < 0) {
    printerr(s_missing_left_brace);
    ++g->alignstate;
    g->curtok = TeXSyntax::leftbracetoken + '{';
  } else {
    printerr(s_missing_right_brace_inserted);
    --g->alignstate;
    g->curtok = TeXSyntax::rightbracetoken + '}';
  }
  help({s_help_align_brace1, s_help_align_brace2, s_help_align_brace3});
  TeXSyntax::inserror();
}

void noalignerror() {
  printerr(s_misplaced);
  printesc(s_noalign);
  help({s_help_noalign1, s_help_noalign2});
  TeXPrint::error();
}

void omiterror() {
  printerr(s_misplaced);
  printesc(s_omit);
  help({s_help_omit1, s_help_noalign2});
  TeXPrint::error();
}

void cserror() {
  printerr(s_extra);
  printesc(s_endcsname);
  help({s_help_cserror});
  TeXPrint::error();
}

// =====================================================================
// Assignments.

// Placeholder until the assignments are built: main control, the only
// way to reach it, does not exist yet.
void prefixedcommand() { TeXPrint::confusion(s_prefixed_command); }

}  // namespace TeXAction
