// The Tools menu: the input each item works on, the converter reached
// from the menu and from drop-list options, and what is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "postscript/DVItoPS.h"
#include "shell/Kxset.h"
#include "support/FileIO.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tests/shell/KxsetFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using KxsetTestHelpers::KxsetShellTest;
using KxsetTestHelpers::ScriptedTerminal;

class KxsetToolsTest : public KxsetShellTest {
 protected:
  void SetUp() override {
    KxsetShellTest::SetUp();
    if (IsSkipped()) return;
    // Fonts are not made during the tests.
    WriteDefault("dvips_options = -q");
    Kxset::Initialize();
    EnterDocs();
  }
  void TearDown() override {
    Platform::SetFrontend(nullptr);
    KxsetShellTest::TearDown();
  }
  // Typesets a document of rules into NAME.dvi (one page, or a page of
  // each width in points) and makes it the current DVI file.
  void MakeDVI(const std::string& name, const std::vector<int>& widths = {}) {
    std::string pages;
    for (int w : widths) pages += "\\noindent\\vrule width " + std::to_string(w) + "pt height 1pt\\vfill\\eject\n";
    if (pages.empty())
      pages = "\\noindent\\vrule width 1in height 1in\\par\n"
              "\\noindent\\vrule width 2in height 4pt depth 0pt\n";
    Doc(name + ".tex", "\\footline={}" + pages + "\\bye\n");
    Config::TeXname = name + ".tex";
    Config::TeXvol = docVol;
    Config::TeXdirid = docDir;
    Kxset::TypesetTeXFile(Kxset::kTeXCurrentItem);
    ASSERT_TRUE(TestUtil::Exists(docs.File(name + ".dvi"))) << TermIO::Contents();
    Config::DVIname = name + ".dvi";
    Config::DVIvol = docVol;
    Config::DVIdirid = docDir;
    Config::PSname.clear();
    TermIO::ReallyClear();
    Platform::ClearDialogHistory();
  }
  // NAME.ps of the pages of MakeDVI, the current PostScript file.
  void MakePS(const std::string& name, const std::vector<int>& widths) {
    MakeDVI(name, widths);
    Kxset::DoTools(Kxset::kDVIPSItem, false, "$c");
    ASSERT_EQ(Config::PSname, name + ".ps") << TermIO::Contents();
    TermIO::ReallyClear();
  }
  // Types the lines at the terminal's questions.
  void Typing(std::initializer_list<std::string> lines) {
    term.lines.assign(lines.begin(), lines.end());
    Platform::SetFrontend(&term);
  }
  // The rule widths of a DVI file's pages, in points, in order.
  std::vector<int> PageWidths(const std::string& file) {
    std::vector<int> widths;
    std::string d = TestUtil::ReadFile(docs.File(file));
    // set_rule (132): height and width, four bytes each.
    for (size_t i = 0; i + 9 <= d.size(); ++i) {
      if (uint8_t(d[i]) != 132) continue;
      int32_t w = int32_t(uint32_t(uint8_t(d[i + 5])) << 24 | uint32_t(uint8_t(d[i + 6])) << 16 |
                          uint32_t(uint8_t(d[i + 7])) << 8 | uint32_t(uint8_t(d[i + 8])));
      if (w > 0 && w % 65536 == 0 && w / 65536 <= 100) widths.push_back(w / 65536);
    }
    return widths;
  }
  ScriptedTerminal term;

  static int ShownDialogs(int id) {
    int n = 0;
    for (const auto& d : Platform::DialogHistory()) n += d.id == id;
    return n;
  }
  static bool Says(const std::string& text) {
    return TermIO::Contents().find(text) != std::string::npos;
  }
};

// From the menu the options dialog is shown (its Save converts every
// page beside the DVI file); the PostScript file becomes current and is
// remembered among the recent documents.
TEST_F(KxsetToolsTest, TheConverterFromTheMenu) {
  MakeDVI("paper");
  Kxset::DoTools(Kxset::kDVIPSItem, true, "");
  EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
  EXPECT_EQ(ShownDialogs(DVItoPS::kOptionsDialog), 1);
  EXPECT_EQ(Config::PSname, "paper.ps");
  std::string ps = TestUtil::ReadFile(docs.File("paper.ps"));
  EXPECT_NE(ps.find("%%Pages: 1"), std::string::npos);
  const auto& paths = RecentDocs::PSPaths;
  EXPECT_NE(std::find(paths.begin(), paths.end(), RecentDocs::DocumentPath("paper.ps", docVol, docDir)),
            paths.end());
  // The menus the dialog disabled are back.
  EXPECT_TRUE(Platform::MenuItemEnabled(Kxset::kEditMenu, 0));
}

