// The menus of the typesetting application and their commands: the menus
// as the application's resources give them, the items built from the
// configuration (formats, configuration files, Help files, Delete
// endings), the naming and enabling before a menu is shown, the command
// keys, the dispatch of a choice and the current documents that the menus
// name.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "appshell/ShellEvents.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "postscript/PStoPrinter.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/QDPrinting.h"
#include "support/TermIO.h"
#include "viewer/DVItoMac.h"

namespace Kxset {

namespace {

namespace C = Config;
using ShellCommon::EnableItem;
using ShellCommon::SetItemText;

constexpr int16_t kBeep = ShellCommon::kBeepDuration;
// Counts bytes of the finished text, prefix included, because the cut is a plain substr on the
// joined string.
constexpr size_t kMaxItemText = 127;
// The Tools items are cut shorter than the other document items; UpdateToolsMenu applies this
// limit to the tool's name and the document's name together.
constexpr size_t kMaxToolItemText = 63;
const Platform::OSType kTextType = Platform::FourCC("TEXT");

// The menus as the application's resources give them.
const std::vector<ShellCommon::MenuResource> kMenus = {
    {kAppleMenu, "Apple", {"About Kxset\xC9"}},
    {kFileMenu,
     "File",
     {"Print DVI File\xC9", "Print ?.dvi", "Print Recent", "Print Text File\xC9", "Page Setup\xC9", "-",
      "Force PostScript", "Use Standard PostScript", "-", "Send PostScript File\xC9", "Send ?.ps",
      "Send Recent", "-", "Save Recent Files", "Show Paths", "Check Recent Files", "-",
      "Save Text\xC9", "-", "Delete", "-", "Quit"}},
    ShellCommon::EditMenu(kEditMenu, {"-", "Edit ?.tex"}),
    {kTeXMenu,
     "TeX",
     {"TeX File\xC9", "TeX ?.tex", "TeX Recent", "Auto Detect Format", "-", "INITEX"}},
    {kViewMenu,
     "View",
     {"View DVI File\xC9", "View ?.dvi", "View Recent", "Close ?.dvi", "-", "Show Kxset",
      "Page Info", "-", "Previous Page", "Next Page", "Go to Page\xC9", "-", "Back Link",
      "Forward Link", "-", "Default View", "Full View", "Actual Size", "Zoom In", "Zoom Out", "-",
      "Save Default View", "Darkness", "Relative to Page"}},
    {kToolsMenu,
     "Tools",
     {"DVIPS\xC9", "DVIDVI\xC9", "DVIcopy\xC9", "-", "PSbook\xC9", "PSnup\xC9", "PSselect\xC9",
      "PStoPS\xC9"}},
    ShellCommon::ConfigMenu(kConfigMenu),
    {kShowMenu,
     "Show",
     {"All", "Keyboard Shortcuts", "Files and Folders", "Printing and Previewing",
      "TeX Parameters", "Outline Fonts", "Encodings"}},
    {kDarkMenu, "Darkness", {"Outline Fonts", "0", "1", "2", "PK Fonts", "0", "1"}},
    {kTeXDocsMenu, "TeX Recent", {"Remove All Items", "-"}},
    {kSendDocsMenu, "Send Recent", {"Remove All Items", "-"}},
    {kPrintDocsMenu, "Print Recent", {"Remove All Items", "-"}},
    {kViewDocsMenu, "View Recent", {"Remove All Items", "-"}},
};

// The submenus besides Delete, Font, Size and Show.
const std::vector<ShellCommon::Submenu> kSubmenus = {{kFileMenu, kPrintRecentItem, kPrintDocsMenu},
                                                     {kFileMenu, kSendRecentItem, kSendDocsMenu},
                                                     {kTeXMenu, kTeXRecentItem, kTeXDocsMenu},
                                                     {kViewMenu, kViewRecentItem, kViewDocsMenu},
                                                     {kViewMenu, kDarknessItem, kDarkMenu}};

// The menus that command_keys entries may name.
const std::vector<ShellCommon::KeyMenu> kKeyMenus = {
    {"File", kFileMenu},     {"Edit", kEditMenu}, {"TeX", kTeXMenu},  {"View", kViewMenu},
    {"Tools", kToolsMenu},   {"Config", kConfigMenu}, {"Help", kHelpMenu}, {"Show", kShowMenu}};

// The previewer's key variables and the View items they belong to.
struct ViewKey {
  int16_t item;
  // Points at the variable itself, so that writing through the table changes the key in place.
  // Zero stands for no key, as ClearOwnKeys leaves it.
  char* key;
};
// An item may have more than one row: Page Info has a key variable here and another in DVItoMac,
// and both must receive the same key. The loops over this table therefore run to its end and do
// not stop at the first match.
const ViewKey kViewKeys[] = {{kViewCurrentItem, &oldviewch},
                             {kCloseViewItem, &closech},
                             {kShowViewItem, &showch},
                             {kPageInfoItem, &infoch},
                             {kPageInfoItem, &DVItoMac::infoch},
                             {kPrevPageItem, &DVItoMac::prevpagech},
                             {kNextPageItem, &DVItoMac::nextpagech},
                             {kGoToPageItem, &DVItoMac::gopagech},
                             {kBackLinkItem, &DVItoMac::backlinkch},
                             {kForwardLinkItem, &DVItoMac::forwardlinkch},
                             {kDefaultViewItem, &DVItoMac::defviewch},
                             {kFullViewItem, &DVItoMac::fullch},
                             {kActualSizeItem, &DVItoMac::actualch},
                             {kZoomInItem, &DVItoMac::zoominch},
                             {kZoomOutItem, &DVItoMac::zoomoutch},
                             {kSaveDefaultViewItem, &DVItoMac::savedefch}};

// The Darkness submenu: outline darkness 0 to 2 at items 2 to 4, PK
// darkness 0 to 1 at items 6 and 7.
constexpr int16_t kFirstOutlineDarkItem = 2;
// This is the PK Fonts heading, one past the last outline value. The code that uses it treats it
// as an exclusive bound: the loop in TickDarkness stops before it, and DoDarkness subtracts 1.
constexpr int16_t kLastOutlineDarkItem = 5;
// The PK range has no constant for its end; it runs to the number of items in the menu, so a
// further PK value added to the resource is ticked and accepted without another change here.
constexpr int16_t kFirstPKDarkItem = 6;

// These three read the modifiers stored in the shell, not the keyboard. DoView and DoConfig change
// the stored shift bit to steer what follows, which works only because the tests go through here.
bool Option() { return (shell.modifiers & Platform::optionKey) != 0; }
bool Command() { return (shell.modifiers & Platform::cmdKey) != 0; }
bool Shift() { return (shell.modifiers & Platform::shiftKey) != 0; }

// Clears the same variables that ApplyKey can set. A row added to kViewKeys is covered by both;
// the TeX key pair stands outside the table because it belongs to another menu.
void ClearOwnKeys() {
  texpagech = DVItoMac::texpagech = 0;
  for (const ViewKey& k : kViewKeys) *k.key = 0;
}

// The shared part handles the entry first, then the key is copied to the variables of this
// program. When two entries name the same item, the later one overwrites the earlier in those
// variables.
void ApplyKey(const ShellCommon::KeyEntry& e) {
  ShellCommon::ApplyKeyEntry(e);
  if (e.menu == kTeXMenu && e.item == kTeXCurrentItem) texpagech = DVItoMac::texpagech = e.key;
  if (e.menu == kViewMenu)
    for (const ViewKey& k : kViewKeys)
      if (e.item == k.item) *k.key = e.key;
}

// Does nothing unless the configuration just read brought a new format list; ReadAndRebuild lowers
// the flag before each read, and it is lowered again here so that one list is built once.
void RebuildFormats() {
  if (!C::newformatlist) return;
  C::newformatlist = false;
  // Menu items count from 1, so this size keeps the items before the separator and drops the
  // separator together with the old formats.
  Platform::GetMenu(kTeXMenu)->items.resize(size_t(kFormatSeparatorItem - 1));
  // The format chosen until now is handed on as the old one, so AddFormats passes both it and the
  // default to the code that ticks the entries.
  oldfmt = deffmt;
  AddFormats();
}

// The configured items of the TeX and Tools menus.
void AddOwnItems() {
  AddFormats();
  AddTools();
}

// Both calls are made on each rebuild; RebuildFormats returns at once when its list has not
// changed.
void RebuildOwnItems() {
  RebuildFormats();
  RebuildTools();
}

// A switch of the menus: flipped, ticked and stored.
void Toggle(bool& flag, int16_t menu, int16_t item, int16_t pref) {
  // The flip must come first, since the tick and the stored string both read the new value: a
  // switch that was on becomes unticked and is stored as F.
  flag = !flag;
  ShellCommon::CheckItem(menu, item, flag);
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(pref, "", flag ? "T" : "F");
  Prefs::ClosePrefs();
}

// The current document of a kind.
struct Document {
  // The fields point at the configuration's variables, so a const Document still lets MakeCurrent
  // and Forget change the current document. An empty name means that there is none; the volume and
  // folder then have no meaning.
  std::string* name;
  int16_t* vol;
  int32_t* dir;
  // Selects the recent list in which UseDocument and SetSibling enter the document.
  RecentDocs::Kind kind;
};
const Document kTeXDoc{&C::TeXname, &C::TeXvol, &C::TeXdirid, RecentDocs::Kind::TeX};
const Document kDVIDoc{&C::DVIname, &C::DVIvol, &C::DVIdirid, RecentDocs::Kind::DVI};
const Document kPSDoc{&C::PSname, &C::PSvol, &C::PSdirid, RecentDocs::Kind::PS};

// Only the three variables change here. The default folder and the recent list stay as they are
// until UseDocument is called, which the commands do just before a run.
void MakeCurrent(const Document& d, const std::string& name, int16_t vol, int32_t dir) {
  *d.name = name;
  *d.vol = vol;
  *d.dir = dir;
}

// The document's folder made current and the document remembered.
void UseDocument(const Document& d) {
  KxExtras::SetDefaultDir(*d.vol, *d.dir);
  RecentDocs::RememberDoc(d.kind, *d.name, *d.vol, *d.dir);
}

// A file chosen in an open dialog becomes the current document.
bool ChooseDocument(const Document& d, const char* title, const char* prompt,
                    bool (*filter)(const std::string&)) {
  FileIO::FileLocation loc;
  // A false result leaves the earlier current document untouched. It need not mean that the user
  // cancelled: DoTeX looks at doallfiles afterwards to tell the two cases apart.
  if (!ShellCommon::ChooseFile(title, prompt, filter, loc)) return false;
  MakeCurrent(d, loc.name, loc.vol, loc.dir);
  return true;
}

// The TeX files of the current folder (as the TeX dialog shows them), in
// the order of their names.
std::vector<std::string> TeXFilesOfFolder() {
  // The error code forms of the directory calls are used, so nothing is thrown for a folder that
  // cannot be read: the list is then empty. An error while stepping ends the loop with the names
  // gathered so far.
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec, so that an entry whose type cannot be determined is skipped without
    // ending the whole listing.
    std::error_code typeError;
    std::string name = it->path().filename().string();
    if (it->is_regular_file(typeError) && TeXFilter(name)) names.push_back(name);
  }
  // A directory is listed in no specified order. The comparison is by bytes, so Z.tex comes before
  // a.tex.
  std::sort(names.begin(), names.end());
  return names;
}

// "Do all files" in the TeX dialog: each TeX file of the folder chosen is
// typeset in turn (or handed to its drop list with the option key), until
// the user cancels.
void TypesetAllTeXFiles() {
  // The list is taken once before the first run, so TeX files written by the runs themselves are
  // not typeset as well.
  std::vector<std::string> names = TeXFilesOfFolder();
  if (names.empty()) {
    TerminalToFront();
    TermIO::WriteString("No TeX files in current folder.");
    TermIO::WriteLn();
    return;
  }
  // Copied before the loop, because UseDocument sets the default folder and a run may change it
  // too; each name must be paired with the folder it was listed from.
  const int16_t vol = KxExtras::currVol;
  const int32_t dir = KxExtras::currDir;
  for (const std::string& name : names) {
    MakeCurrent(kTeXDoc, name, vol, dir);
    UseDocument(kTeXDoc);
    if (Option())
      DoDroppedFile("tex");
    else
      TypesetTeXFile(kTeXCurrentItem);
    // Tested after each file, so the file at which the work was broken off remains the current TeX
    // document and the later ones are never made current.
    if (LowLevel::interrupted || cancelledDuringRuns) break;
  }
}

// Forgets a document whose file has gone.
void Forget(const Document& d) {
  // Clearing the name is enough to mark the document as absent. UpdateMenus calls this before it
  // looks for siblings, so a replacement can be found in the same update.
  if (!d.name->empty() && !FileIO::FileExists(*d.name, *d.vol, *d.dir)) d.name->clear();
}

// The sibling with the extension `ext` (or `other` when that does not
// exist) becomes the current document.
void SetSibling(const Document& d, const std::string& name, int16_t vol, int32_t dir,
                const char* ext, const char* other) {
  // Without this test a name such as paper, which has no dot, would come back unchanged from
  // ReplaceSuffix and be taken for its own sibling.
  if (GetFileExtn(name).empty()) return;
  std::string sibling = name;
  ReplaceSuffix(ext, vol, dir, sibling);
  // ReplaceSuffix empties the string when the file does not exist, so the second try starts again
  // from the full name. For paper.dvi with tex and ltx, paper.tex is tried first and paper.ltx
  // only if that is missing.
  if (sibling.empty() && other) {
    sibling = name;
    ReplaceSuffix(other, vol, dir, sibling);
  }
  // When no sibling exists, the current document of this kind stays as it was.
  if (sibling.empty()) return;
  MakeCurrent(d, sibling, vol, dir);
  // The sibling enters the recent list but its folder is not made the default, unlike in
  // UseDocument. As UpdateMenus comes here through the Set functions, merely updating the menus
  // can add a recent document.
  RecentDocs::RememberDoc(d.kind, sibling, vol, dir);
}

// An item naming a document: "Drop " while the option key is held;
// "?.ext" and disabled without a document.
void NameDocumentItem(int16_t menu, int16_t item, const char* prefix, const std::string& name,
                      const char* none) {
  // With paper.dvi and the prefix for printing this gives Print paper.dvi, or Drop paper.dvi while
  // the option key is held. Without a document the placeholder follows the same prefix.
  std::string text = (Option() ? "Drop " : prefix) + (name.empty() ? std::string(none) : name);
  SetItemText(menu, item, text.substr(0, kMaxItemText));
  ShellCommon::SetItemOption(menu, item, Option());
  EnableItem(menu, item, !name.empty());
}

void UpdateViewMenu() {
  bool open = ViewOpen();
  bool front = ViewInFront();
  SetItemText(kViewMenu, kCloseViewItem, "Close " + (C::DVIname.empty() ? "?.dvi" : C::DVIname));
  EnableItem(kViewMenu, kCloseViewItem, open && !C::DVIname.empty());
  // Only a View window that is open behind another makes the item lead to the view. With the view
  // in front, or none open, the item leads to the terminal and is enabled unless the terminal is
  // in front already.
  if (open && !front) {
    SetItemText(kViewMenu, kShowViewItem, "Show View");
    EnableItem(kViewMenu, kShowViewItem, true);
  } else {
    SetItemText(kViewMenu, kShowViewItem, "Show Kxset");
    EnableItem(kViewMenu, kShowViewItem, !ShellEvents::TerminalInFront());
  }
  EnableItem(kViewMenu, kPageInfoItem, open);
  // The page, link and scale items work on the View window in front, and
  // only where they can move: not before page 1 or after the last page,
  // not back or forward without a link to go to, not beyond the scales.
  struct Condition {
    int16_t item;
    bool enabled;
  };
  DVItoMac::View* view = ShownView();
  // The conditions further down need a view to ask, so without one their items are disabled here.
  // This list and the table below must name the same items, or an item left out here would keep
  // the state of an earlier update.
  if (view == nullptr) {
    for (int16_t item : {kPrevPageItem, kNextPageItem, kGoToPageItem, kBackLinkItem, kForwardLinkItem,
                         kDefaultViewItem, kFullViewItem, kActualSizeItem, kZoomInItem, kZoomOutItem,
                         kSaveDefaultViewItem, kDarknessItem})
      EnableItem(kViewMenu, item, false);
    return;
  }
  DVItoMac::View& v = *view;
  // On page 1 of 5, Previous Page is off while Next Page and Go to Page are on; a single page
  // turns all three off. With back level 2 and forward level 2 only Back Link is on. The scale
  // grows as the view zooms out, so Zoom In stops at the minimum, and Zoom Out and Full View stop
  // at the maximum.
  const Condition conditions[] = {
      {kPrevPageItem, DVItoMac::ShownPage(v) > 1},
      {kNextPageItem, DVItoMac::ShownPage(v) < DVItoMac::ShownPages(v)},
      {kGoToPageItem, DVItoMac::ShownPages(v) > 1},
      {kBackLinkItem, DVItoMac::BackLevel(v) > 0},
      {kForwardLinkItem, DVItoMac::BackLevel(v) < DVItoMac::ForwardLevel(v)},
      {kDefaultViewItem, !DVItoMac::AtDefaultView(v)},
      {kFullViewItem, !DVItoMac::AtMaxScale(v)},
      {kActualSizeItem, !DVItoMac::AtActualScale(v)},
      {kZoomInItem, !DVItoMac::AtMinScale(v)},
      {kZoomOutItem, !DVItoMac::AtMaxScale(v)},
      {kSaveDefaultViewItem, true},
      {kDarknessItem, true}};
  // The window must be in front for all of these, including Darkness and Save Default View, whose
  // own condition is constantly true.
  for (const Condition& c : conditions) EnableItem(kViewMenu, c.item, front && c.enabled);
}

void UpdateToolsMenu() {
  const char* dviTools[] = {"DVIPS", "DVIDVI", "DVIcopy"};
  const char* psTools[] = {"PSbook", "PSnup", "PSselect", "PStoPS"};
  // The item numbers are formed by adding k to the first tool's item, so the names in the array
  // must stand in the order of the menu and without gaps.
  for (int16_t k = 0; k < 3; ++k) {
    std::string text = dviTools[k];
    // With book.dvi current the first item reads DVIPS book.dvi. Without a document, or with the
    // option key held, the item keeps the ending it has in the resources.
    text += C::DVIname.empty() || Option() ? "\xC9" : " " + C::DVIname;
    SetItemText(kToolsMenu, int16_t(kDVIPSItem + k), text.substr(0, kMaxToolItemText));
    ShellCommon::SetItemOption(kToolsMenu, int16_t(kDVIPSItem + k), Option());
  }
  for (int16_t k = 0; k < 4; ++k) {
    std::string text = psTools[k];
    text += C::PSname.empty() || Option() ? "\xC9" : " " + C::PSname;
    SetItemText(kToolsMenu, int16_t(kPSbookItem + k), text.substr(0, kMaxToolItemText));
    ShellCommon::SetItemOption(kToolsMenu, int16_t(kPSbookItem + k), Option());
  }
  UpdateExtraTools(Option());
}

// A recent-document submenu's choice: Command removes the item; item 1
// removes them all; a document item runs the kind's command on it.
void DoRecent(int16_t menu, int16_t item) {
  using RecentDocs::Kind;
  // Print Recent and View Recent both fall through to the DVI kind: they show one list, so
  // removing a document through either removes it for both.
  Kind kind = menu == kTeXDocsMenu ? Kind::TeX : menu == kSendDocsMenu ? Kind::PS : Kind::DVI;
  if (Command()) {
    // The first two entries are the command that removes all items and the separator; neither can
    // be removed, so Command on them only beeps.
    if (item < kFirstDocItem)
      Platform::SysBeep(kBeep);
    else
      RecentDocs::DeleteDoc(kind, item);
    return;
  }
  if (item == kRemoveAllItem) {
    const char* word = kind == Kind::TeX ? "TeX" : kind == Kind::PS ? "PostScript" : "DVI";
    if (LowLevel::Yes4("Do you really want to remove ALL ", word, " files from menu?", "", false)) {
      // The list is emptied before the submenus are built again, since they are built from it.
      RecentDocs::Paths(kind).clear();
      RecentDocs::BuildDocMenus();
    }
    return;
  }
  size_t index;
  // An item number is not used as a list position directly; FindDoc translates it, and index has a
  // value only when FindDoc succeeds.
  if (item < kFirstDocItem || !RecentDocs::FindDoc(kind, item, index)) return;
  std::string name;
  int16_t vol;
  int32_t dir;
  // The file is checked before anything becomes current, so choosing a vanished document leaves
  // the current one alone and only offers to remove the entry.
  if (!RecentDocs::ResolvePath(RecentDocs::Paths(kind)[index], name, vol, dir)) {
    if (LowLevel::Yes("Selected file does not exist.  Remove item from menu?", true))
      RecentDocs::DeleteDoc(kind, item);
    return;
  }
  if (menu == kTeXDocsMenu) {
    MakeCurrent(kTeXDoc, name, vol, dir);
    // The choice goes through the command for the current document, which tests the option key,
    // sets the folder and remembers the document. This is how the Drop Recent wording set by
    // UpdateMenus takes effect.
    DoTeX(kTeXCurrentItem);
  } else if (menu == kSendDocsMenu) {
    MakeCurrent(kPSDoc, name, vol, dir);
    DoFile(kSendCurrentItem);
  } else {
    MakeCurrent(kDVIDoc, name, vol, dir);
    if (menu == kPrintDocsMenu)
      DoFile(kPrintCurrentItem);
    else
      DoView(kViewCurrentItem);
  }
}

// The Darkness items of the previewer's current values ticked.
void TickDarkness() {
  int16_t count = ShellCommon::CountItems(kDarkMenu);
  // An outline darkness of 1 ticks item 3, being 2 + 1, and unticks items 2 and 4. The PK loop
  // works likewise from item 6.
  for (int16_t k = kFirstOutlineDarkItem; k < kLastOutlineDarkItem; ++k)
    ShellCommon::CheckItem(kDarkMenu, k, k == kFirstOutlineDarkItem + DVItoMac::GetOLDarkness());
  for (int16_t k = kFirstPKDarkItem; k <= count; ++k)
    ShellCommon::CheckItem(kDarkMenu, k, k == kFirstPKDarkItem + DVItoMac::GetPKDarkness());
}

// Item 4 gives outline darkness 4 - 2 = 2, and item 7 gives PK darkness 7 - 6 = 1. The headings at
// items 1 and 5 fall outside both ranges and are ignored: 1 is below 2, and 5 is above the last
// outline item, 4.
void DoDarkness(int16_t item) {
  bool outline = item < kFirstPKDarkItem;
  int16_t first = outline ? kFirstOutlineDarkItem : kFirstPKDarkItem;
  int16_t last = outline ? int16_t(kLastOutlineDarkItem - 1) : ShellCommon::CountItems(kDarkMenu);
  if (item < first || item > last) return;
  auto d = int16_t(item - first);
  if (outline && d != DVItoMac::GetOLDarkness())
    DVItoMac::SetOLDarkness(d, ShownView());
  else if (!outline && d != DVItoMac::GetPKDarkness())
    DVItoMac::SetPKDarkness(d, ShownView());
  TickDarkness();
}

void DoEdit(int16_t item) {
  if (item == kEditTeXItem && !C::TeXname.empty())
    ShellCommon::EditInEditor(C::TeXname, C::TeXvol, C::TeXdirid);
}

// The Config menu has no case because the shell is given DoConfig separately. The View menu is
// left out of the failure test at the end because DoView reports its own failures; testing it here
// too would report one failure twice.
void DoOwnCommand(int16_t menu, int16_t item) {
  switch (menu) {
    case kAppleMenu:
      break;
    case kFileMenu:
      DoFile(item);
      break;
    case kEditMenu:
      DoEdit(item);
      break;
    case kTeXMenu:
      DoTeX(item);
      break;
    case kViewMenu:
      DoView(item);
      break;
    case kToolsMenu:
      DoTools(item, true, "");
      break;
    case kDarkMenu:
      DoDarkness(item);
      break;
    case kTeXDocsMenu:
    case kSendDocsMenu:
    case kPrintDocsMenu:
    case kViewDocsMenu:
      DoRecent(menu, item);
      break;
    default:
      break;
  }
  // A print, conversion or tool that failed or was cancelled (the TeX
  // task judges its own runs).
  if (LowLevel::interrupted && (menu == kFileMenu || menu == kToolsMenu))
    ShellEvents::MenuRunFailed(documentFailed);
}

// The bracket of the Delete command: the terminal cleared and in front,
// no pending cancel, the menus disabled and the watch cursor; the arrow
// afterwards.
void BeginDelete() {
  TermIO::ClearTerm();
  ShellEvents::TerminalToFront();
  UpdateWindows();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  LowLevel::DisableMenusProc();
  LowLevel::WatchCursor();
}

void EndDelete() { LowLevel::ArrowCursor(); }

}  // namespace

