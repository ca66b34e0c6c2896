// What a Linux user expects of the three programs on a display, with no
// window manager and under openbox: Ctrl+Q and a close request on the
// terminal end each program at once with status 0; the View window and
// METAFONT's screen carry the menu bar, take the command keys and lie
// inside the screen; the view dialog and the converter's dialog show each
// label on the row of what it names, with their buttons at the bottom.
#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/desktop/OnScreenTestUtil.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/TestUtil.h"

namespace {

using OnScreen::Manager;
using TestDvi::DviBuilder;

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

// Shell steps: `gone` waits up to two seconds for the program to end and
// writes its exit status to status.txt; `closereq TITLE` asks that window
// to close as a window manager's close button does.
std::string QuitSteps() {
  return std::string(R"SH(
gone() { for i in $(seq 1 20); do
           if ! kill -0 "$PID" 2>/dev/null; then wait "$PID"; echo $? > status.txt; return 0; fi
           command sleep 0.1; done
         echo "still running two seconds later" >&2; return 1; }
closereq() { id=$(win "$1") || return 1; ')SH") +
         KX_SEND_CLOSE + "' \"$id\"; }\n";
}

class QuitAndPlacesOnScreenTest : public ::testing::TestWithParam<Manager> {
 protected:
  void SetUp() override {
    if (!OnScreen::CanRunUnder(GetParam())) KX_MISSING() << "Xvfb, xdotool or openbox is missing";
  }
  void TearDown() override { OnScreen::KeepForALook(HasFailure(), dir_.path()); }

  int Drive(const std::string& program, const std::string& args, const std::string& steps) {
    return OnScreen::Drive(dir_.path(), program, args, QuitSteps() + steps, GetParam());
  }
  std::string Log() const {
    return TestUtil::ReadFile(dir_.path() + "/drive.log") + TestUtil::ReadFile(dir_.path() + "/program.log");
  }
  std::string Status() const { return TestUtil::ReadFile(dir_.path() + "/status.txt"); }

  // A DVI file of two pages with a rule on each.
  void WriteDocument() {
    DviBuilder d;
    for (int page = 1; page <= 2; ++page) {
      d.Bop(page);
      d.Byte(137);  // put_rule
      d.Num(36 << 16, 4);
      d.Num(72 << 16, 4);
      d.Eop();
    }
    auto bytes = d.Finish();
    TestUtil::WriteFile(dir_.path() + "/doc.dvi", std::string(bytes.begin(), bytes.end()));
  }

  TestUtil::TempDir dir_;
};

// Ctrl+Q in the terminal of each program.
TEST_P(QuitAndPlacesOnScreenTest, CtrlQEndsEachProgram) {
  for (const char* program : {"Kxset", "Kxft", "Kxweb"}) {
    SCOPED_TRACE(program);
    std::filesystem::remove(dir_.path() + "/status.txt");
    std::string steps = std::string("focus ") + program + " && key ctrl+q && gone\n";
    EXPECT_EQ(Drive(program, "", steps), 0) << Log();
    EXPECT_EQ(Status(), "0\n") << Log();
  }
}

// The window manager's close request on the terminal quits; on the View
// window it only closes that window.
TEST_P(QuitAndPlacesOnScreenTest, ClosingTheTerminalQuitsClosingTheViewDoesNot) {
  WriteDocument();
  std::string steps = R"SH(
win View >/dev/null && key Return
win 'doc\.dvi.*' >/dev/null || exit 1
closereq 'doc\.dvi.*'
for i in $(seq 1 50); do xdotool search --onlyvisible --name 'doc\.dvi' >/dev/null 2>&1 || break; sleep 0.1; done
kill -0 "$PID" || { echo "closing the view ended the program" >&2; exit 1; }
closereq Kxset && gone
)SH";
  EXPECT_EQ(Drive("Kxset", "doc.dvi", steps), 0) << Log();
  EXPECT_EQ(Status(), "0\n") << Log();
}

// "N x y width height" lines of a dialog's items, by item.
std::map<int, std::array<int, 4>> ItemPlaces(const std::string& file) {
  std::map<int, std::array<int, 4>> places;
  std::istringstream in(TestUtil::ReadFile(file));
  int n = 0;
  std::array<int, 4> r{};
  while (in >> n >> r[0] >> r[1] >> r[2] >> r[3]) places[n] = r;
  return places;
}

// Each label's row overlaps the row of every item it names, and lies to
// its left; the buttons lie below everything else.
void ExpectLabelled(const std::string& file, const std::vector<std::pair<int, int>>& pairs,
                    const std::vector<int>& buttons) {
  auto places = ItemPlaces(file);
  ASSERT_FALSE(places.empty()) << file;
  for (auto [label, item] : pairs) {
    SCOPED_TRACE("label " + std::to_string(label) + ", item " + std::to_string(item));
    ASSERT_TRUE(places.count(label) && places.count(item));
    auto l = places[label], i = places[item];
    EXPECT_LT(l[1], i[1] + i[3]);
    EXPECT_LT(i[1], l[1] + l[3]);
    EXPECT_LE(l[0] + l[2], i[0]);
  }
  int lowest = 0;
  for (auto& [n, r] : places)
    if (std::find(buttons.begin(), buttons.end(), n) == buttons.end()) lowest = std::max(lowest, r[1] + r[3]);
  for (int b : buttons) {
    ASSERT_TRUE(places.count(b)) << "button " << b;
    EXPECT_GE(places[b][1], lowest) << "button " << b;
  }
}

// "x y width height" of a window's frame in a set of pictures.
std::array<int, 4> FrameOf(const std::string& file) {
  std::array<int, 4> r{-1, -1, -1, -1};
  std::istringstream in(TestUtil::ReadFile(file));
  in >> r[0] >> r[1] >> r[2] >> r[3];
  return r;
}

void ExpectOnScreen(const std::string& file) {
  SCOPED_TRACE(file);
  auto f = FrameOf(file);
  ASSERT_GT(f[2], 0);
  EXPECT_GE(f[0], 0);
  EXPECT_GE(f[1], 0);
  EXPECT_LE(f[0] + f[2], kScreenWidth);
  EXPECT_LE(f[1] + f[3], kScreenHeight);
}

// The first view: its dialog titled "View" and laid out by rows; the View
// window with the program's menu bar, beside the terminal, both on the
// screen; the converter's dialog chosen from the View window's own Tools
// menu; Ctrl+Q in the View window quits.
TEST_P(QuitAndPlacesOnScreenTest, TheViewWindowHasTheMenusAndItsDialogsReadByRows) {
  WriteDocument();
  std::string steps = R"SH(
focus View && grab 1
key Return
win 'doc\.dvi.*' >/dev/null && sleep 1 && grab 2
VIEW=$(xdotool search --onlyvisible --name 'doc\.dvi' | head -1)
xdotool windowfocus --sync "$VIEW"; sleep 0.3
# The window's inside as the program knows it (a window manager's frame
# makes xdotool's figures unreliable): the menu bar at its top.
set -- $(sed -n 2p grab2/doc_dvi*-frame.txt)
xdotool mousemove $(($1 + 15)) $(($2 + 10)) click 1; sleep 0.6
key Right Right Right Right Right Return
win 'DVI to PostScript' >/dev/null && sleep 0.5 && grab 3
key Escape
sleep 1
xdotool windowfocus --sync "$VIEW"; sleep 0.3
key ctrl+q && gone
)SH";
  EXPECT_EQ(Drive("Kxset", "doc.dvi", steps), 0) << Log();
  EXPECT_EQ(Status(), "0\n") << Log();
  const std::string& dir = dir_.path();
  // Page fields, magnification and options beside their labels.
  ExpectLabelled(dir + "/grab1/dialog-229.txt", {{10, 4}, {10, 5}, {11, 6}, {12, 7}}, {1, 2});
  std::string views;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/grab2")) {
    std::string name = e.path().filename().string();
    if (name.rfind("doc_dvi", 0) == 0 && name.size() > 10 && name.substr(name.size() - 10) == "-menus.txt")
      views = e.path().string();
  }
  ASSERT_FALSE(views.empty()) << Log();
  EXPECT_EQ(TestUtil::ReadFile(views), TestUtil::ReadFile(dir + "/grab2/Kxset-menus.txt"));
  EXPECT_EQ(TestUtil::ReadFile(views), "Kxset\nFile\nEdit\nTeX\nView\nTools\nConfig\nHelp\n");
  ExpectOnScreen(dir + "/grab2/Kxset-frame.txt");
  ExpectOnScreen(views.substr(0, views.size() - 10) + "-frame.txt");
  EXPECT_NE(FrameOf(dir + "/grab2/Kxset-frame.txt"), FrameOf(views.substr(0, views.size() - 10) + "-frame.txt"));
  // The first and final page bars between their labels and their pages;
  // the destination, the switches and the option text after theirs.
  ExpectLabelled(dir + "/grab3/dialog-230.txt",
                 {{8, 4}, {9, 5}, {4, 6}, {5, 7}, {21, 16}, {22, 10}, {23, 18}}, {1, 2});
}

