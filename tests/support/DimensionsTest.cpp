/*
 * Lengths, point sizes, colours and units are followed from their configured text to the values in
 * Config and back to displayed text. Config keeps these as shared variables, so a test sets the
 * texts or reads a configuration, calls FixDimens with a resolution where pixels are needed, and
 * then looks at the variables. Complaints about lengths are found in the dialog history, while
 * colour errors and displayed values are found on the terminal, which is cleared before output
 * that must stand alone.
 */
#include <gtest/gtest.h>

#include "platform/Dialogs.h"
#include "support/Config.h"
#include "support/TermIO.h"
#include "tests/support/ConfigTestUtil.h"

namespace {

using DimensionsTest = ConfigTestUtil::ConfigTest;

// Joins the first two parameters of the latest dialog, which together make the message; with no
// dialog yet the result is empty.
std::string LastAlert() {
  const auto& h = Platform::DialogHistory();
  return h.empty() ? "" : h.back().params[0] + h.back().params[1];
}

// Results are whole pixels: 21cm at 300 per inch is 21 / 2.54 * 300 = 2480.3, so 2480. A pixel
// length ignores the resolution, and unit names may be in either case.
TEST_F(DimensionsTest, WidthsInEveryUnit) {
  struct Case {
    const char* text;
    uint16_t res;
    int32_t px;
  } cases[] = {{"8.5in", 300, 2550}, {"21cm", 300, 2480},  {"612bp", 300, 2550},
               {"2550px", 300, 2550}, {"2550PX", 72, 2550}, {"215.9mm", 300, 2550},
               {"51pc", 300, 2540},  {"614.295pt", 300, 2550}, {"8.5IN", 600, 5100}};
  for (const auto& c : cases) {
    Config::paperwdstr = c.text;
    Config::FixDimens(c.res);
    EXPECT_EQ(Config::paperwd, c.px) << c.text;
  }
  // A text that was refused or limited would have left a dialog here.
  EXPECT_TRUE(Platform::DialogHistory().empty());
}

TEST_F(DimensionsTest, PaperLimitsAndOffsets) {
  Config::paperwdstr = "0.5in";
  Config::paperhtstr = "300in";
  Config::hoffsetstr = "-0.25in";
  Config::voffsetstr = "1cm";
  Config::FixDimens(300);
  // The width is raised to one inch, 300 pixels, and the height cut to 240 inches, 240 * 300 =
  // 72000.
  EXPECT_EQ(Config::paperwd, 300);
  EXPECT_EQ(Config::paperht, 72000);
  EXPECT_EQ(Config::hoffset, -75);
  EXPECT_EQ(Config::voffset, 118);
  // The page origin lies one inch inside the top left corner, so both edges start at -300, and the
  // offsets do not move them. Bottom and right are the last pixels on the paper: a width of 300
  // covers -300 to -1.
  EXPECT_EQ(Config::papertop, -300);
  EXPECT_EQ(Config::paperleft, -300);
  EXPECT_EQ(Config::paperbottom, 72000 - 300 - 1);
  EXPECT_EQ(Config::paperright, -1);
  const auto& h = Platform::DialogHistory();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].params[0], "Tiny paper width set to 1in.");
  EXPECT_EQ(h[1].params[0], "Huge paper height set to 240in.");
  // The warning comes again with every conversion.
  Config::FixDimens(300);
  // h refers to the live history, so it shows the two added dialogs without being fetched again.
  EXPECT_EQ(h.size(), 4u);
}

TEST_F(DimensionsTest, BadTextsKeepThePixels) {
  Read("paper_width 9furlongs\npaper_height 1.2.3in\n");
  EXPECT_EQ(Errors(), 2);
  // The two marks differ, so a width and height that changed places would be noticed below.
  Config::paperwd = 1234;
  Config::paperht = 4321;
  Config::FixDimens(300);
  EXPECT_EQ(Config::paperwd, 1234);
  EXPECT_EQ(Config::paperht, 4321);
  const auto& h = Platform::DialogHistory();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].params[0] + h[0].params[1], "Bad units in dimension: 9furlongs");
  EXPECT_EQ(h[1].params[0] + h[1].params[1], "Bad dimension: 1.2.3in");
  // Turned, the width is the height's text and pixels, read first.
  const Config::Paper turned = Config::PaperAt(300, true);
  EXPECT_EQ(turned.wd, 4321);
  EXPECT_EQ(turned.ht, 1234);
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[2].params[0] + h[2].params[1], "Bad dimension: 1.2.3in");
  EXPECT_EQ(LastAlert(), "Bad units in dimension: 9furlongs");
}

