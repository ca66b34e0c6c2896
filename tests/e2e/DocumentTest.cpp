// Documents typeset with the kxbasic format look as a reader expects:
// indented paragraphs and lists, ligatures and kerns of the text fonts,
// accented letters from accent commands and from UTF-8, hyphenated words.
// Each test typesets a small document with Kxset as built and reads the
// DVI file back glyph by glyph.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/tools/HyphenationPatterns.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

using DVIPages::Glyph;

const std::string kAppDir = KX_APP_DIR;
const std::string kFormat = kAppDir + "/TeX/Formats/kxbasic.fmt";

// Codes of the text fonts' encoding (kxtext.enc) that the tests look for.
constexpr int kQuoteDoubleLeft = 14, kQuoteDoubleRight = 15, kEnDash = 16, kEmDash = 17,
              kFi = 19, kFfi = 21, kFfl = 22, kHyphen = 45, kLslash = 127, kZcaron = 130,
              kAcute = 180, kCedilla = 184, kEacute = 233, kOdieresis = 246, kCcedilla = 231;

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kFormat))
      KX_MISSING() << "the build did not dump " << kFormat << " (see its warning)";
  }
  // Typesets BODY (the document without its \bye) and answers its pages.
  std::vector<DVIPages::Page> Typeset(const std::string& body) {
    // No page number: the lines on the page are the document's own.
    TestUtil::WriteFile(work.File("doc.tex"), "\\footline={}\n" + body + "\n\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
    output = o.output;
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(o.output.find("! "), std::string::npos) << o.output;
    auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("doc.dvi")), DVIPages::AppFontWidths);
    EXPECT_TRUE(pages.has_value()) << o.output;
    return pages.value_or(std::vector<DVIPages::Page>{});
  }
  // The glyph codes of one line.
  static std::vector<int> Codes(const std::vector<Glyph>& line) {
    std::vector<int> codes;
    for (const Glyph& g : line) codes.push_back(g.code);
    return codes;
  }
  TestUtil::TempDir home, work;
  std::string output;
};

// A line per case: the text typed and the glyph codes expected on it.
struct LineCase {
  const char* input;
  std::vector<int> codes;
};

void ExpectLines(const std::vector<DVIPages::Page>& pages, const std::vector<LineCase>& cases) {
  ASSERT_FALSE(pages.empty());
  auto lines = DVIPages::Lines(pages[0]);
  ASSERT_GE(lines.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    std::vector<int> codes;
    for (const Glyph& g : lines[k]) codes.push_back(g.code);
    EXPECT_EQ(codes, cases[k].codes) << cases[k].input;
  }
}

std::string Document(const std::vector<LineCase>& cases) {
  std::string body = "\\parindent=0pt\n";
  for (const LineCase& c : cases) body += std::string(c.input) + "\\par\n";
  return body;
}

TEST_F(DocumentTest, ParagraphsAndListEntriesAreIndented) {
  // A rule of the indent's width in front of a letter puts it where an
  // indented paragraph and a list entry must begin.
  auto pages = Typeset(
      "\\noindent\\vrule width1.5em height1pt X\\par\n"
      "X\\par\n"
      "\\noindent\\vrule width2em height1pt Y\\par\n"
      "\\beginlist\\item Y\\endlist\n"
      "\\noindent X\\par\n");
  ASSERT_EQ(pages.size(), 1u);
  auto lines = DVIPages::Lines(pages[0]);
  ASSERT_EQ(lines.size(), 5u) << output;
  int32_t margin = lines[4][0].h;
  EXPECT_GT(lines[0][0].h, margin + 100000);  // 1.5em of a 10pt font, well over 1pt
  EXPECT_EQ(lines[1][0].h, lines[0][0].h);
  EXPECT_EQ(lines[3].back().h, lines[2][0].h);  // the entry's text, after its bullet
  EXPECT_GT(lines[2][0].h, lines[0][0].h);
}

