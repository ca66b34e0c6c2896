// Documents typeset by Kxset and converted to PostScript: every glyph of
// the kxdemo font and every rule of a page is printed where the DVI file
// puts it; the text fonts of the kxbasic format, which are printer fonts
// the converter does not download yet, are reported and left blank.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/PKFormat.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;
const std::string kFormat = kAppDir + "/TeX/Formats/kxbasic.fmt";
constexpr int kDpi = 300;
constexpr int kInch = 300;
constexpr int kMaxDrift = 3;

std::vector<int32_t> WidthsOf(const std::string& name, int32_t size) {
  for (const char* folder : {"URW", "Kx"}) {
    std::string path = kAppDir + "/TeX/Fonts/TFM/" + folder + "/" + name + ".tfm";
    if (TestUtil::Exists(path)) return DVIPages::TFMWidths(TestUtil::ReadBytes(path), size);
  }
  return {};
}

class ConvertTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    if (!TestUtil::Exists(kFormat)) GTEST_SKIP() << "the build did not dump " << kFormat;
    if (!Render::HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
    KxExtras::SetDefaultDir(work.vol(), work.dir());
    const std::string fonts = kAppDir + "/TeX/Fonts/";
    TestUtil::WriteFile(work.File("config.ps"),
                        "D 300\nM kxprinter\nT " + fonts + "TFM/Kx/:" + fonts + "TFM/URW/\nP " + fonts +
                            "PK/%f.%dpk\nH " + kAppDir + "/TeX/PostScript/\n@ letter 8.5in 11in\n"
                            "@+ << /PageSize [612 792] >> setpagedevice\n");
  }
  void TearDown() override {
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    TestUtil::SupportTest::TearDown();
  }
  // Typesets the file with Kxset, then converts its DVI file.
  std::string TypesetAndConvert(const std::string& tex) {
    E2E::Outcome o = E2E::RunProgram("Kxset", {tex + ".tex"}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << o.output;
    RunConverter::Outcome c = RunConverter::Run({"-o", tex + ".ps", tex + ".dvi"});
    terminal = c.terminal;
    EXPECT_EQ(c.result, 0) << terminal;
    return work.File(tex + ".ps");
  }
  TestUtil::TempDir work, home;
  std::string terminal;
};

TEST_F(ConvertTest, ADocumentInKxdemoPrintsEveryGlyphAndRule) {
  TestUtil::WriteFile(work.File("demo.tex"),
                      "\\footline={}\n\\font\\demo=kxdemo \\demo\n"
                      "ALTO\\par VIL: 10.\\par 1--0 Oo\\par\n"
                      "\\noindent\\vrule width 100pt height 2pt depth 0pt\\par\n\\bye\n");
  std::string ps = TypesetAndConvert("demo");
  EXPECT_EQ(terminal.find("not found"), std::string::npos) << terminal;
  std::string messages;
  Render::Image img = Render::Page(ps, 1, kDpi, messages, work.File("demo.png"));
  ASSERT_EQ(messages, "");
  ASSERT_GT(img.width, 0);
  if (const char* keep = std::getenv("KX_KEEP_RENDER")) std::system(("cp '" + work.File("demo.png") + "' '" + keep + "'").c_str());

  PKFormat::Font font;
  std::string error;
  ASSERT_TRUE(PKFormat::ReadFont(TestUtil::ReadBytes(kAppDir + "/TeX/Fonts/PK/kxdemo.300pk"), font, error));
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("demo.dvi")), WidthsOf);
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), 1u);
  const double pxPerSp = kDpi / (72.27 * 65536);
  int expectedBlack = 0, glyphs = 0;
  for (const DVIPages::Glyph& g : pages->front().glyphs) {
    ASSERT_EQ(g.font, "kxdemo");
    const PKFormat::Glyph* pk = nullptr;
    for (const auto& c : font.glyphs)
      if (c.info.code == g.code) pk = &c;
    ASSERT_NE(pk, nullptr) << g.code;
    int x = kInch + static_cast<int>(std::lround(g.h * pxPerSp)) - pk->info.hoff;
    int y = kInch + static_cast<int>(std::lround(g.v * pxPerSp)) - pk->info.voff;
    // The glyph's black pixels, all black, within the drift of the DVI place.
    bool found = false;
    for (int dy = -kMaxDrift; dy <= kMaxDrift && !found; ++dy)
      for (int dx = -kMaxDrift; dx <= kMaxDrift && !found; ++dx) {
        bool all = true;
        for (int r = 0; r < pk->info.height && all; ++r)
          for (int c = 0; c < pk->info.width && all; ++c)
            if (pk->Black(c, r) && !img.Black(x + dx + c, y + dy + r)) all = false;
        found = all;
      }
    EXPECT_TRUE(found) << "character " << g.code << " at " << g.h << "," << g.v;
    for (uint8_t p : pk->pixels) expectedBlack += p;
    ++glyphs;
  }
  EXPECT_EQ(glyphs, 16);
  EXPECT_EQ(pages->front().rules, 1);
  // The rule: 100pt by 2pt, rounded up to whole pixels.
  expectedBlack += static_cast<int>(std::ceil(100 * 65536 * pxPerSp)) * static_cast<int>(std::ceil(2 * 65536 * pxPerSp));
  EXPECT_EQ(img.BlackCount(), expectedBlack);
}

TEST_F(ConvertTest, TheExampleConvertsWithItsTextFontsReportedMissing) {
  TestUtil::WriteFile(work.File("hello.tex"), TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/examples/hello.tex"));
  std::string ps = TypesetAndConvert("hello");
  EXPECT_NE(terminal.find("not found, characters will be left blank."), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("[1] [2]"), std::string::npos) << terminal;
  for (int page : {1, 2}) {
    std::string messages;
    Render::Image img = Render::Page(ps, page, kDpi, messages);
    EXPECT_EQ(messages, "") << page;
    EXPECT_GT(img.width, 0) << page;
  }
}

}  // namespace
