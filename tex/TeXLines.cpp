/*
 * Breaks a finished paragraph into justified lines and maintains the hyphenation tables that this
 * needs. linebreak runs up to three passes: trybreaks walks the list and calls trybreak at legal
 * breaks, finalbreak chooses a chain of breaks, and postlinebreak builds the line boxes from it.
 * From the second pass on, glue triggers hyphenatefollowingword, whose word goes through
 * hyphenate, endhyphenate and reconstitute and comes back with discretionary nodes. The tables
 * come from newhyphexceptions and newpatterns; inittrie packs the patterns, after which no more
 * are accepted. The routines hand data to each other through fields of the shared state g, such as
 * curp, activewidth, hu, hc and hyf, so the order of calls matters.
 */
#include "tex/TeXLines.h"

#include <cstdlib>

#include "tex/TeXPages.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXLines {

using namespace TeXGlobals;
using namespace TeXPool;
using namespace TeXPrint;
using namespace TeXProcs;
using TeXPages::awfulbad;
using TeXPages::ejectpenalty;
using TeXPages::infpenalty;

namespace {

bool initialised = false;

// Active, passive and delta nodes.
constexpr int activenodesize = 3, passivenodesize = 2, deltanodesize = 7;
// The type field of an active node holds its break type, unhyphenated or hyphenated, so this value
// must differ from both. Code that walks the active list tests for it before it reads a line
// number or demerits, which a delta node does not have.
constexpr quarterword deltanode = 2;
inline quarterword& fitness(pointer p) { return subtype(p); }
// breaknode belongs to active nodes and curbreak to passive ones, so the two can use the same half
// of a word without a clash.
inline pointer& breaknode(pointer p) { return rlink(p); }
inline halfword& linenumber(pointer p) { return llink(p); }
inline integer& totaldemerits(pointer p) { return g->mem[p + 2].i; }
inline pointer& curbreak(pointer p) { return rlink(p); }
inline pointer& prevbreak(pointer p) { return llink(p); }
// The same field as prevbreak: postlinebreak turns the chain round in place, and from then on the
// field leads forward.
inline pointer& nextbreak(pointer p) { return llink(p); }
inline halfword& serial(pointer p) { return info(p); }
// The head of the active list is also its end marker, so the list is circular and is empty when
// link(active) is active itself.
inline pointer lastactive() { return g->active; }

// Null when no paragraph shape is set. Otherwise info holds the number of lines, and for line l
// the indent is at offset 2l - 1 and the width at 2l.
inline pointer parshapeptr() { return equiv(g->parshapeloc); }

// Considers a break at curp with penalty pi.
void trybreak(integer pi, smallnumber breaktype);
// A copy of glue spec node p with finite shrink (after an error).
pointer finiteshrink(pointer p);
// Rebuilds the characters hu[j..] after hold_head with ligatures and
// kerns; returns the index of the last character consumed.
smallnumber reconstitute(smallnumber j, smallnumber n, halfword bchar, halfword hchar);

// The six widths: natural, stretch of the four orders, shrink.
using Widths = std::array<scaled, 7>;

scaled charnodewidth(pointer p) {
  integer f = font(p);
  return charwidth(f, charinfo(f, character(p)));
}

// The width of a node in a discretionary text (characters, ligatures,
// boxes, rules, kerns); anything else is confusion(what).
scaled discnodewidth(pointer s, strnumber what) {
  if (ischarnode(s)) return charnodewidth(s);
  switch (type(s)) {
    case ligaturenode: {
      // A ligature keeps its font and character in the word after its first, so s + 1 can be read
      // like a character node.
      integer f = font(s + 1);
      return charwidth(f, charinfo(f, character(s + 1)));
    }
    case hlistnode:
    case vlistnode:
    case rulenode:
    case kernnode:
      return width(s);
    default:
      confusion(what);
  }
}

// Slot 1 takes the natural width, slot 2 finite stretch and slots 3 to 5 the infinite orders.
// Shrink goes to slot 6 without a look at its order, so the sum means finite shrink just when
// checkshrinkage has dealt with the spec.
void addglue(Widths& w, pointer spec, int sign) {
  w[1] += sign * width(spec);
  w[2 + stretchorder(spec)] += sign * stretch(spec);
  w[6] += sign * shrink(spec);
}

// The glue parameter n with its shrink made finite when it is infinite.
void checkshrinkage(pointer& spec) {
  // The spec is a reference to the field of the glue node or parameter, so the corrected copy
  // stays there for later passes. An infinite order with zero shrink is left alone because addglue
  // then adds 0.
  if (shrinkorder(spec) != normal && shrink(spec) != 0) spec = finiteshrink(spec);
}

// Values outside 1 to 255 mean language 0, so 300 and -1 both select it and curlang fits the bytes
// in which the tables store it.
void setcurlang() {
  integer l = intpar(languagecode);
  g->curlang = l <= 0 || l > 255 ? 0 : l;
}

// ---- the break widths and the new active nodes of trybreak ----

void computebreakwidth(smallnumber breaktype) {
  State& s0 = *g;
  // breakwidth is the width with which a line begins after a break at curp: the background, less
  // the items that vanish at the break. They are subtracted now because trybreaks adds them to
  // activewidth later, when it walks past them.
  s0.breakwidth = s0.background;
  pointer s = s0.curp;
  // finalbreak passes hyphenated with a null curp, so the break type alone does not prove that
  // there is a discretionary.
  if (breaktype > unhyphenated && s0.curp != null) {
    integer t = replacecount(s0.curp);
    pointer v = s0.curp;
    s = postbreak(s0.curp);
    while (t > 0) {
      --t;
      v = link(v);
      s0.breakwidth[1] -= discnodewidth(v, s_disc1);
    }
    while (s != null) {
      s0.breakwidth[1] += discnodewidth(s, s_disc2);
      s = link(s);
    }
    // trybreaks has added discwidth to activewidth for the time of this call and takes it off
    // again afterwards. Adding it here cancels that later subtraction for the new line.
    s0.breakwidth[1] += s0.discwidth;
    // Without post-break text the discardable items after the replaced nodes vanish too, so the
    // scan goes on behind the last of them. Otherwise s is null by now and the loop below does
    // nothing.
    if (postbreak(s0.curp) == null) s = link(v);
  }
  // The nodes subtracted here must be the ones that postlinebreak discards at the start of a line.
  // If the two loops differed, the chosen breaks would be based on wrong widths.
  while (s != null) {
    if (ischarnode(s)) return;
    switch (type(s)) {
      case gluenode:
        addglue(s0.breakwidth, glueptr(s), -1);
        break;
      case penaltynode:
        break;
      case mathnode:
        s0.breakwidth[1] -= width(s);
        break;
      case kernnode:
        if (subtype(s) != explicitkern) return;
        s0.breakwidth[1] -= width(s);
        break;
      default:
        return;
    }
    s = link(s);
  }
}

// The width words q + 1 to q + 6 are left unset; the caller has to fill them before the active
// list is walked again.
pointer newdelta(pointer r) {
  pointer q = getnode(deltanodesize);
  link(q) = r;
  type(q) = deltanode;
  subtype(q) = 0;
  return q;
}

// printednode marks how far the paragraph text has been shown. The first feasible break at a curp
// prints the text up to it, and further ones at the same curp add just their own '@' line.
void printfeasiblebreak(pointer r, integer b, integer pi, integer d, bool artificial) {
  State& s = *g;
  if (s.printednode != s.curp) {
    printnl(s_empty);
    if (s.curp == null) {
      shortdisplay(link(s.printednode));
    } else {
      // The link is cut for a moment so that shortdisplay stops at curp.
      pointer savelink = link(s.curp);
      link(s.curp) = null;
      printnl(s_empty);
      shortdisplay(link(s.printednode));
      link(s.curp) = savelink;
    }
    s.printednode = s.curp;
  }
  printnl('@');
  if (s.curp == null) {
    printesc(s_par);
  } else if (type(s.curp) != gluenode) {
    if (type(s.curp) == penaltynode)
      printesc(s_penalty);
    else if (type(s.curp) == discnode)
      printesc(s_discretionary);
    else if (type(s.curp) == kernnode)
      printesc(s_kern);
    else
      printesc(s_math);
  }
  print(s_via_at_at);
  // The start of the paragraph has an active node but no passive one, so it is shown as serial 0.
  if (breaknode(r) == null)
    printchar('0');
  else
    printint(serial(breaknode(r)));
  print(s_b_eq);
  if (b > infbad)
    printchar('*');
  else
    printint(b);
  print(s_p_eq);
  printint(pi);
  print(s_d_eq);
  if (artificial)
    printchar('*');
  else
    printint(d);
}

void printnewbreak(pointer q, smallnumber fitclass, smallnumber breaktype) {
  printnl(s_at_at);
  printint(serial(g->passive));
  print(s_colon_line);
  // An active node stores the number of the line that would begin after the break; the line that
  // ends there is one less.
  printint(linenumber(q) - 1);
  printchar('.');
  printint(fitclass);
  if (breaktype == hyphenated) printchar('-');
  print(s_t_eq);
  printint(totaldemerits(q));
  print(s_arrow_at_at);
  if (prevbreak(g->passive) == null)
    printchar('0');
  else
    printint(serial(prevbreak(g->passive)));
}

// ---- hyphenation ----

// Appends a character node of font hf to t.
void appendcharnodetot(pointer& t, quarterword c) {
  link(t) = getavail();
  // t is a reference, so the caller's tail moves along and repeated calls append in order.
  t = link(t);
  font(t) = quarterword(g->hf);
  character(t) = c;
}

void endhyphenate(pointer s, smallnumber j, pointer q, halfword bchar);

// Moves what reconstitute left after hold_head to the end of a
// discretionary's list whose last node is `minortail`.
void appendheld(pointer& list, pointer& minortail) {
  pointer held = link(g->holdhead);
  // reconstitute can leave nothing after holdhead; list and tail then keep their values.
  if (held <= null) return;
  if (minortail == null)
    list = held;
  else
    link(minortail) = held;
  minortail = held;
  while (link(minortail) > null) minortail = link(minortail);
}

// The second half of the word replacement: after the word's nodes are
// freed, the first node to rebuild and where the rebuilt list goes.
void hyphenate() {
  State& st = *g;
  // Find hyphen locations for the word in hc.
  for (int j = 0; j <= st.hn; ++j) st.hyf[j] = 0;
  bool found = false;
  {
    integer h = st.hc[1];
    // The language is appended as an extra last letter, as newhyphexceptions does, so a word can
    // have separate exceptions in several languages. hn is put back after the search.
    ++st.hn;
    st.hc[st.hn] = int16_t(st.curlang);
    for (int j = 2; j <= st.hn; ++j) h = (h + h + st.hc[j]) % st.sz.hyphsize;
    for (;;) {
      strnumber k = st.hyphword[h];
      if (k == 0) break;
      // Entries on a probe path are kept with longer strings first and equal lengths in falling
      // order. The search can therefore stop at the first entry that is shorter or smaller than
      // the word. The hash and the downward probing must match newhyphexceptions.
      if (length(k) < st.hn) break;
      if (length(k) == st.hn) {
        int j = 1;
        poolpointer u = st.strstart[k];
        int cmp = 0;
        do {
          if (st.strpool[u] < st.hc[j]) {
            cmp = -1;
            break;
          }
          if (st.strpool[u] > st.hc[j]) {
            cmp = 1;
            break;
          }
          ++j;
          ++u;
        } while (j <= st.hn);
        if (cmp < 0) break;
        if (cmp == 0) {
          for (pointer s = st.hyphlist[h]; s != null; s = link(s)) st.hyf[info(s)] = 1;
          found = true;
          break;
        }
      }
      if (h > 0)
        --h;
      else
        h = st.sz.hyphsize;
    }
    --st.hn;
  }
  if (!found) {
    // The root family of the packed trie has base 1, so the entry of a language is at curlang + 1.
    // If another character is found there, the language has no patterns.
    if (st.trie[st.curlang + 1].b1 != st.curlang) return;
    // 0 marks both edges of the word, as '.' does in a pattern. 256 does not fit the bytes from
    // which the trie is built, so it stops a match that reaches the end.
    st.hc[0] = 0;
    st.hc[st.hn + 1] = 0;
    st.hc[st.hn + 2] = 256;
    // A pattern that starts at j sets positions from j - 1 on, so starts beyond hn - rhyf + 1
    // could affect just the end of the word, which is cleared below anyway.
    for (int j = 0; j <= st.hn - st.rhyf + 1; ++j) {
      integer z = st.trie[st.curlang + 1].rh + st.hc[j];
      int l = j;
      while (st.hc[l] == st.trie[z].b1) {
        if (st.trie[z].b0 != 0) {
          integer v = st.trie[z].b0;
          do {
            // A trie from a format file is kept inside the op and hyf
            // arrays even where its ops do not fit the word.
            v += st.opstart[st.curlang];
            if (v > st.sz.trieopsize) break;
            // The distance counts back from the last matched letter. The pattern hy3ph has
            // distance 2 and number 3; in "hyphen" it matches from j = 1 to l = 4, so i = 2 and
            // hyf[2] becomes at least 3, which permits hy-phen. The largest number wins, so a
            // higher even value forbids what a lower odd one allows.
            int i = l - st.hyfdistance[v];
            if (i >= 0 && st.hyfnum[v] > st.hyf[i]) st.hyf[i] = st.hyfnum[v];
            v = st.hyfnext[v];
          } while (v != 0);
        }
        ++l;
        z = st.trie[z].rh + st.hc[l];
      }
    }
  }
  // With hn = 6, lhyf = 2 and rhyf = 3 the two loops clear positions 0, 1, 4, 5 and 6, which
  // leaves 2 and 3 for the scan.
  for (int j = 0; j <= st.lhyf - 1; ++j) st.hyf[j] = 0;
  for (int j = 0; j <= st.rhyf - 1; ++j) st.hyf[st.hn - j] = 0;
  bool any = false;
  for (int j = st.lhyf; j <= st.hn - st.rhyf; ++j)
    if (st.hyf[j] & 1) any = true;
  // Nothing has been unlinked up to here, so a word without hyphens keeps its nodes.
  if (!any) return;

  // Replace the nodes ha..hb by the hyphenated word.
  pointer q = link(st.hb);
  // The two cuts isolate the old nodes of the word, so flushnodelist(r) frees just these; q keeps
  // the rest of the paragraph.
  link(st.hb) = null;
  pointer r = link(st.ha);
  link(st.ha) = null;
  halfword bchar = st.hyfbchar;
  pointer s;
  smallnumber j;
  bool leftboundary = false;
  if (ischarnode(st.ha)) {
    // A node of another font cannot join with the word, which then starts at a left boundary. In
    // the same font ha may form a ligature or kern with the first letter, so it is rebuilt as
    // position 0 and initlist carries its characters to reconstitute.
    if (font(st.ha) != st.hf) {
      leftboundary = true;
    } else {
      st.initlist = st.ha;
      st.initlig = false;
      st.hu[0] = int16_t(character(st.ha));
    }
  } else if (type(st.ha) == ligaturenode) {
    if (font(st.ha + 1) != st.hf) {
      leftboundary = true;
    } else {
      st.initlist = ligptr(st.ha);
      st.initlig = true;
      st.initlft = subtype(st.ha) > 1;
      st.hu[0] = int16_t(character(st.ha + 1));
      // The ligature came from the left boundary alone and has no character to give back. Position
      // 0 becomes the boundary itself, so that reconstitute can form the ligature anew.
      if (st.initlist == null && st.initlft) {
        st.hu[0] = 256;
        st.initlig = false;
      }
      // Just the ligature node is freed. Its characters live on in initlist until reconstitute has
      // copied them and endhyphenate frees them.
      freenode(st.ha, smallnodesize);
    }
  } else {
    // A subtype above 1 marks a ligature that took in the left boundary, so the rebuild has to
    // start with that boundary. Otherwise it starts at letter 1, directly after ha.
    if (!ischarnode(r) && type(r) == ligaturenode && subtype(r) > 1) {
      leftboundary = true;
    } else {
      s = st.ha;
      st.initlist = null;
      flushnodelist(r);
      endhyphenate(s, 1, q, bchar);
      return;
    }
  }
  if (leftboundary) {
    // ha stays in the list here and the new nodes follow it. In the other branch ha is replaced,
    // so s has to be the node before it.
    s = st.ha;
    j = 0;
    st.hu[0] = 256;
    st.initlig = false;
    st.initlist = null;
  } else {
    s = st.curp;  // cur_p is not ha because it is a glue node
    while (link(s) != st.ha) s = link(s);
    j = 0;
  }
  flushnodelist(r);
  endhyphenate(s, j, q, bchar);
}

// Rebuilds positions j to hn after node s and then links q. hyphenpassed tells the outcome of a
// reconstitute call: 0 means that its ligatures and kerns do not involve a permitted hyphen, and
// another value is the position where they do.
void endhyphenate(pointer s, smallnumber j, pointer q, halfword bchar) {
  State& st = *g;
  do {
    smallnumber l = j;
    j = smallnumber(reconstitute(j, st.hn, bchar, st.hyfchar) + 1);
    if (st.hyphenpassed == 0) {
      link(s) = link(st.holdhead);
      while (link(s) > null) s = link(s);
      if (st.hyf[j - 1] & 1) {
        l = j;
        st.hyphenpassed = int16_t(j - 1);
        // The hyphen falls between two finished pieces. The nodes already linked stay in front of
        // the discretionary, which gets nothing to replace, so the held list is emptied.
        link(st.holdhead) = null;
      }
    }
    if (st.hyphenpassed > 0) {
      // A discretionary as an alternative to the unhyphenated word; both
      // branches are developed until they agree again.
      do {
        pointer r = getnode(smallnodesize);
        // The unhyphenated form follows r in the main list, and rcount counts its nodes so that a
        // break at r can drop them.
        link(r) = link(st.holdhead);
        type(r) = discnode;
        pointer majortail = r;
        integer rcount = 0;
        while (link(majortail) > null) {
          majortail = link(majortail);
          ++rcount;
        }
        smallnumber i = st.hyphenpassed;
        // The position is used up. If j does not move below, the loop condition reads this same
        // entry again and must find it even, or the loop would not end.
        st.hyf[i] = 0;
        // The characters hu[l..i] and a hyphen into the pre-break list.
        pointer minortail = null;
        prebreak(r) = null;
        pointer hyfnode = newcharacter(st.hf, st.hyfchar);
        int16_t c = 0;
        // The hyphen takes the place of the next letter in hu for a while, so that reconstitute
        // can join it to the text by ligatures and kerns. The node was needed just to learn
        // whether the font has the character.
        if (hyfnode != null) {
          ++i;
          c = st.hu[i];
          st.hu[i] = int16_t(st.hyfchar);
          freeavail(hyfnode);
        }
        while (l <= i) {
          l = smallnumber(reconstitute(l, i, st.fontbchar[st.hf], nonchar) + 1);
          appendheld(prebreak(r), minortail);
        }
        if (hyfnode != null) {
          // The letter goes back into hu, and l becomes the first position after the hyphen.
          st.hu[i] = c;
          l = i;
          --i;
        }
        // The characters hu[i+1..] into the post-break list.
        minortail = null;
        postbreak(r) = null;
        smallnumber cloc = 0;
        // The font has rules for the left boundary, so the post-break text is built from one place
        // earlier with 256 posing as the boundary. The covered letter is put back after the first
        // call, because later calls may read it as an ordinary letter.
        if (st.bcharlabel[st.hf] != st.nonaddress) {
          --l;
          c = st.hu[l];
          cloc = l;
          st.hu[l] = 256;
        }
        // The post-break list and the unbroken list can end at different positions. The one that
        // lags is extended, the first while l < j and the second while l > j, until both stop at
        // the same letter and can share what follows.
        while (l < j) {
          do {
            l = smallnumber(reconstitute(l, st.hn, bchar, nonchar) + 1);
            if (cloc > 0) {
              st.hu[cloc] = c;
              cloc = 0;
            }
            appendheld(postbreak(r), minortail);
          } while (l < j);
          while (l > j) {
            j = smallnumber(reconstitute(j, st.hn, bchar, nonchar) + 1);
            link(majortail) = link(st.holdhead);
            while (link(majortail) > null) {
              majortail = link(majortail);
              ++rcount;
            }
          }
        }
        // A discretionary that replaces too much is forgotten.
        if (rcount > 127) {
          // link(r) is cut before r is freed, so the unhyphenated nodes stay in the list and just
          // the discretionary with its two texts goes.
          link(s) = link(r);
          link(r) = null;
          flushnodelist(r);
        } else {
          link(s) = r;
          replacecount(r) = quarterword(rcount);
        }
        s = majortail;
        // Another hyphen may be permitted just where the branches met. The loop then makes the
        // next discretionary from there, with nothing to replace.
        st.hyphenpassed = int16_t(j - 1);
        link(st.holdhead) = null;
      } while (st.hyf[j - 1] & 1);
    }
  } while (j <= st.hn);
  link(s) = q;
  flushlist(st.initlist);
}

// Tries to hyphenate the word that follows glue node curp.
void hyphenatefollowingword() {
  State& st = *g;
  pointer prevs = st.curp;
  pointer s = link(prevs);
  if (s == null) return;
  // Skip to node ha.
  halfword c;
  // Implicit kerns, whatsits, ligatures without characters and characters with lccode 0 are
  // stepped over; another node that is not text ends the attempt. prevs trails by one node because
  // ha must be the node before the first letter.
  for (;;) {
    bool skip = false;
    if (ischarnode(s)) {
      c = character(s);
      st.hf = font(s);
    } else if (type(s) == ligaturenode) {
      if (ligptr(s) == null) {
        skip = true;
      } else {
        pointer q = ligptr(s);
        c = character(q);
        st.hf = font(q);
      }
    } else if (type(s) == kernnode && subtype(s) == normal) {
      skip = true;
    } else if (type(s) == whatsitnode) {
      if (subtype(s) == languagenode) {
        // The language in force at the word counts, not the one at the glue, so changes on the way
        // are applied here already.
        st.curlang = whatlang(s);
        st.lhyf = whatlhm(s);
        st.rhyf = whatrhm(s);
      }
      skip = true;
    } else {
      return;
    }
    if (!skip && lccode(c) != 0) {
      if (lccode(c) == c || intpar(uchyphcode) > 0) break;
      return;
    }
    prevs = s;
    s = link(prevs);
    if (s == null) return;
  }
  st.hyfchar = st.hyphenchar[st.hf];
  // A \hyphenchar outside 0 to 255 turns hyphenation off for the font.
  if (st.hyfchar < 0 || st.hyfchar > 255) return;
  st.ha = prevs;
  // hn stops at 63, so larger minimums could not be met.
  if (st.lhyf + st.rhyf > 63) return;
  // Skip to node hb, putting letters into hu and hc.
  st.hn = 0;
  for (;;) {
    if (s == null) break;
    if (ischarnode(s)) {
      if (font(s) != st.hf) break;
      // hyfbchar is set before the tests so that after an early exit it holds the character that
      // ended the word, which may still form a kern or ligature with the last letter. Once the
      // character is accepted it goes back to nonchar.
      st.hyfbchar = character(s);
      c = st.hyfbchar;
      if (lccode(c) == 0) break;
      if (st.hn == 63) break;
      st.hb = s;
      ++st.hn;
      st.hu[st.hn] = int16_t(c);
      st.hc[st.hn] = int16_t(lccode(c));
      st.hyfbchar = nonchar;
    } else if (type(s) == ligaturenode) {
      if (font(s + 1) != st.hf) break;
      // The letters of a ligature are counted in j first. If one of them has lccode 0 or would be
      // the 64th, hn and hb stay as they were and the whole ligature is left out of the word.
      int j = st.hn;
      pointer q = ligptr(s);
      if (q > null) st.hyfbchar = character(q);
      bool letters = true;
      while (q > null) {
        c = character(q);
        if (lccode(c) == 0 || j == 63) {
          letters = false;
          break;
        }
        ++j;
        st.hu[j] = int16_t(c);
        st.hc[j] = int16_t(lccode(c));
        q = link(q);
      }
      if (!letters) break;
      st.hb = s;
      st.hn = int16_t(j);
      // An odd subtype means that the ligature took in the right boundary, so the rebuild has to
      // see the boundary character there again.
      st.hyfbchar = (subtype(s) & 1) ? st.fontbchar[st.hf] : nonchar;
    } else if (type(s) == kernnode && subtype(s) == normal) {
      st.hb = s;
      st.hyfbchar = st.fontbchar[st.hf];
    } else {
      break;
    }
    s = link(s);
  }
  // The nodes after hb must permit hyphenation.
  if (st.hn < st.lhyf + st.rhyf) return;
  // Characters, ligatures and font kerns are passed over, and the end of the list or a node such
  // as glue or a penalty lets the word be hyphenated. A box, rule, math node or discretionary that
  // comes first forbids it.
  for (;; s = link(s)) {
    if (s == null) break;
    if (ischarnode(s)) continue;
    bool done = false;
    switch (type(s)) {
      case ligaturenode:
        break;
      case kernnode:
        if (subtype(s) != normal) done = true;
        break;
      case whatsitnode:
      case gluenode:
      case penaltynode:
      case insnode:
      case adjustnode:
      case marknode:
        done = true;
        break;
      default:
        return;
    }
    if (done) break;
  }
  hyphenate();
}

// ---- the passes over the paragraph ----

// Adds the characters from curp on to the active width.
void trybreaks() {
  State& st = *g;
  // False inside a formula, where glue and kerns give no break; the math nodes switch it.
  bool autobreaking = true;
  pointer prevp = st.curp;  // glue at the start is not a legal breakpoint
  auto kernbreak = [&] {
    // A math node or explicit kern is a breakpoint just when glue follows directly. Its width is
    // added after the trial because postlinebreak gives the node width 0 when the line ends there.
    if (!ischarnode(link(st.curp)) && autobreaking && type(link(st.curp)) == gluenode)
      trybreak(0, unhyphenated);
    st.activewidth[1] += width(st.curp);
  };
  // The walk also stops once trybreak has emptied the active list. curp is then not null, which
  // tells linebreak that this pass has failed.
  while (st.curp != null && link(st.active) != lastactive()) {
    if (ischarnode(st.curp)) {
      prevp = st.curp;
      do {
        st.activewidth[1] += charnodewidth(st.curp);
        st.curp = link(st.curp);
      } while (st.curp != null && ischarnode(st.curp));
      if (st.curp == null) break;
    }
    switch (type(st.curp)) {
      case hlistnode:
      case vlistnode:
      case rulenode:
        st.activewidth[1] += width(st.curp);
        break;
      case whatsitnode:
        if (subtype(st.curp) == languagenode) {
          st.curlang = whatlang(st.curp);
          st.lhyf = whatlhm(st.curp);
          st.rhyf = whatrhm(st.curp);
        }
        break;
      case gluenode: {
        if (autobreaking) {
          // Glue is a legal break after a character, a node type below mathnode or a kern that is
          // not explicit. The second of two adjacent glue nodes is therefore not one.
          if (ischarnode(prevp) || type(prevp) < mathnode ||
              (type(prevp) == kernnode && subtype(prevp) != explicitkern))
            trybreak(0, unhyphenated);
        }
        checkshrinkage(glueptr(st.curp));
        addglue(st.activewidth, glueptr(st.curp), 1);
        // The word is hyphenated before the walk reaches it, so the new discretionaries are met as
        // breakpoints later in this same pass.
        if (st.secondpass && autobreaking) hyphenatefollowingword();
        break;
      }
      case kernnode:
        if (subtype(st.curp) == explicitkern)
          kernbreak();
        else
          st.activewidth[1] += width(st.curp);
        break;
      case ligaturenode: {
        integer f = font(st.curp + 1);
        st.activewidth[1] += charwidth(f, charinfo(f, character(st.curp + 1)));
        break;
      }
      case discnode: {
        pointer s = prebreak(st.curp);
        st.discwidth = 0;
        if (s == null) {
          // An empty pre-break text costs \exhyphenpenalty; a text costs \hyphenpenalty.
          trybreak(intpar(exhyphenpenaltycode), hyphenated);
        } else {
          for (; s != null; s = link(s)) st.discwidth += discnodewidth(s, s_disc3);
          // The pre-break text is part of the line just while this break is tried.
          st.activewidth[1] += st.discwidth;
          trybreak(intpar(hyphenpenaltycode), hyphenated);
          st.activewidth[1] -= st.discwidth;
        }
        integer r = replacecount(st.curp);
        s = link(st.curp);
        // The replaced nodes are measured and skipped at once, so no break is tried inside them.
        for (; r > 0; --r, s = link(s)) st.activewidth[1] += discnodewidth(s, s_disc4);
        prevp = st.curp;
        st.curp = s;
        continue;
      }
      case mathnode:
        autobreaking = subtype(st.curp) == after;
        kernbreak();
        break;
      case penaltynode:
        trybreak(penalty(st.curp), unhyphenated);
        break;
      case marknode:
      case insnode:
      case adjustnode:
        break;
      default:
        confusion(s_paragraph);
    }
    prevp = st.curp;
    st.curp = link(st.curp);
  }
}

// The final break; true when the search is over.
bool finalbreak() {
  State& st = *g;
  // curp is null here, which trybreak reads as the end of the paragraph: a hyphen in the line
  // before costs \finalhyphendemerits.
  trybreak(ejectpenalty, hyphenated);
  if (link(st.active) == lastactive()) return false;
  pointer r = link(st.active);
  st.fewestdemerits = awfulbad;
  do {
    if (type(r) != deltanode && totaldemerits(r) < st.fewestdemerits) {
      st.fewestdemerits = totaldemerits(r);
      st.bestbet = r;
    }
    r = link(r);
  } while (r != lastactive());
  st.bestline = linenumber(st.bestbet);
  integer looseness = intpar(loosenesscode);
  if (looseness == 0) return true;
  r = link(st.active);
  st.actuallooseness = 0;
  do {
    if (type(r) != deltanode) {
      st.linediff = linenumber(r) - st.bestline;
      // Example: with looseness 2 and a best line number of 5, a node with 6 gives difference 1
      // and is taken because 2 >= 1, then one with 7 is taken because 2 >= 2, while one with 8 is
      // refused. Between equal differences fewer demerits win.
      if ((st.linediff < st.actuallooseness && looseness <= st.linediff) ||
          (st.linediff > st.actuallooseness && looseness >= st.linediff)) {
        st.bestbet = r;
        st.actuallooseness = st.linediff;
        st.fewestdemerits = totaldemerits(r);
      } else if (st.linediff == st.actuallooseness && totaldemerits(r) < st.fewestdemerits) {
        st.bestbet = r;
        st.fewestdemerits = totaldemerits(r);
      }
    }
    r = link(r);
  } while (r != lastactive());
  st.bestline = linenumber(st.bestbet);
  // If the wanted looseness is missed, another pass is tried; the final pass accepts the nearest
  // one found.
  return st.actuallooseness == looseness || st.finalpass;
}

void freebreaknodes() {
  State& st = *g;
  pointer q = link(st.active);
  while (q != lastactive()) {
    // curp serves as a scratch pointer, so its old value is lost.
    st.curp = link(q);
    freenode(q, type(q) == deltanode ? deltanodesize : activenodesize);
    q = st.curp;
  }
  q = st.passive;
  while (q != null) {
    st.curp = link(q);
    freenode(q, passivenodesize);
    q = st.curp;
  }
}

// ---- after the breaks are chosen ----

void postlinebreak(integer finalwidowpenalty) {
  State& st = *g;
  // Reverse the chain of breaks.
  pointer q = breaknode(st.bestbet), r;
  // The passive nodes lead from the last break back to the first. The loop turns the links round,
  // so curp ends at the first break and the lines can be built in order.
  st.curp = null;
  do {
    r = q;
    q = prevbreak(q);
    nextbreak(r) = st.curp;
    st.curp = r;
  } while (q != null);
  halfword curline = prevgraf() + 1;
  do {
    // The end of the line: \rightskip after it, the break node adjusted.
    q = curbreak(st.curp);
    bool discbreak = false, postdiscbreak = false;
    bool rightskipdone = false;
    if (q != null) {
      if (type(q) == gluenode) {
        // The glue node at the break is reused as the \rightskip of the line. The old spec gives
        // up a reference and the new one gains one.
        deleteglueref(glueptr(q));
        glueptr(q) = gluepar(rightskipcode);
        subtype(q) = rightskipcode + 1;
        addglueref(gluepar(rightskipcode));
        rightskipdone = true;
      } else if (type(q) == discnode) {
        integer t = replacecount(q);
        if (t == 0) {
          r = link(q);
        } else {
          r = q;
          while (t > 1) {
            r = link(r);
            --t;
          }
          // The loop stops before the last replaced node, so s is that last node and r what
          // follows it. Cutting after s lets flushnodelist free exactly the replaced nodes. With t
          // = 1 the loop does not run and s is link(q).
          pointer s = link(r);
          r = link(s);
          link(s) = null;
          flushnodelist(link(q));
          replacecount(q) = 0;
        }
        if (postbreak(q) != null) {
          pointer s = postbreak(q);
          while (link(s) != null) s = link(s);
          // The post-break text becomes the start of the next line. Emptying the field afterwards
          // leaves these nodes with a single owner, and postdiscbreak keeps the discarding step
          // below away from them.
          link(s) = r;
          r = postbreak(q);
          postbreak(q) = null;
          postdiscbreak = true;
        }
        if (prebreak(q) != null) {
          pointer s = prebreak(q);
          link(q) = s;
          while (link(s) != null) s = link(s);
          prebreak(q) = null;
          q = s;
        }
        link(q) = r;
        discbreak = true;
      } else if (type(q) == mathnode || type(q) == kernnode) {
        width(q) = 0;
      }
    } else {
      // The last break has no node of its own, so \rightskip goes to the very end of the list.
      q = st.temphead;
      while (link(q) != null) q = link(q);
    }
    if (!rightskipdone) {
      r = newparamglue(rightskipcode);
      link(r) = link(q);
      link(q) = r;
      q = r;
    }
    // \leftskip in front; the line is detached.
    r = link(q);
    // q takes the finished line and temphead keeps the rest of the paragraph for the next turn.
    link(q) = null;
    q = link(st.temphead);
    link(st.temphead) = r;
    if (gluepar(leftskipcode) != st.zeroglue) {
      r = newparamglue(leftskipcode);
      link(r) = q;
      q = r;
    }
    scaled curwidth, curindent;
    if (curline > st.lastspecialline) {
      curwidth = st.secondwidth;
      curindent = st.secondindent;
    } else if (parshapeptr() == null) {
      curwidth = st.firstwidth;
      curindent = st.firstindent;
    } else {
      curwidth = mem(parshapeptr() + 2 * curline).sc;
      curindent = mem(parshapeptr() + 2 * curline - 1).sc;
    }
    // While adjusttail is not null, hpack moves insertions, marks and adjustments out of the line
    // to this list. They follow the line's box in the vertical list below.
    st.adjusttail = st.adjusthead;
    st.justbox = TeXPages::hpack(q, curwidth, TeXPages::exactly);
    shiftamount(st.justbox) = curindent;
    TeXPages::appendtovlist(st.justbox);
    if (st.adjusthead != st.adjusttail) {
      link(tail()) = link(st.adjusthead);
      tail() = st.adjusttail;
    }
    st.adjusttail = null;
    if (curline + 1 != st.bestline) {
      integer pen = intpar(interlinepenaltycode);
      if (curline == prevgraf() + 1) pen += intpar(clubpenaltycode);
      if (curline + 2 == st.bestline) pen += finalwidowpenalty;
      if (discbreak) pen += intpar(brokenpenaltycode);
      if (pen != 0) {
        r = newpenalty(pen);
        link(tail()) = r;
        tail() = r;
      }
    }
    ++curline;
    st.curp = nextbreak(st.curp);
    if (st.curp != null && !postdiscbreak) {
      // Discard glue, penalties, math and explicit kerns at the start of
      // the next line.
      r = st.temphead;
      // The node of the next break is kept even if it could be discarded, because it ends the line
      // about to be built.
      for (;;) {
        q = link(r);
        if (q == curbreak(st.curp)) break;
        if (ischarnode(q)) break;
        if (type(q) < mathnode) break;
        if (type(q) == kernnode && subtype(q) != explicitkern) break;
        r = q;
      }
      if (r != st.temphead) {
        link(r) = null;
        flushnodelist(link(st.temphead));
        link(st.temphead) = q;
      }
    }
  } while (st.curp != null);
  // The lines built must agree with the number that finalbreak chose, and no node may be left
  // over.
  if (curline != st.bestline || link(st.temphead) != null) confusion(s_line_breaking);
  prevgraf() = st.bestline - 1;
}

}  // namespace

