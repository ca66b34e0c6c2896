// The three programs on a display: each opens its terminal with its menu
// bar and banner, a menu chosen with the keyboard does its work, the About
// box opens and closes, and Kxft shows METAFONT's screen with the pixels
// the program drew.
#include <QImage>

#include <filesystem>

#include "tests/desktop/OnScreenTestUtil.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/ColonPaths.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/TestUtil.h"

namespace {

using OnScreen::DarkPixels;
using OnScreen::Grab;
using TestDvi::DviBuilder;

class ProgramsOnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnScreen::CanRun()) KX_MISSING() << "Xvfb or xdotool is missing";
  }
  void TearDown() override { OnScreen::KeepForALook(HasFailure(), dir_.path()); }
  TestUtil::TempDir dir_;
};

// The tests of the menus run with no window manager and under openbox.
class ProgramMenusOnScreenTest : public ProgramsOnScreenTest,
                                 public ::testing::WithParamInterface<OnScreen::Manager> {
 protected:
  void SetUp() override {
    if (!OnScreen::CanRunUnder(GetParam())) KX_MISSING() << "Xvfb, xdotool or openbox is missing";
  }
  int Drive(const std::string& program, const std::string& steps) {
    return OnScreen::Drive(dir_.path(), program, "", steps, GetParam());
  }
};

// The About box of the application menu (the first title of the bar):
// opened with a click and the keyboard, closed with Return; the second
// set of pictures is taken once the box shows, the third once it is gone.
constexpr const char* kAboutSteps = R"SH(
openmenu "$TITLE"
key Down Return
within 60 shows 2 dialog-128.png || fail "no About box"
key Return
within 60 lacks 3 dialog-128.png || fail "the About box stayed open"
)SH";

// The About box was shown in the second set of pictures, gone in the third.
void ExpectAboutBoxOpenedAndClosed(const std::string& dir) {
  EXPECT_TRUE(OnScreen::Exists(dir + "/grab2/dialog-128.png"));
  EXPECT_FALSE(OnScreen::Exists(dir + "/grab3/dialog-128.png"));
}

// The terminal shows the banner: text in its first lines, nothing far
// below them.
void ExpectBanner(const QImage& terminal) {
  ASSERT_FALSE(terminal.isNull());
  EXPECT_GT(DarkPixels(terminal, 0, 0, terminal.width() - 20, 20), 40);
  EXPECT_EQ(DarkPixels(terminal, 0, 200, terminal.width() - 20, 300), 0);
}

TEST_P(ProgramMenusOnScreenTest, KxsetRunsINITEXFromItsMenuAndTakesATypedLine) {
  const std::string& dir = dir_.path();
  // Set 4 once TeX's prompt shows on the second line, set 5 once its
  // closing lines show below the typed line.
  std::string steps = std::string("TITLE=Kxset\nfocus Kxset\ngrab 1\n") + kAboutSteps +
                      "focus Kxset\n"
                      "openmenu Kxset\n"
                      "key Right Right Right Down Down Down Return\n"  // TeX: INITEX (TeX ?.tex is disabled)
                      "asking() { grab 4; [ \"$(dark grab4/Kxset.png 0 20 40 14)\" -gt 10 ]; }\n"
                      "within 90 asking || fail 'no prompt of TeX'\n"
                      "type '\\end'\n"
                      "key Return\n"
                      "written texput.log\n"
                      "closed() { grab 5; [ \"$(dark grab5/Kxset.png 0 36 400 28)\" -gt 100 ]; }\n"
                      "within 90 closed || fail 'no closing lines of TeX'\n";
  int status = Drive("Kxset", steps);
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log");
  ExpectBanner(Grab(dir, 1, "Kxset"));
  ExpectAboutBoxOpenedAndClosed(dir);
  // TeX's banner and its prompt on two lines, nothing below them; after
  // the typed line, TeX's closing lines below it and its transcript.
  QImage asking = Grab(dir, 4, "Kxset"), done = Grab(dir, 5, "Kxset");
  ASSERT_FALSE(asking.isNull() || done.isNull()) << TestUtil::ReadFile(dir + "/program.log");
  EXPECT_GT(DarkPixels(asking, 0, 20, 40, 34), 10);  // "**" and the caret
  EXPECT_EQ(DarkPixels(asking, 0, 36, asking.width() - 20, 200), 0);
  EXPECT_GT(DarkPixels(done, 0, 36, done.width() - 20, 64), 100);
  EXPECT_TRUE(OnScreen::Exists(dir + "/texput.log")) << TestUtil::ReadFile(dir + "/program.log");
}

