// Whole INIMF runs that show values: a program of `show` statements, and
// the values it shows as the log records them.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "tests/metafont/MFTestUtil.h"

namespace ShowTestUtil {

struct Case {
  const char* expression;
  const char* shown;
};

// The start of every program: scroll mode, parentheses as delimiters, and
// pr(a,b), a known pair made from two numerics.
inline const char* kPrelude =
    "scrollmode; delimiters ();\n"
    "vardef pr(expr a, b) = save q_; pair q_; xpart q_=a; ypart q_=b; q_ enddef;\n";

// An expression whose operation is reported: a line of the report, and
// the value that is shown after it.
struct ErrorCase {
  const char* expression;
  const char* message;
  const char* shown;
};

class ShowTest : public MFTestUtil::ProgramTest {
 protected:
  // The values shown in a log: the text after ">> " up to the next line
  // that starts a message, an error or another value, without the closing
  // parenthesis of the input file.
  static std::vector<std::string> ShownValues(const std::string& log) {
    std::vector<std::string> values;
    std::istringstream in(log);
    bool inValue = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(">> ", 0) == 0) {
        values.push_back(line.substr(3));
        inValue = true;
      } else if (line.empty() || line.rfind("! ", 0) == 0 || line.rfind("{", 0) == 0 ||
                 line.rfind("l.", 0) == 0) {
        inValue = false;
      } else if (inValue) {
        values.back() += "\n" + line;
      }
    }
    for (std::string& v : values)
      if (v.size() >= 2 && v.substr(v.size() - 2) == " )") v.resize(v.size() - 2);
    return values;
  }
  // Runs the prelude, `extra`, then `show` of every case, each on a line
  // of its own; the values shown.
  std::vector<std::string> ShowAll(const std::vector<Case>& cases, const std::string& extra = "") {
    std::string text = std::string(kPrelude) + extra + "\n";
    for (const Case& c : cases) text += std::string("show ") + c.expression + ";\n";
    text += "end\n";
    Source("show.mf", text);
    RunMF({"--ini", "show"}, {});
    return ShownValues(Log("show"));
  }
  // Every case shows its value, and no error is reported.
  void ExpectShown(const std::vector<Case>& cases, const std::string& extra = "") {
    std::vector<std::string> values = ShowAll(cases, extra);
    std::string log = Log("show");
    ASSERT_EQ(values.size(), cases.size()) << log;
    for (size_t k = 0; k < cases.size(); ++k)
      EXPECT_EQ(values[k], cases[k].shown) << cases[k].expression;
    EXPECT_EQ(log.find("\n! "), std::string::npos) << log;
  }
  // Each case in a run of its own after `setup`: the report is made, the
  // value shown last is the expected one, and the run goes on.
  void ExpectErrors(const std::vector<ErrorCase>& cases, const std::string& setup = "") {
    for (const ErrorCase& c : cases) {
      std::string log =
          RunProgram(setup + "\nshow " + c.expression + ";\nmessage \"done\";");
      EXPECT_NE(log.find(c.message), std::string::npos) << c.expression << "\n" << log;
      std::vector<std::string> values = ShownValues(log);
      ASSERT_FALSE(values.empty()) << log;
      EXPECT_EQ(values.back().substr(0, values.back().find('\n')), c.shown)
          << c.expression << "\n" << log;
      EXPECT_NE(log.find("\ndone"), std::string::npos) << log;
    }
  }
  // The log of the prelude followed by `program` and the end, with the
  // typed lines.
  std::string RunProgram(const std::string& program, std::vector<std::string> typed = {}) {
    Source("prog.mf", std::string(kPrelude) + program + "\nend\n");
    RunMF({"--ini", "prog"}, std::move(typed));
    return Log("prog");
  }
};

}  // namespace ShowTestUtil
