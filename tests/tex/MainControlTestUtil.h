// INITEX runs of a small source file with the test fonts at hand.
#pragma once
#include <string>
#include <vector>

#include "tests/tex/TeXTestUtil.h"

namespace TeXTest {

class MainControlRun : public TeXRunTest {
 public:
  void SetUp() override;
  // Runs INITEX on job.tex holding the grouping characters' catcodes and
  // `text'; the typed lines answer the questions. Gives the terminal text.
  std::string Run(const std::string& text, std::vector<std::string> typed = {});
  // Run in scroll mode, ended by \end.
  std::string RunScrolled(const std::string& text) { return Run("\\scrollmode " + text + "\\end\n"); }
  // The transcript of the last run.
  std::string Log();
};

}  // namespace TeXTest
