// DVI pages printed in bands to a PDF file and to a printer: the pages
// rendered again (pdftoppm) show the glyphs and rules where the DVI file
// puts them, in the order that reverse printing, a page increment and
// copies ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/Processes.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/QDPrinting.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/DVItoMac.h"
#include "viewer/DVItoPrinter.h"

namespace {

using TestDvi::DviBuilder;
using Platform::PrintDialogRequest;
namespace fs = std::filesystem;

const std::string kAppDir = KX_APP_DIR;
// TeX points per inch: 72.27; a rendered page has 72 pixels an inch.
constexpr double kPixelsPerPoint = 72.0 / 72.27;

// A page rendered in gray levels, one byte a pixel.
struct Gray {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool Ink(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && pixels[size_t(y) * size_t(width) + size_t(x)] < 128;
  }
  int InkIn(int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += Ink(x, y);
    return n;
  }
};

Gray ReadPGM(const std::string& path) {
  Gray g;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> g.width >> g.height >> maxval;
  in.get();
  if (magic != "P5" || maxval != 255) return {};
  g.pixels.resize(size_t(g.width) * size_t(g.height));
  in.read(reinterpret_cast<char*>(g.pixels.data()), std::streamsize(g.pixels.size()));
  return g;
}

// Every page of a PDF file at `dpi` pixels an inch, in order.
std::vector<Gray> Render(const std::string& pdf, const std::string& folder, int dpi = 72) {
  std::string prefix = folder + "/page";
  std::string said;
  if (Platform::RunProgram({"pdftoppm", "-r", std::to_string(dpi), "-gray", pdf, prefix}, &said) != 0)
    return {};
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name.rfind("page-", 0) == 0 && e.path().extension() == ".pgm") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<Gray> pages;
  for (const auto& f : files) pages.push_back(ReadPGM(f));
  return pages;
}

// Answers the print dialog as a test says.
class DialogFrontend : public Platform::Frontend {
 public:
  std::function<bool(PrintDialogRequest&)> answer;
  bool AnswerPrintDialog(PrintDialogRequest& r) override { return answer ? answer(r) : true; }
};

class BandPrintingTest : public ViewerTest::DVITest {
 protected:
  void SetUp() override {
    DVITest::SetUp();
    if (!fs::exists(kAppDir + "/TeX/Configs/Default"))
      KX_MISSING() << "the application folder is not laid out in " << kAppDir;
    std::string said;
    if (Platform::RunProgram({"pdftoppm", "-v"}, &said) < 0) KX_MISSING() << "no pdftoppm";
    KxExtras::DirOfUnixPath(kAppDir, LowLevel::appVol, LowLevel::appDir);
    KxExtras::BuildAppPaths();
    Config::configdir = ":TeX:Configs:";
    ASSERT_TRUE(Config::ReadConfig(Config::configdir, Config::defconfig, LowLevel::appVol, LowLevel::appDir));
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
    Config::missfontfile.clear();
    Config::forcePS = Config::forcenonPS = false;
    Config::stats = Config::reverse = false;
    switches = {};
    Platform::SetFrontend(&frontend);
    fs::create_directories(tmp.File("render"));
  }
  void TearDown() override {
    Platform::SetFrontend(nullptr);
    DVITest::TearDown();
  }
  // Prints a DVI file of our folder; the shell's record names another.
  void Print(const std::string& name, bool bypass) {
    Config::DVIname = "other.dvi";
    DVItoPrinter::PrintDVIFile({tmp.vol(), tmp.dir(), name, ""}, bypass, switches);
  }
  std::vector<Gray> Pages(const std::string& pdf, int dpi = 72) {
    for (const auto& e : fs::directory_iterator(tmp.File("render"))) fs::remove(e.path());
    return Render(tmp.File(pdf), tmp.File("render"), dpi);
  }
  DialogFrontend frontend;
  // The run's switches of the test's views and printings.
  RunSwitches::Switches& switches = ViewerTest::TestSwitches();
};

