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
#include <tuple>

#include "tests/desktop/OnScreenTestUtil.h"
#include "tests/util/TestUtil.h"

namespace {

using OnScreen::Manager;

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

// Shell steps: `gone` waits for the program to end and writes its exit
// status to status.txt (the end comes once the work in hand is done, which
// a loaded machine may make take seconds); `closereq TITLE` asks that
// window to close as a window manager's close button does; `inside FILE`
// is true when the frame a set of pictures gives (x y width height on its
// first line) lies on the screen, which it does once the window manager
// has framed the window and the program has learnt the frame's size.
std::string QuitSteps() {
  return "inside() { set -- $(head -1 \"$1\" 2>/dev/null)\n"
         "  [ $# -eq 4 ] && [ \"$1\" -ge 0 ] && [ \"$2\" -ge 0 ] && [ $(($1 + $3)) -le " +
         std::to_string(kScreenWidth) + " ] && [ $(($2 + $4)) -le " + std::to_string(kScreenHeight) + " ]; }\n" +
         std::string(R"SH(
gone() { within 60 ended || fail "still running a minute later"
         wait "$PID"; echo $? > status.txt; }
closereq() { local id; id=$(win "$1"); ')SH") +
         KX_SEND_CLOSE + "' \"$id\"; }\n";
}

// A program run on a display under the window manager `manager`, with
// the quit steps above.
class ScreenRun : public ::testing::Test {
 protected:
  void Start(Manager manager) {
    manager_ = manager;
    if (!OnScreen::CanRunUnder(manager)) KX_MISSING() << "Xvfb, xdotool or openbox is missing";
  }
  void TearDown() override { OnScreen::KeepForALook(HasFailure(), dir_.path()); }

  int Drive(const std::string& program, const std::string& args, const std::string& steps) {
    return OnScreen::Drive(dir_.path(), program, args, QuitSteps() + steps, manager_);
  }
  std::string Log() const {
    return TestUtil::ReadFile(dir_.path() + "/drive.log") + TestUtil::ReadFile(dir_.path() + "/program.log");
  }
  std::string Status() const { return TestUtil::ReadFile(dir_.path() + "/status.txt"); }

  // A DVI file of two pages with a rule on each.
  void WriteDocument() { OnScreen::WriteRuledDocument(dir_.path() + "/doc.dvi", 2); }

  // Ctrl+Q in the program's terminal as soon as it shows: the program
  // may still be starting (reading its configuration), and quits when
  // it is done.
  void ExpectCtrlQEnds(const char* program) {
    std::string steps = std::string("focus ") + program + " && key ctrl+q && gone\n";
    EXPECT_EQ(Drive(program, "", steps), 0) << Log();
    EXPECT_EQ(Status(), "0\n") << Log();
  }

  // Asked to quit during a run that never ends (`requests` after a first
  // Ctrl+Q), then Esc and the `answer` typed at TeX's prompt: the
  // interruption is answered, and once the run has ended the program
  // ends, with the status of a failed run.
  void ExpectQuitsDuringARunEndIt(const std::string& requests, const std::string& answer = "") {
    const std::string dir = dir_.path();
    TestUtil::WriteFile(dir + "/forever.tex", "\\loop\\iftrue\\repeat\n");
    std::string steps = R"SH(
focus Kxset
openmenu Kxset
key Right Right Right Return
focus 'Typeset TeX file'
type "$PWD/forever.tex"
key Return
started() { compgen -G '.forever.log.*' >/dev/null; }
within 90 started || fail "the run did not start"
focus Kxset
key ctrl+q
)SH" + requests + "\nfocus Kxset\nkey Escape\n" + answer + "\ngone\n";
    EXPECT_EQ(Drive("Kxset", "", steps), 0) << Log();
    EXPECT_EQ(Status(), "1\n") << Log();
    const std::string log = TestUtil::ReadFile(dir + "/forever.log");
    EXPECT_NE(log.find("! Interruption."), std::string::npos) << log;
    if (answer.empty()) {
      EXPECT_NE(log.find("? X"), std::string::npos) << log;
    }
  }

  TestUtil::TempDir dir_;
  Manager manager_ = Manager::kNone;
};

class QuitAndPlacesOnScreenTest : public ScreenRun, public ::testing::WithParamInterface<Manager> {
 protected:
  void SetUp() override { Start(GetParam()); }
};

// Started again and again in one folder with one configuration, each
// start after the last has quit (by Ctrl+Q and by File's Quit in turn),
// each program shows its terminal every time: under an openbox that runs,
// and under one started together with the program, as a session starts
// both. The terminal opens at the place and size the run before stored,
// so that after asking for its window to be mapped the program asks the
// manager for nothing more; openbox, when the request came while it was
// starting, may leave it and the program's later map requests unanswered
// until the window is withdrawn and mapped anew.
class OpenboxOnScreenTest : public ScreenRun {
 protected:
  void SetUp() override { Start(Manager::kOpenbox); }
};

TEST_F(OpenboxOnScreenTest, EachStartInOneFolderShowsTheTerminal) {
  for (const char* program : {"Kxset", "Kxft", "Kxweb"}) {
    SCOPED_TRACE(program);
    const std::string steps = std::string("P=") + program + "\nAPP='" + KX_APP_DIR + "'\n" + R"SH(
for n in 1 2 3 4 5 6; do
  if [ "$n" = 2 ]; then
    "$APP/$P" >>program.log 2>&1 & PID=$!
  elif [ "$n" -gt 2 ]; then
    kill "$WMPID"; wait "$WMPID"
    rm -f wm.ready
    openbox --startup "touch '$PWD/wm.ready'" >>wm.log 2>&1 & WMPID=$!
    "$APP/$P" >>program.log 2>&1 & PID=$!
  fi
  within 30 visible "$P" || { scene >&2; fail "start $n: the terminal was never shown"; }
  within 30 test -e wm.ready || fail "start $n: openbox did not start"
  if [ $((n % 2)) = 1 ]; then focusid "$id"; key ctrl+q
  else ready File; focusid "$id"; MENUS=$((${MENUS:-0} + 1)); key alt+f
       within 8 menu_open "$MENUS" || fail "start $n: no File menu"; key Up Return; fi
  gone
  [ "$(cat status.txt)" = 0 ] || fail "start $n: the program ended with status $(cat status.txt)"
done
)SH";
    EXPECT_EQ(Drive(program, "", steps), 0) << Log();
  }
}

TEST_P(QuitAndPlacesOnScreenTest, CtrlQEndsKxset) { ExpectCtrlQEnds("Kxset"); }
TEST_P(QuitAndPlacesOnScreenTest, CtrlQEndsKxft) { ExpectCtrlQEnds("Kxft"); }
TEST_P(QuitAndPlacesOnScreenTest, CtrlQEndsKxweb) { ExpectCtrlQEnds("Kxweb"); }

// Ctrl+Q while TeX waits for a line at its prompt is not lost: the program
// quits once the run has ended.
TEST_P(QuitAndPlacesOnScreenTest, CtrlQDuringARunQuitsWhenTheRunEnds) {
  std::string steps = R"SH(
focus Kxset
openmenu Kxset
key Right Right Right Down Down Down Return
asking() { grab 1; [ "$(dark grab1/Kxset.png 0 20 40 14)" -gt 10 ]; }
within 90 asking || fail "no prompt of TeX"
key ctrl+q
type '\end'
key Return
gone
)SH";
  EXPECT_EQ(Drive("Kxset", "", steps), 0) << Log();
  EXPECT_EQ(Status(), "0\n") << Log();
  EXPECT_NE(TestUtil::ReadFile(dir_.path() + "/texput.log").find("No pages of output"), std::string::npos) << Log();
}

