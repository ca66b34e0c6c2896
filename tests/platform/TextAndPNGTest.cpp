// Text through FreeType and fontconfig, and PNG files written and read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Image.h"
#include "platform/PNG.h"
#include "platform/Painter.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kNimbusSans = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

bool Have(const char* path) { return access(path, R_OK) == 0; }

// The box of the non-white pixels: left, top, right, bottom (exclusive);
// all zero when the image is white.
Rect Ink(const Image& img) {
  int left = img.width(), top = img.height(), right = 0, bottom = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.Get(x, y) != kWhite) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
  return right ? MakeRect(left, top, right, bottom) : Rect{};
}

bool OnlyBlackAndWhite(const Image& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.Get(x, y) != kWhite && img.Get(x, y) != kBlack) return false;
  return true;
}

TEST(Text, MetricsAndAdvancesOfDejaVuSans) {
  if (!Have(kDejaVuSans)) KX_MISSING() << "fonts-dejavu-core is not installed";
  std::string error;
  auto font = Font::Open(kDejaVuSans, 20, 0, true, &error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->Family(), "DejaVu Sans");
  const FontInfo& info = font->Info();
  // DejaVu Sans: ascender 0.928 em, descender 0.236 em.
  EXPECT_NEAR(info.ascent, 19, 1);
  EXPECT_NEAR(info.descent, 5, 1);
  EXPECT_LT(font->Advance('i'), font->Advance('W'));
  EXPECT_EQ(font->Width(U"iW"), font->Advance('i') + font->Advance('W'));
  EXPECT_NEAR(font->Advance('W'), 20 * 2025 / 2048, 1);  // 2025 units of 2048 wide

  EXPECT_FALSE(Font::Open("/nonexistent/font.ttf", 12, 0, true, &error));
  EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos);
}

// A character the font lacks (a math sign of DejaVu Sans in DejaVu Sans
// Mono, as CJK letters in any Latin font) is drawn with fontconfig's
// fallback font for it, at the same size; one that no font has keeps the
// font's empty box.
TEST(Text, CharactersTheFontLacksComeFromFontconfigsFallback) {
  const char* const kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  if (!Have(kDejaVuSansMono)) KX_MISSING() << "fonts-dejavu-core is not installed";
  constexpr char32_t kQuadrupleIntegral = 0x2A0C, kNoFontHasIt = 0x10FFFD;
  auto font = Font::Open(kDejaVuSansMono, 40, 0, true);
  ASSERT_TRUE(font);
  const std::string fallback = FindCharFontFile(font->Family(), 0, kQuadrupleIntegral);
  ASSERT_FALSE(fallback.empty());
  EXPECT_NE(fallback, kDejaVuSansMono);
  EXPECT_EQ(FindCharFontFile(font->Family(), 0, kNoFontHasIt), "");
  auto other = Font::Open(fallback, 40, 0, true);
  ASSERT_TRUE(other);
  auto same = [](const Glyph& a, const Glyph& b) {
    if (a.image.width() != b.image.width() || a.image.height() != b.image.height() || a.left != b.left ||
        a.top != b.top || a.advance != b.advance)
      return false;
    for (int y = 0; y < a.image.height(); ++y)
      for (int x = 0; x < a.image.width(); ++x)
        if (a.image.Get(x, y) != b.image.Get(x, y)) return false;
    return true;
  };
  const Glyph& drawn = font->GlyphOf(kQuadrupleIntegral);
  EXPECT_FALSE(drawn.image.empty());
  EXPECT_TRUE(same(drawn, other->GlyphOf(kQuadrupleIntegral)));
  EXPECT_FALSE(same(drawn, font->GlyphOf(kNoFontHasIt)));
  EXPECT_FALSE(font->GlyphOf(kNoFontHasIt).image.empty());  // the empty box
}

TEST(Text, DrawingInksAboveTheBaseLineAndMovesThePen) {
  if (!Have(kDejaVuSans)) KX_MISSING() << "fonts-dejavu-core is not installed";
  int16_t number = GetFNum(kDejaVuSans);
  ASSERT_NE(number, 0);
  for (bool antialias : {true, false}) {
    Image img(80, 30, 32);
    Painter p(&img);
    p.TextFont(number);
    p.TextSize(18);
    p.TextAntialias(antialias);
    const int width = p.TextWidth("HH");
    p.MoveTo(5, 22);
    p.DrawText("HH");
    EXPECT_EQ(p.PenLocation(), (Point{22, int16_t(5 + width)}));
    Rect ink = Ink(img);
    EXPECT_GE(ink.left, 5);
    EXPECT_LE(ink.right, 5 + width);
    EXPECT_EQ(ink.bottom, 22);  // H sits on the base line
    EXPECT_NEAR(22 - ink.top, 13, 1);  // cap height 0.729 em
    EXPECT_EQ(OnlyBlackAndWhite(img), !antialias);
  }
}

