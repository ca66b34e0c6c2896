// The converter's run: its options, their errors, the memory and string
// pools, and the output document's frame (header comments, setup, page
// frames, trailer). The pages' contents are not drawn here: each page of
// the test DVI files is an empty bop/eop pair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "postscript/DVIPS.h"
#include "postscript/PSOutput.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/TestUtil.h"

namespace {

using DVIPS::State;

// A DVI file whose pages carry the given \count0 values and the given
// commands (none when there are fewer bodies than pages).
std::string MakeDVI(const std::vector<int32_t>& counts, const std::string& comment = " test",
                    const std::vector<std::string>& bodies = {}) {
  // Builds the file front to back, since the back pointers in the pages and the postamble are byte
  // offsets of parts already written. With the default comment the preamble is 20 bytes and an
  // empty page is 46, so pages start at 20, 66 and 112.
  std::string d;
  // Writes four bytes, high byte first. Masking after the shift makes negative values work too: -1
  // becomes four 0xff bytes.
  auto put4 = [&d](int32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) d += static_cast<char>((v >> shift) & 0xff);
  };
  d += static_cast<char>(247);
  d += static_cast<char>(2);
  put4(25400000);
  put4(473628672);
  put4(1000);
  // The length takes a single byte, so a comment must stay within 255 bytes or the reader would
  // lose its place.
  d += static_cast<char>(comment.size());
  d += comment;
  // The first page has no page before it, which its back pointer states as -1. With no pages at
  // all the postamble carries the same -1.
  int32_t prev = -1;
  for (size_t page = 0; page < counts.size(); ++page) {
    // Taken before the page's first byte is added, because the next page's back pointer must hold
    // the offset of the bop itself.
    int32_t here = static_cast<int32_t>(d.size());
    d += static_cast<char>(139);
    put4(counts[page]);
    // A page carries ten counts. Only the first comes from the caller; the other nine are zero.
    for (int i = 1; i < 10; ++i) put4(0);
    put4(prev);
    if (page < bodies.size()) d += bodies[page];
    d += static_cast<char>(140);
    prev = here;
  }
  // Kept for the closing bytes, which lead a reader from the end of the file back to the
  // postamble.
  int32_t post = static_cast<int32_t>(d.size());
  d += static_cast<char>(248);
  put4(prev);
  put4(25400000);
  put4(473628672);
  put4(1000);
  put4(0);
  put4(0);
  // Added as a character: a string literal holding just a zero byte would append nothing.
  d += '\0';
  d += '\1';
  // The page count takes two bytes, high byte first, so it is right up to 65535 pages.
  d += static_cast<char>(counts.size() >> 8);
  d += static_cast<char>(counts.size() & 0xff);
  d += static_cast<char>(249);
  put4(post);
  d += static_cast<char>(2);
  d += std::string(4, static_cast<char>(223));
  return d;
}

// What a test can judge a run by: the converter's result code and all it wrote to the terminal.
struct RunOutcome {
  int32_t result;
  std::string terminal;
};

RunOutcome RunTool(std::vector<std::string> args) {
  RunConverter::Outcome o = RunConverter::Run(std::move(args));
  return {o.result, o.terminal};
}

// Gives each test a temporary folder with a three-page doc.dvi and a config.ps, and makes that
// folder the default one so that a run takes its configuration from there.
class DVIPSRunTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    dvi = tmp.File("doc.dvi");
    out = tmp.File("doc.ps");
    TestUtil::WriteFile(dvi, MakeDVI({1, 2, 3}));
    // The printer configuration of the current folder names the prologs.
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
    TestUtil::WriteFile(tmp.File("config.ps"), "H " + std::string(KX_APP_DIR) + "/TeX/PostScript/\n");
  }
  // The default folder is shared by the whole program, so it is set back before the base class
  // tears down; otherwise later tests would still point at this test's folder.
  void TearDown() override {
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    TestUtil::SupportTest::TearDown();
  }
  // Converts with the options and returns the document written.
  std::string Convert(std::vector<std::string> opts) {
    // The output option and the input file follow the test's own options, so an option that needs
    // a value must bring it along, or it would take "-o" as that value.
    opts.push_back("-o");
    opts.push_back(out);
    opts.push_back(dvi);
    last = RunTool(opts);
    // A non-fatal check, because the fatal ASSERT macros can't be used in a function that returns
    // a value. The terminal text goes into the failure message.
    EXPECT_EQ(last.result, 0) << last.terminal;
    return TestUtil::ReadFile(out);
  }
  TestUtil::TempDir tmp;
  std::string dvi, out;
  // Kept so that a test can look at the terminal text after Convert, which returns just the
  // document.
  RunOutcome last;
};

// A plain substring search. Callers that mean a whole line must include its line ends in the text
// they pass.
bool Has(const std::string& doc, const std::string& line) {
  return doc.find(line) != std::string::npos;
}

