/*
 * Runs shell commands and a print filter through UnixCommands as real child processes and compares
 * what reaches the terminal text and the files they write. The fixture sets the shell from
 * configuration text and clears the terminal, so each comparison starts from an empty screen.
 * Filter tests go through a fixed order: open, send bytes one at a time, close, and only then read
 * the output, because the close is what sends the last partial block. Several tests end by asking
 * whether any child is still left, so a forgotten wait in one call shows up there.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/Events.h"
#include "support/Config.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "tests/support/ConfigTestUtil.h"

namespace {

using namespace UnixCommands;

class UnixCommandsTest : public ConfigTestUtil::ConfigTest {
 protected:
  // The terminal is cleared after the configuration is read, so that the next comparison sees only
  // what the command itself prints.
  void SetShell(const std::string& shell) {
    ASSERT_TRUE(Read("unix_shell = \"" + shell + "\"\n"));
    TestUtil::ClearTerminal();
  }
  // No child of this process is left, running or unreaped.
  static bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }
};

TEST_F(UnixCommandsTest, ShellsAreChosenByName) {
  CallUnixCommand("echo hello", true);
  EXPECT_EQ(TestUtil::TerminalText(), "hello\n");
  SetShell("nosuch");
  CallUnixCommand("echo hello", true);
  EXPECT_EQ(TestUtil::TerminalText(), "*** Unknown shell: nosuch ***\n");
  SetShell("sh");
  CallUnixCommand("echo out; echo err >&2", true);
  EXPECT_EQ(TestUtil::TerminalText(), "out\nerr\n");
  TestUtil::ClearTerminal();
  CallUnixCommand("echo quiet", false);
  EXPECT_EQ(TestUtil::TerminalText(), "");
  EXPECT_TRUE(NoChildLeft());
}

// A shell given by its path in the configuration runs that program under
// the name of its last component.
TEST_F(UnixCommandsTest, AShellGivenByPathRunsUnderItsLastName) {
  std::string shell = app.File("bin/kxshell");
  std::filesystem::create_directories(app.File("bin"));
  std::filesystem::create_symlink("/bin/sh", shell);
  SetShell(shell);
  CallUnixCommand("echo $0", true);
  EXPECT_EQ(TestUtil::TerminalText(), "kxshell\n");
}

TEST_F(UnixCommandsTest, ALongLineArrivesWholeAndInOrder) {
  // The loop prints 200 times 10 characters with no line end before the last echo, so 2000 bytes
  // arrive as one line.
  CallUnixCommand("i=0; while [ $i -lt 200 ]; do printf 0123456789; i=$((i+1)); done; echo", true);
  std::string all = TestUtil::TerminalText();
  // Line ends are removed before comparing, so breaks put into the long line do not count, while a
  // lost or swapped byte still does.
  all.erase(std::remove(all.begin(), all.end(), '\n'), all.end());
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "0123456789";
  EXPECT_EQ(all, expected);
}

TEST_F(UnixCommandsTest, CancelEndsASilentCommandPromptly) {
  // A static can be used by the lambda below without a capture. It outlives the test body, hence
  // the reset to zero.
  static int checks;
  checks = 0;
  // The cancel comes once the command's first line has been shown, however
  // slowly the command starts on a busy machine.
  LowLevel::EventProc = [] {
    if (++checks >= 3 && !LowLevel::interrupted &&
        TestUtil::TerminalText().find("started") != std::string::npos) {
      LowLevel::interrupted = true;
      LowLevel::nextcheck = 0;
    }
  };
  Platform::AdvanceTicks(10);
  auto start = std::chrono::steady_clock::now();
  CallUnixCommand("echo started; sleep 100", true);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Twenty seconds is far below the sleep of 100, so the limit holds only if the cancel cut the
  // command short.
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  EXPECT_EQ(TestUtil::TerminalText(), "started\n\n*** CANCELLED ***\n");
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(UnixCommandsTest, ConfiguredPathIsUsedAndPutBack) {
  // The value is copied, since the pointer from getenv may not survive a later change of the
  // environment.
  std::string before = getenv("PATH");
  Write("bin/kxhello", "#!/bin/sh\necho from the configured path\n");
  std::filesystem::permissions(app.File("bin/kxhello"), std::filesystem::perms::owner_all);
  ASSERT_TRUE(Read("unix_path = " + app.File("bin") + "/\n"));
  TestUtil::ClearTerminal();
  CallUnixCommand("kxhello", true);
  EXPECT_NE(TestUtil::TerminalText().find("from the configured path"), std::string::npos)
      << TestUtil::TerminalText();
  EXPECT_EQ(before, getenv("PATH"));
}

TEST_F(UnixCommandsTest, FilterGetsFullBlocksAndTheRestAtTheEnd) {
  TestUtil::TempDir out;
  std::string file = out.File("got");
  ASSERT_TRUE(OpenPrintFilter({"sh", "-c", "cat > \"$0\"; echo filter done", file}, "/bin"));
  // Of these 1024 bytes one block has gone out before the close, and the close sends the rest as a
  // second.
  for (int i = 0; i < 1024; ++i) SendPrintFilter(uint8_t('a' + i % 26));
  EXPECT_EQ(PrintFilterBlocksWritten(), 1u);
  ClosePrintFilter();
  EXPECT_EQ(PrintFilterBlocksWritten(), 2u);
  EXPECT_EQ(TestUtil::ReadFile(file).size(), 1024u);
  EXPECT_EQ(TestUtil::TerminalText(), "filter done\n");

  ASSERT_TRUE(OpenPrintFilter({"cat"}, "/usr/bin:/bin"));
  for (int i = 0; i < 100; ++i) SendPrintFilter('x');
  EXPECT_EQ(PrintFilterBlocksWritten(), 0u);
  ClosePrintFilter();
  EXPECT_EQ(PrintFilterBlocksWritten(), 1u);
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(UnixCommandsTest, FilterKeepsItsPipeWhenAnotherChildEnds) {
  TestUtil::TempDir out;
  std::string file = out.File("got");
  ASSERT_TRUE(OpenPrintFilter({"sh", "-c", "cat > \"$0\"", file}, "/bin"));
  for (int i = 0; i < 600; ++i) SendPrintFilter('a');
  // The other child is reaped halfway through the data. Bytes sent afterwards must still reach the
  // first filter, in order.
  pid_t other = fork();
  if (other == 0) _exit(0);
  ASSERT_GT(other, 0);
  waitpid(other, nullptr, 0);
  for (int i = 0; i < 600; ++i) SendPrintFilter('b');
  ClosePrintFilter();
  EXPECT_EQ(TestUtil::ReadFile(file), std::string(600, 'a') + std::string(600, 'b'));
}

TEST_F(UnixCommandsTest, FilterIsRunByItsWordsWithoutAShell) {
  EXPECT_EQ(CommandWords("  lpr\t-P  office -o x=1 "),
            (std::vector<std::string>{"lpr", "-P", "office", "-o", "x=1"}));
  EXPECT_TRUE(CommandWords(" \t").empty());
  TestUtil::TempDir out;
  // A word holding shell syntax reaches the program as it stands.
  ASSERT_TRUE(OpenPrintFilter({"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out.File("args"),
                               "a b", "$(touch " + out.File("ran") + ")", ";x"},
                              "/bin"));
  ClosePrintFilter();
  EXPECT_EQ(TestUtil::ReadFile(out.File("args")), "a b|$(touch " + out.File("ran") + ")|;x|");
  EXPECT_FALSE(std::filesystem::exists(out.File("ran")));
  EXPECT_FALSE(OpenPrintFilter({"kx-no-such-printer"}, "/bin"));
  EXPECT_EQ(TestUtil::TerminalText(), "*** Command not found: kx-no-such-printer ***\n");
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(UnixCommandsTest, FilterThatExitsAtOnceDropsTheBytes) {
  ASSERT_TRUE(OpenPrintFilter({"true"}, "/usr/bin:/bin"));
  // The wait gives the program time to exit, so the bytes meet a pipe without a reader. Such a
  // write raises SIGPIPE, which by default would end the test process.
  usleep(100000);
  for (int i = 0; i < 100000; ++i) SendPrintFilter('x');
  ClosePrintFilter();
  EXPECT_TRUE(NoChildLeft());
}

}  // namespace
