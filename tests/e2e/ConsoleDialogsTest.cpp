// The console's dialogs and exit statuses as a script meets them: every
// failure a run meets, a menu line's as much as the command line's, ends
// it with status 1; a script that ends inside a dialog, a line the dialog
// does not understand and a dialog that keeps coming back cancel it; file
// names are the current folder's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using E2E::Outcome;
using E2E::RunProgram;

const std::string kAppDir = KX_APP_DIR;
constexpr const char* kEnded = "Dialog cancelled: the input ended in this dialog";

class ConsoleDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt")) KX_MISSING() << "the build did not dump the format";
    fs::create_directories(work.File("bin"));
    // Print commands: one that takes the job, one that fails as a
    // spooler refusing it does.
    Script("bin/print-ok", "cat > \"$(dirname \"$0\")/printed\"\n");
    Script("bin/print-fails", "cat > /dev/null\necho 'queue is disabled' >&2\nexit 3\n");
    TestUtil::WriteFile(work.File("doc.tex"), "\\footline={}Two words.\\vfill\\eject Page two.\\bye\n");
    Outcome o = RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
    ASSERT_EQ(o.status, 0) << o.output;
    E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
    Local("print-ok");
  }
  void Script(const std::string& name, const std::string& body) {
    TestUtil::WriteFile(work.File(name), "#!/bin/sh\n" + body);
    fs::permissions(work.File(name), fs::perms::owner_all);
  }
  void Local(const std::string& sendps) {
    TestUtil::WriteFile(home.File("Local"), "to_printer = true\nbypass_print_dialog = true\nsend_ps = \"" +
                                                sendps + "\"\nunix_path = \"" + work.File("bin") +
                                                ":/usr/bin:/bin\"\n");
  }
  static bool Has(const Outcome& o, const std::string& text) { return o.output.find(text) != std::string::npos; }
  TestUtil::TempDir home, work;
};

// Each failure a console run can meet, and a success of each kind.
TEST_F(ConsoleDialogsTest, ExitStatusesOfRuns) {
  struct Case {
    const char* what;
    const char* sendps;
    std::vector<std::string> args;
    const char* input;
    int status;
    const char* said;
  } cases[] = {
      {"viewing a file that is not there", "print-ok", {}, "/View/1\nnothere.dvi\n\n/Quit\n", 1,
       "Dialog cancelled: no such file: nothere.dvi"},
      {"typesetting a file that is not there", "print-ok", {}, "/TeX/1\nnothere.tex\n\n/Quit\n", 1,
       "Dialog cancelled: no such file: nothere.tex"},
      {"viewing a DVI file", "print-ok", {}, "/View/1\ndoc.dvi\n/Quit\n", 0, "View DVI file: doc.dvi"},
      {"viewing a DVI file that is refused", "print-ok", {}, "/View/1\nbroken.dvi\n/Quit\n", 1,
       "[Incorrect value for post byte!]"},
      {"typesetting a TeX file", "print-ok", {}, "/TeX/1\ndoc.tex\n/Quit\n", 0, "Output written on doc.dvi"},
      {"a print command that fails", "print-fails", {"--print", "doc.dvi"}, "", 1,
       "The print failed: the print command ended with exit status 3"},
      {"printing from a menu line to a failing command", "print-fails", {}, "/File/Print DVI File\ndoc.dvi\n/Quit\n",
       1, "ended with exit status 3"},
      {"a print command that takes the job", "print-ok", {"--print", "doc.dvi"}, "", 0, "-> print-ok"},
  };
  // A DVI file whose post pointer leads to another byte than post.
  std::string broken = TestUtil::ReadFile(work.File("doc.dvi"));
  size_t id = broken.find_last_not_of('\xDF');
  ASSERT_NE(id, std::string::npos);
  broken[id - 1] = static_cast<char>(broken[id - 1] + 1);
  TestUtil::WriteFile(work.File("broken.dvi"), broken);
  for (const Case& c : cases) {
    Local(c.sendps);
    Outcome o = RunProgram("Kxset", c.args, work.path(), home.path(), c.input);
    EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.output;
    EXPECT_TRUE(Has(o, c.said)) << c.what << "\n" << o.output;
  }
}

// A script that ends inside a dialog cancels it, whichever dialog of
// whichever program it is, and the run ends with status 1 instead of
// taking the default answer.
TEST_F(ConsoleDialogsTest, TheEndOfAScriptCancelsEachDialog) {
  TestUtil::WriteFile(work.File("dot.mf"), "end.\n");
  struct Case {
    const char* program;
    const char* input;
  } cases[] = {
      {"Kxset", "/TeX/TeX File"},
      {"Kxset", "/View/View DVI File\ndoc.dvi"},
      {"Kxset", "/View/1\ndoc.dvi\n/View/Go to Page"},
      {"Kxset", "/Tools/DVIPS"},
      {"Kxset", "/File/Print DVI File"},
      {"Kxset", "/File/Page Setup"},
      {"Kxset", "/Config/Load Config File"},
      {"Kxft", "/MF/Process MF File"},
      {"Kxft", "/Tools/Run GFtoPK"},
      {"Kxweb", "/File/Translate TeX File"},
  };
  Local("print-ok");
  // The options dialog of a print is shown, as it is to a person.
  TestUtil::WriteFile(home.File("Local"), "bypass_print_dialog = false\nsend_ps = \"print-ok\"\nunix_path = \"" +
                                              work.File("bin") + ":/usr/bin:/bin\"\n");
  for (const Case& c : cases) {
    Outcome o = RunProgram(c.program, {}, work.path(), home.path(), std::string(c.input) + "\n");
    EXPECT_EQ(o.status, 1) << c.program << " " << c.input << "\n" << o.output;
    EXPECT_TRUE(Has(o, kEnded)) << c.program << " " << c.input << "\n" << o.output;
  }
  // Nothing was converted or printed on the way.
  EXPECT_FALSE(TestUtil::Exists(work.File("doc.ps")));
  EXPECT_FALSE(TestUtil::Exists(work.File("bin/printed")));
}

