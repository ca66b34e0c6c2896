/*
 * Executes commands whose parts the scanner has left in g->curcmd, g->curchr and g->curcs: it
 * appends nodes to the current list, opens and closes groups, builds paragraphs, boxes and
 * alignments, and makes assignments. The current list is reached through head() and tail(), and
 * mode() decides what a command may do, negative values standing for the inner forms of the modes.
 * A construct in braces is done in two halves: the opening one leaves its parameters in saved()
 * slots and pushes a save level and a list level, and handlerightbrace later picks the closing one
 * by g->curgroup. Closing code must read parameters before unsave and take the list from head()
 * before popnest. Results travel in g->curval, g->curbox and g->defref, which the next scan may
 * overwrite.
 */
#include "tex/TeXAction.h"

#include <cstdlib>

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
#include "tex/TeXTFM.h"
#include "support/WrapArith.h"

namespace TeXAction {

using namespace TeXGlobals;
using namespace TeXPool;
using TeXPrint::error;
using TeXPrint::help;
using TeXPrint::print;
using TeXPrint::printerr;
using TeXPrint::printesc;
using TeXPrint::printint;
using TeXPages::additional;
using TeXProcs::getavail;
using TeXProcs::saved;

// The flag is set before the other initialisers run, so a call that comes back here while they are
// running returns at once instead of recursing.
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

namespace {

// Used as the size together with `additional`: nothing is added to the natural size, so the box
// keeps the size its contents give it.
constexpr scaled natural = 0;

// Takes a single node, since tail() moves to p itself and not to the end of a chain. The old tail
// must be linked before tail() changes, or the list would be cut.
void tailappend(pointer p) {
  link(tail()) = p;
  tail() = p;
}

// The next token that is neither a blank nor \relax, with expansion.
void getnonblanknonrelax() {
  do TeXSyntax::getxtoken();
  while (g->curcmd == spacer || g->curcmd == relax);
}

// Whether the tail of the current list lies in the replacement list of a
// discretionary; otherwise `pred` is set to the node before the tail.
bool tailinreplacement(pointer& pred) {
  // Needs a non-empty list, because the loop stops on meeting tail(). A discretionary and its
  // replacement are stepped over as one unit: with disc, a, b, c and a replacecount of 2, p moves
  // from disc to b. If b is the tail the answer is true; otherwise q becomes c, and if that is the
  // tail, pred is b.
  pointer q = head();
  pointer p;
  do {
    p = q;
    if (!ischarnode(q) && type(q) == discnode) {
      for (int m = 1; m <= replacecount(q); ++m) p = link(p);
      if (p == tail()) return true;
    }
    q = link(p);
  } while (q != tail());
  pred = p;
  return false;
}

}  // namespace

// =====================================================================
// List building: the common errors.

void insertdollarsign() {
  // The offending token is put back first and the dollar sign goes in front of it, so `$` is read
  // next and the command is then tried again in the new mode.
  TeXSyntax::backinput();
  g->curtok = TeXSyntax::mathshifttoken + '$';
  printerr(s_missing_dollar_inserted);
  help({s_help_dollar1, s_help_dollar2});
  TeXSyntax::inserror();
}

// Prints the start of the message and no more; the callers here add their own help lines and then
// call error().
void youcant() {
  printerr(s_you_cant_use);
  TeXPrint::printcmdchr(g->curcmd, g->curchr);
  print(s_in_mode);
  TeXPrint::printmode(mode());
}

void reportillegalcase() {
  youcant();
  help({s_help_illegal1, s_help_illegal2, s_help_illegal3, s_help_illegal4});
  error();
}

// Positive modes are outer vertical, paragraph and display math mode. In the negated, inner forms
// the command is reported and false tells the caller to drop it.
bool privileged() {
  if (mode() > 0) return true;
  reportillegalcase();
  return false;
}

bool itsallover() {
  if (!privileged()) return false;
  // The run may end when the current page and the contribution list are empty and the last output
  // routine did ship something. Otherwise the code below forces a page out, and false sends the
  // caller on to read the command again.
  if (g->pagehead == g->pagetail && head() == tail() && g->deadcycles == 0) return true;
  TeXSyntax::backinput();  // \end or \dump is read again after the page is out
  tailappend(TeXProcs::newnullbox());
  width(tail()) = dimenpar(hsizecode);
  tailappend(TeXProcs::newglue(g->fillglue));
  // Octal 10000000000 is 2^30, so the penalty is -1073741824, far below the -10000 that already
  // forces a page break. The empty box before it keeps the page from being empty, and the fill
  // glue takes up the remaining height.
  tailappend(TeXProcs::newpenalty(-010000000000));
  TeXPages::buildpage();
  return false;
}

// =====================================================================
// Glue, kerns and penalties.

void appendglue() {
  // The code is copied because scanning the glue reads further tokens and overwrites g->curchr,
  // while the tests after the switch still need it.
  integer s = g->curchr;
  switch (s) {
    case filcode: g->curval = g->filglue; break;
    case fillcode: g->curval = g->fillglue; break;
    case sscode: g->curval = g->ssglue; break;
    case filnegcode: g->curval = g->filnegglue; break;
    case skipcode: TeXSyntax::scanglue(TeXSyntax::glueval); break;
    case mskipcode: TeXSyntax::scanglue(TeXSyntax::muval); break;
    default: break;
  }
  tailappend(TeXProcs::newglue(g->curval));
  // newglue counts the new node's reference, but a spec fresh from scanglue already carries one
  // for the scanner, which is given up here. The shared fil, fill and ss specs keep theirs. The
  // comparison relies on skipcode and mskipcode being the two highest codes.
  if (s >= skipcode) {
    --gluerefcount(g->curval);
    if (s > skipcode) subtype(tail()) = muglue;
  }
}

// The command's modifier has two uses: the value muglue makes scandimen read mu units, and the
// same value becomes the kern's subtype. It is saved first because the scan changes g->curchr.
void appendkern() {
  quarterword s = quarterword(g->curchr);
  TeXSyntax::scandimen(s == muglue, false, false);
  tailappend(TeXProcs::newkern(g->curval));
  subtype(tail()) = s;
}

// A penalty is a possible page break, so on the outer vertical list the page builder is run at
// once. In inner lists it stays in the list being built.
void appendpenalty() {
  TeXSyntax::scanint();
  tailappend(TeXProcs::newpenalty(g->curval));
  if (mode() == vmode) TeXPages::buildpage();
}

// =====================================================================
// Paragraphs.

integer normmin(integer h) { return h <= 0 ? 1 : h >= 63 ? 63 : h; }

void newgraf(bool indented) {
  prevgraf() = 0;
  // At the very start of an inner vertical list, as in a fresh \vbox, no \parskip glue is added;
  // in outer vertical mode it is added even when the contribution list is empty.
  if (mode() == vmode || head() != tail()) tailappend(TeXProcs::newparamglue(parskipcode));
  TeXProcs::pushnest();
  mode() = hmode;
  spacefactor() = 1000;
  integer l = intpar(languagecode);
  // A language outside 1 to 255 counts as language 0, which keeps the number within the low 16
  // bits of the packed word below.
  g->curlang = l <= 0 || l > 255 ? 0 : l;
  clang() = g->curlang;
  // The paragraph's own prevgraf holds its starting hyphenation state: six bits each for the two
  // minimums, then 16 bits for the language. With minimums 2 and 3 and language 0 it is
  // (2*64+3)*65536 = 8585216. normmin limits each minimum to 1..63, so neither runs into its
  // neighbour.
  prevgraf() =
      (normmin(intpar(lefthyphenmincode)) * 0100 + normmin(intpar(righthyphenmincode))) *
          0200000 +
      g->curlang;
  if (indented) {
    tail() = TeXProcs::newnullbox();
    // The list was pushed a moment ago and is empty, so the indentation box is linked straight
    // behind head() as its first node.
    link(head()) = tail();
    width(tail()) = dimenpar(parindentcode);
  }
  if (equiv(g->everyparloc) != null)
    TeXSyntax::begintokenlist(equiv(g->everyparloc), TeXSyntax::everypartext);
  if (g->nestptr == 1) TeXPages::buildpage();  // the \parskip glue goes onto the page
}

void indentinhmode() {
  if (g->curchr <= 0) return;  // \noindent does nothing here
  pointer p = TeXProcs::newnullbox();
  width(p) = dimenpar(parindentcode);
  if (std::abs(mode()) == hmode) {
    spacefactor() = 1000;
  } else {
    // A math list holds noads and not bare boxes, so here the empty box becomes the nucleus of a
    // new noad.
    pointer q = TeXMaths::newnoad();
    mathtype(nucleus(q)) = subbox;
    info(nucleus(q)) = p;
    p = q;
  }
  tailappend(p);
}

// Handles a vertical command met in horizontal mode. In restricted horizontal mode no paragraph
// can be ended, so \hrule is refused and other commands go to offsave, which deals with the
// unfinished group.
void headforvmode() {
  if (mode() < 0) {
    if (g->curcmd != hrule) {
      TeXProcs::offsave();
    } else {
      printerr(s_you_cant_use);
      printesc(s_hrule);
      print(s_except_with_leaders);
      help({s_help_hrule_here1, s_help_hrule_here2});
      error();
    }
  } else {
    // The command goes back first and \par on top of it, so the paragraph is ended before the
    // command is read again, by then in vertical mode.
    TeXSyntax::backinput();
    g->curtok = g->partoken;
    TeXSyntax::backinput();
    tokentype() = TeXSyntax::inserted;
  }
}

// Does nothing outside a paragraph, so the code closing a group can call it without first asking
// whether a paragraph is still open.
void endgraf() {
  if (mode() != hmode) return;
  if (head() == tail())
    TeXProcs::popnest();  // an empty paragraph is dropped
  else
    TeXLines::linebreak(intpar(widowpenaltycode));
  TeXProcs::normalparagraph();
  // Errors are counted afresh after each paragraph, so the limit that stops a run applies to many
  // errors close together and not to their total.
  g->errorcount = 0;
}

// =====================================================================
// Insertions, adjustments and marks.

void begininsertoradjust() {
  if (g->curcmd == vadjust) {
    // 255 is the mark of \vadjust in saved(0), and endinsertgroup tells the two commands apart by
    // it. That is why \insert255 is refused below and becomes \insert0.
    g->curval = 255;
  } else {
    TeXSyntax::scaneightbitint();
    if (g->curval == 255) {
      printerr(s_you_cant);
      printesc(s_insert);
      printint(255);
      help({s_help_insert255});
      error();
      g->curval = 0;
    }
  }
  // The slot is written before saveptr moves past it. endinsertgroup calls unsave and steps
  // saveptr back by one, after which the same slot is saved(0) again.
  saved(0) = g->curval;
  ++g->saveptr;
  TeXProcs::newsavelevel(TeXProcs::insertgroup);
  TeXSyntax::scanleftbrace();
  TeXProcs::normalparagraph();
  TeXProcs::pushnest();
  mode() = -vmode;
  // The value ignoredepth keeps interline glue from being put before the first box of the new
  // list.
  prevdepth() = ignoredepth;
}

// The text is expanded now, while the mark is being made, and the token list in g->defref then
// belongs to the mark node.
void makemark() {
  TeXSyntax::scantoks(false, true);
  pointer p = TeXProcs::getnode(smallnodesize);
  type(p) = marknode;
  subtype(p) = 0;
  markptr(p) = g->defref;
  tailappend(p);
}

// =====================================================================
// Removing the last item, unboxing, italic corrections.

void deletelast() {
  if (mode() == vmode && tail() == head()) {
    // Nothing can be taken from the current page; \unskip after
    // something other than glue is quietly ignored.
    if (g->curchr != gluenode || g->lastglue != maxhalfword) {
      youcant();
      strnumber last = g->curchr == kernnode   ? s_help_unkern
                       : g->curchr == gluenode ? s_help_unskip
                                               : s_help_unpenalty;
      help({s_help_current_page, last});
      error();
    }
    return;
  }
  // An item of another kind at the tail is left alone without a message. A character must be ruled
  // out first, because its one-word node has no type field.
  if (ischarnode(tail()) || type(tail()) != g->curchr) return;
  pointer p;
  // A node in a discretionary's replacement must stay: replacecount would still count it, and
  // would then reach past the shortened list.
  if (tailinreplacement(p)) return;
  link(p) = null;
  TeXProcs::flushnodelist(tail());
  tail() = p;
}

void unpackage() {
  integer c = g->curchr;
  TeXSyntax::scaneightbitint();
  pointer p = box(g->curval);
  if (p == null) return;
  int m = std::abs(mode());
  if (m == mmode || (m == vmode && type(p) != vlistnode) ||
      (m == hmode && type(p) != hlistnode)) {
    printerr(s_incompatible_unbox);
    help({s_help_unbox1, s_help_unbox2, s_help_unbox3});
    error();
    return;
  }
  if (c == copycode) {
    link(tail()) = TeXProcs::copynodelist(listptr(p));
  } else {
    // The contents move to the current list, so just the box node itself is freed and the register
    // becomes void. With copycode the list is duplicated and the register keeps its box. In both
    // cases several nodes may have been linked, so tail() must then walk to the last one.
    link(tail()) = listptr(p);
    box(g->curval) = null;
    TeXProcs::freenode(p, boxnodesize);
  }
  while (link(tail()) != null) tail() = link(tail());
}

// Acts when the last item is a character or a ligature and does nothing otherwise. The kern is
// appended even if the font's correction is zero.
void appenditaliccorrection() {
  if (tail() == head()) return;
  pointer p;
  if (ischarnode(tail()))
    p = tail();
  else if (type(tail()) == ligaturenode)
    p = tail() + 1;  // the ligature's character word
  else
    return;
  integer f = font(p);
  tailappend(TeXProcs::newkern(charitalic(f, charinfo(f, character(p)))));
  subtype(tail()) = explicitkern;
}

// =====================================================================
// Discretionaries.

void appenddiscretionary() {
  tailappend(TeXProcs::newdisc());
  // Code 1 is \-, whose pre-break text is the font's hyphen character; a \hyphenchar outside
  // 0..255 leaves that text empty. Otherwise three brace groups follow, and the slot saved(-1)
  // counts them: 0 for pre-break, 1 for post-break, 2 for the replacement.
  if (g->curchr == 1) {
    integer c = g->hyphenchar[curfont()];
    if (c >= 0 && c < 256) prebreak(tail()) = TeXProcs::newcharacter(curfont(), c);
  } else {
    ++g->saveptr;
    saved(-1) = 0;
    TeXProcs::newsavelevel(TeXProcs::discgroup);
    TeXSyntax::scanleftbrace();
    TeXProcs::pushnest();
    mode() = -hmode;
    spacefactor() = 1000;
  }
}

namespace {

// Keeps the leading boxes, rules, kerns, ligatures and characters of the
// current list and deletes the rest with an error; returns how many nodes
// were kept and sets `last` to the last of them (or head).
integer prunediscretionary(pointer& last) {
  pointer q = head();
  pointer p = link(q);
  integer n = 0;
  while (p != null) {
    // The comparison relies on the order of the node types, boxes and rules being those up to
    // rulenode. Deletion starts at the first node that does not belong and takes everything after
    // it.
    if (!ischarnode(p) && type(p) > rulenode && type(p) != kernnode &&
        type(p) != ligaturenode) {
      printerr(s_improper_disc);
      help({s_help_improper_disc});
      error();
      TeXProcs::begindiagnostic();
      TeXPrint::printnl(s_disc_sublist_deleted);
      TeXProcs::showbox(p);
      TeXProcs::enddiagnostic(true);
      TeXProcs::flushnodelist(p);
      link(q) = null;
      break;
    }
    q = p;
    p = link(q);
    ++n;
  }
  last = q;
  return n;
}

void builddiscretionary() {
  TeXProcs::unsave();
  pointer q;
  // The count and the last node are taken while the sublist is still the current list. After
  // popnest, tail() is the discretionary node that receives the result.
  integer n = prunediscretionary(q);
  pointer p = link(head());
  TeXProcs::popnest();
  switch (saved(-1)) {
    case 0: prebreak(tail()) = p; break;
    case 1: postbreak(tail()) = p; break;
    default:
      // The replacement text follows the discretionary node itself.
      if (n > 0 && std::abs(mode()) == mmode) {
        printerr(s_illegal_math);
        printesc(s_discretionary);
        help({s_help_math_disc1, s_help_math_disc2});
        TeXProcs::flushnodelist(p);
        n = 0;
        error();
      } else {
        link(tail()) = p;
      }
      if (n <= maxquarterword) {
        replacecount(tail()) = quarterword(n);
      } else {
        printerr(s_disc_too_long);
        help({s_help_disc_too_long1, s_help_disc_too_long2});
        error();
      }
      // An empty replacement must leave tail() at the discretionary, because q is then the head of
      // the list just closed.
      if (n > 0) tail() = q;
      // Drops the slot that counted the groups, since the third one completes the discretionary
      // and no further group is opened.
      --g->saveptr;
      return;
  }
  // Reached after the first and second groups: the count goes from 0 to 1 or from 1 to 2, and the
  // same kind of group is opened again for the next part.
  ++saved(-1);
  TeXProcs::newsavelevel(TeXProcs::discgroup);
  TeXSyntax::scanleftbrace();
  TeXProcs::pushnest();
  mode() = -hmode;
  spacefactor() = 1000;
}

}  // namespace

// =====================================================================
// Accents.

void doassignments() {
  // Stops with the first command that is not an assignment still current, so the caller can
  // inspect it. While the assignments run, setboxallowed makes assign refuse \setbox.
  for (;;) {
    getnonblanknonrelax();
    if (g->curcmd <= maxnonprefixedcommand) return;
    g->setboxallowed = false;
    prefixedcommand();
    g->setboxallowed = true;
  }
}

namespace {

// \fontdimen1 of font f over 2^16 in single precision.
float slantratio(integer f) { return float(param(1, f)) * (1.0f / 65536.0f); }

// The character after \accent and its assignments, in font f; null when
// something else follows (it is read again).
pointer accentee(integer f) {
  if (g->curcmd == letter || g->curcmd == otherchar || g->curcmd == chargiven)
    return TeXProcs::newcharacter(f, g->curchr);
  if (g->curcmd == charnum) {
    TeXSyntax::scancharnum();
    return TeXProcs::newcharacter(f, g->curval);
  }
  TeXSyntax::backinput();
  return null;
}

}  // namespace

// Places the accent with two kerns around it and then appends the accented character, so the
// accent adds no width of its own. If no character follows, the accent is appended alone; if the
// font lacks the accent, nothing is appended.
void makeaccent() {
  TeXSyntax::scancharnum();
  integer f = curfont();
  pointer p = TeXProcs::newcharacter(f, g->curval);
  if (p == null) return;
  scaled x = param(5, f);  // x-height
  float s = slantratio(f);
  scaled a = charwidth(f, charinfo(f, character(p)));
  // Assignments between accent and character may change the font. The accent's x-height, slant and
  // width are therefore taken before this call, and the font is read again after it.
  doassignments();
  f = curfont();
  pointer q = accentee(f);
  if (q != null) {
    float t = slantratio(f);
    fourquarters i = charinfo(f, character(q));
    scaled w = charwidth(f, i);
    scaled h = charheight(f, heightdepth(i));
    // A positive shift lowers a box in a horizontal list. With x-height 4 and a character of
    // height 7 the shift is -3, which raises the accent by 3.
    if (h != x) {  // the accent must be raised or lowered
      p = TeXPages::hpack(p, natural, TeXPages::additional);
      shiftamount(p) = x - h;
    }
    // Centres the accent and corrects for slant: delta = (w-a)/2 + h*t - x*s. The products are
    // formed in single precision and the sum in double before rounding; other types or another
    // order can change the last unit of the kern.
    double sum = double(w - a) * 0.5;
    sum += double(float(h) * t);
    sum -= double(float(x) * s);
    scaled delta = KxExtras::MyRound(float(sum));
    pointer r = TeXProcs::newkern(delta);
    subtype(r) = acckern;
    link(tail()) = r;
    link(r) = p;
    // Brings the position back to where the accent began. With w = 10, a = 6 and no slant, delta
    // is 2 and this kern is -8, so 2 + 6 - 8 = 0 and the character starts where it would without
    // an accent.
    tail() = TeXProcs::newkern(-a - delta);
    subtype(tail()) = acckern;
    link(p) = tail();
    p = q;
  }
  link(tail()) = p;
  tail() = p;
  spacefactor() = 1000;
}

// =====================================================================
// The right brace.

namespace {

void package(smallnumber c);

void extrarightbrace() {
  printerr(s_extra_rbrace);
  switch (g->curgroup) {
    case TeXProcs::semisimplegroup: printesc(s_endgroup); break;
    case TeXProcs::mathshiftgroup: TeXPrint::printchar('$'); break;
    case TeXProcs::mathleftgroup: printesc(s_right); break;
    default: break;
  }
  help({s_help_extra_rbrace1, s_help_extra_rbrace2, s_help_extra_rbrace3,
        s_help_extra_rbrace4, s_help_extra_rbrace5});
  error();
  // The scanner lowered alignstate when it read this brace. The brace is being ignored, so its
  // effect on the count is taken back.
  ++g->alignstate;
}

void endinsertgroup() {
  endgraf();
  // The three splitting parameters are read before unsave, so values set inside the group apply to
  // the insertion. The extra reference keeps the glue spec alive when unsave restores the outer
  // value.
  pointer q = gluepar(splittopskipcode);
  TeXProcs::addglueref(q);
  scaled d = dimenpar(splitmaxdepthcode);
  integer f = intpar(floatingpenaltycode);
  TeXProcs::unsave();
  --g->saveptr;
  // saved(0) is the insertion's number, or 255 for \vadjust.
  pointer p = TeXPages::vpack(link(head()), natural, TeXPages::additional);
  TeXProcs::popnest();
  if (saved(0) < 255) {
    tailappend(TeXProcs::getnode(insnodesize));
    type(tail()) = insnode;
    subtype(tail()) = quarterword(saved(0));
    // An insertion node records the whole vertical extent in its height field, because its depth
    // field holds the maximum depth for splitting.
    height(tail()) = height(p) + depth(p);
    insptr(tail()) = listptr(p);
    splittopptr(tail()) = q;
    depth(tail()) = d;
    floatcost(tail()) = f;
  } else {
    tailappend(TeXProcs::getnode(smallnodesize));
    type(tail()) = adjustnode;
    subtype(tail()) = 0;
    adjustptr(tail()) = listptr(p);
    // \vadjust has no use for the split glue, so the reference taken above is given back; in the
    // other branch the insertion node has taken it over.
    TeXProcs::deleteglueref(q);
  }
  // Frees the box node alone, since its contents now belong to the insertion or adjustment node.
  TeXProcs::freenode(p, boxnodesize);
  if (g->nestptr == 0) TeXPages::buildpage();
}

// The end of the output routine: what it left goes back in front of the
// contributions and the page builder resumes.
void endoutputgroup() {
  // A balanced output routine has used up its token list by the time its closing brace is met. If
  // tokens remain, or another kind of list is on top, the rest of the list is read and dropped so
  // that endtokenlist removes the right level.
  if (loc() != null ||
      (tokentype() != TeXSyntax::outputtext && tokentype() != TeXSyntax::backedup)) {
    printerr(s_unbalanced_output);
    help({s_help_unbalanced_output1, s_help_unbalanced_output2});
    error();
    do TeXSyntax::gettoken();
    while (loc() != null);
  }
  TeXSyntax::endtokenlist();
  endgraf();
  TeXProcs::unsave();
  // Must be cleared before buildpage runs at the end, so that the page builder can work again and
  // start the next output routine.
  g->outputactive = false;
  g->insertpenalties = 0;
  if (box(255) != null) {
    printerr(s_output_didnt_use);
    printesc(s_box);
    printint(255);
    help({s_help_box255_1, s_help_box255_2, s_help_box255_3});
    TeXPages::boxerror(255);
  }
  if (tail() != head()) {  // held-over insertions go first
    // Material the routine left behind is put after what is already on the page list, and the two
    // are then moved together to the front of the contributions.
    link(g->pagetail) = link(head());
    g->pagetail = tail();
  }
  if (link(g->pagehead) != null) {
    // The contribution list's tail is kept in nest[0], since the output routine's own level is
    // still on top. If there were no contributions, the end of the list put back becomes that
    // tail; otherwise the old tail stays right.
    pointer& contribtail = g->nest[0].tailfield;
    if (link(g->contribhead) == null) contribtail = g->pagetail;
    link(g->pagetail) = link(g->contribhead);
    link(g->contribhead) = link(g->pagehead);
    link(g->pagehead) = null;
    g->pagetail = g->pagehead;
  }
  TeXProcs::popnest();
  TeXPages::buildpage();
}

// saved(0) holds the position in mem of the field that wants the subformula. The list is stored as
// a submlist first; simplifying it is considered when it has exactly one noad.
void endmathgroup() {
  TeXProcs::unsave();
  --g->saveptr;
  pointer field = saved(0);
  mathtype(field) = submlist;
  pointer p = TeXMaths::finmlist(null);
  info(field) = p;
  if (p == null || link(p) != null) return;
  if (type(p) == ordnoad) {
    if (mathtype(subscr(p)) == 0 && mathtype(supscr(p)) == 0) {
      // A lone Ord without scripts is unwrapped: its nucleus is copied into the waiting field, so
      // {x} is treated as x and the extra noad is freed.
      mem(field).hh = mem(nucleus(p)).hh;
      TeXProcs::freenode(p, noadsize);
    }
  } else if (type(p) == accentnoad && field == nucleus(tail()) && type(tail()) == ordnoad) {
    // A lone accent replaces the Ord noad whose nucleus it would have been, so scripts that follow
    // attach to the accent noad. The list is linked one way, so the node before the tail is found
    // by walking from head().
    pointer q = head();
    while (link(q) != tail()) q = link(q);
    link(q) = p;
    TeXProcs::freenode(tail(), noadsize);
    tail() = p;
  }
}

void endvcentergroup() {
  endgraf();
  TeXProcs::unsave();
  // The two slots stepped back over hold the box specification from the opening of the group: the
  // kind in saved(0) and the size in saved(1).
  g->saveptr -= 2;
  pointer p = TeXPages::vpack(link(head()), saved(1), smallnumber(saved(0)));
  TeXProcs::popnest();
  tailappend(TeXMaths::newnoad());
  type(tail()) = vcenternoad;
  mathtype(nucleus(tail())) = subbox;
  info(nucleus(tail())) = p;
}

}  // namespace

// Each group code was set by whatever opened the group, and it selects the matching second half
// here. The code must still be current on entry, so the cases do their own unsave, after reading
// what depends on the group.
void handlerightbrace() {
  using namespace TeXProcs;
  switch (g->curgroup) {
    case simplegroup: unsave(); break;
    case bottomlevel:
      printerr(s_too_many_rbraces);
      help({s_help_too_many1, s_help_too_many2});
      error();
      break;
    case semisimplegroup:
    case mathshiftgroup:
    case mathleftgroup: extrarightbrace(); break;
    case hboxgroup: package(0); break;
    case adjustedhboxgroup:
      // Setting adjusttail makes hpack move insertions, marks and adjustments out of the box into
      // this list. appendbox later puts them after the box in the vertical list.
      g->adjusttail = g->adjusthead;
      package(0);
      break;
    case vboxgroup:
      // An open paragraph has to be broken into lines first, because package expects the vertical
      // list to be the current one.
      endgraf();
      package(0);
      break;
    case vtopgroup:
      endgraf();
      package(vtopcode);
      break;
    case insertgroup: endinsertgroup(); break;
    case outputgroup: endoutputgroup(); break;
    case discgroup: builddiscretionary(); break;
    case aligngroup:
      // The brace came before the entry was ended by \cr. It is put back and \cr goes in front of
      // it, so the row is finished and the brace then ends the alignment.
      TeXSyntax::backinput();
      g->curtok = cstokenflag + g->frozencr;
      printerr(s_missing);
      printesc(s_cr);
      print(s_inserted);
      help({s_help_missing_cr});
      TeXSyntax::inserror();
      break;
    case noaligngroup:
      endgraf();
      unsave();
      alignpeek();
      break;
    case vcentergroup: endvcentergroup(); break;
    case mathchoicegroup: TeXMaths::buildchoices(); break;
    case mathgroup: endmathgroup(); break;
    default: TeXPrint::confusion(s_rightbrace);
  }
}

// =====================================================================
// Alignments.

namespace {

// A span node's info points to the next node, its link holds how many further columns are spanned,
// and its width is the widest entry seen for that span. The nodes hang from the info of the first
// column spanned, in rising order of link, and end at g->endspan.
constexpr int spannodesize = 2;

// The next token that is not a blank, with expansion.
void getnonblanktoken() {
  do TeXSyntax::getxtoken();
  while (g->curcmd == spacer);
}

// True at & , \span or \cr outside braces. scanpreamble starts alignstate at -1000000 and braces
// move it, so a tab mark inside a group does not end the template.
bool endsatemplate() {
  return g->curcmd <= carret && g->curcmd >= tabmark && g->alignstate == -1000000;
}

// A new alignrecord after the preamble's tail cur_align.
pointer newalignrecord() {
  pointer p = TeXProcs::newnullbox();
  // endspan means no spans are recorded yet, and nullflag as the width means no entry has been
  // measured yet; settlecolumns treats a column still at nullflag as unused.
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
        // A tab mark before any template token, as the second & in &&, marks where the preamble
        // repeats. g->curalign is here the tabskip glue before the column, so fincol steps once to
        // reach the column it copies. A second such mark is an error, since curloop is then
        // already set.
        g->curloop = g->curalign;
      } else {
        printerr(s_missing_hash);
        help({s_help_preamble1, s_help_preamble2, s_help_preamble3});
        TeXSyntax::backerror();
        return;
      }
    } else if (g->curcmd != spacer || p != g->holdhead) {
      // Blanks at the start of the template are dropped and later ones kept, because p leaves
      // holdhead with the first token stored.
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
  // The loop ends with & or \cr still in g->curcmd, and scanpreamble tests that after adding the
  // next tabskip glue.
  appendtoken(p, g->endtemplatetoken);
}

// Builds a list that alternates glue and column records and begins and ends with glue: #&#\cr
// gives glue, column, glue, column, glue. Code that steps through the columns with link(link(q))
// depends on this pattern.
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
  // Builds the copy behind holdhead, so whatever that scratch list held before is lost; the caller
  // must store the result before the next use.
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
  // Two links lead from one column to the next, past the glue. An entry starting in column A and
  // ending in B gives n = 1, and one ending in C gives n = 2. n therefore counts the columns
  // beyond the first.
  do {
    ++n;
    q = link(link(q));
  } while (q != g->curalign);
  if (n > maxquarterword) TeXPrint::confusion(s_256_spans);
  q = g->curspan;
  while (link(info(q)) < n) q = info(q);
  // q is now the last node with a smaller span. A span of this length not met before gets its own
  // node behind q, which keeps the order; a known one just has its width raised if needed.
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
    // Insertions and the like from this entry are added to the row's own list, whose end is kept
    // in curtail between entries. finrow puts that list after the finished row.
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
  // The final width is not known yet, so the node stays unset and keeps its stretch and shrink
  // totals. An unset node uses gluesign for the order of its shrink, and setboxglue reads it from
  // there.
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
  // g->curalign is the column's record, q the tabskip glue after it and p the next record, or null
  // after the last column. A missing record or glue means the alignment's state is broken, and the
  // run stops.
  if (g->curalign == null) TeXPrint::confusion(s_endv);
  pointer q = link(g->curalign);
  if (q == null) TeXPrint::confusion(s_endv);
  if (g->alignstate < 500000) TeXPrint::fatalerror(s_interwoven_preambles);
  pointer p = link(q);
  // The entry was ended by & or \span although no column is left. A periodic preamble is extended;
  // any other one gets an error, and the entry is then ended as if \cr had been read.
  if (p == null && extrainfo(g->curalign) < TeXSyntax::crcode) {
    if (g->curloop != null) {
      // A periodic preamble grows by a copy of the looping columns.
      p = newalignrecord();
      link(q) = p;
      // curloop stands on the glue before the column to copy: one step reaches the column and a
      // second the glue after it. New columns join the same list, so curloop later runs on into
      // earlier copies and the repetition has no end.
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
  // After \span the entry stays open: nothing is packaged, and the next column's material is added
  // to the same list. For & and \cr the entry's group is closed and a new one opened before
  // packaging.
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
  // The next token is looked up before the new column starts, because initcol has to know whether
  // it is \omit.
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
    // Adds the material that moved out of the row's entries directly after the row.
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
  // The row was packed at its natural size to go into the list. Marking it unset lets setrows find
  // it again once the column widths are settled.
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
    // No entry ended in this column on its own, so its width becomes 0 and the tabskip glue after
    // it is replaced by zero glue. An empty column thus leaves no gap.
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
      // t is what this column and the glue after it contribute. A span over A and B of width 30,
      // with A 10 and the glue 2, leaves 30 - 12 = 18, and B is widened to 18 if it is narrower.
      scaled t = width(q) + width(glueptr(link(q)));
      pointer r = info(q);
      pointer s = g->endspan;
      // endspan serves as a temporary list head in front of the next column, so the case n = 1,
      // where a span ends in that column, updates the column's own width through the same code as
      // the others.
      info(s) = p;
      halfword n = minquarterword + 1;
      do {
        width(r) -= t;
        pointer u = info(r);
        while (link(r) > n) {
          s = info(s);
          n = link(info(s)) + 1;
        }
        // Merges two ordered lists. If the next column has no span of the reduced length, r itself
        // moves there with link lowered by one; if it has one, the larger width is kept and r is
        // freed.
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
    // The record becomes an unset box with no stretch or shrink, so packpreamble can pack the
    // preamble as an ordinary list of boxes and glue. The templates were freed above and can no
    // longer be used.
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
  // Goes back to the two specification slots saved when the alignment was opened, so `to` or
  // `spread` applies to the whole preamble.
  g->saveptr -= 2;
  g->packbeginline = -modeline();
  pointer p;
  if (mode() == -vmode) {
    scaled rulesave = dimenpar(overfullrulecode);
    // Keeps an overfull prototype from gaining a rule at the end of its list, which setrows
    // expects to consist of columns and glue. The parameter is set directly and restored by hand,
    // without an entry on the save stack.
    dimenpar(overfullrulecode) = 0;
    p = TeXPages::hpack(preamble, saved(1), smallnumber(saved(0)));
    dimenpar(overfullrulecode) = rulesave;
  } else {
    pointer q = link(preamble);
    do {
      // Sizes of \valign rows were collected in the width fields. vpack measures heights, so they
      // are moved there for the packing and moved back afterwards, because setentry reads width.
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
  // With s0 = 10, t = 14 and stretch 8, glueset is 0.5. Without stretch or shrink the ratio stays
  // 0, which avoids a division by zero, and the contents keep their natural size.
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
    // In an unset node gluesign still holds the order of shrinking. It must be copied to glueorder
    // before the next line overwrites it with the sign. For stretching, glueorder is already
    // right.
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
  // t grows to the full width of the spanned columns and w stays that of the first. With columns
  // 10 and 20 and tabskip 2, the contents are set to 32, but the box is given width 10 and
  // followed by glue 2 and an empty box of 20, which add up to 32.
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
    // Tabskip glue changes by the prototype's ratio, and only where its order equals the order the
    // prototype was set with. The amount is rounded for each glue separately.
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
    // Puts the extra glue and boxes between the entry and what followed it. r then moves to the
    // last of them, so the caller's two links lead to the next entry as they do for an unspanned
    // one.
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
        // Rows and prototype both begin with tabskip glue, so one link reaches the first entry and
        // the first column. From there both advance in step, two links at a time.
        pointer r = link(listptr(q));
        pointer col = link(listptr(p));
        do {
          setentry(r, col, p, q);
          r = link(link(r));
          col = link(link(col));
        } while (r != null);
      } else if (type(q) == rulenode) {
        // A rule given between rows takes the size of the whole alignment for each dimension left
        // unspecified.
        if (isrunning(width(q))) width(q) = width(p);
        if (isrunning(height(q))) height(q) = height(p);
        if (isrunning(depth(q))) depth(q) = depth(p);
        if (o != 0) {
          pointer r = link(q);
          // The rule must be cut from its successor, or hpack would take the rest of the list into
          // the box. Boxing is needed because a rule has no shift of its own; s, the node before
          // it, is then linked to the new box.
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
  // Assignments are allowed between the alignment's closing brace and the $$. If either dollar
  // sign is missing the error puts the token back, and the display is finished all the same.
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
  // Leaves the math level of the display; finalign has already left the alignment's own level. The
  // list therefore goes into the enclosing vertical list, and p and q were saved as its ends for
  // that reason.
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
  // Two levels of aligngroup have to be closed, the entry's and the alignment's own, as initalign
  // opened them. Any other group code on the way means the nesting is broken.
  TeXProcs::unsave();
  if (g->curgroup != TeXProcs::aligngroup) TeXPrint::confusion(s_align0);
  TeXProcs::unsave();
  // The enclosing mode is still one level down in the nest. Rows of a display are shifted by
  // \displayindent; elsewhere the shift is 0.
  scaled o = g->nest[g->nestptr - 1].modefield == mmode ? dimenpar(displayindentcode) : 0;
  settlecolumns();
  pointer p = packpreamble();
  setrows(p, o);
  TeXProcs::flushnodelist(p);
  TeXProcs::popalignment();
  // Passes the state at the end of the alignment, such as the depth of the last row, to the
  // enclosing list, so that what follows is spaced correctly. It must be saved before popnest
  // replaces the current list.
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
  // Stores the state of any alignment already in progress, because the globals for the current
  // column, loop and span are about to be reused; finalign restores them with popalignment.
  TeXProcs::pushalignment();
  g->alignstate = -1000000;
  // An alignment in a display must be the only thing in it, so earlier math material is reported
  // and discarded.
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
    // After pushnest the display lies at nestptr - 1 and the vertical list around it at nestptr -
    // 2. Its depth is taken over so that the first row is spaced against the line above.
    prevdepth() = g->nest[g->nestptr - 2].auxfield.sc;
  } else if (mode() > 0) {
    mode() = int16_t(-mode());
  }
  TeXPages::scanspec(TeXProcs::aligngroup, false);
  scanpreamble(savecsptr);
  // The second of the two levels: scanspec opened the one around the whole alignment, and this one
  // belongs to the first entry.
  TeXProcs::newsavelevel(TeXProcs::aligngroup);
  everycr();
  alignpeek();
}

// Decides what follows a row: \noalign material, the end of the alignment or a new row. After
// \noalign its closing brace leads back here through handlerightbrace.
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
  // The endv must come from the v-template being read, with only finished
  // token lists above it; anything else means the alignment's state is
  // corrupt, and going on would use it.
  State& s = *g;
  // The record being read is kept outside the stack, so it is stored on top first and the walk
  // down can treat the levels alike.
  s.baseptr = s.inputptr;
  s.inputstack[s.baseptr] = s.curinput;
  auto finished = [&](const instaterecord& r) {
    return r.indexfield != TeXSyntax::vtemplate && r.locfield == null && r.statefield == tokenlist;
  };
  while (s.baseptr > 0 && finished(s.inputstack[s.baseptr])) --s.baseptr;
  const instaterecord& base = s.inputstack[s.baseptr];
  if (base.indexfield != TeXSyntax::vtemplate || base.locfield != null || base.statefield != tokenlist)
    TeXPrint::fatalerror(s_interwoven_preambles);
  // Some group inside the entry is still open. offsave supplies what closes it, and the end of the
  // template is then met again.
  if (g->curgroup != TeXProcs::aligngroup) {
    TeXProcs::offsave();
    return;
  }
  endgraf();
  // fincol answers true for the last entry of a row, and finrow then packs the row and looks for
  // the next one. Otherwise fincol has already begun the next column.
  if (fincol()) finrow();
}

void alignerror() {
  // So far from brace level 0 a missing brace is not a likely cause, so the token is reported and
  // dropped. Within two levels a single brace is inserted instead: a left one if the count is
  // negative, a right one otherwise, and the token is read again after it.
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

// Nothing is put back, so the misplaced command is simply ignored after the message.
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
// Boxes from commands.

namespace {

void boxend(integer boxcontext);

// Removes the last box of the current list into cur_box, unless it is
// part of a discretionary's replacement.
void takelastbox() {
  // Set first, so a refusal on any of the paths below leaves a void box and boxend can go on
  // normally.
  g->curbox = null;
  if (std::abs(mode()) == mmode) {
    youcant();
    help({s_help_lastbox_math});
    error();
    return;
  }
  if (mode() == vmode && head() == tail()) {
    youcant();
    help({s_help_current_page, s_help_lastbox_void});
    error();
    return;
  }
  if (ischarnode(tail()) || (type(tail()) != hlistnode && type(tail()) != vlistnode)) return;
  pointer p;
  // A box inside a discretionary's replacement stays where it is, because replacecount would no
  // longer match the list.
  if (tailinreplacement(p)) return;
  g->curbox = tail();
  // The shift belonged to the box's place in the old list, so it is cleared before the box is used
  // elsewhere.
  shiftamount(g->curbox) = 0;
  tail() = p;
  link(p) = null;
}

void splitoff() {
  TeXSyntax::scaneightbitint();
  // The register number is copied because the dimension scanned next overwrites g->curval. If `to`
  // is missing, the dimension is read as though it had been there.
  integer n = g->curval;
  if (!TeXSyntax::scankeyword(s_to)) {
    printerr(s_missing_to_inserted);
    help({s_help_vsplit_to1, s_help_vsplit_to2});
    error();
  }
  TeXSyntax::scannormaldimen();
  g->curbox = TeXPages::vsplit(uint8_t(n), g->curval);
}

// \hbox, \vbox or \vtop: opens the box's group; package finishes it.
void initiatebox(integer boxcontext) {
  using namespace TeXProcs;
  // The modifier is vtopcode plus a mode: hmode for \hbox, vmode for \vbox and 0 for \vtop. \vtop
  // is then treated as vmode, and its group code alone tells package to shift its reference point.
  integer k = g->curchr - vtopcode;
  saved(0) = boxcontext;
  if (k == hmode) {
    // A context below boxflag means the box is to be appended here. In a vertical list its
    // insertions and marks can move out behind it, and the separate group code asks for that.
    if (boxcontext < boxflag && std::abs(mode()) == vmode)
      TeXPages::scanspec(adjustedhboxgroup, true);
    else
      TeXPages::scanspec(hboxgroup, true);
  } else {
    if (k == vmode) {
      TeXPages::scanspec(vboxgroup, true);
    } else {
      TeXPages::scanspec(vtopgroup, true);
      k = vmode;
    }
    normalparagraph();
  }
  pushnest();
  mode() = int16_t(-k);
  if (k == vmode) {
    prevdepth() = ignoredepth;
    if (equiv(g->everyvboxloc) != null)
      TeXSyntax::begintokenlist(equiv(g->everyvboxloc), TeXSyntax::everyvboxtext);
  } else {
    spacefactor() = 1000;
    if (equiv(g->everyhboxloc) != null)
      TeXSyntax::begintokenlist(equiv(g->everyhboxloc), TeXSyntax::everyhboxtext);
  }
}

// Appends cur_box to the current list, shifted by s.
void appendbox(scaled s) {
  if (g->curbox == null) return;
  shiftamount(g->curbox) = s;
  if (std::abs(mode()) == vmode) {
    TeXPages::appendtovlist(g->curbox);
    // A non-null adjusttail means package collected material from this box. It goes right after
    // the box, and null then switches the collecting off for later boxes.
    if (g->adjusttail != null) {
      if (g->adjusthead != g->adjusttail) {
        link(tail()) = link(g->adjusthead);
        tail() = g->adjusttail;
      }
      g->adjusttail = null;
    }
    if (mode() > 0) TeXPages::buildpage();
    return;
  }
  if (std::abs(mode()) == hmode) {
    spacefactor() = 1000;
  } else {
    pointer p = TeXMaths::newnoad();
    mathtype(nucleus(p)) = subbox;
    info(nucleus(p)) = g->curbox;
    g->curbox = p;
  }
  tailappend(g->curbox);
}

// The glue after \leaders, \cleaders or \xleaders gets cur_box.
void appendleaders(integer boxcontext) {
  // The glue must suit the mode: \hskip outside vertical mode, \vskip within it, \mskip in math.
  // Anything else is put back with an error and the leader box is freed, since no node took it
  // over.
  getnonblanknonrelax();
  int m = std::abs(mode());
  if ((g->curcmd == hskip && m != vmode) || (g->curcmd == vskip && m == vmode) ||
      (g->curcmd == mskip && m == mmode)) {
    appendglue();
    // Turns the context into the glue's subtype: leaderflag itself gives aleaders, and leaderflag
    // + 1 gives the next subtype.
    subtype(tail()) = quarterword(boxcontext - (leaderflag - aleaders));
    leaderptr(tail()) = g->curbox;
  } else {
    printerr(s_leaders_not_followed);
    help({s_help_leaders1, s_help_leaders2, s_help_leaders3});
    TeXSyntax::backerror();
    TeXProcs::flushnodelist(g->curbox);
  }
}

// The context says what becomes of g->curbox. Below boxflag it is a shift for appending, above
// that a register to set, then the value for shipping out, and beyond shipoutflag a kind of
// leaders.
void boxend(integer boxcontext) {
  if (boxcontext < boxflag) {
    appendbox(boxcontext);
  } else if (boxcontext < shipoutflag) {
    // The first 256 contexts are local registers and the next 256 global ones: boxflag + 256 + 7
    // sets register 7 globally. A void box is stored as well, which empties the register.
    if (boxcontext < boxflag + 256)
      TeXProcs::eqdefine(g->boxbase - boxflag + boxcontext, boxref, g->curbox);
    else
      TeXProcs::geqdefine(g->boxbase - boxflag - 256 + boxcontext, boxref, g->curbox);
  } else if (g->curbox != null) {
    if (boxcontext > shipoutflag)
      appendleaders(boxcontext);
    else
      TeXDVI::shipout(g->curbox);
  }
}

void package(smallnumber c) {
  // \boxmaxdepth is read before unsave, so a value set inside the box applies to it. The three
  // slots then given back hold the context, the kind of specification and the size.
  scaled d = dimenpar(boxmaxdepthcode);
  TeXProcs::unsave();
  g->saveptr -= 3;
  if (mode() == -hmode) {
    g->curbox = TeXPages::hpack(link(head()), saved(2), smallnumber(saved(1)));
  } else {
    g->curbox = TeXPages::vpackage(link(head()), saved(2), smallnumber(saved(1)), d);
    if (c == vtopcode) {
      // A \vtop's height is that of its first item when a box or rule.
      scaled h = 0;
      pointer p = listptr(g->curbox);
      if (p != null && type(p) <= rulenode) h = height(p);
      // The total of height and depth is unchanged. With height 30, depth 2 and a first item of
      // height 8, the new height is 8 and the depth 2 - 8 + 30 = 24, again 32 in all.
      depth(g->curbox) = depth(g->curbox) - h + height(g->curbox);
      height(g->curbox) = h;
    }
  }
  // The inner list must be left before boxend runs, since the box is to be appended to the list
  // around it.
  TeXProcs::popnest();
  boxend(saved(0));
}

}  // namespace

void beginbox(integer boxcontext) {
  switch (g->curchr) {
    case boxcode:
      TeXSyntax::scaneightbitint();
      g->curbox = box(g->curval);
      box(g->curval) = null;  // void at the same level, without a save entry
      break;
    case copycode:
      TeXSyntax::scaneightbitint();
      g->curbox = TeXProcs::copynodelist(box(g->curval));
      break;
    case lastboxcode: takelastbox(); break;
    case vsplitcode: splitoff(); break;
    // Returns without boxend because the box's contents are still to be read; package calls it
    // with the saved context when the group closes.
    default: initiatebox(boxcontext); return;
  }
  boxend(boxcontext);
}

// A rule is accepted in place of a box for leaders alone. If neither is found the token is put
// back, and the context is dropped without any action.
void scanbox(integer boxcontext) {
  getnonblanknonrelax();
  if (g->curcmd == makebox) {
    beginbox(boxcontext);
  } else if (boxcontext >= leaderflag && (g->curcmd == hrule || g->curcmd == vrule)) {
    g->curbox = TeXSyntax::scanrulespec();
    boxend(boxcontext);
  } else {
    printerr(s_box_expected);
    help({s_help_box_expected1, s_help_box_expected2, s_help_box_expected3});
    TeXSyntax::backerror();
  }
}

// =====================================================================
// Extensions and \openin.

void newwhatsit(smallnumber s, smallnumber w) {
  // Appends the node before its remaining fields are known; the callers fill them in through
  // tail().
  pointer p = TeXProcs::getnode(w);
  type(p) = whatsitnode;
  subtype(p) = quarterword(s);
  tailappend(p);
}

namespace {

// A whatsit of the current chr for \openout (w = 3: a stream 0..15) or
// \write and \closeout (w = 2: negative streams become 17, those above
// 15 become 16).
void newwritewhatsit(smallnumber w) {
  newwhatsit(smallnumber(g->curchr), w);
  if (w != writenodesize) {
    TeXSyntax::scanfourbitint();
  } else {
    TeXSyntax::scanint();
    if (g->curval < 0)
      g->curval = 17;
    else if (g->curval > 15)
      g->curval = 16;
  }
  writestream(tail()) = g->curval;
}

void setlanguage() {
  if (std::abs(mode()) != hmode) {
    reportillegalcase();
    return;
  }
  newwhatsit(languagenode, smallnodesize);
  TeXSyntax::scanint();
  // The language is limited as in newgraf, and the node also records the current hyphenation
  // minimums, so the paragraph can change them at this point.
  clang() = g->curval <= 0 || g->curval > 255 ? 0 : g->curval;
  whatlang(tail()) = clang();
  whatlhm(tail()) = quarterword(normmin(intpar(lefthyphenmincode)));
  whatrhm(tail()) = quarterword(normmin(intpar(righthyphenmincode)));
}

}  // namespace

void doextension() {
  switch (g->curchr) {
    case opennode:
      newwritewhatsit(opennodesize);
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scanfilename();
      openname(tail()) = g->curname;
      openarea(tail()) = g->curarea;
      openext(tail()) = g->curext;
      break;
    case writenode: {
      // Scanning the stream number changes g->curcs. It is put back before scantoks, which uses it
      // to name the command in messages about runaway text.
      pointer k = g->curcs;
      newwritewhatsit(writenodesize);
      g->curcs = k;
      // The text of \write is stored unexpanded, to be expanded when the write is carried out;
      // \special below expands its text at once.
      TeXSyntax::scantoks(false, false);
      writetokens(tail()) = g->defref;
      break;
    }
    case closenode:
      newwritewhatsit(writenodesize);
      writetokens(tail()) = null;
      break;
    case specialnode:
      newwhatsit(specialnode, writenodesize);
      writestream(tail()) = null;
      TeXSyntax::scantoks(false, true);
      writetokens(tail()) = g->defref;
      break;
    case immediatecode:
      TeXSyntax::getxtoken();
      if (g->curcmd == extension && g->curchr <= closenode) {
        // The command builds its whatsit as usual, which is then carried out, freed and unlinked,
        // so the list ends where it did before. p remembers that place.
        pointer p = tail();
        doextension();  // appends the whatsit
        TeXDVI::outwhat(tail());
        TeXProcs::flushnodelist(tail());
        tail() = p;
        link(p) = null;
      } else {
        // \immediate has no effect on other commands; the token goes back and is carried out
        // normally.
        TeXSyntax::backinput();
      }
      break;
    case setlanguagecode: setlanguage(); break;
    default: TeXPrint::confusion(s_ext1);
  }
}

namespace {

// Opens name_of_file as \read stream n: in the document's folder, then,
// for a name without a folder part, along input_folders.
bool openreadfile(integer n, strnumber ext) {
  TeXSyntax::packfilename(g->curname, g->curarea, ext);
  if (TeXSysDep::openindocument(g->readfile[n])) return true;
  // A name with a folder part is looked for from the document's folder and nowhere else.
  if (g->curarea != s_empty) return false;
  for (const auto& entry : Config::texlist) {
    TeXSysDep::packpathname(g->curname, ext, entry.str);
    if (FileIO::OpenIn(g->readfile[n], g->nameoffile.data(), LowLevel::appVol,
                       LowLevel::appDir))
      return true;
  }
  return false;
}

}  // namespace

void openorclosein() {
  integer c = g->curchr;
  TeXSyntax::scanfourbitint();
  integer n = g->curval;
  // A stream in use is closed before anything else, for \openin as well as \closein. If no file is
  // then found, the stream stays closed.
  if (g->readopen[n] != TeXSyntax::closed) {
    FileIO::Close(g->readfile[n]);
    g->readopen[n] = TeXSyntax::closed;
  }
  if (c == 0) return;
  TeXSyntax::scanoptionalequals();
  TeXSyntax::scanfilename();
  // Without an extension ".tex" is tried everywhere before the bare name.
  bool opened = g->curext == s_empty
                    ? openreadfile(n, s_dot_tex) || openreadfile(n, s_empty)
                    : openreadfile(n, g->curext);
  if (opened) g->readopen[n] = TeXSyntax::justopen;
}

// =====================================================================
// Assignments.

// =====================================================================
// Assignments and the mode-independent commands.

namespace {

using TeXProcs::eqdefine;
using TeXProcs::eqworddefine;
using TeXProcs::geqdefine;
using TeXProcs::geqworddefine;
using TeXSyntax::glueval;
using TeXSyntax::intval;
using TeXSyntax::muval;
using TeXSyntax::dimenval;

constexpr halfword othereqtoken = TeXSyntax::othertoken + '=';
constexpr integer infinity = 017777777777;

// The prefixes of the assignment being carried out (global is bit 4).
bool isglobal(smallnumber a) { return a >= 4; }

void define(smallnumber a, pointer p, quarterword t, halfword e) {
  if (isglobal(a))
    geqdefine(p, t, e);
  else
    eqdefine(p, t, e);
}

// For entries that use the whole word, such as integers and dimensions; define is for those with a
// type and an equivalent.
void worddefine(smallnumber a, pointer p, integer w) {
  if (isglobal(a))
    geqworddefine(p, w);
  else
    eqworddefine(p, w);
}

// The next token that is neither a blank nor \relax, with expansion.
void nextnonblanknonrelax() {
  do TeXSyntax::getxtoken();
  while (g->curcmd == spacer || g->curcmd == relax);
}

// The control sequence to be defined: a protected one is replaced.
void getrtoken() {
  for (;;) {
    do TeXSyntax::gettoken();
    while (g->curtok == TeXSyntax::spacetoken);
    if (g->curcs != 0 && g->curcs <= g->frozencontrolsequence) return;
    printerr(s_missing_cs_inserted);
    help({s_help_rtoken1, s_help_rtoken2, s_help_rtoken3, s_help_rtoken4, s_help_rtoken5});
    // A character token is put back, to be read after the replacement; a control sequence that may
    // not be redefined is dropped. The inserted token is picked up on the next round of the loop.
    if (g->curcs == 0) TeXSyntax::backinput();
    g->curtok = cstokenflag + g->frozenprotection;
    TeXSyntax::inserror();
  }
}

// A glue spec of all zeros becomes zero_glue.
void trapzeroglue() {
  // Zero glue is kept as one shared spec, so other code can recognise it by its pointer, as
  // settlecolumns does. The reference is added before the scanned spec is released.
  if (width(g->curval) == 0 && stretch(g->curval) == 0 && shrink(g->curval) == 0) {
    TeXProcs::addglueref(g->zeroglue);
    TeXProcs::deleteglueref(g->curval);
    g->curval = g->zeroglue;
  }
}

// Reads the prefixes; answers false when the command may not take them.
bool readprefixes(smallnumber& a) {
  a = 0;
  while (g->curcmd == prefix) {
    // The prefixes are bits: 1, 2 and 4. The division tests whether the bit is already set, so
    // \long\long counts once: 1/1 is odd and nothing is added, while \global after \long gives 1 +
    // 4 = 5.
    if (!((a / g->curchr) & 1)) a = smallnumber(a + g->curchr);
    nextnonblanknonrelax();
    if (g->curcmd <= maxnonprefixedcommand) {
      printerr(s_cant_use_prefix_with);
      TeXPrint::printcmdchr(g->curcmd, g->curchr);
      TeXPrint::printchar('\'');
      help({s_help_prefix1});
      TeXSyntax::backerror();
      return false;
    }
  }
  // \long and \outer make sense for macro definitions alone. Elsewhere they are reported, and the
  // assignment is still carried out.
  if (g->curcmd != def && a % 4 != 0) {
    printerr(s_you_cant_use);
    printesc(s_long);
    TeXPrint::print(s_or_quote);
    printesc(s_outer);
    TeXPrint::print(s_with_quote);
    TeXPrint::printcmdchr(g->curcmd, g->curchr);
    TeXPrint::printchar('\'');
    help({s_help_prefix2});
    TeXPrint::error();
  }
  if (intpar(globaldefscode) != 0) {
    // A negative \globaldefs removes the global bit and a positive one sets it, whatever prefixes
    // were written.
    if (intpar(globaldefscode) < 0) {
      if (isglobal(a)) a = smallnumber(a - 4);
    } else if (!isglobal(a)) {
      a = smallnumber(a + 4);
    }
  }
  return true;
}

// \toks and the token-list parameters.
void assigntokslist(smallnumber a) {
  // Kept so that g->curcs can be restored before scantoks, whose messages name the command being
  // carried out.
  const halfword q = g->curcs;
  pointer p;
  if (g->curcmd == toksregister) {
    TeXSyntax::scaneightbitint();
    p = g->toksbase + g->curval;
  } else {
    p = g->curchr;
  }
  TeXSyntax::scanoptionalequals();
  nextnonblanknonrelax();
  if (g->curcmd != leftbrace) {
    if (g->curcmd == toksregister) {
      TeXSyntax::scaneightbitint();
      g->curcmd = assigntoks;
      g->curchr = g->toksbase + g->curval;
    }
    if (g->curcmd == assigntoks) {
      // The right side is another register or parameter, so both share one token list and its
      // reference count goes up; nothing is copied. An empty one is stored as undefinedcs with a
      // null pointer.
      const pointer q2 = equiv(g->curchr);
      if (q2 == null) {
        define(a, p, undefinedcs, null);
      } else {
        TeXProcs::addtokenref(q2);
        define(a, p, call, q2);
      }
      return;
    }
  }
  TeXSyntax::backinput();
  g->curcs = q;
  const pointer q3 = TeXSyntax::scantoks(false, false);
  // With no tokens the list consists of its head alone, which is freed, and the register becomes
  // null like an unset one.
  if (link(g->defref) == null) {
    define(a, p, undefinedcs, null);
    TeXProcs::freeavail(g->defref);
    return;
  }
  // An \output text is stored with braces around it, so the routine runs as a group and ends in
  // endoutputgroup. q3 is the last token scanned, behind which the right brace goes.
  if (p == g->outputroutineloc) {
    link(q3) = getavail();
    info(link(q3)) = TeXSyntax::rightbracetoken + '}';
    const pointer r = getavail();
    info(r) = TeXSyntax::leftbracetoken + '{';
    link(r) = link(g->defref);
    link(g->defref) = r;
  }
  define(a, p, call, g->defref);
}

// \let and \futurelet.
void letcommand(smallnumber a) {
  const halfword n = g->curchr;
  getrtoken();
  const pointer p = g->curcs;
  if (n == 0) {
    do TeXSyntax::gettoken();
    while (g->curcmd == spacer);
    // \let accepts blanks, one equals sign and one blank after it, so a further blank can itself
    // be the meaning assigned.
    if (g->curtok == othereqtoken) {
      TeXSyntax::gettoken();
      if (g->curcmd == spacer) TeXSyntax::gettoken();
    }
  } else {
    // \futurelet looks past one token: the second is put back and then the first on top, so both
    // are read again in order. g->curcmd and g->curchr still describe the second, which gives the
    // new meaning.
    TeXSyntax::gettoken();
    const halfword q = g->curtok;
    TeXSyntax::gettoken();
    TeXSyntax::backinput();
    g->curtok = q;
    TeXSyntax::backinput();
  }
  // A macro's token list is now shared by two control sequences and needs another reference; the
  // meanings below `call` own no list.
  if (g->curcmd >= call) TeXProcs::addtokenref(g->curchr);
  define(a, p, g->curcmd, g->curchr);
}

// \chardef, \mathchardef, \countdef and the other shorthands.
void shorthanddefinition(smallnumber a) {
  const halfword n = g->curchr;
  getrtoken();
  const pointer p = g->curcs;
  // The name gets a harmless meaning like \relax before the number is scanned. In \chardef\x=12\x
  // the second \x thus ends the number instead of being expanded or reported as undefined.
  define(a, p, relax, 256);
  TeXSyntax::scanoptionalequals();
  switch (n) {
    case 0:
      TeXSyntax::scancharnum();
      define(a, p, chargiven, g->curval);
      break;
    case 1:
      TeXSyntax::scanfifteenbitint();
      define(a, p, mathgiven, g->curval);
      break;
    default:
      TeXSyntax::scaneightbitint();
      switch (n) {
        case 2: define(a, p, assignint, g->countbase + g->curval); break;
        case 3: define(a, p, assigndimen, g->scaledbase + g->curval); break;
        case 4: define(a, p, assignglue, g->skipbase + g->curval); break;
        case 5: define(a, p, assignmuglue, g->muskipbase + g->curval); break;
        default: define(a, p, assigntoks, g->toksbase + g->curval); break;
      }
  }
}

// \catcode and the other code tables.
void defcodecommand(smallnumber a) {
  const halfword base = g->curchr;
  integer n;
  if (base == g->catcodebase)
    n = maxcharcode;
  else if (base == g->mathcodebase)
    n = 0100000;
  else if (base == g->sfcodebase)
    n = 077777;
  else if (base == g->delcodebase)
    n = 077777777;
  else
    n = 255;
  TeXSyntax::scancharnum();
  const pointer p = base + g->curval;
  TeXSyntax::scanoptionalequals();
  TeXSyntax::scanint();
  // Negative values are allowed for \delcode, whose table comes last, and for no other. The upper
  // limits are 32768 for \mathcode, 32767 for \sfcode and 16777215 for \delcode. A bad value is
  // replaced by 0 and still assigned.
  if ((g->curval < 0 && p < g->delcodebase) || g->curval > n) {
    printerr(s_invalid_code);
    TeXPrint::printint(g->curval);
    TeXPrint::print(p < g->delcodebase ? s_should_be_range : s_should_be_at_most);
    TeXPrint::printint(n);
    help({s_help_invalid_code});
    TeXPrint::error();
    g->curval = 0;
  }
  if (p < g->delcodebase)
    define(a, p, data, g->curval);
  else
    worddefine(a, p, g->curval);
}

// Glue a + b as \advance adds it: widths add; of the stretch and of the
// shrink, equal orders add and a higher nonzero order replaces a lower one.
// The sums are unchecked, as in the published program: they wrap.
pointer addglue(pointer q, pointer r) {
  using WrapArith::wrapadd;
  const pointer s = TeXProcs::newspec(q);
  width(s) = wrapadd(width(s), width(r));
  // A zero stretch loses its order first. Otherwise 0fil would outrank 2pt and the finite stretch
  // would be lost. r is left unchanged, since s is a new spec.
  if (stretch(s) == 0) stretchorder(s) = normal;
  if (stretchorder(s) == stretchorder(r)) {
    stretch(s) = wrapadd(stretch(s), stretch(r));
  } else if (stretchorder(s) < stretchorder(r) && stretch(r) != 0) {
    stretch(s) = stretch(r);
    stretchorder(s) = stretchorder(r);
  }
  if (shrink(s) == 0) shrinkorder(s) = normal;
  if (shrinkorder(s) == shrinkorder(r)) {
    shrink(s) = wrapadd(shrink(s), shrink(r));
  } else if (shrinkorder(s) < shrinkorder(r) && shrink(r) != 0) {
    shrink(s) = shrink(r);
    shrinkorder(s) = shrinkorder(r);
  }
  return s;
}

// \count, \dimen, \skip, \muskip and \advance, \multiply, \divide.
void doregistercommand(smallnumber a) {
  // Finds the place l in eqtb and the kind p of the value, computes the new value in g->curval and
  // stores it at the end. q keeps the original command, because finding the target overwrites
  // g->curcmd.
  const quarterword q = g->curcmd;
  pointer l = null;
  smallnumber p = 0;
  bool found = false;
  if (q != registercmd) {
    TeXSyntax::getxtoken();
    if (g->curcmd >= assignint && g->curcmd <= assignmuglue) {
      l = g->curchr;
      // Relies on the commands for integer, dimension, glue and muglue parameters standing in the
      // same order as intval, dimenval, glueval and muval.
      p = smallnumber(g->curcmd - assignint);
      found = true;
    } else if (g->curcmd != registercmd) {
      printerr(s_you_cant_use);
      TeXPrint::printcmdchr(g->curcmd, g->curchr);
      TeXPrint::print(s_after);
      TeXPrint::printcmdchr(q, 0);
      help({s_help_register_cmd});
      TeXPrint::error();
      return;
    }
  }
  if (!found) {
    p = smallnumber(g->curchr);
    TeXSyntax::scaneightbitint();
    switch (p) {
      case intval: l = g->curval + g->countbase; break;
      case dimenval: l = g->curval + g->scaledbase; break;
      case glueval: l = g->curval + g->skipbase; break;
      default: l = g->curval + g->muskipbase; break;
    }
  }
  if (q == registercmd)
    TeXSyntax::scanoptionalequals();
  else
    TeXSyntax::scankeyword(s_kw_by);
  g->aritherror = false;
  if (q < multiply) {
    if (p < glueval) {
      if (p == intval)
        TeXSyntax::scanint();
      else
        TeXSyntax::scannormaldimen();
      if (q == advance) g->curval = WrapArith::wrapadd(g->curval, g->eqtb[l].i);
    } else {
      TeXSyntax::scanglue(p);
      if (q == advance) {
        // The sum is a new spec, so the one just scanned is released and the register's old one
        // stays untouched for the save stack.
        const pointer s = addglue(g->curval, equiv(l));
        TeXProcs::deleteglueref(g->curval);
        g->curval = s;
      }
    }
  } else {
    TeXSyntax::scanint();
    if (p < glueval) {
      if (q == multiply) {
        g->curval = p == intval ? TeXProcs::multintegers(g->eqtb[l].i, g->curval)
                                : TeXProcs::nxplusy(g->eqtb[l].i, g->curval, 0);
      } else {
        g->curval = TeXProcs::xovern(g->eqtb[l].i, g->curval);
      }
    } else {
      // Works on a copy, because the old spec may be shared with other registers or needed when
      // the group ends.
      const pointer s = equiv(l);
      const pointer r = TeXProcs::newspec(s);
      if (q == multiply) {
        width(r) = TeXProcs::nxplusy(width(s), g->curval, 0);
        stretch(r) = TeXProcs::nxplusy(stretch(s), g->curval, 0);
        shrink(r) = TeXProcs::nxplusy(shrink(s), g->curval, 0);
      } else {
        width(r) = TeXProcs::xovern(width(s), g->curval);
        stretch(r) = TeXProcs::xovern(stretch(s), g->curval);
        shrink(r) = TeXProcs::xovern(shrink(s), g->curval);
      }
      g->curval = r;
    }
  }
  // After an overflow the register keeps its old value; for glue the half-finished spec must be
  // released, as nothing else refers to it.
  if (g->aritherror) {
    printerr(s_arith_overflow);
    help({s_help_arith1, s_help_arith2});
    if (p >= glueval) TeXProcs::deleteglueref(g->curval);
    TeXPrint::error();
    return;
  }
  if (p < glueval) {
    worddefine(a, l, g->curval);
  } else {
    trapzeroglue();
    define(a, l, glueref, g->curval);
  }
}

// \prevgraf: the value belongs to the nearest vertical list.
void alterprevgraf() {
  // The current list is copied into the nest so that the search covers it too. The search ends
  // because the bottom level is vertical. Reloading curlist afterwards matters when the level
  // changed is the current one.
  g->nest[g->nestptr] = g->curlist;
  integer p = g->nestptr;
  while (std::abs(g->nest[p].modefield) != vmode) --p;
  TeXSyntax::scanoptionalequals();
  TeXSyntax::scanint();
  if (g->curval < 0) {
    printerr(s_bad_space);
    printesc(s_prevgraf);
    help({s_help_nonnegative});
    TeXPrint::interror(g->curval);
  } else {
    g->nest[p].pgfield = g->curval;
    g->curlist = g->nest[g->nestptr];
  }
}

// \spacefactor and \prevdepth.
void alteraux() {
  // The modifier is the mode the quantity belongs to: \prevdepth needs a vertical list and
  // \spacefactor a horizontal one, inner or not.
  if (g->curchr != std::abs(mode())) {
    reportillegalcase();
    return;
  }
  const halfword c = g->curchr;
  TeXSyntax::scanoptionalequals();
  if (c == vmode) {
    TeXSyntax::scannormaldimen();
    prevdepth() = g->curval;
    return;
  }
  TeXSyntax::scanint();
  if (g->curval <= 0 || g->curval > 32767) {
    printerr(s_bad_space_factor);
    help({s_help_space_factor});
    TeXPrint::interror(g->curval);
  } else {
    spacefactor() = halfword(g->curval);
  }
}

// \parshape.
void setshapecommand(smallnumber a) {
  TeXSyntax::scanoptionalequals();
  TeXSyntax::scanint();
  const integer n = g->curval;
  pointer p = null;
  if (n > 0) {
    // The node's size, 2n + 1 words, is reckoned in wide arithmetic: a
    // shape longer than the memory can hold is a capacity overflow.
    const int64_t size = 2 * int64_t(n) + 1;
    if (size > int64_t(g->sz.memmax)) TeXPrint::overflow(s_main_memory_size, g->sz.memmax);
    p = TeXProcs::getnode(integer(size));
    info(p) = n;
    for (integer j = 1; j <= n; ++j) {
      TeXSyntax::scannormaldimen();
      mem(p + 2 * j - 1).sc = g->curval;
      TeXSyntax::scannormaldimen();
      mem(p + 2 * j).sc = g->curval;
    }
  }
  define(a, g->parshapeloc, shaperef, p);
}

// The name of a new font identifier u.
strnumber fontidentifiertext(pointer u) {
  if (u >= hashbase) return text(u);
  if (u == nullcs) return s_FONT;
  if (u >= singlebase) return u - singlebase;
  const int16_t oldsetting = g->selector;
  // An active character has no name of its own, so one is built by printing into the string pool.
  // The selector must be restored before anything else is printed.
  g->selector = newstring;
  TeXPrint::print(s_FONT);
  TeXPrint::print(u - activebase);
  g->selector = oldsetting;
  TeXProcs::strroom(1);
  return TeXProcs::makestring();
}

// The size of \font: `at' a dimension or `scaled' a magnification.
scaled scanfontsize() {
  // The result is a positive size for `at` and a negated magnification for `scaled`; -1000 stands
  // for the design size and is also used after a bad magnification. The flag keeps an \input from
  // being expanded while the keyword is looked for.
  g->nameinprogress = true;
  scaled s = -1000;
  if (TeXSyntax::scankeyword(s_kw_at)) {
    TeXSyntax::scannormaldimen();
    s = g->curval;
    // Octal 1000000000 is 2^27 scaled points, which is 2048pt, so the size must be above zero and
    // below that.
    if (s <= 0 || s >= 01000000000) {
      printerr(s_improper_at);
      TeXPrint::printscaled(s);
      TeXPrint::print(s_replaced_by_10pt);
      help({s_help_at1, s_help_at2});
      TeXPrint::error();
      s = 10 * unity;
    }
  } else if (TeXSyntax::scankeyword(s_kw_scaled)) {
    TeXSyntax::scanint();
    s = -g->curval;
    if (g->curval <= 0 || g->curval > 32768) {
      printerr(s_illegal_mag);
      help({s_help_mag3});
      TeXPrint::interror(g->curval);
      s = -1000;
    }
  }
  g->nameinprogress = false;
  return s;
}

// \font: defines the identifier and loads the font unless it is loaded.
void newfont(smallnumber a) {
  if (g->jobname == 0) TeXProcs::openlogfile();
  getrtoken();
  const pointer u = g->curcs;
  const strnumber t = fontidentifiertext(u);
  // The identifier is a valid font before the file name is scanned. This also makes the save-stack
  // entry, so the final font can be stored directly further down.
  define(a, u, setfont, nullfont);
  TeXSyntax::scanoptionalequals();
  TeXSyntax::scanfilename();
  const scaled s = scanfontsize();
  const strnumber flushablestring = g->strptr - 1;
  integer f = nullfont;
  bool found = false;
  for (integer k = 1; k <= g->fontptr && !found; ++k) {
    if (!TeXProcs::streqstr(g->fontname[k], g->curname) ||
        !TeXProcs::streqstr(g->fontarea[k], g->curarea))
      continue;
    // If the scanned name is the newest string, it duplicates the stored one and its pool space
    // can be taken back; g->curname then has to point to the stored name.
    if (g->curname == flushablestring) {
      TeXProcs::flushstring();
      g->curname = g->fontname[k];
    }
    // A negative s is turned into a size through the design size: -1200 with a 10pt design size
    // matches a font loaded at 12pt.
    if (s > 0 ? s == g->fontsize[k]
              : g->fontsize[k] == TeXProcs::xnoverd(g->fontdsize[k], -s, 1000)) {
      f = k;
      found = true;
    }
  }
  if (!found) f = TeXTFM::readfontinfo(u, g->curname, g->curarea, s);
  // Entered directly, since define above has already saved the old meaning. The frozen entry for
  // font f is then given the same meaning and name, so the font can be shown by its identifier.
  equiv(u) = f;
  g->eqtb[g->fontidbase + f] = g->eqtb[u];
  text(g->fontidbase + f) = t;
}

// \batchmode ... \errorstopmode.
void newinteraction() {
  // The line is ended under the old selector, before the output is switched. Adding 2 then turns
  // noprint or termonly into the matching setting that also writes to the log.
  TeXPrint::println();
  g->interaction = int16_t(g->curchr);
  g->selector = g->interaction == batchmode ? noprint : termonly;
  if (g->logopened) g->selector = int16_t(g->selector + 2);
}

// Carries out the assignment of the current command; false for the ends
// that skip the after-assignment token.
bool assign(smallnumber a) {
  // False is returned in one case, \patterns outside INITEX, and prefixedcommand then leaves a
  // token saved by \afterassignment where it is.
  switch (g->curcmd) {
    case setfont: define(a, g->curfontloc, data, g->curchr); break;
    case def: {
      // Odd modifiers are \gdef and \xdef, which are global unless \globaldefs is negative; those
      // from 2 up, \edef and \xdef, expand their text.
      if ((g->curchr & 1) && !isglobal(a) && intpar(globaldefscode) >= 0) a = smallnumber(a + 4);
      const bool e = g->curchr >= 2;
      getrtoken();
      const pointer p = g->curcs;
      TeXSyntax::scantoks(true, e);
      // The \long and \outer bits select one of four neighbouring macro commands: \long gives call
      // + 1, and both together give call + 3.
      define(a, p, quarterword(call + a % 4), g->defref);
      break;
    }
    case let: letcommand(a); break;
    case shorthanddef: shorthanddefinition(a); break;
    case readtocs: {
      TeXSyntax::scanint();
      const integer n = g->curval;
      if (!TeXSyntax::scankeyword(s_to)) {
        printerr(s_missing_to_read);
        help({s_help_read_to1, s_help_read_to2});
        TeXPrint::error();
      }
      getrtoken();
      const pointer p = g->curcs;
      TeXSyntax::readtoks(n, p);
      define(a, p, call, g->curval);
      break;
    }
    case toksregister:
    case assigntoks: assigntokslist(a); break;
    case assignint: {
      const pointer p = g->curchr;
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scanint();
      worddefine(a, p, g->curval);
      break;
    }
    case assigndimen: {
      const pointer p = g->curchr;
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scannormaldimen();
      worddefine(a, p, g->curval);
      break;
    }
    case assignglue:
    case assignmuglue: {
      const pointer p = g->curchr;
      const halfword n = g->curcmd;
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scanglue(n == assignmuglue ? muval : glueval);
      trapzeroglue();
      define(a, p, glueref, g->curval);
      break;
    }
    case defcode: defcodecommand(a); break;
    case deffamily: {
      const pointer p = g->curchr;
      TeXSyntax::scanfourbitint();
      const pointer q = p + g->curval;
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scanfontident();
      define(a, q, data, g->curval);
      break;
    }
    case registercmd:
    case advance:
    case multiply:
    case divide: doregistercommand(a); break;
    case setbox: {
      TeXSyntax::scaneightbitint();
      // Adding 256 tells boxend to define the register globally. The prefix has to travel in the
      // context because the box may be finished long after this call.
      const integer n = isglobal(a) ? 256 + g->curval : g->curval;
      TeXSyntax::scanoptionalequals();
      if (g->setboxallowed) {
        scanbox(boxflag + n);
      } else {
        printerr(s_improper);
        printesc(s_setbox);
        help({s_help_setbox1, s_help_setbox2});
        TeXPrint::error();
      }
      break;
    }
    case setaux: alteraux(); break;
    case setprevgraf: alterprevgraf(); break;
    case setpagedimen: {
      const halfword c = g->curchr;
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scannormaldimen();
      // The page's dimensions are stored without the save stack, so the change outlasts the group
      // whatever the prefixes were.
      g->pagesofar[c] = g->curval;
      break;
    }
    case setpageint: {
      const halfword c = g->curchr;
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scanint();
      if (c == 0)
        g->deadcycles = g->curval;
      else
        g->insertpenalties = g->curval;
      break;
    }
    case setboxdimen: {
      const halfword c = g->curchr;
      TeXSyntax::scaneightbitint();
      const integer b = g->curval;
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scannormaldimen();
      // For a void register the dimension is still read and then ignored.
      if (box(b) != null) mem(box(b) + c).sc = g->curval;
      break;
    }
    case setshape: setshapecommand(a); break;
    case hyphdata:
      if (g->curchr == 1) {
        if (g->INITEX) {
          TeXLines::newpatterns();
          break;
        }
        printerr(s_patterns_initex_only);
        g->helpptr = 0;
        TeXPrint::error();
        // Skips to the first right brace, so the unusable patterns are not typeset as text.
        do TeXSyntax::gettoken();
        while (g->curcmd != rightbrace);
        return false;
      }
      TeXLines::newhyphexceptions();
      break;
    case assignfontdimen: {
      TeXSyntax::findfontdimen(true);
      const integer k = g->curval;
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scannormaldimen();
      g->fontinfo[k].sc = g->curval;
      break;
    }
    case assignfontint: {
      const halfword n = g->curchr;
      TeXSyntax::scanfontident();
      const integer f = g->curval;
      TeXSyntax::scanoptionalequals();
      TeXSyntax::scanint();
      // Keeps the low 16 bits as a signed number: 65535 becomes -1 and 40000 becomes -25536.
      const auto v = int16_t(uint16_t(uint32_t(g->curval) & 0xFFFF));
      if (n == 0)
        g->hyphenchar[f] = v;
      else
        g->skewchar[f] = v;
      break;
    }
    case deffont: newfont(a); break;
    case setinteraction: newinteraction(); break;
    default: TeXPrint::confusion(s_prefix_cmd);
  }
  return true;
}

}  // namespace

// Prefixes are collected first, then the assignment is made, and last the \afterassignment token
// is put back to be read next. It is used once, so the slot is cleared.
void prefixedcommand() {
  smallnumber a = 0;
  if (!readprefixes(a)) return;
  if (!assign(a)) return;
  // Insert the token saved by \afterassignment.
  if (g->aftertoken != 0) {
    g->curtok = g->aftertoken;
    TeXSyntax::backinput();
    g->aftertoken = 0;
  }
}

void issuemessage() {
  const halfword c = g->curchr;
  // scantoks returns the end of its list, which is of no use here; the text itself is in
  // g->defref. It is printed into the string pool first, so that its length is known before it is
  // shown.
  link(g->garbage) = TeXSyntax::scantoks(false, true);
  const int16_t oldsetting = g->selector;
  g->selector = newstring;
  TeXProcs::tokenshow(g->defref);
  g->selector = oldsetting;
  TeXProcs::flushlist(g->defref);
  TeXProcs::strroom(1);
  const strnumber s = TeXProcs::makestring();
  if (c == 0) {
    // A message that would not fit on the current terminal line starts a new one; otherwise a
    // blank separates it from what is already there.
    if (g->termoffset + TeXProcs::length(s) > g->sz.maxprintline - 2)
      TeXPrint::println();
    else if (g->termoffset > 0 || g->fileoffset > 0)
      TeXPrint::printchar(' ');
    TeXPrint::slowprint(s);
  } else {
    printerr(s_empty);
    TeXPrint::slowprint(s);
    // The user's \errhelp comes first. Without it the long built-in help is given, and once that
    // has been shown in a mode that does not stop for errors, a short one replaces it.
    if (equiv(g->errhelploc) != null) {
      g->useerrhelp = true;
    } else if (g->longhelpseen) {
      help({s_help_errmessage_again});
    } else {
      if (g->interaction < errorstopmode) g->longhelpseen = true;
      help({s_help_errmessage1, s_help_errmessage2, s_help_errmessage3, s_help_errmessage4});
    }
    TeXPrint::error();
    g->useerrhelp = false;
  }
  // The message is still the newest string, so its pool space can be given back.
  TeXProcs::flushstring();
}

void shiftcase() {
  const halfword b = g->curchr;
  TeXSyntax::scantoks(false, false);
  for (pointer p = link(g->defref); p != null; p = link(p)) {
    const halfword t = info(p);
    if (t < cstokenflag + singlebase) {
      const halfword c = t % 256;
      // The low eight bits are the character and the rest its category, which is kept. A letter A
      // is 11*256 + 65 = 2881; with \lccode 97 it becomes 2913, the letter a. A code of 0 leaves
      // the character as it is.
      if (equiv(b + c) != 0) info(p) = t - c + equiv(b + c);
    }
  }
  TeXSyntax::begintokenlist(link(g->defref), TeXSyntax::backedup);
  // The body now belongs to the input stack, so just the head node is freed.
  TeXProcs::freeavail(g->defref);
}

void showwhatever() {
  switch (g->curchr) {
    case 3:  // \showlists
      TeXProcs::begindiagnostic();
      TeXProcs::showactivities();
      break;
    case 1: {  // \showbox
      TeXSyntax::scaneightbitint();
      const pointer p = box(g->curval);
      TeXProcs::begindiagnostic();
      TeXPrint::printnl(s_show_box_head);
      TeXPrint::printint(g->curval);
      TeXPrint::printchar('=');
      if (p == null)
        TeXPrint::print(s_void);
      else
        TeXProcs::showbox(p);
      break;
    }
    case 0:  // \show
      TeXSyntax::gettoken();
      TeXPrint::printnl(s_show_head);
      if (g->curcs != 0) {
        TeXPrint::sprintcs(g->curcs);
        TeXPrint::printchar('=');
      }
      TeXPrint::printmeaning();
      // \show and \showthe print their result directly, so they skip the end of the diagnostic and
      // the note about the transcript.
      goto common_ending;
    default: {  // \showthe
      TeXSyntax::thetoks();
      TeXPrint::printnl(s_show_head);
      TeXProcs::tokenshow(g->temphead);
      TeXProcs::flushlist(link(g->temphead));
      goto common_ending;
    }
  }
  TeXProcs::enddiagnostic(true);
  printerr(s_show_ok);
  // The details went to the log alone, so the terminal gets a hint to look there. The selector is
  // narrowed for that one line to keep the hint out of the log.
  if (g->selector == termandlog && intpar(tracingonlinecode) <= 0) {
    g->selector = termonly;
    TeXPrint::print(s_see_transcript_short);
    g->selector = termandlog;
  }
common_ending:
  if (g->interaction < errorstopmode) {
    // error() counts this as an error although it was requested. In modes that do not stop, the
    // count is lowered beforehand, so many \show commands cannot bring the run to its error limit.
    g->helpptr = 0;
    --g->errorcount;
  } else if (intpar(tracingonlinecode) > 0) {
    help({s_help_show1, s_help_show2, s_help_show3});
  } else {
    help({s_help_show1, s_help_show2, s_help_show3, s_help_show4, s_help_show5});
  }
  TeXPrint::error();
}

}  // namespace TeXAction
