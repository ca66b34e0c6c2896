#include "tex/TeXSyntax.h"

#include "support/FileIO.h"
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
  if (g->inputptr > g->maxinstack) {
    g->maxinstack = g->inputptr;
    if (g->inputptr == g->sz.stacksize) overflow(s_input_stack_size, g->sz.stacksize);
  }
  g->inputstack[g->inputptr] = g->curinput;
  ++g->inputptr;
}

void popinput() {
  --g->inputptr;
  g->curinput = g->inputstack[g->inputptr];
}

void begintokenlist(pointer p, quarterword t) {
  pushinput();
  state() = tokenlist;
  start() = p;
  tokentype() = t;
  if (t >= macro) {
    addtokenref(p);
    if (t == macro) {
      paramstart() = g->paramptr;
    } else {
      loc() = link(p);
      if (intpar(tracingmacroscode) > 1) {
        begindiagnostic();
        printnl(s_empty);
        switch (t) {
          case marktext: printesc(s_mark); break;
          case writetext: printesc(s_write); break;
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

void endtokenlist() {
  if (tokentype() >= backedup) {
    if (tokentype() <= inserted) {
      flushlist(start());
    } else {
      deletetokenref(start());
      if (tokentype() == macro) {
        while (g->paramptr > paramstart()) {
          --g->paramptr;
          flushlist(g->paramstack[g->paramptr]);
        }
      }
    }
  } else if (tokentype() == utemplate) {
    if (g->alignstate > 500000)
      g->alignstate = 0;
    else
      fatalerror(s_interwoven_preambles);
  }
  popinput();
  checkinterrupt();
}

void backinput() {
  while (state() == tokenlist && loc() == null && tokentype() != vtemplate) endtokenlist();
  pointer p = getavail();
  info(p) = g->curtok;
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

void backerror() {
  g->oktointerrupt = false;
  backinput();
  g->oktointerrupt = true;
  error();
}

void inserror() {
  g->oktointerrupt = false;
  backinput();
  tokentype() = inserted;
  g->oktointerrupt = true;
  error();
}

void beginfilereading() {
  if (g->inopen == g->sz.maxinopen) overflow(s_text_input_levels, g->sz.maxinopen);
  if (g->first == g->sz.bufsize) overflow(s_buffer_size, g->sz.bufsize);
  ++g->inopen;
  pushinput();
  index() = quarterword(g->inopen);
  g->linestack[index()] = g->line;
  g->inputfile[index()] = nullptr;
  start() = g->first;
  state() = midline;
  name() = 0;
}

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
  g->firstcount = g->tally;
  g->trickcount = g->tally + 1 + g->sz.errorline - g->sz.halferrorline;
  if (g->trickcount < g->sz.errorline) g->trickcount = g->sz.errorline;
}

void beginpseudoprint(integer& l) {
  l = g->tally;
  g->tally = 0;
  g->selector = pseudo;
  g->trickcount = 1000000;
}

// Prints the two lines of one context level.
void printtwolines(integer l) {
  const integer errorline = g->sz.errorline, halferrorline = g->sz.halferrorline;
  if (g->trickcount == 1000000) settrickcount();
  integer m = (g->tally < g->trickcount ? g->tally : g->trickcount) - g->firstcount;
  integer p, n;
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
  if (m + n <= errorline)
    p = g->firstcount + m;
  else
    p = g->firstcount + (errorline - n - 3);
  for (integer q = g->firstcount; q < p; ++q) printchar(g->trickbuf[q % errorline]);
  if (m + n > errorline) print(s_ellipsis);
}

}  // namespace

void showcontext() {
  g->baseptr = g->inputptr;
  g->inputstack[g->baseptr] = g->curinput;
  integer nn = -1;
  bool bottomline = false;
  for (;;) {
    g->curinput = g->inputstack[g->baseptr];
    if (state() != tokenlist && (name() > 17 || g->baseptr == 0)) bottomline = true;
    if (g->baseptr == g->inputptr || bottomline || nn < intpar(errorcontextlinescode)) {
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

void checkoutervalidity() {
  if (g->scannerstatus == normal) return;
  g->deletionsallowed = false;
  if (g->curcs != 0) {
    if (state() == tokenlist || name() < 1 || name() > 17) {
      pointer p = getavail();
      info(p) = cstokenflag + g->curcs;
      begintokenlist(p, backedup);
    }
    g->curcmd = spacer;
    g->curchr = ' ';
  }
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
        g->longstate = outercall;
        break;
      case aligning: {
        print(s_preamble);
        info(p) = rightbracetoken + '}';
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
    g->curtok = cstokenflag + g->frozenfi;
    inserror();
  }
  g->deletionsallowed = true;
}

inline bool ishex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
inline int hexval(int c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Whether buffer[k..] starts a ^^ form with cur_chr as the superscript
// character; reduces the form in the buffer when it does (for control
// sequence names), returning true so that the scan restarts.
bool reduceexpanded(integer k) {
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
  for (;;) {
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
          g->deletionsallowed = false;
          error();
          g->deletionsallowed = true;
          goto restart;
        case midline + spacer:
          state() = skipblanks;
          g->curchr = ' ';
          break;
        case midline + carret:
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
          loc() = limit() + 1;
          g->curcs = g->parloc;
          g->curcmd = uint8_t(eqtype(g->curcs));
          g->curchr = equiv(g->curcs);
          if (g->curcmd >= outercall) checkoutervalidity();
          break;
        case midline + leftbrace:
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
          endfilereading();
          checkoutervalidity();
          goto restart;
        }
        if (endlinecharinactive())
          --limit();
        else
          g->buffer[limit()] = uint8_t(endlinechar());
        g->first = int16_t(limit() + 1);
        loc() = start();
      } else {
        if (!terminalinput()) {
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
    if (g->scannerstatus == aligning || g->curalign == null) fatalerror(s_interwoven_preambles);
    g->curcmd = uint8_t(extrainfo(g->curalign));
    extrainfo(g->curalign) = g->curchr;
    if (g->curcmd == omit)
      begintokenlist(g->omittemplate, vtemplate);
    else
      begintokenlist(vpart(g->curalign), vtemplate);
    g->alignstate = 1000000;
    goto restart;
  }
}

void gettoken() {
  g->nonewcontrolsequence = false;
  getnext();
  g->nonewcontrolsequence = true;
  if (g->curcs == 0)
    g->curtok = g->curcmd * 0400 + g->curchr;
  else
    g->curtok = cstokenflag + g->curcs;
}

// ---------------------------------------------------------------------
// File names.

void beginname() {
  g->areadelimiter = 0;
  g->extdelimiter = 0;
}

bool morename(int c) {
  if (c == ' ') return false;
  strroom(1);
  appendchar(c);
  if (c == '/' || c == ':') {
    g->areadelimiter = curlength();
    g->extdelimiter = 0;
  } else if (c == '.') {
    g->extdelimiter = curlength();
  }
  return true;
}

void endname() {
  if (g->strptr + 3 > g->sz.maxstrings) overflow(s_number_of_strings, g->sz.maxstrings - g->initstrptr);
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
    g->strstart[g->strptr + 1] = g->strstart[g->strptr] + g->extdelimiter - g->areadelimiter - 1;
    ++g->strptr;
    g->curext = makestring();
  }
}

void packfilename(strnumber n, strnumber a, strnumber e) {
  integer k = 0;
  auto append = [&](strnumber s) {
    for (poolpointer j = g->strstart[s]; j < g->strstart[s + 1]; ++j) {
      if (k < 256) g->nameoffile[k] = char(g->strpool[j]);
      ++k;
    }
  };
  append(a);
  append(n);
  append(e);
  g->namelength = int16_t(k < 256 ? k : 256);
  for (k = g->namelength; k <= 256; ++k) g->nameoffile[k] = 0;
}

strnumber makenamestring() {
  if (g->poolptr + g->namelength > g->sz.poolsize || g->strptr == g->sz.maxstrings ||
      curlength() > 0)
    return '?';
  for (int k = 0; k < g->namelength; ++k) appendchar(uint8_t(g->nameoffile[k]));
  return makestring();
}

void scanfilename() {
  g->nameinprogress = true;
  beginname();
  do {
    getxtoken();
  } while (g->curcmd == spacer);
  for (;;) {
    if (g->curcmd > otherchar || g->curchr > 255) {
      backinput();
      break;
    }
    if (!morename(g->curchr)) break;
    getxtoken();
  }
  endname();
  g->nameinprogress = false;
}

void packjobname(strnumber s) {
  g->curarea = s_empty;
  g->curext = s;
  g->curname = g->jobname;
  packfilename(g->curname, g->curarea, g->curext);
}

void promptfilename(strnumber s, strnumber e) {
  if (s == s_input_file_name)
    printerr(s_cant_find_file);
  else
    printerr(s_cant_write_file);
  printfilename(g->curname, g->curarea, g->curext);
  print(s_quote_dot);
  if (e == s_dot_tex) showcontext();
  printnl(s_please_type_file_name);
  print(s);
  if (g->interaction < scrollmode) fatalerror(s_job_aborted_file_error);
  print(s_colon_space);
  TeXSysDep::terminput();
  beginname();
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

}  // namespace TeXSyntax
