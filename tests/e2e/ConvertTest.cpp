// Documents typeset by Kxset and converted to PostScript: every glyph of
// the kxdemo font and every rule of a page is printed where the DVI file
// puts it; the text and math fonts of the kxbasic format print with the
// URW Type 1 fonts the font map names, every character drawn inside its
// box, and the PostScript holds only the glyphs the document uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <cstdint>
#include <set>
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

class ConvertTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    if (!TestUtil::Exists(kFormat)) KX_MISSING() << "the build did not dump " << kFormat;
    if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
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
  std::string TypesetAndConvert(const std::string& tex, std::vector<std::string> options = {}) {
    E2E::Outcome o = E2E::RunProgram("Kxset", {tex + ".tex"}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << o.output;
    options.insert(options.end(), {"-o", tex + ".ps", tex + ".dvi"});
    RunConverter::Outcome c = RunConverter::Run(options);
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
  auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("demo.dvi")), DVIPages::AppFontWidths);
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

// A TFM file's heights and depths by code, scaled to a size.
struct Box {
  int32_t width = 0, height = 0, depth = 0;
};
std::vector<Box> BoxesOf(const std::string& name, int32_t size) {
  std::vector<uint8_t> tfm;
  for (const char* folder : {"URW", "Kx"}) {
    std::string path = kAppDir + "/TeX/Fonts/TFM/" + folder + "/" + name + ".tfm";
    if (TestUtil::Exists(path)) tfm = TestUtil::ReadBytes(path);
  }
  std::vector<Box> out(256);
  if (tfm.size() < 24) return {};
  auto half = [&](size_t k) { return int(tfm[k * 2] << 8 | tfm[k * 2 + 1]); };
  int lh = half(1), bc = half(2), ec = half(3), nw = half(4), nh = half(5), nd = half(6);
  size_t info = 24 + size_t(lh) * 4, widths = info + size_t(ec - bc + 1) * 4;
  size_t heights = widths + size_t(nw) * 4, depths = heights + size_t(nh) * 4;
  if (depths + size_t(nd) * 4 > tfm.size()) return {};
  auto fix = [&](size_t at) {
    int32_t v = int32_t(uint32_t(tfm[at]) << 24 | uint32_t(tfm[at + 1]) << 16 | uint32_t(tfm[at + 2]) << 8 | tfm[at + 3]);
    return int32_t(double(v) / (1 << 20) * size);
  };
  std::vector<int32_t> w = DVIPages::AppFontWidths(name, size);
  for (int c = bc; c <= ec; ++c) {
    const uint8_t* i = &tfm[info + size_t(c - bc) * 4];
    if (i[0] == 0) continue;
    out[size_t(c)] = {w.empty() ? 0 : w[size_t(c)], fix(heights + size_t(i[1] >> 4) * 4),
                      fix(depths + size_t(i[1] & 15) * 4)};
  }
  return out;
}

