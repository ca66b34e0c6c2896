#include "platform/ProgramFrontend.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ConsoleFrontend.h"
#include "platform/Fonts.h"
#include "platform/Modules.h"
#include "platform/SignalCleanup.h"

namespace Platform {

namespace {
Frontend* programFrontend = nullptr;
}

Frontend& ProgramFrontend() { return programFrontend ? *programFrontend : ConsoleFrontend(); }
void SetProgramFrontend(Frontend& f) { programFrontend = &f; }

namespace {

// A display is named, or the toolkit is told to draw offscreen, which
// needs none (windows drawn in memory, for pictures and tests).
bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && std::strcmp(platform, "offscreen") == 0;
}

bool StartDesktop(int& argc, char** argv) {
  std::string module = ProgramFolder() + "/" + kDesktopModule;
  // The toolkit's first window asks for fonts: the font configuration is
  // read on a thread while the toolkit loads. The raster module that reads
  // it is loaded first, here: modules load one at a time (under the
  // loader's lock), so the thread would otherwise wait for the whole
  // toolkit. The toolkit's load then finds the libraries the two share
  // (FreeType, fontconfig, PNG, compression) loaded already.
  Raster();
  StartFontConfiguration();
  // The module stays loaded for the program's whole life.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto start = handle ? reinterpret_cast<DesktopStart>(dlsym(handle, kDesktopStartSymbol)) : nullptr;
  if (!handle) {
    std::fprintf(stderr, "The desktop frontend could not be loaded (%s); the console is used.\n", dlerror());
  } else if (!start) {
    std::fprintf(stderr, "The desktop frontend %s has no entry; the console is used.\n", module.c_str());
  }
  bool started = start && start(argc, argv);
  AwaitFontConfiguration();
  return started;
}

// Ctrl-C is caught before anything else of the program runs, as soon as
// the program is loaded (see CatchInterruptsEarly): from the program's
// pre-initialisation, which comes before the start-up code of every
// library and of the program's own objects (under the sanitizers that
// start-up takes a good part of a second).
void CatchInterruptsAtLoad(int, char**, char**) { CatchInterruptsEarly(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const kCatchInterruptsAtLoad)(int, char**, char**) =
    CatchInterruptsAtLoad;

}  // namespace

void ChooseProgramFrontend(int& argc, char** argv) {
  IgnoreFileSizeSignal();
  bool console = false;
  int out = 1;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--console") == 0)
      console = true;
    else
      argv[out++] = argv[k];
  }
  if (argc > 0) {
    argv[out] = nullptr;
    argc = out;
  }
  if (!console && DisplayNamed() && StartDesktop(argc, argv)) {
    ReleaseEarlyInterrupts();
    return;
  }
  SetProgramFrontend(ConsoleFrontend());
}

}  // namespace Platform
