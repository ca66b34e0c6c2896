// The printer stream: PostScript files, converted DVI files and text files
// reach a stand-in print command as its standard input, the command is
// run by its words without a shell, the text prolog prints any text as
// text, and the refusals and cancels say what happened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "document/PrintSession.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "postscript/DVItoPS.h"
#include "postscript/PStoPrinter.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/support/ConfigTestUtil.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
const std::string kAppDir = KX_APP_DIR;
constexpr int kPointsPerInch = 72;

// A print command that keeps its arguments (one a line) and its input
// beside itself.
const char* kStandIn =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "printf '%s\\n' \"$@\" > \"$here/args\"\n"
    "cat > \"$here/input\"\n";

class PrinterStreamTest : public ConfigTestUtil::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTestUtil::ConfigTest::SetUp();
    PStoPrinter::Init();
    PStoPrinter::usestdps = false;
    fs::create_directories(bin.path());
    for (const char* name : {"lpr", "lp"}) {
      TestUtil::WriteFile(bin.File(name), kStandIn);
      fs::permissions(bin.File(name), fs::perms::owner_all);
    }
    ASSERT_TRUE(Read("unix_path = \"" + bin.path() + ":/usr/bin:/bin\"\n"));
    TestUtil::ClearTerminal();
    Config::sendps = "lpr";
    // As the application starts on this system: PostScript unless the
    // File menu forces another choice.
    Config::forcePS = true;
    Config::texthdr = kAppDir + "/TeX/PostScript/text.pro";
    KxExtras::SetDefaultDir(docs.vol(), docs.dir());
  }
  void TearDown() override {
    Platform::SetFrontend(nullptr);
    LowLevel::EventProc = LowLevel::DoNothing;
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    ConfigTestUtil::ConfigTest::TearDown();
  }
  bool Ran() const { return fs::exists(bin.File("input")); }
  std::string Args() const { return TestUtil::ReadFile(bin.File("args")); }
  std::string Input() const { return TestUtil::ReadFile(bin.File("input")); }
  std::string Doc(const std::string& name, const std::string& bytes) {
    TestUtil::WriteFile(docs.File(name), bytes);
    return name;
  }
  // The text Ghostscript finds drawn on the pages of a PostScript file.
  static std::string DrawnText(const std::string& ps) {
    std::string out = ps + ".txt";
    std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile='" + out +
                      "' '" + ps + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
    return TestUtil::ReadFile(out);
  }
  TestUtil::TempDir bin, docs;
};

TEST_F(PrinterStreamTest, APostScriptFileReachesTheCommandUnchanged) {
  std::string bytes = "%!PS\n";
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  // A name a shell would take apart; no shell ever sees it.
  const std::string name = "-my file 'x'; touch pwned \"q\".ps";
  Doc(name, bytes);
  Config::sendps = "lpr -P office";
  PStoPrinter::SendPSFile(name, docs.vol(), docs.dir());
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_EQ(Input(), bytes);
  EXPECT_EQ(Args(), "-P\noffice\n");
  EXPECT_FALSE(fs::exists(docs.File("pwned")));
  EXPECT_EQ(Terminal(), "Sending PostScript file: " + name + "\nUnix print command: lpr -P office\n\n");
}

