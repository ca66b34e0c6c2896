// The printing session as the application uses it: the job's name, the
// page range, increment, copies and magnification that the print dialog
// leaves, the checks of its entries, and the layout of printed text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "document/PrintSession.h"
#include "platform/Frontend.h"
#include "support/Config.h"
#include "support/LowLevel.h"
#include "support/PrintOptions.h"
#include "support/QDPrinting.h"
#include "tests/support/SpecialFixture.h"
#include "tests/util/TestUtil.h"

namespace {

namespace Q = QDPrinting;
using Platform::PrintDialogRequest;

// Answers the print dialog as a test says, and keeps what it was shown.
class DialogFrontend : public Platform::Frontend {
 public:
  // When left empty, the dialog is accepted with its entries as the session filled them in.
  std::function<bool(PrintDialogRequest&)> answer;
  // Copied before the answer changes the request, so a test sees what the session offered and not
  // what the test itself typed.
  PrintDialogRequest shown;
  int asked = 0;
  bool AnswerPrintDialog(PrintDialogRequest& r) override {
    ++asked;
    shown = r;
    return answer ? answer(r) : true;
  }
};

// Each test runs a job in the order Start, StartDocument, OpenPage, printing, ClosePage, Stop, or
// the first part of it. Start takes its page range and copies out through the fixture's fields and
// changes the fixture's job options in place.
class QDPrintingTest : public SupportTestHelpers::FolderTest {
 protected:
  void SetUp() override {
    SupportTestHelpers::FolderTest::SetUp();
    Config::SetDefaults();
    Platform::SetFrontend(&frontend);
    SetPages(10);
    // Set before the job's options are built on the next line, since tests expect these converter
    // options in the job and in the dialog.
    Config::dvipsopts = "-t a4";
    job = PrintOptions::Configured(300, {});
  }
  void TearDown() override {
    // The job goes first, while the frontend it was started with is still installed. The frontend
    // is then taken out because it is a member of this fixture and dies with it.
    print.reset();
    Platform::SetFrontend(nullptr);
    SupportTestHelpers::FolderTest::TearDown();
  }
  void SetPages(int n) {
    dvi.counts.resize(size_t(n));
    // Each page's count equals its position, so a test that needs to tell the two apart must
    // change a count itself.
    for (int i = 0; i < n; ++i) dvi.counts[size_t(i)] = i + 1;
  }
  // A new job in place of the last one.
  Q::PrintJob& NewJob(int16_t kind = Q::kDVIJob, bool postscript = false) {
    // The new job is built before the old one is destroyed, so both exist for a moment. A
    // reference from an earlier call is no longer valid afterwards.
    print = std::make_unique<Q::PrintJob>(kind, postscript);
    return *print;
  }
  static PrintDialogRequest::Extra& Extra(PrintDialogRequest& r, int n) {
    // Dialog items are numbered from 1, the vector from 0. With at(), an item the dialog lacks
    // throws instead of reading past the end.
    return r.extras.at(size_t(n - 1));
  }
  DialogFrontend frontend;
  Q::DVIPages dvi;  // the file the dialog shows
  PrintOptions::Options job;
  // Filled in by Start. They are 16 bits wide while the dialog's numbers are 32, so larger entries
  // have to be brought into range.
  uint16_t first = 0, last = 0, copies = 0;
  std::unique_ptr<Q::PrintJob> print;
};

// "a.dv" keeps its ending because that has two letters, "notes.txt" because it is a text job, and
// "x.y.dvi" loses only its last part.
TEST_F(QDPrintingTest, JobNameDropsOnlyAThreeLetterExtensionOfADVIFile) {
  struct Case {
    const char* title;
    int16_t kind;
    const char* name;
  } cases[] = {{"paper.dvi", Q::kDVIJob, "paper"},
               {"a.dv", Q::kDVIJob, "a.dv"},
               {"notes.txt", Q::kTextJob, "notes.txt"},
               {"x.y.dvi", Q::kDVIJob, "x.y"}};
  for (const Case& c : cases) {
    Q::PrintJob& p = NewJob(c.kind);
    EXPECT_TRUE(p.Start(c.title, dvi, true, job, first, last, copies)) << c.title;
    EXPECT_EQ(p.JobName(), c.name) << c.title;
    // Stop succeeds even though no document was begun.
    EXPECT_TRUE(p.Stop(false));
  }
  EXPECT_EQ(frontend.asked, 0);  // bypass shows no dialog
}

TEST_F(QDPrintingTest, DialogRangeIncrementAndCopiesAreMadeFitForTheFile) {
  // The range is first brought within the file's 10 pages, then the last page is moved back to one
  // the increment reaches. From 2 by 3 the pages are 2, 5, 8, so 10 becomes 8; 70000 becomes 10,
  // and from 1 by 2 that becomes 9. A last page before the first is raised to it, and copies are
  // kept from 1 to 65535.
  struct Case {
    bool all;
    uint32_t first, last, copies;
    const char* increment;
    uint16_t wantFirst, wantLast, wantCopies;
  } cases[] = {
      {false, 3, 2, 1, "1", 3, 3, 1},     {false, 12, 20, 1, "1", 10, 10, 1},
      {true, 0, 0, 1, "1", 1, 10, 1},     {false, 1, 10, 1, "3", 1, 10, 1},
      {false, 2, 10, 1, "3", 2, 8, 1},    {false, 0, 4, 0, "1", 1, 4, 1},
      {false, 1, 70000, 70000, "2", 1, 9, 65535},
  };
  for (const Case& c : cases) {
    frontend.answer = [&c](PrintDialogRequest& r) {
      r.allPages = c.all;
      // With all pages chosen, the range entries stay as the dialog had them, and the zeros in the
      // table are not used.
      if (!c.all) r.first = c.first, r.last = c.last;
      r.copies = c.copies;
      Extra(r, Q::kIncOrOptsItem).item.title = c.increment;
      return true;
    };
    ASSERT_TRUE(NewJob().Start("t.dvi", dvi, false, job, first, last, copies)) << c.first << "-" << c.last;
    EXPECT_EQ(first, c.wantFirst) << c.first << "-" << c.last << " by " << c.increment;
    EXPECT_EQ(last, c.wantLast) << c.first << "-" << c.last << " by " << c.increment;
    EXPECT_EQ(copies, c.wantCopies);
  }
}

TEST_F(QDPrintingTest, DialogShowsTheFilesPagesAndTakesItsSwitches) {
  // The tenth page's count now differs from its position, so the range text must show both: the
  // position, then the count in brackets.
  dvi.counts[9] = -4;
  // Each switch starts opposite to the answer below, so a switch that was not taken over would
  // show.
  job.reverse = job.stats = false;
  job.makemissingfont = true;
  frontend.answer = [](PrintDialogRequest& r) {
    Extra(r, Q::kReverseItem).item.value = 1;
    Extra(r, Q::kStatsItem).item.value = 1;
    Extra(r, Q::kMakeFontsItem).item.value = 0;
    Extra(r, Q::kMagItem).item.title = "1200";
    return true;
  };
  ASSERT_TRUE(NewJob().Start("t.dvi", dvi, false, job, first, last, copies));
  EXPECT_EQ(Extra(frontend.shown, Q::kRangeItem).item.title, "1/[1]  to  10/[-4]");
  EXPECT_EQ(Extra(frontend.shown, Q::kMagItem).item.title, "1000");
  EXPECT_EQ(Extra(frontend.shown, Q::kIncOrOptsLabel).item.title, "Page increment:");
  EXPECT_EQ(frontend.shown.maxPage, 10u);
  // The job takes the switches and the magnification; the session keeps
  // the switches for the next dialog, and the configuration stays as its
  // files say.
  EXPECT_TRUE(job.reverse);
  EXPECT_TRUE(job.stats);
  EXPECT_FALSE(job.makemissingfont);
  EXPECT_EQ(job.mag, 1200);
  // Starts as true, so that false afterwards proves the switch was copied from the job.
  RunSwitches::Switches session{.makemissingfont = true};
  PrintOptions::KeepDialogSwitches(job, session);
  EXPECT_TRUE(session.reverse);
  EXPECT_TRUE(session.stats);
  EXPECT_FALSE(session.makemissingfont);
  EXPECT_FALSE(Config::reverse);
  EXPECT_FALSE(Config::stats);

  // For a PostScript printer the increment gives way to the options.
  frontend.answer = [](PrintDialogRequest& r) {
    // The same dialog item that held the increment now holds the converter's options.
    Extra(r, Q::kIncOrOptsItem).item.title = "-D 600";
    return true;
  };
  EXPECT_TRUE(NewJob(Q::kDVIJob, true).Start("t.dvi", dvi, false, job, first, last, copies));
  EXPECT_EQ(Extra(frontend.shown, Q::kIncOrOptsLabel).item.title, "DVIPS options:");
  EXPECT_EQ(Extra(frontend.shown, Q::kIncOrOptsItem).item.title, "-t a4");
  EXPECT_EQ(job.converteropts, "-D 600");
  // No increment can be entered in this dialog, so the job steps page by page.
  EXPECT_EQ(job.increment, 1);
  EXPECT_EQ(Config::dvipsopts, "-t a4");
}

TEST_F(QDPrintingTest, BadEntriesAndCancelStopTheJob) {
  struct Case {
    int16_t kind;
    int item;
    const char* text;
    const char* message;  // empty: accepted
  } cases[] = {
      {Q::kDVIJob, Q::kMagItem, "0", "DVI magnification must be from 1 to 10000."},
      {Q::kDVIJob, Q::kMagItem, "10001", "DVI magnification must be from 1 to 10000."},
      {Q::kDVIJob, Q::kMagItem, "", "DVI magnification must be from 1 to 10000."},
      {Q::kDVIJob, Q::kMagItem, "10000", ""},
      {Q::kDVIJob, Q::kIncOrOptsItem, "0", "Page increment must be a positive integer."},
      {Q::kDVIJob, Q::kIncOrOptsItem, "x", "Page increment must be a positive integer."},
      {Q::kTextJob, Q::kTabItem, "100", "Tab width must be an integer from 1 to 99."},
      {Q::kTextJob, Q::kTabItem, "0", "Tab width must be an integer from 1 to 99."},
      {Q::kTextJob, Q::kTabItem, "99", ""},
  };
  for (const Case& c : cases) {
    // An accepted entry must show no message at all, though a refused one came in an earlier
    // round, so each case needs a fresh start. The frontend is installed again so that the dialog
    // reaches the answer set below.
    Fresh();
    Platform::SetFrontend(&frontend);
    frontend.answer = [&c](PrintDialogRequest& r) {
      Extra(r, c.item).item.title = c.text;
      return true;
    };
    // The job answers; the program's cancel flag is the caller's.
    EXPECT_EQ(NewJob(c.kind).Start("t.dvi", dvi, false, job, first, last, copies), *c.message == 0) << c.text;
    EXPECT_FALSE(LowLevel::interrupted) << c.text;
    std::vector<std::string> shown = Messages();
    if (*c.message) {
      ASSERT_FALSE(shown.empty()) << c.text;
      EXPECT_EQ(shown.back(), c.message);
    } else {
      // The streamed text is evaluated only when the check fails, and then there is a last message
      // to show.
      EXPECT_TRUE(shown.empty()) << shown.back();
    }
  }
  // Returning false stands for the user cancelling the dialog.
  frontend.answer = [](PrintDialogRequest&) { return false; };
  EXPECT_FALSE(NewJob().Start("t.dvi", dvi, false, job, first, last, copies));
  // A job that did not start begins no document.
  EXPECT_FALSE(print->StartDocument());
}

TEST_F(QDPrintingTest, BypassPrintsTheWholeFileOnceAtItsOwnMagnification) {
  // The file and the job disagree on purpose: the file's 1440 must replace the job's 500. An
  // increment of 4 left in force would end the range at page 9 (1, 5, 9) and not 10.
  dvi.mag = 1440;
  job.mag = 500;
  job.increment = 4;
  EXPECT_TRUE(NewJob().Start("t.dvi", dvi, true, job, first, last, copies));
  EXPECT_EQ(frontend.asked, 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 10);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(job.mag, 1440);
  EXPECT_EQ(job.increment, 1);
  EXPECT_EQ(job.converteropts, "-t a4");
}

// The text lines a text page recorded, in order.
std::vector<std::string> TextLines(const Q::PrintJob& p) {
  // Call this only with a page open, since the port is used without a test for null.
  std::vector<std::string> out;
  for (const auto& op : p.Port()->Ops())
    if (op.kind == Platform::PrintPort::Op::kText) out.push_back(op.text);
  return out;
}

TEST_F(QDPrintingTest, TextLinesExpandTabsAndKeepAtMost255Characters) {
  frontend.answer = [](PrintDialogRequest& r) {
    Extra(r, Q::kTabItem).item.title = "8";
    return true;
  };
  Q::PrintJob& p = NewJob(Q::kTextJob);
  ASSERT_TRUE(p.Start("notes.txt", dvi, false, job, first, last, copies));
  ASSERT_TRUE(p.StartDocument());
  ASSERT_TRUE(p.OpenPage());
  ASSERT_NE(p.Port(), nullptr);
  // Tabs go to the next multiple of 8: after "abc" that takes 5 spaces, while "abcdefgh" already
  // stands at 8 and goes on to 16.
  p.PrintString("abc\tX\r");
  p.PrintString("abcdefgh\tY\n");
  // CR LF ends one line, not two; the last LF ends an empty line of its own.
  p.PrintString("one\r\ntwo\n\n");
  p.PrintString(std::string(300, 'w') + "\n");
  // The first tab would run from 250 to 256, but the line is full after 5 spaces, so the second
  // tab and the Z are dropped.
  p.PrintString(std::string(250, 'v') + "\t\tZ\n");
  // The length is given so that the string keeps its zero byte. Printing stops there, before the
  // line end, so the line stays open until the CR below ends it.
  p.PrintString(std::string("cut\0here\n", 9));
  p.Print('\r');
  std::vector<std::string> lines = TextLines(p);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "abc     X");
  EXPECT_EQ(lines[1], "abcdefgh        Y");
  EXPECT_EQ(lines[2], "one");
  EXPECT_EQ(lines[3], "two");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], std::string(255, 'w'));
  EXPECT_EQ(lines[6], std::string(250, 'v') + std::string(5, ' '));
  EXPECT_EQ(lines[7], "cut");
}

