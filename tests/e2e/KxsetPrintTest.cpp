// Kxset --print as a person runs it: a DVI file is converted into the
// print command (a stand-in that keeps what it gets) and prints as the
// converter's file does, a PostScript file is sent as it stands, a text
// file goes behind the text prolog; the program ends when it is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/MacRoman.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
const std::string kAppDir = KX_APP_DIR;

class KxsetPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
      KX_MISSING() << "the build did not dump the format";
    if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
    fs::create_directories(work.File("bin"));
    TestUtil::WriteFile(work.File("bin/lpr"),
                        "#!/bin/sh\nhere=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$here/args\"\n"
                        "cat > \"$here/input\"\n");
    fs::permissions(work.File("bin/lpr"), fs::perms::owner_all);
    TestUtil::WriteFile(work.File("doc.tex"),
                        "\\footline={}Printing {\\bf works} $x^2+y_1$.\n"
                        "\\vrule width 3cm height 4pt\\bye\n");
    // Typesetting makes the preferences, which then name a local
    // configuration of the test's own.
    E2E::Outcome o = E2E::RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
    ASSERT_EQ(o.status, 0) << o.output;
    E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
  }
  void Local(bool toPrinter) {
    TestUtil::WriteFile(home.File("Local"),
                        std::string("to_printer = ") + (toPrinter ? "true" : "false") +
                            "\nbypass_print_dialog = true\nunix_path = \"" + work.File("bin") +
                            ":/usr/bin:/bin\"\n");
  }
  E2E::Outcome Print(const std::string& file) {
    fs::remove(work.File("bin/input"));
    return E2E::RunProgram("Kxset", {"--print", file}, work.path(), home.path());
  }
  std::string Input() { return TestUtil::ReadFile(work.File("bin/input")); }
  // nofont.dvi: an A in a font with metrics but nothing that could make
  // its glyphs, and a rule of 4pt by 3in after it.
  void WriteNoFontDocument() {
    fs::copy_file(kAppDir + "/TeX/Fonts/TFM/Kx/kxdemo.tfm", work.File("kxnofont.tfm"));
    TestUtil::WriteFile(work.File("nofont.dvi"), E2E::LetterAndRuleDVI("kxnofont"));
  }
  // A document of two pages with a web link, a link to the second page
  // and its target, typeset; its name (blanks and accented letters).
  std::string TypesetLinks() {
    const std::string name = "r\xC3\xA9sum\xC3\xA9 links";
    TestUtil::WriteFile(work.File(name + ".tex"),
                        "\\footline={}\\special{html:<a href=\"https://example.org/x?a=1\">}Website"
                        "\\special{html:</a>}\n\n"
                        // TeX writes a parameter character of a special twice; \string# makes one.
                        "\\special{html:<a href=\"\\string#there\">}Inward\\special{html:</a>}\n"
                        "\\vfill\\eject\n\\special{html:<a name=\"there\">}Target.\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {name + ".tex"}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << o.output;
    return name;
  }
  TestUtil::TempDir home, work;
};

// A conversion the converter refuses before its first page (a page list
// that selects nothing, a font of no size) fails the print and starts no
// print command: the printer gets no empty job.
TEST_F(KxsetPrintTest, ARefusedConversionSendsNoJob) {
  TestUtil::WriteFile(work.File("size0.dvi"), E2E::LetterAndRuleDVI("kxdemo", 0));
  struct Case {
    const char* what;
    std::string dvi, options, said;
  } cases[] = {
      {"a page list that selects nothing", "doc.dvi", "-pp 7", "! End of document before first specified page"},
      {"a font of no size", "size0.dvi", "", "! Bad DVI file: font kxdemo has a size out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Local(true);
    TestUtil::WriteFile(home.File("Local"), TestUtil::ReadFile(home.File("Local")) + "dvips_options = \"" + c.options + "\"\n");
    E2E::Outcome o = Print(c.dvi);
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find(c.said), std::string::npos) << o.output;
    EXPECT_FALSE(TestUtil::Exists(work.File("bin/args"))) << o.output;
    EXPECT_FALSE(TestUtil::Exists(work.File("bin/input"))) << o.output;
  }
}

TEST_F(KxsetPrintTest, ADVIFileIsConvertedIntoThePrintCommand) {
  Local(false);
  E2E::Outcome o = Print("doc.dvi");
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("doc.ps"))) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("bin/input")));

  Local(true);
  o = Print("doc.dvi");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("' -> lpr"), std::string::npos) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("bin/input"))) << o.output;
  TestUtil::WriteFile(work.File("printed.ps"), Input());

  int ink = 0;
  EXPECT_EQ(Render::ComparePages(work.File("doc.ps"), work.File("printed.ps"), 1, 100, ink), "");
  EXPECT_GT(ink, 500);
}

