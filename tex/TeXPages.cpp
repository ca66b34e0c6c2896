#include "tex/TeXPages.h"

#include "tex/TeXDVI.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXPages {

using namespace TeXGlobals;
using namespace TeXPool;
using namespace TeXPrint;
using namespace TeXProcs;

namespace {

bool initialised = false;

constexpr int filorder = 1, fillorder = 2, fillorder3 = 3;

void cleartotals() {
  g->totalstretch.fill(0);
  g->totalshrink.fill(0);
}

// The highest order with a non-zero total.
quarterword highestorder(const std::array<scaled, 4>& total) {
  if (total[fillorder3] != 0) return fillorder3;
  if (total[fillorder] != 0) return fillorder;
  if (total[filorder] != 0) return filorder;
  return normal;
}

// Adds the stretch and shrink of glue specification g to the totals.
void addgluetotals(pointer spec) {
  g->totalstretch[stretchorder(spec)] += stretch(spec);
  g->totalshrink[shrinkorder(spec)] += shrink(spec);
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
    if (g->totalstretch[o] != 0) {
      glueset(r) = float(x) / float(g->totalstretch[o]);
    } else {
      gluesign(r) = normal;
      glueset(r) = 0.0f;
    }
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
  quarterword o = highestorder(g->totalshrink);
  glueorder(r) = o;
  gluesign(r) = shrinking;
  if (g->totalshrink[o] != 0) {
    glueset(r) = float(-x) / float(g->totalshrink[o]);
  } else {
    gluesign(r) = normal;
    glueset(r) = 0.0f;
  }
  if (g->totalshrink[o] < -x && o == normal && listptr(r) != null) {
    g->lastbadness = 1000000;
    glueset(r) = 1.0f;
    scaled over = -x - g->totalshrink[normal];
    if (over > w.fuzz || w.badnesslimit < 100) {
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
    g->lastbadness = badness(-x, g->totalshrink[normal]);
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
  if (type(p) == adjustnode) {
    link(g->adjusttail) = adjustptr(p);
    while (link(g->adjusttail) != null) g->adjusttail = link(g->adjusttail);
    p = link(p);
    freenode(link(q), smallnodesize);
  } else {
    link(g->adjusttail) = p;
    g->adjusttail = p;
    p = link(p);
  }
  link(q) = p;
  return q;
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  TeXGlobals::Init();
  TeXSysDep::Init();
}

pointer hpack(pointer p, scaled w, smallnumber m) {
  g->lastbadness = 0;
  pointer r = getnode(boxnodesize);
  type(r) = hlistnode;
  subtype(r) = 0;
  shiftamount(r) = 0;
  pointer q = r + listoffset;
  link(q) = p;
  scaled h = 0, d = 0, x = 0;
  cleartotals();
  while (p != null) {
    while (p != null && ischarnode(p)) {
      integer f = font(p);
      fourquarters i = charinfo(f, character(p));
      quarterword hd = heightdepth(i);
      x += charwidth(f, i);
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
        x += width(p);
        scaled s = type(p) >= rulenode ? 0 : shiftamount(p);
        if (height(p) - s > h) h = height(p) - s;
        if (depth(p) + s > d) d = depth(p) + s;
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
        x += width(spec);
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
        x += width(p);
        break;
      case ligaturenode:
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
  if (m == additional) w = x + w;
  width(r) = w;
  x = w - x;
  BoxWords words{s_hbox_badness, s_overfull_hbox, s_pt_too_wide, s_tight_hbox,
                 intpar(hbadnesscode), dimenpar(hfuzzcode)};
  if (setglue(r, x, words, true, r + listoffset)) finishreport(r, true);
  return r;
}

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
        x += d + height(p);
        d = depth(p);
        scaled s = type(p) >= rulenode ? 0 : shiftamount(p);
        if (width(p) + s > w) w = width(p) + s;
        break;
      }
      case gluenode: {
        x += d;
        d = 0;
        pointer spec = glueptr(p);
        x += width(spec);
        addgluetotals(spec);
        if (subtype(p) >= aleaders) {
          pointer lb = leaderptr(p);
          if (width(lb) > w) w = width(lb);
        }
        break;
      }
      case kernnode:
        x += d + width(p);
        d = 0;
        break;
      default:
        break;
    }
  }
  width(r) = w;
  if (d > l) {
    x += d - l;
    depth(r) = l;
  } else {
    depth(r) = d;
  }
  if (m == additional) h = x + h;
  height(r) = h;
  x = h - x;
  BoxWords words{s_vbox_badness, s_overfull_vbox, s_pt_too_high, s_tight_vbox,
                 intpar(vbadnesscode), dimenpar(vfuzzcode)};
  if (setglue(r, x, words, false, r + listoffset)) finishreport(r, false);
  return r;
}

void boxerror(uint8_t n) {
  error();
  begindiagnostic();
  printnl(s_box_deleted);
  showbox(box(n));
  enddiagnostic(true);
  flushnodelist(box(n));
  box(n) = null;
}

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

void appendtovlist(pointer b) {
  if (prevdepth() > ignoredepth) {
    scaled d = width(gluepar(baselineskipcode)) - prevdepth() - height(b);
    pointer p;
    if (d < dimenpar(lineskiplimitcode)) {
      p = newparamglue(lineskipcode);
    } else {
      p = newskipparam(baselineskipcode);
      width(g->tempptr) = d;
    }
    link(tail()) = p;
    tail() = p;
  }
  link(tail()) = b;
  tail() = b;
  prevdepth() = depth(b);
}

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
          if (type(prevp) < mathnode)
            pi = 0;
          else
            breakpoint = false, updateheights = true;
          break;
        case kernnode: {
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
        if (b <= leastcost) {
          bestplace = p;
          leastcost = b;
          g->bestheightplusdepth = ah[1] + prevdp;
        }
        if (b == awfulbad || pi <= ejectpenalty) return bestplace;
      }
      updateheights = type(p) >= gluenode && type(p) <= kernnode;
    }
    if (updateheights) {
      pointer q;
      if (type(p) == kernnode) {
        q = p;
      } else {
        q = glueptr(p);
        ah[2 + stretchorder(q)] += stretch(q);
        ah[6] += shrink(q);
        if (shrinkorder(q) != normal && shrink(q) != 0) {
          printerr(s_infinite_shrink_split);
          help({s_help_split_shrink1, s_help_split_shrink2, s_help_shrink_safe,
                s_help_shrink_finite});
          error();
          pointer r = newspec(q);
          shrinkorder(r) = normal;
          deleteglueref(q);
          glueptr(p) = r;
          q = r;
        }
      }
      ah[1] += prevdp + width(q);
      prevdp = 0;
    }
    if (prevdp > d) {
      ah[1] += prevdp - d;
      prevdp = d;
    }
    prevp = p;
    p = link(prevp);
  }
}

pointer vsplit(uint8_t n, scaled h) {
  pointer v = box(n);
  auto& mark = g->curmark;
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
  if (p == q) {
    listptr(v) = null;
  } else {
    for (;;) {
      if (type(p) == marknode) {
        if (mark[splitfirstmarkcode] == null) {
          mark[splitfirstmarkcode] = markptr(p);
          mark[splitbotmarkcode] = markptr(p);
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
  p = listptr(v);
  freenode(v, boxnodesize);
  box(n) = q == null ? null : vpack(q, 0, additional);
  return vpackage(p, h, exactly, dimenpar(splitmaxdepthcode));
}

}  // namespace TeXPages
