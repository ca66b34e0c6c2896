// Standard PostScript: the converter's prolog and pages through the
// printing session, delivered to a printer (a stand-in lp that keeps the
// document) as a PostScript document that Ghostscript renders like the
// converter's own file, also when every page is a section of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "document/PrintSession.h"
#include "platform/Dialogs.h"
#include "platform/Frontend.h"
#include "postscript/DVItoPS.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/QDPrinting.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using Platform::PrintDialogRequest;
// Each test builds a three-page DVI file in a temporary folder, calls CallDVIPS with a scripted
// answer to the print dialog, and inspects what comes out. SetUp puts a shell script named lp at
// the head of PATH, so a print job ends up as lp.job and its arguments as lp.args. The printed job
// is judged by rendering it and the converter's direct output with Ghostscript and comparing black
// pixel counts page by page. The default folder, configuration, PATH and frontend are shared by
// the whole process, so TearDown puts them back.
const std::string kAppDir = KX_APP_DIR;
constexpr int kDpi = 150;

// Sends every print job to the printer "kx-test" with the options given.
class ToPrinter : public Platform::Frontend {
 public:
  std::string options;
  bool accept = true;
  bool AnswerPrintDialog(PrintDialogRequest& r) override {
    r.destination.kind = Platform::PrintDestination::kPrinter;
    r.destination.printer = "kx-test";
    // Item numbers count from one while the extras are indexed from zero, hence the subtraction.
    // The fields are filled in even when accept is false, so a cancelled dialog differs only in
    // its return value.
    r.extras.at(QDPrinting::kIncOrOptsItem - 1).item.title = options;
    return accept;
  }
};