TEST_P(ProgramMenusOnScreenTest, KxftDrawsMetafontsScreen) {
  const std::string& dir = dir_.path();
  TestUtil::WriteFile(dir + "/square.mf", std::string(OnScreen::kSquareOnScreen) + "end.\n");
  std::string steps = std::string("TITLE=Kxft\nfocus Kxft\ngrab 1\n") + kAboutSteps +
                      "focus Kxft\n"
                      "openmenu Kxft\n"
                      "key Right Right Right Return\n"  // MF: its first item, Process MF File...
                      "focus 'Process MF file'\n"
                      "type '" + dir + "/square.mf'\n"
                      "key Return\n"
                      "win Screen >/dev/null\n"
                      "drawn() { grab 4; [ \"$(dark grab4/Screen.png 0 0 200 200)\" -eq 900 ]; }\n"
                      "within 90 drawn || fail 'no square on the screen'\n";
  // A screen with room for the whole 1024 by 1024 picture: shown pixel
  // for pixel.
  int status = OnScreen::Drive(dir_.path(), "Kxft", "", steps, GetParam(), {"1400x1300x24", ""});
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log");
  ExpectBanner(Grab(dir, 1, "Kxft"));
  ExpectAboutBoxOpenedAndClosed(dir);
  QImage screen = Grab(dir, 4, "Screen");
  ASSERT_FALSE(screen.isNull()) << TestUtil::ReadFile(dir + "/program.log");
  // Columns 10..39 and rows 160..189 are black, around them white.
  EXPECT_EQ(DarkPixels(screen, 10, 160, 40, 190), 30 * 30);
  EXPECT_EQ(DarkPixels(screen, 0, 0, 200, 200), 30 * 30);
}

// The steps that run a METAFONT source through MF > Process MF File and
// wait until the Screen window shows what `drawn` (a shell test taking
// picture set 2) looks for.
std::string ProcessMFFileSteps(const std::string& source, const std::string& drawn) {
  return "TITLE=Kxft\nfocus Kxft\n"
         "openmenu Kxft\n"
         "key Right Right Right Return\n"  // MF: its first item, Process MF File...
         "focus 'Process MF file'\n"
         "type '" + source + "'\n"
         "key Return\n"
         "win Screen >/dev/null\n"
         "drawn() { grab 2; " + drawn + "; }\n"
         "within 90 drawn || fail 'not drawn on the screen: " + drawn + "'\n";
}

// On a small screen the Screen window shows the whole picture, shrunk to
// fit: a 20pt proof character, whose baseline lies 760 pixels down the
// 1024-pixel picture, is seen down to its baseline, and the window is in
// front after the run.
TEST_P(ProgramMenusOnScreenTest, KxftShowsAWholeProofCharacterOnASmallScreen) {
  const std::string& dir = dir_.path();
  TestUtil::WriteFile(dir + "/tall.mf",
                      "mode_setup; beginchar(\"I\", 10pt#, 20pt#, 0);\n"
                      "fill unitsquare xscaled w yscaled h; endchar;\nend.\n");
  // Seen down to its baseline.
  std::string steps =
      ProcessMFFileSteps(dir + "/tall.mf", "[ \"$(dark grab2/Screen.png 30 300 190 370)\" -gt 10000 ]");
  int status = OnScreen::Drive(dir, "Kxft", "", steps, GetParam(), {"800x600x24", ""});
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log");
  QImage screen = Grab(dir, 2, "Screen");
  ASSERT_FALSE(screen.isNull()) << TestUtil::ReadFile(dir + "/program.log");
  EXPECT_LE(screen.height(), 600);
  // The character, 360 by 720 pixels from (40, 40) of the picture, at half
  // size: black from row 20 to its baseline at row 380, and white below
  // the box's rule there.
  EXPECT_EQ(DarkPixels(screen, 30, 30, 190, 370), 160 * 340);
  EXPECT_EQ(DarkPixels(screen, 0, 390, screen.width(), screen.height()), 0);
}

