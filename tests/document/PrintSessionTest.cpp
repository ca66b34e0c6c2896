// The printing session's parts a person meets without a window: the page
// format kept in the preferences as a line of text, the print dialog and
// Page Setup asked as typed questions, and a PDF file of one page read back
// by poppler.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/PDF.h"
#include "document/PrintSession.h"
#include "platform/Image.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

// ---- The page format as a line of text ----

TEST(PageFormatTest, ALineOfTextGivesThePaperBackAsItWas) {
  struct Case {
    const char* paper;
    bool landscape;
    double scale;
  } cases[] = {{"letter", false, 100}, {"a4", true, 50}, {"legal", false, 1000}, {"b5", true, 1}};
  for (const Case& c : cases) {
    PageFormat f;
    ASSERT_TRUE(f.SetPaper(c.paper)) << c.paper;
    f.landscape = c.landscape;
    f.scale = c.scale;
    PageFormat back;
    ASSERT_TRUE(PageFormat::Unflatten(f.Flatten(), back)) << f.Flatten();
    EXPECT_EQ(back.paper, c.paper);
    EXPECT_NEAR(back.paperWidth, f.paperWidth, 0.0001) << c.paper;
    EXPECT_NEAR(back.paperHeight, f.paperHeight, 0.0001) << c.paper;
    EXPECT_EQ(back.landscape, c.landscape) << c.paper;
    EXPECT_EQ(back.scale, c.scale) << c.paper;
  }
  // A line written by an earlier run: A4 is 210 by 297 millimetres.
  PageFormat a4;
  ASSERT_TRUE(PageFormat::Unflatten("paper=a4 width=595.2756 height=841.8898 landscape=1 scale=75", a4));
  EXPECT_NEAR(a4.Width(), 297 / 25.4 * 72, 0.001);
  EXPECT_NEAR(a4.Height(), 210 / 25.4 * 72, 0.001);
  EXPECT_EQ(a4.scale, 75);
}

TEST(PageFormatTest, TextThatIsNoPageFormatChangesNothing) {
  const char* const bad[] = {
      "",
      "paper=a4 width=595 height=842 landscape=0",                     // a key missing
      "paper=a4 width=0 height=842 landscape=0 scale=100",             // no paper
      "paper=a4 width=14401 height=842 landscape=0 scale=100",         // larger than 200 inches
      "paper=a4 width=595 height=-842 landscape=0 scale=100",          // negative
      "paper=a4 width=595 height=842 landscape=2 scale=100",           // neither side
      "paper=a4 width=595 height=842 landscape=0 scale=0",             // no scale
      "paper=a4 width=595 height=842 landscape=0 scale=100%",          // not a number
      "paper=a4 width=595 height=842 landscape=0 scale=100 colour=1",  // an unknown key
      "paper=a4 width 595 height=842 landscape=0 scale=100",           // a word without =
  };
  for (const char* text : bad) {
    PageFormat f;
    f.paper = "unchanged";
    EXPECT_FALSE(PageFormat::Unflatten(text, f)) << text;
    EXPECT_EQ(f.paper, "unchanged") << text;
  }
}

// ---- The dialogs as lists of fields ----

PrintDialogRequest Request() {
  PrintDialogRequest r;
  r.minPage = 1;
  r.maxPage = 12;
  r.first = 1;
  r.last = 12;
  r.destination.path = "doc.pdf";
  PrintDialogRequest::Extra box;
  box.item.kind = ItemKind::CheckBox;
  box.item.value = 0;
  box.caption = "Reverse order";
  PrintDialogRequest::Extra mag;
  mag.item.kind = ItemKind::EditText;
  mag.item.title = "1000";
  mag.caption = "Magnification";
  mag.numeric = true;
  r.extras = {box, mag};
  return r;
}

// What a request holds, in a line.
std::string Chosen(const PrintDialogRequest& r) {
  std::string out = std::string(r.allPages ? "all pages " : "pages ") + std::to_string(r.first) + "-" +
                    std::to_string(r.last) + ", " + std::to_string(r.copies) + " copies, reverse " +
                    std::to_string(r.extras[0].item.value) + ", magnification " + r.extras[1].item.title;
  if (r.destination.kind == PrintDestination::kPrinter) return out + ", printer " + r.destination.printer;
  return out + ", PDF file " + r.destination.path;
}