TEST_F(DVIPSRunTest, DocumentFrameInDSCOrder) {
  std::string doc = Convert({});
  // Each entry is text that must appear unbroken. The gaps between entries fall where the content
  // varies, such as the page address, the title and the paths on the command line.
  const char* order[] = {"%!PS-Adobe-2.0\n%%Creator: dvips 5.86d (Kxset)\n",
                         "%%DVIPSWebPage: ",
                         "%%Title: " ,
                         "%%Pages: 3\n%%PageOrder: Ascend\n%%BoundingBox: 0 0 612 792\n"
                         "%%EndComments\n%DVIPSCommandLine: dvips -o ",
                         "\n%DVIPSParameters: dpi=300\n%DVIPSSource:  test\n",
                         "%%EndProlog\n%%BeginSetup\n%%Feature: *Resolution 300dpi\nTeXDict begin\n"
                         "%%EndSetup\n",
                         "%%Page: 1 1\n1 0 bop eop\n%%Page: 2 2\n2 1 bop eop\n%%Page: 3 3\n3 2 bop eop\n"
                         "%%Trailer\nend\nuserdict /end-hook known{end-hook}if\n%%EOF\n"};
  size_t pos = 0;
  for (const char* part : order) {
    size_t at = doc.find(part, pos);
    // Must stop the test: going on with npos would wrap pos round to 0 and search again from the
    // top.
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << part << "\n" << doc;
    // The next search starts one byte past the start of this match, so the order of the starts is
    // checked and two parts may overlap.
    pos = at + 1;
  }
  // Nothing may follow the trailer, not even a single control byte.
  EXPECT_EQ(doc.substr(doc.size() - 6), "%%EOF\n");
  // The banner names the preamble's comment and where the output goes.
  EXPECT_EQ(last.terminal.find("' test' -> "), 0u) << last.terminal;
  EXPECT_NE(last.terminal.find("doc.ps\n<tex.pro>. [1] [2] [3] \n"), std::string::npos) << last.terminal;
  // The document is text of the configured PostScript creator, as each
  // file of separate sections is.
  const Platform::OSType configured = Config::pscreator;
  // A creator other than the configured one shows that the files take theirs from the setting at
  // the time of the run.
  Config::pscreator = Platform::FourCC("KxPS");
  // With "-i" and sections of two pages, the three pages make two files: pages 1 and 2 in doc.001,
  // page 3 in doc.002.
  for (const std::vector<std::string>& opts : {std::vector<std::string>{}, std::vector<std::string>{"-i", "-S2"}}) {
    Convert(opts);
    for (const char* name : opts.empty() ? std::vector<const char*>{"doc.ps"} : std::vector<const char*>{"doc.001", "doc.002"}) {
      FileIO::FinderInfo info;
      ASSERT_EQ(FileIO::GetFileInfo(tmp.File(name), 0, 0, info), FileIO::kNoErr) << name;
      EXPECT_EQ(info.type, Platform::FourCC("TEXT")) << name;
      EXPECT_EQ(info.creator, Platform::FourCC("KxPS")) << name;
    }
  }
  // The setting is global, so later tests need the old value back.
  Config::pscreator = configured;
}

