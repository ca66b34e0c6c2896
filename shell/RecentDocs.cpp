#include "shell/RecentDocs.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "appshell/ShellCommon.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace RecentDocs {

PathList TeXPaths, PSPaths, DVIPaths;
int16_t TeXDocsMenu = 30, SendDocsMenu = 31, PrintDocsMenu = 32, ViewDocsMenu = 33;
bool savedocs = true;
bool showpaths = false;

namespace {

constexpr int16_t kFirstDocItem = 3;
constexpr int16_t kMaxSaved = 999;
constexpr const char* kLocationGap = "    ";

// For each visible submenu, the list index of each document item, so that
// an item finds its path whatever its text shows.
std::vector<size_t> texItems, sendItems, printItems;

// The part after the last colon; a view into the path (the menu sort
// compares names often).
std::string_view FileName(std::string_view path) {
  size_t colon = path.rfind(':');
  return colon == std::string_view::npos ? path : path.substr(colon + 1);
}

// A path stored relative to the application folder (":doc.tex") is
// shown inside that folder, never as a bare name with no place.
std::string UnixForm(const std::string& path) {
  return UnixPaths::HFSToUnixPath(!path.empty() && path[0] == ':' ? KxExtras::macappdir + path : path);
}

void ClearDocItems(int16_t menu) {
  if (Platform::Menu* m = Platform::GetMenu(menu))
    if (m->items.size() > size_t(kFirstDocItem - 1)) m->items.resize(size_t(kFirstDocItem - 1));
}

void AppendItem(int16_t menu, const std::string& text) {
  if (Platform::Menu* m = Platform::GetMenu(menu)) {
    Platform::MenuItem item;
    item.text = text;
    m->items.push_back(item);
  }
}

// One visible submenu from a list: paths, or names sorted with the
// folder added where names are equal.
void BuildMenu(int16_t menu, const PathList& list, std::vector<size_t>& items) {
  ClearDocItems(menu);
  items.clear();
  for (size_t i = 0; i < list.size(); ++i) items.push_back(i);
  if (showpaths) {
    for (const std::string& path : list) AppendItem(menu, UnixForm(path));
    return;
  }
  // Equal names: the later entry first, as inserting before an equal
  // name puts it.
  std::stable_sort(items.begin(), items.end(), [&list](size_t a, size_t b) {
    int c = CompareNames(FileName(list[a]), FileName(list[b]));
    return c != 0 ? c < 0 : a > b;
  });
  for (size_t k = 0; k < items.size(); ++k) {
    const std::string& path = list[items[k]];
    std::string_view name = FileName(path);
    auto same = [&](size_t other) {
      return other < items.size() && CompareNames(name, FileName(list[items[other]])) == 0;
    };
    // A name's colons are stored as "/": shown as the name has them.
    std::string text(name);
    std::replace(text.begin(), text.end(), '/', ':');
    if ((k > 0 && same(k - 1)) || same(k + 1)) {
      std::string unix = UnixForm(path);
      text += kLocationGap + unix.substr(0, unix.size() - name.size());
    }
    AppendItem(menu, text);
  }
}

void CopyDocItems(int16_t from, int16_t to) {
  ClearDocItems(to);
  const Platform::Menu* m = Platform::GetMenu(from);
  if (!m) return;
  for (size_t i = size_t(kFirstDocItem - 1); i < m->items.size(); ++i) AppendItem(to, m->items[i].text);
}

void Rebuild(Kind kind) {
  switch (kind) {
    case Kind::TeX:
      BuildMenu(TeXDocsMenu, TeXPaths, texItems);
      break;
    case Kind::PS:
      BuildMenu(SendDocsMenu, PSPaths, sendItems);
      break;
    case Kind::DVI:
      BuildMenu(PrintDocsMenu, DVIPaths, printItems);
      CopyDocItems(PrintDocsMenu, ViewDocsMenu);
      break;
  }
}

std::vector<size_t>& ItemsOf(Kind kind) {
  return kind == Kind::TeX ? texItems : kind == Kind::PS ? sendItems : printItems;
}

bool Exists(const std::string& path) {
  std::string name;
  int16_t vol;
  int32_t dir;
  return ResolvePath(path, name, vol, dir);
}

// The heading and the missing files of a list; their count.
int ReportMissing(const PathList& list, const char* title) {
  TermIO::WriteString(std::string("Checking files in \"") + title + "...\" submenu");
  TermIO::WriteLn();
  int count = 0;
  for (const std::string& path : list) {
    if (!Exists(path)) {
      TermIO::WriteString("   \"" + UnixForm(path) + "\" does not exist");
      TermIO::WriteLn();
      ++count;
    }
    LowLevel::EventProc();
    if (LowLevel::interrupted) break;
  }
  return count;
}

}  // namespace

