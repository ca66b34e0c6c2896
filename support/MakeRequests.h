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

}  // namespace MakeRequests
