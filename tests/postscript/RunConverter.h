// Runs the converter in the test's process as the caller does: "dvips"
// and the arguments, with the terminal's text of the run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "postscript/DVIPS.h"
#include "tests/util/TestUtil.h"

namespace RunConverter {

struct Outcome {
  int32_t result;
  std::string terminal;
};

inline Outcome Run(std::vector<std::string> args) {
  args.insert(args.begin(), "dvips");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  TestUtil::ClearTerminal();
  int32_t result = -1;
  DVIPS::RunDVIPS(static_cast<int>(argv.size()), argv.data(), result);
  return {result, TestUtil::TerminalText()};
}

// What a run has written so far to its output stream; writing goes on
// at the end.
inline std::string Written(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  int c;
  while ((c = std::getc(f)) != EOF) out += static_cast<char>(c);
  std::fseek(f, 0, SEEK_END);
  return out;
}

}  // namespace RunConverter