TEST_F(DVIPSRunTest, OptionsShapeTheDocument) {
  struct Case {
    std::vector<std::string> opts;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Each row lists text that must and must not be in the document. For "-b 2", three pages printed
  // twice give "%%Pages: 6", and "%%Page: 1 2" is the second copy of page 1, whose bop carries the
  // running index 1.
  const Case cases[] = {
      {{"-r"}, {"%%Pages: 3 -1\n%%PageOrder: Descend\n"}, {}},
      {{"-t", "landscape"},
       {"%%Orientation: Landscape\n%%BoundingBox: 0 0 612 792\n", "@landscape"},
       {}},
      {{"-X600", "-Y300"}, {"%%Feature: *Resolution 600x300dpi\n", "dpi=600x300\n"}, {}},
      {{"-N"},
       {"%!PS (but not DSC; comments have been disabled)\n%DVIPSCommandLine:", "%DVIPSParameters:",
        "1 0 bop eop"},
       {"%%Creator", "%%EndComments", "%%Page", "%%EOF", "%%EndProlog"}},
      {{"-s", "-m", "-c", "2"},
       {"/SafetyEnclosure save def\n", "%%Feature: *ManualFeed True\n",
        "TeXDict begin @manualfeed 2 @copies\n", "SafetyEnclosure restore\n"},
       {}},
      {{"-Z"}, {"dpi=300, compressed\n"}, {}},
      {{"-b", "2"}, {"%%Pages: 6\n", "%%Page: 1 2\n1 1 bop"}, {}},
      {{"-F"}, {}, {"\x04"}},  // -o given after -F clears it
  };
  for (const Case& c : cases) {
    std::string doc = Convert(c.opts);
    // Every row needs at least one option, as the first one labels its failures.
    std::string label = c.opts.front();
    for (const std::string& p : c.present) EXPECT_TRUE(Has(doc, p)) << label << ": " << p << "\n" << doc;
    for (const std::string& a : c.absent) EXPECT_FALSE(Has(doc, a)) << label << ": " << a;
  }
  // A second run starts from the defaults whatever the first set.
  EXPECT_TRUE(Has(Convert({}), "%%Pages: 3\n%%PageOrder: Ascend\n"));
}

TEST_F(DVIPSRunTest, ArgumentsWithBlanksAreQuotedAndLongLinesFolded) {
  std::string spaced = tmp.File("my file.dvi");
  TestUtil::WriteFile(spaced, MakeDVI({7}));
  // Sixty characters without a blank can't share a line with what comes before, so the mode has to
  // open a continuation line of its own.
  std::string longmode(60, 'x');
  last = RunTool({"-o", out, "-mode", longmode, spaced});
  ASSERT_EQ(last.result, 0) << last.terminal;
  std::string doc = TestUtil::ReadFile(out);
  EXPECT_TRUE(Has(doc, " \"" + spaced + "\"\n")) << doc;
  EXPECT_TRUE(Has(doc, "\n%+ " + longmode)) << doc;
  // Visits each line that ends in a newline; end is the offset of that newline, so end - pos is
  // the line's length without it.
  for (size_t pos = 0, end; (end = doc.find('\n', pos)) != std::string::npos; pos = end + 1)
    if (doc.compare(pos, 2, "%D") == 0 || doc.compare(pos, 2, "%+") == 0) {
      // An argument is never split, so a line may pass 72 characters by as much as one long path;
      // the bound leaves room for that.
      EXPECT_LE(end - pos, 72u + spaced.size()) << doc.substr(pos, end - pos);
    }
}

TEST_F(DVIPSRunTest, OutputNameCarriesBlanksAsByteOne) {
  std::string folder = tmp.File("My Disk");
  // The quotes keep the blank in the folder's name from splitting it into two folders.
  ASSERT_EQ(std::system(("mkdir '" + folder + "'").c_str()), 0);
  std::string target = folder + "/out.ps";
  // Option and name are joined in one argument. Blanks in it are then replaced by byte 1, and the
  // file must still turn up under the name with real blanks.
  std::string arg = "-o" + target;
  for (size_t i = 2; i < arg.size(); ++i)
    if (arg[i] == ' ') arg[i] = '\1';
  last = RunTool({arg, dvi});
  ASSERT_EQ(last.result, 0) << last.terminal;
  EXPECT_TRUE(TestUtil::Exists(target));
}

// Without "-S" each section is one page, so three pages give out.001 to out.003: the extension of
// the given name is replaced by a three-digit number.
TEST_F(DVIPSRunTest, SeparateFilesPerSection) {
  std::string base = tmp.File("out.ps");
  last = RunTool({"-i", "-o", base, dvi});
  ASSERT_EQ(last.result, 0) << last.terminal;
  for (int i = 1; i <= 3; ++i) {
    std::string name = tmp.File("out.00" + std::to_string(i));
    // Stops here if the file is absent, since the checks below read it.
    ASSERT_TRUE(TestUtil::Exists(name)) << last.terminal;
    std::string doc = TestUtil::ReadFile(name);
    EXPECT_TRUE(Has(doc, "%%Pages: 1\n")) << doc;
    // Pages are counted across the files of one run.
    std::string n = std::to_string(i);
    EXPECT_TRUE(Has(doc, "%%Page: " + n + " " + n + "\n")) << doc;
    EXPECT_TRUE(Has(doc, "%%EndProlog\n")) << doc;
  }
  EXPECT_TRUE(Has(last.terminal, "(-> " + tmp.File("out.001") + ") ")) << last.terminal;
}

// Sections of two pages without "-i" stay in one file, which then gives up the page comments of
// the document conventions and marks its sections with comments of its own.
TEST_F(DVIPSRunTest, MultipleSectionsInOneFile) {
  std::string doc = Convert({"-S", "2"});
  EXPECT_TRUE(Has(doc, "%!PS (but not DSC because of memory limits)\n")) << doc;
  EXPECT_TRUE(Has(doc, "%DVIPSBeginSection\n")) << doc;
  EXPECT_TRUE(Has(doc, "%DVIPSSectionPage: 3\n")) << doc;
  EXPECT_FALSE(Has(doc, "%%Page:"));
  EXPECT_TRUE(Has(last.terminal, "warning: no %%Page comments generated.")) << last.terminal;
}

TEST_F(DVIPSRunTest, WarningsAndReportsOfACompletedRun) {
  std::string one = tmp.File("one.dvi");
  TestUtil::WriteFile(one, MakeDVI({5}));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> messages;
    // Rows that leave this out expect the run to succeed.
    int result = 0;
  };
  const Case cases[] = {
      {{"-E", "-o", out, dvi}, {"Can't make it EPSF, sorry"}},
      // A device is never written into: the run fails, naming it.
      {{"-o", "/dev/full", dvi}, {"! couldn't open PostScript file /dev/full (a device stands at that name, not a file)"}, 1},
      {{"-d2", "-o", out, dvi},
       {"input file " + dvi + "\noutput file " + out + "\nswmem 180000\n", "tfm path \n",
        "header path " + std::string(KX_APP_DIR) + "/TeX/PostScript/\n"}},
      {{"-d128", "-o", out, dvi}, {"swmem = 180000\n"}},
  };
  for (const Case& c : cases) {
    // Not every system has this device, so its row is passed over where it is absent. Reading
    // args[1] needs each row to have two arguments or more.
    if (c.args[1] == "/dev/full" && !TestUtil::Exists("/dev/full")) continue;
    RunOutcome r = RunTool(c.args);
    EXPECT_EQ(r.result, c.result) << r.terminal;
    for (const std::string& m : c.messages) EXPECT_TRUE(Has(r.terminal, m)) << m << "\n" << r.terminal;
  }
  // One page is encapsulated.
  RunOutcome r = RunTool({"-E", "-o", out, one});
  EXPECT_FALSE(Has(r.terminal, "couldn't make it EPSF")) << r.terminal;
  EXPECT_TRUE(Has(TestUtil::ReadFile(out), "%!PS-Adobe-2.0 EPSF-2.0\n"));
  // Quiet runs write no progress.
  r = RunTool({"-q", "-o", out, dvi});
  // The whole terminal text must be empty, so the banner, the prolog names and the page numbers
  // are all silenced.
  EXPECT_EQ(r.terminal, "");
}

TEST_F(DVIPSRunTest, FatalErrorsLeaveResultOne) {
  std::string bad = tmp.File("bad.dvi");
  TestUtil::WriteFile(bad, "not a dvi file at all");
  std::string cut = tmp.File("cut.dvi");
  std::string whole = MakeDVI({1, 2});
  // The first 20 bytes are the whole preamble and the last 10 the closing bytes, so both ends look
  // right. The closing bytes still point to a postamble at byte 112 (20 + 2 * 46), but the file
  // has just 30 bytes.
  TestUtil::WriteFile(cut, whole.substr(0, 20) + whole.substr(whole.size() - 10));
  // The option letter is the single byte 185. The cast matters: without it the number would not be
  // added as a character.
  const std::string stdps = std::string("-") + static_cast<char>(185);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The rows cover conflicting options, files that can't be opened, damaged input and bad options.
  // Each must end the run with result 1 and its own message, rather than merely print a warning.
  const Case cases[] = {
      {{}, "! No input file."},
      {{dvi, dvi}, "! Two input file names specified."},
      {{tmp.File("none.dvi")}, "! DVI file <" + tmp.File("none.dvi") + "> can't be opened."},
      {{"-o!", "-i", dvi}, "! Cannot use -z or -i if sending output to printer."},
      {{"-z", "-o!", dvi}, "! Cannot use -z or -i if sending output to printer."},
      {{"-Z", stdps, dvi}, "! Cannot use -z or -Z or -i with standard PostScript."},
      {{"-i", dvi}, "! need an output file name to specify separate files"},
      {{"-o", tmp.File("no/such/folder.ps"), dvi}, "! couldn't open PostScript file " + tmp.File("no/such/folder.ps") + " (No such file or directory)"},
      {{"-o", out, bad}, "! Bad DVI file"},
      {{"-o", out, cut}, "! Bad DVI file"},
      {{"-c", dvi}, "! Bad number of copies option (-c)."},
      {{"-f", dvi}, "! filter option (-f) not supported."},
      {{"-G", dvi}, "! Bad option (-G)"},
  };
  for (const Case& c : cases) {
    RunOutcome r = RunTool(c.args);
    EXPECT_EQ(r.result, 1) << c.message;
    EXPECT_TRUE(Has(r.terminal, c.message)) << c.message << "\n" << r.terminal;
  }
}

