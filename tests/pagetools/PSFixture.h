// A test base for the PostScript page tools: a temporary folder made
// current, small PostScript documents written into it, runs of a tool
// with an argument vector, and the order of the pages in an output.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fontutils/ToolFixture.h"

namespace PSFixture {

// The prologue and setup of the documents, each page's body marked with a
// comment "% body N" so that outputs show which page went where.
inline std::string Prolog() {
  return "%%BeginProlog\n"
         "/box{newpath moveto 100 0 rlineto 0 100 rlineto -100 0 rlineto closepath fill}def\n"
         "%%EndProlog\n"
         "%%BeginSetup\n"
         "0.5 setgray\n"
         "%%EndSetup\n";
}

inline std::string Page(int n) {
  return "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\n" + "% body " +
         std::to_string(n) + "\n" + std::to_string(20 * n % 400) + " 100 box\nshowpage\n";
}

// A document of n pages with header, prologue, setup and trailer.
inline std::string Doc(int n) {
  std::string s = "%!PS-Adobe-3.0\n%%Title: fixture\n%%Pages: " + std::to_string(n) +
                  " 0\n%%EndComments\n" + Prolog();
  for (int i = 1; i <= n; ++i) s += Page(i);
  return s + "%%Trailer\n%%EOF\n";
}

// The bodies of the output pages in order, "*" for a page without one
// (a blank page); pages joined on one sheet are written "a+b".
inline std::string Order(const std::string& text) {
  std::istringstream in(text);
  std::string line, out, sheet;
  bool inpage = false;
  auto flush = [&] {
    if (!inpage) return;
    if (!out.empty()) out += " ";
    out += sheet.empty() ? "*" : sheet;
    sheet.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("%%Page:", 0) == 0) {
      flush();
      inpage = true;
    } else if (line.rfind("%%Trailer", 0) == 0) {
      flush();
      inpage = false;
    } else if (inpage && line.rfind("% body ", 0) == 0) {
      if (!sheet.empty()) sheet += "+";
      sheet += line.substr(7);
    }
  }
  flush();
  return out;
}

// The "%%Page:" lines of a text.
inline std::vector<std::string> PageLines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("%%Page:", 0) == 0) lines.push_back(line);
  return lines;
}

inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class ToolTest : public ToolFixture::ToolTest {
 protected:
  void PutText(const std::string& name, const std::string& text) const {
    TestUtil::WriteFile(Path(name), text);
  }
  // Runs the tool as {name, in.ps, out.ps, args...} after writing `input`.
  int32_t RunOn(ToolFixture::RunProc proc, const std::string& input, std::vector<std::string> args,
                const std::string& name = "tool") {
    PutText("in.ps", input);
    args.insert(args.begin(), {name, "in.ps", "out.ps"});
    return Run(proc, args);
  }
  std::string Out() const { return Text("out.ps"); }

  static bool HaveGhostscript() { return std::system("command -v gs >/dev/null 2>&1") == 0; }
  // Ghostscript runs a file of the folder on its null device: no error
  // in its exit status or its messages (on failure they go into `log`).
  bool GhostscriptRuns(const std::string& name, std::string& log) const {
    std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + Path(name) +
                          "' >'" + Path("gs.log") + "' 2>&1";
    int status = std::system(command.c_str());
    log = Text("gs.log");
    return status == 0 && log.find("Error") == std::string::npos;
  }
};

}  // namespace PSFixture
