/*
 * Builds math lists from the input and turns finished ones into horizontal lists. Main control
 * opens a level with pushmath, the scanning methods append noads to the current list or fill their
 * fields, and finmlist closes the level and returns its list, which aftermath passes on for an
 * inline formula or a display. The conversion in mlisttohlist takes curmlist, curstyle and
 * mlistpenalties from the shared state g and leaves its result after temphead. It calls itself
 * through cleanbox and convertnucleus, so those inputs are overwritten during nested work and
 * curstyle has to be put back. The values cursize and curmu derive from curstyle, so
 * setcursizeandmu must follow a change of style before sizes or math units are used.
 */
#include "tex/TeXMaths.h"

#include <algorithm>
#include <cstdlib>

#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/WrapArith.h"
#include "tex/TeXAction.h"
#include "tex/TeXPages.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXMaths {

using namespace TeXGlobals;
using namespace TeXPool;
using TeXPages::additional;
using TeXPages::exactly;
using TeXPages::hpack;
using TeXPages::vpack;
using TeXPrint::help;
using TeXPrint::print;
using TeXPrint::printerr;
using TeXPrint::printesc;
using TeXProcs::freenode;
using TeXProcs::getnode;
using TeXProcs::half;
using TeXProcs::newkern;

namespace {

constexpr scaled natural = 0;  // with `additional`: the natural size
// A penalty of this value forbids a break. The second pass of mlisttohlist leaves out an operator
// penalty that reaches it, and finishdisplay puts it between an equation and a number on a
// separate line.
constexpr integer infpenalty = 10000;

// ---- styles and the parameters of the math fonts ----

int16_t crampedstyle(int16_t c) { return int16_t(2 * (c / 2) + cramped); }
// Styles count in twos (display 0, text 2, script 4, scriptscript 6) and an odd number is the
// cramped form. Dividing by 4 puts display and text together, so a subscript in style 0 or 2 gets
// 2*0+4+1 = 5, and one in style 4 or 6 gets 2*1+4+1 = 7.
int16_t substyle(int16_t c) { return int16_t(2 * (c / 4) + scriptstyle + cramped); }
int16_t supstyle(int16_t c) { return int16_t(2 * (c / 4) + scriptstyle + c % 2); }
// One step smaller, except that c / 6 takes the step back at the bottom: 0 gives 2, 2 gives 4, 4
// gives 6, and 6 stays 6. Crampedness carries over, as 3 gives 5.
int16_t numstyle(int16_t c) { return int16_t(c + 2 - 2 * (c / 6)); }
// The same step down as for a numerator, but the result is cramped even if c is not: 0 gives 3, 2
// gives 5, and both 6 and 7 give 7.
int16_t denomstyle(int16_t c) { return int16_t(2 * (c / 2) + cramped + 2 - 2 * (c / 6)); }

// Sizes are offsets of 16 families, so adding the size to family number 2 finds that family's font
// at this size. Parameters are read without a check here; fontsmissing makes sure beforehand that
// the fonts have enough of them.
scaled mathsy(int n, int16_t size) { return param(n, famfnt(2 + size)); }
scaled mathxheight(int16_t s) { return mathsy(5, s); }
scaled mathquad(int16_t s) { return mathsy(6, s); }
scaled num1(int16_t s) { return mathsy(8, s); }
scaled num2(int16_t s) { return mathsy(9, s); }
scaled num3(int16_t s) { return mathsy(10, s); }
scaled denom1(int16_t s) { return mathsy(11, s); }
scaled denom2(int16_t s) { return mathsy(12, s); }
scaled sup1(int16_t s) { return mathsy(13, s); }
scaled sup2(int16_t s) { return mathsy(14, s); }
scaled sup3(int16_t s) { return mathsy(15, s); }
scaled sub1(int16_t s) { return mathsy(16, s); }
scaled sub2(int16_t s) { return mathsy(17, s); }
scaled supdrop(int16_t s) { return mathsy(18, s); }
scaled subdrop(int16_t s) { return mathsy(19, s); }
scaled delim1(int16_t s) { return mathsy(20, s); }
scaled delim2(int16_t s) { return mathsy(21, s); }
scaled axisheight(int16_t s) { return mathsy(22, s); }
// Unlike mathsy this takes the size from cursize, so the rule thickness and the operator spacings
// depend on setcursizeandmu having run for the present style.
scaled mathex(int n) { return param(n, famfnt(3 + g->cursize)); }
scaled defaultrulethickness() { return mathex(8); }
scaled bigopspacing(int k) { return mathex(8 + k); }

// The font parameters of family 2 and 3 are all present in every size.
bool enoughparams(int family, integer needed) {
  // One font with too few parameters in one of the three sizes is enough to fail, even if the
  // formula would not use that size.
  for (int16_t size : {textsize, scriptsize, scriptscriptsize})
    if (g->fontparams[famfnt(family + size)] < needed) return false;
  return true;
}

// Sets cursize and curmu from curstyle.
void setcursizeandmu() {
  // Styles 0 to 3 share the text size. Above that, style 4 or 5 gives 16 * 1 = 16 and style 6 or 7
  // gives 16 * 2 = 32, the offsets that famfnt expects.
  if (g->curstyle < scriptstyle)
    g->cursize = textsize;
  else
    g->cursize = int16_t(16 * ((g->curstyle - textstyle) / 2));
  // One math unit is an eighteenth of the quad of the family 2 font, so it must be worked out
  // after cursize is set.
  g->curmu = TeXProcs::xovern(mathquad(g->cursize), 18);
}

// The list of a noad after conversion, kept in its nucleus word.
integer& newhlist(pointer p) { return g->mem[nucleus(p)].i; }

// A clamped 64-bit value: sizes asked of delimiters never wrap around.
scaled clampscaled(int64_t v) {
  if (v > infinity) return infinity;
  if (v < -infinity) return -infinity;
  return scaled(v);
}

// ---- small boxes ----

pointer fractionrule(scaled t) {
  pointer p = TeXProcs::newrule();
  height(p) = t;
  depth(p) = 0;
  return p;
}

// Box b with a kern k, a rule of thickness t and a kern t above it.
pointer overbar(pointer b, scaled k, scaled t) {
  // The list is linked from its last item to its first. Read from the top it is the kern t, the
  // rule, the kern k and then b.
  pointer p = newkern(k);
  link(p) = b;
  pointer q = fractionrule(t);
  link(q) = p;
  p = newkern(t);
  link(p) = q;
  return vpack(p, natural, additional);
}

// The new piece goes on the front of the list and therefore on top, and the box takes over its
// height. That is why vardelimiter stacks from the bottom and can get the depth at the end as the
// total size less this height.
void stackintobox(pointer b, integer f, quarterword c) {
  pointer p = charbox(f, c);
  link(p) = listptr(b);
  listptr(b) = p;
  height(b) = height(p);
}

scaled heightplusdepth(integer f, quarterword c) {
  fourquarters q = charinfo(f, c);
  quarterword hd = heightdepth(q);
  return charheight(f, hd) + chardepth(f, hd);
}

// Box b made exactly w wide, its contents centred between stretchable glue.
pointer rebox(pointer b, scaled w) {
  // Nothing has to be centred here, so the same node is returned with its width changed. In the
  // other case the node b is freed and a new one returned, so callers must go on with the result
  // and not with b.
  if (width(b) == w || listptr(b) == null) {
    width(b) = w;
    return b;
  }
  // A vertical box is wrapped first, because its own list cannot stand between horizontal glue.
  if (type(b) == vlistnode) b = hpack(b, natural, additional);
  pointer p = listptr(b);
  if (ischarnode(p) && link(p) == null) {
    // Only a character narrower or wider than its box gets the difference.
    scaled v = charwidth(font(p), charinfo(font(p), character(p)));
    // cleanbox drops the italic correction after a single character but leaves the box width as it
    // was. With a box 12 wide around a character 10 wide, a kern of 2 restores the difference
    // before the box node is given up.
    if (v != width(b)) link(p) = newkern(width(b) - v);
  }
  // Just the box node is released; its contents p move into the new box.
  freenode(b, boxnodesize);
  b = TeXProcs::newglue(g->ssglue);
  link(b) = p;
  while (link(p) != null) p = link(p);
  link(p) = TeXProcs::newglue(g->ssglue);
  return hpack(b, w, exactly);
}

// x in mu times m, where m is one mu in scaled points (n whole points and
// f sixty-five-thousandths).
struct MuFactor {
  integer n;
  scaled f;
  explicit MuFactor(scaled m) {
    // The quotient and g->remainder belong to the same division, so the remainder is read before
    // another division can replace it. A negative remainder is moved into 0 to 65535: for m = -1
    // the pair 0 and -1 becomes n = -1 and f = 65535, which still adds up to -1.
    n = TeXProcs::xovern(m, 0200000);
    f = g->remainder;
    if (f < 0) {
      --n;
      f += 0200000;
    }
  }
  scaled mult(scaled x) const {
    // Whole and fractional parts are multiplied separately, which keeps precision without a wider
    // product. With m of 1.5 points, n is 1 and f is 32768, so x = 10 gives 10 + 5 = 15.
    return TeXProcs::nxplusy(n, x, TeXProcs::xnoverd(x, f, 0200000));
  }
};

pointer mathglue(pointer gl, scaled m) {
  MuFactor mu(m);
  pointer p = getnode(gluespecsize);
  width(p) = mu.mult(width(gl));
  stretchorder(p) = stretchorder(gl);
  // Finite stretch is a length in math units and is scaled. Stretch of an infinite order is a
  // relative strength, not a length, so it is copied as it stands; shrink is treated alike. The
  // result is a new specification and gl is left untouched.
  stretch(p) = stretchorder(p) == normal ? mu.mult(stretch(gl)) : stretch(gl);
  shrinkorder(p) = shrinkorder(gl);
  shrink(p) = shrinkorder(p) == normal ? mu.mult(shrink(gl)) : shrink(gl);
  return p;
}

void mathkern(pointer p, scaled m) {
  // Changing the subtype marks the width as converted, so a kern that is met again is not scaled
  // twice. Kerns already in points pass through.
  if (subtype(p) == muglue) {
    width(p) = MuFactor(m).mult(width(p));
    subtype(p) = explicitkern;
  }
}

// ---- large operators, fractions and scripts ----

scaled makeop(pointer q) {
  scaled delta;
  // In display style an operator without an explicit choice gets its scripts above and below. An
  // operator marked otherwise keeps its setting.
  if (subtype(q) == normal && g->curstyle < textstyle) subtype(q) = limits;
  if (mathtype(nucleus(q)) == mathchar) {
    fetch(nucleus(q));
    // Display style moves one step along the font's list of larger variants. The new code is also
    // stored in the nucleus, because cleanbox fetches the character again from there.
    if (g->curstyle < textstyle && chartag(g->curi) == listtag) {
      quarterword c = rembyte(g->curi);
      fourquarters i = charinfo(g->curf, c);
      if (charexists(i)) {
        g->curc = c;
        g->curi = i;
        character(nucleus(q)) = c;
      }
    }
    delta = charitalic(g->curf, g->curi);
    pointer x = cleanbox(nucleus(q), g->curstyle);
    // The box width includes the italic correction. Taking it off lets a subscript tuck in under
    // the slant, while makescripts uses the returned delta to move a superscript out again.
    if (mathtype(subscr(q)) != 0 && subtype(q) != limits) width(x) -= delta;
    // Centres the operator on the math axis. With height 10, depth 2 and axis 3 the shift is 4 - 3
    // = 1 downwards, leaving 9 above and 3 below the baseline, whose middle is 3.
    shiftamount(x) = half(height(x) - depth(x)) - axisheight(g->cursize);
    // The nucleus now holds a finished box, so the later cleanbox or convertnucleus call uses it
    // and does not convert the character a second time.
    mathtype(nucleus(q)) = subbox;
    info(nucleus(q)) = x;
  } else {
    delta = 0;
  }
  if (subtype(q) == limits) {
    pointer x = cleanbox(supscr(q), supstyle(g->curstyle));
    pointer y = cleanbox(nucleus(q), g->curstyle);
    pointer z = cleanbox(subscr(q), substyle(g->curstyle));
    pointer v = TeXProcs::newnullbox();
    type(v) = vlistnode;
    width(v) = width(y);
    if (width(x) > width(v)) width(v) = width(x);
    if (width(z) > width(v)) width(v) = width(z);
    // All three boxes are brought to the widest width, so their centres line up in the vertical
    // list. Half the italic correction then moves the upper limit to the right and the lower one
    // to the left.
    x = rebox(x, width(v));
    y = rebox(y, width(v));
    z = rebox(z, width(v));
    shiftamount(x) = half(delta);
    shiftamount(z) = -shiftamount(x);
    height(v) = height(y);
    depth(v) = depth(y);
    // An absent script came back from cleanbox as an empty box, and rebox keeps the node of an
    // empty box, so x can be freed here with no list to lose.
    if (mathtype(supscr(q)) == 0) {
      freenode(x, boxnodesize);
      listptr(v) = y;
    } else {
      // The first value places the baseline of the upper limit, the second is the least gap. If
      // the limit is so deep that the first gives less than the gap, the gap wins. The lower limit
      // does the same with its height.
      scaled shiftup = bigopspacing(3) - depth(x);
      if (shiftup < bigopspacing(1)) shiftup = bigopspacing(1);
      pointer p = newkern(shiftup);
      link(p) = y;
      link(x) = p;
      p = newkern(bigopspacing(5));
      link(p) = x;
      listptr(v) = p;
      height(v) = height(v) + bigopspacing(5) + height(x) + depth(x) + shiftup;
    }
    if (mathtype(subscr(q)) == 0) {
      freenode(z, boxnodesize);
    } else {
      scaled shiftdown = bigopspacing(4) - height(z);
      if (shiftdown < bigopspacing(2)) shiftdown = bigopspacing(2);
      pointer p = newkern(shiftdown);
      link(y) = p;
      link(p) = z;
      p = newkern(bigopspacing(5));
      link(z) = p;
      depth(v) = depth(v) + bigopspacing(5) + height(z) + depth(z) + shiftdown;
    }
    // This overwrites the nucleus word, so its math type can no longer be read. mlisttohlist
    // therefore sends an operator with limits straight to the dimension check, past
    // convertnucleus.
    newhlist(q) = v;
  }
  return delta;
}

void makefraction(pointer q) {
  if (thickness(q) == defaultcode) thickness(q) = defaultrulethickness();
  pointer x = cleanbox(numerator(q), numstyle(g->curstyle));
  pointer z = cleanbox(denominator(q), denomstyle(g->curstyle));
  // The narrower part is widened to the other, so both are centred on each other and width(x)
  // below serves for the whole fraction.
  if (width(x) < width(z))
    x = rebox(x, width(z));
  else
    z = rebox(z, width(x));
  scaled shiftup, shiftdown;
  const int16_t size = g->cursize;
  if (g->curstyle < textstyle) {
    shiftup = num1(size);
    shiftdown = denom1(size);
  } else {
    shiftdown = denom2(size);
    shiftup = thickness(q) != 0 ? num2(size) : num3(size);
  }
  scaled delta;
  if (thickness(q) == 0) {
    scaled clr = (g->curstyle < textstyle ? 7 : 3) * defaultrulethickness();
    // Without a rule, the missing clearance is shared between the two parts. If 7 is wanted and
    // the gap is 3, delta is 2 and both move by 2, which makes the gap 7. A gap that is large
    // enough gives a negative delta and nothing moves.
    delta = half(clr - ((shiftup - depth(x)) - (height(z) - shiftdown)));
    if (delta > 0) {
      shiftup += delta;
      shiftdown += delta;
    }
  } else {
    scaled clr = g->curstyle < textstyle ? 3 * thickness(q) : thickness(q);
    delta = half(thickness(q));
    // With a rule, each side is cleared separately. For thickness 2 and axis 5 the rule reaches
    // from 4 to 6; in display style 6 is wanted above it, so a numerator ending at 10 has a gap of
    // 4 and rises by 2.
    scaled delta1 = clr - ((shiftup - depth(x)) - (axisheight(size) + delta));
    scaled delta2 = clr - ((axisheight(size) - delta) - (height(z) - shiftdown));
    if (delta1 > 0) shiftup += delta1;
    if (delta2 > 0) shiftdown += delta2;
  }
  pointer v = TeXProcs::newnullbox();
  type(v) = vlistnode;
  height(v) = shiftup + height(x);
  depth(v) = depth(z) + shiftdown;
  width(v) = width(x);
  pointer p;
  if (thickness(q) == 0) {
    p = newkern((shiftup - depth(x)) - (height(z) - shiftdown));
    link(p) = z;
  } else {
    pointer y = fractionrule(thickness(q));
    // The kerns are exactly the distances left after the shifts. Together with the rule and the
    // boxes they fill the height and depth given to v, so these must be changed together.
    p = newkern((axisheight(size) - delta) - (height(z) - shiftdown));
    link(y) = p;
    link(p) = z;
    p = newkern((shiftup - depth(x)) - (axisheight(size) + delta));
    link(p) = y;
  }
  link(x) = p;
  listptr(v) = x;
  // From here delta is the wanted delimiter size. Null delimiters also go through vardelimiter,
  // which gives them a box of the null delimiter width, so a plain fraction still gets space at
  // both sides.
  delta = g->curstyle < textstyle ? delim1(size) : delim2(size);
  x = vardelimiter(leftdelimiter(q), size, delta);
  link(x) = v;
  z = vardelimiter(rightdelimiter(q), size, delta);
  link(v) = z;
  newhlist(q) = hpack(x, natural, additional);
}

void makescripts(pointer q, scaled delta) {
  pointer p = newhlist(q);
  scaled shiftup, shiftdown;
  // Scripts on a single character start from zero and are placed by font parameters alone. Another
  // nucleus is packed to find its height and depth, and the drops are measured from its edges;
  // only the box node is freed, since the list p is still in use.
  if (ischarnode(p)) {
    shiftup = 0;
    shiftdown = 0;
  } else {
    pointer z = hpack(p, natural, additional);
    int16_t t = g->curstyle < scriptstyle ? scriptsize : scriptscriptsize;
    shiftup = height(z) - supdrop(t);
    shiftdown = depth(z) + subdrop(t);
    freenode(z, boxnodesize);
  }
  const int16_t size = g->cursize;
  pointer x;
  // convertnucleus has already turned away noads with no script, so an empty superscript means
  // that there is a subscript to set.
  if (mathtype(supscr(q)) == 0) {
    x = cleanbox(subscr(q), substyle(g->curstyle));
    width(x) += dimenpar(scriptspacecode);
    if (shiftdown < sub1(size)) shiftdown = sub1(size);
    // Keeps the top of a lone subscript from rising above four fifths of the x-height.
    scaled clr = height(x) - std::abs(mathxheight(size) * 4) / 5;
    if (shiftdown < clr) shiftdown = clr;
    shiftamount(x) = shiftdown;
  } else {
    x = cleanbox(supscr(q), supstyle(g->curstyle));
    width(x) += dimenpar(scriptspacecode);
    scaled clr;
    if (g->curstyle % 2 == 1)
      clr = sup3(size);
    else if (g->curstyle < textstyle)
      clr = sup1(size);
    else
      clr = sup2(size);
    if (shiftup < clr) shiftup = clr;
    // The bottom of the superscript must lie at least a quarter of the x-height above the
    // baseline.
    clr = depth(x) + std::abs(mathxheight(size)) / 4;
    if (shiftup < clr) shiftup = clr;
    if (mathtype(subscr(q)) == 0) {
      shiftamount(x) = -shiftup;
    } else {
      pointer y = cleanbox(subscr(q), substyle(g->curstyle));
      width(y) += dimenpar(scriptspacecode);
      if (shiftdown < sub2(size)) shiftdown = sub2(size);
      // The gap between the scripts must be four rule thicknesses, and the subscript moves down
      // first. If the superscript's bottom is below four fifths of the x-height, both then go up
      // together. With a gap of 1, a wanted gap of 4, a bottom at 2 and a limit of 4, the
      // subscript goes down 3 and both go up 2, so the gap stays 4.
      clr = 4 * defaultrulethickness() - ((shiftup - depth(x)) - (height(y) - shiftdown));
      if (clr > 0) {
        shiftdown += clr;
        clr = std::abs(mathxheight(size) * 4) / 5 - (shiftup - depth(x));
        if (clr > 0) {
          shiftup += clr;
          shiftdown -= clr;
        }
      }
      // In this vertical list a shift is horizontal: the superscript moves right by the italic
      // correction while the subscript stays at the nucleus.
      shiftamount(x) = delta;
      p = newkern((shiftup - depth(x)) - (height(y) - shiftdown));
      link(x) = p;
      link(p) = y;
      x = vpack(x, natural, additional);
      // The packed pair has its reference point on the baseline of the subscript, its last box, so
      // shiftdown places both scripts at once.
      shiftamount(x) = shiftdown;
    }
  }
  if (newhlist(q) == null) {
    newhlist(q) = x;
  } else {
    p = newhlist(q);
    while (link(p) != null) p = link(p);
    link(p) = x;
  }
}

// ---- the noads of mlisttohlist ----

// Follows the lig/kern program of curi in font curf: the first instruction.
integer firstligkern() {
  // Leaves the instruction in g->curi and returns its index, and callers need both to step on. A
  // skip byte above stopflag marks a first word that merely points to where a long program really
  // starts.
  integer a = ligkernstart(g->curf, g->curi);
  g->curi = g->fontinfo[a].qqqq;
  if (skipbyte(g->curi) > stopflag) {
    a = ligkernrestart(g->curf, g->curi);
    g->curi = g->fontinfo[a].qqqq;
  }
  return a;
}

// Adjacent characters of one family: kerns and ligatures of the font.
void makeord(pointer q) {
  for (;;) {  // restart
    // A script on q would stand between the two characters, so pairing stops there. The test is
    // repeated after a ligature because the field types may have changed.
    if (mathtype(subscr(q)) != 0 || mathtype(supscr(q)) != 0 || mathtype(nucleus(q)) != mathchar)
      return;
    pointer p = link(q);
    if (p == null || type(p) < ordnoad || type(p) > punctnoad) return;
    if (mathtype(nucleus(p)) != mathchar || fam(nucleus(p)) != fam(nucleus(q))) return;
    // Marks q as followed by a character of the same family. convertnucleus then omits the italic
    // correction if the font has a nonzero space parameter. The mark stays if no instruction
    // applies.
    mathtype(nucleus(q)) = mathtextchar;
    fetch(nucleus(q));
    if (chartag(g->curi) != ligtag) return;
    integer a = firstligkern();
    g->curc = character(nucleus(p));
    bool restart = false;
    for (;;) {
      if (nextchar(g->curi) == g->curc && skipbyte(g->curi) <= stopflag) {
        if (opbyte(g->curi) >= kernflag) {
          // The kern goes between the two noads. The first pass meets it as the next node and
          // leaves its width alone, since it is not in math units.
          pointer k = newkern(charkern(g->curf, g->curi));
          link(k) = link(q);
          link(q) = k;
          return;
        }
        // A ligature program can run in a circle, and this is the way for the user to break out.
        TeXPrint::checkinterrupt();
        // Codes 1 and 5 replace the left character, 2 and 6 the right one, and 3, 7 and 11 put a
        // new character between the two. The remaining codes merge both into q.
        switch (opbyte(g->curi)) {
          case 1: case 5:
            character(nucleus(q)) = rembyte(g->curi);
            break;
          case 2: case 6:
            character(nucleus(p)) = rembyte(g->curi);
            break;
          case 3: case 7: case 11: {
            pointer r = newnoad();
            character(nucleus(r)) = rembyte(g->curi);
            fam(nucleus(r)) = fam(nucleus(q));
            link(q) = r;
            link(r) = p;
            // With code 11 the inserted character is marked as text, so makeord returns at once
            // when the first pass reaches it and it takes part in no further pair.
            mathtype(nucleus(r)) = opbyte(g->curi) < 11 ? mathchar : mathtextchar;
            break;
          }
          default:
            link(q) = link(p);
            character(nucleus(q)) = rembyte(g->curi);
            // q had no scripts of its own, as tested at the top, so those of p can be moved over
            // before p is freed.
            g->mem[subscr(q)] = g->mem[subscr(p)];
            g->mem[supscr(q)] = g->mem[supscr(p)];
            freenode(p, noadsize);
        }
        // Up to 3 the program starts again with the new pair, which needs q back as mathchar to
        // pass the test above. Higher codes move on, and q stays marked as text.
        if (opbyte(g->curi) > 3) return;
        mathtype(nucleus(q)) = mathchar;
        restart = true;
        break;
      }
      if (skipbyte(g->curi) >= stopflag) return;
      // The skip byte counts the instructions to pass over, so 0 leads to the next one.
      a += skipbyte(g->curi) + 1;
      g->curi = g->fontinfo[a].qqqq;
    }
    if (!restart) return;
  }
}

void makeradical(pointer q) {
  pointer x = cleanbox(nucleus(q), crampedstyle(g->curstyle));
  scaled clr;
  if (g->curstyle < textstyle) {
    clr = defaultrulethickness() + std::abs(mathxheight(g->cursize)) / 4;
  } else {
    clr = defaultrulethickness();
    clr = clr + std::abs(clr) / 4;
  }
  pointer y = vardelimiter(leftdelimiter(q), g->cursize,
                           height(x) + depth(x) + clr + defaultrulethickness());
  // The delimiter comes in fixed sizes and may be deeper than asked. Half the excess goes to the
  // clearance: if x measures 10, clr is 2 and the depth is 16, delta is 4 and clr becomes 4, so
  // the contents sit centrally.
  scaled delta = depth(y) - (height(x) + depth(x) + clr);
  if (delta > 0) clr += half(delta);
  shiftamount(y) = -(height(x) + clr);
  // The height of the radical sign serves as the thickness of the rule, so that the two join
  // without a step. The shift above lines up their tops.
  link(y) = overbar(x, clr, height(y));
  info(nucleus(q)) = hpack(y, natural, additional);
  mathtype(nucleus(q)) = subbox;
}

void makeover(pointer q) {
  info(nucleus(q)) = overbar(cleanbox(nucleus(q), crampedstyle(g->curstyle)),
                             3 * defaultrulethickness(), defaultrulethickness());
  mathtype(nucleus(q)) = subbox;
}

void makeunder(pointer q) {
  pointer x = cleanbox(nucleus(q), g->curstyle);
  pointer p = newkern(3 * defaultrulethickness());
  link(x) = p;
  link(p) = fractionrule(defaultrulethickness());
  pointer y = vpack(x, natural, additional);
  // vpack measures from the last item, the rule. The total, enlarged by one rule thickness of
  // space below, is divided anew so that the baseline is that of x.
  scaled delta = height(y) + depth(y) + defaultrulethickness();
  height(y) = height(x);
  depth(y) = delta - height(y);
  info(nucleus(q)) = y;
  mathtype(nucleus(q)) = subbox;
}

void makevcenter(pointer q) {
  pointer v = info(nucleus(q));
  if (type(v) != vlistnode) TeXPrint::confusion(s_vcenter);
  // The total size is kept and just divided differently around the axis. A box of 9 + 1 with axis
  // 2 becomes height 2 + 5 = 7 and depth 3. The box is changed in place.
  scaled delta = height(v) + depth(v);
  height(v) = axisheight(g->cursize) + half(delta);
  depth(v) = delta - height(v);
}

// The kern between the nucleus character and the font's skew character.
scaled skewamount(pointer q) {
  if (mathtype(nucleus(q)) != mathchar) return 0;
  fetch(nucleus(q));
  if (chartag(g->curi) != ligtag) return 0;
  integer a = firstligkern();
  for (;;) {
    if (nextchar(g->curi) == g->skewchar[g->curf]) {
      if (opbyte(g->curi) >= kernflag && skipbyte(g->curi) <= stopflag)
        return charkern(g->curf, g->curi);
      return 0;
    }
    if (skipbyte(g->curi) >= stopflag) return 0;
    a += skipbyte(g->curi) + 1;
    g->curi = g->fontinfo[a].qqqq;
  }
}

void makemathaccent(pointer q) {
  fetch(accentchr(q));
  if (!charexists(g->curi)) return;
  // The accent is saved in locals because skewamount and cleanbox fetch other characters into
  // curi, curc and curf.
  fourquarters i = g->curi;
  quarterword c = g->curc;
  integer f = g->curf;
  scaled s = skewamount(q);
  pointer x = cleanbox(nucleus(q), crampedstyle(g->curstyle));
  scaled w = width(x), h = height(x);
  // A larger accent from the font's list, while it is not wider than x.
  while (chartag(i) == listtag) {
    quarterword y = rembyte(i);
    i = charinfo(f, y);
    if (!charexists(i) || charwidth(f, i) > w) break;
    c = y;
  }
  scaled xh = param(5, f);
  // An accent is drawn for letters of the x-height, so it is lowered by at most that amount from
  // the top of x. With height 7 and x-height 4 it rises by 3; over a lower letter it keeps its own
  // position.
  scaled delta = h < xh ? h : xh;
  if ((mathtype(supscr(q)) != 0 || mathtype(subscr(q)) != 0) &&
      mathtype(nucleus(q)) == mathchar) {
    // For a single character the scripts belong to the letter under the accent. The character and
    // its scripts move into an inner noad, and q's own fields are emptied so that they are not set
    // twice. The accent is still centred by the old w and s, and delta grows with the height so
    // that it does not move up.
    TeXProcs::flushnodelist(x);
    x = newnoad();
    g->mem[nucleus(x)] = g->mem[nucleus(q)];
    g->mem[supscr(x)] = g->mem[supscr(q)];
    g->mem[subscr(x)] = g->mem[subscr(q)];
    g->mem[supscr(q)].hh = g->emptyfield;
    g->mem[subscr(q)].hh = g->emptyfield;
    mathtype(nucleus(q)) = submlist;
    info(nucleus(q)) = x;
    x = cleanbox(nucleus(q), g->curstyle);
    delta = delta + height(x) - h;
    h = height(x);
  }
  pointer y = charbox(f, c);
  shiftamount(y) = s + half(w - width(y));
  // With zero width the accent cannot widen the stack, whose width is then taken from x.
  width(y) = 0;
  pointer p = newkern(-delta);
  link(p) = x;
  link(y) = p;
  y = vpack(y, natural, additional);
  width(y) = width(x);
  // A kern on top keeps the result at least as high as the accented formula.
  if (height(y) < h) {
    p = newkern(h - height(y));
    link(p) = listptr(y);
    listptr(y) = p;
    height(y) = h;
  }
  info(nucleus(q)) = y;
  mathtype(nucleus(q)) = subbox;
}

// \left or \right: a delimiter that covers the formula's height and depth.
int16_t makeleftright(pointer q, int16_t style, scaled maxd, scaled maxh) {
  // Style changes inside the formula do not affect its delimiters, which use the style the list
  // began with.
  g->curstyle = style;
  setcursizeandmu();
  // delta2 is the extent below the axis and delta1 the one above it; the larger counts, because
  // the delimiter is centred on the axis. Both are 64-bit, so the sums and the product below
  // cannot wrap.
  int64_t delta2 = int64_t(maxd) + axisheight(g->cursize);
  int64_t delta1 = int64_t(maxh) + maxd - delta2;
  if (delta2 > delta1) delta1 = delta2;
  // The quotient rounds down, as every division of the engine does.
  int64_t quotient = delta1 >= 0 ? delta1 / 500 : -((-delta1 + 499) / 500);
  // Dividing by 500 gives the factor in thousandths of twice delta1. With delta1 = 5000, factor
  // 901 and shortfall 500 the candidates are 9010 and 10000 - 500 = 9500, and the larger one is
  // used.
  int64_t delta = quotient * intpar(delimiterfactorcode);
  delta2 = delta1 + delta1 - dimenpar(delimitershortfallcode);
  if (delta < delta2) delta = delta2;
  // No delimiter is asked to be larger than the largest dimension: a huge
  // \delimiterfactor would otherwise ask for one whose pieces overflow.
  newhlist(q) = vardelimiter(nucleus(q), g->cursize, scaled(std::min<int64_t>(clampscaled(delta), maxdimen)));
  // Maps left to opening and right to closing, so the spacing table needs no entries of its own
  // for them.
  return int16_t(type(q) - (leftnoad - opennoad));
}

// Converts the nucleus of noad q to a list and attaches its scripts.
void convertnucleus(pointer q, scaled delta) {
  pointer p;
  switch (mathtype(nucleus(q))) {
    case mathchar:
    case mathtextchar:
      fetch(nucleus(q));
      if (charexists(g->curi)) {
        delta = charitalic(g->curf, g->curi);
        p = TeXProcs::newcharacter(g->curf, g->curc);
        if (mathtype(nucleus(q)) == mathtextchar && param(2, g->curf) != 0) delta = 0;
        // Without a subscript the italic correction becomes a kern after the character. With one
        // it stays in delta, and makescripts applies it to the superscript alone.
        if (mathtype(subscr(q)) == 0 && delta != 0) {
          link(p) = newkern(delta);
          delta = 0;
        }
      } else {
        p = null;
      }
      break;
    case 0:
      p = null;
      break;
    case subbox:
      p = info(nucleus(q));
      break;
    case submlist: {
      g->curmlist = info(nucleus(q));
      // The nested conversion may leave another style and size behind, and makescripts below
      // depends on both, so they are restored before it runs.
      int16_t savestyle = g->curstyle;
      g->mlistpenalties = false;
      mlisttohlist();
      g->curstyle = savestyle;
      setcursizeandmu();
      p = hpack(link(g->temphead), natural, additional);
      break;
    }
    default:
      TeXPrint::confusion(s_mlist2);
  }
  // The list replaces the nucleus field in the same word, so the type of the nucleus must not be
  // read from here on.
  newhlist(q) = p;
  if (mathtype(subscr(q)) == 0 && mathtype(supscr(q)) == 0) return;
  makescripts(q, delta);
}

// A choice node becomes a style node followed by the list of its style.
void choosemlist(pointer q) {
  // The order matches the style numbers: curstyle / 2 gives 0 for display up to 3 for
  // scriptscript, cramped or not. The chosen entry is cleared before the flush so that its list
  // survives.
  pointer* lists[] = {&displaymlist(q), &textmlist(q), &scriptmlist(q), &scriptscriptmlist(q)};
  pointer* chosen = lists[g->curstyle / 2];
  pointer p = *chosen;
  *chosen = null;
  for (pointer* l : lists) TeXProcs::flushnodelist(*l);
  type(q) = stylenode;
  subtype(q) = quarterword(g->curstyle);
  width(q) = 0;
  depth(q) = 0;
  if (p != null) {
    // The chosen list is linked in right behind q, so the first pass continues with it as if it
    // had been written there.
    pointer z = link(q);
    link(q) = p;
    while (link(p) != null) p = link(p);
    link(p) = z;
  }
}

void mathgluetoglue(pointer q) {
  if (subtype(q) == muglue) {
    pointer x = glueptr(q);
    pointer y = mathglue(x, g->curmu);
    // The old specification may be shared with other glue, so its reference is given up and it is
    // not changed in place.
    TeXProcs::deleteglueref(x);
    glueptr(q) = y;
    subtype(q) = normal;
  } else if (g->cursize != textsize && subtype(q) == condmathglue) {
    // In script sizes this marker cancels a glue or kern directly after it. The node is unlinked
    // and its link cleared before the flush, which would otherwise take the rest of the list
    // along.
    pointer p = link(q);
    if (p != null && (type(p) == gluenode || type(p) == kernnode)) {
      link(q) = link(p);
      link(p) = null;
      TeXProcs::flushnodelist(p);
    }
  }
}

// The space between atoms of types r and t (both ord to inner), by the
// table of math spacing: the glue parameter, or 0 for none.
int spacingparam(int16_t rtype, int16_t t) {
  // The table has eight codes to a row, one row for the left class. Codes 1, 3 and 4 give no space
  // in the script styles, while 2 gives a thin space in every style.
  uint8_t code = g->strpool[rtype * 8 + t + g->magicoffset];
  bool big = g->curstyle < scriptstyle;
  switch (code) {
    case '0': return 0;
    case '1': return big ? thinmuskipcode : 0;
    case '2': return thinmuskipcode;
    case '3': return big ? medmuskipcode : 0;
    case '4': return big ? thickmuskipcode : 0;
    default: TeXPrint::confusion(s_mlist4);
  }
}

}  // namespace

