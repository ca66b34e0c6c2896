// The application folder's desktop entries (NAME.desktop beside each
// program) name the program and its icon by absolute paths: a folder
// copied or moved elsewhere still named the one it was built in. A
// program started from its folder brings its own entry up to date, and
// the user's installed one when the folder it named has gone.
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

// Where install-desktop-entries puts the user's entry of `program`:
// $XDG_DATA_HOME (or ~/.local/share) /applications/kx-PROGRAM.desktop.
std::string InstalledPath(const std::string& program);
// Rewrites the user's installed entry of `program` for `folder` when it
// names a folder that no longer holds the program (the folder was moved);
// one naming another copy that is still there is left alone. True when it
// was rewritten.
bool FollowInstalled(const std::string& folder, const std::string& program);

// Follow and FollowInstalled for each program of `folder` that has its
// entry beside it (NAME.desktop beside the program NAME): a start of any
// of them brings all their entries up to date.
void FollowAll(const std::string& folder);

}  // namespace DesktopEntry
