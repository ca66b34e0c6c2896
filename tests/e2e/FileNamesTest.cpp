// File names are bytes: a name in UTF-8 with letters outside ASCII, with
// blanks, or with a byte that is no UTF-8 at all (a Latin-1 letter, as old
// archives unpack) reaches every program unchanged. TeX reads, inputs,
// writes and names such files, METAFONT and a font tool make theirs, the
// converter and the printing session write their outputs under the
// document's name, and the translator gets it; terminal and log show the
// name as it was given. Long names are whole names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
const std::string kAppDir = KX_APP_DIR;

struct Name {
  const char* title;
  std::string base;  // the file name without its extension
  bool utf8;         // shown on the terminal as it was given
  // As TeX's log and terminal show it, when not as it was given: the log
  // is UTF-8, a byte that is no part of a UTF-8 character in the ^^ form.
  const char* shown = nullptr;
};

void PrintTo(const Name& n, std::ostream* os) { *os << n.title; }

const Name kNames[] = {
    {"a Czech letter", "dopis-\xC5\x99" "eka", true},
    {"accented letters", "r\xC3\xA9sum\xC3\xA9", true},
    {"a capital with diaeresis first", "\xC3\x84rger", true},
    {"blanks and a letter outside Latin-1", "my \xC5\x99" "eka doc", true},
    {"a Latin-1 byte that is no UTF-8", "bad\xE9name", false, "bad^^e9name"},
    // Where names had at most 31 characters, the system shortened longer
    // ones to this shape; here nothing is shortened and the name is whole.
    {"a long name with a hash and capital hex digits", "abcdefghijklmnopqrstuvwxy#ABCD", true},
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FileNamesTest : public ::testing::TestWithParam<Name> {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
      KX_MISSING() << "the build did not dump the format";
    fs::create_directories(work.File("bin"));
  }
  // A name for TeX's and METAFONT's scanners: in quotes, so that a blank
  // stays part of it.
  static std::string Quoted(const std::string& name) { return "\"" + name + "\""; }
  TestUtil::TempDir home, work;
};

// TeX inputs a second file, reads it with \openin and writes a third with
// \openout, all named after the document; the job takes the document's
// name (no texput.log); the log and the terminal show the names.
TEST_P(FileNamesTest, TeXReadsWritesAndNamesTheFiles) {
  const std::string& base = GetParam().base;
  TestUtil::WriteFile(work.File("part-" + base + ".tex"), "Inputted text.\n");
  TestUtil::WriteFile(
      work.File(base + ".tex"),
      "\\input " + Quoted("part-" + base) + " \\openin2=" + Quoted("part-" + base) +
          " \\ifeof2 \\message{UNREAD}\\else\\message{READABLE}\\fi\n"
          "\\immediate\\openout1=" + Quoted(base + "-out") + " \\immediate\\write1{written}"
          "\\immediate\\closeout1\nThe end.\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxset", {base + ".tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File(base + ".dvi"))) << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File(base + "-out.tex")), "written\n");
  EXPECT_FALSE(TestUtil::Exists(work.File("texput.log")));
  EXPECT_TRUE(Contains(o.output, "READABLE")) << o.output;
  const std::string log = TestUtil::ReadFile(work.File(base + ".log"));
  const std::string shown = GetParam().shown ? GetParam().shown : base;
  EXPECT_TRUE(Contains(log, "**&kxbasic " + Quoted(shown + ".tex")) || Contains(log, shown + ".tex"))
      << log;
  EXPECT_TRUE(Contains(log, "part-" + shown + ".tex")) << log;
  EXPECT_TRUE(Contains(log, "Output written on " + shown + ".dvi")) << log;
  EXPECT_TRUE(TestUtil::ValidUTF8(log)) << log;
  EXPECT_TRUE(Contains(o.output, "part-" + shown + ".tex")) << o.output;
  EXPECT_TRUE(Contains(o.output, "Transcript written on " + shown + ".log")) << o.output;

  // The converter's PostScript and the printing session's PDF take the
  // document's name.
  E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
  TestUtil::WriteFile(home.File("Local"), "to_printer = false\nbypass_print_dialog = true\n"
                                          "unix_path = \"" + work.File("bin") + ":/usr/bin:/bin\"\n");
  o = E2E::RunProgram("Kxset", {"--print", base + ".dvi"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File(base + ".ps"))) << o.output;
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  TestUtil::WriteFile(home.File("Local"), "to_printer = true\nbypass_print_dialog = true\n"
                                          "unix_path = \"" + work.File("bin") + ":/usr/bin:/bin\"\n");
  o = E2E::RunProgram("Kxset", {"--print", base + ".dvi"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File(base + ".pdf"))) << o.output;
  if (GetParam().utf8) {
    EXPECT_TRUE(Contains(o.output, base + ".pdf")) << o.output;
  }
}

// METAFONT makes a font named after its file, and GFtoPK, chosen from the
// menu with the name typed, packs it.
TEST_P(FileNamesTest, METAFONTAndAToolMakeTheFont) {
  const std::string& base = GetParam().base;
  TestUtil::WriteFile(work.File(base + ".mf"),
                      "mode_setup;\nbeginchar(\"I\", 4pt#, 8pt#, 0);\n"
                      "pickup pencircle scaled 1pt; draw (w/2, 0)--(w/2, h);\nendchar;\nend\n");
  E2E::Outcome o = E2E::RunProgram("Kxft", {base + ".mf"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File(base + ".2602gf"))) << o.output;
  const std::string log = TestUtil::ReadFile(work.File(base + ".log"));
  EXPECT_TRUE(Contains(log, "(" + base + ".mf")) << log;
  if (GetParam().utf8) {
    EXPECT_TRUE(Contains(o.output, base + ".2602gf")) << o.output;
  }

  o = E2E::RunProgram("Kxft", {"--console"}, work.path(), home.path(),
                      "/Tools/Run GFtoPK\n" + base + ".2602gf\n");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File(base + ".2602pk"))) << o.output;
}

