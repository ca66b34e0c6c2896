// What a Linux user expects of Kxset on a desktop under openbox: a drag
// over letters written in UTF-8 copies exactly what it covered, to the
// clipboard and to the primary selection; a window stays where it was
// put, by xdotool or by its title bar, and opens there again; maximise
// and restore bring back the place and size, which a closed View window
// opens with again; a link goes to the browser of $BROWSER when the
// desktop has no xdg-open; a recent document whose folder and name hold
// colons opens after a restart; a second start while a dialog is open
// says that the program is busy, and its document opens after; a held
// Return answers one dialog.
#include <QImage>

#include <array>
#include <filesystem>
#include <sstream>

#include "tests/desktop/OnScreenTestUtil.h"
#include "tests/util/TestUtil.h"

namespace {

using OnScreen::Manager;

// Shell functions of these tests:
//   content TITLE       where the content of the window (in the pictures
//                       of set $SET) lies on the screen: "X Y W H" into
//                       CX CY CW CH
//   row FILE N          the middle of the Nth row of text of a picture
//                       (from the top), into ROW
//   drag X1 Y1 X2 Y2    presses the button at one point of the screen,
//                       moves to the other in steps and lets it go there
//   placed TITLE        "X Y W H" of the window's frame as xdotool finds it
//   again               starts Kxset once more (after it has quit)
//   gone                waits until the program has ended
constexpr const char* kHabits = R"SH(
content() { local f="grab$SET/$1"; set -- $(sed -n 2p "$f-frame.txt")
            local h; h=$(identify -format %h "$f.png")
            CX=$1 CY=$(($2 + $4 - h)) CW=$3 CH=$h; }
row() { local h; h=$(identify -format %h "$1")
        ROW=$(convert "$1" -crop "240x$h+0+0" +repage -colorspace Gray -threshold 50% -negate \
               -scale "1x$h!" -depth 8 txt:- 2>/dev/null |
          awk -F'[,:() ]+' -v want="$2" 'NR > 1 { y = $2; ink = $3 + 0
              if (ink > 0 && !inside) { inside = 1; top = y }
              if (ink == 0 && inside) { inside = 0; if (++n == want) { print int((top + y) / 2); exit } } }'); }
drag() { xdotool mousemove "$1" "$2" mousedown 1; local i
         for i in 1 2 3 4 5 6; do
           xdotool mousemove $(($1 + ($3 - $1) * i / 6)) $(($2 + ($4 - $2) * i / 6)); sleep 0.1; done
         sleep 0.3; xdotool mouseup 1; sleep 0.6; }
placed() { local id; id=$(win "$1"); eval "$(xdotool getwindowgeometry --shell "$id")"; echo "$X $Y $WIDTH $HEIGHT"; }
gone() { within 60 ended || fail "still running a minute later"; wait "$PID"; }
)SH";

class DesktopHabitsOnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnScreen::CanRunUnder(Manager::kOpenbox)) KX_MISSING() << "Xvfb, xdotool or openbox is missing";
  }
  void TearDown() override { OnScreen::KeepForALook(HasFailure(), dir_.path()); }

  int Drive(const std::string& args, const std::string& steps, const std::string& before = "") {
    OnScreen::Display display;
    display.before = before;
    std::string again = std::string("again() { '") + KX_APP_DIR + "/Kxset' \"$@\" >>program.log 2>&1 & PID=$!; }\n";
    return OnScreen::Drive(dir_.path(), "Kxset", args, kHabits + again + steps, Manager::kOpenbox, display);
  }
  std::string Log() const {
    return TestUtil::ReadFile(dir_.path() + "/drive.log") + TestUtil::ReadFile(dir_.path() + "/program.log");
  }
  std::string File(const std::string& name) const { return TestUtil::ReadFile(dir_.path() + "/" + name); }

  void WriteDocument() { OnScreen::WriteRuledDocument(dir_.path() + "/doc.dvi", 1); }

  TestUtil::TempDir dir_;
};