TEST_F(QDPrintingTest, TextRunsOnToNewPagesWhenTheLinesPassThePaper) {
  Q::PrintJob& p = NewJob(Q::kTextJob);
  ASSERT_TRUE(p.Start("long.txt", dvi, true, job, first, last, copies));
  ASSERT_TRUE(p.StartDocument());
  ASSERT_TRUE(p.OpenPage());
  // Only the first page is opened by the test; printing opens the others as the lines need them.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(p.PrintString("line " + std::to_string(i) + "\n"));
  std::vector<std::string> lines = TextLines(p);
  ASSERT_FALSE(lines.empty());
  // Ten-point lines: some seventy to a page.
  EXPECT_GE(p.Session()->PagesPrinted(), 2);
  // 200 lines at about 70 a page make 3 pages; the bounds leave one page of room on either side.
  EXPECT_LE(p.Session()->PagesPrinted(), 4);
  p.ClosePage();
  EXPECT_TRUE(p.Stop(false));
  EXPECT_FALSE(LowLevel::interrupted);
  // A text job keeps its extension in the job's name, so ".pdf" is added after ".txt".
  EXPECT_TRUE(TestUtil::Exists(tmp.File("long.txt.pdf")));
  EXPECT_NE(TestUtil::TerminalText().find("PDF file written: " + tmp.File("long.txt.pdf")),
            std::string::npos);
}

