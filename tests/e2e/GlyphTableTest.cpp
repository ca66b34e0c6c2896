// Every character of every font of the kxbasic format, set in a table,
// shows in the View window (the console's picture), in the PDF file that
// band printing writes (rendered by pdftoppm) and in the converter's
// PostScript (rendered by Ghostscript): each character's box has ink in
// all three. The screen and the PDF find outline glyphs by the names the
// converter prints them by, so a glyph that prints cannot be missing on
// the screen. The band PDF is text in embedded subsets of the Type 1
// fonts, which can be searched, with images only for pictures.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/PNG.h"
#include "platform/Processes.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/Pattern.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace fs = std::filesystem;

namespace {

const std::string kAppDir = KX_APP_DIR;

// The fonts of the format, each at a size that shows its glyphs well at
// the view's 100% (75 pixels to the inch).
struct TableFont {
  const char* name;
  int points;
  size_t least = 21;  // characters set at least (fewer: the font was not read)
};
constexpr TableFont kFonts[] = {
    {"NimbusRoman-Regular-KxRaw", 20}, {"NimbusRoman-Italic-KxRaw", 20}, {"NimbusRoman-Bold-KxRaw", 20},
    {"NimbusRoman-BoldItalic-KxRaw", 20}, {"NimbusRoman-Regular-Slanted-KxRaw", 20},
    {"NimbusSans-Regular-KxRaw", 20}, {"NimbusSans-Bold-KxRaw", 20},
    {"NimbusMonoPS-Regular-KxRaw", 20}, {"kxmi10", 20}, {"kxsy10", 20}, {"kxex10", 20}, {"kxdotlessj", 20, 7},
    {"kxeuro", 20, 7},
};

// Pixels to the inch of every picture compared: the view at 100% and the
// renderings of the PDF and PostScript files.
constexpr int kDPI = 75;
// Pixels darker than this are ink: thin strokes (the brace's extension
// piece is a fraction of a pixel wide) show as light grays.
constexpr int kInk = 230;
// Pixels darker than this are black (as Ghostscript's pictures count).
constexpr int kDark = 128;
// Ink may reach this many pixels beyond a character's box.
constexpr int kSlack = 3;

// A picture's darkness at a pixel, whatever made it; paper outside.
using InkAt = std::function<bool(int x, int y)>;

// A gray PGM file (as pdftoppm writes it) as darkness.
struct Gray {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
Gray ReadPGM(const std::string& file) {
  Gray g;
  std::vector<uint8_t> data = TestUtil::ReadBytes(file);
  size_t pos = 0;
  std::vector<int> fields;
  if (data.size() < 2 || data[0] != 'P' || data[1] != '5') return g;
  pos = 2;
  while (fields.size() < 3 && pos < data.size()) {
    while (pos < data.size() && std::isspace(data[pos])) ++pos;
    int v = 0;
    while (pos < data.size() && std::isdigit(data[pos])) v = v * 10 + (data[pos++] - '0');
    fields.push_back(v);
  }
  ++pos;
  if (fields.size() < 3 || data.size() < pos + size_t(fields[0]) * size_t(fields[1])) return g;
  g.width = fields[0], g.height = fields[1];
  g.pixels.assign(data.begin() + long(pos), data.begin() + long(pos) + long(g.width) * g.height);
  return g;
}

// Ink within a pixel of a place.
InkAt Near(const InkAt& ink) {
  return [ink](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (ink(x + dx, y + dy)) return true;
    return false;
  };
}

class GlyphTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
      KX_MISSING() << "the build did not dump the kxbasic format";
    // Typesetting makes the preferences, which then name a local
    // configuration of the test's own.
    TestUtil::WriteFile(work.File("first.tex"), "\\footline={}x\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {"first.tex"}, work.path(), home.path());
    ASSERT_EQ(o.status, 0) << o.output;
    E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
    TestUtil::WriteFile(home.File("Local"), "to_printer = false\nbypass_print_dialog = true\n");
  }

  // Printing goes through the printing session (a PDF file), or is
  // converted into PostScript.
  void ForceNonPostScript(bool on) {
    E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", on ? "T" : "F");
  }

  // A table of every code of a font, sixteen to a row, half an inch apart
  // each way; its DVI file's glyphs.
  std::vector<DVIPages::Glyph> Typeset(const TableFont& f, const std::string& doc) {
    std::string body = "\\footline={}\\hsize=7.5in \\vsize=9.5in \\parindent=0pt \\baselineskip=0.5in "
                       "\\lineskiplimit=-1in \\font\\f=" +
                       std::string(f.name) + " at " + std::to_string(f.points) +
                       "pt \\def\\cell#1{\\hbox to 0.45in{\\f\\char#1\\hss}}\n";
    for (int row = 0; row < 16; ++row) {
      body += "\\hbox{";
      for (int col = 0; col < 16; ++col) body += "\\cell{" + std::to_string(row * 16 + col) + "}";
      body += "}\n";
    }
    TestUtil::WriteFile(work.File(doc + ".tex"), body + "\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {doc + ".tex"}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << o.output;
    auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File(doc + ".dvi")), DVIPages::AppFontWidths);
    if (!pages || pages->size() != 1) {
      ADD_FAILURE() << f.name << ": not one page\n" << o.output;
      return {};
    }
    return (*pages)[0].glyphs;
  }