void Init() {
  if (initialised) return;
  // Set before the calls below, so a call that comes back here while they run returns at once.
  initialised = true;
  TeXGlobals::Init();
  TeXSysDep::Init();
}

namespace {

pointer finiteshrink(pointer p) {
  // linebreak sets the flag once for a paragraph, so one message appears and further specs are
  // corrected without one.
  if (g->noshrinkerroryet) {
    g->noshrinkerroryet = false;
    printerr(s_infinite_shrink_par);
    help({s_help_par_shrink1, s_help_par_shrink2, s_help_par_shrink3, s_help_par_shrink4,
          s_help_shrink_finite});
    error();
  }
  // The change is made on a copy, since other nodes may share p; the reference to p held by the
  // caller is given up.
  pointer q = newspec(p);
  shrinkorder(q) = normal;
  deleteglueref(p);
  return q;
}

}  // namespace

namespace {

// Weighs a line that ends at curp against the active nodes, which stand for possible line starts
// in order of line number. curactivewidth starts from activewidth and takes in the delta nodes on
// the way, so at node r it is the width from that start to curp. For a line number and fitness
// class the best start is remembered, and new active nodes are made when the walk leaves that line
// number.
void trybreak(integer pi, smallnumber breaktype) {
  State& st = *g;
  auto updateprintednode = [&st] {
    // Moves the trace mark over the replaced nodes of a discretionary, as trybreaks skips them
    // too.
    if (st.curp == st.printednode && st.curp != null && type(st.curp) == discnode) {
      for (integer t = replacecount(st.curp); t > 0; --t) st.printednode = link(st.printednode);
    }
  };
  // A penalty of infpenalty or more forbids the break. One that is as large on the negative side
  // is clipped to ejectpenalty, which forces it.
  if (std::abs(pi) >= infpenalty) {
    if (pi > 0) {
      updateprintednode();
      return;
    }
    pi = ejectpenalty;
  }
  bool nobreakyet = true;
  pointer prevr = st.active, prevprevr = null;
  halfword oldl = 0;
  scaled linewidth = 0;
  st.curactivewidth = st.activewidth;
  for (;;) {
    pointer r = link(prevr);
    if (type(r) == deltanode) {
      for (int k = 1; k <= 6; ++k) st.curactivewidth[k] += mem(r + k).sc;
      prevprevr = prevr;
      prevr = r;
      continue;
    }
    halfword l = linenumber(r);
    // A greater line number means that the starts of the previous class have been weighed. The end
    // marker has to carry a number above oldl, or the last class would not be closed.
    if (l > oldl) {
      // A line-number class has ended: new active nodes for its best breaks.
      if (st.minimumdemerits < awfulbad && (oldl != st.easyline || r == lastactive())) {
        if (nobreakyet) {
          nobreakyet = false;
          computebreakwidth(breaktype);
        }
        // The new nodes need breakwidth as their running total. A delta in front of them is
        // adjusted, at the head of the list activewidth takes the value, and otherwise a delta is
        // inserted. Example: with a total of 500 and a breakwidth of 20 the new delta is -480, and
        // the one placed behind the new nodes is +480, so r still sees 500.
        if (type(prevr) == deltanode) {
          for (int k = 1; k <= 6; ++k)
            mem(prevr + k).sc += -st.curactivewidth[k] + st.breakwidth[k];
        } else if (prevr == st.active) {
          st.activewidth = st.breakwidth;
        } else {
          pointer q = newdelta(r);
          for (int k = 1; k <= 6; ++k) mem(q + k).sc = st.breakwidth[k] - st.curactivewidth[k];
          link(prevr) = q;
          prevprevr = prevr;
          prevr = q;
        }
        // A class that is worse than the best by more than \adjdemerits cannot win later, because
        // that is the highest price for a change of fitness. The sum stops at awfulbad - 1, so
        // classes that found no start, still at awfulbad, get no node.
        integer adj = std::abs(intpar(adjdemeritscode));
        if (adj >= awfulbad - st.minimumdemerits)
          st.minimumdemerits = awfulbad - 1;
        else
          st.minimumdemerits += adj;
        for (smallnumber fitclass = veryloosefit; fitclass <= tightfit; ++fitclass) {
          if (st.minimaldemerits[fitclass] <= st.minimumdemerits) {
            pointer q = getnode(passivenodesize);
            // Passive nodes are linked twice: link joins them for freeing, and prevbreak leads
            // back along the breaks of one solution.
            link(q) = st.passive;
            st.passive = q;
            curbreak(q) = st.curp;
            ++st.passnumber;
            serial(q) = st.passnumber;
            prevbreak(q) = st.bestplace[fitclass];
            q = getnode(activenodesize);
            breaknode(q) = st.passive;
            linenumber(q) = st.bestplline[fitclass] + 1;
            fitness(q) = quarterword(fitclass);
            type(q) = quarterword(breaktype);
            totaldemerits(q) = st.minimaldemerits[fitclass];
            link(q) = r;
            link(prevr) = q;
            prevr = q;
            if (intpar(tracingparagraphscode) > 0) printnewbreak(q, fitclass, breaktype);
          }
          // Reset so that the next line class, or the next call, starts without a candidate.
          st.minimaldemerits[fitclass] = awfulbad;
        }
        st.minimumdemerits = awfulbad;
        if (r != lastactive()) {
          pointer q = newdelta(r);
          for (int k = 1; k <= 6; ++k) mem(q + k).sc = st.curactivewidth[k] - st.breakwidth[k];
          link(prevr) = q;
          prevprevr = prevr;
          prevr = q;
        }
      }
      if (r == lastactive()) {
        updateprintednode();
        return;
      }
      // The width of the next line.
      if (l > st.easyline) {
        // Lines after easyline have the same width, so their numbers need not be kept apart. oldl
        // jumps to a value that just the end marker exceeds, and these starts compete as one
        // class, together with those of easyline itself.
        linewidth = st.secondwidth;
        oldl = maxhalfword - 1;
      } else {
        oldl = l;
        if (l > st.lastspecialline)
          linewidth = st.secondwidth;
        else if (parshapeptr() == null)
          linewidth = st.firstwidth;
        else
          linewidth = mem(parshapeptr() + 2 * l).sc;
      }
    }
    // The badness and fitness of a line from r to curp.
    bool artificial = false;
    scaled shortfall = linewidth - st.curactivewidth[1];
    integer b;
    smallnumber fitclass;
    if (shortfall > 0) {
      // Stretch of an infinite order fills the gap at no cost, so the line counts as perfect.
      if (st.curactivewidth[3] != 0 || st.curactivewidth[4] != 0 || st.curactivewidth[5] != 0) {
        b = 0;
        fitclass = decentfit;
      } else if (shortfall > 7230584 && st.curactivewidth[2] < 1663497) {
        // A large gap with little stretch is declared infinitely bad without a call of badness.
        b = infbad;
        fitclass = veryloosefit;
      } else {
        b = badness(shortfall, st.curactivewidth[2]);
        // Up to 12 is decent, 13 to 99 loose, and 100 or more very loose. On the shrinking side
        // below, 13 or more is tight.
        fitclass = b > 12 ? (b > 99 ? veryloosefit : loosefit) : decentfit;
      }
    } else {
      // Glue cannot shrink by more than its stated shrink. infbad + 1 marks an overfull line and
      // exceeds the threshold, which linebreak caps at infbad.
      if (-shortfall > st.curactivewidth[6])
        b = infbad + 1;
      else
        b = badness(-shortfall, st.curactivewidth[6]);
      fitclass = b > 12 ? tightfit : decentfit;
    }
    bool staysactive;
    bool deactivate = false;
    if (b > infbad || pi == ejectpenalty) {
      // In the final pass the last remaining start must not be dropped without a successor, or the
      // paragraph would have no solution. The line is then accepted, however bad, and adds no
      // demerits.
      if (st.finalpass && st.minimumdemerits == awfulbad && link(r) == lastactive() &&
          prevr == st.active)
        artificial = true;
      else if (b > st.threshold)
        deactivate = true;
      staysactive = false;
    } else {
      // r stays active, so prevr moves on to it. In the other branch prevr has to stay in front of
      // r for the unlinking below.
      prevr = r;
      if (b > st.threshold) continue;
      staysactive = true;
    }
    if (!deactivate) {
      // Record a new feasible break.
      integer d = 0;
      if (!artificial) {
        // Example: line penalty 10 and badness 50 give 60 * 60 = 3600. A penalty of 100 raises
        // this to 13600, and one of -50 lowers it to 1100. A forced break adds nothing. A sum of
        // 10000 or more in size is not squared but set to 100000000, which avoids overflow.
        d = intpar(linepenaltycode) + b;
        d = std::abs(d) >= 10000 ? 100000000 : d * d;
        if (pi != 0) {
          if (pi > 0)
            d += pi * pi;
          else if (pi > ejectpenalty)
            d -= pi * pi;
        }
        if (breaktype == hyphenated && type(r) == hyphenated) {
          if (st.curp != null)
            d += intpar(doublehyphendemeritscode);
          else
            d += intpar(finalhyphendemeritscode);
        }
        // Adjacent classes such as decent and tight cost nothing extra; a loose line next to a
        // tight one does.
        if (std::abs(fitclass - fitness(r)) > 1) d += intpar(adjdemeritscode);
      }
      if (intpar(tracingparagraphscode) > 0) printfeasiblebreak(r, b, pi, d, artificial);
      d += totaldemerits(r);
      // With equal demerits the start weighed later wins.
      if (d <= st.minimaldemerits[fitclass]) {
        st.minimaldemerits[fitclass] = d;
        st.bestplace[fitclass] = breaknode(r);
        st.bestplline[fitclass] = l;
        if (d < st.minimumdemerits) st.minimumdemerits = d;
      }
      if (staysactive) continue;
    }
    // Deactivate node r.
    link(prevr) = link(r);
    freenode(r, activenodesize);
    // Removing r may leave a delta at the front, at the end, or next to another delta. The cases
    // below fold it away, so that a delta stands just between two active nodes.
    if (prevr == st.active) {
      r = link(st.active);
      if (type(r) == deltanode) {
        // A delta at the front applies to the whole list, so it goes into activewidth, and the
        // running total starts again from there.
        for (int k = 1; k <= 6; ++k) st.activewidth[k] += mem(r + k).sc;
        st.curactivewidth = st.activewidth;
        link(st.active) = link(r);
        freenode(r, deltanodesize);
      }
    } else if (type(prevr) == deltanode) {
      r = link(prevr);
      if (r == lastactive()) {
        // No active node follows this delta, so its amounts are taken back out of the total before
        // it is freed. prevprevr is kept for this step, because the list has no backward links.
        for (int k = 1; k <= 6; ++k) st.curactivewidth[k] -= mem(prevr + k).sc;
        link(prevprevr) = lastactive();
        freenode(prevr, deltanodesize);
        prevr = prevprevr;
      } else if (type(r) == deltanode) {
        // Two deltas in a row become one. The running total already holds the first, so the second
        // is added to it as well.
        for (int k = 1; k <= 6; ++k) st.curactivewidth[k] += mem(r + k).sc;
        for (int k = 1; k <= 6; ++k) mem(prevr + k).sc += mem(r + k).sc;
        link(prevr) = link(r);
        freenode(r, deltanodesize);
      }
    }
  }
}

}  // namespace

