// The font tools fed damaged TFM, VF, PL, VPL, AFM, GF and PK files: every
// case ends with the run's message or its output, and with every file
// closed.
#include <gtest/gtest.h>

#include "fontutils/AFM2TFM.h"
#include "fontutils/GFtoPK.h"
#include "fontutils/GFtype.h"
#include "fontutils/PKtype.h"
#include "fontutils/VFtoVP.h"
#include "fontutils/VPtoVF.h"
#include "support/PKFormat.h"
#include "tests/fontutils/AFM2TFMTest.h"
#include "tests/fontutils/ToolFixture.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/fuzz/FuzzFixtures.h"

namespace {

using FontTest::ConverterTest;

// The run said something or wrote its output, and it owns no open file.
void ExpectCleanEnd(bool wrote) {
  std::string t = TestUtil::TerminalText();
  // A silent run passes only if its output exists, so the caller must look for a file that no
  // earlier case can have left behind.
  EXPECT_TRUE(wrote || !t.empty()) << "no output and no message";
  EXPECT_EQ(t.find("leak"), std::string::npos) << t;
  // These flags are globals shared by the converters; one still set after the run means that a way
  // out skipped the closing.
  EXPECT_FALSE(Common::vfopen || Common::tfmopen || Common::vplopen);
}

class FontFilesFuzz : public FontTest::AFM2TFMTest {
 protected:
  // Has to run before each case. The default folder is set after the reset so that it is in force
  // when the tool starts. The outputs are removed because ExpectCleanEnd counts an existing file
  // as a result, and one from the case before would hide a run that ended in silence.
  void Fresh() {
    TestUtil::ResetSupport();
    KxExtras::SetDefaultDir(dir.vol(), dir.dir());
    TestUtil::ClearTerminal();
    for (const char* out : {"f.pl", "f.tfm", "v.vpl", "w.vf", "w.tfm"})
      std::remove(Path(out).c_str());
  }
};

TEST_F(FontFilesFuzz, TfmFilesListedAsPropertyLists) {
  std::string tfm = TestUtil::ReadFile(TestUtil::BuildFixturePath("x.tfm"));
  ASSERT_FALSE(tfm.empty());
  Fuzz::ForEachCase(tfm, Fuzz::Mutator(101), Fuzz::Cases(), [&](const std::string& bad) {
    Fresh();
    Write("f.tfm", bad);
    TFtoPL("f.tfm");
    ExpectCleanEnd(Exists("f.pl"));
  });
}

TEST_F(FontFilesFuzz, VirtualFontsListedWithTheirFonts) {
  std::string base = TestUtil::ReadFile(TestUtil::BuildFixturePath("base.tfm"));
  Write("base.tfm", base);
  Write("v.vpl", TestUtil::ReadFile(TestUtil::FixturePath("v.vpl")));
  // Makes the sound VF and TFM pair once. Fresh later deletes v.vpl, so one found after a case was
  // written by VFtoVP.
  VPtoVF::RunVPtoVF("v.vpl", dir.vol(), dir.dir(), options);
  const std::string vf = Read("v.vf"), vtfm = Read("v.tfm");
  ASSERT_FALSE(vf.empty() || vtfm.empty() || base.empty());
  // The VF file damaged, then its TFM file, then the font it maps to.
  struct Part {
    const char* name;
    // Refers to the strings of the enclosing test, which outlive the loop.
    const std::string& good;
    int cases;
  };
  // The parts get the seeds 102, 103 and 104 in their order, so inserting or moving one changes
  // the damage done to those after it.
  uint32_t seed = 102;
  for (const Part& p : {Part{"v.vf", vf, Fuzz::Cases()}, Part{"v.tfm", vtfm, Fuzz::Cases() / 4},
                        Part{"base.tfm", base, Fuzz::Cases() / 4}}) {
    SCOPED_TRACE(p.name);
    Fuzz::ForEachCase(p.good, Fuzz::Mutator(seed++), p.cases, [&](const std::string& bad) {
      Fresh();
      // All three sound files are put back before the one under test is overwritten, so exactly
      // one is damaged and nothing stays from the part before.
      Write("v.vf", vf);
      Write("v.tfm", vtfm);
      Write("base.tfm", base);
      Write(p.name, bad);
      VFtoVP::RunVFtoVP("v.vf", dir.vol(), dir.dir(), options);
      ExpectCleanEnd(Exists("v.vpl"));
    });
  }
}

// The characters property lists are made of: parentheses, the letters that introduce a value,
// digits, sign and point, and also DEL, which is not printable. A hex escape takes in every hex
// digit after it, so \x7f must not be followed by one.
const std::string kPLAlphabet = "()RDOHCF 0129-.\n\x7f";

TEST_F(FontFilesFuzz, PropertyListsCompiled) {
  std::string pl = TestUtil::ReadFile(TestUtil::FixturePath("x.pl"));
  ASSERT_FALSE(pl.empty());
  Fuzz::ForEachCase(pl, Fuzz::Mutator(111, true, kPLAlphabet), Fuzz::Cases(),
                    [&](const std::string& bad) {
                      Fresh();
                      Write("f.pl", bad);
                      PLtoTF("f.pl");
                      ExpectCleanEnd(Exists("f.tfm"));
                    });
}

TEST_F(FontFilesFuzz, VirtualPropertyListsCompiled) {
  // Written once for all cases, since Fresh does not remove it.
  Write("base.tfm", TestUtil::ReadFile(TestUtil::BuildFixturePath("base.tfm")));
  std::string vpl = TestUtil::ReadFile(TestUtil::FixturePath("v.vpl"));
  ASSERT_FALSE(vpl.empty());
  Fuzz::ForEachCase(vpl, Fuzz::Mutator(112, true, kPLAlphabet), Fuzz::Cases(),
                    [&](const std::string& bad) {
                      Fresh();
                      Write("w.vpl", bad);
                      VPtoVF::RunVPtoVF("w.vpl", dir.vol(), dir.dir(), options);
                      ExpectCleanEnd(Exists("w.vf"));
                    });
}

TEST_F(FontFilesFuzz, AfmFilesConverted) {
  using FontTest::AFM;
  using FontTest::Char;
  // The sound file has something for each kind of record: ligatures (A with B gives Bcomma, f with
  // i gives fi), two characters with code -1 and so outside the encoding, two kerns, and a
  // composite built from B and a shifted A. The counts in the Start lines match the entries, so a
  // damaged count is a real mismatch.
  std::string afm = AFM({"Ascender 700",
                         "Descender -200",
                         "CapHeight 680",
                         "ItalicAngle -12",
                         "StartCharMetrics 5",
                         Char(65, 722, "A", 15, 0, 706, 674, " L B Bcomma ;"),
                         Char(66, 667, "B", 17, 0, 593, 662),
                         Char(102, 333, "f", 20, 0, 383, 683, " L i fi ;"),
                         Char(-1, 556, "fi", 31, 0, 521, 683),
                         Char(-1, 722, "Bcomma", 15, -50, 706, 674),
                         "EndCharMetrics",
                         "StartKernData",
                         "StartKernPairs 2",
                         "KPX A B -40",
                         "KPX f f 20",
                         "EndKernPairs",
                         "EndKernData",
                         "StartComposites 1",
                         "CC Bcomma 2 ; PCC B 0 0 ; PCC A 100 -50 ;",
                         "EndComposites"});
  Write("t.afm", afm);
  ASSERT_EQ(Run({"t.afm"}), 0) << TestUtil::TerminalText();
  // The case number listed at the end belongs to this seed, alphabet and text; after a change to
  // one of them, 854 would no longer be the composite given twice.
  Fuzz::ForEachCase(afm, Fuzz::Mutator(121, true, " \n;-0123456789CWXNBLKPX"), Fuzz::Cases(),
                    [&](const std::string& bad) {
                      Fresh();
                      Write("t.afm", bad);
                      // Fresh does not list t.tfm, and the sound run above has already made one,
                      // so it is removed here for the check below to mean something.
                      std::remove(Path("t.tfm").c_str());
                      int status = Run({"t.afm", "-v", "t.vpl"});
                      EXPECT_TRUE(status == 0 || status == 1) << status;
                      ExpectCleanEnd(Exists("t.tfm"));
                    },
                    // 854: a composite given twice (its parts were chained
                    // from nothing).
                    {854});
}

class GFPKFuzz : public ToolFixture::ToolTest {
 protected:
  // The PK font is packed from the GF fixture by the tool itself, so a failure there stops the
  // tests before any case runs.
  void SetUp() override {
    ToolFixture::ToolTest::SetUp();
    gf = FuzzFixtures::GFFont();
    TestUtil::WriteFile(Path("good.gf"), gf);
    ASSERT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "good.gf", "good.pk"}), 0) << Terminal();
    pk = Text("good.pk");
  }
  // Leaves the files of earlier cases in place: the tests here judge exit statuses and terminal
  // text, not which files exist.
  void Fresh() {
    TestUtil::ResetSupport();
    KxExtras::SetDefaultDir(dir_.vol(), dir_.dir());
    TestUtil::ClearTerminal();
  }
  void Write(const std::string& name, const std::string& bytes) {
    TestUtil::WriteFile(Path(name), bytes);
  }
  std::string gf, pk;
};