// With "Force non-PostScript?" the pages are drawn in bands by the
// printing session (here into a PDF file) and the print command is not
// used.
TEST_F(KxsetPrintTest, WithoutPostScriptADVIFileIsDrawnByThePrintingSession) {
  Local(true);
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  E2E::Outcome o = Print("doc.dvi");
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("doc.pdf"))) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("bin/input")));

  // The PDF shows the document as the converter's PostScript does: each
  // dark pixel of either lies within a pixel of the other's ink, but for
  // the few that two rasterisers round apart at the edges.
  Local(false);
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "F");
  o = Print("doc.dvi");
  ASSERT_EQ(o.status, 0) << o.output;
  constexpr int kDpi = 300;
  std::string messages;
  Render::Image pdf = Render::PDFPage(work.File("doc.pdf"), 1, kDpi, messages);
  EXPECT_EQ(messages, "");
  Render::Image ps = Render::Page(work.File("doc.ps"), 1, kDpi, messages);
  EXPECT_EQ(messages, "");
  // The paper's size in points may be a fraction, which the two round
  // apart by a pixel: the pages are compared where both have pixels.
  ASSERT_NEAR(pdf.width, ps.width, 2);
  ASSERT_NEAR(pdf.height, ps.height, 2);
  const int width = std::min(pdf.width, ps.width), height = std::min(pdf.height, ps.height);
  auto stray = [&](const Render::Image& from, const Render::Image& to) {
    int count = 0;
    for (int y = 1; y + 1 < height; ++y)
      for (int x = 1; x + 1 < width; ++x) {
        if (!from.Black(x, y)) continue;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) near = to.Black(x + dx, y + dy);
        count += !near;
      }
    return count;
  };
  const int ink = ps.BlackCount();
  ASSERT_GT(ink, 5000);
  EXPECT_LT(stray(pdf, ps), ink / 200);
  EXPECT_LT(stray(ps, pdf), ink / 200);
}

// A print through the printing session that cannot print what the
// document holds fails: a DVI file cut short prints nothing and says so;
// a font that cannot be made fails the print, whose PDF file is written
// with those characters in the dummy font; a PDF file that cannot be
// written whole is named with the reason, and the
// earlier one stays.
TEST_F(KxsetPrintTest, APrintThatCannotPrintEverythingFails) {
  Local(true);
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  TestUtil::WriteFile(work.File("cut.dvi"), TestUtil::ReadFile(work.File("doc.dvi")).substr(0, 100));
  E2E::Outcome o = Print("cut.dvi");
  EXPECT_NE(o.status, 0) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("cut.pdf")));
  EXPECT_NE(o.output.find("Nothing printed: cut.dvi could not be read."), std::string::npos) << o.output;

  WriteNoFontDocument();
  o = Print("nofont.dvi");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("nofont.pdf"))) << o.output;
  EXPECT_NE(o.output.find("Missing PK font"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("! Some fonts are missing; their characters were printed in the dummy font."),
            std::string::npos)
      << o.output;

  TestUtil::WriteFile(work.File("doc.pdf"), "earlier");
  fs::remove(work.File("bin/input"));
  o = E2E::RunProgram("Kxset", {"--print", "doc.dvi"}, work.path(), home.path(), "", 1500);
  EXPECT_NE(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("the PDF file " + work.File("doc.pdf") + " could not be written: File too large"),
            std::string::npos)
      << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("doc.pdf")), "earlier");
}

// On the converter's route a font that could not be made leaves its
// characters blank, and the PDF file is made all the same from the rest of
// the page (replacing an earlier one): the pages are delivered and the run
// fails, as on the printing session's route.
TEST_F(KxsetPrintTest, TheConvertersPDFFileIsMadeThoughAFontCouldNotBeMade) {
  Local(false);
  WriteNoFontDocument();
  TestUtil::WriteFile(work.File("nofont.pdf"), "earlier");
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(), "/File/Print DVI File\nnofont.dvi\n#20 1\n\n");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("! Some fonts could not be made; their characters were left blank."), std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("PDF file written"), std::string::npos) << o.output;
  ASSERT_NE(TestUtil::ReadFile(work.File("nofont.pdf")), "earlier");
  std::string messages;
  Render::Image page = Render::PDFPage(work.File("nofont.pdf"), 1, 72, messages);
  EXPECT_EQ(messages, "");
  EXPECT_GT(page.BlackCount(), 3 * 72 * 2);  // the rule
  for (const auto& e : fs::directory_iterator(work.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".kxprint-", 0), std::string::npos) << e.path();
}

