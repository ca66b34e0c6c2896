#include "tests/tex/MainControlTestUtil.h"

namespace TeXTest {

void MainControlRun::SetUp() {
  TeXRunTest::SetUp();
  for (const char* f : {"tbrm.tfm", "tlig.tfm"})
    TestUtil::WriteFile(dir.File(f), TestUtil::ReadFile(TestUtil::BuildFixturePath(f)));
}

std::string MainControlRun::Run(const std::string& text, std::vector<std::string> typed) {
  TestUtil::WriteFile(dir.File("job.tex"),
                      "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6 \\tracingonline=1\n"
                      "\\showboxbreadth=100 \\showboxdepth=100\n" + text);
  typed.insert(typed.begin(), "job");
  return RunINITEX(typed);
}

std::string MainControlRun::Log() { return TestUtil::ReadFile(dir.File("job.log")); }

}  // namespace TeXTest