TEST_F(DocumentTest, LigaturesOfTheTextFonts) {
  std::vector<LineCase> cases = {
      {"office", {'o', kFfi, 'c', 'e'}},
      {"baffle fit", {'b', 'a', kFfl, 'e', kFi, 't'}},
      {"``a'' -- b --- c", {kQuoteDoubleLeft, 'a', kQuoteDoubleRight, kEnDash, 'b', kEmDash, 'c'}},
      {"{\\tt office -- ``}", {'o', 'f', 'f', 'i', 'c', 'e', '-', '-', '`', '`'}},
  };
  ExpectLines(Typeset(Document(cases)), cases);
}

TEST_F(DocumentTest, KernsBetweenLetterPairs) {
  auto pages = Typeset("\\parindent=0pt AV\\par To\\par HH\\par");
  ASSERT_EQ(pages.size(), 1u);
  auto lines = DVIPages::Lines(pages[0]);
  ASSERT_EQ(lines.size(), 3u);
  for (size_t k = 0; k < 2; ++k) {
    ASSERT_EQ(lines[k].size(), 2u);
    // The second letter moves in under the first: a negative kern.
    EXPECT_LT(lines[k][1].h, lines[k][0].h + lines[k][0].width) << k;
  }
  EXPECT_EQ(lines[2][1].h, lines[2][0].h + lines[2][0].width);  // no kern between H and H
}

TEST_F(DocumentTest, AccentedLettersFromAccentCommandsAndUTF8) {
  std::vector<LineCase> cases = {
      // A letter the fonts hold with its accent is one glyph, however typed.
      {"caf\\'e Schr\\\"odinger \\c c", {'c', 'a', 'f', kEacute, 'S', 'c', 'h', 'r', kOdieresis,
                                         'd', 'i', 'n', 'g', 'e', 'r', kCcedilla}},
      {"caf\xC3\xA9 Schr\xC3\xB6" "dinger \xC3\xA7", {'c', 'a', 'f', kEacute, 'S', 'c', 'h', 'r',
                                                       kOdieresis, 'd', 'i', 'n', 'g', 'e', 'r',
                                                       kCcedilla}},
      {"\\v Z\\l \xC5\xBD\xC5\x82", {kZcaron, kLslash, kZcaron, kLslash}},
      {"\xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\x94",
       {kQuoteDoubleLeft, 'x', kQuoteDoubleRight, kEnDash, kEmDash}},
  };
  ExpectLines(Typeset(Document(cases)), cases);
}

TEST_F(DocumentTest, OtherLettersGetTheAccentGlyphOverOrUnderThem) {
  auto pages = Typeset("\\'r \xC5\x95 \\c k");
  ASSERT_EQ(pages.size(), 1u);
  const auto& glyphs = pages[0].glyphs;
  std::vector<int> codes;
  for (const Glyph& g : glyphs) codes.push_back(g.code);
  ASSERT_EQ(codes, (std::vector<int>{kAcute, 'r', kAcute, 'r', kCedilla, 'k'})) << output;
  for (size_t k = 0; k < glyphs.size(); k += 2) {
    const Glyph& accent = glyphs[k];
    const Glyph& letter = glyphs[k + 1];
    // Over the letter's box: from its left edge to its right one.
    EXPECT_GE(accent.h, letter.h - 30000) << k;
    EXPECT_LE(accent.h, letter.h + letter.width) << k;
    EXPECT_LE(accent.v, letter.v) << k;
  }
}

