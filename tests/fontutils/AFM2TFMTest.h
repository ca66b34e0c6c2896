// What the afm2tfm tests share: runs in a temporary folder made current,
// small AFM files written from a few character lines, and the URW fonts
// of the fonts-urw-base35 package when they are installed.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fontutils/AFM2TFM.h"
#include "support/KxExtras.h"
#include "tests/fontutils/ConverterTest.h"

namespace FontTest {

// The folder of the URW base-35 AFM files.
constexpr const char* kURWFolder = "/usr/share/fonts/type1/urw-base35";

inline std::string URWFile(const std::string& name) { return std::string(kURWFolder) + "/" + name; }

// The AFM files of the URW fonts; empty when the package is missing.
inline std::vector<std::string> URWFonts() {
  std::vector<std::string> fonts;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(kURWFolder, ec))
    if (e.path().extension() == ".afm") fonts.push_back(e.path().filename().string());
  return fonts;
}

class AFM2TFMTest : public ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    KxExtras::GetCurrDir(startVol, startDir);
    KxExtras::SetDefaultDir(dir.vol(), dir.dir());
  }
  // The folder goes at the end of the test: leave it first.
  void TearDown() override { KxExtras::SetDefaultDir(startVol, startDir); }

  // Runs afm2tfm on the words after the tool's name; answers the status.
  int Run(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"afm2tfm"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    int status = -1;
    AFM2TFM::RunAFM2TFM(int(argv.size()), argv.data(), status, afmOptions);
    return status;
  }

  // Copies a URW AFM file into the folder; false when it is not installed.
  bool CopyURW(const std::string& name) {
    if (!TestUtil::Exists(URWFile(name))) return false;
    Write(name, TestUtil::ReadFile(URWFile(name)));
    return true;
  }

  AFM2TFM::Options afmOptions;

 private:
  int16_t startVol = 0;
  int32_t startDir = 0;
};

// An AFM file: a header with the font name and the given lines.
inline std::string AFM(const std::vector<std::string>& lines,
                       const std::string& fontname = "Test-Roman") {
  std::string s = "StartFontMetrics 2.0\nFontName " + fontname + "\nXHeight 450\n";
  for (const std::string& l : lines) s += l + "\n";
  return s + "EndFontMetrics\n";
}

// A character line.
inline std::string Char(int code, int width, const std::string& name, int llx, int lly, int urx,
                        int ury, const std::string& extra = "") {
  return "C " + std::to_string(code) + " ; WX " + std::to_string(width) + " ; N " + name + " ; B " +
         std::to_string(llx) + " " + std::to_string(lly) + " " + std::to_string(urx) + " " +
         std::to_string(ury) + " ;" + extra;
}

// An encoding file named `name` giving the names at the codes, ".notdef"
// elsewhere; `after` follows the closing bracket.
inline std::string EncodingFile(const std::string& name, const std::map<int, std::string>& names,
                                const std::string& after = "") {
  std::string s = "/" + name + " [\n";
  for (int i = 0; i < 256; ++i) {
    auto it = names.find(i);
    s +=
        "/" + (it == names.end() ? std::string(".notdef") : it->second) + (i % 8 == 7 ? "\n" : " ");
  }
  return s + "] def\n" + after;
}

// The value of a real property "(NAME R value)" in a property-list line.
inline double RealOf(const std::string& line) {
  size_t r = line.find(" R ");
  return r == std::string::npos ? 0.0 : std::stod(line.substr(r + 3));
}

}  // namespace FontTest
