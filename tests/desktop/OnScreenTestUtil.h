// Runs a program on a display server of its own (Xvfb) and drives it
// with xdotool through a small shell script: the script starts the
// program with KX_GRAB_DIR set, waits for windows, types and clicks, and
// asks the program for pictures of its windows (SIGUSR1), each set kept
// in a folder "grabN" of the work folder. The test then reads the pictures.
//
// The steps wait on what they need (a window shown, a window holding the
// keyboard, a set of pictures written, a picture showing what is looked
// for) up to deadlines of the clock, never on a count of tries or a fixed
// pause: CI runs these tests on two cores beside the others, where every
// step may take many times as long as on a calm machine. A step that runs
// out of time ends the script at once with its reason, since the steps
// after it would only wait in vain.
#pragma once
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/util/DviBuilder.h"
#include "tests/util/TestUtil.h"

namespace OnScreen {

inline bool HaveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kPauseScale = 3;
#else
constexpr int kPauseScale = 1;
#endif

// A script's whole run, times kPauseScale: below ctest's time-out of a
// test (300 s), so that the script ends itself, its program and its
// display server and the test reports why.
constexpr int kScriptSeconds = 240;

inline bool CanRun() { return HaveTool("Xvfb") && HaveTool("xdotool"); }

// A METAFONT program's first lines that draw a filled square of 30
// pixels, lower left corner at (10, 10), in screen window 1, whose top left
// shows the point (0, 200).
constexpr const char* kSquareOnScreen =
    "openwindow 1 from (0,0) to (200,200) at (0,200);\n"
    "picture p; p := nullpicture;\n"
    "addto p contour (10,10)--(40,10)--(40,40)--(10,40)--cycle;\n"
    "display p inwindow 1;\n";

// The shell functions the steps use:
//   fail TEXT        ends the script with status 1 and TEXT, also from a
//                    function run in $(...)
//   within S CMD...  runs CMD until it succeeds, for up to S seconds
//   visible TITLE    true while a visible window of that title is there
//                    (its id in $id)
//   win TITLE        waits for a visible window of that title (up to
//                    90 seconds: a loaded machine starts programs
//                    slowly), prints its id
//   focus TITLE      gives that window the keyboard and waits until it
//                    has it (focusid ID for a window by its id)
//   key KEYS...      types keys (xdotool names: ctrl+k, Return, Down)
//   type TEXT        types text
//   clickat TITLE DX DY   clicks at a point of the window (its top left + DX, DY;
//                    xdotool's window geometry is off under a window manager,
//                    its moves relative to a window are not)
//   openmenu TITLE   clicks the first title of the window's menu bar and
//                    waits until its menu is open (clicking again when
//                    none opened), so that the keys typed next reach the
//                    menu and not the window under it
//   grab N           pictures of every window into grabN/, once written
//   shows N FILE     takes set N; true when it holds FILE (lacks: when not)
//   dark FILE X Y W H  the number of pixels darker than half gray in that
//                    rectangle of a picture
//   ready TITLE      waits until the program's menu TITLE has an item to
//                    choose (the program has its menus on: it is not busy
//                    with a start, a run or a report), so that a menu
//                    opened next is not one whose items are all off
//   written FILE     waits until FILE is there and not empty
//   ended            true once the program has ended
constexpr const char* kFunctions = R"SH(
set -u
# Every pause and deadline of a script is KX_PAUSE times as long (the
# sanitizer build runs the programs several times slower, beside many
# other tests).
if [ "${KX_PAUSE:-1}" != 1 ]; then
  sleep() { command sleep "$(awk -v s="$1" -v p="$KX_PAUSE" 'BEGIN { print s * p }')"; }
fi
trap 'exit 1' USR2
fail() { echo "$*" >&2; kill -USR2 $$; exit 1; }
within() { local end=$((SECONDS + $1 * ${KX_PAUSE:-1})); shift
           until "$@"; do [ "$SECONDS" -ge "$end" ] && return 1; command sleep 0.1; done; }
visible() { id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1); [ -n "$id" ]; }
hidden() { ! visible "$1"; }
# What was there instead, when a window never showed: the program's state
# (or that it has ended) and the windows on the display.
scene() { if kill -0 "$PID" 2>/dev/null; then ps -o pid=,stat=,wchan:24=,etime= -p "$PID"
          else echo "the program has ended (its output: program.log)"; fi
          xdotool search --onlyvisible --name '.*' getwindowname %@ 2>/dev/null | sed 's/^/shown: /'; }