  // The codes of the table whose boxes have no ink in a picture whose
  // paper's top-left corner is at its (0, 0).
  std::string Blank(const std::vector<DVIPages::Glyph>& glyphs, const char* font, const InkAt& ink) {
    std::string blank;
    if (glyphs.empty()) return blank;
    DVIPages::TFMMetrics box = DVIPages::AppFontDimensions(font, glyphs[0].size);
    if (box.empty()) return "no metrics";
    auto px = [](int32_t sp) { return kDPI + int(std::floor(sp / 65536.0 / 72.27 * kDPI)); };
    for (const DVIPages::Glyph& g : glyphs) {
      const size_t c = size_t(g.code);
      if (box.height[c] + box.depth[c] <= 0) continue;  // a character without ink
      int left = px(g.h), right = px(g.h + std::max(box.width[c], g.size / 2));
      int top = px(g.v - box.height[c]), bottom = px(g.v + box.depth[c]);
      bool found = false;
      for (int y = top - kSlack; y <= bottom + kSlack && !found; ++y)
        for (int x = left - kSlack; x <= right + kSlack && !found; ++x) found = ink(x, y);
      if (!found) blank += " " + std::to_string(g.code);
    }
    return blank;
  }

  TestUtil::TempDir home, work;
};

TEST_F(GlyphTableTest, EveryCharacterShowsOnTheScreenInTheBandPDFAndInPostScript) {
  std::string said;
  if (Platform::RunProgram({"pdftoppm", "-v"}, &said) < 0) KX_MISSING() << "pdftoppm is not installed";
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  int n = 0;
  for (const TableFont& f : kFonts) {
    SCOPED_TRACE(f.name);
    const std::string doc = "table" + std::to_string(n++);
    std::vector<DVIPages::Glyph> glyphs = Typeset(f, doc);
    ASSERT_GE(glyphs.size(), f.least);

    // The View window at 100%: the paper's corner at the window's.
    E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                                     "/View/View DVI File\n" + doc + ".dvi\n/Picture " + doc + ".png\n");
    std::string error;
    auto png = Platform::ReadPNG(work.File(doc + ".png"), error);
    ASSERT_TRUE(png.has_value()) << error << "\n" << o.output;
    const Platform::Image& view = *png;
    EXPECT_EQ(Blank(glyphs, f.name,
                    [&](int x, int y) {
                      if (x < 1 || y < 1 || x >= view.width() - 16 || y >= view.height() - 16) return false;
                      Platform::Colour c = view.Get(x, y);
                      // Dark, and not the paper's blue edge.
                      return Platform::Luminance(c) < kInk &&
                             Platform::BlueOf(c) < Platform::RedOf(c) + 40;
                    }),
              "")
        << "blank on the screen";

    // Band printing into a PDF file.
    ForceNonPostScript(true);
    o = E2E::RunProgram("Kxset", {"--print", doc + ".dvi"}, work.path(), home.path());
    ASSERT_TRUE(TestUtil::Exists(work.File(doc + ".pdf"))) << o.output;
    Platform::RunProgram({"pdftoppm", "-r", std::to_string(kDPI), "-gray", "-singlefile", work.File(doc + ".pdf"),
                          work.File(doc + "-pdf")},
                         &said);
    Gray pdf = ReadPGM(work.File(doc + "-pdf.pgm"));
    ASSERT_GT(pdf.width, 0) << said;
    InkAt pdfInk = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < pdf.width && y < pdf.height &&
             pdf.pixels[size_t(y) * size_t(pdf.width) + size_t(x)] < kInk;
    };
    EXPECT_EQ(Blank(glyphs, f.name, pdfInk), "") << "blank in the band PDF";

    // The converter's PostScript.
    ForceNonPostScript(false);
    o = E2E::RunProgram("Kxset", {"--print", doc + ".dvi"}, work.path(), home.path());
    ASSERT_TRUE(TestUtil::Exists(work.File(doc + ".ps"))) << o.output;
    std::string messages;
    Render::Image ps = Render::Page(work.File(doc + ".ps"), 1, kDPI, messages);
    ASSERT_GT(ps.width, 0) << messages;
    InkAt psInk = [&](int x, int y) { return ps.Black(x, y); };
    EXPECT_EQ(Blank(glyphs, f.name, psInk), "") << "blank in the PostScript";

    // The band PDF and the PostScript put their ink in the same places:
    // hardly a dark pixel of the one lies beyond a pixel's reach of the
    // other's ink.
    InkAt psNear = Near(psInk), pdfNear = Near(pdfInk);
    int pdfOnly = 0, psOnly = 0, inked = 0;
    for (int y = 0; y < std::min(pdf.height, ps.height); ++y)
      for (int x = 0; x < std::min(pdf.width, ps.width); ++x) {
        bool a = pdf.pixels[size_t(y) * size_t(pdf.width) + size_t(x)] < kDark, b = ps.Black(x, y);
        inked += a;
        pdfOnly += a && !psNear(x, y);
        psOnly += b && !pdfNear(x, y);
      }
    ASSERT_GT(inked, 0);
    EXPECT_LE(pdfOnly, inked / 200) << "ink of the band PDF that the PostScript does not have";
    EXPECT_LE(psOnly, inked / 200) << "ink of the PostScript that the band PDF does not have";
  }
}

