// Kxweb as a person runs it: "Kxweb FILE.tex" translates the file with the
// installed tth and the shipped default configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

// The shipped configuration looks for tth in these folders.
bool TranslatorInstalled() {
  for (const char* folder : {"/usr/local/bin/", "/usr/bin/", "/bin/"})
    if (access((std::string(folder) + "tth").c_str(), X_OK) == 0) return true;
  return false;
}

TEST(KxwebProgramTest, TranslatesATeXFileIntoHTML) {
  if (!TranslatorInstalled()) GTEST_SKIP() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("small.tex"),
                      "\\section{Greetings}\nThe quick brown fox: $x^2+y^2$.\n\\end\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"small.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Calling Unix command: tth small.tex"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Time elapsed: "), std::string::npos) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("small.html"))) << o.output;
  std::string html = TestUtil::ReadFile(work.File("small.html"));
  EXPECT_NE(html.find("Greetings"), std::string::npos) << html;
  EXPECT_NE(html.find("The quick brown fox"), std::string::npos) << html;
  EXPECT_NE(html.find("<sup>2</sup>"), std::string::npos) << html;
  // A file tth cannot read makes no HTML file, and the status says so.
  o = E2E::RunProgram("Kxweb", {"missing.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("missing.html")));
}

}  // namespace