// "X Y W H" as four numbers.
std::array<int, 4> Place(const std::string& text) {
  std::array<int, 4> r{-1, -1, -1, -1};
  std::istringstream in(text);
  in >> r[0] >> r[1] >> r[2] >> r[3];
  return r;
}

// The fourth line of the terminal after a run of éééééééé.tex is TeX's
// "Output written on éééééééé.dvi (1 page, ...)": a drag from its start
// to past its end selects the whole line, which the primary selection
// holds at once and the clipboard after Ctrl+C.
TEST_F(DesktopHabitsOnScreenTest, ADragOverUTF8LettersCopiesWhatItCovered) {
  const std::string e = "\xC3\xA9";
  const std::string name = e + e + e + e + e + e + e + e;
  TestUtil::WriteFile(dir_.path() + "/" + name + ".tex", "\\footline={}\\vrule height 1in width 1in\\bye\n");
  std::string steps = std::string(R"SH(
T=$(win Kxset)
within 90 eval 'ls ./*.log >/dev/null 2>&1' || fail "no log of the run"
ready TeX
SET=1; grab 1
content Kxset
row grab1/Kxset.png 4
[ -n "$ROW" ] || fail "no fourth row of text"
drag $((CX + 5)) $((CY + ROW)) $((CX + CW - 60)) $((CY + ROW))
')SH") + KX_READ_SELECTION + R"SH(' primary > primary.txt || fail "nothing in the primary selection"
focusid "$T"
key ctrl+c
')SH" + KX_READ_SELECTION + R"SH(' clipboard > clipboard.txt || fail "nothing in the clipboard"
grab 2
)SH";
  ASSERT_EQ(Drive(name + ".tex", steps), 0) << Log();
  const std::string line = "Output written on " + name + ".dvi (1 page, ";
  for (const char* selection : {"primary.txt", "clipboard.txt"}) {
    const std::string got = File(selection);
    EXPECT_EQ(got.substr(0, line.size()), line) << selection << ": " << got;
    EXPECT_EQ(got.substr(got.size() >= 8 ? got.size() - 8 : 0), " bytes).") << selection << ": " << got;
  }
}

// Moved by xdotool and by a drag of its title bar, the terminal stays
// where it was put; after a restart it opens there.
TEST_F(DesktopHabitsOnScreenTest, AWindowStaysWhereItWasPut) {
  std::string steps = R"SH(
T=$(win Kxset)
ready File
# Once the window manager has placed it.
sleep 2
xdotool windowmove "$T" 300 240
sleep 3
placed Kxset > moved.txt
# The title bar lies above the content: a drag of it by 120 and 90.
SET=1; grab 1
content Kxset
set -- $(head -1 grab1/Kxset-frame.txt)
drag $((CX + CW / 2)) $((($2 + CY - 20) / 2)) $((CX + CW / 2 + 120)) $((($2 + CY - 20) / 2 + 90))
sleep 3
placed Kxset > dragged.txt
focusid "$T"
key ctrl+q
gone
again
win Kxset >/dev/null
ready File
sleep 1
placed Kxset > reopened.txt
)SH";
  ASSERT_EQ(Drive("", steps), 0) << Log();
  auto moved = Place(File("moved.txt")), dragged = Place(File("dragged.txt")), reopened = Place(File("reopened.txt"));
  // xdotool names the client's place; openbox may keep it a frame's
  // border off what was asked.
  EXPECT_NEAR(moved[0], 300, 12) << Log();
  EXPECT_NEAR(moved[1], 240, 40) << Log();
  EXPECT_NEAR(dragged[0], moved[0] + 120, 4) << Log();
  EXPECT_NEAR(dragged[1], moved[1] + 90, 4) << Log();
  // Opened again where it was: a manager that frames the new window only
  // after the toolkit placed it may shift it by a border (about 10 pixels
  // on a loaded display), never by a step of the cascade or back to where
  // it first opened.
  EXPECT_NEAR(reopened[0], dragged[0], 12) << Log();
  EXPECT_NEAR(reopened[1], dragged[1], 12) << Log();
  EXPECT_EQ(reopened[2], dragged[2]) << Log();
  EXPECT_EQ(reopened[3], dragged[3]) << Log();
}

