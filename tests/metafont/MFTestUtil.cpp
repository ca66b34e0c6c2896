/*
 * Runs the whole engine as a person at a terminal would, with scripted input and a fixed clock.
 * Set-up installs the scripted frontend, RunMF loads the typed lines and starts the engine, and
 * SupplyLine feeds one line per request until the script is used up. Tear-down removes the hooks
 * before the base fixture resets the rest.
 */
#include "tests/metafont/MFTestUtil.h"

#include "platform/Events.h"

namespace MFTestUtil {

void ScriptedTerminal::SupplyLine() {
  if (lines.empty()) {
    if (personCancels)
      Platform::PostKey(Platform::kEscapeChar);
    else
      Platform::PostInputEnd();
    return;
  }
  std::string line = lines.front();
  lines.pop_front();
  ++supplied;
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (char c : line) Platform::PostKey(uint8_t(c));
  Platform::PostKey(Platform::kReturnChar);
}

void ProgramTest::SetUp() {
  EngineTest::SetUp();
  Platform::SetFrontend(&term);
  MFPrint::dateclock = [](int32_t& minutes, int32_t& day, int32_t& month, int32_t& year) {
    minutes = 13 * 60 + 7;
    day = 4;
    month = 7;
    year = 1999;
  };
}

void ProgramTest::TearDown() {
  MFPrint::dateclock = nullptr;
  Platform::SetFrontend(nullptr);
  EngineTest::TearDown();
}

int32_t ProgramTest::RunMF(std::initializer_list<std::string> args, std::vector<std::string> typed) {
  term.lines.assign(typed.begin(), typed.end());
  std::vector<std::string> all{"mf"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> vector;
  for (auto& s : all) vector.push_back(s.data());
  // A null pointer ends the vector, as in main, and is not counted in the size passed below.
  vector.push_back(nullptr);
  TestUtil::ClearTerminal();
  int32_t result = -1;
  MF::RunMF(int32_t(all.size()), vector.data(), result);
  terminal = TestUtil::TerminalText();
  return result;
}

}  // namespace MFTestUtil
