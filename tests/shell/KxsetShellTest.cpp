// The typesetting application's shell: command keys, the menus named
// after the current documents, the format a document asks for, the
// typeset-again requests, the recent documents, the open handler and
// the status window that shows the viewer's waits.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "appshell/ShellCommon.h"
#include "platform/AppleEvents.h"
#include "platform/Events.h"
#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "shell/Status.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/RunSwitches.h"
#include "support/TermIO.h"
#include "tests/shell/KxsetFixture.h"
#include "tests/util/TestUtil.h"
#include "tex/TeX.h"
#include "viewer/DVItoMac.h"

namespace {

namespace fs = std::filesystem;
using KxsetTestHelpers::KxsetShellTest;
using ShellCommon::ItemText;

// Every bad entry is reported with its reason and skipped; the good ones
// set the menu keys (in upper case) and the previewer's keys as written.
TEST_F(KxsetShellTest, CommandKeysFromTheConfiguration) {
  struct Bad {
    const char* entry;
    const char* reason;
  } bad[] = {{"TeX", "Missing data"},
             {"Spell,1,s", "Unknown menu"},
             {"TeX,", "Missing item name/number"},
             {"TeX,0,x", "Bad item number"},
             {"TeX,99,x", "Bad item number"},
             {"TeX,Nothing,x", "Unknown item name"},
             {"TeX,1,$100", "Bad hex number"},
             {"TeX,1,ab", "Bad character"}};
  std::string keys = "command_keys =";
  for (const Bad& b : bad) keys += " \"" + std::string(b.entry) + "\"";
  keys += " view,2,v TeX,TeX,$74 File,Quit,q View,4,c View,6,s View,7,i Edit,15 Edit,15,e"
          " View,5,w";
  WriteDefault(keys);
  Kxset::Initialize();
  std::string text = TermIO::Contents();
  size_t at = 0;
  for (const Bad& b : bad) {
    std::string warning = "*** WARNING ***\n" + std::string(b.reason) +
                          " in command_keys entry: " + b.entry + "\n";
    size_t found = text.find(warning, at);
    EXPECT_NE(found, std::string::npos) << b.entry << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  const struct {
    int16_t menu, item;
    char key;
  } keyed[] = {{Kxset::kViewMenu, Kxset::kViewCurrentItem, 'V'},
               {Kxset::kTeXMenu, Kxset::kTeXFileItem, 'T'},  // "TeX" begins item 1
               {Kxset::kViewMenu, Kxset::kCloseViewItem, 'C'},
               {Kxset::kEditMenu, Kxset::kEditTeXItem, 'E'},  // the later entry wins
               {Kxset::kViewMenu, 5, 0},                      // a separator has none
               {Kxset::kTeXMenu, Kxset::kTeXCurrentItem, 0}};
  for (const auto& k : keyed) EXPECT_EQ(KeyOf(k.menu, k.item), k.key) << k.menu << "/" << k.item;
  EXPECT_EQ(Kxset::oldviewch, 'v');
  EXPECT_EQ(Kxset::closech, 'c');
  EXPECT_EQ(Kxset::showch, 's');
  EXPECT_EQ(Kxset::infoch, 'i');
  EXPECT_EQ(Kxset::texpagech, 0);
  // Quit keeps Ctrl+Q: its entry is ignored quietly.
  EXPECT_EQ(text.find("File,Quit"), std::string::npos);
  EXPECT_EQ(KeyOf(Kxset::kFileMenu, Kxset::kQuitItem), 'Q');
}

// The shipped configuration's keys apply without a warning, no two menu
// items share one, and the view window's own keys (page numbers typed
// with digits and "-", first_page, last_page) are left to it.
// The viewer shows the wait for a font or a picture being made through
// LowLevel's status hooks: the shell's start installs the status window
// there. A second message of the same wait goes to the same window.
TEST_F(KxsetShellTest, TheViewersWaitsShowInTheStatusWindow) {
  Kxset::Initialize();
  ASSERT_NE(LowLevel::OpenStatusProc, nullptr);
  ASSERT_NE(LowLevel::CloseStatusProc, nullptr);
  ASSERT_EQ(Status::statusWindow, 0);
  LowLevel::OpenStatusProc("Calling Kxft to create kxdemo.600pk");
  const Platform::WindowID shown = Status::statusWindow;
  ASSERT_NE(shown, 0);
  EXPECT_EQ(Platform::FrontWindow(), shown);
  EXPECT_EQ(Status::message, "Calling Kxft to create kxdemo.600pk");
  LowLevel::OpenStatusProc("Converting figure.eps to PDF");
  EXPECT_EQ(Status::statusWindow, shown);
  EXPECT_EQ(Status::message, "Converting figure.eps to PDF");
  LowLevel::CloseStatusProc();
  EXPECT_EQ(Status::statusWindow, 0);
  EXPECT_EQ(Platform::GetWindow(shown), nullptr);
}

TEST_F(KxsetShellTest, TheShippedKeysApplyCleanlyAndDoNotClash) {
  Kxset::Initialize();
  EXPECT_EQ(TermIO::Contents().find("command_keys entry"), std::string::npos)
      << TermIO::Contents();
  std::map<char, std::string> owner;
  for (int16_t menu : {Kxset::kFileMenu, Kxset::kEditMenu, Kxset::kTeXMenu, Kxset::kViewMenu,
                       Kxset::kToolsMenu, Kxset::kConfigMenu}) {
    const auto& items = Platform::GetMenu(menu)->items;
    for (size_t i = 0; i < items.size(); ++i) {
      char key = items[i].cmdKey;
      if (uint8_t(key) <= 0x1F) continue;
      std::string name = std::to_string(menu) + "/" + std::to_string(i + 1);
      EXPECT_TRUE(owner.emplace(key, name).second)
          << key << " on " << name << " and " << owner[key];
    }
  }
  EXPECT_EQ(KeyOf(Kxset::kViewMenu, Kxset::kViewCurrentItem), 'D');
  EXPECT_EQ(Kxset::texpagech, 't');
  // Applied again once the items name the current documents (a
  // configuration read later), they still find their items.
  EnterDocs();
  Doc("paper.dvi", "x");
  Config::DVIname = "paper.dvi";
  Config::DVIvol = docVol;
  Config::DVIdirid = docDir;
  Kxset::UpdateMenus();
  ASSERT_EQ(ItemText(Kxset::kFileMenu, Kxset::kPrintCurrentItem), "Print paper.dvi");
  ShellCommon::SetCommandKeys(Kxset::shell);
  EXPECT_EQ(TermIO::Contents().find("command_keys entry"), std::string::npos)
      << TermIO::Contents();
  EXPECT_EQ(KeyOf(Kxset::kFileMenu, Kxset::kPrintCurrentItem), 'P');
  const char viewKeys[] = {DVItoMac::gopagech,   DVItoMac::prevpagech,    DVItoMac::nextpagech,
                           DVItoMac::backlinkch, DVItoMac::forwardlinkch, DVItoMac::defviewch,
                           DVItoMac::fullch,     DVItoMac::actualch,      DVItoMac::zoominch,
                           DVItoMac::infoch,     Kxset::oldviewch,        Kxset::closech,
                           Kxset::showch};
  std::set<char> seen;
  for (char key : viewKeys) {
    EXPECT_NE(key, 0);
    EXPECT_TRUE(seen.insert(key).second) << key;
    EXPECT_FALSE(key >= '0' && key <= '9') << key;
    EXPECT_NE(key, Config::firstpagech);
    EXPECT_NE(key, Config::lastpagech);
    EXPECT_NE(key, '-');
  }
}

// The items that name the current documents follow the files beside
// each other and the modifier keys of the choice.
// The run's switches start from the preferences; a dialog's choice holds
// across a configuration file that does not set the switch, one that sets
// it (a printing configuration) is taken, and a file that sets the paper
// makes it upright. The configuration keeps what the files say.
TEST_F(KxsetShellTest, TheRunsSwitchesTakeWhatAConfigurationFileSets) {
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(Kxset::kMakeMissingPref, "", "T");
  Prefs::ClosePrefs();
  WriteDefault("show_statistics = true\n");
  Kxset::Initialize();
  RunSwitches::Switches& s = Kxset::Switches();
  EXPECT_TRUE(s.makemissingfont);
  EXPECT_FALSE(s.ignorebadspec);
  EXPECT_TRUE(s.stats);
  // As the dialogs would.
  s.reverse = true;
  s.stats = false;
  s.paperturned = true;
  TestUtil::WriteFile(app.File("TeX/Configs/Other"), "manual_feed = true\n");
  ASSERT_TRUE(Kxset::LoadConfig("Other"));
  EXPECT_TRUE(Kxset::Switches().reverse);
  EXPECT_FALSE(Kxset::Switches().stats);
  EXPECT_TRUE(Kxset::Switches().manualfeed);
  EXPECT_TRUE(Kxset::Switches().paperturned);
  TestUtil::WriteFile(app.File("TeX/Configs/Printing"), "reverse_page_order = false\npaper_width = 11in\n");
  ASSERT_TRUE(Kxset::LoadConfig("Printing"));
  EXPECT_FALSE(Kxset::Switches().reverse);
  EXPECT_FALSE(Kxset::Switches().paperturned);
  EXPECT_TRUE(Kxset::Switches().manualfeed);
  EXPECT_TRUE(Config::stats);
  EXPECT_EQ(Config::paperwdstr, "11in");
}

TEST_F(KxsetShellTest, MenusNameTheCurrentDocuments) {
  Kxset::Initialize();
  Doc("paper.tex", "x");
  Doc("paper.dvi", "x");
  Doc("notes.dvi", "x");
  Doc("notes.ps", "x");
  struct State {
    const char* what;
    const char* tex;
    const char* dvi;
    const char* ps;
    uint16_t modifiers;
    const char* texItem;
    const char* viewItem;
    const char* sendItem;
    const char* recentItem;
    bool texEnabled, viewEnabled, sendEnabled;
  } states[] = {
      {"nothing", "", "", "", 0, "TeX ?.tex", "View ?.dvi", "Send ?.ps", "TeX Recent", false,
       false, false},
      {"a TeX file with its DVI file", "paper.tex", "", "", 0, "TeX paper.tex",
       "View paper.dvi", "Send ?.ps", "TeX Recent", true, true, false},
      {"a DVI file with its PostScript file", "", "notes.dvi", "", 0, "TeX ?.tex",
       "View notes.dvi", "Send notes.ps", "TeX Recent", false, true, true},
      {"option held", "paper.tex", "", "", Platform::optionKey, "Drop paper.tex",
       "Drop paper.dvi", "Drop ?.ps", "Drop Recent", true, true, false},
      {"command held", "paper.tex", "", "", Platform::cmdKey, "TeX paper.tex", "View paper.dvi",
       "Send ?.ps", "Remove Item", true, true, false},
      {"a file that went", "gone.tex", "", "", 0, "TeX ?.tex", "View ?.dvi", "Send ?.ps",
       "TeX Recent", false, false, false},
  };
  for (const State& s : states) {
    KxExtras::DirOfUnixPath(docs.path(), Config::TeXvol, Config::TeXdirid);
    Config::DVIvol = Config::PSvol = Config::TeXvol;
    Config::DVIdirid = Config::PSdirid = Config::TeXdirid;
    Config::TeXname = s.tex;
    Config::DVIname = s.dvi;
    Config::PSname = s.ps;
    Kxset::shell.modifiers = s.modifiers;
    Kxset::UpdateMenus();
    EXPECT_EQ(ItemText(Kxset::kTeXMenu, Kxset::kTeXCurrentItem), s.texItem) << s.what;
    EXPECT_EQ(ItemText(Kxset::kViewMenu, Kxset::kViewCurrentItem), s.viewItem) << s.what;
    EXPECT_EQ(ItemText(Kxset::kFileMenu, Kxset::kSendCurrentItem), s.sendItem) << s.what;
    EXPECT_EQ(ItemText(Kxset::kTeXMenu, Kxset::kTeXRecentItem), s.recentItem) << s.what;
    EXPECT_EQ(Enabled(Kxset::kTeXMenu, Kxset::kTeXCurrentItem), s.texEnabled) << s.what;
    EXPECT_EQ(Enabled(Kxset::kViewMenu, Kxset::kViewCurrentItem), s.viewEnabled) << s.what;
    EXPECT_EQ(Enabled(Kxset::kFileMenu, Kxset::kSendCurrentItem), s.sendEnabled) << s.what;
    EXPECT_EQ(Enabled(Kxset::kEditMenu, Kxset::kEditTeXItem), s.texEnabled) << s.what;
    // The items that drop while Option is held show their keys with it.
    const bool option = s.modifiers & Platform::optionKey;
    for (auto [menu, item] : {std::pair{Kxset::kTeXMenu, Kxset::kTeXCurrentItem},
                              {Kxset::kFileMenu, Kxset::kPrintCurrentItem},
                              {Kxset::kToolsMenu, Kxset::kDVIPSItem},
                              {Kxset::kToolsMenu, Kxset::kPSbookItem}})
      EXPECT_EQ(WithOption(menu, item), option) << s.what << " " << menu << "," << item;
    // Without the View window its page items stay disabled.
    EXPECT_FALSE(Enabled(Kxset::kViewMenu, Kxset::kNextPageItem)) << s.what;
  }
}

// The format of a "%&" first line, else of the first control words when
// detection is on.
TEST_F(KxsetShellTest, TheFormatADocumentAsksFor) {
  EnterDocs();
  const struct {
    const char* text;
    bool detect;
    const char* format;
    bool refused;
  } cases[] = {
      {"%&kxbasic more\n\\documentclass{x}", true, "kxbasic", false},
      {"%&\n", true, "", false},
      {"%&../../etc/x\n", false, "", true},
      {"%&a/b\n", false, "", true},
      {"%&-ini\n", false, "", true},
      {"% a comment \\documentclass\n\\documentclass{article}", true, "LATEX", false},
      {"\\documentstyle{article}", false, "", false},
      {"\\relax\n\\input amstex", true, "AMSTEX", false},
      {"\\relax \\input AmSTeX", true, "AMSTEX", false},
      {"\\relax\n\\input  amstex", true, "", false},
      {"\\a \\b \\c \\d \\documentclass{x}", true, "LATEX", false},
      {"\\a \\b \\c \\d \\e \\documentclass{x}", true, "", false},
  };
  for (const auto& c : cases) {
    Doc("doc.tex", c.text);
    bool refused = false;
    EXPECT_EQ(Kxset::ChooseFormat("doc.tex", docVol, docDir, c.detect, refused), c.format) << c.text;
    EXPECT_EQ(refused, c.refused) << c.text;
  }
  bool refused;
  EXPECT_EQ(Kxset::ChooseFormat("missing.tex", docVol, docDir, true, refused), "");
}

// The format's configuration file beside the document is read before the
// run; it may not name programs.
TEST_F(KxsetShellTest, TheFormatsConfigurationBesideTheDocument) {
  Kxset::Initialize();
  EnterDocs();
  Doc("paper.tex", "%&kxbasic\n\\bye\n");
  Doc("kxbasic.config", "delete_files = .aux\ntext_editor = EVIL\n");
  int runs = 0;
  TeX::testmaincontrol = [&runs] { ++runs; };
  Config::TeXname = "paper.tex";
  Platform::OSType editor = KxExtras::textcreator;
  Kxset::TypesetTeXFile(Kxset::kTeXCurrentItem);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ItemText(Kxset::kDeleteMenu, 1), ".aux");
  EXPECT_EQ(KxExtras::textcreator, editor);
  // Without the file the run takes the format as it is.
  fs::remove(docs.File("kxbasic.config"));
  Doc("paper.tex", "%&nosuch\n\\bye\n");
  TermIO::ReallyClear();
  Kxset::TypesetTeXFile(Kxset::kTeXCurrentItem);
  EXPECT_NE(TermIO::Contents().find("nosuch"), std::string::npos) << TermIO::Contents();
}

// The TeX key typed during a run asks for one more run, twice at most;
// Esc during the first run ends the series, also when the user then
// answers TeX's "! Interruption." with a Return (reading the answer
// clears the cancel).
TEST_F(KxsetShellTest, TypedTeXKeysGiveMoreRuns) {
  WriteDefault("command_keys = TeX,2,t View,2,v");
  Kxset::Initialize();
  EnterDocs();
  Doc("paper.tex", "\\bye\n");
  Config::TeXname = "paper.tex";
  const struct {
    std::vector<char> keys;
    int runs;
    bool answered = false;
  } cases[] = {{{}, 1}, {{'t'}, 2}, {{'t', 't'}, 3}, {{'t', 't', 't'}, 3}, {{'t', '-', 't'}, 1},
               {{'t', 27}, 1}, {{'t', 't', 27}, 1, true}, {{27, 't'}, 1, true}};
  for (const auto& c : cases) {
    int runs = 0;
    TeX::testmaincontrol = [&runs, &c] {
      // The first run's polls take the keys typed meanwhile.
      if (runs++ == 0) {
        for (char key : c.keys) {
          Platform::PostKey(uint8_t(key));
          Kxset::CheckEvents();
        }
        if (c.answered) LowLevel::interrupted = false;
      }
    };
    Kxset::TypesetTeXFile(Kxset::kTeXCurrentItem);
    EXPECT_EQ(runs, c.runs) << c.keys.size();
  }
}

// The lists keep their paths sorted ignoring case, once each; a document
// in the application folder is kept relative to it; they survive a quit,
// 999 at the most.
TEST_F(KxsetShellTest, RecentDocuments) {
  Kxset::Initialize();
  using RecentDocs::Kind;
  RecentDocs::TeXPaths.clear();
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(docs.path(), vol, dir);
  for (const char* name : {"b.tex", "A.tex", "c.tex", "a.TEX"})
    RecentDocs::RememberDoc(Kind::TeX, name, vol, dir);
  std::string folder = KxExtras::PathFromDirID(vol, dir);
  ASSERT_EQ(RecentDocs::TeXPaths.size(), 3u);
  EXPECT_EQ(RecentDocs::TeXPaths[0], folder + "A.tex");
  EXPECT_EQ(RecentDocs::TeXPaths[2], folder + "c.tex");
  EXPECT_EQ(ItemText(Kxset::kTeXDocsMenu, 3), "A.tex");
  // The same name in another folder: both items show their folders.
  fs::create_directories(app.File("Docs"));
  int16_t appVol;
  int32_t appDocs;
  KxExtras::DirOfUnixPath(app.File("Docs"), appVol, appDocs);
  RecentDocs::RememberDoc(Kind::TeX, "b.tex", appVol, appDocs);
  EXPECT_EQ(RecentDocs::TeXPaths[0], ":Docs:b.tex");
  EXPECT_EQ(ItemText(Kxset::kTeXDocsMenu, 4).substr(0, 9), "b.tex    ");
  EXPECT_EQ(ItemText(Kxset::kTeXDocsMenu, 5).substr(0, 9), "b.tex    ");
  // One in the application folder itself shows that folder.
  KxExtras::DirOfUnixPath(app.path(), appVol, appDocs);
  RecentDocs::RememberDoc(Kind::TeX, "c.tex", appVol, appDocs);
  EXPECT_EQ(RecentDocs::TeXPaths[0], ":c.tex");
  bool shown = false;
  for (int item = 3; item <= 7; ++item) shown |= ItemText(Kxset::kTeXDocsMenu, item) == "c.tex    " + app.path() + "/";
  EXPECT_TRUE(shown);
  RecentDocs::TeXPaths.erase(RecentDocs::TeXPaths.begin());
  // Switched off, nothing is remembered.
  RecentDocs::savedocs = false;
  RecentDocs::RememberDoc(Kind::TeX, "d.tex", vol, dir);
  EXPECT_EQ(RecentDocs::TeXPaths.size(), 4u);
  RecentDocs::savedocs = true;
  // A thousand DVI paths: 999 are kept by the quit, and read back.
  RecentDocs::DVIPaths.clear();
  for (int k = 0; k < 1000; ++k) RecentDocs::DVIPaths.push_back(":d" + std::to_string(1000 + k));
  Kxset::Quit();
  Kxset::Initialize();
  EXPECT_EQ(RecentDocs::DVIPaths.size(), 999u);
  EXPECT_EQ(RecentDocs::TeXPaths.size(), 4u);
  EXPECT_EQ(RecentDocs::TeXPaths[0], ":Docs:b.tex");
}

// The menus name what a choice does with the keys held now: after a
// command key (Ctrl+T), the TeX menu opened with the mouse shows its
// recent documents as such, and a mouse choice typesets the document; with
// the command key held the choice removes it, and with Option held the
// menu shows the drop item.
TEST_F(KxsetShellTest, MenuTextsFollowTheKeysHeldNow) {
  WriteDefault("command_keys = TeX,2,t");
  Kxset::Initialize();
  EnterDocs();
  Doc("a.tex", "\\bye\n");
  Doc("b.tex", "\\bye\n");
  RecentDocs::TeXPaths.clear();
  RecentDocs::RememberDoc(RecentDocs::Kind::TeX, "a.tex", docVol, docDir);
  RecentDocs::RememberDoc(RecentDocs::Kind::TeX, "b.tex", docVol, docDir);
  Config::TeXname = "a.tex";
  Config::TeXvol = docVol;
  Config::TeXdirid = docDir;
  std::string typeset;
  TeX::testmaincontrol = [&typeset] { typeset += Config::TeXname + " "; };
  // The user: a step at each turn the program waits for a choice.
  struct User : Platform::Frontend {
    int step = 0;
    uint16_t held = 0;
    std::vector<std::string> shown;
    uint16_t HeldModifiers() override { return held; }
    void SupplyCommand() override {
      shown.push_back(ShellCommon::ItemText(Kxset::kTeXMenu, Kxset::kTeXRecentItem));
      switch (step++) {
        case 0:
          Platform::PostKey('t', Platform::cmdKey);
          break;
        case 1:  // a.tex from the menu, no key held
          Platform::PostMenuChoice(Kxset::kTeXDocsMenu, Kxset::kFirstDocItem);
          held = Platform::cmdKey;
          break;
        case 2:  // b.tex removed, the command key held as it is chosen
          Platform::PostMenuChoice(Kxset::kTeXDocsMenu, Kxset::kFirstDocItem + 1, held);
          held = Platform::optionKey;
          break;
        default:
          held = 0;
          Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
      }
    }
  } user;
  Platform::SetFrontend(&user);
  Kxset::MainEventLoop();
  EXPECT_EQ(typeset, "a.tex a.tex ");
  ASSERT_EQ(RecentDocs::TeXPaths.size(), 1u);
  EXPECT_EQ(RecentDocs::TeXPaths[0], KxExtras::PathFromDirID(docVol, docDir) + "a.tex");
  EXPECT_EQ(user.shown, (std::vector<std::string>{"TeX Recent", "TeX Recent", "Remove Item", "Drop Recent"}));
}

// Only the application folder itself, letter for letter, makes a path
// relative: a document in a folder beside it whose name differs only in
// case keeps its whole path, and so stays the same file at the next start.
TEST_F(KxsetShellTest, RecentDocumentsBesideTheApplicationFolderKeepTheirPaths) {
  Kxset::Initialize();
  RecentDocs::TeXPaths.clear();
  std::string upper = fs::path(app.path()).filename().string();
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));
  const fs::path twin = fs::path(app.path()).parent_path() / upper;
  ASSERT_NE(twin.string(), app.path());
  fs::create_directories(twin);
  TestUtil::WriteFile((twin / "casey.tex").string(), "\\bye\n");
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(twin.string(), vol, dir);
  RecentDocs::RememberDoc(RecentDocs::Kind::TeX, "casey.tex", vol, dir);
  ASSERT_EQ(RecentDocs::TeXPaths.size(), 1u);
  EXPECT_EQ(RecentDocs::TeXPaths[0], KxExtras::PathFromDirID(vol, dir) + "casey.tex");
  EXPECT_NE(RecentDocs::TeXPaths[0][0], ':');
  // The current TeX file's item stores it the same way.
  std::string stored;
  ASSERT_TRUE(ShellCommon::DocumentToStore("casey.tex", vol, dir, stored));
  EXPECT_EQ(stored, RecentDocs::TeXPaths[0]);
  fs::remove_all(twin);
}