// The file is read a window at a time: a document much longer than the
// window, with a page longer than it, comes out whole in every order the
// pages can be taken in; a page cut short names the file's own places.
TEST_F(DVIPSRunTest, LongDocumentsAndLongPagesAreReadInPieces) {
  // Wraps text as a special: one command byte, four bytes of length with the high byte first, then
  // the text. The four-byte length is needed for the text of 200,000 characters and more.
  auto special = [](const std::string& text) {
    std::string cmd = "\xf2";  // xxx4
    for (int shift = 24; shift >= 0; shift -= 8) cmd += static_cast<char>((text.size() >> shift) & 0xff);
    return cmd + text;
  };
  constexpr int kPages = 60;
  constexpr int kLongPage = 40;
  std::vector<int32_t> counts;
  std::vector<std::string> bodies;
  for (int n = 1; n <= kPages; ++n) {
    counts.push_back(n);
    // One page is far larger than the rest: 59 pages of 3,000 blanks and one of 200,000 make about
    // 377,000 bytes.
    std::string filler(n == kLongPage ? 200000 : 3000, ' ');
    // Marks at both ends of the filler show whether the whole special came through. The "x" closes
    // the number, so that "first4x" is not found in page 40's "first40x".
    bodies.push_back(special("ps:/first" + std::to_string(n) + "x pop" + filler + "/last" + std::to_string(n) + "x pop"));
  }
  std::string whole = MakeDVI(counts, " test", bodies);
  // Guards the test itself: a smaller file might fit in one window and prove nothing about reading
  // in pieces.
  ASSERT_GT(whole.size(), 300000u);
  TestUtil::WriteFile(dvi, whole);

  // The pages' specials whole, one page after each "%%Page:", in the
  // order asked for.
  auto pagesInOrder = [](const std::string& doc, const std::vector<int>& pages) {
    std::vector<size_t> starts;
    for (size_t at = doc.find("%%Page: "); at != std::string::npos; at = doc.find("%%Page: ", at + 1))
      starts.push_back(at);
    // Checked before the loop, which indexes starts by the positions in pages.
    if (starts.size() != pages.size()) return testing::AssertionFailure() << starts.size() << " pages";
    // The end of the document serves as the start of a page after the last, so the last page can
    // be cut out like the others. Its piece includes the trailer.
    starts.push_back(doc.size());
    for (size_t k = 0; k < pages.size(); ++k) {
      std::string page = doc.substr(starts[k], starts[k + 1] - starts[k]);
      std::string tag = std::to_string(pages[k]);
      size_t first = page.find("/first" + tag + "x"), last = page.find("/last" + tag + "x");
      if (first == std::string::npos || last == std::string::npos || first > last)
        return testing::AssertionFailure() << "page " << k + 1 << " is not " << tag;
    }
    return testing::AssertionSuccess();
  };
  std::vector<int> forward, backward;
  for (int n = 1; n <= kPages; ++n) forward.push_back(n);
  backward.assign(forward.rbegin(), forward.rend());
  EXPECT_TRUE(pagesInOrder(Convert({}), forward));
  EXPECT_TRUE(pagesInOrder(Convert({"-r"}), backward));
  // The list selects pages but does not order them: page 2 is named last and still comes out
  // first. The range takes in the long page 40.
  EXPECT_TRUE(pagesInOrder(Convert({"-pp", "39-41,2"}), {2, 39, 40, 41}));
  std::vector<int> twice = forward;
  twice.insert(twice.end(), forward.begin(), forward.end());
  // Collated copies repeat the whole document, 1 to 60 and then 1 to 60 again, rather than each
  // page twice.
  EXPECT_TRUE(pagesInOrder(Convert({"-C", "2"}), twice));

  // Cut within the long page's special: the places are the file's.
  size_t cut = whole.find("/last40");
  TestUtil::WriteFile(dvi, whole.substr(0, cut));
  RunOutcome r = RunTool({"-o", out, dvi});
  EXPECT_EQ(r.result, 1);
  // The special's text starts after its command byte and four length bytes. That is why the
  // expected length is the body's size less 5, and the byte named in the message is the offset of
  // "ps:".
  size_t text = whole.find("ps:/first40");
  EXPECT_TRUE(Has(r.terminal, "! Bad DVI file: the text of xxx at byte " + std::to_string(text) + " needs " +
                                  std::to_string(bodies[kLongPage - 1].size() - 5) +
                                  " bytes, but the file ends at byte " +
                                  std::to_string(cut)))
      << r.terminal;
}

// Standard PostScript: the prolog goes to "PREC103.tmp" in the current
// folder, the pages one by one to the printing session.
std::string sessionbytes;
// Counts the pages ended. The callbacks below capture nothing and reach these two variables by
// name, so the test resets both before it runs.
int sessionpages = 0;