// Expects the current list to be the paragraph's horizontal list. It closes that list with popnest
// and appends the finished lines to the list around it.
void linebreak(integer finalwidowpenalty) {
  State& st = *g;
  st.packbeginline = modeline();
  // Get ready: the paragraph ends with a penalty and \parfillskip.
  link(st.temphead) = link(head());
  if (ischarnode(tail()) || type(tail()) != gluenode) {
    link(tail()) = newpenalty(infpenalty);
    tail() = link(tail());
  } else {
    // Glue at the end is turned into a penalty in place, so its spec and leaders are released
    // first. The infinite penalty prevents a break before \parfillskip.
    type(tail()) = penaltynode;
    deleteglueref(glueptr(tail()));
    flushnodelist(leaderptr(tail()));
    penalty(tail()) = infpenalty;
  }
  link(tail()) = newparamglue(parfillskipcode);
  // prevgraf of the paragraph level packs three values: the language, 65536 times the right
  // minimum and 4194304 times the left minimum. Language 0 with minimums 2 and 3 is 8585216, from
  // which these lines get back 0, 2 and 3.
  st.initcurlang = prevgraf() % 0200000;
  st.initlhyf = prevgraf() / 020000000;
  st.initrhyf = (prevgraf() / 0200000) % 0100;
  // From here on prevgraf, head and tail belong to the enclosing list, so what the paragraph level
  // holds must be read before.
  popnest();
  st.noshrinkerroryet = true;
  checkshrinkage(gluepar(leftskipcode));
  checkshrinkage(gluepar(rightskipcode));
  st.background.fill(0);
  // \leftskip and \rightskip are part of each line, so they form the width with which a line
  // starts.
  addglue(st.background, gluepar(leftskipcode), 1);
  addglue(st.background, gluepar(rightskipcode), 1);
  st.minimumdemerits = awfulbad;
  st.minimaldemerits.fill(awfulbad);
  // The line widths.
  if (parshapeptr() == null) {
    scaled hang = dimenpar(hangindentcode), hsize = dimenpar(hsizecode);
    integer after = intpar(hangaftercode);
    if (hang == 0) {
      st.lastspecialline = 0;
      st.secondwidth = hsize;
      st.secondindent = 0;
    } else {
      st.lastspecialline = std::abs(after);
      scaled indent = hang >= 0 ? hang : 0;
      if (after < 0) {
        st.firstwidth = hsize - std::abs(hang);
        st.firstindent = indent;
        st.secondwidth = hsize;
        st.secondindent = 0;
      } else {
        st.firstwidth = hsize;
        st.firstindent = 0;
        st.secondwidth = hsize - std::abs(hang);
        st.secondindent = indent;
      }
    }
  } else {
    // The last line of the shape is repeated for later lines, so it supplies the second width, and
    // just the lines before it are special.
    st.lastspecialline = info(parshapeptr()) - 1;
    st.secondwidth = mem(parshapeptr() + 2 * (st.lastspecialline + 1)).sc;
    st.secondindent = mem(parshapeptr() + 2 * st.lastspecialline + 1).sc;
  }
  // With \looseness set, solutions with different numbers of lines must stay apart. The largest
  // value keeps trybreak from merging them.
  st.easyline = intpar(loosenesscode) == 0 ? st.lastspecialline : maxhalfword;

  // Find the optimal breakpoints.
  bool tracing = intpar(tracingparagraphscode) > 0;
  st.threshold = intpar(pretolerancecode);
  // A negative \pretolerance skips the pass without hyphenation.
  if (st.threshold >= 0) {
    if (tracing) {
      begindiagnostic();
      printnl(s_firstpass);
    }
    st.secondpass = false;
    st.finalpass = false;
  } else {
    st.threshold = intpar(tolerancecode);
    st.secondpass = true;
    st.finalpass = dimenpar(emergencystretchcode) <= 0;
    if (tracing) begindiagnostic();
  }
  for (;;) {
    if (st.threshold > infbad) st.threshold = infbad;
    if (st.secondpass) {
      // Patterns are packed at the first pass that hyphenates, because more of them may be read
      // until then.
      if (st.INITEX && st.trienotready) inittrie();
      // Language nodes change these values during a pass, so the next one has to start from those
      // of the paragraph's beginning.
      st.curlang = st.initcurlang;
      st.lhyf = st.initlhyf;
      st.rhyf = st.initrhyf;
    }
    // The sole active node at first is the start of the paragraph: no break before it, no
    // demerits, and a decent fitness so that neither a loose nor a tight first line is charged.
    pointer q = getnode(activenodesize);
    type(q) = unhyphenated;
    fitness(q) = decentfit;
    link(q) = lastactive();
    breaknode(q) = null;
    linenumber(q) = prevgraf() + 1;
    totaldemerits(q) = 0;
    link(st.active) = q;
    st.activewidth = st.background;
    st.passive = null;
    st.printednode = st.temphead;
    st.passnumber = 0;
    st.fontinshortdisplay = nullfont;
    st.curp = link(st.temphead);
    trybreaks();
    if (st.curp == null && finalbreak()) break;
    freebreaknodes();
    if (!st.secondpass) {
      if (tracing) printnl(s_secondpass);
      st.threshold = intpar(tolerancecode);
      st.secondpass = true;
      st.finalpass = dimenpar(emergencystretchcode) <= 0;
    } else {
      if (tracing) printnl(s_emergencypass);
      // \emergencystretch goes into the background, so lines look more stretchable when breaks are
      // weighed. The boxes that hpack makes do not contain it.
      st.background[2] += dimenpar(emergencystretchcode);
      st.finalpass = true;
    }
  }
  if (tracing) {
    enddiagnostic(true);
    normalizeselector();
  }
  postlinebreak(finalwidowpenalty);
  // postlinebreak reads the passive nodes, so they can be freed just after it.
  freebreaknodes();
  st.packbeginline = 0;
}

