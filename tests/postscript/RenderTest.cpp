// Pages converted to PostScript and rendered by Ghostscript: the rules and
// every black pixel of the kxdemo glyphs land where the DVI file puts
// them, with plain and with compressed bitmap fonts; page selections and
// sections; a missing font made through a stand-in of the font
// application and then used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/PKFormat.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "postscript/DVIPS.h"
#include "postscript/DVItoPS.h"
#include "postscript/Download.h"
#include "postscript/FontFiles.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/VirtualFont.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
const std::string kAppDir = KX_APP_DIR;
const std::string kPKFolder = kAppDir + "/TeX/Fonts/PK/";
const std::string kTFMFolder = kAppDir + "/TeX/Fonts/TFM/Kx/";
const std::string kHeaderFolder = kAppDir + "/TeX/PostScript/";
constexpr int kDpi = 300;
constexpr int kInch = 300;  // the TeX origin, in pixels from the paper's corner

using Render::Image;

// Renders page `page` at 300 dpi; Ghostscript must have nothing to say.
Image Render(const std::string& ps, int page = 1, const std::string& png = "") {
  std::string messages;
  Image img = Render::Page(ps, page, kDpi, messages, png);
  EXPECT_EQ(messages, "") << "Ghostscript says:\n" << messages;
  EXPECT_GT(img.width, 0) << "no image from Ghostscript";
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
int32_t Sp(double pixels) { return static_cast<int32_t>(pixels * TestDvi::SpPerPixel(kDpi)); }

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
    if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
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
  std::string WriteDVI(const std::string& dvi) {
    TestUtil::WriteFile(tmp.File("doc.dvi"), dvi);
    return tmp.File("doc.dvi");
  }
  std::string Convert(const std::string& dvi, std::vector<std::string> opts = {}, bool ok = true) {
    TestUtil::WriteFile(tmp.File("doc.dvi"), dvi);
    opts.insert(opts.end(), {"-o", tmp.File("doc.ps"), tmp.File("doc.dvi")});
    RunConverter::Outcome o = RunConverter::Run(opts);
    terminal = o.terminal;
    result = o.result;
    EXPECT_EQ(o.result == 0, ok) << terminal;
    return tmp.File("doc.ps");
  }
  // Compares the rendered page with what is expected: every expected pixel
  // as it should be, and no black pixel anywhere else.
  // With `landscape` the page is turned: the top of the text runs up the
  // paper's left edge.
  void ExpectPage(const Image& img, const Expected& e, bool landscape = false) {
    auto px = e.Pixels();
    int wrong = 0;
    for (const auto& [pos, black] : px) {
      int x = pos.first + kInch, y = pos.second + kInch;
      bool is = landscape ? img.Black(y, img.height - 1 - x) : img.Black(x, y);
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
  int32_t result = 0;  // of the last conversion
};

// A page with characters set in a row, characters placed one by one and
// rules; the expectation follows the characters' pixel advances.
TestDvi::DviBuilder DemoPage(Expected& e) {
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.DefineFont(0, "kxdemo");
  dvi.Font(0);
  // A word set in a row at (100, 200).
  dvi.Push();
  dvi.Right(Sp(100));
  dvi.Down(Sp(200));
  int x = 100;
  for (int code : std::initializer_list<int>{'A', 'L', 'T', 'O', 'o', '1', '0', ':', '.', 123, 'V', 'I', '-'}) {
    dvi.SetChar(code);
    e.chars.push_back({code, x, 200});
    x += GlyphOf(code).info.dx >> 16;
  }
  // A rule set after them, then another word.
  dvi.Rule(Sp(3), Sp(40));
  e.rules.push_back({x, 200, 40, 3});
  x += 40;
  dvi.SetChar('I');
  e.chars.push_back({'I', x, 200});
  dvi.Pop();
  // Characters put at places of their own, and rules of the same size.
  for (int i = 0; i < 4; ++i) {
    dvi.Push();
    dvi.Right(Sp(50 + 150 * i));
    dvi.Down(Sp(400 + 37 * i));
    dvi.PutChar('A' + (i % 2) * ('V' - 'A'));
    e.chars.push_back({'A' + (i % 2) * ('V' - 'A'), 50 + 150 * i, 400 + 37 * i});
    dvi.Rule(Sp(10), Sp(25), false);
    e.rules.push_back({50 + 150 * i, 400 + 37 * i, 25, 10});
    dvi.Pop();
  }
  dvi.Eop();
  return dvi;
}

TEST_F(RenderTest, GlyphsAndRulesLandWhereTheDVIPutsThem) {
  Expected e;
  std::string ps = Convert(DemoPage(e).FileText());
  std::string doc = TestUtil::ReadFile(ps);
  EXPECT_NE(doc.find("%DVIPSBitmapFont: Fa kxdemo 10 13\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("%%BeginProcSet: tex.pro\n"), std::string::npos);
  if (const char* keep = std::getenv("KX_KEEP_PS")) fs::copy_file(ps, keep, fs::copy_options::overwrite_existing);
  ExpectPage(Render(ps, 1, tmp.File("page.png")), e);
  if (const char* keep = std::getenv("KX_KEEP_RENDER")) fs::copy_file(tmp.File("page.png"), keep, fs::copy_options::overwrite_existing);
}

// The numbers of the "%%BoundingBox:" line of a document.
std::vector<double> BoundingBoxOf(const std::string& doc) {
  size_t at = doc.find("%%BoundingBox:");
  std::vector<double> box(4, 0);
  if (at != std::string::npos)
    std::sscanf(doc.c_str() + at + 14, "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]);
  return box;
}

TEST_F(RenderTest, EncapsulatedOutputHasTheTightBoxOfItsPage) {
  Expected e;
  std::string doc = TestUtil::ReadFile(Convert(DemoPage(e).FileText(), {"-E"}));
  EXPECT_EQ(doc.compare(0, 24, "%!PS-Adobe-2.0 EPSF-2.0\n"), 0) << doc.substr(0, 200);
  EXPECT_EQ(doc.find("%%Page:"), std::string::npos);
  std::vector<double> box = BoundingBoxOf(doc);
  // The ink in points from the paper's lower left corner lies inside the
  // box, which passes it by little more than its point of margin.
  // An encapsulated page sets no paper size: heights count from the
  // bottom of the paper Ghostscript takes.
  Image img = Render(tmp.File("doc.ps"));
  double left = 1e9, right = -1e9, top = -1e9, bottom = 1e9;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.Black(x, y)) {
        left = std::min(left, x * 72.0 / kDpi);
        right = std::max(right, (x + 1) * 72.0 / kDpi);
        top = std::max(top, (img.height - y) * 72.0 / kDpi);
        bottom = std::min(bottom, (img.height - y - 1) * 72.0 / kDpi);
      }
  EXPECT_LE(box[0], left);
  EXPECT_LE(box[1], bottom);
  EXPECT_GE(box[2], right);
  EXPECT_GE(box[3], top);
  EXPECT_NEAR(box[0], left, 4);
  EXPECT_NEAR(box[1], bottom, 4);
  EXPECT_NEAR(box[2], right, 4);
  EXPECT_NEAR(box[3], top, 4);

  // Rules and figures by their sizes, an empty page, two pages.
  const int32_t inch = Sp(kDpi);
  struct Case {
    const char* what;
    std::vector<std::string> specials;  // at (1, 2) inches from the origin
    bool rule;                           // an inch square rule at the origin
    int pages;
    std::string box;
  } cases[] = {
      {"an inch square at the origin", {}, true, 1, "71 647 145 721"},
      {"nothing on the page", {}, false, 1, "72 72 72 72"},
      {"a figure by its keys", {"psfile=fig.eps hsize=72 vsize=36 hscale=50"}, false, 1, "143 575 181 613"},
      {"a figure scaled by rwi", {"psfile=fig.eps llx=0 lly=0 urx=72 ury=36 rwi=360"}, false, 1, "143 575 181 595"},
      {"two pages are not encapsulated", {}, true, 2, "0 0 612 792"},
  };
  // The figure draws nothing: its box is the keys'.
  TestUtil::WriteFile(tmp.File("fig.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDvi::DviBuilder dvi;
    for (int page = 1; page <= c.pages; ++page) {
      dvi.Bop(page);
      if (c.rule) {
        dvi.Push();
        dvi.Down(inch);
        dvi.Rule(inch, inch);
        dvi.Pop();
      }
      for (const std::string& sp : c.specials) {
        dvi.Push();
        dvi.Right(inch);
        dvi.Down(2 * inch);
        dvi.Special(sp);
        dvi.Pop();
      }
      dvi.Eop();
    }
    std::string out = TestUtil::ReadFile(Convert(dvi.FileText(), {"-E"}));
    size_t at = out.find("%%BoundingBox: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out.substr(at + 15, out.find('\n', at) - at - 15), c.box);
    if (c.pages > 1) {
      EXPECT_NE(terminal.find("Can't make it EPSF, sorry"), std::string::npos) << terminal;
    }
  }
}

// Each bitmap font declares the union of its glyphs' boxes, in the
// glyphs' own pixels, plain and compressed: a PDF made from the document
// has sound Type 3 fonts.
TEST_F(RenderTest, BitmapFontsDeclareTheBoxOfTheirGlyphs) {
  Expected e;
  const std::string dvi = DemoPage(e).FileText();
  int box[4] = {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  for (const Expected::Char& c : e.chars) {
    const PKFormat::Glyph& g = GlyphOf(c.code);
    box[0] = std::min(box[0], -g.info.hoff);
    box[1] = std::min(box[1], g.info.voff - g.info.height);
    box[2] = std::max(box[2], g.info.width - g.info.hoff);
    box[3] = std::max(box[3], g.info.voff);
  }
  const std::string expected = "[" + std::to_string(box[0]) + " " + std::to_string(box[1]) + " " +
                               std::to_string(box[2]) + " " + std::to_string(box[3]) + "]\n";
  for (const std::vector<std::string>& opts : {std::vector<std::string>{}, {"-Z"}}) {
    const std::string ps = Convert(dvi, opts);
    const std::string cmd = "gs -q -dSAFER -dNODISPLAY -dBATCH -dNOPAUSE -c '/definefont {dup /FontType get 3 eq "
                            "{dup /FontBBox get ==} if //definefont} bind def' -f '" + ps + "' 2>&1";
    std::string said;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) said += buf;
      pclose(p);
    }
    EXPECT_EQ(said, expected) << (opts.empty() ? "plain" : "compressed");
  }
}

TEST_F(RenderTest, CompressedFontsRenderTheSamePixels) {
  Expected e;
  std::string dvi = DemoPage(e).FileText();
  Image plain = Render(Convert(dvi));
  std::string ps = Convert(dvi, {"-Z"});
  EXPECT_NE(TestUtil::ReadFile(ps).find("%%BeginProcSet: texc.pro\n"), std::string::npos);
  Image packed = Render(ps);
  EXPECT_EQ(packed.pixels, plain.pixels);
  ExpectPage(packed, e);
  // Keeping only the glyphs the pages use changes nothing either.
  EXPECT_EQ(Render(Convert(dvi, {"-a"})).pixels, plain.pixels);
  // Every glyph sent in the long form, with its numbers outside the data.
  std::string ps_long = Convert(dvi, {"-U"});
  EXPECT_NE(TestUtil::ReadFile(ps_long).find("[<"), std::string::npos);
  EXPECT_EQ(Render(ps_long).pixels, plain.pixels);
  EXPECT_EQ(Render(Convert(dvi, {"-U", "-Z"})).pixels, plain.pixels);
}

TEST_F(RenderTest, LandscapePagesAreTurned) {
  Expected e;
  std::string ps = Convert(DemoPage(e).FileText(), {"-t", "landscape"});
  ExpectPage(Render(ps), e, true);
}

}  // namespace

namespace {

// Pages whose \count0 values are given, each with one rule.
std::string NumberedPages(const std::vector<int32_t>& counts) {
  TestDvi::DviBuilder dvi;
  bool first = true;
  for (int32_t c : counts) {
    dvi.Bop(c);
    if (first) dvi.DefineFont(0, "kxdemo");
    first = false;
    dvi.Font(0);
    dvi.SetChar('I');
    dvi.Rule(Sp(2), Sp(10));
    dvi.Eop();
  }
  return dvi.FileText();
}

// The page numbers of the "%%Page:" (or section page) comments, in order.
std::string PagesOf(const std::string& doc) {
  std::string out;
  for (const char* mark : {"\n%%Page: ", "\n%DVIPSSectionPage: "})
    for (size_t p = doc.find(mark); p != std::string::npos; p = doc.find(mark, p + 1)) {
      size_t start = p + std::strlen(mark);
      out += (out.empty() ? "" : " ") + doc.substr(start, doc.find_first_of(" \n", start) - start);
    }
  return out;
}

TEST_F(RenderTest, PageSelection) {
  struct Case {
    std::vector<int32_t> counts;
    std::vector<std::string> opts;
    const char* pages;
  };
  const std::vector<int32_t> six{1, 2, 3, 4, 5, 6};
  const Case cases[] = {
      {six, {}, "1 2 3 4 5 6"},
      {six, {"-p3"}, "3 4 5 6"},
      {six, {"-l4"}, "1 2 3 4"},
      {six, {"-p2", "-l4"}, "2 3 4"},
      {six, {"-pp", "1-2,5"}, "1 2 5"},
      {six, {"-pp", "5:"}, "5 6"},
      {six, {"-pp", "3--5"}, ""},
      {six, {"-A"}, "1 3 5"},
      {six, {"-B"}, "2 4 6"},
      {six, {"-p3", "-B"}, "4 6"},
      {six, {"-n2"}, "1 2"},
      {six, {"-p2", "-n2"}, "2 3"},
      {six, {"-r", "-l3"}, "3 2 1"},
      {{7, 8, 9}, {"-p=2"}, "8 9"},
      {{1, 2, 1, 2}, {"-p1.1"}, "1 2"},
      {{1, 2, 1, 2}, {"-l2.1"}, "1 2 1 2"},
      {{1, 2, 1, 2}, {"-l2"}, "1 2"},
      {six, {"-S2", "-r"}, "6 5 4 3 2 1"},
  };
  for (const Case& c : cases) {
    std::string label = c.opts.empty() ? "(none)" : c.opts.front() + " ...";
    std::string ps = Convert(NumberedPages(c.counts), c.opts, *c.pages != '\0');
    std::string doc = TestUtil::ReadFile(ps);
    if (*c.pages == '\0') {
      EXPECT_NE(terminal.find("End of document"), std::string::npos) << label << terminal;
      continue;
    }
    EXPECT_EQ(PagesOf(doc), c.pages) << label << "\n" << terminal;
  }
}

TEST_F(RenderTest, SectionsByPageCountAndByPrinterMemory) {
  // Two pages a section: three sections in one document, each defining
  // its fonts again and rendering the same pages.
  std::string doc = TestUtil::ReadFile(Convert(NumberedPages({1, 2, 3, 4, 5, 6}), {"-S2"}));
  auto count = [&doc](const std::string& what) {
    int n = 0;
    for (size_t p = doc.find(what); p != std::string::npos; p = doc.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("%DVIPSBeginSection\n"), 3);
  EXPECT_EQ(count("%DVIPSBitmapFont: Fa kxdemo"), 3);
  EXPECT_EQ(count(" bop "), 6);
  Image one = Render(tmp.File("doc.ps"), 5);
  EXPECT_EQ(one.BlackCount(), Render(Convert(NumberedPages({5}))).BlackCount());
  EXPECT_GT(one.BlackCount(), 0);

  // A printer with little memory: the first page does not fit on its own
  // and gets a section of its own with a warning; the others follow. The
  // prolog tex.pro takes the 12000 bytes its VMusage comment announces.
  WriteConfig(kPKFolder + "%f.%dpk", "m 43200\n");
  Expected e;
  TestDvi::DviBuilder dvi = DemoPage(e);
  for (int page = 2; page <= 3; ++page) {
    dvi.Bop(page);
    dvi.Font(0);
    dvi.SetChar('I');
    dvi.Eop();
  }
  std::string ps = Convert(dvi.FileText());
  EXPECT_NE(terminal.find("Page 1 may be too complex to print\n"), std::string::npos) << terminal;
  doc = TestUtil::ReadFile(ps);
  EXPECT_EQ(count("%DVIPSBeginSection\n"), 2);
  EXPECT_EQ(PagesOf(doc), "1 2 3");
  ExpectPage(Render(ps, 1), e);
}

// A virtual font at kxdemo's size whose character 'X' is the packet.
std::string VirtualFont(const std::string& packet) {
  FontTest::VFBuilder vf;
  vf.Pre("", 0, 10 << 20);  // design size 10 points
  vf.FontDef(0, "kxdemo");    // at the virtual font's size
  vf.Short('X', 1 << 19, std::vector<uint8_t>(packet.begin(), packet.end()));
  vf.Post();
  return std::string(vf.bytes.begin(), vf.bytes.end());
}

TEST_F(RenderTest, VirtualCharactersAndTFMOnlyFonts) {
  // A virtual font whose character 'X' is 'A' of kxdemo followed by a rule.
  std::string packet;
  packet += 'A';
  packet += static_cast<char>(132);  // a rule 3 px high, 10 px wide after it
  for (int32_t v : {Sp(3) / 10 * 16, Sp(10) / 10 * 16})  // in units of the font's size
    for (int shift = 24; shift >= 0; shift -= 8) packet += static_cast<char>((v >> shift) & 0xff);
  std::string vf = VirtualFont(packet);
  TestUtil::WriteFile(tmp.File("kxvirt.vf"), vf);
  WriteConfig(kPKFolder + "%f.%dpk", "V " + tmp.path() + "/\n");

  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.DefineFont(0, "kxvirt");
  dvi.DefineFont(1, "kxsy10");  // metrics only: spacing, no glyphs
  dvi.Font(0);
  dvi.Down(Sp(100));
  dvi.Right(Sp(100));
  dvi.SetChar('X');
  dvi.SetChar('X');
  dvi.Font(1);
  dvi.SetChar(0);
  dvi.Eop();
  std::string ps = Convert(dvi.FileText());
  if (const char* keep = std::getenv("KX_KEEP_PS")) fs::copy_file(ps, keep, fs::copy_options::overwrite_existing);
  EXPECT_NE(terminal.find("Font kxsy10.300pk not found, characters will be left blank."),
            std::string::npos) << terminal;
  int advance = static_cast<int>(std::floor(327680 / TestDvi::SpPerPixel(kDpi) + 0.5));  // 5pt
  Expected e;
  int x = 100;
  for (int i = 0; i < 2; ++i) {
    e.chars.push_back({'A', x, 100});
    e.rules.push_back({x + (GlyphOf('A').info.dx >> 16), 100, 10, 3});
    x += advance;
  }
  ExpectPage(Render(ps), e);
}

// A font without a TFM file takes the configured stand-in's metrics
// (dummy_tfm_file), as the View window does, and the conversion goes on
// with a warning: the characters after it land by the stand-in's widths.
// Only when the stand-in is missing too does the run stop.
TEST_F(RenderTest, AFontWithoutMetricsTakesTheStandInsAndTheRunGoesOn) {
  Config::dummyfont = kTFMFolder + "kxdemo.tfm";
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.DefineFont(0, "kxdemo");
  dvi.DefineFont(1, "kxnosuchfont");
  dvi.Font(0);
  dvi.Down(Sp(100));
  dvi.Right(Sp(100));
  dvi.SetChar('A');
  dvi.Font(1);
  dvi.SetChar('L');
  dvi.Font(0);
  dvi.SetChar('A');
  dvi.Eop();
  std::string ps = Convert(dvi.FileText());
  EXPECT_NE(terminal.find("Can't open font metric file kxnosuchfont.tfm"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("I will use kxdemo.tfm instead, so expect bad output."), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("Checksum mismatch"), std::string::npos) << terminal;
  Expected e;
  e.chars.push_back({'A', 100, 100});
  e.chars.push_back({'A', 100 + (GlyphOf('A').info.dx >> 16) + (GlyphOf('L').info.dx >> 16), 100});
  ExpectPage(Render(ps), e);

  Config::dummyfont = tmp.File("gone.tfm");
  Convert(dvi.FileText(), {}, false);
  EXPECT_NE(terminal.find("! I can't find gone.tfm; please reinstall me with proper paths"), std::string::npos)
      << terminal;
}

// With crop marks the page moves 18 points right and down on a paper 36
// points larger, and lines mark its corners.
TEST_F(RenderTest, CropMarksFrameThePage) {
  // The configuration knows the larger paper.
  WriteConfig(kPKFolder + "%f.%dpk", "@ cropped 9in 11.5in\n@+ << /PageSize [648 828] >> setpagedevice\n");
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.Down(Sp(kDpi));
  dvi.Rule(Sp(kDpi), Sp(kDpi));
  dvi.Eop();
  std::string ps = Convert(dvi.FileText(), {"-k"});
  EXPECT_NE(TestUtil::ReadFile(ps).find("%%BeginProcSet: crop.pro"), std::string::npos);
  Image img = Render(ps);
  const int shift = 75;  // 18 points
  EXPECT_TRUE(img.Black(kInch + shift + 10, kInch + shift + 10));
  EXPECT_TRUE(img.Black(kInch + shift + kDpi - 10, kInch + shift + kDpi - 10));
  EXPECT_FALSE(img.Black(kInch + 10, kInch + 10));
  // The top left corner's marks, from 3 to 15 points out.
  EXPECT_TRUE(img.Black(shift - 40, shift));
  EXPECT_TRUE(img.Black(shift, shift - 40));
  EXPECT_FALSE(img.Black(shift - 5, shift - 5));
}

// The shipped configuration has papers with room for the marks around a
// letter page (the default) and an A4 page (asked for by its size): the
// paper is chosen without a warning, and the page and every mark are on it.
TEST_F(RenderTest, TheShippedPapersHoldCropMarks) {
  const std::string shipped = TestUtil::ReadFile(std::string(KX_APP_DIR) + "/TeX/PostScript/config.ps");
  ASSERT_FALSE(shipped.empty());
  TestUtil::WriteFile(tmp.File("config.ps"), "H " + kHeaderFolder + "\n" + shipped);
  struct Case {
    std::vector<std::string> options;
    int width, height;  // the paper in points
  } cases[] = {{{"-k"}, 648, 828}, {{"-k", "-T", "210mm,297mm"}, 631, 878}};
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.Down(Sp(kDpi));
  dvi.Rule(Sp(kDpi), Sp(kDpi));
  dvi.Eop();
  auto px = [](double points) { return static_cast<int>(std::lround(points * kDpi / 72)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    std::string ps = Convert(dvi.FileText(), c.options);
    EXPECT_EQ(terminal.find("no match"), std::string::npos) << terminal;
    EXPECT_NE(TestUtil::ReadFile(ps).find(DVIPS::format("/PageSize [%d %d]", c.width, c.height)), std::string::npos);
    Image img = Render(ps);
    EXPECT_NEAR(img.width, px(c.width), 1);
    EXPECT_NEAR(img.height, px(c.height), 1);
    // The rule an inch in from the page's corner, 18 points in from the
    // paper's; the marks of the page's far corner 3 to 15 points out.
    const int shift = px(18), right = px(c.width - 18), bottom = px(c.height - 18);
    EXPECT_TRUE(img.Black(kInch + shift + 10, kInch + shift + 10));
    EXPECT_TRUE(img.Black(right + px(9), bottom));
    EXPECT_TRUE(img.Black(right, bottom + px(9)));
    EXPECT_TRUE(img.Black(shift - px(9), shift));
  }
}

// A special inside a virtual character is converted with it; one that
// claims more bytes than its packet holds ends the run.
TEST_F(RenderTest, SpecialsInVirtualCharactersStayInsideTheirPacket) {
  const std::string literal = "ps: 1 pop";
  std::string good = std::string(1, '\xEF') + static_cast<char>(literal.size()) + literal + "A";
  std::string bad = std::string(1, '\xEF') + static_cast<char>(100) + literal + "A";
  WriteConfig(kPKFolder + "%f.%dpk", "V " + tmp.path() + "/\n");
  for (const std::string* packet : {&good, &bad}) {
    TestUtil::WriteFile(tmp.File("kxvirt.vf"), VirtualFont(*packet));
    TestDvi::DviBuilder dvi;
    dvi.Bop(1);
    dvi.DefineFont(0, "kxvirt");
    dvi.Font(0);
    dvi.Down(Sp(100));
    dvi.SetChar('X');
    dvi.Eop();
    std::string ps = Convert(dvi.FileText(), {}, packet == &good);
    if (packet == &good) {
      EXPECT_NE(TestUtil::ReadFile(ps).find("\n 1 pop\n"), std::string::npos);
    } else {
      EXPECT_NE(terminal.find("! unexpected end of virtual packet: the text of xxx at byte 2 needs 100 bytes"), std::string::npos)
          << terminal;
    }
  }
}

// A damaged virtual font ends the run with the converter's own words for
// what is wrong with it.
TEST_F(RenderTest, DamagedVirtualFontsEndTheRunNamingTheirFault) {
  const std::string good = VirtualFont("A");  // pre 0, fnt_def1 11, the packet 33, post 39
  auto patched = [&](size_t at, const std::string& with) { return std::string(good).replace(at, with.size(), with); };
  // A long packet for 'X' of the length and code given, one byte long.
  auto longpacket = [&](int32_t length, uint32_t code) {
    std::string b = good.substr(0, 33) + '\xF2';
    for (uint32_t v : {uint32_t(length), code, uint32_t(1 << 19)})
      for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xff);
    return b + "A\xF8\xF8\xF8";
  };
  struct Case {
    std::string file;
    const char* why;
  } cases[] = {
      {patched(0, "\xF8"), "expected pre"},
      {patched(1, "\x83"), "wrong id byte"},
      {good.substr(0, 9), "unexpected eof"},
      {good.substr(0, 30), "unexpected eof"},
      {good.substr(0, 38), "unexpected eof"},
      {good.substr(0, 11) + "\xF8", "unexpected command in preamble"},
      {patched(39, "\xFA"), "missing postamble"},
      {longpacket(-1, 'X'), "negative length packet"},
      {longpacket(70000, 'X'), "packet too long"},
      {longpacket(1, 300), "character code out of range"},
  };
  WriteConfig(kPKFolder + "%f.%dpk", "V " + tmp.path() + "/\n");
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.DefineFont(0, "kxvirt");
  dvi.Font(0);
  dvi.SetChar('X');
  dvi.Eop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestUtil::WriteFile(tmp.File("kxvirt.vf"), c.file);
    Convert(dvi.FileText(), {}, false);
    EXPECT_NE(terminal.find(std::string("! Bad VF file kxvirt.vf: ") + c.why), std::string::npos) << terminal;
  }
}

// A printer configuration with the current folder first on the PK path,
// a folder of its own as the application folder with a stand-in of the
// font application, and a missing-fonts file.
class MissingFontTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    savedVol = LowLevel::appVol;
    savedDir = LowLevel::appDir;
    LowLevel::appVol = app.vol();
    LowLevel::appDir = app.dir();
    KxExtras::BuildAppPaths();
    setenv("XDG_RUNTIME_DIR", app.path().c_str(), 1);
    Config::mfapp = KxExtras::kFontSignature;
    Config::missfontfile = "missfont.log";
    WriteConfig("%f.%dpk:" + kPKFolder + "%f.%dpk");
    // The stand-in never answers as a running application does, so the
    // hand-off waits its full time on the real clock while it works.
    Platform::UseVirtualClock(false);
  }
  void TearDown() override {
    LowLevel::appVol = savedVol;
    LowLevel::appDir = savedDir;
    KxExtras::BuildAppPaths();
    unsetenv("XDG_RUNTIME_DIR");
    Config::missfontfile.clear();
    Platform::UseVirtualClock(true);
    RenderTest::TearDown();
  }
  // The stand-in makes the font asked for in the make file (its first
  // argument) by copying the 300 dpi font, or makes nothing.
  void StandIn(bool makes) {
    std::string script = "#!/bin/sh\ncp \"$1\" '" + app.File("request") + "'\n";
    if (makes)
      script += "read cmd name dpi rest < \"$1\"\ncp '" + kPKFolder +
                "kxdemo.300pk' \"$(dirname \"$1\")/$name.${dpi}pk\"\n";
    TestUtil::WriteFile(app.File("Kxft"), script);
    fs::permissions(app.File("Kxft"), fs::perms::owner_all);
  }
  // No request file of a conversion is left in the document's folder.
  bool RequestsLeft() {
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.path().filename().string().starts_with("Kxset-to-Kxft")) return true;
    return false;
  }
  // A page of kxdemo at 12 points: 360 dots per inch.
  static std::string BigDemo(const std::string& name = "kxdemo", const std::string& area = "") {
    TestDvi::DviBuilder dvi;
    dvi.Bop(1);
    dvi.DefineFont(0, name, 786432, 10 << 16, 0, true, area);
    dvi.Font(0);
    dvi.SetChar('A');
    dvi.Eop();
    return dvi.FileText();
  }
  TestUtil::TempDir app;
  int16_t savedVol = 0;
  int32_t savedDir = 0;
};

// A missing font is asked of the font application and found where it
// made it; one named with an area (\font\x=sub/kxdemo) is not asked for
// (the font made would not lie in its folder), and its characters are
// blank; nor is one whose name makes a request line too long to send
// whole (a cut line would name another font).
TEST_F(MissingFontTest, AMissingFontIsMadeByTheFontApplicationAndUsed) {
  StandIn(true);
  fs::remove(tmp.File("kxdemo.360pk"));
  std::string doc = TestUtil::ReadFile(Convert(BigDemo(), {"-M0"}));
  EXPECT_NE(terminal.find("- MakeTeXPK kxdemo 360 300 magstep(1.0) kxprinter\n"
                          "Calling Kxft to create kxdemo.360pk\n"),
            std::string::npos) << terminal;
  EXPECT_EQ(TestUtil::ReadFile(app.File("request")), "MakeTeXPK kxdemo 360 300 magstep(1.0) kxprinter\r");
  EXPECT_TRUE(TestUtil::Exists(tmp.File("kxdemo.360pk")));
  EXPECT_NE(doc.find("%DVIPSBitmapFont: Fa kxdemo 12 1\n"), std::string::npos) << terminal;
  EXPECT_EQ(result, 0) << terminal;
  EXPECT_FALSE(RequestsLeft());
  EXPECT_FALSE(TestUtil::Exists(tmp.File("missfont.log")));

  const std::string longName(255, 'L');
  struct Case {
    std::string name, area, said;
  };
  for (const Case& c : {Case{"kxdemo", "sub/", "Font sub/kxdemo.360pk not found, characters will be left blank."},
                        Case{"kxdemo", "/nowhere/", "Font /nowhere/kxdemo.360pk not found"},
                        Case{longName, "", "Font name " + longName + " is too long for a request"}}) {
    SCOPED_TRACE(c.area + c.name.substr(0, 10));
    fs::remove(tmp.File("kxdemo.360pk"));
    fs::remove(app.File("request"));
    for (const char* folder : {"sub", "nowhere"}) fs::create_directories(tmp.File(folder));
    fs::copy_file(kTFMFolder + "kxdemo.tfm", tmp.File("sub/kxdemo.tfm"), fs::copy_options::overwrite_existing);
    // What the run's status is for blank characters is not this test's.
    TestUtil::WriteFile(tmp.File("doc.dvi"), BigDemo(c.name, c.area));
    terminal = RunConverter::Run({"-M0", "-o", tmp.File("doc.ps"), tmp.File("doc.dvi")}).terminal;
    doc = TestUtil::ReadFile(tmp.File("doc.ps"));
    EXPECT_NE(terminal.find(c.said), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("MakeTeXPK"), std::string::npos) << terminal;
    EXPECT_FALSE(TestUtil::Exists(app.File("request")));
    EXPECT_FALSE(TestUtil::Exists(tmp.File("kxdemo.360pk")));
    EXPECT_EQ(doc.find("%DVIPSBitmapFont: "), std::string::npos);
    EXPECT_FALSE(RequestsLeft());
  }
  // Nor does a font not to be made now go to the missing-fonts file.
  Config::missfontfile = "missfont.log";
  TestUtil::WriteFile(tmp.File("doc.dvi"), BigDemo(longName));
  terminal = RunConverter::Run({"-o", tmp.File("doc.ps"), tmp.File("doc.dvi")}).terminal;
  EXPECT_NE(terminal.find("is too long for a request"), std::string::npos) << terminal;
  EXPECT_FALSE(TestUtil::Exists(tmp.File("missfont.log"))) << terminal;
}

// The font application that made the font and has the front window gives
// the front back: this program asks the window system to be in front.
TEST_F(MissingFontTest, AfterAFontIsMadeThisProgramComesBackToTheFront) {
  struct Recorder : Platform::Frontend {
    bool othersInFront = true;
    std::vector<int> fronted;
    std::optional<bool> ProcessInFront(int pid) override { return pid == int(getpid()) ? !othersInFront : othersInFront; }
    bool BringProcessToFront(int pid) override {
      fronted.push_back(pid);
      return true;
    }
  } recorder;
  // The stand-in leaves a program of the font application's name running
  // (a copy of sleep), then makes the font.
  const std::string pids = app.File("pids");
  fs::create_directory(app.File("bin"));
  fs::copy_file("/bin/sleep", app.File("bin/Kxft"));
  TestUtil::WriteFile(app.File("Kxft"), "#!/bin/sh\n'" + app.File("bin/Kxft") + "' 30 &\necho $! >> '" + pids +
                                            "'\nread cmd name dpi rest < \"$1\"\ncp '" + kPKFolder +
                                            "kxdemo.300pk' \"$(dirname \"$1\")/$name.${dpi}pk\"\n");
  fs::permissions(app.File("Kxft"), fs::perms::owner_all);
  Platform::SetFrontend(&recorder);
  for (bool front : {true, false}) {
    // In front, the font application gives the front back; behind, the
    // front stays where the user put it.
    recorder.othersInFront = front;
    recorder.fronted.clear();
    fs::remove(tmp.File("kxdemo.360pk"));
    Convert(BigDemo(), {"-M0"});
    EXPECT_EQ(recorder.fronted, front ? std::vector<int>{int(getpid())} : std::vector<int>{}) << terminal;
  }
  Platform::SetFrontend(nullptr);
  std::istringstream started(TestUtil::ReadFile(pids));
  for (int pid; started >> pid;) kill(pid, SIGKILL);
}

// A font the font application did not make: the request is recorded, the
// page is written with blank characters, and the run fails; when the user
// has turned the making of fonts off, the blanks are what was asked for.
TEST_F(MissingFontTest, AFontThatIsNotMadeGoesToTheMissingFontsFile) {
  StandIn(false);
  Convert(BigDemo(), {"-M0"}, false);
  EXPECT_NE(terminal.find("Font kxdemo.360pk not found, characters will be left blank."),
            std::string::npos) << terminal;
  EXPECT_NE(terminal.find("! Some fonts could not be made; their characters were left blank."), std::string::npos)
      << terminal;
  EXPECT_EQ(result, DVIPS::kFontsNotMade);
  EXPECT_TRUE(TestUtil::Exists(tmp.File("doc.ps")));
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("missfont.log")),
            "MakeTeXPK kxdemo 360 300 magstep(1.0) kxprinter\n");
  EXPECT_FALSE(RequestsLeft());
  // Without -M0 the request is only recorded.
  std::remove(app.File("request").c_str());
  Convert(BigDemo());
  EXPECT_FALSE(TestUtil::Exists(app.File("request")));
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("missfont.log")),
            "MakeTeXPK kxdemo 360 300 magstep(1.0) kxprinter\n"
            "MakeTeXPK kxdemo 360 300 magstep(1.0) kxprinter\n");
}

