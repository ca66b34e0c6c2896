// The user's extra tools: the entry grammar, the menu items built from
// the list, the "%" escapes, and commands run on the current file.
#include <gtest/gtest.h>

#include <string>

#include "appshell/ShellCommon.h"
#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "support/Config.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "viewer/DVIReader.h"
#include "tests/shell/KxsetFixture.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/TestUtil.h"

namespace {

using KxsetTestHelpers::KxsetShellTest;
using ShellCommon::ItemText;

using ExtraToolsTest = KxsetShellTest;
using ExtraToolEntries = TestUtil::SupportTest;

TEST_F(ExtraToolEntries, Grammar) {
  const struct {
    const char* entry;
    bool good;
    const char* command;
    const char* name;
    const char* suffix;
    const char* suffix2;
  } cases[] = {
      {"unix,latex %f,LaTeX,tex", true, "latex %f", "LaTeX", "tex", ""},
      {"UNIX,open %b.pdf,PDF,TEX,pdf", true, "open %b.pdf", "PDF", "TEX", "pdf"},
      {"unix,a%cb,Name,*,x,y", true, "a%cb", "Name", "*", "x,y"},
      {"unix,cmd", true, "cmd", "", "", ""},
      {"unix,,Empty", true, "", "Empty", "", ""},
      {"TEXT,Editor,tex", true, "", "Editor", "tex", ""},
      {"ttxt,Editor,", true, "", "Editor", "", ""},
      {"unix", false, "", "", "", ""},
      {"abc,Name", false, "", "", "", ""},
      {"unix,", false, "", "", "", ""},
      {"TEXT,", false, "", "", "", ""},
      {"TEXT,Name,pdf", false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    Kxset::ToolEntry t;
    ASSERT_EQ(Kxset::ExtractToolData(c.entry, t, false), c.good) << c.entry;
    if (!c.good) continue;
    EXPECT_EQ(t.command, c.command) << c.entry;
    EXPECT_EQ(t.name, c.name) << c.entry;
    EXPECT_EQ(t.suffix, c.suffix) << c.entry;
    EXPECT_EQ(t.suffix2, c.suffix2) << c.entry;
  }
  Platform::OSType a = 0, b = 0;
  EXPECT_TRUE(Kxset::StringToSig("TEXT", a));
  EXPECT_TRUE(Kxset::StringToSig("$54455854", b));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(Kxset::StringToSig("$5445585", b));
  EXPECT_FALSE(Kxset::StringToSig("$5445585G", b));
}

TEST_F(ExtraToolEntries, Escapes) {
  const struct {
    const char* command;
    const char* result;
  } cases[] = {{"a %% b", "a % b"},     {"x%cy", "x,y"},          {"%q stays", "%q stays"},
               {"end%", "end%"},        {"%f and %b.pdf", "p.tex and p.pdf"}, {"page %p", "page 1"}};
  for (const auto& c : cases) EXPECT_EQ(Kxset::DoSubstitutions(c.command, "p.tex", "p"), c.result) << c.command;
}

// A later entry of a name replaces the earlier one in its place; a bad
// entry is reported and reads "BAD ENTRY", disabled; an item names the
// file it works on.
TEST_F(ExtraToolsTest, TheMenuItems) {
  WriteDefault(
      "extra_tools = \"unix,echo one,Echo,tex\" - \"unix,echo %p,Page,dvi\" \"TEXT,Edit,pdf\""
      " \"unix,echo two,Echo,tex\"");
  Kxset::Initialize();
  EXPECT_EQ(Kxset::numtools, 4);
  EXPECT_EQ(ItemText(Kxset::kToolsMenu, Kxset::kToolsSeparatorItem), "-");
  EXPECT_EQ(ItemText(Kxset::kToolsMenu, 13), "BAD ENTRY");
  EXPECT_EQ(ShellCommon::CountItems(Kxset::kToolsMenu), 13);
  std::string text = TermIO::Contents();
  EXPECT_NE(text.find("*** WARNING ***\nUnknown suffix in extra_tools entry: pdf\n"), std::string::npos)
      << text;
  EnterDocs();
  Doc("paper.tex", "x");
  Config::TeXname = "paper.tex";
  Config::TeXvol = docVol;
  Config::TeXdirid = docDir;
  Kxset::UpdateMenus();
  EXPECT_EQ(ItemText(Kxset::kToolsMenu, 10), "Echo paper.tex");
  EXPECT_EQ(ItemText(Kxset::kToolsMenu, 12), "Page\xC9");
  EXPECT_FALSE(Platform::MenuItemEnabled(Kxset::kToolsMenu, 13));
  // The merged item runs the later entry.
  TermIO::ReallyClear();
  Kxset::DoTools(10, true, "");
  EXPECT_NE(TermIO::Contents().find("\ntwo\n"), std::string::npos) << TermIO::Contents();
  // A configuration that changes only the list rebuilds the items.
  TestUtil::WriteFile(app.File("TeX/Configs/More"), "extra_tools = unix,true,Only\n");
  ASSERT_TRUE(Kxset::LoadConfig("More"));
  EXPECT_EQ(ShellCommon::CountItems(Kxset::kToolsMenu), 10);
  EXPECT_EQ(ItemText(Kxset::kToolsMenu, 10), "Only");
}

// File names reach a command whole and are never read as shell syntax or
// as options: by the argument vector, or quoted in a shell line.
TEST_F(ExtraToolsTest, NamesReachTheCommandWhole) {
  Kxset::Initialize();
  EnterDocs();
  const char* names[] = {"it's $(x) a;b.tex", "-rf.tex"};
  for (const char* name : names) {
    Doc(name, "x");
    Config::TeXname = name;
    Config::TeXvol = docVol;
    Config::TeXdirid = docDir;
    std::string base = std::string(name).substr(0, std::string(name).size() - 4);
    struct {
      const char* command;
      std::string made;
    } cases[] = {{"touch %b.one", base + ".one"},                    // argument vector
                 {"cat %f > %b.two", base + ".two"}};                // shell line
    for (const auto& c : cases) {
      Kxset::ToolEntry tool;
      ASSERT_TRUE(Kxset::ExtractToolData(std::string("unix,") + c.command + ",T,tex", tool, false));
      TermIO::ReallyClear();
      EXPECT_TRUE(Kxset::RunTool(tool, false));
      EXPECT_TRUE(TestUtil::Exists(docs.File(c.made))) << name << ": " << c.command << "\n"
                                                       << TermIO::Contents();
    }
    EXPECT_EQ(TestUtil::ReadFile(docs.File(base + ".two")), "x");
  }
  // The "quiet " word runs without clearing or writing the terminal.
  TermIO::ReallyClear();
  TermIO::WriteString("kept");
  Kxset::ToolEntry tool;
  ASSERT_TRUE(Kxset::ExtractToolData("unix,quiet touch %b.three,Q,tex", tool, false));
  EXPECT_TRUE(Kxset::RunTool(tool, false));
  EXPECT_TRUE(TestUtil::Exists(docs.File("-rf.three")));
  EXPECT_EQ(TermIO::Contents(), "kept");
  // A shell line that the names make too long is refused, not cut.
  std::string longName(200, 'n');
  Doc(longName + ".tex", "x");
  Config::TeXname = longName + ".tex";
  ASSERT_TRUE(Kxset::ExtractToolData("unix,cat %f %f > %b.out,L,tex", tool, false));
  EXPECT_FALSE(Kxset::RunTool(tool, false));
  EXPECT_FALSE(TestUtil::Exists(docs.File(longName + ".out")));
}

// With suffix "*" the first current file of the three; with suffix2 the
// file beside it; a task without such a file reports it.
TEST_F(ExtraToolsTest, WhichFileAToolWorksOn) {
  Kxset::Initialize();
  EnterDocs();
  Doc("paper.dvi", "x");
  Doc("paper.pdf", "x");
  Config::DVIname = "paper.dvi";
  Config::DVIvol = docVol;
  Config::DVIdirid = docDir;
  Config::TeXname.clear();
  Kxset::ToolEntry tool;
  ASSERT_TRUE(Kxset::ExtractToolData("unix,cp %f %b.any,Any,*", tool, false));
  EXPECT_TRUE(Kxset::RunTool(tool, false));
  EXPECT_TRUE(TestUtil::Exists(docs.File("paper.any"))) << TermIO::Contents();
  ASSERT_TRUE(Kxset::ExtractToolData("unix,cp %f %b.fromPDF,PDF,dvi,pdf", tool, false));
  EXPECT_TRUE(Kxset::RunTool(tool, false));
  EXPECT_TRUE(TestUtil::Exists(docs.File("paper.fromPDF"))) << TermIO::Contents();
  ASSERT_TRUE(Kxset::ExtractToolData("unix,cp %f x,Missing,dvi,eps", tool, false));
  EXPECT_FALSE(Kxset::RunTool(tool, false));
  ASSERT_FALSE(Platform::DialogHistory().empty());
  EXPECT_EQ(Platform::DialogHistory().back().params[0], "File not found: ");
}

// %p is the page last shown or printed, also once its file is closed: a
// tool run after the View window has gone still gets that page.
TEST_F(ExtraToolsTest, ThePageEscapeKeepsTheLastPageRead) {
  Kxset::Initialize();
  EXPECT_EQ(Kxset::DoSubstitutions("page %p", "p.dvi", "p"), "page 1");
  TestDvi::DviBuilder d;
  for (int page = 1; page <= 3; ++page) {
    d.Bop(page);
    d.Eop();
  }
  auto bytes = d.Finish();
  std::string path = Doc("three.dvi", std::string(bytes.begin(), bytes.end()));
  {
    DVIReader::Reader reader;
    ASSERT_TRUE(DVIReader::OpenDVIFile(reader, path, Special::Purpose::kPrinting));
    DVIReader::MoveToDVIPage(reader, 3);
    DVIReader::MoveToDVIPage(reader, 2);
    DVIReader::CloseDVIFile(reader);
  }
  EXPECT_EQ(Kxset::DoSubstitutions("page %p", "p.dvi", "p"), "page 2");
}

}  // namespace