// The View window maximised and restored is where and as large as
// before; closed and opened again, it opens there, not maximised, and the
// next time at the same place (no step to the right at each opening).
TEST_F(DesktopHabitsOnScreenTest, MaximiseRestoreCloseAndReopenKeepThePlaceAndSize) {
  WriteDocument();
  std::string steps = std::string(R"SH(
focus View && key Return
V=$(win 'doc\.dvi.*')
ready View
sleep 2
# A size and place that leave it whole on the screen.
xdotool windowsize "$V" 560 420
sleep 1
xdotool windowmove "$V" 260 200
sleep 2
placed 'doc\.dvi.*' > before.txt
maximised() { xprop -id "$V" _NET_WM_STATE | grep -q MAXIMIZED_HORZ; }
# A double click on the title bar maximises and restores under openbox.
title() { SET=$1; grab $1; content "$(basename "$(ls grab$1/doc_dvi*-frame.txt)" -frame.txt)"
          set -- $(head -1 grab$SET/doc_dvi*-frame.txt)
          xdotool mousemove $((CX + CW / 2)) $((($2 + CY - 20) / 2)) click --repeat 2 --delay 80 1; }
title 1
within 30 maximised || fail "the View window was not maximised"
sleep 2
title 2
within 30 eval '! maximised' || fail "the View window was not restored"
sleep 2
placed 'doc\.dvi.*' > restored.txt
focusid "$V"
key ctrl+w
within 30 hidden 'doc\.dvi.*' || fail "the View window did not close"
ready View
focus Kxset
key ctrl+d
focus View && key Return
V=$(win 'doc\.dvi.*')
sleep 2
placed 'doc\.dvi.*' > reopened.txt
maximised && fail "the View window reopened maximised"
')SH") + KX_SEND_CLOSE + R"SH(' "$V"
within 30 hidden 'doc\.dvi.*' || fail "the View window did not close again"
ready View
focus Kxset
key ctrl+d
focus View && key Return
win 'doc\.dvi.*' >/dev/null
sleep 2
placed 'doc\.dvi.*' > third.txt
)SH";
  ASSERT_EQ(Drive("doc.dvi", steps), 0) << Log();
  auto before = Place(File("before.txt"));
  for (const char* file : {"restored.txt", "reopened.txt", "third.txt"}) {
    auto now = Place(File(file));
    SCOPED_TRACE(file);
    EXPECT_NEAR(now[0], before[0], 4) << Log();
    EXPECT_NEAR(now[1], before[1], 4) << Log();
    EXPECT_EQ(now[2], before[2]) << Log();
    EXPECT_EQ(now[3], before[3]) << Log();
  }
}

// A window closed maximised opens maximised again, and restoring it
// brings back the place and size it had before it was maximised: the
// terminal across a restart, the View window closed and opened again.
TEST_F(DesktopHabitsOnScreenTest, AWindowClosedMaximisedReopensMaximised) {
  WriteDocument();
  std::string steps = std::string("APP='") + KX_APP_DIR + "'\n" + R"SH(
maximised() { xprop -id "$1" _NET_WM_STATE | grep -q MAXIMIZED_HORZ; }
# A double click on the title bar maximises and restores under openbox.
title() { local x y w; eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "x=" $4}
            /Absolute upper-left Y/ {print "y=" $4} /Width:/ {print "w=" $2}')"
          xdotool mousemove $((x + w / 2)) $((y - 8)) click --repeat 2 --delay 80 1; }
# The window's place is that of FILE: its size the same, its corner
# within 12 pixels (a manager that frames a window only after the
# toolkit placed it may shift it by a border on a loaded display).
at() { set -- $(placed "$1") $(cat "$2")
       [ "$3 $4" = "$7 $8" ] && [ $(($1 - $5)) -le 12 ] && [ $(($5 - $1)) -le 12 ] &&
       [ $(($2 - $6)) -le 12 ] && [ $(($6 - $2)) -le 12 ]; }