// A character that fits the Screen window at full size, though not from
// the picture's corner (its foot lies below the window's bottom there),
// is shown whole with room on every side: not flush against the window's
// top, where it would look cut off, and at its own distance from the left.
TEST_P(ProgramMenusOnScreenTest, KxftShowsACharacterThatFitsWithRoomAround) {
  const std::string& dir = dir_.path();
  // 6pt by 11pt above the baseline and 2.5pt below, at proof mode's 36
  // pixels to the point: 216 by 486 pixels from (40, 40) of the picture,
  // in a window of 512 by 512 pixels.
  TestUtil::WriteFile(dir + "/deep.mf",
                      "mode:=proof; mode_setup; beginchar(\"J\", 6pt#, 11pt#, 2.5pt#);\n"
                      "fill (0,-d)--(w,-d)--(w,h)--(0,h)--cycle; endchar;\nforever: endfor\n");
  std::string steps =
      ProcessMFFileSteps(dir + "/deep.mf", "[ \"$(dark grab2/Screen.png 0 0 512 512)\" -gt 100000 ]");
  int status = OnScreen::Drive(dir, "Kxft", "", steps, GetParam(), {"1024x768x24", ""});
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log");
  QImage screen = Grab(dir, 2, "Screen");
  ASSERT_FALSE(screen.isNull()) << TestUtil::ReadFile(dir + "/program.log");
  const auto [left, top, right, bottom] = OnScreen::InkBox(screen);
  // At full size (the fill covers a pixel more on each side), all of it,
  // with room above and below.
  EXPECT_NEAR(bottom - top + 1, 486, 2);
  EXPECT_NEAR(right - left + 1, 216, 2);
  EXPECT_GE(top, 8) << "the character's top is cut off";
  EXPECT_LE(bottom, screen.height() - 8) << "the character's foot is cut off";
  EXPECT_NEAR(left, 40, 1);
  EXPECT_EQ(OnScreen::DarkPixels(screen, left, top, right + 1, bottom + 1), (right - left + 1) * (bottom - top + 1));
}

TEST_P(ProgramMenusOnScreenTest, KxwebTranslatesThroughItsCommandKey) {
  if (!OnScreen::HaveTool("tth")) KX_MISSING() << "tth is missing";
  const std::string& dir = dir_.path();
  TestUtil::WriteFile(dir + "/note.tex", "\\section{Hello}\nA short note.\n\\bye\n");
  std::string steps = std::string("TITLE=Kxweb\nfocus Kxweb\ngrab 1\n") + kAboutSteps +
                      "focus Kxweb\n"
                      "key ctrl+o\n"  // File: Translate TeX File...
                      "focus 'Translate TeX file'\n"
                      "type '" + dir + "/note.tex'\n"
                      "key Return\n"
                      "written note.html\n";
  int status = Drive("Kxweb", steps);
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log");
  ExpectBanner(Grab(dir, 1, "Kxweb"));
  ExpectAboutBoxOpenedAndClosed(dir);
  EXPECT_TRUE(OnScreen::Exists(dir + "/note.html")) << TestUtil::ReadFile(dir + "/program.log");
}