namespace {

// Builds one piece: it goes on while a ligature rule changes the text at the cursor or an inserted
// character is pending, then stops, so endhyphenate calls it until the word is done. curl and curr
// are the characters on both sides of the cursor. hchar is the hyphen to test at odd hyf
// positions, or nonchar for no test.
smallnumber reconstitute(smallnumber j, smallnumber n, halfword bchar, halfword hchar) {
  State& st = *g;
  st.hyphenpassed = 0;
  pointer t = st.holdhead;
  scaled w = 0;
  link(st.holdhead) = null;
  halfword currh;
  auto setcurr = [&] {
    // Past the last letter the right neighbour is bchar, the character or boundary that follows
    // the word.
    st.curr = j < n ? st.hu[j + 1] : bchar;
    currh = (st.hyf[j] & 1) ? hchar : nonchar;
  };
  // Packs the nodes after curq into one ligature node. Its subtype adds 2 for a left boundary and
  // 1 for a right one, which is what hyphenate tests when it meets the node again.
  auto wraplig = [&](bool rt) {
    if (!st.ligaturepresent) return;
    pointer p = newligature(quarterword(st.hf), quarterword(st.curl), link(st.curq));
    if (st.lfthit) {
      subtype(p) = 2;
      st.lfthit = false;
    }
    if (rt && st.ligstack == null) {
      ++subtype(p);
      st.rthit = false;
    }
    link(st.curq) = p;
    t = p;
    st.ligaturepresent = false;
  };
  auto popligstack = [&] {
    // An item with a list stands for letter hu[j + 1], so that letter is handed over and j
    // advances. An item without one was inserted by a rule and uses up no letter.
    if (ligptr(st.ligstack) > null) {
      link(t) = ligptr(st.ligstack);
      t = link(t);
      ++j;
    }
    pointer p = st.ligstack;
    st.ligstack = link(p);
    freenode(p, smallnodesize);
    if (st.ligstack == null)
      setcurr();
    else
      st.curr = character(st.ligstack);
  };
  // The cursor follows position j.
  st.curl = st.hu[j];
  st.curq = t;
  if (j == 0) {
    // Position 0 is the text that hyphenate took from ha, possibly a ligature with several
    // characters, so it is copied from initlist rather than from hu.
    st.ligaturepresent = st.initlig;
    pointer p = st.initlist;
    if (st.ligaturepresent) st.lfthit = st.initlft;
    while (p > null) {
      appendcharnodetot(t, character(p));
      p = link(p);
    }
  } else if (st.curl < nonchar) {
    appendcharnodetot(t, quarterword(st.curl));
  }
  st.ligstack = null;
  setcurr();
  for (;;) {
    // A ligature or kern at the cursor; `advanced` when the cursor moved.
    bool again = false;
    fourquarters q{};
    integer k = 0;
    bool program = true;
    // The left boundary has no character data; its program starts at bcharlabel, if the font has
    // one.
    if (st.curl == nonchar) {
      k = st.bcharlabel[st.hf];
      if (k == st.nonaddress)
        program = false;
      else
        q = st.fontinfo[k].qqqq;
    } else {
      q = charinfo(st.hf, st.curl);
      if (chartag(q) != ligtag) {
        program = false;
      } else {
        k = ligkernstart(st.hf, q);
        q = st.fontinfo[k].qqqq;
        // A skip byte above stopflag in the first step means that the real program starts
        // elsewhere, at an address held in that step.
        if (skipbyte(q) > stopflag) {
          k = ligkernrestart(st.hf, q);
          q = st.fontinfo[k].qqqq;
        }
      }
    }
    if (program) {
      halfword testchar = currh < nonchar ? currh : st.curr;
      for (;;) {
        if (nextchar(q) == testchar && skipbyte(q) <= stopflag) {
          // A hyphen here would join with the character before it. The position is noted, hyphen
          // tests end for this call, and the step is repeated with the real right neighbour.
          if (currh < nonchar) {
            st.hyphenpassed = j;
            hchar = nonchar;
            currh = nonchar;
            again = true;
            break;
          }
          // The rule reaches across a permitted hyphen, so endhyphenate needs a discretionary with
          // different text for the two cases.
          if (hchar < nonchar && (st.hyf[j] & 1)) {
            st.hyphenpassed = j;
            hchar = nonchar;
          }
          if (opbyte(q) < kernflag) {
            // A ligature replacement; the poll makes an endless ligature
            // loop of a font interruptible.
            if (st.curl == nonchar) st.lfthit = true;
            if (j == n && st.ligstack == null) st.rthit = true;
            checkinterrupt();
            bool done = false;
            // Codes 1 and 5 replace the left character, 2 and 6 the right one, 3 inserts a
            // character between them, and 7 and 11 insert one and move onto it. The default
            // replaces both by one character.
            switch (opbyte(q)) {
              case 1:
              case 5:
                st.curl = rembyte(q);
                st.ligaturepresent = true;
                break;
              case 2:
              case 6:
                st.curr = rembyte(q);
                if (st.ligstack > null) {
                  character(st.ligstack) = quarterword(st.curr);
                } else {
                  st.ligstack = newligitem(quarterword(st.curr));
                  // Past the last letter the replaced character was the boundary, which is thereby
                  // used up. Otherwise the replaced letter is kept in the item so that popligstack
                  // can count it.
                  if (j == n) {
                    bchar = nonchar;
                  } else {
                    pointer p = getavail();
                    ligptr(st.ligstack) = p;
                    character(p) = quarterword(st.hu[j + 1]);
                    font(p) = quarterword(st.hf);
                  }
                }
                break;
              case 3: {
                st.curr = rembyte(q);
                pointer p = st.ligstack;
                st.ligstack = newligitem(quarterword(st.curr));
                link(st.ligstack) = p;
                break;
              }
              case 7:
              case 11:
                wraplig(false);
                st.curq = t;
                st.curl = rembyte(q);
                st.ligaturepresent = true;
                break;
              default:
                st.curl = rembyte(q);
                st.ligaturepresent = true;
                if (st.ligstack > null) {
                  popligstack();
                } else if (j == n) {
                  done = true;
                } else {
                  appendcharnodetot(t, quarterword(st.curr));
                  ++j;
                  setcurr();
                }
            }
            // Codes 5, 6 and 11 leave the cursor without another look at the changed pair; the
            // others test the new pair again.
            if (!done && !(opbyte(q) > 4 && opbyte(q) != 7)) again = true;
            break;
          }
          w = charkern(st.hf, q);
          break;
        }
        // The program has ended. If it was searched for the hyphen, it is searched once more for
        // the real neighbour.
        if (skipbyte(q) >= stopflag) {
          if (currh != nonchar) {
            currh = nonchar;
            again = true;
          }
          break;
        }
        k += skipbyte(q) + 1;
        q = st.fontinfo[k].qqqq;
      }
    }
    if (again) continue;
    // Append the ligature and/or kern to the translation.
    wraplig(st.rthit);
    if (w != 0) {
      link(t) = newkern(w);
      t = link(t);
      w = 0;
    }
    // A character that a rule put in is still waiting on the right. It becomes the left character
    // and the search goes on from there.
    if (st.ligstack > null) {
      st.curq = t;
      st.curl = character(st.ligstack);
      st.ligaturepresent = true;
      popligstack();
      continue;
    }
    break;
  }
  return j;
}

}  // namespace

