// The scanner: how the language groups the characters of a line into tokens.
#include <string>
#include <vector>

#include "metafont/MFCommands.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFHash.h"
#include "metafont/MFScanner.h"
#include "metafont/MFStrings.h"
#include "metafont/MFTokens.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using MFGlobals::g;
namespace C = MFCommands;

// Tokens lays a line into the engine's buffer by hand and calls getnext until the line is used up,
// so the scanner is tested without an input file or the parser. Error messages go to the terminal,
// where the tests look for them after the tokens.
class ScannerTest : public MFTestUtil::EngineTest {
 protected:
  // The tokens of `line`, each as "n<value>" (numeric), "s<text>"
  // (string) or the symbol's text.
  std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    WithTables([&] {
      g->first = 1;
      g->curinput = {0, 1, 1, 0, 0};
      // The line starts at index 1 and limit is the index just past it, where a percent sign ends
      // the line. For "a b" the characters are at 1 to 3, the percent sign is at 4, and first
      // moves on to 5.
      for (char c : line) g->buffer[g->first++] = uint8_t(c);
      MFTokens::limit() = g->first;
      g->buffer[g->first] = '%';
      g->first = MFTokens::limit() + 1;
      while (MFTokens::loc() < MFTokens::limit()) {
        MFScanner::getnext();
        if (g->curcmd == C::numerictoken) {
          // Numeric values are in units of 1/65536, so .5 gives n32768.
          tokens.push_back("n" + std::to_string(g->curmod));
        } else if (g->curcmd == C::stringtoken) {
          std::string s(g->strpool + g->strstart[g->curmod],
                        g->strpool + g->strstart[g->curmod + 1]);
          // A "#" marks a string numbered below 256: a one-character string is its own character
          // code and needs no new string.
          tokens.push_back("s" + s + (g->curmod < 256 ? "#" : ""));
        } else {
          halfword t = MFHash::text(g->cursym);
          tokens.emplace_back(g->strpool + g->strstart[t], g->strpool + g->strstart[t + 1]);
        }
      }
    });
    return tokens;
  }
  using halfword = MFGlobals::halfword;
};

TEST_F(ScannerTest, ALineOfNumbersSymbolsAndStrings) {
  // A single period between names only separates them, while two form a token. "(" never joins its
  // neighbours, so "<(" is two tokens, and "]][" splits because the two kinds of bracket don't
  // group together.
  std::vector<std::string> expected = {
      "n205887", "n32768", "n268435455", "<=", "a", "b", "a", "..", "b",
      "sab c", "s", "sa#", "n65536", "<", "(", "n65536", ";", "x", "]]", "[", "n196608", "@#", "'"};
  EXPECT_EQ(Tokens("3.14159 .5 4096 <= a.b a..b \"ab c\" \"\" \"a\" 1. <( 1; x]][3 @#'"),
            expected);
  EXPECT_NE(TestUtil::TerminalText().find("! Enormous number has been reduced.\n"),
            std::string::npos);
}

TEST_F(ScannerTest, NumbersAtTheirLimits) {
  // The first two cases expect the same value, 4095*65536+65535 = 268435455, and differ only in
  // the message: .99999 rounds to 65535/65536, but .999999 rounds up to a whole 1 and so reaches
  // 4096. The fourth is exactly 1 + 1/131072, half a unit, and rounds up to 65537.
  struct Case {
    const char* line;
    int32_t value;
    bool enormous;
  } cases[] = {{"4095.99999", 4095 * 65536 + 65535, false},
               {"4095.999999", 268435455, true},
               {"0.000001", 0, false},
               {"1.00000762939453125", 65537, false},
               {"00012.5000000000000000000001", 12 * 65536 + 32768, false}};
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(Tokens(c.line), std::vector<std::string>{"n" + std::to_string(c.value)}) << c.line;
    EXPECT_EQ(TestUtil::TerminalText().find("Enormous") != std::string::npos, c.enormous)
        << c.line;
  }
}

TEST_F(ScannerTest, ControlCharactersAreBlanksAndCode255IsReported) {
  // The literal is split because a hex escape takes in every hex digit after it: "\x01d" would be
  // one escape, not a control character and a d.
  EXPECT_EQ(Tokens("a\tb\fc\x01" "d\xc8" "e"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(TestUtil::TerminalText().find("invalid"), std::string::npos);
  // Code 255 is reported, yet it still separates x from y.
  EXPECT_EQ(Tokens("x\xffy"), (std::vector<std::string>{"x", "y"}));
  EXPECT_NE(TestUtil::TerminalText().find("! Text line contains an invalid character.\n"),
            std::string::npos);
}

TEST_F(ScannerTest, AnUnfinishedStringIsFlushed) {
  EXPECT_EQ(Tokens("a \"bc"), std::vector<std::string>{"a"});
  EXPECT_NE(TestUtil::TerminalText().find("! Incomplete string token has been flushed.\n"),
            std::string::npos);
}

}  // namespace