TEST_F(MissingFontTest, FontNamesThatCannotBeFileNamesAreNeverRequested) {
  StandIn(true);
  for (const char* name : {"../kxdemo", "kx demo", "kx:demo", "kx\ndemo", "kx\tdemo", "kx\x7f"}) {
    // Never asked for, the font cannot be had all the same: the run fails.
    Convert(BigDemo(name), {"-M0"}, false);
    EXPECT_NE(terminal.find("cannot be a file name; characters will be left blank."), std::string::npos)
        << terminal;
    EXPECT_EQ(result, DVIPS::kFontsNotMade);
    EXPECT_EQ(terminal.find("MakeTeXPK"), std::string::npos) << terminal;
  }
  EXPECT_FALSE(TestUtil::Exists(app.File("request")));
  EXPECT_FALSE(TestUtil::Exists(tmp.File("missfont.log")));
}

TEST(FontFilesTest, RequestLinesAndResolutions) {
  auto s = std::make_unique<DVIPS::State>();
  s->quiet = 1;
  struct Case {
    int dpi;
    const char* line;
  };
  for (const Case& c : {Case{360, "MakeTeXPK cmr10 360 300 magstep(1.0) localfont"},
                        Case{329, "MakeTeXPK cmr10 329 300 magstep(0.5) localfont"},
                        Case{250, "MakeTeXPK cmr10 250 300 magstep(-1.0) localfont"},
                        Case{301, "MakeTeXPK cmr10 301 300 1+1/300 localfont"},
                        Case{300, "MakeTeXPK cmr10 300 300 magstep(0.0) localfont"}})
    EXPECT_EQ(FontFiles::makefont(*s, "cmr10", c.dpi, 300), c.line);
}

