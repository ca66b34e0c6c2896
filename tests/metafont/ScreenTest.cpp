// The online-display window: its placement, and drawing into its
// off-screen image.
#include "metafont/MFCallbacks.h"
#include "platform/Desktop.h"
#include "platform/Windows.h"
#include "support/Prefs.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

// The window and its position are held in MFCallbacks, outside the fixture, so they would carry
// over from one test to the next if TearDown did not reset them.
class ScreenTest : public MFTestUtil::MFTest {
 protected:
  // Closing comes before the resets, so that the defaults are the last values stored.
  void TearDown() override {
    MFCallbacks::CloseScreen();
    MFCallbacks::screentop = MFCallbacks::kDefaultScreenTop;
    MFCallbacks::screenleft = MFCallbacks::kDefaultScreenLeft;
    MFTest::TearDown();
  }
  // One character for each pixel from the left edge: '#' for black, '.' for white.
  std::string Row(int y, int width) {
    std::string s;
    for (int x = 0; x < width; ++x) s += MFCallbacks::ScreenPixel(x, y) ? '#' : '.';
    return s;
  }
};

TEST_F(ScreenTest, WindowHasTheConfiguredSizeAndStartsWhite) {
  ASSERT_EQ(MFCallbacks::InitScreen(), 1);
  Platform::Window* w = Platform::GetWindow(MFCallbacks::screenWindow);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title, "Screen");
  // A Rect is top, left, bottom, right: the window is 100 pixels high and wide, with its corner at
  // left 10 and top 50.
  EXPECT_EQ(w->bounds, (Platform::Rect{50, 10, 150, 110}));
  EXPECT_EQ(MFCallbacks::ScreenWidth(), 100);
  EXPECT_EQ(MFCallbacks::ScreenHeight(), 100);
  EXPECT_EQ(Row(0, 100), std::string(100, '.'));
  EXPECT_EQ(MFCallbacks::InitScreen(), 1);  // a second call keeps the window
}

// The window comes back onto the screen the program runs on: the
// desktop the frontend reports (here 1400 by 900 from (200, 100)), below
// its menu bar.
TEST_F(ScreenTest, AWindowOffEveryScreenIsBroughtBack) {
  // The desktop bounds are shared by the whole program, so they are kept here and put back after
  // the check.
  const Platform::Rect desktop = Platform::DesktopBounds();
  Platform::SetDesktopBounds({100, 200, 1000, 1600});
  MFCallbacks::screentop = -5000;
  MFCallbacks::screenleft = 30000;
  ASSERT_EQ(MFCallbacks::InitScreen(), 1);
  Platform::Window* w = Platform::GetWindow(MFCallbacks::screenWindow);
  EXPECT_EQ(w->bounds.left, 200 + 10);
  EXPECT_EQ(w->bounds.top, 100 + Platform::kMenuBarHeight + 30);
  MFCallbacks::CloseScreen();
  Platform::SetDesktopBounds(desktop);
  EXPECT_EQ(MFCallbacks::screenleft, 210);  // the position is remembered
  Prefs::OpenPrefs();
  // The saved top is 100 for the desktop, the menu bar's height and 30 more. The 150 therefore
  // ties this check to a menu bar 20 pixels high.
  EXPECT_EQ(Prefs::GetPrefSTR(MFCallbacks::kScreenTopItem), "150");
  EXPECT_EQ(Prefs::GetPrefSTR(MFCallbacks::kScreenLeftItem), "210");
  Prefs::ClosePrefs();
}

TEST_F(ScreenTest, PaintRowAlternatesColoursAndBlankingWhitens) {
  ASSERT_EQ(MFCallbacks::InitScreen(), 1);
  // The transitions are column borders, so two runs need three of them. Starting with black (1),
  // columns 0 to 2 become black and 3 to 6 white.
  const int32_t transitions[] = {0, 3, 7};
  MFCallbacks::PaintRow(5, 1, transitions, 2);
  EXPECT_EQ(Row(5, 8), "###.....");
  // Starting with white (0), column 1 is white, 2 and 3 are black, and 4 and 5 are white; column 0
  // lies before the first border and is left as it was.
  const int32_t more[] = {1, 2, 4, 6};
  MFCallbacks::PaintRow(6, 0, more, 3);
  EXPECT_EQ(Row(6, 8), "..##....");
  // The arguments are left, right, top and bottom, with right and bottom excluded: columns 1 and 2
  // of rows 5 and 6 turn white, so column 3 of row 6 stays black.
  MFCallbacks::BlankRectangle(1, 3, 5, 7);
  EXPECT_EQ(Row(5, 8), "#.......");
  EXPECT_EQ(Row(6, 8), "...#....");
  MFCallbacks::UpdateScreen();
  Platform::Window* w = Platform::GetWindow(MFCallbacks::screenWindow);
  EXPECT_EQ(w->image.Get(0, 5), Platform::kBlack);
  EXPECT_EQ(w->image.Get(1, 5), Platform::kWhite);
  EXPECT_TRUE(MFCallbacks::WriteScreenPBM(File("screen.pbm")));
  // The header gives the plain PBM format, then the width and the height, 11 characters in all.
  EXPECT_EQ(TestUtil::ReadFile(File("screen.pbm")).substr(0, 11), "P1\n100 100\n");
}

TEST_F(ScreenTest, DrawingWithoutAWindowDoesNothing) {
  // InitScreen is not called here, so the drawing calls must return without a window, and a pixel
  // reads as white.
  const int32_t transitions[] = {0, 3};
  MFCallbacks::PaintRow(0, 1, transitions, 1);
  MFCallbacks::BlankRectangle(0, 5, 0, 5);
  MFCallbacks::UpdateScreen();
  EXPECT_FALSE(MFCallbacks::ScreenPixel(0, 0));
}

}  // namespace