// Ctrl+Q at TeX's error prompt answers X, which the terminal says: the run
// ends with its files closed, and then the program quits (with the status
// of a failed run).
TEST_P(QuitAndPlacesOnScreenTest, CtrlQAtAnErrorPromptEndsTheRunAsXAndQuits) {
  TestUtil::WriteFile(dir_.path() + "/err.tex", "\\footline={}Some text \\nosuchthing more.\\bye\n");
  std::string steps = R"SH(
focus Kxset
openmenu Kxset
key Right Right Right Return
focus 'Typeset TeX file'
type "$PWD/err.tex"
key Return
asking() { grab 1; [ "$(dark grab1/Kxset.png 0 92 12 14)" -gt 5 ]; }
within 90 asking || fail "no error prompt"
focus Kxset
key ctrl+q
gone
)SH";
  EXPECT_EQ(Drive("Kxset", "", steps), 0) << Log();
  EXPECT_EQ(Status(), "1\n") << Log();
  const std::string log = TestUtil::ReadFile(dir_.path() + "/err.log");
  EXPECT_NE(log.find("! Undefined control sequence."), std::string::npos) << log;
  EXPECT_NE(log.find("? X\nNo pages of output."), std::string::npos) << log;
}

TEST_P(QuitAndPlacesOnScreenTest, CtrlQTwiceDuringARunEndsTheProgramOnce) {
  ExpectQuitsDuringARunEndIt("key ctrl+q");
}

