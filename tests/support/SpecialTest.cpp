// Parsing of \special texts: kinds, values, files looked up in the current
// folder, and the messages while viewing (alerts) and printing (terminal).
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"
#include "support/Special.h"
#include "support/TermIO.h"
#include "tests/support/SpecialFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using Special::SpecialRecord;

class SpecialTest : public SupportTestHelpers::SpecialParsing {
 protected:
  void SetUp() override {
    SupportTestHelpers::SpecialParsing::SetUp();
    // These cases are about the texts of specials: EPS files are not
    // converted into pictures here.
    Config::converteps = 0;
    TestUtil::WriteFile(tmp.File("pic.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n");
    TestUtil::WriteFile(tmp.File("pic.ps"), "%!PS\n");
    // An empty picture: the header, the size, a frame of one pixel, the
    // version and the end.
    TestUtil::WriteFile(tmp.File("pic.pict"), std::string(514, '\0') +
                                                  std::string("\0\0\0\0\0\x01\0\x01\x11\x01\xFF", 11));
    TestUtil::WriteFile(tmp.File("pic.pntg"), "pntg");
    TestUtil::WriteFile(tmp.File("notes.txt"), "plain text");
    TestUtil::WriteFile(tmp.File("ps.txt"), "%!PS-Adobe\n%%BoundingBox: 0 0 1 1\n");
  }
};

struct KindCase {
  const char* text;
  Special::SpecialKind kind;
  int subkind;
  const char* alert;  // "" for none
};

TEST_F(SpecialTest, KindsWhileViewing) {
  const KindCase cases[] = {
      {"", 0, 0, "\\special command is empty"},
      {"html:<a href=\"#x\">", 6, 0, ""},
      {"html: < A  NAME=\"x\">", 6, 1, ""},
      {"html:</a>", 6, 2, ""},
      {"html:<i>", 6, 3, ""},
      {"html:<b>", 6, 4, ""},
      {"html:a href", 0, 0, "Missing \"<\" in html \\special"},
      {"html:<a title=x>", 0, 0, "Missing href or name in html \\special"},
      {"html:<p>", 0, 0, "Unexpected character in html \\special: \"p\""},
      {"ps: 0 0 moveto", 1, 0, ""},
      {"!/x 1 def", 1, 0, ""},
      {"\" 0 0 moveto", 1, 0, ""},
      {"src:12 file.tex", 10, 0, ""},
      {"em:line 1,2", 1, 0, ""},
      {"fp", 1, 0, ""},
      {"pa 10 20", 1, 0, ""},
      {"header=foo.pro", 1, 0, ""},
      {"landscape", 1, 0, ""},
      {"Header=foo.pro", 0, 0, "Unknown \\special keyword: Header"},
      {"bogus=pic.eps", 0, 0, "Unknown \\special keyword: bogus"},
      // Prefixes that are too short, or lack their blank, are file names.
      {"colorblue", 0, 0, "Couldn't open \\special file: colorblue"},
      {"color ", 0, 0, "Couldn't open \\special file: color"},
      {"em:", 0, 0, "Couldn't open \\special file: em:"},
      {"src:", 0, 0, "Couldn't open \\special file: src:"},
      {"pic.ps some postscript", 2, 0, ""},
      {"\"pic.ps\" rest", 2, 0, ""},
      {"RAWPS=pic.ps 1 2 moveto", 2, 0, ""},
      {"epsf=pic.eps", 3, 0, ""},
      {"PICT=pic.pict", 4, 0, ""},
      {"macpaint=pic.pntg", 5, 0, ""},
      {"pict=pic.eps", 0, 0, "\\special file \"pic.eps\" is not of the expected type (PICT)"},
      {"pntg=pic.pict", 0, 0, "\\special file \"pic.pict\" is not of the expected type (PNTG)"},
      {"epsf=notes.txt", 0, 0,
       "\\special file \"notes.txt\" is not of the expected type (EPSF or TEXT)"},
      {"epsf=ps.txt", 3, 0, ""},
      {"epsf=missing.eps", 0, 0, "Couldn't open \\special file: missing.eps"},
      {"psfile=pic.pict", 4, 0, ""},
      {"color push rgb 1 0 0", 7, 0, ""},
      {"color pop anything", 7, 1, ""},
      {"color rgb 0 0 1", 7, 2, ""},
      {"background gray 0.5", 8, 2, ""},
      {"color  ", 0, 0, "Unexpected end to color \\special"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SpecialRecord s = Parse(c.text);
    EXPECT_EQ(s.kind, c.kind);
    if (c.kind != 0) {
      EXPECT_EQ(s.subkind, c.subkind);
    }
    EXPECT_EQ(Alerts(), AlertsOf(c.alert));
  }
}

TEST_F(SpecialTest, PostScriptSpecialsPointBehindTheName) {
  SpecialRecord s = Parse("pic.ps 1 2 moveto");
  EXPECT_EQ(s.filename, "pic.ps");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.rawps)), "1 2 moveto");
  s = Parse("rawps=\"pic.ps\" x");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.rawps)), " x");
}