TEST_F(DVIPSRunTest, StandardPostScriptSplitsPrologAndPages) {
  sessionbytes.clear();
  sessionpages = 0;
  // Returning true lets the run go on to the pages; the second run below returns false here and
  // must fail.
  DVIPS::destinations.addprec103 = [] { return true; };
  DVIPS::destinations.piccommchar = [](char ch) { sessionbytes += ch; };
  DVIPS::destinations.beginstdpage = [] { sessionbytes += "<page>"; };
  DVIPS::destinations.endstdpage = [] { ++sessionpages; };
  // With a null buffer getcwd allocates one itself, which is freed at the end of the test. The
  // move is needed because the prolog goes to a fixed name in the current folder.
  char* here = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  RunOutcome r = RunTool({"-o", "ignored.ps", std::string("-") + static_cast<char>(185), dvi});
  // Cleared before the result is checked, so that a failed check can't leave these callbacks in
  // place for other tests.
  DVIPS::destinations = {};
  ASSERT_EQ(r.result, 0) << r.terminal;
  // The name given with "-o" is still quoted on the prolog's command line, but no file is made
  // under it.
  EXPECT_FALSE(TestUtil::Exists(tmp.File("ignored.ps")));
  std::string prolog = TestUtil::ReadFile(tmp.File("PREC103.tmp"));
  EXPECT_EQ(prolog.find("%!PS-Adobe-2.0\n"), 0u) << prolog;
  EXPECT_TRUE(Has(prolog, "%DVIPSCommandLine: dvips -o ignored.ps\n")) << prolog;
  // No page may slip into the prolog; the first would show as "1 0 bop".
  EXPECT_FALSE(Has(prolog, "0 bop"));
  EXPECT_FALSE(Has(prolog, "%%EndProlog"));
  EXPECT_EQ(sessionpages, 3);
  // Each page opens and closes the dictionary itself, so it doesn't rely on state left by the page
  // before.
  EXPECT_TRUE(Has(sessionbytes, "<page>TeXDict begin\n1 0 bop eop\nend % TeXDict\n<page>TeXDict begin\n2 1 bop"))
      << sessionbytes;
  EXPECT_FALSE(Has(sessionbytes, "%%Page"));

  // A prolog that the session refuses makes the run fail, even though the input and the options
  // are good.
  DVIPS::destinations.addprec103 = [] { return false; };
  r = RunTool({std::string("-") + static_cast<char>(185), dvi});
  DVIPS::destinations = {};
  EXPECT_EQ(chdir(here), 0);
  std::free(here);
  EXPECT_EQ(r.result, 1);
}

TEST_F(DVIPSRunTest, GhostscriptParsesTheDocument) {
  if (std::system("gs --version >/dev/null 2>&1") != 0) KX_MISSING() << "gs not installed";
  // These options bring in the save and restore, the copy count and the landscape command, so the
  // interpreter sees more of the frame than a plain run writes.
  Convert({"-s", "-c", "2", "-t", "landscape"});
  // The page frame's commands come from the prolog headers; a stand-in
  // dictionary lets the frame run on its own here.
  std::string prelude = tmp.File("prelude.ps");
  TestUtil::WriteFile(prelude,
                      "/TeXDict 20 dict def TeXDict begin /bop{pop pop}def /eop{showpage}def "
                      "/@copies{pop}def /@landscape{}def end\n");
  // The prelude comes first, so its dictionary exists when the document reaches "TeXDict begin".
  // The nullpage device draws nothing; the exit status alone tells whether the document was
  // parsed.
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + prelude + "' '" + out +
                    "' >" + tmp.File("gs.log") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << TestUtil::ReadFile(tmp.File("gs.log"));
}

// ---- Options on their own ----

class DVIPSOptionsTest : public TestUtil::SupportTest {
 protected:
  // Parses the options into a fresh state; returns the fatal text, if any.
  std::string Parse(std::vector<std::string> args) {
    // Takes the place of the program's name, which is argv[0].
    args.insert(args.begin(), "dvips");
    argv.clear();
    // The strings must be in their final place before argv takes pointers to them: moving a short
    // string can move its characters. They stay in the fixture because parsed settings may still
    // be read after this returns.
    storage = std::move(args);
    for (std::string& a : storage) argv.push_back(a.data());
    // A new state for each call, so that no option carries over from one row of a table to the
    // next.
    state = std::make_unique<State>();
    EXPECT_TRUE(state->pool.start());
    DVIPS::initialize(*state);
    // Drops what starting up wrote, so the text returned comes from the options alone.
    TestUtil::ClearTerminal();
    try {
      DVIPS::options(*state, static_cast<int>(argv.size()), argv.data());
      // Runs after the options because the drift depends on the resolution they set, unless "-e"
      // gives it.
      DVIPS::setdrift(*state);
    } catch (const DVIPS::Failure&) {
      return TestUtil::TerminalText();
    }
    // Empty means no fatal error. Warnings may still have been written; tests read those from the
    // terminal.
    return "";
  }
  std::vector<std::string> storage;
  std::vector<char*> argv;
  std::unique_ptr<State> state;
};