win() { local id=""; within 90 visible "$1" || { scene >&2; fail "no window $1 after 90 s"; }; echo "$id"; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
focusid() { xdotool windowfocus "$1" 2>/dev/null
            within 10 focused "$1" && return 0
            # Asked again: a window manager may have given the keyboard to
            # a window mapped meanwhile.
            xdotool windowfocus "$1" 2>/dev/null
            within 30 focused "$1" || fail "window $1 never took the keyboard"; }
focus() { local id; id=$(win "$1"); focusid "$id"; }
key() { xdotool key --delay 80 "$@"; sleep 0.5; }
type() { xdotool type --delay 30 "$1"; sleep 0.3; }
# A click on a window lands on that window, as when the user clicks it
# where it shows: raised first, since without a window manager one raised
# later (the terminal shown by Page Info) may still cover the place.
clickat() { local id; id=$(win "$1")
            xdotool windowraise "$id" 2>/dev/null
            xdotool mousemove --window "$id" "$2" "$3" click 1; sleep 0.6; }
grab() { rm -rf grab "grab$1"; mkdir grab; kill -USR1 "$PID"
         within 30 test -e grab/done || fail "no pictures $1 after 30 s"
         mv grab "grab$1"; }
shows() { grab "$1"; [ -e "grab$1/$2" ]; }
lacks() { grab "$1"; [ ! -e "grab$1/$2" ]; }
dark() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -threshold 50% -negate \
           -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0; }