TEST(Text, StylesColoursAndUnderline) {
  if (!Have(kDejaVuSans)) KX_MISSING() << "fonts-dejavu-core is not installed";
  int16_t number = GetFNum(kDejaVuSans);
  Font* plain = FontFor(number, 16, 0, true);
  Font* bold = FontFor(number, 16, kBold, true);
  ASSERT_TRUE(plain && bold);
  EXPECT_EQ(FontFor(number, 16, 0, true), plain);  // kept
  EXPECT_GT(bold->Width(U"mmmm"), plain->Width(U"mmmm"));

  Image img(60, 30, 32);
  Painter p(&img);
  p.TextFont(number);
  p.TextSize(16);
  p.TextFace(kUnderline);
  p.SetForeColour(MakeColour(0, 0, 255));
  p.TextAntialias(false);
  p.MoveTo(2, 15);
  p.DrawText("ab");
  int underline = 15 + plain->Info().underlinePosition;
  EXPECT_EQ(img.Get(3, underline), MakeColour(0, 0, 255));
  EXPECT_EQ(img.Get(2 + p.TextWidth("ab") - 1, underline), MakeColour(0, 0, 255));
  EXPECT_EQ(img.Get(2 + p.TextWidth("ab"), underline), kWhite);
}

TEST(Text, Type1FontOfTheURWSet) {
  if (!Have(kNimbusSans)) KX_MISSING() << "fonts-urw-base35 is not installed";
  std::string error;
  auto font = Font::Open(kNimbusSans, 100, 0, true, &error);
  ASSERT_TRUE(font) << error;
  // The metrics of Helvetica: W is 944, i 222 thousandths of an em.
  EXPECT_NEAR(font->Advance('W'), 94, 1);
  EXPECT_NEAR(font->Advance('i'), 22, 1);
}

// Outline faces are read on threads of their own: faces opened side by
// side draw what one opened alone draws, a face closed while its file is
// still being read goes quietly, a file that is no font is refused at
// once, and one that only starts like a font draws nothing.
TEST(Text, OutlineFacesReadSideBySide) {
  if (!Have(kNimbusSans)) KX_MISSING() << "fonts-urw-base35 is not installed";
  constexpr double kSize = 13.25;
  const Image alone = [&] {
    auto face = OutlineFace::Open(kNimbusSans, {});
    return face->GlyphAt(face->IndexOfName("g"), kSize, 1).image;
  }();
  ASSERT_FALSE(alone.empty());
  std::vector<std::unique_ptr<OutlineFace>> faces;
  for (int i = 0; i < 4; ++i) faces.push_back(OutlineFace::Open(kNimbusSans, {}));
  OutlineFace::Open(kNimbusSans, {});  // closed before it is read
  for (auto& face : faces) {
    ASSERT_TRUE(face);
    const Image& g = face->GlyphAt(face->IndexOfName("g"), kSize, 1).image;
    ASSERT_EQ(g.width(), alone.width());
    ASSERT_EQ(g.height(), alone.height());
    for (int y = 0; y < g.height(); ++y)
      for (int x = 0; x < g.width(); ++x) ASSERT_EQ(g.Get(x, y), alone.Get(x, y)) << x << "," << y;
    EXPECT_EQ(face->UnicodeOf(face->IndexOfName("g")), uint32_t('g'));
  }

  TestUtil::TempDir tmp;
  TestUtil::WriteFile(tmp.File("notes.txt"), "not a font at all\n");
  TestUtil::WriteFile(tmp.File("bad.t1"), "%!PS-AdobeFont-1.0: Bad\nnothing more\n");
  std::string error;
  EXPECT_FALSE(OutlineFace::Open(tmp.File("notes.txt"), {}, &error));
  EXPECT_NE(error.find("not a readable font file"), std::string::npos) << error;
  auto bad = OutlineFace::Open(tmp.File("bad.t1"), {}, &error);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->IndexOfName("g"), 0u);
  EXPECT_TRUE(bad->GlyphAt(1, kSize, 0).image.empty());
  EXPECT_EQ(bad->UnicodeOf(1), 0u);
}

TEST(Text, FontNumbersByNameAndFile) {
  EXPECT_EQ(GetFNum("Geneva"), 3);
  EXPECT_EQ(GetFNum("monaco"), 4);
  EXPECT_EQ(GetFontName(4), "Monaco");
  EXPECT_EQ(GetFNum("No Such Family Anywhere"), 0);
  EXPECT_EQ(GetFNum("/no/such/font.pfb"), 0);
  EXPECT_EQ(GetFontName(30000), "");
  if (!Have(kDejaVuSans)) KX_MISSING() << "fonts-dejavu-core is not installed";
  int16_t byFile = GetFNum(kDejaVuSans);
  EXPECT_GE(byFile, 1024);
  EXPECT_EQ(GetFNum(kDejaVuSans), byFile);
  EXPECT_EQ(GetFontName(byFile), kDejaVuSans);
  int16_t byFamily = GetFNum("dejavu sans");
  EXPECT_NE(byFamily, 0);
  EXPECT_NE(byFamily, byFile);
  ASSERT_NE(FontFor(3, 12, 0, true), nullptr);  // Geneva is drawn with an installed sans
  EXPECT_EQ(FontFor(999, 12, 0, true), nullptr);
}