// ---- Building ----

void DescribeShell(ShellCommon::Shell& shell) {
  // The shell receives pointers to the tables and configuration variables, which works because
  // they all live at namespace scope. Designated initializers must follow the order in which the
  // fields are declared.
  shell.menus = {.configMenu = kConfigMenu, .lastOwnMenu = kConfigMenu, .helpMenu = kHelpMenu,
                 .saveTextItem = kSaveTextItem, .deleteItem = kDeleteItem, .quitItem = kQuitItem,
                 .disableAbout = true, .resources = &kMenus, .submenus = &kSubmenus,
                 .keyMenus = &kKeyMenus};
  // These values are matched by position alone. The four flags for new lists have the same type,
  // so exchanging two of them would still compile and would rebuild the wrong menu.
  shell.config = {&C::configlist, &C::dellist,   &C::helplist,      &C::helpfolders,
                  &C::keylist,    &C::configdir, &C::defconfig,     &C::localcfg,
                  &C::newconfiglist, &C::newhelplist, &C::newdellist, &C::newkeylist,
                  C::ReadConfig,  C::ShowConfig};
  shell.config.saveName = &C::kxname;
  // The lambda captures nothing and reads the current TeX document when it is called, so the path
  // follows later changes of document. Without a document it is empty.
  shell.config.documentPath = [] {
    return C::TeXname.empty() ? "" : FileIO::UnixPathOf(C::TeXname, C::TeXvol, C::TeXdirid);
  };
  // Holding a page or scale key down pages or scales on.
  shell.repeatCommandKeys = true;
  // Also matched by position. Many of these functions take and return nothing, so the compiler
  // would not notice two in the wrong order.
  shell.procs = {UpdateMenus, DoOwnCommand, DoKey,          ServeWindowEvent, BeginDelete,
                 EndDelete,   AddOwnItems,  RebuildOwnItems, ClearOwnKeys,    ApplyKey,
                 ClickInView, EachTurn,   StatusToFront, DoConfig};
}

