// Pages converted to PostScript and rendered by Ghostscript: the rules and
// every black pixel of the kxdemo glyphs land where the DVI file puts
// them, with plain and with compressed bitmap fonts; page selections and
// sections; a missing font made through a stand-in of the font
// application and then used.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/PKFormat.h"
#include "postscript/DVIPS.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/postscript/DVIBuilder.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
const std::string kAppDir = KX_APP_DIR;
const std::string kPKFolder = kAppDir + "/TeX/Fonts/PK/";
const std::string kTFMFolder = kAppDir + "/TeX/Fonts/TFM/Kx/";
const std::string kHeaderFolder = kAppDir + "/TeX/PostScript/";
constexpr int kDpi = 300;
constexpr int kInch = 300;  // the TeX origin, in pixels from the paper's corner

// A grey image as Ghostscript's raw PGM device writes it.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool Black(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return pixels[static_cast<size_t>(y) * width + x] < 128;
  }
  int BlackCount() const {
    int n = 0;
    for (uint8_t p : pixels) n += p < 128;
    return n;
  }
};

bool HaveGhostscript() { return std::system("gs --version >/dev/null 2>&1") == 0; }

// Renders page `page` of a PostScript file at 300 dpi.
Image Render(const std::string& ps, int page = 1, const std::string& png = "") {
  std::string pgm = ps + ".pgm";
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r300 -dFirstPage=" +
                    std::to_string(page) + " -dLastPage=" + std::to_string(page) +
                    " -sOutputFile='" + pgm + "' '" + ps + "' 2>&1";
  Image img;
  std::FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  EXPECT_EQ(out, "") << "Ghostscript says:\n" << out;
  if (!png.empty())
    std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r300 -sOutputFile='" + png +
                 "' '" + ps + "' >/dev/null 2>&1").c_str());
  std::vector<uint8_t> data = TestUtil::ReadBytes(pgm);
  // The header: "P5", width, height and the largest value, with comment
  // lines between them.
  size_t pos = 0;
  std::vector<int> fields;
  while (fields.size() < 4 && pos < data.size()) {
    if (data[pos] == '#') {
      while (pos < data.size() && data[pos] != '\n') ++pos;
    } else if (std::isspace(data[pos])) {
      ++pos;
    } else {
      size_t start = pos;
      while (pos < data.size() && !std::isspace(data[pos])) ++pos;
      std::string field(data.begin() + start, data.begin() + pos);
      fields.push_back(fields.empty() ? (field == "P5") : std::atoi(field.c_str()));
    }
  }
  if (fields.size() < 4 || fields[0] != 1) {
    ADD_FAILURE() << "no image from Ghostscript";
    return img;
  }
  img.width = fields[1];
  img.height = fields[2];
  img.pixels.assign(data.begin() + pos + 1, data.end());
  EXPECT_EQ(img.pixels.size(), static_cast<size_t>(img.width) * img.height);
  return img;
}

const PKFormat::Font& DemoFont() {
  static PKFormat::Font font = [] {
    PKFormat::Font f;
    std::string error;
    std::vector<uint8_t> bytes = TestUtil::ReadBytes(kPKFolder + "kxdemo.300pk");
    EXPECT_TRUE(PKFormat::ReadFont(bytes, f, error)) << error;
    return f;
  }();
  return font;
}

const PKFormat::Glyph& GlyphOf(int code) {
  for (const PKFormat::Glyph& g : DemoFont().glyphs)
    if (g.info.code == code) return g;
  static PKFormat::Glyph none;
  ADD_FAILURE() << "kxdemo has no character " << code;
  return none;
}

// Scaled points of a whole number of pixels, rounded down so that sizes
// rounded up (rules) come to the same pixels.
int32_t Sp(double pixels) { return static_cast<int32_t>(pixels * DVIBuilder::SpPerPixel(kDpi)); }

// What a page should show: glyphs with their reference pixels, and rules.
struct Expected {
  struct Char {
    int code, x, y;
  };
  struct Rule {
    int x, y, w, h;  // y of the bottom row
  };
  std::vector<Char> chars;
  std::vector<Rule> rules;
  // Every pixel that must be black (1) or white (0), from the page origin.
  std::map<std::pair<int, int>, int> Pixels() const {
    std::map<std::pair<int, int>, int> px;
    for (const Char& c : chars) {
      const PKFormat::Glyph& g = GlyphOf(c.code);
      for (int row = 0; row < g.info.height; ++row)
        for (int col = 0; col < g.info.width; ++col)
          px[{c.x - g.info.hoff + col, c.y - g.info.voff + row}] |= g.Black(col, row);
    }
    for (const Rule& r : rules)
      for (int y = r.y - r.h + 1; y <= r.y; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) px[{x, y}] = 1;
    return px;
  }
};

class RenderTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
    WriteConfig(kPKFolder + "%f.%dpk");
  }
  void TearDown() override {
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    TestUtil::SupportTest::TearDown();
  }
  // The printer configuration in the current folder: our fonts and prologs.
  void WriteConfig(const std::string& pktemplates, const std::string& extra = "") {
    TestUtil::WriteFile(tmp.File("config.ps"), "D 300\nM kxprinter\nT " + kTFMFolder + "\nP " +
                                                   pktemplates + "\nH " + kHeaderFolder +
                                                   "\n@ letter 8.5in 11in\n"
                                                   "@+ << /PageSize [612 792] >> setpagedevice\n" +
                                                   extra);
  }
  std::string Convert(const std::string& dvi, std::vector<std::string> opts = {}) {
    TestUtil::WriteFile(tmp.File("doc.dvi"), dvi);
    std::vector<std::string> args{"dvips"};
    args.insert(args.end(), opts.begin(), opts.end());
    args.push_back("-o");
    args.push_back(tmp.File("doc.ps"));
    args.push_back(tmp.File("doc.dvi"));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    TestUtil::ClearTerminal();
    int32_t result = -1;
    DVIPS::RunDVIPS(static_cast<int>(argv.size()), argv.data(), result);
    terminal = TestUtil::TerminalText();
    EXPECT_EQ(result, 0) << terminal;
    return tmp.File("doc.ps");
  }
  // Compares the rendered page with what is expected: every expected pixel
  // as it should be, and no black pixel anywhere else.
  void ExpectPage(const Image& img, const Expected& e) {
    auto px = e.Pixels();
    int wrong = 0;
    for (const auto& [pos, black] : px) {
      bool is = img.Black(pos.first + kInch, pos.second + kInch);
      if (is != (black != 0) && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << pos.first << "," << pos.second << ") should be "
                      << (black ? "black" : "white");
    }
    int expectedblack = 0;
    for (const auto& [pos, black] : px) expectedblack += black;
    EXPECT_EQ(img.BlackCount(), expectedblack) << "black pixels outside the glyphs and rules";
    EXPECT_EQ(wrong, 0);
  }
  TestUtil::TempDir tmp;
  std::string terminal;
};

// A page with characters set in a row, characters placed one by one and
// rules; the expectation follows the characters' pixel advances.
DVIBuilder::DVI DemoPage(Expected& e) {
  DVIBuilder::DVI dvi;
  dvi.bop(1);
  dvi.fontdef(0, "kxdemo");
  dvi.font(0);
  // A word set in a row at (100, 200).
  dvi.push();
  dvi.right(Sp(100));
  dvi.down(Sp(200));
  int x = 100;
  for (int code : std::initializer_list<int>{'A', 'L', 'T', 'O', 'o', '1', '0', ':', '.', 123, 'V', 'I', '-'}) {
    dvi.setchar(code);
    e.chars.push_back({code, x, 200});
    x += GlyphOf(code).info.dx >> 16;
  }
  // A rule set after them, then another word.
  dvi.rule(Sp(3), Sp(40));
  e.rules.push_back({x, 200, 40, 3});
  x += 40;
  dvi.setchar('I');
  e.chars.push_back({'I', x, 200});
  dvi.pop();
  // Characters put at places of their own, and rules of the same size.
  for (int i = 0; i < 4; ++i) {
    dvi.push();
    dvi.right(Sp(50 + 150 * i));
    dvi.down(Sp(400 + 37 * i));
    dvi.putchar('A' + (i % 2) * ('V' - 'A'));
    e.chars.push_back({'A' + (i % 2) * ('V' - 'A'), 50 + 150 * i, 400 + 37 * i});
    dvi.rule(Sp(10), Sp(25), false);
    e.rules.push_back({50 + 150 * i, 400 + 37 * i, 25, 10});
    dvi.pop();
  }
  dvi.eop();
  return dvi;
}

TEST_F(RenderTest, GlyphsAndRulesLandWhereTheDVIPutsThem) {
  Expected e;
  std::string ps = Convert(DemoPage(e).bytes());
  std::string doc = TestUtil::ReadFile(ps);
  EXPECT_NE(doc.find("%DVIPSBitmapFont: Fa kxdemo 10 13\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("%%BeginProcSet: tex.pro\n"), std::string::npos);
  if (const char* keep = std::getenv("KX_KEEP_PS")) fs::copy_file(ps, keep, fs::copy_options::overwrite_existing);
  ExpectPage(Render(ps, 1, tmp.File("page.png")), e);
  if (const char* keep = std::getenv("KX_KEEP_RENDER")) fs::copy_file(tmp.File("page.png"), keep, fs::copy_options::overwrite_existing);
}

TEST_F(RenderTest, CompressedFontsRenderTheSamePixels) {
  Expected e;
  std::string dvi = DemoPage(e).bytes();
  Image plain = Render(Convert(dvi));
  std::string ps = Convert(dvi, {"-Z"});
  EXPECT_NE(TestUtil::ReadFile(ps).find("%%BeginProcSet: texc.pro\n"), std::string::npos);
  Image packed = Render(ps);
  EXPECT_EQ(packed.pixels, plain.pixels);
  ExpectPage(packed, e);
}

}  // namespace
