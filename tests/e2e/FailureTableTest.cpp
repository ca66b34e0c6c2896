// Inputs that fail or stretch, sent down every route a DVI file takes in
// Kxset (the View window with its picture, the DVIPS tool with and
// without hypertext, a print to PostScript, a print to PDF through
// PostScript, the printing session's own PDF). Each cell of the table
// says how the run ends: its exit status, within a bound that only
// catches a run that never ends, what the terminal says, and which
// files were written and which earlier files stayed as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/support/EnvAndAlerts.h"
#include "tests/util/ColonPaths.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
const std::string kAppDir = KX_APP_DIR;

// Far beyond any run of these small files: it catches a run that hangs,
// and says nothing about speed.
constexpr int kHangSeconds = 60;

// A font name too long for a request to make the font.
const std::string kLongFont = "kx" + std::string(100, 'x');

enum Route { kView, kDVIPS, kDVIPSLinks, kPrintPS, kPrintPDF, kSession, kRoutes };
const char* const kRouteNames[kRoutes] = {"View window and /Picture", "DVIPS",          "DVIPS -z",
                                          "print to PostScript",      "print to PDF through PostScript",
                                          "printing session's PDF"};

// What becomes of an earlier file of the document's name.
enum class Earlier { kKept, kReplaced };

struct Cell {
  int status = 0;
  std::vector<std::string> said;
  Earlier ps = Earlier::kKept, pdf = Earlier::kKept;
  std::vector<std::string> notSaid = {};
  bool applies = true;
};

struct Row {
  const char* what;
  const char* dvi;      // the document, without ".dvi"
  const char* options;  // converter options the user types (or configures)
  std::array<Cell, kRoutes> cells;
  // The pages the printing session's dialog is given ("" for all of
  // them, without the dialog).
  const char* sessionPages = "";
  const char* gs = nullptr;  // a stand-in for Ghostscript (its shell script), else the installed one
};

const Cell kNotARoute{.status = 0, .said = {}, .applies = false};

void WriteDVI(const std::string& path, const std::string& font, int32_t scaled, int32_t design) {
  TestUtil::WriteFile(path, E2E::LetterAndRuleDVI(font, scaled, design));
}

// The magnification of a DVI file, in its preamble and its postamble.
void SetMagnification(std::string& dvi, uint32_t mag) {
  auto put = [&dvi, mag](size_t at) {
    for (int k = 0; k < 4; ++k) dvi[at + size_t(k)] = char(mag >> (24 - 8 * k));
  };
  put(10);
  size_t end = dvi.find_last_not_of('\xdf');
  uint32_t post = 0;
  for (int k = 0; k < 4; ++k) post = post << 8 | uint8_t(dvi[end - 4 + size_t(k)]);
  put(post + 13);
}

// A PK file that ends after its preamble: the characters it promises
// never come.
std::string CutPK(int dpi) {
  constexpr uint8_t kPre = 247, kId = 89;
  std::string pk = {char(kPre), char(kId), char(0)};
  auto put = [&pk](uint32_t v) {
    for (int k = 0; k < 4; ++k) pk += char(v >> (24 - 8 * k));
  };
  const uint32_t pixelsPerPoint = uint32_t(dpi / 72.27 * 65536 + 0.5);
  put(10u << 20);  // design size 10pt
  put(0);          // no check sum
  put(pixelsPerPoint);
  put(pixelsPerPoint);
  return pk;
}
const int kCutResolutions[] = {72, 96, 144, 300, 600};

class FailureTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt")) KX_MISSING() << "the build did not dump the format";
    if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
    fs::create_directories(src.File("."));
    const std::pair<std::string, std::string> documents[] = {
        {"link", "\\footline={}\\special{html:<a href=\"\\string#nosuch\">}A link\\special{html:</a>}.\\bye\n"},
        {"plain", "\\footline={}Plain text.\\bye\n"},
        {"mag32768", "\\mag=32768 \\footline={}Big.\\bye\n"},
        {"nofigure", "\\footline={}A \\special{psfile=nothere.eps} figure.\\bye\n"},
        // A figure whose box has no size, named both ways.
        {"nosize", "\\footline={}A \\special{epsf=nosize.eps} figure \\special{psfile=nosize.eps}.\\bye\n"},
        // A link on page 1 to a target on page 2.
        {"range",
         "\\footline={}\\special{html:<a href=\"\\string#results\">}See the results\\special{html:</a>}.\\vfil\\eject "
         "\\special{html:<a name=\"results\">}Results\\special{html:</a>}.\\bye\n"},
        // Fonts no request can name: one in a folder, one of a long name.
        {"infolder", "\\font\\x=sub/kxdemo \\footline={}\\x A\\bye\n"},
        {"longname", "\\font\\x=" + kLongFont + " \\footline={}\\x A\\bye\n"},
    };
    TestUtil::WriteFile(src.File("nosize.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 0 0\n%%EndComments\n");
    fs::create_directories(src.File("sub"));
    fs::copy_file(kAppDir + "/TeX/Fonts/TFM/Kx/kxdemo.tfm", src.File("sub/kxdemo.tfm"));
    fs::copy_file(kAppDir + "/TeX/Fonts/TFM/Kx/kxdemo.tfm", src.File(kLongFont + ".tfm"));
    for (const auto& [name, text] : documents) {
      TestUtil::WriteFile(src.File(std::string(name) + ".tex"), text);
      E2E::Outcome o = E2E::RunProgram("Kxset", {std::string(name) + ".tex"}, src.path(), home.path());
      ASSERT_EQ(o.status, 0) << o.output;
    }
    std::string plain = TestUtil::ReadFile(src.File("plain.dvi"));
    std::string big = plain;
    SetMagnification(big, 70000);
    TestUtil::WriteFile(src.File("mag70000.dvi"), big);
    TestUtil::WriteFile(src.File("cut.dvi"), plain.substr(0, 100));
    // A font with metrics and nothing that could make its glyphs.
    fs::copy_file(kAppDir + "/TeX/Fonts/TFM/Kx/kxdemo.tfm", src.File("kxnofont.tfm"));
    WriteDVI(src.File("nofont.dvi"), "kxnofont", 10 << 16, 10 << 16);
    WriteDVI(src.File("size0.dvi"), "kxdemo", 0, 10 << 16);
    // A PK font cut after its preamble, at every resolution a route asks.
    fs::copy_file(kAppDir + "/TeX/Fonts/TFM/Kx/kxdemo.tfm", src.File("kxcut.tfm"));
    for (int dpi : kCutResolutions) TestUtil::WriteFile(src.File("kxcut." + std::to_string(dpi) + "pk"), CutPK(dpi));
    WriteDVI(src.File("cutpk.dvi"), "kxcut", 10 << 16, 10 << 16);
    prefs = TestUtil::ReadFile(home.File("Kxset.prefs"));
  }

  // Runs one cell in a folder of its own holding the documents and an
  // earlier PostScript and PDF file of the document's name.
  void RunCell(const Row& row, Route route) {
    const Cell& cell = row.cells[route];
    if (!cell.applies) return;
    SCOPED_TRACE(std::string(row.what) + " / " + kRouteNames[route]);
    const std::string name = row.dvi, dvi = name + ".dvi", options = row.options;
    TestUtil::TempDir work;
    for (const auto& e : fs::directory_iterator(src.path()))
      fs::copy(e.path(), work.File(e.path().filename()), fs::copy_options::recursive);
    for (const char* ext : {".ps", ".pdf"}) TestUtil::WriteFile(work.File(name + ext), "earlier");

    // The route's settings: the printing session draws when PostScript is
    // not to be used; a print converts into a file or the print command.
    std::string local = route == kPrintPS ? "to_printer = false\n" : "to_printer = true\n";
    // The printing session takes a page range from its print dialog.
    const std::string sessionPages = route == kSession ? row.sessionPages : "";
    local += sessionPages.empty() ? "bypass_print_dialog = true\n" : "bypass_print_dialog = false\n";
    if (!options.empty() && (route == kPrintPS || route == kSession)) local += "dvips_options = \"" + options + "\"\n";
    TestUtil::WriteFile(home.File("Local"), local);
    TestUtil::WriteFile(home.File("Kxset.prefs"), prefs);
    E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
    E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", route == kSession ? "T" : "F");

    std::vector<std::string> args;
    std::string input;
    const std::string typed = options.empty() ? "" : "#18 " + options + "\n";
    switch (route) {
      case kView: input = "/View/1\n" + dvi + "\n/Picture " + name + ".png\n/Quit\n"; break;
      case kDVIPS: input = "/Tools/DVIPS\n" + dvi + "\n#17 1\n" + typed + "\n/Quit\n"; break;
      case kDVIPSLinks: input = "/Tools/DVIPS\n" + dvi + "\n#17 1\n#18 -z " + options + "\n\n/Quit\n"; break;
      case kPrintPDF: input = "/File/Print DVI File\n" + dvi + "\n#20 1\n" + typed + "\n/Quit\n"; break;
      case kPrintPS:
      case kSession:
        args = {"--print", dvi};
        input = sessionPages.empty() ? "\n\n\n" : "#3 " + sessionPages + "\n\n";
        break;
      case kRoutes: break;
    }
    std::optional<SupportTestHelpers::ScopedEnv> path;
    if (row.gs) {
      fs::create_directory(work.File("bin"));
      TestUtil::WriteFile(work.File("bin/gs"), row.gs);
      fs::permissions(work.File("bin/gs"), fs::perms::owner_all);
      path.emplace("PATH", (work.File("bin") + ":" + std::getenv("PATH")).c_str());
    }
    const std::string said = work.File("said.txt");
    E2E::Running r = E2E::StartProgram("Kxset", args, work.path(), home.path(), said);
    ASSERT_GT(r.pid, 0);
    ASSERT_EQ(write(r.input, input.data(), input.size()), ssize_t(input.size()));
    const int status = E2E::FinishProgram(r, kHangSeconds);
    const std::string output = TestUtil::ReadFile(said);
    ASSERT_NE(status, -1) << "did not end within " << kHangSeconds << " s\n" << output;
    EXPECT_EQ(status, cell.status) << output;
    for (const std::string& text : cell.said) EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
    for (const std::string& text : cell.notSaid) EXPECT_EQ(output.find(text), std::string::npos) << text << "\n" << output;
    EXPECT_TRUE(TestUtil::ShowsNoColonPath(output)) << output;
    // "written" only for a file that was.
    if (cell.pdf == Earlier::kKept) {
      EXPECT_EQ(output.find("PDF file written"), std::string::npos) << output;
    }
    for (const auto& [ext, earlier] : {std::pair{".ps", cell.ps}, std::pair{".pdf", cell.pdf}}) {
      const std::string text = TestUtil::ReadFile(work.File(name + ext));
      const std::string expected = earlier == Earlier::kKept ? "earlier" : ext == std::string(".ps") ? "%!" : "%P";
      EXPECT_EQ(earlier == Earlier::kKept ? text : text.substr(0, expected.size()), expected)
          << name << ext << "\n" << output;
    }
    if (route == kView) {
      EXPECT_TRUE(TestUtil::Exists(work.File(name + ".png"))) << output;
    }
    for (const auto& e : fs::directory_iterator(work.path()))
      EXPECT_NE(e.path().filename().string().rfind(".kx", 0), 0u) << "left behind: " << e.path() << "\n" << output;
    if (cell.pdf == Earlier::kReplaced && (row.dvi == std::string("link") || row.dvi == std::string("range"))) {
      // No link leads nowhere.
      const std::string pdf = TestUtil::ReadFile(work.File(name + ".pdf"));
      EXPECT_EQ(pdf.find("/Subtype /Link"), std::string::npos);
    }
  }

  void RunTable(const std::vector<Row>& rows) {
    for (const Row& row : rows)
      for (int route = 0; route < kRoutes; ++route) RunCell(row, Route(route));
  }

  TestUtil::TempDir home, src;
  std::string prefs;
};

