// Scripts that drive Kxset through the console, each a list of lines with
// the exit status it must end with, what the run must say (and must not),
// and the files it must leave in its folder: the print dialogs' lines, the
// documents a run starts with, the failures that set the status, alerts,
// menu lines, the converter's options, listings and refused writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/PNG.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/ColonPaths.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using E2E::Outcome;
using E2E::RunProgram;

const std::string kAppDir = KX_APP_DIR;
constexpr const char* kVictim = "keep me\n";

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class ConsoleScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt")) KX_MISSING() << "the build did not dump the format";
    fs::create_directories(work.File("bin"));
    TestUtil::WriteFile(work.File("bin/fail3"), "#!/bin/sh\necho failing\nexit 3\n");
    fs::permissions(work.File("bin/fail3"), fs::perms::owner_all);
    TestUtil::WriteFile(work.File("doc.tex"), "\\footline={}Two words.\\vfill\\eject Page two.\\bye\n");
    TestUtil::WriteFile(work.File("note.txt"), "A line of text.\n\tAnd a tab.\n");
    Outcome o = RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
    ASSERT_EQ(o.status, 0) << o.output;
    E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
  }

  // One script: the local configuration's extra lines, whether File >
  // Use Standard PostScript is on, the command line and the lines; then
  // the status, what is said and not said, and the only files that are
  // new in the folder afterwards.
  struct Script {
    std::string what;
    std::string local;
    bool stdps;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::vector<std::string> said;
    std::vector<std::string> notSaid;
    std::set<std::string> made;
  };

  Outcome Run(const Script& s) {
    TestUtil::WriteFile(home.File("Local"), "unix_path = \"" + work.File("bin") + ":/usr/bin:/bin\"\n" + s.local);
    E2E::SetPreference(home.File("Kxset.prefs"), 212, "Use standard PostScript?", s.stdps ? "T" : "F");
    TestUtil::WriteFile(work.File("victim.txt"), kVictim);
    for (const std::string& f : s.made) fs::remove(work.File(f));
    std::set<std::string> before = FilesIn(work.path());
    Outcome o = RunProgram("Kxset", s.args, work.path(), home.path(), s.input);
    EXPECT_EQ(o.status, s.status) << s.what << "\n" << o.output;
    for (const std::string& text : s.said) EXPECT_TRUE(Has(o, text)) << s.what << ": " << text << "\n" << o.output;
    for (const std::string& text : s.notSaid)
      EXPECT_FALSE(Has(o, text)) << s.what << ": " << text << "\n" << o.output;
    EXPECT_TRUE(TestUtil::ShowsNoColonPath(o.output)) << s.what;
    std::set<std::string> made;
    for (const std::string& f : FilesIn(work.path()))
      if (!before.count(f)) made.insert(f);
    EXPECT_EQ(made, s.made) << s.what << "\n" << o.output;
    return o;
  }

  static bool Has(const Outcome& o, const std::string& text) { return o.output.find(text) != std::string::npos; }
  TestUtil::TempDir home, work;
};

