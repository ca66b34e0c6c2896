// The choice every program makes first: the desktop frontend when a
// display is there and "--console" was not given, else the console.
#pragma once
#include <cstring>

#ifdef KX_DESKTOP
#include "platform/desktop/DesktopFrontend.h"
#endif

inline void ChooseProgramFrontend(int& argc, char** argv) {
#ifdef KX_DESKTOP
  DesktopFrontend::ChooseFrontend(argc, argv);
#else
  // Built without the desktop: the console always, "--console" or not.
  int out = 1;
  for (int k = 1; k < argc; ++k)
    if (std::strcmp(argv[k], "--console") != 0) argv[out++] = argv[k];
  if (argc > 0) {
    argv[out] = nullptr;
    argc = out;
  }
#endif
}