const Earlier kKept = Earlier::kKept, kNew = Earlier::kReplaced;
const std::string kPictureWritten = "Picture written: ";
const std::string kNoPDF = "No PDF file was written: ";

// A link to a place the document does not have: every route that makes
// links stops there, naming the place and the page, and writes no PDF
// file; without hypertext nothing is wrong.
TEST_F(FailureTableTest, ALinkToAMissingTarget) {
  const std::string stop = "! Link target \"nosuch\" of the link on page 1 is not in this document\n";
  const std::string converter = "Oh no, link not found in target hashtable\n" + stop;
  RunTable({{"a dangling link",
             "link",
             "",
             {Cell{0, {kPictureWritten}}, Cell{0, {}, kNew}, Cell{1, {converter}}, Cell{0, {}, kNew},
              Cell{1, {converter, kNoPDF}}, Cell{1, {stop, kNoPDF}, kKept, kKept, {"Warning", "PDF file written"}}}}});
}

// A page range that leaves out the target of a link it prints: the
// target is in the document, so nothing is wrong but the link, which
// leads nowhere and is left out with one warning on every route that
// makes links; the routes without links are not concerned.
TEST_F(FailureTableTest, APageRangeWithALinkOutOfIt) {
  const std::string warning =
      "Warning: link target \"results\" of the link on page 1 is on a page not included; the link was left out.";
  const std::string pdf = "PDF file written";
  RunTable({{"page 1 of 2, its link to page 2",
             "range",
             "-p 1 -l 1",
             {kNotARoute, Cell{0, {}, kNew, kKept, {warning}}, Cell{0, {warning}, kNew, kKept, {"! "}},
              Cell{0, {}, kNew, kKept, {warning}}, Cell{0, {warning, pdf}, kKept, kNew, {"! "}},
              Cell{0, {warning, pdf}, kKept, kNew, {"! "}}},
             "1"}});
}