TEST(DownloadTest, RowCodeDecodesToTheRows) {
  // Bitmaps with equal rows, shifted rows, runs of white and black and
  // literal bytes; each coded and decoded again.
  struct Case {
    int bpr, rows;
    std::vector<unsigned char> bits;
  };
  std::vector<Case> cases{
      {1, 1, {0x00}},
      {2, 3, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {2, 4, {0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0}},
      {3, 4, {0x18, 0x00, 0xFF, 0x0C, 0x00, 0xFF, 0x06, 0xFF, 0xFF, 0x43, 0x21, 0x00}},
  };
  // A large glyph of pseudo-random rows with long runs.
  Case big{40, 60, {}};
  uint32_t seed = 12345;
  for (int r = 0; r < big.rows; ++r)
    for (int b = 0; b < big.bpr; ++b) {
      seed = seed * 1103515245 + 12345;
      unsigned char v = (seed >> 16) % 4 == 0 ? static_cast<unsigned char>(seed >> 8)
                                              : (b < r % 40 ? 0xFF : 0x00);
      big.bits.push_back(r % 7 == 3 && r > 0 ? big.bits[big.bits.size() - big.bpr] : v);
    }
  cases.push_back(big);
  for (const Case& c : cases) {
    std::vector<unsigned char> code, back;
    Download::dochar(c.bits.data(), c.bpr, c.rows, code);
    ASSERT_TRUE(Download::undochar(code.data(), static_cast<int64_t>(code.size()), c.bpr, c.rows, back))
        << c.bpr << "x" << c.rows;
    EXPECT_EQ(back, c.bits) << c.bpr << "x" << c.rows;
  }
  // Identical rows are one coded row and a repeat; white is repeats only.
  std::vector<unsigned char> code;
  Download::dochar(cases[2].bits.data(), 2, 4, code);
  EXPECT_EQ(code.back(), 161 + 3);
  code.clear();
  Download::dochar(cases[1].bits.data(), 2, 3, code);
  EXPECT_EQ(code, std::vector<unsigned char>{161 + 3});
}

}  // namespace