// The lines of a poppler tool's listing after its two lines of headings.
std::vector<std::string> Listing(const std::vector<std::string>& command) {
  std::string said;
  EXPECT_EQ(Platform::RunProgram(command, &said), 0) << command[0] << " failed: " << said;
  std::vector<std::string> lines;
  std::istringstream in(said);
  std::string line;
  for (int n = 0; std::getline(in, line); ++n)
    if (n >= 2 && !line.empty()) lines.push_back(line);
  return lines;
}

TEST_F(GlyphTableTest, TheBandPDFIsSearchableTextInEmbeddedFontSubsets) {
  std::string said;
  for (const char* tool : {"pdftotext", "pdffonts", "pdfimages"})
    if (Platform::RunProgram({tool, "-v"}, &said) < 0) KX_MISSING() << tool << " is not installed";
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  // Words with the ligatures ff, ffi and ffl and letters of Central
  // Europe in several fonts, mathematics, red words and a rule on the
  // first page; a picture on the second.
  TestUtil::WriteFile(work.File("square.eps"),
                      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n0 0 36 36 rectfill\n");
  TestUtil::WriteFile(work.File("words.tex"),
                      "Office staff baffled by the affluent waffle shuffle in \xC5\x81\xC3\xB3" "d\xC5\xBA. "
                      "{\\it Effort and difficult offices.} {\\bf Sniffle.} {\\tt stiff}\n"
                      "$\\alpha+\\beta\\le\\gamma_1$ \\special{color push Red}Red ink\\special{color pop}\n"
                      "\\hrule\n"
                      "\\vfill\\eject\nA picture: \\special{epsf=square.eps}\n\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxset", {"words.tex"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  ForceNonPostScript(true);
  o = E2E::RunProgram("Kxset", {"--print", "words.dvi"}, work.path(), home.path());
  const std::string pdf = work.File("words.pdf");
  ASSERT_TRUE(TestUtil::Exists(pdf)) << o.output;
  EXPECT_EQ(o.output.find("rror"), std::string::npos) << o.output;

  // The text, ligatures as their letters, accented letters whole.
  ASSERT_EQ(Platform::RunProgram({"pdftotext", "-f", "1", "-l", "1", pdf, "-"}, &said), 0);
  for (const char* word : {"Office", "staff", "baffled", "affluent", "waffle", "shuffle",
                           "\xC5\x81\xC3\xB3" "d\xC5\xBA", "Effort", "difficult", "offices", "Sniffle", "stiff"})
    EXPECT_NE(said.find(word), std::string::npos) << word << " is not in the text:\n" << said;
  EXPECT_NE(said.find("\xCE\xB1"), std::string::npos) << "no alpha in:\n" << said;

  // The red words are red.
  Platform::RunProgram({"pdftoppm", "-r", "100", "-f", "1", "-l", "1", "-singlefile", pdf, work.File("colour")}, &said);
  std::vector<uint8_t> ppm = TestUtil::ReadBytes(work.File("colour.ppm"));
  int red = 0;
  size_t start = 0;  // after the header's three lines
  for (int lines = 0; lines < 3 && start < ppm.size(); ++start) lines += ppm[start] == '\n';
  for (size_t i = start; i + 2 < ppm.size(); i += 3) red += ppm[i] > ppm[i + 1] + 100 && ppm[i] > ppm[i + 2] + 100;
  EXPECT_GT(red, 50) << "no red ink";

  // Every font an embedded subset of a Type 1 font with a map to Unicode.
  std::vector<std::string> fonts = Listing({"pdffonts", pdf});
  EXPECT_GE(fonts.size(), 5u);
  for (const std::string& line : fonts) {
    EXPECT_TRUE(Pattern::Search(line, "^[A-Z]{6}\\+\\S+ +Type 1 +Custom +yes +yes +yes "))
        << line;
  }

  // One image: the picture of the second page.
  std::vector<std::string> images = Listing({"pdfimages", "-list", pdf});
  ASSERT_EQ(images.size(), 1u) << o.output;
  EXPECT_TRUE(Pattern::Search(images[0], "^ +2 ")) << images[0];

  // The same pages give the same bytes.
  const std::vector<uint8_t> first = TestUtil::ReadBytes(pdf);
  fs::remove(pdf);
  o = E2E::RunProgram("Kxset", {"--print", "words.dvi"}, work.path(), home.path());
  EXPECT_TRUE(TestUtil::ReadBytes(pdf) == first) << "a second printing gave other bytes";
}

}  // namespace
