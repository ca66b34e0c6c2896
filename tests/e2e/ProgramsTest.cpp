// The three programs started as processes, with standard input at its end
// and a preferences folder of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/util/TestUtil.h"

namespace {

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string output;  // standard output and error together
};

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::string& configHome) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", configHome.c_str(), 1);
    std::string path = std::string(KX_APP_DIR) + "/" + program;
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  Outcome o;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) o.output.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class ProgramsTest : public ::testing::Test {
 protected:
  TestUtil::TempDir home;
  TestUtil::TempDir work;
};

TEST_F(ProgramsTest, EachProgramStartsAndShowsItsBanner) {
  struct Case {
    const char* program;
    const char* banner;
  } cases[] = {{"Kxset", "Kxset"}, {"Kxft", "Kxft"}, {"Kxweb", "Kxweb"}};
  for (const auto& c : cases) {
    Outcome o = RunProgram(c.program, {}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << c.program << ":\n" << o.output;
    EXPECT_NE(o.output.find(c.banner), std::string::npos) << o.output;
  }
}

TEST_F(ProgramsTest, KxftTurnsAPropertyListIntoAFontMetricFile) {
  TestUtil::WriteFile(work.File("tiny.pl"),
                      "(FAMILY TINY)\n(DESIGNSIZE R 10.0)\n"
                      "(CHARACTER C A (CHARWD R 0.5) (CHARHT R 0.7))\n");
  Outcome o = RunProgram("Kxft", {"tiny.pl"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("tiny.tfm"))) << o.output;
  o = RunProgram("Kxft", {work.File("tiny.tfm")}, home.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  std::string pl = TestUtil::ReadFile(work.File("tiny.pl"));
  EXPECT_NE(pl.find("(CHARWD R 0.5)"), std::string::npos) << pl;
}

}  // namespace