void Init() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a module which leads back here returns at once.
  done = true;
  TeXGlobals::Init();
  LowLevel::Init();
  TermIO::Init();
  TeXSysDep::Init();
  TeXPages::Init();
  TeXAction::Init();
}

// ---------------------------------------------------------------------
// Nodes of math lists.

pointer newnoad() {
  pointer p = getnode(noadsize);
  type(p) = ordnoad;
  subtype(p) = normal;
  g->mem[nucleus(p)].hh = g->emptyfield;
  g->mem[subscr(p)].hh = g->emptyfield;
  g->mem[supscr(p)].hh = g->emptyfield;
  return p;
}

pointer newstyle(smallnumber s) {
  pointer p = getnode(stylenodesize);
  type(p) = stylenode;
  subtype(p) = quarterword(s);
  width(p) = 0;
  depth(p) = 0;
  return p;
}

pointer newchoice() {
  // A choice takes as many words as a style node. choosemlist relies on this when it turns one
  // into the other, and mlisttohlist then frees it with the style size.
  pointer p = getnode(stylenodesize);
  type(p) = choicenode;
  subtype(p) = 0;
  displaymlist(p) = null;
  textmlist(p) = null;
  scriptmlist(p) = null;
  scriptscriptmlist(p) = null;
  return p;
}