TEST_F(DVIPSOptionsTest, SettingsOfOptionVectors) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const State&)> check;
  };
  // Numbers may be joined to the letter or follow as the next argument. The allowed drift grows
  // with the resolution, separately for each direction: 300 dpi gives 3, 600 gives 6, 1198 gives 8
  // and 1200 gives 9. An inch is 4736286 units, so 1.5in is 4736286 + 2368143.
  const Case cases[] = {
      {{"-r"}, [](const State& s) { return s.reverse; }},
      {{"-r1"}, [](const State& s) { return s.reverse; }},
      {{"-r0"}, [](const State& s) { return !s.reverse; }},
      {{"-M"}, [](const State& s) { return s.dontmakefont == 1; }},
      {{"-M1"}, [](const State& s) { return s.dontmakefont == 1; }},
      {{"-M0"}, [](const State& s) { return s.dontmakefont == 0; }},
      {{"-c", "3", "doc.dvi"},
       [](const State& s) { return s.numcopies == 3 && std::string(s.iname) == "doc.dvi"; }},
      {{"-c3"}, [](const State& s) { return s.numcopies == 3; }},
      {{"-b1000"}, [](const State& s) { return s.pagecopies == 1000; }},
      {{"-D", "600"},
       [](const State& s) { return s.actualdpi == 600 && s.vactualdpi == 600 && s.maxdrift == 6; }},
      {{"-mode", "ljfour", "-D600"}, [](const State& s) { return s.mfmode == "ljfour"; }},
      {{"-X1200", "-Y1198"}, [](const State& s) { return s.maxdrift == 9 && s.vmaxdrift == 8; }},
      {{}, [](const State& s) { return s.maxdrift == 3 && s.vmaxdrift == 3; }},
      {{"-e0"}, [](const State& s) { return s.maxdrift == 0; }},
      {{"-p=3.2", "-l5"},
       [](const State& s) {
         // "=3.2" splits into page 3 and sequence 2, with the equals sign setting abspage. "-l5"
         // has no second part, so its sequence stays 0.
         return s.firstpage == 3 && s.firstseq == 2 && s.abspage && s.notfirst &&
                s.lastpage == 5 && s.lastseq == 0 && s.notlast;
       }},
      {{"-pp", "3,5-10,13"}, [](const State& s) { return s.pagelist; }},
      {{"-T", "5in,7in", "-t", "landscape"},
       [](const State& s) {
         // An explicit paper size beats landscape; the row below gives the two in the other order
         // with the same outcome.
         return s.landscape == 0 && s.hpapersize == 5 * 4736286 && s.vpapersize == 7 * 4736286;
       }},
      {{"-t", "landscape", "-T", "5in,7in"}, [](const State& s) { return s.landscape == 0; }},
      {{"-t", "landscape"}, [](const State& s) { return s.landscape == 1; }},
      {{"-ta4"}, [](const State& s) { return s.paperfmt == "a4"; }},
      {{"-O", "1.5in,-1cm"},
       [](const State& s) { return s.hoff == 4736286 + 2368143 && s.voff == -1864680; }},
      {{"-E"},
       [](const State& s) { return s.tryepsf && s.maxsecsize == 1 && !s.disablecomments; }},
      {{"-i", "-S5"}, [](const State& s) { return s.sepfiles && s.maxsecsize == 5; }},
      {{"-F", "-o", "x.ps"},
       [](const State& s) { return !s.sendcontrolD && s.oname == "x.ps" && s.oname_option; }},
      {{"-o", "x.ps", "-F"}, [](const State& s) { return s.sendcontrolD; }},
      {{"-u", "extra"}, [](const State& s) { return s.psmapfile == "extra.map"; }},
      {{"-u+more"},
       [](const State& s) {
         // With the plus sign the map is added to the default one, while plain "-u" replaces it.
         // Both complete the name with ".map".
         return s.psmapfile == "psfonts.map" && s.extramaps.size() == 1 &&
                s.extramaps[0] == "more.map";
       }},
      {{"-h", "-"}, [](const State& s) { return s.headers_off && s.headers.empty(); }},
      {{"-hmy.pro"}, [](const State& s) { return s.headers.size() == 1 && s.headers[0] == "my.pro"; }},
      {{"-y", "2000"}, [](const State& s) { return s.mag == 2000 && s.overridemag == -1; }},
      {{"-x1000000"}, [](const State& s) { return s.overridemag == 1; }},
      {{"-q", "-N", "-K", "-s", "-j", "-k", "-V", "-U", "-z", "-Z", "-a", "-A", "-B", "-R"},
       [](const State& s) {
         // Given together, these also show that none of them takes the option after it as a value.
         return s.quiet && s.disablecomments && s.removecomments && s.safetyenclose &&
                s.partialdownload && s.cropmarks && s.downloadpspk && s.nosmallchars &&
                s.HPS_FLAG && s.compressed && s.dopprescan && s.oddpages && s.evenpages && s.secure;
       }},
      {{"-\xb9"}, [](const State& s) { return s.usestdps; }},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(Parse(c.args), "") << label;
    // Parse has just replaced the state, so the check sees the settings of this row alone.
    EXPECT_TRUE(c.check(*state)) << label;
  }
}

TEST_F(DVIPSOptionsTest, BadValuesAreFatal) {
  // Several rows sit just outside a limit: 0 and 1001 page copies, 9 and 10001 dpi, magnification
  // 0 and 1000001. The copy count 99999999999 doesn't fit in 32 bits and must be refused rather
  // than wrap round.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-c", "doc.dvi"}, "! Bad number of copies option (-c)."},
      {{"-C"}, "! Bad number of collated copies option (-C)."},
      {{"-bx"}, "! Bad number of page copies option (-b)."},
      {{"-b", "0"}, "! can only print one to a thousand page copies"},
      {{"-b1001"}, "! can only print one to a thousand page copies"},
      {{"-D9"}, "! Bad dpi parameter (-D)."},
      {{"-D10001"}, "! Bad dpi parameter (-D)."},
      {{"-X5"}, "! Bad dpi parameter (-D)."},
      {{"-e-1"}, "! Bad maxdrift option (-e)."},
      {{"-d", "z"}, "! Bad debug option (-d)."},
      {{"-lx"}, "! Bad last page option (-l)."},
      {{"-p=", "x"}, "! Bad first page option (-p)."},
      {{"-pp", "1-2-3"}, "! Bad page list specifier (-pp)."},
      {{"-pp", "3;4"}, "! Bad page list specifier (-pp)."},
      {{"-nq"}, "! Bad number of pages option (-n)."},
      {{"-S", "all"}, "! Bad section size arg (-S)."},
      {{"-x0"}, "! Bad magnification parameter (-x or -y)."},
      {{"-y1000001"}, "! Bad magnification parameter (-x or -y)."},
      {{"-c99999999999"}, "! Bad number of copies option (-c)."},
      {{"-T", "99999999999in,1in"}, "! arithmetic overflow in parameter"},
      {{"-Pnosuchprinter"}, "! can't find config file"},
      {{"-W"}, "! Bad option (-W)"},
      {{"-v"}, "! Bad option (-v)"},
      {{"a.dvi", "b.dvi"}, "! Two input file names specified."},
  };
  for (const auto& [args, message] : cases) {
    std::string text = Parse(args);
    // An option wrongly accepted gives an empty text, which fails here as well.
    EXPECT_TRUE(Has(text, message)) << args.front() << " -> " << text;
  }
}

