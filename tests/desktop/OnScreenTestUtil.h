// Runs a program on a display server of its own (Xvfb) and drives it
// with xdotool through a small shell script: the script starts the
// program with KX_GRAB_DIR set, waits for windows, types and clicks, and
// asks the program for pictures of its windows (SIGUSR1), each set kept
// in a folder "grabN" of the work folder. The test then reads the pictures.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <string>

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

inline bool CanRun() { return HaveTool("Xvfb") && HaveTool("xdotool"); }

// The shell functions the steps use:
//   win TITLE        waits for a visible window of that title (up to a
//                    minute: a loaded machine starts programs slowly),
//                    prints its id
//   focus TITLE      gives that window the keyboard
//   key KEYS...      types keys (xdotool names: ctrl+k, Return, Down)
//   type TEXT        types text
//   clickat TITLE DX DY   clicks at a point of the window (its top left + DX, DY;
//                    xdotool's window geometry is off under a window manager,
//                    its moves relative to a window are not)
//   grab N           pictures of every window into grabN/
constexpr const char* kFunctions = R"SH(
set -u
# Every pause of a script is KX_PAUSE times as long (the sanitizer build
# runs the programs several times slower, beside many other tests).
if [ "${KX_PAUSE:-1}" != 1 ]; then
  sleep() { command sleep "$(awk -v s="$1" -v p="$KX_PAUSE" 'BEGIN { print s * p }')"; }
fi
win() { for i in $(seq 1 600); do
          id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
          if [ -n "$id" ]; then echo "$id"; return 0; fi; sleep 0.1; done
        echo "no window $1" >&2; return 1; }
focus() { id=$(win "$1") && xdotool windowfocus --sync "$id" && sleep 0.3; }
key() { xdotool key --delay 80 "$@"; sleep 0.5; }
type() { xdotool type --delay 30 "$1"; sleep 0.3; }
clickat() { id=$(win "$1") || return 1
            xdotool mousemove --window "$id" "$2" "$3" click 1; sleep 0.6; }
grab() { rm -rf grab; mkdir grab; kill -USR1 "$PID"
         for i in $(seq 1 100); do [ -e grab/done ] && break; sleep 0.1; done
         mv grab "grab$1"; }
)SH";

// The window manager a script runs under: none, or Debian's openbox.
enum class Manager { kNone, kOpenbox };

// The manager's name, for the names of parameterised tests.
inline std::string ManagerName(Manager m) { return m == Manager::kOpenbox ? "openbox" : "none"; }

inline bool CanRunUnder(Manager m) { return CanRun() && (m == Manager::kNone || HaveTool("openbox")); }

// Starts a display server of the script's own: Xvfb picks a free display
// number itself and writes it to display.txt once it takes connections,
// so that tests run side by side never race for one number. The server
// ends with the script.
constexpr const char* kStartDisplay = R"SH(
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>display.txt 2>xvfb.log &
XVFBPID=$!
trap 'kill "$XVFBPID" 2>/dev/null' EXIT
for i in $(seq 1 200); do [ -s display.txt ] && break; command sleep 0.05; done
[ -s display.txt ] || { echo "Xvfb did not start" >&2; cat xvfb.log >&2; exit 1; }
export DISPLAY=":$(head -1 display.txt)"
)SH";

// Starts openbox on the display and waits until it manages windows.
constexpr const char* kStartOpenbox = R"SH(
openbox --startup "touch '$PWD/wm.ready'" >wm.log 2>&1 &
WMPID=$!
for i in $(seq 1 100); do [ -e wm.ready ] && break; sleep 0.1; done
[ -e wm.ready ] || { echo "openbox did not start" >&2; exit 1; }
sleep 0.5
)SH";

// Runs `steps` (shell lines using the functions above) against `program`
// started in `folder` with `args`, under the window manager `manager`.
// Answers the script's exit status.
inline int Drive(const std::string& folder, const std::string& program, const std::string& args,
                 const std::string& steps, Manager manager = Manager::kNone) {
  std::string script = folder + "/drive.sh";
  {
    std::ofstream out(script);
    out << "KX_PAUSE=" << kPauseScale << "\n" << kFunctions << "cd '" << folder << "'\n"
        << kStartDisplay
        << "export KX_GRAB_DIR='" << folder << "/grab' XDG_CONFIG_HOME='" << folder << "/config'\n"
        << "export XDG_RUNTIME_DIR='" << folder << "/config' ASAN_OPTIONS=detect_leaks=0\n"
        << "unset QT_QPA_PLATFORM\n"  // the display server's own platform
        << "mkdir -p config && chmod 700 config\n"
        << (manager == Manager::kOpenbox ? kStartOpenbox : "")
        << "'" << KX_APP_DIR << "/" << program << "' " << args << " >program.log 2>&1 &\n"
        << "PID=$!\n"
        << steps << "\nstatus=$?\n"
        << "kill \"$PID\" 2>/dev/null; wait \"$PID\" 2>/dev/null\n"
        << (manager == Manager::kOpenbox ? "kill \"$WMPID\" 2>/dev/null\n" : "")
        << "exit $status\n";
  }
  std::string cmd = "bash '" + script + "' >'" + folder + "/drive.log' 2>&1";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline QImage Grab(const std::string& folder, int n, const std::string& name) {
  return QImage(QString::fromStdString(folder + "/grab" + std::to_string(n) + "/" + name + ".png"));
}

// Keeps a test's folder as /tmp/kx-onscreen-last for a look at the
// pictures when the test failed (or when KX_KEEP_ONSCREEN is set).
inline void KeepForALook(bool failed, const std::string& folder) {
  if (failed || std::getenv("KX_KEEP_ONSCREEN"))
    std::system(("rm -rf /tmp/kx-onscreen-last && cp -r '" + folder + "' /tmp/kx-onscreen-last").c_str());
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

}  // namespace OnScreen