// ---------------------------------------------------------------------
// Boxes from noad fields.

void fetch(pointer a) {
  // Leaves the character, font and information word in curc, curf and curi. If there is no font or
  // no such character, curi is the null character and the field is marked empty, so callers test
  // charexists before they use the metrics.
  g->curc = character(a);
  g->curf = famfnt(fam(a) + g->cursize);
  if (g->curf == nullfont) {
    printerr(s_empty);
    TeXPrint::printsize(g->cursize);
    TeXPrint::printchar(' ');
    TeXPrint::printint(fam(a));
    print(s_is_undefined_character);
    print(g->curc);
    TeXPrint::printchar(')');
    help({s_help_undefined_fam1, s_help_undefined_fam2, s_help_undefined_fam3,
          s_help_undefined_fam4});
    TeXPrint::error();
    g->curi = g->nullcharacter;
    mathtype(a) = 0;
    return;
  }
  // The range is tested first because charinfo outside it would read words that belong to
  // something else.
  if (g->curc >= g->fontbc[g->curf] && g->curc <= g->fontec[g->curf])
    g->curi = charinfo(g->curf, g->curc);
  else
    g->curi = g->nullcharacter;
  if (!charexists(g->curi)) {
    TeXProcs::charwarning(g->curf, g->curc);
    mathtype(a) = 0;
    g->curi = g->nullcharacter;
  }
}