PathList& Paths(Kind kind) {
  return kind == Kind::TeX ? TeXPaths : kind == Kind::PS ? PSPaths : DVIPaths;
}

int CompareNames(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t ca = LowLevel::mycap[uint8_t(a[i])];
    uint8_t cb = LowLevel::mycap[uint8_t(b[i])];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string DocumentPath(const std::string& name, int16_t vol, int32_t dir) {
  std::string folder = KxExtras::PathFromDirID(vol, dir);
  if (folder.empty()) return "";
  return KxExtras::StoredDocumentPath(folder, name);
}

void RememberDoc(Kind kind, const std::string& name, int16_t vol, int32_t dir) {
  if (!savedocs || name.empty()) return;
  std::string path = DocumentPath(name, vol, dir);
  if (path.empty()) return;
  PathList& list = Paths(kind);
  auto at = list.begin();
  for (; at != list.end(); ++at) {
    int c = CompareNames(path, *at);
    if (c == 0) return;
    if (c < 0) break;
  }
  list.insert(at, path);
  Rebuild(kind);
}

void BuildDocMenus() {
  for (Kind kind : {Kind::TeX, Kind::PS, Kind::DVI}) Rebuild(kind);
}

bool FindDoc(Kind kind, int16_t item, size_t& index) {
  const std::vector<size_t>& items = ItemsOf(kind);
  size_t k = size_t(item - kFirstDocItem);
  if (item < kFirstDocItem || k >= items.size() || items[k] >= Paths(kind).size()) {
    LowLevel::Warning("Sorry, could not find file (path was truncated?).");
    return false;
  }
  index = items[k];
  return true;
}

void DeleteDoc(Kind kind, int16_t item) {
  size_t index;
  if (!FindDoc(kind, item, index)) return;
  PathList& list = Paths(kind);
  list.erase(list.begin() + long(index));
  Rebuild(kind);
}

bool ResolvePath(const std::string& path, std::string& name, int16_t& vol, int32_t& dir) {
  for (const std::string& unix : KxExtras::StoredPathCandidates(path)) {
    std::filesystem::path p(unix);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) continue;
    KxExtras::DirOfUnixPath(p.parent_path().string(), vol, dir);
    name = p.filename().string();
    return true;
  }
  return false;
}

