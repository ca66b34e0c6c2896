// Dumps a format at build time: an INITEX run of the typesetting
// application laid out in the folder named by the only argument. The
// terminal's first line (standard input) names the macro file, which ends
// with \dump. The transcript and the format are written in the working
// folder.
#include <cstdio>
#include <filesystem>

#include "platform/Frontend.h"
#include "platform/System.h"
#include "shell/Kxset.h"
#include "support/KxExtras.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s APPLICATION-FOLDER < FIRST-LINE\n", argv[0]);
    return 2;
  }
  Platform::SetApplicationFolder(argv[1]);
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  std::string work = std::filesystem::current_path().string();
  Kxset::Initialize();
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(work, vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  Kxset::TypesetTeXFile(Kxset::kINITEXItem);
  return 0;
}
