// The fonts Kx ships in METAFONT source, made with the plain base as the
// build makes them (every font at 300 dpi, the proof-sheet fonts at 600
// dpi too, and the demonstration font in proof mode, which carries the
// labels and rules of its proof sheets), must come out exactly as the
// recorded outputs in tests/fixtures/shipped-mf-fonts.txt: the same TFM
// file, the same GF file, and for each character the same black pixels.
// A change to the base or to a font source that alters any of them shows
// up here. The test writes what it got to the build's fixture folder;
// when a change is meant, that file replaces the recorded one.
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/metafont/GFReader.h"
#include "tests/metafont/PlainProgramTest.h"

namespace {

using MFTestUtil::kSourceDir;

const std::string kFixture = std::string(KX_FIXTURE_DIR) + "/shipped-mf-fonts.txt";
const std::string kWritten = std::string(KX_BUILD_FIXTURE_DIR) + "/shipped-mf-fonts.txt";

// A 64-bit FNV-1a digest, written in hexadecimal.
class Digest {
 public:
  void Add(uint8_t byte) {
    value_ ^= byte;
    value_ *= 0x100000001b3ull;
  }
  void Add(int32_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) Add(uint8_t(uint32_t(n) >> shift));
  }
  void Add(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Add(b);
  }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

 private:
  uint64_t value_ = 0xcbf29ce484222325ull;
};

std::string OfBytes(const std::vector<uint8_t>& bytes) {
  Digest d;
  d.Add(bytes);
  return std::to_string(bytes.size()) + " " + d.Hex();
}

struct FontRun {
  const char* font;
  const char* mode;
  const char* gf;  // the GF file's extension
  bool tfm;        // whether the mode writes a TFM file
};
const FontRun kRuns[] = {
    {"kxdemo", "kxprinter", "300gf", true}, {"kxgray", "kxprinter", "300gf", true},
    {"kxblack", "kxprinter", "300gf", true}, {"kxslant", "kxprinter", "300gf", true},
    {"logo8", "kxprinter", "300gf", true},  {"kxgray", "kxlaser", "600gf", true},
    {"kxblack", "kxlaser", "600gf", true},   {"kxslant", "kxlaser", "600gf", true},
    {"logo8", "kxlaser", "600gf", true},     {"kxdemo", "proof", "2602gf", false},
};

class ShippedFontsTest : public MFTestUtil::PlainProgramTest {
 protected:
  // One line for each output file and one for each character's pixels.
  std::string Describe(const FontRun& run) {
    const std::string font = run.font, mode = run.mode;
    Copy(kSourceDir + "/data/fonts/mf/" + font + ".mf", font + ".mf");
    std::filesystem::remove(File(font + ".tfm"));
    EXPECT_EQ(RunMF({"&plain", "\\mode:=" + mode + ";", "input", font}, {}), 0) << terminal;
    const std::string head = font + " " + mode + " ";
    std::ostringstream out;
    if (run.tfm) out << head << "tfm " << OfBytes(TestUtil::ReadBytes(File(font + ".tfm"))) << "\n";
    std::vector<uint8_t> gfBytes = TestUtil::ReadBytes(File(font + "." + run.gf));
    out << head << "gf " << OfBytes(gfBytes) << "\n";
    GFReader::Font gf = GFReader::Read(gfBytes);
    for (const GFReader::Char& c : gf.chars) {
      Digest d;
      for (auto [m, n] : c.black) d.Add(m), d.Add(n);
      out << head << "char " << c.code << " " << c.black.size() << " " << d.Hex() << "\n";
    }
    return out.str();
  }
};

TEST_F(ShippedFontsTest, TheFontsComeOutAsRecorded) {
  std::string got;
  for (const FontRun& run : kRuns) got += Describe(run);
  std::filesystem::create_directories(KX_BUILD_FIXTURE_DIR);
  TestUtil::WriteFile(kWritten, got);
  std::istringstream expected(TestUtil::ReadFile(kFixture)), actual(got);
  std::string want, have;
  size_t line = 0;
  while (std::getline(expected, want)) {
    if (want.empty() || want[0] == '#') continue;
    ++line;
    ASSERT_TRUE(std::getline(actual, have)) << "missing: " << want;
    EXPECT_EQ(have, want) << "line " << line << " (all of it in " << kWritten << ")";
  }
  EXPECT_FALSE(std::getline(actual, have)) << "more than recorded: " << have;
}

}  // namespace
