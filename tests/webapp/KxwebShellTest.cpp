// The HTML front end's shell and menus through the platform's menu model:
// start-up, the File items that follow the files, translating from the
// menus and from documents, the command keys, the Config and Delete
// commands, and the last TeX file kept across a quit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "appshell/ShellCommon.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/TermIO.h"
#include "tests/util/TestUtil.h"
#include "tests/webapp/KxwebFixture.h"
#include "webapp/Kxweb.h"
#include "webapp/KxwebConfig.h"

namespace {

namespace C = KxwebConfig;
using ShellCommon::ItemText;
using ShellCommon::ItemTicked;
using Platform::MenuItemEnabled;

int32_t Choice(int16_t menu, int16_t item) { return (int32_t(menu) << 16) | item; }

char KeyOf(int16_t menu, int16_t item) {
  return Platform::GetMenu(menu)->items[size_t(item - 1)].cmdKey;
}

class KxwebShellTest : public KxwebTest::ShellTest {
 protected:
  // A translator that writes NAME.html for NAME.tex and names its file.
  void WorkingTranslator() {
    WriteTranslator("echo \"Translating $1\"\necho \"<p>$1</p>\" > \"${1%.*}.html\"\n");
  }
  void Choose(const std::string& path) {
    Platform::FileDialogReply r;
    r.chosen = true;
    r.path = path;
    r.folder = std::filesystem::path(path).parent_path().string();
    Platform::ScriptFileDialog(r);
  }
  static void ChooseAll(const std::string& folder) {
    Platform::FileDialogReply r;
    r.doAll = true;
    r.folder = folder;
    Platform::ScriptFileDialog(r);
  }
};

TEST_F(KxwebShellTest, StartUpBuildsTheMenusFromTheConfiguration) {
  WriteDefault("config_files Default - more\ndelete_files .html .log\nhelp_files guide\n");
  Kxweb::Initialize();
  std::string text = TermIO::Contents();
  EXPECT_EQ(text.rfind("Kxweb version 6.0.\n\nConfiguration file = ", 0), 0u) << text;
  EXPECT_EQ(ShellCommon::CountItems(Kxweb::kFileMenu), Kxweb::kQuitItem);
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kQuitItem), "Quit");
  EXPECT_EQ(Platform::GetMenu(Kxweb::kFileMenu)->items[Kxweb::kDeleteItem - 1].submenu,
            Kxweb::kDeleteMenu);
  EXPECT_EQ(ItemText(Kxweb::kConfigMenu, 6), "Default");
  EXPECT_EQ(ItemText(Kxweb::kConfigMenu, 7), "-");
  EXPECT_EQ(ItemText(Kxweb::kConfigMenu, 8), "more");
  EXPECT_TRUE(ItemTicked(Kxweb::kConfigMenu, Kxweb::kDefaultConfigItem));
  EXPECT_EQ(ItemText(Kxweb::kDeleteMenu, 2), ".log");
  EXPECT_EQ(ItemText(Kxweb::kHelpMenu, 1), "guide");
  EXPECT_TRUE(ItemTicked(Kxweb::kFontMenu, 2));  // Monaco
  EXPECT_TRUE(ItemTicked(Kxweb::kSizeMenu, 3));  // 12
  EXPECT_EQ(Pref(Kxweb::kConfigFolderPref), ":TtH:Configs:");
}

