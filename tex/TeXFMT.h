// Format files: the memory image of an INITEX run after \dump, and its
// reload at the start of every other run.
#pragma once
#include <string>

namespace TeXFMT {

// The name of the file beside a format that records which file the build
// made: its device, inode, size and the times of its last change. A
// format whose file is still that very file, unchanged since, is loaded
// without the full check of its memory image and tables; any other
// format, one copied, replaced or rewritten included, is checked whole.
std::string StampPath(const std::string& formatpath);

// The check sum a format file ends with (its last word, eight bytes in
// the machine's order) of the `words` words before it; a format whose
// last word is not the sum of the rest is refused.
uint64_t FormatSum(const void* data, size_t words);
// Writes the stamp of the format at `formatpath` (the build's step after
// it put the format in place); false when it could not.
bool WriteStamp(const std::string& formatpath);

// Finds the format named on the first line ("&name", else plain) and
// loads it; false after a message.
bool loadfmtfile();
// \dump: writes the format file of an INITEX run.
void storefmtfile();

// Whether the format the run uses in place has changed since it was
// loaded (rewritten, cut short); checkformat stops the run with a fatal
// error then.
bool formatchanged();
void checkformat();

}  // namespace TeXFMT
