#include "platform/Frontend.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Fonts.h"
#include "platform/Windows.h"

namespace Platform {

// The headless frontend: shows nothing, has no typed input, and answers a
// dialog with its default button (the first item when it has none).
void Frontend::Pump(uint32_t) {}

void Frontend::SupplyLine() { PostKey(kEscapeChar); }

void Frontend::SupplyCommand() {}

int Frontend::PopUpMenu(const Menu&, Point, int) { return 0; }

Point Frontend::PopUpMenuSize(const Menu& menu, int) {
  constexpr int kItemHeight = 18, kCharWidth = 7, kMargins = 32;  // the system font's menus
  size_t longest = 0;
  for (const MenuItem& item : menu.items) longest = std::max(longest, item.text.size());
  return {int16_t(kItemHeight * int(menu.items.size())), int16_t(kMargins + kCharWidth * int(longest))};
}

void Frontend::AnswerDialog(Dialog& d) {
  if (d.defaultItem >= 1 && d.defaultItem <= d.ItemCount()) {
    PostKey(kReturnChar);
  } else {
    EventRecord ev;
    ev.what = mouseDown;
    ev.message = 1;
    PostEvent(ev);
  }
}

FileDialogReply Frontend::AnswerFileDialog(const FileDialogRequest&) { return {}; }

bool Frontend::AnswerPrintDialog(PrintDialogRequest&) { return true; }
bool Frontend::AnswerPageSetup(PageFormat&) { return true; }

void Frontend::TerminalText(std::string_view, bool) {}
void Frontend::Beep() {}
void Frontend::FlashButton(const Dialog&, int, uint32_t) {}

bool Frontend::PutClipboardText(std::string_view) { return false; }

std::optional<std::string> Frontend::SystemClipboardText() { return std::nullopt; }

namespace {

Frontend headless;
Frontend* current = &headless;

}  // namespace

Frontend& CurrentFrontend() { return *current; }
void SetFrontend(Frontend* f) { current = f ? f : &headless; }

namespace {
Frontend* programFrontend = nullptr;
}

Frontend& ProgramFrontend() { return programFrontend ? *programFrontend : ConsoleFrontend(); }
void SetProgramFrontend(Frontend& f) { programFrontend = &f; }

namespace {

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}


bool StartDesktop(int& argc, char** argv) {
  std::string module = ProgramFolder() + "/" + kDesktopModule;
  // The toolkit's first window asks for fonts: the font configuration is
  // read while the toolkit loads.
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

}  // namespace

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, size_t(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
}

void ChooseProgramFrontend(int& argc, char** argv) {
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
  if (!console && DisplayNamed() && StartDesktop(argc, argv)) return;
  SetProgramFrontend(ConsoleFrontend());
}

}  // namespace Platform
