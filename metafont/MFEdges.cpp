/*
 * Builds, transforms and prints pictures held as a circular, doubly linked list of rows under a
 * header, where link climbs from the bottom row and knil descends from the top. A row has a sorted
 * list ended by sentinel() and an unsorted one ended by null or void_; sortedges folds the second
 * into the first when culledges or xyswapedges needs order. An entry packs 8 * (column + moffset)
 * + weight + zerow, so shifting, reflecting and scaling are arithmetic on info. mergeedges calls
 * edgeprep to widen g->curedges before taking over another picture's lists. Tracing runs from
 * beginedgetracing through tracenewedge to endedgetracing, sharing g->tracex, g->tracey and
 * g->traceyy.
 */
#include "metafont/MFEdges.h"

#include <algorithm>
#include <cstdlib>

#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"

namespace MFEdges {

namespace {

using MFMemory::freenode;
using MFMemory::getavail;
using MFMemory::getnode;
using MFMemory::info;
using MFMemory::link;
using MFMemory::null;
using MFMemory::sentinel;
using MFMemory::temphead;
namespace S = MFPool::S;

// Larger than the packed columns; culledges uses it both for "no column pending" and for the end
// of a list.
constexpr int32_t kBigColumn = 1000000;

// True for 1 to 8191, the range a packed column must stay in.
bool validrange(int32_t v) { return std::abs(v - zerofield) < zerofield; }

// Adds delta to the info of every entry of the row lists of h.
void ShiftEntries(halfword h, int32_t delta) {
  // The amount is subtracted, so a caller passes 8 * (old offset - new offset) to keep the true
  // columns.
  for (halfword q = link(h); q != h; q = link(q)) {
    for (halfword p = sorted(q); p != sentinel(); p = link(p)) info(p) -= delta;
    for (halfword p = unsorted(q); p > void_; p = link(p)) info(p) -= delta;
  }
}

// A copy of the list from r (ended by `end`), each entry a new node.
halfword CopyList(halfword r, halfword& last) {
  // temphead() serves as a dummy first node, so an empty list needs no special case.
  halfword rr = temphead();
  while (r != sentinel() && r > void_) {
    halfword ss = getavail();
    link(rr) = ss;
    rr = ss;
    info(rr) = info(r);
    r = link(r);
  }
  // The terminator is carried over as it stands, so a copied unsorted list still ends in null or
  // void_ like its source.
  link(rr) = r;
  last = rr;
  return link(temphead());
}

void CopyRowLists(halfword from, halfword to) {
  halfword last;
  sorted(to) = CopyList(sorted(from), last);
  unsorted(to) = CopyList(unsorted(from), last);
}

// link and knil are left unset; the caller must hook the row into its neighbours.
halfword NewRow(halfword unsortedvalue) {
  halfword q = getnode(rownodesize);
  sorted(q) = sentinel();
  unsorted(q) = unsortedvalue;
  return q;
}

// Links the ascending list from p into the sorted list of row r.
void MergeIntoSorted(halfword r, halfword p) {
  // The list from p must not be empty and must end in sentinel(). The search has no end test of
  // its own: it relies on info(sentinel()) being no smaller than any entry's info.
  halfword prev = sortedloc(r), q = sorted(r);
  for (;;) {
    int32_t k = info(p);
    while (k > info(q)) {
      prev = q;
      q = link(prev);
    }
    link(prev) = p;
    halfword s = link(p);
    link(p) = q;
    if (s == sentinel()) return;
    // The next entry is no smaller than p, so the search resumes at p instead of the row's start.
    prev = p;
    p = s;
  }
}

// Takes the weight still biased by zerow: 6 prints "++" and 1 prints "---".
void WeightCharacters(int32_t w) {
  for (; w > zerow; --w) MFPrint::printchar('+');
  for (; w < zerow; ++w) MFPrint::printchar('-');
}

void ScaleError(strnumber help1) {
  MFPrint::printerr(S::scaledtoobig);
  MFPrint::help({help1, S::scaledtoobighelp2, S::scaledtoobighelp3});
  MFPrint::putgeterror();
}

}  // namespace

// The bounds start reversed, minimum above maximum, so the first real bounds given to edgeprep
// replace them. Rows already attached are not freed here; callers must have released them.
void initedges(halfword h) {
  knil(h) = h;
  link(h) = h;
  nmin(h) = zerofield + 4095;
  nmax(h) = zerofield - 4095;
  mmin(h) = zerofield + 4095;
  mmax(h) = zerofield - 4095;
  moffset(h) = zerofield;
  lastwindow(h) = 0;
  lastwindowtime(h) = 0;
  nrover(h) = h;
  npos(h) = 0;
}

halfword copyedges(halfword h) {
  halfword hh = getnode(edgeheadersize);
  // Copies the bounds, the offset and the window words; word 0 and word 5 are set separately
  // because they hold pointers into the row list.
  for (int32_t k = 1; k <= 4; ++k) g->mem[hh + k] = g->mem[h + k];
  npos(hh) = nmax(hh) + 1;
  nrover(hh) = hh;
  halfword qq = hh;
  for (halfword p = link(h); p != h; p = link(p)) {
    halfword pp = getnode(rownodesize);
    link(qq) = pp;
    knil(pp) = qq;
    CopyRowLists(p, pp);
    qq = pp;
  }
  link(qq) = hh;
  knil(hh) = qq;
  return hh;
}

void tossedges(halfword h) {
  halfword q = link(h);
  while (q != h) {
    MFMemory::flushlist(sorted(q));
    // null and void_ are markers rather than nodes, so only a value above void_ may be flushed.
    if (unsorted(q) > void_) MFMemory::flushlist(unsorted(q));
    halfword p = q;
    q = link(q);
    freenode(p, rownodesize);
  }
  freenode(h, edgeheadersize);
}

// Insertion-sorts the unsorted list of row h under temphead(), then merges the result into the
// sorted list. The unsorted list must have at least one entry, since its first node is detached
// without a test.
void sortedges(halfword h) {
  halfword r = unsorted(h);
  unsorted(h) = null;
  halfword p = link(r);
  link(r) = sentinel();
  link(temphead()) = r;
  while (p > void_) {
    int32_t k = info(p);
    halfword q = temphead();
    do {
      r = q;
      q = link(r);
    } while (k > info(q));
    link(r) = p;
    r = link(p);
    link(p) = q;
    p = r;
  }
  MergeIntoSorted(h, link(temphead()));
}

// Brings moffset back to zerofield while each entry keeps its true column. With moffset 4100,
// delta is 32 and every packed column drops by 4.
void fixoffset() {
  int32_t delta = 8 * (moffset(g->curedges) - zerofield);
  moffset(g->curedges) = zerofield;
  ShiftEntries(g->curedges, delta);
}

// Makes room in g->curedges for columns ml to mr and for pixel rows nl to nr - 1, all given
// without the zerofield bias.
void edgeprep(int32_t ml, int32_t mr, int32_t nl, int32_t nr) {
  halfword e = g->curedges;
  ml += zerofield;
  mr += zerofield;
  nl += zerofield;
  nr = nr - 1 + zerofield;
  if (ml < mmin(e)) mmin(e) = ml;
  if (mr > mmax(e)) mmax(e) = mr;
  if (!validrange(mmin(e) + moffset(e) - zerofield) ||
      !validrange(mmax(e) + moffset(e) - zerofield))
    fixoffset();
  // With no rows yet, the range is made empty just above nr, so the bottom loop below creates all
  // the rows and the top one none.
  if (link(e) == e) {
    nmin(e) = nr + 1;
    nmax(e) = nr;
  }
  if (nl < nmin(e)) {
    int32_t delta = nmin(e) - nl;
    nmin(e) = nl;
    halfword p = link(e);
    do {
      halfword q = NewRow(void_);
      knil(p) = q;
      link(q) = p;
      p = q;
    } while (--delta > 0);
    knil(p) = e;
    link(e) = p;
    // When the rover rests on the header, npos must lie just outside the rows, so it moves with
    // the new bottom edge.
    if (nrover(e) == e) npos(e) = nl - 1;
  }
  if (nr > nmax(e)) {
    int32_t delta = nr - nmax(e);
    nmax(e) = nr;
    halfword p = knil(e);
    do {
      halfword q = NewRow(void_);
      link(p) = q;
      knil(q) = p;
      p = q;
    } while (--delta > 0);
    link(p) = e;
    knil(e) = p;
    if (nrover(e) == e) npos(e) = nr + 1;
  }
}

// Moves the entries of h into g->curedges without copying them. Afterwards h keeps its header and
// empty rows, which still have to be freed.
void mergeedges(halfword h) {
  halfword e = g->curedges;
  if (link(h) == h) return;
  if (mmin(h) < mmin(e) || mmax(h) > mmax(e) || nmin(h) < nmin(e) || nmax(h) > nmax(e))
    edgeprep(mmin(h) - zerofield, mmax(h) - zerofield, nmin(h) - zerofield,
             nmax(h) - zerofield + 1);
  // Must follow edgeprep, which may change the offset of e through fixoffset.
  if (moffset(h) != moffset(e)) ShiftEntries(h, 8 * (moffset(h) - moffset(e)));
  int32_t n = nmin(e);
  halfword p = link(e), pp = link(h);
  while (n < nmin(h)) {
    ++n;
    p = link(p);
  }
  do {
    halfword qq = unsorted(pp);
    if (qq > void_) {
      if (unsorted(p) <= void_) {
        unsorted(p) = qq;
      } else {
        while (link(qq) > void_) qq = link(qq);
        link(qq) = unsorted(p);
        unsorted(p) = unsorted(pp);
      }
    }
    unsorted(pp) = null;
    qq = sorted(pp);
    if (qq != sentinel()) {
      // void_ stands for an unchanged row, so it gives way to null once sorted entries arrive.
      if (unsorted(p) == void_) unsorted(p) = null;
      sorted(pp) = sentinel();
      if (sorted(p) == sentinel()) sorted(p) = qq;
      else MergeIntoSorted(p, qq);
    }
    pp = link(pp);
    p = link(p);
  } while (pp != h);
}

// Replaces each pixel weight by win if it lies in wlo to whi, otherwise by wout, and trims rows
// left empty at the bottom and top. With limits 2 to 2, win 1 and wout 0, the entries +1 at 2, +1
// at 5, -1 at 7 and -1 at 9 become +1 at 5 and -1 at 7.
void culledges(int32_t wlo, int32_t whi, int32_t wout, int32_t win) {
  halfword e = g->curedges;
  int32_t mind = MFGlobals::maxhalfword, maxd = 0, minn = MFGlobals::maxhalfword, maxn = 0;
  int32_t n = nmin(e);
  for (halfword p = link(e); p != e; p = link(p), ++n) {
    if (unsorted(p) > void_) sortedges(p);
    if (sorted(p) == sentinel()) continue;
    halfword r = temphead(), q = sorted(p);
    int32_t ww = 0, m = kBigColumn, prevw = 0, w = 0;
    for (;;) {
      int32_t mm;
      if (q == sentinel()) {
        mm = kBigColumn;
      } else {
        int32_t d = info(q);
        mm = d / 8;
        ww += d % 8 - zerow;
      }
      // An edge for column m is written only when a larger column appears, because several entries
      // may share m and only their total counts.
      if (mm > m) {
        if (w != prevw) {
          halfword s = getavail();
          link(r) = s;
          info(s) = 8 * m + zerow + w - prevw;
          r = s;
          prevw = w;
        }
        if (q == sentinel()) break;
      }
      m = mm;
      w = ww >= wlo && ww <= whi ? win : wout;
      halfword s = link(q);
      MFMemory::freeavail(q);
      q = s;
    }
    link(r) = sentinel();
    sorted(p) = link(temphead());
    if (r != temphead()) {
      if (minn == MFGlobals::maxhalfword) minn = n;
      maxn = n;
      mind = std::min(mind, info(link(temphead())));
      maxd = std::max(maxd, info(r));
    }
  }
  // No row kept an entry, so freeing the row nodes alone releases everything.
  if (minn > maxn) {
    halfword p = link(e);
    while (p != e) {
      halfword q = link(p);
      freenode(p, rownodesize);
      p = q;
    }
    initedges(e);
  } else {
    for (n = nmin(e); minn > n; ++n) {
      halfword p = link(e);
      link(e) = link(p);
      knil(link(p)) = e;
      freenode(p, rownodesize);
    }
    nmin(e) = minn;
    for (n = nmax(e); maxn < n; --n) {
      halfword p = knil(e);
      knil(e) = knil(p);
      link(knil(p)) = e;
      freenode(p, rownodesize);
    }
    nmax(e) = maxn;
    npos(e) = maxn + 1;
    nrover(e) = e;
    // mind and maxd are packed values that include the offset, hence the conversion back to a
    // zerofield-biased column.
    mmin(e) = mind / 8 - moffset(e) + zerofield;
    mmax(e) = maxd / 8 - moffset(e) + zerofield;
  }
  lastwindowtime(e) = 0;
}

void negateedges(halfword h) {
  for (halfword p = link(h); p != h; p = link(p)) {
    // Flips the weight inside the packed value: +3 is stored as 7, and 8 - 14 + 7 gives 1, which
    // is -3.
    for (halfword q = unsorted(p); q > void_; q = link(q)) info(q) = 8 - 2 * (info(q) % 8) + info(q);
    halfword q = sorted(p);
    if (q == sentinel()) continue;
    do {
      info(q) = 8 - 2 * (info(q) % 8) + info(q);
      q = link(q);
    } while (q != sentinel());
    // Entries of one column are now in reverse order: reverse each run.
    halfword u = sortedloc(p);
    // q is the head of the current run, r its last node and u the node before it. A later entry of
    // the same column is pushed in front of q; a larger info closes the run.
    q = link(u);
    halfword r = q, s = link(r);
    for (;;) {
      if (info(s) > info(r)) {
        link(u) = q;
        if (s == sentinel()) break;
        u = r;
        q = s;
        r = q;
        s = link(r);
      } else {
        halfword t = s;
        s = link(t);
        link(t) = q;
        q = t;
      }
    }
    link(r) = sentinel();
  }
  lastwindowtime(h) = 0;
}

void xreflectedges() {
  halfword e = g->curedges;
  int32_t p = mmin(e);
  mmin(e) = zerofield + zerofield - mmax(e);
  mmax(e) = zerofield + zerofield - p;
  // Subtracting an entry from m negates both column and weight and leaves the new offset at
  // zerofield. The order is reversed too, so the sorted list is relinked back to front.
  int32_t m = (zerofield + moffset(e)) * 8 + zerow + zerow;
  moffset(e) = zerofield;
  for (halfword row = link(e); row != e; row = link(row)) {
    halfword q = sorted(row), r = sentinel();
    while (q != sentinel()) {
      halfword s = link(q);
      link(q) = r;
      r = q;
      info(r) = m - info(q);
      q = s;
    }
    sorted(row) = r;
    for (q = unsorted(row); q > void_; q = link(q)) info(q) = m - info(q);
  }
  lastwindowtime(e) = 0;
}

void yreflectedges() {
  halfword e = g->curedges;
  int32_t p = nmin(e);
  // Row n spans y = n to n + 1, so it becomes row -n - 1: rows 2 to 4 turn into -5 to -3.
  nmin(e) = zerofield + zerofield - 1 - nmax(e);
  nmax(e) = zerofield + zerofield - 1 - p;
  npos(e) = zerofield + zerofield - 1 - npos(e);
  halfword row = link(e), q = e;
  // Swaps link and knil of each node and ends after the header itself has been treated, which also
  // covers a picture without rows.
  do {
    halfword r = link(row);
    link(row) = q;
    knil(q) = row;
    q = row;
    row = r;
  } while (q != e);
  lastwindowtime(e) = 0;
}

void xscaleedges(int32_t s) {
  halfword e = g->curedges;
  // The products are formed in 64 bits so that a large s cannot wrap around the test. On error the
  // picture is left unchanged. s must be positive, or the sorted order and the bounds would be
  // reversed.
  if (int64_t(s) * (mmax(e) - zerofield) >= 4096 || int64_t(s) * (mmin(e) - zerofield) <= -4096) {
    ScaleError(S::xscalehelp1);
    return;
  }
  if (mmax(e) == zerofield && mmin(e) == zerofield) return;
  mmax(e) = s * (mmax(e) - zerofield) + zerofield;
  mmin(e) = s * (mmin(e) - zerofield) + zerofield;
  // Cancels the scaled old offset and adds the new one: 8 * (m + moffset) * s + delta equals 8 *
  // (s * m + zerofield).
  int32_t delta = 8 * (zerofield - s * moffset(e));
  moffset(e) = zerofield;
  auto scale = [&](halfword p) {
    int32_t t = info(p), w = t % 8;
    info(p) = (t - w) * s + w + delta;
  };
  for (halfword q = link(e); q != e; q = link(q)) {
    for (halfword p = sorted(q); p != sentinel(); p = link(p)) scale(p);
    for (halfword p = unsorted(q); p > void_; p = link(p)) scale(p);
  }
  lastwindowtime(e) = 0;
}

void yscaleedges(int32_t s) {
  halfword e = g->curedges;
  if (int64_t(s) * (nmax(e) + 1 - zerofield) >= 4096 ||
      int64_t(s) * (nmin(e) - zerofield) <= -4096) {
    ScaleError(S::yscalehelp1);
    return;
  }
  // Scales the top boundary nmax + 1, not the row number: with s = 3, rows 2 to 4 become 6 to 14,
  // nine rows.
  nmax(e) = s * (nmax(e) + 1 - zerofield) - 1 + zerofield;
  nmin(e) = s * (nmin(e) - zerofield) + zerofield;
  if (link(e) != e) {
    halfword p = e;
    do {
      halfword q = p;
      p = link(p);
      // Puts s - 1 copies of row p below it, each with its own entries, so that later edits and
      // frees stay separate.
      for (int32_t t = 2; t <= s; ++t) {
        halfword pp = getnode(rownodesize);
        link(q) = pp;
        knil(p) = pp;
        link(pp) = p;
        knil(pp) = q;
        q = pp;
        CopyRowLists(p, pp);
      }
    } while (link(p) != e);
  }
  nrover(e) = e;
  npos(e) = nmax(e) + 1;
  lastwindowtime(e) = 0;
}

// Turns columns into rows by comparing each pair of adjacent rows from the top down. Where their
// weights differ, horizontal edges exist, and these become the vertical edges of the swapped
// picture, collected by old column in g->move.
void xyswapedges() {
  halfword e = g->curedges;
  if (link(e) == e) {
    initedges(e);
    return;
  }
  int32_t mspread = mmax(e) - mmin(e);
  if (mspread > g->movesize) MFPrint::overflow(S::movetablesize, g->movesize);
  for (int32_t j = 0; j <= mspread; ++j) g->move[j] = sentinel();
  // Blank rows below the bottom and above the top.
  halfword p = NewRow(null);
  knil(p) = e;
  // The blank rows are reachable only through knil, the one direction the loop below follows.
  knil(link(e)) = p;
  p = getnode(rownodesize);
  sorted(p) = sentinel();
  knil(p) = knil(e);
  int32_t mmagic = mmin(e) + moffset(e) - zerofield;
  // Packed value for the line y = nmax + 1 with weight 0. It falls by 8 per row, so pushing
  // entries at the front of each g->move list leaves it in ascending order.
  int32_t nmagic = 8 * nmax(e) + 8 + zerow;
  do {
    halfword q = knil(p);
    if (unsorted(q) > void_) sortedges(q);
    halfword r = sorted(p);
    freenode(p, rownodesize);
    p = r;
    int32_t pd = info(p), pm = pd / 8;
    r = sorted(q);
    int32_t rd = info(r), rm = rd / 8, w = 0, m = 0;
    // Walks both sorted lists together; w is the weight of the upper row minus that of the lower
    // one between columns m and mm. Entries of the upper row are freed as they are passed, while
    // those of the lower row are kept for the next round.
    for (;;) {
      int32_t mm = std::min(pm, rm);
      if (w != 0 && m != mm) {
        if (mm - mmagic >= g->movesize) MFPrint::confusion(S::xyconfusion);
        // One entry carries at most 3 either way, so a larger difference is split: w = 7 gives
        // extras = 2 with xw = 3, and ww = 1.
        int32_t extras = (std::abs(w) - 1) / 3, xw = 0, ww = w;
        if (extras > 0) {
          xw = w > 0 ? 3 : -3;
          ww = w - extras * xw;
        }
        do {
          int32_t j = m - mmagic;
          for (int32_t k = 1; k <= extras; ++k) {
            halfword s = getavail();
            info(s) = nmagic + xw;
            link(s) = g->move[j];
            g->move[j] = s;
          }
          halfword s = getavail();
          info(s) = nmagic + ww;
          link(s) = g->move[j];
          g->move[j] = s;
          ++m;
        } while (m != mm);
      }
      int32_t dw;
      if (pd < rd) {
        dw = pd % 8 - zerow;
        halfword s = link(p);
        MFMemory::freeavail(p);
        p = s;
        pd = info(p);
        pm = pd / 8;
      } else {
        if (r == sentinel()) break;
        dw = -(rd % 8 - zerow);
        r = link(r);
        rd = info(r);
        rm = rd / 8;
      }
      m = mm;
      w += dw;
    }
    p = q;
    nmagic -= 8;
  } while (knil(p) != e);
  freenode(p, rownodesize);
  // No column uses this slot; a value other than sentinel() stops the scan when every column is
  // empty.
  g->move[mspread] = null;
  int32_t j = 0;
  while (g->move[j] == sentinel()) ++j;
  if (j == mspread) {
    initedges(e);
    return;
  }
  // The old left bound is saved first, because it becomes the base for the new row numbers.
  int32_t mm = mmin(e);
  mmin(e) = nmin(e);
  mmax(e) = nmax(e) + 1;
  moffset(e) = zerofield;
  int32_t jj = mspread - 1;
  while (g->move[jj] == sentinel()) --jj;
  nmin(e) = j + mm;
  nmax(e) = jj + mm;
  halfword q = e;
  do {
    p = getnode(rownodesize);
    link(q) = p;
    knil(p) = q;
    sorted(p) = g->move[j];
    unsorted(p) = null;
    ++j;
    q = p;
  } while (j <= jj);
  link(q) = e;
  knil(e) = q;
  npos(e) = nmax(e) + 1;
  nrover(e) = e;
  lastwindowtime(e) = 0;
}

// Sums pixel weights from the edges alone: +1 at column 2 and -1 at column 5 give -2 + 5 = 3. The
// offset cancels as long as the weights of a row add up to zero.
int32_t totalweight(halfword h) {
  int32_t n = 0;
  auto add = [&](halfword q) {
    int32_t m = info(q) & 0xFFFF;
    n -= (m % 8 - zerow) * (m / 8);
  };
  for (halfword p = link(h); p != h; p = link(p)) {
    for (halfword q = sorted(p); q != sentinel(); q = link(q)) add(q);
    for (halfword q = unsorted(p); q > void_; q = link(q)) add(q);
  }
  return n;
}

void printedges(strnumber s, bool nuline, int32_t xoff, int32_t yoff) {
  MFPrint::printdiagnostic(S::edgestructure, s, nuline);
  int32_t n = nmax(g->curedges) - zerofield;
  // Goes down from the top row through knil; n must fall for skipped empty rows as well.
  for (halfword p = knil(g->curedges); p != g->curedges; p = knil(p), --n) {
    halfword q = unsorted(p), r = sorted(p);
    if (q <= void_ && r == sentinel()) continue;
    MFPrint::printnl(S::rowword);
    MFPrint::printint(n + yoff);
    MFPrint::printchar(':');
    for (; q > void_; q = link(q)) printweight(q, xoff);
    MFPrint::print(S::rowseparator);
    for (; r != sentinel(); r = link(r)) printweight(r, xoff);
  }
  MFPrint::enddiagnostic(true);
}

void printweight(halfword q, int32_t xoff) {
  int32_t d = info(q);
  int32_t m = d / 8 - moffset(g->curedges);
  if (g->fileoffset > g->maxprintline - 9) MFPrint::printnl(' ');
  else MFPrint::printchar(' ');
  MFPrint::printint(m + xoff);
  WeightCharacters(d % 8);
}

void beginedgetracing() {
  MFPrint::printdiagnostic(S::tracingedgestitle, S::empty, true);
  MFPrint::print(S::weightlabel);
  MFPrint::printint(g->curwt);
  MFPrint::printchar(')');
  // Marks that no edge has been traced yet; tracenewedge and endedgetracing both test for it.
  g->tracex = -4096;
}

void tracenewedge(halfword r, int32_t n) {
  int32_t d = info(r);
  int32_t w = d % 8 - zerow;
  int32_t m = d / 8 - moffset(g->curedges);
  // An edge whose weight equals g->curwt is followed downwards from n + 1 to n, any other upwards.
  int32_t n0 = w == g->curwt ? n + 1 : n, n1 = w == g->curwt ? n : n + 1;
  if (m != g->tracex) {
    if (g->tracex == -4096) {
      MFPrint::printnl(S::empty);
      g->traceyy = n0;
    } else if (g->traceyy != n0) {
      // The new edge does not start at the height where the last one ended; '!' reports the same
      // break within one column.
      MFPrint::printchar('?');
    } else {
      traceacorner();
    }
    g->tracex = m;
    traceacorner();
  } else {
    if (n0 != g->traceyy) MFPrint::printchar('!');
    // Within a column a corner is printed only where the direction turns back, so a straight run
    // of unit edges shows just its ends.
    if ((n0 < n1 && g->tracey > g->traceyy) || (n0 > n1 && g->tracey < g->traceyy))
      traceacorner();
  }
  g->traceyy = n1;
}

void traceacorner() {
  if (g->fileoffset > g->maxprintline - 13) MFPrint::printnl(S::empty);
  MFPrint::printchar('(');
  MFPrint::printint(g->tracex);
  MFPrint::printchar(',');
  MFPrint::printint(g->traceyy);
  MFPrint::printchar(')');
  // Remembers the last printed height, which tracenewedge compares with g->traceyy to learn the
  // direction of travel.
  g->tracey = g->traceyy;
}

void endedgetracing() {
  if (g->tracex == -4096) {
    MFPrint::printnl(S::nonewedges);
  } else {
    // The end of the last run is still pending, since corners are printed only when a later edge
    // turns.
    traceacorner();
    MFPrint::printchar('.');
  }
  MFPrint::enddiagnostic(true);
}

}  // namespace MFEdges
