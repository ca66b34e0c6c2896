// \special commands converted and rendered by Ghostscript: literal
// PostScript at its place, "!" specials in the prolog, header files,
// figures placed and scaled by keyword specials, file names that would
// leave the document's folders refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/PictFixtures.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kHeaderFolder = std::string(KX_APP_DIR) + "/TeX/PostScript/";
constexpr int kDpi = 300;
constexpr int32_t kInchSp = 4736287;  // 72.27pt in scaled points
constexpr int kOrigin = 300;          // the TeX origin, in pixels from the corner

struct Box {
  int x0, y0, x1, y1;  // pixels of the page, x1 and y1 excluded
  int Area() const { return (x1 - x0) * (y1 - y0); }
};

class SpecialsTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
    std::filesystem::create_directory(tmp.File("doc"));
    KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
    TestUtil::WriteFile(tmp.File("config.ps"), "D 300\nM kxprinter\nH " + kHeaderFolder + ":" +
                                                   tmp.File("headers/") + "\n@ letter 8.5in 11in\n"
                                                   "@+ << /PageSize [612 792] >> setpagedevice\n");
  }
  void TearDown() override {
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    TestUtil::SupportTest::TearDown();
  }
  // Converts a DVI file kept in the document's folder; the PostScript text.
  std::string Convert(const std::string& dvi, std::vector<std::string> options = {}, int result = 0) {
    TestUtil::WriteFile(tmp.File("doc/doc.dvi"), dvi);
    options.insert(options.end(), {"-o", tmp.File("doc/doc.ps"), tmp.File("doc/doc.dvi")});
    RunConverter::Outcome o = RunConverter::Run(options);
    terminal = o.terminal;
    EXPECT_EQ(o.result, result) << terminal;
    return TestUtil::ReadFile(tmp.File("doc/doc.ps"));
  }
  Render::Image Render(const std::string& png = "") {
    std::string messages;
    Render::Image img = Render::Page(tmp.File("doc/doc.ps"), 1, kDpi, messages, png);
    EXPECT_EQ(messages, "") << "Ghostscript says:\n" << messages;
    return img;
  }
  // Every pixel of each box black, and no black pixel elsewhere (a pixel
  // of slack along each edge).
  void ExpectBoxes(const Render::Image& img, const std::vector<Box>& boxes) {
    int area = 0;
    for (const Box& b : boxes) {
      int black = 0;
      for (int y = b.y0 + 1; y < b.y1 - 1; ++y)
        for (int x = b.x0 + 1; x < b.x1 - 1; ++x) black += img.Black(x, y);
      EXPECT_EQ(black, (b.x1 - b.x0 - 2) * (b.y1 - b.y0 - 2)) << "box at " << b.x0 << "," << b.y0;
      area += b.Area();
    }
    int slack = 0;
    for (const Box& b : boxes) slack += 2 * (b.x1 - b.x0 + b.y1 - b.y0);
    EXPECT_NEAR(img.BlackCount(), area, slack) << "black pixels outside the boxes";
  }
  // A special at (x, y) inches from the TeX origin.
  static void SpecialAt(TestDvi::DviBuilder& dvi, double x, double y, const std::string& text) {
    dvi.Push();
    dvi.Right(static_cast<int32_t>(x * kInchSp));
    dvi.Down(static_cast<int32_t>(y * kInchSp));
    dvi.Special(text);
    dvi.Pop();
  }
  TestUtil::TempDir tmp;
  std::string terminal;
};

TEST_F(SpecialsTest, LiteralPostScriptPrologSpecialsAndHeaders) {
  std::filesystem::create_directory(tmp.File("headers"));
  TestUtil::WriteFile(tmp.File("headers/kxtest.pro"),
                      "userdict /kxsquare {gsave currentpoint translate 0 0 50 50 rectfill grestore} put\n");
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  // Defined by a "!" special on the page that uses it, after the use.
  SpecialAt(dvi, 1, 1, "\" kxbox");
  dvi.Special("! /kxbox {newpath 0 0 moveto 72 0 rlineto 0 36 rlineto -72 0 rlineto closepath fill} def");
  SpecialAt(dvi, 1, 3, "ps: gsave currentpoint translate 0 0 100 40 rectfill grestore");
  dvi.Special("header=kxtest.pro");
  SpecialAt(dvi, 1, 5, "ps: kxsquare");
  // Raw PostScript with no position of its own, and blanks only.
  dvi.Special("ps::[begin] gsave");
  dvi.Special("ps::[end] grestore");
  dvi.Special("  \x01\x80 ");
  for (int i = 0; i < 3; ++i) dvi.Special("tpicthing 3");
  dvi.Special("Warning: look at this page");
  dvi.Eop();
  std::string ps = Convert(dvi.FileText());
  EXPECT_NE(ps.find("%%BeginProcSet: special.pro"), std::string::npos);
  EXPECT_NE(ps.find("%%BeginProcSet: kxtest.pro"), std::string::npos);
  EXPECT_NE(ps.find("\n gsave\n"), std::string::npos) << ps;
  EXPECT_NE(terminal.find("Warning: look at this page"), std::string::npos) << terminal;
  size_t warned = terminal.find("tpicthing");
  ASSERT_NE(warned, std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("tpicthing", warned + 1), std::string::npos) << "warned more than once";
  ExpectBoxes(Render(), {{kOrigin + 300, kOrigin + 150, kOrigin + 600, kOrigin + 300},
                         {kOrigin + 300, kOrigin + 900, kOrigin + 400, kOrigin + 940},
                         {kOrigin + 300, kOrigin + 1500, kOrigin + 350, kOrigin + 1550}});
}