// Kxset's menus: the TeX menu's first item asks for a file and typesets
// it; the Tools menu's first item shows the converter's options dialog,
// whose Save writes the PostScript file.
TEST_P(ProgramMenusOnScreenTest, KxsetTypesetsAndConvertsFromItsMenus) {
  const std::string& dir = dir_.path();
  TestUtil::WriteFile(dir + "/hello.tex", "\\footline={}\\vrule width 1in height 1in\\bye\n");
  std::string steps = std::string("TITLE=Kxset\nfocus Kxset\ngrab 1\n") + kAboutSteps +
                      "focus Kxset\n"
                      "openmenu Kxset\n"
                      "key Right Right Right Return\n"  // TeX: its first item, TeX File...
                      "focus 'Typeset TeX file'\n"
                      "type '" + dir + "/hello.tex'\n"
                      "key Return\n"
                      "written hello.dvi\n"
                      // The run's end: its transcript says where the DVI file went.
                      "within 60 grep -q 'Output written on' hello.log || fail 'the run did not end'\n"
                      "focus Kxset\n"
                      "openmenu Kxset\n"
                      "key Right Right Right Right Right Return\n"  // Tools: DVIPS
                      "within 60 shows 4 dialog-230.png || fail 'no options of the converter'\n"
                      "key Return\n"
                      "written hello.ps\n";
  int status = Drive("Kxset", steps);
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log");
  ExpectAboutBoxOpenedAndClosed(dir);
  EXPECT_EQ(TestUtil::ReadFile(dir + "/grab1/Kxset-menus.txt"),
            "Kxset\nFile\nEdit\nTeX\nView\nTools\nConfig\nHelp\n");
  EXPECT_TRUE(OnScreen::Exists(dir + "/hello.dvi")) << TestUtil::ReadFile(dir + "/program.log");
  EXPECT_TRUE(OnScreen::Exists(dir + "/grab4/dialog-230.png")) << TestUtil::ReadFile(dir + "/program.log");
  EXPECT_TRUE(OnScreen::Exists(dir + "/hello.ps")) << TestUtil::ReadFile(dir + "/program.log");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ProgramMenusOnScreenTest,
                         ::testing::Values(OnScreen::Manager::kNone, OnScreen::Manager::kOpenbox),
                         [](const auto& info) { return OnScreen::ManagerName(info.param); });

}  // namespace

namespace {

// Started only to print, Kxset prints and ends by itself, with no one
// there to quit it.
TEST_F(ProgramsOnScreenTest, KxsetStartedToPrintEndsWhenItHasPrinted) {
  const std::string& dir = dir_.path();
  TestUtil::WriteFile(dir + "/notes.txt", "a line to print\n");
  std::string steps = "within 90 ended || fail 'Kxset is still running'\n";
  int status = OnScreen::Drive(dir, "Kxset", "--print notes.txt", steps);
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
}

// Started from a file manager with a document that is not there, Kxset
// says why in an alert as well as on standard error, and ends with status
// 1 once the alert is answered; neither names the file by a colon path.
TEST_F(ProgramsOnScreenTest, AStartWithAMissingDocumentSaysSoInAnAlert) {
  const std::string& dir = dir_.path();
  std::string steps = "focus Warning\n"
                      "grab 1\n"
                      "key Return\n"
                      "within 60 ended || fail 'Kxset is still running after the alert'\n"
                      "wait \"$PID\"; echo $? > status.txt\n";
  int status = OnScreen::Drive(dir, "Kxset", "nosuch.tex", steps);
  ASSERT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
  EXPECT_EQ(TestUtil::ReadFile(dir + "/status.txt"), "1\n");
  const std::string said = "Kxset: no such file: nosuch.tex";
  const std::string alert = TestUtil::ReadFile(dir + "/grab1/dialog-201-text.txt");
  const std::string stderrText = TestUtil::ReadFile(dir + "/program.log");
  EXPECT_NE(alert.find(said), std::string::npos) << alert;
  EXPECT_NE(stderrText.find(said + "\n"), std::string::npos) << stderrText;
  EXPECT_TRUE(TestUtil::ShowsNoColonPath(alert + stderrText));
  // No terminal window opened: there is nothing for it to do.
  EXPECT_FALSE(OnScreen::Exists(dir + "/grab1/Kxset.png"));
}

// On the desktop a second start hands a DVI file to open to the Kxset
// that runs on its display, where it gets its view window; the second
// start ends at once. A print asked for by a script is done by its own
// start, never by the running Kxset.
TEST_F(ProgramsOnScreenTest, ASecondStartHandsItsDocumentsToTheRunningKxset) {
  const std::string& dir = dir_.path();
  const std::string config = dir + "/config";
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, dir, config);
  ASSERT_EQ(o.status, 0) << o.output;
  const std::string prefs = config + "/Kxset.prefs";
  E2E::NameLocalConfig(prefs, config + "/Local");
  TestUtil::WriteFile(config + "/Local", "to_printer = true\nbypass_print_dialog = true\nunix_path = \"" +
                                             dir + "/bin:/usr/bin:/bin\"\n");
  std::filesystem::create_directories(dir + "/bin");
  TestUtil::WriteFile(dir + "/bin/lpr", "#!/bin/sh\ncat > \"$(dirname \"$0\")/input\"\n");
  std::filesystem::permissions(dir + "/bin/lpr", std::filesystem::perms::owner_all);
  const std::string ps = "%!PS\n72 72 moveto 144 144 lineto stroke showpage\n";
  TestUtil::WriteFile(dir + "/page.ps", ps);
  DviBuilder d;
  d.Bop(1);
  d.Eop();
  auto bytes = d.Finish();
  TestUtil::WriteFile(dir + "/doc.dvi", std::string(bytes.begin(), bytes.end()));
  const std::string kxset = std::string(KX_APP_DIR) + "/Kxset";
  std::string steps = "win Kxset >/dev/null\n"
                      "within 60 test -S config/kx-KXST-*.sock || fail 'Kxset does not listen'\n"
                      "timeout 30 '" + kxset + "' --print page.ps >second.log 2>&1 || exit 1\n"
                      "written bin/input\n"
                      "timeout 30 '" + kxset + "' doc.dvi >>second.log 2>&1 || exit 1\n"
                      "win 'doc\\.dvi.*' >/dev/null\n"
                      "kill -0 \"$PID\" || { echo 'the first Kxset ended' >&2; exit 1; }\n";
  int status = OnScreen::Drive(dir, "Kxset", "", steps);
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
  std::string second = TestUtil::ReadFile(dir + "/second.log");
  EXPECT_EQ(second.find("Printing through the running Kxset"), std::string::npos) << second;
  EXPECT_NE(second.find("Opening in the running Kxset: " + dir + "/doc.dvi\n"), std::string::npos)
      << second;
  EXPECT_EQ(TestUtil::ReadFile(dir + "/bin/input"), ps);
}