TEST_F(GFPKFuzz, GFFilesTypedAndPacked) {
  Fuzz::ForEachCase(gf, Fuzz::Mutator(131), Fuzz::Cases(), [&](const std::string& bad) {
    Fresh();
    Write("x.gf", bad);
    int32_t typed = Run(GFtype::RunGFtype, {"gftype", "-mnem", "-z", "x.gf"});
    EXPECT_TRUE(typed == 0 || typed == 1) << typed;
    // Packing gets the same damaged file even when typing it has failed, so both readers see every
    // case.
    int32_t packed = Run(GFtoPK::RunGFtoPK, {"gftopk", "x.gf", "x.pk"});
    EXPECT_TRUE(packed == 0 || packed == 1) << packed;
    // Asks for text from the two runs together and does not tell which of them wrote it.
    EXPECT_FALSE(Terminal().empty());
    EXPECT_EQ(Terminal().find("leak"), std::string::npos);
  });
}

TEST_F(GFPKFuzz, PKFilesTypedAndRead) {
  Fuzz::ForEachCase(pk, Fuzz::Mutator(141), Fuzz::Cases(), [&](const std::string& bad) {
    Fresh();
    Write("x.pk", bad);
    int32_t typed = Run(PKtype::RunPKtype, {"pktype", "x.pk"});
    EXPECT_TRUE(typed == 0 || typed == 1) << typed;
    EXPECT_FALSE(Terminal().empty());
    // The reader the previewer and the converter share.
    PKFormat::Font font;
    std::string error;
    std::vector<uint8_t> bytes(bad.begin(), bad.end());
    // The reader takes the same bytes from memory. It may accept a damaged font, but a refusal has
    // to give its reason.
    if (!PKFormat::ReadFont(bytes, font, error)) {
      EXPECT_FALSE(error.empty());
    }
  });
}

}  // namespace