// A page size given by -T holds over the document's papersize specials;
// the run says once that it dropped them. Without -T the first special
// sets the size and later ones are dropped without a word.
TEST_F(SpecialsTest, APapersizeSpecialDroppedForTheOptionsSizeIsReportedOnce) {
  TestDvi::DviBuilder dvi;
  for (int page = 1; page <= 2; ++page) {
    dvi.Bop(page);
    dvi.Special("papersize=5in,7in");
    dvi.Special("papersize=6in,8in");
    dvi.Eop();
  }
  TestUtil::WriteFile(tmp.File("config.ps"), "D 300\nH " + kHeaderFolder + "\n@ small 4in 6in\n@ middle 5in 7in\n"
                                             "@ large 6in 8in\n@ letter 8.5in 11in\n");
  const std::string note = "papersize \\special ignored: the page size was given by -T";
  std::string ps = Convert(dvi.FileText(), {"-T4in,6in"});
  const size_t said = terminal.find(note);
  EXPECT_NE(said, std::string::npos) << terminal;
  EXPECT_EQ(terminal.find(note, said + 1), std::string::npos) << terminal;
  EXPECT_NE(ps.find("%%BoundingBox: 0 0 288 432\n"), std::string::npos) << ps.substr(0, 600);
  ps = Convert(dvi.FileText());
  EXPECT_EQ(terminal.find(note), std::string::npos) << terminal;
  EXPECT_NE(ps.find("%%BoundingBox: 0 0 360 504\n"), std::string::npos) << ps.substr(0, 600);
}

TEST_F(SpecialsTest, LongLiteralLinesBreakOutsideStringsOnly) {
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  std::string words;
  for (int i = 0; i < 30; ++i) words += "0 pop ";
  dvi.Special("ps:: " + words + "(a string with blanks that must stay whole on its line) pop " + words);
  dvi.Special("ps:: " + std::string(200, '1') + " pop");
  dvi.Eop();
  std::string ps = Convert(dvi.FileText());
  EXPECT_NE(ps.find("(a string with blanks that must stay whole on its line)"), std::string::npos);
  EXPECT_NE(ps.find(std::string(200, '1') + "\npop\n"), std::string::npos);
  for (size_t pos = 0, end; (end = ps.find('\n', pos)) != std::string::npos; pos = end + 1)
    if (ps.compare(pos, 3, "0 p") == 0) {
      EXPECT_LE(end - pos, 72u) << ps.substr(pos, end - pos);
    }
  Render();
}

// A figure of our own: a filled box of 36 by 18 big points whose
// bounding box does not start at the origin, and a showpage that must
// not end the page.
const char kFigure[] =
    "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 10 10 46 28\n%%EndComments\n"
    "newpath 10 10 moveto 36 0 rlineto 0 18 rlineto -36 0 rlineto closepath fill\n"
    "1 2 3 showpage\n";

TEST_F(SpecialsTest, FiguresArePlacedScaledAndClipped) {
  TestUtil::WriteFile(tmp.File("doc/fig.eps"), kFigure);
  struct Case {
    const char* special;
    Box box;  // from the TeX origin, at 300 pixels an inch
  } cases[] = {
      // Scaled to 72 big points wide by the bounding box.
      {"psfile=fig.eps llx=10 lly=10 urx=46 ury=28 rwi=720", {300, 150, 600, 300}},
      // Twice the size by the scales, moved back by the offsets.
      {"PSfile=\"fig.eps\" hoffset=-20 voffset=-20 hscale=200 vscale=200", {300, 450, 600, 600}},
      // Clipped to its left half by the sizes.
      {"psfile=fig.eps hoffset=-10 voffset=-10 hsize=18 vsize=18", {300, 825, 375, 900}},
      // The clip key keeps the box whole; rhi alone scales both ways.
      {"psfile=fig.eps llx=10 lly=10 urx=46 ury=28 rhi=360 clip", {300, 1050, 600, 1200}},
  };
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  double y = 0;
  for (const Case& c : cases) SpecialAt(dvi, 1, y += 1, c.special);
  dvi.Eop();
  std::string ps = Convert(dvi.FileText());
  EXPECT_NE(ps.find("18 @hsize 18 @vsize"), std::string::npos);
  EXPECT_NE(ps.find("%%BeginDocument: fig.eps"), std::string::npos);
  std::vector<Box> boxes;
  for (const Case& c : cases)
    boxes.push_back({kOrigin + c.box.x0, kOrigin + c.box.y0, kOrigin + c.box.x1, kOrigin + c.box.y1});
  ExpectBoxes(Render(), boxes);
}

// A PICT picture of w by h pixels at 72 an inch, black to its edges: one
// packed bitmap operation.
std::string BlackPict(int w, int h) {
  using namespace PictFixtures;
  const int rowbytes = (w + 15) / 16 * 2;
  std::string op;
  Put16(op, 0x0098);
  Put16(op, rowbytes);
  for (int i = 0; i < 3; ++i) PutRect(op, 0, 0, h, w);
  Put16(op, 0);  // srcCopy
  for (int y = 0; y < h; ++y) {
    std::string packed = Pack(std::string(static_cast<size_t>(rowbytes), '\xFF'));
    op += static_cast<char>(packed.size());
    op += packed;
  }
  return Pict2(w, h, op);
}

