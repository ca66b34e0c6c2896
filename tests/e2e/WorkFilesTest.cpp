// The files a print to PDF and the programs it runs work with, as a person
// sees them: a figure's PostScript run by Ghostscript cannot touch the
// user's temporary folder; a PDF file that could not be written whole
// fails the print and leaves the earlier one; prints of one document at
// once each keep their own work files; a name that is not a file is
// refused with the right reason; Kxweb says why it has no work folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/support/EnvAndAlerts.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using SupportTestHelpers::ScopedEnv;
const std::string kAppDir = KX_APP_DIR;
constexpr int kHangSeconds = 120;  // catches a run that never ends; says nothing about speed

const std::string kPrintToPDF = "/File/Print DVI File\n%s.dvi\n#20 1\n\n/Quit\n";
const std::string kDVIPSToPDF = "/Tools/DVIPS\n%s.dvi\n#20 1\n\n/Quit\n";

// The typed lines of a route for the document `name`.
std::string Lines(std::string route, const std::string& name) {
  route.replace(route.find("%s"), 2, name);
  return route;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The pages pdfinfo finds in a PDF file; -1 when it cannot read it.
int PDFPages(const std::string& pdf) {
  const std::string info = pdf + ".info";
  const int status = std::system(("pdfinfo '" + pdf + "' > '" + info + "' 2>&1").c_str());
  const std::string text = TestUtil::ReadFile(info);
  fs::remove(info);
  const size_t at = text.find("Pages:");
  return status != 0 || at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
}

// Eight full pages of text: its PostScript and its PDF file are well
// beyond 20 KB.
const char* const kEightPages =
    "\\hsize=4in \\vsize=6in \\newcount\\n\n"
    "\\def\\w{Words of a page of text, set in lines, again and again. }\\def\\ww{\\w\\w\\w\\w\\w\\w\\w\\w\\w\\w}\n"
    "\\def\\p{\\noindent\\ww\\ww\\ww\\par\\vfill\\eject}\\loop\\advance\\n by1 \\p\\ifnum\\n<8 \\repeat\\bye\n";

class WorkFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt")) KX_MISSING() << "the build did not dump the format";
    if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
    if (std::system("pdfinfo -v >/dev/null 2>&1") != 0) KX_MISSING() << "poppler-utils is missing";
    fs::create_directories(tmp.File("victim"));
    TestUtil::WriteFile(work.File("eight.tex"), kEightPages);
    TestUtil::WriteFile(work.File("hello.tex"), "\\footline={}Hello.\\bye\n");
    // A figure whose PostScript reaches for the user's temporary folder
    // (a file in a folder of it, and a new file in it), then draws.
    TestUtil::WriteFile(work.File("fig.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
                                              "{ (" + tmp.File("victim/precious") + ") deletefile } stopped pop\n"
                                              "{ (" + tmp.File("planted") + ") (w) file dup (planted) writestring"
                                              " closefile } stopped pop\n"
                                              "0 setgray 0 0 100 100 rectfill\n");
    TestUtil::WriteFile(work.File("fig.tex"), "\\footline={}Figure: \\special{psfile=fig.eps}\\bye\n");
    for (const char* name : {"eight.tex", "hello.tex", "fig.tex"}) {
      E2E::Outcome o = E2E::RunProgram("Kxset", {name}, work.path(), home.path());
      ASSERT_EQ(o.status, 0) << o.output;
    }
  }
  E2E::Outcome Run(const std::string& input, long maxFileBytes = 0) {
    return E2E::RunProgram("Kxset", {}, work.path(), home.path(), input, maxFileBytes);
  }
  // No work file or folder of a print is left beside the document.
  void ExpectNoWorkFiles(const std::string& output) {
    for (const std::string& name : Names(work.path()))
      EXPECT_NE(name.rfind(".kx", 0), 0u) << "left behind: " << name << "\n" << output;
  }
  TestUtil::TempDir home, work, tmp;
  ScopedEnv tmpdir{"TMPDIR", tmp.path().c_str()};
};

// The View window's picture and a print to PDF each run the figure's
// PostScript in Ghostscript: the file in the user's temporary folder
// stays, no file appears there, the figure is still drawn, and the run's
// own temporary folder goes with it.
TEST_F(WorkFilesTest, AFiguresPostScriptCannotTouchTheTemporaryFolder) {
  const struct {
    const char* route;
    std::string input, made, said;
  } routes[] = {
      {"View window", "/View/1\nfig.dvi\n/Picture fig.png\n/Quit\n", "fig.png", "Picture written"},
      {"print to PDF", Lines(kPrintToPDF, "fig"), "fig.pdf", "PDF file written"},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    TestUtil::WriteFile(tmp.File("victim/precious"), "precious");
    fs::remove(work.File(r.made));
    E2E::Outcome o = Run(r.input);
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find(r.said), std::string::npos) << o.output;
    EXPECT_TRUE(TestUtil::Exists(work.File(r.made))) << o.output;
    EXPECT_EQ(TestUtil::ReadFile(tmp.File("victim/precious")), "precious") << o.output;
    EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"victim"}) << o.output;
  }
  // The figure is on the printed page: a black square of 100 points.
  std::string messages;
  Render::Image page = Render::PDFPage(work.File("fig.pdf"), 1, 72, messages);
  EXPECT_GT(page.BlackCount(), 90 * 90) << messages;
}