// The File items name the last TeX file and its HTML file while they
// exist.
TEST_F(KxwebShellTest, TheFileItemsFollowTheFiles) {
  Kxweb::Initialize();
  Kxweb::UpdateMenus();
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kTranslateLastItem), "Translate ?.tex");
  EXPECT_FALSE(MenuItemEnabled(Kxweb::kFileMenu, Kxweb::kTranslateLastItem));
  EXPECT_FALSE(MenuItemEnabled(Kxweb::kFileMenu, Kxweb::kEditHTMLItem));
  EXPECT_FALSE(MenuItemEnabled(Kxweb::kFileMenu, Kxweb::kBrowseItem));
  // An HTML file of an earlier run beside the TeX file.
  TestUtil::WriteFile(docs.File("paper.tex"), "x\n");
  TestUtil::WriteFile(docs.File("paper.html"), "y\n");
  Kxweb::TeXname = "paper.tex";
  Kxweb::TeXvol = docs.vol();
  Kxweb::TeXdir = docs.dir();
  Kxweb::UpdateMenus();
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kTranslateLastItem), "Translate paper.tex");
  EXPECT_TRUE(MenuItemEnabled(Kxweb::kFileMenu, Kxweb::kTranslateLastItem));
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kEditHTMLItem), "Edit paper.html");
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kBrowseItem), "Browse paper.html");
  EXPECT_TRUE(MenuItemEnabled(Kxweb::kFileMenu, Kxweb::kBrowseItem));
  std::remove(docs.File("paper.html").c_str());
  Kxweb::UpdateMenus();
  EXPECT_FALSE(MenuItemEnabled(Kxweb::kFileMenu, Kxweb::kEditHTMLItem));
  EXPECT_FALSE(MenuItemEnabled(Kxweb::kFileMenu, Kxweb::kBrowseItem));
  // The removed file is no longer named (the console lists the items).
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kEditHTMLItem), "Edit ?.html");
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kBrowseItem), "Browse ?.html");
  std::remove(docs.File("paper.tex").c_str());
  Kxweb::UpdateMenus();
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kTranslateLastItem), "Translate ?.tex");
}

// A file chosen from File 1, and File 2 for the same file again, both as
// choices in the menu bar that the main loop takes.
TEST_F(KxwebShellTest, TranslatingFromTheFileMenu) {
  WorkingTranslator();
  TestUtil::WriteFile(docs.File("paper.tex"), "x\n");
  Kxweb::Initialize();
  Choose(docs.File("paper.tex"));
  Platform::PostMenuChoice(Kxweb::kFileMenu, Kxweb::kTranslateItem);
  RunLoopWith({});
  EXPECT_EQ(TestUtil::ReadFile(docs.File("paper.html")),
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<p>paper.tex</p>\n");
  Kxweb::UpdateMenus();
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kTranslateLastItem), "Translate paper.tex");
  EXPECT_EQ(ItemText(Kxweb::kFileMenu, Kxweb::kEditHTMLItem), "Edit paper.html");
  std::remove(docs.File("paper.html").c_str());
  TestUtil::ClearTerminal();
  Platform::PostMenuChoice(Kxweb::kFileMenu, Kxweb::kTranslateLastItem);
  RunLoopWith({});
  EXPECT_NE(TermIO::Contents().find("Translating paper.tex"), std::string::npos);
  EXPECT_TRUE(TestUtil::Exists(docs.File("paper.html")));
}

// Documents: TeX files in any case of "tex" or "ltx" are translated one
// after the other; any other is named, and counts as failed.
TEST_F(KxwebShellTest, DroppedDocuments) {
  WorkingTranslator();
  for (const char* name : {"notes.LTX", "notes.txt", "b.tex"}) TestUtil::WriteFile(docs.File(name), "x\n");
  Kxweb::Initialize();
  RunLoopWith(OpenDocuments({docs.File("notes.LTX"), docs.File("b.tex"), docs.File("notes.txt")}));
  EXPECT_TRUE(TestUtil::Exists(docs.File("notes.html")));
  EXPECT_TRUE(TestUtil::Exists(docs.File("b.html")));
  EXPECT_NE(TermIO::Contents().find("Kxweb does not translate notes.txt (it takes .tex and .ltx files)."),
            std::string::npos)
      << TermIO::Contents();
  EXPECT_TRUE(Kxweb::documentFailed);
  EXPECT_EQ(Kxweb::TeXname, "b.tex");
}

