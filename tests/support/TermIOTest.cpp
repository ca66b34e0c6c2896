// Writing to the terminal and reading typed lines from it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <optional>

#include "platform/AppleEvents.h"
#include "platform/ConsoleFrontend.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Windows.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/ZevezaDizuv.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

class TermIOTest : public TestUtil::SupportTest {
 protected:
  void TearDown() override {
    ClearMenuBar();
    TermIO::ReallyClear();
  }

  static void Type(const std::string& keys) {
    for (char c : keys) PostKey(uint8_t(c));
  }

  // Reads one typed line (without its carriage return); false when cancelled.
  static bool ReadLine(std::string& line) {
    line.clear();
    char ch;
    while (TermIO::Read(ch)) {
      if (ch == '\r') return true;
      line += ch;
    }
    return false;
  }

  static bool WarningShown(const std::string& text) {
    for (const auto& d : DialogHistory())
      if (d.id == LowLevel::kWarningAlert && d.params[0] == text) return true;
    return false;
  }
};

TEST_F(TermIOTest, LinesEndAtLineEndsAndAt512Characters) {
  struct Case {
    std::string written;
    std::vector<std::string> lines;
    std::string current;
  } cases[] = {
      {"abcdefghij\n", {"abcdefghij"}, ""},
      {"one\rtwo\n\nthree", {"one", "two", ""}, "three"},
      {std::string(512, 'a'), {}, std::string(512, 'a')},
      {std::string(512, 'a') + "b", {std::string(512, 'a')}, "b"},
      {std::string(512, 'a') + "\n", {std::string(512, 'a')}, ""},
      {std::string(1025, 'c'), {std::string(512, 'c'), std::string(512, 'c')}, "c"},
  };
  for (const auto& c : cases) {
    TermIO::ReallyClear();
    for (char ch : c.written) TermIO::Write(ch);
    EXPECT_EQ(TermIO::Lines(), c.lines) << c.written.substr(0, 20);
    EXPECT_EQ(TermIO::CurrentLine(), c.current);
    EXPECT_EQ(TermIO::CharsOnLine(), int16_t(c.current.size()));
  }
}

TEST_F(TermIOTest, StringsStopAtTheirFirstNul) {
  TermIO::WriteString(std::string_view("ab\0cd", 5));
  TermIO::WriteStrPtr("ef");
  TermIO::WriteStrPtr(nullptr);
  TermIO::WriteLn();
  EXPECT_EQ(TermIO::Lines(), std::vector<std::string>{"abef"});
}

TEST_F(TermIOTest, NumbersAreWrittenWithoutPadding) {
  struct Case {
    int32_t n;
    const char* text;
  } ints[] = {{INT32_MIN, "-2147483648"}, {0, "0"}, {-7, "-7"}, {INT32_MAX, "2147483647"}};
  for (const auto& c : ints) {
    TermIO::ReallyClear();
    TermIO::WriteLongInt(c.n);
    EXPECT_EQ(TermIO::CurrentLine(), c.text);
  }
  TermIO::ReallyClear();
  TermIO::WriteLongCard(UINT32_MAX);
  EXPECT_EQ(TermIO::CurrentLine(), "4294967295");
}

TEST_F(TermIOTest, PathsAreWrittenInSlashFormAndQuotedWhenTheyHoldABlank) {
  struct Case {
    const char* path;
    const char* written;
  } cases[] = {
      {"/usr/local/x.tex", "/usr/local/x.tex"},
      {"/Users/me/My Paper.tex", "\"/Users/me/My Paper.tex\""},
      {":My Folder:", "\"My Folder/\""},
      {":sub:name.tex", "sub/name.tex"},
      {":name.tex", "./name.tex"},
      {"::up:x.tex", "../up/x.tex"},
      {":::x", "../../x"},
      {"plain.tex", "plain.tex"},
      {"Macintosh HD:Users:me:x.tex", "/Users/me/x.tex"},
  };
  for (const auto& c : cases) {
    TermIO::ReallyClear();
    TermIO::WritePath(c.path);
    EXPECT_EQ(TermIO::CurrentLine(), c.written) << c.path;
    TermIO::ReallyClear();
    TermIO::WritePathPtr(c.path);
    EXPECT_EQ(TermIO::CurrentLine(), c.written) << c.path;
  }
}

TEST_F(TermIOTest, ReadHandsOutOnlyTheTypedCharactersAfterThePrompt) {
  TermIO::WriteString("? ");
  Type("abc\r");
  Type("x\r");
  Type("\r");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(TermIO::Lines().back(), "? abc");
  // The next read starts a new line.
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "x");
  // An empty line hands out a single carriage return.
  char ch = 0;
  ASSERT_TRUE(TermIO::Read(ch));
  EXPECT_EQ(ch, '\r');
  EXPECT_EQ(TermIO::Lines(), (std::vector<std::string>{"? abc", "x", ""}));
}

