// The engine's main body: the sizes the configuration gives and their
// checks, the initialisation of the tables (from the pool file in INI
// mode), the first line, the base file (stored and loaded item by item,
// every value read checked), the statements of the program and the final
// clean-up.
#pragma once
#include <cstddef>
#include <cstdint>

namespace MFMain {

void mainbody();
// The first steps of mainbody: the sizes, their checks and the tables (the
// pool file, the memory and the primitives in INI mode).
void settables();
// Sets the engine's tables to their starting values.
void initialize();

// The consistency check of the sizes: 0 when they fit together, else the
// number of the case that failed (the last one checked wins).
int32_t checkconstants();

// The check sum a base file ends with (eight bytes, in the machine's
// order) of the `n` bytes before it; a base whose last bytes are not the
// sum of the rest is refused.
uint64_t basesum(const uint8_t* bytes, size_t n);

bool openbasefile();
bool loadbasefile();
void storebasefile();
void finalcleanup();

}  // namespace MFMain