// METAFONT's screen (1024 by 1024 pixels in the default configuration) is
// cut to the screen, carries the menu bar, and Ctrl+Q there quits Kxft.
TEST_P(QuitAndPlacesOnScreenTest, MetafontsScreenLiesOnTheScreenAndTakesCtrlQ) {
  TestUtil::WriteFile(dir_.path() + "/square.mf",
                      "openwindow 1 from (0,0) to (200,200) at (0,200);\n"
                      "picture p; p := nullpicture;\n"
                      "addto p contour (10,10)--(40,10)--(40,40)--(10,40)--cycle;\n"
                      "display p inwindow 1;\n"
                      "end.\n");
  std::string steps = R"SH(
win Screen >/dev/null && sleep 1.5 && grab 1
focus Screen && key ctrl+q && gone
)SH";
  EXPECT_EQ(Drive("Kxft", "square.mf", steps), 0) << Log();
  EXPECT_EQ(Status(), "0\n") << Log();
  const std::string& dir = dir_.path();
  ExpectOnScreen(dir + "/grab1/Screen-frame.txt");
  ExpectOnScreen(dir + "/grab1/Kxft-frame.txt");
  EXPECT_EQ(TestUtil::ReadFile(dir + "/grab1/Screen-menus.txt"), TestUtil::ReadFile(dir + "/grab1/Kxft-menus.txt"));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, QuitAndPlacesOnScreenTest,
                         ::testing::Values(Manager::kNone, Manager::kOpenbox),
                         [](const auto& info) { return OnScreen::ManagerName(info.param); });

}  // namespace
