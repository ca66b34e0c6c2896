// A small document for format and typesetting tests: definitions that set
// up text and math fonts, hyphenation patterns in two languages and a
// paragraph macro, and a story that uses them (reading the definitions
// itself when no format gave them).
#pragma once

#include "tests/util/TestUtil.h"

namespace FormatFixture {

// The TFM files the definitions load, from the build's fixtures.
constexpr const char* kFonts[] = {"tbrm.tfm", "tlig.tfm", "tmmi.tfm", "tmsy.tfm", "tmex.tfm"};

constexpr const char* kDefinitions =
    "\\catcode`\\{=1 \\catcode`\\}=2 \\catcode`\\#=6 \\catcode`\\$=3 \\catcode`\\^=7\n"
    "\\font\\rm=tbrm \\rm \\hyphenchar\\rm=`-\n"
    "\\font\\mi=tmmi \\font\\sy=tmsy \\font\\ex=tmex\n"
    "\\textfont0=\\mi \\scriptfont0=\\mi \\scriptscriptfont0=\\mi\n"
    "\\textfont1=\\mi \\scriptfont1=\\mi \\scriptscriptfont1=\\mi\n"
    "\\textfont2=\\sy \\scriptfont2=\\sy \\scriptscriptfont2=\\sy\n"
    "\\textfont3=\\ex \\scriptfont3=\\ex \\scriptscriptfont3=\\ex\n"
    "\\delcode`(=\"228300 \\delcode`)=\"229300\n"
    "\\hsize=40pt \\vsize=30pt \\baselineskip=10pt \\parfillskip=0pt plus 1fil\n"
    "\\pretolerance=-1 \\tolerance=10000 \\hbadness=10000\n"
    "\\patterns{1b}\\language=1 \\patterns{a1a 2bb}\\language=0 \\font\\lig=tlig\n"
    "\\def\\para#1{\\noindent#1\\par}\n";

constexpr const char* kStory =
    "\\ifx\\para\\undefined \\input defs \\fi\n"
    "\\para{a aabbaabbaabb aabbaabbaabb $x^1\\over y$ ab aabbaabb}\n"
    "\\para{ab $\\left(x\\right)$ ab}\n"
    "\\para{\\language=1 a aaaaaaaaaa \\lig afi}\n"
    "\\end\n";

// Writes the fonts, defs.tex and story.tex into `dir`.
inline void WriteFiles(const TestUtil::TempDir& dir) {
  for (const char* f : kFonts)
    TestUtil::WriteFile(dir.File(f), TestUtil::ReadFile(TestUtil::BuildFixturePath(f)));
  TestUtil::WriteFile(dir.File("defs.tex"), kDefinitions);
  TestUtil::WriteFile(dir.File("story.tex"), kStory);
}

}  // namespace FormatFixture