TEST_F(DocumentTest, UTF8CharactersTheFontsLackStopWithAMessage) {
  // The message names the character by its number and shows it.
  const struct {
    const char* bytes;
    const char* said;
  } cases[] = {{"\xC4\xA7", "! Kxbasic: the character U+0127 (\xC4\xA7) cannot be set."},  // h with stroke
               {"\xE2\x82\xB9", "! Kxbasic: the character U+20B9 (\xE2\x82\xB9) cannot be set."}};  // rupee
  for (const auto& c : cases) {
    TestUtil::WriteFile(work.File("doc.tex"), std::string("Price: ") + c.bytes + "\n\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
    EXPECT_NE(o.output.find(c.said), std::string::npos) << o.output;
  }
}

// The words of the hand-marked lists, each with the places where it may
// be broken (numbers of letters before the break).
std::map<std::string, std::set<size_t>> MarkedWords() {
  std::map<std::string, std::set<size_t>> words;
  for (const auto& [letters, w] :
       HyphenationPatterns::ReadListFolder(std::string(KX_SOURCE_DIR) + "/data/hyphenation"))
    for (size_t p = 0; p < w.breaks.size(); ++p)
      if (w.breaks[p]) words[letters].insert(p);
  return words;
}

// The text of a line: letters (ligatures spelled out), "-" for a hyphen,
// and a blank where the glyphs leave a gap wider than a kern.
std::string LineText(const std::vector<Glyph>& line) {
  constexpr int32_t kWordGap = 78643;  // 1.2pt in DVI units of a 10pt font
  const std::map<int, std::string> ligatures = {
      {18, "ff"}, {kFi, "fi"}, {20, "fl"}, {kFfi, "ffi"}, {kFfl, "ffl"}};
  std::string text;
  for (size_t k = 0; k < line.size(); ++k) {
    if (k > 0 && line[k].h - (line[k - 1].h + line[k - 1].width) > kWordGap) text += ' ';
    auto lig = ligatures.find(line[k].code);
    text += lig != ligatures.end() ? lig->second : std::string(1, char(line[k].code));
  }
  return text;
}

// Checks that each word broken at the end of a line of LINES is in MARKED
// and broken at marked places only; returns the number of breaks. A word
// may run over several lines: its pieces are joined.
int ExpectBrokenAtMarkedPlaces(const std::vector<std::vector<Glyph>>& lines,
                               const std::map<std::string, std::set<size_t>>& marked) {
  int broken = 0;
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    std::string text = LineText(lines[k]);
    if (text.empty() || text.back() != '-') continue;
    std::string word = text.substr(text.rfind(' ') + 1);
    std::vector<size_t> places;
    while (!word.empty() && word.back() == '-' && k + 1 < lines.size()) {
      word.pop_back();
      places.push_back(word.size());
      ++broken;
      std::string next = LineText(lines[++k]);
      word += next.substr(0, next.find(' '));
      if (next.find(' ') != std::string::npos) break;
    }
    // The word's letters, without what follows them (an apostrophe's s,
    // punctuation), in small letters as the list has them.
    std::string lower;
    for (char c : word) {
      if (!std::isalpha(static_cast<unsigned char>(c))) break;
      lower += char(std::tolower(static_cast<unsigned char>(c)));
    }
    SCOPED_TRACE(word);
    auto it = marked.find(lower);
    if (it == marked.end()) {
      ADD_FAILURE() << "broken, but not in the list";
      continue;
    }
    for (size_t place : places)
      EXPECT_EQ(it->second.count(place), 1u) << "broken after " << word.substr(0, place);
  }
  return broken;
}

TEST_F(DocumentTest, ANarrowColumnBreaksWordsAtAllowedPointsOnly) {
  auto marked = MarkedWords();
  std::string words;
  for (const char* w : {"information", "communication", "understand", "establishment",
                        "transportation", "interesting", "nevertheless", "possibility",
                        "furniture", "photograph", "remember", "university", "everything",
                        "walking", "government", "conversation", "disappointment"})
    words += std::string(w) + " ";
  auto pages = Typeset("\\hsize=3cm \\parindent=0pt \\tolerance=10000 " + words + "\\par");
  ASSERT_EQ(pages.size(), 1u);
  auto lines = DVIPages::Lines(pages[0]);
  EXPECT_GE(ExpectBrokenAtMarkedPlaces(lines, marked), 3)
      << "too few words were broken to show anything";
}

TEST_F(DocumentTest, HyphenationExceptionsOfTheDocumentApply) {
  TestUtil::WriteFile(work.File("doc.tex"),
                      "\\hyphenation{kx-ba-sic}\\showhyphens{kxbasic information}\\bye\n");
  E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
  EXPECT_NE(TestUtil::ReadFile(work.File("doc.log")).find("kx-ba-sic in-for-ma-tion"),
            std::string::npos)
      << TestUtil::ReadFile(work.File("doc.log"));
}