// The count returned here is what DoTeX uses to recognize a format item, so it must be renewed
// whenever the formats are added again.
void AddFormats() { numfmts = ShellCommon::AddTickedEntries(kTeXMenu, C::formatlist, oldfmt, deffmt); }

// ---- Updating ----

std::string HeldDocuments() {
  // The zero bytes keep neighbouring fields apart: volume 1 with folder 23 and volume 12 with
  // folder 3 would otherwise both read 123. The PostScript document is left out, as the key serves
  // to decide whether one is looked for.
  std::string key;
  for (const Document* d : {&kTeXDoc, &kDVIDoc})
    key += *d->name + '\0' + std::to_string(*d->vol) + '\0' + std::to_string(*d->dir) + '\0';
  return key;
}

void UpdateMenus() {
  Platform::EnableMenuItem(kAppleMenu, 1);
  ShellCommon::UpdateSharedItems(shell);
  // Vanished files must be dropped first, because the steps below fill in only documents whose
  // name is empty.
  for (const Document* d : {&kTeXDoc, &kDVIDoc, &kPSDoc}) Forget(*d);
  // While psHeldFor matches the present TeX and DVI documents, an empty PostScript name stays
  // empty even if a sibling file exists. A change of either document, or a current PostScript
  // file, ends the hold.
  if (!C::PSname.empty() || psHeldFor != HeldDocuments()) psHeldFor.clear();
  // Only one source is tried: with a TeX document current, the DVI name is not consulted even if
  // the TeX file has no PostScript sibling.
  if (C::PSname.empty() && psHeldFor.empty()) {
    if (!C::TeXname.empty())
      SetPSFile(C::TeXname, C::TeXvol, C::TeXdirid);
    else if (!C::DVIname.empty())
      SetPSFile(C::DVIname, C::DVIvol, C::DVIdirid);
  }
  // DVI comes after PostScript and before TeX, so each step can build on the one before. With only
  // paper.ps current, this finds paper.dvi if it exists, and the TeX step then starts from that. A
  // file missing now is looked for again at the next update.
  if (C::DVIname.empty()) {
    if (!C::TeXname.empty())
      SetDVIFile(C::TeXname, C::TeXvol, C::TeXdirid);
    else if (!C::PSname.empty())
      SetDVIFile(C::PSname, C::PSvol, C::PSdirid);
  }
  if (C::TeXname.empty()) {
    if (!C::DVIname.empty())
      SetTeXFile(C::DVIname, C::DVIvol, C::DVIdirid);
    else if (!C::PSname.empty())
      SetTeXFile(C::PSname, C::PSvol, C::PSdirid);
  }
  // The recent documents' "remove all" items while there are documents.
  auto hasDocs = [](int16_t menu) { return ShellCommon::CountItems(menu) >= kFirstDocItem; };
  EnableItem(kTeXDocsMenu, kRemoveAllItem, hasDocs(kTeXDocsMenu));
  EnableItem(kViewDocsMenu, kRemoveAllItem, hasDocs(kViewDocsMenu));
  // The View submenu is counted for Print as well, since both submenus stand for the DVI list.
  EnableItem(kPrintDocsMenu, kRemoveAllItem, hasDocs(kViewDocsMenu));
  EnableItem(kSendDocsMenu, kRemoveAllItem, hasDocs(kSendDocsMenu));
  constexpr int32_t kLastSystemWithPSChoice = 0x102F;
  EnableItem(kFileMenu, kForcePSItem, LowLevel::sysversion <= kLastSystemWithPSChoice);
  // Command wins over option, in the same order as DoRecent tests them. A null pointer lets each
  // item fall back to its own name.
  const char* recent = Command() ? "Remove Item" : Option() ? "Drop Recent" : nullptr;
  SetItemText(kFileMenu, kPrintRecentItem, recent ? recent : "Print Recent");
  SetItemText(kFileMenu, kSendRecentItem, recent ? recent : "Send Recent");
  SetItemText(kTeXMenu, kTeXRecentItem, recent ? recent : "TeX Recent");
  SetItemText(kViewMenu, kViewRecentItem, recent ? recent : "View Recent");
  NameDocumentItem(kFileMenu, kPrintCurrentItem, "Print ", C::DVIname, "?.dvi");
  NameDocumentItem(kFileMenu, kSendCurrentItem, "Send ", C::PSname, "?.ps");
  NameDocumentItem(kTeXMenu, kTeXCurrentItem, "TeX ", C::TeXname, "?.tex");
  NameDocumentItem(kViewMenu, kViewCurrentItem, "View ", C::DVIname, "?.dvi");
  SetItemText(kEditMenu, kEditTeXItem, "Edit " + (C::TeXname.empty() ? "?.tex" : C::TeXname));
  EnableItem(kEditMenu, kEditTeXItem, !C::TeXname.empty());
  UpdateViewMenu();
  UpdateToolsMenu();
}