// A name beyond ASCII: the file gets it as it is, and the terminal shows
// the same letters.
TEST_F(QDPrintingTest, TheTerminalNamesThePDFFileAsItIsSpelt) {
  Q::PrintJob& p = NewJob(Q::kTextJob);
  // The two escaped bytes are one accented letter in UTF-8, and must come through unchanged in
  // both the file's name and the message.
  ASSERT_TRUE(p.Start("caf\xC3\xA9.txt", dvi, true, job, first, last, copies));
  ASSERT_TRUE(p.StartDocument());
  ASSERT_TRUE(p.OpenPage());
  p.PrintString("line\n");
  p.ClosePage();
  EXPECT_TRUE(p.Stop(false));
  EXPECT_TRUE(TestUtil::Exists(tmp.File("caf\xC3\xA9.txt.pdf")));
  EXPECT_NE(TestUtil::TerminalText().find("PDF file written: " + tmp.File("caf\xC3\xA9.txt.pdf")),
            std::string::npos)
      << TestUtil::TerminalText();
}

TEST_F(QDPrintingTest, PostScriptPrinterFollowsTheSwitchesThenTheDestination) {
  // With both switches on, the one that forces PostScript wins.
  Config::forcePS = true;
  Config::forcenonPS = true;
  EXPECT_TRUE(Q::PSPrinter());
  Config::forcePS = false;
  EXPECT_FALSE(Q::PSPrinter());
  Config::forcenonPS = false;
  EXPECT_FALSE(Q::PSPrinter());  // a new session prints to a PDF file
}