written() { within 60 test -s "$1" || fail "no file $1 after 60 s"; }
menu_on() { grab "$1"; local bars=( "grab$1"/*-menus.txt ); [ -s "${bars[0]}" ] &&
            ! grep -qxF "$2" "${bars[0]%.txt}-off.txt"; }
menu_open() { grab "menu$1"; [ -e "grabmenu$1/menu-open.txt" ]; }
# A click that a loaded display gives the menu too late to take the
# pointer and keyboard leaves no menu open: it is clicked again.
openmenu() { local n; for n in 1 2 3 4; do MENUS=$((${MENUS:-0} + 1)); clickat "$1" 15 10
             within 8 menu_open "$MENUS" && return 0; done; fail "no menu opened on $1"; }
ready() { READY=$((${READY:-0} + 1)); within 90 menu_on "ready$READY" "$1" || fail "menu $1 stayed off"; }
ended() { ! kill -0 "$PID" 2>/dev/null; }
)SH";

// The window manager a script runs under: none, or Debian's openbox.
enum class Manager { kNone, kOpenbox };

// The manager's name, for the names of parameterised tests.
inline std::string ManagerName(Manager m) { return m == Manager::kOpenbox ? "openbox" : "none"; }

inline bool CanRunUnder(Manager m) { return CanRun() && (m == Manager::kNone || HaveTool("openbox")); }

// Starts a display server of the script's own: Xvfb picks a free display
// number itself and writes it to display.txt once it takes connections,
// so that tests run side by side never race for one number. However the
// script ends, it ends the program, the window manager and the server.
// The server keeps what was set on it (the desktop's settings) when a
// client that set them leaves. The number of an earlier script's server
// in the same folder is not taken for this one's.
constexpr const char* kStartDisplay = R"SH(
PID="" WMPID=""
rm -f display.txt status.txt
Xvfb -displayfd 9 -screen 0 "$SCREEN" -noreset -nolisten tcp 9>display.txt 2>xvfb.log &
XVFBPID=$!
cleanup() { for p in $PID $WMPID; do kill "$p" 2>/dev/null; done
            [ -n "$PID" ] && wait "$PID" 2>/dev/null
            kill "$XVFBPID" 2>/dev/null; }
trap cleanup EXIT
within 30 test -s display.txt || { echo "Xvfb did not start" >&2; cat xvfb.log >&2; exit 1; }
export DISPLAY=":$(head -1 display.txt)"
)SH";

// Starts openbox on the display and waits until it manages windows (not
// on the mark an earlier script's openbox left in the same folder).
constexpr const char* kStartOpenbox = R"SH(
rm -f wm.ready
openbox --startup "touch '$PWD/wm.ready'" >wm.log 2>&1 &
WMPID=$!
within 30 test -e wm.ready || fail "openbox did not start"
)SH";

// Runs a script with bash under `timeout`, its output to `log`: at the
// deadline `timeout` ends the script and everything it started (they
// share its process group), and it does so as well when this process ends
// first (ctest ending a test at its own time-out), so that no display
// server or program outlives its test. Answers the script's exit status
// (124 when it ran out of time).
inline int RunScript(const std::string& script, const std::string& log, int seconds) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);  // the test ended before the line above
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(1);
    std::string deadline = std::to_string(seconds);
    execlp("timeout", "timeout", "-k", "10", deadline.c_str(), "bash", script.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The display a script's program starts on: the size of its screen, and
// shell lines run on it before the program starts (the desktop's
// settings, say).
struct Display {
  std::string screen = "1280x1024x24";
  std::string before;
};

// Runs `steps` (shell lines using the functions above) against `program`
// started in `folder` with `args`, under the window manager `manager`.
// Answers the script's exit status; its output is in drive.log.
inline int Drive(const std::string& folder, const std::string& program, const std::string& args,
                 const std::string& steps, Manager manager = Manager::kNone, const Display& display = {}) {
  std::string script = folder + "/drive.sh";
  {
    std::ofstream out(script);
    out << "KX_PAUSE=" << kPauseScale << "\n" << kFunctions << "cd '" << folder << "'\n"
        << "SCREEN='" << display.screen << "'\n" << kStartDisplay
        << "export KX_GRAB_DIR='" << folder << "/grab' XDG_CONFIG_HOME='" << folder << "/config'\n"
        << "export XDG_RUNTIME_DIR='" << folder << "/config' ASAN_OPTIONS=detect_leaks=0\n"
        << "unset QT_QPA_PLATFORM\n"  // the display server's own platform
        << "mkdir -p config && chmod 700 config\n"
        << (manager == Manager::kOpenbox ? kStartOpenbox : "") << display.before << "\n"
        << "'" << KX_APP_DIR << "/" << program << "' " << args << " >program.log 2>&1 &\n"
        << "PID=$!\n"
        << steps << "\nexit $?\n";
  }
  int status = RunScript(script, folder + "/drive.log", kScriptSeconds * kPauseScale);
  if (status == 124) std::ofstream(folder + "/drive.log", std::ios::app) << "the script ran out of time\n";
  return status;
}

inline QImage Grab(const std::string& folder, int n, const std::string& name) {
  return QImage(QString::fromStdString(folder + "/grab" + std::to_string(n) + "/" + name + ".png"));
}

// Keeps a test's folder as /tmp/kx-onscreen-TEST (the test's name, its
// slashes as underscores) for a look at the pictures and logs when the
// test failed (or when KX_KEEP_ONSCREEN is set); named by test, so that
// tests failing side by side keep a folder each.
inline void KeepForALook(bool failed, const std::string& folder) {
  if (!failed && !std::getenv("KX_KEEP_ONSCREEN")) return;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "last";
  std::replace(name.begin(), name.end(), '/', '_');
  std::string kept = "/tmp/kx-onscreen-" + name;
  std::system(("rm -rf '" + kept + "' && cp -r '" + folder + "' '" + kept + "'").c_str());
}

// A DVI file of `pages` pages with a rule of half an inch by an inch on each.
inline void WriteRuledDocument(const std::string& path, int pages) {
  TestDvi::DviBuilder d;
  for (int page = 1; page <= pages; ++page) {
    d.Bop(page);
    d.Byte(137);  // put_rule
    d.Num(36 << 16, 4);
    d.Num(72 << 16, 4);
    d.Eop();
  }
  auto bytes = d.Finish();
  TestUtil::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Pixels darker than half gray in a rectangle of the picture.
inline int DarkPixels(const QImage& img, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = std::max(0, top); y < std::min(bottom, img.height()); ++y)
    for (int x = std::max(0, left); x < std::min(right, img.width()); ++x)
      if (qGray(img.pixel(x, y)) < 128) ++n;
  return n;
}

// The box of the pixels darker than half gray, its edges inclusive: left,
// top, right, bottom; right and bottom are -1 when there are none.
struct Box {
  int left, top, right, bottom;
};
inline Box InkBox(const QImage& img) {
  Box b{img.width(), img.height(), -1, -1};
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
      }
  return b;
}

}  // namespace OnScreen
