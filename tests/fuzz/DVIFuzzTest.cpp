// Damaged DVI files and the PK fonts they use, read by the previewer (the
// pages opened, interpreted and their glyphs decoded) and by the converter
// to PostScript (a whole run), and damaged PICT pictures the converter
// includes: each case ends with a message or a page.
#include <gtest/gtest.h>

#include "fontutils/GFtoPK.h"
#include "fontutils/VPtoVF.h"
#include "postscript/DVIPS.h"
#include "support/Config.h"
#include "tests/fontutils/ToolFixture.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/fuzz/FuzzFixtures.h"
#include "tests/util/PictFixtures.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/FontReader.h"
#include "viewer/ViewState.h"

namespace {

namespace R = DVIReader;

class DVIFuzz : public ViewerTest::DVITest {
 protected:
  void SetUp() override {
    ViewerTest::DVITest::SetUp();
    Write(FuzzFixtures::GFFont(), "fz.300gf");
    ASSERT_EQ(ToolFixture::RunTool(GFtoPK::RunGFtoPK, {"gftopk", "fz.300gf", "fz.300pk"}), 0);
    pk = TestUtil::ReadFile(tmp.File("fz.300pk"));
    dvi = FuzzFixtures::Document("fz");
    TestUtil::WriteFile(tmp.File("fz.tfm"),
                        TestUtil::ReadFile(TestUtil::BuildFixturePath("x.tfm")));
    // A virtual font over fz whose characters move, set rules, use the
    // stack, a special and each other's glyphs.
    Write(
        "(DESIGNSIZE R 10.0)\n"
        "(MAPFONT D 0 (FONTNAME fz) (FONTAT R 1.0) (FONTDSIZE R 10.0))\n"
        "(MAPFONT D 5 (FONTNAME fz) (FONTAT R 2.0) (FONTDSIZE R 10.0))\n"
        "(CHARACTER O 101 (CHARWD R 0.5) (CHARHT R 0.7) (MAP (SETCHAR O 101) (MOVERIGHT R 0.1)\n"
        "   (SETRULE R 0.2 R 0.3) (PUSH) (MOVEDOWN R 0.5) (SETCHAR O 0) (POP) (SPECIAL color "
        "pop)))\n"
        "(CHARACTER O 0 (CHARWD R 0.3) (MAP (SELECTFONT D 5) (SETCHAR O 177)))\n"
        "(CHARACTER O 177 (CHARWD R 0.3) (MAP (SETCHAR O 310) (MOVEUP R 0.2) (SETCHAR O 101)))\n"
        "(CHARACTER O 310 (CHARWD R 0.2) (MAP (SETRULE R 0.1 R 0.1)))\n",
        "vz.vpl");
    Common::Options options;
    VPtoVF::RunVPtoVF("vz.vpl", tmp.vol(), tmp.dir(), options);
    vf = TestUtil::ReadFile(tmp.File("vz.vf"));
    ASSERT_FALSE(vf.empty()) << TestUtil::TerminalText();
    vdvi = FuzzFixtures::Document("vz");
  }
  void Write(const std::string& bytes, const std::string& name) {
    TestUtil::WriteFile(tmp.File(name), bytes);
  }
  // The previewer's settings: PK fonts beside the document at 300 dpi.
  void ViewerSettings() {
    Fresh();
    Config::viewmode = "";
    Config::pklist = {{"%f.%dpk"}};
    Config::tfmlist = {};
    Config::vflist = {};
    Config::psfontlist.clear();
    Config::dummyfont = "fz.tfm";
    Config::missfontfile = "missfont.log";
    KxExtras::DirOfUnixPath(tmp.path(), LowLevel::appVol, LowLevel::appDir);
  }
  // Opens t.dvi, interprets every page with the previewer's font routine
  // and decodes every glyph the pages use, as drawing them does.
  void View() {
    if (!Open()) {
      EXPECT_FALSE(Messages().empty()) << "a file refused without a message";
      return;
    }
    R::SetConversionFactor(DVITest::dvi, ViewerTest::PaperAt(300), 1000);
    DVItoMac::View session;  // no window: the previewer's font routine alone
    DVITest::dvi.PixelTableRoutine = [&session](R::Reader& r) { DVItoMac::MyPixelTableRoutine(session, r); };
    for (int16_t p = 1; p <= DVITest::dvi.dvipages && p < 50; ++p) {
      LowLevel::interrupted = false;
      R::MoveToDVIPage(DVITest::dvi, p);
      R::InterpretPage(DVITest::dvi);
    }
    for (auto* f = DVITest::dvi.fontlist; f != nullptr; f = f->next) {
      if (!f->pixeltable || !f->found || f->speclen == 0) continue;
      FontReader::FontFile file;
      if (!file.Open(std::string(f->spec.data(), size_t(f->speclen)), f->specvol, f->specdir)) continue;
      for (const R::PixelEntry& e : *f->pixeltable) {
        std::vector<uint8_t> pixels;
        if (e.locator > 0 && e.wd > 0 && e.ht > 0) FontReader::LoadBitmap(file, e.ht, e.wd, e.locator, pixels);
      }
    }
    R::CloseDVIFile(DVITest::dvi);
  }
  // The converter's printer configuration: our prologs, the fonts here.
  std::string ConverterConfig() {
    // The prologs as the build ships them (texc.pro is made there).
    return "D 300\nM kxprinter\nT " + tmp.path() + "/\nV " + tmp.path() + "/\nP %f.%dpk\nH " +
           std::string(KX_APP_DIR) +
           "/TeX/PostScript/\nO 0.5in,-2cm\nm 1000000\nZ\n"
           "@ letter 8.5in 11in\n@+ << /PageSize [612 792] >> setpagedevice\n"
           "@ a4 210mm 297mm\n@+ ! %%DocumentPaperSizes: a4\n";
  }
  void WriteConverterConfig() { Write(ConverterConfig(), "config.ps"); }
  void Convert() {
    TestUtil::ClearTerminal();
    std::remove(tmp.File("doc.ps").c_str());
    int32_t r = ToolFixture::RunTool(DVIPS::RunDVIPS,
                                     {"dvips", "-o", tmp.File("doc.ps"), tmp.File("t.dvi")});
    EXPECT_TRUE(r == 1 || DVIPS::Delivered(r)) << r;
    std::string t = TestUtil::TerminalText();
    if (r != 0) {
      EXPECT_FALSE(t.empty()) << "a failed run without a message";
    }
    EXPECT_EQ(t.find("leak"), std::string::npos) << t;
  }
  std::string pk, dvi, vf, vdvi;
};

TEST_F(DVIFuzz, ThePreviewerReadsDamagedDVIFiles) {
  Fuzz::ForEachCase(dvi, Fuzz::Mutator(201), Fuzz::Cases(), [&](const std::string& bad) {
    ViewerSettings();
    Write(bad, "t.dvi");
    View();
  });
}

TEST_F(DVIFuzz, ThePreviewerReadsDamagedPKFonts) {
  Fuzz::ForEachCase(pk, Fuzz::Mutator(202), Fuzz::Cases(), [&](const std::string& bad) {
    ViewerSettings();
    Write(dvi, "t.dvi");
    Write(bad, "fz.300pk");
    View();
  });
}

TEST_F(DVIFuzz, ThePreviewerReadsDamagedVirtualFonts) {
  Fuzz::ForEachCase(vf, Fuzz::Mutator(203), Fuzz::Cases(), [&](const std::string& bad) {
    ViewerSettings();
    Write(vdvi, "t.dvi");
    Write(bad, "vz.vf");
    View();
  });
}

TEST_F(DVIFuzz, TheConverterReadsDamagedVirtualFonts) {
  WriteConverterConfig();
  Write(vdvi, "t.dvi");
  Fuzz::ForEachCase(vf, Fuzz::Mutator(214), Fuzz::Cases(), [&](const std::string& bad) {
    Fresh();
    Write(bad, "vz.vf");
    Convert();
  });
}

TEST_F(DVIFuzz, TheConverterReadsDamagedDVIFiles) {
  WriteConverterConfig();
  // The sound document converts, both pages: the cases start from a run
  // that reaches the pages.
  Fresh();
  Write(dvi, "t.dvi");
  Convert();
  ASSERT_NE(TestUtil::ReadFile(tmp.File("doc.ps")).find("%%Page: 2 2"), std::string::npos) << TestUtil::TerminalText();
  Fuzz::ForEachCase(dvi, Fuzz::Mutator(211), Fuzz::Cases(), [&](const std::string& bad) {
    Fresh();
    Write(bad, "t.dvi");
    Convert();
  });
}

TEST_F(DVIFuzz, TheConverterReadsDamagedPKFonts) {
  WriteConverterConfig();
  Write(dvi, "t.dvi");
  // Case 264: a glyph without width, compressed (the run's -Z), compared
  // its rows of no bytes through a null pointer.
  Fuzz::ForEachCase(
      pk, Fuzz::Mutator(212), Fuzz::Cases(),
      [&](const std::string& bad) {
        Fresh();
        Write(bad, "fz.300pk");
        Convert();
      },
      {264});
}

TEST_F(DVIFuzz, TheConverterReadsDamagedPICTPictures) {
  using namespace PictFixtures;
  WriteConverterConfig();
  TestDvi::DviBuilder d;
  d.Bop(1);
  d.Special("pict=f.pict scale=0.5");
  d.Eop();
  std::vector<uint8_t> page = d.Finish();
  Write(std::string(page.begin(), page.end()), "t.dvi");
  const std::string good = Pict2(64, 16, SkippedOps() + PackBitsRectOp() + DirectBitsOp());
  // The sound picture is converted: without it the cases would prove little.
  Fresh();
  Write(good, "f.pict");
  Convert();
  ASSERT_NE(TestUtil::ReadFile(tmp.File("doc.ps")).find("@bitmap"), std::string::npos) << TestUtil::TerminalText();
  // The file's header is not read: only the picture after it is damaged.
  // Case 2649: an image taller than an image may be ended the run by an
  // exception.
  Fuzz::ForEachCase(
      good.substr(512), Fuzz::Mutator(215), Fuzz::Cases(),
      [&](const std::string& bad) {
        Fresh();
        Write(good.substr(0, 512) + bad, "f.pict");
        Convert();
      },
      {2649});
}

TEST_F(DVIFuzz, TheConverterReadsDamagedConfigurations) {
  Write(dvi, "t.dvi");
  Fuzz::ForEachCase(ConverterConfig(),
                    Fuzz::Mutator(213, true, " \n@+%-.,/0123456789DMTPHOmZinptcm"), Fuzz::Cases(),
                    [&](const std::string& bad) {
                      Fresh();
                      Write(bad, "config.ps");
                      Convert();
                    });
}

}  // namespace