TEST_F(SpecialsTest, PictureSpecialsOfTheTypesettingApplication) {
  TestUtil::WriteFile(tmp.File("doc/fig.eps"), kFigure);
  TestUtil::WriteFile(tmp.File("doc/nobox.eps"), "%!PS-Adobe-2.0 EPSF-2.0\n0 0 moveto\n");
  // Its box is not at a line's start: the View window takes it, and so
  // does the converter.
  TestUtil::WriteFile(tmp.File("doc/inline.eps"), "%!PS-Adobe-3.0 EPSF-3.0 %%BoundingBox: 0 0 36 18\n0 0 36 18 rectfill\n");
  TestUtil::WriteFile(tmp.File("doc/square.ps"), "0 0 sqsize sqsize rectfill\n");
  TestUtil::WriteFile(tmp.File("doc/small.ps"), "0 0 18 18 rectfill\n");
  // A MacPaint page with a block of 16 by 8 pixels at (100, 50), its rows
  // packed as literal runs of 72 bytes.
  std::string paint(512, '\0');
  for (int y = 0; y < 720; ++y) {
    std::string row(72, '\0');
    if (y >= 50 && y < 58) row[12] = row[13] = row[14] = '\xFF';
    row[12] = y >= 50 && y < 58 ? '\x0F' : '\0';
    row[14] = y >= 50 && y < 58 ? '\xF0' : '\0';
    paint += static_cast<char>(71) + row;
  }
  TestUtil::WriteFile(tmp.File("doc/pic.pntg"), paint);
  // The same page under another extension is no MacPaint file, as in the
  // view.
  TestUtil::WriteFile(tmp.File("doc/pic.mac"), paint);
  const std::string pict = BlackPict(100, 50);
  TestUtil::WriteFile(tmp.File("doc/logo.pict"), pict);
  // Cut inside its bitmap operation.
  TestUtil::WriteFile(tmp.File("doc/cut.pct"), pict.substr(0, pict.size() - 200));
  struct Case {
    double x, y;  // inches from the TeX origin
    const char* special;
    Box box;  // from the TeX origin at 300 pixels an inch; empty: nothing drawn
    const char* message;
  } cases[] = {
      // The figure's box stands on the position.
      {1, 1, "epsf=fig.eps", {300, 225, 450, 300}, nullptr},
      {1, 3, "EPSF=\"fig.eps\" scale=2", {300, 750, 600, 900}, nullptr},
      // Width and height in big points, each scaling its own way.
      {4, 3, "epsfile=fig.eps wd=72 ht=72", {1200, 600, 1500, 900}, nullptr},
      // PostScript text first, then the file.
      {4, 1, "rawps=square.ps /sqsize 36 def", {1200, 150, 1350, 300}, nullptr},
      {6, 1, "small.ps", {1800, 225, 1875, 300}, nullptr},
      // The MacPaint block trimmed to its ink, 16 by 8 points.
      {6, 3, "pntg=pic.pntg", {1800, 867, 1867, 900}, nullptr},
      {6, 5, "epsf=inline.eps", {1800, 1425, 1950, 1500}, nullptr},
      {1, 5, "epsf=nobox.eps", {}, "Couldn't read BoundingBox comment in \\special file: nobox.eps"},
      {1, 5, "epsf=fig.eps depth=2", {}, "Unknown \\special keyword: depth"},
      {1, 5, "eps=fig.eps scale=200", {}, "must be a number > 0.0 and <= 100.0"},
      {1, 5, "epsf=missing.eps", {}, "Couldn't open \\special file: missing.eps"},
      // The picture made at 300 dots an inch (417 by 208 pixels), half
      // its size: 50 by 25 points.
      {4, 5, "pict=logo.pict scale=0.5", {1200, 1396, 1409, 1500}, nullptr},
      {1, 5, "pict=cut.pct", {}, "Bad PICT file: cut.pct ("},
      {1, 5, "PICTfile=logo.pict depth=2", {}, "Unknown \\special keyword: depth"},
      {1, 5, "pict=fig.eps", {}, "\\special file \"fig.eps\" is not of the expected type (PICT)"},
      {1, 5, "pict=nothere.pict", {}, "Couldn't open \\special file: nothere.pict"},
      {1, 5, "pntg=pic.mac", {}, "\\special file \"pic.mac\" is not of the expected type (PNTG)"},
      {1, 5, "epsf=fig.eps scale=0x1", {}, "\\special scale \"0x1\" must be a number > 0.0 and <= 100.0"},
  };
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  for (const Case& c : cases) SpecialAt(dvi, c.x, c.y, c.special);
  dvi.Eop();
  // The pictures that fail are left out; the run delivers its pages and
  // fails.
  std::string ps = Convert(dvi.FileText(), {}, DVIPS::kFiguresLeftOut);
  EXPECT_NE(terminal.find("! Some figures could not be included; they were left out."), std::string::npos) << terminal;
  EXPECT_NE(ps.find("\n1.000000 1.000000 10 10 @bepsf\n"), std::string::npos) << ps;
  EXPECT_NE(ps.find("\n2.000000 2.000000 10 10 @bepsf\n"), std::string::npos);
  EXPECT_NE(ps.find("\n1.000000 1.000000 0 0 @bepsf\n"), std::string::npos);
  EXPECT_NE(ps.find("/sqsize 36 def\n"), std::string::npos);
  // Rows in hexadecimal, a set bit black.
  EXPECT_NE(ps.find("\n16 8 72 72 1.000000 1.000000 @bitmap\nFFFF\n"), std::string::npos);
  // The PICT picture once: its rows of 53 bytes, black to the last
  // column, the seven bits after it clear, each broken within 72 columns.
  const std::string head = "\n417 208 300 300 0.500000 0.500000 @bitmap\n";
  const size_t rows = ps.find(head);
  ASSERT_NE(rows, std::string::npos) << ps;
  EXPECT_EQ(ps.find("@bitmap", rows + head.size()), std::string::npos) << "a damaged picture was written";
  std::string row;
  for (int i = 0; i < 52; ++i) row += "FF";
  row += "80";
  std::string hex;
  size_t pos = rows + head.size();
  for (size_t end; hex.size() < 208 * row.size() && (end = ps.find('\n', pos)) != std::string::npos; pos = end + 1) {
    EXPECT_LE(end - pos, 72u);
    hex += ps.substr(pos, end - pos);
  }
  std::string want;
  for (int i = 0; i < 208; ++i) want += row;
  EXPECT_EQ(hex, want);
  std::vector<Box> boxes;
  for (const Case& c : cases) {
    if (c.message) {
      EXPECT_NE(terminal.find(c.message), std::string::npos) << terminal;
    } else {
      boxes.push_back({kOrigin + c.box.x0, kOrigin + c.box.y0, kOrigin + c.box.x1, kOrigin + c.box.y1});
    }
  }
  EXPECT_NE(terminal.find("<fig.eps>"), std::string::npos) << terminal;
  // Each figure once on the progress line.
  const size_t inlined = terminal.find("<inline.eps>");
  ASSERT_NE(inlined, std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("<inline.eps>", inlined + 1), std::string::npos) << terminal;
  ExpectBoxes(Render(), boxes);
}

