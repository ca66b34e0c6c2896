// The kxbasic format and the fonts the build makes for it: the math fonts
// read back cleanly, the URW text fonts are laid out, and the shipped
// example typesets to a DVI file with the expected number of pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/DVIDecoder.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/Pattern.h"
#include "tests/util/TestUtil.h"

namespace {

using E2E::Outcome;
using E2E::RunProgram;

const std::string kAppDir = KX_APP_DIR;
const std::string kTFMDir = kAppDir + "/TeX/Fonts/TFM";
const std::string kFormat = kAppDir + "/TeX/Formats/kxbasic.fmt";
constexpr const char* kURWFolder = "/usr/share/fonts/type1/urw-base35";

// The character codes of a property list (given as "O nnn" or "C x").
std::set<int> CharacterCodes(const std::string& pl) {
  std::set<int> codes;
  for (const auto& match : Pattern::FindAll(pl, R"(\(CHARACTER ([OC]) (\S+))")) {
    const std::string& code = match[2];
    codes.insert(match[1] == "C" ? uint8_t(code[0]) : std::stoi(code, nullptr, 8));
  }
  return codes;
}

// The highest parameter number of a property list (the first seven are
// named).
int ParameterCount(const std::string& pl) {
  int count = 0;
  if (pl.find("(QUAD ") != std::string::npos) count = 6;
  if (pl.find("(EXTRASPACE ") != std::string::npos) count = 7;
  for (const auto& match : Pattern::FindAll(pl, R"(\(PARAMETER D (\d+))"))
    count = std::max(count, std::stoi(match[1]));
  return count;
}

// The number of pages of a DVI file, from its postamble; nothing when the
// file is not a complete DVI file.
std::optional<int> DVIPageCount(const std::vector<uint8_t>& dvi) {
  if (dvi.size() < 2 || dvi[0] != DVIFormat::kPre || dvi[1] != DVIFormat::kId) return std::nullopt;
  try {
    DVIDecoder::Tail tail = DVIDecoder::FindPostamble(dvi, dvi.size());
    ByteReader::Cursor post(dvi, size_t(tail.post));
    return DVIDecoder::ReadPostCommand(post).pages;
  } catch (const DVIDecoder::BadTail&) {
    return std::nullopt;
  }
}

class FormatTest : public ::testing::Test {
 protected:
  TestUtil::TempDir home;
  TestUtil::TempDir work;
};

TEST_F(FormatTest, MathFontsReadBackWithAllCharactersAndParameters) {
  struct Case {
    const char* font;
    int parameters;  // at least this many
  } cases[] = {{"kxmi10", 7}, {"kxsy10", 22}, {"kxex10", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    std::string name = c.font;
    std::string tfm = kTFMDir + "/Kx/" + name + ".tfm";
    ASSERT_TRUE(TestUtil::Exists(tfm)) << tfm;
    TestUtil::WriteFile(work.File(name + ".tfm"), TestUtil::ReadFile(tfm));
    Outcome o = RunProgram("Kxft", {name + ".tfm"}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << o.output;
    // A clean file gives the banner, the file names and nothing else.
    size_t in = o.output.find("Input file: " + name + ".tfm\n");
    ASSERT_NE(in, std::string::npos) << o.output;
    EXPECT_EQ(o.output.substr(o.output.find('\n', in) + 1), "Output file: " + name + ".pl\n");
    std::string back = TestUtil::ReadFile(work.File(name + ".pl"));
    std::string source =
        TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/data/fonts/" + name + ".pl");
    EXPECT_EQ(CharacterCodes(back), CharacterCodes(source));
    EXPECT_GE(ParameterCount(back), c.parameters);
    EXPECT_EQ(ParameterCount(back), ParameterCount(source));
  }
}

TEST_F(FormatTest, EveryURWFontHasItsTextFontMetrics) {
  std::vector<std::string> afms;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(kURWFolder, ec))
    if (e.path().extension() == ".afm") afms.push_back(e.path().stem().string());
  if (afms.empty()) KX_MISSING() << "fonts-urw-base35 is not installed";
  for (const std::string& font : afms)
    EXPECT_GT(std::filesystem::file_size(kTFMDir + "/URW/" + font + ".tfm", ec), 0u)
        << font << ": " << ec.message();
}

// As the README has it: from the top of a checkout, `Kxset
// examples/hello.tex` writes examples/hello.dvi beside the source.
TEST_F(FormatTest, TheExampleTypesetsToTwoPages) {
  if (!TestUtil::Exists(kFormat))
    KX_MISSING() << "the build did not dump " << kFormat << " (see its warning)";
  std::filesystem::create_directory(work.File("examples"));
  TestUtil::WriteFile(work.File("examples/hello.tex"),
                      TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/examples/hello.tex"));
  Outcome o = RunProgram("Kxset", {"examples/hello.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("examples/hello.dvi"))) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("hello.dvi"))) << o.output;
  EXPECT_EQ(DVIPageCount(TestUtil::ReadBytes(work.File("examples/hello.dvi"))), 2) << o.output;
  EXPECT_EQ(o.output.find("! "), std::string::npos) << o.output;
}

TEST_F(FormatTest, TheDVIPageCountNeedsACompletePostamble) {
  // A minimal file: preamble, postamble with two pages, post_post, padding.
  std::vector<uint8_t> dvi = {247, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3, 232, 0};
  size_t post = dvi.size();
  dvi.push_back(248);
  for (int k = 0; k < 24; ++k) dvi.push_back(0);
  dvi.insert(dvi.end(), {0, 1, 0, 2});  // stack depth 1, two pages
  dvi.insert(dvi.end(), {249, 0, 0, 0, uint8_t(post), 2, 223, 223, 223, 223});
  EXPECT_EQ(DVIPageCount(dvi), 2);
  auto damaged = dvi;
  damaged.resize(damaged.size() - 1);  // three bytes of padding
  EXPECT_EQ(DVIPageCount(damaged), std::nullopt);
  damaged = dvi;
  damaged[damaged.size() - 6] = 200;  // a pointer past the end
  EXPECT_EQ(DVIPageCount(damaged), std::nullopt);
  EXPECT_EQ(DVIPageCount({}), std::nullopt);
}

}  // namespace