// Options of a drop-list task: none shows the dialog, "$c" converts with
// dvips_options, others stand in for dvips_options for that run only.
TEST_F(KxsetToolsTest, TheConverterFromADropListTask) {
  MakeDVI("paper");
  const struct {
    const char* options;
    int dialogs;
    const char* optionsLine;
  } cases[] = {{"", 1, "Options: -M0 -T21cm,29.7cm -q"},
               {"$C", 0, "Options: -M0 -T21cm,29.7cm -q"},
               {"-q -r", 0, "Options: -M0 -T21cm,29.7cm -q -r"}};
  for (const auto& c : cases) {
    TermIO::ReallyClear();
    Platform::ClearDialogHistory();
    Kxset::DoTools(Kxset::kDVIPSItem, false, c.options);
    EXPECT_FALSE(LowLevel::interrupted) << c.options << TermIO::Contents();
    EXPECT_EQ(ShownDialogs(DVItoPS::kOptionsDialog), c.dialogs) << c.options;
    EXPECT_TRUE(Says(c.optionsLine)) << c.options << "\n" << TermIO::Contents();
    EXPECT_EQ(Config::dvipsopts, "-q") << c.options;
    EXPECT_TRUE(TestUtil::Exists(docs.File("paper.ps"))) << c.options;
  }
}

// A document's own configuration (NAME.config beside the DVI file) holds
// for a conversion chosen from the menu too; its converter options go
// with that conversion.
TEST_F(KxsetToolsTest, TheDocumentsConfigurationHoldsForMenuConversions) {
  MakeDVI("paper");
  Doc("paper.config", "dvips_options = \"-q -r\"\n");
  Kxset::DoTools(Kxset::kDVIPSItem, true, "");
  EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
  EXPECT_TRUE(Says("Options: -M0 -T21cm,29.7cm -q -r")) << TermIO::Contents();
  EXPECT_EQ(Config::dvipsopts, "-q");
  EXPECT_TRUE(TestUtil::Exists(docs.File("paper.ps")));
}

// A document's options given with their values as words of their own are
// taken whole; one that would take the converter's own next word as its
// value (a value-taking option left last) stops the conversion with a
// message rather than writing the PostScript under that word.
TEST_F(KxsetToolsTest, OptionValuesGivenAsWordsOfTheirOwnStayWithTheirOptions) {
  MakeDVI("paper");
  Doc("my.pro", "%!\n% kx-header-marker\n");
  Doc("paper.config", "dvips_options = -h my.pro -q\n");
  Kxset::DoTools(Kxset::kDVIPSItem, true, "");
  EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
  EXPECT_TRUE(Says("Options: -M0 -T21cm,29.7cm -h my.pro -q")) << TermIO::Contents();
  EXPECT_NE(TestUtil::ReadFile(docs.File("paper.ps")).find("kx-header-marker"), std::string::npos);
  for (const char* bare : {"-q -o", "-u", "-mode"}) {
    TermIO::ReallyClear();
    std::remove(docs.File("paper.ps").c_str());
    Doc("paper.config", std::string("dvips_options = \"") + bare + "\"\n");
    Kxset::DoTools(Kxset::kDVIPSItem, true, "");
    EXPECT_TRUE(LowLevel::interrupted) << bare;
    const std::string option = std::string(bare).substr(std::string(bare).rfind(' ') + 1);
    EXPECT_TRUE(Says("The option " + option + " has no value!")) << TermIO::Contents();
    EXPECT_FALSE(TestUtil::Exists(docs.File("-opaper.ps"))) << bare;
    EXPECT_FALSE(TestUtil::Exists(docs.File("paper.ps"))) << bare;
  }
}