// Each bad entry is reported and skipped; the good ones set their keys.
TEST_F(KxwebShellTest, CommandKeys) {
  struct Bad {
    const char* entry;
    const char* reason;
  } bad[] = {
      {"File", "Missing data"},
      {"Tools,1,t", "Unknown menu"},
      {"File,", "Missing item name/number"},
      {"File,,x", "Bad item number"},
      {"Config,99,x", "Bad item number"},
      {"Edit,Nothing,x", "Unknown item name"},
      {"Edit,4,$100", "Bad hex number"},
      {"Edit,4,ab", "Bad character"},
      {"Help,1,h", "Bad item number"},  // no Help menu without help_files
  };
  std::string keys = "command_keys";
  for (const Bad& b : bad) keys += std::string(" \"") + b.entry + "\"";
  keys += " edit,4,c file,Trans,$41 File,Quit,q Edit,Font,f Show,4,$1F Config,5,D";
  WriteDefault(keys + "\n");
  uint32_t beeps = Platform::BeepCount();
  Kxweb::Initialize();
  std::string text = TermIO::Contents();
  for (const Bad& b : bad)
    EXPECT_NE(text.find("*** WARNING ***\n" + std::string(b.reason) +
                        " in command_keys entry: " + b.entry + "\n"),
              std::string::npos)
        << b.entry << "\n" << text;
  EXPECT_EQ(Platform::BeepCount(), beeps + std::size(bad));
  EXPECT_EQ(KeyOf(Kxweb::kEditMenu, ShellCommon::kCopyItem), 'C');
  EXPECT_EQ(KeyOf(Kxweb::kFileMenu, Kxweb::kTranslateItem), 'A');
  EXPECT_EQ(KeyOf(Kxweb::kEditMenu, ShellCommon::kFontItem), 0);  // carries the Font menu
  EXPECT_EQ(KeyOf(Kxweb::kShowMenu, 4), 0);                 // a control code
  EXPECT_EQ(KeyOf(Kxweb::kConfigMenu, 5), 'D');
  // A command key chooses its item.
  Kxweb::UpdateMenus();
  EXPECT_EQ(ShellCommon::MenuKey('d'), Choice(Kxweb::kConfigMenu, 5));
}

TEST_F(KxwebShellTest, DeletingFilesByTheirEnding) {
  WriteDefault("delete_files .log .html\n");
  Kxweb::Initialize();
  ChooseAll(docs.path());
  Kxweb::DoMenuCommand(Choice(Kxweb::kDeleteMenu, 1));
  EXPECT_NE(TermIO::Contents().find("No .log files in current folder.\n"), std::string::npos);
  for (const char* name : {"c.log", "a.LOG", "b.log", "keep.tex"})
    TestUtil::WriteFile(docs.File(name), "x\n");
  ChooseAll(docs.path());
  Kxweb::DoMenuCommand(Choice(Kxweb::kDeleteMenu, 1));
  EXPECT_NE(TermIO::Contents().find(
                "Deleted file: a.LOG\nDeleted file: b.log\nDeleted file: c.log\n"),
            std::string::npos)
      << TermIO::Contents();
  EXPECT_TRUE(TestUtil::Exists(docs.File("keep.tex")));
  TestUtil::WriteFile(docs.File("one.html"), "x\n");
  Choose(docs.File("one.html"));
  Kxweb::DoMenuCommand(Choice(Kxweb::kDeleteMenu, 2));
  EXPECT_NE(TermIO::Contents().find("Deleted file: one.html\n"), std::string::npos);
  EXPECT_TRUE(MenuItemEnabled(Kxweb::kFileMenu, Kxweb::kTranslateItem));
}