sized() { [ "$(placed "$1" | cut -d" " -f3-)" = "600 400" ]; }
unmaximised() { ! maximised "$1"; }
# The program's model of the window (the third line of its pictures'
# frame file) is 600 wide.
frames() { grab m; local f; f=$(ls grabm/$1*-frame.txt | head -1); [ -n "$f" ] && cat "$f"; }
wide() { set -- $(frames "$1"); [ "${11:-}" = 600 ]; }
# Gives the window (id $2, title $1, pictures named $4) the size 600x400
# where it stands and waits until the program has heard of it; its place
# into $3.
put() { xdotool windowsize "$2" 600 400
        within 30 sized "$1" || fail "$1 was not resized"
        within 30 wide "$4" || fail "the program did not hear of the resize of $1"
        placed "$1" > "$3"; }
maximise() { title "$1"; within 30 maximised "$1" || fail "$2 was not maximised"; }
restore() { title "$1"; within 30 unmaximised "$1" || fail "$2 was not restored"
            within 30 at "$2" "$3" || fail "$2 restored at $(placed "$2"), not $(cat "$3")"; }
T=$(win Kxset)
ready File
put Kxset "$T" term.txt Kxset
maximise "$T" Kxset
focusid "$T"; key ctrl+q; gone
again
T=$(win Kxset)
within 30 maximised "$T" || fail "the terminal reopened unmaximised"
ready File
restore "$T" Kxset term.txt
# A second start hands the document to the running Kxset.
"$APP/Kxset" doc.dvi >>program.log 2>&1
focus View && key Return
V=$(win 'doc\.dvi.*')
ready View
put 'doc\.dvi.*' "$V" view.txt doc_dvi
maximise "$V" 'doc\.dvi.*'
focusid "$V"; key ctrl+w
within 30 hidden 'doc\.dvi.*' || fail "the View window did not close"
ready View
focus Kxset
key ctrl+d
focus View && key Return
V=$(win 'doc\.dvi.*')
within 30 maximised "$V" || fail "the View window reopened unmaximised"
restore "$V" 'doc\.dvi.*' view.txt
)SH";
  ASSERT_EQ(Drive("", steps), 0) << Log();
}

// Esc interrupts a run whatever was pressed before it: after a menu
// opened with F10 and closed with Esc (the menu bar kept the keyboard
// and took every Esc after it), Ctrl+T typesets again and Esc stops it.
TEST_F(DesktopHabitsOnScreenTest, EscInterruptsARunAfterAMenuClosedWithEsc) {
  TestUtil::WriteFile(dir_.path() + "/forever.tex", "\\def\\loop{\\loop}\\loop\n");
  std::string steps = R"SH(
started() { compgen -G '.forever.log.*' >/dev/null; }
focus Kxset
within 90 started || fail "the run did not start"
key Escape
key x Return
within 30 test -s forever.log || fail "the first run did not stop"
mv forever.log first.log
ready File
key F10
within 10 menu_open 1 || fail "F10 opened no menu"
key Escape
key ctrl+t
within 90 started || fail "Ctrl+T did not typeset"
key Escape
key x Return
within 30 test -s forever.log || fail "Esc did not stop the run"
)SH";
  ASSERT_EQ(Drive("forever.tex", steps), 0) << Log();
  EXPECT_NE(File("forever.log").find("! Interruption."), std::string::npos) << File("forever.log");
}