// An option-click on Save asks where the file goes; a cancelled save
// dialog returns to the options dialog.
TEST_F(KxsetToolsTest, SaveAsPutsThePostScriptFileElsewhere) {
  MakeDVI("paper");
  TestUtil::TempDir elsewhere;
  Platform::EventRecord click;
  click.what = Platform::mouseDown;
  click.message = DVItoPS::kOptOK;
  click.modifiers = Platform::optionKey;
  Platform::PostEvent(click);
  Platform::PostEvent(click);
  Platform::ScriptFileDialog({});  // cancelled: the dialog goes on
  Platform::FileDialogReply reply;
  reply.chosen = true;
  reply.path = elsewhere.File("My Copy.ps");
  reply.folder = elsewhere.path();
  Platform::ScriptFileDialog(reply);
  Kxset::DoTools(Kxset::kDVIPSItem, true, "");
  EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
  EXPECT_TRUE(TestUtil::Exists(elsewhere.File("My Copy.ps"))) << TermIO::Contents();
  EXPECT_FALSE(TestUtil::Exists(docs.File("paper.ps")));
  EXPECT_EQ(Config::PSname, "My Copy.ps");
}

// Without a current DVI file on disk nothing runs; from the menu the
// file dialog asks for one and a cancel ends the item.
TEST_F(KxsetToolsTest, TheConverterNeedsADVIFile) {
  Config::DVIname = "gone.dvi";
  Config::DVIvol = docVol;
  Config::DVIdirid = docDir;
  Kxset::DoTools(Kxset::kDVIPSItem, false, "");
  ASSERT_FALSE(Platform::DialogHistory().empty());
  EXPECT_EQ(Platform::DialogHistory().back().params[0], "Current DVI file not found: ");
  EXPECT_EQ(Platform::DialogHistory().back().params[1], "gone.dvi");
  Config::DVIname.clear();
  Platform::ClearDialogHistory();
  Kxset::DoTools(Kxset::kDVIPSItem, true, "");
  EXPECT_EQ(ShownDialogs(DVItoPS::kOptionsDialog), 0);
  EXPECT_FALSE(Says("This is dvips"));
}

// DVIDVI writing over its input: the input keeps its name and text
// during the run and the result takes its place at the end; a failed run
// leaves it untouched. Options the tool calls bad are asked for again.
TEST_F(KxsetToolsTest, DVIDVIOverItsInput) {
  MakeDVI("paper", {10, 20, 30});
  std::string before = TestUtil::ReadFile(docs.File("paper.dvi"));
  Typing({"", "-f 9"});
  Kxset::DoTools(Kxset::kDVIDVIItem, true, "");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("paper.dvi")), before);
  EXPECT_FALSE(TestUtil::Exists(docs.File("tmp-paper.dvi")));
  EXPECT_TRUE(Says("Output file [paper.dvi]: ")) << TermIO::Contents();
  // The banner, and the example file before the question.
  EXPECT_TRUE(Says("This is dvidvi 1.1")) << TermIO::Contents();
  EXPECT_TRUE(Says("-m 2:0,1(5.5in,0in)")) << TermIO::Contents();

  TermIO::ReallyClear();
  Typing({"", "-z", "-r"});
  Kxset::DoTools(Kxset::kDVIDVIItem, true, "");
  EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
  EXPECT_TRUE(Says("! Unknown option.\nOptions: -r")) << TermIO::Contents();
  EXPECT_EQ(PageWidths("paper.dvi"), (std::vector<int>{30, 20, 10}));
  EXPECT_FALSE(TestUtil::Exists(docs.File("tmp-paper.dvi")));
}

// The output's name: typed without "." it gets the tool's extension, the
// configured default stands for an empty reply, and a drop-list task
// writes over the input.
TEST_F(KxsetToolsTest, OutputNames) {
  MakeDVI("paper", {10, 20});
  const struct {
    const char* configured;
    const char* reply;
    const char* output;
  } cases[] = {{"", "out", "out.dvi"}, {"", "v.2", "v.2"}, {"picked.dvi", "", "picked.dvi"}};
  for (const auto& c : cases) {
    Config::dvidvioutput = c.configured;
    Typing({c.reply, "-r"});
    Kxset::DoTools(Kxset::kDVIDVIItem, true, "");
    EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
    EXPECT_EQ(PageWidths(c.output), (std::vector<int>{20, 10})) << c.reply;
  }
  Kxset::DoTools(Kxset::kDVIDVIItem, false, "-f2");
  // Named by its full path.
  EXPECT_TRUE(Says("Output file: " + FileIO::UnixPathOf("paper.dvi", 0, 0))) << TermIO::Contents();
  EXPECT_EQ(PageWidths("paper.dvi"), (std::vector<int>{20}));
}

