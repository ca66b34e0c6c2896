// Windows as a Linux user handles them, with no window manager and under
// openbox: the contents of the terminal and of the View window fill them
// after a resize (their scroll bars at the new edges, the View window's
// strip at its new bottom); a maximised terminal is drawn at the
// maximised size and a restored one at its size again; METAFONT's screen
// comes to the front with the whole of a tall glyph in it; and the keys
// a Linux user reaches for (Ctrl+Home, Ctrl+End, Ctrl+=, Alt+letter,
// F10, after which Return chooses the first item, Ctrl with the wheel)
// do what they do elsewhere.
#include <QImage>
#include <algorithm>
#include <sstream>
#include <tuple>

#include "tests/desktop/OnScreenTestUtil.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/TestUtil.h"

namespace {

using OnScreen::Manager;
using TestDvi::DviBuilder;

constexpr int kBar = 15;  // the scroll bars' width, the View window's strip's height

class WindowsOnScreenTest : public ::testing::TestWithParam<Manager> {
 protected:
  void SetUp() override {
    if (!OnScreen::CanRunUnder(GetParam())) KX_MISSING() << "Xvfb, xdotool or openbox is missing";
  }
  void TearDown() override { OnScreen::KeepForALook(HasFailure(), dir_.path()); }

  int Drive(const std::string& program, const std::string& args, const std::string& steps) {
    return OnScreen::Drive(dir_.path(), program, args, steps, GetParam());
  }
  std::string Log() const {
    return TestUtil::ReadFile(dir_.path() + "/drive.log") + TestUtil::ReadFile(dir_.path() + "/program.log");
  }

  // A DVI file of three pages with a rule on each.
  void WriteDocument() {
    DviBuilder d;
    for (int page = 1; page <= 3; ++page) {
      d.Bop(page);
      d.Byte(137);  // put_rule
      d.Num(36 << 16, 4);
      d.Num((72 * page) << 16, 4);
      d.Eop();
    }
    auto bytes = d.Finish();
    TestUtil::WriteFile(dir_.path() + "/doc.dvi", std::string(bytes.begin(), bytes.end()));
  }

  QImage Picture(int set, const std::string& name) const { return OnScreen::Grab(dir_.path(), set, name); }

  TestUtil::TempDir dir_;
};

// The picture of the View window of doc.dvi in a set (its name carries the
// window's title).
// marked FILE X Y W H: the pixels of that rectangle that are not white
// (an inactive window's scroll bars are drawn in light grey).
const char* kViewPicture = R"SH(viewpng() { ls grab$1/doc_dvi*.png 2>/dev/null | grep -v -- -window | head -1; }
marked() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -threshold 94% -negate              -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0; }
)SH";

// Pixels that are not white in a rectangle of a picture.
int Marked(const QImage& img, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = std::max(0, top); y < std::min(bottom, img.height()); ++y)
    for (int x = std::max(0, left); x < std::min(right, img.width()); ++x)
      if (qGray(img.pixel(x, y)) < 240) ++n;
  return n;
}

// Marked pixels in a column band at the right edge and a row band at the
// bottom of a picture: where its scroll bars, size box and strip are.
int RightBand(const QImage& img) { return Marked(img, img.width() - kBar, 0, img.width(), img.height()); }
int BottomBand(const QImage& img) { return Marked(img, 0, img.height() - kBar, img.width(), img.height()); }

// A resize by the window system: the terminal made larger, the View
// window smaller. Each is then drawn whole at its new size.
TEST_P(WindowsOnScreenTest, ContentsFollowAResize) {
  WriteDocument();
  std::string steps = std::string(kViewPicture) + R"SH(
focus View && key Return
V=$(win 'doc\.dvi.*')
T=$(win Kxset)
ready View
xdotool windowsize "$T" 1000 700
xdotool windowsize "$V" 560 420
width() { identify -format %w "$1" 2>/dev/null; }
height() { identify -format %h "$1" 2>/dev/null; }
# Both at their new sizes, their bars at the new right edges.
followed() { grab 1; local v; v=$(viewpng 1); [ -n "$v" ] &&
  [ "$(width grab1/Kxset.png)" = 1000 ] && [ "$(width "$v")" = 560 ] &&
  [ "$(marked grab1/Kxset.png 985 0 15 300)" -gt 250 ] &&
  [ "$(marked "$v" 545 0 15 200)" -gt 150 ] &&
  [ "$(dark "$v" 0 $(($(height "$v") - 15)) 300 15)" -gt 100 ]; }
within 60 followed || fail "the windows' contents did not follow the resize"
)SH";
  ASSERT_EQ(Drive("Kxset", "doc.dvi", steps), 0) << Log();
  QImage term = Picture(1, "Kxset");
  ASSERT_EQ(term.width(), 1000) << Log();
  // The terminal's vertical bar runs down its new right edge, its
  // horizontal one along its new bottom.
  EXPECT_GT(RightBand(term), term.height() * 9 / 10) << Log();
  EXPECT_GT(BottomBand(term), term.width() * 9 / 10) << Log();
}