TEST_F(TermIOTest, EscAndCommandPeriodCancelAndTheNextReadClearsTheFlag) {
  for (uint16_t mods : {uint16_t(0), cmdKey}) {
    TermIO::ReallyClear();
    TermIO::WriteString("> ");
    Type("ab");
    PostKey(mods ? '.' : kEscapeChar, mods);
    Type("z\r");
    std::string line;
    EXPECT_FALSE(ReadLine(line));
    EXPECT_TRUE(LowLevel::interrupted);
    // The typed characters stay visible.
    EXPECT_EQ(TermIO::CurrentLine(), "> ab");
    ASSERT_TRUE(ReadLine(line));
    EXPECT_FALSE(LowLevel::interrupted);
    EXPECT_EQ(line, "z");
  }
}

TEST_F(TermIOTest, ReadWithNoMoreInputCancels) {
  char ch;
  EXPECT_FALSE(TermIO::Read(ch));
  EXPECT_TRUE(LowLevel::interrupted);
}

TEST_F(TermIOTest, BackspaceNeverErasesThePrompt) {
  TermIO::WriteString("ab> ");
  PostKey(kBackspaceChar);
  EXPECT_EQ(TermIO::CurrentLine(), "ab> ");
  Type("xy");
  for (int i = 0; i < 5; ++i) PostKey(kBackspaceChar);
  Type("q\r");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "q");
  EXPECT_EQ(TermIO::Lines().back(), "ab> q");
}

TEST_F(TermIOTest, TypingTakesPrintableCharactersUpTo511OnTheLine) {
  TermIO::WriteString(std::string(505, '.'));
  uint32_t beeps = BeepCount();
  Type("\t\x01");  // tab, a control character: ignored
  Type("\xC5\x99");  // a letter in UTF-8: two bytes of the line
  Type("0123456789\r");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "\xC5\x99" "0123");
  EXPECT_EQ(TermIO::Lines().back().size(), 511u);
  EXPECT_EQ(BeepCount() - beeps, 6u);
}

// A line typed (or pasted, or piped into the console) far longer than the
// terminal takes is read as its first 511 characters, the rest refused
// with a beep each; the keys are taken as they come, without counting
// the queue again at each one (200,000 of them took many seconds so).
TEST_F(TermIOTest, AVeryLongTypedLineIsCutAtTheLinesEnd) {
  const size_t typed = 200000;
  uint32_t beeps = BeepCount();
  Type(std::string(typed, 'x') + "\r");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, std::string(511, 'x'));
  EXPECT_EQ(BeepCount() - beeps, typed - 511);
  EXPECT_EQ(QueuedEvents(), 0u);
}

// Backspace takes back a whole UTF-8 letter, never half of one.
TEST_F(TermIOTest, BackspaceRemovesAWholeLetter) {
  TermIO::WriteString("? ");
  Type("a\xC5\x99\b\xC3\xA9\xE2\x82\xAC\b\r");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "a\xC3\xA9");
}

TEST_F(TermIOTest, PasteTypesTheClipboardUpToItsFirstLineEnd) {
  Menu& edit = InsertMenu(3, "Edit");
  edit.items = {{"Undo", true, 0, 'Z'}, {"-", false}, {"Cut", true, 0, 'X'},
                {"Copy", true, 0, 'C'}, {"Paste", true, 0, 'V'}};
  ZevezaDizuv::SetClipboardText("caf\x8E au lait\nnext line");
  TermIO::WriteString("? ");
  Type("x");
  PostKey('v', cmdKey);
  Type("!\r");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "xcaf\x8E au lait!");
  // Copy and Paste are disabled again after the choice.
  EXPECT_FALSE(MenuItemEnabled(3, 5));

  ZevezaDizuv::SetClipboardText("");
  PostKey('v', cmdKey);
  Type("\r\r");  // the first Return closes the Warning
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(WarningShown("Nothing to paste!"));
}

// A person at a menu bar: sees whether Paste can be chosen while the line
// is waited for, chooses it with the mouse and ends the line.
class PastesFromTheMenuBar : public Frontend {
 public:
  void SupplyLine() override {
    if (chosen) return PostKey(kReturnChar);
    pasteShown = MenuItemEnabled(3, 5);
    PostMenuChoice(3, 5);
    chosen = true;
  }
  bool pasteShown = false;
  bool chosen = false;
};

