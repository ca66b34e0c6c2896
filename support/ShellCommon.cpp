#include "support/ShellCommon.h"

#include "platform/System.h"
#include "platform/Windows.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"

namespace ShellCommon {

int argc = 0;
char** argv = nullptr;

namespace {

Platform::MenuItem* Item(int16_t menu, int16_t item) {
  Platform::Menu* m = Platform::GetMenu(menu);
  if (!m || item < 1 || size_t(item) > m->items.size()) return nullptr;
  return &m->items[size_t(item - 1)];
}

void Append(int16_t menu, const std::string& text) {
  Platform::Menu* m = Platform::GetMenu(menu);
  if (!m) return;
  Platform::MenuItem item;
  item.text = text.empty() ? kSeparator : text;
  item.enabled = !text.empty();
  m->items.push_back(item);
}

}  // namespace

void AppendEntries(int16_t menu, const StringList& list) {
  for (const auto& node : list) Append(menu, node.str);
}

void CheckItem(int16_t menu, int16_t item, bool ticked) {
  if (Platform::MenuItem* i = Item(menu, item)) i->mark = ticked ? kCheckMark : 0;
}

bool ItemTicked(int16_t menu, int16_t item) {
  const Platform::MenuItem* i = Item(menu, item);
  return i && i->mark == kCheckMark;
}

std::string ItemText(int16_t menu, int16_t item) {
  const Platform::MenuItem* i = Item(menu, item);
  return i ? i->text : "";
}

int16_t CountItems(int16_t menu) {
  const Platform::Menu* m = Platform::GetMenu(menu);
  return m ? int16_t(m->items.size()) : 0;
}

void AddConfigs(Shell& shell) {
  shell.numconfigs = 0;
  for (const auto& node : *shell.configlist) {
    ++shell.numconfigs;
    Append(shell.configMenu, node.str);
  }
  CheckItem(shell.configMenu, shell.defaultConfigItem, true);
}

void AddDeletes(Shell& shell) {
  shell.fixeddels = CountItems(shell.deleteMenu);
  shell.numdels = 0;
  for (const auto& node : *shell.dellist) {
    ++shell.numdels;
    Append(shell.deleteMenu, node.str);
  }
}

void AddHelp(Shell& shell) {
  // The system's Help menu is gone on Mac OS X: every item is the shell's.
  shell.syshelpitems = 0;
  shell.kxhelpitems = 0;
  for (const auto& node : *shell.helplist) {
    ++shell.kxhelpitems;
    Append(shell.helpMenu, node.str);
  }
}

void TickConfig(Shell& shell, std::string_view name) {
  const int16_t first = shell.defaultConfigItem;
  for (int16_t item = first; item <= first + shell.numconfigs; ++item)
    CheckItem(shell.configMenu, item, false);
  if (LowLevel::Match(name, *shell.defconfig)) {
    CheckItem(shell.configMenu, first, true);
    return;
  }
  int16_t item = first;
  for (const auto& node : *shell.configlist) {
    ++item;
    if (!node.str.empty() && LowLevel::Match(name, node.str)) {
      CheckItem(shell.configMenu, item, true);
      return;
    }
  }
}

void TickMenuItem(int16_t menu, int16_t prefID, int16_t& ticked) {
  constexpr size_t kMaxItemText = 32;
  Prefs::OpenPrefs();
  std::string want = Prefs::GetPrefSTR(prefID).substr(0, kMaxItemText);
  for (int16_t item = 1; item <= CountItems(menu); ++item)
    if (ItemText(menu, item) == want) {
      CheckItem(menu, item, true);
      ticked = item;
      Prefs::ClosePrefs();
      return;
    }
  CheckItem(menu, 1, true);
  ticked = 1;
  Prefs::PutPrefSTR(prefID, "", ItemText(menu, 1));
  Prefs::ClosePrefs();
}

void DoFontOrSize(int16_t item, int16_t menu, int16_t prefID, int16_t& ticked) {
  if (item == ticked) return;
  CheckItem(menu, ticked, false);
  CheckItem(menu, item, true);
  ticked = item;
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(prefID, "", ItemText(menu, item));
  Prefs::ClosePrefs();
  TermIO::NewFontOrSize();
}

void EnableHelpItems(const Shell& shell) {
  for (int16_t item = 1; item <= CountItems(shell.helpMenu); ++item)
    if (item > shell.syshelpitems && ItemText(shell.helpMenu, item) != kSeparator)
      Platform::EnableMenuItem(shell.helpMenu, item);
}

std::string HelpFile(const Shell& shell, int16_t item) {
  int16_t index = int16_t(item - shell.syshelpitems);
  if (index < 1 || size_t(index) > shell.helplist->size()) return "";
  const std::string& entry = (*shell.helplist)[size_t(index - 1)].str;
  if (entry.empty() || !KxExtras::NoPath(entry) || !shell.helpfolders) return entry;
  for (const auto& folder : *shell.helpfolders) {
    if (folder.str.empty()) continue;
    std::string path = folder.str + entry;
    if (FileIO::FileExists(path, LowLevel::appVol, LowLevel::appDir)) return path;
  }
  return entry;
}

void DoHelp(const Shell& shell, int16_t item) {
  std::string file = HelpFile(shell, item);
  if (file.empty()) return;
  TermIO::ClearTerm();
  Platform::SelectWindow(TermIO::termWindow);
  TermIO::DisplayFile(file, LowLevel::appVol, LowLevel::appDir);
}

bool PartialMatch(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty();
  return a.size() <= b.size() && ConfigReader::FastMatch(a, b, a.size());
}

void BadEntry(std::string_view reason, std::string_view entry) {
  Platform::SysBeep(kBeepDuration);
  if (TermIO::CharsOnLine() != 0) TermIO::WriteLn();
  TermIO::WriteString("*** WARNING ***");
  TermIO::WriteLn();
  TermIO::WriteString(reason);
  TermIO::WriteString(" in command_keys entry: ");
  TermIO::WriteString(entry);
  TermIO::WriteLn();
}

bool EndsWithExtension(std::string_view name, std::string_view ext) {
  return name.size() >= ext.size() &&
         ConfigReader::FastMatch(name.substr(name.size() - ext.size()), ext, ext.size());
}

int32_t MenuKey(char key) {
  char cap = char(LowLevel::mycap[uint8_t(key)]);
  for (const Platform::Menu& m : Platform::MenuBar()) {
    if (!m.enabled) continue;
    for (size_t i = 0; i < m.items.size(); ++i)
      if (m.items[i].enabled && m.items[i].cmdKey != 0 &&
          LowLevel::mycap[uint8_t(m.items[i].cmdKey)] == uint8_t(cap))
        return (int32_t(m.id) << 16) | int32_t(i + 1);
  }
  return 0;
}

int16_t HandleOpenApp(const Platform::AppleEvent&) { return Platform::noErr; }
int16_t HandlePrintDocs(const Platform::AppleEvent&) { return Platform::noErr; }

int16_t HandleQuitApp(Shell& shell, const Platform::AppleEvent&) {
  shell.quit = true;
  return Platform::noErr;
}

int main(int count, char** vector, void (*body)()) {
  argc = count;
  argv = vector;
  body();
  return 0;
}

}  // namespace ShellCommon