// Names with colons, in the folder and in the file's own name, read back
// whole after a quit: the item shows the name as it is and finds the file.
// A path stored before names kept their colons is still found.
TEST_F(KxsetShellTest, RecentDocumentsWithColonsInTheirNames) {
  Kxset::Initialize();
  using RecentDocs::Kind;
  RecentDocs::TeXPaths.clear();
  const std::string folder = docs.File("x:y");
  fs::create_directories(folder);
  TestUtil::WriteFile(folder + "/ch:1.tex", "\\bye\n");
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(folder, vol, dir);
  RecentDocs::RememberDoc(Kind::TeX, "ch:1.tex", vol, dir);
  Kxset::Quit();
  Kxset::Initialize();
  ASSERT_EQ(RecentDocs::TeXPaths.size(), 1u);
  EXPECT_EQ(ItemText(Kxset::kTeXDocsMenu, 3), "ch:1.tex");
  std::string name;
  int16_t foundVol;
  int32_t foundDir;
  ASSERT_TRUE(RecentDocs::ResolvePath(RecentDocs::TeXPaths[0], name, foundVol, foundDir));
  EXPECT_EQ(name, "ch:1.tex");
  EXPECT_EQ(KxExtras::UnixDirPath(foundVol, foundDir), folder);
  // The older form: the name's colons as separators.
  const std::string older = KxExtras::PathFromDirID(vol, dir) + "ch:1.tex";
  ASSERT_TRUE(RecentDocs::ResolvePath(older, name, foundVol, foundDir));
  EXPECT_EQ(name, "ch:1.tex");
  EXPECT_EQ(KxExtras::UnixDirPath(foundVol, foundDir), folder);
  EXPECT_FALSE(RecentDocs::ResolvePath(KxExtras::PathFromDirID(vol, dir) + "ch:2.tex", name, foundVol, foundDir));
}