// ---- Commands ----

void TerminalToFront() {
  TermIO::ClearTerm();
  ShellEvents::TerminalToFront();
  UpdateWindows();
}

void DoFile(int16_t item) {
  switch (item) {
    case kPrintDVIFileItem:
      // A chosen file becomes current and then takes the path of the item below; a cancelled
      // dialog returns before anything is printed. The Send items work the same way.
      if (!ChooseDocument(kDVIDoc, "Print", "Print DVI file", DVIFilter)) return;
      [[fallthrough]];
    case kPrintCurrentItem:
      if (C::DVIname.empty()) return;
      UseDocument(kDVIDoc);
      if (Option())
        DoDroppedFile("dvi");
      else
        PrintCurrentDVI(false);
      break;
    case kPrintTextItem: {
      // A text file is no current document of any kind: it goes straight from the dialog to
      // printing and is not entered in a recent list, though its folder becomes the default.
      FileIO::openTitle = "Print";
      FileIO::openMsg = '*';
      FileIO::FileLocation loc;
      if (!FileIO::GetFile(kTextType, "Print text file", nullptr, nullptr, loc)) return;
      KxExtras::SetDefaultDir(loc.vol, loc.dir);
      PrintTextFile(loc.name, loc.vol, loc.dir);
      break;
    }
    case kPageSetupItem:
      QDPrinting::PageSetup(C::PaperAt(C::printres, Switches().paperturned));
      break;
    case kForcePSItem:
      Toggle(C::forcePS, kFileMenu, kForcePSItem, kForcePSPref);
      break;
    case kStdPSItem:
      Toggle(PStoPrinter::usestdps, kFileMenu, kStdPSItem, kStdPSPref);
      break;
    case kSendPSFileItem:
      if (!ChooseDocument(kPSDoc, "Send", "Send PostScript file", PSFilter)) return;
      [[fallthrough]];
    case kSendCurrentItem:
      if (C::PSname.empty()) return;
      UseDocument(kPSDoc);
      if (Option())
        DoDroppedFile("ps");
      else
        SendPostScriptFile();
      break;
    case kSaveDocsItem:
      Toggle(RecentDocs::savedocs, kFileMenu, kSaveDocsItem, kSaveDocsPref);
      break;
    case kShowPathsItem:
      Toggle(RecentDocs::showpaths, kFileMenu, kShowPathsItem, kShowPathsPref);
      // Built again after the flip, so that the submenus are made under the new setting.
      RecentDocs::BuildDocMenus();
      break;
    case kCheckDocsItem:
      RecentDocs::CheckDocs();
      break;
    default:
      Platform::SysBeep(kBeep);
      break;
  }
}