// Inches, centimetres and picas show one decimal; millimetres and both kinds of point show none.
// At 300 per inch, -75 pixels are -0.25in, shown as "-0.3", and -6.35mm, shown as "-6".
TEST_F(DimensionsTest, LengthsInTheChosenUnit) {
  // PxToString is given no resolution and takes it from here.
  Config::resolution = 300;
  struct Case {
    Config::DimenUnit unit;
    int32_t px;
    const char* text;
  } cases[] = {{Config::DimenUnit::in, 2550, "8.5"},  {Config::DimenUnit::cm, 2550, "21.6"},
               {Config::DimenUnit::mm, 2550, "216"},  {Config::DimenUnit::pt, 2550, "614"},
               {Config::DimenUnit::bp, 2550, "612"},  {Config::DimenUnit::pc, 2550, "51.2"},
               {Config::DimenUnit::px, -17, "-17"},   {Config::DimenUnit::in, -75, "-0.3"},
               {Config::DimenUnit::mm, -75, "-6"}};
  for (const auto& c : cases) {
    Config::units = c.unit;
    EXPECT_EQ(Config::PxToString(c.px), c.text) << c.px;
  }
  Config::units = Config::DimenUnit::cm;
  TestUtil::ClearTerminal();
  Config::ShowDimension(2550);
  EXPECT_EQ(TermIO::CurrentLine(), "21.6cm");
}

// Sizes are in scaled points, 65536 to a point, and the magnification in thousandths: 10 << 16 at
// 1200 is 12pt. A size of 1000 is about 0.015pt and shows as 0.
TEST_F(DimensionsTest, PointSizes) {
  struct Case {
    int16_t mag;
    int32_t size;
    const char* text;
  } cases[] = {{1000, 10 << 16, " at 10pt"},
               {1200, 10 << 16, " at 12pt"},
               {1000, (21 << 16) / 2, " at 10.5pt"},
               {1000, 1000, " at 0pt"},
               {1000, -(10 << 16), " at -10pt"}};
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    Config::ShowPtSize(c.size, c.mag);
    EXPECT_EQ(TermIO::CurrentLine(), c.text);
  }
}

// Colour parts from 0.0 to 1.0 are spread over 16 bits and rounded: 0.5 * 65535 = 32767.5 becomes
// 32768, which is still shown as 0.5.
TEST_F(DimensionsTest, Colours) {
  Read("paper_edges rgb 1 0.5 0\nsrc_specials Blue\n");
  EXPECT_EQ(Config::paperColor.red, 65535);
  EXPECT_EQ(Config::paperColor.green, 32768);
  EXPECT_EQ(Config::paperColor.blue, 0);
  EXPECT_TRUE(Config::EqualRGB(Config::sspecColor, Config::blueRGB));
  TestUtil::ClearTerminal();
  Config::ShowConfig(3);
  EXPECT_NE(Terminal().find("paper_edges         = rgb 1.0 0.5 0.0\n"), std::string::npos)
      << Terminal();
  EXPECT_NE(Terminal().find("src_specials        = blue\n"), std::string::npos);
  EXPECT_NE(Terminal().find("outside_paper       = invisible\n"), std::string::npos);

  Read("paper_edges rgb 0.5 2 0\nmissing_fonts purple\nhypertex_links rgb 0.123 0 0\n");
  // One part out of range spoils the whole colour: neither the valid 0.5 nor the colour read
  // earlier remains.
  EXPECT_TRUE(Config::EqualRGB(Config::paperColor, Config::blackRGB));
  EXPECT_NE(Terminal().find("Bad rgb value (must be from 0.0 to 1.0) on line 1: 2"),
            std::string::npos);
  EXPECT_NE(Terminal().find("Unknown color on line 2: purple"), std::string::npos);
  EXPECT_TRUE(Config::EqualRGB(Config::fontColor, Config::redRGB));
  TestUtil::ClearTerminal();
  Config::ShowConfig(3);
  // Parts are shown with as many decimals as they need but at least one, hence 0.123 beside 0.0.
  EXPECT_NE(Terminal().find("hypertex_links      = rgb 0.123 0.0 0.0\n"), std::string::npos);
}

// The full word and the short name are both understood in any case; the display uses the short
// name.
TEST_F(DimensionsTest, Units) {
  Read("units Inches\n");
  TestUtil::ClearTerminal();
  Config::ShowUnits();
  EXPECT_EQ(TermIO::CurrentLine(), "in");
  Read("units PT\n");
  EXPECT_EQ(Config::units, Config::DimenUnit::pt);
}

}  // namespace