// The fields as a frontend lists them: label, value and forms.
std::vector<std::string> Listed(const std::vector<FormField>& fields) {
  std::vector<std::string> out;
  for (const FormField& f : fields) out.push_back(f.label + ": " + f.value() + " (" + f.hint + ")");
  return out;
}

TEST(PrintFieldsTest, TheFieldsShowTheRequestAsItStands) {
  PrintDialogRequest r = Request();
  r.printers = {"office"};
  const std::vector<std::string> expected = {
      "Pages: all (all, N or N-M, from 1 to 12)", "Copies: 1 (a number)", "Reverse order: [ ] (1 or 0)",
      "Magnification: 1000 (a number)", "Print to: PDF file (PDF file, office)", "PDF file: doc.pdf ()"};
  EXPECT_EQ(Listed(PrintDialogFields(r)), expected);
  EXPECT_EQ(Chosen(r), "all pages 1-12, 1 copies, reverse 0, magnification 1000, PDF file doc.pdf");
}

// Each field takes what its forms allow and refuses the rest, leaving the
// request as it was.
TEST(PrintFieldsTest, EachFieldTakesItsFormsAndRefusesTheRest) {
  struct Case {
    size_t field;
    const char* typed;
    bool taken;
    const char* chosen;
  } cases[] = {
      {0, " 3 - 5 ", true, "pages 3-5, 1 copies, reverse 0, magnification 1000, PDF file doc.pdf"},
      {0, "7", true, "pages 7-7, 1 copies, reverse 0, magnification 1000, PDF file doc.pdf"},
      {0, "x-5", false, nullptr},
      // Backwards, the range is its first page, as on the desktop.
      {0, "5-3", true, "pages 5-5, 1 copies, reverse 0, magnification 1000, PDF file doc.pdf"},
      {0, "12-20", true, "pages 12-20, 1 copies, reverse 0, magnification 1000, PDF file doc.pdf"},
      {0, "13", false, nullptr},
      {1, "0002", true, "all pages 1-12, 2 copies, reverse 0, magnification 1000, PDF file doc.pdf"},
      {1, "two", false, nullptr},
      {1, "0", false, nullptr},
      {2, "yes", true, "all pages 1-12, 1 copies, reverse 1, magnification 1000, PDF file doc.pdf"},
      {2, "maybe", false, nullptr},
      {3, "1200", true, "all pages 1-12, 1 copies, reverse 0, magnification 1200, PDF file doc.pdf"},
      {3, "12a", false, nullptr},
      {4, "lab", true, "all pages 1-12, 1 copies, reverse 0, magnification 1000, printer lab"},
      {4, "basement", false, nullptr},
      {5, "out.pdf", true, "all pages 1-12, 1 copies, reverse 0, magnification 1000, PDF file out.pdf"},
      {5, "  ", false, nullptr},
  };
  for (const Case& c : cases) {
    PrintDialogRequest r = Request();
    r.printers = {"office", "lab"};
    const std::string before = Chosen(r);
    std::vector<FormField> fields = PrintDialogFields(r);
    EXPECT_EQ(fields[c.field].set(c.typed), c.taken) << c.field << " " << c.typed;
    EXPECT_EQ(Chosen(r), c.taken ? c.chosen : before) << c.field << " " << c.typed;
  }
}

// Naming a PDF file chooses the PDF file, after a printer was chosen.
TEST(PrintFieldsTest, NamingAPDFFileChoosesIt) {
  PrintDialogRequest r = Request();
  r.printers = {"lab"};
  std::vector<FormField> fields = PrintDialogFields(r);
  ASSERT_TRUE(fields[4].set("lab"));
  ASSERT_TRUE(fields[5].set("notes.pdf"));
  EXPECT_EQ(fields[4].value(), "PDF file");
  EXPECT_EQ(Chosen(r), "all pages 1-12, 1 copies, reverse 0, magnification 1000, PDF file notes.pdf");
}