pointer charbox(integer f, quarterword c) {
  fourquarters q = charinfo(f, c);
  quarterword hd = heightdepth(q);
  pointer b = TeXProcs::newnullbox();
  width(b) = charwidth(f, q) + charitalic(f, q);
  height(b) = charheight(f, hd);
  depth(b) = chardepth(f, hd);
  pointer p = TeXProcs::getavail();
  character(p) = c;
  font(p) = quarterword(f);
  listptr(b) = p;
  return b;
}

pointer cleanbox(pointer p, smallnumber s) {
  pointer q;
  bool convert = true;
  switch (mathtype(p)) {
    case mathchar:
      // A single character is wrapped in a noad so that it goes through the same conversion as a
      // formula, with its italic correction and missing-character handling. Empty fields give an
      // empty box without converting.
      g->curmlist = newnoad();
      g->mem[nucleus(g->curmlist)] = g->mem[p];
      break;
    case subbox:
      q = info(p);
      convert = false;
      break;
    case submlist:
      g->curmlist = info(p);
      break;
    default:
      q = TeXProcs::newnullbox();
      convert = false;
  }
  if (convert) {
    int16_t savestyle = g->curstyle;
    g->curstyle = s;
    g->mlistpenalties = false;
    mlisttohlist();
    q = link(g->temphead);
    g->curstyle = savestyle;
    setcursizeandmu();
  }
  pointer x;
  if (ischarnode(q) || q == null)
    x = hpack(q, natural, additional);
  else if (link(q) == null && type(q) <= vlistnode && shiftamount(q) == 0)
    x = q;
  else
    x = hpack(q, natural, additional);
  // A character followed only by its italic-correction kern loses the kern.
  q = listptr(x);
  if (ischarnode(q)) {
    pointer r = link(q);
    if (r != null && link(r) == null && !ischarnode(r) && type(r) == kernnode) {
      // The width of the box is not reduced, so the correction still counts in it; makeop and
      // rebox rely on that.
      freenode(r, smallnodesize);
      link(q) = null;
    }
  }
  return x;
}