// Pages and magnifications: a page list that selects nothing fails every
// converter route at once; TeX's largest \mag and a DVI file's own larger
// one are converted whole, with no -x of the caller's.
TEST_F(FailureTableTest, PageListsAndMagnifications) {
  const std::string none = "! End of document before first specified page";
  const std::vector<std::string> noX = {" -x"};
  const std::string tooBig = "Bad DVI magnification changed to 1000.";
  RunTable({
      {"an empty page list",
       "plain",
       "-pp 7",
       {kNotARoute, Cell{1, {none}}, Cell{1, {none}}, Cell{1, {none}}, Cell{1, {none, kNoPDF}}, kNotARoute}},
      {"\\mag=32768",
       "mag32768",
       "",
       {Cell{0, {tooBig, kPictureWritten}}, Cell{0, {}, kNew, kKept, noX}, Cell{0, {}, kNew, kKept, noX},
        Cell{0, {}, kNew, kKept, noX}, Cell{0, {"PDF file written"}, kKept, kNew, noX},
        Cell{0, {tooBig, "PDF file written"}, kKept, kNew}}},
      {"a DVI file of magnification 70000",
       "mag70000",
       "",
       {Cell{0, {tooBig, kPictureWritten}}, Cell{0, {}, kNew, kKept, noX}, Cell{0, {}, kNew, kKept, noX},
        Cell{0, {}, kNew, kKept, noX}, Cell{0, {"PDF file written"}, kKept, kNew, noX},
        Cell{0, {tooBig, "PDF file written"}, kKept, kNew}}},
  });
}

// Fonts: one that cannot be had (not made, never asked for, or damaged)
// fails every route, which still delivers its pages: the converter leaves
// its characters blank, the View window and the printing session draw them
// in the dummy font. A font of size 0 is refused by the converter, and
// missing for the View window and the printing session.
TEST_F(FailureTableTest, FontsThatCannotBeDrawn) {
  const std::string notMade = "! Some fonts could not be made; their characters were left blank.";
  const std::string missing = "! Some fonts are missing; their characters were printed in the dummy font.";
  const std::string pdf = "PDF file written";
  const std::string size0 = "! Bad DVI file: font kxdemo has a size out of range (0 sp at design size 655360 sp)";
  // One outcome for every font that cannot be had, made or never asked
  // for (a folder in its name, a name too long for a request).
  const std::array<Cell, kRoutes> cannotBeHad = {
      Cell{1, {"Missing PK font", kPictureWritten}}, Cell{1, {notMade}, kNew},
      Cell{1, {notMade}, kNew},                      Cell{1, {notMade}, kNew},
      Cell{1, {notMade, pdf}, kKept, kNew},          Cell{1, {missing, pdf}, kKept, kNew}};
  RunTable({
      {"a font that cannot be made", "nofont", "", cannotBeHad},
      {"a font in a folder", "infolder", "", cannotBeHad},
      {"a font name too long for a request", "longname", "", cannotBeHad},
      // Damaged, a font is drawn as a missing one, and never cancels.
      {"a PK font cut after its preamble",
       "cutpk",
       "",
       {Cell{1, {"Bad flag byte in ", kPictureWritten}}, Cell{1, {notMade}, kNew}, Cell{1, {notMade}, kNew},
        Cell{1, {notMade}, kNew}, Cell{1, {notMade, pdf}, kKept, kNew},
        Cell{1, {missing, pdf}, kKept, kNew, {"CANCELLED"}}}},
      {"a font of size 0",
       "size0",
       "",
       {Cell{1, {"Missing PK font", kPictureWritten}}, Cell{1, {size0}}, Cell{1, {size0}}, Cell{1, {size0}},
        Cell{1, {size0, kNoPDF}}, Cell{1, {missing, pdf}, kKept, kNew}}},
  });
}

