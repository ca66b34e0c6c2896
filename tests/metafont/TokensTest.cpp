// Token lists as source text, the context display, variables with
// subscripts and attributes, the save stack and variable names.
#include <string>

#include "metafont/MFCommands.h"
#include "metafont/MFDisplay.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFHash.h"
#include "metafont/MFMemory.h"
#include "metafont/MFPrint.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using MFGlobals::g;
using MFGlobals::halfword;
using MFMemory::info;
using MFMemory::link;
using MFMemory::null;
using MFMemory::type;
using MFMemory::value;
namespace C = MFCommands;
namespace V = MFVariables;

// Holds the helpers these tests share: token lists are linked by hand from memory nodes, and
// printed output is read back from the terminal text. The helpers write to the engine's globals,
// so the tests call them inside WithTables.
class TokensTest : public MFTestUtil::EngineTest {
 protected:
  // The symbol of a name.
  static halfword Symbol(const std::string& name) {
    // The name overwrites the buffer from index 0, and the lookup then reads it from there by
    // start and length. Do not call this while the start of the buffer holds text a test still
    // needs.
    for (size_t k = 0; k < name.size(); ++k) g->buffer[k] = uint8_t(name[k]);
    return MFHash::idlookup(0, int32_t(name.size()));
  }
  static halfword SymbolToken(const std::string& name) {
    halfword p = MFMemory::getavail();
    info(p) = Symbol(name);
    return p;
  }
  // A token list from its items: names, or numbers after '#'.
  static halfword List(std::initializer_list<std::string> items) {
    halfword head = null, tail = null;
    for (const std::string& item : items) {
      // The number after '#' is a scaled value, 65536 to the unit, so "#131072" makes the token 2
      // and "#-65536" makes -1. A symbol that itself starts with '#' cannot be written this way.
      halfword p = item[0] == '#' ? MFTokens::newnumtok(std::stoi(item.substr(1)))
                                  : SymbolToken(item);
      // The first node becomes the head and later ones are hooked to the tail. The last link is
      // not set here, so the end of the list rests on new nodes coming with a null link. An empty
      // item list gives null.
      if (head == null) head = p;
      else link(tail) = p;
      tail = p;
    }
    return head;
  }
  // What `f` prints on the terminal.
  static std::string Printed(const std::function<void()>& f) {
    TestUtil::ClearTerminal();
    g->selector = MFGlobals::termonly;
    f();
    MFPrint::println();
    std::string text = TestUtil::TerminalText();
    // Drops just the one newline that the println above adds. A newline printed by `f` itself
    // stays in the result, as in "{restoring x}\n" further down.
    return text.substr(0, text.size() - 1);
  }
};

// The expected texts fix the separators: a space between two numbers, a dot between two names, and
// a space inside the brackets where "[" would run into a negative subscript. With limit 5, "abc"
// takes 3 characters, so ".def" is still printed in full; the count is then 7, and "ETC." stands
// for the rest.
TEST_F(TokensTest, ListsPrintAsSourceText) {
  WithTables([] {
    struct Case {
      halfword list;
      int32_t limit;
      const char* text;
    } cases[] = {
        {List({"#65536", "#131072"}), 100, "1 2"},
        {List({"x", "[", "#-65536", "]"}), 100, "x[ [-1] ]"},
        {List({"a", "b", "c"}), 100, "a.b.c"},
        {List({",", ";", "("}), 100, ",;("},
        {List({"+", "-", "<="}), 100, "+ -<="},
        {List({"abc", "def", "ghi"}), 5, "abc.def ETC."},
        {null, 100, ""},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(Printed([&] { MFTokens::showtokenlist(c.list, null, c.limit, 0); }), c.text);
      MFTokens::flushtokenlist(c.list);
    }
    halfword p = List({"x"});
    link(p) = MFMemory::getavail();
    info(link(p)) = 0;  // a collective subscript
    // Replaces the symbol x, which served just to get a node, with a parameter code: suffixbase +
    // 2 prints as "(SUFFIX2)".
    info(p) = C::suffixbase + 2;
    EXPECT_EQ(Printed([&] { MFTokens::showtokenlist(p, null, 100, 0); }), "(SUFFIX2)[]");
    MFTokens::flushtokenlist(p);
  });
}

