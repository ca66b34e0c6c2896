// The engine's main body and the initialisation of its tables.
//
// mainbody settles the sizes the configuration gives, checks them, sets
// the tables up (from the pool file in INI mode) and writes the banner.
// Reading the first line, loading a base file and interpreting the
// program come with the parts of the engine that do them.
#pragma once
#include <cstdint>

namespace MFMain {

void mainbody();
// Sets the engine's tables to their starting values.
void initialize();

// The consistency check of the sizes: 0 when they fit together, else the
// number of the case that failed (the last one checked wins).
int32_t checkconstants();

}  // namespace MFMain
