// Under the leak checker: what Qt, fontconfig and the display libraries
// keep for the life of the process is not ours to free. The sanitizer
// build links this list into every program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:libxcb\nleak:libX11\nleak:libdbus\n";
}