class FontMapTest : public ConvertTest {
 protected:
  void SetUp() override {
    ConvertTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The converter runs as the application does, from its folder, so that
    // the configuration of the document's folder may name the map there.
    savedappdir = KxExtras::unxappdir;
    KxExtras::unxappdir = kAppDir + "/";
    // The folders of the default configuration: the prologs and the URW
    // Type 1 fonts, and the shipped font map.
    TestUtil::WriteFile(work.File("config.ps"), RunConverter::AppConfig(kAppDir, kDpi, "kxprinter") + extra);
  }
  void TearDown() override {
    if (!savedappdir.empty()) KxExtras::unxappdir = savedappdir;
    ConvertTest::TearDown();
  }
  // Every page of the converted document: each character with ink has
  // black pixels inside its box. Answers the number of characters checked.
  int ExpectEveryCharacterDrawn(const std::string& tex, int pagecount) {
    auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File(tex + ".dvi")), DVIPages::AppFontWidths);
    EXPECT_TRUE(pages.has_value());
    if (!pages) return 0;
    if (pagecount > 0) {
      EXPECT_EQ(static_cast<int>(pages->size()), pagecount);
    }
    const double pxPerSp = kDpi / (72.27 * 65536);
    int checked = 0;
    for (size_t p = 0; p < pages->size(); ++p) {
      std::string messages;
      std::string png = work.File(tex + std::to_string(p + 1) + ".png");
      Render::Image img = Render::Page(work.File(tex + ".ps"), int(p + 1), kDpi, messages, png);
      EXPECT_EQ(messages, "") << "page " << p + 1;
      if (img.width == 0) continue;
      if (const char* keep = std::getenv("KX_KEEP_RENDER"))
        std::system(("cp '" + png + "' '" + keep + "'").c_str());
      for (const DVIPages::Glyph& g : (*pages)[p].glyphs) {
        if (!fonts.count(g.font)) continue;
        std::vector<Box> boxes = BoxesOf(g.font, g.size);
        EXPECT_FALSE(boxes.empty()) << g.font;
        if (boxes.empty()) continue;
        const Box& b = boxes[size_t(g.code)];
        if (b.width <= 0 || b.height + b.depth <= 0 || blank.count({g.font, g.code})) continue;
        // Some glyphs reach out of their box sideways (extension pieces).
        int side = std::max(2, int(g.size * pxPerSp / 10));
        int x0 = kInch + int(std::floor(g.h * pxPerSp)) - side;
        int x1 = kInch + int(std::ceil((g.h + b.width) * pxPerSp)) + side;
        int y0 = kInch + int(std::floor((g.v - b.height) * pxPerSp)) - 2;
        int y1 = kInch + int(std::ceil((g.v + b.depth) * pxPerSp)) + 2;
        int black = 0;
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x) black += img.Black(x, y);
        EXPECT_GT(black, 0) << g.font << " character " << g.code << " on page " << p + 1 << " is blank";
        ++checked;
      }
    }
    return checked;
  }
  std::string extra, savedappdir;
  std::set<std::string> fonts;                   // fonts to check
  std::set<std::pair<std::string, int>> blank;   // characters without ink
};