// A start with a document while the running Kxset quits (asked during a
// run that never ends) is not handed to it: the quitting program takes
// no more documents, and the new start opens its own window, in which
// it typesets the document.
TEST_F(DesktopHabitsOnScreenTest, AStartWhileTheProgramQuitsOpensItsOwnWindow) {
  TestUtil::WriteFile(dir_.path() + "/forever.tex", "\\def\\loop{\\loop}\\loop\n");
  TestUtil::WriteFile(dir_.path() + "/a.tex", "\\footline={}\\vrule height 1in width 1in\\bye\n");
  std::string steps = std::string(R"SH(
started() { compgen -G '.forever.log.*' >/dev/null; }
T=$(win Kxset)
within 90 started || fail "the run did not start"
focusid "$T"
key ctrl+q
FIRST=$PID
')SH") + KX_APP_DIR + R"SH(/Kxset' a.tex > second.log 2>&1 &
PID=$!
written a.log
grep -q 'Opening in the running' second.log && fail "handed to the quitting Kxset"
within 30 eval '[ $(xdotool search --onlyvisible --name "^Kxset\$" | wc -l) -ge 2 ]' ||
  fail "the second start showed no window of its own"
kill -0 "$FIRST" 2>/dev/null || fail "the quitting Kxset ended before its run"
focusid "$T"
key Escape
key x Return
within 60 eval '! kill -0 $FIRST 2>/dev/null' || fail "the first Kxset did not end"
)SH";
  ASSERT_EQ(Drive("forever.tex", steps), 0) << Log();
  EXPECT_EQ(File("second.log").find("Opening in the running"), std::string::npos) << File("second.log");
}

// A dialog closed is gone: eight View dialogs opened and closed with Esc
// leave no window behind on the display, and Esc in the About box closes
// it for good (it opened again at once, a new window each time).
TEST_F(DesktopHabitsOnScreenTest, ClosedDialogsLeaveNoWindowsAndDoNotReopen) {
  WriteDocument();
  std::string steps = R"SH(
count() { xwininfo -root -children | grep -c '^ *0x'; }
focus View && key Return
win 'doc\.dvi.*' >/dev/null
ready View
BEFORE=$(count)
for n in 1 2 3 4 5 6 7 8; do
  focus Kxset; key ctrl+d
  focus View; key Escape
  within 30 hidden View || fail "View dialog $n stayed"
done
ready View
AFTER=$(count)
[ "$AFTER" -le "$BEFORE" ] || fail "$BEFORE windows before the dialogs, $AFTER after"
focus Kxset
key alt+k
within 8 menu_open 1 || fail "no Kxset menu"
key Return
focus 'About.*'
key Escape
within 30 hidden 'About.*' || fail "Esc left the About box"
# Nothing to wait for: the box must not come back while the program
# goes on, which its next menus being on shows.
ready File
hidden 'About.*' || fail "the About box opened again"
)SH";
  ASSERT_EQ(Drive("doc.dvi", steps), 0) << Log();
}

// Return held down answers one dialog, not each that its answer brings
// up: a magnification of 0 in the first view's dialog gives one Warning,
// which stays while the window system repeats the key (it went back and
// forth with the View dialog, whose OK the repeats chose, without end);
// Return pressed again answers the Warning, and the View dialog stays.
TEST_F(DesktopHabitsOnScreenTest, AHeldReturnAnswersOneDialog) {
  WriteDocument();
  std::string steps = R"SH(
focus View
# The magnification field is the third; its text goes, 0 comes.
key Tab Tab BackSpace BackSpace BackSpace BackSpace BackSpace
type 0
xdotool keydown Return
within 30 visible Warning || { xdotool keyup Return; fail "no Warning"; }
# While the key repeats, the Warning stays up.
gone=0
for n in $(seq 20); do sleep 0.1; visible Warning || gone=$((gone + 1)); done
xdotool keyup Return
[ "$gone" = 0 ] || fail "the Warning went $gone times in 20 looks while Return was held"
sleep 1
visible Warning || fail "the Warning went when Return was let go"
focus Warning
key Return
within 30 hidden Warning || fail "Return left the Warning"
sleep 2
hidden Warning || fail "the Warning came back"
visible View || fail "the View dialog went"
focus View
key Escape
within 30 hidden View || fail "Esc left the View dialog"
)SH";
  ASSERT_EQ(Drive("doc.dvi", steps), 0) << Log();
}