TEST(PageSetupFieldsTest, PaperOrientationAndScaleAreChecked) {
  PageFormat f;
  std::vector<FormField> fields = PageSetupFields(f);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].hint, "letter, legal, a4, a3, a5, b5, executive, tabloid");
  EXPECT_EQ(fields[1].value(), "portrait");
  EXPECT_EQ(fields[2].value(), "100");
  EXPECT_FALSE(fields[0].set("folio"));
  EXPECT_TRUE(fields[0].set("A4"));
  EXPECT_FALSE(fields[1].set("upright"));
  EXPECT_TRUE(fields[1].set("Landscape"));
  EXPECT_FALSE(fields[2].set("0"));
  EXPECT_FALSE(fields[2].set("1001"));
  EXPECT_TRUE(fields[2].set("50"));
  EXPECT_EQ(f.paper, "a4");
  EXPECT_NEAR(f.paperWidth, 210 / 25.4 * 72, 0.001);
  EXPECT_TRUE(f.landscape);
  EXPECT_EQ(f.scale, 50);
}

// ---- A PDF file of one page ----

class PDFPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Render::HavePdftoppm()) {
      if (std::getenv("CI")) FAIL() << "poppler-utils is not installed";
      KX_MISSING() << "poppler-utils is not installed";
    }
  }
  TestUtil::TempDir tmp;
};

TEST_F(PDFPageTest, APageWithAPictureAndLinksReadsBackInPoppler) {
  const std::string path = tmp.File("page.pdf");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  ASSERT_TRUE(file);
  {
    PDFDocument pdf(file.get(), "One page", "Kxtest 2");
    Image black(20, 10, 32);
    black.Fill(kBlack);
    const int image = pdf.AddImage(black, black.Bounds());
    // The picture fills 100 by 50 points from (50, 25) of a page 200 by
    // 100 points, y upwards.
    const std::string content = "q 100 0 0 50 50 25 cm /Im" + std::to_string(image) + " Do Q\n";
    pdf.AddPage(200, 100, content, {image}, {},
                {{50, 25, 150, 75, "https://example.org/kx"}, {0, 0, 20, 20, "#there"}}, {{"there", 10, 90}});
    ASSERT_TRUE(pdf.Finish());
  }
  file.reset();

  const std::string info = tmp.File("info.txt");
  ASSERT_EQ(std::system(("pdfinfo '" + path + "' > '" + info + "' 2>&1").c_str()), 0)
      << TestUtil::ReadFile(info);
  const std::string text = TestUtil::ReadFile(info);
  EXPECT_NE(text.find("Pages:           1"), std::string::npos) << text;
  EXPECT_NE(text.find("Page size:       200 x 100 pts"), std::string::npos) << text;
  EXPECT_NE(text.find("One page"), std::string::npos) << text;
  // The program named by the caller.
  EXPECT_NE(text.find("Producer:        Kxtest 2\n"), std::string::npos) << text;
  ASSERT_EQ(std::system(("pdfinfo -url '" + path + "' > '" + info + "' 2>&1").c_str()), 0);
  EXPECT_NE(TestUtil::ReadFile(info).find("https://example.org/kx"), std::string::npos) << TestUtil::ReadFile(info);
  ASSERT_EQ(std::system(("pdfinfo -dests '" + path + "' > '" + info + "' 2>&1").c_str()), 0);
  EXPECT_NE(TestUtil::ReadFile(info).find("there"), std::string::npos) << TestUtil::ReadFile(info);

  // At 72 dots per inch a pixel is a point: the picture's box is black,
  // the paper around it white (a pixel of slack at the edges).
  std::string messages;
  Render::Image page = Render::PDFPage(path, 1, 72, messages);
  EXPECT_EQ(messages, "");
  ASSERT_EQ(page.width, 200);
  ASSERT_EQ(page.height, 100);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const bool inside = x >= 51 && x < 149 && y >= 26 && y < 74;
      const bool outside = x < 49 || x >= 151 || y < 24 || y >= 76;
      if (inside) {
        ASSERT_TRUE(page.Black(x, y)) << x << "," << y;
      }
      if (outside) {
        ASSERT_FALSE(page.Black(x, y)) << x << "," << y;
      }
    }
}

