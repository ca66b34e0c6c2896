#include <gtest/gtest.h>

#include <filesystem>

#include "support/Config.h"
#include "support/FileIO.h"
#include "support/PKFormat.h"
#include "support/Special.h"
#include "support/TFMFormat.h"
#include "tests/util/TestUtil.h"
#include "tests/util/TfmAssembler.h"
#include "tests/util/VirtualFont.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/FontReader.h"

namespace {

using namespace ViewerTest;
namespace R = DVIReader;
namespace F = FontReader;

const std::string kAppDir = KX_APP_DIR;
const std::string kDemoPK = kAppDir + "/TeX/Fonts/PK/kxdemo.300pk";

class FontReaderTest : public DVITest {
 protected:
  void SetUp() override {
    DVITest::SetUp();
    Config::viewmode = "";
    Config::pklist = {{"%f.%dpk"}, {"fonts/%f.%dpk"}};
    Config::tfmlist = {};
    Config::vflist = {};
    Config::psfontlist.clear();
    Config::missfontfile = "missfont.log";
    KxExtras::DirOfUnixPath(tmp.path(), LowLevel::appVol, LowLevel::appDir);
    // The units of a DVI file, at one pixel a point: 7227 dots per inch
    // at magnification 10.
    TestDvi::DviBuilder d;
    d.Bop(1);
    d.Eop();
    Write(d.Finish());
    ASSERT_TRUE(Open());
    R::SetConversionFactor(dvi, ViewerTest::PaperAt(7227), 10);
  }
  // A font record as a DVI file defines it.
  static std::unique_ptr<R::DVIFontRecord> Font(const std::string& name, int32_t scaled,
                                                 int32_t design) {
    auto f = std::make_unique<R::DVIFontRecord>();
    std::copy(name.begin(), name.end(), f->fontname.begin());
    f->namelen = int16_t(name.size());
    f->scaledsize = scaled;
    f->designsize = design;
    return f;
  }
  static std::string Spec(const R::DVIFontRecord& f) {
    return std::string(f.spec.data(), size_t(f.speclen));
  }
  static void SetSpecOf(R::DVIFontRecord& f, const std::string& s) {
    std::copy(s.begin(), s.end(), f.spec.begin());
    f.speclen = int16_t(s.size());
  }
  // Fills the font's table from its file.
  void Fill(R::DVIFontRecord& f, const std::string& file, int16_t vol, int32_t dir) {
    ASSERT_TRUE(loaded.Open(file, vol, dir)) << file;
    f.pixeltable = std::make_unique<std::array<R::PixelEntry, 256>>();
    dvi.currfont = &f;
    F::FillPixelTable(loaded, dvi);
  }
  F::FontFile loaded;
  // Fonts are looked for at 300 pixels an inch, unmagnified, for viewing.
  F::Target target{Special::Purpose::kViewing, 300, 1000};
};

TEST_F(FontReaderTest, MakeLinesAndTemplates) {
  const F::Target kView = target, kPrint{Special::Purpose::kPrinting, 300, 1000};
  EXPECT_EQ(F::BuildMakeTeXPKLine("cmr10", 360, kView), "MakeTeXPK cmr10 360 300 magstep(1.0) ");
  Config::viewmode = "localfont";
  Config::printmode = "laser";
  EXPECT_EQ(F::BuildMakeTeXPKLine("cmr10", 360, kView), "MakeTeXPK cmr10 360 300 magstep(1.0) localfont");
  EXPECT_EQ(F::BuildMakeTeXPKLine("cmr10", 360, kPrint), "MakeTeXPK cmr10 360 300 magstep(1.0) laser");
  // A cut line would name another font: none at all.
  EXPECT_EQ(F::BuildMakeTeXPKLine(std::string(200, 'x'), 360, kView), "");
  struct Case {
    const char* templ;
    const char* out;
  } cases[] = {{"fonts/%f.%dpk", "fonts/cmr10.300pk"}, {"%f.%dpk", "cmr10.300pk"},
               {"%m/%b/%f%%", "localfont/300/cmr10%"}, {"x%q%", "x%q%"}, {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_EQ(F::SetPKFile(c.templ, "cmr10", "300", kView), c.out) << c.templ;
  EXPECT_EQ(F::SetPKFile("%m/%f", "cmr10", "300", kPrint), "laser/cmr10");
  // The base resolution is the target's.
  const F::Target fine{Special::Purpose::kPrinting, 600, 1000};
  EXPECT_EQ(F::SetPKFile("%b/%f.%dpk", "cmr10", "720", fine), "600/cmr10.720pk");
  EXPECT_EQ(F::BuildMakeTeXPKLine("cmr10", 720, fine), "MakeTeXPK cmr10 720 600 magstep(1.0) laser");
}

TEST_F(FontReaderTest, PixelTableOfAPKFontMatchesItsGlyphs) {
  if (!TestUtil::Exists(kDemoPK)) KX_MISSING() << "the demo font is not made in " << kDemoPK;
  auto f = Font("kxdemo", 10 << 16, 10 << 16);
  f->found = true;
  Fill(*f, kDemoPK, 0, 0);
  EXPECT_FALSE(LowLevel::interrupted);
  PKFormat::Font pk;
  std::string error;
  ASSERT_TRUE(PKFormat::ReadFont(TestUtil::ReadBytes(kDemoPK), pk, error)) << error;
  ASSERT_FALSE(pk.glyphs.empty());
  int drawn = 0;
  for (const auto& g : pk.glyphs) {
    const R::PixelEntry& e = (*f->pixeltable)[size_t(g.info.code)];
    EXPECT_EQ(e.wd, g.info.width);
    EXPECT_EQ(e.ht, g.info.height);
    EXPECT_EQ(e.xoffset, g.info.hoff);
    EXPECT_EQ(e.yoffset, g.info.voff);
    EXPECT_EQ(e.advance, g.info.dx >> 16);
    // The width in scaled points at 10pt: the fix_word times 10, over 16
    // (the font's widths are not negative, so rounding down and toward
    // zero agree).
    EXPECT_EQ(e.tfmwidth, (int64_t(g.info.tfm) * 10) >> 4);
    if (g.info.width == 0 || g.info.height == 0) {
      EXPECT_EQ(e.locator, 0);
      continue;
    }
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(F::LoadBitmap(loaded, e.ht, e.wd, e.locator, pixels)) << g.info.code;
    EXPECT_EQ(pixels, g.pixels) << g.info.code;
    ++drawn;
  }
  EXPECT_GT(drawn, 0);
}

// A PK file cut short (inside a character packet, or in its preamble's
// comment) ends the table with a message naming the file by its path,
// never reading beyond the file, and the font is known as damaged: its
// caller draws it as a missing font, and the page goes on. After post
// only no-ops may stand.
TEST_F(FontReaderTest, DamagedPKFilesAreReported) {
  if (!TestUtil::Exists(kDemoPK)) KX_MISSING() << "the demo font is not made";
  const auto good = TestUtil::ReadBytes(kDemoPK);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;  // nullptr: none
  } cases[] = {
      {"cut", {good.begin(), good.begin() + long(good.size() / 2)}, "Bad flag byte in "},
      {"cut in its comment", {PKFormat::kPre, PKFormat::kId, 31}, "Bad flag byte in "},
      {"pre and id alone", {PKFormat::kPre, PKFormat::kId}, "Bad flag byte in "},
      {"more no-ops", good, nullptr},
      {"a byte after post", good, "Bad postamble in "},
  };
  cases[3].bytes.insert(cases[3].bytes.end(), 5, PKFormat::kNoOp);
  cases[4].bytes.insert(cases[4].bytes.end(), {PKFormat::kNoOp, 'x', PKFormat::kNoOp});
  for (const auto& c : cases) {
    Platform::ClearDialogHistory();
    TestUtil::WriteFile(tmp.File("f.300pk"), std::string(c.bytes.begin(), c.bytes.end()));
    auto f = Font("f", 10 << 16, 10 << 16);
    f->found = true;
    SetSpecOf(*f, "f.300pk");
    Fill(*f, "f.300pk", tmp.vol(), tmp.dir());
    loaded.Close();
    EXPECT_FALSE(LowLevel::interrupted) << c.what;
    EXPECT_EQ(f->damaged, c.message != nullptr) << c.what;
    EXPECT_EQ(F::DrawnAsMissing(*f), c.message != nullptr) << c.what;
    EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message + tmp.File("f.300pk")}
                                    : std::vector<std::string>{})
        << c.what;
    LowLevel::interrupted = false;
  }
}

