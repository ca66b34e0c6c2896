// The programs map the font, PNG and compression libraries only when they
// draw: a typesetting run, a font tool or a translation starts with the C
// and C++ run-time alone, and the raster module comes in with the first
// picture. The dynamic linker's own report of every object it loads
// (LD_DEBUG=files, on standard error) tells which were mapped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;

// The libraries only drawing and pictures need.
constexpr const char* kDrawingLibraries[] = {"kxraster.so", "libfreetype", "libfontconfig",
                                             "libpng", "libz.so", "libexpat", "libbrotli"};

// The objects the dynamic linker loaded during a run, as it names them.
std::vector<std::string> Loaded(const std::string& output) {
  std::vector<std::string> files;
  size_t at = 0;
  while ((at = output.find("file=", at)) != std::string::npos) {
    at += 5;
    size_t end = output.find_first_of(" \t\n", at);
    files.push_back(output.substr(at, end - at));
  }
  return files;
}

std::vector<std::string> DrawingLibrariesIn(const std::string& output) {
  std::vector<std::string> found;
  for (const std::string& file : Loaded(output))
    for (const char* name : kDrawingLibraries)
      if (file.find(name) != std::string::npos) found.push_back(file);
  return found;
}

class LibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LD_DEBUG", "files", 1); }
  void TearDown() override { unsetenv("LD_DEBUG"); }

  E2E::Outcome Run(const std::string& program, const std::vector<std::string>& args,
                   const std::string& input = "") {
    return E2E::RunProgram(program, args, work.path(), home.path(), input);
  }
  TestUtil::TempDir home, work;
};

TEST_F(LibrariesTest, TypesettingFontToolsAndTranslationMapNoDrawingLibrary) {
  if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
    KX_MISSING() << "the build did not dump the kxbasic format";
  TestUtil::WriteFile(work.File("doc.tex"), "Some words and $x^2$ on a page.\n\\bye\n");
  TestUtil::WriteFile(work.File("tiny.pl"),
                      "(FAMILY TINY)\n(DESIGNSIZE R 10.0)\n(CHARACTER C A (CHARWD R 0.5))\n");
  TestUtil::WriteFile(work.File("small.tex"), "\\section{Greetings}\nA line.\n\\end\n");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* made;  // a file the run writes
  } cases[] = {
      {"Kxset", {"doc.tex"}, "doc.dvi"},
      {"Kxft", {"tiny.pl"}, "tiny.tfm"},
      {"Kxweb", {}, nullptr},
  };
  for (const Case& c : cases) {
    E2E::Outcome o = Run(c.program, c.args);
    EXPECT_EQ(o.status, 0) << c.program << ":\n" << o.output;
    ASSERT_FALSE(Loaded(o.output).empty()) << "no report of the dynamic linker:\n" << o.output;
    EXPECT_EQ(DrawingLibrariesIn(o.output), std::vector<std::string>{}) << c.program;
    if (c.made) {
      EXPECT_TRUE(TestUtil::Exists(work.File(c.made))) << c.program << ":\n" << o.output;
    }
  }
  if (access("/usr/bin/tth", X_OK) == 0) {
    E2E::Outcome o = Run("Kxweb", {"small.tex"});
    EXPECT_TRUE(TestUtil::Exists(work.File("small.html"))) << o.output;
    EXPECT_EQ(DrawingLibrariesIn(o.output), std::vector<std::string>{});
  }
}

// The first picture brings the module and its libraries in, found beside
// the program, and the picture is drawn and written.
TEST_F(LibrariesTest, TheFirstPictureLoadsTheRasterModuleBesideTheProgram) {
  if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
    KX_MISSING() << "the build did not dump the kxbasic format";
  TestUtil::WriteFile(work.File("doc.tex"), "Some words.\n\\bye\n");
  ASSERT_EQ(Run("Kxset", {"doc.tex"}).status, 0);
  E2E::Outcome o = Run("Kxset", {}, "/View/View DVI File\ndoc.dvi\n/Picture view.png\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File("view.png"))) << o.output;
  std::vector<std::string> found = DrawingLibrariesIn(o.output);
  EXPECT_NE(std::find(found.begin(), found.end(), kAppDir + "/kxraster.so"), found.end()) << o.output;
  bool png = false;
  for (const std::string& f : found) png = png || f.find("libpng") != std::string::npos;
  EXPECT_TRUE(png) << o.output;
}

}  // namespace
