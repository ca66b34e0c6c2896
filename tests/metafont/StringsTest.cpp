// The string pool: character strings, the pool file and its failures,
// making, flushing and comparing strings.
#include <cstring>

#include "metafont/MFGlobals.h"
#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "metafont/MFStrings.h"
#include "mfhost/MFFiles.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using namespace MFStrings;
using MFGlobals::g;
using TestUtil::TerminalText;

// Tests the string pool inside a bare engine run: loading the pool file, what is said when it is
// broken or too large, and how strings are made, compared and given back. Str reads a string
// straight from the pool arrays, so it is used inside a run after the strings have been loaded.
// StartWith puts a pool file of the test's choice in place and reports whether it was accepted.
// Some tests lower the capacities in the settings first, so that limits are met with little input.
class StringsTest : public MFTestUtil::EngineTest {
 protected:
  std::string Str(strnumber s) {
    // A string has no length of its own: it ends where the next one starts, so s must be below
    // strptr.
    return std::string(g->strpool + g->strstart[s], g->strpool + g->strstart[s + 1]);
  }
  // getstringsstarted's answer on the pool file `contents`.
  bool StartWith(const std::string& contents) {
    TestUtil::WriteFile(File("mf.pool"), contents);
    // Stays false if the run ends before getstringsstarted can answer.
    bool ok = false;
    Run({"mf"}, [&] { ok = getstringsstarted(); });
    return ok;
  }
};

TEST_F(StringsTest, ThePoolFileLoads) {
  EXPECT_EQ(Run({"mf"},
                [this] {
                  ASSERT_TRUE(getstringsstarted());
                  // strptr is the number the next string will get, one more than the last one
                  // loaded.
                  EXPECT_EQ(g->strptr, MFPool::kLastString + 1);
                  // Unprintable characters have visible forms: 10+64 is the code of J, 127-64 that
                  // of the question mark, and 200 is c8 in hexadecimal.
                  EXPECT_EQ(Str(10), "^^J");
                  EXPECT_EQ(Str(127), "^^?");
                  EXPECT_EQ(Str(200), "^^c8");
                  EXPECT_EQ(Str('a'), "a");
                  EXPECT_EQ(Str(MFPool::S::arithmeticoverflow), "Arithmetic overflow");
                  EXPECT_EQ(Str(MFPool::S::empty), "");
                  EXPECT_EQ(g->strref[300], MFGlobals::maxstrref);
                  EXPECT_EQ(MFFiles::poolfile, nullptr);
                }),
            0);
}

TEST_F(StringsTest, BrokenPoolFilesSayWhatIsWrong) {
  struct Case {
    std::string contents;
    const char* message;
  } cases[] = {
      {"03abc\n", "! mf.pool has no check sum."},
      {"03abc\n*42647244\n", "! mf.pool check sum doesn't have nine digits."},
      {"03abc\n*426472441\n", "! mf.pool doesn't match; tangle me again (or fix the path)."},
      {"3abc\n*426472440\n", "! mf.pool line doesn't begin with two digits."},
      {"99" + std::string(99, 'x') + "\n*426472440\n", "! You have to increase pool_size."},
  };
  // The character strings take 706 characters: no room for 99 more.
  MFConfig::settings.poolsize = 800;
  // The 706 are 95 printable characters of one place, 33 of three and 128 of four. The last case
  // needs 706+99=805 places, over the 800, while the short strings of the other cases fit. No
  // further room is demanded on top.
  MFConfig::settings.stringvacancies = 0;
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    EXPECT_FALSE(StartWith(c.contents)) << c.message;
    EXPECT_NE(TerminalText().find(std::string(c.message) + "\n"), std::string::npos) << c.message;
  }
  // StartWith still writes a good mf.pool, but the setting now leads elsewhere, so the failure is
  // that of opening the file.
  MFConfig::settings.poolname = File("absent.pool");
  TestUtil::ClearTerminal();
  EXPECT_FALSE(StartWith("*426472440\n"));
  EXPECT_NE(TerminalText().find("! I can't read mf.pool; bad path?\n"), std::string::npos);
}

TEST_F(StringsTest, ShortLinesArePaddedAndLineEndsAnyKind) {
  // The first line promises four characters and has two, so two spaces are added. The line ends
  // are CR LF, a lone CR and CR LF again.
  EXPECT_TRUE(StartWith("04ab\r\n02cd\r*426472440\r\n"));
  // This second run reads the mf.pool that StartWith left behind. The first string of the file
  // gets number 256, after the 256 character strings.
  Run({"mf"}, [this] {
    ASSERT_TRUE(getstringsstarted());
    EXPECT_EQ(Str(256), "ab  ");
    EXPECT_EQ(Str(257), "cd");
  });
}

TEST_F(StringsTest, MakingFlushingAndComparing) {
  EXPECT_EQ(Run({"mf"},
                [this] {
                  ASSERT_TRUE(getstringsstarted());
                  g->initstrptr = g->strptr;
                  auto make = [](const char* s) {
                    // Room for the whole string is claimed before its characters are appended;
                    // makestring then closes it and returns its number.
                    strroom(int32_t(std::strlen(s)));
                    while (*s) appendchar(uint8_t(*s++));
                    return makestring();
                  };
                  strnumber a = make("alpha"), b = make("beta"), c = make("alphabet");
                  EXPECT_LT(strvsstr(a, b), 0);
                  EXPECT_GT(strvsstr(b, a), 0);
                  // When one string is the beginning of the other, the shorter one comes first.
                  EXPECT_LT(strvsstr(a, c), 0);
                  EXPECT_EQ(strvsstr(a, a), 0);
                  g->buffer[5] = 'b';
                  g->buffer[6] = 'e';
                  g->buffer[7] = 't';
                  g->buffer[8] = 'a';
                  EXPECT_TRUE(streqbuf(b, 5));
                  EXPECT_FALSE(streqbuf(a, 5));
                  int32_t pool = g->poolptr;
                  flushstring(b);  // not the last: only marked
                  EXPECT_EQ(g->strref[b], 0);
                  EXPECT_EQ(g->strptr, c + 1);
                  EXPECT_EQ(g->poolptr, pool);
                  flushstring(c);  // the last: b goes too
                  // Going back from c, strptr also passes b, whose count is already 0, and stops
                  // at a, which is still in use. This frees 8+4=12 characters.
                  EXPECT_EQ(g->strptr, b);
                  EXPECT_EQ(g->poolptr, g->strstart[b]);
                }),
            0);
}

TEST_F(StringsTest, TooManyStringsOverflow) {
  // The 256 character strings still fit, so the limit is met while the pool file is being read.
  MFConfig::settings.maxstrings = 300;
  EXPECT_EQ(Run({"mf"},
                [] {
                  // The overflow is reported by way of the printer, so its output is pointed at
                  // the terminal, and scroll mode keeps it from waiting for an answer.
                  g->selector = MFGlobals::termonly;
                  g->interaction = MFGlobals::scrollmode;
                  getstringsstarted();
                }),
            1);
  EXPECT_NE(TerminalText().find("capacity exceeded, sorry [number of strings=300]"),
            std::string::npos) << TerminalText();
}

}  // namespace
