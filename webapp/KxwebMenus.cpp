// The menus of the HTML front end and their commands: the menus as the
// application's resources give them, the items built from the
// configuration (configuration files, Help files, Delete endings), the
// enabling and naming before a menu is shown, the dispatch of a choice,
// the Config menu's reading and rebuilding and the command keys of the
// command_keys list.
#include <string>
#include <string_view>
#include <vector>

#include "appshell/ShellEvents.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "webapp/Kxweb.h"
#include "webapp/KxwebConfig.h"

namespace Kxweb {

namespace {

namespace C = KxwebConfig;

constexpr int16_t kBeep = ShellCommon::kBeepDuration;
constexpr size_t kMaxEndingChars = 8;
constexpr const char* kNoTeXFile = "?.tex";
constexpr const char* kNoHTMLFile = "?.html";

using ShellCommon::EnableItem;
using ShellCommon::SetItemText;

// The menus as the application's resources give them.
const std::vector<ShellCommon::MenuResource> kMenus = {
    {kAppleMenu, "Apple", {"About Kxweb\xC9"}},
    {kFileMenu,
     "File",
     {"Translate TeX File\xC9", "Translate ?.tex", "-", "Edit ?.html", "Browse ?.html", "-",
      "Save Text\xC9", "-", "Delete", "-", "Quit"}},
    ShellCommon::EditMenu(kEditMenu),
    ShellCommon::ConfigMenu(kConfigMenu),
    {kShowMenu, "Show", {"All", "Keyboard Shortcuts", "Files and Folders", "TtH Options"}},
};

// The menus that command_keys entries may name.
const std::vector<ShellCommon::KeyMenu> kKeyMenus = {{"File", kFileMenu},
                                                     {"Edit", kEditMenu},
                                                     {"Config", kConfigMenu},
                                                     {"Help", kHelpMenu},
                                                     {"Show", kShowMenu}};

// The text after the last "." that is not the first character.
std::string FileExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

// ---- Commands ----

// Translates the current TeX file.
void TranslateCurrent() {
  if (!CallTtH()) ShellEvents::MenuRunFailed(documentFailed);
}

// Asks for a TeX file and translates it.
void TranslateChosenFile() {
  shell.currext = ".tex";
  FileIO::FileLocation loc;
  if (!ShellCommon::ChooseFile("TtH", "Translate TeX file",
                               [](const std::string& name) {
                                 return ShellCommon::EndsWithExtension(name, shell.currext);
                               },
                               loc))
    return;
  TeXname = loc.name;
  TeXvol = loc.vol;
  TeXdir = loc.dir;
  TranslateCurrent();
}

// The File menu's own items.
void DoFile(int16_t item) {
  switch (item) {
    case kTranslateItem:
      TranslateChosenFile();
      break;
    case kTranslateLastItem:
      if (TeXname.empty()) break;
      KxExtras::SetDefaultDir(TeXvol, TeXdir);
      TranslateCurrent();
      break;
    case kEditHTMLItem:
      if (!htmlname.empty()) ShellCommon::EditInEditor(htmlname, htmlvol, htmldir);
      break;
    case kBrowseItem:
      if (!htmlname.empty())
        KxExtras::BrowseDocument(htmlname, htmlvol, htmldir);
      break;
    default:
      Platform::SysBeep(kBeep);
      break;
  }
}

void DoOwnCommand(int16_t menu, int16_t item) {
  if (menu == kFileMenu) DoFile(item);
}

}  // namespace

// ---- Public ----

void DescribeShell(ShellCommon::Shell& shell) {
  shell.menus = {.configMenu = kConfigMenu, .lastOwnMenu = kConfigMenu, .helpMenu = kHelpMenu,
                 .saveTextItem = kSaveTextItem, .deleteItem = kDeleteItem, .quitItem = kQuitItem,
                 .resources = &kMenus, .keyMenus = &kKeyMenus};
  shell.maxEnding = kMaxEndingChars;
  shell.config = {&C::configlist, &C::dellist,      &C::helplist,    &C::helpfolders,
                  &C::keylist,    &C::configdir,    &C::defconfig,   &C::localcfg,
                  &C::newconfiglist, &C::newhelplist, &C::newdellist, &C::newkeylist,
                  C::ReadConfig,  C::ShowConfig};
  shell.config.documentPath = [] {
    return TeXname.empty() ? "" : FileIO::UnixPathOf(TeXname, TeXvol, TeXdir);
  };
  shell.maxLocalName = std::string::npos;
  shell.procs = {.updateMenus = UpdateMenus, .doOwnCommand = DoOwnCommand, .doKey = DoKey,
                 .serveWindow = ServeWindowEvent, .beginTool = BeginTool, .endTool = EndTool};
}

void UpdateMenus() {
  ShellCommon::UpdateSharedItems(shell);
  // Files made, moved or removed since the last choice.
  if (!TeXname.empty() && !FileIO::FileExists(TeXname, TeXvol, TeXdir)) TeXname.clear();
  if (!htmlname.empty() && !FileIO::FileExists(htmlname, htmlvol, htmldir)) htmlname.clear();
  if (htmlname.empty() && !TeXname.empty() && !FileExtension(TeXname).empty()) {
    std::string derived = HTMLName(TeXname);
    if (FileIO::FileExists(derived, TeXvol, TeXdir)) {
      htmlname = derived;
      htmlvol = TeXvol;
      htmldir = TeXdir;
    }
  }
  SetItemText(kFileMenu, kTranslateLastItem,
              "Translate " + (TeXname.empty() ? std::string(kNoTeXFile) : TeXname));
  EnableItem(kFileMenu, kTranslateLastItem, !TeXname.empty());
  // A removed HTML file is named no longer.
  const std::string html = htmlname.empty() ? std::string(kNoHTMLFile) : htmlname;
  SetItemText(kFileMenu, kEditHTMLItem, "Edit " + html);
  SetItemText(kFileMenu, kBrowseItem, "Browse " + html);
  EnableItem(kFileMenu, kEditHTMLItem, !htmlname.empty());
  EnableItem(kFileMenu, kBrowseItem, !htmlname.empty());
}

}  // namespace Kxweb