void CheckDocs() {
  TermIO::ClearTerm();
  if (TermIO::termWindow != 0 && Platform::FrontWindow() != TermIO::termWindow)
    Platform::SelectWindow(TermIO::termWindow);
  LowLevel::UpdateProc();
  LowLevel::DisableMenusProc();
  LowLevel::WatchCursor();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
  int count = ReportMissing(TeXPaths, "TeX");
  if (!LowLevel::interrupted) count += ReportMissing(DVIPaths, "Print/View DVI");
  if (!LowLevel::interrupted) count += ReportMissing(PSPaths, "Send PostScript");
  if (LowLevel::interrupted) {
    TermIO::WriteLn();
    TermIO::WriteString("*** CANCELLED ***");
    TermIO::WriteLn();
  } else if (count > 0) {
    TermIO::WriteLn();
    TermIO::WriteString("Remove the above items? [y/n] ");
    char answer = 0;
    const bool read = TermIO::Read(answer);
    // The rest of the typed line goes with the answer, so that the next
    // question does not take it for its own.
    for (char c = answer; read && c != '\r' && TermIO::Read(c);) {
    }
    if (read && (answer == 'y' || answer == 'Y')) {
      LowLevel::WatchCursor();
      for (PathList* list : {&TeXPaths, &DVIPaths, &PSPaths})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [](const std::string& p) { return !Exists(p); }),
                    list->end());
      LowLevel::ArrowCursor();
      TermIO::WriteString("The items have been removed.");
      TermIO::WriteLn();
      BuildDocMenus();
    } else {
      if (TermIO::CharsOnLine() != 0) TermIO::WriteLn();
      TermIO::WriteString("No items were removed.");
      TermIO::WriteLn();
    }
  } else {
    TermIO::WriteLn();
    TermIO::WriteString("All items are ok.");
    TermIO::WriteLn();
  }
  LowLevel::ArrowCursor();
}

namespace {

// The stored list from item `firstPref` on. No more are read than are
// ever saved: a damaged file with an item at every number must not make
// the list grow past the item numbers.
PathList StoredPaths(int16_t firstPref) {
  PathList list;
  for (int16_t k = 0; k < kMaxSaved; ++k) {
    std::string s = Prefs::GetPrefSTR(int16_t(firstPref + k));
    if (s.empty()) break;
    list.push_back(std::move(s));
  }
  return list;
}

// Each list as it was read at start, by its first item: what the run
// added and removed since is what it saves into the stored list of the
// moment, so that runs at the same time keep each other's documents.
std::map<int16_t, PathList> started;

bool Holds(const PathList& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& p) { return CompareNames(p, path) == 0; });
}

}  // namespace

void AddRecentPaths(PathList& list, int16_t firstPref) {
  list = StoredPaths(firstPref);
  started[firstPref] = list;
}

void SaveRecentPaths(const PathList& list, int16_t base) {
  const PathList& before = started[base];
  // A list the run left as it started has nothing to add to the stored one
  // (which may hold other runs' documents by now): no lock, no reading.
  if (list.size() == before.size() &&
      std::all_of(list.begin(), list.end(), [&](const std::string& p) { return Holds(before, p); }))
    return;
  Prefs::Update([&] {
    PathList merged;
    for (std::string& path : StoredPaths(base))
      if (Holds(list, path) || !Holds(before, path)) merged.push_back(std::move(path));
    for (const std::string& path : list) {
      if (Holds(before, path)) continue;
      auto at = merged.begin();
      while (at != merged.end() && CompareNames(*at, path) < 0) ++at;
      if (at == merged.end() || CompareNames(*at, path) != 0) merged.insert(at, path);
    }
    int16_t n = int16_t(std::min<size_t>(merged.size(), size_t(kMaxSaved)));
    for (int16_t i = 0; i < n; ++i) Prefs::PutPrefSTR(int16_t(base + i), "", merged[size_t(i)]);
    Prefs::PutPrefSTR(int16_t(base + n), "", "");
  });
}

void InitRecentDocs() {
  struct Default {
    int16_t pref;
    const char* path;
  };
  constexpr Default kDefaults[] = {
      {2000, ":TeX:Docs:LaTeX:hyper.tex"}, {2001, ":TeX:Docs:LaTeX:kxuser.tex"},
      {2002, ":TeX:Docs:Plain:nasty.tex"}, {3000, ":TeX:PS:errhandler.ps"},
      {3001, ":TeX:PS:fontlist.ps"},       {3002, ":TeX:PS:info.ps"},
      {4000, ":TeX:Docs:LaTeX:hyper.dvi"}, {4001, ":TeX:Docs:LaTeX:kxuser.dvi"},
      {4002, ":TeX:Docs:Plain:nasty.dvi"}};
  for (const Default& d : kDefaults) Prefs::PutPrefSTR(d.pref, "", d.path);
}

}  // namespace RecentDocs
