// Runs of the TeX engine for the tests: a scripted terminal, a folder
// with the pool file, small sizes, and the terminal text of the run.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Frontend.h"
#include "tests/util/TestUtil.h"
#include "tex/TeXGlobals.h"

namespace TeXTest {

// Types the scripted lines one by one at the terminal; Esc when they are
// used up.
class ScriptedTerminal : public Platform::Frontend {
 public:
  std::deque<std::string> lines;
  bool desktop = false;  // a person at the screen, not a batch of documents
  void SupplyLine() override;
  bool QuitsAfterDocuments() const override { return !desktop; }
};

class TeXRunTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Small sizes that pass every check.
  static TeXGlobals::Sizes TestSizes();
  // Runs INITEX with the typed lines; `body` runs in place of main control.
  std::string RunINITEX(std::vector<std::string> typed, std::function<void()> body = {});
  void WritePool(const std::string& text);

  TestUtil::TempDir dir;
  TeXGlobals::Sizes saved;
  ScriptedTerminal term;
};

// Puts the sizes into the configuration.
void UseSizes(const TeXGlobals::Sizes& s);

// Text printed while `f` runs, with the selector on the terminal only.
std::string Printed(const std::function<void()>& f);

}  // namespace TeXTest

namespace TeXTest {

// A stand-in for main control in tests of the token reader: characters
// are printed as they come, \def and its kin, \begingroup, \endgroup,
// \uppercase and \lowercase act, other commands print their names in
// brackets; \end stops. The run is put into scroll mode first.
void TypesetTokens();

}  // namespace TeXTest