// A figure named with a backquote once named a command: no command is
// run, the name after it is a file of the header folders, copied, and
// the run ends when there is none. A special the converter does not know
// whose first word is a missing file says that the file cannot be opened;
// other unknown keywords are warned about once, whatever their case.
TEST_F(SpecialsTest, BackquotedFiguresAndSpecialsNotUnderstood) {
  std::filesystem::create_directory(tmp.File("headers"));
  TestUtil::WriteFile(tmp.File("headers/kxplot.ps"), "/kxplotfile 1 def\n");
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.Special("ps: plotfile `kxplot.ps");
  dvi.Special("missing.ps 0 0 moveto");
  dvi.Special("foo=1");
  dvi.Special("Foo=2");
  dvi.Eop();
  // The missing file is a figure left out.
  std::string ps = Convert(dvi.FileText(), {}, DVIPS::kFiguresLeftOut);
  EXPECT_NE(ps.find("/kxplotfile 1 def"), std::string::npos) << ps;
  EXPECT_EQ(terminal.find("not run"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("Couldn't open \\special file: missing.ps"), std::string::npos) << terminal;
  const size_t foo = terminal.find("not understood");
  ASSERT_NE(terminal.find("special foo is not understood"), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("not understood", foo + 1), std::string::npos) << terminal;
  Render();

  TestDvi::DviBuilder missing;
  missing.Bop(1);
  missing.Special("psfile=`nothere.ps");
  missing.Eop();
  Convert(missing.FileText(), {}, 1);
  EXPECT_NE(terminal.find("Couldn't find header file nothere.ps"), std::string::npos) << terminal;
}

TEST_F(SpecialsTest, FileNamesOutsideTheDocumentsFoldersAreRefused) {
  TestUtil::WriteFile(tmp.File("secret.eps"), "%!PS\n% SECRET-TEXT\n");
  std::string absolute = tmp.File("secret.eps");
  for (const std::string& special :
       {"psfile=" + absolute, std::string("psfile=../secret.eps"), std::string("psfile=sub/../../secret.eps"),
        "ps: plotfile " + absolute, std::string("header=../secret.eps"), std::string("psfile=`../secret.eps"),
        "epsf=" + absolute, std::string("rawps=../secret.eps"), std::string("em:graph ../secret.eps"), absolute}) {
    SCOPED_TRACE(special);
    TestDvi::DviBuilder dvi;
    dvi.Bop(1);
    dvi.Special(special);
    dvi.Eop();
    // A figure refused is left out; a header refused is not sent.
    std::string ps = Convert(dvi.FileText(), {}, special.rfind("header", 0) == 0 ? 0 : DVIPS::kFiguresLeftOut);
    EXPECT_EQ(ps.find("SECRET-TEXT"), std::string::npos);
    EXPECT_NE(terminal.find("Warning"), std::string::npos) << terminal;
    Render();
  }
  // Names are expanded and their links resolved before they are checked:
  // a variable or a link in the document's folder leads nowhere else. A
  // header refused so ends the run, as a missing one does.
  setenv("KX_TEST_OUTSIDE", tmp.path().c_str(), 1);
  std::filesystem::create_symlink(absolute, tmp.File("doc/link.eps"));
  std::filesystem::create_symlink(tmp.path(), tmp.File("doc/up"));
  for (const std::string& special :
       {std::string("psfile=$KX_TEST_OUTSIDE/secret.eps"), std::string("psfile=link.eps"),
        std::string("psfile=up/secret.eps"), std::string("em:graph link.eps"),
        std::string("header=$KX_TEST_OUTSIDE/secret.eps"), std::string("header=up/secret.eps")}) {
    SCOPED_TRACE(special);
    TestDvi::DviBuilder dvi;
    dvi.Bop(1);
    dvi.Special(special);
    dvi.Eop();
    std::string ps = Convert(dvi.FileText(), {}, special.rfind("header", 0) == 0 ? 1 : DVIPS::kFiguresLeftOut);
    EXPECT_EQ(ps.find("SECRET-TEXT"), std::string::npos);
    // Refused, or (a name taken in a folder as it stands) not found.
    EXPECT_TRUE(terminal.find("refused") != std::string::npos || terminal.find("Couldn't find") != std::string::npos)
        << terminal;
  }
  unsetenv("KX_TEST_OUTSIDE");
}

// A figure, header or font that is no regular file is never read, and the
// prescan that looks for a figure's fonts reads only what the page would:
// a named pipe in the document's folder is refused with its name at once,
// a link to a device out of the folder is refused, and a figure of zero
// bytes is not read line by line to its end.
TEST_F(SpecialsTest, FilesThatAreNoRegularFilesAreRefusedWithTheirNames) {
  ASSERT_EQ(mkfifo(tmp.File("doc/pipe.eps").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", tmp.File("doc/zero.eps"));
  TestUtil::WriteFile(tmp.File("doc/zeros.eps"), std::string(1 << 20, '\0'));
  struct Case {
    std::string special;
    int result;
    std::string message;
  } cases[] = {
      {"psfile=pipe.eps", DVIPS::kFiguresLeftOut, "/pipe.eps named by a \\special is not a regular file"},
      {"PSfile=pipe.eps", DVIPS::kFiguresLeftOut, "/pipe.eps named by a \\special is not a regular file"},
      {"header=pipe.eps", 1, "pipe.eps"},
      {"psfile=zero.eps", DVIPS::kFiguresLeftOut, "file zero.eps named by a \\special refused"},
      {"psfile=zeros.eps", 0, "<zeros.eps>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.special);
    TestDvi::DviBuilder dvi;
    dvi.Bop(1);
    dvi.Special(c.special);
    dvi.Eop();
    Convert(dvi.FileText(), {}, c.result);
    EXPECT_NE(terminal.find(c.message), std::string::npos) << terminal;
  }
}

// A PDF figure, which the View window draws, goes into the PostScript in a
// form PostScript draws: made encapsulated PostScript by Ghostscript.
// Without Ghostscript the conversion says why it cannot and fails.
TEST_F(SpecialsTest, APDFFigureBecomesPostScriptOrTheConversionSaysWhyNot) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> at;
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
                                 "<< /Length 20 >> stream\n0 0 72 72 re f\n\nendstream"};
  for (size_t i = 0; i < 4; ++i) {
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t a : at) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  TestUtil::WriteFile(tmp.File("doc/fig.pdf"), pdf);
  // Ghostscript is looked for along the configured folders.
  // (a configuration file of the application's own folder, which alone
  // may name them).
  auto searchIn = [this](const std::string& folders) {
    TestUtil::WriteFile(tmp.File("unix.cfg"), "unix_path = \"" + folders + "\"\n");
    const int32_t appDir = LowLevel::appDir;
    LowLevel::appDir = tmp.dir();
    EXPECT_TRUE(Config::ReadConfig("", "unix.cfg", LowLevel::appVol, LowLevel::appDir));
    LowLevel::appDir = appDir;
  };
  searchIn("/usr/local/bin:/usr/bin:/bin");
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  SpecialAt(dvi, 1, 2, "psfile=fig.pdf");
  dvi.Eop();
  std::string ps = Convert(dvi.FileText());
  EXPECT_EQ(ps.find("%PDF-"), std::string::npos);
  EXPECT_NE(ps.find("%%BeginDocument: fig.pdf\n%!PS-Adobe"), std::string::npos) << ps.substr(0, 2000);
  // The square of one inch stands above the figure's place.
  ExpectBoxes(Render(), {{kOrigin + kDpi, kOrigin + kDpi, kOrigin + 2 * kDpi, kOrigin + 2 * kDpi}});
  // So does it through the typesetting application's picture special,
  // whose box is the page's.
  TestDvi::DviBuilder epsf;
  epsf.Bop(1);
  SpecialAt(epsf, 1, 2, "epsf=fig.pdf");
  epsf.Eop();
  ps = Convert(epsf.FileText());
  EXPECT_NE(ps.find("\n1.000000 1.000000 0 0 @bepsf\n%%BeginDocument: fig.pdf\n%!PS-Adobe"), std::string::npos)
      << ps.substr(0, 2000);
  ExpectBoxes(Render(), {{kOrigin + kDpi, kOrigin + kDpi, kOrigin + 2 * kDpi, kOrigin + 2 * kDpi}});

  TestUtil::TempDir nothing;
  searchIn(nothing.path());
  Convert(dvi.FileText(), {}, 1);
  Config::SetDefaults();
  // No Ghostscript in the folders searched: said by its name.
  EXPECT_NE(terminal.find("*** Command not found: gs ***"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("! PDF figure fig.pdf cannot be converted to PostScript: gs could not be started"),
            std::string::npos)
      << terminal;
}

// A black 1-bit picture of 8 by 8 pixels, white first in its palette.
std::string BlackBMP() {
  std::string f = "BM";
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f += static_cast<char>(v >> (8 * i) & 255);
  };
  put(14 + 40 + 8 + 32, 4), put(0, 4), put(14 + 40 + 8, 4);
  put(40, 4), put(8, 4), put(8, 4), put(1, 2), put(1, 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  put(0xFFFFFF, 4), put(0, 4);
  return f + std::string(32, '\xFF');
}

TEST_F(SpecialsTest, TpicAndEmTeXGraphicsLandAtTheirPlaces) {
  TestUtil::WriteFile(tmp.File("doc/pic.bmp"), BlackBMP());
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  // A filled square of an inch, no outline.
  dvi.Push();
  dvi.Right(kInchSp);
  dvi.Down(kInchSp);
  for (const char* p : {"pa 0 0", "pa 1000 0", "pa 1000 1000", "pa 0 1000", "pa 0 0"}) dvi.Special(p);
  dvi.Special("bk");
  dvi.Special("ip");
  dvi.Pop();
  // A line a tenth of an inch wide from (1, 3) to (3, 3) inches.
  SpecialAt(dvi, 0, 0, "em:linewidth 0.1in");
  SpecialAt(dvi, 1, 3, "em:point 1");
  SpecialAt(dvi, 3, 3, "em:point 2");
  SpecialAt(dvi, 0, 0, "em:line 1,2");
  // The picture, found by its name with an extension, half an inch large.
  SpecialAt(dvi, 4, 1, "em:graph pic,0.5in,0.5in");
  dvi.Eop();
  std::string ps = Convert(dvi.FileText());
  EXPECT_NE(ps.find("%%BeginDocument: em:graph pic"), std::string::npos) << ps;
  EXPECT_NE(terminal.find("<pic>"), std::string::npos) << terminal;
  ExpectBoxes(Render(), {{kOrigin + 300, kOrigin + 300, kOrigin + 600, kOrigin + 600},
                         {kOrigin + 300, kOrigin + 885, kOrigin + 900, kOrigin + 915},
                         {kOrigin + 1200, kOrigin + 300, kOrigin + 1350, kOrigin + 450}});
}

// The colour of a pixel of a page rendered in colour: each channel
// either full (1) or empty (0), -1 for anything between.
struct Colour {
  int r, g, b;
  bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Colour& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}
constexpr Colour kRed{1, 0, 0}, kYellow{1, 1, 0}, kBlack{0, 0, 0}, kWhite{1, 1, 1};

class ColourPages {
 public:
  // Renders page `page` of `ps` in colour at 30 dots an inch.
  ColourPages(const std::string& ps, int page, const std::string& ppm) {
    std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -r30 -dFirstPage=" + std::to_string(page) +
                      " -dLastPage=" + std::to_string(page) + " -sDEVICE=ppmraw -sOutputFile='" + ppm +
                      "' '" + ps + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string d = TestUtil::ReadFile(ppm);
    // The header: P6, width, height and 255, with comment lines between.
    size_t pos = 2;
    int fields[3] = {};
    for (int& field : fields) {
      while (pos < d.size() && (std::isspace(static_cast<unsigned char>(d[pos])) || d[pos] == '#'))
        pos = d[pos] == '#' ? d.find('\n', pos) : pos + 1;
      for (; pos < d.size() && std::isdigit(static_cast<unsigned char>(d[pos])); ++pos) field = field * 10 + d[pos] - '0';
    }
    width_ = fields[0];
    height_ = fields[1];
    if (d.compare(0, 2, "P6") == 0 && fields[2] == 255 && pos < d.size()) pixels_ = d.substr(pos + 1);
    EXPECT_GE(pixels_.size(), static_cast<size_t>(width_) * height_ * 3) << "no picture from Ghostscript";
  }
  // The colour at (x, y) inches from the TeX origin.
  Colour At(double x, double y) const {
    size_t px = static_cast<size_t>((x + 1) * 30), py = static_cast<size_t>((y + 1) * 30);
    size_t i = (py * static_cast<size_t>(width_) + px) * 3;
    if (i + 2 >= pixels_.size()) return {-1, -1, -1};
    auto level = [&](size_t k) {
      int v = static_cast<unsigned char>(pixels_[i + k]);
      return v > 200 ? 1 : (v < 60 ? 0 : -1);
    };
    return {level(0), level(1), level(2)};
  }

 private:
  int width_ = 0, height_ = 0;
  std::string pixels_;
};

// A rule of an inch by half an inch whose top left corner is at (1, y)
// inches from the TeX origin.
void RuleAt(TestDvi::DviBuilder& dvi, double y) {
  dvi.Push();
  dvi.Right(kInchSp);
  dvi.Down(static_cast<int32_t>((y + 0.5) * kInchSp));
  dvi.Rule(kInchSp / 2, kInchSp, false);
  dvi.Pop();
}

TEST_F(SpecialsTest, ColoursFollowTheStackWhateverThePageOrder) {
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.Special("color push rgb 1 0 0");
  RuleAt(dvi, 0);
  dvi.Special("color push cmyk 0 0 1 0");
  RuleAt(dvi, 1);
  dvi.Special("color pop");
  RuleAt(dvi, 2);
  dvi.Eop();  // ends inside the red group
  dvi.Bop(2);
  RuleAt(dvi, 0);
  dvi.Special("color pop");
  dvi.Special("color pop");  // the bottom colour stays
  RuleAt(dvi, 1);
  dvi.Special("color push Yellow");
  RuleAt(dvi, 2);
  dvi.Special("color push hsb 0 1 1");
  RuleAt(dvi, 3);
  dvi.Special("color push gray 0");
  RuleAt(dvi, 4);
  dvi.Eop();
  dvi.Bop(3);
  dvi.Special("background Yellow");
  dvi.Special("color gray 0");
  RuleAt(dvi, 0);
  dvi.Eop();
  std::string ps = Convert(dvi.FileText());
  EXPECT_NE(ps.find("%%BeginProcSet: color.pro"), std::string::npos);
  EXPECT_NE(terminal.find("mistakenly made a global color change"), std::string::npos) << terminal;
  const std::string out = tmp.File("doc/doc.ps"), ppm = tmp.File("page.ppm");
  struct Expect {
    int page;
    double y;
    Colour colour;
  };
  const std::vector<Expect> all = {{1, 0, kRed},   {1, 1, kYellow}, {1, 2, kRed},   {2, 0, kRed},
                                   {2, 1, kBlack}, {2, 2, kYellow},  {2, 3, kRed},   {2, 4, kBlack},
                                   {3, 0, kBlack}};
  auto check = [&](const std::string& what, int page, int asPage) {
    SCOPED_TRACE(what);
    ColourPages img(out, asPage, ppm);
    for (const Expect& e : all)
      if (e.page == page) {
        EXPECT_EQ(img.At(1.5, e.y + 0.25), e.colour) << "page " << page << " rule " << e.y;
      }
    EXPECT_EQ(img.At(4, 0.25), page == 3 ? kYellow : kWhite) << "background of page " << page;
  };
  for (int page = 1; page <= 3; ++page) check("in order", page, page);
  // Page 2 alone, and all pages in reverse order, with the same colours.
  RunConverter::Outcome o = RunConverter::Run({"-pp", "2", "-o", out, tmp.File("doc/doc.dvi")});
  ASSERT_EQ(o.result, 0) << o.terminal;
  check("page 2 alone", 2, 1);
  o = RunConverter::Run({"-r", "-o", out, tmp.File("doc/doc.dvi")});
  ASSERT_EQ(o.result, 0) << o.terminal;
  for (int page = 1; page <= 3; ++page) check("reversed", page, 4 - page);
}

constexpr Colour kGreen{0, 1, 0}, kBlue{0, 0, 1};

// A document of everything at once, rendered in colour: a figure, rules
// in named, rgb, cmyk, hsb and gray colours, a tpic square drawn in blue
// and an emTeX line in green.
TEST_F(SpecialsTest, ADocumentWithAFigureColoursAndGraphics) {
  TestUtil::WriteFile(tmp.File("doc/fig.eps"), kFigure);
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  // The figure is drawn in its own coordinates from (1, 0.5) inches: its
  // box from 10 to 46 points across and 10 to 28 points up.
  SpecialAt(dvi, 1, 0.5, "psfile=fig.eps llx=10 lly=10 urx=46 ury=28");
  // Ghostscript turns cmyk blue into a muted blue: the named colour is
  // yellow, whose cmyk comes out pure.
  const char* colours[] = {"Yellow", "rgb 0 0 1", "cmyk 0 1 1 0", "hsb 0.33333 1 1"};
  for (int i = 0; i < 4; ++i) {
    dvi.Special(std::string("color push ") + colours[i]);
    RuleAt(dvi, i + 1);
    dvi.Special("color pop");
  }
  dvi.Special("color push Red");
  dvi.Special("color push gray 0");
  RuleAt(dvi, 5);
  dvi.Special("color pop");
  dvi.Special("color pop");
  // A square of an inch from (3, 1) with a pen a tenth of an inch wide.
  dvi.Special("color push rgb 0 0 1");
  dvi.Push();
  dvi.Right(3 * kInchSp);
  dvi.Down(kInchSp);
  dvi.Special("pn 100");
  for (const char* p : {"pa 0 0", "pa 1000 0", "pa 1000 1000", "pa 0 1000", "pa 0 0"}) dvi.Special(p);
  dvi.Special("fp");
  dvi.Pop();
  dvi.Special("color pop");
  // A green line from (3, 3) to (5, 3) inches.
  dvi.Special("color push rgb 0 1 0");
  SpecialAt(dvi, 3, 3, "em:linewidth 0.1in");
  SpecialAt(dvi, 3, 3, "em:moveto");
  SpecialAt(dvi, 5, 3, "em:lineto");
  dvi.Special("color pop");
  RuleAt(dvi, 6);
  dvi.Eop();
  Convert(dvi.FileText());
  ColourPages img(tmp.File("doc/doc.ps"), 1, tmp.File("page.ppm"));
  struct Spot {
    double x, y;
    Colour colour;
  } spots[] = {
      {1.4, 0.25, kBlack},  {1.75, 0.25, kWhite},  // the figure and beside it
      {1.5, 1.25, kYellow}, {1.5, 2.25, kBlue},    {1.5, 3.25, kRed},  {1.5, 4.25, kGreen},
      {1.5, 5.25, kBlack},  {1.5, 6.25, kBlack},   // gray 0 inside red, and black after all pops
      {3.0, 1.5, kBlue},    {4.0, 1.5, kBlue},     {3.5, 1.0, kBlue},  {3.5, 2.0, kBlue},
      {3.5, 1.5, kWhite},                          // inside the square
      {3.5, 3.0, kGreen},   {4.9, 3.0, kGreen},    {5.2, 3.0, kWhite}, {4.0, 3.2, kWhite},
  };
  for (const Spot& p : spots) EXPECT_EQ(img.At(p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
}

// ---- Hypertext links ----

// An anchor special at (x, y) inches from the origin, inside a line of
// its own (a push and pop around it), as a typeset line would have it.
TEST_F(SpecialsTest, HypertextLinksBoxTheirTextAcrossLinesAndPages) {
  const int32_t inch = kInchSp;
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.Push();
  // An external link with parentheses in its address, on one line.
  dvi.Down(inch);
  dvi.Push();
  dvi.Right(inch);
  dvi.Special("html:<A HREF=\"http://example.org/a(b)\\c\">");
  dvi.Right(2 * inch);
  dvi.Special("html:</a>");
  dvi.Pop();
  // An internal link that wraps to the next line.
  dvi.Down(inch);
  dvi.Push();
  dvi.Right(inch);
  dvi.Special("html:<a href=\"#there\">");
  dvi.Right(3 * inch);
  dvi.Pop();
  dvi.Down(inch / 2);
  dvi.Push();
  dvi.Right(inch);
  dvi.Special("html:</a>");
  dvi.Pop();
  // A target that opens here and closes on the next page.
  dvi.Down(inch);
  dvi.Push();
  dvi.Special("html:<a name=\"there\">");
  dvi.Pop();
  dvi.Pop();
  dvi.Eop();
  dvi.Bop(2);
  dvi.Push();
  dvi.Down(inch);
  dvi.Special("html:</a>");
  dvi.Pop();
  dvi.Eop();
  const std::string bytes = dvi.FileText();

  std::string ps = Convert(bytes, {"-z"});
  EXPECT_NE(ps.find("%%BeginProcSet: hps.pro"), std::string::npos);
  // Boxes in points: the TeX origin lies an inch in from the top left
  // corner of the letter page; a box runs from 2 points below the
  // baseline to 10 above it.
  EXPECT_NE(ps.find("[[144 646 288 658] [1 1 1 [3 3]] [0 0 1]] (http://example.org/a\\(b\\)\\\\c) pdfm"),
            std::string::npos) << ps;
  EXPECT_NE(ps.find("(#there) [[144 574 360 586] [1 1 1 [3 3]] [0 0 1]] pdfm"), std::string::npos) << ps;
  EXPECT_NE(ps.find("(#there) [[72 538 144 550] [1 1 1 [3 3]] [0 0 1]] pdfm"), std::string::npos) << ps;
  // The targets stand before the pages.
  // The target open at the page's end has no box there; it goes on at
  // the top of the next page.
  size_t targets = ps.find(
      "/TargetAnchors\n2 dict dup begin\n(there) [2 [72 646 72 658] 792] def\n(there) [1 [72 466 -1 -1] 666] def\n");
  ASSERT_NE(targets, std::string::npos) << ps;
  EXPECT_LT(targets, ps.find("%%Page: 1 1"));
  EXPECT_LT(ps.find("%%EndSetup"), ps.find("%%Page: 1 1"));
  // Ghostscript reads it, and makes PDF links of it.
  Render();
  std::string pdf = tmp.File("doc/doc.pdf");
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -dCompressPages=false -sDEVICE=pdfwrite -sOutputFile='" + pdf +
                    "' '" + tmp.File("doc/doc.ps") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string made = TestUtil::ReadFile(pdf);
  EXPECT_NE(made.find("/URI"), std::string::npos);

  // Without the option the anchors write nothing.
  ps = Convert(bytes);
  EXPECT_EQ(ps.find("pdfm"), std::string::npos);
  EXPECT_EQ(ps.find("hps.pro"), std::string::npos);

  // The hypertext dictionary header goes without procset comments.
  std::filesystem::create_directory(tmp.File("headers"));
  TestUtil::WriteFile(tmp.File("headers/target.dct"), "/kxtargets 1 def\n");
  ps = Convert(bytes, {"-z", "-h", "target.dct"});
  EXPECT_NE(ps.find("/kxtargets 1 def"), std::string::npos) << ps;
  EXPECT_EQ(ps.find("%%BeginProcSet: target.dct"), std::string::npos) << ps;
}

// With a file for each page (-i), each file's dictionary holds the
// targets of its own page, numbered as the file numbers its pages; a
// link into the other file is no error, one to a target of no page is.
TEST_F(SpecialsTest, EachSeparateFileHoldsItsOwnTargets) {
  auto page = [](TestDvi::DviBuilder& dvi, int n, const std::string& target, const std::string& link) {
    dvi.Bop(n);
    for (const std::string& sp : {"html:<a name=\"" + target + "\">", std::string("html:</a>"),
                                  "html:<a href=\"#" + link + "\">", std::string("html:</a>")})
      SpecialAt(dvi, 1, 1, sp);
    dvi.Eop();
  };
  TestDvi::DviBuilder dvi;
  page(dvi, 1, "one", "two");
  page(dvi, 2, "two", "one");
  TestUtil::WriteFile(tmp.File("doc/doc.dvi"), dvi.FileText());
  RunConverter::Outcome o = RunConverter::Run({"-i", "-z", "-o", tmp.File("doc/doc.ps"), tmp.File("doc/doc.dvi")});
  ASSERT_EQ(o.result, 0) << o.terminal;
  const char* names[] = {"one", "two"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    const std::string file = tmp.File(std::string("doc/doc.00") + char('1' + i));
    std::string ps = TestUtil::ReadFile(file);
    EXPECT_NE(ps.find(std::string("/TargetAnchors\n1 dict dup begin\n(") + names[i] + ") [1 [144 646 144 658] 792] def\n"),
              std::string::npos) << ps;
    EXPECT_EQ(ps.find(std::string("(") + names[1 - i] + ") ["), std::string::npos) << "the other file's target";
    std::string messages;
    Render::Page(file, 1, kDpi, messages, "");
    EXPECT_EQ(messages, "");
  }

  TestDvi::DviBuilder lost;
  page(lost, 1, "one", "two");
  page(lost, 2, "two", "three");
  TestUtil::WriteFile(tmp.File("doc/doc.dvi"), lost.FileText());
  o = RunConverter::Run({"-i", "-z", "-o", tmp.File("doc/doc.ps"), tmp.File("doc/doc.dvi")});
  EXPECT_EQ(o.result, 1);
  EXPECT_NE(o.terminal.find("Oh no, link not found in target hashtable"), std::string::npos) << o.terminal;
  EXPECT_NE(o.terminal.find("Oh no, link not found in target hashtable\n! Link target \"three\" of the link on page 2 "
                            "is not in this document\n"),
            std::string::npos)
      << o.terminal;
}

// A page range that leaves out a link's target: the target is in the
// document, so the run goes on; the link is left out (its target is not
// among the file's) with one warning for the target, however many links
// lead there. A target on no page at all still ends the run, naming the
// page of its link.
TEST_F(SpecialsTest, ATargetOnAPageLeftOutIsAWarning) {
  auto build = [](const std::string& missing) {
    TestDvi::DviBuilder dvi;
    dvi.Bop(1);
    for (const std::string& sp : {std::string("html:<a href=\"#two\">"), std::string("html:</a>"),
                                  std::string("html:<a href=\"#two\">"), std::string("html:</a>")})
      SpecialAt(dvi, 1, 1, sp);
    if (!missing.empty()) {
      SpecialAt(dvi, 1, 1, "html:<a href=\"#" + missing + "\">");
      SpecialAt(dvi, 1, 1, "html:</a>");
    }
    dvi.Eop();
    dvi.Bop(2);
    SpecialAt(dvi, 1, 1, "html:<a name=\"two\">");
    SpecialAt(dvi, 1, 1, "html:</a>");
    dvi.Eop();
    return dvi.FileText();
  };
  const std::string warning =
      "Warning: link target \"two\" of the link on page 1 is on a page not included; the link was left out.\n";
  for (const char* range : {"-pp1", "-l1"}) {
    SCOPED_TRACE(range);
    TestUtil::WriteFile(tmp.File("doc/doc.dvi"), build(""));
    RunConverter::Outcome o = RunConverter::Run({"-z", range, "-o", tmp.File("doc/doc.ps"), tmp.File("doc/doc.dvi")});
    EXPECT_EQ(o.result, 0) << o.terminal;
    const size_t said = o.terminal.find(warning);
    EXPECT_NE(said, std::string::npos) << o.terminal;
    EXPECT_EQ(o.terminal.find(warning, said + 1), std::string::npos) << o.terminal;
    const std::string ps = TestUtil::ReadFile(tmp.File("doc/doc.ps"));
    EXPECT_NE(ps.find("/TargetAnchors\n0 dict dup begin\n"), std::string::npos);
    std::string messages;
    Render::Page(tmp.File("doc/doc.ps"), 1, kDpi, messages, "");
    EXPECT_EQ(messages, "");

    TestUtil::WriteFile(tmp.File("doc/doc.dvi"), build("nowhere"));
    o = RunConverter::Run({"-z", range, "-o", tmp.File("doc/doc.ps"), tmp.File("doc/doc.dvi")});
    EXPECT_EQ(o.result, 1);
    EXPECT_NE(o.terminal.find("! Link target \"nowhere\" of the link on page 1 is not in this document\n"),
              std::string::npos)
        << o.terminal;
  }
}

TEST_F(SpecialsTest, BrokenAnchorsAreReported) {
  struct Case {
    std::vector<std::string> specials;
    const char* message;
    int result;
  } cases[] = {
      {{"html:<a href=\"#nowhere\">", "html:</a>"},
       "Oh no, link not found in target hashtable\n! Link target \"nowhere\" of the link on page 1 is not in this "
       "document\n",
       1},
      {{"html:<a href=http://x>"}, "Improper href. Missing opening double quote", 1},
      {{"html:<a title=\"x\">"}, "Not valid href or name html reference", 1},
      {{"html:<a href=\"x\" href=\"y\">"}, "!HTML string contains more than one href", 1},
      {{"html:</a>"}, "In html, /A found without previous A", 0},
      {{"html:<b>"}, "No A in html special", 0},
      {{"html:no tag"}, "Error in html special", 0},
      {{"html:<a name=\"x\">", "html:<a name=\"y\">", "html:</a>"}, "previous html not closed with /A", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TestDvi::DviBuilder dvi;
    dvi.Bop(1);
    for (const std::string& sp : c.specials) dvi.Special(sp);
    dvi.Eop();
    Convert(dvi.FileText(), {"-z"}, c.result);
    EXPECT_NE(terminal.find(c.message), std::string::npos) << terminal;
  }
}

}  // namespace
