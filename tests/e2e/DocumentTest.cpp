// Documents typeset with the kxbasic format look as a reader expects:
// indented paragraphs and lists, ligatures and kerns of the text fonts,
// accented letters from accent commands and from UTF-8, hyphenated words.
// Each test typesets a small document with Kxset as built and reads the
// DVI file back glyph by glyph.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

std::vector<int32_t> WidthsOf(const std::string& name, int32_t size) {
  for (const char* folder : {"URW", "Kx"}) {
    std::string path = kAppDir + "/TeX/Fonts/TFM/" + folder + "/" + name + ".tfm";
    if (TestUtil::Exists(path)) return DVIPages::TFMWidths(TestUtil::ReadBytes(path), size);
  }
  return {};
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kFormat))
      GTEST_SKIP() << "the build did not dump " << kFormat << " (see its warning)";
  }
  // Typesets BODY (the document without its \bye) and answers its pages.
  std::vector<DVIPages::Page> Typeset(const std::string& body) {
    // No page number: the lines on the page are the document's own.
    TestUtil::WriteFile(work.File("doc.tex"), "\\footline={}\n" + body + "\n\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
    output = o.output;
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(o.output.find("! "), std::string::npos) << o.output;
    auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("doc.dvi")), WidthsOf);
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
  TestUtil::WriteFile(work.File("doc.tex"), "\xC4\xA7\n\\bye\n");  // h with stroke
  E2E::Outcome o = E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
  EXPECT_NE(o.output.find("! Kxbasic: the UTF-8 character"), std::string::npos) << o.output;
}

}  // namespace