// Both shown lines are filled to the limit. The first is cut at its start to 32 characters, the
// half line, and the second begins below that point after 32 spaces and ends at column 64, its
// "..." included.
TEST_F(TokensTest, ALongContextIsShownFromItsEndAndCut) {
  MFConfig::settings.errorline = 64;
  MFConfig::settings.halferrorline = 32;
  WithTables([] {
    std::string line;
    for (int k = 0; k < 20; ++k) line += "word" + std::to_string(k) + " ";
    g->first = 1;
    g->curinput = {0, 1, 1, 0, 0};
    for (char c : line) g->buffer[g->first++] = uint8_t(c);
    MFTokens::limit() = g->first;
    // The text starts at buffer index 1, hence the added 1. The ten words before "word10" take 6
    // characters each, so loc becomes 61, and the display breaks between "word9 " and "word10".
    MFTokens::loc() = 1 + int32_t(line.find("word10"));
    std::string shown = Printed([] { MFTokens::showcontext(); });
    EXPECT_EQ(shown,
              "<*> ... word6 word7 word8 word9 \n"
              "                                word10 word11 word12 word13 w...");
  });
}

TEST_F(TokensTest, VariablesWithSubscriptsAndAttributes) {
  WithTables([] {
    halfword x = Symbol("x");
    halfword a = Symbol("a");
    halfword t = List({"x", "#196608", "a"});  // x[3]a
    // The first lookup creates the variable, with type numeric and no value yet. The same list
    // looked up again must lead to the same node, while subscript 5 must give another one.
    halfword p = V::findvariable(t);
    ASSERT_NE(p, null);
    EXPECT_EQ(type(p), C::numerictype);
    EXPECT_EQ(Printed([&] { MFDisplay::printvariablename(p); }), "x3a");
    EXPECT_EQ(V::findvariable(t), p);  // the same node again
    halfword t5 = List({"x", "#327680", "a"});
    halfword q = V::findvariable(t5);
    EXPECT_NE(q, p);
    EXPECT_EQ(Printed([&] { MFDisplay::printvariablename(q); }), "x5a");
    // Gives x3a a value directly in its node, without an assignment. In the display below, x3a
    // then shows 7 while x5a and the collective x[]a, which came into being with the subscripted
    // lookups, remain plain numeric.
    type(p) = C::known;
    value(p) = 7 * 65536;
    EXPECT_EQ(Printed([&] { MFDisplay::dispvar(MFHash::equiv(x)); }),
              "x[]a=numeric\nx3a=7\nx5a=numeric");
    // The attribute of x itself.
    halfword xa = V::findvariable(List({"x", "a"}));
    ASSERT_NE(xa, null);
    EXPECT_EQ(type(xa), C::numerictype);
    (void)a;
    MFTokens::flushtokenlist(t);
    MFTokens::flushtokenlist(t5);
    // Saving x in a group and restoring it.
    halfword boundary = MFMemory::getavail();
    // A node with info 0 marks the start of a group on the save stack. It links to the previous
    // top, so unsave can stop here and put that top back.
    info(boundary) = 0;
    link(boundary) = g->saveptr;
    g->saveptr = boundary;
    V::savevariable(x);
    // Saving detaches the whole structure from the symbol but leaves x a tag. The lookup that
    // follows therefore builds a fresh numeric x, which must be gone again after unsave.
    EXPECT_EQ(MFHash::equiv(x), null);
    EXPECT_EQ(MFHash::eqtype(x), C::tagtoken);
    halfword inner = V::findvariable(List({"x"}));
    EXPECT_EQ(type(inner), C::numerictype);
    g->internal[8] = 65536;  // tracingrestores
    g->internal[13] = 65536;  // tracingonline
    std::string restored = Printed([] { V::unsave(); });
    EXPECT_EQ(restored, "{restoring x}\n");
    EXPECT_EQ(g->saveptr, null);
    // The saved structure comes back whole, with the 7 in x3a. The x.a line is there because x.a
    // was looked up after the first display and before the save.
    EXPECT_EQ(Printed([&] { MFDisplay::dispvar(MFHash::equiv(x)); }),
              "x[]a=numeric\nx.a=numeric\nx3a=7\nx5a=numeric");
  });
}

TEST_F(TokensTest, InterimValuesComeBackAtTheEndOfTheGroup) {
  WithTables([] {
    g->internal[3] = 5 * 65536;
    V::saveinternal(3);  // outside a group: nothing is kept
    EXPECT_EQ(g->saveptr, null);
    halfword boundary = MFMemory::getavail();
    info(boundary) = 0;
    // With a boundary on the stack, saveinternal has a group to record the value for. The 5 is
    // kept, 9 overwrites it, and unsave brings the 5 back.
    g->saveptr = boundary;
    V::saveinternal(3);
    g->internal[3] = 9 * 65536;
    V::unsave();
    EXPECT_EQ(g->internal[3], 5 * 65536);
  });
}

}  // namespace