TEST_P(FileNamesTest, TheTranslatorGetsTheName) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  const std::string& base = GetParam().base;
  TestUtil::WriteFile(work.File(base + ".tex"), "Hello.\n\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {base + ".tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(TestUtil::Exists(work.File(base + ".html"))) << o.output;
}

INSTANTIATE_TEST_SUITE_P(Names, FileNamesTest, ::testing::ValuesIn(kNames));

// A file found in the document's folder is shown by its bare name; one
// found along input_folders (a colon path of the configuration) by its
// slash path relative to the application folder, on the terminal and in
// the log: never in colon form and never by where the application is.
TEST(SearchedNamesTest, FilesAlongTheFolderListAreShownRelativeToTheApplication) {
  struct Case {
    const char* program;
    const char* document;
    const char* text;  // inputs `own`, then a file of the folder list
    const char* own;
    const char* shown[2];
  };
  const Case cases[] = {
      {"Kxset", "doc.tex", "\\input mine \\catcode`@=11 \\input kxlatin \\bye\n", "mine.tex",
       {"(doc.tex (mine.tex)", "(TeX/Inputs/kxlatin.tex)"}},
      {"Kxft", "doc.mf", "input mine; input kxslant\n", "mine.mf",
       {"(doc.mf (mine.mf)", "(MF/Inputs/Fonts/kxslant.mf"}},
  };
  if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt"))
    KX_MISSING() << "the build did not dump the format";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TestUtil::TempDir home, work;
    TestUtil::WriteFile(work.File(c.document), c.text);
    TestUtil::WriteFile(work.File(c.own), "% nothing but a comment\n");
    E2E::Outcome o = E2E::RunProgram(c.program, {c.document}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << o.output;
    const std::string log = TestUtil::ReadFile(work.File("doc.log"));
    for (const std::string& text : {o.output, log}) {
      for (const char* name : c.shown) EXPECT_TRUE(Contains(text, name)) << name << " in\n" << text;
      EXPECT_FALSE(Contains(text, ":Inputs:")) << text;
      EXPECT_FALSE(Contains(text, kAppDir)) << text;
    }
  }
}

}  // namespace
