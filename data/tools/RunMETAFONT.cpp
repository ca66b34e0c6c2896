// Runs METAFONT at build time as the font application runs it: the
// application laid out in the folder named by the first argument, its
// default configuration read (sizes, input and base folders, pool file),
// and the working folder current, where the run writes its log and
// output. The other arguments are METAFONT's command line ("--ini
// plain"); without them the first line is read from standard input
// ("&plain \mode:=...; input font"). A base's save dialog takes its
// offered name at the end of standard input. The exit status is 0 when
// the run's result was.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fontapp/Kxft.h"
#include "metafont/MF.h"
#include "platform/ConsoleFrontend.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/KxExtras.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s APPLICATION-FOLDER [METAFONT-ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  Platform::SetApplicationFolder(argv[1]);
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  std::string work = std::filesystem::current_path().string();
  Kxft::Initialize();
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(work, vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  std::vector<std::string> args = {"mf"};
  for (int k = 2; k < argc; ++k) args.push_back(argv[k]);
  std::vector<char*> vector;
  for (std::string& a : args) vector.push_back(a.data());
  vector.push_back(nullptr);
  int32_t result = 1;
  MF::RunMF(int32_t(args.size()), vector.data(), result);
  std::fflush(stdout);
  return result == 0 ? 0 : 1;
}