TEST_P(QuitAndPlacesOnScreenTest, CtrlQAndTheCloseButtonDuringARunEndTheProgramOnce) {
  ExpectQuitsDuringARunEndIt("closereq Kxset");
}

// Three requests to quit during a run that never ends, then Esc and an x
// typed at the prompt as well: the program still ends once, within the
// harness's bound, rather than looping on its queued requests.
TEST_P(QuitAndPlacesOnScreenTest, CtrlQThreeTimesThenEscAndXEndTheProgram) {
  ExpectQuitsDuringARunEndIt("key ctrl+q\nkey ctrl+q", "type x\nkey Return");
}

// Each window the user asks for takes the keyboard, and a closed dialog
// gives it back to the window it stood over: the terminal after the file
// dialog of a run, the View window opened from the menu (after its first
// dialog), the terminal again for the page information, the converter's
// dialog of a print and the terminal after it.
TEST_P(QuitAndPlacesOnScreenTest, TheWindowAskedForTakesTheKeyboard) {
  TestUtil::WriteFile(dir_.path() + "/hello.tex", "\\footline={}\\vrule width 1in height 1in\\bye\n");
  std::string steps = R"SH(
has() { within 30 focused "$1" || fail "$2 does not have the keyboard: $(xdotool getwindowfocus getwindowname 2>&1)"; }
T=$(win Kxset)
focusid "$T"
ready TeX
openmenu Kxset
key Right Right Right Return
focus 'Typeset TeX file'
type "$PWD/hello.tex"
key Return
within 60 test -s hello.log || fail 'the run did not end'
has "$T" "the terminal after the run's file dialog"
ready View
openmenu Kxset
key Right Right Right Right Down Return
D=$(win View); has "$D" "the view's first dialog"
key Return
V=$(win 'hello\.dvi.*'); has "$V" "the View window"
eval "$(xdotool getwindowgeometry --shell "$V")"
xdotool mousemove --window "$V" 362 $((HEIGHT - 7)) click 1
has "$T" "the terminal with the page information"
ready File
focusid "$V"
openmenu 'hello\.dvi.*'
key Right Down Return
P=$(win 'DVI to PostScript'); has "$P" "the converter's dialog"
key Escape
has "$T" "the terminal after the converter's dialog"
)SH";
  EXPECT_EQ(Drive("Kxset", "", steps), 0) << Log();
}

// The window manager's close request on the terminal quits; on the View
// window it only closes that window.
TEST_P(QuitAndPlacesOnScreenTest, ClosingTheTerminalQuitsClosingTheViewDoesNot) {
  WriteDocument();
  std::string steps = R"SH(
focus View && key Return
win 'doc\.dvi.*' >/dev/null
closereq 'doc\.dvi.*'
within 60 hidden 'doc\.dvi.*' || fail "the view stayed open"
kill -0 "$PID" || fail "closing the view ended the program"
closereq Kxset && gone
)SH";
  EXPECT_EQ(Drive("Kxset", "doc.dvi", steps), 0) << Log();
  EXPECT_EQ(Status(), "0\n") << Log();
}

