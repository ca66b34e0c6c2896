// Makes one text font of the kxbasic format from a PostScript font's
// metrics, in the working folder:
//   kxtextfont APPLICATION-FOLDER FONT.afm ENCODING RAW VIRTUAL
// afm2tfm writes the raw font RAW.tfm (the PostScript font's glyphs
// reencoded by ENCODING) and the property list VIRTUAL.vpl of a virtual
// font over it, with the ligatures and kerns of the AFM file and of the
// encoding's LIGKERN lines; VPtoVF turns that into VIRTUAL.tfm and
// VIRTUAL.vf. The exit status is 0 when all four files were written.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fontapp/Kxft.h"
#include "fontutils/AFM2TFM.h"
#include "fontutils/VPtoVF.h"
#include "platform/ConsoleFrontend.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s APPLICATION-FOLDER FONT.afm ENCODING RAW VIRTUAL\n", argv[0]);
    return 2;
  }
  Platform::SetApplicationFolder(argv[1]);
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  namespace fs = std::filesystem;
  std::string work = fs::current_path().string();
  Kxft::Initialize();
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(work, vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  std::string raw = std::string(argv[4]) + ".tfm";
  std::string vpl = std::string(argv[5]) + ".vpl";
  const char* args[] = {"afm2tfm", argv[2], "-T", argv[3], "-v", vpl.c_str(), raw.c_str()};
  int status = 1;
  AFM2TFM::RunAFM2TFM(int(std::size(args)), args, status);
  if (status != 0) return 1;
  LowLevel::interrupted = false;
  VPtoVF::RunVPtoVF(vpl, vol, dir);
  std::fflush(stdout);
  std::error_code ec;
  for (const char* ext : {".tfm", ".vf"})
    if (LowLevel::interrupted || !fs::exists(std::string(argv[5]) + ext, ec)) return 1;
  return 0;
}