// A link whose anchor stands in vertical mode (at the start of a
// paragraph, a line above its words) gets a box over its words in the PDF
// file made through PostScript, a line high, not a box of no height at
// the line above.
TEST_F(KxsetPrintTest, ThePostScriptRoutesLinkBoxesCoverTheirWords) {
  const std::string name = TypesetLinks();
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                                   "/Tools/DVIPS\n" + name + ".dvi\n#17 1\n#18 -z\n\n/Quit\n");
  ASSERT_EQ(o.status, 0) << o.output;
  // The words where Ghostscript draws them (from the top), the box as the
  // converter gives it to pdfmark (from the bottom), both in points.
  const std::string ps = work.File(name + ".ps"), pdf = work.File("words.pdf");
  ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps +
                         "' > /dev/null 2>&1").c_str()),
            0);
  ASSERT_EQ(std::system(("pdftotext -bbox '" + pdf + "' '" + work.File("words.html") + "'").c_str()), 0);
  const std::string words = TestUtil::ReadFile(work.File("words.html"));
  double w[4], r[4], height = 0;
  const size_t page = words.find("<page width=");
  ASSERT_NE(page, std::string::npos) << words;
  ASSERT_EQ(std::sscanf(words.c_str() + page, "<page width=\"%*f\" height=\"%lf\"", &height), 1);
  const size_t at = words.find(">Website</word>");
  ASSERT_NE(at, std::string::npos) << words;
  ASSERT_EQ(std::sscanf(words.c_str() + words.rfind("<word", at), "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                        &w[0], &w[1], &w[2], &w[3]),
            4);
  const std::string text = TestUtil::ReadFile(ps);
  const size_t link = text.find("(https://example.org/x?a=1) pdfm");
  ASSERT_NE(link, std::string::npos);
  const size_t box = text.rfind("[[", link);
  ASSERT_NE(box, std::string::npos);
  ASSERT_EQ(std::sscanf(text.c_str() + box, "[[%lf %lf %lf %lf]", &r[0], &r[1], &r[2], &r[3]), 4);
  EXPECT_LE(r[0], w[0] + 1);
  EXPECT_GE(r[2], w[2] - 1);
  EXPECT_LE(r[1], height - w[3] + 1);
  EXPECT_GE(r[3], height - w[1] - 1);
  EXPECT_LT(r[3] - r[1], 20);  // one line, not two
}

// The PDF file of the printing session keeps the document's hypertext: a
// web link and a link within the document become link annotations over
// their words (a reader's click follows them), the anchor a named
// destination on its page; the title is the document's name.
TEST_F(KxsetPrintTest, ThePrintedPDFCarriesTheLinksAndTheTitle) {
  Local(true);
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  const std::string name = TypesetLinks();
  E2E::Outcome o;
  o = Print(name + ".dvi");
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string pdf = work.File(name + ".pdf");
  const std::string bytes = TestUtil::ReadFile(pdf);
  ASSERT_FALSE(bytes.empty()) << o.output;

  // Each annotation's box holds its word, as pdftotext places the words
  // (from the top, in points; the box counts from the bottom).
  ASSERT_EQ(std::system(("pdftotext -bbox '" + pdf + "' '" + work.File("words.html") + "'").c_str()), 0);
  const std::string words = TestUtil::ReadFile(work.File("words.html"));
  auto wordBox = [&words](const std::string& word, double box[4]) {
    size_t at = words.find(">" + word + "</word>");
    if (at == std::string::npos) return false;
    size_t start = words.rfind("<word", at);
    return std::sscanf(words.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                       &box[0], &box[1], &box[2], &box[3]) == 4;
  };
  auto annotation = [&bytes](const std::string& action, double rect[4]) {
    size_t at = bytes.find(action);
    if (at == std::string::npos) return false;
    size_t r = bytes.rfind("/Rect [", at);
    return r != std::string::npos &&
           std::sscanf(bytes.c_str() + r, "/Rect [%lf %lf %lf %lf]", &rect[0], &rect[1], &rect[2], &rect[3]) == 4;
  };
  double height = 0;
  size_t box = bytes.find("/MediaBox [0 0 ");
  ASSERT_NE(box, std::string::npos);
  ASSERT_EQ(std::sscanf(bytes.c_str() + box, "/MediaBox [0 0 %*f %lf]", &height), 1);
  for (const auto& [word, action] : {std::pair<std::string, std::string>{"Website", "/URI (https://example.org/x?a=1)"},
                                     {"Inward", "/Dest /there"}}) {
    double w[4], r[4];
    ASSERT_TRUE(wordBox(word, w)) << words;
    ASSERT_TRUE(annotation(action, r)) << action;
    EXPECT_LE(r[0], w[0] + 0.5) << word;
    EXPECT_GE(r[2], w[2] - 0.5) << word;
    EXPECT_LE(r[1], height - w[3] + 0.5) << word;
    EXPECT_GE(r[3], height - w[1] - 0.5) << word;
    EXPECT_LT(r[2] - r[0], 200) << word;
    EXPECT_LT(r[3] - r[1], 20) << word;  // one line, not the line above too
  }
  // The destination is on the second page.
  size_t kids = bytes.find("/Kids [");
  ASSERT_NE(kids, std::string::npos);
  int first = 0, second = 0;
  ASSERT_EQ(std::sscanf(bytes.c_str() + kids, "/Kids [%d 0 R %d 0 R", &first, &second), 2);
  EXPECT_NE(bytes.find("/Dests << /there [" + std::to_string(second) + " 0 R /XYZ "), std::string::npos);

  ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' > '" + work.File("info.txt") + "'").c_str()), 0);
  const std::string info = TestUtil::ReadFile(work.File("info.txt"));
  // pdfinfo pads its labels to the longest one it prints.
  size_t title = info.find("Title:");
  ASSERT_NE(title, std::string::npos) << info;
  title = info.find_first_not_of(' ', title + 6);
  EXPECT_EQ(info.substr(title, info.find('\n', title) - title), name) << info;
}

