// The run: size checks, arrays, the pool file, the first line, the end
// of the run with its memory and time report.
#include <gtest/gtest.h>

#include "support/Config.h"
#include "platform/Events.h"
#include "platform/System.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeX.h"
#include "tex/TeXPool.h"
#include "tex/TeXSysDep.h"

namespace {

using namespace TeXGlobals;
using TeXTest::TeXRunTest;

// The tests change sizes, the pool file or the typed lines, make an INITEX run, and compare its
// messages and closing report. Runs that should stop during start-up are mostly given no lines,
// since they must end before asking for any.
class RunTest : public TeXRunTest {};

TEST_F(RunTest, BadSizesAreReportedTogetherBeforeAnyAllocation) {
  Config::bufsize = 100;
  Config::nestsize = 0;
  // The count goes on from earlier runs, so only the difference is checked: one beep for each of
  // the two bad sizes.
  uint32_t beeps = Platform::BeepCount();
  std::string out = RunINITEX({});
  EXPECT_EQ(out,
            "buf_size must be from 256 to 32760\n"
            "nest_size must be from 1 to 32760\n"
            "Fix the offending configuration file.\n"
            "Memory allocated: 0 bytes.\n"
            "Time elapsed: 0.0 seconds.\n");
  EXPECT_EQ(Platform::BeepCount() - beeps, 2u);
}

TEST_F(RunTest, EachRangeCheckHasItsLine) {
  struct Case {
    std::function<void(Sizes&)> set;
    const char* line;
  };
  // Most entries step just one past a limit, so a check that is off by one shows up. For example,
  // errorline - 14 is one more than the half_error_line limit of errorline - 15.
  const Case cases[] = {
      {[](Sizes& z) { z.fontmax = 257; }, "font_max must be from 1 to 256"},
      {[](Sizes& z) { z.fontmemsize = 7; }, "font_mem_size must be from 8 to 100000000"},
      {[](Sizes& z) { z.maxstrings = 1299; }, "max_strings must be from 1300 to 65000"},
      {[](Sizes& z) { z.poolsize = z.stringvacancies + 23499; },
       "pool_size must exceed string_vacancies by at least 23500"},
      {[](Sizes& z) { z.maxinopen = 21; }, "max_in_open must be from 1 to 20"},
      {[](Sizes& z) { z.savesize = 0; }, "save_size must be from 1 to 32760"},
      {[](Sizes& z) { z.trieopsize = 16383; }, "trie_op_size must be from 1 to 16382"},
      {[](Sizes& z) { z.hashsize = 324; }, "hash_size must be from 325 to 64000"},
      {[](Sizes& z) {
         // 325 is the smallest hash size accepted, so only the prime is at fault: 200 is about 62%
         // of it.
         z.hashsize = 325;
         z.hashprime = 200;
       },
       "hash_prime should be about 85% of hash_size"},
      {[](Sizes& z) { z.memtop = z.memmin + 1099; }, "mem_top must exceed mem_min by at least 1100"},
      // A memory too large even for the check of its regions (INITEX's
      // mem_max is its mem_top) is said as any size out of range.
      {[](Sizes& z) { z.memtop = z.memmax = 2147483647; }, "mem_max must be from mem_top to 100000000"},
      {[](Sizes& z) { z.errorline = 44; }, "error_line must be from 45 to 32760"},
      {[](Sizes& z) { z.halferrorline = z.errorline - 14; },
       "half_error_line must be from 30 to errorline-15"},
      {[](Sizes& z) { z.maxprintline = 59; }, "max_print_line must be from 60 to 32760"},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh sizes, so the fault of the case before is not carried along.
    Sizes z = TestSizes();
    c.set(z);
    TeXTest::UseSizes(z);
    std::string out = RunINITEX({});
    EXPECT_NE(out.find(std::string(c.line) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nFix the offending configuration file.\n"), std::string::npos);
    EXPECT_NE(out.find("Memory allocated: 0 bytes."), std::string::npos);
  }
}

TEST_F(RunTest, HashPrimeNearEightyFivePercentIsAccepted) {
  Config::hashsize = 325;
  // 276 / 325 is 84.9%, close enough to the wanted 85%.
  Config::hashprime = 276;
  integer intbase = 0, eqtbsize = 0;
  std::string out = RunINITEX({"\\end"}, [&] {
    intbase = g->intbase;
    eqtbsize = g->eqtbsize;
  });
  EXPECT_EQ(out.find("hash_prime"), std::string::npos) << out;
  EXPECT_EQ(intbase, 3488);
  // This is hashsize + 4006 = 325 + 4006, the same sum that the failed allocation test uses.
  EXPECT_EQ(eqtbsize, 4331);
}

TEST_F(RunTest, StructuralChecksEndTheRunAtOnce) {
  Config::memmin = -1;
  std::string out = RunINITEX({});
  // Searching backwards from position 0 can match only at the very start, so nothing may be
  // printed before this line.
  EXPECT_EQ(out.rfind("bad = 14\nMemory allocated: 0 bytes.", 0), 0u) << out;
  EXPECT_EQ(out.find("Fix the offending"), std::string::npos);
}

TEST_F(RunTest, InitexAllocatesMemTopWordsAndKeepsTheConfiguredMemMax) {
  Config::memmax = 50000;
  size_t words = 0;
  RunINITEX({"\\end"}, [&] { words = g->mem.count(); });
  // The words are numbered from 0 to memtop inclusive, hence the one extra; the larger memmax has
  // no effect on the count.
  EXPECT_EQ(words, size_t(TestSizes().memtop + 1));
  EXPECT_EQ(Config::memmax, 50000);
}

TEST_F(RunTest, AFailedAllocationReportsAndReleasesWhatWasAllocated) {
  // Names the array whose allocation is to fail; those allocated before it succeed and are counted
  // in the report.
  TeXSysDep::failalloc = "hash";
  std::string out = RunINITEX({});
  const Sizes z = TestSizes();
  int64_t eqtbsize = z.hashsize + 4006;
  // The terms are the arrays allocated before the hash array, as element count times element size.
  // The casts keep the sums in 64 bits.
  int64_t before = int64_t(z.memtop + 1) * 8 + (eqtbsize + 1) * 8 + int64_t(z.fontmemsize + 1) * 8 +
                   (z.poolsize + 1) + int64_t(z.maxstrings + 1) * 4;
  EXPECT_NE(out.find("Not enough memory for hash array.\n"
                     "Number of elements requested: " +
                     std::to_string(z.hashsize + 267) +
                     "\n"
                     "Size (in bytes) of 1 element: 8\n"
                     "Memory allocated: " +
                     std::to_string(before) + " bytes.\n"),
            std::string::npos)
      << out;
}

TEST_F(RunTest, TheTimeReportShowsWholeTenths) {
  // At sixty ticks a second 125 ticks are 2.083 seconds; the tenths are cut off, as rounding up
  // would give 2.1.
  std::string out = RunINITEX({"\\end"}, [] { Platform::AdvanceTicks(125); });
  EXPECT_NE(out.find("Time elapsed: 2.0 seconds.\n"), std::string::npos) << out;
}

TEST_F(RunTest, BlankFirstLinesAreAskedForAgain) {
  std::string out = RunINITEX({"   ", "\\end"});
  EXPECT_EQ(out.rfind("This is TeX, Version 3.14159 (INITEX)\n**   \n"
                      "Please type the name of your input file.\n**\\end\n",
                      0),
            0u)
      << out;
}

TEST_F(RunTest, CancelledFirstLineEndsTheRun) {
  // With no line to read, the ** prompt is cancelled at once; the memory report must still follow.
  std::string out = RunINITEX({});
  EXPECT_NE(out.find("**\nTerminal input aborted.\nMemory allocated: "), std::string::npos) << out;
}

// ---- the pool file ----

struct PoolCase {
  std::string name;
  // Takes a copy of the good pool text and returns it with one fault.
  std::function<std::string(std::string)> edit;
  std::string message;
};

TEST_F(RunTest, PoolFileFaultsGiveTheirMessages) {
  const std::string good = TeXPool::PoolFileText();
  // The check sum follows the last star in the file; searching from the end avoids any star inside
  // a string.
  const size_t sum = good.rfind('*');
  const PoolCase cases[] = {
      {"no check sum", [&](std::string s) { return s.substr(0, sum); },
       "Pool file has no check sum.\n"},
      {"eight digits", [&](std::string s) { return s.substr(0, sum) + "*25895890"; },
       "Pool file check sum doesn't have nine digits.\n"},
      {"wrong sum", [&](std::string s) { return s.substr(0, sum) + "*123456789\n"; },
       "Pool file check sum isn't 258958909; TANGLE me again.\n"},
      {"bad digits", [](std::string s) { return s.replace(s.find('\n') + 1, 1, "x"); },
       "Pool file line doesn't begin with two digits.\nFix line 2.\n"},
      {"short string", [](std::string s) { return "03ab\n" + s; },
       "Pool file digits don't match string length.\nFix line 1.\n"},
  };
  for (const PoolCase& c : cases) {
    WritePool(c.edit(good));
    std::string out = RunINITEX({"\\end"});
    // The memory report must follow the message directly, which shows that the run stopped there.
    EXPECT_NE(out.find(c.message + "Memory allocated: "), std::string::npos) << c.name << out;
  }
}

TEST_F(RunTest, PoolFileAcceptsEveryLineEndAndExtraTextAfterTheSum) {
  std::string crlf;
  for (char c : TeXPool::PoolFileText()) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  WritePool(crlf + "more text");
  std::string out = RunINITEX({"\\end"});
  EXPECT_EQ(out.find("Pool file"), std::string::npos) << out;
  EXPECT_NE(out.find("**\\end"), std::string::npos);
}

TEST_F(RunTest, MissingPoolFileAndTooSmallPool) {
  Config::poolname = "absent.pool";
  std::string out = RunINITEX({});
  EXPECT_NE(out.find("I can't find the pool file: absent.pool\nMemory allocated: "),
            std::string::npos)
      << out;
  TeXTest::UseSizes(TestSizes());
  // 31600 - 8000 = 23600 passes the check for a margin of 23500, so the shortage is found only
  // while the pool file is being read.
  Config::poolsize = 31600;
  Config::stringvacancies = 8000;
  std::string pool = TeXPool::PoolFileText();
  std::string filler;
  // Each line holds a string of 99 characters, so 300 of them bring 29700, more than the 23600
  // left beside the vacancies.
  for (int k = 0; k < 300; ++k) filler += "99" + std::string(99, 'x') + "\n";
  // The filler goes in before the last star because reading ends at the check sum.
  WritePool(pool.insert(pool.rfind('*'), filler));
  out = RunINITEX({});
  EXPECT_NE(out.find("You have to increase the pool_size value.\n"), std::string::npos) << out;
}

TEST_F(RunTest, OneCharacterStringsFollowWrite8Bit) {
  std::vector<integer> lengths;
  auto measure = [&] {
    // The length of string k is the distance to the start of the next one. Without write8bit code
    // 10 is ^^J and 127 is ^^?, three characters each, 128 is ^^80 and 255 is ^^ff, four each, and
    // 65 is plain A.
    for (int k : {10, 127, 128, 255, 65}) lengths.push_back(g->strstart[k + 1] - g->strstart[k]);
  };
  RunINITEX({"\\end"}, measure);
  EXPECT_EQ(lengths, (std::vector<integer>{3, 3, 4, 4, 1}));
  // The lambda appends, so the lengths of the first run have to go.
  lengths.clear();
  Config::write8bit = true;
  RunINITEX({"\\end"}, measure);
  // Code 127 (delete) is never printed as itself.
  EXPECT_EQ(lengths, (std::vector<integer>{3, 3, 1, 1, 1}));
}

}  // namespace
