// Requests for missing fonts that the typesetting application hands to
// the font application: one file a request in the document's folder,
// named "Kxset-to-Kxft", a unique part and ".make" (the plain
// "Kxset-to-Kxft.make" is still taken as one). Runs at the same time in one
// folder never share a request file, so none loses its request to
// another's, and the font application knows the files by their name.
#pragma once
#include <string>
#include <string_view>

namespace MakeRequests {

// Writes `line`, ended by a carriage return, to a new request file in the
// current folder; answers its name, or empty after the Warning "Could not
// create file: ".
std::string Write(const std::string& line);

// True for the name of a request file (no folder in it).
bool IsRequestName(std::string_view name);

// True for a font's name (without the area a DVI file may give it) that
// can stand in a PK file's name and in a request line, and so may be
// asked of the font application: not empty, with no blank, control
// character, "/" or ":". The View window and the converter both ask this
// before a font's name reaches a path or a request.
bool UsableFontName(std::string_view name);

// How an append to the missing-fonts file went.
enum class Appended { done, cannotAppend, cannotCreate };

// Appends `line` and a line feed to the missing-fonts file (the
// configuration's missing_fonts_file: a bare name lies in the current
// folder, a name with a path is taken relative to the application's
// folder), creating it when absent. The line goes in with one write to
// the end of the file, so that runs at the same time never mix their
// lines. A file that is a symbolic link or has other hard links is not
// written: the list belongs to its folder, and the file it is linked
// with may be anything elsewhere. Nothing is done (and `done` answered)
// when no missing-fonts file is configured.
Appended AppendMissing(const std::string& line);

}  // namespace MakeRequests