// Damaged inputs: a missing figure, one whose box has no size, and a DVI
// file cut short. A figure that cannot be included fails every route as
// a font that cannot be made does: the pages are delivered without it.
TEST_F(FailureTableTest, DamagedInputs) {
  const std::string figure = "Couldn't find figure file nothere.eps; continuing";
  const std::string leftOut = "! Some figures could not be included; they were left out.";
  const std::string pdf = "PDF file written";
  RunTable({
      {"a missing figure",
       "nofigure",
       "",
       {Cell{1, {"Couldn't open \\special file: nothere.eps", kPictureWritten}}, Cell{1, {figure, leftOut}, kNew},
        Cell{1, {figure, leftOut}, kNew}, Cell{1, {figure, leftOut}, kNew},
        Cell{1, {figure, leftOut, pdf}, kKept, kNew},
        Cell{1,
             {"Couldn't open \\special file: nothere.eps", "! Some figures could not be made; they were left out.", pdf},
             kKept,
             kNew}}},
      // A box of no size is a figure that takes no room: every route
      // includes it, with nothing to draw and nothing to say.
      {"a figure whose box is 0 0 0 0",
       "nosize",
       "",
       {Cell{0, {kPictureWritten}, kKept, kKept, {"nosize.eps"}}, Cell{0, {}, kNew, kKept, {"BoundingBox"}},
        Cell{0, {}, kNew, kKept, {"BoundingBox"}}, Cell{0, {}, kNew, kKept, {"BoundingBox"}},
        Cell{0, {pdf}, kKept, kNew, {"BoundingBox"}}, Cell{0, {pdf}, kKept, kNew, {"nosize.eps", "figures"}}}},
      {"a DVI file cut short",
       "cut",
       "",
       {Cell{1, {"DVI file is corrupt or incomplete: cut.dvi is not shown."}}, Cell{1, {"Bad DVI file: cut.dvi"}},
        Cell{1, {"Bad DVI file: cut.dvi"}}, Cell{1, {"Bad DVI file: cut.dvi"}}, Cell{1, {"Bad DVI file: cut.dvi"}},
        Cell{1, {"Nothing printed: cut.dvi could not be read."}}}},
  });
}

// ---- Cancels ----

// Long enough that a run which did not stop at the Ctrl-C would still be
// at work when the bound passes; the bound only tells such a run from one
// that stopped.
constexpr int kCancelSeconds = 10;
// A second, in steps, for a cancelled run's child to end.
constexpr int kChildEndTries = 100;
constexpr useconds_t kChildEndPause = 10000;
constexpr int kLongPages = 20000;
constexpr int kUnmadeFonts = 24;
constexpr int kFirstUnmadeSize = 11;  // points, of a font designed at 10

// Whether a process other than the test's own runs in the folder: a child
// left behind by a cancelled run.
bool ProcessIn(const std::string& folder) {
  const fs::path wanted = fs::canonical(folder);
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
    std::error_code error;
    const fs::path cwd = fs::read_symlink(e.path() / "cwd", error);
    if (!error && cwd == wanted) return true;
  }
  return false;
}