pointer vardelimiter(pointer d, smallnumber s, scaled v) {
  integer f = nullfont;
  quarterword c = 0;
  scaled w = 0;
  fourquarters q{};
  bool largeattempt = false;
  integer z = smallfam(d);
  quarterword x = smallchar(d);
  for (;;) {
    bool found = false;
    if (z != 0 || x != 0) {
      // The search starts at size s and goes down 16 families at a time to text size, so
      // scriptscript size tries three fonts. The first attempt uses the small character and the
      // second the large one; a pair of zeros is skipped.
      z = z + s + 16;
      do {
        z -= 16;
        integer gf = famfnt(z);
        // In this loop continue goes to the test at the end, so a missing font leads on to the
        // next size.
        if (gf == nullfont) continue;
        quarterword y = x;
        if (y < g->fontbc[gf] || y > g->fontec[gf]) continue;
        for (;;) {
          q = charinfo(gf, y);
          if (!charexists(q)) break;
          if (chartag(q) == exttag) {
            f = gf;
            c = y;
            found = true;
            break;
          }
          quarterword hd = heightdepth(q);
          scaled u = charheight(gf, hd) + chardepth(gf, hd);
          // Keeps the largest variant seen so far. If none reaches v, the search ends with that
          // one.
          if (u > w) {
            f = gf;
            c = y;
            w = u;
            if (u >= v) {
              found = true;
              break;
            }
          }
          if (chartag(q) != listtag) break;
          y = rembyte(q);
        }
      } while (!found && z >= 16);
    }
    if (found || largeattempt) break;
    largeattempt = true;
    z = largefam(d);
    x = largechar(d);
  }
  pointer b;
  if (f != nullfont) {
    // An extensible character ends the search at once, so this tag in q means that it is the one
    // chosen.
    if (chartag(q) == exttag) {
      // An extensible delimiter: pieces stacked from the bottom up.
      b = TeXProcs::newnullbox();
      type(b) = vlistnode;
      fourquarters r = g->fontinfo[g->extenbase[f] + rembyte(q)].qqqq;
      const quarterword top = r.b0, mid = r.b1, bot = r.b2, rep = r.b3;
      scaled u = heightplusdepth(f, rep);
      // The size is summed in 64 bits: pieces of a font's own sizes never
      // wrap it round.
      int64_t size = 0;
      fourquarters ri = charinfo(f, rep);
      width(b) = charwidth(f, ri) + charitalic(f, ri);
      if (bot != 0) size += heightplusdepth(f, bot);
      if (mid != 0) size += heightplusdepth(f, mid);
      if (top != 0) size += heightplusdepth(f, top);
      integer n = 0;
      // A repeatable piece without size would never reach v, so none is added then. With a middle
      // piece, n counts the repeats on both sides: for pieces of 3, 4 and 3, a repeat of 2 and v =
      // 20, the size goes 10, 14, 18, 22 and n is 3.
      if (u > 0) {
        while (size < v) {
          size += u;
          ++n;
          if (mid != 0) size += u;
        }
      }
      w = scaled(uint32_t(uint64_t(size)));
      if (bot != 0) stackintobox(b, f, bot);
      for (integer m = 1; m <= n; ++m) stackintobox(b, f, rep);
      if (mid != 0) {
        stackintobox(b, f, mid);
        for (integer m = 1; m <= n; ++m) stackintobox(b, f, rep);
      }
      if (top != 0) stackintobox(b, f, top);
      depth(b) = WrapArith::wrapsub(w, height(b));
    } else {
      b = charbox(f, c);
    }
  } else {
    b = TeXProcs::newnullbox();
    width(b) = dimenpar(nulldelimiterspacecode);
  }
  shiftamount(b) = half(height(b) - depth(b)) - axisheight(s);
  return b;
}

