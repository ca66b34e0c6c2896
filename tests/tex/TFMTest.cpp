// Loading TFM files made by our PLtoTF from tests/fixtures.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Config.h"
#include "tests/tex/TeXTestUtil.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXTFM.h"

namespace {

using namespace TeXGlobals;
using TeXTest::TeXRunTest;

class TFMTest : public TeXRunTest {
 protected:
  void SetUp() override {
    TeXRunTest::SetUp();
    tfm = TestUtil::ReadFile(TestUtil::BuildFixturePath("tbrm.tfm"));
    ASSERT_GT(tfm.size(), 24u);
  }
  // Loads the font named on the first line at size s; gives the font
  // number and the terminal text.
  integer Load(const std::string& name, scaled s, std::string* out = nullptr) {
    integer f = -1;
    std::string text = RunINITEX({name}, [&] {
      g->interaction = scrollmode;
      TeXSyntax::scanfilename();
      f = TeXTFM::readfontinfo(singlebase + 'x', g->curname, g->curarea, s);
      if (f > 0) {
        dsize = g->fontdsize[f];
        size = g->fontsize[f];
        params = g->fontparams[f];
        quad = g->fontinfo[g->parambase[f] + 6].sc;
        widtha = g->fontinfo[g->widthbase[f] + g->fontinfo[g->charbase[f] + 'a'].qqqq.b0].sc;
      }
    });
    if (out) *out = text;
    return f;
  }
  int Byte(size_t k) const { return uint8_t(tfm[k]); }
  int Sixteen(size_t k) const { return Byte(k) * 256 + Byte(k + 1); }
  void WriteTFM(const std::string& bytes) { TestUtil::WriteFile(dir.File("tbrm.tfm"), bytes); }

  std::string tfm;
  scaled dsize = 0, size = 0, quad = 0, widtha = 0;
  integer params = 0;
};

TEST_F(TFMTest, LoadsAtTheDesignSizeAndScaled) {
  WriteTFM(tfm);
  EXPECT_EQ(Load("tbrm", -1000), 1);
  EXPECT_EQ(dsize, 10 * unity);
  EXPECT_EQ(size, 10 * unity);
  EXPECT_EQ(params, 7);
  EXPECT_EQ(quad, 10 * unity);
  EXPECT_EQ(widtha, 5 * unity);
  EXPECT_EQ(Load("tbrm", -2000), 1);
  EXPECT_EQ(size, 20 * unity);
  EXPECT_EQ(widtha, 10 * unity);
  EXPECT_EQ(Load("tbrm", 0), 1);
  EXPECT_EQ(size, 0);
}

TEST_F(TFMTest, FoundInTheDocumentFolderThenInTfmFolders) {
  std::filesystem::create_directory(dir.File("fonts"));
  TestUtil::WriteFile(dir.File("fonts/tbrm.tfm"), tfm);
  std::string out;
  EXPECT_EQ(Load("tbrm", -1000, &out), 0);
  EXPECT_NE(out.find("! Font \\x=tbrm not loadable: Metric (TFM) file not found."),
            std::string::npos)
      << out;
  Config::tfmlist = {{"fonts/"}};
  EXPECT_EQ(Load("tbrm", -1000), 1);
  // A name with a folder part is looked for in the document folder only.
  EXPECT_EQ(Load("./tbrm", -1000), 0);
  Config::tfmlist.clear();
}

TEST_F(TFMTest, BadFilesAreReportedAndTheRunGoesOn) {
  const int lh = Sixteen(2), bc = Sixteen(4), ec = Sixteen(6);
  const size_t charinfo = 24 + 4 * size_t(lh);
  const size_t widths = charinfo + 4 * size_t(ec - bc + 1);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"design size below 1pt", [](std::string& t) { t[28] = t[29] = 0, t[30] = 0x0F; }},
      {"width[0] not zero", [&](std::string& t) { t[widths + 1] = 1; }},
      {"nw zero", [](std::string& t) { t[8] = t[9] = 0; }},
      {"charlist loop", [&](std::string& t) {
         // The first character's tag becomes a list pointing at itself.
         t[charinfo + 2] = char((uint8_t(t[charinfo + 2]) & ~3) | 2);
         t[charinfo + 3] = char(bc);
       }},
      {"bad fix word", [&](std::string& t) { t[widths + 4] = 7; }},
  };
  for (const Case& c : cases) {
    std::string bad = tfm;
    c.damage(bad);
    WriteTFM(bad);
    std::string out;
    EXPECT_EQ(Load("tbrm", -1000, &out), 0) << c.what;
    EXPECT_NE(out.find("! Font \\x=tbrm not loadable: Bad metric (TFM) file."), std::string::npos)
        << c.what << out;
    EXPECT_NE(out.find("No pages of output."), std::string::npos) << c.what;
  }
}

// A file cut in any of its parts is a bad metric file whose message names
// the part, where it starts and where the file ended; the run goes on.
TEST_F(TFMTest, CutFilesNameThePartTheyEndIn) {
  // The tables after the header, in file order, with their word counts;
  // the parameters start with the slant.
  const int np = Sixteen(22);
  const std::pair<const char*, int> tables[] = {
      {"character information", Sixteen(6) - Sixteen(4) + 1},
      {"width table", Sixteen(8)},
      {"height table", Sixteen(10)},
      {"depth table", Sixteen(12)},
      {"italic correction table", Sixteen(14)},
      {"lig/kern program", Sixteen(16)},
      {"kern table", Sixteen(18)},
      {"extensible recipes", Sixteen(20)},
      {"parameters", np > 0 ? 1 : 0},
      {"parameters", np > 0 ? np - 1 : 0}};
  std::vector<TestUtil::Cut> cuts = {{0, "file length lf at byte 0"},
                           {3, "header length lh at byte 2"},
                           {23, "parameter count np at byte 22"},
                           {26, "header at byte 24"},
                           {28, "header at byte 28"},
                           {31, "header at byte 28"}};
  size_t start = 24 + 4 * size_t(Sixteen(2));
  if (Sixteen(2) > 2) cuts.push_back({start - 1, "header at byte 32"});
  for (const auto& [name, words] : tables) {
    if (words == 0) continue;
    // A cut inside the last word: the whole word is read at once.
    size_t last = start + 4 * size_t(words) - 4;
    cuts.push_back({last + 2, name + std::string(" at byte ") + std::to_string(last)});
    start += 4 * size_t(words);
  }
  ASSERT_EQ(start, tfm.size());
  const std::string head = "! Font \\x=tbrm not loadable: Bad metric (TFM) file (";
  for (const TestUtil::Cut& c : cuts) {
    WriteTFM(tfm.substr(0, c.at));
    std::string out;
    EXPECT_EQ(Load("tbrm", -1000, &out), 0) << c.at;
    size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << c.at << out;
    // The message is wrapped at the width of the terminal.
    std::string message = out.substr(at + head.size(), out.find(").", at) + 2 - at - head.size());
    std::erase(message, '\n');
    EXPECT_TRUE(TestUtil::NamesCut(message, c.field, c.at, ").")) << c.at << ": " << message;
    EXPECT_NE(out.find("No pages of output."), std::string::npos) << c.at;
  }
}

TEST_F(TFMTest, NoRoomWhenFontMemoryIsShort) {
  WriteTFM(tfm);
  Config::fontmemsize = 40;
  std::string out;
  EXPECT_EQ(Load("tbrm", 12 * unity, &out), 0);
  EXPECT_NE(out.find("! Font \\x=tbrm at 12.0pt not loaded: Not enough room left."),
            std::string::npos)
      << out;
}

}  // namespace
