/*
 * Checks the helpers that the applications' shells share: building the Config, Delete and Help
 * menus from lists, finding help files and command keys, matching names, and the commands for
 * saving text, showing settings and smoothing. The main fixture lays out a small menu bar and
 * points a Shell at lists it owns; a test then calls a helper and reads the result back from the
 * Shell, the platform's menus or a recording callback. The menu bar, frontend, application folder
 * and update handler are global, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "appshell/ShellCommon.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "tests/util/TestUtil.h"

namespace {

using ShellCommon::ItemText;
using ShellCommon::ItemTicked;
using StringList = ShellCommon::StringList;

constexpr int16_t kConfig = 6, kDelete = 23, kHelp = 7;

// The Shell holds pointers to the fixture's lists, not copies, so a test may assign a list after
// SetUp and the helpers see the new entries.
class ShellCommonTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    Platform::ClearMenuBar();
    // Five fixed items, so the entries of configs land at 6, 7 and 8.
    Platform::InsertMenu(kConfig, "Config").items = {{"Show"}, {"Edit"}, {"Load"}, {"-"}, {"Default"}};
    Platform::InsertMenu(kDelete, "Delete").items = {{".log"}};
    // Left empty, so that a Help item's number equals its place in helps, counted from 1.
    Platform::InsertMenu(kHelp, "Help");
    shell.menus.configMenu = kConfig;
    shell.menus.deleteMenu = kDelete;
    shell.menus.helpMenu = kHelp;
    shell.config.configlist = &configs;
    shell.config.dellist = &dels;
    shell.config.helplist = &helps;
    shell.config.helpfolders = &helpfolders;
    shell.config.defconfig = &defconfig;
  }
  void TearDown() override { Platform::ClearMenuBar(); }

  ShellCommon::Shell shell;
  // An empty entry stands for a separator line. It still takes an item number and is counted.
  StringList configs{{"fonts"}, {""}, {"Proofs"}};
  StringList dels{{".gf"}, {""}, {".tfm"}};
  // One entry of each kind: a bare name, a separator, an absolute path and a bare name with no
  // file behind it.
  StringList helps{{"intro.txt"}, {""}, {"/abs/more.txt"}, {"missing.txt"}};
  StringList helpfolders;
  std::string defconfig = "Default";
};

// A frontend that keeps the save dialogs asked for and cancels them.
class SaveDialogs : public Platform::Frontend {
 public:
  std::vector<Platform::FileDialogRequest> asked;
  Platform::FileDialogReply AnswerFileDialog(const Platform::FileDialogRequest& r) override {
    asked.push_back(r);
    return {};
  }
};

// Save Text proposes the name it was given, else NAME.txt beside the
// current document, else nothing.
TEST_F(ShellCommonTest, SaveTextProposesANameBesideTheDocument) {
  TestUtil::TempDir docs;
  SaveDialogs frontend;
  Platform::SetFrontend(&frontend);
  std::string saved = "notes.out";
  // The document is never created: only its path matters for the proposal.
  auto document = [&docs] { return docs.path() + "/paper.tex"; };
  ShellCommon::SaveText(&saved, document);
  // An empty name counts as none, so the proposal comes from the document: paper.tex gives
  // paper.txt in its folder.
  std::string none;
  ShellCommon::SaveText(&none, document);
  ShellCommon::SaveText(nullptr, [] { return std::string(); });
  // The frontend is a local, so it is taken out before the ASSERT below, which returns from the
  // test when it fails.
  Platform::SetFrontend(nullptr);
  ASSERT_EQ(frontend.asked.size(), 3u);
  EXPECT_EQ(frontend.asked[0].defaultName, "notes.out");
  EXPECT_EQ(frontend.asked[1].defaultName, "paper.txt");
  EXPECT_EQ(frontend.asked[1].startFolder, docs.path());
  EXPECT_EQ(frontend.asked[2].defaultName, "");
}

// Names match whatever their case, and ticking one item clears the tick before it: "DEFAULT" moves
// it from 8 to 5, and "unknown" then leaves none.
TEST_F(ShellCommonTest, ConfigItemsAndTheirTicks) {
  ShellCommon::AddConfigs(shell);
  EXPECT_EQ(shell.numconfigs, 3);
  EXPECT_EQ(ItemText(kConfig, 6), "fonts");
  EXPECT_EQ(ItemText(kConfig, 7), "-");
  EXPECT_FALSE(Platform::MenuItemEnabled(kConfig, 7));
  // Ticked by AddConfigs itself, since defconfig names this fixed item.
  EXPECT_TRUE(ItemTicked(kConfig, 5));
  const struct {
    const char* name;
    int16_t ticked;  // 0: none
  } cases[] = {{"proofs", 8}, {"DEFAULT", 5}, {"unknown", 0}, {"", 0}, {"Fonts", 6}};
  // The empty name must tick nothing, although the separator at item 7 came from an empty entry.
  for (const auto& c : cases) {
    ShellCommon::TickConfig(shell, c.name);
    for (int16_t item = 5; item <= 8; ++item)
      EXPECT_EQ(ItemTicked(kConfig, item), item == c.ticked) << c.name << " item " << item;
  }
}

// The Delete menu starts with one fixed item, so the third entry of dels, ".tfm", becomes item 1 +
// 3 = 4.
TEST_F(ShellCommonTest, DeleteAndHelpItems) {
  ShellCommon::AddDeletes(shell);
  EXPECT_EQ(shell.fixeddels, 1);
  EXPECT_EQ(shell.numdels, 3);
  EXPECT_EQ(ItemText(kDelete, 4), ".tfm");
  ShellCommon::AddHelp(shell);
  EXPECT_EQ(shell.syshelpitems, 0);
  EXPECT_EQ(shell.kxhelpitems, 4);
  // All are switched off first, so that an enabled item can only be the work of EnableHelpItems.
  for (int16_t item = 1; item <= 4; ++item) Platform::DisableMenuItem(kHelp, item);
  ShellCommon::EnableHelpItems(shell);
  EXPECT_TRUE(Platform::MenuItemEnabled(kHelp, 1));
  EXPECT_FALSE(Platform::MenuItemEnabled(kHelp, 2));  // the separator
}

// A bare Help name is looked up in the help folders, relative to the
// application folder; a path is taken as written; a name found nowhere
// is used as given.
TEST_F(ShellCommonTest, HelpFilesAreFoundInTheHelpFolders) {
  TestUtil::TempDir app;
  int16_t savedVol = LowLevel::appVol;
  int32_t savedDir = LowLevel::appDir;
  LowLevel::appVol = app.vol();
  LowLevel::appDir = app.dir();
  // Help exists but lacks intro.txt, so the search has to go on past the first folder.
  std::filesystem::create_directories(app.File("Help/Second"));
  TestUtil::WriteFile(app.File("Help/Second/intro.txt"), "hello\n");
  // Folders may be written with colons or with slashes, and the empty entry between them does not
  // end the search.
  helpfolders = {{":Help:"}, {""}, {"Help/Second/"}};
  EXPECT_EQ(ShellCommon::HelpFile(shell, 1), "Help/Second/intro.txt");
  EXPECT_EQ(ShellCommon::HelpFile(shell, 3), "/abs/more.txt");
  EXPECT_EQ(ShellCommon::HelpFile(shell, 4), "missing.txt");
  // A separator and a number past the last item both give an empty name.
  EXPECT_EQ(ShellCommon::HelpFile(shell, 2), "");
  EXPECT_EQ(ShellCommon::HelpFile(shell, 5), "");
  LowLevel::appVol = savedVol;
  LowLevel::appDir = savedDir;
}

// MenuKey puts the menu's id in the high 16 bits and the item, counted from 1, in the low ones:
// "Load" gives 6 * 65536 + 3 = 393219. Letter case is ignored, and 0 means that no enabled item
// has the key.
TEST_F(ShellCommonTest, CommandKeysFindEnabledItems) {
  Platform::GetMenu(kConfig)->items[2].cmdKey = 'L';
  Platform::GetMenu(kDelete)->items[0].cmdKey = 'D';
  EXPECT_EQ(ShellCommon::MenuKey('l'), (int32_t(kConfig) << 16) | 3);
  Platform::DisableMenuItem(kConfig, 3);
  EXPECT_EQ(ShellCommon::MenuKey('L'), 0);
  EXPECT_EQ(ShellCommon::MenuKey('d'), (int32_t(kDelete) << 16) | 1);
  EXPECT_EQ(ShellCommon::MenuKey('x'), 0);
}

// PartialMatch wants a at the start of b, and an empty a matches only an empty b.
// EndsWithExtension needs no dot: "gf" ends "cmr10.300gf". Its arguments go the other way round,
// the longer name first.
TEST_F(ShellCommonTest, MatchingNamesAndExtensions) {
  const struct {
    const char* a;
    const char* b;
    bool partial;
    bool endsWith;  // b ends with a
  } cases[] = {{"qu", "Quit", true, false},     {"QUIT", "Quit", true, true},
               {"Quits", "Quit", false, false}, {"", "", true, true},
               {"", "Quit", false, true},       {".MF", "logo.mf", false, true},
               {"gf", "cmr10.300gf", false, true}, {"pk", "cmr10.300gf", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ShellCommon::PartialMatch(c.a, c.b), c.partial) << c.a << " " << c.b;
    EXPECT_EQ(ShellCommon::EndsWithExtension(c.b, c.a), c.endsWith) << c.a << " " << c.b;
  }
}

TEST_F(ShellCommonTest, BadEntryStartsAFreshLine) {
  // Leaves the terminal in mid-line, which BadEntry has to end before its warning.
  TermIO::WriteString("partial");
  ShellCommon::BadEntry("Unknown menu", "Foo,1,x");
  EXPECT_EQ(TermIO::Contents(),
            "partial\n*** WARNING ***\nUnknown menu in command_keys entry: Foo,1,x\n");
}

TEST_F(ShellCommonTest, QuitHandlerAndEntry) {
  EXPECT_EQ(ShellCommon::HandleOpenApp({}), Platform::noErr);
  EXPECT_EQ(ShellCommon::HandlePrintDocs({}), Platform::noErr);
  EXPECT_FALSE(shell.quit);
  EXPECT_EQ(ShellCommon::HandleQuitApp(shell, {}), Platform::noErr);
  EXPECT_TRUE(shell.quit);
  // Static, so that the lambda can set it without a capture.
  static bool ran = false;
  char arg0[] = "Kxft";
  char* args[] = {arg0, nullptr};
  EXPECT_EQ(ShellCommon::main(1, args, [] { ran = true; }), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ShellCommon::argc, 1);
  EXPECT_EQ(ShellCommon::argv, args);
}

}  // namespace

namespace {

// The starting values are the opposite of what the test expects, so it fails if NoteState is never
// called.
struct SeenWhileShowing {
  bool interrupted = true;
  uint32_t nextcheck = 1;
  Platform::CursorKind cursor = Platform::CursorKind::Arrow;
  int16_t section = -1;
} seen;

// Runs as the callback of ShowSettings, and so records the global state in the middle of the
// listing.
void NoteState(int16_t section) {
  seen = {LowLevel::interrupted, LowLevel::nextcheck, Platform::ShownCursor(), section};
}

// The windows of the update events waiting, taken from the queue.
std::set<uint32_t> Updated() {
  // Taking the events empties the queue, so a second call gives only windows marked since the
  // first.
  std::set<uint32_t> windows;
  Platform::EventRecord ev;
  while (Platform::GetNextEvent(Platform::updateMask, ev)) windows.insert(ev.message);
  return windows;
}

}  // namespace

// A Show item lists its section from a clear interruption flag, polling at
// once, under the busy cursor; the arrow comes back after it.
TEST_F(ShellCommonTest, ShowListsUnderTheBusyCursorFromAClearFlag) {
  LowLevel::interrupted = true;
  LowLevel::nextcheck = 12345;
  ShellCommon::ShowSettings(3, NoteState);
  // Menu items count from 1 and sections from 0, so item 3 lists section 2.
  EXPECT_EQ(seen.section, 2);
  EXPECT_FALSE(seen.interrupted);
  EXPECT_EQ(seen.nextcheck, 0u);
  EXPECT_EQ(seen.cursor, Platform::CursorKind::Watch);
  EXPECT_EQ(Platform::ShownCursor(), Platform::CursorKind::Arrow);
}

// Text Smoothing redraws every window, the View window's outline glyphs as
// well as the terminal.
TEST_F(ShellCommonTest, TextSmoothingRedrawsEveryWindow) {
  const Platform::WindowID a = Platform::NewWindow("View", Platform::MakeRect(0, 0, 50, 50), 0);
  const Platform::WindowID b = Platform::NewWindow("Other", Platform::MakeRect(0, 0, 50, 50), 0);
  const LowLevel::Proc update = LowLevel::UpdateProc;
  LowLevel::UpdateProc = [] {};
  // Discards updates already waiting from the new windows, so that the next call shows only what
  // the switch caused.
  Updated();
  bool smoothing = true;
  ShellCommon::SwitchSmoothing(smoothing, 220, 0, 0);
  const std::set<uint32_t> updated = Updated();
  EXPECT_EQ(updated.count(uint32_t(a)), 1u);
  EXPECT_EQ(updated.count(uint32_t(b)), 1u);
  // A second switch turns smoothing on again for the tests that follow.
  ShellCommon::SwitchSmoothing(smoothing, 220, 0, 0);
  LowLevel::UpdateProc = update;
  Platform::DisposeWindow(a);
  Platform::DisposeWindow(b);
}

class TerminalSmoothingTest : public TestUtil::SupportTest {
 protected:
  void TearDown() override {
    // Also reached after a failed ASSERT, when the terminal may still be open.
    if (TermIO::termWindow) TermIO::CloseTerm();
    TermIO::ReallyClear();
  }
};

// Edit's Text Smoothing: off, the terminal's text is drawn in its two
// colours alone and "F" is stored; on again, the letters' edges mix them.
TEST_F(TerminalSmoothingTest, TextSmoothingSwitchesTheTextsAntialiasing) {
  TermIO::CreateTerminal();
  for (int i = 0; i < 3; ++i) {
    TermIO::WriteString("Smooth text @ 10");
    TermIO::WriteLn();
  }
  // Draws the terminal straight into its image, without waiting for an update event, and counts
  // the different colours in the text rectangle, whose right and bottom edges lie outside it.
  auto colours = [] {
    Platform::Window* w = Platform::GetWindow(TermIO::termWindow);
    w->draw(*w);
    const Platform::Rect& r = TermIO::View().textrect;
    std::set<Platform::Colour> seen;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) seen.insert(w->image.Get(x, y));
    return seen.size();
  };
  // Without mixed colours at the start, finding just two later would prove nothing.
  ASSERT_GT(colours(), 2u);
  bool smoothing = true;
  // 220 is the number of the preference that keeps the setting, read back below.
  ShellCommon::SwitchSmoothing(smoothing, 220, 0, 0);
  EXPECT_FALSE(smoothing);
  EXPECT_EQ(colours(), 2u);
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(220), "F");
  Prefs::ClosePrefs();
  ShellCommon::SwitchSmoothing(smoothing, 220, 0, 0);
  EXPECT_TRUE(smoothing);
  EXPECT_GT(colours(), 2u);
}