TEST_F(FontReaderTest, OutlineFontBoxesFromItsMetrics) {
  TestUtil::TfmAssembler t;
  t.widths = {0, 943718, 2000 << 20};   // 9 px, 20000 px at 10pt
  t.heights = {0, 1 << 20};             // 10 px
  t.depths = {0, 314573};               // 3 px
  t.AddChar('A', t.CharInfo(1, 1, 1));
  t.AddChar('B', t.CharInfo(2));
  t.AddChar('C', t.CharInfo(0));        // no width: no character
  t.WriteTo(tmp.File("outline.tfm"));
  auto f = Font("outline", 10 << 16, 10 << 16);
  f->psfont = &f;  // any outline entry
  f->found = true;
  Fill(*f, "outline.tfm", tmp.vol(), tmp.dir());
  const auto& a = (*f->pixeltable)['A'];
  EXPECT_EQ(a.locator, 1);
  EXPECT_EQ(a.advance, 9);
  EXPECT_EQ(a.wd, 12);
  EXPECT_EQ(a.yoffset, 13);
  EXPECT_EQ(a.ht, 17);
  EXPECT_EQ(a.xoffset, 0);
  EXPECT_EQ((*f->pixeltable)['B'].advance, 16383);
  EXPECT_EQ((*f->pixeltable)['C'].locator, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  // Metrics cut short in their sizes or before their depth table ends
  // stop the table with the font's message.
  const std::string whole = TestUtil::ReadFile(tmp.File("outline.tfm"));
  TFMFormat::Sizes sizes;
  {
    std::vector<uint8_t> bytes(whole.begin(), whole.end());
    ByteReader::Cursor in(bytes);
    sizes = TFMFormat::ReadSizes(in);
  }
  const size_t depthsEnd = 4 * size_t(6 + sizes.lh + sizes.Words(TFMFormat::Table::kCharInfo) + sizes.nw +
                                      sizes.nh + sizes.nd);
  for (size_t cut : {size_t(10), depthsEnd - 1}) {
    SCOPED_TRACE(cut);
    Platform::ClearDialogHistory();
    LowLevel::interrupted = false;
    TestUtil::WriteFile(tmp.File("cut.tfm"), whole.substr(0, cut));
    auto c = Font("cut", 10 << 16, 10 << 16);
    c->psfont = &c;
    c->found = true;
    SetSpecOf(*c, "cut.tfm");
    Fill(*c, "cut.tfm", tmp.vol(), tmp.dir());
    EXPECT_TRUE(LowLevel::interrupted);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Bad id byte in " + tmp.File("cut.tfm")});
  }
}

// A virtual font whose local font is the DVI file's own font at the same
// size shares its record; its packets end with eop.
TEST_F(FontReaderTest, VirtualFontSharesItsLocalFontsRecord) {
  FontTest::VFBuilder vf;
  vf.Pre("", 0, 10 << 16);
  // fnt_def1 0: "base" at 1.0 times the virtual font's size.
  vf.FontDef(0, "BASE");  // names match in any case
  // A short packet for 'V': set 'x'.
  vf.Short('V', 1 << 19, {'x'});
  vf.Post();
  TestUtil::WriteFile(tmp.File("v.vf"), std::string(vf.bytes.begin(), vf.bytes.end()));
  R::DVIFontRecord* opened = dvi.fontlist;
  auto base = Font("base", 10 << 16, 10 << 16);
  dvi.fontlist = base.get();
  auto v = Font("v", 10 << 16, 10 << 16);
  v->isvirtual = v->found = true;
  Fill(*v, "v.vf", tmp.vol(), tmp.dir());
  dvi.fontlist = opened;
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  ASSERT_NE(v->localfonts, nullptr);
  EXPECT_EQ(v->localfonts->font, base.get());
  const auto& e = (*v->pixeltable)['V'];
  EXPECT_EQ(e.locator, 1);
  EXPECT_EQ(e.advance, 5);
  EXPECT_EQ(v->packets, (std::vector<uint8_t>{0, 'x', 140}));
  delete v->localfonts;
  v->localfonts = nullptr;
}

// A damaged virtual font stops the view with the previewer's own words:
// a file that does not begin with pre and the identification byte is
// named so, one that ends too soon or holds a packet of negative length
// or a command other than post after its packets has a bad postamble.
TEST_F(FontReaderTest, DamagedVirtualFontsStopWithTheirMessage) {
  FontTest::VFBuilder good;
  good.Pre("", 0, 10 << 16);
  good.FontDef(0, "base");          // 11..30
  good.Short('V', 1 << 19, {'x'});  // 31..36, post at 37
  good.Post();
  const std::vector<uint8_t>& g = good.bytes;
  auto cut = [&](size_t n) { return std::vector<uint8_t>(g.begin(), g.begin() + long(n)); };
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    std::vector<uint8_t> b = g;
    std::copy(with.begin(), with.end(), b.begin() + long(at));
    return b;
  };
  std::vector<uint8_t> longform = cut(31);
  for (int b : {242, 255, 255, 255, 255, 0, 0, 0, int('V'), 0, 8, 0, 0}) longform.push_back(uint8_t(b));
  std::vector<uint8_t> wide = cut(11);
  for (int b : {243, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 160, 0, 0, 200, 1}) wide.push_back(uint8_t(b));
  wide.insert(wide.end(), 201, 'a');
  wide.push_back(248);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"empty", {}, "Bad pre command in d.vf"},
      {"not pre", patched(0, {0}), "Bad pre command in d.vf"},
      {"no id", cut(1), "Bad id byte in d.vf"},
      {"a GF id", patched(1, {131}), "Bad id byte in d.vf"},
      {"cut in the design size", cut(9), "Bad postamble in d.vf"},
      {"cut in the font definition", cut(20), "Bad postamble in d.vf"},
      {"cut in the packet", cut(36), "Bad postamble in d.vf"},
      {"no postamble", cut(37), "Bad postamble in d.vf"},
      {"a byte other than post", patched(37, {250}), "Bad postamble in d.vf"},
      {"a negative length", longform, "Bad postamble in d.vf"},
      {"a long area", wide, "Font area is too long!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Platform::ClearDialogHistory();
    LowLevel::interrupted = false;
    TestUtil::WriteFile(tmp.File("d.vf"), std::string(c.file.begin(), c.file.end()));
    R::DVIFontRecord* opened = dvi.fontlist;
    auto v = Font("d", 10 << 16, 10 << 16);
    v->isvirtual = v->found = true;
    SetSpecOf(*v, "d.vf");
    Fill(*v, "d.vf", tmp.vol(), tmp.dir());
    EXPECT_TRUE(LowLevel::interrupted);
    // The file's messages name it by its path.
    std::string message = c.message;
    if (message.ends_with(" d.vf")) message.replace(message.size() - 4, 4, tmp.File("d.vf"));
    EXPECT_EQ(Messages(), std::vector<std::string>{message});
    while (dvi.fontlist != opened) {
      R::DVIFontRecord* next = dvi.fontlist->next;
      delete dvi.fontlist;
      dvi.fontlist = next;
    }
    while (v->localfonts != nullptr) {
      R::LocalFont* next = v->localfonts->next;
      delete v->localfonts;
      v->localfonts = next;
    }
  }
}