// Reads a braced list of words. In "ta-ble" n counts the letters, which go to hc as their lccodes,
// and the hyphen adds a node with the number 2 to list p, the position that hyphenate later marks
// in hyf.
void newhyphexceptions() {
  State& st = *g;
  TeXSyntax::scanleftbrace();
  setcurlang();
  int n = 0;
  pointer p = null;
  for (;;) {
    TeXSyntax::getxtoken();
    for (bool reswitch = true; reswitch;) {
      reswitch = false;
      switch (st.curcmd) {
        case letter:
        case otherchar:
        case chargiven:
          if (st.curchr == '-') {
            if (n < 63) {
              pointer q = getavail();
              link(q) = p;
              info(q) = n;
              p = q;
            }
          } else if (lccode(st.curchr) == 0) {
            printerr(s_not_a_letter);
            help({s_help_not_letter1, s_help_not_letter2});
            error();
          } else if (n < 63) {
            // Letters after the 63rd are dropped without a message, in line with the limit in
            // hyphenate.
            ++n;
            st.hc[n] = int16_t(lccode(st.curchr));
          }
          break;
        case charnum:
          TeXSyntax::scancharnum();
          st.curchr = st.curval;
          st.curcmd = chargiven;
          reswitch = true;
          break;
        case spacer:
        case rightbrace: {
          // A word of one letter or none has no place for a hyphen and is ignored.
          if (n > 1) {
            // Enter the word (with its language) and its hyphen positions.
            ++n;
            st.hc[n] = int16_t(st.curlang);
            strroom(n);
            integer h = 0;
            for (int j = 1; j <= n; ++j) {
              h = (h + h + st.hc[j]) % st.sz.hyphsize;
              appendchar(st.hc[j]);
            }
            strnumber s = makestring();
            if (st.hyphcount == st.sz.hyphsize) overflow(s_exception_dictionary, st.sz.hyphsize);
            ++st.hyphcount;
            // Keeps the order on which the search in hyphenate relies. When the slot holds a
            // smaller word, the new one takes its place and the old one is carried on to the next
            // slot. An equal word is displaced too, so the latest exception is found first.
            while (st.hyphword[h] != 0) {
              strnumber k = st.hyphword[h];
              bool exchange;
              if (length(k) != length(s)) {
                exchange = length(k) < length(s);
              } else {
                exchange = true;  // equal strings exchange too
                poolpointer u = st.strstart[k], v = st.strstart[s];
                do {
                  if (st.strpool[u] != st.strpool[v]) {
                    exchange = st.strpool[u] < st.strpool[v];
                    break;
                  }
                  ++u;
                  ++v;
                } while (u != st.strstart[k + 1]);
              }
              if (exchange) {
                pointer q = st.hyphlist[h];
                st.hyphlist[h] = p;
                p = q;
                strnumber t = st.hyphword[h];
                st.hyphword[h] = uint16_t(s);
                s = t;
              }
              if (h > 0)
                --h;
              else
                h = st.sz.hyphsize;
            }
            st.hyphword[h] = uint16_t(s);
            st.hyphlist[h] = p;
          }
          // A space ends a word, a right brace ends the word and the list.
          if (st.curcmd == rightbrace) return;
          n = 0;
          p = null;
          break;
        }
        default:
          printerr(s_improper);
          printesc(s_hyphenation);
          print(s_will_be_flushed);
          help({s_help_hyph_exc1, s_help_hyph_exc2});
          error();
      }
    }
  }
}