class StdPostScriptTest : public TestUtil::SupportTest {
 protected:
  static std::string Messages() {
    std::string out;
    for (const auto& d : Platform::DialogHistory()) out += d.params[0] + d.params[1] + "\n";
    return out;
  }
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
    if (!fs::exists(kAppDir + "/TeX/Fonts/PK/kxdemo.300pk")) KX_MISSING() << "no demo font";
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
    // The P line is a pattern: kxdemo at 300 dpi becomes kxdemo.300pk, the file checked for above.
    TestUtil::WriteFile(tmp.File("config.ps"),
                        "D 300\nM kxprinter\nT " + kAppDir + "/TeX/Fonts/TFM/Kx/\nP " + kAppDir +
                            "/TeX/Fonts/PK/%f.%dpk\nH " + kAppDir + "/TeX/PostScript/\n"
                            "@ letter 8.5in 11in\n@+ << /PageSize [612 792] >> setpagedevice\n");
    Config::SetDefaults();
    docs.dvi = {tmp.vol(), tmp.dir(), "doc.dvi", ""};
    Config::dvipsopts.clear();
    // A stand-in lp that keeps its arguments and the file it was given.
    TestUtil::WriteFile(tmp.File("lp"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + tmp.File("lp.args") +
                                            "\"\nfor last; do :; done\ncp \"$last\" \"" +
                                            tmp.File("lp.job") + "\"\n");
    // Without execute permission the PATH search would pass over this script.
    fs::permissions(tmp.File("lp"), fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldpath = path ? path : "";
    // The temporary folder goes first so that this lp is found before one installed on the system.
    setenv("PATH", (tmp.path() + ":" + oldpath).c_str(), 1);
    Platform::SetFrontend(&printer);
    WriteDVI();
  }
  void TearDown() override {
    // The frontend is a member of the fixture, so the global pointer must be dropped before the
    // fixture is destroyed.
    Platform::SetFrontend(nullptr);
    // An empty oldpath also covers a SetUp that ended before reading PATH, where nothing needs
    // restoring.
    if (!oldpath.empty()) setenv("PATH", oldpath.c_str(), 1);
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    Config::SetDefaults();
    TestUtil::SupportTest::TearDown();
  }
  // Three pages of the demo font's characters, each with a rule.
  void WriteDVI() {
    TestDvi::DviBuilder dvi;
    const char* words[] = {"ALTO", "Io10", "VIA:"};
    for (int page = 1; page <= 3; ++page) {
      dvi.Bop(page);
      // The font is defined once, on page 1, and later pages only select it. A section that starts
      // at page 2 therefore depends on the converter to supply the font again.
      if (page == 1) dvi.DefineFont(0, "kxdemo");
      dvi.Font(0);
      // Taken as TeX scaled points, 65536 to the point, 655360 is 10pt, so the pages move down 30,
      // 60 and 90pt. The rule below grows by 10pt a page, which helps the ink counts differ.
      dvi.Down(page * 655360 * 3);
      for (const char* c = words[page - 1]; *c; ++c) dvi.SetChar(*c);
      dvi.Rule(200000, 655360 * page);
      dvi.Eop();
    }
    TestUtil::WriteFile(tmp.File("doc.dvi"), dvi.FileText());
  }
  // Black pixels of each page of the converter's own file.
  std::vector<int> FileOutput(const std::vector<std::string>& opts) {
    std::vector<std::string> args = opts;
    args.insert(args.end(), {"-o", tmp.File("file.ps"), tmp.File("doc.dvi")});
    RunConverter::Outcome o = RunConverter::Run(args);
    EXPECT_EQ(o.result, 0) << o.terminal;
    return Ink(tmp.File("file.ps"));
  }
  // The three pages match what WriteDVI produces. Any Ghostscript message fails the test, and only
  // the amount of ink is compared, not its position.
  static std::vector<int> Ink(const std::string& ps) {
    std::vector<int> out;
    for (int page = 1; page <= 3; ++page) {
      std::string messages;
      Render::Image img = Render::Page(ps, page, kDpi, messages);
      EXPECT_EQ(messages, "") << ps << " page " << page;
      out.push_back(img.BlackCount());
    }
    return out;
  }
  // The tests pass toprinter as false, and the destination is set by the frontend's answer to the
  // dialog.
  void Call(bool bypass, bool toprinter, bool usestdps) {
    DVItoPS::CallDVIPS(docs, bypass, toprinter, usestdps, session);
  }
  TestUtil::TempDir tmp;
  ToPrinter printer;
  std::string oldpath;
  DVItoPS::Documents docs;
  RunSwitches::Switches session;
};

TEST_F(StdPostScriptTest, PrinterGetsTheDocumentTheConverterWouldWrite) {
  std::vector<int> expected = FileOutput({});
  Call(false, false, true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_NE(TestUtil::TerminalText().find("Sent to printer: kx-test"), std::string::npos);
  EXPECT_FALSE(TestUtil::Exists(tmp.File(DVItoPS::kPrologFile)));
  std::string args = TestUtil::ReadFile(tmp.File("lp.args"));
  // The script writes one argument per line, and rfind from position 0 tests for a prefix.
  EXPECT_EQ(args.rfind("-d\nkx-test\n-t\ndoc\n", 0), 0u) << args;
  std::string doc = TestUtil::ReadFile(tmp.File("lp.job"));
  EXPECT_EQ(doc.rfind("%!PS-Adobe-", 0), 0u);
  EXPECT_NE(doc.find("%%Page: 3 3\nTeXDict begin\n"), std::string::npos);
  // The command line leaves out the route and the DVI file.
  const size_t at = doc.find("%DVIPSCommandLine: dvips");
  ASSERT_NE(at, std::string::npos);
  const std::string line = doc.substr(at, doc.find('\n', at) - at);
  EXPECT_EQ(line.find("doc.dvi"), std::string::npos) << line;
  EXPECT_EQ(line.find('"'), std::string::npos) << line;
  std::vector<int> ink = Ink(tmp.File("lp.job"));
  EXPECT_EQ(ink, expected);
  // Equal counts alone would also accept pages that are blank in both files.
  for (int n : ink) EXPECT_GT(n, 0);
}

TEST_F(StdPostScriptTest, EverySectionKeepsItsFontDownloads) {
  // The same option reaches the two runs by different routes: as an argument here, through the
  // dialog's options item below.
  std::vector<int> expected = FileOutput({"-S1"});
  printer.options = "-S1";
  Call(false, false, true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  std::string doc = TestUtil::ReadFile(tmp.File("lp.job"));
  size_t second = doc.find("%%Page: 2 2");
  // With npos as its starting point, the backward search below would begin at the end of the
  // document and could match a later section's start.
  ASSERT_NE(second, std::string::npos);
  // The second section's start and fonts come just before its page.
  EXPECT_NE(doc.rfind("@start", second), doc.find("@start")) << doc;
  EXPECT_EQ(Ink(tmp.File("lp.job")), expected);
}

TEST_F(StdPostScriptTest, CancelledDialogSendsNothing) {
  printer.accept = false;
  Call(false, false, true);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TestUtil::TerminalText().find("*** CANCELLED ***"), std::string::npos);
  EXPECT_FALSE(TestUtil::Exists(tmp.File("lp.job")));
  EXPECT_FALSE(TestUtil::Exists(tmp.File(DVItoPS::kPrologFile)));
}

TEST_F(StdPostScriptTest, PDFFileDestinationGoesThroughGhostscript) {
  struct ToPDF : Platform::Frontend {
    bool AnswerPrintDialog(PrintDialogRequest& r) override {
      r.destination.kind = Platform::PrintDestination::kPDFFile;
      return true;
    }
  } pdf;
  Platform::SetFrontend(&pdf);
  // Cleared so that the message looked for at the end can only come from this call.
  TestUtil::ClearTerminal();
  Call(false, false, true);
  ASSERT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText() << Messages();
  // The dialog answer gives no file name; the PDF is expected beside doc.dvi under the same base
  // name.
  std::string out = TestUtil::ReadFile(tmp.File("doc.pdf"));
  EXPECT_EQ(out.rfind("%PDF-", 0), 0u);
  EXPECT_NE(TestUtil::TerminalText().find("PDF file written: " + tmp.File("doc.pdf")), std::string::npos);
}

}  // namespace