void DoTeX(int16_t item) {
  // The formats are tested before the switch because their number is known only at run time. With
  // three formats, the third item has the number kFirstFormatItem + 2 and selects formatlist[2].
  if (item >= kFirstFormatItem && item < kFirstFormatItem + numfmts) {
    for (int16_t k = kFirstFormatItem; k < kFirstFormatItem + numfmts; ++k)
      ShellCommon::CheckItem(kTeXMenu, k, k == item);
    // The choice is kept in memory only; unlike the switches handled by Toggle it is not written
    // to the preferences here.
    deffmt = C::formatlist[size_t(item - kFirstFormatItem)].str;
    return;
  }
  switch (item) {
    case kTeXFileItem:
      if (!ChooseDocument(kTeXDoc, "TeX", "Typeset TeX file", TeXFilter)) {
        // The dialog also returns without a single file when all files were asked for; this flag
        // separates that from a plain cancel.
        if (FileIO::doallfiles) TypesetAllTeXFiles();
        return;
      }
      [[fallthrough]];
    case kTeXCurrentItem:
      if (C::TeXname.empty()) return;
      UseDocument(kTeXDoc);
      if (Option())
        DoDroppedFile("tex");
      else
        TypesetTeXFile(item);
      break;
    case kAutoDetectItem:
      Toggle(autodetect, kTeXMenu, kAutoDetectItem, kAutoDetectPref);
      break;
    case kINITEXItem:
      // INITEX runs without a document: nothing is remembered, the option key is not considered,
      // and the folder already current is set as the default for the run.
      KxExtras::SetDefaultDir(KxExtras::currVol, KxExtras::currDir);
      TypesetTeXFile(kINITEXItem);
      break;
    default:
      Platform::SysBeep(kBeep);
      break;
  }
}