namespace {

// Returns the number of the op (distance d, value n, next op v) within the current language and
// shares equal ones, which lets compresstrie merge equal subtrees. The hash table is indexed from
// -size to size and probed downwards, wrapping at the lower end.
quarterword newtrieop(smallnumber d, smallnumber n, quarterword v) {
  State& st = *g;
  const integer size = st.sz.trieopsize;
  integer h = std::abs(integer(n) + 313 * d + 361 * v + 1009 * st.curlang) % (size + size) - size;
  for (;;) {
    integer l = st.trieophash[h];
    if (l == 0) {
      if (st.trieopptr == size) overflow(s_pattern_memory_ops, size);
      quarterword u = st.trieused[st.curlang];
      // Op numbers are stored in quarterwords, so each language has its own limit besides the
      // common one.
      if (u == maxquarterword) overflow(s_pattern_memory_ops_per_language, maxquarterword);
      ++st.trieopptr;
      ++u;
      st.trieused[st.curlang] = u;
      st.hyfdistance[st.trieopptr] = uint8_t(d);
      st.hyfnum[st.trieopptr] = uint8_t(n);
      st.hyfnext[st.trieopptr] = v;
      st.trieoplang[st.trieopptr] = uint8_t(st.curlang);
      st.trieophash[h] = uint16_t(st.trieopptr);
      st.trieopval[st.trieopptr] = u;
      return u;
    }
    if (st.hyfdistance[l] == d && st.hyfnum[l] == n && st.hyfnext[l] == v &&
        st.trieoplang[l] == st.curlang)
      return st.trieopval[l];
    if (h > -size)
      --h;
    else
      h = size;
  }
}

void patternerror(strnumber s) {
  printerr(s);
  if (s == s_bad_space) printesc(s_patterns);
  help({s_help_pattern});
  error();
}

// Enters the pattern hc[1..k] with the values hyf[0..k] into the linked trie.
void insertpattern(int k) {
  State& st = *g;
  // 0 stands for a word edge. A value outside that edge would have no place in the word, so it is
  // dropped.
  if (st.hc[1] == 0) st.hyf[0] = 0;
  if (st.hc[k] == 0) st.hyf[k] = 0;
  int l = k;
  quarterword v = 0;
  for (;;) {
    // The scan goes from right to left and v chains the ops. For hy3ph k is 4 and hyf[2] is 3, so
    // the call is newtrieop(2, 3, 0); a value further left would get this op as its next one.
    if (st.hyf[l] != 0) v = newtrieop(smallnumber(k - l), st.hyf[l], v);
    if (l == 0) break;
    --l;
  }
  integer q = 0;
  // l is 0 here, so the language is entered as the first character and the patterns of a language
  // share one subtree.
  st.hc[0] = int16_t(st.curlang);
  while (l <= k) {
    integer c = st.hc[l];
    ++l;
    integer p = st.triel[q];
    bool firstchild = true;
    // Siblings are kept in rising order of character. p stops at the match or at the first greater
    // one, and q at the node whose link has to change: the parent's triel when nothing was passed,
    // else the trier of the sibling before.
    while (p > 0 && c > st.triec[p]) {
      q = p;
      p = st.trier[q];
      firstchild = false;
    }
    if (p == 0 || c < st.triec[p]) {
      if (st.trieptr == st.sz.triesize) overflow(s_pattern_memory, st.sz.triesize);
      ++st.trieptr;
      st.trier[st.trieptr] = uint16_t(p);
      p = st.trieptr;
      st.triel[p] = 0;
      if (firstchild)
        st.triel[q] = uint16_t(p);
      else
        st.trier[q] = uint16_t(p);
      st.triec[p] = uint8_t(c);
      st.trieo[p] = 0;
    }
    q = p;
  }
  // A nonzero op means that a pattern ended here before; after the message the new one replaces
  // it.
  if (st.trieo[q] != 0) patternerror(s_duplicate_pattern);
  st.trieo[q] = v;
}

// ---- packing the trie ----

inline halfword& trielink(integer p) { return g->trie[p].rh; }
inline halfword& trieback(integer p) { return g->trie[p].lh; }

// Returns an earlier node with the same character, op and links, or enters p itself. Links are
// compared as numbers, so the nodes below must have been merged first.
integer trienode(integer p) {
  State& st = *g;
  integer h = std::abs(integer(st.triec[p]) + 1009 * integer(st.trieo[p]) +
                       2718 * integer(st.triel[p]) + 3142 * integer(st.trier[p])) %
              st.sz.triesize;
  for (;;) {
    integer q = st.triehash[h];
    if (q == 0) {
      st.triehash[h] = uint16_t(p);
      return p;
    }
    if (st.triec[q] == st.triec[p] && st.trieo[q] == st.trieo[p] && st.triel[q] == st.triel[p] &&
        st.trier[q] == st.trier[p])
      return q;
    if (h > 0)
      --h;
    else
      h = st.sz.triesize;
  }
}

// Works from the bottom up: the child and the sibling are replaced by their shared versions before
// p is compared.
integer compresstrie(integer p) {
  if (p == 0) return 0;
  g->triel[p] = uint16_t(compresstrie(g->triel[p]));
  g->trier[p] = uint16_t(compresstrie(g->trier[p]));
  return trienode(p);
}

// Packs the family of p into the first place where it fits.
void firstfit(integer p) {
  // A family is the set of siblings p; its character c goes to slot base + c. Free slots form a
  // doubly linked list through trielink and trieback, and a taken slot has link 0. With first
  // character 97 and free slot 100 the base is 3, so a sibling 98 needs slot 101.
  State& st = *g;
  integer c = st.triec[p];
  integer z = st.triemin[c];
  integer h;
  for (;;) {
    h = z - c;
    // The free list is extended first, so that the slots from h to h + 256 exist when they are
    // tested.
    if (st.triemax < h + 256) {
      if (st.sz.triesize <= h + 256) overflow(s_pattern_memory, st.sz.triesize);
      do {
        ++st.triemax;
        st.trietaken[st.triemax] = false;
        trielink(st.triemax) = st.triemax + 1;
        trieback(st.triemax) = st.triemax - 1;
      } while (st.triemax != h + 256);
    }
    // A base serves one family. With a shared base, a lookup could take an entry of one family for
    // a member of the other.
    bool fits = !st.trietaken[h];
    for (integer q = st.trier[p]; fits && q > 0; q = st.trier[q])
      if (trielink(h + st.triec[q]) == 0) fits = false;
    if (fits) break;
    z = trielink(z);
  }
  st.trietaken[h] = true;
  st.triehash[p] = uint16_t(h);  // trie_ref
  integer q = p;
  do {
    z = h + st.triec[q];
    integer l = trieback(z), r = trielink(z);
    trieback(r) = l;
    trielink(l) = r;
    trielink(z) = 0;
    // triemin[c] is the first free slot above c. The entries that pointed to z move on to the next
    // free slot.
    if (l < 256) {
      integer ll = z < 256 ? z : 256;
      do {
        st.triemin[l] = r;
        ++l;
      } while (l != ll);
    }
    q = st.trier[q];
  } while (q != 0);
}

void triepack(integer p) {
  do {
    integer q = g->triel[p];
    // A merged family can be reached from several parents. A base is at least 1, so a nonzero
    // value shows that the family has its place already.
    if (q > 0 && g->triehash[q] == 0) {
      firstfit(q);
      triepack(q);
    }
    p = g->trier[p];
  } while (p != 0);
}

// Runs after triepack, since an entry needs the base of its child family. It overwrites the taken
// slots with the child's base, the character and the op.
void triefix(integer p) {
  State& st = *g;
  integer z = st.triehash[p];
  do {
    integer q = st.triel[p], c = st.triec[p];
    trielink(z + c) = st.triehash[q];
    st.trie[z + c].b1 = quarterword(c);
    st.trie[z + c].b0 = st.trieo[p];
    if (q > 0) triefix(q);
    p = st.trier[p];
  } while (p != 0);
}

}  // namespace

