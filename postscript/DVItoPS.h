// DVItoPS: the typesetting application's side of the converter: the
// caller that asks for pages and options and runs a conversion of the
// current DVI file, and the hooks that get missing PK fonts made by the
// font application or recorded for later.
#pragma once
#include <functional>
#include <string>

namespace DVItoPS {

// Makes a missing font now: the request line goes to the font application
// in the make file, and the wait ends when `made` answers true, the font
// application has quit, or the user cancels.
void MakeMissingPK(const std::string& line, const std::function<bool()>& made);
// Appends the request line to the missing-fonts file (when one is set).
void AddMissingPK(const std::string& line);

// The name of the make file handed to the font application.
inline constexpr const char* kMakeFile = "Kxset-to-Kxft.make";

}  // namespace DVItoPS