// A started program's output read through a FIFO, so that the test can
// stop reading: once the pipe is full the program waits in a write, with
// the rest of its work still ahead of it, however fast the machine is.
class HeldOutput {
 public:
  explicit HeldOutput(const std::string& fifo) { fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK); }
  ~HeldOutput() {
    if (fd_ >= 0) close(fd_);
  }
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // Reads until `marker` has come, then until the program waits on a full
  // pipe; false when either does not happen within `seconds`.
  bool HoldAfter(const std::string& marker, int seconds) {
    if (fd_ < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (text_.find(marker) == std::string::npos && std::chrono::steady_clock::now() < until) Read();
    if (text_.find(marker) == std::string::npos) return false;
    const int capacity = fcntl(fd_, F_GETPIPE_SZ);
    while (std::chrono::steady_clock::now() < until) {
      int queued = 0;
      if (ioctl(fd_, FIONREAD, &queued) == 0 && queued >= capacity - kAtomicWrite) return true;
      usleep(1000000 / kPollsPerSecond);
    }
    return false;
  }

  // Everything the program wrote, read to its end (at most `seconds`).
  // Read a little at a time, it keeps the program waiting on the pipe
  // most of the time: the work that follows a cancel lasts long enough
  // for the program's next looks at its events, however fast it is.
  const std::string& Drain(int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (fd_ >= 0 && std::chrono::steady_clock::now() < until) {
      Read(kSlowReadBytes);
      usleep(kSlowReadPause);
    }
    return text_;
  }

 private:
  static constexpr int kPollsPerSecond = 50;
  static constexpr int kAtomicWrite = 4096;  // a write this size or less goes in whole, or waits
  static constexpr size_t kBuffer = 65536;
  static constexpr size_t kSlowReadBytes = 2048;
  static constexpr useconds_t kSlowReadPause = 20000;

  // Takes what is there (waiting a moment for it); false when nothing came.
  bool Read(size_t most = kBuffer) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 1000 / kPollsPerSecond) <= 0) return false;
    char buffer[kBuffer];
    const ssize_t n = read(fd_, buffer, std::min(most, sizeof buffer));
    if (n > 0) text_.append(buffer, size_t(n));
    if (n == 0 && (p.revents & POLLHUP)) {
      close(fd_);
      fd_ = -1;
    }
    if (n <= 0) usleep(1000000 / kPollsPerSecond);
    return n > 0;
  }

  int fd_ = -1;
  std::string text_;
};