// The terminal put at a place and size of its own, maximised by the
// window manager and quit; started again (maximised), restored by the
// window manager and quit; started once more: it opens where it was put,
// at its size, and the program's model of it is the same as the first
// time. Without a window manager nothing maximises or restores it, and
// the starts keep its place (no walk of a few pixels at each).
TEST_P(QuitAndPlacesOnScreenTest, TheTerminalRestoredAndQuitOpensWhereItWas) {
  const std::string steps = std::string("APP='") + KX_APP_DIR + "'\nSETMAX='" + KX_SET_MAXIMISED + "'\n" +
                            (manager_ == Manager::kOpenbox ? "WM=1\n" : "WM=\n") + R"SH(
again() { "$APP/Kxset" >>program.log 2>&1 & PID=$!; }
placed() { local id; id=$(win Kxset); eval "$(xdotool getwindowgeometry --shell "$id")"; echo "$X $Y $WIDTH $HEIGHT"; }
maximised() { xprop -id "$T" _NET_WM_STATE | grep -q MAXIMIZED_HORZ; }
# The program's model of the terminal (the third line of its pictures'
# frame file).
model() { GRABS=$((${GRABS:-0} + 1)); grab "m$GRABS"; sed -n 3p "grabm$GRABS/Kxset-frame.txt"; }
sized() { [ "$(placed | cut -d' ' -f3-)" = "600 400" ]; }
# The model's width is the new one; its place another than `before`.
wide() { set -- $(model); [ "${3:-}" = 600 ]; }
moved() { set -- $(model) $before; [ "$1 $2" != "$5 $6" ]; }
# The model the same in two pictures in a row.
settled() { local m; m=$(model); [ -n "$m" ] && [ "$m" = "${last:-}" ]; local r=$?; last=$m; return $r; }
# The place and size of FILE, the corner within 12 pixels (a manager
# that frames a window only after the toolkit placed it may shift it by
# a border on a loaded display).
at() { set -- $(placed) $(cat "$1")
       [ "$3 $4" = "$7 $8" ] && [ $(($1 - $5)) -le 12 ] && [ $(($5 - $1)) -le 12 ] &&
       [ $(($2 - $6)) -le 12 ] && [ $(($6 - $2)) -le 12 ]; }
same_model() { [ "$(model)" = "$(cat model.txt)" ]; }
quit() { focusid "$T"; key ctrl+q; gone; [ "$(cat status.txt)" = 0 ] || fail "Kxset ended with $(cat status.txt)"; }
T=$(win Kxset)
ready File
xdotool windowsize "$T" 600 400
within 30 sized || fail "the terminal was not resized"
within 30 wide || fail "the program did not hear of the resize: $(model)"
within 30 settled || fail "the model did not settle"
before=$(model)
xdotool windowmove "$T" 230 170
within 30 moved || fail "the program did not hear of the move: $(model)"
within 30 settled || fail "the model did not settle"
model > model.txt
placed > first.txt
"$SETMAX" "$T" add
[ -z "$WM" ] || within 30 maximised || fail "the terminal was not maximised"
quit
again
T=$(win Kxset)
[ -z "$WM" ] || within 30 maximised || fail "the terminal reopened unmaximised"
ready File
"$SETMAX" "$T" remove
[ -z "$WM" ] || within 30 eval '! maximised' || fail "the terminal was not restored"
within 30 at first.txt || fail "restored at $(placed), not $(cat first.txt)"
within 30 same_model || fail "the model after the restore is $(model), not $(cat model.txt)"
quit
again
T=$(win Kxset)
ready File
within 30 at first.txt || fail "reopened at $(placed), not $(cat first.txt)"
within 30 same_model || fail "the model after the start is $(model), not $(cat model.txt)"
quit
)SH";
  EXPECT_EQ(Drive("Kxset", "", steps), 0) << Log();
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
// menu, and cancelled: the View window stays, at the page it showed. Ctrl+Q in a window other than the
// terminal is METAFONT's screen's test below.
TEST_P(QuitAndPlacesOnScreenTest, TheViewWindowHasTheMenusAndItsDialogsReadByRows) {
  WriteDocument();
  std::string steps = R"SH(
focus View && grab 1
key Return
VIEW=$(win 'doc\.dvi.*')
# The second set once it holds the view beside the terminal.
both() { grab 2; [ -s grab2/Kxset-menus.txt ] && ls grab2/doc_dvi*-menus.txt >/dev/null 2>&1 &&
         inside grab2/Kxset-frame.txt && inside grab2/doc_dvi*-frame.txt; }
within 60 both || fail "no pictures of the view"
focusid "$VIEW"
key n
within 60 visible 'doc\.dvi  2/.*' || fail "no second page"
ready Tools
focusid "$VIEW"
# The window's inside as the program knows it (a window manager's frame
# makes xdotool's figures unreliable): the menu bar at its top.
set -- $(sed -n 2p grab2/doc_dvi*-frame.txt)
xdotool mousemove $(($1 + 15)) $(($2 + 10)) click 1; sleep 0.6
key Right Right Right Right Right Return
focus 'DVI to PostScript'
within 60 shows 3 dialog-230.txt || fail "no options of the converter"
key Escape
within 60 hidden 'DVI to PostScript' || fail "the options stayed open"
# The View window stays, at its page.
ready Tools
visible 'doc\.dvi  2/.*' || fail "the view did not stay at its page"
focus Kxset && key ctrl+q && gone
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
win Screen >/dev/null
drawn() { grab 1; [ "$(dark grab1/Screen.png 0 0 200 200)" -eq 900 ] &&
           inside grab1/Screen-frame.txt && inside grab1/Kxft-frame.txt; }
within 90 drawn || fail "no square on the screen"
focus Screen && key ctrl+q && gone
)SH";
  EXPECT_EQ(Drive("Kxft", "square.mf", steps), 0) << Log();
  EXPECT_EQ(Status(), "0\n") << Log();
  const std::string& dir = dir_.path();
  ExpectOnScreen(dir + "/grab1/Screen-frame.txt");
  ExpectOnScreen(dir + "/grab1/Kxft-frame.txt");
  EXPECT_EQ(TestUtil::ReadFile(dir + "/grab1/Screen-menus.txt"), TestUtil::ReadFile(dir + "/grab1/Kxft-menus.txt"));
}

