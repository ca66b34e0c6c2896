// Damaged PostScript documents through the page tools: structuring
// comments broken, cut, repeated and nested (embedded files, procsets of
// an earlier run, page labels), and damaged option lines with huge counts,
// long and non-finite numbers. Each case ends with a message or an output
// no larger than the input can justify.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "pagetools/PSbook.h"
#include "pagetools/PSnup.h"
#include "pagetools/PSselect.h"
#include "pagetools/PStoPS.h"
#include "support/TermIO.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/pagetools/PSFixture.h"

namespace {

// A document with every structure the tools look at.
std::string Sound() {
  return "%!PS-Adobe-3.0\n%%Title: fuzz\n%%Pages: 3 0\n%%EndComments\n"
         "%%BeginProlog\n%%BeginProcSet: PStoPS 1 15\n/PStoPSxform matrix def\n%%EndProcSet\n"
         "/box{newpath 0 0 moveto 10 0 rlineto 0 10 rlineto closepath fill}def\n%%EndProlog\n"
         "%%BeginSetup\n0.5 setgray\n%%EndSetup\n"
         "%%Page: (one) 1\nPStoPSxform concat\nbox showpage\n"
         "%%Page: 2 2\n%%BeginDocument: pic.eps\n%%Page: 1 1\nbox\n%%EndDocument\nPStoPSxform concat\n"
         "showpage\n"
         "%%Page: (th(r)ee) 3\n%%BeginBinary: 4\nabcd\n%%EndBinary\nshowpage\n"
         "%%Trailer\n%%EOF\n";
}

using RunProc = void (*)(int, char**, int32_t&);

struct Tool {
  RunProc run;
  const char* name;
};
const Tool kTools[] = {{PSselect::RunPSselect, "psselect"},
                       {PStoPS::RunPStoPS, "pstops"},
                       {PSnup::RunPSnup, "psnup"},
                       {PSbook::RunPSbook, "psbook"}};

// The words of an option line, split at blanks as the shell splits them.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line + ' ') {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

class PageToolsFuzz : public PSFixture::ToolTest {
 protected:
  // A run ends with a result; a successful one writes an output that
  // grows with the input and the options, never with their product.
  void Check(const Tool& tool, const std::string& input, const std::vector<std::string>& options) {
    TestUtil::ClearTerminal();
    std::remove(Path("out.ps").c_str());
    int32_t result = RunOn(tool.run, input, options, tool.name);
    EXPECT_TRUE(result == 0 || result == 1 || result == 2) << tool.name;
    if (result == 0) {
      const size_t bound = 200 * input.size() + (4 << 20);
      EXPECT_LT(Text("out.ps").size(), bound) << tool.name;
    } else {
      EXPECT_FALSE(Terminal().empty()) << tool.name << ": a failure without a message";
    }
    EXPECT_EQ(TermIO::Contents().find("leak"), std::string::npos);
  }
};

TEST_F(PageToolsFuzz, DamagedDocumentsEndWithAMessageOrABoundedOutput) {
  const std::vector<std::string> options[] = {{"-q", "2,1"}, {"-q", "2:0L(1in,0)+1R@0.5"}, {"-q", "-2"},
                                              {"-q", "-s4"}};
  Fuzz::ForEachCase(Sound(), Fuzz::Mutator(731, true, "%%Page:BeginEndDocumentProcSetTrailerEOF()\n 0123456789"),
                    Fuzz::Cases(), [&](const std::string& bad) {
                      for (size_t k = 0; k < std::size(kTools); ++k) Check(kTools[k], bad, options[k]);
                    });
}

TEST_F(PageToolsFuzz, DamagedOptionLinesEndWithAMessageOrABoundedOutput) {
  const std::string lines[] = {"-q -p1-3,_1,2", "-q -w8.5in -h11in 4:0L@.7(21cm,0)+1R(-1w,1h),2U,-3",
                               "-q -4 -m1cm -b2mm -d1 -t50000 -s0.5 -pa4 -Pletter", "-q -s8"};
  for (size_t k = 0; k < std::size(kTools); ++k) {
    Fuzz::ForEachCase(lines[k], Fuzz::Mutator(741 + uint32_t(k), true, "-0123456789.e:,+@()LRUwhnpstdq _nanif"),
                      Fuzz::Cases(), [&](const std::string& bad) { Check(kTools[k], Sound(), Words(bad)); });
  }
}

}  // namespace