// The classic names are drawn from the installed files of their stand-in
// families without asking fontconfig: the very files fontconfig would
// choose for each style.
TEST(Text, ClassicFontsUseTheFilesFontconfigWouldChoose) {
  if (!Have(kDejaVuSans)) KX_MISSING() << "fonts-dejavu-core is not installed";
  struct Case {
    int16_t number;
    const char* family;
  };
  const Case cases[] = {{0, "DejaVu Sans"},   {2, "DejaVu Serif"},  {3, "DejaVu Sans"},
                        {4, "DejaVu Sans Mono"}, {20, "Nimbus Roman"}, {21, "Nimbus Sans"},
                        {22, "Nimbus Mono PS"}, {23, "Standard Symbols PS"}};
  for (const Case& c : cases)
    for (uint8_t style : {uint8_t(0), kBold, kItalic, uint8_t(kBold | kItalic)}) {
      Font* font = FontFor(c.number, 12, style, true);
      ASSERT_NE(font, nullptr) << c.family;
      EXPECT_EQ(font->Path(), FindFontFile(c.family, style)) << c.family << " style " << int(style);
    }
}

TEST(PNGFiles, EveryDepthComesBackPixelForPixel) {
  TestUtil::TempDir dir;
  Image one(13, 3, 1), gray(5, 2, 8), indexed(4, 1, 8), deep(3, 2, 32);
  one.Set(0, 0, kBlack);
  one.Set(12, 2, kBlack);
  gray.Set(1, 1, GrayColour(77));
  std::vector<Colour> palette(256, kBlack);
  palette[0] = kWhite;
  palette[5] = MakeColour(1, 2, 3);
  indexed.SetPalette(palette);
  indexed.Set(3, 0, MakeColour(1, 2, 3));
  deep.Set(2, 1, MakeColour(200, 100, 50));
  for (const Image* img : {&one, &gray, &indexed, &deep}) {
    std::string path = dir.File("d" + std::to_string(img->depth()) + ".png");
    std::string error;
    ASSERT_TRUE(WritePNG(*img, path, error)) << error;
    auto back = ReadPNG(path, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->depth(), img->depth());
    EXPECT_EQ(back->GrayPalette(), img->GrayPalette());
    ASSERT_EQ(back->width(), img->width());
    ASSERT_EQ(back->height(), img->height());
    for (int y = 0; y < img->height(); ++y)
      for (int x = 0; x < img->width(); ++x) EXPECT_EQ(back->Get(x, y), img->Get(x, y)) << x << "," << y;
  }
}

TEST(PNGFiles, BadFilesAreReportedNotRead) {
  TestUtil::TempDir dir;
  std::string error;
  EXPECT_FALSE(ReadPNG(dir.File("missing.png"), error));
  EXPECT_NE(error.find("missing.png"), std::string::npos);
  TestUtil::WriteFile(dir.File("text.png"), "hello, this is not a picture");
  EXPECT_FALSE(ReadPNG(dir.File("text.png"), error));
  EXPECT_NE(error.find("not a PNG"), std::string::npos);
  // A good start cut short.
  Image img(40, 40, 32);
  ASSERT_TRUE(WritePNG(img, dir.File("whole.png"), error));
  std::string bytes = TestUtil::ReadFile(dir.File("whole.png"));
  TestUtil::WriteFile(dir.File("cut.png"), bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(ReadPNG(dir.File("cut.png"), error));
  EXPECT_FALSE(WritePNG(img, dir.File("no/such/folder/x.png"), error));
  EXPECT_FALSE(WritePNG(Image(), dir.File("empty.png"), error));
}

// Without the raster module: a picture written, a font opened and a font
// file looked for, each said on standard error; exits 0 when no picture
// file was made.
[[noreturn]] void DrawWithoutTheModule(const std::string& path) {
  // The test program's folder has no module; nor does the environment name
  // the programs' folder any more.
  unsetenv("KX_APP_DIR");
  std::string pngError, fontError;
  bool written = WritePNG(Image(4, 4, 8), path, pngError);
  bool opened = Font::Open(kDejaVuSans, 12, 0, true, &fontError) != nullptr;
  std::fprintf(stderr, "[%d %s] [%d %s] [%s]\n", written, pngError.c_str(), opened, fontError.c_str(),
               FindFontFile("DejaVu Sans", 0).c_str());
  std::exit(Have(path.c_str()) ? 1 : 0);
}

// A program whose raster module is missing draws no text and writes no
// pictures, and says why: the module's name and the loader's reason. (In
// a process started afresh, since the module is looked for once.)
TEST(RasterModuleDeathTest, WithoutTheModuleFontsAndPicturesFailWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestUtil::TempDir dir;
  EXPECT_EXIT(DrawWithoutTheModule(dir.File("x.png")), ::testing::ExitedWithCode(0),
              "the raster module could not be loaded: [^\n]*kxraster.so[^\n]*; text and pictures cannot be "
              "drawn.\n"
              "\\[0 the raster module could not be loaded: [^]]*kxraster.so[^]]*\\] "
              "\\[0 the raster module could not be loaded: [^]]*\\] \\[\\]");
}

}  // namespace