// Maximise and restore by the window manager (a double click on the
// title bar): the terminal is drawn at the size it was given each time.
// (Without a window manager nothing maximises a window.)
class MaximiseOnScreenTest : public WindowsOnScreenTest {};

TEST_P(MaximiseOnScreenTest, MaximiseAndRestoreRedrawAtTheNewSize) {
  std::string steps = std::string(kViewPicture) + R"SH(
T=$(win Kxset)
focusid "$T"
ready File
grab 1
W1=$(identify -format %w grab1/Kxset.png)
# A double click on the middle of the title bar of the frame in set N.
title() { set -- $(head -1 grab$1/Kxset-frame.txt) $(sed -n 2p grab$1/Kxset-frame.txt)
          xdotool mousemove $(($1 + $3 / 2)) $((($2 + $6) / 2)) click --repeat 2 --delay 80 1; }
maximised() { xprop -id "$T" _NET_WM_STATE | grep -q MAXIMIZED_HORZ; }
title 1
within 30 maximised || fail "the terminal was not maximised"
wide() { grab 2; local w; w=$(identify -format %w grab2/Kxset.png); [ "$w" -gt $((W1 + 200)) ] &&
         [ "$(marked grab2/Kxset.png $((w - 15)) 0 15 300)" -gt 250 ]; }
within 60 wide || fail "the maximised terminal was not drawn at its size"
title 2
within 30 eval '! maximised' || fail "the terminal was not restored"
narrow() { grab 3; [ "$(identify -format %w grab3/Kxset.png)" = "$W1" ] &&
           [ "$(marked grab3/Kxset.png $((W1 - 15)) 0 15 300)" -gt 250 ]; }
within 60 narrow || fail "the restored terminal was not drawn at its size"
)SH";
  ASSERT_EQ(Drive("Kxset", "", steps), 0) << Log();
  QImage before = Picture(1, "Kxset"), maximised = Picture(2, "Kxset"), restored = Picture(3, "Kxset");
  EXPECT_GT(maximised.width(), 1200) << Log();  // the screen is 1280 wide
  EXPECT_GT(RightBand(maximised), maximised.height() * 9 / 10) << Log();
  EXPECT_GT(BottomBand(maximised), maximised.width() * 9 / 10) << Log();
  EXPECT_EQ(restored.size(), before.size()) << Log();
  // Restored where it stood, not at the screen's corner.
  const std::string dir = dir_.path();
  // The frame and its inside (the first two lines of the place file)
  // are where they stood; the program's own rectangle (the third line)
  // has its size again.
  auto lines = [&](int set) {
    std::vector<std::string> v;
    std::istringstream in(TestUtil::ReadFile(dir + "/grab" + std::to_string(set) + "/Kxset-frame.txt"));
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
  };
  const std::vector<std::string> first = lines(1), last = lines(3);
  ASSERT_EQ(first.size(), 3u) << Log();
  ASSERT_EQ(last.size(), 3u) << Log();
  EXPECT_EQ(last[0], first[0]) << Log();
  EXPECT_EQ(last[1], first[1]) << Log();
  EXPECT_EQ(last[2].substr(last[2].find(' ', last[2].find(' ') + 1)),
            first[2].substr(first[2].find(' ', first[2].find(' ') + 1)))
      << Log();
}

