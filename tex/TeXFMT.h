// Format files: the memory image of an INITEX run after \dump, and its
// reload at the start of every other run.
#pragma once

namespace TeXFMT {

// Finds the format named on the first line ("&name", else plain) and
// loads it; false after a message.
bool loadfmtfile();
// \dump: writes the format file of an INITEX run.
void storefmtfile();

}  // namespace TeXFMT
