// Kxset --print as a person runs it: a DVI file is converted into the
// print command (a stand-in that keeps what it gets) and prints as the
// converter's file does, a PostScript file is sent as it stands, a text
// file goes behind the text prolog; the program ends when it is done.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/RunProgram.h"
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
  TestUtil::TempDir home, work;
};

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
  EXPECT_TRUE(TestUtil::Exists(work.File("doc.pdf"))) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("bin/input")));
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

// A second start with --print hands its documents to the Kxset that runs
// already (waiting for typed commands) and ends at once; the running one
// prints them through its print-documents handler. Once that one has
// ended, a start does the work itself again.
TEST_F(KxsetPrintTest, APrintGoesToTheKxsetThatRunsAlready) {
  Local(true);
  const std::string ps = "%!PS\n72 72 moveto 144 144 lineto stroke showpage\n";
  TestUtil::WriteFile(work.File("page.ps"), ps);
  const std::string firstOutput = work.File("first.out");
  const std::string socket = home.File("kx-KXST.sock");
  E2E::Running first = E2E::StartProgram("Kxset", {}, work.path(), home.path(), firstOutput);
  ASSERT_TRUE(WaitFor([&] { return TestUtil::Exists(socket); })) << TestUtil::ReadFile(firstOutput);

  E2E::Outcome o = Print("page.ps");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Printing through the running Kxset: " + work.File("page.ps")),
            std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("Sending PostScript file"), std::string::npos) << o.output;
  EXPECT_TRUE(WaitFor([&] { return Input() == ps; })) << TestUtil::ReadFile(firstOutput);

  // A DVI file goes through the converter into the print command there.
  o = Print("doc.dvi");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(E2E::FinishProgram(first), 0);
  const std::string printed = TestUtil::ReadFile(firstOutput);
  EXPECT_NE(printed.find("Sending PostScript file: page.ps"), std::string::npos) << printed;
  EXPECT_NE(printed.find("' -> lpr"), std::string::npos) << printed;
  EXPECT_EQ(Input().rfind("%!PS-Adobe", 0), 0u) << Input().substr(0, 100);

  EXPECT_FALSE(TestUtil::Exists(socket));
  o = Print("page.ps");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Sending PostScript file: page.ps"), std::string::npos) << o.output;
}

}  // namespace
