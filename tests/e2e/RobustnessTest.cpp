// Kxset as a person runs it when things around it go wrong: a signal
// while a page tool writes over its input, a document folder's drop list
// asking for numbers that are no numbers or counts beyond any sheet, a
// damaged DVI file for DVIcopy, a damaged preferences file, and several
// runs at once sharing the preferences and one document folder's fonts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kTwoPages =
    "%!PS-Adobe-3.0\n%%Pages: 2 0\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n"
    "%%Trailer\n%%EOF\n";

// A one-page DVI file that sets three characters of the demonstration font.
std::string DemoDVI() {
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.DefineFont(0, "kxdemo");
  dvi.Font(0);
  dvi.SetChar('A');
  dvi.SetChar('B');
  dvi.SetChar('C');
  dvi.Eop();
  return dvi.FileText();
}

// SIGTERM or SIGHUP while a page tool that writes over its input asks for
// its options: the input keeps its text, and nothing is left beside it.
TEST(RobustnessTest, ASignalLeavesTheInputOfAnInPlaceToolWhole) {
  struct Case {
    const char* tool;
    int signal;
    const char* name;
  } cases[] = {{"PSselect", SIGTERM, "doc.ps"}, {"PSselect", SIGHUP, "doc.ps"}, {"DVIDVI", SIGTERM, "doc.dvi"}};
  for (const Case& c : cases) {
    TestUtil::TempDir home, work;
    std::string input = std::string(c.name) == "doc.ps" ? kTwoPages : DemoDVI();
    TestUtil::WriteFile(work.File(c.name), input);
    std::string log = home.File("log.txt");
    E2E::Running r = E2E::StartProgram("Kxset", {}, work.path(), home.path(), log);
    std::string typed = std::string("/Tools/") + c.tool + "\n" + c.name + "\n\n";
    ASSERT_EQ(write(r.input, typed.data(), typed.size()), ssize_t(typed.size()));
    EXPECT_TRUE(E2E::WaitForText(log, "Options:")) << c.tool << "\n" << TestUtil::ReadFile(log);
    kill(r.pid, c.signal);
    int status = E2E::FinishProgram(r, 20);
    EXPECT_EQ(status, -1) << c.tool;  // ended by the signal
    EXPECT_EQ(TestUtil::ReadFile(work.File(c.name)), input) << c.tool << " " << c.signal;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(work.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{c.name}) << c.tool;
  }
}

// A document folder's drop list may ask the page tools for anything: a
// tolerance that is no number, a signature or a number of pages a sheet
// that would fill the disk or the memory. Each run fails at once with a
// message, and the document keeps its text.
TEST(RobustnessTest, DropListOptionsBeyondReasonFailAtOnce) {
  struct Case {
    const char* entry;
    const char* message;
  } cases[] = {
      {"run,psnup,-2 -tnan", "bad tolerance 'nan'"},
      {"run,psbook,-q -s2147483644", "signature 2147483644 is too large"},
      {"run,psnup,-q -n100000000", "100000000 pages a sheet"},
  };
  for (const Case& c : cases) {
    TestUtil::TempDir home, work;
    TestUtil::WriteFile(work.File("doc.ps"), kTwoPages);
    TestUtil::WriteFile(work.File("drop.config"), std::string("drop_ps = \"") + c.entry + "\"\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {"doc.ps"}, work.path(), home.path(), "", 100 << 20);
    EXPECT_EQ(o.status, 1) << c.entry << "\n" << o.output;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << c.entry << "\n" << o.output;
    EXPECT_EQ(TestUtil::ReadFile(work.File("doc.ps")), kTwoPages) << c.entry;
  }
}

TEST(RobustnessTest, AFailedDVIcopyRunFailsTheConsoleRun) {
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("bad.dvi"), "not a DVI file at all\n");
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(), "/Tools/DVIcopy\nbad.dvi\n/Quit\n");
  EXPECT_NE(o.output.find("Bad DVI file"), std::string::npos) << o.output;
  EXPECT_EQ(o.status, 1) << o.output;
}