// Checking the lists asks whether to remove the missing documents; the
// whole typed line is the answer, so the next question waits for a line
// of its own.
TEST_F(KxsetShellTest, CheckingTheRecentListsTakesTheWholeAnswerLine) {
  Kxset::Initialize();
  KxsetTestHelpers::ScriptedTerminal term;
  Platform::SetFrontend(&term);
  auto nextLine = [] {
    std::string line;
    char c;
    while (TermIO::Read(c) && c != '\r') line += c;
    return line;
  };
  const struct {
    const char* answer;
    size_t left;
    const char* report;
  } cases[] = {{"no, keep them", 1, "No items were removed."}, {"yes please", 0, "The items have been removed."}};
  for (const auto& c : cases) {
    RecentDocs::TeXPaths = {":Gone:missing.tex"};
    term.lines = {c.answer, "next question"};
    RecentDocs::CheckDocs();
    std::string text = TestUtil::TerminalText();
    EXPECT_NE(text.find("\"" + app.path() + "/Gone/missing.tex\" does not exist"), std::string::npos) << text;
    EXPECT_NE(text.find(c.report), std::string::npos) << text;
    EXPECT_EQ(RecentDocs::TeXPaths.size(), c.left) << c.answer;
    EXPECT_EQ(nextLine(), "next question") << c.answer;
  }
}

