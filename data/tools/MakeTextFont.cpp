// Makes one text font of the kxbasic format from a PostScript font's
// metrics, in the working folder:
//   kxtextfont [-s SLANT] [-r RAW.tfm] APPLICATION-FOLDER FONT.afm ENCODING RAW VIRTUAL [SIZE]
// afm2tfm writes the raw font RAW.tfm (the PostScript font's glyphs
// reencoded by ENCODING, slanted by SLANT when given) and the property
// list VIRTUAL.vpl of a virtual
// font over it, with the ligatures and kerns of the AFM file and of the
// encoding's LIGKERN lines; VPtoVF turns that into VIRTUAL.tfm and
// VIRTUAL.vf. The virtual font's design size is SIZE points (10 when not
// given): afm2tfm's dimensions are in thousandths of the design size, so
// the whole font, and the raw font it sets, scale with it. The virtual
// font records the check sum of the raw font it sets, so that a program
// reading both can tell that they belong together: that of the raw TFM
// file given with -r (the one shipped, when this call only makes a
// virtual font over it), else of RAW.tfm as afm2tfm writes it here. The
// exit status is 0 when all four files were written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fontapp/Kxft.h"
#include "fontutils/AFM2TFM.h"
#include "fontutils/VPtoVF.h"
#include "platform/ConsoleFrontend.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"

namespace {

// The design size afm2tfm gives every virtual font, as its property list
// states it.
constexpr const char* kDesignSizeLine = "(DESIGNSIZE R 10.0)";

// Sets the design size of the property list at `path` to `points`.
bool SetDesignSize(const std::string& path, const std::string& points) {
  std::stringstream text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text << in.rdbuf();
  }
  std::string vpl = text.str();
  size_t at = vpl.find(kDesignSizeLine);
  if (at == std::string::npos) return false;
  vpl.replace(at, std::string(kDesignSizeLine).size(), "(DESIGNSIZE R " + points + ")");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << vpl;
  return bool(out.flush());
}

// The check sum of the TFM file at `path` (the first word of its header,
// after the six words of table sizes), or nothing when the file is too
// short to hold one.
std::optional<uint32_t> TFMCheckSum(const std::string& path) {
  constexpr std::streamoff kCheckSumAt = 24;
  std::ifstream in(path, std::ios::binary);
  unsigned char bytes[4];
  if (!in.seekg(kCheckSumAt) || !in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return {};
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Adds the raw font's check sum to the local font of the virtual font's
// property list at `path`, on the line after its name, indented as that.
bool SetFontCheckSum(const std::string& path, uint32_t checksum) {
  std::stringstream text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text << in.rdbuf();
  }
  std::string vpl = text.str();
  size_t font = vpl.find("(MAPFONT D 0");
  size_t name = font == std::string::npos ? font : vpl.find("(FONTNAME ", font);
  size_t end = name == std::string::npos ? name : vpl.find('\n', name);
  if (end == std::string::npos) return false;
  size_t line = vpl.rfind('\n', name) + 1;
  char octal[16];
  std::snprintf(octal, sizeof octal, "%o", unsigned(checksum));
  vpl.insert(end + 1, vpl.substr(line, name - line) + "(FONTCHECKSUM O " + octal + ")\n");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << vpl;
  return bool(out.flush());
}

// A design size in points: a positive number below 2048, as TFM files
// hold it.
bool ValidSize(const char* text) {
  char* end = nullptr;
  double points = std::strtod(text, &end);
  return end != text && *end == '\0' && points > 0 && points < 2048;
}

// A slant afm2tfm takes: a number of sane size.
bool ValidSlant(const char* text) {
  char* end = nullptr;
  double slant = std::strtod(text, &end);
  return end != text && *end == '\0' && slant > -1 && slant < 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slant = nullptr;
  const char* rawtfm = nullptr;
  while (argc > 2 && (std::string(argv[1]) == "-s" || std::string(argv[1]) == "-r")) {
    (argv[1][1] == 's' ? slant : rawtfm) = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if ((argc != 6 && argc != 7) || (argc == 7 && !ValidSize(argv[6])) || (slant && !ValidSlant(slant))) {
    std::fprintf(stderr,
                 "usage: %s [-s SLANT] [-r RAW.tfm] APPLICATION-FOLDER FONT.afm ENCODING RAW VIRTUAL "
                 "[SIZE]\n",
                 argv[0]);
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
  std::vector<const char*> args = {"afm2tfm", argv[2], "-T", argv[3]};
  if (slant) args.insert(args.end(), {"-s", slant});
  args.insert(args.end(), {"-v", vpl.c_str(), raw.c_str()});
  int status = 1;
  AFM2TFM::RunAFM2TFM(int(args.size()), args.data(), status);
  if (status != 0) return 1;
  if (argc == 7 && !SetDesignSize(vpl, argv[6])) {
    std::fprintf(stderr, "%s: cannot set the design size of %s\n", argv[0], vpl.c_str());
    return 1;
  }
  std::optional<uint32_t> checksum = TFMCheckSum(rawtfm ? rawtfm : raw);
  if (!checksum || !SetFontCheckSum(vpl, *checksum)) {
    std::fprintf(stderr, "%s: cannot give %s the check sum of %s\n", argv[0], vpl.c_str(),
                 rawtfm ? rawtfm : raw.c_str());
    return 1;
  }
  LowLevel::interrupted = false;
  VPtoVF::RunVPtoVF(vpl, vol, dir);
  std::fflush(stdout);
  std::error_code ec;
  for (const char* ext : {".tfm", ".vf"})
    if (LowLevel::interrupted || !fs::exists(std::string(argv[5]) + ext, ec)) return 1;
  return 0;
}