void newpatterns() {
  State& st = *g;
  if (!st.trienotready) {
    printerr(s_too_late_for);
    printesc(s_patterns);
    help({s_help_too_late});
    error();
    // The rejected list is read as a token list and freed, so its patterns are not taken as text.
    link(st.garbage) = TeXSyntax::scantoks(false, false);
    flushlist(st.defref);
    return;
  }
  setcurlang();
  TeXSyntax::scanleftbrace();
  int k = 0;
  st.hyf[0] = 0;
  bool digitsensed = false;
  for (;;) {
    TeXSyntax::getxtoken();
    switch (st.curcmd) {
      case letter:
      case otherchar:
        // A digit is the value of the gap after letter k. A digit directly after another one is
        // treated as a character instead, which allows patterns that contain digits.
        if (digitsensed || st.curchr < '0' || st.curchr > '9') {
          if (st.curchr == '.') {
            st.curchr = 0;
          } else {
            st.curchr = lccode(st.curchr);
            if (st.curchr == 0) patternerror(s_nonletter);
          }
          if (k < 63) {
            ++k;
            st.hc[k] = int16_t(st.curchr);
            st.hyf[k] = 0;
            digitsensed = false;
          }
        } else if (k < 63) {
          st.hyf[k] = uint8_t(st.curchr - '0');
          digitsensed = true;
        }
        break;
      case spacer:
      case rightbrace:
        if (k > 0) insertpattern(k);
        if (st.curcmd == rightbrace) return;
        k = 0;
        st.hyf[0] = 0;
        digitsensed = false;
        break;
      default:
        patternerror(s_bad_space);
    }
  }
}

