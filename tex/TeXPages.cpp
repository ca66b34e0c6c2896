/*
 * Packs lists of nodes into boxes and cuts vertical material into pages. The horizontal and
 * vertical packers each clear the shared glue totals, sum the list into them, and let one common
 * routine set the glue and report a bad fit. The page builder moves nodes from the contribution
 * list to the current page, keeps running page totals and remembers the cheapest break so far.
 * When the page is overfull or a break is forced, it packs box 255, returns what follows the break
 * to the contributions, and starts the output routine or ships the box. Box splitting and overlong
 * insertions use a separate search with the same cost rules.
 */
#include "tex/TeXPages.h"

#include "tex/TeXDVI.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"
#include "support/WrapArith.h"

namespace TeXPages {

using namespace TeXGlobals;
using WrapArith::wrapadd;
using WrapArith::wrapsub;
using WrapArith::wrapmul;
using namespace TeXPool;
using namespace TeXPrint;
using namespace TeXProcs;

namespace {

// Makes repeated calls of Init harmless, so each module can call it without knowing who came
// first.
bool initialised = false;

constexpr int filorder = 1, fillorder = 2, fillorder3 = 3;

void cleartotals() {
  g->totalstretch.fill(0);
  g->totalshrink.fill(0);
}

// The highest order with a non-zero total.
quarterword highestorder(const std::array<scaled, 4>& total) {
  // One unit of a higher order outranks any amount of a lower one. With totals 5, 0, 2, 0 from the
  // finite order upwards the answer is fillorder, and the finite 5 plays no part in the setting.
  if (total[fillorder3] != 0) return fillorder3;
  if (total[fillorder] != 0) return fillorder;
  if (total[filorder] != 0) return filorder;
  return normal;
}

// Adds the stretch and shrink of glue spec node g to the totals.
void addgluetotals(pointer spec) {
  // Stretch and shrink are filed separately because one spec may stretch at an infinite order and
  // still shrink finitely.
  g->totalstretch[stretchorder(spec)] = wrapadd(g->totalstretch[stretchorder(spec)], stretch(spec));
  g->totalshrink[shrinkorder(spec)] = wrapadd(g->totalshrink[shrinkorder(spec)], shrink(spec));
}

// What a packaging report says of the box: the badness lines and their ends.
struct BoxWords {
  strnumber badness, overfull, toomuch, tight;
  integer badnesslimit;
  scaled fuzz;
};

// The glue setting of box r whose excess is x (wanted minus natural);
// returns true when a report was begun and must be finished.
bool setglue(pointer r, scaled x, const BoxWords& w, bool hbox, pointer q) {
  // An exact fit needs no glue setting and cannot be badly set, so lastbadness stays at the zero
  // the packers gave it.
  if (x == 0) {
    gluesign(r) = normal;
    glueorder(r) = normal;
    glueset(r) = 0.0f;
    return false;
  }
  if (x > 0) {
    quarterword o = highestorder(g->totalstretch);
    glueorder(r) = o;
    gluesign(r) = stretching;
    // With nothing to stretch, the ratio would divide by zero. The box is then marked as unset and
    // keeps its gap, but the badness test below still runs because o is normal.
    if (g->totalstretch[o] != 0) {
      glueset(r) = float(x) / float(g->totalstretch[o]);
    } else {
      gluesign(r) = normal;
      glueset(r) = 0.0f;
    }
    // Badness is only judged for finite glue in a non-empty list; infinite stretch fills any gap
    // without complaint.
    if (o == normal && listptr(r) != null) {
      g->lastbadness = badness(x, g->totalstretch[normal]);
      if (g->lastbadness > w.badnesslimit) {
        println();
        printnl(g->lastbadness > 100 ? s_underfull : s_loose);
        print(w.badness);
        printint(g->lastbadness);
        return true;
      }
    }
    return false;
  }
  // The shortfall, wrapped as the unchecked sums before it are.
  const scaled short_ = WrapArith::wrapneg(x);
  quarterword o = highestorder(g->totalshrink);
  glueorder(r) = o;
  gluesign(r) = shrinking;
  if (g->totalshrink[o] != 0) {
    glueset(r) = float(short_) / float(g->totalshrink[o]);
  } else {
    gluesign(r) = normal;
    glueset(r) = 0.0f;
  }
  // Finite shrink may not go beyond its stated amount, unlike stretch. The ratio is capped at 1
  // and the rest sticks out: a shortfall of 8 with shrink 5 leaves 3 over.
  if (g->totalshrink[o] < short_ && o == normal && listptr(r) != null) {
    g->lastbadness = 1000000;
    glueset(r) = 1.0f;
    scaled over = wrapsub(short_, g->totalshrink[normal]);
    // An excess within the fuzz is reported only if the badness limit is below 100. The rule is
    // added only when the excess is beyond the fuzz, whatever the limit.
    if (over > w.fuzz || w.badnesslimit < 100) {
      // The caller passes the list head field as q, so this walk finds the last node even though r
      // is still being built, and the rule lands at the right end of the line.
      if (hbox && dimenpar(overfullrulecode) > 0 && over > w.fuzz) {
        while (link(q) != null) q = link(q);
        link(q) = newrule();
        width(link(q)) = dimenpar(overfullrulecode);
      }
      println();
      printnl(w.overfull);
      printscaled(over);
      print(w.toomuch);
      return true;
    }
  } else if (o == normal && listptr(r) != null) {
    g->lastbadness = badness(short_, g->totalshrink[normal]);
    if (g->lastbadness > w.badnesslimit) {
      println();
      printnl(w.tight);
      printint(g->lastbadness);
      return true;
    }
  }
  return false;
}

// Where the badly set box came from, then the box itself.
void finishreport(pointer r, bool hbox) {
  if (g->outputactive) {
    print(s_while_output_active);
  } else {
    if (g->packbeginline != 0) {
      if (g->packbeginline > 0)
        print(s_in_paragraph_at_lines);
      else
        print(s_in_alignment_at_lines);
      // The sign of packbeginline tells the source: positive is the first line of a paragraph,
      // negative that of an alignment, and zero means neither, so only the current line is given.
      printint(g->packbeginline > 0 ? g->packbeginline : -g->packbeginline);
      print(s_dash_dash);
    } else {
      print(s_detected_at_line);
    }
    printint(g->line);
    if (!hbox) println();
  }
  if (hbox) {
    println();
    g->fontinshortdisplay = nullfont;
    shortdisplay(listptr(r));
    println();
  }
  begindiagnostic();
  showbox(r);
  enddiagnostic(true);
}

// Moves node p (an insertion, mark or adjustment) of the list after q to
// the adjustment list; returns the node that now precedes the rest.
pointer transfertoadjustments(pointer q, pointer& p) {
  while (link(q) != p) q = link(q);
  // An adjustment gives up its inner list, which is spliced on, and its own node is freed;
  // insertions and marks move over whole.
  if (type(p) == adjustnode) {
    link(g->adjusttail) = adjustptr(p);
    while (link(g->adjusttail) != null) g->adjusttail = link(g->adjusttail);
    p = link(p);
    // Here p has already moved on, but link(q) still names the old node, so it must be freed
    // before q is relinked below.
    freenode(link(q), smallnodesize);
  } else {
    link(g->adjusttail) = p;
    g->adjusttail = p;
    p = link(p);
  }
  link(q) = p;
  return q;
}

// Adds the stretch and shrink of glue node p to totals[2..5] and
// totals[6]; returns what gives the width of the gap (the kern itself, or
// the glue spec node). Infinite shrink is an error (message m, first
// help line h) and is made finite.
pointer measuregap(pointer p, scaled* totals, strnumber m, strnumber h) {
  if (type(p) == kernnode) return p;
  pointer q = glueptr(p);
  // Works on both the page totals and the array in vertbreak, since both keep stretch by order in
  // entries 2 to 5 and shrink in entry 6.
  totals[2 + stretchorder(q)] += stretch(q);
  totals[6] += shrink(q);
  if (shrinkorder(q) != normal && shrink(q) != 0) {
    printerr(m);
    help({h, s_help_split_shrink2, s_help_shrink_safe, s_help_shrink_finite});
    error();
    // The spec may be shared with other glue nodes, so a copy is changed and the reference to the
    // old one dropped. Only this gap becomes finite.
    pointer r = newspec(q);
    shrinkorder(r) = normal;
    deleteglueref(q);
    glueptr(p) = r;
    q = r;
  }
  return q;
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  TeXGlobals::Init();
  TeXSysDep::Init();
}

// Packs list p into a new horizontal box. With m equal to additional, w is added to the natural
// width, so w = 0 gives the natural size; otherwise w is the final width. The box takes over the
// list. If adjusttail is not null, insertions, marks and adjustments are moved out to that list,
// and the caller must have set it up beforehand.
pointer hpack(pointer p, scaled w, smallnumber m) {
  g->lastbadness = 0;
  pointer r = getnode(boxnodesize);
  type(r) = hlistnode;
  subtype(r) = 0;
  shiftamount(r) = 0;
  // Treating the list field as a node makes link(q) the box's list pointer, so removing the very
  // first node needs no special case.
  pointer q = r + listoffset;
  link(q) = p;
  scaled h = 0, d = 0, x = 0;
  cleartotals();
  while (p != null) {
    // Characters are by far the commonest nodes, so runs of them are handled here without going
    // through the switch.
    while (p != null && ischarnode(p)) {
      integer f = font(p);
      fourquarters i = charinfo(f, character(p));
      quarterword hd = heightdepth(i);
      x = wrapadd(x, charwidth(f, i));
      scaled s = charheight(f, hd);
      if (s > h) h = s;
      s = chardepth(f, hd);
      if (s > d) d = s;
      p = link(p);
    }
    if (p == null) break;
    switch (type(p)) {
      case hlistnode:
      case vlistnode:
      case rulenode:
      case unsetnode: {
        x = wrapadd(x, width(p));
        // A rule or unset node has no shift to read. For boxes a positive shift moves down: height
        // 7, depth 2, shift 3 count as height 4 and depth 5.
        scaled s = type(p) >= rulenode ? 0 : shiftamount(p);
        if (wrapsub(height(p), s) > h) h = wrapsub(height(p), s);
        if (wrapadd(depth(p), s) > d) d = wrapadd(depth(p), s);
        break;
      }
      case insnode:
      case marknode:
      case adjustnode:
        if (g->adjusttail != null) {
          p = transfertoadjustments(q, p);
          q = p;  // the search for the next transfer starts here
        }
        break;
      case gluenode: {
        pointer spec = glueptr(p);
        x = wrapadd(x, width(spec));
        addgluetotals(spec);
        if (subtype(p) >= aleaders) {
          pointer lb = leaderptr(p);
          if (height(lb) > h) h = height(lb);
          if (depth(lb) > d) d = depth(lb);
        }
        break;
      }
      case kernnode:
      case mathnode:
        x = wrapadd(x, width(p));
        break;
      case ligaturenode:
        // The ligature's character is copied into a scratch node linked to what follows, and the
        // loop is restarted so that it is measured as an ordinary character. The list itself is
        // not changed.
        mem(g->ligtrick) = ligchar(p);
        link(g->ligtrick) = link(p);
        p = g->ligtrick;
        continue;
      default:
        break;
    }
    p = link(p);
  }
  if (g->adjusttail != null) link(g->adjusttail) = null;
  height(r) = h;
  depth(r) = d;
  // From here x is the excess to be spread over the glue. For additional it comes out as the w
  // that was passed in.
  if (m == additional) w = wrapadd(x, w);
  width(r) = w;
  x = wrapsub(w, x);
  BoxWords words{s_hbox_badness, s_overfull_hbox, s_pt_too_wide, s_tight_hbox,
                 intpar(hbadnesscode), dimenpar(hfuzzcode)};
  if (setglue(r, x, words, true, r + listoffset)) finishreport(r, true);
  return r;
}

// The vertical counterpart of hpack, with l as the greatest depth allowed. Each depth is held back
// in d until the next node shows that it lies inside the box, so only the last one can become the
// depth of the result.
pointer vpackage(pointer p, scaled h, smallnumber m, scaled l) {
  g->lastbadness = 0;
  pointer r = getnode(boxnodesize);
  type(r) = vlistnode;
  subtype(r) = 0;
  shiftamount(r) = 0;
  listptr(r) = p;
  scaled w = 0, d = 0, x = 0;
  cleartotals();
  for (; p != null; p = link(p)) {
    if (ischarnode(p)) confusion(s_vpack);
    switch (type(p)) {
      case hlistnode:
      case vlistnode:
      case rulenode:
      case unsetnode: {
        x = wrapadd(x, wrapadd(d, height(p)));
        d = depth(p);
        scaled s = type(p) >= rulenode ? 0 : shiftamount(p);
        if (wrapadd(width(p), s) > w) w = wrapadd(width(p), s);
        break;
      }
      case gluenode: {
        // Glue after a box puts that box's depth inside the height, so a list ending in glue or a
        // kern has depth zero.
        x = wrapadd(x, d);
        d = 0;
        pointer spec = glueptr(p);
        x = wrapadd(x, width(spec));
        addgluetotals(spec);
        if (subtype(p) >= aleaders) {
          pointer lb = leaderptr(p);
          if (width(lb) > w) w = width(lb);
        }
        break;
      }
      case kernnode:
        x = wrapadd(x, wrapadd(d, width(p)));
        d = 0;
        break;
      default:
        break;
    }
  }
  width(r) = w;
  // Depth beyond the limit moves into the height, as if the reference point were lowered: depth 5
  // with limit 3 adds 2 to the height and leaves depth 3.
  if (d > l) {
    x = wrapadd(x, wrapsub(d, l));
    depth(r) = l;
  } else {
    depth(r) = d;
  }
  if (m == additional) h = wrapadd(x, h);
  height(r) = h;
  x = wrapsub(h, x);
  BoxWords words{s_vbox_badness, s_overfull_vbox, s_pt_too_high, s_tight_vbox,
                 intpar(vbadnesscode), dimenpar(vfuzzcode)};
  if (setglue(r, x, words, false, r + listoffset)) finishreport(r, false);
  return r;
}

// Ends an error about box register n by showing the box and then destroying it. The message and
// help must already be set up, and the register is void afterwards.
void boxerror(uint8_t n) {
  error();
  begindiagnostic();
  printnl(s_box_deleted);
  showbox(box(n));
  enddiagnostic(true);
  flushnodelist(box(n));
  box(n) = null;
}

// Reads an optional size and the left brace that opens a box. The code and the dimension go on the
// save stack just below the new group, where the end of the group can pick them up; no keyword
// counts as spreading by zero.
void scanspec(int16_t c, bool threecodes) {
  integer s = 0;
  if (threecodes) s = saved(0);
  smallnumber speccode;
  if (TeXSyntax::scankeyword(s_to)) {
    speccode = exactly;
    TeXSyntax::scannormaldimen();
  } else if (TeXSyntax::scankeyword(s_spread)) {
    speccode = additional;
    TeXSyntax::scannormaldimen();
  } else {
    speccode = additional;
    g->curval = 0;
  }
  // The caller's value sits in a slot above saveptr that is not yet claimed, so it was held in s
  // while scanning. It is put back and claimed before the other two are stored.
  if (threecodes) {
    saved(0) = s;
    ++g->saveptr;
  }
  saved(0) = speccode;
  saved(1) = g->curval;
  g->saveptr += 2;
  newsavelevel(c);
  TeXSyntax::scanleftbrace();
}

// Appends box b to the current vertical list with interline glue, so that baselines lie a
// baselineskip apart where there is room. A prevdepth at or below ignoredepth suppresses the glue.
void appendtovlist(pointer b) {
  if (prevdepth() > ignoredepth) {
    // With baselineskip 12, previous depth 2 and height 7 the gap is 3. A height of 11 would give
    // -1, and under a limit of 0 the lineskip glue is used instead.
    scaled d = width(gluepar(baselineskipcode)) - prevdepth() - height(b);
    pointer p;
    if (d < dimenpar(lineskiplimitcode)) {
      p = newparamglue(lineskipcode);
    } else {
      p = newskipparam(baselineskipcode);
      // newskipparam leaves its fresh spec in tempptr, so the width can be changed without
      // touching the parameter.
      width(g->tempptr) = d;
    }
    link(tail()) = p;
    tail() = p;
  }
  link(tail()) = b;
  tail() = b;
  prevdepth() = depth(b);
}

// Deletes glue, kerns and penalties from the front of p and puts splittopskip glue before the
// first box or rule. Marks, insertions and whatsits passed on the way are kept. The result is null
// if nothing survives.
pointer prunepagetop(pointer p) {
  pointer prevp = g->temphead;
  link(g->temphead) = p;
  while (p != null) {
    switch (type(p)) {
      case hlistnode:
      case vlistnode:
      case rulenode: {
        pointer q = newskipparam(splittopskipcode);
        link(prevp) = q;
        link(q) = p;
        // The first baseline is to lie splittopskip below the top: a skip of 10 over a height of 7
        // leaves 3, and a taller box gets zero, not negative, glue.
        if (width(g->tempptr) > height(p))
          width(g->tempptr) -= height(p);
        else
          width(g->tempptr) = 0;
        p = null;
        break;
      }
      case whatsitnode:
      case marknode:
      case insnode:
        prevp = p;
        p = link(prevp);
        break;
      case gluenode:
      case kernnode:
      case penaltynode: {
        pointer q = p;
        p = link(q);
        // The node must be cut off first, or flushing it would take the rest of the list with it.
        link(q) = null;
        link(prevp) = p;
        flushnodelist(q);
        break;
      }
      default:
        confusion(s_pruning);
    }
  }
  return link(g->temphead);
}

// Finds the cheapest place to break vertical list p for height h and greatest depth d, and returns
// the node at the break, or null for the end of the list. It also leaves the natural height plus
// depth up to that break in bestheightplusdepth.
pointer vertbreak(pointer p, scaled h, scaled d) {
  auto& ah = g->activewidth;  // active_height
  pointer prevp = p;          // an initial glue node is not a legal breakpoint
  integer leastcost = awfulbad;
  for (int k = 1; k <= 6; ++k) ah[k] = 0;
  scaled prevdp = 0;
  pointer bestplace = null;
  for (;;) {
    integer pi = 0;
    bool breakpoint = true, updateheights = false;
    if (p == null) {
      // The end of the list acts as a forced break, which guarantees that the loop returns and
      // never reads a type from a null node.
      pi = ejectpenalty;
    } else {
      switch (type(p)) {
        case hlistnode:
        case vlistnode:
        case rulenode:
          ah[1] += prevdp + height(p);
          prevdp = depth(p);
          breakpoint = false;
          break;
        case whatsitnode:
        case marknode:
        case insnode:
          breakpoint = false;
          break;
        case gluenode:
          // Glue is a breakpoint only after a node that would not itself be discarded. As prevp
          // starts out equal to p, leading glue does not qualify.
          if (type(prevp) < mathnode)
            pi = 0;
          else
            breakpoint = false, updateheights = true;
          break;
        case kernnode: {
          // A kern is a breakpoint only if glue follows. One at the end of the list is treated as
          // if a penalty came next, so it just adds its width.
          quarterword t = link(p) == null ? quarterword(penaltynode) : type(link(p));
          if (t == gluenode)
            pi = 0;
          else
            breakpoint = false, updateheights = true;
          break;
        }
        case penaltynode:
          pi = penalty(p);
          break;
        default:
          confusion(s_vertbreak);
      }
    }
    if (breakpoint) {
      if (pi < infpenalty) {
        integer b;
        if (ah[1] < h) {
          if (ah[3] != 0 || ah[4] != 0 || ah[5] != 0)
            b = 0;
          else
            b = badness(h - ah[1], ah[2]);
        } else if (ah[1] - h > ah[6]) {
          b = awfulbad;
        } else {
          b = badness(ah[1] - h, ah[6]);
        }
        if (b < awfulbad) {
          if (pi <= ejectpenalty)
            b = pi;
          else if (b < infbad)
            b = b + pi;
          else
            b = deplorable;
        }
        // Ties go to the later break, which puts more material in the first part.
        if (b <= leastcost) {
          bestplace = p;
          leastcost = b;
          g->bestheightplusdepth = ah[1] + prevdp;
        }
        // Once the material cannot shrink to fit, later breaks would only be worse, so the search
        // ends with the best one recorded.
        if (b == awfulbad || pi <= ejectpenalty) return bestplace;
      }
      updateheights = type(p) >= gluenode && type(p) <= kernnode;
    }
    if (updateheights) {
      pointer q = measuregap(p, ah.data(), s_infinite_shrink_split, s_help_split_shrink1);
      ah[1] += prevdp + width(q);
      prevdp = 0;
    }
    // Applied after every node, so that depth beyond d counts as height at the next breakpoint.
    if (prevdp > d) {
      ah[1] += prevdp - d;
      prevdp = d;
    }
    prevp = p;
    p = link(prevp);
  }
}

// Splits the vertical box in register n. The top part is returned, packed to exactly h, and the
// pruned remainder goes back into the register, or null if nothing is left. The split marks are
// renewed on the way; a void register gives null and a wrong kind of box gives an error.
pointer vsplit(uint8_t n, scaled h) {
  pointer v = box(n);
  auto& mark = g->curmark;
  // Both split marks are set and cleared together, so testing the first one is enough.
  if (mark[splitfirstmarkcode] != null) {
    deletetokenref(mark[splitfirstmarkcode]);
    mark[splitfirstmarkcode] = null;
    deletetokenref(mark[splitbotmarkcode]);
    mark[splitbotmarkcode] = null;
  }
  if (v == null) return null;
  if (type(v) != vlistnode) {
    printerr(s_empty);
    printesc(s_vsplit);
    print(s_needs_a);
    printesc(s_vbox);
    help({s_help_vsplit1, s_help_vsplit2});
    error();
    return null;
  }
  pointer q = vertbreak(listptr(v), h, dimenpar(splitmaxdepthcode));
  pointer p = listptr(v);
  // A break before the first node leaves the top part empty, and there is no link to cut.
  if (p == q) {
    listptr(v) = null;
  } else {
    for (;;) {
      if (type(p) == marknode) {
        if (mark[splitfirstmarkcode] == null) {
          mark[splitfirstmarkcode] = markptr(p);
          mark[splitbotmarkcode] = markptr(p);
          // The same token list is now held as both first and last mark, hence two references.
          tokenrefcount(markptr(p)) += 2;
        } else {
          deletetokenref(mark[splitbotmarkcode]);
          mark[splitbotmarkcode] = markptr(p);
          addtokenref(markptr(p));
        }
      }
      if (link(p) == q) {
        link(p) = null;
        break;
      }
      p = link(p);
    }
  }
  q = prunepagetop(q);
  // The list head must be read before the box node that holds it is freed.
  p = listptr(v);
  freenode(v, boxnodesize);
  box(n) = q == null ? null : vpack(q, 0, additional);
  return vpackage(p, h, exactly, dimenpar(splitmaxdepthcode));
}

// ---------------------------------------------------------------------
// The page builder.

namespace {

// Page insertion nodes, in the ring headed by page_ins_head.
constexpr int pageinsnodesize = 4;
// An insertion class starts as inserting and becomes splitup once one of its insertions has been
// split, after which it accepts no more on this page.
constexpr quarterword inserting = 0, splitup = 1;
inline pointer& brokenptr(pointer p) { return link(p + 1); }
inline pointer& brokenins(pointer p) { return info(p + 1); }
inline pointer& lastinsptr(pointer p) { return link(p + 2); }
inline pointer& bestinsptr(pointer p) { return info(p + 2); }

// The page totals: goal, total, stretch of four orders, shrink, depth.
inline scaled& pagegoal() { return g->pagesofar[0]; }
inline scaled& pagetotal() { return g->pagesofar[1]; }
inline scaled& pageshrink() { return g->pagesofar[6]; }
inline scaled& pagedepth() { return g->pagesofar[7]; }

inline pointer skipreg(int n) { return equiv(g->skipbase + n); }
inline scaled dimenreg(int n) { return g->eqtb[g->scaledbase + n].sc; }
inline pointer& contribtail() { return g->nest[0].tailfield; }
inline pointer& mark(int k) { return g->curmark[k]; }

// Sets the tail of the contribution list (the outer list's tail).
void setcontribtail(pointer p) {
  // At the outermost level the live tail is in the current list state; within nested lists it is
  // the saved copy at the bottom of the nest.
  if (g->nestptr == 0)
    tail() = p;
  else
    contribtail() = p;
}

// Box register n must be void or a vbox for insertions.
void ensurevbox(uint8_t n) {
  pointer p = box(n);
  if (p != null && type(p) == hlistnode) {
    printerr(s_insertions_only_vbox);
    help({s_help_insert_vbox1, s_help_insert_vbox2, s_help_insert_vbox3});
    boxerror(n);
  }
}

// Room an insertion of height h takes on the page, scaled by \count n.
scaled scaledheight(scaled h, int n) {
  // The count is a factor in thousandths: height 20000 with count 500 takes 20 times 500, that is
  // 10000. The division comes first, which keeps the product small.
  return count(n) == 1000 ? h : wrapmul(xovern(h, 1000), count(n));
}

// Appends insertion p to the current page.
void appendinsertion(pointer p) {
  // An insertion can come before any box; the page goal has to be fixed now because it is about to
  // be reduced.
  if (g->pagecontents == empty) freezepagespecs(insertsonly);
  quarterword n = subtype(p);
  pointer r = g->pageinshead;
  while (n >= subtype(link(r))) r = link(r);
  // The ring is kept in order of class number, so r is either the class's node or the place after
  // which it belongs.
  if (subtype(r) != n) {
    // A new page insertion node; the glue of \skip n joins the page.
    pointer q = getnode(pageinsnodesize);
    link(q) = link(r);
    link(r) = q;
    r = q;
    subtype(r) = n;
    type(r) = inserting;
    ensurevbox(uint8_t(n));
    height(r) = box(n) == null ? 0 : wrapadd(height(box(n)), depth(box(n)));
    bestinsptr(r) = null;
    q = skipreg(n);
    // Material already in the box and the class's skip are charged once, when the class first
    // appears on the page.
    pagegoal() = wrapsub(pagegoal(), wrapadd(scaledheight(height(r), n), width(q)));
    g->pagesofar[2 + stretchorder(q)] = wrapadd(g->pagesofar[2 + stretchorder(q)], stretch(q));
    pageshrink() = wrapadd(pageshrink(), shrink(q));
    if (shrinkorder(q) != normal && shrink(q) != 0) {
      printerr(s_infinite_shrink_inserted);
      printesc(s_skip);
      printint(n);
      help({s_help_insert_shrink1, s_help_insert_shrink2, s_help_shrink_finite});
      error();
    }
  }
  if (type(r) == splitup) {
    g->insertpenalties = wrapadd(g->insertpenalties, floatcost(p));
    return;
  }
  lastinsptr(r) = p;
  // Room left if the page shrinks fully: goal 100, total 60, depth 5 and shrink 3 give 38.
  scaled delta = wrapadd(wrapsub(wrapsub(pagegoal(), pagetotal()), pagedepth()), pageshrink());
  scaled h = scaledheight(height(p), n);
  // Two limits apply: the scaled height must fit the page, while the unscaled total for the class
  // must stay within its dimen register.
  if ((h <= 0 || h <= delta) && wrapadd(height(p), height(r)) <= dimenreg(n)) {
    pagegoal() = wrapsub(pagegoal(), h);
    height(r) = wrapadd(height(r), height(p));
    return;
  }
  // Split the insertion: as much as fits goes on this page.
  scaled w;
  // Such an insertion costs the page no room, so only the register limits it, and the division by
  // count is avoided.
  if (count(n) <= 0) {
    w = maxdimen;
  } else {
    w = wrapsub(wrapsub(pagegoal(), pagetotal()), pagedepth());
    // The reverse of scaledheight: with count 500, page room of 10000 admits an insertion 20000
    // high.
    if (count(n) != 1000) w = wrapmul(xovern(w, count(n)), 1000);
  }
  if (w > wrapsub(dimenreg(n), height(r))) w = wrapsub(dimenreg(n), height(r));
  pointer q = vertbreak(insptr(p), w, depth(p));
  height(r) = wrapadd(height(r), g->bestheightplusdepth);
  if (intpar(tracingpagescode) > 0) {
    begindiagnostic();
    printnl(s_percent_split);
    printint(n);
    print(s_space_to_space);
    printscaled(w);
    printchar(',');
    printscaled(g->bestheightplusdepth);
    print(s_p_eq);
    if (q == null)
      printint(ejectpenalty);
    else if (type(q) == penaltynode)
      printint(penalty(q));
    else
      printchar('0');
    enddiagnostic(false);
  }
  // Scaled only now, because the class total above is kept in true heights and the goal in page
  // heights.
  if (count(n) != 1000) g->bestheightplusdepth = wrapmul(xovern(g->bestheightplusdepth, 1000), count(n));
  pagegoal() = wrapsub(pagegoal(), g->bestheightplusdepth);
  type(r) = splitup;
  brokenptr(r) = q;
  brokenins(r) = p;
  if (q == null)
    g->insertpenalties = wrapadd(g->insertpenalties, ejectpenalty);
  else if (type(q) == penaltynode)
    g->insertpenalties = wrapadd(g->insertpenalties, penalty(q));
}

// Insertion p of the page goes into its box, or waits for the next page;
// returns whether it waits.
bool placeinsertion(pointer p) {
  pointer r = link(g->pageinshead);
  while (subtype(r) != subtype(p)) r = link(r);
  // A null bestinsptr means that no insertion of this class belongs before the chosen break, or
  // that the last one has already been placed.
  if (bestinsptr(r) == null) return true;
  bool wait = false;
  pointer s = lastinsptr(r);
  // While output is prepared, lastinsptr marks the end of the box's queue, and the insertion's
  // list is hooked on there.
  link(s) = insptr(p);
  if (bestinsptr(r) != p) {
    while (link(s) != null) s = link(s);
    lastinsptr(r) = s;
    return false;
  }
  // The last insertion of its box on this page: split it when called for
  // and repack the box.
  if (type(r) == splitup && brokenins(r) == p && brokenptr(r) != null) {
    while (link(s) != brokenptr(r)) s = link(s);
    link(s) = null;
    // prunepagetop reads this parameter, so the insertion's own value is lent to it; fireup
    // restores the original after its loop.
    gluepar(splittopskipcode) = splittopptr(p);
    insptr(p) = prunepagetop(brokenptr(r));
    if (insptr(p) != null) {
      // Packed only to measure the remainder. The box node is freed again and its list stays with
      // the insertion.
      g->tempptr = vpack(insptr(p), 0, additional);
      height(p) = height(g->tempptr) + depth(g->tempptr);
      freenode(g->tempptr, boxnodesize);
      wait = true;
    }
  }
  bestinsptr(r) = null;
  quarterword n = subtype(r);
  g->tempptr = listptr(box(n));
  // The box still has its old dimensions although its list has grown, so it is repacked at natural
  // size.
  freenode(box(n), boxnodesize);
  box(n) = vpack(g->tempptr, 0, additional);
  return wait;
}

// Puts the current page up to c into box 255 and starts the output.
void fireup(pointer c) {
  State& st = *g;
  if (type(st.bestpagebreak) == penaltynode) {
    geqworddefine(st.intbase + outputpenaltycode, penalty(st.bestpagebreak));
    // The penalty has done its work. If it returns to the contributions with the rest, it must not
    // force the same break again.
    penalty(st.bestpagebreak) = infpenalty;
  } else {
    geqworddefine(st.intbase + outputpenaltycode, infpenalty);
  }
  // The old last mark becomes the top mark of the new page. A non-null last mark implies a
  // non-null first mark, which is why that is released without a test; the step near the end of
  // this function keeps the rule.
  if (mark(botmarkcode) != null) {
    if (mark(topmarkcode) != null) deletetokenref(mark(topmarkcode));
    mark(topmarkcode) = mark(botmarkcode);
    addtokenref(mark(topmarkcode));
    deletetokenref(mark(firstmarkcode));
    mark(firstmarkcode) = null;
  }
  // Node c is still on the contribution list, so the page list never reaches it. Null makes the
  // loop below run to the end of the page.
  if (c == st.bestpagebreak) st.bestpagebreak = null;
  if (box(255) != null) {
    printerr(s_empty);
    printesc(s_box);
    print(s_255_is_not_void);
    help({s_help_box255, s_help_insert_vbox3});
    boxerror(255);
  }
  st.insertpenalties = 0;
  pointer savesplittopskip = gluepar(splittopskipcode);
  if (intpar(holdinginsertscode) <= 0) {
    // Every box that receives insertions becomes a queue.
    for (pointer r = link(st.pageinshead); r != st.pageinshead; r = link(r)) {
      if (bestinsptr(r) == null) continue;
      quarterword n = subtype(r);
      ensurevbox(uint8_t(n));
      // Each queue needs a list field to start from, even when the register was void.
      if (box(n) == null) box(n) = newnullbox();
      pointer p = box(n) + listoffset;
      while (link(p) != null) p = link(p);
      lastinsptr(r) = p;
    }
  }
  // Collects the insertions that must wait; q is its tail, and comparing it with holdhead later
  // tells whether there are any.
  pointer q = st.holdhead;
  link(q) = null;
  pointer prevp = st.pagehead;
  pointer p = link(prevp);
  while (p != st.bestpagebreak) {
    if (type(p) == insnode) {
      if (intpar(holdinginsertscode) <= 0) {
        bool wait = placeinsertion(p);
        link(prevp) = link(p);
        link(p) = null;
        if (wait) {
          link(q) = p;
          q = p;
          ++st.insertpenalties;
        } else {
          deleteglueref(splittopptr(p));
          freenode(p, insnodesize);
        }
        // The insertion has left the list, so stepping back lets the common advance below land on
        // its successor.
        p = prevp;
      }
    } else if (type(p) == marknode) {
      if (mark(firstmarkcode) == null) {
        mark(firstmarkcode) = markptr(p);
        addtokenref(markptr(p));
      }
      if (mark(botmarkcode) != null) deletetokenref(mark(botmarkcode));
      mark(botmarkcode) = markptr(p);
      addtokenref(markptr(p));
    }
    prevp = p;
    p = link(prevp);
  }
  gluepar(splittopskipcode) = savesplittopskip;
  // Break the page at p: the rest goes back to the contributions.
  if (p != null) {
    // With no contributions waiting, the page tail becomes the end of the contribution list, and
    // the recorded tail must follow.
    if (link(st.contribhead) == null) setcontribtail(st.pagetail);
    link(st.pagetail) = link(st.contribhead);
    link(st.contribhead) = p;
    link(prevp) = null;
  }
  integer savevbadness = intpar(vbadnesscode);
  // Box 255 is set to a forced size, often loosely, so reports about it are silenced for this one
  // call and both parameters restored.
  intpar(vbadnesscode) = infbad;
  scaled savevfuzz = dimenpar(vfuzzcode);
  dimenpar(vfuzzcode) = maxdimen;
  box(255) = vpackage(link(st.pagehead), st.bestsize, exactly, st.pagemaxdepth);
  intpar(vbadnesscode) = savevbadness;
  dimenpar(vfuzzcode) = savevfuzz;
  if (st.lastglue != maxhalfword) deleteglueref(st.lastglue);
  // A new current page, with the held-over insertions.
  st.pagecontents = empty;
  st.pagetail = st.pagehead;
  link(st.pagehead) = null;
  st.lastglue = maxhalfword;
  st.lastpenalty = 0;
  st.lastkern = 0;
  pagedepth() = 0;
  st.pagemaxdepth = 0;
  // Waiting insertions start the next page list. The default output returns them to the
  // contributions at once, so that they are counted afresh.
  if (q != st.holdhead) {
    link(st.pagehead) = link(st.holdhead);
    st.pagetail = q;
  }
  for (pointer r = link(st.pageinshead); r != st.pageinshead;) {
    q = link(r);
    freenode(r, pageinsnodesize);
    r = q;
  }
  link(st.pageinshead) = st.pageinshead;
  // A page without marks reports the previous page's last mark as its first.
  if (mark(topmarkcode) != null && mark(firstmarkcode) == null) {
    mark(firstmarkcode) = mark(topmarkcode);
    addtokenref(mark(topmarkcode));
  }
  pointer output = equiv(st.outputroutineloc);
  if (output != null) {
    // Counts outputs started since the counter was last cleared. At the limit the user's routine
    // is skipped and the box is shipped by the default path below.
    if (st.deadcycles >= intpar(maxdeadcyclescode)) {
      printerr(s_output_loop);
      printint(st.deadcycles);
      print(s_consecutive_dead_cycles);
      help({s_help_dead_cycles1, s_help_dead_cycles2, s_help_dead_cycles3});
      error();
    } else {
      st.outputactive = true;
      ++st.deadcycles;
      pushnest();
      mode() = -vmode;
      prevdepth() = ignoredepth;
      // A negative line number marks this list as belonging to the output routine.
      modeline() = -st.line;
      TeXSyntax::begintokenlist(output, TeXSyntax::outputtext);
      newsavelevel(outputgroup);
      normalparagraph();
      TeXSyntax::scanleftbrace();
      return;
    }
  }
  // The default output routine ships the box out.
  if (link(st.pagehead) != null) {
    if (link(st.contribhead) == null)
      setcontribtail(st.pagetail);
    else
      link(st.pagetail) = link(st.contribhead);
    link(st.contribhead) = link(st.pagehead);
    link(st.pagehead) = null;
    st.pagetail = st.pagehead;
  }
  // Shipping uses up the box, so the register is simply cleared.
  TeXDVI::shipout(box(255));
  box(255) = null;
}

// The badness of the current page.
integer pagebadness() {
  auto& ps = g->pagesofar;
  if (pagetotal() < pagegoal()) {
    // Any infinite stretch fills the page at no cost.
    if (ps[3] != 0 || ps[4] != 0 || ps[5] != 0) return 0;
    return badness(wrapsub(pagegoal(), pagetotal()), ps[2]);
  }
  if (wrapsub(pagetotal(), pagegoal()) > pageshrink()) return awfulbad;
  return badness(pagetotal() - pagegoal(), pageshrink());
}

void showpagecost(integer b, integer pi, integer c) {
  begindiagnostic();
  printnl('%');
  print(s_t_eq);
  printtotals();
  print(s_g_eq);
  printscaled(pagegoal());
  print(s_b_eq);
  if (b == awfulbad)
    printchar('*');
  else
    printint(b);
  print(s_p_eq);
  printint(pi);
  print(s_c_eq);
  if (c == awfulbad)
    printchar('*');
  else
    printint(c);
  if (c <= g->leastpagecost) printchar('#');
  enddiagnostic(false);
}

}  // namespace

// Fixes the page goal and greatest depth for the new page and clears its totals. Later changes of
// the size parameters therefore affect only the next page.
void freezepagespecs(int16_t s) {
  g->pagecontents = s;
  pagegoal() = dimenpar(vsizecode);
  g->pagemaxdepth = dimenpar(maxdepthcode);
  pagedepth() = 0;
  for (int k = 1; k <= 6; ++k) g->pagesofar[k] = 0;
  g->leastpagecost = awfulbad;
  if (intpar(tracingpagescode) > 0) {
    begindiagnostic();
    printnl(s_goal_height);
    printscaled(pagegoal());
    print(s_max_depth);
    printscaled(g->pagemaxdepth);
    enddiagnostic(false);
  }
}

// Moves contributions to the current page until none are left, a final kern has to wait, or the
// output routine starts. It returns at once while output is active, so material that the routine
// produces waits on the list.
void buildpage() {
  State& st = *g;
  if (link(st.contribhead) == null || st.outputactive) return;
  do {
    pointer p = link(st.contribhead);
    // lastglue holds a counted reference, with maxhalfword for none, so it is released before each
    // replacement.
    if (st.lastglue != maxhalfword) deleteglueref(st.lastglue);
    st.lastpenalty = 0;
    st.lastkern = 0;
    if (type(p) == gluenode) {
      st.lastglue = glueptr(p);
      addglueref(st.lastglue);
    } else {
      st.lastglue = maxhalfword;
      if (type(p) == penaltynode)
        st.lastpenalty = penalty(p);
      else if (type(p) == kernnode)
        st.lastkern = width(p);
    }
    // What node p does to the page: discarded, contributed, or a
    // breakpoint with penalty pi.
    enum { discard, contribute, updateheights, breakpoint } what = contribute;
    integer pi = 0;
    switch (type(p)) {
      case hlistnode:
      case vlistnode:
      case rulenode:
        if (st.pagecontents < boxthere) {
          // The page starts: \topskip goes in front of the box.
          if (st.pagecontents == empty)
            freezepagespecs(boxthere);
          else
            st.pagecontents = boxthere;
          pointer q = newskipparam(topskipcode);
          if (width(st.tempptr) > height(p))
            width(st.tempptr) -= height(p);
          else
            width(st.tempptr) = 0;
          link(q) = p;
          link(st.contribhead) = q;
          // The new glue is now first in the list, so it is contributed next, and the box follows
          // with the page already started.
          continue;
        }
        pagetotal() = wrapadd(pagetotal(), wrapadd(pagedepth(), height(p)));
        pagedepth() = depth(p);
        break;
      case whatsitnode:
      case marknode:
        break;
      case gluenode:
        if (st.pagecontents < boxthere)
          what = discard;
        else if (type(st.pagetail) < mathnode)
          what = breakpoint;
        else
          what = updateheights;
        break;
      case kernnode:
        if (st.pagecontents < boxthere) {
          what = discard;
        } else if (link(p) == null) {
          return;  // the kern waits for what follows it
        } else if (type(link(p)) == gluenode) {
          what = breakpoint;
        } else {
          what = updateheights;
        }
        break;
      case penaltynode:
        if (st.pagecontents < boxthere) {
          what = discard;
        } else {
          what = breakpoint;
          pi = penalty(p);
        }
        break;
      case insnode:
        // Insertions add nothing to pagetotal; they lower the goal instead.
        appendinsertion(p);
        break;
      default:
        confusion(s_page);
    }
    if (what == discard) {
      // Glue, kerns and penalties before the first box vanish, so no page starts with stray space.
      link(st.contribhead) = link(p);
      link(p) = null;
      flushnodelist(p);
      continue;
    }
    if (what == breakpoint) {
      if (pi < infpenalty) {
        integer b = pagebadness(), c;
        if (b < awfulbad) {
          if (pi <= ejectpenalty)
            c = pi;
          else if (b < infbad)
            c = wrapadd(wrapadd(b, pi), st.insertpenalties);
          else
            c = deplorable;
        } else {
          c = b;
        }
        // Heavy penalties from split or held insertions rule this break out and, through the test
        // below, end the page.
        if (st.insertpenalties >= 10000) c = awfulbad;
        if (intpar(tracingpagescode) > 0) showpagecost(b, pi, c);
        // The comparison allows equality, so a later break of equal cost wins, and even an awful
        // first break is recorded, leaving fireup with a break to use.
        if (c <= st.leastpagecost) {
          st.bestpagebreak = p;
          st.bestsize = pagegoal();
          st.leastpagecost = c;
          // Records how far each class had come at this break; fireup uses it to tell which
          // insertions belong to the page.
          for (pointer r = link(st.pageinshead); r != st.pageinshead; r = link(r))
            bestinsptr(r) = lastinsptr(r);
        }
        if (c == awfulbad || pi <= ejectpenalty) {
          fireup(p);
          if (st.outputactive) return;
          // Node p has not been contributed and is examined again, now for the new page, together
          // with anything fireup returned.
          continue;
        }
      }
      // After a breakpoint is rejected or merely noted, glue and kerns still add their size, while
      // a penalty only joins the list.
      what = type(p) >= gluenode && type(p) <= kernnode ? updateheights : contribute;
    }
    if (what == updateheights) {
      pointer q = measuregap(p, st.pagesofar.data(), s_infinite_shrink_page, s_help_page_shrink1);
      pagetotal() = wrapadd(pagetotal(), wrapadd(pagedepth(), width(q)));
      pagedepth() = 0;
    }
    // Contribute p to the page.
    if (pagedepth() > st.pagemaxdepth) {
      pagetotal() = wrapadd(pagetotal(), wrapsub(pagedepth(), st.pagemaxdepth));
      pagedepth() = st.pagemaxdepth;
    }
    link(st.pagetail) = p;
    st.pagetail = p;
    link(st.contribhead) = link(p);
    link(p) = null;
  } while (link(st.contribhead) != null);
  // The list is empty, so its tail must go back to its head before anything more is appended.
  setcontribtail(st.contribhead);
}

}  // namespace TeXPages
