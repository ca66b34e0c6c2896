// The engine's reading of text lines: one line of an input file into the
// buffer.
#pragma once
#include <cstdio>

namespace MFInput {

// Reads one text line into the engine's buffer from `first`, setting
// `last` one past its last character (trailing white space removed).
// False at the end of the file; a line longer than the buffer ends the
// run.
bool input_line(std::FILE* f);

}  // namespace MFInput
