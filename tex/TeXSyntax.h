// Reading the TeX input: the stack of input levels, token lists, the
// context display of errors, get_next, expansion, macro calls and
// conditionals, the scanners, and file names.
#pragma once
#include <cstdint>

#include "tex/TeXGlobals.h"
#include "tex/TeXPool.h"

namespace TeXSyntax {

using TeXGlobals::halfword;
using TeXGlobals::integer;
using TeXGlobals::pointer;
using TeXGlobals::quarterword;
using TeXGlobals::scaled;
using TeXGlobals::smallnumber;
using TeXGlobals::strnumber;

// Token-list types.
constexpr quarterword parameter = 0, utemplate = 1, vtemplate = 2, backedup = 3, inserted = 4,
                      macro = 5, outputtext = 6, everypartext = 7, everymathtext = 8,
                      everydisplaytext = 9, everyhboxtext = 10, everyvboxtext = 11,
                      everyjobtext = 12, everycrtext = 13, marktext = 14, writetext = 15;
// Scanner status.
constexpr int16_t skipping = 1, defining = 2, matching = 3, aligning = 4, absorbing = 5;
// \read states.
constexpr uint8_t justopen = 1, closed = 2;
// Token values.
constexpr halfword leftbracetoken = 0400, leftbracelimit = 01000, rightbracetoken = 01000,
                   rightbracelimit = 01400, mathshifttoken = 01400, tabtoken = 02000,
                   outparamtoken = 02400, spacetoken = 05040, lettertoken = 05400,
                   othertoken = 06000, matchtoken = 06400, endmatchtoken = 07000;
constexpr halfword noexpandflag = 257;
constexpr halfword zerotoken = othertoken + '0', octaltoken = othertoken + '\'',
                   hextoken = othertoken + '"', alphatoken = othertoken + '`',
                   pointtoken = othertoken + '.', continentalpointtoken = othertoken + ',',
                   Atoken = lettertoken + 'A', otherAtoken = othertoken + 'A';
constexpr scaled defaultrule = 26214;
// Levels of scanned values.
constexpr int16_t intval = 0, dimenval = 1, glueval = 2, muval = 3, identval = 4, tokval = 5;
constexpr integer inputlinenocode = glueval + 1, badnesscode = glueval + 2;
// Conditionals.
constexpr int16_t ifcode = 1, ficode = 2, elsecode = 3, orcode = 4;
constexpr int16_t ifcharcode = 0, ifcatcode = 1, ifintcode = 2, ifdimcode = 3, ifoddcode = 4,
                  ifvmodecode = 5, ifhmodecode = 6, ifmmodecode = 7, ifinnercode = 8,
                  ifvoidcode = 9, ifhboxcode = 10, ifvboxcode = 11, ifxcode = 12, ifeofcode = 13,
                  iftruecode = 14, iffalsecode = 15, ifcasecode = 16;
constexpr int ifnodesize = 2;
// Conversions.
constexpr int16_t numbercode = 0, romannumeralcode = 1, stringcode = 2, meaningcode = 3,
                  fontnamecode = 4, jobnamecode = 5;
// Alignment.
constexpr integer spancode = 256, crcode = 257, crcrcode = 258;
// Marks.
constexpr int16_t topmarkcode = 0, firstmarkcode = 1, botmarkcode = 2, splitfirstmarkcode = 3,
                  splitbotmarkcode = 4;

// ---- the input stack (input levels and token lists) ----
void pushinput();
void popinput();
void begintokenlist(pointer p, quarterword t);
inline void inslist(pointer p) { begintokenlist(p, inserted); }
void endtokenlist();
void backinput();
void backerror();
void inserror();
void beginfilereading();
void endfilereading();
void clearforerrorprompt();
void showcontext();
void showcurcmdchr();

// ---- reading tokens ----
void getnext();
// get_next in the usual cases of text, without the call: the next character
// of the line being read is a letter or an other character (the line is
// then in its middle), or a space in the middle of a line (blanks are then
// skipped). cur_cs is 0, and the alignment is not concerned. Every other
// case goes to getnext.
inline void fastgetnext() {
  using namespace TeXGlobals;
  State& s = *g;
  instaterecord& in = s.curinput;
  if (in.statefield != tokenlist && in.locfield <= in.limitfield) {
    const uint8_t c = s.buffer[in.locfield];
    const halfword cat = catcode(c);
    if (cat == letter || cat == otherchar) {
      ++in.locfield;
      in.statefield = midline;
      s.curcs = 0;
      s.curchr = c;
      s.curcmd = uint8_t(cat);
      return;
    }
    if (cat == spacer && in.statefield == midline) {
      ++in.locfield;
      in.statefield = skipblanks;
      s.curcs = 0;
      s.curchr = ' ';
      s.curcmd = spacer;
      return;
    }
  } else if (in.statefield == tokenlist && in.locfield != null) {
    // A token of a list that needs nothing more: not the end of the list,
    // a parameter, an outer or \noexpand'ed command, or a command that
    // may end an alignment entry.
    const pointer p = in.locfield;
    const halfword t = info(p);
    if (t >= cstokenflag) {
      const pointer cs = t - cstokenflag;
      const uint8_t cmd = eqtype(cs);
      if (cmd < outercall && (cmd < tabmark || cmd > carret)) {
        in.locfield = link(p);
        s.curcs = cs;
        s.curcmd = cmd;
        s.curchr = equiv(cs);
        return;
      }
    } else {
      const uint8_t cmd = uint8_t(t / 0400);
      if (cmd < tabmark || cmd > carret) {
        in.locfield = link(p);
        if (cmd == leftbrace)
          ++s.alignstate;
        else if (cmd == rightbrace)
          --s.alignstate;
        s.curcs = 0;
        s.curcmd = cmd;
        s.curchr = t % 0400;
        return;
      }
    }
  }
  getnext();
}
void gettoken();
void firmuptheline();
void readtoks(integer n, pointer r);

// ---- expansion ----
void expand();
void getxtoken();
void xtoken();
void insertrelax();
void macrocall();
void passtext();
void changeiflimit(smallnumber l, pointer p);
void conditional();
void convtoks();
void insthetoks();

// ---- scanners ----
void scanleftbrace();
void scanoptionalequals();
bool scankeyword(strnumber s);
void muerror();
void scanint();
void scaneightbitint();
void scancharnum();
void scanfourbitint();
void scanfifteenbitint();
void scantwentysevenbitint();
void scandimen(bool mu, bool inf, bool shortcut);
inline void scannormaldimen() { scandimen(false, false, false); }
void scanglue(smallnumber level);
pointer scanrulespec();
void scansomethinginternal(smallnumber level, bool negative);
void scanfontident();
void findfontdimen(bool writing);
pointer strtoks(TeXGlobals::poolpointer b);
pointer thetoks();
pointer scantoks(bool macrodef, bool xpand);

// ---- file names ----
void beginname();
bool morename(int c);
void endname();
void packfilename(strnumber n, strnumber a, strnumber e);
strnumber makenamestring();
inline strnumber amakenamestring() { return makenamestring(); }
void scanfilename();
void packjobname(strnumber s);
void promptfilename(strnumber s, strnumber e);
void startinput();

}  // namespace TeXSyntax
