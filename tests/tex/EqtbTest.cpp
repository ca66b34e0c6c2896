// The table of equivalents with its grouping, the hash, \mag, \read and
// the remaining scanners, in INITEX runs.
#include <gtest/gtest.h>

#include "support/Config.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"

namespace {

using namespace TeXGlobals;
using namespace TeXProcs;
using TeXTest::TeXRunTest;

// Drives the engine's tables and scanners inside INITEX runs and checks both the stored values and
// the printed text. A test gives RunINITEX the terminal's lines and a body that sets parameters
// and calls the engine; the returned text is searched afterwards. Engine state is reached through
// g and belongs to the run, so values compared later are copied into locals. Control sequences and
// macros can be built directly, without scanning a \def, and Config sizes are set before the run
// starts.
class EqtbTest : public TeXRunTest {
 protected:
  // The control sequence of the name (made when new).
  static pointer Cs(const std::string& name) {
    for (size_t k = 0; k < name.size(); ++k) g->buffer[g->first + k] = uint8_t(name[k]);
    // idlookup enters an unknown name only while this flag is false. Setting it back to true makes
    // later direct lookups leave the hash unchanged.
    g->nonewcontrolsequence = false;
    pointer p = idlookup(g->first, integer(name.size()));
    g->nonewcontrolsequence = true;
    return p;
  }
  // A macro whose body is one letter token.
  static pointer Macro(int c) {
    pointer r = getavail();
    tokenrefcount(r) = null;
    pointer p = getavail();
    link(r) = p;
    info(p) = TeXSyntax::endmatchtoken;
    link(p) = getavail();
    info(link(p)) = letter * 256 + c;
    return r;
  }
};

TEST_F(EqtbTest, GlobalDefinitionInsideAGroupIsRetained) {
  std::string out = RunINITEX({"\\end"}, [] {
    intpar(tracingrestorescode) = 1;
    intpar(tracingonlinecode) = 1;
    pointer a = Cs("aa"), b = Cs("bb");
    newsavelevel(simplegroup);
    eqdefine(a, call, Macro('x'));
    // The global definition sets \bb at level one and saves nothing, so unsave has no entry for
    // it; \aa and \tolerance each left one.
    geqdefine(b, call, Macro('y'));
    eqworddefine(g->intbase + tolerancecode, 5);
    unsave();
    EXPECT_EQ(eqtype(a), undefinedcs);
    EXPECT_EQ(eqtype(b), call);
    EXPECT_EQ(intpar(tolerancecode), 10000);
  });
  EXPECT_NE(out.find("{restoring \\tolerance=10000}"), std::string::npos) << out;
  EXPECT_NE(out.find("{restoring \\aa=undefined}"), std::string::npos) << out;
  EXPECT_EQ(out.find("restoring \\bb"), std::string::npos) << out;
}

TEST_F(EqtbTest, RetainingIsTracedForAGlobalValueSavedInAGroup) {
  std::string out = RunINITEX({"\\end"}, [] {
    intpar(tracingrestorescode) = 1;
    intpar(tracingonlinecode) = 1;
    pointer b = Cs("bb");
    newsavelevel(simplegroup);
    // The local definition must come first: it leaves a save entry, which unsave then finds
    // overruled by the level-one value and drops with a retaining line.
    eqdefine(b, call, Macro('x'));
    geqdefine(b, call, Macro('y'));
    unsave();
  });
  EXPECT_NE(out.find("{retaining \\bb=macro:->y}"), std::string::npos) << out;
}

TEST_F(EqtbTest, AfterGroupAtTheOuterLevelDoesNothing) {
  RunINITEX({"\\end"}, [] {
    int16_t before = g->saveptr;
    saveforafter(TeXSyntax::othertoken + 'x');
    EXPECT_EQ(g->saveptr, before);
  });
}

TEST_F(EqtbTest, IdLookupWithoutNewNamesAndTheFreeEntriesFromTheTop) {
  Config::hashsize = 325;
  Config::hashprime = 276;
  std::string out = RunINITEX({"\\end"}, [] {
    for (int k = 0; k < 5; ++k) g->buffer[g->first + k] = uint8_t("zzzzz"[k]);
    EXPECT_EQ(idlookup(g->first, 5), g->undefinedcontrolsequence);
    pointer top = g->hashused;
    // Names that hash alike share a chain; later ones take free entries
    // from the top of the table down.
    std::vector<pointer> made;
    for (int k = 0; k < 40; ++k) made.push_back(Cs("n" + std::to_string(k)));
    EXPECT_LT(g->hashused, top);
    for (pointer p : made) EXPECT_EQ(text(p) > 0, true);
    // The loop has no exit of its own: overflow ends the run when no free entry is left, so
    // nothing placed after it would execute.
    for (int k = 0;; ++k) Cs("m" + std::to_string(k));
  });
  EXPECT_NE(out.find("! TeX capacity exceeded, sorry [hash size=325]."), std::string::npos) << out;
}

TEST_F(EqtbTest, IllegalMagnificationBecomesThousand) {
  std::string out = RunINITEX({"\\end"}, [] {
    g->interaction = scrollmode;
    intpar(magcode) = 0;
    preparemag();
    EXPECT_EQ(intpar(magcode), 1000);
    intpar(magcode) = 32768;
    // preparemag has recorded 1000 by now; without this reset 32768, the largest legal value,
    // would be refused as incompatible, as 2000 is below.
    g->magset = 0;
    preparemag();
    EXPECT_EQ(intpar(magcode), 32768);
    intpar(magcode) = 2000;
    preparemag();
    EXPECT_EQ(intpar(magcode), 32768);
  });
  EXPECT_NE(out.find("! Illegal magnification has been changed to 1000 (0)."), std::string::npos)
      << out;
  EXPECT_NE(out.find("! Incompatible magnification (2000);\n the previous value will be retained (32768)."),
            std::string::npos)
      << out;
}

TEST_F(EqtbTest, ReadFromTheTerminal) {
  std::string text;
  std::string out = RunINITEX({"\\end", "ab {c", "d}", "xy"}, [&] {
    // INITEX gives braces no special category; without these two lines "ab {c" would count as
    // balanced and reading would stop there.
    catcode('{') = leftbrace;
    catcode('}') = rightbrace;
    pointer r = Cs("x");
    TeXSyntax::readtoks(3, r);
    pointer p = g->curval;
    text = TeXTest::Printed([p] { tokenshow(p); });
    TeXSyntax::readtoks(-1, r);
  });
  // Stream 3 is closed: the prompt names the control sequence once; a
  // negative stream has no prompt.
  EXPECT_NE(out.find("\n\\x=ab {c\nd}\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nxy\n"), std::string::npos) << out;
  // Each line end became a space: one after c, one after the closing brace.
  EXPECT_EQ(text, "->ab {c d} ");
}

TEST_F(EqtbTest, FontDimenGrowsTheLastFontOnly) {
  integer params = 0, before = 0, after = 0;
  RunINITEX({"10\\nullfont\\end"}, [&] {
    before = g->fmemptr;
    // \nullfont starts with 7 parameters and is the last font, as no other is loaded, so asking
    // for number 10 adds 10 - 7 = 3 words of font memory.
    TeXSyntax::findfontdimen(true);
    params = g->fontparams[0];
    after = g->fmemptr;
  });
  EXPECT_EQ(params, 10);
  EXPECT_EQ(after, before + 3);
}

TEST_F(EqtbTest, NineParametersAndTheParameterStack) {
  Config::paramsize = 10;
  // \a alone stacks 9 arguments, which fit in 10. Inside \b two are already stacked, and 2 + 9 =
  // 11 overflows. The z keeps the list of \b unfinished, as a list read to its end is dropped with
  // its arguments before the next macro's are stacked.
  std::string out = RunINITEX(
      {"\\def\\a#1#2#3#4#5#6#7#8#9{#9#1}\\a123456789\\def\\b#1#2{\\a#1#2#1#2#1#2#1#2#1z}\\b xy\\end"},
      TeXTest::TypesetTokens);
  EXPECT_NE(out.find("\n91"), std::string::npos) << out;
  EXPECT_NE(out.find("! TeX capacity exceeded, sorry [parameter stack size=10]."),
            std::string::npos)
      << out;
}

TEST_F(EqtbTest, TracingMacrosShowsTheArguments) {
  std::string out = RunINITEX({"\\def\\a#1#2{}\\a x{yz}\\end"}, [] {
    intpar(tracingmacroscode) = 1;
    intpar(tracingonlinecode) = 1;
    TeXTest::TypesetTokens();
  });
  EXPECT_NE(out.find("\\a #1#2->\n#1<-x\n#2<-yz\n"), std::string::npos) << out;
}

TEST_F(EqtbTest, NoexpandMakesAMacroActOnceAsRelax) {
  std::string out = RunINITEX({"\\def\\a{A}\\noexpand\\a\\a\\end"}, TeXTest::TypesetTokens);
  EXPECT_NE(out.find("\n[\\relax]A\n"), std::string::npos) << out;
}

TEST_F(EqtbTest, OctalAndHexadecimalLimits) {
  // Both constants are 2^31 (2 * 8^10 and 8 * 16^7), one above the largest integer, 2147483647.
  std::string out = RunINITEX({"\\number'20000000000 \\number\"80000000 \\end"},
                              TeXTest::TypesetTokens);
  size_t first = out.find("! Number too big.");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("! Number too big.", first + 1), std::string::npos) << out;
}

}  // namespace