// Besides the View menu, the recent documents and DoConfig come through here with the item for the
// current document. A failed display is reported inside that case, so it is reported whichever way
// the command arrived.
void DoView(int16_t item) {
  switch (item) {
    case kViewFileItem:
      if (!ChooseDocument(kDVIDoc, "View", "View DVI file", DVIFilter)) return;
      RecentDocs::RememberDoc(RecentDocs::Kind::DVI, C::DVIname, C::DVIvol, C::DVIdirid);
      // The shift state would otherwise be passed on to ViewDVIFile, which is meant to receive it
      // for the current file and not for one just picked in the dialog.
      shell.modifiers &= uint16_t(~Platform::shiftKey);
      [[fallthrough]];
    case kViewCurrentItem:
      if (C::DVIname.empty()) return;
      if (ViewOpen() && Shift() && !ViewInFront()) ShowViewOrKxset();
      UseDocument(kDVIDoc);
      if (Option()) {
        DoDroppedFile("dvi");
      } else {
        UpdateWindows();
        // The viewing configuration is read first, and a failed read prevents the display. An
        // empty configuration name counts as success, so viewing works without one.
        if (LoadConfig(C::viewconfig)) ViewDVIFile(Shift());
      }
      // A file that could not be shown is a failed run of the console.
      if (LowLevel::interrupted) ShellEvents::MenuRunFailed(documentFailed);
      break;
    case kCloseViewItem:
      CloseView();
      break;
    case kShowViewItem:
      ShowViewOrKxset();
      break;
    case kRelToPageItem:
      Toggle(DVItoMac::reltopage, kViewMenu, kRelToPageItem, kRelToPagePref);
      break;
    case kPageInfoItem:
      if (DVItoMac::View* view = ShownView()) DVItoMac::PageInfo(*view);
      break;
    case kPrevPageItem:
      // The window is brought forward before ShownView is asked, and a null result makes the
      // command do nothing. The page, link and scale commands below share this pattern; Page Info
      // and Save Default View ask for the view without bringing it forward.
      BringViewForward();
      if (DVItoMac::View* view = ShownView()) DVItoMac::PrevPage(*view, false);
      break;
    case kNextPageItem:
      BringViewForward();
      if (DVItoMac::View* view = ShownView()) DVItoMac::NextPage(*view, false);
      break;
    case kGoToPageItem:
      BringViewForward();
      if (DVItoMac::View* view = ShownView()) DVItoMac::SelectPage(*view, false);
      break;
    case kBackLinkItem:
      BringViewForward();
      if (DVItoMac::View* view = ShownView()) DVItoMac::BackLink(*view);
      break;
    case kForwardLinkItem:
      BringViewForward();
      if (DVItoMac::View* view = ShownView()) DVItoMac::ForwardLink(*view);
      break;
    case kDefaultViewItem:
      BringViewForward();
      if (DVItoMac::View* view = ShownView()) DVItoMac::DefaultView(*view);
      break;
    case kFullViewItem:
      BringViewForward();
      if (DVItoMac::View* view = ShownView()) DVItoMac::FitInView(*view);
      break;
    case kActualSizeItem:
      BringViewForward();
      if (DVItoMac::View* view = ShownView()) DVItoMac::ActualSize(*view);
      break;
    case kZoomInItem:
    case kZoomOutItem:
      BringViewForward();
      // Both zoom items share this call; the comparison gives true for zooming in and false for
      // zooming out.
      if (DVItoMac::View* view = ShownView()) DVItoMac::ScaleView(*view, item == kZoomInItem);
      break;
    case kSaveDefaultViewItem:
      if (DVItoMac::View* view = ShownView()) DVItoMac::SaveDefaultView(*view);
      break;
    default:
      Platform::SysBeep(kBeep);
      break;
  }
}