TEST_F(DocumentTest, ShowhyphensBreaksHardWordsAsTheDictionaryDoes) {
  std::map<std::string, HyphenationPatterns::Word> words;
  HyphenationPatterns::ReadList(
      TestUtil::ReadFile(std::string(KX_FIXTURE_DIR) + "/hyphenation/hard-words.txt"),
      "hard-words.txt", words);
  std::vector<std::string> expected;
  std::string doc;
  for (const auto& [letters, w] : words) {
    // The log shows a ligature broken by a hyphen twice over: words with
    // f-ligatures are left to the pattern test.
    if (letters.find("ff") != std::string::npos || letters.find("fl") != std::string::npos ||
        letters.find("fi") != std::string::npos)
      continue;
    expected.push_back(HyphenationPatterns::Hyphenated(letters, w.breaks));
    doc += "\\showhyphens{" + letters + "}\n";
  }
  TestUtil::WriteFile(work.File("doc.tex"), doc + "\\bye\n");
  E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
  std::string log = TestUtil::ReadFile(work.File("doc.log"));
  for (const std::string& marked : expected)
    EXPECT_NE(log.find(" " + marked + "\n"), std::string::npos) << marked << "\n" << log;
}

// Ordinary English in a column two inches wide, as a newsletter sets it:
// with words broken where they may be, every line fits its measure, and
// every word broken at a line's end is broken where the list allows.
TEST_F(DocumentTest, ATwoInchColumnOfOrdinaryEnglishHasNoOverfullLine) {
  std::string text = TestUtil::ReadFile(std::string(KX_FIXTURE_DIR) + "/hyphenation/column.tex");
  ASSERT_FALSE(text.empty());
  auto pages = Typeset("\\hsize=2in " + text);
  ASSERT_FALSE(pages.empty());
  std::string log = TestUtil::ReadFile(work.File("doc.log"));
  EXPECT_EQ(log.find("Overfull"), std::string::npos) << log;
  // The column gives the patterns work to do: some lines end in a hyphen.
  int hyphens = 0;
  auto marked = MarkedWords();
  for (const auto& page : pages) hyphens += ExpectBrokenAtMarkedPlaces(DVIPages::Lines(page), marked);
  EXPECT_GE(hyphens, 5) << log;
}

TEST_F(DocumentTest, EverydayCommandsOfTheFormat) {
  const char* snippets[] = {
      "\\TeX",
      "$\\hat x+\\bar y+\\vec v+\\check a+\\tilde b+\\dot c+\\ddot d+\\breve e+\\acute f+\\grave g$",
      "$a_1+\\cdots+a_n$",
      "$$\\eqalign{a&=b+c\\cr d&=e\\cr}$$",
      "$$\\matrix{a&b\\cr c&d\\cr}\\quad\\pmatrix{1&0\\cr0&1\\cr}$$",
      "$$|x|=\\cases{x&if $x\\ge0$\\cr -x&otherwise\\cr}$$",
      "{\\raggedright ragged text\\par}",
      "{\\obeylines one\ntwo\n}",
      "one\\eject two",
  };
  for (const char* snippet : snippets) {
    SCOPED_TRACE(snippet);
    EXPECT_FALSE(Typeset(snippet).empty());
  }
}

TEST_F(DocumentTest, ListLabelsAndNumberedNotes) {
  auto pages = Typeset(
      "\\beginlist\\item[(a)] X\\item Y\\endlist\n"
      "Z\\note{first}\\note{second}\n");
  ASSERT_EQ(pages.size(), 1u);
  auto lines = DVIPages::Lines(pages[0]);
  ASSERT_GE(lines.size(), 2u);
  // The label hangs to the left of the entry's text.
  EXPECT_EQ(Codes(lines[0]), (std::vector<int>{'(', 'a', ')', 'X'}));
  EXPECT_LT(lines[0][2].h, lines[0][3].h);
  // The notes are numbered in the text and at the foot of the page.
  std::string digits;
  for (const Glyph& g : pages[0].glyphs)
    if (g.code == '1' || g.code == '2') digits += char(g.code);
  EXPECT_EQ(digits, "1212");
}

}  // namespace