TEST_F(DVIPSOptionsTest, WarningsAndHelpContinue) {
  EXPECT_EQ(Parse({"-T", "5in,7in", "-t", "landscape"}), "");
  EXPECT_TRUE(Has(TestUtil::TerminalText(),
                  "both landscape and papersize specified; ignoring landscape"));
  EXPECT_EQ(Parse({"-T", "5,7in"}), "");
  EXPECT_TRUE(Has(TestUtil::TerminalText(), "expected units!  assuming inches.\n"));
  // The first number has no unit and counts as inches: 5 gives 5 * 4736286.
  EXPECT_EQ(state->hpapersize, 5 * 4736286);
  EXPECT_EQ(Parse({"-?"}), "");
  std::string help = TestUtil::TerminalText();
  EXPECT_EQ(help.find("The dvips options are:\n\n-a*     Conserve memory"), 0u) << help;
  EXPECT_TRUE(Has(help, "   l = comma-separated list of pages and ranges (eg. 3,5-10,13)\n"));
}

TEST_F(DVIPSOptionsTest, DimensionsKeepFourDecimals) {
  Parse({});
  // Digits past the fourth decimal round it: .23456 becomes 2346 and .234549 becomes 2345. The
  // products pass the 32-bit range (2346 * 1864680 is 4374539280), hence the LL; adding 5000
  // before dividing rounds to the nearest unit, which makes 1.23456cm 2302134.
  const std::pair<const char*, int32_t> cases[] = {
      {"1.5in", 4736286 + 2368143},
      {"1.23456cm", 1864680 + (2346LL * 1864680 + 5000) / 10000},
      {"1.234549cm", 1864680 + (2345LL * 1864680 + 5000) / 10000},
      {"-2 pt", -2 * 65536},
      {"72bp", 72 * 65782},
  };
  for (const auto& [text, sp] : cases) {
    const char* p = text;
    EXPECT_EQ(DVIPS::myatodim(*state, p), sp) << text;
    // The pointer is moved on by the call, so reaching the end shows that the unit was consumed
    // too, even after a blank as in "-2 pt".
    EXPECT_EQ(*p, '\0') << text;
  }
}

// ---- Paper choice ----

TEST_F(DVIPSOptionsTest, PaperSizeChoice) {
  // A millimetre is 186468 units, a tenth of the 1864680 in a centimetre.
  const int32_t a4w = 210 * 186468, a4h = 297 * 186468;
  struct Case {
    std::vector<std::string> args;
    std::string chosen;  // spec text identifies the record
    int32_t landscape;
  };
  // A size matches the first record with those measures, and swapped measures match it too but
  // turn landscape on. A name must match in case, so "A4" passes over "a4" and finds the later
  // record.
  const Case cases[] = {
      {{"-T", "210mm,297mm"}, "first a4", 0},
      {{"-T", "297mm,210mm"}, "first a4", 1},
      {{"-t", "A4"}, "second a4", 0},
      {{"-t", "legal"}, "letter", 0},  // no match: the first record
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.args), "");
    // Put in after parsing so that the choice is made from these three records alone. The last two
    // have the same size and differ in name, and the text in the fourth field tells them apart.
    state->papsizes = {{DVIPS::kLetterWidth, 52099154, "letter", "letter"},
                       {a4w, a4h, "a4", "first a4"},
                       {a4w, a4h, "A4", "second a4"}};
    PSOutput::findpapersize(*state);
    ASSERT_NE(state->finpapsiz, nullptr);
    EXPECT_EQ(state->finpapsiz->specdat, c.chosen) << c.args.back();
    EXPECT_EQ(state->landscape, c.landscape) << c.args.back();
  }
  // Each Parse clears the terminal, so this text comes from the last row, the one that finds no
  // match.
  EXPECT_TRUE(Has(TestUtil::TerminalText(), "no match for papersize"));
}

}  // namespace

// ---- Memory and string pools ----