// A configuration file of the Config menu rebuilds the menus it changes:
// an empty help_files takes the Help menu away, and a later file brings
// it back.
TEST_F(KxwebShellTest, ConfigItemsRebuildTheMenus) {
  WriteDefault("config_files Default other\nhelp_files guide\n");
  WriteApp("TtH/Configs/other", "help_files\ndelete_files .aux\n");
  Kxweb::Initialize();
  Kxweb::DoMenuCommand(Choice(Kxweb::kConfigMenu, 7));
  EXPECT_EQ(Platform::GetMenu(Kxweb::kHelpMenu), nullptr);
  EXPECT_EQ(ItemText(Kxweb::kDeleteMenu, 1), ".aux");
  EXPECT_TRUE(ItemTicked(Kxweb::kConfigMenu, 7));
  EXPECT_FALSE(ItemTicked(Kxweb::kConfigMenu, Kxweb::kDefaultConfigItem));
  Kxweb::DoMenuCommand(Choice(Kxweb::kConfigMenu, Kxweb::kDefaultConfigItem));
  ASSERT_NE(Platform::GetMenu(Kxweb::kHelpMenu), nullptr);
  EXPECT_EQ(ItemText(Kxweb::kHelpMenu, 1), "guide");
  EXPECT_TRUE(ItemTicked(Kxweb::kConfigMenu, Kxweb::kDefaultConfigItem));
  // Show 4 lists the options of tth alone.
  Kxweb::DoMenuCommand(Choice(Kxweb::kShowMenu, 4));
  EXPECT_NE(TermIO::Contents().find("% TtH options:\n\ntth_options = \n"), std::string::npos)
      << TermIO::Contents();
}

// Item 250 keeps the last TeX file: relative to the application folder
// when it lies there, else by its full path; the next start finds it.
TEST_F(KxwebShellTest, TheLastTeXFileIsKeptAcrossAQuit) {
  WriteApp("work/inner.tex", "x\n");
  TestUtil::WriteFile(docs.File("outer.tex"), "x\n");
  struct Case {
    std::string name;
    int16_t vol;
    int32_t dir;
    std::string stored;
  } cases[] = {
      {"inner.tex", app.vol(), 0, ":work:inner.tex"},
      {"outer.tex", docs.vol(), docs.dir(), KxExtras::PathFromDirID(docs.vol(), docs.dir()) + "outer.tex"},
  };
  int16_t workVol;
  KxExtras::DirOfUnixPath(app.File("work"), workVol, cases[0].dir);
  for (const Case& c : cases) {
    Kxweb::Initialize();
    Kxweb::TeXname = c.name;
    Kxweb::TeXvol = c.vol;
    Kxweb::TeXdir = c.dir;
    Kxweb::Finish();
    EXPECT_EQ(Pref(Kxweb::kLastTeXPref), c.stored);
    Kxweb::Initialize();
    EXPECT_EQ(Kxweb::TeXname, c.name);
    EXPECT_EQ(Kxweb::TeXdir, c.dir);
    Kxweb::Finish();
  }
  std::remove(docs.File("outer.tex").c_str());
  Kxweb::Initialize();
  EXPECT_EQ(Kxweb::TeXname, "");
  Kxweb::Finish();
  EXPECT_EQ(Pref(Kxweb::kLastTeXPref), "");
}

}  // namespace

namespace {

// A task disables the File, Edit and Config menus and the Help items;
// the Apple menu and the submenus stay as they are.
TEST_F(KxwebShellTest, DisablingMenusDuringWork) {
  WriteDefault("delete_files .log\nhelp_files guide\n");
  Kxweb::Initialize();
  Kxweb::DisableMyMenuItems();
  const struct {
    int16_t menu;
    bool disabled;
  } cases[] = {{Kxweb::kAppleMenu, false}, {Kxweb::kFileMenu, true},  {Kxweb::kEditMenu, true},
               {Kxweb::kConfigMenu, true}, {Kxweb::kHelpMenu, true},  {Kxweb::kShowMenu, false},
               {Kxweb::kFontMenu, false},  {Kxweb::kDeleteMenu, false}};
  for (const auto& c : cases)
    EXPECT_EQ(Platform::MenuItemEnabled(c.menu, 1), !c.disabled) << c.menu;
}

}  // namespace