// A link left open at the page's end covers its line up to the right edge
// of the page's ink in the printing session's PDF, as the View window's
// box does (from the same page reading, which a viewer test checks): from
// its first word to the end of the longest line.
TEST_F(KxsetPrintTest, ALinkLeftOpenReachesTheInksRightEdgeInThePrintedPDF) {
  Local(true);
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  TestUtil::WriteFile(work.File("open.tex"),
                      "\\footline={}\\noindent Before \\special{html:<a href=\"\\string#there\">}Open\\par\n"
                      "\\noindent A much longer line of words that reaches farther, to its Edge\\par\n"
                      "\\vfill\\eject\n\\special{html:<a name=\"there\">}Target.\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxset", {"open.tex"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  o = Print("open.dvi");
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string pdf = work.File("open.pdf"), bytes = TestUtil::ReadFile(pdf);
  ASSERT_EQ(std::system(("pdftotext -bbox '" + pdf + "' '" + work.File("words.html") + "'").c_str()), 0);
  const std::string words = TestUtil::ReadFile(work.File("words.html"));
  auto wordBox = [&words](const std::string& word, double box[4]) {
    size_t at = words.find(">" + word + "</word>");
    return at != std::string::npos &&
           std::sscanf(words.c_str() + words.rfind("<word", at), "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\"",
                       &box[0], &box[1], &box[2]) == 3;
  };
  double open[3], edge[3], before[3], r[4];
  ASSERT_TRUE(wordBox("Open", open) && wordBox("Edge", edge) && wordBox("Before", before)) << words;
  const size_t link = bytes.find("/Dest /there");
  ASSERT_NE(link, std::string::npos) << o.output;
  const size_t rect = bytes.rfind("/Rect [", link);
  ASSERT_NE(rect, std::string::npos);
  ASSERT_EQ(std::sscanf(bytes.c_str() + rect, "/Rect [%lf %lf %lf %lf]", &r[0], &r[1], &r[2], &r[3]), 4);
  EXPECT_GT(r[0], before[2]);     // not over the words before it
  EXPECT_LE(r[0], open[0] + 0.5);
  EXPECT_GE(r[2], edge[2] - 0.5);  // to the ink's right edge
  EXPECT_LT(r[2], edge[2] + 3);
  EXPECT_LT(r[3] - r[1], 20);  // its own line only
}

// The format's link commands in the printing session's PDF: \href to a
// place of the document and \hyperlink (also inside another command's
// argument) name the target as \hypertarget made it, with no doubled #, so
// every link's destination is in the document's named destinations; a web
// address keeps the characters TeX would take otherwise. The commands add
// nothing to the pages: they look as the same text without links.
TEST_F(KxsetPrintTest, TheFormatsLinksResolveInThePrintedPDF) {
  if (!Render::HavePdftoppm()) KX_MISSING() << "pdftoppm is not installed (Debian package poppler-utils)";
  Local(true);
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  const std::string body[][2] = {
      {"\\href{#there}{Forward}", "Forward"},
      {"\\centerline{\\hyperlink{there}{Inside}}", "\\centerline{Inside}"},
      {"\\href{https://example.org/a_b~c?d=1&e=%41#top}{Site}", "Site"},
      {"\\vfill\\eject\n\\hypertarget{there}{Target.}", "\\vfill\\eject\n\\leavevmode Target."}};
  for (int k = 0; k < 2; ++k) {
    std::string text = "\\footline={}\\leavevmode\n";
    for (const auto& line : body) text += line[k] + "\n";
    TestUtil::WriteFile(work.File(k == 0 ? "links.tex" : "plain.tex"), text + "\\bye\n");
  }
  for (const char* doc : {"links", "plain"}) {
    E2E::Outcome o = E2E::RunProgram("Kxset", {std::string(doc) + ".tex"}, work.path(), home.path());
    ASSERT_EQ(o.status, 0) << o.output;
    o = Print(std::string(doc) + ".dvi");
    ASSERT_EQ(o.status, 0) << o.output;
  }
  const std::string bytes = TestUtil::ReadFile(work.File("links.pdf"));
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("##"), std::string::npos);
  EXPECT_NE(bytes.find("/URI (https://example.org/a_b~c?d=1&e=%41#top)"), std::string::npos);
  // The named destinations, and the links' destinations.
  size_t dests = bytes.find("/Dests <<");
  ASSERT_NE(dests, std::string::npos);
  std::string names = bytes.substr(dests + 9, bytes.find(">>", dests) - dests - 9);
  int links = 0;
  for (size_t at = bytes.find("/Dest /"); at != std::string::npos; at = bytes.find("/Dest /", at + 1)) {
    std::string name = bytes.substr(at + 6, bytes.find_first_of(" \n>", at + 6) - at - 6);
    EXPECT_EQ(name, "/there");
    EXPECT_NE(names.find(name + " ["), std::string::npos) << name << " is not among" << names;
    ++links;
  }
  EXPECT_EQ(links, 2);
  for (int page = 1; page <= 2; ++page) {
    std::string messages;
    Render::Image linked = Render::PDFPage(work.File("links.pdf"), page, 100, messages);
    Render::Image plain = Render::PDFPage(work.File("plain.pdf"), page, 100, messages);
    EXPECT_EQ(messages, "");
    EXPECT_GT(linked.BlackCount(), 50) << page;
    EXPECT_EQ(linked.width, plain.width);
    EXPECT_TRUE(linked.pixels == plain.pixels) << "page " << page << " differs from the text without links";
  }
}

// The printing session's PDF draws PK glyphs as Type 3 glyphs whose boxes
// hold their images within the font's box: PDF readers take the file
// without a warning and show the glyphs. Besides the demo font, a font of
// the document's folder whose glyphs reach beyond their boxes on every
// side, one with no pixels and one of width 0 inked left of its origin,
// printed at two sizes.
TEST_F(KxsetPrintTest, BitmapFontsOfThePrintingSessionsPDFReadCleanly) {
  Local(true);
  const std::string odd =
      "mode_setup; font_size 10pt#;\n"
      "beginchar(\"A\", 4pt#, 5pt#, 1pt#); fill (-2pt,-3pt)--(6pt,-3pt)--(6pt,8pt)--(-2pt,8pt)--cycle; endchar;\n"
      "beginchar(\"B\", 3pt#, 5pt#, 0); endchar;\n"
      "beginchar(\"C\", 2pt#, 2pt#, 0); fill (5pt,-4pt)--(7pt,-4pt)--(7pt,-2pt)--(5pt,-2pt)--cycle; endchar;\n"
      "beginchar(\"D\", 0, 6pt#, 0); fill (-3pt,1pt)--(-1pt,1pt)--(-1pt,6pt)--(-3pt,6pt)--cycle; endchar;\n"
      "end.\n";
  for (const auto& [mode, dpi] : {std::pair{"kxprinter", "300"}, std::pair{"kxlaser", "600"}}) {
    TestUtil::WriteFile(work.File("odd.mf"), std::string("mode:=") + mode + ";\n" + odd);
    E2E::RunProgram("Kxft", {"odd.mf"}, work.path(), home.path());
    E2E::Outcome made = E2E::RunProgram("Kxft", {std::string("odd.") + dpi + "gf"}, work.path(), home.path());
    ASSERT_TRUE(TestUtil::Exists(work.File(std::string("odd.") + dpi + "pk"))) << made.output;
  }
  TestUtil::WriteFile(work.File("demo.tex"),
                      "\\footline={}\\font\\demo=kxdemo \\font\\odd=odd \\font\\half=odd scaled 500\n"
                      "\\demo ABCDEFGH \\odd AABCDDCBA \\half AABCDDCBA\\par\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxset", {"demo.tex"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  o = Print("demo.dvi");
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("demo.pdf"))) << o.output;
  // A Type 3 font for the demo font and for each size of the odd one.
  const std::string pdf = TestUtil::ReadFile(work.File("demo.pdf"));
  size_t type3 = 0;
  for (size_t at = pdf.find("/Subtype /Type3"); at != std::string::npos; at = pdf.find("/Subtype /Type3", at + 1))
    ++type3;
  EXPECT_EQ(type3, 3u) << o.output;
  for (int dpi : {150, 600}) {
    std::string messages;
    Render::Image page = Render::PDFPage(work.File("demo.pdf"), 1, dpi, messages);
    EXPECT_EQ(messages, "") << dpi;
    EXPECT_GT(page.BlackCount(), 0) << dpi;
  }
  std::string messages;
  Render::Image page = Render::Page(work.File("demo.pdf"), 1, 150, messages);
  EXPECT_EQ(messages, "");
  EXPECT_GT(page.BlackCount(), 0);
}

// A PDF file keeps the links, the title and the text on every route: the
// options dialog's "PDF file" and standard PostScript's print dialog go
// through the converter's PostScript (with its hypertext option) and
// Ghostscript, "Force non-PostScript?" through the printing session's own
// writer. In each the web link and the inward link are link annotations,
// the inward one leads to the second page, the title is the document's
// name and the words are text. The name has blanks and accented letters.
TEST_F(KxsetPrintTest, APrintedPDFKeepsLinksTitleAndTextOnEveryRoute) {
  if (std::system("pdfinfo -v > /dev/null 2>&1") != 0) KX_MISSING() << "pdfinfo is not installed (poppler-utils)";
  const std::string name = TypesetLinks();
  E2E::Outcome o;
  const std::string pdf = work.File(name + ".pdf");
  auto run = [&](const std::string& command) {
    std::string out = work.File("out.txt");
    std::system((command + " > '" + out + "' 2>&1").c_str());
    return TestUtil::ReadFile(out);
  };
  struct Route {
    const char* what;
    const char* nonPostScript;
    const char* standardPS;
    bool dialog;
  } routes[] = {{"the options dialog's PDF file", "F", "F", true},
                {"standard PostScript to a PDF file", "F", "T", false},
                {"the printing session", "T", "F", false}};
  for (const Route& r : routes) {
    SCOPED_TRACE(r.what);
    fs::remove(pdf);
    E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", r.nonPostScript);
    E2E::SetPreference(home.File("Kxset.prefs"), 212, "Use standard PostScript?", r.standardPS);
    if (r.dialog) {
      TestUtil::WriteFile(home.File("Local"), "to_printer = true\nbypass_print_dialog = false\n");
      o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                          "/File/Print DVI File\n" + name + ".dvi\n#20 1\n/Quit\n");
    } else {
      Local(true);
      o = Print(name + ".dvi");
    }
    ASSERT_EQ(o.status, 0) << o.output;
    ASSERT_TRUE(TestUtil::Exists(pdf)) << o.output;
    EXPECT_EQ(TestUtil::Exists(work.File("bin/input")), false) << o.output;
    EXPECT_NE(run("pdfinfo -url '" + pdf + "'").find("1  Annotation    https://example.org/x?a=1"),
              std::string::npos);
    const std::string bytes = TestUtil::ReadFile(pdf);
    size_t links = 0, inward = 0;
    for (size_t at = bytes.find("/Link"); at != std::string::npos; at = bytes.find("/Link", at + 1)) ++links;
    for (size_t at = bytes.find("/Dest"); at != std::string::npos; at = bytes.find("/Dest", at + 1)) ++inward;
    EXPECT_EQ(links, 2u) << bytes.substr(0, 4000);
    EXPECT_GE(inward, 1u);
    // pdfinfo pads its labels to the longest one it prints.
    std::string info = run("pdfinfo '" + pdf + "'");
    auto field = [&info](const std::string& label) {
      size_t at = info.find(label + ":");
      if (at == std::string::npos) return std::string();
      at = info.find_first_not_of(' ', at + label.size() + 1);
      return info.substr(at, info.find('\n', at) - at);
    };
    EXPECT_EQ(field("Title"), name) << info;
    EXPECT_EQ(field("Pages"), "2") << info;
    std::string text = run("pdftotext '" + pdf + "' -");
    for (const char* word : {"Website", "Inward", "Target."}) EXPECT_NE(text.find(word), std::string::npos) << text;
  }
  // No work file of the PostScript route stays behind.
  for (const auto& entry : fs::directory_iterator(work.path()))
    EXPECT_EQ(entry.path().filename().string().find(".kxprint"), std::string::npos) << entry.path();
}