// A special only a PostScript device carries out is dropped with a
// warning (the print goes on); a picture that cannot be made is an error.
TEST_F(SpecialTest, PrintingReportsInTheTerminalAndDropsDeviceSpecials) {
  purpose = Special::Purpose::kPrinting;
  const std::string warning = "*** WARNING ***\n", error = "*** ERROR ***\n";
  struct Case {
    std::string text;
    Special::SpecialKind kind;
    std::string said;  // the terminal's text
  };
  const std::string longps = "ps:" + std::string(130, 'x');
  const Case cases[] = {
      {"ps: newpath", 0, warning + "Ignoring dvips \\special: ps: newpath\n"},
      {longps, 0, warning + "Ignoring dvips \\special: " + longps.substr(0, 128) + "...\n"},
      {"em:moveto", 0, warning + "Ignoring emTeX \\special: em:moveto\n"},
      {"sh 0.5", 0, warning + "Ignoring tpic \\special: sh\n"},
      {"papersize=a4", 0, warning + "Ignoring dvips \\special: papersize\n"},
      {"src:3 a.tex", 1, ""},
      // Printing without a picture says so, then the key's message.
      {"epsf=pic.eps scale=0", 0,
       error + "Could not create picture for \\special file: pic.eps\n" + error +
           "\\special scale \"0\" must be a number > 0.0 and <= 100.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TermIO::ClearTerm();
    SpecialRecord s = Parse(c.text);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_TRUE(Alerts().empty());
    EXPECT_EQ(TestUtil::TerminalText(), c.said);
  }
}

struct ScaleCase {
  const char* text;
  Special::SpecialKind kind;
  float hscale, vscale;
  const char* alert;
};

// pic.eps has the box 0 0 144 72 and no image, so widths and heights are
// taken against 144 by 72 big points. The keys' rules themselves are the
// special parser's (SpecialSyntaxTest); here the record they fill and the
// alerts of the view.
TEST_F(SpecialTest, PictureKeysSetTheScales) {
  const ScaleCase cases[] = {
      {"epsf=pic.eps scale=0.5", 3, 0.5f, 0.5f, ""},
      {"epsf=pic.eps height=36 width=288", 3, 2.0f, 0.5f, ""},
      {"epsf=pic.eps scale=150", 0, 1, 1, "\\special scale \"150\" must be a number > 0.0 and <= 100.0"},
      {"epsf=pic.eps width=32001", 0, 1, 1,
       "\\special bp value \"32001\" must be a number > 0.0 and <= 32000.0"},
      {"epsf=pic.eps clip", 0, 1, 1, "Unknown \\special keyword: clip"},
      {"psfile=pic.ps llx=0 lly=0 urx=100 ury=50 rwi=2000", 3, 2.0f, 2.0f, ""},
      {"psfile=pic.ps llx=0 lly=0 urx=100 ury=50 rhi=2000", 3, 4.0f, 4.0f, ""},
      {"psfile=pic.ps llx=0 lly=0 urx=100 ury=50 rwi=1000 rhi=2000", 3, 1.0f, 4.0f, ""},
      {"psfile=pic.ps llx=-32000", 3, 1, 1, ""},
      {"psfile=pic.ps llx=-32001", 0, 1, 1,
       "\\special bounding box coordinate \"-32001\" must have an absolute value <= 32000.0"},
      {"psfile=pic.ps hscale=50", 0, 1, 1, "Unknown \\special keyword: hscale"},
      {"psfile=pic.ps clip llx=0", 0, 1, 1, "Unknown \\special keyword: 0"},
      {"psfile=pic.ps llx=10 urx=5", 0, 1, 1, "Bad BoundingBox values for \\special file: pic.ps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SpecialRecord s = Parse(c.text);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_FLOAT_EQ(s.hscale, c.hscale);
    EXPECT_FLOAT_EQ(s.vscale, c.vscale);
    EXPECT_EQ(Alerts(), AlertsOf(c.alert));
  }
}

// A psfile special without box keys takes the file's box, in which
// PostScript draws the figure whole; without rwi and rhi the figure keeps
// its own coordinates from the special, with them its box's corner stands
// there.
TEST_F(SpecialTest, PsfileTakesTheFilesBoxWithoutBoxKeys) {
  SpecialRecord s = Parse("psfile=pic.eps");
  EXPECT_EQ(s.kind, 3);
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
  EXPECT_EQ(std::vector<int>({s.llx, s.lly, s.urx, s.ury}), std::vector<int>({0, 0, 144, 72}));
  EXPECT_TRUE(s.ownorigin);
  s = Parse("psfile=pic.eps llx=10 lly=20 urx=30 ury=40 rwi=100");
  EXPECT_EQ(std::vector<int>({s.llx, s.lly, s.urx, s.ury}), std::vector<int>({10, 20, 30, 40}));
  EXPECT_FALSE(s.ownorigin);
}

TEST_F(SpecialTest, EPSFReadsTheBoundingBox) {
  SpecialRecord s = Parse("epsf=pic.eps");
  EXPECT_EQ(s.llx, 0);
  EXPECT_EQ(s.urx, 144);
  EXPECT_EQ(s.ury, 72);
  TestUtil::WriteFile(tmp.File("nobox.eps"), "%!PS\n");
  s = Parse("epsf=nobox.eps");
  EXPECT_EQ(s.kind, 3);
  EXPECT_EQ(Alerts(), std::vector<std::string>{
                          "Couldn't read BoundingBox comment in \\special file: nobox.eps"});
}

TEST_F(SpecialTest, LongNamesAreTruncatedAndStillLookedUp) {
  std::string name(130, 'n');
  SpecialRecord s = Parse("epsf=" + name);
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s.filename, name.substr(0, 129));
  EXPECT_EQ(Alerts(), (std::vector<std::string>{
                          "Truncated \\special string: " + name.substr(0, 129),
                          "Couldn't open \\special file: " + name.substr(0, 129)}));
  // A quoted name without its closing quote runs to the end.
  s = Parse("epsf=\"pic.eps");
  EXPECT_EQ(s.kind, 3);
  EXPECT_EQ(s.filename, "pic.eps");
}

TEST_F(SpecialTest, BareNamesAreFoundInTheFolderLists) {
  // Folder entries are relative to the application's folder.
  const int16_t oldvol = LowLevel::appVol;
  const int32_t olddir = LowLevel::appDir;
  LowLevel::appVol = tmp.vol();
  LowLevel::appDir = tmp.dir();
  std::filesystem::create_directory(tmp.File("inputs"));
  TestUtil::WriteFile(tmp.File("inputs/far.eps"), "%%BoundingBox: 0 0 10 10\n");
  std::string folder = ":inputs:";
  ASSERT_TRUE(FileIO::FileExists(folder + "far.eps", LowLevel::appVol, LowLevel::appDir));
  Config::texlist = {{folder}};
  SpecialRecord s = Parse("epsf=far.eps");
  EXPECT_EQ(s.kind, 3);
  EXPECT_EQ(s.filename, folder + "far.eps");
  // PostScript files search the PostScript folders, not the input folders.
  TestUtil::WriteFile(tmp.File("inputs/far.ps"), "%!PS\n");
  s = Parse("far.ps");
  EXPECT_EQ(s.kind, 0);
  Config::pslist = {{folder}};
  s = Parse("far.ps");
  EXPECT_EQ(s.kind, 2);
  Config::texlist.clear();
  Config::pslist.clear();
  LowLevel::appVol = oldvol;
  LowLevel::appDir = olddir;
}

// Pictures come only from the document's folder and the configured
// ones, whatever the name: absolute, "..", "~/", "$NAME/" or a link.
TEST_F(SpecialTest, PicturesOutsideTheDocumentsFoldersAreRefused) {
  TestUtil::TempDir outside;
  TestUtil::WriteFile(outside.File("secret.eps"), "%!PS\n%%BoundingBox: 0 0 10 10\n");
  std::filesystem::create_symlink(outside.File("secret.eps"), tmp.File("link.eps"));
  setenv("KX_TEST_OUTSIDE", outside.path().c_str(), 1);
  const std::string up = "../" + std::filesystem::path(outside.path()).filename().string() + "/secret.eps";
  for (const std::string& name : {outside.File("secret.eps"), up, std::string("$KX_TEST_OUTSIDE/secret.eps"),
                                  std::string("link.eps")}) {
    SCOPED_TRACE(name);
    SpecialRecord s = Parse("epsf=" + name);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(Alerts(), std::vector<std::string>{
                            "\\special file outside the document's and the configured folders refused: " + name});
  }
  unsetenv("KX_TEST_OUTSIDE");
  // A link that stays in the document's folder is followed.
  std::filesystem::create_symlink(tmp.File("pic.eps"), tmp.File("near.eps"));
  EXPECT_EQ(Parse("epsf=near.eps").kind, 3);
}

// Only a regular file is a picture, and one over the size a document's
// file may have is refused before Ghostscript or a reader gets it: a
// named pipe would keep the window waiting, a device be read for ever.
TEST_F(SpecialTest, PicturesThatAreNoRegularFilesOrTooLargeAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo(tmp.File("pipe.eps").c_str(), 0600), 0);
  std::filesystem::create_directory(tmp.File("folder.eps"));
  {
    std::ofstream big(tmp.File("big.eps"));
    big << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
  }
  std::filesystem::resize_file(tmp.File("big.eps"), (uint64_t{64} << 20) + 1);
  struct Case {
    std::string special, alert;
  } cases[] = {
      {"psfile=pipe.eps", "\\special file that is not a regular file refused: pipe.eps"},
      {"epsf=pipe.eps", "\\special file that is not a regular file refused: pipe.eps"},
      {"pict=folder.eps", "Couldn't open \\special file: folder.eps"},
      {"psfile=big.eps", "\\special file too large refused: big.eps"},
  };
  for (const Case& c : cases) {
    SpecialRecord s = Parse(c.special);
    EXPECT_EQ(s.kind, 0) << c.special;
    EXPECT_EQ(Alerts(), std::vector<std::string>{c.alert}) << c.special;
  }
}