// A dialog's lines: its items are listed the first time it is shown; a
// "#" line it does not understand cancels it (the default is not pressed
// behind the script's back); a dialog that comes back after its default
// answer (here a magnification it refuses) is cancelled unless the next
// line is one of its own, so the run ends.
TEST_F(ConsoleDialogsTest, DialogLinesAreListedUnderstoodOrRefused) {
  Outcome o = RunProgram("Kxset", {}, work.path(), home.path(), "/Tools/DVIPS\ndoc.dvi\n#20 x\n/Quit\n");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(Has(o, "#20 [ ] PDF file")) << o.output;
  EXPECT_TRUE(Has(o, "Dialog cancelled: not understood: #20 x (Cancel)")) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("doc.ps"))) << o.output;

  o = RunProgram("Kxset", {}, work.path(), home.path(), "/View/View DVI File\ndoc.dvi\n#6 0\n/Quit\n");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(Has(o, "Dialog cancelled: it was asked again and the next line does not answer it (Cancel)"))
      << o.output;
  // The items were listed once, not at each round.
  size_t first = o.output.find("#6 \"1000\"");
  ASSERT_NE(first, std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("#6 \"1000\"", first + 1), std::string::npos) << o.output;

  // The converter's dialog answered line by line: landscape, from page 2.
  o = RunProgram("Kxset", {}, work.path(), home.path(), "/Tools/DVIPS\ndoc.dvi\n#10 1\n#4 2\n/Quit\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(Has(o, "Options: -p=2 -l=2")) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("doc.ps"))) << o.output;
}

// Names typed in a file dialog are the current folder's, even after a
// file of another folder was chosen; a name that is not there ends its
// dialog, and the lines after it are menu lines again.
TEST_F(ConsoleDialogsTest, FileNamesAreTheCurrentFolders) {
  TestUtil::TempDir other;
  TestUtil::WriteFile(other.File("Other"), "% another folder's configuration\n");
  Outcome o = RunProgram("Kxset", {}, work.path(), home.path(),
                         "/Config/Load Config File\n" + other.File("Other") + "\n/View/1\ndoc.dvi\n/Quit\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_FALSE(Has(o, "no such file")) << o.output;
  EXPECT_TRUE(Has(o, "View DVI file: doc.dvi")) << o.output;

  o = RunProgram("Kxset", {}, work.path(), home.path(), "/View/1\nnothere.dvi\n/Picture page.png\n/Quit\n");
  EXPECT_EQ(o.status, 1) << o.output;
  // The picture line is a menu line again: the terminal's picture.
  EXPECT_TRUE(Has(o, "Picture written: page.png")) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("page.png"))) << o.output;
}

// A picture or a saved text that cannot be written (a full disk) is said
// so and fails the run, in each program.
TEST_F(ConsoleDialogsTest, OutputsThatCannotBeWrittenFailTheRun) {
  if (!TestUtil::Exists("/dev/full")) KX_MISSING() << "no /dev/full";
  // A saved text is written as every output is: under a file-size limit
  // (as on a full disk) it fails with its name and the reason, and no
  // device is ever written into.
  constexpr long kRoom = 16;
  const struct {
    const char* program;
    std::string lines;
    const char* said;
    long limit;
  } cases[] = {
      {"Kxset", "/Picture /dev/full\n/Quit\n", "No picture written", 0},
      {"Kxset", "/File/Save Text\nout.txt\n/Quit\n", "Could not write file: out.txt (File too large)", kRoom},
      {"Kxft", "/File/Save Text\nout.txt\n/Quit\n", "Could not write file: out.txt (File too large)", kRoom},
      {"Kxweb", "/File/Save Text\nout.txt\n/Quit\n", "Could not write file: out.txt (File too large)", kRoom},
      {"Kxset", "/File/Save Text\n/dev/full\n/Quit\n",
       "Could not create file: full (a device stands at that name, not a file)", 0},
  };
  for (const auto& c : cases) {
    Outcome o = RunProgram(c.program, {}, work.path(), home.path(), c.lines, c.limit);
    EXPECT_EQ(o.status, 1) << c.program << " " << c.lines << o.output;
    EXPECT_TRUE(Has(o, c.said)) << o.output;
  }
  // Written, they leave the status as it was.
  Outcome o = RunProgram("Kxset", {}, work.path(), home.path(), "/File/Save Text\nsaved.txt\n/Quit\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("saved.txt")));
}

}  // namespace