TEST_F(TermIOTest, PasteChosenInTheMenuBarWhileALineIsTyped) {
  Menu& edit = InsertMenu(3, "Edit");
  edit.items = {{"Undo"}, {"-", false}, {"Cut"}, {"Copy"}, {"Paste"}};
  ZevezaDizuv::SetClipboardText("from the clipboard");
  PastesFromTheMenuBar person;
  SetFrontend(&person);
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  SetFrontend(nullptr);
  EXPECT_TRUE(person.pasteShown);
  EXPECT_EQ(line, "from the clipboard");
  EXPECT_FALSE(MenuItemEnabled(3, 5));  // outside the typing loop
}

// A person on the desktop at a prompt that a quit answers: the program's
// Quit item (off while a run goes on) can be chosen while the line is
// waited for, and choosing it answers as the quit key does.
class ChoosesQuitFromTheMenuBar : public Frontend {
 public:
  void SupplyLine() override {
    if (chosen) return;
    quitShown = MenuItemEnabled(1, 3);
    PostMenuChoice(1, 3);
    chosen = true;
  }
  bool QuitsAfterDocuments() const override { return false; }
  bool quitShown = false;
  bool chosen = false;
};

TEST_F(TermIOTest, TheQuitItemAnswersAPromptThatTakesAnAnswerForIt) {
  Menu& file = InsertMenu(1, "File");
  file.items = {{"Save Text..."}, {"-", false}, {"Quit", false, 0, 'Q'}};
  ChoosesQuitFromTheMenuBar person;
  SetFrontend(&person);
  std::string line;
  {
    TermIO::AnswerOnQuit quit('X');
    ASSERT_TRUE(ReadLine(line));
  }
  SetFrontend(nullptr);
  EXPECT_TRUE(person.quitShown);
  EXPECT_EQ(line, "X");
  EXPECT_TRUE(QuitQueued());
  EXPECT_FALSE(MenuItemEnabled(1, 3));  // off again with the run
  FlushEvents(everyEvent);
}

// While a line is read, a press in another window brings it forward, but
// not one in its size box: a window system fitting the window to the
// screen posts such a press, and the prompt keeps the front.
TEST_F(TermIOTest, APressInAnotherWindowsSizeBoxLeavesTheFrontAlone) {
  WindowID back = NewWindow("Back", {100, 100, 300, 300}, 0);
  WindowID front = NewWindow("Front", {150, 150, 350, 350}, 0);
  ASSERT_EQ(FrontWindow(), front);
  auto press = [](WindowID w, Point where) {
    EventRecord ev;
    ev.what = mouseDown;
    ev.message = uint32_t(w);
    ev.where = where;
    PostEvent(ev);
  };
  press(back, GrowPoint(*GetWindow(back)));
  Type("a\r");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(FrontWindow(), front);
  // Named by the window system, the window behind takes the press even
  // where the front one lies over it.
  press(back, {200, 200});
  Type("b\r");
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(FrontWindow(), back);
  DisposeWindow(front);
  DisposeWindow(back);
  FlushEvents(everyEvent);
}

// A person who types part of a line and then asks to quit (Ctrl+Q, the
// window system's quit); when the quit does not end the line, the rest of
// the line follows.
class QuitsWhileTyping : public Frontend {
 public:
  explicit QuitsWhileTyping(bool desktop) : desktop_(desktop) {}
  void SupplyLine() override {
    if (step++ == 0) return PostAppleEvent({kCoreEventClass, kAEQuitApplication, {}, 0});
    for (char c : std::string("c\r")) PostKey(uint8_t(c));
  }
  bool QuitsAfterDocuments() const override { return !desktop_; }
  int step = 0;

 private:
  bool desktop_;
};