TEST_F(PrinterStreamTest, RefusalsSayWhyAndSendNothing) {
  Doc("a.ps", "%!PS\n");
  Doc("a.txt", "text\n");
  struct Case {
    const char* what;
    std::string sendps;
    bool forcenonPS;
    std::string file;
    bool text;
    std::string message;
  };
  const Case cases[] = {
      {"empty send_ps", "", false, "a.ps", false,
       "The send_ps parameter is empty, so printing has been cancelled.\n\n*** CANCELLED ***\n"},
      {"empty send_ps, text", "", false, "a.txt", true,
       "The send_ps parameter is empty, so printing has been cancelled.\n\n*** CANCELLED ***\n"},
      {"blank send_ps", "   ", false, "a.ps", false,
       "The send_ps parameter is empty, so printing has been cancelled.\n\n*** CANCELLED ***\n"},
      {"plain lpr in capitals, printer without PostScript", "LPR", true, "a.ps", false,
       "The current printer does not support PostScript.\n"},
      {"missing file", "lpr", false, "none.ps", false, "Couldn't open file!\n\n*** CANCELLED ***\n"},
      {"missing text file", "lpr", false, "none.txt", true, "Couldn't open file!\n"},
      // The advice fits the file: a PostScript file needs the command; a
      // text file can become a PDF file through the print session.
      {"unknown command", "kx-no-printer -x", false, "a.ps", false,
       "*** Command not found: kx-no-printer ***\nThe print command is not installed: install a "
       "print client (for example the cups-client package, which provides lpr) or name another "
       "in send_ps: a PostScript file is printed only through it.\n\n*** CANCELLED ***\n"},
      {"unknown command, text", "kx-no-printer -x", false, "a.txt", true,
       "*** Command not found: kx-no-printer ***\nThe print command is not installed: install a "
       "print client (for example the cups-client package, which provides lpr) or name another "
       "in send_ps, or make a PDF file of the text: switch on File > Use Standard PostScript and "
       "choose \"PDF file\" in the print dialog.\n\n*** CANCELLED ***\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::ClearTerminal();
    Config::sendps = c.sendps;
    Config::forcenonPS = c.forcenonPS;
    Config::forcePS = !c.forcenonPS;
    uint32_t beeps = Platform::BeepCount();
    LowLevel::interrupted = false;
    if (c.text)
      PStoPrinter::PrintTextFile(c.file, docs.vol(), docs.dir(), {});
    else
      PStoPrinter::SendPSFile(c.file, docs.vol(), docs.dir());
    std::string t = Terminal();
    EXPECT_EQ(t.substr(t.size() - std::min(t.size(), c.message.size())), c.message) << t;
    EXPECT_GT(Platform::BeepCount(), beeps);
    EXPECT_FALSE(Ran());
    // Nothing was sent: the task failed.
    EXPECT_TRUE(LowLevel::interrupted);
  }
  // A command with options of its own is trusted to take PostScript.
  Config::sendps = "lpr -P office";
  PStoPrinter::SendPSFile("a.ps", docs.vol(), docs.dir());
  EXPECT_EQ(Input(), "%!PS\n");
}

TEST_F(PrinterStreamTest, APrologThatCannotBeOpenedSendsNoJob) {
  Doc("a.txt", "text\n");
  // The message names the file by its slash path, as configured in the
  // application's folder or in colon form.
  for (const char* prolog : {"NoSuchProlog.pro", ":TeX:PostScript:NoSuchProlog.pro"}) {
    SCOPED_TRACE(prolog);
    TestUtil::ClearTerminal();
    LowLevel::interrupted = false;
    Config::texthdr = prolog;
    PStoPrinter::PrintTextFile("a.txt", docs.vol(), docs.dir(), {});
    const std::string path = FileIO::UnixPathOf(prolog, LowLevel::appVol, LowLevel::appDir);
    ASSERT_EQ(path.find(':'), std::string::npos) << path;
    EXPECT_NE(Terminal().find("Couldn't open prolog file: " + path + "\n"), std::string::npos) << Terminal();
    EXPECT_TRUE(LowLevel::interrupted);
    EXPECT_FALSE(Ran());
  }
}

// Polls at every byte and cancels at the thousandth poll.
int polls = 0;
void CancelOnThousandthPoll() {
  if (++polls == 1000) LowLevel::interrupted = true;
  LowLevel::nextcheck = 0;
}

// The cancel ends the command too: what it took in by then is the start
// of the file, never more.
TEST_F(PrinterStreamTest, ACancelStopsTheCopyAndEndsTheCommand) {
  const std::string big(4 << 20, 'x');
  Doc("big.ps", big);
  polls = 0;
  Platform::AdvanceTicks(1);  // a check asked for at once is due
  LowLevel::EventProc = CancelOnThousandthPoll;
  PStoPrinter::SendPSFile("big.ps", docs.vol(), docs.dir());
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_TRUE(Terminal().ends_with("\n*** CANCELLED ***\n")) << Terminal();
  EXPECT_EQ(Terminal().find("The print failed"), std::string::npos) << Terminal();
  const std::string got = Ran() ? Input() : "";
  EXPECT_LT(got.size(), big.size());
  EXPECT_EQ(got, big.substr(0, got.size()));
}

TEST_F(PrinterStreamTest, ATextFilePrintsAsTextWhateverItHolds) {
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  ASSERT_TRUE(fs::exists(Config::texthdr)) << "the build did not lay out the text prolog";
  const std::string longLine(200, 'L');
  const std::string text = "a\tTAB\n"
                           "        TAB\n"
                           "showpage quit\n"
                           "%%EOF\n"
                           "(escape) print flush stop\r\n" +
                           longLine + "\nthe last line\n";
  Doc("notes.txt", text);
  PStoPrinter::PrintTextFile("notes.txt", docs.vol(), docs.dir(), {});
  EXPECT_FALSE(LowLevel::interrupted) << Terminal();
  EXPECT_EQ(Terminal(), "Text file: notes.txt\n\n");
  // The prolog, then the text as it stands.
  const std::string prolog = TestUtil::ReadFile(Config::texthdr);
  ASSERT_EQ(Input(), prolog + text);
  const std::string job = bin.File("input");

  std::string drawn = DrawnText(job);
  for (const std::string& line : {std::string("showpage quit"), std::string("%%EOF"),
                                  std::string("(escape) print flush stop"), std::string("the last line")})
    EXPECT_NE(drawn.find(line), std::string::npos) << line << " missing in:\n" << drawn;
  // The long line goes on over the following rows: every L is drawn.
  size_t ls = 0;
  for (char c : drawn) ls += c == 'L';
  EXPECT_EQ(ls, longLine.size()) << drawn;

  // The tab moves "TAB" to column 8, where eight blanks put it.
  constexpr int kDpi = 144;
  std::string messages;
  Render::Image page = Render::Page(job, 1, kDpi, messages, docs.File("notes.png"));
  ASSERT_EQ(messages, "");
  ASSERT_GT(page.width, 0);
  const double px = double(kDpi) / kPointsPerInch;
  const int left = int(54 * px), top = int(54 * px), row = int(12 * px), col = int(6 * px);
  auto ink = [&](int r, int c0, int c1) {
    int n = 0;
    for (int y = top + r * row; y < top + (r + 1) * row; ++y)
      for (int x = left + c0 * col; x < left + c1 * col; ++x) n += page.Black(x, y);
    return n;
  };
  EXPECT_GT(ink(0, 0, 1), 0);   // "a"
  EXPECT_EQ(ink(0, 1, 8), 0);   // the tab's blanks
  EXPECT_EQ(ink(1, 0, 8), 0);   // eight blanks
  EXPECT_GT(ink(0, 8, 11), 0);  // "TAB" in both rows, the same pixels
  for (int y = 0; y < row; ++y)
    for (int x = left + 8 * col; x < left + 11 * col; ++x)
      ASSERT_EQ(page.Black(x, top + y), page.Black(x, top + row + y)) << x << "," << y;
}

TEST_F(PrinterStreamTest, AConvertedDVIFilePrintsAsItsFileOutputDoes) {
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.Rule(4 * 65536, 200 * 65536);
  dvi.Down(40 * 65536);
  dvi.Rule(30 * 65536, 10 * 65536);
  dvi.Eop();
  Doc("rules.dvi", dvi.FileText());
  Doc("config.ps", "H " + kAppDir + "/TeX/PostScript/\n");
  DVItoPS::Documents rules{{docs.vol(), docs.dir(), "rules.dvi", ""}, {}};
  RunSwitches::Switches session;
  Config::dvipsopts = "-q";
  DVItoPS::CallDVIPS(rules, true, false, false, session);
  ASSERT_FALSE(LowLevel::interrupted) << Terminal();
  EXPECT_FALSE(Ran());
  DVItoPS::CallDVIPS(rules, true, true, false, session);
  ASSERT_FALSE(LowLevel::interrupted) << Terminal();
  ASSERT_TRUE(Ran());
  EXPECT_EQ(Input().substr(0, 4), "%!PS");

  int ink = 0;
  EXPECT_EQ(Render::ComparePages(docs.File("rules.ps"), bin.File("input"), 1, 100, ink), "");
  EXPECT_GT(ink, 0);

  // An empty send_ps refuses the converter's printer output too.
  TestUtil::ClearTerminal();
  fs::remove(bin.File("input"));
  Config::sendps = "";
  DVItoPS::CallDVIPS(rules, true, true, false, session);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(Terminal().find("The send_ps parameter is empty, so printing has been cancelled."),
            std::string::npos)
      << Terminal();
  EXPECT_FALSE(Ran());
}

// Answers the print dialog with a number of copies.
class CopiesFrontend : public Platform::Frontend {
 public:
  uint32_t copies = 1;
  bool AnswerPrintDialog(Platform::PrintDialogRequest& r) override {
    r.copies = copies;
    return true;
  }
};

// Without a PostScript printer, or with standard PostScript asked for, a
// text file is drawn through the printing session: each copy reads the
// file anew and starts on a page of its own; the print command is not
// used.
TEST_F(PrinterStreamTest, WithoutPostScriptATextFileIsDrawnOnceForEachCopy) {
  if (std::system("pdfinfo -v >/dev/null 2>&1") != 0) KX_MISSING() << "poppler-utils is missing";
  CopiesFrontend frontend;
  frontend.copies = 3;
  Platform::SetFrontend(&frontend);
  Doc("notes.txt", "one line\tand a tab\nno line end at the end");
  struct Case {
    bool forcenonPS, usestdps;
  };
  for (Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.usestdps ? "standard PostScript" : "no PostScript");
    fs::remove(docs.File("notes.txt.pdf"));
    Config::forcenonPS = c.forcenonPS;
    Config::forcePS = !c.forcenonPS;
    PStoPrinter::usestdps = c.usestdps;
    PStoPrinter::PrintTextFile("notes.txt", docs.vol(), docs.dir(), {});
    EXPECT_FALSE(LowLevel::interrupted) << Terminal();
    EXPECT_FALSE(Ran());
    const std::string pdf = docs.File("notes.txt.pdf");
    ASSERT_TRUE(fs::exists(pdf)) << Terminal();
    std::string info = docs.File("info");
    std::system(("pdfinfo '" + pdf + "' > '" + info + "'").c_str());
    EXPECT_NE(TestUtil::ReadFile(info).find("\nPages:           3\n"), std::string::npos)
        << TestUtil::ReadFile(info);
    // Every copy has the last line, which has no line end.
    std::string text = docs.File("text");
    std::system(("pdftotext '" + pdf + "' '" + text + "'").c_str());
    std::string drawn = TestUtil::ReadFile(text);
    size_t lasts = 0;
    for (size_t at = drawn.find("no line end at the end"); at != std::string::npos;
         at = drawn.find("no line end at the end", at + 1))
      ++lasts;
    EXPECT_EQ(lasts, 3u) << drawn;
  }
}

TEST_F(PrinterStreamTest, NumbersAndStringsGoOutInDecimalAndUpToTheirZeroByte) {
  ASSERT_TRUE(PStoPrinter::OpenPrinter());
  PStoPrinter::SendString(std::string_view("ab\0cd", 5));
  PStoPrinter::SendChar(' ');
  PStoPrinter::SendLongCard(4294967295u);
  PStoPrinter::SendChar(' ');
  PStoPrinter::SendLongInt(-2147483647 - 1);
  PStoPrinter::ClosePrinter();
  EXPECT_EQ(Input(), "ab 4294967295 -2147483648");
}

}  // namespace
