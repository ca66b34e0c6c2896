// The application folder's desktop entries (NAME.desktop beside each
// program) name the program and its icon by absolute paths: a folder
// copied or moved elsewhere still named the one it was built in. A
// program started from its folder brings its own entry up to date.
#pragma once
#include <string>

namespace DesktopEntry {

// The text of a desktop entry whose Exec line runs `program` and whose
// Icon line names the same icon file, both in `folder`; everything else
// (the Exec line's arguments, the other lines) as in `entry`.
std::string InFolder(const std::string& entry, const std::string& folder, const std::string& program);

// Rewrites `folder`/`program`.desktop when it names another folder; true
// when it was rewritten. A missing or unwritable file is left alone.
bool Follow(const std::string& folder, const std::string& program);

}  // namespace DesktopEntry