// A preferences file with a text at every item number: the recent
// documents are read up to their limit, and the program starts and quits.
TEST(RobustnessTest, ADamagedPreferencesFileIsReadInBoundedTime) {
  TestUtil::TempDir home, work;
  std::string prefs = "# every item\n";
  for (int id = -32768; id <= 32767; ++id)
    prefs += std::to_string(id) + " \"\" \"" + (id == 12345 ? std::string("5") : "x" + std::to_string(id)) + "\"\n";
  TestUtil::WriteFile(home.File("Kxset.prefs"), prefs);
  E2E::Outcome o = E2E::RunProgram("Kxset", {"--console"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output.substr(0, 2000);
}

// Four runs at once, each making a PostScript file with a page tool and
// quitting together: each one's document is among the recent documents.
TEST(RobustnessTest, RunsAtOnceKeepEachOthersRecentDocuments) {
  TestUtil::TempDir home, work;
  ASSERT_EQ(E2E::RunProgram("Kxset", {"--console"}, work.path(), home.path()).status, 0);
  constexpr int kRuns = 4;
  std::vector<E2E::Running> runs;
  for (int k = 1; k <= kRuns; ++k) {
    std::string n = std::to_string(k);
    TestUtil::WriteFile(work.File("in" + n + ".ps"), kTwoPages);
    runs.push_back(E2E::StartProgram("Kxset", {}, work.path(), home.path(), home.File("log" + n)));
    // The runs started after this one must not hold its input open: it
    // quits when the test closes it.
    fcntl(runs.back().input, F_SETFD, FD_CLOEXEC);
    // (The console takes a typed line once the next one has begun.)
    std::string typed = "/Tools/PSselect\nin" + n + ".ps\nout" + n + "\n1\n\n";
    ASSERT_EQ(write(runs.back().input, typed.data(), typed.size()), ssize_t(typed.size()));
  }
  for (int k = 1; k <= kRuns; ++k)
    EXPECT_TRUE(E2E::WaitForText(home.File("log" + std::to_string(k)), "Wrote 1 pages", 120)) << k;
  // The end of their input quits them, at about the same time.
  for (E2E::Running& r : runs) {
    close(r.input);
    r.input = -1;
  }
  for (E2E::Running& r : runs) EXPECT_EQ(E2E::FinishProgram(r), 0);
  std::string prefs = TestUtil::ReadFile(home.File("Kxset.prefs"));
  for (int k = 1; k <= kRuns; ++k)
    EXPECT_NE(prefs.find(":out" + std::to_string(k) + ".ps\""), std::string::npos) << k << "\n" << prefs;
}

// Six conversions at once in one folder, each needing the same missing PK
// font: every one gets it from the font application (one request file
// each, the font made once), and every one succeeds.
TEST(RobustnessTest, SixConversionsInOneFolderGetTheirFonts) {
  TestUtil::TempDir work;
  constexpr int kRuns = 6;
  std::vector<TestUtil::TempDir> homes(kRuns);
  std::vector<E2E::Running> runs;
  for (int k = 1; k <= kRuns; ++k) {
    std::string n = std::to_string(k);
    TestUtil::WriteFile(work.File("d" + n + ".dvi"), DemoDVI());
    runs.push_back(E2E::StartProgram("Kxset", {}, work.path(), homes[size_t(k - 1)].path(),
                                     homes[size_t(k - 1)].File("log")));
    std::string typed = "/Tools/DVIPS\nd" + n + ".dvi\n/Quit\n";
    ASSERT_EQ(write(runs.back().input, typed.data(), typed.size()), ssize_t(typed.size()));
  }
  for (int k = 1; k <= kRuns; ++k) {
    std::string log = homes[size_t(k - 1)].File("log");
    EXPECT_EQ(E2E::FinishProgram(runs[size_t(k - 1)], 180), 0) << TestUtil::ReadFile(log);
    std::string text = TestUtil::ReadFile(log);
    for (const char* bad : {"not found", "left blank", "poor output"})
      EXPECT_EQ(text.find(bad), std::string::npos) << k << ": " << bad << "\n" << text;
    EXPECT_TRUE(TestUtil::Exists(work.File("d" + std::to_string(k) + ".ps"))) << k;
  }
  EXPECT_TRUE(TestUtil::Exists(work.File("kxdemo.600pk")));
  for (const auto& e : std::filesystem::directory_iterator(work.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("Kxset-to-Kxft")) << e.path();
}

}  // namespace
