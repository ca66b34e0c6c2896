// The head of a path that a user types: "~/" for the home folder and
// "$NAME/" or "${NAME}/" (or either alone) for an environment variable's
// value.
#pragma once
#include <string>
#include <string_view>

namespace Platform {

// A name that starts with "~/" (HOME set and not empty), with "$NAME/" or
// "${NAME}/", or is "$NAME" or "${NAME}" (NAME of 1 to 64 characters, set
// and not empty): `value` is
// the value (bytes as in the environment) and `rest` the name from the "/"
// on (empty for "$NAME" alone). False, leaving both alone, for any other
// name.
bool ExpandPathHead(std::string_view name, std::string& value, std::string_view& rest);

// The name with its head expanded as above; any other name as it stands.
std::string WithPathHeadExpanded(std::string_view name);

}  // namespace Platform
