// The documents the user has worked with, in three lists of paths (TeX,
// PostScript and DVI files), and the four submenus that show them:
// "TeX...", "Send...", "Print..." and "View..." (a copy of "Print...").
// Each list holds colon paths, full or relative to the application folder
// (beginning with ":"), sorted ignoring case, without two equal paths.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace RecentDocs {

// A hidden list of paths, and the visible submenus.
using PathList = std::vector<std::string>;
enum class Kind { TeX, PS, DVI };
extern PathList TeXPaths, PSPaths, DVIPaths;
extern int16_t TeXDocsMenu, SendDocsMenu, PrintDocsMenu, ViewDocsMenu;
// "Save recent files?": remembering does nothing when off; "Show
// paths?": the submenus show Unix paths instead of names.
extern bool savedocs, showpaths;

// The list of a kind.
PathList& Paths(Kind kind);
// -1, 0 or 1: the texts compared character by character in upper case,
// a shorter text first when it is the start of the other.
int CompareNames(std::string_view a, std::string_view b);
// The path a document is remembered under: its folder's colon path
// (relative to the application folder when inside it) and its name.
// Empty when the folder cannot be named.
std::string DocumentPath(const std::string& name, int16_t vol, int32_t dir);
// Adds a document to its list in order (nothing when an equal path is
// there) and rebuilds the submenus of the list.
void RememberDoc(Kind kind, const std::string& name, int16_t vol, int32_t dir);
// Rebuilds every visible submenu from the lists.
void BuildDocMenus();
// The list index (from 0) of a visible document item (from 3); false
// with a Warning when it cannot be matched.
bool FindDoc(Kind kind, int16_t item, size_t& index);
// Removes a visible document item from its list.
void DeleteDoc(Kind kind, int16_t item);
// Reports the documents that no longer exist and removes them when the
// user says so.
void CheckDocs();
// The file a path names, for opening: its name and folder. False when it
// does not exist.
bool ResolvePath(const std::string& path, std::string& name, int16_t& vol, int32_t& dir);

// ---- What the shell's start-up and quit do with the preferences ----

// Reads a list from the items firstPref, firstPref + 1, ... up to the
// first empty one.
void AddRecentPaths(PathList& list, int16_t firstPref);
// Writes at most 999 items from base on and an empty item after them.
void SaveRecentPaths(const PathList& list, int16_t base);
// Writes the default lists into a new or outdated preferences file.
void InitRecentDocs();

}  // namespace RecentDocs