// At a prompt that takes an answer for a quit, the quit (asked for before
// or while the line is typed) types that answer in place of what was
// typed, with a note; elsewhere the line goes on, and so it does in the
// console, whose queued quit is its own plan to quit after its documents.
// Either way the quit stays queued for the application, and the prompt's
// answer ends with its scope.
TEST_F(TermIOTest, AQuitAnswersThePromptThatTakesAnAnswerForIt) {
  struct Case {
    const char* name;
    bool answers;
    bool desktop;
    bool queuedBefore;
    const char* line;
  } cases[] = {
      {"while typing, at an error prompt", true, true, false, "X"},
      {"before the prompt", true, true, true, "X"},
      {"at another prompt", false, true, false, "abc"},
      {"in the console", false, false, false, "abc"},
  };
  for (const Case& c : cases) {
    TermIO::ReallyClear();
    FlushEvents(everyEvent);
    QuitsWhileTyping person(c.desktop);
    SetFrontend(&person);
    if (c.queuedBefore) PostAppleEvent({kCoreEventClass, kAEQuitApplication, {}, 0});
    TermIO::WriteString("? ");
    Type("ab");
    std::string line;
    {
      std::optional<TermIO::AnswerOnQuit> quit;
      if (c.answers || !c.desktop) quit.emplace('X');
      EXPECT_TRUE(ReadLine(line)) << c.name;
    }
    SetFrontend(nullptr);
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_TRUE(QuitQueued()) << c.name;
    const std::vector<std::string>& lines = TermIO::Lines();
    if (c.answers) {
      ASSERT_GE(lines.size(), 2u) << c.name;
      EXPECT_EQ(lines[lines.size() - 2], "? X") << c.name;
      EXPECT_EQ(lines.back().rfind("(Quit: answered X;", 0), 0u) << lines.back();
    } else {
      EXPECT_EQ(lines.back(), "? abc") << c.name;
    }
  }
  // Out of the answer's scope a queued quit leaves the line to the typist.
  TermIO::ReallyClear();
  Type("z\r");
  std::string line;
  ASSERT_TRUE(ReadLine(line));
  EXPECT_EQ(line, "z");
  FlushEvents(everyEvent);
}

TEST_F(TermIOTest, ReadIntAccumulatesDigitsAndFlipsTheSignAtEachMinus) {
  struct Case {
    const char* typed;
    int16_t n;
  } cases[] = {{"42\r", 42}, {"-12\r", -12}, {"--7x\r", 7}, {"a1-b2\r", -12}, {"\r", 0}};
  for (const auto& c : cases) {
    Type(c.typed);
    int16_t n = 99;
    TermIO::ReadInt(n);
    EXPECT_EQ(n, c.n) << c.typed;
  }
}

int polls = 0;
void CountPoll() { ++polls; }

TEST_F(TermIOTest, StoppedPollsOnlyWhenAPollIsDue) {
  LowLevel::EventProc = CountPoll;
  LowLevel::interrupted = true;
  LowLevel::nextcheck = TickCount() + 100;
  polls = 0;
  EXPECT_FALSE(TermIO::Stopped());
  EXPECT_EQ(polls, 0);
  AdvanceTicks(101);
  EXPECT_TRUE(TermIO::Stopped());
  EXPECT_EQ(polls, 1);
}

// Runs `child` in a process whose standard input is `input` and returns
// what it wrote on standard output; with `interruptAfter`, the child gets
// a SIGINT once it has written that text, before its input ends.
std::string RunWithConsole(const std::string& input, void (*child)(),
                           const std::string& interruptAfter = "") {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    child();
    std::fflush(stdout);
    _exit(0);
  }
  close(in[0]);
  close(out[1]);
  if (write(in[1], input.data(), input.size()) != ssize_t(input.size())) return "write failed";
  std::string result;
  char buf[512];
  ssize_t n;
  if (!interruptAfter.empty()) {
    while (result.find(interruptAfter) == std::string::npos &&
           (n = read(out[0], buf, sizeof buf)) > 0)
      result.append(buf, size_t(n));
    usleep(50000);  // let the child wait for its input
    kill(pid, SIGINT);
  }
  close(in[1]);
  while ((n = read(out[0], buf, sizeof buf)) > 0) result.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

void EchoOneLine() {
  SetFrontend(&ConsoleFrontend());
  TermIO::WriteString("Kxset banner");
  TermIO::WriteLn();
  TermIO::WriteString("Name? ");
  std::string line;
  char ch;
  while (TermIO::Read(ch) && ch != '\r') line += ch;
  TermIO::WriteString("got: " + line);
  TermIO::WriteLn();
  if (!TermIO::Read(ch)) TermIO::WriteString("cancelled");
  TermIO::WriteLn();
}

TEST_F(TermIOTest, TheConsoleShowsTheTerminalAndReadsTypedLines) {
  std::string out = RunWithConsole("caf\xC3\xA9 ok\n", EchoOneLine);
  // A letter beyond ASCII arrives as its UTF-8 bytes and shows as it was typed.
  EXPECT_EQ(out, "Kxset banner\nName? caf\xC3\xA9 ok\ngot: caf\xC3\xA9 ok\ncancelled\n");
}

void ReadOnce() {
  SetFrontend(&ConsoleFrontend());
  TermIO::WriteString("? ");
  char ch;
  bool typed = TermIO::Read(ch);
  TermIO::WriteString(typed ? "typed" : LowLevel::interrupted ? "interrupted" : "?");
  TermIO::WriteLn();
}

TEST_F(TermIOTest, CtrlCCancelsAWaitForATypedLine) {
  std::string out = RunWithConsole("", ReadOnce, "? ");
  EXPECT_EQ(out, "? \ninterrupted\n");
}

}  // namespace