// METAFONT's error prompt while its screen stands over the terminal: the
// terminal comes to the front by itself (on top, with the keyboard) when
// the run wants a line, and each answer a person gives there is taken: x
// ends the run, Esc aborts it, Ctrl+Q and File > Quit answer X and quit.
// Kxft then ends with the status of a failed run (1).
struct PromptAnswer {
  const char* name;
  const char* steps;    // what the person does at the prompt
  const char* logged;   // what the transcript says of the answer
};

class MetafontPromptOnScreenTest : public ScreenRun,
                                   public ::testing::WithParamInterface<std::tuple<Manager, PromptAnswer>> {
 protected:
  void SetUp() override { Start(std::get<0>(GetParam())); }
};

TEST_P(MetafontPromptOnScreenTest, TheTerminalComesForwardAndTakesTheAnswer) {
  const PromptAnswer& answer = std::get<1>(GetParam());
  const std::string& dir = dir_.path();
  // A square on the screen (which opens over the terminal), then an error.
  TestUtil::WriteFile(dir + "/err.mf",
                      std::string(OnScreen::kSquareOnScreen) + "show 1/0;\n"
                      "end.\n");
  // Once the prompt is up (the transcript has the error): the terminal
  // has the keyboard, a picture of the whole screen and of each window.
  std::string steps = std::string(R"SH(
win Screen >/dev/null
T=$(win Kxft)
within 90 focused "$T" || fail "the terminal did not take the keyboard: $(xdotool getwindowfocus getwindowname 2>&1)"
grab 1
import -window root screen.png || fail "no picture of the screen"
)SH") + answer.steps + R"SH(
written err.log
within 10 ended || key ctrl+q
gone
)SH";
  EXPECT_EQ(Drive("Kxft", "err.mf", steps), 0) << Log();
  EXPECT_EQ(Status(), "1\n") << Log();
  const std::string log = TestUtil::ReadFile(dir + "/err.log");
  EXPECT_NE(log.find(answer.logged), std::string::npos) << log;
  // The terminal lies on top: the screen shows its pixels where it is.
  QImage screen(QString::fromStdString(dir + "/screen.png"));
  QImage term = OnScreen::Grab(dir, 1, "Kxft-window");
  ASSERT_FALSE(screen.isNull() || term.isNull()) << Log();
  std::istringstream frame(TestUtil::ReadFile(dir + "/grab1/Kxft-frame.txt"));
  int fx, fy, fw, fh, x = -1, y = -1;
  frame >> fx >> fy >> fw >> fh >> x >> y;
  ASSERT_GE(x, 0) << Log();
  int differ = 0, inked = 0;
  for (int v = 0; v < term.height() && y + v < screen.height(); ++v)
    for (int h = 0; h < term.width() && x + h < screen.width(); ++h) {
      if (qGray(term.pixel(h, v)) < 128) ++inked;
      if (qGray(term.pixel(h, v)) / 64 != qGray(screen.pixel(x + h, y + v)) / 64) ++differ;
    }
  EXPECT_GT(inked, 1000) << "the terminal shows no text";
  // The caret may blink between the two pictures.
  EXPECT_LT(differ, 300) << "the terminal is not on top";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MetafontPromptOnScreenTest,
    ::testing::Combine(::testing::Values(Manager::kNone, Manager::kOpenbox),
                       ::testing::Values(PromptAnswer{"x", "type x; key Return", "? x\n"},
                                         PromptAnswer{"Esc", "key Escape", "Terminal input aborted."},
                                         PromptAnswer{"CtrlQ", "key ctrl+q", "? X\n"},
                                         // File (the second title), its last item
                                         PromptAnswer{"FileQuit", "clickat Kxft 55 10; key Up Return", "? X\n"})),
    [](const auto& info) {
      return OnScreen::ManagerName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(WindowManagers, QuitAndPlacesOnScreenTest,
                         ::testing::Values(Manager::kNone, Manager::kOpenbox),
                         [](const auto& info) { return OnScreen::ManagerName(info.param); });

}  // namespace