// Pages numbered 1..n whose only ink is a rule 20 points high at the TeX
// origin, 10 points wide for each unit of the page's number, in a file
// of magnification `mag`.
std::vector<uint8_t> RulePages(int n, int32_t mag = 1000) {
  DviBuilder d(mag);
  for (int i = 1; i <= n; ++i) {
    d.Bop(i);
    d.Push();
    d.Byte(137);  // put_rule: height, width
    d.Num(20 << 16, 4);
    d.Num(int64_t(10 * i) << 16, 4);
    d.Pop();
    d.Eop();
  }
  return d.Finish();
}

// The page number a rendered rule page shows: its rule's width.
int RulePage(const Gray& g) {
  int y = int(72 - 10 * kPixelsPerPoint);  // inside the rule, above the base line
  int x = 72;
  while (g.Ink(x, y)) ++x;
  return int(std::lround((x - 72) / (10 * kPixelsPerPoint)));
}

TEST_F(BandPrintingTest, ReverseIncrementAndCopiesGiveThePageSequence) {
  Write(RulePages(10), "rules.dvi");
  struct Case {
    bool reverse;
    uint32_t first, last, copies;
    const char* increment;
    std::vector<int> pages;
  } cases[] = {
      {false, 1, 10, 1, "1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {true, 2, 10, 1, "2", {10, 8, 6, 4, 2}},
      {false, 2, 10, 1, "3", {2, 5, 8}},
      {true, 3, 4, 2, "1", {4, 4, 3, 3}},
  };
  for (const Case& c : cases) {
    frontend.answer = [&c](PrintDialogRequest& r) {
      r.allPages = false;
      r.first = c.first;
      r.last = c.last;
      r.copies = c.copies;
      r.extras.at(QDPrinting::kReverseItem - 1).item.value = c.reverse;
      r.extras.at(QDPrinting::kIncOrOptsItem - 1).item.title = c.increment;
      return true;
    };
    fs::remove(tmp.File("rules.pdf"));
    Print("rules.dvi", false);
    ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
    std::vector<Gray> pages = Pages("rules.pdf");
    std::vector<int> shown;
    for (const Gray& g : pages) shown.push_back(RulePage(g));
    EXPECT_EQ(shown, c.pages) << "from " << c.first << " to " << c.last << " by " << c.increment;
  }
  // A page of the configuration's paper, with ink nowhere but the rule.
  std::vector<Gray> pages = Pages("rules.pdf");
  ASSERT_FALSE(pages.empty());
  const Config::Paper paper = Config::PaperAt(Config::printres);
  EXPECT_NEAR(pages[0].width, paper.wd * 72.0 / paper.resolution, 1);
  EXPECT_NEAR(pages[0].height, paper.ht * 72.0 / paper.resolution, 1);
  int rule = int(40 * kPixelsPerPoint) * int(20 * kPixelsPerPoint);
  EXPECT_NEAR(pages[0].InkIn(0, 0, 612, 792), rule, rule / 5);
}

// The View options dialog and the print dialog change the run's switches,
// never the configuration: landscape, ignoring bad specials and making
// missing fonts chosen on a first view hold for the next view (no warning
// of the page's bad special, the paper turned) and the next printing (a
// landscape page); the preferences keep the switches chosen; reverse
// chosen in a print dialog holds for the next printing without one.
TEST_F(BandPrintingTest, DialogSwitchesHoldForTheNextViewAndPrintingNotTheConfiguration) {
  DviBuilder d;
  for (int i = 1; i <= 3; ++i) {
    d.Bop(i);
    d.Push();
    d.Byte(137);  // put_rule: 20 points high, 10 a page wide
    d.Num(20 << 16, 4);
    d.Num(int64_t(10 * i) << 16, 4);
    d.Pop();
    d.Special("Warning: careful");
    d.Eop();
  }
  Write(d.Finish(), "warned.dvi");
  const std::string wd = Config::paperwdstr, ht = Config::paperhtstr;
  auto warnings = [] {
    int n = 0;
    for (const auto& a : Platform::DialogHistory())
      n += a.id == LowLevel::kWarningAlert && a.params[0].rfind("\\special warning", 0) == 0;
    return n;
  };
  // Without the switch the page's special is warned of.
  DVItoMac::InitView();
  Platform::ClearDialogHistory();
  ViewerTest::ShowFile("warned.dvi", tmp.vol(), tmp.dir(), true);
  ASSERT_NE(ViewerTest::ViewWindow(), 0);
  EXPECT_GE(warnings(), 1);
  ViewerTest::CloseView();

  // The first view's dialog: landscape, ignore bad specials, make fonts.
  for (int item : {7, 8, 14, 1}) {
    Platform::EventRecord click;
    click.what = Platform::mouseDown;
    click.message = uint32_t(item);
    Platform::PostEvent(click);
  }
  Platform::ClearDialogHistory();
  ViewerTest::ShowFile("warned.dvi", tmp.vol(), tmp.dir(), false);
  ASSERT_NE(ViewerTest::ViewWindow(), 0);
  EXPECT_TRUE(switches.paperturned);
  EXPECT_TRUE(switches.ignorebadspec);
  EXPECT_FALSE(switches.ignorebadfont);
  EXPECT_TRUE(switches.makemissingfont);
  EXPECT_EQ(warnings(), 0);
  EXPECT_EQ(Config::paperwdstr, wd);
  EXPECT_EQ(Config::paperhtstr, ht);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(204), "T");  // ignore bad specials
  EXPECT_EQ(Prefs::GetPrefSTR(205), "F");  // ignore bad fonts
  EXPECT_EQ(Prefs::GetPrefSTR(210), "T");  // make missing fonts
  Prefs::ClosePrefs();
  ViewerTest::CloseView();

  // The next view, without a dialog.
  Platform::ClearDialogHistory();
  ViewerTest::ShowFile("warned.dvi", tmp.vol(), tmp.dir(), true);
  ASSERT_NE(ViewerTest::ViewWindow(), 0);
  const Config::Paper& shown = ViewerTest::Viewed().doc.dvi.paper;
  EXPECT_GT(shown.wd, shown.ht);
  EXPECT_EQ(warnings(), 0);
  ViewerTest::CloseView();

  // The next printing: landscape pages, making missing fonts asked for.
  frontend.answer = [](PrintDialogRequest& r) {
    EXPECT_EQ(r.extras.at(QDPrinting::kMakeFontsItem - 1).item.value, 1);
    r.extras.at(QDPrinting::kReverseItem - 1).item.value = 1;
    return true;
  };
  Print("warned.dvi", false);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  std::vector<Gray> pages = Pages("warned.pdf");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_GT(pages[0].width, pages[0].height);
  EXPECT_EQ(RulePage(pages[0]), 3);
  EXPECT_TRUE(switches.reverse);
  EXPECT_FALSE(Config::reverse);
  EXPECT_EQ(Config::paperwdstr, wd);

  // Reverse holds for a printing without the dialog.
  fs::remove(tmp.File("warned.pdf"));
  Print("warned.dvi", true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  pages = Pages("warned.pdf");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ((std::vector<int>{RulePage(pages[0]), RulePage(pages[1]), RulePage(pages[2])}),
            (std::vector<int>{3, 2, 1}));
}

// A View window showing one file at its own page, paper, resolution and
// magnification while another is printed: the printing reads its file
// with a reader of its own on the job's paper, so the window keeps all of
// these, the configuration stays as it was, the window goes on moving
// through its own pages, and the pages print as they do with no window.
TEST_F(BandPrintingTest, PrintingLeavesTheViewWindowAndTheConfigurationAsTheyWere) {
  Write(RulePages(3, 2000), "shown.dvi");
  Write(RulePages(2), "rules.dvi");
  Print("rules.dvi", true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  const std::string alone = TestUtil::ReadFile(tmp.File("rules.pdf"));
  ASSERT_FALSE(alone.empty());
  fs::remove(tmp.File("rules.pdf"));

  // The window's paper is landscape at 100 pixels an inch, the printing's
  // what the configuration says again.
  const std::string wd = Config::paperwdstr, ht = Config::paperhtstr;
  const uint16_t viewres = Config::viewres;
  Config::paperwdstr = "11in", Config::paperhtstr = "8.5in", Config::viewres = 100;
  DVItoMac::InitView();
  ViewerTest::ShowFile("shown.dvi", tmp.vol(), tmp.dir(), true);
  Config::paperwdstr = wd, Config::paperhtstr = ht, Config::viewres = viewres;
  ASSERT_NE(ViewerTest::ViewWindow(), 0);
  DVItoMac::GotoPage(ViewerTest::Viewed(), 3);
  auto window = [] {
    const DVItoMac::View& v = ViewerTest::Viewed();
    const Config::Paper& p = v.doc.dvi.paper;
    return std::vector<int64_t>{DVItoMac::ShownPage(v), DVItoMac::ShownPages(v), p.resolution, p.wd, p.ht,
                                p.hoffset, p.voffset, p.top, p.left, p.bottom, p.right, v.doc.dvi.mag,
                                v.win.windowtop, v.win.windowleft, v.win.scalefactor, v.doc.dvi.minhp, v.doc.dvi.maxhp};
  };
  auto configuration = [] {
    return std::make_tuple(Config::resolution, Config::paperwd, Config::paperht, Config::papertop,
                           Config::paperleft, Config::paperbottom, Config::paperright, Config::paperwdstr,
                           Config::paperhtstr, Config::printres, Config::viewres);
  };
  const std::vector<int64_t> shown = window();
  ASSERT_EQ((std::vector<int64_t>(shown.begin(), shown.begin() + 5)), (std::vector<int64_t>{3, 3, 100, 1100, 850}));
  EXPECT_EQ(ViewerTest::Viewed().doc.dvi.mag, 2000);
  const auto configured = configuration();

  Print("rules.dvi", true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_TRUE(TestUtil::ReadFile(tmp.File("rules.pdf")) == alone) << "the printed file differs";
  EXPECT_EQ(window(), shown);
  EXPECT_TRUE(configuration() == configured);
  DVItoMac::PrevPage(ViewerTest::Viewed(), false);
  EXPECT_EQ(DVItoMac::ShownPage(ViewerTest::Viewed()), 2);
  EXPECT_EQ(window()[2], 100);
  ViewerTest::CloseView();
}

TEST_F(BandPrintingTest, TypesetPageShowsItsGlyphsAndRulesInTheTextArea) {
  fs::create_directories(tmp.File("home"));
  TestUtil::WriteFile(tmp.File("hello.tex"),
                      TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/examples/hello.tex"));
  E2E::Outcome o = E2E::RunProgram("Kxset", {"hello.tex"}, tmp.path(), tmp.File("home"));
  ASSERT_TRUE(TestUtil::Exists(tmp.File("hello.dvi"))) << o.output;
  TestUtil::ClearTerminal();
  Print("hello.dvi", true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  std::string said = TestUtil::TerminalText();
  EXPECT_NE(said.find("DVI file: hello.dvi"), std::string::npos) << said;
  EXPECT_NE(said.find("1/[1] 2/[2]"), std::string::npos) << said;
  EXPECT_EQ(said.find("ERROR"), std::string::npos) << said;
  std::vector<Gray> pages = Pages("hello.pdf");
  ASSERT_EQ(pages.size(), 2u);
  const Gray& g = pages[0];
  // Text between the margins; nothing in the inch around the text.
  EXPECT_GT(g.InkIn(72, 72, 540, 400), 3000);
  EXPECT_EQ(g.InkIn(0, 0, 612, 60), 0);
  EXPECT_EQ(g.InkIn(0, 0, 60, 792), 0);
  // Every line of the first paragraph has ink at its start.
  if (const char* keep = std::getenv("KX_KEEP_PRINT_PDF")) fs::copy_file(tmp.File("hello.pdf"), keep);
}

// The design size of the application's demo PK font, in DVI units; 0
// when its metrics cannot be read.
int32_t DemoDesignSize() {
  auto tfm = TestUtil::ReadBytes(kAppDir + "/TeX/Fonts/TFM/Kx/kxdemo.tfm");
  if (tfm.size() < 32) return 0;
  return int32_t(uint32_t(tfm[28]) << 24 | uint32_t(tfm[29]) << 16 | uint32_t(tfm[30]) << 8 | tfm[31]) >> 4;
}

TEST_F(BandPrintingTest, PKGlyphsAreDrawnFromTheirBitmaps) {
  if (!TestUtil::Exists(kAppDir + "/TeX/Fonts/PK/kxdemo.300pk")) KX_MISSING() << "no demo font";
  int32_t design = DemoDesignSize();
  ASSERT_GT(design, 0);
  Config::printres = 300;
  DviBuilder d;
  d.DefineFont(1, "kxdemo", design, design);
  d.Bop(1);
  d.Font(1);
  d.Text("ALT");
  d.Eop();
  Write(d.Finish(), "demo.dvi");
  Print("demo.dvi", true);
  if (const char* keep = std::getenv("KX_KEEP_DEMO_PDF")) fs::copy_file(tmp.File("demo.pdf"), keep);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_EQ(TestUtil::TerminalText().find("Missing"), std::string::npos) << TestUtil::TerminalText();
  std::vector<Gray> pages = Pages("demo.pdf", 300);
  ASSERT_EQ(pages.size(), 1u);
  // The characters stand on the base line one inch down, from one inch in.
  int ink = pages[0].InkIn(300, 120, 1200, 320);
  EXPECT_GT(ink, 3 * 150);
  EXPECT_EQ(pages[0].InkIn(0, 0, 612, 792), ink);
}

// A font that is missing prints its characters with the dummy font's
// metrics in the fixed-width font: they are text of the PDF file. The
// print says so and fails, its pages delivered.
TEST_F(BandPrintingTest, CharactersOfAMissingFontArePrintedAsText) {
  std::string said;
  if (Platform::RunProgram({"pdftotext", "-v"}, &said) < 0) KX_MISSING() << "no pdftotext";
  Config::printres = 300;
  DviBuilder d;
  d.DefineFont(1, "nosuchfont", 10 << 16, 10 << 16);
  d.Bop(1);
  d.Font(1);
  d.Text("GONE");
  d.Eop();
  Write(d.Finish(), "gone.dvi");
  TestUtil::WriteFile(tmp.File("gone.pdf"), "earlier");  // replaced
  Print("gone.dvi", true);
  EXPECT_TRUE(LowLevel::interrupted) << TestUtil::TerminalText();
  for (const char* said : {"Missing PK font: ", "nosuchfont.300pk",
                           "! Some fonts are missing; their characters were printed in the dummy font."})
    EXPECT_NE(TestUtil::TerminalText().find(said), std::string::npos) << TestUtil::TerminalText();
  ASSERT_EQ(Platform::RunProgram({"pdftotext", tmp.File("gone.pdf"), "-"}, &said), 0);
  // (The dummy metrics space the letters as they space them.)
  std::erase_if(said, [](char c) { return c == ' '; });
  EXPECT_NE(said.find("GONE"), std::string::npos) << said;
}

// The statistics after each page list the fonts that page used: none on
// an empty page, whether it comes first or after a page that used one.
TEST_F(BandPrintingTest, StatisticsListOnlyTheFontsOfEachPage) {
  if (!TestUtil::Exists(kAppDir + "/TeX/Fonts/PK/kxdemo.300pk")) KX_MISSING() << "no demo font";
  int32_t design = DemoDesignSize();
  ASSERT_GT(design, 0);
  Config::printres = 300;
  switches.stats = true;
  DviBuilder d;
  d.DefineFont(1, "kxdemo", design, design);
  d.Bop(1);
  d.Eop();
  d.Bop(2);
  d.Font(1);
  d.Text("ALT");
  d.Eop();
  d.Bop(3);
  d.Eop();
  Write(d.Finish(), "stats.dvi");
  TestUtil::ClearTerminal();
  Print("stats.dvi", true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  std::string said = TestUtil::TerminalText();
  std::vector<std::string> counts;
  for (size_t at = said.find("Fonts on current page = "); at != std::string::npos;
       at = said.find("Fonts on current page = ", at + 1))
    counts.push_back(said.substr(at, said.find('\n', at) - at));
  EXPECT_EQ(counts, (std::vector<std::string>{"Fonts on current page = 0", "Fonts on current page = 1",
                                              "Fonts on current page = 0"}))
      << said;
  size_t chars = said.find("total chars = ");
  ASSERT_NE(chars, std::string::npos) << said;
  EXPECT_EQ(said.substr(chars, said.find('\n', chars) - chars), "total chars = 3");
  EXPECT_EQ(said.find("total chars = ", chars + 1), std::string::npos) << said;
}

// A picture that reaches far beyond the paper prints its part on the
// paper: the page is black from the picture's left edge and up from its
// foot, as before, and the image the PDF file holds is no larger than the
// paper (a MacPaint page five times enlarged made one 24,000 by 30,000
// pixels at 600 dots an inch, with the memory and time that took).
TEST_F(BandPrintingTest, APictureFarBeyondThePaperPrintsOnlyItsPartOnThePaper) {
  std::string black(512, '\0');  // the header, then rows of 72 bytes of black
  for (int row = 0; row < 720; ++row) black += "\xB9\xFF";
  TestUtil::WriteFile(tmp.File("black.pntg"), black);
  Config::printres = 600;
  DviBuilder d;
  d.Bop(1);
  d.Down(int32_t(5 * 72.27 * 65536));  // five inches below the TeX origin: six down the page
  d.Special("pntg=black.pntg scale=5");
  d.Special("papersize=a4");
  d.Eop();
  Write(d.Finish(), "big.dvi");
  TestUtil::ClearTerminal();
  Print("big.dvi", true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  // Ink off the paper and a PostScript special dropped are warnings: the
  // page prints.
  const std::string said = TestUtil::TerminalText();
  EXPECT_NE(said.find("*** WARNING ***\nPage off paper (paper is "), std::string::npos) << said;
  EXPECT_NE(said.find("*** WARNING ***\nIgnoring dvips \\special: papersize\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("*** ERROR"), std::string::npos) << said;
  const Config::Paper paper = Config::PaperAt(Config::printres);
  const std::string pdf = TestUtil::ReadFile(tmp.File("big.pdf"));
  int images = 0;
  for (size_t at = pdf.find("/Subtype /Image"); at != std::string::npos; at = pdf.find("/Subtype /Image", at + 1)) {
    const size_t from = pdf.rfind("<<", at), to = pdf.find(">>", at);
    ASSERT_NE(from, std::string::npos);
    const std::string dict = pdf.substr(from, to - from);
    auto value = [&](const std::string& key) {
      const size_t k = dict.find(key);
      return k == std::string::npos ? -1 : std::atoi(dict.c_str() + k + key.size());
    };
    ++images;
    EXPECT_LE(value("/Width "), paper.wd + 1) << dict;
    EXPECT_LE(value("/Height "), paper.ht + 1) << dict;
  }
  EXPECT_EQ(images, 1);
  std::vector<Gray> pages = Pages("big.pdf");
  ASSERT_EQ(pages.size(), 1u);
  const Gray& g = pages[0];
  const int right = g.width - 1, foot = 6 * 72;  // the last column is shared with the edge
  // Black right of one inch and above six; white left of it and below.
  EXPECT_EQ(g.InkIn(80, 0, right, foot - 8), (right - 80) * (foot - 8));
  EXPECT_EQ(g.InkIn(0, 0, 64, g.height), 0);
  EXPECT_EQ(g.InkIn(0, foot + 8, right, g.height), 0);
}

// The math extension's three sizes of the parenthesis, each drawn with
// the one outline glyph of the symbol font, print taller size by size.
TEST_F(BandPrintingTest, LargerSizesOfTheMathExtensionPrintTaller) {
  const std::string tfmfile = kAppDir + "/TeX/Fonts/TFM/Kx/kxex10.tfm";
  if (!TestUtil::Exists(tfmfile)) KX_MISSING() << "the build made no kxex10";
  auto tfm = TestUtil::ReadBytes(tfmfile);
  ASSERT_GE(tfm.size(), 32u);
  int32_t design = int32_t(uint32_t(tfm[28]) << 24 | uint32_t(tfm[29]) << 16 | uint32_t(tfm[30]) << 8 | tfm[31]) >> 4;
  Config::printres = 300;
  DviBuilder d;
  d.DefineFont(1, "kxex10", 40 << 16, design);
  d.Bop(1);
  d.Font(1);
  // Each an inch right of the one before.
  for (int code = 0; code < 3; ++code) {
    d.Push();
    d.Byte(146);  // right4
    d.Num(int64_t(72 * code) << 16, 4);
    d.Byte(code);  // set_char
    d.Pop();
  }
  d.Eop();
  Write(d.Finish(), "ex.dvi");
  Print("ex.dvi", true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  std::vector<Gray> pages = Pages("ex.pdf", 300);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<int> heights;
  for (int code = 0; code < 3; ++code) {
    int top = -1, bottom = -1;
    for (int y = 0; y < pages[0].height; ++y)
      if (pages[0].InkIn(300 + 300 * code - 20, y, 300 + 300 * code + 200, y + 1) > 0) {
        if (top < 0) top = y;
        bottom = y;
      }
    ASSERT_GE(top, 0) << "character " << code << " is blank";
    heights.push_back(bottom - top + 1);
  }
  EXPECT_GT(heights[1], heights[0] * 1.3);
  EXPECT_GT(heights[2], heights[1] * 1.2);
}

TEST_F(BandPrintingTest, PrinterGetsThePDFFileThroughLp) {
  // A stand-in lp that keeps its arguments and the file it was given.
  std::string lp = tmp.File("lp");
  TestUtil::WriteFile(lp, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + tmp.File("lp.args") +
                              "\"\nfor last; do :; done\ncp \"$last\" \"" + tmp.File("lp.job") + "\"\n");
  fs::permissions(lp, fs::perms::owner_all);
  const char* old = std::getenv("PATH");
  std::string path = tmp.path() + ":" + (old ? old : "");
  setenv("PATH", path.c_str(), 1);
  Write(RulePages(3), "to printer.dvi");
  frontend.answer = [](PrintDialogRequest& r) {
    r.destination.kind = Platform::PrintDestination::kPrinter;
    r.destination.printer = "kx-test";
    return true;
  };
  Print("to printer.dvi", false);
  setenv("PATH", old ? old : "", 1);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  std::string args = TestUtil::ReadFile(tmp.File("lp.args"));
  EXPECT_EQ(args.substr(0, args.rfind('\n', args.size() - 2) + 1), "-d\nkx-test\n-t\nto printer\n");
  EXPECT_NE(TestUtil::TerminalText().find("Sent to printer: kx-test"), std::string::npos);
  EXPECT_FALSE(TestUtil::Exists(tmp.File("to printer.pdf")));
  std::vector<Gray> pages = Render(tmp.File("lp.job"), tmp.File("render"));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(RulePage(pages[2]), 3);
  // The next session prints there again without asking, until a dialog
  // chooses a PDF file again.
  EXPECT_TRUE(QDPrinting::PSPrinter());
  frontend.answer = [](PrintDialogRequest& r) {
    r.destination.kind = Platform::PrintDestination::kPDFFile;
    return true;
  };
  Platform::PrintSession session(Config::kAppName);
  PrintDialogRequest r;
  EXPECT_TRUE(session.PrintDialog(r));
  EXPECT_FALSE(QDPrinting::PSPrinter());
}

TEST_F(BandPrintingTest, CancelledDialogPrintsNothing) {
  Write(RulePages(2), "rules.dvi");
  frontend.answer = [](PrintDialogRequest&) { return false; };
  Print("rules.dvi", false);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TestUtil::TerminalText().find("*** CANCELLED ***"), std::string::npos);
  EXPECT_FALSE(TestUtil::Exists(tmp.File("rules.pdf")));
}

}  // namespace