// ---------------------------------------------------------------------
// Math lists to horizontal lists.

void mlisttohlist() {
  // Kept in locals because nested conversions overwrite these inputs.
  pointer mlist = g->curmlist;
  bool penalties = g->mlistpenalties;
  int16_t style = g->curstyle;
  pointer q = mlist, r = null;
  // The formula starts as if after an operator, so a binary sign at its front becomes ordinary.
  int16_t rtype = opnoad;
  scaled maxh = 0, maxd = 0;
  setcursizeandmu();
  // First pass: every noad gets its list, and the height and depth of
  // the formula are gathered.
  while (q != null) {
    scaled delta = 0;
    enum { convert, checkdimensions, donewithnoad, donewithnode } next = convert;
    bool reswitch = true;
    while (reswitch) {
      reswitch = false;
      switch (type(q)) {
        case binnoad:
          // A binary operator needs something to its left to operate on. After these types it
          // becomes ordinary and is switched on again, so that makeord can still pair it.
          switch (rtype) {
            case binnoad: case opnoad: case relnoad: case opennoad: case punctnoad: case leftnoad:
              type(q) = ordnoad;
              reswitch = true;
              continue;
            default:
              break;
          }
          break;
        case relnoad: case closenoad: case punctnoad: case rightnoad:
          // A binary operator directly before a relation, closing, punctuation or right delimiter
          // has no right operand, so the earlier noad r is changed.
          if (rtype == binnoad) type(r) = ordnoad;
          // Delimiters wait for the second pass, since their size depends on the height and depth
          // of the whole formula.
          if (type(q) == rightnoad) next = donewithnoad;
          break;
        case leftnoad:
          next = donewithnoad;
          break;
        case fractionnoad:
          makefraction(q);
          next = checkdimensions;
          break;
        case opnoad:
          delta = makeop(q);
          if (subtype(q) == limits) next = checkdimensions;
          break;
        case ordnoad:
          makeord(q);
          break;
        case opennoad: case innernoad:
          break;
        case radicalnoad:
          makeradical(q);
          break;
        case overnoad:
          makeover(q);
          break;
        case undernoad:
          makeunder(q);
          break;
        case accentnoad:
          makemathaccent(q);
          break;
        case vcenternoad:
          makevcenter(q);
          break;
        case stylenode:
          g->curstyle = int16_t(subtype(q));
          setcursizeandmu();
          next = donewithnode;
          break;
        case choicenode:
          choosemlist(q);
          next = donewithnode;
          break;
        case insnode: case marknode: case adjustnode: case whatsitnode: case penaltynode:
        case discnode:
          next = donewithnode;
          break;
        case rulenode:
          if (height(q) > maxh) maxh = height(q);
          if (depth(q) > maxd) maxd = depth(q);
          next = donewithnode;
          break;
        case gluenode:
          mathgluetoglue(q);
          next = donewithnode;
          break;
        case kernnode:
          mathkern(q, g->curmu);
          next = donewithnode;
          break;
        default:
          TeXPrint::confusion(s_mlist1);
      }
    }
    if (next == convert) {
      convertnucleus(q, delta);
      next = checkdimensions;
    }
    if (next == checkdimensions) {
      // Packed just to be measured; the list stays in the noad.
      pointer z = hpack(newhlist(q), natural, additional);
      if (height(z) > maxh) maxh = height(z);
      if (depth(z) > maxd) maxd = depth(z);
      freenode(z, boxnodesize);
      next = donewithnoad;
    }
    if (next == donewithnoad) {
      // Nodes that are not noads skip this, so glue, kerns or penalties between two atoms do not
      // affect how their types are judged.
      r = q;
      rtype = int16_t(type(r));
    }
    q = link(q);
  }
  if (rtype == binnoad) type(r) = ordnoad;

  // Second pass: the lists of the noads with the spaces and penalties
  // between them.
  pointer p = g->temphead;
  link(p) = null;
  q = mlist;
  rtype = 0;
  // The first pass may have ended in another style, so the second starts again from the first one
  // and repeats the changes at the style nodes.
  g->curstyle = style;
  setcursizeandmu();
  while (q != null) {
    int16_t t = ordnoad;
    // The size has to match what the noad was allocated with, as it is used to free it at the end
    // of the loop.
    int s = noadsize;
    integer pen = infpenalty;
    bool isnoad = true;
    switch (type(q)) {
      case opnoad: case opennoad: case closenoad: case punctnoad: case innernoad:
        t = int16_t(type(q));
        break;
      case binnoad:
        t = binnoad;
        pen = intpar(binoppenaltycode);
        break;
      case relnoad:
        t = relnoad;
        pen = intpar(relpenaltycode);
        break;
      case ordnoad: case vcenternoad: case overnoad: case undernoad:
        break;
      case radicalnoad:
        s = radicalnoadsize;
        break;
      case accentnoad:
        s = accentnoadsize;
        break;
      case fractionnoad:
        t = innernoad;
        s = fractionnoadsize;
        break;
      case leftnoad: case rightnoad:
        t = makeleftright(q, style, maxd, maxh);
        break;
      case stylenode:
        g->curstyle = int16_t(subtype(q));
        s = stylenodesize;
        setcursizeandmu();
        isnoad = false;
        break;
      case whatsitnode: case penaltynode: case rulenode: case discnode: case adjustnode:
      case insnode: case marknode: case gluenode: case kernnode:
        // Ordinary nodes move to the output list themselves, so they skip the freeing below. They
        // also leave rtype alone, and spacing is chosen as if they were absent.
        link(p) = q;
        p = q;
        q = link(q);
        link(p) = null;
        continue;
      default:
        TeXPrint::confusion(s_mlist3);
    }
    if (isnoad) {
      if (rtype > 0) {
        int x = spacingparam(rtype, t);
        if (x != 0) {
          pointer y = mathglue(gluepar(x), g->curmu);
          pointer z = TeXProcs::newglue(y);
          // The new specification belongs to z alone, and null is the count for a single
          // reference.
          gluerefcount(y) = null;
          link(p) = z;
          p = z;
          // Records the parameter the glue came from, plus one so that it differs from ordinary
          // glue.
          subtype(z) = quarterword(x + 1);
        }
      }
      if (newhlist(q) != null) {
        link(p) = newhlist(q);
        do p = link(p);
        while (link(p) != null);
      }
      // A break is offered only where something follows in the formula, and not before an explicit
      // penalty or another relation.
      if (penalties && link(q) != null && pen < infpenalty) {
        quarterword nexttype = type(link(q));
        if (nexttype != penaltynode && nexttype != relnoad) {
          pointer z = TeXProcs::newpenalty(pen);
          link(p) = z;
          p = z;
        }
      }
      rtype = t;
    }
    pointer dead = q;
    // The link is read before the node is freed.
    q = link(q);
    freenode(dead, s);
  }
}

// ---------------------------------------------------------------------
// Math lists built by main control.