// "e" at TeX's error prompt on the desktop: the editor of $VISUAL gets the
// file at the line and runs beside the program, which goes on serving its
// windows (its pictures are taken, its run ends and its menus come back)
// while the editor still runs; once the editor ends it is reaped, never
// left a zombie.
TEST_F(ProgramsOnScreenTest, KxsetServesItsWindowsWhileTheEditorRuns) {
  const std::string& dir = dir_.path();
  const std::string config = dir + "/config";
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, dir, config);
  ASSERT_EQ(o.status, 0) << o.output;
  // A text editor of a signature that no program has: $VISUAL edits.
  E2E::NameLocalConfig(config + "/Kxset.prefs", config + "/Local");
  TestUtil::WriteFile(config + "/Local", "text_editor = ZZZZ\n");
  // The editor waits until the script lets it end (at most two minutes).
  TestUtil::WriteFile(dir + "/editor",
                      "#!/bin/sh\nfor a; do echo \"$a\"; done > '" + dir + "/editor.args'\n"
                      "echo $$ > '" + dir + "/editor.pid'\n"
                      "for i in $(seq 1200); do [ -e '" + dir + "/release' ] && exit 0; sleep 0.1; done\n");
  std::filesystem::permissions(dir + "/editor", std::filesystem::perms::owner_all);
  TestUtil::WriteFile(dir + "/bad.tex", "\\relax\n\\undefined\n\\bye\n");
  // The prompt "?" stands on the terminal's seventh line.
  std::string steps = "win Kxset >/dev/null\n"
                      "n=0\n"
                      "asking() { n=$((n + 1)); grab \"p$n\"; [ \"$(dark \"grabp$n/Kxset.png\" 0 92 12 12)\" -gt 4 ]; }\n"
                      "within 90 asking || fail 'no error prompt of TeX'\n"
                      "focus Kxset\n"
                      "type e\n"
                      "key Return\n"
                      "written editor.pid\n"
                      "E=$(cat editor.pid)\n"
                      "grab 2\n"
                      "ready TeX\n"
                      "kill -0 \"$E\" || fail 'the editor ended before it was let'\n"
                      "touch release\n"
                      "reaped() { [ ! -e \"/proc/$E\" ]; }\n"
                      "within 30 reaped || fail \"the editor was not reaped: $(cat /proc/$E/stat 2>&1)\"\n"
                      "kill -0 \"$PID\" || fail 'Kxset ended'\n";
  OnScreen::Display display;
  display.before = "export VISUAL='" + dir + "/editor'\nunset EDITOR";
  int status = OnScreen::Drive(dir, "Kxset", "bad.tex", steps, OnScreen::Manager::kNone, display);
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
  EXPECT_EQ(TestUtil::ReadFile(dir + "/editor.args"), "+2\n" + dir + "/bad.tex\n");
}