TEST_F(FontReaderTest, PKFontFoundAtOneDotMoreWithoutARequest) {
  std::filesystem::create_directories(tmp.File("fonts"));
  TestUtil::WriteFile(tmp.File("fonts/demo.361pk"), "x");
  auto f = Font("demo", 12 << 16, 10 << 16);  // 360 dpi
  F::BuildFontSpec(f.get(), target);
  EXPECT_TRUE(f->found);
  EXPECT_EQ(Spec(*f), "fonts/demo.361pk");
  // At its design size, magnified 1.2 by the target: 360 dpi too.
  auto g = Font("demo", 10 << 16, 10 << 16);
  F::BuildFontSpec(g.get(), F::Target{Special::Purpose::kViewing, 300, 1200});
  EXPECT_EQ(Spec(*g), "fonts/demo.361pk");
  EXPECT_FALSE(TestUtil::Exists(tmp.File("missfont.log")));
}

// A half magstep (\\magstephalf) names the size the converter names.
TEST_F(FontReaderTest, AHalfMagstepIsTheConvertersSize) {
  auto f = Font("gone", 10 << 16, 10 << 16);
  F::BuildFontSpec(f.get(), F::Target{Special::Purpose::kViewing, 300, 1095});
  EXPECT_EQ(Spec(*f), "gone.329pk");
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("missfont.log")).find("MakeTeXPK gone 329 300 magstep(0.5) "), 0u);
}