// Documents by their kind: a DVI file is viewed and never typeset; a TeX
// file by a suffix in any case is typeset; others are left alone.
TEST_F(KxsetShellTest, OpeningDocumentsByTheirKind) {
  const struct {
    char type[5];
    const char* ext;
    bool forOpen;
    Kxset::DocKind kind;
  } cases[] = {{"????", "dvi", true, Kxset::DocKind::DVI},
               {"KDVI", "", true, Kxset::DocKind::DVI},
               {"????", "EPSF", true, Kxset::DocKind::PostScript},
               {"EPSF", "", false, Kxset::DocKind::PostScript},
               {"????", "LTX", true, Kxset::DocKind::TeX},
               {"????", "tex", false, Kxset::DocKind::Other},
               {"TEXT", "txt", false, Kxset::DocKind::Text},
               {"TEXT", "txt", true, Kxset::DocKind::Other}};
  Kxset::Initialize();
  for (const auto& c : cases) {
    Platform::OSType type = Platform::FourCC(c.type);
    EXPECT_EQ(Kxset::ClassifyDocument(type, c.ext, c.forOpen), c.kind) << c.type << " " << c.ext;
  }
  int runs = 0;
  TeX::testmaincontrol = [&runs] { ++runs; };
  std::string dvi = Doc("paper.dvi", "x");
  std::string tex = Doc("Paper Two.TEX", "\\bye\n");
  Kxset::HandleOpenDocs({Platform::kCoreEventClass, Platform::kAEOpenDocuments, {dvi, tex}, 0});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Config::DVIname, "paper.dvi");
  // A name with blanks reaches TeX whole.
  EXPECT_EQ(Config::TeXname, "Paper Two.TEX");
}

}  // namespace
