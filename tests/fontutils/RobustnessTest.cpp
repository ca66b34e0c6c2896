// Damaged files of every kind end in messages, never in a crash or a run
// that does not end: the converters run over many deterministic
// corruptions of sound files (most telling in the sanitizer build).
#include <cstring>
#include <filesystem>
#include <random>

#include "fontutils/VFtoVP.h"
#include "fontutils/VPtoVF.h"
#include "tests/fontutils/ConverterTest.h"

namespace {

using FontTest::ConverterTest;

class Robustness : public ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    base = TestUtil::ReadFile(TestUtil::BuildFixturePath("base.tfm"));
    Write("base.tfm", base);
    Write("v.vpl", TestUtil::ReadFile(TestUtil::FixturePath("v.vpl")));
    VPtoVF::RunVPtoVF("v.vpl", dir.vol(), dir.dir(), options);
    vf = Read("v.vf");
    vtfm = Read("v.tfm");
    tfm = TestUtil::ReadFile(TestUtil::BuildFixturePath("x.tfm"));
    pl = TestUtil::ReadFile(TestUtil::FixturePath("x.pl"));
    ASSERT_FALSE(vf.empty() || tfm.empty() || pl.empty());
  }
  // Changes a few bytes from `from` on; sometimes cuts the end off.
  std::string Damage(std::string s, size_t from, const char* alphabet = nullptr) {
    int n = 1 + int(rng() % 8);
    for (int k = 0; k < n; ++k) {
      size_t p = from + rng() % (s.size() - from);
      s[p] = alphabet ? alphabet[rng() % strlen(alphabet)] : char(rng() % 256);
    }
    if (rng() % 8 == 0) s.resize(rng() % s.size());
    return s;
  }
  std::mt19937 rng{20261214};
  std::string base, vf, vtfm, tfm, pl;
};

TEST_F(Robustness, DamagedTfmFiles) {
  for (int k = 0; k < 150; ++k) {
    TestUtil::ResetSupport();
    Write("f.tfm", Damage(tfm, 24));
    TFtoPL("f.tfm");
    EXPECT_TRUE(Exists("f.pl") || LowLevel::interrupted);
  }
}

TEST_F(Robustness, DamagedVfFiles) {
  for (int k = 0; k < 150; ++k) {
    TestUtil::ResetSupport();
    Write("v.vf", Damage(vf, 11));
    Write("v.tfm", k % 3 ? vtfm : Damage(vtfm, 24));
    Write("base.tfm", k % 5 ? base : Damage(base, 0));
    VFtoVP::RunVFtoVP("v.vf", dir.vol(), dir.dir(), options);
    EXPECT_FALSE(Common::vfopen || Common::tfmopen || Common::vplopen);
  }
}

TEST_F(Robustness, DamagedPropertyLists) {
  const char* alphabet = "()RDOHCF 0129-.\n\x7f";
  for (int k = 0; k < 150; ++k) {
    TestUtil::ResetSupport();
    Write("f.pl", Damage(pl, 0, alphabet));
    std::filesystem::remove(Path("f.tfm"));
    PLtoTF("f.pl");
    // A file whose lists no longer balance makes no font.
    EXPECT_TRUE(Exists("f.tfm") || LowLevel::interrupted);
    Write("w.vpl", Damage(TestUtil::ReadFile(TestUtil::FixturePath("v.vpl")), 0, alphabet));
    VPtoVF::RunVPtoVF("w.vpl", dir.vol(), dir.dir(), options);
    EXPECT_FALSE(Common::vplopen || Common::tfmopen || Common::vfopen);
  }
}

}  // namespace