TEST_F(FontMapTest, TheExamplePrintsEveryCharacterInItsPostScriptFont) {
  TestUtil::WriteFile(work.File("hello.tex"), TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/examples/hello.tex"));
  std::string ps = TypesetAndConvert("hello");
  EXPECT_EQ(terminal.find("not found"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("[1] [2]"), std::string::npos) << terminal;
  fonts = {"NimbusRoman-Regular-Kx", "NimbusRoman-Italic-Kx", "NimbusRoman-Bold-Kx",
           "NimbusRoman-BoldItalic-Kx", "NimbusSans-Regular-Kx", "NimbusSans-Bold-Kx", "NimbusMonoPS-Regular-Kx",
           "kxmi10", "kxsy10", "kxex10"};
  EXPECT_GT(ExpectEveryCharacterDrawn("hello", 2), 300);
  std::string doc = TestUtil::ReadFile(ps);
  EXPECT_NE(doc.find("%%BeginFont: NimbusRoman-Regular"), std::string::npos);
  EXPECT_NE(doc.find("/NimbusRoman-Regular rf"), std::string::npos);
}

// The glyph names a subsetted font of the document defines, from its
// decrypted private part.
std::set<std::string> SubsetGlyphs(const std::string& doc, const std::string& font) {
  std::set<std::string> names;
  size_t at = doc.find("%%BeginFont: " + font + "\n");
  if (at == std::string::npos) return names;
  size_t eexec = doc.find("currentfile eexec", at);
  size_t end = doc.find("%%EndFont", at);
  if (eexec == std::string::npos || eexec > end) return names;
  std::string plain;
  uint16_t r = 55665;
  int hi = -1;
  for (size_t i = doc.find('\n', eexec) + 1; i < end; ++i) {
    char c = doc[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) {
      if (c == '\n' || c == '\r') continue;
      break;
    }
    if (hi < 0) {
      hi = v;
      continue;
    }
    uint8_t cipher = uint8_t(hi * 16 + v);
    hi = -1;
    plain += char(cipher ^ (r >> 8));
    r = uint16_t((uint32_t{cipher} + r) * 52845u + 22719u);
  }
  size_t cs = plain.find("/CharStrings");
  for (size_t p = plain.find("\n/", cs); p != std::string::npos && cs != std::string::npos;
       p = plain.find("\n/", p + 1)) {
    size_t sp = plain.find(' ', p);
    names.insert(plain.substr(p + 2, sp - p - 2));
  }
  return names;
}

TEST_F(FontMapTest, EveryCharacterOfTheMathFontsAndOfATextFontPrints) {
  // Each font's 256 codes in rows of 16, apart from one another; codes the
  // font lacks set nothing.
  std::string tex = "\\footline={}\\parindent=0pt \\baselineskip=0pt \\lineskip=6pt\n";
  const char* names[] = {"kxmi10", "kxsy10", "kxex10", "NimbusRoman-Regular-KxRaw"};
  for (int f = 0; f < 4; ++f) {
    tex += std::string("\\font\\f") + char('a' + f) + "=" + names[f] + "\n";
    for (int row = 0; row < 16; ++row) {
      tex += std::string("\\hbox{\\f") + char('a' + f);
      for (int col = 0; col < 16; ++col) tex += "\\char" + std::to_string(row * 16 + col) + "\\hskip6pt";
      tex += "}\n";
    }
  }
  TestUtil::WriteFile(work.File("all.tex"), tex + "\\bye\n");
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-j"}}) {
    TypesetAndConvert("all", options);
    EXPECT_EQ(terminal.find("Warning"), std::string::npos) << terminal;
    fonts = {names[0], names[1], names[2], names[3]};
    EXPECT_GT(ExpectEveryCharacterDrawn("all", 0), 107 + 52 + 71 + 200) << options.size();
  }
}

// The rows and columns of ink in a window of the page: the first and last
// of each, and the number of black pixels.
struct InkBox {
  int top = 0, bottom = -1, left = 0, right = -1, black = 0;
  int Height() const { return bottom - top + 1; }
};
InkBox InkIn(const Render::Image& img, int x0, int y0, int x1, int y1) {
  InkBox ink;
  ink.top = y1 + 1;
  ink.left = x1 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (img.Black(x, y)) {
        ++ink.black;
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
  return ink;
}

// The pieces of the math extension's built-up characters.
const std::set<int> kPieces = {4, 5, 6, 11, 12, 13, 18, 19, 20, 25, 26, 27, 32, 33, 34, 35, 40, 41, 42, 43, 48,
                               0304, 0305, 0306};
// Characters whose ink is a stroke across the top or bottom of their box:
// the pieces of horizontal braces and the wide hats and tildes.
const std::set<int> kFlatCharacters = {0104, 0105, 0106, 0107, 0110, 0111, 0172, 0173,
                                       0174, 0175, 0176, 0177, 0200, 0201};

TEST_F(FontMapTest, TheMathExtensionDrawsEachSizeFillingItsBox) {
  // Every character of the math extension at 20pt, eight to a line, far
  // enough apart that the window searched around each box holds only its
  // own ink; printed with whole fonts and with subsets.
  std::string tex = "\\footline={}\\parindent=0pt \\baselineskip=0pt \\lineskip=16pt\n"
                    "\\font\\ex=kxex10 at 20pt \\ex\n";
  std::vector<int> codes;
  std::vector<Box> boxes20 = BoxesOf("kxex10", 20 * 65536);
  ASSERT_FALSE(boxes20.empty());
  for (int c = 0; c < 256; ++c)
    if (boxes20[size_t(c)].width > 0) codes.push_back(c);
  for (size_t i = 0; i < codes.size(); i += 8) {
    tex += "\\hbox{";
    for (size_t j = i; j < std::min(codes.size(), i + 8); ++j) tex += "\\char" + std::to_string(codes[j]) + "\\hskip16pt";
    tex += "}\n";
  }
  TestUtil::WriteFile(work.File("ex.tex"), tex + "\\bye\n");
  const double pxPerSp = kDpi / (72.27 * 65536);
  const int window = int(8 * 65536 * pxPerSp);  // 8pt around each box
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-j"}}) {
    SCOPED_TRACE(options.empty() ? "whole fonts" : "subsets");
    TypesetAndConvert("ex", options);
    EXPECT_EQ(terminal.find("Warning"), std::string::npos) << terminal;
    auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File("ex.dvi")), DVIPages::AppFontWidths);
    ASSERT_TRUE(pages.has_value());
    std::map<int, int> height;  // ink height by code
    int checked = 0;
    for (size_t p = 0; p < pages->size(); ++p) {
      std::string messages;
      Render::Image img = Render::Page(work.File("ex.ps"), int(p + 1), kDpi, messages, work.File("ex.png"));
      EXPECT_EQ(messages, "");
      ASSERT_GT(img.width, 0);
      if (const char* keep = std::getenv("KX_KEEP_RENDER"))
        std::system(("cp '" + work.File("ex.png") + "' '" + keep + "'").c_str());
      for (const DVIPages::Glyph& g : (*pages)[p].glyphs) {
        const Box& b = boxes20[size_t(g.code)];
        int x0 = kInch + int(std::floor(g.h * pxPerSp)), x1 = kInch + int(std::ceil((g.h + b.width) * pxPerSp));
        int y0 = kInch + int(std::floor((g.v - b.height) * pxPerSp));
        int y1 = kInch + int(std::ceil((g.v + b.depth) * pxPerSp));
        InkBox ink = InkIn(img, x0 - window, y0 - window, x1 + window, y1 + window);
        SCOPED_TRACE("character " + std::to_string(g.code));
        ASSERT_GT(ink.black, 0) << "blank";
        // Inside the box, but for a tenth of its height and a few pixels; the
        // pieces of built-up delimiters reach a quarter of their height into
        // their neighbours, so that they join.
        const bool piece = kPieces.count(g.code) > 0;
        const int slack = (y1 - y0) / (piece ? 4 : 10) + 3;
        EXPECT_GE(ink.top, y0 - slack);
        EXPECT_LE(ink.bottom, y1 + slack);
        EXPECT_GE(ink.left, x0 - slack);
        EXPECT_LE(ink.right, x1 + slack);
        // Filling most of its height, but for the flat characters.
        if (!kFlatCharacters.count(g.code)) {
          EXPECT_GE(ink.Height(), 0.65 * (y1 - y0)) << "ink " << ink.Height() << " of " << y1 - y0;
        }
        height[g.code] = ink.Height();
        ++checked;
      }
    }
    EXPECT_EQ(checked, int(codes.size()));
    // The sizes of a delimiter, of a big operator and of the radical grow.
    for (std::vector<int> sizes : {std::vector<int>{0, 1, 2}, {7, 8, 9}, {28, 29, 30}, {49, 50, 51},
                                   {55, 56, 57}, {58, 59}, {62, 63}, {64, 65}, {192, 193, 194}})
      for (size_t i = 1; i < sizes.size(); ++i)
        EXPECT_GT(height[sizes[i]], height[sizes[i - 1]] * 1.2) << sizes[i];
  }
}

TEST_F(FontMapTest, SubsettedFontsHoldOnlyTheUsedGlyphsAndStillPrint) {
  TestUtil::WriteFile(work.File("small.tex"),
                      "\\footline={}\\noindent Hi AV\\par\\noindent $\\alpha+b$\\par\\bye\n");
  std::string ps = TypesetAndConvert("small", {"-j"});
  EXPECT_EQ(terminal.find("Warning"), std::string::npos) << terminal;
  fonts = {"NimbusRoman-Regular-Kx", "kxmi10", "kxsy10"};
  EXPECT_EQ(ExpectEveryCharacterDrawn("small", 1), 7);
  std::string doc = TestUtil::ReadFile(ps);
  // The plus sign of formulas is the roman one.
  EXPECT_EQ(SubsetGlyphs(doc, "NimbusRoman-Regular"), (std::set<std::string>{".notdef", "A", "H", "V", "i", "plus"}));
  // The math italic is one font the build made, its letters from the
  // italic and its Greek from the symbol font.
  EXPECT_EQ(SubsetGlyphs(doc, "KxMath-kxmi10"), (std::set<std::string>{".notdef", "alpha", "b"}));
}

}  // namespace