void inittrie() {
  State& st = *g;
  // Sort the hyphenation ops into the order of their languages.
  st.opstart[0] = 0;
  // Ops are numbered from 1 within a language; opstart shifts them into one common range. If
  // language 0 has 3 ops, op 2 of language 1 moves to 5. hyphenate adds the same offset.
  for (int j = 1; j <= 255; ++j) st.opstart[j] = st.opstart[j - 1] + st.trieused[j - 1];
  for (integer j = 1; j <= st.trieopptr; ++j)
    st.trieophash[j] = uint16_t(st.opstart[st.trieoplang[j]] + st.trieopval[j]);
  for (integer j = 1; j <= st.trieopptr; ++j) {
    // Sorts in place along the cycles of the permutation: each swap brings the op at j to its
    // final place k and marks k as done.
    while (st.trieophash[j] > j) {
      integer k = st.trieophash[j];
      std::swap(st.hyfdistance[k], st.hyfdistance[j]);
      std::swap(st.hyfnum[k], st.hyfnum[j]);
      std::swap(st.hyfnext[k], st.hyfnext[j]);
      st.trieophash[j] = st.trieophash[k];
      st.trieophash[k] = uint16_t(k);
    }
  }
  for (integer p = 0; p <= st.sz.triesize; ++p) st.triehash[p] = 0;
  st.triel[0] = uint16_t(compresstrie(st.triel[0]));
  // The array served as the hash of trienode; it now holds the bases of the families, with 0 for
  // one not yet placed.
  for (integer p = 0; p <= st.trieptr; ++p) st.triehash[p] = 0;  // trie_ref
  for (int p = 0; p <= 255; ++p) st.triemin[p] = p + 1;
  trielink(0) = 1;
  st.triemax = 0;
  integer root = st.triel[0];
  if (root != 0) {
    // The root family must be packed first. The table is still empty, so it gets base 1, on which
    // the lookup at curlang + 1 in hyphenate rests.
    firstfit(root);
    triepack(root);
  }
  // Move the data into the trie and zero the holes.
  twohalves h{};
  h.rh = 0;
  h.b0 = 0;
  h.b1 = 0;
  if (root == 0) {
    for (integer r = 0; r <= 256; ++r) st.trie[r] = h;
    st.triemax = 256;
  } else {
    triefix(root);
    // The slots still free are linked from 0 upwards. A link is read before its slot is cleared,
    // because clearing destroys it.
    integer r = 0;
    do {
      integer s = trielink(r);
      st.trie[r] = h;
      r = s;
    } while (r <= st.triemax);
  }
  // A node without children has link 0, so a further character c is looked up in slot c itself.
  // Bases start at 1, so slot c does not hold character c; slot 0 would match an edge mark 0 if it
  // were left at zero.
  st.trie[0].b1 = '?';
  st.trienotready = false;
}

}  // namespace TeXLines