// A character of proof mode, hundreds of pixels high: METAFONT's screen
// shows all of it, in front of the terminal, while the run goes on. (The
// terminal comes back to the front when the run asks for a line or ends
// with errors.)
TEST_P(WindowsOnScreenTest, MetafontsScreenComesForwardWithTheWholeGlyph) {
  // An 8pt by 12pt box (10pt above the baseline, 2pt below) at proof
  // mode's 36 pixels to the point: 288 by 432 pixels, filled; then a
  // loop without end keeps the run going.
  TestUtil::WriteFile(dir_.path() + "/tall.mf",
                      "mode:=proof; mode_setup;\n"
                      "beginchar(\"A\", 8pt#, 10pt#, 2pt#);\n"
                      "fill (0,-d)--(w,-d)--(w,h)--(0,h)--cycle; endchar;\n"
                      "forever: endfor\n");
  // The picture of the whole screen (set 2 of the windows' pictures just
  // before it) is taken once it shows the Screen window's pixels where
  // the window lies: a window manager restacks and places a new window a
  // moment after the program asks. Or after 30 s, to show what it does.
  std::string steps = R"SH(
win Screen >/dev/null
drawn() { grab 1; [ "$(dark grab1/Screen.png 0 0 1024 1024)" -gt 100000 ]; }
within 90 drawn || fail "no glyph on the screen"
front() { grab 2; import -window root screen.png || return 1; set -- $(sed -n 2p grab2/Screen-frame.txt)
          convert screen.png -crop "$3x$4+$1+$2" +repage shown.png &&
          local n; n=$(compare -metric AE -fuzz 25% shown.png grab2/Screen-window.png null: 2>&1)
          awk -v n="$n" 'BEGIN { exit !(n + 0 < 100) }'; }
within 30 front
test -s screen.png || fail "no picture of the screen"
)SH";
  ASSERT_EQ(Drive("Kxft", "tall.mf", steps), 0) << Log();
  const std::string& dir = dir_.path();
  QImage glyph = Picture(1, "Screen");
  ASSERT_FALSE(glyph.isNull()) << Log();
  // The ink's box: all of the glyph, with room on every side.
  const auto [left, top, right, bottom] = OnScreen::InkBox(glyph);
  EXPECT_GE(top, 10) << "the glyph's top is cut off";
  EXPECT_GE(left, 10) << "the glyph's left side is cut off";
  EXPECT_LT(bottom, glyph.height() - 10) << "the glyph's foot is cut off";
  EXPECT_GE(bottom - top + 1, 432);
  EXPECT_GE(right - left + 1, 288);
  EXPECT_GT(OnScreen::DarkPixels(glyph, left, top, right + 1, bottom + 1), 288 * 432 * 9 / 10);
  // On top: the screen shows the window's pixels where it lies.
  QImage screen(QString::fromStdString(dir + "/screen.png"));
  std::istringstream frame(TestUtil::ReadFile(dir + "/grab2/Screen-frame.txt"));
  int fx, fy, fw, fh, x = -1, y = -1;
  frame >> fx >> fy >> fw >> fh >> x >> y;
  QImage window = Picture(2, "Screen-window");
  ASSERT_FALSE(screen.isNull() || window.isNull() || x < 0) << Log();
  int differ = 0;
  for (int v = 0; v < window.height() && y + v < screen.height(); ++v)
    for (int h = 0; h < window.width() && x + h < screen.width(); ++h)
      if (qGray(window.pixel(h, v)) / 64 != qGray(screen.pixel(x + h, y + v)) / 64) ++differ;
  EXPECT_LT(differ, 100) << "the screen window is not in front";
}

// The keys of Linux programs, each in the View window of a document of
// three pages: what it is pressed after, the key, and what it must show.
struct LinuxKey {
  const char* name;
  const char* keys;
  const char* shows;  // a shell condition
};

const LinuxKey kLinuxKeys[] = {
    {"CtrlEnd goes to the last page", "ctrl+End", "visible 'doc\\.dvi  3/.*'"},
    {"CtrlHome goes to the first page", "ctrl+Home", "visible 'doc\\.dvi  1/.*'"},
    {"CtrlEqual zooms in", "ctrl+equal", "changed"},
    {"CtrlMinus zooms out again", "ctrl+minus", "changed"},
    {"AltT opens the TeX menu", "alt+t Return", "visible 'Typeset TeX file'"},
    {"F10 opens the first menu", "F10 Right Right Right Return", "visible 'Typeset TeX file'"},
    {"F10 Return chooses the first item", "F10 Return", "about"},
};

