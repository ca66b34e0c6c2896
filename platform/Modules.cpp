/*
 * Finds shared modules beside the running program and hands out the raster module's table of
 * entries. Raster() goes through LoadModule once and keeps the outcome, good or bad, so a failed
 * load is not tried again in the same run.
 */
#include "platform/Modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace Platform {

std::string ProgramFolder() {
  char buf[4096];
  // readlink writes no terminating zero, so the string below is built from the length it returns.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, size_t(n));
  auto slash = path.rfind('/');
  // A slash at position 0 is kept: "/prog" gives "/", while "/opt/kx/prog" gives "/opt/kx".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
}

void* LoadModule(const char* file, const char* kind, std::string& error) {
  std::string beside = ProgramFolder() + "/" + file;
  void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) return handle;
  // dlerror tells of the latest failure only, so it is read before the next dlopen. If the second
  // place fails as well, its reason replaces this one.
  const char* why = dlerror();
  std::string reason = why ? why : beside;
  const char* appDir = std::getenv("KX_APP_DIR");
  if (appDir && *appDir) {
    handle = dlopen((std::string(appDir) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) return handle;
    why = dlerror();
    if (why) reason = why;
  }
  error = std::string("the ") + kind + " module could not be loaded: " + reason;
  return nullptr;
}

const KxRaster* Raster(std::string* error) {
  struct Loaded {
    const KxRaster* entries = nullptr;
    std::string error;
  };
  static const Loaded loaded = [] {
    Loaded l;
    void* handle = LoadModule(kRasterModule, "raster", l.error);
    if (!handle) return l;
    auto entry = reinterpret_cast<KxRasterEntriesEntry>(dlsym(handle, kRasterEntriesSymbol));
    const KxRaster* entries = entry ? entry() : nullptr;
    // A module of another build would be called through the wrong table.
    if (!entries || entries->size != sizeof(KxRaster))
      l.error = std::string("the raster module ") + kRasterModule + " does not match this program";
    else
      l.entries = entries;
    return l;
  }();
  // Said once: without the module no text is drawn anywhere, and most
  // callers have no way to tell why.
  static const bool told = !loaded.entries &&
                           std::fprintf(stderr, "%s; text and pictures cannot be drawn.\n", loaded.error.c_str()) > 0;
  (void)told;
  // The message above is printed once, but each failing call still gets the reason here.
  if (!loaded.entries && error) *error = loaded.error;
  return loaded.entries;
}

}  // namespace Platform