namespace {

TEST_F(RenderTest, DamagedPagesEndTheRunWithTheirMessage) {
  struct Case {
    const char* name;
    void (*page)(TestDvi::DviBuilder&);
    const char* message;  // empty: the page converts
  };
  const Case cases[] = {
      {"99 nested pushes",
       [](TestDvi::DviBuilder& d) {
         for (int i = 0; i < 99; ++i) d.Push();
         for (int i = 0; i < 99; ++i) d.Pop();
       },
       ""},
      {"100 nested pushes",
       [](TestDvi::DviBuilder& d) {
         for (int i = 0; i < 100; ++i) d.Push();
       },
       "! Out of stack space"},
      {"a pop too many", [](TestDvi::DviBuilder& d) { d.Pop(); }, "! More pops than pushes"},
      {"a font never defined", [](TestDvi::DviBuilder& d) { d.Font(7); },
       "Font number 7 not found\n! no font selected"},
      {"a character before any font", [](TestDvi::DviBuilder& d) { d.SetChar('A'); },
       "! Bad DVI file: no font selected"},
      {"set2 of a code beyond 255", [](TestDvi::DviBuilder& d) { d.Byte(129); },
       "! DVI file contains a character code beyond 255 (36088)"},
      {"a bop inside a page", [](TestDvi::DviBuilder& d) { d.Byte(139); },
       "! DVI file contains unexpected command (139)"},
  };
  for (const Case& c : cases) {
    TestDvi::DviBuilder dvi;
    dvi.Bop(1);
    dvi.DefineFont(0, "kxdemo");
    c.page(dvi);
    dvi.Eop();
    bool ok = *c.message == '\0';
    Convert(dvi.FileText(), {}, ok);
    if (!ok) {
      EXPECT_NE(terminal.find(c.message), std::string::npos) << c.name << "\n" << terminal;
    }
  }
  // A file that is not a DVI file is refused before anything is written.
  TestUtil::WriteFile(tmp.File("doc.ps"), "");
  RunConverter::Outcome o = RunConverter::Run({"-o", tmp.File("doc.ps"), tmp.File("config.ps")});
  EXPECT_EQ(o.result, 1);
  EXPECT_NE(o.terminal.find("! Bad DVI file: first byte not preamble"), std::string::npos) << o.terminal;
}

}  // namespace

