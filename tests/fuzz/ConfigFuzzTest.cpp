// Damaged configuration files of both applications and damaged make files
// of missing fonts: each is read to its end with messages for what is
// wrong, and a make file's requests run or are refused one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tests/fontapp/FontConfigTestUtil.h"
#include "tests/fontapp/KxftShellFixture.h"
#include "tests/fuzz/Fuzz.h"

namespace {

const std::string kConfigAlphabet = " \t\n:%-_/.0123456789abcdefmnoprstxyz\"'$~";

std::string Shipped(const std::string& rel) {
  return TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/data/app/" + rel);
}

// Reads damaged copies of a shipped configuration, each after `reset`.
void ReadDamaged(const std::string& rel, uint32_t seed, void (*reset)(),
                 const std::function<void(const std::string&)>& read) {
  std::string good = Shipped(rel);
  ASSERT_FALSE(good.empty());
  Fuzz::ForEachCase(good, Fuzz::Mutator(seed, true, kConfigAlphabet), Fuzz::Cases(),
                    [&](const std::string& bad) {
                      reset();
                      TestUtil::ClearTerminal();
                      read(bad);
                      EXPECT_EQ(TestUtil::TerminalText().find("leak"), std::string::npos);
                    });
}

class TeXConfigFuzz : public ConfigTestUtil::ConfigTest {};

TEST_F(TeXConfigFuzz, DamagedConfigurationsAreReadToTheirEnd) {
  ReadDamaged("TeX/Configs/Default", 501, Config::SetDefaults,
              [&](const std::string& bad) { Read(bad); });
}

// A document's configuration with folder keys, damaged: whatever is
// read, every folder list holds only the folders it held before and
// folders of the document's own tree, and the file keys name files
// there or keep their values.
TEST_F(TeXConfigFuzz, DocumentConfigurationsNeverWidenTheFolders) {
  namespace fs = std::filesystem;
  TestUtil::TempDir base;
  const std::string doc = base.File("doc"), outside = base.File("outside");
  fs::create_directories(doc + "/figs/sub");
  fs::create_directories(outside + "/keys");
  fs::create_directory_symlink(outside, doc + "/out");
  TestUtil::WriteFile(doc + "/figs/p.pro", "%!\n");
  TestUtil::WriteFile(outside + "/keys/id", "secret\n");
  ConfigTestUtil::ScopedEnv home("HOME", outside);
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(doc, vol, dir);
  const std::string good = "ps_folders = $c " + doc + "/figs/ " + doc + "/out/ ~/keys/ " + outside +
                           "/\ninput_folders = " + doc + "/figs/sub/ " + doc + "/figs/../../outside/\n"
                           "tfm_folders = $c " + doc + "/# $HOME/\nenc_folders = " + doc + "/out/keys/\n"
                           "text_to_ps_prolog " + doc + "/figs/p.pro\ndummy_tfm_file " + doc + "/out/keys/id\n";
  using ConfigReader::StringList;
  const std::vector<StringList*> lists = {&Config::pslist, &Config::texlist, &Config::tfmlist,
                                          &Config::encfolders, &Config::configfolders};
  const std::string realdoc = fs::canonical(doc).string();
  auto inside = [&](const std::string& path) {
    std::error_code ec;
    const std::string real = fs::canonical(FileIO::UnixPathOf(path, LowLevel::appVol, LowLevel::appDir), ec);
    return !ec && (real == realdoc || real.rfind(realdoc + "/", 0) == 0);
  };
  Fuzz::ForEachCase(good, Fuzz::Mutator(531, true, kConfigAlphabet), Fuzz::Cases(), [&](const std::string& bad) {
    Config::SetDefaults();
    Config::pslist = {{app.path() + "/"}};
    std::vector<StringList> before;
    for (StringList* l : lists) before.push_back(*l);
    const std::string prolog = Config::texthdr, dummy = Config::dummyfont;
    TestUtil::WriteFile(doc + "/doc.config", bad);
    TestUtil::ClearTerminal();
    Config::ReadConfig("", "doc.config", vol, dir);
    for (size_t k = 0; k < lists.size(); ++k)
      for (const auto& entry : *lists[k]) {
        if (entry.str.empty()) continue;
        const bool kept = std::any_of(before[k].begin(), before[k].end(),
                                      [&](const auto& old) { return old.str == entry.str; });
        EXPECT_TRUE(kept || inside(entry.str)) << entry.str;
      }
    EXPECT_TRUE(Config::texthdr == prolog || inside(Config::texthdr)) << Config::texthdr;
    EXPECT_TRUE(Config::dummyfont == dummy || inside(Config::dummyfont)) << Config::dummyfont;
  });
}

class FontConfigFuzz : public FontConfigTestUtil::FontConfigTest {};

TEST_F(FontConfigFuzz, DamagedConfigurationsAreReadToTheirEnd) {
  ReadDamaged("MF/Configs/Default", 511, KxftConfig::SetDefaults,
              [&](const std::string& bad) { Read(bad); });
}

// Make files dropped on the font application; METAFONT's runs are a stand-in
// that records each vector and makes a small font for every other request.
class MakeFileFuzz : public KxftTest::ShellTest {
 protected:
  void SetUp() override {
    KxftTest::ShellTest::SetUp();
    Kxft::Initialize();
    Kxft::runMF = [this](int32_t count, char** vector, int32_t& result) {
      result = 1;
      if (count != 4 || ++runs % 2 == 0) return;
      std::string folder = KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir) + "/";
      TestUtil::WriteFile(folder + vector[3] + ".300gf", KxftTest::SquareFont());
      result = 0;
    };
  }
  TestUtil::TempDir docs;
  int runs = 0;
};

TEST_F(MakeFileFuzz, DamagedMakeFilesRunOrRefuseEachRequest) {
  const std::string good =
      "MakeTeXPK cmr10 300 300 magstep(0) localfont\n"
      "MakeTeXPK cmbx10 329 300 magstep(0.5) localfont\r\n"
      "MakeTeXPK cmsl10 450 300 1+150/300 my mode\r"
      "MakeTeXPK cmtt10 600 300 2+0/300 localfont\n";
  Fuzz::ForEachCase(good, Fuzz::Mutator(521, true, " \r\n0123456789()+/.:;magstepMakeTeXPKcmr"),
                    Fuzz::Cases(), [&](const std::string& bad) {
                      TestUtil::ClearTerminal();
                      TestUtil::WriteFile(docs.File("fonts.make"), bad);
                      Kxft::OpenDocument(docs.File("fonts.make"));
                      EXPECT_EQ(TermIO::Contents().find("leak"), std::string::npos);
                    });
}

}  // namespace