// Too many option words end the tool before it runs; a cancelled
// question ends it as well; neither leaves an output behind.
TEST_F(KxsetToolsTest, RefusedOptionsLeaveNothingBehind) {
  MakeDVI("paper", {10});
  Typing({"out", "-q -q -q -q -q -q -q -q -q"});
  Kxset::DoTools(Kxset::kDVIDVIItem, true, "");
  EXPECT_TRUE(Says("Too many options!")) << TermIO::Contents();
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_FALSE(TestUtil::Exists(docs.File("out.dvi")));
  TermIO::ReallyClear();
  Typing({"other"});  // then Esc at the option line
  Kxset::DoTools(Kxset::kDVIDVIItem, true, "");
  EXPECT_TRUE(Says("*** CANCELLED ***")) << TermIO::Contents();
  EXPECT_FALSE(TestUtil::Exists(docs.File("other.dvi")));
}

// A page tool's output becomes the current PostScript file and is
// remembered; a failed run leaves no current PostScript file and an
// earlier output as it was.
TEST_F(KxsetToolsTest, PageToolsAndTheirOutput) {
  MakePS("paper", {10, 20, 30});
  Typing({"sel", "2-3"});
  Kxset::DoTools(Kxset::kPSselectItem, true, "");
  EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
  EXPECT_TRUE(Says("This is PSselect 1.17")) << TermIO::Contents();
  EXPECT_EQ(Config::PSname, "sel.ps");
  std::string sel = TestUtil::ReadFile(docs.File("sel.ps"));
  EXPECT_NE(sel.find("%%Pages: 2"), std::string::npos) << sel.substr(0, 400);
  const auto& paths = RecentDocs::PSPaths;
  EXPECT_NE(std::find(paths.begin(), paths.end(), RecentDocs::DocumentPath("sel.ps", docVol, docDir)),
            paths.end());
  // PSnup from a task over its input, found by the start of its name.
  Kxset::UpdateMenus();
  int16_t item = 0;
  ASSERT_TRUE(Kxset::KnownTool("psn", item));
  EXPECT_EQ(item, Kxset::kPSnupItem);
  Kxset::DoTools(item, false, "-2");
  EXPECT_FALSE(LowLevel::interrupted) << TermIO::Contents();
  EXPECT_NE(TestUtil::ReadFile(docs.File("sel.ps")).find("%%Pages: 1"), std::string::npos);
  EXPECT_FALSE(TestUtil::Exists(docs.File("tmp-sel.ps")));
  // A bad option from a task is a failure.
  std::string nup = TestUtil::ReadFile(docs.File("sel.ps"));
  Config::PSname = "paper.ps";
  Config::pstooloutput = "sel.ps";
  Typing({"", "-s0"});
  Kxset::DoTools(Kxset::kPSbookItem, true, "");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(Config::PSname, "");
  EXPECT_EQ(TestUtil::ReadFile(docs.File("sel.ps")), nup);
}

TEST_F(KxsetToolsTest, KnownToolFindsEnabledItemsByTheirStart) {
  int16_t item = 0;
  EXPECT_TRUE(Kxset::KnownTool("dvidvi", item));
  EXPECT_EQ(item, Kxset::kDVIDVIItem);
  EXPECT_TRUE(Kxset::KnownTool("PSS", item));
  EXPECT_EQ(item, Kxset::kPSselectItem);
  EXPECT_FALSE(Kxset::KnownTool("", item));
  EXPECT_FALSE(Kxset::KnownTool("-", item));
  Platform::DisableMenuItem(Kxset::kToolsMenu, Kxset::kPSnupItem);
  EXPECT_FALSE(Kxset::KnownTool("psn", item));
}

}  // namespace