TEST_F(FontReaderTest, MissingFontsAreRecordedOncePerOpening) {
  for (int opening = 0; opening < 2; ++opening) {
    auto f = Font("gone", 10 << 16, 10 << 16);
    F::BuildFontSpec(f.get(), target);
    EXPECT_FALSE(f->found);
    EXPECT_EQ(Spec(*f), "gone.300pk");
  }
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("missfont.log")),
            "MakeTeXPK gone 300 300 magstep(0.0) \nMakeTeXPK gone 300 300 magstep(0.0) \n");
  // Ignoring font warnings while viewing: neither made nor recorded.
  target.ignorebadfont = true;
  auto f = Font("other", 10 << 16, 10 << 16);
  F::BuildFontSpec(f.get(), target);
  EXPECT_FALSE(f->found);
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("missfont.log")).find("other"), std::string::npos);
}

// Names from a DVI or VF file are bytes of the file: one that holds a line
// end, a blank, "/" or ":" would add lines to the make file or climb out
// of the font folders, so it is never searched, made or recorded.
TEST_F(FontReaderTest, UnsafeFontNamesReachNoPathOrMakeFile) {
  std::filesystem::create_directories(tmp.File("fonts"));
  TestUtil::WriteFile(tmp.File("secret.300pk"), "x");
  target.makemissingfont = true;
  for (std::string name : {"../secret", "a\rMakeTeXPK b", "x y", "dir:secret", "fonts/../secret"}) {
    auto f = Font(name, 10 << 16, 10 << 16);
    F::BuildFontSpec(f.get(), target);
    EXPECT_FALSE(f->found) << name;
    EXPECT_GT(f->speclen, 0) << name;
    EXPECT_EQ(Spec(*f).find_first_of("\r /:"), std::string::npos) << name;
  }
  EXPECT_FALSE(TestUtil::Exists(tmp.File("missfont.log")));
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("Kxset-to-Kxft")) << e.path();
}

TEST_F(FontReaderTest, OutlineFontMetricsAlongTheTFMFolders) {
  std::filesystem::create_directories(tmp.File("tfm"));
  TestUtil::WriteFile(tmp.File("tfm/Serif.tfm"), "x");
  Config::tfmlist = {{"nothing/"}, {"tfm/"}};
  Config::PSFontEntry e;
  e.tfmname = "SERIF";
  Config::psfontlist.push_back(e);
  auto f = Font("Serif", 10 << 16, 10 << 16);
  F::BuildFontSpec(f.get(), target);
  EXPECT_TRUE(f->found);
  EXPECT_EQ(f->psfont, &Config::psfontlist[0]);
  EXPECT_EQ(Spec(*f), "tfm/Serif.tfm");
  auto g = Font("Serif2", 10 << 16, 10 << 16);  // not in the table: a missing PK font
  F::BuildFontSpec(g.get(), target);
  EXPECT_EQ(g->psfont, nullptr);
  EXPECT_FALSE(g->found);
}

}  // namespace
