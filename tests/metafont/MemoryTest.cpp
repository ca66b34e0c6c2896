// The node allocator of `mem`: variable-size nodes in a ring of free
// nodes, one-word nodes on the avail stack, and running out of memory.
#include <map>
#include <random>

#include "metafont/MFGlobals.h"
#include "metafont/MFMemory.h"
#include "metafont/MFMain.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using namespace MFMemory;
using TestUtil::TerminalText;

// The working sizes set by the base fixture fix the memory layout, so the tests can name exact
// node addresses and counts.
class MemoryTest : public MFTestUtil::EngineTest {};

// The free ring is doubly linked, its nodes are free, lie in the
// variable-size region and do not overlap the allocated nodes.
void CheckRing(const std::map<halfword, int32_t>& used) {
  // Walks the whole ring once, starting and ending at rover; `used` maps the start of an allocated
  // node to its size.
  halfword p = g->rover;
  int32_t free = 0;
  int guard = 0;
  do {
    ASSERT_TRUE(isempty(p)) << p;
    ASSERT_EQ(llink(rlink(p)), p);
    ASSERT_GE(p, lomemstatmax + 1);
    ASSERT_LE(p + nodesize(p), g->lomemmax);
    // Finds the first allocated node at or after p, which must not start before p's end. The one
    // before it must end at p or earlier. With a node of 5 words at 100, for example, a free node
    // may start at 105 but not at 104.
    auto after = used.lower_bound(p);
    if (after != used.end()) {
      ASSERT_GE(after->first, p + nodesize(p));
    }
    if (after != used.begin()) {
      auto before = std::prev(after);
      ASSERT_LE(before->first + before->second, p);
    }
    free += nodesize(p);
    p = rlink(p);
    // Stops the walk if broken links form a loop that does not lead back to rover.
    ASSERT_LT(++guard, 100000);
  } while (p != g->rover);
  int32_t inUse = 0;
  for (auto& [node, size] : used) inUse += size;
  // The static words from 0 to lomemstatmax count as used, so even with nothing allocated varused
  // is 23.
  EXPECT_EQ(g->varused, lomemstatmax + 1 + inUse);
  EXPECT_LE(free + inUse + lomemstatmax + 1, g->lomemmax);
}

TEST_F(MemoryTest, StaticNodesAndCounters) {
  EXPECT_EQ(WithTables([] {
              // The first free node starts right after the static words: 23 + 1000 gives the 1023
              // of lomemmax. At the top, the words from memtop - 2 to memtop are the three counted
              // by dynused.
              EXPECT_EQ(g->rover, 23);
              EXPECT_EQ(nodesize(23), 1000);
              EXPECT_EQ(g->lomemmax, 1023);
              EXPECT_EQ(g->himemmin, g->memtop - 2);
              EXPECT_EQ(g->varused, 23);
              EXPECT_EQ(g->dynused, 3);
              EXPECT_EQ(info(sentinel()), MFGlobals::maxhalfword);
              // An empty dependency list is a ring whose head points to itself.
              EXPECT_EQ(link(dephead), dephead);
              EXPECT_EQ(info(dephead + 1), dephead);
              EXPECT_EQ(info(nullpen + 1), 1);
              EXPECT_EQ(value(infval), 1 << 30);
              EXPECT_EQ(info(infval), 9770);
              EXPECT_EQ(nametype(tempval), 11);
              EXPECT_EQ(link(badvardef), 9768);
            }),
            0);
}

