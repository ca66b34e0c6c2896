// Regular expressions for the tests, compiled in one place: the standard
// regex templates take seconds to build in every file that uses them.
// Patterns are ECMAScript, as std::regex reads them.
#pragma once

#include <string>
#include <vector>

namespace Pattern {

bool Search(const std::string& text, const std::string& pattern);
std::string Replace(const std::string& text, const std::string& pattern, const std::string& with);
// Every match in order: element 0 the whole match, then its groups.
std::vector<std::vector<std::string>> FindAll(const std::string& text, const std::string& pattern);

}  // namespace Pattern
