// Dumps a format at build time: an INITEX run of the typesetting
// application laid out in the folder named by the only argument. The
// terminal's first line (standard input) names the macro file, which ends
// with \dump. The transcript and the format are written in the working
// folder.
//
// With "--stamp FORMAT" it writes the stamp beside the format that marks
// it as the build's own (nothing when the format was not made).
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/ConsoleFrontend.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "shell/Kxset.h"
#include "support/KxExtras.h"
#include "tex/TeXFMT.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--stamp") == 0) {
    if (!std::filesystem::exists(argv[2])) return 0;
    if (TeXFMT::WriteStamp(argv[2])) return 0;
    std::fprintf(stderr, "%s: could not write %s\n", argv[0], TeXFMT::StampPath(argv[2]).c_str());
    return 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s APPLICATION-FOLDER < FIRST-LINE\n       %s --stamp FORMAT\n",
                 argv[0], argv[0]);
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