// Two desktops of one user, each on a display of its own, with one
// runtime folder: a start on the second display while Kxset runs on the
// first opens its own window there and listens beside the first, never
// handing its document to the first; a start on the first display hands
// its document to the Kxset there, whose window opens on the first
// display alone.
class HandOffOnScreenTest : public ProgramMenusOnScreenTest {};

TEST_P(HandOffOnScreenTest, EachDisplayHandsDocumentsOnlyToItsOwnKxset) {
  const std::string& dir = dir_.path();
  for (const char* name : {"second", "third"}) {
    DviBuilder d;
    d.Bop(1);
    d.Eop();
    auto bytes = d.Finish();
    TestUtil::WriteFile(dir + "/" + name + ".dvi", std::string(bytes.begin(), bytes.end()));
  }
  const std::string kxset = std::string(KX_APP_DIR) + "/Kxset";
  std::string steps =
      "A=$DISPLAY\n"
      "Xvfb -displayfd 8 -screen 0 1280x1024x24 -noreset -nolisten tcp 8>display2.txt 2>xvfb2.log &\n"
      "XVFB2=$! BPID=''\n"
      "trap 'kill $BPID 2>/dev/null; [ -n \"$BPID\" ] && wait $BPID; kill $XVFB2 2>/dev/null; cleanup' EXIT\n"
      "within 30 test -s display2.txt || fail 'the second Xvfb did not start'\n"
      "B=\":$(head -1 display2.txt)\"\n"
      // on: runs a command with DISPLAY set to a display
      "on() { local d=$1; shift; DISPLAY=$d \"$@\"; }\n"
      "win Kxset >/dev/null\n"
      "within 60 test -S \"config/kx-KXST-_${A#:}.sock\" || fail 'Kxset on the first display does not listen'\n"
      "DISPLAY=$B '" + kxset + "' second.dvi >second.log 2>&1 &\n"
      "BPID=$!\n"
      "on $B win 'second\\.dvi.*' >/dev/null\non $B win Kxset >/dev/null\n"
      "within 60 test -S \"config/kx-KXST-_${B#:}.sock\" || fail 'Kxset on the second display does not listen'\n"
      "kill -0 $BPID || fail 'the start on the second display ended'\n"
      "timeout 30 '" + kxset + "' third.dvi >third.log 2>&1 || fail 'the third start did not end'\n"
      "win 'third\\.dvi.*' >/dev/null\n"
      "sleep 1\n"
      "on $A visible 'second\\.dvi.*' && fail 'the second document opened on the first display'\n"
      "on $B visible 'third\\.dvi.*' && fail 'the third document opened on the second display'\n"
      "kill -0 $PID || fail 'the first Kxset ended'\n"
      "exit 0\n";
  int status = Drive("Kxset", steps);
  EXPECT_EQ(status, 0) << TestUtil::ReadFile(dir + "/drive.log") << TestUtil::ReadFile(dir + "/program.log");
  std::string second = TestUtil::ReadFile(dir + "/second.log"), third = TestUtil::ReadFile(dir + "/third.log");
  EXPECT_EQ(second.find("Opening in the running Kxset"), std::string::npos) << second;
  EXPECT_NE(third.find("Opening in the running Kxset: " + dir + "/third.dvi\n"), std::string::npos) << third;
}

// The first display under no window manager and under openbox; the
// second has none.
INSTANTIATE_TEST_SUITE_P(WindowManagers, HandOffOnScreenTest,
                         ::testing::Values(OnScreen::Manager::kNone, OnScreen::Manager::kOpenbox),
                         [](const auto& info) { return OnScreen::ManagerName(info.param); });

}  // namespace
