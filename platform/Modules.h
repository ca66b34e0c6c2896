// Modules the programs load from their own folder when they first need
// them, so that a run that never needs a module's libraries never maps
// them: the raster module (glyphs, font choice, PNG files, compression)
// and the PDF module. A loaded module stays for the program's whole life.
#pragma once
#include <cstddef>
#include <string>

#include "platform/raster/RasterModule.h"

namespace Platform {

// The folder that holds the running program, where its modules are.
std::string ProgramFolder();

// Room for a module's reason of a failure.
constexpr size_t kModuleErrorBytes = 200;

// Opens the module `file` beside the program, else (for the test
// programs) in the application folder the environment names by
// KX_APP_DIR. Null when neither loads, with "the KIND module could not be
// loaded: " and the reason in `error`.
void* LoadModule(const char* file, const char* kind, std::string& error);

// The raster module's entries, loaded on the first call. Null, with the
// reason in `error` when one is given, when the module cannot be loaded.
const KxRaster* Raster(std::string* error = nullptr);

}  // namespace Platform