// Under a file-size limit the PostScript or the PDF file of eight pages
// cannot be written whole: the print fails naming the PDF file, and the
// earlier PDF file stays; on both routes that make one.
TEST_F(WorkFilesTest, APDFFileThatCannotBeWrittenWholeFailsThePrint) {
  constexpr long kLimit = 20 * 1024;
  for (const std::string& route : {kPrintToPDF, kDVIPSToPDF}) {
    SCOPED_TRACE(route.substr(0, route.find('\n')));
    TestUtil::WriteFile(work.File("eight.pdf"), "earlier");
    E2E::Outcome o = Run(Lines(route, "eight"), kLimit);
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_EQ(o.output.find("PDF file written"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(work.File("eight.pdf")), std::string::npos) << o.output;
    EXPECT_EQ(TestUtil::ReadFile(work.File("eight.pdf")), "earlier") << o.output;
    ExpectNoWorkFiles(o.output);
  }
  // Without the limit the same print writes all eight pages.
  E2E::Outcome o = Run(Lines(kPrintToPDF, "eight"));
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(PDFPages(work.File("eight.pdf")), 8);
}

// Prints to PDF of one document at once: each works with its own files,
// and every one of them succeeds with a whole PDF file.
TEST_F(WorkFilesTest, PrintsOfOneDocumentAtOnceAllSucceed) {
  constexpr int kPrints = 6, kRounds = 3;
  const std::string input = Lines(kPrintToPDF, "eight");
  for (int round = 0; round < kRounds; ++round) {
    std::vector<E2E::Running> running;
    for (int k = 0; k < kPrints; ++k) {
      running.push_back(E2E::StartProgram("Kxset", {}, work.path(), home.path(),
                                          tmp.File("said" + std::to_string(k))));
      ASSERT_GT(running.back().pid, 0);
      ASSERT_EQ(write(running.back().input, input.data(), input.size()), ssize_t(input.size()));
    }
    for (int k = 0; k < kPrints; ++k) {
      const int status = E2E::FinishProgram(running[size_t(k)], kHangSeconds);
      const std::string said = TestUtil::ReadFile(tmp.File("said" + std::to_string(k)));
      EXPECT_EQ(status, 0) << "round " << round << ", print " << k << "\n" << said;
      fs::remove(tmp.File("said" + std::to_string(k)));
    }
    ExpectNoWorkFiles("");
    EXPECT_EQ(PDFPages(work.File("eight.pdf")), 8);
  }
}

// The printing session's own PDF route refuses a pipe or a folder at the
// PDF file's name before it draws, with that reason; neither is touched.
TEST_F(WorkFilesTest, TheSessionsPDFRouteRefusesANameThatIsNotAFile) {
  E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
  TestUtil::WriteFile(home.File("Local"), "bypass_print_dialog = false\n");
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  ASSERT_EQ(mkfifo(work.File("hello.pdf").c_str(), 0600), 0);
  fs::create_directory(work.File("eight.pdf"));
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"hello", " is not a regular file: it is never replaced"}, {"eight", " is a folder: it is never replaced"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string said = tmp.File("said");
    E2E::Running r = E2E::StartProgram("Kxset", {}, work.path(), home.path(), said);
    ASSERT_GT(r.pid, 0);
    const std::string input = "/File/Print DVI File\n" + std::string(c.name) + ".dvi\n1\n/Quit\n";
    ASSERT_EQ(write(r.input, input.data(), input.size()), ssize_t(input.size()));
    const int status = E2E::FinishProgram(r, kHangSeconds);
    const std::string output = TestUtil::ReadFile(said);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("the PDF file " + work.File(std::string(c.name) + ".pdf") + c.reason), std::string::npos)
        << output;
    EXPECT_EQ(output.find("File exists"), std::string::npos) << output;
    EXPECT_EQ(output.find("PDF file written"), std::string::npos) << output;
    ExpectNoWorkFiles(output);
  }
  struct stat st {};
  ASSERT_EQ(lstat(work.File("hello.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_directory(work.File("eight.pdf")));
}

// Kxweb whose work folder cannot be filled (here a file-size limit; a
// full temporary folder alike) says the system's reason for that, and
// fails.
TEST(KxwebWorkFolderTest, AWorkFolderThatCannotBeFilledIsToldWithItsReason) {
  TestUtil::TempDir home, work, tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  // The driver that takes the format's definitions in front of the
  // document is larger than the limit.
  std::string text = "\\section{A} ";
  while (text.size() < 4096) text += "Words of the document. ";
  TestUtil::WriteFile(work.File("web.tex"), text + "\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"web.tex"}, work.path(), home.path(), "", 1024);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("*** No work folder for tth: File too large ***"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("File exists"), std::string::npos) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("web.html")));
  EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{}) << o.output;
}

}  // namespace
