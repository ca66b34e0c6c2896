/*
 * Runs small TeX sources through INITEX and picks out what they print. SetUp copies the fonts
 * first, Run then writes job.tex and returns the terminal text, and Log reads the transcript that
 * run left behind. ExpectBoxes builds on these, cutting each display out with ShownBox.
 */
#include "tests/tex/MainControlTestUtil.h"

#include <gtest/gtest.h>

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
  // The job name must come first, as it answers TeX's opening ** prompt.
  typed.insert(typed.begin(), "job");
  return RunINITEX(typed);
}

std::string ShownBox(const std::string& out) {
  const std::string head = "> \\box0=\n";
  size_t from = out.find(head);
  if (from == std::string::npos) return "(no box shown)";
  from += head.size();
  size_t to = out.find("\n\n! OK", from);
  return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

void MainControlRun::ExpectBoxes(const std::string& preamble, const std::vector<BoxCase>& cases) {
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = RunScrolled(preamble + "\\setbox0=" + c.source + "\\showbox0\n");
    EXPECT_EQ(ShownBox(out), c.expected) << out;
    if (c.error != nullptr) {
      EXPECT_NE(out.find(c.error), std::string::npos) << out;
    } else {
      // The only error line is the one that \showbox ends with.
      EXPECT_EQ(out.find("! "), out.find("! OK")) << out;
    }
  }
}

std::string MainControlRun::Log() { return TestUtil::ReadFile(dir.File("job.log")); }

}  // namespace TeXTest