TEST_P(WindowsOnScreenTest, TheKeysOfLinuxProgramsDoWhatTheyDoThere) {
  WriteDocument();
  std::string steps = std::string(kViewPicture) + R"SH(
focus View && key Return
V=$(win 'doc\.dvi.*')
N=0 LAST="" PICTURE="" BEFORE=""
# The view's picture (its digest in PICTURE) once it is the same in two
# grabs in a row; changed: and differs from the one before the key.
still() { N=$((N + 1)); grab "$N"; local f sum; f=$(viewpng "$N"); [ -n "$f" ] || return 1
          sum=$(md5sum < "$f"); if [ "$sum" = "$LAST" ]; then PICTURE=$sum; return 0; fi
          LAST=$sum; return 1; }
changed() { still && [ "$PICTURE" != "$BEFORE" ]; }
about() { N=$((N + 1)); shows "$N" dialog-128.png; }
within 60 still || fail "the view never stood still"
)SH";
  for (const LinuxKey& k : kLinuxKeys) {
    steps += std::string("ready TeX\nfocusid \"$V\"\nBEFORE=$PICTURE LAST=\"\"\nkey ") + k.keys + "\n" +
             "within 30 " + k.shows + " || fail '" + k.name + ": not so'\n";
    // A file dialog opened by a key is closed again.
    if (std::string(k.shows).find("Typeset") != std::string::npos)
      steps += "focus 'Typeset TeX file' && key Escape\nwithin 30 hidden 'Typeset TeX file' || fail 'no close'\n";
    // The About box too.
    if (std::string(k.shows) == "about") steps += "key Return\nwithin 30 eval '! about' || fail 'the About box stayed'\n";
  }
  // Ctrl with the wheel over the page zooms in, as Ctrl++ does.
  steps += "ready TeX\nfocusid \"$V\"\nwithin 60 still || fail 'the view never stood still'\n"
           "BEFORE=$PICTURE LAST=\"\"\n"
           "xdotool mousemove --window \"$V\" 200 200 keydown ctrl click 4 keyup ctrl\n"
           "within 30 changed || fail 'Ctrl+wheel did not zoom'\n";
  EXPECT_EQ(Drive("Kxset", "doc.dvi", steps), 0) << Log();
}

// A run that stops at an error while the user works in another program
// asks the window manager for attention (openbox marks the terminal as
// demanding it); in front again, the mark is gone.
class AttentionOnScreenTest : public WindowsOnScreenTest {};

TEST_P(AttentionOnScreenTest, AnErrorInTheBackgroundAsksForAttention) {
  // The run waits until the file stop.tex is there, then meets an
  // undefined control sequence and asks what to do. It looks for the file
  // after every 100,000 turns of a loop: each \openin keeps the name's
  // string, and the pool would soon be full.
  TestUtil::WriteFile(dir_.path() + "/slow.tex",
                      "\\def\\spin{\\advance\\count255 by1 \\ifnum\\count255<100000 \\expandafter\\spin\\fi}\n"
                      "\\def\\wait{\\count255=0 \\spin\\openin1=stop \\ifeof1 \\expandafter\\wait\\fi}\\wait\n"
                      "\\closein1 \\undefinedhere\n\\bye\n");
  std::string steps = R"SH(
T=$(win Kxset)
xmessage -name other -title other "another program" &
O=$(win other)
focusid "$O"
asks() { xprop -id "$T" _NET_WM_STATE | grep -q DEMANDS_ATTENTION; }
# Time for the program to hear that it is in the background.
sleep 2
asks && fail "attention was asked for before the error"
touch stop.tex
within 60 asks || fail "the terminal asked for no attention at the error"
focusid "$T"
within 30 eval '! asks' || fail "the terminal still asked for attention in front"
)SH";
  ASSERT_EQ(Drive("Kxset", "slow.tex", steps), 0) << Log();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, AttentionOnScreenTest, ::testing::Values(Manager::kOpenbox),
                         [](const auto& info) { return OnScreen::ManagerName(info.param); });
INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowsOnScreenTest, ::testing::Values(Manager::kNone, Manager::kOpenbox),
                         [](const auto& info) { return OnScreen::ManagerName(info.param); });
INSTANTIATE_TEST_SUITE_P(WindowManagers, MaximiseOnScreenTest, ::testing::Values(Manager::kOpenbox),
                         [](const auto& info) { return OnScreen::ManagerName(info.param); });

}  // namespace