TEST_F(QDPrintingTest, PageSetupIsKeptAndGivesThePrinterPaper) {
  struct Setup : Platform::Frontend {
    bool AnswerPageSetup(Platform::PageFormat& f) override {
      f.SetPaper("a4");
      f.landscape = true;
      return true;
    }
  } setup;
  Platform::SetFrontend(&setup);
  Q::PageSetup(job.paper);
  Platform::Rect paper;
  int16_t hres, vres;
  Q::GetPrinterInfo(job.paper, paper, hres, vres);
  EXPECT_EQ(hres, 72);
  EXPECT_EQ(vres, 72);
  // At 72 units to the inch A4 measures 595 by 842; landscape swaps the two, so the width is the
  // larger.
  EXPECT_EQ(paper.right - paper.left, 842);
  EXPECT_EQ(paper.bottom - paper.top, 595);
}

// A document that cannot be written is the job's answer, with the
// session's error shown; the program's cancel flag stays the caller's, and
// nothing is delivered.
TEST_F(QDPrintingTest, AFailedDocumentIsAnsweredAndDeliversNothing) {
  Q::PrintJob& p = NewJob(Q::kTextJob);
  // Start succeeds because the missing folder only matters when the document is begun.
  ASSERT_TRUE(p.Start("no-such-folder/notes.txt", dvi, true, job, first, last, copies));
  EXPECT_FALSE(p.StartDocument());
  EXPECT_FALSE(LowLevel::interrupted);
  std::vector<std::string> shown = Messages();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("PMSessionBeginDocument error: -36"), std::string::npos) << shown.back();
  // The failure was already answered by StartDocument, so Stop reports none of its own.
  EXPECT_TRUE(p.Stop(false));
  EXPECT_EQ(TestUtil::TerminalText().find("PDF file written"), std::string::npos) << TestUtil::TerminalText();
}

}  // namespace