// With $BROWSER set and no xdg-open anywhere, a click on the link of the
// banner ("Visit <https://...> for news") starts that browser with the
// link as its one argument.
TEST_F(DesktopHabitsOnScreenTest, ALinkGoesToTheBrowserOfTheEnvironment) {
  TestUtil::WriteFile(dir_.path() + "/browser", "#!/bin/sh\necho \"$#:$*\" > \"$(dirname \"$0\")/browsed.part\" && "
                                                "mv \"$(dirname \"$0\")/browsed.part\" \"$(dirname \"$0\")/browsed.txt\"\n");
  std::string steps = R"SH(
command -v xdg-open >/dev/null && fail "xdg-open is installed: the test wants a desktop without it"
T=$(win Kxset)
ready File
SET=1; grab 1
content Kxset
# The banner's second row of text (its third line) holds the link.
row grab1/Kxset.png 2
[ -n "$ROW" ] || fail "no link row"
xdotool mousemove $((CX + 120)) $((CY + ROW)) click 1
within 30 test -s browsed.txt || fail "the browser was not started"
)SH";
  ASSERT_EQ(Drive("", steps, "chmod +x browser\nexport BROWSER=\"kx-no-such-browser:$PWD/browser\""), 0) << Log();
  EXPECT_EQ(File("browsed.txt"), "1:https://kx-tex.org/news/\n") << Log();
}

// A document typeset from a folder "x:y" with the name "ch:1.tex" is the
// first document of TeX Recent after a restart, and choosing it typesets
// it again.
TEST_F(DesktopHabitsOnScreenTest, ARecentDocumentWithColonsOpensAfterARestart) {
  const std::string folder = dir_.path() + "/x:y";
  std::filesystem::create_directories(folder);
  TestUtil::WriteFile(folder + "/ch:1.tex", "\\footline={}\\vrule height 1in width 1in\\bye\n");
  std::string steps = R"SH(
T=$(win Kxset)
written 'x:y/ch:1.log'
ready TeX
focusid "$T"
key ctrl+q
gone
rm 'x:y/ch:1.log'
again
T=$(win Kxset)
ready TeX
focusid "$T"
# TeX, its third item (TeX Recent), the submenu's first document (after
# "Remove All Items" and a line).
key alt+t Down Down Right Down Return
written 'x:y/ch:1.log'
)SH";
  ASSERT_EQ(Drive("'x:y/ch:1.tex'", steps), 0) << Log();
  EXPECT_EQ(Log().find("does not exist"), std::string::npos) << Log();
}

// A second start with a document while the running Kxset shows Page
// Setup says at once, on its terminal and in an alert, that the running
// program is busy with a dialog; once the dialog is closed, the running
// program opens the document.
TEST_F(DesktopHabitsOnScreenTest, ASecondStartDuringADialogSaysTheProgramIsBusy) {
  WriteDocument();
  std::string steps = std::string(R"SH(
T=$(win Kxset)
ready File
focusid "$T"
# File, its fifth item (the fourth that can be chosen): Page Setup.
key alt+f Down Down Down Return
P=$(win 'Page Setup')
')SH") + KX_APP_DIR + R"SH(/Kxset' doc.dvi > second.log 2>&1 &
SECOND=$!
within 30 grep -q busy second.log || fail "the second start said nothing"
focus Warning
import -window root alert.png
key Return
within 30 eval '! kill -0 $SECOND 2>/dev/null' || fail "the second start did not end"
focusid "$P"
key Escape
within 60 visible 'doc\.dvi.*' || within 60 visible View || fail "the document did not open after the dialog"
)SH";
  ASSERT_EQ(Drive("", steps), 0) << Log();
  EXPECT_NE(File("second.log").find("The running Kxset is busy with a dialog; it opens " + dir_.path() +
                                    "/doc.dvi once the dialog is closed."),
            std::string::npos)
      << File("second.log");
}

}  // namespace
