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

  // A box made from TeX source and its expected \showbox display.
  struct BoxCase {
    std::string name;
    std::string source;    // put between \setbox0= and \showbox0
    std::string expected;  // the box display
    const char* error;     // the one error the source gives, if any
  };
  // Runs each case after the `preamble` lines and compares the whole box
  // display; a case without an error must give none.
  void ExpectBoxes(const std::string& preamble, const std::vector<BoxCase>& cases);
};

// The box display of the first "\showbox0" in the text of a run, without
// its heading line.
std::string ShownBox(const std::string& out);

}  // namespace TeXTest