void CheckViewItems() {
  TickDarkness();
  // The tick is set only when the menu is long enough to contain the item.
  if (ShellCommon::CountItems(kViewMenu) >= kRelToPageItem)
    ShellCommon::CheckItem(kViewMenu, kRelToPageItem, DVItoMac::reltopage);
}

void DoConfig(int16_t item) {
  // The View window closes before a file is read (the file may replace
  // the outline-font table its fonts refer to) and, when it was in front,
  // shows the same page again under the new settings.
  const bool viewWasFront = ViewInFront();
  // The shared command must stand first in this test: with the operands exchanged, the
  // configuration would not be read at all when no view was in front.
  if (!ShellCommon::DoConfig(shell, item, CloseView) || !viewWasFront) return;
  // DoView passes the shift state on to ViewDVIFile, so setting the bit here asks for the same
  // page as if the user had held the key.
  shell.modifiers |= Platform::shiftKey;
  DoView(kViewCurrentItem);
}

namespace {

// The flags are lowered before the read, so that afterwards only lists given by this file count as
// new. Four of them are reached through shell.config, so DescribeShell must have filled the shell
// before. If the read fails, the menus are not rebuilt.
bool ReadAndRebuild(const std::string& dir, const std::string& name, int16_t vol, int32_t dirID) {
  *shell.config.newconfiglist = *shell.config.newhelplist = false;
  *shell.config.newdellist = *shell.config.newkeylist = false;
  C::newformatlist = C::newtoollist = false;
  if (!C::ReadConfig(dir, name, vol, dirID)) return false;
  ShellCommon::RebuildMenus(shell, name);
  return true;
}

}  // namespace