TEST_F(MemoryTest, RandomAllocationKeepsTheRingConsistent) {
  EXPECT_EQ(WithTables([] {
              // The fixed seed repeats the same sequence on each run, so a failure can be
              // reproduced.
              std::mt19937 rng(17);
              std::map<halfword, int32_t> used;
              for (int i = 0; i < 4000; ++i) {
                // About two steps in three allocate, so the number of nodes tends to grow while
                // frees keep opening gaps among them. Sizes run from 2 to 21 words.
                if (used.empty() || rng() % 3 != 0) {
                  int32_t s = 2 + int32_t(rng() % 20);
                  halfword p = getnode(s);
                  ASSERT_EQ(link(p), null);
                  used[p] = s;
                } else {
                  auto it = used.begin();
                  // Map iterators cannot jump, so a random node is reached by stepping from the
                  // beginning.
                  std::advance(it, rng() % used.size());
                  freenode(it->first, it->second);
                  used.erase(it);
                }
                if (i % 500 == 0) CheckRing(used);
              }
              CheckRing(used);
              for (auto& [node, size] : used) freenode(node, size);
              used.clear();
              sortavail();
              CheckRing(used);
              // Sorted and merged: one node per gap, in increasing order.
              halfword p = g->rover;
              // After sorting, the one link allowed to lead to a lower address is the last one,
              // back to rover, and the loop stops before following it.
              while (rlink(p) != g->rover) {
                EXPECT_LT(p, rlink(p));
                p = rlink(p);
              }
            }),
            0);
}

TEST_F(MemoryTest, TheLastFreeNodeIsNeverTakenWhole) {
  EXPECT_EQ(WithTables([] {
              halfword before = g->lomemmax;
              halfword p = getnode(1000);  // exactly the one free node
              EXPECT_GT(g->lomemmax, before);  // memory grew instead
              EXPECT_GE(p, before);
              // Taking the last free node whole would leave the ring empty and rover without a
              // free node to point to.
              EXPECT_TRUE(isempty(g->rover));
            }),
            0);
}

TEST_F(MemoryTest, MergingOnlyReturnsMaxHalfword) {
  EXPECT_EQ(WithTables([] {
              halfword a = getnode(10), b = getnode(10);
              // a and b are free nodes again and can be joined with the rest. Merging changes no
              // count of used words, and a rover that links to itself shows that a single node is
              // left.
              freenode(a, 10);
              freenode(b, 10);
              int32_t used = g->varused;
              EXPECT_EQ(getnode(kMergeOnly), MFGlobals::maxhalfword);
              EXPECT_EQ(g->varused, used);
              EXPECT_EQ(rlink(g->rover), g->rover);  // one node again
            }),
            0);
}

TEST_F(MemoryTest, OneWordNodesComeFromTheTopAndGoBack) {
  EXPECT_EQ(WithTables([] {
              halfword a = getavail(), b = getavail(), c = getavail();
              // Three static nodes plus the three just taken.
              EXPECT_EQ(g->dynused, 6);
              EXPECT_EQ(a, g->memtop - 3);  // below the static nodes
              link(a) = b;
              link(b) = c;
              link(c) = null;
              halfword t = getnode(2);
              link(c) = t;  // a two-word node ends the one-word list
              // flushlist gives back a, b and c and stops at t, which belongs to the variable-size
              // region. The list goes onto the avail stack in its own order, so a is the next node
              // handed out.
              flushlist(a);
              EXPECT_EQ(g->dynused, 3);
              EXPECT_EQ(g->avail, a);
              EXPECT_EQ(getavail(), a);
              halfword d = getavail();
              link(d) = t;
              link(t) = null;
              // flushnodelist takes a mixed list: d goes back to avail and t to the ring, which
              // brings varused down to 23 again.
              flushnodelist(d);
              EXPECT_EQ(g->varused, 23);
              EXPECT_EQ(g->avail, d);
            }),
            0);
}

TEST_F(MemoryTest, RunningOutOfMemoryOverflows) {
  // Must be set before WithTables, since the run takes its sizes from the settings at its start.
  MFConfig::settings.mainmemory = 3000;
  EXPECT_EQ(WithTables([] {
              // The endless loop ends through the overflow error, which leaves the run with result
              // 1. The size reported is 3001 because the words are numbered from 0 to 3000.
              for (;;) getavail();
            }),
            1);
  EXPECT_NE(TerminalText().find("! METAFONT capacity exceeded, sorry [main memory size=3001]."),
            std::string::npos);
  EXPECT_EQ(TerminalText().find("leak"), std::string::npos);
}

}  // namespace