namespace {

TEST_F(DVIPSOptionsTest, PoolRoundsAndGivesBackOnlyTheLastAllocation) {
  Parse({});
  State& s = *state;
  // Starting up has already used part of the pool, so the sizes are compared with this rather than
  // with zero.
  int32_t used = s.pool.heapsize();
  void* a = DVIPS::VOGalloc(s, 5);
  // Sizes are rounded up to a multiple of four: 5 bytes take 8, so the next allocation starts 8
  // further on.
  EXPECT_EQ(s.pool.heapsize(), used + 8);
  void* b = DVIPS::VOGalloc(s, 4);
  EXPECT_EQ(static_cast<char*>(b), static_cast<char*>(a) + 8);
  DVIPS::VOGfree(s, a);  // not the last: ignored
  EXPECT_EQ(s.pool.heapsize(), used + 12);
  DVIPS::VOGfree(s, b);
  // Giving back b takes the use from 12 to 8; the 8 bytes of a stay taken.
  EXPECT_EQ(s.pool.heapsize(), used + 8);
  DVIPS::VOGfree(s, nullptr);
  // Freeing null is reported but doesn't end the run or change the pool.
  EXPECT_TRUE(Has(TestUtil::TerminalText(), "\nBug - freeing NULL pointer!\n"));
}

TEST_F(DVIPSOptionsTest, PoolLimits) {
  struct Case {
    std::vector<int32_t> requests;
    std::string message;
  };
  // The first block holds 2,000,000 bytes and later ones 1,000,000. In the first row 1,000,001
  // fits neither the rest of the first block nor a new one. In the second, one request goes into
  // the first block and four fill a block each, so even 4 bytes more find no place.
  const Case cases[] = {
      {{1900000, 1000001}, "! could not allocate requested memory"},
      {{1900000, 1000000, 1000000, 1000000, 1000000, 4}, "! out of memory"},
  };
  for (const Case& c : cases) {
    Parse({});
    TestUtil::ClearTerminal();
    EXPECT_THROW(
        for (int32_t len : c.requests) DVIPS::VOGalloc(*state, len), DVIPS::Failure);
    EXPECT_TRUE(Has(TestUtil::TerminalText(), c.message)) << TestUtil::TerminalText();
  }
  Parse({});
  // The string pool's first block sits in the first 2,000,000 bytes.
  for (int i = 0; i < 4; ++i) DVIPS::VOGalloc(*state, 1000000);
  // The first request fits beside the string pool; the second no longer does, so the last three
  // open blocks 1, 2 and 3.
  EXPECT_EQ(state->pool.heapindex(), 3);
}

TEST_F(DVIPSOptionsTest, StringPoolStartsFreshBlocks) {
  Parse({});
  State& s = *state;
  // With no input file named, the name is an empty string and not null, so it can be read without
  // a test.
  EXPECT_EQ(*s.iname, '\0');
  // Chosen to be more than the 50,000 bytes at which checkstrings changes blocks, and too long for
  // two to share one block.
  std::string big(60000, 'x');
  char* first = DVIPS::newpoolstring(s, big.c_str());
  char* block = s.strings;
  DVIPS::checkstrings(s);  // more than 50,000 bytes used: a new block
  EXPECT_NE(s.strings, block);
  char* second = DVIPS::newpoolstring(s, big.c_str());
  char* third = DVIPS::newpoolstring(s, big.c_str());  // does not fit: new block
  // Strings in the earlier blocks stay readable after the pool has moved on.
  EXPECT_EQ(std::string(first), big);
  EXPECT_EQ(std::string(second), big);
  // A string that opens a block starts at its second byte.
  EXPECT_EQ(third, s.strings + 1);
  EXPECT_EQ(DVIPS::newpoolstring(s, nullptr), nullptr);
  // The message is 22 characters and up to 23 are compared, so the fatal text must end there.
  EXPECT_EQ(Parse({std::string(100000, 'y')}).substr(0, 23), "! out of string space\n");
}

TEST_F(DVIPSOptionsTest, SeparateOutputNames) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"doc.ps", {"doc.001", "doc.002", "doc.003"}},
      {"doc", {"doc001", "doc002"}},
      {"dir.v/a.b.ps", {"dir.v/a.b.001"}},
      {"!lpr", {"!lpr", "!lpr"}},
  };
  for (const auto& [name, expected] : cases) {
    Parse({"-o", name});
    for (const std::string& e : expected) {
      // The name is fed back as the converter would see it next time, so the number has to be
      // replaced and not added: doc001 leads to doc002. Only the last dot of the file's own name
      // counts, not the one in "dir.v". A "!" command is left as it is.
      state->oname = DVIPS::newoutname(*state);
      EXPECT_EQ(state->oname, e);
    }
  }
}

}  // namespace

// ---- Header pieces fed by other parts of the converter ----

namespace {

TEST_F(DVIPSOptionsTest, PaperSpecificationAndDocumentFonts) {
  TestUtil::TempDir tmp;
  std::string out = tmp.File("p.ps");
  ASSERT_EQ(Parse({"-t", "a4", "-o", out}), "");
  State& s = *state;
  // Lines of the specification that begin with "!" go into the header comments without that mark;
  // the others go into the setup section.
  s.papsizes = {{210 * 186468, 297 * 186468, "a4", "\n!  %%DocumentMedia: A4 595 842\na4setup\n"}};
  // Seven fonts, because the list is folded: five go on the first line and the other two on a
  // "%%+" line.
  for (const char* f : {"Times-Roman", "Times-Bold", "Times-Italic", "Helvetica", "Courier",
                        "Symbol", "Palatino-Roman"})
    s.psfonts.push_back(f);
  // The steps run in the order of a real document: choose the paper and open the output, write the
  // header, write the setup, finish. The file is read only after the last of them.
  PSOutput::initoutput(s);
  PSOutput::initprinter(s, 0);
  PSOutput::setup(s);
  PSOutput::cleanprinter(s);
  std::string doc = TestUtil::ReadFile(out);
  // 210mm is 596.3 big points: the box rounds down.
  EXPECT_TRUE(Has(doc, "%%BoundingBox: 0 0 596 842\n"
                       "%%DocumentFonts: Times-Roman Times-Bold Times-Italic Helvetica Courier\n"
                       "%%+ Symbol Palatino-Roman\n"
                       "%%DocumentMedia: A4 595 842\n%%EndComments\n"))
      << doc;
  EXPECT_TRUE(Has(doc, "%%EndSetup\n") && Has(doc, "TeXDict begin\na4setup\n%%EndSetup\n")) << doc;
  EXPECT_FALSE(Has(doc, "!  %%DocumentMedia"));
}

TEST_F(DVIPSOptionsTest, CropMarksWidenThePaper) {
  // No paper size is given, so the default is used with a warning, and both measures are widened
  // from letter size.
  ASSERT_EQ(Parse({"-k"}), "");
  PSOutput::findpapersize(*state);
  EXPECT_TRUE(Has(TestUtil::TerminalText(),
                  "warning: -k crop marks wanted, but no paper size specified; using default"));
  EXPECT_EQ(state->hpapersize, DVIPS::kLetterWidth + DVIPS::kCropMargin);
  // The margin is 36 big points, half an inch, on top of letter's 792.
  EXPECT_EQ(PSOutput::bigpoints(state->finpapsiz->ysize), 792 + 36);
  // The crop marks need their own prolog, which is added at the end of the header list.
  EXPECT_EQ(state->headers.back(), "crop.pro");
}

}  // namespace
