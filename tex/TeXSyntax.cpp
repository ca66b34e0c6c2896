/*
 * Turns input lines and stored token lists into one stream of tokens, and on top of it expands
 * macros, evaluates conditionals, reads numbers, dimensions and glue, and builds new token lists.
 * Sources form a stack whose top is held in g->curinput; getnext reads from that level, pops it
 * when it runs out, and leaves its result in curcmd, curchr and curcs. gettoken packs these into
 * curtok, getxtoken also expands, and the scanners return values through curval and curvallevel. A
 * token read too far goes back with backinput, which works from curtok. Since state is shared
 * through g, a nested scan overwrites curval, curtok and radix, so callers copy what they still
 * need.
 */
#include "tex/TeXSyntax.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TeXUnits.h"
#include "support/UnixPaths.h"
#include "support/WrapArith.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSysDep.h"

namespace TeXSyntax {

using namespace TeXGlobals;
using namespace TeXPool;
using namespace TeXPrint;
using namespace TeXProcs;

// ---------------------------------------------------------------------
// The input stack.

void pushinput() {
  // The high-water mark is raised before the capacity test, so the comparison with stacksize is
  // made just when the stack gets deeper than it has ever been; any depth up to maxinstack has
  // already been found to fit.
  if (g->inputptr > g->maxinstack) {
    g->maxinstack = g->inputptr;
    if (g->inputptr == g->sz.stacksize) overflow(s_input_stack_size, g->sz.stacksize);
  }
  // The top level lives in curinput, not in the array, so a push stores the old top and leaves
  // curinput unchanged. The caller has to overwrite each field that the new level relies on,
  // because they still hold the values of the level below.
  g->inputstack[g->inputptr] = g->curinput;
  ++g->inputptr;
}

// Restores the record alone. Whatever the level held, such as a token list, a reference or a file,
// has to be released first, as endtokenlist and endfilereading do, and inputptr must be above 0.
void popinput() {
  --g->inputptr;
  g->curinput = g->inputstack[g->inputptr];
}

// Makes list p the current source. The numeric order of the kinds matters: from macro upward, the
// first node is a reference count, so the text starts at link(p) and the count is raised for as
// long as the level is open; below macro there is no such node and reading starts at p itself.
// endtokenlist relies on the same order to release the list.
void begintokenlist(pointer p, quarterword t) {
  pushinput();
  state() = tokenlist;
  start() = p;
  tokentype() = t;
  if (t >= macro) {
    addtokenref(p);
    if (t == macro) {
      // Records where this call's arguments will begin on the parameter stack, so it has to happen
      // before macrocall pushes them. loc is left alone here; macrocall points it at the body,
      // past the parameter text.
      paramstart() = g->paramptr;
    } else {
      loc() = link(p);
      if (intpar(tracingmacroscode) > 1) {
        begindiagnostic();
        printnl(s_empty);
        switch (t) {
          case marktext: printesc(s_mark); break;
          case writetext: printesc(s_write); break;
          // The token parameters lie in the table of equivalents in the same order as their kinds,
          // so the kind's distance from outputtext gives the location: outputtext itself maps to
          // outputroutineloc, the next kind to the location after it.
          default: printcmdchr(assigntoks, t - outputtext + g->outputroutineloc);
        }
        print(s_arrow);
        tokenshow(p);
        enddiagnostic(false);
      }
    }
  } else {
    loc() = p;
  }
}

// Pops a token list and releases it according to its kind. Backed-up and inserted lists are owned
// by their level and freed whole; from macro upward one reference is dropped. Arguments and
// alignment templates are not freed here, because an argument belongs to the macro level beneath
// it and a template to its alignment.
void endtokenlist() {
  if (tokentype() >= backedup) {
    if (tokentype() <= inserted) {
      flushlist(start());
    } else {
      deletetokenref(start());
      if (tokentype() == macro) {
        // The arguments die with the macro level that received them. Popping down to paramstart
        // leaves the arguments of the enclosing macro calls in place.
        while (g->paramptr > paramstart()) {
          --g->paramptr;
          flushlist(g->paramstack[g->paramptr]);
        }
      }
    }
  } else if (tokentype() == utemplate) {
    // During a template alignstate is kept near 1000000, so that tab marks in it do not count as
    // the end of an entry. When the first half of the template ends, the count restarts at 0 for
    // the entry proper, which is the value getnext looks for. A value that is not large here means
    // that two alignments have become entangled.
    if (g->alignstate > 500000)
      g->alignstate = 0;
    else
      fatalerror(s_interwoven_preambles);
  }
  popinput();
  checkinterrupt();
}

// Puts curtok back so that it is the next token read; curcmd and curchr are not consulted, so a
// caller that changes the token must change curtok. Popping finished lists before pushing keeps
// the stack from growing when tokens are repeatedly read and put back.
void backinput() {
  // Finished lists go first, but a finished v-template stays: its end is
  // the end of the alignment entry, and the context shows it.
  while (state() == tokenlist && loc() == null && tokentype() != vtemplate) endtokenlist();
  pointer p = getavail();
  info(p) = g->curtok;
  // Tokens below rightbracelimit are braces, and getnext has already counted this one in
  // alignstate and will count it again on rereading. The count is undone here: a left brace that
  // took it from 0 to 1 takes it back to 0 now, and to 1 at the second reading.
  if (g->curtok < rightbracelimit) {
    if (g->curtok < leftbracelimit)
      --g->alignstate;
    else
      ++g->alignstate;
  }
  pushinput();
  state() = tokenlist;
  start() = p;
  tokentype() = backedup;
  loc() = p;
}

// Puts curtok back and then reports the error. Interrupts are held off meanwhile because backinput
// can call endtokenlist, which calls checkinterrupt; a dialogue started there would find curtok
// neither current nor back in the input.
void backerror() {
  g->oktointerrupt = false;
  backinput();
  g->oktointerrupt = true;
  error();
}

// Like backerror, but for a token the program supplies itself. The kind has to be changed after
// backinput, which sets it to backedup; showcontext then labels the level as inserted text. Both
// kinds are freed alike by endtokenlist.
void inserror() {
  g->oktointerrupt = false;
  backinput();
  tokentype() = inserted;
  g->oktointerrupt = true;
  error();
}

// Opens a level that reads lines of text from the buffer. Its region starts at g->first, above the
// lines of the outer levels, which therefore stay intact. name is 0 until the caller sets it:
// readtoks stores 1 to 17 and startinput a string number, and values above 17 are taken as files
// throughout.
void beginfilereading() {
  if (g->inopen == g->sz.maxinopen) overflow(s_text_input_levels, g->sz.maxinopen);
  if (g->first == g->sz.bufsize) overflow(s_buffer_size, g->sz.bufsize);
  ++g->inopen;
  pushinput();
  // index picks this level's slots in linestack and inputfile, so it is set first. It has to
  // follow pushinput, or the enclosing level would be saved with the wrong index.
  index() = quarterword(g->inopen);
  g->linestack[index()] = g->line;
  g->inputfile[index()] = nullptr;
  start() = g->first;
  state() = midline;
  name() = 0;
}

// Undoes beginfilereading: gives the buffer region back, restores the outer line number and closes
// the file of a level with a file name. It must run before the pop, since start, index and name
// are read from the current level. startinput also calls it after a failed open, when name is
// still 0 and nothing is to be closed.
void endfilereading() {
  g->first = int16_t(start());
  g->line = g->linestack[index()];
  if (name() > 17 && curfile()) {
    FileIO::Close(curfile());
    curfile() = nullptr;
  }
  popinput();
  --g->inopen;
}

// Drops terminal levels whose line has been read to the end, so that lines typed in answer to
// errors do not pile up on used ones. The loop stops at a token list, a level with unread text or
// the bottom of the stack.
void clearforerrorprompt() {
  while (state() != tokenlist && terminalinput() && g->inputptr > 0 && loc() > limit())
    endfilereading();
  println();
}

// ---------------------------------------------------------------------
// The context display.

namespace {

// Where pseudo-printing reaches the current location.
void settrickcount() {
  // Marks the split between text already read and text still to come. firstcount is the number of
  // characters before the split, and trickcount the point up to which characters are of use. With
  // errorline 72 and halferrorline 42, a split at 50 gives 50+1+72-42 = 81; a split at 10 gives
  // 41, which is raised to 72.
  g->firstcount = g->tally;
  g->trickcount = g->tally + 1 + g->sz.errorline - g->sz.halferrorline;
  if (g->trickcount < g->sz.errorline) g->trickcount = g->sz.errorline;
}

// Starts recording characters in trickbuf instead of printing them. l receives the width of the
// label, so the caller must zero tally before printing it and restore selector afterwards. The
// value 1000000 means that the current location has not been met yet.
void beginpseudoprint(integer& l) {
  l = g->tally;
  g->tally = 0;
  g->selector = pseudo;
  g->trickcount = 1000000;
}

// Prints the two lines of one context level.
void printtwolines(integer l) {
  const integer errorline = g->sz.errorline, halferrorline = g->sz.halferrorline;
  // If the split was not met while recording, the level has been read to its end, and the split is
  // put after the last character.
  if (g->trickcount == 1000000) settrickcount();
  integer m = (g->tally < g->trickcount ? g->tally : g->trickcount) - g->firstcount;
  integer p, n;
  // n is the column at which the second line continues the first. With errorline 72, halferrorline
  // 42 and a label of 5, a split at 20 fits and n is 25. With a split at 100, p becomes 105-42+3 =
  // 66, so label, dots and characters 66 to 99 take 5+3+34 = 42 columns. trickbuf is used as a
  // ring of errorline characters, hence the remainder in the index.
  if (l + g->firstcount <= halferrorline) {
    p = 0;
    n = l + g->firstcount;
  } else {
    print(s_ellipsis);
    p = l + g->firstcount - halferrorline + 3;
    n = halferrorline;
  }
  for (integer q = p; q < g->firstcount; ++q) printchar(g->trickbuf[q % errorline]);
  println();
  for (integer q = 1; q <= n; ++q) printchar(' ');
  // The unread part is cut to fit errorline, with three columns kept for the dots. With n at 42
  // and m at 31 the sum is 73, over 72, so 27 characters are printed and the dots fill the line.
  if (m + n <= errorline)
    p = g->firstcount + m;
  else
    p = g->firstcount + (errorline - n - 3);
  for (integer q = g->firstcount; q < p; ++q) printchar(g->trickbuf[q % errorline]);
  if (m + n > errorline) print(s_ellipsis);
}

}  // namespace

// Prints the input levels from the top down to the nearest file, or to the bottom of the stack.
// The accessors such as state and loc read g->curinput, so each level is copied there in turn; the
// real top is stored in its array slot first and brought back at the end. Leaving early without
// that last step would lose the reader's place.
void showcontext() {
  g->baseptr = g->inputptr;
  g->inputstack[g->baseptr] = g->curinput;
  integer nn = -1;
  bool bottomline = false;
  for (;;) {
    g->curinput = g->inputstack[g->baseptr];
    if (state() != tokenlist && (name() > 17 || g->baseptr == 0)) bottomline = true;
    // nn starts at -1 and the top level brings it to 0, so the parameter limits the levels between
    // the top and the bottom line. With the value 1, the top and one more level are shown, the
    // next prints the dots and takes nn to 2, the following ones are passed over, and the bottom
    // line is still shown.
    if (g->baseptr == g->inputptr || bottomline || nn < intpar(errorcontextlinescode)) {
      // A put-back list that has been read again completely tells the user nothing, so it is
      // passed over without being counted, unless it is the top level.
      if (g->baseptr == g->inputptr || state() != tokenlist || tokentype() != backedup ||
          loc() != null) {
        g->tally = 0;
        int16_t oldsetting = g->selector;
        integer l = 0;
        if (state() != tokenlist) {
          if (name() <= 17) {
            if (terminalinput()) {
              if (g->baseptr == 0)
                printnl(s_ctx_terminal);
              else
                printnl(s_ctx_insert);
            } else {
              printnl(s_ctx_read);
              if (name() == 17)
                printchar('*');
              else
                printint(name() - 1);
              printchar('>');
            }
          } else {
            printnl(s_ctx_line);
            printint(g->line);
          }
          printchar(' ');
          beginpseudoprint(l);
          integer j;
          // The end-of-line character stored at limit is left out of the display; if the line
          // carries none, the character at limit is text and is included.
          if (g->buffer[limit()] == endlinechar())
            j = limit();
          else
            j = limit() + 1;
          if (j > 0) {
            for (integer i = start(); i < j; ++i) {
              if (i == loc()) settrickcount();
              print(g->buffer[i]);
            }
          }
        } else {
          switch (tokentype()) {
            case parameter: printnl(s_ctx_argument); break;
            case utemplate:
            case vtemplate: printnl(s_ctx_template); break;
            case backedup:
              if (loc() == null)
                printnl(s_ctx_recently_read);
              else
                printnl(s_ctx_to_be_read_again);
              break;
            case inserted: printnl(s_ctx_inserted_text); break;
            case macro:
              println();
              printcs(name());
              break;
            case outputtext: printnl(s_ctx_output); break;
            case everypartext: printnl(s_ctx_everypar); break;
            case everymathtext: printnl(s_ctx_everymath); break;
            case everydisplaytext: printnl(s_ctx_everydisplay); break;
            case everyhboxtext: printnl(s_ctx_everyhbox); break;
            case everyvboxtext: printnl(s_ctx_everyvbox); break;
            case everyjobtext: printnl(s_ctx_everyjob); break;
            case everycrtext: printnl(s_ctx_everycr); break;
            case marktext: printnl(s_ctx_mark); break;
            case writetext: printnl(s_ctx_write); break;
            default: printnl('?');
          }
          beginpseudoprint(l);
          // Kinds from macro upward begin with the reference count node, which is not text, so the
          // display starts one node later. loc is passed along so that the split can be set when
          // the list reaches it.
          if (tokentype() < macro)
            showtokenlist(start(), loc(), 100000);
          else
            showtokenlist(link(start()), loc(), 100000);
        }
        g->selector = oldsetting;
        printtwolines(l);
        ++nn;
      }
    } else if (nn == intpar(errorcontextlinescode)) {
      printnl(s_ellipsis);
      ++nn;
    }
    if (bottomline) break;
    --g->baseptr;
  }
  g->curinput = g->inputstack[g->inputptr];
}

// Traces the current command for the user. The mode is printed just when it differs from the one
// shown last, which is why shownmode is updated here.
void showcurcmdchr() {
  begindiagnostic();
  printnl('{');
  if (mode() != g->shownmode) {
    printmode(mode());
    print(s_colon_space);
    g->shownmode = mode();
  }
  printcmdchr(g->curcmd, g->curchr);
  printchar('}');
  enddiagnostic(false);
}

// ---------------------------------------------------------------------
// Reading tokens.

namespace {

// Called when a file ends or an outer control sequence turns up, neither of which is allowed while
// a definition, argument, preamble, text or skipped conditional is being read. curcs tells the
// cases apart: 0 means that a file ended. Instead of stopping, it reports the error and inserts
// the tokens that bring the interrupted scan to an end.
void checkoutervalidity() {
  if (g->scannerstatus == normal) return;
  g->deletionsallowed = false;
  if (g->curcs != 0) {
    // The offending control sequence is put back to be read after the recovery, except on a line
    // belonging to \read, whose name is 1 to 17. curtok is not set yet inside getnext, so the
    // token is built from curcs. The caller of getnext receives a blank in its place.
    if (state() == tokenlist || name() < 1 || name() > 17) {
      pointer p = getavail();
      info(p) = cstokenflag + g->curcs;
      begintokenlist(p, backedup);
    }
    g->curcmd = spacer;
    g->curchr = ' ';
  }
  // The states above skipping each need their own ending: a right brace closes a definition or
  // text, \par breaks off an argument, and a preamble needs \cr as well as the brace.
  if (g->scannerstatus > skipping) {
    runaway();
    if (g->curcs == 0)
      printerr(s_file_ended);
    else {
      g->curcs = 0;
      printerr(s_forbidden_cs_found);
    }
    print(s_while_scanning);
    pointer p = getavail();
    switch (g->scannerstatus) {
      case defining:
        print(s_definition);
        info(p) = rightbracetoken + '}';
        break;
      case matching:
        print(s_use);
        info(p) = g->partoken;
        // runawayargument prints its message when longstate is call. Another value keeps it
        // silent, since the error has been reported here.
        g->longstate = outercall;
        break;
      case aligning: {
        print(s_preamble);
        info(p) = rightbracetoken + '}';
        // The new node goes in front, so the scanner reads \cr first and the right brace after it.
        pointer q = p;
        p = getavail();
        link(p) = q;
        info(p) = cstokenflag + g->frozencr;
        g->alignstate = -1000000;
        break;
      }
      case absorbing:
        print(s_text);
        info(p) = rightbracetoken + '}';
        break;
    }
    inslist(p);
    print(s_space_of_space);
    sprintcs(g->warningindex);
    help({s_help_runaway1, s_help_runaway2, s_help_runaway3, s_help_runaway4});
    error();
  } else {
    printerr(s_incomplete);
    printcmdchr(iftest, g->curif);
    print(s_text_ignored_after_line);
    printint(g->skipline);
    help({s_help_skipped1, s_help_skipped2, s_help_skipped3});
    if (g->curcs != 0)
      g->curcs = 0;
    else
      g->helpline[2] = s_help_skipped_eof;
    // The inserted \fi lets passtext leave the innermost conditional it is skipping. It is taken
    // from the frozen location, so it works even if the user has redefined the name.
    g->curtok = cstokenflag + g->frozenfi;
    inserror();
  }
  g->deletionsallowed = true;
}

// Just the lowercase digits count. So ^^5a is the single character 16*5+10 = 90, while ^^5A is
// ^^5, character 53+64 = 117, followed by A.
inline bool ishex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
inline int hexval(int c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Whether buffer[k..] starts a ^^ form with cur_chr as the superscript
// character; reduces the form in the buffer when it does (for control
// sequence names), returning true so that the scan restarts.
bool reduceexpanded(integer k) {
  // On entry k is the position after the superscript character in curchr, and k < limit makes sure
  // there is a character after the second one. The decoded character replaces the one at k-1: ^^M
  // has code 77 and becomes 13, with d = 2, while ^^5a becomes 90 with d = 3.
  if (g->buffer[k] == g->curchr && catcode(g->curchr) == supmark && k < limit()) {
    int c = g->buffer[k + 1];
    if (c < 0200) {
      integer d = 2;
      if (ishex(c) && k + 2 <= limit()) {
        int cc = g->buffer[k + 2];
        if (ishex(cc)) ++d;
      }
      if (d > 2) {
        g->curchr = 16 * hexval(c) + hexval(g->buffer[k + 2]);
        g->buffer[k - 1] = uint8_t(g->curchr);
      } else if (c < 0100) {
        g->buffer[k - 1] = uint8_t(c + 0100);
      } else {
        g->buffer[k - 1] = uint8_t(c - 0100);
      }
      // The rest of the line slides down over the d characters used up. limit and first shrink by
      // the same amount, so first stays just past the end of the line for whatever is read into
      // the buffer next.
      limit() -= d;
      g->first -= int16_t(d);
      while (k <= limit()) {
        g->buffer[k] = g->buffer[k + d];
        ++k;
      }
      return true;
    }
  }
  return false;
}

// Scans a control sequence name starting at loc; sets cur_cs.
void scancontrolsequence() {
  // After a ^^ form has been reduced, the name is scanned again from loc, since the new character
  // may change where it ends. Each such round shortens the line, so the loop ends.
  for (;;) {
    // An escape character at the very end of the line has no name after it and gives the control
    // sequence with the empty name.
    if (loc() > limit()) {
      g->curcs = nullcs;
      return;
    }
    integer k = loc();
    g->curchr = g->buffer[k];
    int cat = catcode(g->curchr);
    ++k;
    if (cat == letter)
      state() = skipblanks;
    else if (cat == spacer)
      state() = skipblanks;
    else
      state() = midline;
    if (cat == letter && k <= limit()) {
      do {
        g->curchr = g->buffer[k];
        cat = catcode(g->curchr);
        ++k;
      } while (cat == letter && k <= limit());
      if (reduceexpanded(k)) continue;
      // The loop has stepped past the first nonletter, so k goes back to one past the name. For ab
      // followed by a blank, with loc at 10, k ends at 12 and two letters are looked up in the
      // hash. For a alone k is 11, which is not above loc+1, and the name is handled below by its
      // character code without the hash.
      if (cat != letter) --k;
      if (k > loc() + 1) {
        g->curcs = idlookup(loc(), k - loc());
        loc() = k;
        return;
      }
    } else {
      if (reduceexpanded(k)) continue;
    }
    g->curcs = singlebase + g->buffer[loc()];
    ++loc();
    return;
  }
}

}  // namespace

// Fixes the end of a line just read, and with \pausing lets the user replace it. The answer is
// read in behind the line and then moved down over it: with start 100, limit 120 and five
// characters typed at 120 to 124, they move to 100 to 104 and limit becomes 105. An empty answer
// keeps the line.
void firmuptheline() {
  limit() = g->last;
  if (intpar(pausingcode) > 0 && g->interaction > nonstopmode) {
    println();
    if (start() < limit())
      for (integer k = start(); k < limit(); ++k) print(g->buffer[k]);
    g->first = int16_t(limit());
    print(s_pause_prompt);
    TeXSysDep::terminput();
    if (g->last > g->first) {
      for (integer k = g->first; k < g->last; ++k) g->buffer[k + start() - g->first] = g->buffer[k];
      limit() = start() + g->last - g->first;
    }
  }
}

// Delivers the next token unexpanded in curcmd, curchr and curcs, with curcs 0 for a plain
// character. It jumps to restart when the input level may have changed, to switchlabel for the
// next character of the same level, and to reswitch when a ^^ form has produced a new character
// that needs its own category. curtok is not set here; gettoken does that.
void getnext() {
restart:
  g->curcs = 0;
  if (state() != tokenlist) {
    // Input from external file.
  switchlabel:
    if (loc() <= limit()) {
      g->curchr = g->buffer[loc()];
      ++loc();
    reswitch:
      g->curcmd = uint8_t(catcode(g->curchr));
      // One switch handles state and category together, so the state values must lie further apart
      // than the range of categories; then each sum stands for a single pair.
      switch (state() + g->curcmd) {
        case midline + ignore:
        case skipblanks + ignore:
        case newline + ignore:
        case skipblanks + spacer:
        case newline + spacer:
          goto switchlabel;
        case midline + escape:
        case skipblanks + escape:
        case newline + escape:
          scancontrolsequence();
          g->curcmd = uint8_t(eqtype(g->curcs));
          g->curchr = equiv(g->curcs);
          if (g->curcmd >= outercall) checkoutervalidity();
          break;
        case midline + activechar:
        case skipblanks + activechar:
        case newline + activechar:
          g->curcs = g->curchr + activebase;
          g->curcmd = uint8_t(eqtype(g->curcs));
          g->curchr = equiv(g->curcs);
          state() = midline;
          if (g->curcmd >= outercall) checkoutervalidity();
          break;
        case midline + supmark:
        case skipblanks + supmark:
        case newline + supmark:
          // The ^^ form is decoded here without altering the buffer; loc just moves past it. ^^41
          // becomes 16*4+1 = 65. The result goes through reswitch because its own category decides
          // what it is, and it may even be a superscript that starts another form.
          if (g->curchr == g->buffer[loc()] && loc() < limit()) {
            int c = g->buffer[loc() + 1];
            if (c < 0200) {
              loc() += 2;
              if (ishex(c) && loc() <= limit()) {
                int cc = g->buffer[loc()];
                if (ishex(cc)) {
                  ++loc();
                  g->curchr = 16 * hexval(c) + hexval(cc);
                  goto reswitch;
                }
              }
              g->curchr = c < 0100 ? c + 0100 : c - 0100;
              goto reswitch;
            }
          }
          state() = midline;
          break;
        case midline + invalidchar:
        case skipblanks + invalidchar:
        case newline + invalidchar:
          printerr(s_invalid_character);
          help({s_help_invalid1, s_help_invalid2});
          // error can delete tokens at the user's request, which would mean reading input again in
          // the middle of getnext, so deletions are switched off around the call.
          g->deletionsallowed = false;
          error();
          g->deletionsallowed = true;
          goto restart;
        case midline + spacer:
          state() = skipblanks;
          g->curchr = ' ';
          break;
        case midline + carret:
          // The end of a line in the middle of text counts as a blank. Moving loc past limit also
          // discards whatever follows the end-of-line character on the line.
          loc() = limit() + 1;
          g->curcmd = spacer;
          g->curchr = ' ';
          break;
        case skipblanks + carret:
        case midline + comment:
        case skipblanks + comment:
        case newline + comment:
          loc() = limit() + 1;
          goto switchlabel;
        case newline + carret:
          // An end of line met while the state is still newline means an empty line, which yields
          // \par with whatever meaning it has at present.
          loc() = limit() + 1;
          g->curcs = g->parloc;
          g->curcmd = uint8_t(eqtype(g->curcs));
          g->curchr = equiv(g->curcs);
          if (g->curcmd >= outercall) checkoutervalidity();
          break;
        case midline + leftbrace:
          // alignstate counts the open braces, so that a tab mark or \cr inside a group is not
          // taken for the end of an alignment entry. Code that consumes or makes up a brace by
          // other means has to correct the count itself.
          ++g->alignstate;
          break;
        case skipblanks + leftbrace:
        case newline + leftbrace:
          state() = midline;
          ++g->alignstate;
          break;
        case midline + rightbrace:
          --g->alignstate;
          break;
        case skipblanks + rightbrace:
        case newline + rightbrace:
          state() = midline;
          --g->alignstate;
          break;
        case skipblanks + mathshift: case skipblanks + tabmark: case skipblanks + macparam:
        case skipblanks + submark: case skipblanks + letter: case skipblanks + otherchar:
        case newline + mathshift: case newline + tabmark: case newline + macparam:
        case newline + submark: case newline + letter: case newline + otherchar:
          state() = midline;
          break;
        default:
          break;
      }
    } else {
      state() = newline;
      // Move to the next line of the file or the terminal.
      if (name() > 17) {
        ++g->line;
        g->first = int16_t(start());
        // forceeof may have been set by \endinput, in which case the file ends here although it
        // has more lines; otherwise it is set when no further line can be read.
        if (!g->forceeof) {
          if (TeXSysDep::inputln(curfile()))
            firmuptheline();
          else
            g->forceeof = true;
        }
        if (g->forceeof) {
          printchar(')');
          --g->openparens;
          g->forceeof = false;
          // The level is closed before the check, so anything inserted by checkoutervalidity is
          // read in the context of the including file. curcs is still 0 here, which marks the case
          // as an end of file.
          endfilereading();
          checkoutervalidity();
          goto restart;
        }
        // limit stands one past the text at this point, and that slot takes the end-of-line
        // character. With text at 100 to 104, limit 105 holds the character; if none is wanted,
        // limit drops to 104. first then goes to the place after limit.
        if (endlinecharinactive())
          --limit();
        else
          g->buffer[limit()] = uint8_t(endlinechar());
        g->first = int16_t(limit() + 1);
        loc() = start();
      } else {
        if (!terminalinput()) {
          // A line read by \read has run out. Command and character both 0 make curtok 0 in
          // gettoken, which is the end mark that readtoks waits for.
          g->curcmd = 0;
          g->curchr = 0;
          return;
        }
        if (g->inputptr > 0) {
          endfilereading();
          goto restart;
        }
        if (g->selector < logonly) openlogfile();
        if (g->interaction > nonstopmode) {
          // Raising limit cancels the earlier decrement for a line without an end-of-line
          // character, so that the comparison with start detects an empty line in both cases.
          // limit is set anew after the next line has been read.
          if (endlinecharinactive()) ++limit();
          if (limit() == start()) printnl(s_type_a_command);
          println();
          g->first = int16_t(start());
          print('*');
          TeXSysDep::terminput();
          limit() = g->last;
          if (endlinecharinactive())
            --limit();
          else
            g->buffer[limit()] = uint8_t(endlinechar());
          g->first = int16_t(limit() + 1);
          loc() = start();
        } else {
          fatalerror(s_job_aborted_no_end);
        }
      }
      checkinterrupt();
      goto switchlabel;
    }
  } else {
    // Input from token list.
    if (loc() != null) {
      halfword t = info(loc());
      loc() = link(loc());
      if (t >= cstokenflag) {
        g->curcs = t - cstokenflag;
        g->curcmd = uint8_t(eqtype(g->curcs));
        g->curchr = equiv(g->curcs);
        if (g->curcmd >= outercall) {
          if (g->curcmd == dontexpand) {
            // The token after \noexpand: not expanded.
            g->curcs = info(loc()) - cstokenflag;
            // The list holds just the marker and this token, so after it the level is finished.
            loc() = null;
            g->curcmd = uint8_t(eqtype(g->curcs));
            g->curchr = equiv(g->curcs);
            if (g->curcmd > maxcommand) {
              g->curcmd = relax;
              g->curchr = noexpandflag;
            }
          } else {
            checkoutervalidity();
          }
        }
      } else {
        // A character token is 256 times the command plus the character: 11*256+97 = 2913 splits
        // into command 11 and character 97.
        g->curcmd = uint8_t(t / 0400);
        g->curchr = t % 0400;
        switch (g->curcmd) {
          case leftbrace:
            ++g->alignstate;
            break;
          case rightbrace:
            --g->alignstate;
            break;
          case outparam:
            // Inside a macro body the token carries the number of the parameter, so number 1 finds
            // the argument at paramstart. The argument is read as a level of its own, and the body
            // continues after it.
            begintokenlist(g->paramstack[paramstart() + g->curchr - 1], parameter);
            goto restart;
          default:
            break;
        }
      }
    } else {
      endtokenlist();
      goto restart;
    }
  }
  // If an alignment entry has just ended, take appropriate action.
  if (g->curcmd <= carret && g->curcmd >= tabmark && g->alignstate == 0) {
    // A tab mark, \span or \cr outside braces ends the entry, but the second half of the column
    // template has to be read first. Without an active alignment, or in a preamble, there is no
    // template to insert and the run cannot go on.
    if (g->scannerstatus == aligning || g->curalign == null) fatalerror(s_interwoven_preambles);
    // extrainfo of the column serves twice: so far it held the command that began the entry, which
    // tells whether \omit was used, and now it keeps the delimiter that ended it. The old value
    // has to be fetched before it is overwritten.
    g->curcmd = uint8_t(extrainfo(g->curalign));
    extrainfo(g->curalign) = g->curchr;
    if (g->curcmd == omit)
      begintokenlist(g->omittemplate, vtemplate);
    else
      begintokenlist(vpart(g->curalign), vtemplate);
    // The large count keeps tab marks within the template from being taken as ends of the entry.
    g->alignstate = 1000000;
    goto restart;
  }
}

// Reads the next token without expanding it and packs it into curtok. While the flag is false,
// names not seen before may be entered in the hash. Code that calls getnext directly, such as
// passtext, leaves the flag set, so skipped text does not fill the table with names.
void gettoken() {
  g->nonewcontrolsequence = false;
  fastgetnext();
  g->nonewcontrolsequence = true;
  if (g->curcs == 0)
    g->curtok = g->curcmd * 0400 + g->curchr;
  else
    g->curtok = cstokenflag + g->curcs;
}

// ---------------------------------------------------------------------
// File names.

void beginname() {
  // Both delimiters count characters from the start of the name now being collected in the string
  // pool, and 0 means that none has been seen.
  g->areadelimiter = 0;
  g->extdelimiter = 0;
  g->quotedfilename = false;
}

namespace {

void appendnamechar(int c) {
  strroom(1);
  appendchar(c);
  if (c == '/' || c == ':') {
    // The delimiters are the length after the character was added. For a/b.tex the slash sets the
    // area to 2 and the dot sets the extension to 4. A later slash or colon resets the extension,
    // so a dot in a folder's name does not count.
    g->areadelimiter = curlength();
    g->extdelimiter = 0;
  } else if (c == '.') {
    g->extdelimiter = curlength();
  }
}

}  // namespace

// A double quote opens or closes a quoted part of the name and is not
// part of it; a blank ends the name only outside quotes.
bool morename(int c) {
  if (c == '"') {
    g->quotedfilename = !g->quotedfilename;
    return true;
  }
  // The blank is consumed although it is not stored: scanfilename does not put it back when
  // morename returns false.
  if (c == ' ' && !g->quotedfilename) return false;
  appendnamechar(c);
  return true;
}

namespace {

// A name whose last folder mark is a colon but that is no colon path on
// this system ("Chapter 1: Intro.tex": no volume "Chapter 1") is a Linux
// name with a colon in it: its folder ends at its last slash instead,
// and its extension is the last dot's after that.
void PlainNameDelimiters() {
  if (g->areadelimiter == 0) return;
  const poolpointer start = g->strstart[g->strptr];
  if (g->strpool[start + g->areadelimiter - 1] != ':') return;
  std::string whole;
  for (poolpointer k = start; k < g->poolptr; ++k) whole += char(g->strpool[k]);
  if (UnixPaths::OnKnownVolume(whole)) return;
  // For Chapter 1: Intro.tex the colon had set the area to 10. There is no slash, so it becomes 0;
  // the dot has index 16, so the extension delimiter is 17 and the name before it has 17-0-1 = 16
  // characters. A dot that lies before the last slash belongs to a folder and is ignored.
  const size_t slash = whole.rfind('/');
  g->areadelimiter = slash == std::string::npos ? 0 : integer(slash + 1);
  const size_t dot = whole.rfind('.');
  g->extdelimiter = dot == std::string::npos || integer(dot) < g->areadelimiter ? 0 : integer(dot + 1);
}

}  // namespace

// Splits the characters collected in the pool into area, name and extension without copying them,
// by setting string boundaries between them. As strptr is raised by hand here, room for three
// strings is checked in advance. A part that is absent becomes the empty string, and the extension
// keeps its dot.
void endname() {
  if (g->strptr + 3 > g->sz.maxstrings) overflow(s_number_of_strings, g->sz.maxstrings);
  PlainNameDelimiters();
  if (g->areadelimiter == 0) {
    g->curarea = s_empty;
  } else {
    g->curarea = g->strptr;
    g->strstart[g->strptr + 1] = g->strstart[g->strptr] + g->areadelimiter;
    ++g->strptr;
  }
  if (g->extdelimiter == 0) {
    g->curext = s_empty;
    g->curname = makestring();
  } else {
    g->curname = g->strptr;
    // For a/b.tex, with the delimiters at 2 and 4, the name has 4-2-1 = 1 character; the dot is
    // left for the extension, which makestring completes.
    g->strstart[g->strptr + 1] = g->strstart[g->strptr] + g->extdelimiter - g->areadelimiter - 1;
    ++g->strptr;
    g->curext = makestring();
  }
}

void packfilename(strnumber n, strnumber a, strnumber e) { TeXSysDep::packnames("", {a, n, e}); }

// Records the name of the opened file as a string. If there is no room, the string with the number
// of a question mark is returned instead of an overflow. The same happens while an unfinished
// string is in the pool, because appending would run the two together.
strnumber makenamestring() {
  if (g->poolptr + g->namelength > g->sz.poolsize || g->strptr == g->sz.maxstrings ||
      curlength() > 0)
    return '?';
  for (int k = 0; k < g->namelength; ++k) appendchar(uint8_t(g->nameoffile[k]));
  return makestring();
}

namespace {

// The name the program gave for the first input file, every character
// taken as it stands; the rest of the first line was that name.
void scangivenname() {
  beginname();
  for (char c : g->givenname) appendnamechar(uint8_t(c));
  endname();
  // Emptying the name makes startinput read later names from the input. loc is put past limit so
  // that the rest of the first line is not read as text.
  g->givenname.clear();
  loc() = limit() + 1;
}

}  // namespace

namespace {

// The next token of a file name, expanded as getxtoken expands, except
// that an active character from 0x80 on stands for its own byte: a format
// that makes the bytes of UTF-8 letters active, to typeset them, would
// otherwise turn the letters of a name into typesetting commands.
void getnametoken() {
  for (;;) {
    getnext();
    // An active character is known by its control sequence number. Byte 195 when active has curcs
    // = activebase+195 and is turned into the ordinary character 195, while active characters
    // below 128 still expand as usual. curcs is cleared so that curtok is built as a character
    // token.
    if (g->curcs >= activebase + 0x80 && g->curcs < singlebase) {
      g->curchr = g->curcs - activebase;
      g->curcmd = otherchar;
      g->curcs = 0;
      break;
    }
    if (g->curcmd <= maxcommand) break;
    if (g->curcmd >= call) {
      if (g->curcmd < endtemplate) {
        macrocall();
      } else {
        g->curcs = g->frozenendv;
        g->curcmd = endv;
        break;
      }
    } else {
      expand();
    }
  }
  if (g->curcs == 0)
    g->curtok = g->curcmd * 0400 + g->curchr;
  else
    g->curtok = cstokenflag + g->curcs;
}

}  // namespace

// Collects a file name from expanded tokens, skipping blanks before it. The name ends at a blank
// outside quotes, which is swallowed, or at the first token that is not a plain character, which
// is put back. While nameinprogress is set, expand answers an \input with \relax, so one file name
// cannot start another in its middle.
void scanfilename() {
  g->nameinprogress = true;
  beginname();
  do {
    getnametoken();
  } while (g->curcmd == spacer);
  for (;;) {
    if (g->curcmd > otherchar || g->curchr > 255) {
      backinput();
      break;
    }
    if (!morename(g->curchr)) break;
    getnametoken();
  }
  endname();
  g->nameinprogress = false;
}

// Besides packing the name, this leaves its three parts in curname, curarea and curext, where
// promptfilename looks for them if the file cannot be opened.
void packjobname(strnumber s) {
  g->curarea = s_empty;
  g->curext = s;
  g->curname = g->jobname;
  packfilename(g->curname, g->curarea, g->curext);
}

// Reports that a file could not be opened and reads another name from the terminal, packing it
// ready for the caller to try again. errno is copied before anything else, because the beep and
// the printing can change it. e is the extension used when the answer has none.
void promptfilename(strnumber s, strnumber e) {
  const int why = errno;  // the reason the file could not be opened
  Platform::SysBeep(3);
  if (s == s_input_file_name)
    printerr(s_cant_find_file);
  else
    printerr(s_cant_write_file);
  printfilename(g->curname, g->curarea, g->curext);
  print(s_quote_dot);
  if (s != s_input_file_name && why != 0) {
    // An output file the system refused: the system's reason.
    for (const char* c = " ("; *c; ++c) printchar(uint8_t(*c));
    for (const char* c = SafeOutput::Reason(why); *c; ++c) printchar(uint8_t(*c));
    printchar(')');
  }
  if (e == s_dot_tex) showcontext();
  printnl(s_please_type_file_name);
  print(s);
  // The test comes after the message, so a run that cannot ask the user still says which file was
  // at fault before it ends.
  if (g->interaction < scrollmode) fatalerror(s_job_aborted_file_error);
  print(s_colon_space);
  TeXSysDep::terminput();
  beginname();
  // The answer occupies the buffer from first up to last. It is split by the same routines as a
  // name in the document, so quotes protect blanks here too.
  integer k = g->first;
  while (g->buffer[k] == ' ' && k < g->last) ++k;
  for (;;) {
    if (k == g->last) break;
    if (!morename(g->buffer[k])) break;
    ++k;
  }
  endname();
  if (g->curext == s_empty) g->curext = e;
  packfilename(g->curname, g->curarea, g->curext);
}

// ---------------------------------------------------------------------
// Expansion.

namespace {
// This limits how deeply expand calls nest, not how long a chain of macros runs: getxtoken handles
// macro calls in a loop and does not enter expand for them.
constexpr integer kMaxExpandDepth = 3000;
}

// The last list put back is read first, so the input now yields \relax and then the control
// sequence in curcs. The \relax ends a scan in progress, such as the test of a conditional, before
// the control sequence is met again.
void insertrelax() {
  g->curtok = cstokenflag + g->curcs;
  backinput();
  g->curtok = cstokenflag + g->frozenrelax;
  backinput();
  tokentype() = inserted;
}

void insthetoks() {
  // thetoks hangs its list from temphead and returns the last node, which is of no use here; it is
  // stored just to take it somewhere.
  link(g->garbage) = thetoks();
  inslist(link(g->temphead));
}

namespace {

// The expansion of \csname ... \endcsname.
void managecsname() {
  // Collects the expanded character tokens behind the empty head node r until a control sequence
  // arrives. If that is not \endcsname, it is put back after the message, and the name is formed
  // from what was read so far.
  pointer r = getavail();
  pointer p = r;
  do {
    getxtoken();
    if (g->curcs == 0) {
      pointer q = getavail();
      link(p) = q;
      info(q) = g->curtok;
      p = q;
    }
  } while (g->curcs == 0);
  if (g->curcmd != endcsname) {
    printerr(s_missing);
    printesc(s_endcsname);
    print(s_inserted);
    help({s_help_csname1, s_help_csname2, s_help_csname3, s_help_csname4});
    backerror();
  }
  // Look up the characters of list r in the hash table, and set cur_cs.
  integer j = g->first;
  p = link(r);
  while (p != null) {
    // The name is written into the buffer from first on, above the text still being read, so that
    // idlookup can compare it there. The remainder by 256 drops the category, so the characters
    // count just by their codes.
    if (j >= g->maxbufstack) {
      g->maxbufstack = int16_t(j + 1);
      if (g->maxbufstack == g->sz.bufsize) overflow(s_buffer_size, g->sz.bufsize);
    }
    g->buffer[j] = uint8_t(info(p) % 0400);
    ++j;
    p = link(p);
  }
  // Names of two or more characters are in the hash; the empty name and single characters have
  // fixed places, as in scancontrolsequence. The flag is lifted because \csname is allowed to
  // create a new name.
  if (j > g->first + 1) {
    g->nonewcontrolsequence = false;
    g->curcs = idlookup(g->first, j - g->first);
    g->nonewcontrolsequence = true;
  } else if (j == g->first) {
    g->curcs = nullcs;
  } else {
    g->curcs = singlebase + g->buffer[g->first];
  }
  flushlist(r);
  // A name that had no meaning becomes \relax through eqdefine, the form that respects groups, so
  // the meaning is local to the current group.
  if (eqtype(g->curcs) == undefinedcs) eqdefine(g->curcs, relax, 256);
  g->curtok = g->curcs + cstokenflag;
  backinput();
}

// Terminates the current conditional and skips to \fi.
void finishconditional() {
  // iflimit is the highest code that may come next, which relies on the order if, fi, else, or.
  // After a true test it is elsecode, so \else and \fi pass but \or is extra; after \else it is
  // ficode. When an expected \or or \else is met, the chosen branch is over, and the text up to
  // \fi is skipped before the record is popped.
  if (g->curchr > g->iflimit) {
    if (g->iflimit == ifcode) {
      // The test itself is still being read, for instance a number that runs up against \fi. The
      // inserted \relax ends that scan, after which the same token is met again with a proper
      // limit.
      insertrelax();
    } else {
      printerr(s_extra);
      printcmdchr(fiorelse, g->curchr);
      help({s_help_extra_or});
      error();
    }
    return;
  }
  while (g->curchr != ficode) passtext();
  pointer p = g->condptr;
  g->ifline = g->mem[p + 1].i;
  g->curif = subtype(p);
  g->iflimit = type(p);
  g->condptr = link(p);
  freenode(p, ifnodesize);
}

}  // namespace

void expand() {
  // Expansion recurses through the scanners (\number\number...); past
  // this depth the run ends with an overflow instead of exhausting the
  // machine's stack.
  struct Depth {
    Depth() {
      if (++g->expanddepth > kMaxExpandDepth) overflow(s_expansion_depth, kMaxExpandDepth);
    }
    ~Depth() { --g->expanddepth; }
  } depth;
  // A macro call reads tokens only and leaves the scanners' values alone:
  // nothing to save around it.
  if (g->curcmd >= call && g->curcmd < endtemplate) {
    macrocall();
    return;
  }
  // The scanners keep partial results in these globals while they read on. In 12\number3, scanint
  // holds 12 in curval when \number runs scanint again; without the restoration the 12 would be
  // lost instead of becoming 123. The list at backuphead belongs in the same way to a keyword
  // being matched by scankeyword.
  integer cvbackup = g->curval;
  int16_t cvlbackup = g->curvallevel, radixbackup = g->radix, cobackup = g->curorder;
  pointer backupbackup = link(g->backuphead);
  if (g->curcmd < call) {
    if (intpar(tracingcommandscode) > 1) showcurcmdchr();
    switch (g->curcmd) {
      case topbotmark:
        if (g->curmark[g->curchr] != null) begintokenlist(g->curmark[g->curchr], marktext);
        break;
      case expandafter: {
        // The first token is kept in a local variable because expanding the second overwrites
        // curtok. It is put back last and is therefore read first, ahead of the expansion of the
        // second. Just one step of expansion is made.
        gettoken();
        halfword t = g->curtok;
        gettoken();
        if (g->curcmd > maxcommand)
          expand();
        else
          backinput();
        g->curtok = t;
        backinput();
        break;
      }
      case noexpand: {
        int16_t savescannerstatus = g->scannerstatus;
        // With the normal status checkoutervalidity returns at once, so \noexpand may be applied
        // to an outer macro.
        g->scannerstatus = normal;
        gettoken();
        g->scannerstatus = savescannerstatus;
        halfword t = g->curtok;
        backinput();
        if (t >= cstokenflag) {
          // The marker goes in front of the node that backinput has just made, and start is moved
          // to it, so that the level owns both nodes and frees them together. getnext recognises
          // the marker and withholds the meaning of the token behind it. Character tokens do not
          // expand and need no marker.
          pointer p = getavail();
          info(p) = cstokenflag + g->frozendontexpand;
          link(p) = loc();
          start() = p;
          loc() = p;
        }
        break;
      }
      case csname:
        managecsname();
        break;
      case convert:
        convtoks();
        break;
      case the:
        insthetoks();
        break;
      case iftest:
        conditional();
        break;
      case fiorelse:
        finishconditional();
        break;
      case input:
        if (g->curchr > 0)
          g->forceeof = true;
        else if (g->nameinprogress)
          insertrelax();
        else
          startinput();
        break;
      default:
        printerr(s_undefined_cs);
        help({s_help_undefined1, s_help_undefined2, s_help_undefined3, s_help_undefined4,
              s_help_undefined5});
        error();
    }
  } else if (g->curcmd < endtemplate) {
    macrocall();
  } else {
    // The end of a template is not expanded but replaced by the frozen end-of-entry token, which
    // is read next.
    g->curtok = cstokenflag + g->frozenendv;
    backinput();
  }
  g->curval = cvbackup;
  g->curvallevel = cvlbackup;
  g->radix = radixbackup;
  g->curorder = cobackup;
  link(g->backuphead) = backupbackup;
}

// Reads and expands until a command that cannot be expanded turns up. Macros go straight to
// macrocall, which leaves the scanners' values alone, while other expandable commands go through
// expand. The end of a template is turned into its unexpandable form on the spot.
void getxtoken() {
  for (;;) {
    fastgetnext();
    if (g->curcmd <= maxcommand) break;
    if (g->curcmd >= call) {
      if (g->curcmd < endtemplate) {
        macrocall();
      } else {
        g->curcs = g->frozenendv;
        g->curcmd = endv;
        break;
      }
    } else {
      expand();
    }
  }
  if (g->curcs == 0)
    g->curtok = g->curcmd * 0400 + g->curchr;
  else
    g->curtok = cstokenflag + g->curcs;
}

// Finishes what getxtoken does for a token that has already been read: if it is expandable it is
// expanded and the next one fetched, and curtok is set in the end. scantoks uses it after its own
// expansion loop.
void xtoken() {
  while (g->curcmd > maxcommand) {
    if (g->curcmd >= call && g->curcmd < endtemplate)
      macrocall();
    else
      expand();
    fastgetnext();
  }
  if (g->curcs == 0)
    g->curtok = g->curcmd * 0400 + g->curchr;
  else
    g->curtok = cstokenflag + g->curcs;
}

// ---------------------------------------------------------------------
// Macro calls.

namespace {

// Reports a \par in the argument of a non-\long macro; frees the
// arguments collected so far.
void runawayargument(int16_t n, integer unbalance) {
  // Any other value of longstate means that the trouble was already reported by
  // checkoutervalidity, and then just the clean-up remains.
  if (g->longstate == call) {
    runaway();
    printerr(s_paragraph_ended_before);
    sprintcs(g->warningindex);
    print(s_was_complete);
    help({s_help_par_arg1, s_help_par_arg2, s_help_par_arg3});
    backerror();
  }
  // The unfinished argument is stored as entry n so that one loop frees it with the complete ones.
  // The left braces it contains without partners are taken out of alignstate, since their right
  // braces will not be read as part of it.
  g->pstack[n] = link(g->temphead);
  g->alignstate -= unbalance;
  for (int m = 0; m <= n; ++m) flushlist(g->pstack[m]);
}

}  // namespace

// Matches the input against the macro's parameter text and then makes its body the current input.
// curchr points to the reference count, followed by the parameter text, the end-match token and
// the body. Arguments are gathered on a list at temphead and kept in pstack until all are
// complete, so a failed match can leave without having touched the parameter stack.
void macrocall() {
  int16_t savescannerstatus = g->scannerstatus;
  pointer savewarningindex = g->warningindex;
  g->warningindex = g->curcs;
  pointer refcount = g->curchr;
  pointer r = link(refcount);
  int16_t n = 0;
  if (intpar(tracingmacroscode) > 0) {
    begindiagnostic();
    println();
    printcs(g->warningindex);
    tokenshow(refcount);
    enddiagnostic(false);
  }
  if (info(r) != endmatchtoken) {
    // Scan the parameters and make link(r) point to the macro body.
    g->scannerstatus = matching;
    integer unbalance = 0;
    pointer rbraceptr = null;
    g->longstate = int16_t(eqtype(g->curcs));
    // The outer variants lie two codes above the plain ones, so this maps outer to plain and long
    // outer to long. Afterwards just the difference between call and longcall matters.
    if (g->longstate >= outercall) g->longstate -= 2;
    pointer s = null, p = null;
    integer m = 0;
    int16_t matchchr = 0;
    do {
      link(g->temphead) = null;
      // Tokens up to the first parameter have to match exactly; s = null records that there is no
      // argument to collect them in. Otherwise r moves on to the parameter's delimiters, with s
      // marking their start and r how far they have been matched.
      if (info(r) > matchtoken + 255 || info(r) < matchtoken) {
        s = null;
      } else {
        matchchr = int16_t(info(r) - matchtoken);
        s = link(r);
        r = s;
        p = g->temphead;
        m = 0;
      }
      // Scan a parameter until its delimiter string has been found; or, if
      // s = null, simply scan the delimiter string.
    continue_:
      gettoken();
      if (g->curtok == info(r)) {
        // Advance r; goto found if the parameter delimiter has been fully
        // matched, otherwise goto continue.
        r = link(r);
        if (info(r) >= matchtoken && info(r) <= endmatchtoken) {
          // The delimiter was a left brace, from a definition ending its parameters with #{. The
          // body ends with the same brace and it will be counted again from there, so this reading
          // is taken back.
          if (g->curtok < leftbracelimit) --g->alignstate;
          goto found;
        }
        goto continue_;
      }
      // Contribute the recently matched tokens to the current parameter,
      // and goto continue if a partial match is still in effect; but abort
      // if s = null.
      if (s != r) {
        if (s == null) {
          printerr(s_use_of);
          sprintcs(g->warningindex);
          print(s_doesnt_match_definition);
          help({s_help_match1, s_help_match2, s_help_match3, s_help_match4});
          error();
          goto exit;
        }
        // A partial match has failed, so delimiter tokens move into the argument one at a time
        // until the remaining ones fit the start of the delimiter again. With delimiter aab and
        // input aaab, the third a fails against b; the first a joins the argument, the other two
        // count as the new partial match, and b completes it, leaving the argument a.
        pointer t = s;
        do {
          pointer q = getavail();
          link(p) = q;
          info(q) = info(t);
          p = q;
          ++m;
          pointer u = link(t);
          pointer v = s;
          for (;;) {
            if (u == r) {
              if (g->curtok != info(v))
                break;
              r = link(v);
              goto continue_;
            }
            if (info(u) != info(v)) break;
            u = link(u);
            v = link(v);
          }
          t = link(t);
        } while (t != r);
        r = s;
      }
      if (g->curtok == g->partoken && g->longstate != longcall) {
        runawayargument(n, unbalance);
        goto exit;
      }
      if (g->curtok < rightbracelimit) {
        if (g->curtok < leftbracelimit) {
          // Contribute an entire group to the current parameter.
          unbalance = 1;
          // A group is taken whole, up to the brace that balances it, without looking for
          // delimiters; that is how braces protect a delimiter inside an argument.
          for (;;) {
            pointer q = getavail();
            link(p) = q;
            info(q) = g->curtok;
            p = q;
            gettoken();
            if (g->curtok == g->partoken && g->longstate != longcall) {
              runawayargument(n, unbalance);
              goto exit;
            }
            if (g->curtok < rightbracelimit) {
              if (g->curtok < leftbracelimit)
                ++unbalance;
              else {
                --unbalance;
                if (unbalance == 0) break;
              }
            }
          }
          // done1
          rbraceptr = p;
          // rbraceptr marks the node just before the closing brace that is added now, so that the
          // pair can be removed later if it encloses the whole argument.
          pointer q = getavail();
          link(p) = q;
          info(q) = g->curtok;
          p = q;
        } else {
          // Report an extra right brace and goto continue.
          backinput();
          printerr(s_argument_of);
          sprintcs(g->warningindex);
          print(s_has_extra_brace);
          help({s_help_extra_brace1, s_help_extra_brace2, s_help_extra_brace3,
                s_help_extra_brace4, s_help_extra_brace5, s_help_extra_brace6});
          ++g->alignstate;
          // The inserted \par is meant to break off this argument. Setting longstate to call makes
          // that work for a \long macro too, and lets runawayargument print its message.
          g->longstate = call;
          g->curtok = g->partoken;
          inserror();
          goto continue_;
        }
      } else {
        // Store the current token, but goto continue if it is a blank
        // space that would become an undelimited parameter.
        if (g->curtok == spacetoken && info(r) <= endmatchtoken && info(r) >= matchtoken)
          goto continue_;
        pointer q = getavail();
        link(p) = q;
        info(q) = g->curtok;
        p = q;
      }
      ++m;
      // m counts single tokens and groups. If a real token stands at r, the parameter is delimited
      // and collecting goes on; if the next parameter or the end mark stands there, it is
      // undelimited and one item completes it.
      if (info(r) > endmatchtoken) goto continue_;
      if (info(r) < matchtoken) goto continue_;
    found:
      if (s != null) {
        // Tidy up the parameter just scanned, and tuck it away.
        if (m == 1 && info(p) < rightbracelimit && p != g->temphead) {
          // An argument that consists of just one group loses its outer braces: {abc} is cut after
          // c, both brace nodes are freed, and abc remains. For {} rbraceptr is the left brace
          // itself and the argument becomes null. For {a}{b} m is 2, so the braces stay.
          link(rbraceptr) = null;
          freeavail(p);
          p = link(g->temphead);
          g->pstack[n] = link(p);
          freeavail(p);
        } else {
          g->pstack[n] = link(g->temphead);
        }
        ++n;
        if (intpar(tracingmacroscode) > 0) {
          begindiagnostic();
          printnl(matchchr);
          printint(n);
          print(s_left_arrow);
          showtokenlist(g->pstack[n - 1], null, 1000);
          enddiagnostic(false);
        }
      }
    } while (info(r) != endmatchtoken);
  }
  // Feed the macro body and its parameters to the scanner.
  while (state() == tokenlist && loc() == null && tokentype() != vtemplate) endtokenlist();
  // Finished levels have just been popped, freeing their arguments, so a macro that calls itself
  // as its last act does not make the stacks grow. begintokenlist notes paramptr as the start of
  // this call's arguments, so they must be pushed after it.
  begintokenlist(refcount, macro);
  name() = g->warningindex;
  loc() = link(r);
  if (n > 0) {
    if (g->paramptr + n > g->maxparamstack) {
      g->maxparamstack = int16_t(g->paramptr + n);
      if (g->maxparamstack > g->sz.paramsize) overflow(s_parameter_stack_size, g->sz.paramsize);
    }
    for (int m = 0; m < n; ++m) g->paramstack[g->paramptr + m] = g->pstack[m];
    g->paramptr += n;
  }
exit:
  // Success and failure both end here, so that the enclosing scan gets back its own status and the
  // name used in its messages.
  g->scannerstatus = savescannerstatus;
  g->warningindex = savewarningindex;
}

// ---------------------------------------------------------------------
// Conditionals.

void passtext() {
  // Skips unexpanded tokens to the next \or, \else or \fi at the current level and leaves its code
  // in curchr for the caller. l counts the conditionals opened within the skipped text, whose own
  // \or and \else are ignored. The status lets checkoutervalidity report a file that ends
  // meanwhile, with skipline as the place where the skipping began.
  int16_t savescannerstatus = g->scannerstatus;
  g->scannerstatus = skipping;
  integer l = 0;
  g->skipline = g->line;
  for (;;) {
    getnext();
    if (g->curcmd == fiorelse) {
      if (l == 0) break;
      if (g->curchr == ficode) --l;
    } else if (g->curcmd == iftest) {
      ++l;
    }
  }
  g->scannerstatus = savescannerstatus;
}

// Sets the limit of the conditional recorded at p, which need not be the innermost one: reading
// its test can open others that are still unfinished. Each record holds the limit of the
// conditional outside it, so the limit for p is kept in the record directly above p. p has to be
// on the stack.
void changeiflimit(smallnumber l, pointer p) {
  if (p == g->condptr) {
    g->iflimit = l;
    return;
  }
  pointer q = g->condptr;
  for (;;) {
    if (q == null) confusion(s_if);
    if (link(q) == p) {
      type(q) = quarterword(l);
      return;
    }
    q = link(q);
  }
}

namespace {

// The next expanded token as a character code and command for \if and
// \ifcat (a control sequence counts as character 256 with command relax).
void getxtokenoractivechar() {
  getxtoken();
  // A token protected by \noexpand arrives as \relax. For an active character its code is
  // recovered from curtok; for another control sequence the result is above 255, and conditional
  // then treats it like any control sequence.
  if (g->curcmd == relax && g->curchr == noexpandflag) {
    g->curcmd = activechar;
    g->curchr = g->curtok - cstokenflag - activebase;
  }
}

}  // namespace

// Saves the state of the enclosing conditional in a new record, evaluates the test and picks the
// branch. If the test is true it returns and the branch is read as normal input; if false, text is
// skipped to \else or \fi. While the test is read iflimit is ifcode, which lets finishconditional
// recognise a \fi that comes too early.
void conditional() {
  // Push the condition stack.
  pointer p = getnode(ifnodesize);
  link(p) = g->condptr;
  type(p) = quarterword(g->iflimit);
  subtype(p) = quarterword(g->curif);
  g->mem[p + 1].i = g->ifline;
  g->condptr = p;
  g->curif = int16_t(g->curchr);
  g->iflimit = ifcode;
  g->ifline = g->line;
  // Expansion during the test may open further conditionals. Comparing condptr with this value
  // later tells whether a \else or \fi belongs to this one.
  pointer savecondptr = g->condptr;
  int16_t thisif = int16_t(g->curchr);
  bool b = false;
  switch (thisif) {
    case ifcharcode:
    case ifcatcode: {
      getxtokenoractivechar();
      halfword m, n;
      if (g->curcmd > activechar || g->curchr > 255) {
        // Tokens that are not characters get the same pair of values, so two different
        // unexpandable control sequences count as equal for both tests.
        m = relax;
        n = 256;
      } else {
        m = g->curcmd;
        n = g->curchr;
      }
      getxtokenoractivechar();
      if (g->curcmd > activechar || g->curchr > 255) {
        g->curcmd = relax;
        g->curchr = 256;
      }
      if (thisif == ifcharcode)
        b = n == g->curchr;
      else
        b = m == g->curcmd;
      break;
    }
    case ifintcode:
    case ifdimcode: {
      if (thisif == ifintcode)
        scanint();
      else
        scannormaldimen();
      // The first value is copied because reading the relation and the second value overwrites
      // curval.
      integer n = g->curval;
      // Get the next non-blank non-call token.
      do {
        getxtoken();
      } while (g->curcmd == spacer);
      int r;
      // The characters <, = and > have neighbouring codes, 60 to 62, so one range covers all
      // three. Anything else is put back, and an equals sign is assumed.
      if (g->curtok >= othertoken + '<' && g->curtok <= othertoken + '>') {
        r = g->curtok - othertoken;
      } else {
        printerr(s_missing_relation);
        printcmdchr(iftest, thisif);
        help({s_help_relation});
        backerror();
        r = '=';
      }
      if (thisif == ifintcode)
        scanint();
      else
        scannormaldimen();
      switch (r) {
        case '<': b = n < g->curval; break;
        case '=': b = n == g->curval; break;
        default: b = n > g->curval;
      }
      break;
    }
    case ifoddcode:
      scanint();
      b = g->curval & 1;
      break;
    case ifvmodecode: b = std::abs(mode()) == vmode; break;
    case ifhmodecode: b = std::abs(mode()) == hmode; break;
    case ifmmodecode: b = std::abs(mode()) == mmode; break;
    case ifinnercode: b = mode() < 0; break;
    case ifvoidcode:
    case ifhboxcode:
    case ifvboxcode: {
      scaneightbitint();
      pointer q = box(g->curval);
      if (thisif == ifvoidcode)
        b = q == null;
      else if (q == null)
        b = false;
      else if (thisif == ifhboxcode)
        b = type(q) == hlistnode;
      else
        b = type(q) == vlistnode;
      break;
    }
    case ifxcode: {
      // Test if two tokens match.
      int16_t savescannerstatus = g->scannerstatus;
      // The two tokens are read without expansion, and the normal status allows outer macros to be
      // compared.
      g->scannerstatus = normal;
      getnext();
      pointer n = g->curcs;
      halfword pcmd = g->curcmd, qchr = g->curchr;
      getnext();
      if (g->curcmd != pcmd) {
        b = false;
      } else if (g->curcmd < call) {
        b = g->curchr == qchr;
      } else {
        // Test if two macro texts match.
        pointer pp = link(g->curchr);
        pointer qq = link(equiv(n));
        if (pp == qq) {
          b = true;
        } else {
          while (pp != null && qq != null) {
            if (info(pp) != info(qq)) {
              pp = null;
            } else {
              pp = link(pp);
              qq = link(qq);
            }
          }
          b = pp == null && qq == null;
        }
      }
      g->scannerstatus = savescannerstatus;
      break;
    }
    case ifeofcode:
      scanfourbitint();
      b = g->readopen[g->curval] == closed;
      break;
    case iftruecode: b = true; break;
    case iffalsecode: b = false; break;
    case ifcasecode: {
      scanint();
      integer n = g->curval;
      if (intpar(tracingcommandscode) > 1) {
        begindiagnostic();
        print(s_case_paren);
        printint(n);
        printchar('}');
        enddiagnostic(false);
      }
      // One branch is skipped for each unit of n: for 2, passtext stops at two \or tokens and the
      // third branch is read. A negative n moves away from 0, so the skipping runs on to \else or
      // \fi.
      while (n != 0) {
        passtext();
        if (g->condptr == savecondptr) {
          if (g->curchr == orcode)
            n = WrapArith::wrapsub(n, 1);  // unchecked, as in the published program
          else
            goto commonending;
        } else if (g->curchr == ficode) {
          // Pop the condition stack.
          pointer q = g->condptr;
          g->ifline = g->mem[q + 1].i;
          g->curif = subtype(q);
          g->iflimit = type(q);
          g->condptr = link(q);
          freenode(q, ifnodesize);
        }
      }
      changeiflimit(orcode, savecondptr);
      return;
    }
  }
  if (intpar(tracingcommandscode) > 1) {
    begindiagnostic();
    print(b ? s_true_brace : s_false_brace);
    enddiagnostic(false);
  }
  if (b) {
    changeiflimit(elsecode, savecondptr);
    return;
  }
  // Skip to \else or \fi, then goto common_ending.
  for (;;) {
    passtext();
    if (g->condptr == savecondptr) {
      // At this conditional's own level \else or \fi ends the skipping, while an \or outside
      // \ifcase is reported and passed over. If another record is on top, the \fi found belongs to
      // a conditional opened during the test, and that record is popped.
      if (g->curchr != orcode) goto commonending;
      printerr(s_extra);
      printesc(s_or);
      help({s_help_extra_or});
      error();
    } else if (g->curchr == ficode) {
      pointer q = g->condptr;
      g->ifline = g->mem[q + 1].i;
      g->curif = subtype(q);
      g->iflimit = type(q);
      g->condptr = link(q);
      freenode(q, ifnodesize);
    }
  }
commonending:
  // Reached after skipping. \fi ends the conditional and restores the enclosing one from the
  // record; \else keeps it open, and from then on just \fi is accepted.
  if (g->curchr == ficode) {
    pointer q = g->condptr;
    g->ifline = g->mem[q + 1].i;
    g->curif = subtype(q);
    g->iflimit = type(q);
    g->condptr = link(q);
    freenode(q, ifnodesize);
  } else {
    g->iflimit = ficode;
  }
}

namespace {

// Opens name_of_file for the file level just begun: in the document's
// folder, then (for a name without a folder part) along input_folders.
bool openinputfile() {
  if (TeXSysDep::openindocument(curfile())) {
    g->curinput.volfield = KxExtras::currVol;
    g->curinput.dirfield = KxExtras::currDir;
    return true;
  }
  // A name that states its folder is looked for just there. The search rewrites nameoffile for
  // each folder, so the caller packs the name afresh before another attempt.
  if (g->curarea != s_empty) return false;
  for (const auto& entry : Config::texlist) {
    TeXSysDep::packpathname(g->curname, g->curext, entry.str);
    if (FileIO::OpenIn(curfile(), g->nameoffile.data(), LowLevel::appVol, LowLevel::appDir)) {
      g->curinput.volfield = LowLevel::appVol;
      g->curinput.dirfield = LowLevel::appDir;
      return true;
    }
  }
  return false;
}

}  // namespace

// Opens a file as a new input level and reads its first line. A name without extension is tried
// with .tex first and then as it stands: foo means foo.tex, then foo, and after that the user is
// asked. It leaves the level in the state that getnext expects at the start of a line.
void startinput() {
  if (!g->givenname.empty())
    scangivenname();
  else
    scanfilename();
  bool barename = false;
  if (g->curext == s_empty) {
    g->curext = s_dot_tex;
    barename = true;
  }
  packfilename(g->curname, g->curarea, g->curext);
  for (;;) {
    // The level comes before the open because curfile() refers to the current level. Each failed
    // attempt therefore closes its level again, or the stack would grow with every try.
    beginfilereading();
    if (openinputfile()) break;
    endfilereading();
    if (barename) {
      barename = false;
      g->curext = s_empty;
      packfilename(g->curname, g->curarea, g->curext);
      continue;
    }
    // The message names the file with the extension TeX looked for first,
    // also after the bare name was tried.
    if (g->curext == s_empty) g->curext = s_dot_tex;
    promptfilename(s_input_file_name, s_dot_tex);
  }
  name() = makenamestring();
  // The first file opened gives the job its name, unless one is already set. It must be stored
  // before the log is opened.
  if (g->jobname == 0) {
    g->jobname = g->curname;
    openlogfile();
  }
  if (g->termoffset + length(name()) + 2 > g->sz.maxprintline)
    println();
  else if (g->termoffset > 0 || g->fileoffset > 0)
    printchar(' ');
  printchar('(');
  ++g->openparens;
  printname(name());
  state() = newline;
  // Read the first line of the new file.
  g->line = 1;
  TeXSysDep::inputln(curfile());
  firmuptheline();
  if (endlinecharinactive())
    --limit();
  else
    g->buffer[limit()] = uint8_t(endlinechar());
  g->first = int16_t(limit() + 1);
  loc() = start();
}

// ---------------------------------------------------------------------
// Scanners.

void scanleftbrace() {
  // Reads the left brace that has to come next, passing over blanks and \relax. If something else
  // comes, it is put back and a brace is made up in its place; alignstate is raised by hand
  // because getnext has not seen that brace, while its partner will be counted.
  do {
    getxtoken();
  } while (g->curcmd == spacer || g->curcmd == relax);
  if (g->curcmd != leftbrace) {
    printerr(s_missing_left_brace);
    help({s_help_left_brace1, s_help_left_brace2, s_help_left_brace3, s_help_left_brace4});
    backerror();
    g->curtok = leftbracetoken + '{';
    g->curcmd = leftbrace;
    g->curchr = '{';
    ++g->alignstate;
  }
}

// Blanks are skipped in any case. The equals sign counts just with the category of an ordinary
// character; any other token is put back.
void scanoptionalequals() {
  do {
    getxtoken();
  } while (g->curcmd == spacer);
  if (g->curtok != othertoken + '=') backinput();
}

// Tests whether the input continues with the keyword stored as string s, in small letters or
// capitals and after optional blanks. Matched tokens are kept on the list at backuphead. If the
// match fails, the odd token is put back first and the list on top of it, so the input reads as
// before except for skipped leading blanks.
bool scankeyword(strnumber s) {
  pointer p = g->backuphead;
  link(p) = null;
  poolpointer k = g->strstart[s];
  while (k < g->strstart[s + 1]) {
    getxtoken();
    if (g->curcs == 0 &&
        (g->curchr == g->strpool[k] || g->curchr == g->strpool[k] - 'a' + 'A')) {
      pointer q = getavail();
      link(p) = q;
      info(q) = g->curtok;
      p = q;
      ++k;
    } else if (g->curcmd != spacer || p != g->backuphead) {
      backinput();
      // The list now belongs to the new input level, which frees it at its end; just a complete
      // match flushes it here.
      if (p != g->backuphead) begintokenlist(link(g->backuphead), backedup);
      return false;
    }
  }
  flushlist(link(g->backuphead));
  return true;
}

void muerror() {
  printerr(s_incompatible_glue_units);
  help({s_help_glue_units});
  error();
}

namespace {

void missingnumber() {
  printerr(s_missing_number);
  help({s_help_missing_number1, s_help_missing_number2, s_help_missing_number3});
  backerror();
}

// Negates cur_val at its level (a new glue spec for glue).
void negatecurval(bool negative) {
  if (!negative) return;
  if (g->curvallevel >= glueval) {
    // A glue specification can be shared through its reference count, so the signs are changed in
    // a copy; altering it in place would change the glue for its other users.
    g->curval = newspec(g->curval);
    width(g->curval) = -width(g->curval);
    stretch(g->curval) = -stretch(g->curval);
    shrink(g->curval) = -shrink(g->curval);
  } else {
    g->curval = -g->curval;
  }
}

// Reads signs and blanks; the first other token is left in cur_tok.
bool scansigns() {
  bool negative = false;
  do {
    do {
      getxtoken();
    } while (g->curcmd == spacer);
    if (g->curtok == othertoken + '-') {
      // A minus flips the sign and is then treated like a plus, so one loop condition covers both:
      // two minus signs cancel out. On return curtok is the first token that is neither a sign nor
      // a blank.
      negative = !negative;
      g->curtok = othertoken + '+';
    }
  } while (g->curtok == othertoken + '+');
  return negative;
}

void rangeerror(strnumber err, strnumber help1) {
  printerr(err);
  help({help1, s_help_replaced_by_0});
  // The message shows the value, so curval is cleared after it. The scanners that use this thus
  // hand back a number within their range, which callers can use as an index.
  interror(g->curval);
  g->curval = 0;
}

}  // namespace

void scaneightbitint() {
  scanint();
  if (g->curval < 0 || g->curval > 255) rangeerror(s_bad_register_code, s_help_register);
}

void scancharnum() {
  scanint();
  if (g->curval < 0 || g->curval > 255) rangeerror(s_bad_character_code, s_help_character);
}

void scanfourbitint() {
  scanint();
  if (g->curval < 0 || g->curval > 15) rangeerror(s_bad_number, s_help_number);
}

void scanfifteenbitint() {
  scanint();
  if (g->curval < 0 || g->curval > 077777) rangeerror(s_bad_mathchar, s_help_mathchar);
}

void scantwentysevenbitint() {
  scanint();
  if (g->curval < 0 || g->curval > 0777777777)
    rangeerror(s_bad_delimiter_code, s_help_delimiter);
}

// Accepts \font for the current font, a font's own identifier, or a family command followed by a
// number from 0 to 15. curchr is copied first because reading that number overwrites it. If no
// font is found, font 0 is used.
void scanfontident() {
  do {
    getxtoken();
  } while (g->curcmd == spacer);
  integer f;
  if (g->curcmd == deffont) {
    f = curfont();
  } else if (g->curcmd == setfont) {
    f = g->curchr;
  } else if (g->curcmd == deffamily) {
    integer m = g->curchr;
    scanfourbitint();
    f = equiv(m + g->curval);
  } else {
    printerr(s_missing_font_identifier);
    help({s_help_font_ident1, s_help_font_ident2});
    backerror();
    f = 0;
  }
  g->curval = f;
}

// Leaves in curval the index in fontinfo of parameter n of a font, or fmemptr, the first unused
// place, if there is no such parameter. Callers can thus go on with the index after the error
// message.
void findfontdimen(bool writing) {
  scanint();
  integer n = g->curval;
  scanfontident();
  integer f = g->curval;
  if (n <= 0) {
    g->curval = g->fmemptr;
  } else {
    // Parameters 2 to 4 are the space, its stretch and its shrink. fontglue keeps a glue made from
    // them, which has to be dropped when one of them is about to change.
    if (writing && n <= 4 && n >= 2 && g->fontglue[f] != null) {
      deleteglueref(g->fontglue[f]);
      g->fontglue[f] = null;
    }
    if (n > g->fontparams[f]) {
      // Just the font loaded last can gain parameters, since its data ends at fmemptr and any
      // other font is followed by the next one. With 7 parameters and n = 10, three zero words are
      // added and the index of the last is returned.
      if (f < g->fontptr) {
        g->curval = g->fmemptr;
      } else {
        // Increase the number of parameters in the last font.
        do {
          if (g->fmemptr == g->sz.fontmemsize) overflow(s_font_memory, g->sz.fontmemsize);
          g->fontinfo[g->fmemptr].sc = 0;
          ++g->fmemptr;
          ++g->fontparams[f];
        } while (n != g->fontparams[f]);
        g->curval = g->fmemptr - 1;
      }
    } else {
      g->curval = n + g->parambase[f];
    }
  }
  if (g->curval == g->fmemptr) {
    printerr(s_font_space);
    printesc(text(g->fontidbase + f));
    print(s_has_only);
    printint(g->fontparams[f]);
    print(s_fontdimen_parameters);
    help({s_help_fontdimen1, s_help_fontdimen2});
    error();
  }
}

// Fetches the value named by the current command into curval with its kind in curvallevel, then
// lowers it until it is no higher than level: glue becomes its width, and a dimension becomes an
// integer count of scaled points. A result that is still glue carries a reference of its own,
// which the caller must keep or delete.
void scansomethinginternal(smallnumber level, bool negative) {
  halfword m = g->curchr;
  switch (g->curcmd) {
    case defcode:
      // Fetch a character code from some table.
      scancharnum();
      // m is the base of the table, so its place relative to mathcodebase tells how the entry is
      // stored: as a halfword below it, as a full integer above it.
      if (m == g->mathcodebase) {
        g->curval = mathcode(g->curval);
        g->curvallevel = intval;
      } else if (m < g->mathcodebase) {
        g->curval = equiv(m + g->curval);
        g->curvallevel = intval;
      } else {
        g->curval = g->eqtb[m + g->curval].i;
        g->curvallevel = intval;
      }
      break;
    case toksregister:
    case assigntoks:
    case deffamily:
    case setfont:
    case deffont:
      // Fetch a token list or font identifier, provided that level = tok_val.
      if (level != tokval) {
        missingnumber();
        g->curval = 0;
        g->curvallevel = dimenval;
      } else if (g->curcmd <= assigntoks) {
        if (g->curcmd < assigntoks) {
          scaneightbitint();
          m = g->toksbase + g->curval;
        }
        g->curval = equiv(m);
        g->curvallevel = tokval;
      } else {
        backinput();
        scanfontident();
        g->curval = g->fontidbase + g->curval;
        g->curvallevel = identval;
      }
      break;
    case assignint:
      g->curval = g->eqtb[m].i;
      g->curvallevel = intval;
      break;
    case assigndimen:
      g->curval = g->eqtb[m].sc;
      g->curvallevel = dimenval;
      break;
    case assignglue:
      g->curval = equiv(m);
      g->curvallevel = glueval;
      break;
    case assignmuglue:
      g->curval = equiv(m);
      g->curvallevel = muval;
      break;
    case setaux:
      if (std::abs(mode()) != m) {
        printerr(s_improper);
        printcmdchr(setaux, m);
        help({s_help_improper1, s_help_improper2, s_help_improper3, s_help_improper4});
        error();
        g->curval = 0;
        g->curvallevel = level != tokval ? dimenval : intval;
      } else if (m == vmode) {
        g->curval = prevdepth();
        g->curvallevel = dimenval;
      } else {
        g->curval = spacefactor();
        g->curvallevel = intval;
      }
      break;
    case setprevgraf:
      if (mode() == 0) {
        g->curval = 0;
      } else {
        // The current level is held outside the array, so it is written to its slot before the
        // search for the nearest vertical list. The loop relies on the outermost level being
        // vertical.
        g->nest[g->nestptr] = g->curlist;
        int p = g->nestptr;
        while (std::abs(g->nest[p].modefield) != vmode) --p;
        g->curval = g->nest[p].pgfield;
      }
      g->curvallevel = intval;
      break;
    case setpageint:
      g->curval = m == 0 ? g->deadcycles : g->insertpenalties;
      g->curvallevel = intval;
      break;
    case setpagedimen:
      if (g->pagecontents == 0 && !g->outputactive)
        g->curval = m == 0 ? maxdimen : 0;
      else
        g->curval = g->pagesofar[m];
      g->curvallevel = dimenval;
      break;
    case setshape:
      g->curval = equiv(g->parshapeloc) == null ? 0 : info(equiv(g->parshapeloc));
      g->curvallevel = intval;
      break;
    case setboxdimen: {
      scaneightbitint();
      pointer q = box(g->curval);
      g->curval = q == null ? 0 : g->mem[q + m].sc;
      g->curvallevel = dimenval;
      break;
    }
    case chargiven:
    case mathgiven:
      g->curval = g->curchr;
      g->curvallevel = intval;
      break;
    case assignfontdimen:
      findfontdimen(false);
      // findfontdimen returns fmemptr when the parameter does not exist; clearing that word first
      // makes the value zero in this case.
      g->fontinfo[g->fmemptr].sc = 0;
      g->curval = g->fontinfo[g->curval].sc;
      g->curvallevel = dimenval;
      break;
    case assignfontint:
      scanfontident();
      g->curval = m == 0 ? g->hyphenchar[g->curval] : g->skewchar[g->curval];
      g->curvallevel = intval;
      break;
    case registercmd:
      scaneightbitint();
      switch (m) {
        case intval: g->curval = count(g->curval); break;
        case dimenval: g->curval = g->eqtb[g->scaledbase + g->curval].sc; break;
        case glueval: g->curval = equiv(g->skipbase + g->curval); break;
        default: g->curval = equiv(g->muskipbase + g->curval);
      }
      g->curvallevel = int16_t(m);
      break;
    case lastitem:
      if (g->curchr > glueval) {
        g->curval = g->curchr == inputlinenocode ? g->line : g->lastbadness;
        g->curvallevel = intval;
      } else {
        // These defaults stand if the last item is of another type. Glue at the end of the list
        // raises the level to muval when it was given in math units.
        g->curval = g->curchr == glueval ? g->zeroglue : 0;
        g->curvallevel = int16_t(g->curchr);
        if (!ischarnode(tail()) && mode() != 0) {
          switch (g->curchr) {
            case intval:
              if (type(tail()) == penaltynode) g->curval = penalty(tail());
              break;
            case dimenval:
              if (type(tail()) == kernnode) g->curval = width(tail());
              break;
            case glueval:
              if (type(tail()) == gluenode) {
                g->curval = glueptr(tail());
                if (subtype(tail()) == muglue) g->curvallevel = muval;
              }
              break;
          }
        } else if (mode() == vmode && tail() == head()) {
          // The outer vertical list is empty because its items have moved on to the page, so the
          // remembered values of the last one are used. maxhalfword in lastglue means that it was
          // not glue.
          switch (g->curchr) {
            case intval: g->curval = g->lastpenalty; break;
            case dimenval: g->curval = g->lastkern; break;
            case glueval:
              if (g->lastglue != maxhalfword) g->curval = g->lastglue;
              break;
          }
        }
      }
      break;
    default:
      printerr(s_you_cant_use);
      printcmdchr(g->curcmd, g->curchr);
      print(s_after);
      printesc(s_the);
      help({s_help_cant_use_after_the});
      error();
      g->curval = 0;
      g->curvallevel = level != tokval ? dimenval : intval;
  }
  while (g->curvallevel > level) {
    // Convert cur_val to a lower level.
    if (g->curvallevel == glueval)
      g->curval = width(g->curval);
    else if (g->curvallevel == muval)
      muerror();
    // Each round goes down one level. The value changes just at glue, where the width replaces the
    // specification; from dimension to integer the number stays the same.
    --g->curvallevel;
  }
  // Fix the reference count, if any, and negate cur_val if negative.
  if (negative) {
    negatecurval(true);
  } else if (g->curvallevel >= glueval && g->curvallevel <= muval) {
    addglueref(g->curval);
  }
}

// Reads a signed integer: a character constant, an internal value, or decimal, octal or
// hexadecimal digits. The token that ends a row of digits is put back unless it is a blank, but it
// remains in curtok, and radix tells how the number was written, 0 if it was not in digits.
// scandimen uses both to see whether a decimal fraction follows.
void scanint() {
  g->radix = 0;
  bool OKsofar = true;
  bool negative = scansigns();
  if (g->curtok == alphatoken) {
    // Scan an alphabetic character code into cur_val.
    gettoken();
    if (g->curtok < cstokenflag) {
      g->curval = g->curchr;
      // A brace used as a character constant does not open or close a group, so the change that
      // getnext made to alignstate is reversed.
      if (g->curcmd <= rightbrace) {
        if (g->curcmd == rightbrace)
          ++g->alignstate;
        else
          --g->alignstate;
      }
    } else if (g->curtok < cstokenflag + singlebase) {
      g->curval = g->curtok - cstokenflag - activebase;
    } else {
      g->curval = g->curtok - cstokenflag - singlebase;
    }
    // A one-character control sequence stands for its character, so \% gives the code of the
    // percent sign. Longer names lie further up and come out above 255, which is reported here.
    if (g->curval > 255) {
      printerr(s_improper_alphabetic);
      help({s_help_alphabetic1, s_help_alphabetic2});
      g->curval = '0';
      backerror();
    } else {
      // Scan an optional space.
      getxtoken();
      if (g->curcmd != spacer) backinput();
    }
  } else if (g->curcmd >= mininternal && g->curcmd <= maxinternal) {
    scansomethinginternal(intval, false);
  } else {
    // Scan a numeric constant.
    g->radix = 10;
    // The largest value that can take another digit. In decimal, 214748364*10+7 = 2147483647 is
    // the maximum, so at exactly m a last digit up to 7 still fits. In octal and hexadecimal, m
    // times the radix is already 2^31, so reaching m is too much.
    integer m = 214748364;
    if (g->curtok == octaltoken) {
      g->radix = 8;
      m = 02000000000;
      getxtoken();
    } else if (g->curtok == hextoken) {
      g->radix = 16;
      m = 01000000000;
      getxtoken();
    }
    bool vacuous = true;
    g->curval = 0;
    for (;;) {
      integer d;
      // The test against the radix makes 8 end an octal number. The digits A to F are accepted as
      // capitals, with the category of letters or of other characters.
      if (g->curtok < zerotoken + g->radix && g->curtok >= zerotoken &&
          g->curtok <= zerotoken + 9)
        d = g->curtok - zerotoken;
      else if (g->radix == 16 && g->curtok <= Atoken + 5 && g->curtok >= Atoken)
        d = g->curtok - Atoken + 10;
      else if (g->radix == 16 && g->curtok <= otherAtoken + 5 && g->curtok >= otherAtoken)
        d = g->curtok - otherAtoken + 10;
      else
        break;
      vacuous = false;
      // The check comes before the multiplication, so the product cannot overflow. After the first
      // error curval is at the maximum, above m, and the remaining digits are read and dropped
      // without another message.
      if (g->curval >= m && (g->curval > m || d > 7 || g->radix != 10)) {
        if (OKsofar) {
          printerr(s_number_too_big);
          help({s_help_too_big1, s_help_too_big2});
          error();
          g->curval = infinity;
          OKsofar = false;
        }
      } else {
        g->curval = g->curval * g->radix + d;
      }
      getxtoken();
    }
    if (vacuous) {
      missingnumber();
    } else if (g->curcmd != spacer) {
      backinput();
    }
  }
  if (negative) g->curval = WrapArith::wrapneg(g->curval);
}

namespace {

// Attaches the fraction f to cur_val and checks the size (attach_fraction
// and the end of scan_dimen).
void attachfraction(scaled f) {
  // 040000 is 16384 points, which times 65536 would be 2^30, the limit for dimensions. Below it
  // the parts are joined: for 12.5pt, 12*65536+32768 = 819200.
  if (g->curval >= 040000)
    g->aritherror = true;
  else
    g->curval = g->curval * unity + f;
}

void scanoptionalspace() {
  getxtoken();
  if (g->curcmd != spacer) backinput();
}

// The units of a dimension besides pt and sp, tried in this order: the
// keyword and the unit of the table of units, which gives its size as a
// ratio of points.
struct UnitKeyword {
  Str keyword;
  TeXUnits::Unit unit;
};
constexpr UnitKeyword kUnitKeywords[] = {
    {s_in, TeXUnits::Unit::in}, {s_pc, TeXUnits::Unit::pc}, {s_cm, TeXUnits::Unit::cm},
    {s_mm, TeXUnits::Unit::mm}, {s_bp, TeXUnits::Unit::bp}, {s_dd, TeXUnits::Unit::dd},
    {s_cc, TeXUnits::Unit::cc}};

}  // namespace

// Reads a dimension into curval, and for infinite units its order into curorder. mu asks for math
// units and inf allows fil units; shortcut means that the factor is already in curval and just the
// unit is still to come. f holds the decimal fraction in units of 1/65536. The labels mark how
// much remains: attaching the fraction, skipping one blank, or just the size check and the sign.
void scandimen(bool mu, bool inf, bool shortcut) {
  scaled f = 0;
  g->aritherror = false;
  g->curorder = normal;
  bool negative = false;
  if (!shortcut) {
    negative = scansigns();
    if (g->curcmd >= mininternal && g->curcmd <= maxinternal) {
      // Fetch an internal dimension and goto attach_sign, or fetch an
      // internal integer.
      if (mu) {
        scansomethinginternal(muval, false);
        if (g->curvallevel >= glueval) {
          scaled v = width(g->curval);
          deleteglueref(g->curval);
          g->curval = v;
        }
        if (g->curvallevel == muval) goto attachsign;
        if (g->curvallevel != intval) muerror();
      } else {
        scansomethinginternal(dimenval, false);
        if (g->curvallevel == dimenval) goto attachsign;
      }
    } else {
      backinput();
      // backinput does not change curtok, so the token can still be examined. A comma counts as
      // the decimal point. A number that begins with the point has the integer part 0, and radix
      // is set as if scanint had read it.
      if (g->curtok == continentalpointtoken) g->curtok = pointtoken;
      if (g->curtok != pointtoken) {
        scanint();
      } else {
        g->radix = 10;
        g->curval = 0;
      }
      // scanint leaves the token that ended the number in curtok, though it has been put back; a
      // point there starts the fraction. The radix test excludes fractions after octal or
      // hexadecimal numbers and after internal integers.
      if (g->curtok == continentalpointtoken) g->curtok = pointtoken;
      if (g->radix == 10 && g->curtok == pointtoken) {
        // Scan decimal fraction.
        int k = 0;
        pointer p = null;
        gettoken();  // point_token is being re-scanned
        for (;;) {
          getxtoken();
          if (g->curtok > zerotoken + 9 || g->curtok < zerotoken) break;
          // At most 17 digits are kept, and later ones are read but ignored. Each new digit goes
          // to the front of the list, so the loop below takes them from last to first and fills
          // dig from the top down.
          if (k < 17) {
            pointer q = getavail();
            link(q) = p;
            info(q) = g->curtok - zerotoken;
            p = q;
            ++k;
          }
        }
        for (int kk = k; kk >= 1; --kk) {
          g->dig[kk - 1] = uint8_t(info(p));
          pointer q = p;
          p = link(p);
          freeavail(q);
        }
        f = rounddecimals(smallnumber(k));
        if (g->curcmd != spacer) backinput();
      }
    }
  }
  // The factor can be negative if it came from an internal integer. Its sign moves to the flag, so
  // that the fraction and the unit conversion work with nonnegative numbers.
  if (g->curval < 0) {
    negative = !negative;
    g->curval = -g->curval;
  }
  // Scan units and set cur_val to x*(cur_val+f/2^16).
  if (inf) {
    // Scan for fil units; goto attach_fraction if found.
    if (scankeyword(s_fil)) {
      g->curorder = 1;
      // fil has order 1 and each further l adds one, so filll has order 3. Another l is reported
      // and has no effect.
      while (scankeyword('l')) {
        if (g->curorder == 3) {
          printerr(s_illegal_unit);
          print(s_replaced_by_filll);
          help({s_help_filll});
          error();
        } else {
          ++g->curorder;
        }
      }
      goto attachfraction;
    }
  }
  {
    // Scan for units that are internal dimensions; goto attach_sign with
    // cur_val set if found.
    integer savecurval = g->curval;
    do {
      getxtoken();
    } while (g->curcmd == spacer);
    integer v;
    if (g->curcmd < mininternal || g->curcmd > maxinternal) {
      backinput();
      // em and ex are not math units, so they are not tried when mu is asked for.
      if (mu) goto notfound;
      if (scankeyword(s_em))
        v = g->fontinfo[6 + g->parambase[curfont()]].sc;  // quad
      else if (scankeyword(s_ex))
        v = g->fontinfo[5 + g->parambase[curfont()]].sc;  // x_height
      else
        goto notfound;
      scanoptionalspace();
    } else {
      if (mu) {
        scansomethinginternal(muval, false);
        if (g->curvallevel >= glueval) {
          scaled w = width(g->curval);
          deleteglueref(g->curval);
          g->curval = w;
        }
        if (g->curvallevel != muval) muerror();
      } else {
        scansomethinginternal(dimenval, false);
      }
      v = g->curval;
    }
    // Multiplies the unit by integer part and fraction. For 1.5em with an em of 655360, the
    // fraction 32768 gives 655360*32768/65536 = 327680, and the total is 983040, or 15pt. The
    // factor had to be saved, since fetching the unit overwrites curval.
    g->curval = nxplusy(savecurval, v, xnoverd(v, f, 0200000));
    goto attachsign;
  notfound:;
  }
  if (mu) {
    // Scan for mu units and goto attach_fraction.
    if (!scankeyword(s_mu)) {
      printerr(s_illegal_unit);
      print(s_mu_inserted);
      help({s_help_mu1, s_help_mu2, s_help_mu3, s_help_mu4});
      error();
    }
    goto attachfraction;
  }
  if (scankeyword(s_true)) {
    // Adjust for the magnification ratio.
    preparemag();
    if (intpar(magcode) != 1000) {
      // A true dimension is divided by the magnification in advance, so that magnifying the output
      // cancels it. With mag 2000 and a factor of 3, 3000/2000 gives 1 with remainder 1000; the
      // remainder turns into the fraction 65536*1000/2000 = 32768, and 1.5 results. Any whole part
      // of f is then carried into curval.
      g->curval = xnoverd(g->curval, 1000, intpar(magcode));
      f = (1000 * f + 0200000 * g->remainder) / intpar(magcode);
      g->curval = g->curval + f / 0200000;
      f = f % 0200000;
    }
  }
  if (scankeyword(s_pt)) goto attachfraction;
  {
    // Scan for all other units and adjust cur_val and f accordingly;
    // goto done in the case of scaled points.
    integer num = 0, denom = 0;
    for (const UnitKeyword& k : kUnitKeywords)
      if (scankeyword(k.keyword)) {
        num = TeXUnits::Of(k.unit).num;
        denom = TeXUnits::Of(k.unit).den;
        break;
      }
    if (num == 0) {
      // Scaled points are the unit of storage, so the integer is the result as it stands and the
      // fraction is left out.
      if (scankeyword(s_sp)) goto done;
      // Complain about unknown unit and goto done2.
      printerr(s_illegal_unit);
      print(s_pt_inserted);
      help({s_help_unit1, s_help_unit2, s_help_unit3, s_help_mu2, s_help_mu3, s_help_mu4});
      error();
      goto attachfraction;
    }
    // Converts to points by the ratio num/denom, moving the remainder into the fraction. With
    // 7227/100 and a factor of 1, the quotient is 72 with remainder 27, and f becomes 65536*27/100
    // = 17694, which makes 72.27pt.
    g->curval = xnoverd(g->curval, num, denom);
    f = (num * f + 0200000 * g->remainder) / denom;
    g->curval = g->curval + f / 0200000;
    f = f % 0200000;
  }
attachfraction:
  attachfraction(f);
done:
  scanoptionalspace();
attachsign:
  // All paths meet here: 2^30 scaled points or more, or an overflow noted on the way, is replaced
  // by the largest dimension. The sign is applied last, to a value that is then known to be in
  // range.
  if (g->aritherror || std::abs(g->curval) >= 010000000000) {
    printerr(s_dimension_too_large);
    help({s_help_dimen_large1, s_help_dimen_large2});
    error();
    g->curval = maxdimen;
    g->aritherror = false;
  }
  if (negative) g->curval = -g->curval;
}

// Reads glue into curval as a specification owned by the caller. An internal glue value is
// returned as it is; otherwise a width is read, followed by optional plus and minus parts in that
// order. The sign applies to the whole of an internal glue, but just to the width of glue that is
// spelled out.
void scanglue(smallnumber level) {
  bool mu = level == muval;
  bool negative = scansigns();
  if (g->curcmd >= mininternal && g->curcmd <= maxinternal) {
    scansomethinginternal(level, negative);
    if (g->curvallevel >= glueval) {
      if (g->curvallevel != level) muerror();
      return;
    }
    // An integer here is the factor of a dimension whose unit follows, so scandimen takes it from
    // curval. The sign was already applied while fetching it, which is why it is applied by hand
    // just in the other branch.
    if (g->curvallevel == intval)
      scandimen(mu, false, true);
    else if (level == muval)
      muerror();
  } else {
    backinput();
    scandimen(mu, false, false);
    if (negative) g->curval = -g->curval;
  }
  // Create a new glue spec node whose width is cur_val; scan for its
  // stretch and shrink components.
  pointer q = newspec(g->zeroglue);
  // Starting from a copy of zero glue leaves stretch and shrink at 0 if their keywords are
  // missing. The specification is held in q because scandimen needs curval.
  width(q) = g->curval;
  if (scankeyword(s_plus_kw)) {
    scandimen(mu, true, false);
    stretch(q) = g->curval;
    stretchorder(q) = quarterword(g->curorder);
  }
  if (scankeyword(s_minus_kw)) {
    scandimen(mu, true, false);
    shrink(q) = g->curval;
    shrinkorder(q) = quarterword(g->curorder);
  }
  g->curval = q;
}

// Reads the optional sizes of a rule, in any order; a repeated keyword replaces the earlier value.
// A vertical rule starts with a default width, a horizontal one with a default height and no
// depth, and the other sizes keep what newrule gave them until a keyword sets them.
pointer scanrulespec() {
  pointer q = newrule();
  if (g->curcmd == vrule) {
    width(q) = defaultrule;
  } else {
    height(q) = defaultrule;
    depth(q) = 0;
  }
  for (;;) {
    if (scankeyword(s_width)) {
      scannormaldimen();
      width(q) = g->curval;
      continue;
    }
    if (scankeyword(s_height)) {
      scannormaldimen();
      height(q) = g->curval;
      continue;
    }
    if (scankeyword(s_depth)) {
      scannormaldimen();
      depth(q) = g->curval;
      continue;
    }
    break;
  }
  return q;
}

// ---------------------------------------------------------------------
// Building token lists.

pointer strtoks(poolpointer b) {
  // Turns the pool characters from b to poolptr into tokens on the list at temphead, blanks as
  // space tokens and the rest as ordinary characters. It returns the last node, or temphead itself
  // if there are none, and gives the pool space back, so the text is gone afterwards.
  strroom(1);
  pointer p = g->temphead;
  link(p) = null;
  poolpointer k = b;
  while (k < g->poolptr) {
    halfword t = g->strpool[k];
    if (t == ' ')
      t = spacetoken;
    else
      t = othertoken + t;
    pointer q = getavail();
    link(p) = q;
    info(q) = t;
    p = q;
    ++k;
  }
  g->poolptr = b;
  return p;
}

// Puts the tokens for \the on the list at temphead and returns its last node, or temphead if the
// list is empty. Token registers and font identifiers are delivered as tokens, other values in
// printed form. Token lists are copied, because the register keeps its own list and the copy will
// be freed after reading.
pointer thetoks() {
  getxtoken();
  scansomethinginternal(tokval, false);
  if (g->curvallevel >= identval) {
    // Copy the token list.
    pointer p = g->temphead;
    link(p) = null;
    if (g->curvallevel == identval) {
      pointer q = getavail();
      link(p) = q;
      info(q) = cstokenflag + g->curval;
      p = q;
    } else if (g->curval != null) {
      pointer r = link(g->curval);
      while (r != null) {
        pointer q = getavail();
        link(p) = q;
        info(q) = info(r);
        p = q;
        r = link(r);
      }
    }
    return p;
  }
  int16_t oldsetting = g->selector;
  // Printing now goes to the string pool, from where strtoks collects it. selector must be
  // restored before anything else is printed, or messages would end up in the pool.
  g->selector = newstring;
  poolpointer b = g->poolptr;
  switch (g->curvallevel) {
    case intval: printint(g->curval); break;
    case dimenval:
      printscaled(g->curval);
      print(s_pt);
      break;
    case glueval:
      printspec(g->curval, s_pt);
      // scansomethinginternal handed over a reference to the glue, which is given up once the glue
      // has been printed.
      deleteglueref(g->curval);
      break;
    case muval:
      printspec(g->curval, s_mu);
      deleteglueref(g->curval);
      break;
  }
  g->selector = oldsetting;
  return strtoks(b);
}

// Handles the commands that turn something into characters, such as \number and \string. The
// argument is scanned completely before printing is redirected to the pool, so that error messages
// from the scan still reach the user; the log is opened in the first half for the same reason.
void convtoks() {
  int16_t c = int16_t(g->curchr);
  int16_t savescannerstatus;
  // Scan the argument for command c.
  switch (c) {
    case numbercode:
    case romannumeralcode:
      scanint();
      break;
    case stringcode:
    case meaningcode:
      savescannerstatus = g->scannerstatus;
      // \string and \meaning may be applied to outer macros, so the status is set to normal while
      // their token is read.
      g->scannerstatus = normal;
      gettoken();
      g->scannerstatus = savescannerstatus;
      break;
    case fontnamecode:
      scanfontident();
      break;
    case jobnamecode:
      if (g->jobname == 0) openlogfile();
      break;
  }
  int16_t oldsetting = g->selector;
  g->selector = newstring;
  poolpointer b = g->poolptr;
  // Print the result of command c.
  switch (c) {
    case numbercode: printint(g->curval); break;
    case romannumeralcode: printromanint(g->curval); break;
    case stringcode:
      if (g->curcs != 0)
        sprintcs(g->curcs);
      else
        printchar(g->curchr);
      break;
    case meaningcode: printmeaning(); break;
    case fontnamecode:
      print(g->fontname[g->curval]);
      if (g->fontsize[g->curval] != g->fontdsize[g->curval]) {
        print(s_at_space);
        printscaled(g->fontsize[g->curval]);
        print(s_pt);
      }
      break;
    case jobnamecode: print(g->jobname); break;
  }
  g->selector = oldsetting;
  link(g->garbage) = strtoks(b);
  inslist(link(g->temphead));
}

// Builds a token list at defref and returns its last node: a macro with its parameter text if
// macrodef is set, otherwise a text in braces, with the contents expanded if xpand is set.
// scannerstatus and warningindex describe the scan for checkoutervalidity, should the file end
// within it.
pointer scantoks(bool macrodef, bool xpand) {
  if (macrodef)
    g->scannerstatus = defining;
  else
    g->scannerstatus = absorbing;
  g->warningindex = g->curcs;
  g->defref = getavail();
  // The first node holds the reference count, and null stands for a single reference. The text
  // proper begins at the next node.
  tokenrefcount(g->defref) = null;
  pointer p = g->defref;
  halfword hashbrace = 0;
  halfword t = zerotoken;
  auto store = [&](halfword x) {
    pointer q = getavail();
    link(p) = q;
    info(q) = x;
    p = q;
  };
  if (macrodef) {
    // Scan and build the parameter part of the macro definition.
    for (;;) {
      gettoken();
      // A brace of either kind ends the parameter text. A left one starts the body, and a right
      // one is dealt with as an error after the loop.
      if (g->curtok < rightbracelimit) break;
      if (g->curcmd == macparam) {
        // If the next character is a parameter number, make cur_tok a
        // match token; but if it is a left brace, store `left_brace,
        // end_match', set hash_brace, and goto done.
        halfword s = matchtoken + g->curchr;
        gettoken();
        if (g->curcmd == leftbrace) {
          // With #{ the brace becomes the last delimiter and is remembered, so that it can be
          // added at the end of the body too. A call then has to be followed by a left brace,
          // which is still there after the expansion.
          hashbrace = g->curtok;
          store(g->curtok);
          store(endmatchtoken);
          goto done;
        }
        if (t == zerotoken + 9) {
          printerr(s_you_already_have_nine);
          help({s_help_nine});
          error();
        } else {
          // t is the digit token of the latest parameter, so the next one must be exactly one
          // higher. A wrong digit is put back to be read as text, and the parameter is numbered as
          // if it had been right. What is stored is a match token with the character that
          // introduced it.
          ++t;
          if (g->curtok != t) {
            printerr(s_consecutive_params);
            help({s_help_consecutive1, s_help_consecutive2});
            backerror();
          }
          g->curtok = s;
        }
      }
      store(g->curtok);
    }
    store(endmatchtoken);
    if (g->curcmd == rightbrace) {
      // Express shock at the missing left brace; goto found.
      printerr(s_missing_left_brace);
      // The right brace that was read is cancelled in alignstate, and the macro gets an empty
      // body.
      ++g->alignstate;
      help({s_help_missing_brace_def1, s_help_missing_brace_def2});
      error();
      goto found;
    }
  done:;
  } else {
    scanleftbrace();
  }
  {
    // Scan and build the body of the token list; goto found when finished.
    halfword unbalance = 1;
    for (;;) {
      if (xpand) {
        // Expand the next part of the input.
        for (;;) {
          getnext();
          if (g->curcmd <= maxcommand) break;
          if (g->curcmd != the) {
            expand();
          } else {
            // The tokens from \the are linked in directly and not put back into the input, so they
            // are not expanded any further. If there are none, p has to stay as it is.
            pointer q = thetoks();
            if (link(g->temphead) != null) {
              link(p) = link(g->temphead);
              p = q;
            }
          }
        }
        xtoken();
      } else {
        gettoken();
      }
      // The opening brace counts as 1, so the list is finished by the right brace that brings the
      // count to 0; that brace is not stored.
      if (g->curtok < rightbracelimit) {
        if (g->curcmd < rightbrace) {
          ++unbalance;
        } else {
          --unbalance;
          if (unbalance == 0) goto found;
        }
      } else if (g->curcmd == macparam && macrodef) {
        // Look for parameter number or ##.
        halfword s = g->curtok;
        if (xpand)
          getxtoken();
        else
          gettoken();
        if (g->curcmd != macparam) {
          // Valid digits run from 1 up to t, the last parameter declared. The digit 1 is stored as
          // outparamtoken+1, from which getnext recovers the number 1. A doubled parameter
          // character skips this test and leaves a single one in the body.
          if (g->curtok <= zerotoken || g->curtok > t) {
            printerr(s_parameter_numbering);
            sprintcs(g->warningindex);
            help({s_help_param_number1, s_help_param_number2, s_help_param_number3});
            backerror();
            g->curtok = s;
          } else {
            g->curtok = outparamtoken - '0' + g->curchr;
          }
        }
      }
      store(g->curtok);
    }
  }
found:
  g->scannerstatus = normal;
  // Completes the #{ form: the brace that served as delimiter is given back at the end of the
  // body.
  if (hashbrace != 0) store(hashbrace);
  return p;
}

// Reads from stream n, or from the terminal, into a macro without parameters, and returns its list
// in curval. It takes one line, and more as long as braces remain open. Streams outside 0 to 15
// become 16, which stands for the terminal.
void readtoks(integer n, pointer r) {
  g->scannerstatus = defining;
  g->warningindex = r;
  g->defref = getavail();
  tokenrefcount(g->defref) = null;
  pointer p = g->defref;
  pointer q = getavail();
  link(p) = q;
  info(q) = endmatchtoken;
  p = q;
  integer m = (n < 0 || n > 15) ? 16 : n;
  integer s = g->alignstate;
  // alignstate doubles as the brace counter here. At 1000000 the braces are balanced, above it
  // groups are still open, and the outer value is kept in s for the end.
  g->alignstate = 1000000;
  do {
    // Input and store tokens from the next line of the file.
    beginfilereading();
    // Names 1 to 17 mark a line read by \read, for which getnext returns zeros at the end instead
    // of fetching another line. showcontext subtracts the 1 again to show the stream number.
    name() = m + 1;
    if (g->readopen[m] == closed) {
      // Input for \read from the terminal.
      if (g->interaction > nonstopmode) {
        if (n < 0) {
          print(s_empty);
          --g->inopen;
          TeXSysDep::terminput();
          ++g->inopen;
        } else {
          println();
          sprintcs(r);
          print('=');
          --g->inopen;
          TeXSysDep::terminput();
          ++g->inopen;
          // The prompt with the control sequence is shown for the first line only; further lines
          // of the same \read are taken without it.
          n = -1;
        }
      } else {
        fatalerror(s_cannot_read_terminal);
      }
    } else if (g->readopen[m] == justopen) {
      // Input the first line of read_file[m].
      if (TeXSysDep::inputln(g->readfile[m])) {
        g->readopen[m] = normal;
      } else {
        // A file that yields no first line is closed at once, so that \ifeof is true from then on.
        FileIO::Close(g->readfile[m]);
        g->readopen[m] = closed;
      }
    } else {
      // Input the next line of read_file[m].
      if (!TeXSysDep::inputln(g->readfile[m])) {
        FileIO::Close(g->readfile[m]);
        g->readopen[m] = closed;
        // The file ended within a group. Resetting the count to the balanced value makes the outer
        // loop stop after this line.
        if (g->alignstate != 1000000) {
          runaway();
          printerr(s_file_ended_within);
          printesc(s_read);
          help({s_help_read_eof});
          g->alignstate = 1000000;
          error();
        }
      }
    }
    limit() = g->last;
    if (endlinecharinactive())
      --limit();
    else
      g->buffer[limit()] = uint8_t(endlinechar());
    g->first = int16_t(limit() + 1);
    loc() = start();
    state() = newline;
    for (;;) {
      gettoken();
      if (g->curtok == 0) break;  // cur_cmd = cur_chr = 0 at the end of the line
      // A right brace without a partner is not stored, and the rest of its line is read and thrown
      // away so that the end mark is still reached.
      if (g->alignstate < 1000000) {
        // Unmatched right brace: the rest of the line is discarded.
        do {
          gettoken();
        } while (g->curtok != 0);
        g->alignstate = 1000000;
        break;
      }
      q = getavail();
      link(p) = q;
      info(q) = g->curtok;
      p = q;
    }
    endfilereading();
  } while (g->alignstate != 1000000);
  g->curval = g->defref;
  g->scannerstatus = normal;
  g->alignstate = s;
}

}  // namespace TeXSyntax