// The check every console script's text passes: what is a colon path of
// the programs' inner names, and what only looks like one.
TEST(ColonPathsTest, TheLinesThatShowAColonPath) {
  const struct {
    const char* line;
    bool colonPath;
  } cases[] = {
      {"Could not open Macintosh HD:tmp:x.tex", true},
      {"Searched :TeX:Fonts:PK: for cmr10", true},
      {"(\":My Folder:doc.tex\")", true},
      {"Kxset: no such file: nosuch.tex", false},
      {"Usage: Kxset [--console] [FILE...]", false},
      {"./doc.tex:12: Undefined control sequence.", false},
      {"Time 12:30:45, see <https://kx-tex.org/news/>", false},
      {"mode:=kxlaser; x:=3", false},
      {"l.3 a : b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TestUtil::ShowsColonPath(c.line), c.colonPath) << c.line;
  EXPECT_EQ(TestUtil::LinesWithColonPaths("fine\nSaw :TeX:Inputs:\r\nfine").size(), 1u);
}

// A file prompt takes "~/", "$NAME/" and "${NAME}/" as the
// configuration's folder lists do: the home folder and the variable's
// value.
TEST_F(ConsoleScriptsTest, AFilePromptExpandsTheHomeFolderAndVariables) {
  const char* oldHome = std::getenv("HOME");
  const std::string home = oldHome ? oldHome : "";
  setenv("HOME", work.path().c_str(), 1);
  setenv("KX_WORK_FOLDER", work.path().c_str(), 1);
  const Script scripts[] = {
      {"~/", "", false, {}, "/Tools/DVIPS\xE2\x80\xA6\n~/doc.dvi\n/Quit\n", 0,
       {"Input file: " + work.File("doc.dvi")}, {"no such file"}, {"doc.ps"}},
      {"$NAME/", "", false, {}, "/Tools/DVIPS\xE2\x80\xA6\n$KX_WORK_FOLDER/doc.dvi\n/Quit\n", 0,
       {"Input file: " + work.File("doc.dvi")}, {"no such file"}, {"doc.ps"}},
      {"${HOME}/", "", false, {}, "/Tools/DVIPS\xE2\x80\xA6\n${HOME}/doc.dvi\n/Quit\n", 0,
       {"Input file: " + work.File("doc.dvi")}, {"no such file"}, {"doc.ps"}},
  };
  for (const Script& s : scripts) Run(s);
  unsetenv("KX_WORK_FOLDER");
  if (oldHome) setenv("HOME", home.c_str(), 1);
  else unsetenv("HOME");
}

// The print dialog of standard PostScript takes "#N VALUE" lines and a
// button's number; a line not meant for it (a stray /Quit) cancels it with
// nothing written; a PDF file that is there already is replaced only when
// the script says so, and so is a page tool's output typed at its prompt
// and a file the converter's -o names (also when an empty line accepted
// its dialog); the converter never writes over its DVI file.
TEST_F(ConsoleScriptsTest, PrintDialogsOfStandardPostScript) {
  const std::string note = "/File/Print Text File\nnote.txt\n";
  std::string lines;
  for (int n = 1; n <= 150; ++n) lines += std::to_string(n) + "\n";
  TestUtil::WriteFile(work.File("long.txt"), lines);
  const Script scripts[] = {
      {"a text file printed to a PDF file named in the dialog", "", true, {},
       note + "#3 1\n#7 out.pdf\n1\n/Quit\n", 0,
       {"[Print \"note.txt\"] 1=Print* 2=Cancel", "#3 Pages: all (all, N or N-M)", "#5 Tab width: \"8\"",
        "#7 PDF file: \"out.pdf\"", "PDF file written: " + work.File("out.pdf")},
       {"Dialog cancelled"}, {"out.pdf"}},
      {"a stray /Quit cancels the text's print", "", true, {}, note + "/Quit\n", 1,
       {"Dialog cancelled: the next line does not answer it (Cancel)"}, {"PDF file written"}, {}},
      {"an empty line prints to the proposed file", "", true, {}, note + "\n/Quit\n", 0,
       {"PDF file written: " + work.File("note.txt.pdf")}, {}, {"note.txt.pdf"}},
      {"a stray /Quit cancels the DVI file's print", "", true, {}, "/File/Print DVI File\ndoc.dvi\n/Quit\n", 1,
       {"#11 PDF file: \"" + work.File("doc.pdf") + "\"", "Dialog cancelled: the next line does not answer it"},
       {"PDF file written"}, {}},
      {"a page past the DVI file's end", "", true, {}, "/File/Print DVI File\ndoc.dvi\n#3 9\n1\n/Quit\n", 1,
       {"#3 Pages: all (all, N or N-M, from 1 to 2)", "Dialog cancelled: not understood: #3 9 (Cancel)"},
       {"PDF file written"}, {}},
      {"Cancel chosen by its number", "", true, {}, note + "#3 2\n2\n/Quit\n", 1, {"*** CANCELLED ***"},
       {"Dialog cancelled"}, {}},
      {"a field's value it cannot take", "", true, {}, note + "#4 two\n/Quit\n", 1,
       {"Dialog cancelled: not understood: #4 two (Cancel)"}, {}, {}},
      {"an existing file is kept without the script's consent", "", true, {}, note + "#7 victim.txt\n1\n/Quit\n",
       1,
       {"[The file " + work.File("victim.txt") + " is there already. Replace it?] 1=Replace 2=Cancel*",
        "Dialog cancelled: the file is there already and the input did not say to replace it"},
       {"PDF file written"}, {}},
      {"an existing file replaced when the script says so", "", true, {}, note + "#7 victim.txt\n1\n1\n/Quit\n", 0,
       {"PDF file written: " + work.File("victim.txt")}, {}, {}},
      {"a page tool keeps an existing file without the script's consent", "", true, {},
       "/Tools/DVIPS\ndoc.dvi\n/Tools/PSnup\nvictim.txt\n/Quit\n", 1,
       {"[The file " + work.File("victim.txt") + " is there already. Replace it?] 1=Replace 2=Cancel*",
        "*** CANCELLED ***"},
       {"Output file: " + work.File("victim.txt")}, {"doc.ps"}},
      {"a page tool keeps an existing file when the script cancels", "", true, {},
       "/Tools/DVIPS\ndoc.dvi\n/Tools/PSselect\nvictim.txt\n2\n/Quit\n", 1,
       {"[The file " + work.File("victim.txt") + " is there already. Replace it?] 1=Replace 2=Cancel*",
        "*** CANCELLED ***"},
       {"Output file: " + work.File("victim.txt")}, {"doc.ps"}},
      {"a page tool's existing output replaced when the script says so", "", true, {},
       "/Tools/DVIPS\ndoc.dvi\n/Tools/PSbook\nvictim.txt\n1\n\n/Quit\n", 0,
       {"Output file: " + work.File("victim.txt")}, {}, {"doc.ps"}},
      {"a page tool's new output needs no say-so", "", true, {},
       "/Tools/DVIPS\ndoc.dvi\n/Tools/PStoPS\nnew.ps\n0\n/Quit\n", 0,
       {"Output file: " + work.File("new.ps")}, {"is there already"}, {"doc.ps", "new.ps"}},
      {"the converter's -o keeps an existing file without the script's consent", "", false, {},
       "/Tools/DVIPS\ndoc.dvi\n#18 -o victim.txt\n1\n/Quit\n", 1,
       {"[The file " + work.File("victim.txt") + " is there already. Replace it?] 1=Replace 2=Cancel*",
        "*** CANCELLED ***"},
       {"Output file: " + work.File("doc.ps")}, {}},
      {"the converter's -o on an existing file replaced when the script says so", "", false, {},
       "/Tools/DVIPS\ndoc.dvi\n#18 -o victim.txt\n1\n1\n/Quit\n", 0, {"-> victim.txt"}, {}, {}},
      // An empty line accepts the converter's dialog: the question that
      // follows takes the line after it.
      {"the converter's -o replaced when the line after an empty one says so", "", false, {},
       "/Tools/DVIPS\ndoc.dvi\n#18 -o victim.txt\n\n1\n/Quit\n", 0, {"-> victim.txt"}, {"Not a menu line"}, {}},
      {"the converter's -o kept when the line after an empty one cancels", "", false, {},
       "/Tools/DVIPS\ndoc.dvi\n#18 -o victim.txt\n\n2\n/Quit\n", 1, {"*** CANCELLED ***"}, {"Not a menu line"},
       {}},
      {"the converter's -o never names its DVI file", "", false, {}, "/Tools/DVIPS\ndoc.dvi\n#18 -o doc.dvi\n1\n/Quit\n",
       1, {"! Output file <doc.dvi> is the DVI file itself."}, {"Replace it?"}, {}},
      {"the second page of a long text", "", true, {}, "/File/Print Text File\nlong.txt\n#3 2\n#7 two.pdf\n1\n/Quit\n",
       0, {"PDF file written: " + work.File("two.pdf")}, {}, {"two.pdf"}},
      {"a page range past the text's end", "", true, {}, "/File/Print Text File\nlong.txt\n#3 9\n#7 none.pdf\n1\n/Quit\n",
       1, {"Nothing was printed: the text has 3 pages, none of them in the range chosen."}, {"PDF file written"},
       {}},
      {"Page Setup takes the same lines", "", false, {}, "/File/Page Setup\n#3 a4\n#4 landscape\n1\n/Quit\n", 0,
       {"[Page Setup] 1=OK* 2=Cancel", "#3 Paper: a4", "#4 Orientation: landscape"}, {"Dialog cancelled"}, {}},
      {"a stray /Quit cancels Page Setup", "", false, {}, "/File/Page Setup\n/Quit\n", 1,
       {"Dialog cancelled: the next line does not answer it (Cancel)"}, {}, {}},
  };
  for (const Script& s : scripts) {
    Run(s);
    const bool replaced = s.what.find("replaced") != std::string::npos;
    const std::string victim = TestUtil::ReadFile(work.File("victim.txt"));
    EXPECT_EQ(victim.rfind("%PDF-", 0) == 0 || victim.rfind("%!PS", 0) == 0, replaced) << s.what;
    if (!replaced) {
      EXPECT_EQ(victim, kVictim) << s.what;
    }
  }
  EXPECT_EQ(TestUtil::ReadFile(work.File("doc.dvi")).rfind("\xF7\x02", 0), 0u) << "the DVI file is kept";
  const std::string two = TestUtil::ReadFile(work.File("two.pdf"));
  const size_t count = two.find("/Count ");
  ASSERT_NE(count, std::string::npos);
  EXPECT_EQ(std::stoi(two.substr(count + 7)), 1) << "pages in the PDF file of one page of the text";
}

// A run's failures and refused lines end it with status 1 (a command line
// the program does not take with 2), each saying why; the work that did
// succeed still ends with 0.
TEST_F(ConsoleScriptsTest, FailuresSetTheExitStatusAndSayWhy) {
  const std::string tools =
      "extra_tools = \"unix,fail3,Fail3\" \"unix,echo piped \\| cat,Piped\" \"unix,echo fine,Fine\"\n";
  const Script scripts[] = {
      {"--print of a DVI file with a printing configuration that is not there", "printing_config = \"NoSuch\"\n",
       false, {"--print", "doc.dvi"}, "", 1, {"Could not open the config file: NoSuch",
        "Nothing was printed: the configuration of printing_config (\"NoSuch\") could not be read."}, {}, {}},
      {"--print of a text file with that configuration", "printing_config = \"NoSuch\"\n", false,
       {"--print", "note.txt"}, "", 1, {"Could not open the config file: NoSuch",
        "Nothing was printed: the configuration of printing_config (\"NoSuch\") could not be read."}, {}, {}},
      {"--print without a file", "", false, {"--print"}, "", 2,
       {"Kxset: --print needs at least one FILE\nUsage: Kxset [--console] --print FILE...\n"}, {}, {}},
      {"an extra tool that exits with status 3", tools, false, {}, "/Tools/Fail3\n/Quit\n", 1,
       {"failing", "The command fail3 ended with exit status 3."}, {}, {}},
      {"an extra tool through a shell that is not there", tools + "unix_shell = \"kx-no-shell\"\n", false, {},
       "/Tools/Piped\n/Quit\n", 1, {"*** Unknown shell: kx-no-shell ***", "The command echo could not be started."},
       {"\npiped\n"}, {}},
      {"an extra tool that succeeds", tools, false, {}, "/Tools/Fine\n/Quit\n", 0, {"fine"}, {"The command"}, {}},
      {"an extra tool whose output does not end its last line", "extra_tools = \"unix,printf abc,NoNL\"\n", false,
       {}, "/Tools/NoNL\n/Quit\n", 0, {"\nabc\n"}, {"The command"}, {}},
      {"a menu that is not there", "", false, {}, "/Tool/DVIPS\n/Quit\n", 1, {"No such menu: /Tool/DVIPS"}, {}, {}},
      {"an item that is not there", "", false, {}, "/Tools/DVIPX\n/Quit\n", 1,
       {"No such menu item: /Tools/DVIPX"}, {}, {}},
      {"a line that is no menu line", "", false, {}, "Tools/DVIPS\n/Quit\n", 1,
       {"Not a menu line: Tools/DVIPS (menu commands are typed as /Menu/Item; /Quit quits)"}, {}, {}},
      {"a disabled item", "", false, {}, "/View/4\n/Quit\n", 1, {"Menu item not available now: /View/Close ?.dvi"},
       {}, {}},
      {"a beginning that fits two items", "", false, {}, "/File/Save\n/Quit\n", 1,
       {"More than one menu item begins so: /File/Save (Save Recent Files, Save Text\xE2\x80\xA6)"}, {}, {}},
      {"a beginning that fits one item", "", false, {}, "/File/Check\n/Quit\n", 0, {"Checking files in"},
       {"More than one"}, {}},
      {"an item's whole text as listed, its ellipsis typed in UTF-8", "", false, {},
       "/file/save text\xE2\x80\xA6\nterm.txt\n/Tools/DVIPS\xE2\x80\xA6\ndoc.dvi\n/Quit\n", 0,
       {"Save text: term.txt", "Input file: " + work.File("doc.dvi")}, {"No such menu item"},
       {"term.txt", "doc.ps"}},
      {"a menu named alone lists its items", "", false, {}, "/Help\n/Quit\n", 0,
       {"Menu /Help:", "/Help/1 Kxset.help", "/Help/2 kxbasic.txt"}, {"No such menu"}, {}},
  };
  for (const Script& s : scripts) Run(s);
}

// A PostScript page tool that succeeds makes its output the current
// PostScript file; one that fails leaves none, not even its input, which
// the TeX and DVI documents' sibling would name: the Tools menu shows no
// file after the page tools' names until another is made or chosen.
TEST_F(ConsoleScriptsTest, AFailedPageToolLeavesNoCurrentPostScriptFile) {
  const std::string convert = "/Tools/DVIPS\ndoc.dvi\n\n";
  const Script scripts[] = {
      {"a page tool that succeeds", "", false, {}, convert + "/Tools/PSselect\nout.ps\n-p 1\n/Tools\n/Quit\n", 0,
       {"/Tools/7 PSselect out.ps"}, {}, {"doc.ps", "out.ps"}},
      {"a page tool that fails", "", false, {}, convert + "/Tools/PSselect\nbad.ps\n-p zz\n/Tools\n/Quit\n", 1,
       {"PSselect: invalid page range", "/Tools/7 PSselect\xE2\x80\xA6\n"}, {"PSselect doc.ps", "PSselect bad.ps"},
       {"doc.ps"}},
      {"a conversion after it makes its file current again", "", false, {},
       convert + "/Tools/PSselect\nbad.ps\n-p zz\n" + convert + "/Tools\n/Quit\n", 1,
       {"/Tools/7 PSselect doc.ps"}, {}, {"doc.ps"}},
  };
  for (const Script& s : scripts) Run(s);
}

// Kxft's item for the source of an earlier run, whose file is gone, is
// disabled: choosing it says so and fails the run.
TEST_F(ConsoleScriptsTest, ADisabledItemOfKxftFailsTheRun) {
  TestUtil::WriteFile(work.File("dot.mf"), "end.\n");
  Outcome o = RunProgram("Kxft", {"dot.mf"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  fs::remove(work.File("dot.mf"));
  o = RunProgram("Kxft", {}, work.path(), home.path(), "/MF/2\n/Quit\n");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(Has(o, "Menu item not available now: /MF/MF ?.mf")) << o.output;
}

// Each program's console run starts with no current document, though an
// earlier run left one current in the preferences and the file is still
// there: the item of the current document is not available.
TEST_F(ConsoleScriptsTest, NoProgramTakesUpTheDocumentAnEarlierRunLeftCurrent) {
  TestUtil::WriteFile(work.File("dot.mf"), "end.\n");
  TestUtil::WriteFile(work.File("page.tex"), "Hello.\\bye\n");
  const struct {
    const char* program;
    const char* document;  // Kxset's was typeset when the test was set up
    const char* line;
    const char* item;
  } cases[] = {{"Kxset", nullptr, "/TeX/2", "/TeX/TeX ?.tex"},
               {"Kxft", "dot.mf", "/MF/2", "/MF/MF ?.mf"},
               {"Kxweb", "page.tex", "/File/2", "/File/Translate ?.tex"}};
  for (const auto& c : cases) {
    if (c.document) RunProgram(c.program, {c.document}, work.path(), home.path());
    const std::string document = c.document ? c.document : "doc.tex";
    const std::string prefs = TestUtil::ReadFile(home.File(std::string(c.program) + ".prefs"));
    ASSERT_NE(prefs.find(":" + document + "\""), std::string::npos) << c.program << "\n" << prefs;
    Outcome o = RunProgram(c.program, {}, work.path(), home.path(), std::string(c.line) + "\n/Quit\n");
    EXPECT_EQ(o.status, 1) << c.program << "\n" << o.output;
    EXPECT_TRUE(Has(o, std::string("Menu item not available now: ") + c.item)) << c.program << "\n" << o.output;
    // The run did not take the document up, and leaves its item as it was.
    EXPECT_NE(TestUtil::ReadFile(home.File(std::string(c.program) + ".prefs")).find(":" + document + "\""),
              std::string::npos)
        << c.program;
  }
  // A run of a tool that does not work on the remembered source (PLtoTF)
  // leaves Kxft's item of it as it was.
  TestUtil::WriteFile(work.File("a.pl"), "(DESIGNSIZE R 10.0)\n");
  Outcome o = RunProgram("Kxft", {"--console", "a.pl"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("a.tfm"))) << o.output;
  const std::string prefs = TestUtil::ReadFile(home.File("Kxft.prefs"));
  EXPECT_NE(prefs.find("260 \"Old MF file\" \""), std::string::npos) << prefs;
  EXPECT_NE(prefs.find(":dot.mf\""), std::string::npos) << prefs;
}

// A console run starts with no current documents, whatever the last run
// left current: a tool asks for its file, and names what it reads and
// writes by full paths.
TEST_F(ConsoleScriptsTest, NothingIsTakenFromAnotherRun) {
  const Script scripts[] = {
      {"the converter without a DVI file of this run", "", false, {}, "/Tools/DVIPS\n", 1,
       {"Select DVI file: ", "Dialog cancelled: the input ended in this dialog"}, {"Input file"}, {}},
      {"a menu line where the tool asks for its file", "", false, {}, "/Tools/DVIPS\n/Quit\n", 1,
       {"Dialog cancelled: a menu line came before the file's name: /Quit"}, {"Input file"}, {}},
      {"an empty line where the tool asks for its file", "", false, {}, "/Tools/DVIPS\n\n/Quit\n", 1,
       {"Dialog cancelled: an empty line gave no file's name (Cancel)"}, {"Input file"}, {}},
      {"an empty line where TeX asks for its file", "", false, {}, "/TeX/1\n\n/Quit\n", 1,
       {"Dialog cancelled: an empty line gave no file's name (Cancel)"}, {"Output written"}, {}},
      {"the converter on the file the script names", "", false, {}, "/Tools/DVIPS\ndoc.dvi\n/Quit\n", 0,
       {"Input file: " + work.File("doc.dvi"), "Output file: " + work.File("doc.ps")}, {}, {"doc.ps"}},
      {"the virtual-font expander on the file the script names", "", false, {}, "/Tools/DVIcopy\ndoc.dvi\n/Quit\n",
       0, {"Input file: " + work.File("doc.dvi")}, {}, {}},
      {"a page tool after the converter of this run", "", false, {}, "/Tools/DVIPS\ndoc.dvi\n/Tools/PSnup\nup\n-2\n/Quit\n",
       0, {"Input file: " + work.File("doc.ps"), "Output file: " + work.File("up.ps")}, {}, {"doc.ps", "up.ps"}},
  };
  for (const Script& s : scripts) Run(s);
}

// Dialogs and questions asked again never take a menu line meant for
// later; the converter's options field puts the user's words last.
TEST_F(ConsoleScriptsTest, AskedAgainAndTheOptionsField) {
  const std::string view = "/View/View DVI File\ndoc.dvi\n";
  const Script scripts[] = {
      {"a refused magnification asked again before a menu line", "", false, {}, view + "#6 0\n/Quit\n", 1,
       {"[DVI magnification must be from 1 to 10000.] 1=OK*",
        "Dialog cancelled: it was asked again and the next line does not answer it (Cancel)"},
       {"The View window shows"}, {}},
      {"a refused magnification corrected by the script", "", false, {}, view + "#6 0\n1\n#6 1000\n1\n/Quit\n", 0,
       {"The View window shows doc.dvi; in the console the line /Picture FILE.png writes its page"},
       {"Dialog cancelled"}, {}},
      {"a page tool's options asked again before a menu line", "", false, {},
       "/Tools/DVIPS\ndoc.dvi\n/Tools/PSnup\n\n-Z\n/Quit\n", 1,
       {"Usage: ", "the run asked for a line and got the menu line /Quit", "*** CANCELLED ***"}, {},
       {"doc.ps"}},
      {"-t landscape in the options field turns the dialog's paper", "", false, {},
       "/Tools/DVIPS\ndoc.dvi\n#18 -t landscape -o land.ps\n/Quit\n", 0,
       {"Options: -M0 -T29.7cm,21cm  -o land.ps\n"}, {"ignoring landscape"}, {"land.ps"}},
      {"the user's -o and a quoted page list", "", false, {}, "/Tools/DVIPS\ndoc.dvi\n#18 -o mine.ps -pp \"1, 2\"\n/Quit\n",
       0, {"Output file: " + work.File("mine.ps") + "\n", "-> mine.ps", "[1] [2]"}, {}, {"mine.ps"}},
      {"a quoted page list of one page", "", false, {}, "/Tools/DVIPS\ndoc.dvi\n#18 -pp \"2\"\n/Quit\n", 0,
       {"-> doc.ps"}, {}, {"doc.ps"}},
  };
  for (const Script& s : scripts) Run(s);
  const std::string land = TestUtil::ReadFile(work.File("land.ps"));
  EXPECT_NE(land.find("%%Orientation: Landscape"), std::string::npos) << land.substr(0, 400);
  EXPECT_NE(land.find("%%DocumentPaperSizes: a4"), std::string::npos) << land.substr(0, 400);
  const std::string ps = TestUtil::ReadFile(work.File("doc.ps"));
  EXPECT_NE(TestUtil::ReadFile(work.File("mine.ps")).find("%%Pages: 2"), std::string::npos);
  EXPECT_NE(ps.find("%%Pages: 1"), std::string::npos) << ps.substr(0, 400);
}

// An alert's buttons are chosen by their numbers: "2" answers No and keeps
// the recent item of a file that is gone, "#1" answers Yes and removes it.
TEST_F(ConsoleScriptsTest, AlertButtonsByNumber) {
  TestUtil::WriteFile(work.File("gone.dvi"), TestUtil::ReadFile(work.File("doc.dvi")));
  Outcome o = RunProgram("Kxset", {}, work.path(), home.path(), "/View/1\ngone.dvi\n/Quit\n");
  ASSERT_EQ(o.status, 0) << o.output;
  fs::remove(work.File("gone.dvi"));
  const std::string ask = "[Selected file does not exist.  Remove item from menu?] 1=Yes* 2=No";
  const Script scripts[] = {
      {"No by its number", "", false, {}, "/View Recent/gone.dvi\n2\n/View Recent\n/Quit\n", 0,
       {ask, " gone.dvi\n"}, {"Dialog cancelled", "Not a menu line"}, {}},
      {"Yes by #1", "", false, {}, "/View Recent/gone.dvi\n#1\n/View Recent\n/Quit\n", 0, {ask},
       {"gone.dvi\n", "Dialog cancelled"}, {}},
      {"the item is gone", "", false, {}, "/View Recent/gone.dvi\n/Quit\n", 1,
       {"No such menu item: /View Recent/gone.dvi"}, {}, {}},
  };
  for (const Script& s : scripts) Run(s);
}

// Listings are text with slash paths: no 0 byte, no colon path, and a
// configuration's errors are headed by the path its first line names.
TEST_F(ConsoleScriptsTest, ListingsReadBackCleanly) {
  fs::create_directories(work.File("cfg"));
  TestUtil::WriteFile(work.File("cfg/e1"), "bogus_key = 1\n");
  const Script scripts[] = {
      {"the settings", "", false, {}, "/Config/Show\n/Quit\n", 0,
       {"TeX/Fonts/Type1/NimbusRoman-Regular.t1", "\\022 \\000"}, {std::string(1, '\0'), ":TeX:"}, {}},
      {"a configuration with an error", "", false, {}, "/Config/Load Config File\ncfg/e1\n/Quit\n", 0,
       {"Configuration file = e1\n*** ERROR in e1 ***"}, {"ERROR in :"}, {}},
  };
  for (const Script& s : scripts) Run(s);
}

// An output the system refuses is reported with the system's reason, by
// TeX and by METAFONT alike (a folder stands where the log would go).
TEST_F(ConsoleScriptsTest, RefusedWritesSayTheSystemsReason) {
  fs::remove(work.File("doc.log"));
  fs::create_directory(work.File("doc.log"));
  Outcome o = RunProgram("Kxset", {"doc.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(Has(o, "! I can't write on file `doc.log'. (Is a directory)")) << o.output;

  TestUtil::WriteFile(work.File("blobp.mf"), "mode_setup; beginchar(\"A\",5pt#,5pt#,0); endchar; end.\n");
  fs::create_directory(work.File("blobp.log"));
  o = RunProgram("Kxft", {"blobp.mf"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(Has(o, "Could not create file: blobp.log (Is a directory)")) << o.output;

  // The font's file, on a line of its own after the name of the source.
  fs::remove(work.File("blobp.log"));
  fs::create_directory(work.File("blobp.2602gf"));
  o = RunProgram("Kxft", {"blobp.mf"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(Has(o, "(blobp.mf\nCould not create GF file: blobp.2602gf (Is a directory)\n")) << o.output;
}

// The console's pictures: Kxft's terminal shows its text, as Kxset's
// does; a View opened in the console says how its page is seen.
TEST_F(ConsoleScriptsTest, PicturesOfTheTerminal) {
  for (const char* program : {"Kxft", "Kxset"}) {
    Outcome o = RunProgram(program, {}, work.path(), home.path(), "/Picture term.png\n/Quit\n");
    ASSERT_EQ(o.status, 0) << program << "\n" << o.output;
    std::string error;
    auto png = Platform::ReadPNG(work.File("term.png"), error);
    ASSERT_TRUE(png.has_value()) << error;
    // The banner's lines, at the top left: dark pixels among the white.
    int dark = 0;
    for (int y = 0; y < 60 && y < png->height(); ++y)
      for (int x = 0; x < 300 && x < png->width(); ++x)
        if (Platform::RedOf(png->Get(x, y)) < 128) ++dark;
    EXPECT_GT(dark, 200) << program;
    fs::remove(work.File("term.png"));
  }
  Outcome o = RunProgram("Kxset", {"doc.dvi"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(Has(o, "in the console the line /Picture FILE.png writes its page as a picture")) << o.output;
}

}  // namespace