namespace {

// Damaged DVI and PK files end the run with a message or convert; they
// never read outside what the files hold.
TEST_F(RenderTest, DamagedFilesNeverCrashTheConverter) {
  Expected e;
  const std::string dvi = DemoPage(e).FileText();
  for (size_t cut = 1; cut < dvi.size(); cut += 7) {
    std::string damaged = dvi.substr(0, cut);
    RunConverter::Outcome o = RunConverter::Run({"-o", tmp.File("doc.ps"), WriteDVI(damaged)});
    EXPECT_TRUE(o.result == 0 || o.result == 1 || o.result == DVIPS::kFontsNotMade || o.result == DVIPS::kFiguresLeftOut);
  }
  for (size_t at = 0; at < dvi.size(); at += 5) {
    std::string damaged = dvi;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    RunConverter::Outcome o = RunConverter::Run({"-o", tmp.File("doc.ps"), WriteDVI(damaged)});
    EXPECT_TRUE(o.result == 0 || o.result == 1 || o.result == DVIPS::kFontsNotMade || o.result == DVIPS::kFiguresLeftOut);
  }
  // The PK font cut short or changed in places, found in the current folder.
  WriteConfig("%f.%dpk");
  const std::vector<uint8_t> pk = TestUtil::ReadBytes(kPKFolder + "kxdemo.300pk");
  for (size_t at = 0; at < pk.size(); at += pk.size() / 40 + 1) {
    for (bool cut : {true, false}) {
      std::string damaged(pk.begin(), pk.end());
      if (cut)
        damaged.resize(at);
      else
        damaged[at] = static_cast<char>(damaged[at] ^ 0xA5);
      TestUtil::WriteFile(tmp.File("kxdemo.300pk"), damaged);
      for (const char* z : {"-Z0", "-Z"}) {
        RunConverter::Outcome o = RunConverter::Run({z, "-o", tmp.File("doc.ps"), WriteDVI(dvi)});
        EXPECT_TRUE(o.result == 0 || o.result == 1 || o.result == DVIPS::kFontsNotMade);
      }
    }
  }
  // After post only no-ops may stand.
  std::string padded(pk.begin(), pk.end());
  TestUtil::WriteFile(tmp.File("kxdemo.300pk"), padded + "\xF6\xF6");
  RunConverter::Outcome o = RunConverter::Run({"-o", tmp.File("doc.ps"), WriteDVI(dvi)});
  EXPECT_EQ(o.result, 0) << o.terminal;
  TestUtil::WriteFile(tmp.File("kxdemo.300pk"), padded + "\xF6x");
  o = RunConverter::Run({"-o", tmp.File("doc.ps"), WriteDVI(dvi)});
  // A damaged font is one that cannot be had: its characters are left
  // blank and the run fails.
  EXPECT_EQ(o.result, DVIPS::kFontsNotMade);
  EXPECT_NE(o.terminal.find("Bad PK file kxdemo.300pk: bytes other than no_op after post; characters will be left "
                            "blank.\n"),
            std::string::npos)
      << o.terminal;
  EXPECT_NE(o.terminal.find("! Some fonts could not be made"), std::string::npos) << o.terminal;
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("doc.ps")).rfind("%!", 0), 0u);
}

}  // namespace