namespace {

integer curfam() { return intpar(curfamcode); }
bool faminrange() { return curfam() >= 0 && curfam() < 16; }
integer delcode(int c) { return g->eqtb[g->delcodebase + c].i; }

// The next token that is neither a blank nor \relax, with expansion.
void getnonblanknonrelax() {
  do TeXSyntax::getxtoken();
  while (g->curcmd == spacer || g->curcmd == relax);
}

// The current character treated as an active character: its meaning is
// expanded and put back.
void treatasactive() {
  // The token is put back, so the caller must read it again and not go on with curchr.
  g->curcs = g->curchr + activebase;
  g->curcmd = uint8_t(eqtype(g->curcs));
  g->curchr = equiv(g->curcs);
  TeXSyntax::xtoken();
  TeXSyntax::backinput();
}

// Math character c in field p: the family is \fam for variable codes
// when \fam is a family.
void setfield(pointer p, integer c) {
  // A code holds the class above 4096, the family above 256 and the character below. For 0x7161
  // the character is 0x61, and the family is 1 unless \fam is between 0 and 15.
  mathtype(p) = mathchar;
  character(p) = quarterword(c % 256);
  if (c >= varcode && faminrange())
    fam(p) = quarterword(curfam());
  else
    fam(p) = quarterword((c / 256) % 16);
}

void tailappend(pointer p) {
  link(tail()) = p;
  tail() = p;
}

void scandelimiter(pointer p, bool r) {
  if (r) {
    TeXSyntax::scantwentysevenbitint();
  } else {
    getnonblanknonrelax();
    switch (g->curcmd) {
      case letter: case otherchar:
        g->curval = delcode(g->curchr);
        break;
      case delimnum:
        TeXSyntax::scantwentysevenbitint();
        break;
      default:
        // Commands that cannot be delimiters join characters with a negative code in the error
        // below, which puts the token back and goes on with 0, the null delimiter.
        g->curval = -1;
    }
  }
  if (g->curval < 0) {
    printerr(s_missing_delimiter);
    help({s_help_delimiter1, s_help_delimiter2, s_help_delimiter3, s_help_delimiter4,
          s_help_delimiter5, s_help_delimiter6});
    TeXSyntax::backerror();
    g->curval = 0;
  }
  // Four fields are cut from one number. For 0x028300 the small character is 0x28 in family 0 and
  // the large one is 0 in family 3.
  smallfam(p) = quarterword((g->curval / 04000000) % 16);
  smallchar(p) = quarterword((g->curval / 010000) % 256);
  largefam(p) = quarterword((g->curval / 256) % 16);
  largechar(p) = quarterword(g->curval % 256);
}

// A new noad of `size` words of type t with empty fields, appended.
pointer appendnoad(int size, quarterword t) {
  pointer p = getnode(size);
  type(p) = t;
  subtype(p) = normal;
  g->mem[nucleus(p)].hh = g->emptyfield;
  g->mem[subscr(p)].hh = g->emptyfield;
  g->mem[supscr(p)].hh = g->emptyfield;
  tailappend(p);
  return p;
}

// After the $ that ends a display, another must follow.
void checkseconddollar() {
  TeXSyntax::getxtoken();
  if (g->curcmd != mathshift) {
    printerr(s_display_should_end);
    help({s_help_display_end1, s_help_display_end2});
    TeXSyntax::backerror();
  }
}

// The math fonts have their parameters; if not, the formula is flushed
// after the error and the result is true.
bool fontsmissing() {
  if (!enoughparams(2, totalmathsyparams)) {
    printerr(s_insufficient_symbol_fonts);
    help({s_help_symbol_fonts1, s_help_symbol_fonts2, s_help_symbol_fonts3});
  } else if (!enoughparams(3, totalmathexparams)) {
    printerr(s_insufficient_extension_fonts);
    help({s_help_extension_fonts1, s_help_extension_fonts2, s_help_extension_fonts3});
  } else {
    return false;
  }
  TeXPrint::error();
  flushmath();
  return true;
}

// Both minimums are packed into six bits, so they must stay within 1 to 63.
integer normmin(integer h) { return h <= 0 ? 1 : h >= 63 ? 63 : h; }

// The display of list p (and the equation number a, on the left when l)
// appended to the enclosing vertical list.
void finishdisplay(pointer p, pointer a, bool l, bool danger) {
  g->curmlist = p;
  g->curstyle = displaystyle;
  g->mlistpenalties = false;
  mlisttohlist();
  p = link(g->temphead);
  // A non-null adjusttail makes hpack collect inserts and similar material behind adjusthead. It
  // is switched off right after, and t keeps the end for appending below the display.
  g->adjusttail = g->adjusthead;
  pointer b = hpack(p, natural, additional);
  p = listptr(b);
  pointer t = g->adjusttail;
  g->adjusttail = null;
  scaled w = width(b), z = dimenpar(displaywidthcode), s = dimenpar(displayindentcode);
  scaled e, q;
  if (a == null || danger) {
    e = 0;
    q = 0;
  } else {
    e = width(a);
    q = e + mathquad(textsize);
  }
  // totalshrink still describes the packing of b above, so it is read before hpack runs again.
  // With z = 100, w = 90 and q = 15, a shrink of 5 is just enough, and the equation is set to 85
  // beside its number.
  if (w + q > z) {
    // Squeeze the equation as much as possible; an equation number that
    // does not fit then goes on a line of its own.
    if (e != 0 && (w - g->totalshrink[normal] + q <= z || g->totalshrink[1] != 0 ||
                   g->totalshrink[2] != 0 || g->totalshrink[3] != 0)) {
      freenode(b, boxnodesize);
      b = hpack(p, z - q, exactly);
    } else {
      // From here e = 0 with a number present means that the number gets its own line.
      e = 0;
      if (w > z) {
        freenode(b, boxnodesize);
        b = hpack(p, z, exactly);
      }
    }
    w = width(b);
  }
  scaled d = half(z - w);
  // The equation is centred on the full line unless the number comes too near. With z = 100, w =
  // 60 and e = 14, d = 20 is below 28, so it is centred in the remaining space and d becomes 13.
  // Glue at the front means the equation controls its own position.
  if (e > 0 && d < 2 * e) {
    d = half(z - w - e);
    if (p != null && !ischarnode(p) && type(p) == gluenode) d = 0;
  }
  tailappend(TeXProcs::newpenalty(intpar(predisplaypenaltycode)));
  int g1, g2;
  if (d + s <= dimenpar(predisplaysizecode) || l) {
    g1 = abovedisplayskipcode;
    g2 = belowdisplayskipcode;
  } else {
    g1 = abovedisplayshortskipcode;
    g2 = belowdisplayshortskipcode;
  }
  if (l && e == 0) {
    shiftamount(a) = s;
    TeXPages::appendtovlist(a);
    tailappend(TeXProcs::newpenalty(infpenalty));
  } else {
    tailappend(TeXProcs::newparamglue(smallnumber(g1)));
  }
  if (e != 0) {
    // Together with d, the kern fills the line to z. A number on the left takes the first place,
    // so d is then cleared and the equation ends that far from the right edge.
    pointer r = newkern(z - w - e - d);
    if (l) {
      link(a) = r;
      link(r) = b;
      b = a;
      d = 0;
    } else {
      link(b) = r;
      link(r) = a;
    }
    b = hpack(b, natural, additional);
  }
  shiftamount(b) = s + d;
  TeXPages::appendtovlist(b);
  // The penalty keeps the page from breaking between equation and number, and the shift puts the
  // number against the right edge. The glue below is dropped.
  if (a != null && e == 0 && !l) {
    tailappend(TeXProcs::newpenalty(infpenalty));
    shiftamount(a) = s + z - width(a);
    TeXPages::appendtovlist(a);
    g2 = 0;
  }
  if (t != g->adjusthead) {
    link(tail()) = link(g->adjusthead);
    tail() = t;
  }
  tailappend(TeXProcs::newpenalty(intpar(postdisplaypenaltycode)));
  if (g2 > 0) tailappend(TeXProcs::newparamglue(smallnumber(g2)));
  resumeafterdisplay();
}

}  // namespace

void pushmath(int16_t c) {
  // The new level must exist before its mode and unfinished fraction are set, or those of the
  // outer list would be overwritten.
  TeXProcs::pushnest();
  mode() = -mmode;
  incompleatnoad() = null;
  TeXProcs::newsavelevel(c);
}

void scanmath(pointer p) {
  integer c;
  for (;;) {  // restart
    getnonblanknonrelax();
    bool reswitch = true;
    bool character = true;
    while (reswitch) {
      reswitch = false;
      switch (g->curcmd) {
        case letter: case otherchar: case chargiven:
          c = mathcode(g->curchr);
          if (c == activemathchar) {
            treatasactive();
            // The expansion was put back into the input, so the scan starts again with whatever it
            // yields.
            character = false;
          }
          break;
        case charnum:
          TeXSyntax::scancharnum();
          g->curchr = g->curval;
          g->curcmd = chargiven;
          reswitch = true;
          break;
        case mathcharnum:
          TeXSyntax::scanfifteenbitint();
          c = g->curval;
          break;
        case mathgiven:
          c = g->curchr;
          break;
        case delimnum:
          TeXSyntax::scantwentysevenbitint();
          // Drops the twelve bits of the large variant, leaving a normal math code.
          c = g->curval / 010000;
          break;
        default:
          // A subformula in braces: the field is filled when its group ends.
          TeXSyntax::backinput();
          TeXSyntax::scanleftbrace();
          // The field address is stored below the new group on the save stack, so it can be found
          // when the closing brace arrives. On this path p is still unfilled on return.
          TeXProcs::saved(0) = p;
          ++g->saveptr;
          pushmath(TeXProcs::mathgroup);
          return;
      }
    }
    if (character) break;
  }
  setfield(p, c);
}

void setmathchar(integer c) {
  if (c >= activemathchar) {
    treatasactive();
    return;
  }
  pointer p = newnoad();
  mathtype(nucleus(p)) = mathchar;
  character(nucleus(p)) = quarterword(c % 256);
  fam(nucleus(p)) = quarterword((c / 256) % 16);
  if (c >= varcode) {
    if (faminrange()) fam(nucleus(p)) = quarterword(curfam());
    type(p) = ordnoad;
  } else {
    // The class digit selects the noad type: 0x2201 has class 2 and becomes ordnoad + 2, a binary
    // operator.
    type(p) = quarterword(ordnoad + c / 010000);
  }
  tailappend(p);
}

void mathlimitswitch() {
  if (head() != tail() && type(tail()) == opnoad) {
    subtype(tail()) = quarterword(g->curchr);
    return;
  }
  printerr(s_limit_controls);
  help({s_help_limits});
  TeXPrint::error();
}

void mathradical() {
  pointer p = appendnoad(radicalnoadsize, radicalnoad);
  scandelimiter(leftdelimiter(p), true);
  scanmath(nucleus(p));
}

