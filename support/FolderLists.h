// Folder lists of the configuration: testing that each folder exists,
// expanding entries that ask for their subfolders ("*" per level, "#" for
// all levels, "$f" for the system's Type 1 font folders), the search paths
// handed to the PostScript converter, and writing paths back in
// configuration syntax. Shared by the three programs' Config modules.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/ConfigReader.h"

namespace FolderLists {

using ConfigReader::StringList;

// Tests that a folder path (a colon path relative to the application
// folder, or a slash path ending with "/") names an existing folder and
// gives its folder reference; warns and answers false otherwise.
bool KnownFolder(std::string_view path, int16_t& vol, int32_t& dirID);
// The separator (':' or '/') of the path last tested by KnownFolder.
char PathSep();

// Tests every folder of a list and expands the entries that ask for
// subfolders. Stops where it is when the user cancels.
void CheckFolders(StringList& list);
// The check at the end of a configuration read: tests the lists in turn
// (a cancel pending from before does not count). When the user cancels,
// writes "*** CANCELLED ***" and that the search paths will not be
// correct, beeps, and answers false.
bool CheckSearchPaths(std::initializer_list<StringList*> lists);

// Warns when a file named by a key does not exist in the given folder.
void KnownFile(std::string_view key, std::string_view name, int16_t vol, int32_t dirID);

// A colon-separated search path of slash folders ending with "/" (for
// `templates`, a list of file name templates instead of folders); empty
// while the list is empty.
std::string BuildDvipsPath(const StringList& list, bool templates);

// A folder of a list as the slash path that files in it are named by, on
// screen and in the engines' files: a colon path becomes a slash path
// ending with "/" (":TeX:Inputs:" is "TeX/Inputs/", ":" is "./"), a
// relative one staying relative to the same folder; any other path is
// given as written.
std::string SlashFolder(std::string_view folder);

// Writes a path in slash form through ConfigReader::ShowString.
void ShowPath(std::string_view path);
// Writes a folder list after a key, one folder on each continuation line;
// with `strings`, the entries are written as they stand.
void ShowPaths(const StringList& list, bool strings = false);

// The system's Type 1 font folders that "$f" stands for, in the order
// they are tested.
extern const char* const kType1Folders[4];

}  // namespace FolderLists
