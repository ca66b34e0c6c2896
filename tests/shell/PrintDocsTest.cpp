// The print-documents event: each document by its kind, in the order of
// the event, through the printing configuration; a stand-in print command
// keeps what it gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/AppleEvents.h"
#include "shell/Kxset.h"
#include "support/Config.h"
#include "tests/shell/KxsetFixture.h"
#include "tests/support/EnvAndAlerts.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using KxsetTestHelpers::KxsetShellTest;

class PrintDocsTest : public KxsetShellTest {
 protected:
  void SetUp() override {
    KxsetShellTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(docs.File("bin"));
    // Each job is appended, so that the order of the jobs shows.
    TestUtil::WriteFile(docs.File("bin/lpr"),
                        "#!/bin/sh\ncat >> \"$(dirname \"$0\")/jobs\"\necho '<end of job>' >> "
                        "\"$(dirname \"$0\")/jobs\"\n");
    fs::permissions(docs.File("bin/lpr"), fs::perms::owner_all);
    TestUtil::WriteFile(app.File("TeX/Configs/Printing"), "dvips_options = -q\n");
  }
  void Configure(const std::string& printingConfig) {
    WriteDefault("to_printer = true\nbypass_print_dialog = true\nprinting_config = " +
                 printingConfig + "\nunix_path = \"" + docs.File("bin") + ":/usr/bin:/bin\"\n");
    Kxset::Initialize();
    EnterDocs();
  }
  void PrintDocs(const std::vector<std::string>& paths) {
    Kxset::HandlePrintDocs({Platform::kCoreEventClass, Platform::kAEPrintDocuments, paths, 0});
  }
  std::string Jobs() { return TestUtil::ReadFile(docs.File("bin/jobs")); }
};

TEST_F(PrintDocsTest, DocumentsPrintByTheirKindInTheirOrder) {
  Configure("Printing");
  const std::string ps = "%!PS\n% the PostScript file\n";
  const std::string text = "a text file without a type\n";
  std::string psDoc = Doc("one.PS", ps);
  std::string binary = Doc("data", std::string("\x01\x00\x02 not text", 12));
  std::string textDoc = Doc("notes", text);
  std::string tex = Doc("paper.tex", "\\bye\n");
  PrintDocs({psDoc, binary, textDoc, tex});
  const std::string prolog = TestUtil::ReadFile(app.File("TeX/PostScript/text.pro"));
  // A TeX file is text too (the Finder gave it the text type).
  EXPECT_EQ(Jobs(), ps + "<end of job>\n" + prolog + text + "<end of job>\n" + prolog +
                        "\\bye\n<end of job>\n")
      << TestUtil::TerminalText();
  EXPECT_EQ(Config::PSname, "one.PS");
}

TEST_F(PrintDocsTest, APrintingConfigurationThatCannotBeReadPrintsNothing) {
  Configure("NoSuchConfig");
  std::string textDoc = Doc("notes.txt", "text\n");
  PrintDocs({textDoc});
  EXPECT_FALSE(fs::exists(docs.File("bin/jobs")));
  EXPECT_EQ(TestUtil::TerminalText().find("Text file:"), std::string::npos)
      << TestUtil::TerminalText();
}

}  // namespace

namespace {

// Opened documents run their drop lists one after the other, in the
// order of the event: three PostScript files are sent as three jobs.
TEST_F(PrintDocsTest, OpenedDocumentsRunTheirDropListsInOrder) {
  WriteDefault("drop_ps = send\nunix_path = \"" + docs.File("bin") + ":/usr/bin:/bin\"\n");
  Kxset::Initialize();
  EnterDocs();
  std::vector<std::string> paths;
  for (const char* name : {"c.ps", "a.eps", "b.PS"}) paths.push_back(Doc(name, std::string("%!PS ") + name + "\n"));
  Kxset::HandleOpenDocs({Platform::kCoreEventClass, Platform::kAEOpenDocuments, paths, 0});
  EXPECT_EQ(Jobs(), "%!PS c.ps\n<end of job>\n%!PS a.eps\n<end of job>\n%!PS b.PS\n<end of job>\n")
      << TestUtil::TerminalText();
}

}  // namespace

namespace {

// A document gone before its turn is named by a warning, and the others
// are still opened.
TEST_F(PrintDocsTest, AVanishedDocumentIsReported) {
  WriteDefault("drop_ps = send\nunix_path = \"" + docs.File("bin") + ":/usr/bin:/bin\"\n");
  Kxset::Initialize();
  EnterDocs();
  Platform::ClearDialogHistory();
  std::string kept = Doc("kept.ps", "%!PS kept\n");
  Kxset::HandleOpenDocs({Platform::kCoreEventClass, Platform::kAEOpenDocuments, {docs.File("gone.ps"), kept}, 0});
  EXPECT_EQ(SupportTestHelpers::AlertsShown("GetFileInfo failed!"), 1u);
  EXPECT_NE(Jobs().find("%!PS kept\n<end of job>\n"), std::string::npos) << TestUtil::TerminalText();
}

}  // namespace