void mathac() {
  if (g->curcmd == accentcmd) {
    printerr(s_please_use);
    printesc(s_mathaccent);
    print(s_for_accents_in_math);
    help({s_help_mathaccent1, s_help_mathaccent2});
    TeXPrint::error();
  }
  pointer p = appendnoad(accentnoadsize, accentnoad);
  mathtype(accentchr(p)) = mathchar;
  TeXSyntax::scanfifteenbitint();
  character(accentchr(p)) = quarterword(g->curval % 256);
  if (g->curval >= varcode && faminrange())
    fam(accentchr(p)) = quarterword(curfam());
  else
    fam(accentchr(p)) = quarterword((g->curval / 256) % 16);
  scanmath(nucleus(p));
}

void appendchoices() {
  tailappend(newchoice());
  ++g->saveptr;
  // Counts which of the four lists is being read, from 0 for display to 3 for scriptscript.
  // buildchoices advances it.
  TeXProcs::saved(-1) = 0;
  pushmath(TeXProcs::mathchoicegroup);
  TeXSyntax::scanleftbrace();
}

void buildchoices() {
  TeXProcs::unsave();
  // finmlist leaves the inner level, after which tail() is the choice node again. The fourth list
  // also gives back the counter's place on the save stack.
  pointer p = finmlist(null);
  switch (TeXProcs::saved(-1)) {
    case 0: displaymlist(tail()) = p; break;
    case 1: textmlist(tail()) = p; break;
    case 2: scriptmlist(tail()) = p; break;
    default:
      scriptscriptmlist(tail()) = p;
      --g->saveptr;
      return;
  }
  ++TeXProcs::saved(-1);
  pushmath(TeXProcs::mathchoicegroup);
  TeXSyntax::scanleftbrace();
}

void subsup() {
  halfword t = 0;
  pointer p = null;
  if (tail() != head() && type(tail()) >= ordnoad && type(tail()) < leftnoad) {
    // The two script fields are neighbours, so the distance of the command from supmark picks the
    // right one. A nonzero t means that it is already filled.
    p = supscr(tail()) + g->curcmd - supmark;
    t = mathtype(p);
  }
  if (p == null || t != 0) {
    // A script with nothing before it, or a second one of the same kind, gets an empty noad of its
    // own, so the input is kept even after the error.
    tailappend(newnoad());
    p = supscr(tail()) + g->curcmd - supmark;
    if (t != 0) {
      if (g->curcmd == supmark) {
        printerr(s_double_superscript);
        help({s_help_double_sup});
      } else {
        printerr(s_double_subscript);
        help({s_help_double_sub});
      }
      TeXPrint::error();
    }
  }
  scanmath(p);
}

void mathfraction() {
  halfword c = g->curchr;
  if (incompleatnoad() != null) {
    // A second fraction in one list: its operands are scanned and dropped.
    if (c >= delimitedcode) {
      scandelimiter(g->garbage, false);
      scandelimiter(g->garbage, false);
    }
    if (c % delimitedcode == abovecode) TeXSyntax::scannormaldimen();
    printerr(s_ambiguous_fraction);
    help({s_help_ambiguous1, s_help_ambiguous2, s_help_ambiguous3});
    TeXPrint::error();
    return;
  }
  pointer n = getnode(fractionnoadsize);
  incompleatnoad() = n;
  type(n) = fractionnoad;
  subtype(n) = normal;
  // The list so far becomes the numerator and the current list starts out empty. What follows
  // gathers there until finmlist makes it the denominator.
  mathtype(numerator(n)) = submlist;
  info(numerator(n)) = link(head());
  g->mem[denominator(n)].hh = g->emptyfield;
  g->mem[leftdelimiter(n)].qqqq = g->nulldelimiter;
  g->mem[rightdelimiter(n)].qqqq = g->nulldelimiter;
  link(head()) = null;
  tail() = head();
  if (c >= delimitedcode) {
    scandelimiter(leftdelimiter(n), false);
    scandelimiter(rightdelimiter(n), false);
  }
  switch (c % delimitedcode) {
    case abovecode:
      TeXSyntax::scannormaldimen();
      thickness(n) = g->curval;
      break;
    case overcode:
      thickness(n) = defaultcode;
      break;
    default:
      thickness(n) = 0;
  }
}

void mathleftright() {
  quarterword t = quarterword(g->curchr);
  if (t == rightnoad && g->curgroup != TeXProcs::mathleftgroup) {
    if (g->curgroup == TeXProcs::mathshiftgroup) {
      // The delimiter is still read so that it does not end up in the formula.
      scandelimiter(g->garbage, false);
      printerr(s_extra);
      printesc(s_right);
      help({s_help_extra_right});
      TeXPrint::error();
    } else {
      TeXProcs::offsave();
    }
    return;
  }
  pointer p = newnoad();
  type(p) = t;
  scandelimiter(nucleus(p), false);
  if (t == leftnoad) {
    pushmath(TeXProcs::mathleftgroup);
    // The left delimiter is the first node of the inner list. finmlist depends on this when the
    // list holds a fraction.
    link(head()) = p;
    tail() = p;
  } else {
    p = finmlist(p);
    TeXProcs::unsave();
    pointer n = newnoad();
    tailappend(n);
    type(n) = innernoad;
    mathtype(nucleus(n)) = submlist;
    info(nucleus(n)) = p;
  }
}

pointer finmlist(pointer p) {
  pointer q;
  pointer n = incompleatnoad();
  if (n != null) {
    mathtype(denominator(n)) = submlist;
    info(denominator(n)) = link(head());
    if (p == null) {
      q = n;
    } else {
      // Here p is the right delimiter and the numerator starts with the left one. The left noad is
      // taken out and the fraction placed between the two, so they enclose all of it and not just
      // the numerator.
      q = info(numerator(n));
      if (type(q) != leftnoad) TeXPrint::confusion(s_right);
      info(numerator(n)) = link(q);
      link(q) = n;
      link(n) = p;
    }
  } else {
    link(tail()) = p;
    q = link(head());
  }
  // Done last, since head, tail and the unfinished fraction belong to the level being closed.
  TeXProcs::popnest();
  return q;
}

void flushmath() {
  TeXProcs::flushnodelist(link(head()));
  TeXProcs::flushnodelist(incompleatnoad());
  link(head()) = null;
  tail() = head();
  incompleatnoad() = null;
}

void aftermath() {
  // Must come before finmlist, because on an error flushmath empties the list of the current
  // level. The conversion then runs on an empty formula and reads no missing parameters.
  bool danger = fontsmissing();
  int16_t m = mode();
  bool l = false;
  pointer p = finmlist(null);
  pointer a = null;
  // After the pop, a mode of opposite sign means that the level just closed lay inside a display
  // and held its equation number.
  if (mode() == -m) {
    // The end of an equation number: it is set in text style first.
    checkseconddollar();
    g->curmlist = p;
    g->curstyle = textstyle;
    g->mlistpenalties = false;
    mlisttohlist();
    a = hpack(link(g->temphead), natural, additional);
    TeXProcs::unsave();
    --g->saveptr;
    if (TeXProcs::saved(0) == 1) l = true;
    // The display itself is a separate level and is checked anew. From here m, p and danger refer
    // to it, while a keeps the number.
    danger = fontsmissing();
    m = mode();
    p = finmlist(null);
  }
  if (m < 0) {
    tailappend(TeXProcs::newmath(dimenpar(mathsurroundcode), before));
    g->curmlist = p;
    g->curstyle = textstyle;
    // Break penalties are useful only in a paragraph, where the mode is positive, and not in a
    // restricted horizontal list.
    g->mlistpenalties = mode() > 0;
    mlisttohlist();
    link(tail()) = link(g->temphead);
    while (link(tail()) != null) tail() = link(tail());
    tailappend(TeXProcs::newmath(dimenpar(mathsurroundcode), after));
    spacefactor() = 1000;
    TeXProcs::unsave();
  } else {
    if (a == null) checkseconddollar();
    finishdisplay(p, a, l, danger);
  }
}

void resumeafterdisplay() {
  if (g->curgroup != TeXProcs::mathshiftgroup) TeXPrint::confusion(s_display);
  TeXProcs::unsave();
  // A display counts as three lines. This is added before pushnest, while prevgraf still belongs
  // to the enclosing list.
  prevgraf() += 3;
  TeXProcs::pushnest();
  mode() = hmode;
  spacefactor() = 1000;
  integer lang = intpar(languagecode);
  g->curlang = lang <= 0 || lang > 255 ? 0 : lang;
  clang() = g->curlang;
  // Packs the hyphenation minimums and the language into one number for the continued paragraph:
  // 2, 3 and language 0 give (2 * 64 + 3) * 65536 = 8585216.
  prevgraf() = (normmin(intpar(lefthyphenmincode)) * 0100 + normmin(intpar(righthyphenmincode))) *
                   0200000 +
               g->curlang;
  // One optional blank after the display is skipped.
  TeXSyntax::getxtoken();
  if (g->curcmd != spacer) TeXSyntax::backinput();
  // At this depth the display went straight to the main vertical list, so the page builder can
  // take it up.
  if (g->nestptr == 1) TeXPages::buildpage();
}

}  // namespace TeXMaths