bool LoadConfig(const std::string& name) {
  // No configured name means that there is nothing to read, which callers such as DoView must see
  // as success.
  if (name.empty()) return true;
  if (!ReadAndRebuild(C::configdir, name, LowLevel::appVol, LowLevel::appDir)) return false;
  TermIO::WriteLn();
  return true;
}

// Takes the folder from the caller, where LoadConfig uses the application's own, and neither
// accepts an empty name as success by itself nor ends the terminal line.
bool LoadThisConfig(const std::string& dir, const std::string& name, int16_t vol, int32_t dirID) {
  return ReadAndRebuild(dir, name, vol, dirID);
}

// ---- Current documents ----

std::string GetFileExtn(const std::string& name) {
  // Only the part after the last dot counts: a.b.tex gives tex. Both paper and a name ending in a
  // dot give an empty string.
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// There are three outcomes: ch1.v2.dvi with ps becomes ch1.v2.ps if that file exists; it becomes
// empty if not; and a name without a dot, or an empty extension, leaves the string unchanged.
// Callers must rule out the last case themselves, as SetSibling does.
void ReplaceSuffix(const std::string& ext, int16_t vol, int32_t dir, std::string& name) {
  size_t dot = name.rfind('.');
  if (ext.empty() || name.empty() || dot == std::string::npos) return;
  name = name.substr(0, dot + 1) + ext;
  if (!FileIO::FileExists(name, vol, dir)) name.clear();
}

void SetTeXFile(const std::string& name, int16_t vol, int32_t dir) {
  SetSibling(kTeXDoc, name, vol, dir, "tex", "ltx");
}

void SetDVIFile(const std::string& name, int16_t vol, int32_t dir) {
  SetSibling(kDVIDoc, name, vol, dir, "dvi", nullptr);
}

void SetPSFile(const std::string& name, int16_t vol, int32_t dir) {
  SetSibling(kPSDoc, name, vol, dir, "ps", nullptr);
}

}  // namespace Kxset