TEST_F(PDFPageTest, AFileThatCannotBeWrittenIsReported) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "wb"), std::fclose);
  ASSERT_TRUE(full);
  PDFDocument pdf(full.get(), "Nowhere", "Kxtest");
  pdf.AddPage(612, 792, "0 0 m 10 10 l S\n", {});
  EXPECT_FALSE(pdf.Finish());
  EXPECT_EQ(pdf.WriteError(), ENOSPC);
}

// Link targets as PDF keeps them: a URI is seven-bit text, its other bytes
// (a line end, UTF-8) %-escaped and PDF's own escapes where they belong;
// names of places longer than readers take are shortened alike for the
// link and its place, and two such names that begin alike stay apart.
TEST_F(PDFPageTest, LinkTargetsAreWrittenAsReadersTakeThem) {
  const std::string path = tmp.File("links.pdf");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  ASSERT_TRUE(file);
  const std::string longA = std::string(150, 'n') + "a", longB = std::string(150, 'n') + "b";
  // Sixty bytes, each written as three characters.
  std::string accented;
  for (int k = 0; k < 30; ++k) accented += "\xC3\xA9";
  {
    PDFDocument pdf(file.get(), "Links", "Kxtest");
    pdf.AddPage(200, 100, "", {}, {},
                {{0, 0, 10, 10, "http://c.example/new\nline caf\xC3\xA9"},
                 {0, 20, 10, 30, "http://a.example/(x)y\\z%41"},
                 {0, 40, 10, 50, "#" + longA},
                 {0, 60, 10, 70, "#" + longB},
                 {0, 80, 10, 90, "#later"},
                 {20, 80, 30, 90, "#nowhere"}},
                {{longA, 10, 90}, {longB, 10, 50}});
    // A place on a later page is found; one that no page names is not.
    pdf.AddPage(200, 100, "", {}, {}, {{0, 0, 10, 10, "#" + accented}}, {{"later", 10, 90}, {accented, 10, 50}});
    ASSERT_TRUE(pdf.Finish());
    ASSERT_EQ(pdf.MissingTargets().size(), 1u);
    EXPECT_EQ(pdf.MissingTargets()[0].name, "nowhere");
    EXPECT_EQ(pdf.MissingTargets()[0].page, 1);
  }
  file.reset();
  const std::string bytes = TestUtil::ReadFile(path);
  EXPECT_NE(bytes.find("/URI (http://c.example/new%0Aline%20caf%C3%A9)"), std::string::npos);
  EXPECT_NE(bytes.find("/URI (http://a.example/\\(x\\)y\\\\z%41)"), std::string::npos);
  // Each link's name is among the named places, none over half the 127
  // characters readers take.
  std::vector<std::string> names;
  for (size_t at = bytes.find("/Dest /"); at != std::string::npos; at = bytes.find("/Dest /", at + 1))
    names.push_back(bytes.substr(at + 6, bytes.find(' ', at + 6) - at - 6));
  ASSERT_EQ(names.size(), 4u);
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(names[2], "/later");
  EXPECT_EQ(bytes.find("nowhere"), std::string::npos) << "a dead link";
  const size_t dests = bytes.find("/Dests <<");
  ASSERT_NE(dests, std::string::npos);
  for (const std::string& name : names) {
    EXPECT_LE(name.size(), 64u) << name;  // the slash and 63 characters, escapes counted
    EXPECT_NE(bytes.find(name + " [", dests), std::string::npos) << name;
  }
  const std::string info = tmp.File("info.txt");
  ASSERT_EQ(std::system(("pdfinfo -dests '" + path + "' > '" + info + "' 2>&1").c_str()), 0);
  // The reader takes every name without a word: no error, no warning.
  const std::string said = TestUtil::ReadFile(info);
  EXPECT_EQ(said.find("rror"), std::string::npos) << said;
  EXPECT_EQ(said.find("arning"), std::string::npos) << said;
}