TEST_F(SpecialTest, UserWarnings) {
  SpecialRecord s = Parse("warning: look here");
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"\\special warning: look here"});
  purpose = Special::Purpose::kPrinting;
  TermIO::ClearTerm();
  Parse("Warning: look here");
  EXPECT_EQ(TestUtil::TerminalText(), "*** \\special warning ***\nlook here\n");
  // On a line of its own after text already written.
  TermIO::ClearTerm();
  TermIO::WriteString("[1]");
  Parse("WARNING: again");
  EXPECT_EQ(TestUtil::TerminalText(), "[1]\n*** \\special warning ***\nagain\n");
}

TEST_F(SpecialTest, IgnoringWarningsKeepsTheKinds) {
  context.ignorebad = true;
  EXPECT_EQ(Parse("epsf=pic.eps scale=0").kind, 0);
  EXPECT_EQ(Parse("html:<p>").kind, 0);
  EXPECT_EQ(Parse("Warning: x").kind, 0);
  EXPECT_TRUE(Alerts().empty());
}

struct ColourCase {
  const char* text;
  uint16_t red, green, blue;
  const char* alert;
};

TEST_F(SpecialTest, ColourValues) {
  // DC is defined before the colours; the last definition of a name wins.
  TestUtil::WriteFile(tmp.File("color.pro"),
                      "/DC {exch def} def\n"
                      "/Red{ 0 1 1 0 setcmykcolor} DC\n"
                      "/RGB{ 0 0 1 0 setcmykcolor} DC\n"
                      "/Bad{ 0 2 1 0 setcmykcolor} DC\n"
                      "/Red{ 0 1 1 0.5 setcmykcolor} DC\n");
  const ColourCase cases[] = {
      {"color gray 0.5", 32768, 32768, 32768, ""},
      {"color cmyk 0 0 0 1", 0, 0, 0, ""},
      {"color cmyk 0.5 0 0 0.6", 0, 26214, 26214, ""},
      {"color hsb 0 1 1", 65535, 0, 0, ""},
      {"color hsb 1 1 1", 65535, 0, 0, ""},
      {"color hsb 0.5 0 0.5", 32768, 32768, 32768, ""},
      {"color hsb 0.5 1 1", 0, 65535, 65535, ""},
      {"color rgb 1 0", 0, 0, 0, "Missing color value in \\special"},
      {"color rgb 1.5 0 0", 0, 0, 0, "\\special color value \"1.5\" must be a number from 0 to 1"},
      {"color push", 0, 0, 0, "No color after color push \\special (using black)"},
      {"background Black", 0, 0, 0, ""},
      {"color \"quoted", 0, 0, 0, ""},
      {"color push red", 32768, 0, 0, ""},
      {"background RGB", 65535, 65535, 0, ""},
      {"color Bad", 0, 0, 0, "\\special color value \"2\" must be a number from 0 to 1"},
      {"color Green", 0, 0, 0, "Unknown name in color \\special: Green"},
      {"color Redxxxxxxxxxxxxxxxxx", 0, 0, 0,
       "Unknown name in color \\special: Redxxxxxxxxxxxxx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SpecialRecord s = Parse(c.text);
    EXPECT_TRUE(s.kind == Special::kColor || s.kind == Special::kBackground);
    EXPECT_EQ(s.colour.red, c.red);
    EXPECT_EQ(s.colour.green, c.green);
    EXPECT_EQ(s.colour.blue, c.blue);
    EXPECT_EQ(Alerts(), AlertsOf(c.alert));
  }
}

// Each reading keeps the colour names it has looked up: another reading
// (a printing beside a View window) loads its own and leaves them alone.
TEST_F(SpecialTest, EachReadingKeepsItsOwnColourNames) {
  const std::string head = "/DC {exch def} def\n";
  TestUtil::WriteFile(tmp.File("color.pro"), head + "/Red{ 0 1 1 0 setcmykcolor} DC\n");
  EXPECT_EQ(Parse("color Red").colour.red, 65535);
  TestUtil::WriteFile(tmp.File("color.pro"), head + "/Red{ 0 1 1 0.5 setcmykcolor} DC\n");
  Special::Context other{Special::Purpose::kPrinting, 600, {}};
  std::swap(context, other);
  EXPECT_EQ(Parse("color Red").colour.red, 32768);
  std::swap(context, other);
  EXPECT_EQ(Parse("color Red").colour.red, 65535);
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
}

TEST_F(SpecialTest, ColourNamesNeedColorPro) {
  SpecialRecord s = Parse("color push Red");
  EXPECT_EQ(s.kind, Special::kColor);
  EXPECT_EQ(s.colour.red, 0);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Could not find color.pro"});
  // An empty color.pro is found and read, and names no colour.
  TestUtil::WriteFile(tmp.File("color.pro"), "");
  s = Parse("background Red");
  EXPECT_EQ(s.kind, Special::kBackground);
  EXPECT_EQ(s.colour.red, 0);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Unknown name in background \\special: Red"});
}

}  // namespace