// Ctrl-C at each stage of a route (converting, drawing, making a font,
// Ghostscript making a PDF file, a print command that never reads): the
// run ends at once with "*** CANCELLED ***" and status 1, an earlier output
// stays as it was, and neither a work file nor a child process stays
// behind.
TEST_F(FailureTableTest, ACtrlCEndsEachStageOfEveryRoute) {
  TestDvi::DviBuilder longDoc;
  for (int page = 1; page <= kLongPages; ++page) {
    longDoc.Bop(page);
    if (page == 1) longDoc.DefineFont(0, "kxdemo");
    longDoc.Font(0);
    longDoc.SetChar('A');
    longDoc.Eop();
  }
  TestUtil::WriteFile(src.File("long.dvi"), longDoc.FileText());
  // Fonts at sizes nobody has made yet: so many that making them takes
  // seconds, and the Ctrl-C after the first request finds the stage at
  // work whatever the machine's load.
  TestDvi::DviBuilder unmade;
  unmade.Bop(1);
  for (int k = 0; k < kUnmadeFonts; ++k) {
    unmade.DefineFont(k, "kxdemo", (kFirstUnmadeSize + k) << 16, 10 << 16);
    unmade.Font(k);
    unmade.SetChar('A');
  }
  unmade.Eop();
  TestUtil::WriteFile(src.File("unmade.dvi"), unmade.FileText());
  struct Stage {
    const char* what;
    Route route;
    const char* dvi;
    const char* begun;  // what the terminal says once the stage is at work
    // A program that never ends, standing in for Ghostscript ("gs") or
    // for the print command ("kxstall"), which tells its process id
    // once it runs; the stage is at work then.
    const char* child = nullptr;
    // Whether the terminal is held once `begun` shows (a stage that says
    // enough to fill a pipe: a page number for each of many pages).
    bool held = false;
  };
  const Stage stages[] = {
      {"converting", kDVIPS, "long", "[2", nullptr, true},
      {"converting to print to PDF", kPrintPDF, "long", "[2", nullptr, true},
      {"drawing the printing session's pages", kSession, "long", "[2", nullptr, true},
      {"making a font", kDVIPS, "unmade", "MakeTeXPK kxdemo"},
      {"Ghostscript making the PDF file", kPrintPDF, "plain", nullptr, "gs"},
      {"sending to a print command that never reads", kPrintPS, "plain", nullptr, "kxstall"},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(std::string(stage.what) + " / " + kRouteNames[stage.route]);
    const std::string name = stage.dvi, dvi = name + ".dvi";
    TestUtil::TempDir work;
    for (const auto& e : fs::directory_iterator(src.path()))
      fs::copy(e.path(), work.File(e.path().filename()), fs::copy_options::recursive);
    for (const char* ext : {".ps", ".pdf"}) TestUtil::WriteFile(work.File(name + ext), "earlier");
    std::string local = "to_printer = true\nbypass_print_dialog = true\n";
    std::optional<SupportTestHelpers::ScopedEnv> path;
    const std::string childPid = work.File("child.pid");
    if (stage.child) {
      fs::create_directory(work.File("bin"));
      TestUtil::WriteFile(work.File(std::string("bin/") + stage.child),
                          "#!/bin/sh\necho $$ > '" + childPid + "'\nexec sleep 1000\n");
      fs::permissions(work.File(std::string("bin/") + stage.child), fs::perms::owner_all);
      path.emplace("PATH", (work.File("bin") + ":" + std::getenv("PATH")).c_str());
      local += "send_ps = \"kxstall\"\nunix_path = \"" + work.File("bin") + ":/usr/bin:/bin\"\n";
    }
    TestUtil::WriteFile(home.File("Local"), local);
    TestUtil::WriteFile(home.File("Kxset.prefs"), prefs);
    E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
    E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", stage.route == kSession ? "T" : "F");
    std::vector<std::string> args;
    std::string input;
    switch (stage.route) {
      case kDVIPS: input = "/Tools/DVIPS\n" + dvi + "\n#17 1\n\n/Quit\n"; break;
      case kPrintPDF: input = "/File/Print DVI File\n" + dvi + "\n#20 1\n\n/Quit\n"; break;
      default: args = {"--print", dvi}; break;
    }
    const std::string said = work.File("said.txt");
    // A stage told by what the terminal says is held there: the Ctrl-C
    // comes while the program waits to say more.
    std::optional<HeldOutput> held;
    if (stage.held) {
      ASSERT_EQ(mkfifo(said.c_str(), 0600), 0);
      held.emplace(said);
    }
    E2E::Running r = E2E::StartProgram("Kxset", args, work.path(), home.path(), said);
    ASSERT_GT(r.pid, 0);
    ASSERT_EQ(write(r.input, input.data(), input.size()), ssize_t(input.size()));
    if (stage.child)
      ASSERT_TRUE(E2E::WaitForText(childPid, "\n", kHangSeconds)) << TestUtil::ReadFile(said);
    else if (held)
      ASSERT_TRUE(held->HoldAfter(stage.begun, kHangSeconds)) << held->Drain(kCancelSeconds);
    else
      ASSERT_TRUE(E2E::WaitForText(said, stage.begun, kHangSeconds)) << TestUtil::ReadFile(said);
    kill(r.pid, SIGINT);
    std::string output = held ? held->Drain(kCancelSeconds) : std::string();
    const int status = E2E::FinishProgram(r, kCancelSeconds);
    if (!held) output = TestUtil::ReadFile(said);
    if (stage.child) {
      // The stand-in is gone (or only waits to be reaped) within the
      // moment its ending signal takes.
      const std::string pid = TestUtil::ReadFile(childPid);
      const std::string proc = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
      bool gone = false;
      for (int tries = 0; tries < kChildEndTries && !gone; ++tries) {
        const std::string stat = TestUtil::ReadFile(proc);
        const size_t state = stat.rfind(") ");
        gone = state == std::string::npos || stat[state + 2] == 'Z';
        if (!gone) usleep(kChildEndPause);
      }
      EXPECT_TRUE(gone) << stage.child << " left running\n" << output;
    }
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("*** CANCELLED ***"), std::string::npos) << output;
    for (const char* ext : {".ps", ".pdf"}) EXPECT_EQ(TestUtil::ReadFile(work.File(name + ext)), "earlier") << ext;
    for (const auto& e : fs::directory_iterator(work.path()))
      EXPECT_NE(e.path().filename().string().rfind(".kx", 0), 0u) << "left behind: " << e.path() << "\n" << output;
    EXPECT_FALSE(ProcessIn(work.path())) << output;
  }
}

// A Ghostscript that ends with status 0 having written nothing makes no
// PDF file: the print to PDF fails and the earlier file stays. The routes
// that do not run it are as ever.
TEST_F(FailureTableTest, AGhostscriptThatWritesNothing) {
  RunTable({{"gs ends well without a PDF file",
             "plain",
             "",
             {Cell{0, {kPictureWritten}}, Cell{0, {}, kNew}, Cell{0, {}, kNew}, Cell{0, {}, kNew},
              Cell{1, {"Ghostscript (gs) ended without writing a whole PDF file."}},
              Cell{0, {"PDF file written"}, kKept, kNew}},
             "",
             "#!/bin/sh\nexit 0\n"}});
}

}  // namespace