TEST_F(KxsetPrintTest, PostScriptAndTextFilesAreSentAndPrinted) {
  Local(true);
  const std::string ps = "%!PS\n/Times-Roman findfont 20 scalefont setfont 72 700 moveto (x) show showpage\n";
  TestUtil::WriteFile(work.File("page.ps"), ps);
  E2E::Outcome o = Print("page.ps");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Sending PostScript file: page.ps"), std::string::npos) << o.output;
  EXPECT_EQ(Input(), ps);

  const std::string text = "first\tsecond\nshowpage quit\n";
  TestUtil::WriteFile(work.File("notes.txt"), text);
  o = Print("notes.txt");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Text file: notes.txt"), std::string::npos) << o.output;
  EXPECT_EQ(Input(), TestUtil::ReadFile(kAppDir + "/TeX/PostScript/text.pro") + text);
  TestUtil::WriteFile(work.File("printed.ps"), Input());
  std::string messages;
  Render::Image page = Render::Page(work.File("printed.ps"), 1, 72, messages);
  EXPECT_EQ(messages, "");
  EXPECT_GT(page.BlackCount(), 0);
}

// Waits up to half a minute for `done`.
template <class Done>
bool WaitFor(Done done) {
  for (int tenths = 0; tenths < 300; ++tenths) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A console Kxset takes no documents of later starts, and a start with
// --print (a script's) hands nothing on: it prints itself while another
// Kxset runs, whatever listens in the runtime folder.
TEST_F(KxsetPrintTest, APrintFromTheConsoleIsNeverHandedOn) {
  Local(true);
  const std::string ps = "%!PS\n72 72 moveto 144 144 lineto stroke showpage\n";
  TestUtil::WriteFile(work.File("page.ps"), ps);
  const std::string firstOutput = work.File("first.out");
  E2E::Running first = E2E::StartProgram("Kxset", {}, work.path(), home.path(), firstOutput);
  ASSERT_TRUE(WaitFor([&] { return TestUtil::ReadFile(firstOutput).find("Kxset") != std::string::npos; }))
      << TestUtil::ReadFile(firstOutput);

  E2E::Outcome o = Print("page.ps");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.output.find("through the running"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Sending PostScript file: page.ps"), std::string::npos) << o.output;
  EXPECT_EQ(Input(), ps);
  for (const auto& entry : fs::directory_iterator(home.path()))
    EXPECT_NE(entry.path().extension(), ".sock") << entry.path();
  EXPECT_EQ(E2E::FinishProgram(first), 0);
  EXPECT_EQ(TestUtil::ReadFile(firstOutput).find("Sending PostScript"), std::string::npos);
}

// The text of a printed PDF file, as pdftotext reads it.
std::string PDFText(const std::string& pdf, const std::string& out) {
  std::system(("pdftotext '" + pdf + "' '" + out + "' 2>&1").c_str());
  return TestUtil::ReadFile(out);
}

std::string WithoutBlanks(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\f'; }),
             text.end());
  return text;
}

// Greek letters of formulas keep their Greek code points in the PDF's
// text in every style, through the printing session and through standard
// PostScript made into a PDF file: a search for Δ, Ω or μ finds them.
TEST_F(KxsetPrintTest, GreekLettersKeepTheirCodePointsInThePDFText) {
  if (std::system("pdftotext -v > /dev/null 2>&1") != 0) KX_MISSING() << "pdftotext is not installed (poppler-utils)";
  TestUtil::WriteFile(work.File("greek.tex"),
                      "\\footline={}$\\Delta\\Omega\\mu$ $\\rm\\Delta$ $\\bf\\Delta\\Omega$ $\\it\\Omega$ "
                      "$x_{\\Delta\\mu}$\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxset", {"greek.tex"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  const struct {
    const char* what;
    const char* nonPostScript;
    const char* standardPS;
    bool toPrinter;
  } routes[] = {{"the printing session", "T", "F", true}, {"standard PostScript to a PDF file", "F", "T", false}};
  for (const auto& r : routes) {
    SCOPED_TRACE(r.what);
    fs::remove(work.File("greek.pdf"));
    E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", r.nonPostScript);
    E2E::SetPreference(home.File("Kxset.prefs"), 212, "Use standard PostScript?", r.standardPS);
    Local(r.toPrinter);
    o = Print("greek.dvi");
    ASSERT_EQ(o.status, 0) << o.output;
    ASSERT_TRUE(TestUtil::Exists(work.File("greek.pdf"))) << o.output;
    EXPECT_EQ(WithoutBlanks(PDFText(work.File("greek.pdf"), work.File("greek.txt"))), "ΔΩμΔΔΩΩxΔμ");
  }
}

// A text file in UTF-8 drawn through the printing session keeps its
// letters, a tab after them reaches the same column as after ASCII, and
// the text keeps a margin from the paper's edges.
TEST_F(KxsetPrintTest, ATextFileInUTF8KeepsItsLettersAndColumns) {
  if (std::system("pdftotext -v > /dev/null 2>&1") != 0) KX_MISSING() << "pdftotext is not installed (poppler-utils)";
  TestUtil::WriteFile(work.File("notes.txt"), "Grüße!\nçàçàçàç\tend\nabcdefg\tend\n");
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  Local(true);
  E2E::Outcome o = Print("notes.txt");
  ASSERT_EQ(o.status, 0) << o.output;
  std::system(("pdftotext -layout '" + work.File("notes.txt.pdf") + "' '" + work.File("layout.txt") + "'").c_str());
  const std::string layout = TestUtil::ReadFile(work.File("layout.txt"));
  // The column of "end" on the line that holds `start`, in characters.
  auto column = [&layout](const std::string& start) -> long {
    size_t at = layout.find(start);
    if (at == std::string::npos) return -1;
    size_t end = layout.find("end", at);
    size_t bol = layout.rfind('\n', at) + 1;
    std::u32string chars = Platform::DecodeText(layout.substr(bol, end - bol));
    return long(chars.size());
  };
  EXPECT_NE(layout.find("Grüße!"), std::string::npos) << layout;
  EXPECT_GT(column("çàçàçàç"), 0) << layout;
  EXPECT_EQ(column("çàçàçàç"), column("abcdefg")) << layout;
  // The first line stands in from the paper's corner, inside the margin
  // a printer can print.
  std::system(("pdftotext -bbox '" + work.File("notes.txt.pdf") + "' '" + work.File("boxes.html") + "'").c_str());
  const std::string boxes = TestUtil::ReadFile(work.File("boxes.html"));
  const size_t word = boxes.find("<word xMin=\"");
  ASSERT_NE(word, std::string::npos) << boxes;
  EXPECT_GE(std::stod(boxes.substr(word + 12)), 30.0) << boxes;
  const size_t top = boxes.find("yMin=\"", word);
  EXPECT_GE(std::stod(boxes.substr(top + 6)), 30.0) << boxes;
}

// A letter in four languages as a person writes it for plain: it comes
// out without an error, its log is UTF-8, and its printed text holds the
// capitals of its headings, the control spaces and the price list.
TEST_F(KxsetPrintTest, ALetterInFourLanguagesComesOutAsWritten) {
  if (std::system("pdftotext -v > /dev/null 2>&1") != 0) KX_MISSING() << "pdftotext is not installed (poppler-utils)";
  TestUtil::WriteFile(work.File("letter.tex"), TestUtil::ReadFile(TestUtil::FixturePath("documents/letter.tex")));
  E2E::Outcome o = E2E::RunProgram("Kxset", {"letter.tex"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.output.find("\n! "), std::string::npos) << o.output;
  const std::string log = TestUtil::ReadFile(work.File("letter.log"));
  EXPECT_TRUE(TestUtil::ValidUTF8(log)) << log;
  EXPECT_TRUE(TestUtil::ValidUTF8(o.output));

  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  Local(true);
  o = Print("letter.dvi");
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string text = PDFText(work.File("letter.pdf"), work.File("letter.txt"));
  for (const char* words :
       {"GRÜSSE AUS DER STRASSE AM FLUSS", "LETTRE À L’ÉTÉ", "DOPIS Z ČESKÝCH BUDĚJOVIC", "LIST Z ŁODZI",
        "Sehr geehrter Mr. Smith,", "Cher Mr. Dupont,", "Žluťoučký", "úpěl ďábelské", "zażółć gęślą jaźń",
        "Cena αβ wynosi Δx", "Według cennika, μ = Ω/", "Łukasz Żółkiewski"})
    EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
  // The prices stand right-aligned in their columns: each line of the
  // list ends at the same place.
  std::system(("pdftotext -layout '" + work.File("letter.pdf") + "' '" + work.File("layout.txt") + "'").c_str());
  const std::string layout = TestUtil::ReadFile(work.File("layout.txt"));
  std::vector<size_t> ends;
  for (const char* total : {"$54.00", "$9.60", "$120.00"}) {
    size_t at = layout.find(total);
    ASSERT_NE(at, std::string::npos) << layout;
    ends.push_back(at + std::string(total).size() - layout.rfind('\n', at));
  }
  EXPECT_EQ(ends[0], ends[1]) << layout;
  EXPECT_EQ(ends[1], ends[2]) << layout;
  // On the page: the notes at its foot.
  std::string messages;
  Render::Image page = Render::PDFPage(work.File("letter.pdf"), 1, 100, messages);
  ASSERT_GT(page.width, 0) << messages;
  int footInk = 0;
  for (int y = page.height * 80 / 100; y < page.height * 88 / 100; ++y)
    for (int x = 0; x < page.width; ++x) footInk += page.Black(x, y);
  EXPECT_GT(footInk, 200);
}

}  // namespace
