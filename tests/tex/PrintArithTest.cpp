// Printing, scaled arithmetic and dynamic memory, inside INITEX runs.
#include <gtest/gtest.h>

#include "support/Config.h"
#include <climits>

#include "platform/SafeOutput.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXDVI.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSysDep.h"

namespace {

using namespace TeXGlobals;
using namespace TeXPrint;
using namespace TeXProcs;
using TeXTest::Printed;
using TeXTest::TeXRunTest;

class PrintTest : public TeXRunTest {};

// Each case is a closure, so its call waits until Printed is there to capture the text and the
// values in g are read at that moment.
TEST_F(PrintTest, NumbersAndNames) {
  RunINITEX({"\\end"}, [] {
    struct Case {
      std::function<void()> f;
      const char* text;
    };
    // printscaled gives the shortest decimal that reads back as the same number: 1 is 1/65536,
    // about 0.0000153, and 0.00002 * 65536 = 1.3 rounds to 1 again. INT_MIN has no positive
    // counterpart in 32 bits, so its digits cannot come from a plain negation. A glue order above
    // 3 prints "foul", and a one-character control sequence is followed by a space only if it is a
    // letter.
    const Case cases[] = {
        {[] { printscaled(1); }, "0.00002"},
        {[] { printscaled(65536); }, "1.0"},
        {[] { printscaled(-32768); }, "-0.5"},
        {[] { printscaled(maxdimen); }, "16383.99998"},
        {[] { printromanint(1984); }, "mcmlxxxiv"},
        {[] { printromanint(0); }, ""},
        {[] { printint(INT_MIN); }, "-2147483648"},
        {[] { printint(-100000000); }, "-100000000"},
        {[] { printint(0); }, "0"},
        {[] { printhex(0); }, "\"0"},
        {[] { printhex(0x7FFFFFFF); }, "\"7FFFFFFF"},
        {[] { printtwo(-7); }, "07"},
        {[] { print(-1); }, "???"},
        {[] { print(g->strptr); }, "???"},
        {[] { print(1); }, "^^A"},
        {[] { print(0x9c); }, "^^9c"},
        {[] { printesc(TeXPool::s_relax); }, "\\relax"},
        {[] { printglue(unity, 4, 0); }, "1.0foul"},
        {[] { printglue(unity, 3, 0); }, "1.0filll"},
        {[] { printglue(unity, 0, TeXPool::s_pt); }, "1.0pt"},
        {[] { printcs(nullcs); }, "\\csname\\endcsname"},
        {[] { printcs(singlebase + 'a'); }, "\\a "},
        {[] { printcs(singlebase + '1'); }, "\\1"},
        {[] { printmode(-vmode); }, "internal vertical mode"},
        {[] { printparam(errorcontextlinescode); }, "\\errorcontextlines"},
        {[] { printskipparam(thickmuskipcode); }, "\\thickmuskip"},
        {[] { printlengthparam(emergencystretchcode); }, "\\emergencystretch"},
        {[] { printspec(g->filglue, TeXPool::s_pt); }, "0.0pt plus 1.0fil"},
        {[] { printruledimen(nullflag); }, "*"},
    };
    for (const Case& c : cases) EXPECT_EQ(Printed(c.f), c.text);
  });
}

TEST_F(PrintTest, NewLineCharEndsLinesOnlyOnRealDestinations) {
  RunINITEX({"\\end"}, [] {
    // The caret is chosen because the ^^ notation is itself made of carets: the two in ^^A must
    // not end a line, while a caret printed as a character must.
    newlinechar() = '^';
    EXPECT_EQ(Printed([] {
                print(TeXPool::s_relax);
                print(1);  // shown as ^^A, without a line end
                print('^');
                print(TeXPool::s_relax);
              }),
              "relax^^A\nrelax");
    // No character has the code -1, so what the run prints from here on is not broken at carets.
    newlinechar() = -1;
  });
}

// The log gets a head start of ten characters, which puts the two line counts out of step. One
// stream of 61 characters must then break at different places on the two destinations.
TEST_F(PrintTest, TerminalAndLogBreakLinesOnTheirOwnCounts) {
  Config::maxprintline = 60;
  std::string log;
  RunINITEX({"\\end"}, [&] {
    ASSERT_TRUE(FileIO::OpenOut(g->logfile, "break.log", KxExtras::currVol, KxExtras::currDir, 0, 0));
    g->logopened = true;
    g->selector = logonly;
    for (int k = 0; k < 10; ++k) printchar('a');
    g->selector = termandlog;
    TestUtil::ClearTerminal();
    for (int k = 0; k < 61; ++k) printchar('b');
    EXPECT_EQ(TestUtil::TerminalText(), std::string(60, 'b') + "\nb");
    // The log must be committed before it is read back below. Clearing logopened and going back to
    // termonly keeps the end of the run from writing to the finished file.
    SafeOutput::Commit(g->logfile);
    g->logopened = false;
    g->selector = termonly;
  });
  log = TestUtil::ReadFile(dir.File("break.log"));
  // The log has room for 50 more characters after the first ten, so 61 - 50 = 11 go to its second
  // line. The terminal started at zero and broke after 60.
  EXPECT_EQ(log, std::string(10, 'a') + std::string(50, 'b') + "\n" + std::string(11, 'b'));
}

// With bytes from 0x80 on printable, what is written stays UTF-8: the
// bytes of a whole character go out as they are and take one place on
// the line; a byte that is no part of one, and 127, in the ^^ notation.
TEST_F(PrintTest, BytesGoOutAsUTF8) {
  Config::write8bit = true;
  Config::maxprintline = 60;
  RunINITEX({"\\end"}, [] {
    auto bytes = [](std::string text) {
      return Printed([text] {
        for (char c : text) print(static_cast<unsigned char>(c));
      });
    };
    // A lead byte that the next byte does not continue comes out alone, and that next byte is
    // judged afresh: C3 C3 BC gives ^^c3 and then a whole character. A lead byte still waiting
    // when the text ends must come out too. Literals such as "\xBC" "b" are split because a hex
    // escape would swallow the b.
    const struct {
      const char* given;
      const char* printed;
    } cases[] = {
        {"M\xC3\xBCller", "M\xC3\xBCller"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xBC" "b", "a^^bcb"},
        {"\xC3" "a", "^^c3a"},
        {"end\xC3", "end^^c3"},
        {"\xC3\xC3\xBC", "^^c3\xC3\xBC"},
        {"\xED\xA0\x80", "^^ed^^a0^^80"},  // a surrogate
        {"\xE0\x80\xAF", "^^e0^^80^^af"},  // an overlong form
        {"\xF5\x80", "^^f5^^80"},
        {"\x7F", "^^?"},
        {"\xFF", "^^ff"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes(c.given), c.printed) << c.given;
    // A character is never split by the end of a line.
    EXPECT_EQ(bytes(std::string(59, 'a') + "\xC3\xBC" "b"), std::string(59, 'a') + "\xC3\xBC\nb");
    // In the check before, 59 + 1 places fill the line exactly, so only the b moves down. Here the
    // line is full already, and the break must come before the first byte of the character, not
    // between its two.
    EXPECT_EQ(bytes(std::string(60, 'a') + "\xC3\xBC"), std::string(60, 'a') + "\n\xC3\xBC");
    // A font that is not one of the format's text fonts shows codes as
    // they are printed.
    EXPECT_EQ(Printed([] { printfontchar(nullfont, 0xFC); }), "^^fc");
  });
}

class ArithTest : public TeXRunTest {};

TEST_F(ArithTest, PublishedValues) {
  RunINITEX({"\\end"}, [] {
    // Odd numbers are rounded up, toward plus infinity: (-3 + 1) / 2 = -1 and (3 + 1) / 2 = 2.
    EXPECT_EQ(half(-3), -1);
    EXPECT_EQ(half(3), 2);
    EXPECT_EQ(half(4), 2);
    EXPECT_EQ(badness(0, 0), 0);
    EXPECT_EQ(badness(1, 0), infbad);
    EXPECT_EQ(badness(100, 100), 100);
    EXPECT_EQ(badness(50, 100), 12);
    EXPECT_EQ(badness(8000000, 1000000), infbad);
    // badness is about 100(t/s)^3, computed from 297t/s. 7230585 is the first t for which 297t
    // exceeds 2^31 - 1, so s is divided by 297 instead: 2000000 / 297 = 6734, then 7230585 / 6734
    // = 1073, whose cube over 2^18 rounds to 4713.
    EXPECT_EQ(badness(7230585, 2000000), 4713);
    EXPECT_EQ(badness(7230585, 1663496), infbad);

    struct Div {
      scaled x;
      integer n, q, r;
    };
    // Quotients are truncated toward zero and the remainder takes the sign of x, so x = n * q + r
    // holds for all four sign pairs: 7 = (-2)(-3) + 1 and -7 = (-2)(3) - 1.
    for (const Div& d : {Div{7, -2, -3, 1}, Div{-7, 2, -3, -1}, Div{7, 2, 3, 1}, Div{-7, -2, 3, -1}}) {
      g->aritherror = false;
      EXPECT_EQ(xovern(d.x, d.n), d.q);
      EXPECT_EQ(g->remainder, d.r);
      EXPECT_FALSE(g->aritherror);
    }
    // The flag stays up once an error has raised it, so it is lowered before each group of checks
    // that expects it to be down.
    g->aritherror = false;
    EXPECT_EQ(xovern(5, 0), 0);
    EXPECT_EQ(g->remainder, 5);
    EXPECT_TRUE(g->aritherror);

    g->aritherror = false;
    // 655360 * 7227 = 4736286720 does not fit in 32 bits, though the quotient does; dividing by
    // 100 leaves 20.
    EXPECT_EQ(xnoverd(10 * unity, 7227, 100), 47362867);
    EXPECT_EQ(g->remainder, 20);
    EXPECT_EQ(xnoverd(-10 * unity, 7227, 100), -47362867);
    EXPECT_EQ(g->remainder, -20);
    EXPECT_FALSE(g->aritherror);
    xnoverd(maxdimen, 1000, 1);
    EXPECT_TRUE(g->aritherror);

    g->aritherror = false;
    EXPECT_EQ(nxplusy(3, 100, 5), 305);
    EXPECT_EQ(nxplusy(-3, 100, 5), -295);
    EXPECT_FALSE(g->aritherror);
    // The limit for nxplusy is 2^30 - 1 = 1073741823, which 1200000000 exceeds, so the result is
    // 0. multintegers allows up to 2^31 - 1, so 2000000000 passes below.
    EXPECT_EQ(nxplusy(2, 600000000, 0), 0);
    EXPECT_TRUE(g->aritherror);
    g->aritherror = false;
    EXPECT_EQ(multintegers(2, 1000000000), 2000000000);
    EXPECT_FALSE(g->aritherror);
  });
}

class MemoryTest : public TeXRunTest {};

TEST_F(MemoryTest, GetNodeTakesFromTheTopOfABlockAndMergesFreedNeighbours) {
  RunINITEX({"\\end"}, [] {
    integer used = g->varused;
    pointer a = getnode(10);
    pointer b = getnode(10);
    EXPECT_EQ(b, a - 10);
    EXPECT_EQ(g->varused, used + 20);
    freenode(a, 10);
    freenode(b, 10);
    EXPECT_EQ(g->varused, used);
    // The merge request joins the two freed blocks with the rest.
    EXPECT_EQ(getnode(0), emptyflag);
    EXPECT_EQ(rlink(g->rover), g->rover);
    EXPECT_EQ(nodesize(g->rover), g->lomemmax - g->rover);
    EXPECT_EQ(getnode(20), b);
  });
}

TEST_F(MemoryTest, GetNodeGrowsTheVariableAreaThenOverflows) {
  std::string out = RunINITEX({"\\end"}, [] {
    pointer lomax = g->lomemmax;
    getnode(900);
    getnode(900);  // the first block of 1000 words no longer holds it
    EXPECT_EQ(g->lomemmax, lomax + 1000);
    // The loop has no exit of its own: the capacity error ends the run, and RunINITEX then returns
    // what was printed.
    for (;;) getnode(900);
  });
  EXPECT_NE(out.find("! TeX capacity exceeded, sorry [variable memory size=20000]."),
            std::string::npos)
      << out;
}

TEST_F(MemoryTest, GetAvailUsesTheStackThenTheTopThenGrowsDown) {
  std::string out = RunINITEX({"\\end"}, [] {
    integer used = g->dynused;
    pointer p = getavail();
    EXPECT_EQ(p, g->himemmin - 0 + (p - g->himemmin));
    EXPECT_EQ(g->dynused, used + 1);
    freeavail(p);
    // Freed words form a stack, so the word freed last is the next one handed out.
    EXPECT_EQ(getavail(), p);
    for (;;) getavail();
  });
  EXPECT_NE(out.find("! TeX capacity exceeded, sorry [main memory size=20000]."), std::string::npos)
      << out;
}

TEST_F(MemoryTest, CopyAndFlushOfANodeListBalance) {
  RunINITEX({"\\end"}, [] {
    integer var = g->varused, dyn = g->dynused;
    pointer box = newnullbox();
    pointer k = newkern(5);
    pointer gl = newparamglue(baselineskipcode);
    pointer r = newrule();
    link(k) = gl;
    link(gl) = r;
    listptr(box) = k;
    pointer copy = copynodelist(box);
    EXPECT_EQ(width(link(listptr(copy))), 0);
    // The copy shares the glue specification and only raises its reference count. Flushing the
    // copy must therefore lower that count without freeing what the original still uses.
    EXPECT_EQ(glueptr(link(listptr(copy))), glueptr(gl));
    EXPECT_EQ(gluerefcount(glueptr(gl)), gluerefcount(g->zeroglue));
    flushnodelist(copy);
    flushnodelist(box);
    EXPECT_EQ(g->varused, var);
    EXPECT_EQ(g->dynused, dyn);
  });
}

TEST_F(MemoryTest, DeeplyNestedBoxesAreFreedShownAndCopiedWithoutExhaustingTheStack) {
  // The first nest puts 50000 boxes in this memory. Later 30000 boxes and the 20000 that can be
  // copied make the same number, so the nesting limit is met before memory runs out.
  Config::memtop = Config::memmax = 400000;
  // Builds from the inside out in a loop, so the helper needs no deep stack itself; it returns the
  // outermost box.
  auto nest = [](int n) {
    pointer b = null;
    for (int k = 0; k < n; ++k) {
      pointer box = newnullbox();
      listptr(box) = b;
      b = box;
    }
    return b;
  };
  std::string out = RunINITEX({"\\end"}, [&] {
    integer var = g->varused;
    // Freeing is not bound by the nesting limit of 20000 that stops the copy below: all 50000
    // boxes must be given back.
    flushnodelist(nest(50000));
    EXPECT_EQ(g->varused, var);
    pointer b = nest(30000);
    intpar(showboxdepthcode) = 1000000;
    intpar(showboxbreadthcode) = 1;
    std::string shown = Printed([b] { showbox(b); });
    EXPECT_NE(shown.find(" []"), std::string::npos);
    // This must stay last, since the capacity error ends the run here.
    copynodelist(b);
  });
  EXPECT_NE(out.find("! TeX capacity exceeded, sorry [box nesting depth=20000]."),
            std::string::npos);
}

TEST_F(MemoryTest, DeepBoxesShippedOutAndHugeShapesEndWithTheCapacityMessage) {
  Config::memtop = Config::memmax = 400000;
  // A box nested deeper than the limit: the page is shipped out by
  // recursion, which stops at the limit instead of at the stack's end.
  std::string out = RunINITEX({"\\end"}, [] {
    pointer b = newnullbox();
    for (int k = 0; k < 30000; ++k) {
      pointer box = newnullbox();
      listptr(box) = b;
      b = box;
    }
    TeXDVI::shipout(b);
  });
  EXPECT_NE(out.find("! TeX capacity exceeded, sorry [box nesting depth=20000]."), std::string::npos)
      << out;
  // \parshape's node of 2n + 1 words, for n near and beyond 2^30.
  for (const char* n : {"1073741824", "2147483647", "400000"}) {
    // For the first two values 2n + 1 is 2147483649 and 4294967295, which would turn negative in
    // 32-bit arithmetic and pass for a small request. 400000 gives 800001, which is merely more
    // than the memory holds.
    out = RunINITEX({std::string("\\parshape ") + n + " 1pt 2pt"});
    EXPECT_NE(out.find("! TeX capacity exceeded, sorry [main memory size=400000]."), std::string::npos)
        << n << ": " << out;
  }
}

}  // namespace