// ---- The files of a printing session ----

class PrintFilesTest : public ::testing::Test {
 protected:
  // Starts a document to the PDF file `name` in the folder; false when
  // it could not be begun.
  bool Begin(PrintSession& session, const std::string& name) {
    session.SetDestination({PrintDestination::kPDFFile, tmp.File(name), ""});
    PageFormat format;
    return session.BeginDocument(format, PrintSettings{}, name) == kPrintNoErr;
  }
  static void DrawPage(PrintSession& session) {
    ASSERT_EQ(session.BeginPage(), kPrintNoErr);
    session.Port()->DrawText(72, 72, 12, "Page");
    session.EndPage();
  }
  std::vector<std::string> Hidden() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
      if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TestUtil::TempDir tmp;
};

// A work file left by a print killed outright (no one holds its lock),
// PDF or PostScript, is removed by the next print in its folder; one a
// running print holds, a link of that name and other names stay. The
// print leaves none of its own.
TEST_F(PrintFilesTest, WorkFilesOfPrintsKilledOutrightAreRemovedByTheNext) {
  TestUtil::WriteFile(tmp.File(".kxprint-Ab12cd.pdf"), "left by a killed print");
  TestUtil::WriteFile(tmp.File(".kxprint-Ps12cd.ps"), "left by a killed print to PDF");
  TestUtil::WriteFile(tmp.File(".kxprint-Held00.pdf"), "being written");
  TestUtil::WriteFile(tmp.File(".kxprint-Held01.ps"), "being converted");
  TestUtil::WriteFile(tmp.File(".kxprint-x.pdf"), "not a work file's name");
  TestUtil::TempDir outside;
  TestUtil::WriteFile(outside.File("kept"), "kept");
  std::filesystem::create_symlink(outside.File("kept"), tmp.File(".kxprint-Link00.pdf"));
  const int held = open(tmp.File(".kxprint-Held00.pdf").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const int heldPS = open(tmp.File(".kxprint-Held01.ps").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(heldPS, 0);
  ASSERT_EQ(flock(heldPS, LOCK_EX), 0);
  {
    PrintSession first("Kxtest"), second("Kxtest");
    ASSERT_TRUE(Begin(first, "one.pdf"));
    DrawPage(first);
    // A second print in the same folder leaves the first one's file alone.
    ASSERT_TRUE(Begin(second, "two.pdf"));
    DrawPage(second);
    EXPECT_EQ(first.EndDocument(), kPrintNoErr);
    EXPECT_EQ(second.EndDocument(), kPrintNoErr);
  }
  close(held);
  close(heldPS);
  EXPECT_EQ(Hidden(), (std::vector<std::string>{".kxprint-Held00.pdf", ".kxprint-Held01.ps", ".kxprint-Link00.pdf",
                                                ".kxprint-x.pdf"}));
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("one.pdf")).rfind("%PDF-", 0), 0u);
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("two.pdf")).rfind("%PDF-", 0), 0u);
  EXPECT_EQ(TestUtil::ReadFile(outside.File("kept")), "kept");
}

// A PDF file that cannot be written whole (here: larger than the process
// may write) is named with the reason, the earlier file stays, and no
// work file is left.
TEST_F(PrintFilesTest, AFileThatCannotBeWrittenIsNamedWithTheReason) {
  TestUtil::WriteFile(tmp.File("out.pdf"), "earlier");
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit small = before;
  small.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int16_t err;
  std::string text;
  {
    PrintSession session("Kxtest");
    EXPECT_TRUE(Begin(session, "out.pdf"));
    for (int page = 0; page < 100; ++page) DrawPage(session);
    err = session.EndDocument();
    text = session.ErrorText();
  }
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(err, kPrintIOError);
  EXPECT_EQ(text, "the PDF file " + tmp.File("out.pdf") + " could not be written: " + std::strerror(EFBIG));
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("out.pdf")), "earlier");
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

}  // namespace
