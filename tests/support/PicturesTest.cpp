// Pictures of picture specials: PICT and MacPaint files decoded from
// fixtures written here, EPS files shown by the PICT preview of their
// resource data or converted by Ghostscript into the private temporary
// folder (beside the EPS file with convert_eps 3), PDF files drawn
// directly, bounding boxes, and the messages for files that cannot be
// shown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/PICT.h"
#include "platform/ResourceFile.h"
#include "platform/Painter.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/Pictures.h"
#include "support/Special.h"
#include "support/TermIO.h"
#include "support/UnixCommands.h"
#include "tests/support/SpecialFixture.h"
#include "tests/util/MacForks.h"
#include "tests/util/PictFixtures.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using Special::SpecialRecord;

using namespace PictFixtures;

bool Black(const Platform::Image& img, int x, int y) { return Platform::Luminance(img.Get(x, y)) < 128; }

class PicturesTest : public SupportTestHelpers::SpecialParsing {
 protected:
  void SetUp() override {
    SupportTestHelpers::SpecialParsing::SetUp();
    // The PDF module is found in the application folder, not beside the
    // test program.
    setenv("KX_APP_DIR", KX_APP_DIR, 1);
    Config::SetDefaults();
    Config::imageres = 72;
    Config::converteps = 1;
    Config::pixmapdepth = 32;
    Config::resolution = 300;
    Pictures::ClearCache();
  }
  void TearDown() override {
    Pictures::ClearCache();
    SupportTestHelpers::SpecialParsing::TearDown();
  }
  static bool HaveGhostscript() { return !UnixCommands::FindProgram("gs", "/usr/local/bin:/usr/bin:/bin").empty(); }
  std::vector<std::string> FilesHere() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PicturesTest, PackBitsRectGivesTheKnownPatternTrimmedToItsInk) {
  TestUtil::WriteFile(tmp.File("fig.pict"), Pict2(64, 16, SkippedOps() + PackBitsRectOp()));
  SpecialRecord s = Parse("pict=fig.pict");
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
  ASSERT_EQ(s.kind, Special::kPICT);
  ASSERT_NE(s.bitmap.baseAddr, nullptr);
  // Inked from the first column to the last and from the first row to the
  // last: nothing to trim, made at the image resolution of 72.
  EXPECT_EQ(s.bitmap.right, 64);
  EXPECT_EQ(s.bitmap.bottom, 16);
  EXPECT_EQ(s.hres, 72);
  for (int y = 0; y < 16; ++y) {
    std::string want = PatternRow(y);
    for (int x = 0; x < 64; ++x) {
      bool bit = (uint8_t(want[size_t(x / 8)]) >> (7 - x % 8)) & 1;
      ASSERT_EQ(Black(*s.bitmap.bits, x, y), bit) << x << "," << y;
      ASSERT_EQ(Black(*s.gworld, x, y), bit) << x << "," << y;
    }
  }
  // At 144 pixels per inch every pixel doubles.
  Config::imageres = 144;
  s = Parse("pict=fig.pict");
  EXPECT_EQ(s.bitmap.right, 128);
  EXPECT_TRUE(Black(*s.bitmap.bits, 7, 1) && !Black(*s.bitmap.bits, 8, 1) && !Black(*s.bitmap.bits, 0, 2));
}

TEST_F(PicturesTest, DirectPixelsKeepTheirColoursAndTheBoxIsTrimmed) {
  TestUtil::WriteFile(tmp.File("colour.pict"), Pict2(16, 8, DirectBitsOp()));
  SpecialRecord s = Parse("pict=colour.pict");
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
  ASSERT_TRUE(s.gworld);
  // Drawn into the frame's top-left 8 by 2 pixels; the rest is white and
  // trimmed away.
  EXPECT_EQ(s.bitmap.right, 8);
  EXPECT_EQ(s.bitmap.bottom, 2);
  EXPECT_EQ(s.gworld->Get(1, 1), Platform::MakeColour(255, 0, 0));
  EXPECT_EQ(s.gworld->Get(6, 0), Platform::MakeColour(0, 0, 255));
  // The View window shows the colours whatever the configuration's pixmap
  // depth; the printer's bands take a 1-bit image when it asks for one.
  Config::pixmapdepth = 0;
  s = Parse("pict=colour.pict");
  ASSERT_TRUE(s.gworld);
  EXPECT_EQ(s.gworld->Get(1, 1), Platform::MakeColour(255, 0, 0));
  purpose = Special::Purpose::kPrinting;
  s = Parse("pict=colour.pict");
  ASSERT_TRUE(s.gworld);
  EXPECT_EQ(s.gworld->depth(), 1);
}

TEST_F(PicturesTest, DamagedPicturesAreRefusedWithTheirReason) {
  std::string good = Pict2(64, 16, PackBitsRectOp());
  struct Case {
    const char* what;
    std::string bytes;
    const char* alert;  // "" for none
  } cases[] = {
      {"522 bytes", std::string(522, '\0'), "Bad PICT file: p.pict"},
      {"no version", Pict2(64, 16, "").substr(0, 522) + std::string(20, 'x'),
       "Bad PICT file: p.pict (the picture has no version operation)"},
      {"an empty frame", std::string(523, '\0'), "Bad PICT file: p.pict (the picture's frame is empty)"},
      {"cut inside the image", good.substr(0, good.size() - 40),
       "Bad PICT file: p.pict (the picture ends inside an operation)"},
      {"no end", Pict2(64, 16, PackBitsRectOp(), false), "Bad PICT file: p.pict (the picture ends inside an operation)"},
      {"region shorter than its box",
       Pict2(64, 16, std::string("\x00\x01\x00\x04", 4)),
       "Bad PICT file: p.pict (a region is shorter than its header)"},
      {"pixel pattern of an unknown type",
       Pict2(64, 16, std::string("\x00\x12\x00\x07", 4) + std::string(8, '\0')),
       "Bad PICT file: p.pict (a pixel pattern of unknown type 7)"},
      {"a comment longer than the file",
       Pict2(64, 16, std::string("\x00\xA1\x00\x01\x7F\xFF", 6)),
       "Bad PICT file: p.pict (the picture ends inside an operation)"},
      {"a reserved operation skipped by its length", Pict2(64, 16, std::string("\x00\x24\x00\x02zz", 6) + PackBitsRectOp()), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::WriteFile(tmp.File("p.pict"), c.bytes);
    SpecialRecord s = Parse("pict=p.pict");
    EXPECT_EQ(s.kind, Special::kPICT);  // shown as a missing picture
    if (*c.alert) {
      EXPECT_EQ(s.bitmap.baseAddr, nullptr);
      EXPECT_EQ(Alerts(), std::vector<std::string>{c.alert});
    } else {
      EXPECT_NE(s.bitmap.baseAddr, nullptr);
      EXPECT_EQ(Alerts(), std::vector<std::string>{});
    }
  }
}

TEST_F(PicturesTest, MacPaintPagesAreTrimmedToTheirInk) {
  TestUtil::WriteFile(tmp.File("one.pntg"), MacPaint({{100, 200}}));
  SpecialRecord s = Parse("pntg=one.pntg");
  ASSERT_NE(s.bitmap.baseAddr, nullptr);
  EXPECT_EQ(s.bitmap.right, 1);
  EXPECT_EQ(s.bitmap.bottom, 1);
  EXPECT_EQ(s.hres, 72);
  EXPECT_FALSE(s.gworld);
  EXPECT_TRUE(Black(*s.bitmap.bits, 0, 0));

  TestUtil::WriteFile(tmp.File("two.pntg"), MacPaint({{3, 5}, {575, 719}}));
  s = Parse("macpaint=two.pntg");
  EXPECT_EQ(s.bitmap.right, 573);
  EXPECT_EQ(s.bitmap.bottom, 715);
  EXPECT_TRUE(Black(*s.bitmap.bits, 0, 0) && Black(*s.bitmap.bits, 572, 714));

  // All white, or data that stops early: an empty picture, no message.
  TestUtil::WriteFile(tmp.File("white.pntg"), MacPaint({}));
  TestUtil::WriteFile(tmp.File("short.pntg"), MacPaint({{0, 719}}).substr(0, 700));
  for (const char* name : {"white.pntg", "short.pntg"}) {
    s = Parse(std::string("pntg=") + name);
    EXPECT_EQ(s.kind, Special::kMacPaint);
    EXPECT_EQ(s.bitmap.baseAddr, nullptr);
    EXPECT_EQ(s.bitmap.right, 0);
    EXPECT_EQ(Alerts(), std::vector<std::string>{});
  }
}

TEST_F(PicturesTest, PackBitsStopsAtTheEndOfItsData) {
  const uint8_t data[] = {0x02, 'a', 'b', 'c', 0xFE, 'x', 0x80, 0x05, 'q'};
  uint8_t out[16] = {};
  const uint8_t* p = data;
  EXPECT_TRUE(Platform::UnpackBits(p, data + 6, out, 6));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "abcxxx");
  // The skipped count 128, then a literal run that passes the data's end.
  p = data + 6;
  EXPECT_FALSE(Platform::UnpackBits(p, data + sizeof data, out, 6));
  // A run longer than what is left to fill.
  p = data;
  EXPECT_FALSE(Platform::UnpackBits(p, data + 6, out, 4));
}

TEST_F(PicturesTest, BoundingBoxes) {
  auto box = [&](const std::string& contents) {
    TestUtil::WriteFile(tmp.File("b.eps"), contents);
    int16_t llx = -1, lly = -1, urx = -1, ury = -1;
    if (!Pictures::ReadBoundingBox("b.eps", tmp.vol(), tmp.dir(), llx, lly, urx, ury, {Special::Purpose::kViewing})) return std::string("none");
    return std::to_string(llx) + " " + std::to_string(lly) + " " + std::to_string(urx) + " " + std::to_string(ury);
  };
  EXPECT_EQ(box("%!PS\n%%BoundingBox: 0 0 100.5 -20.5\n"), "0 0 101 -21");
  EXPECT_EQ(box("%!PS\n%%Title: x %%BoundingBox:\t1 2 3 4\n"), "1 2 3 4");  // anywhere in a line
  EXPECT_EQ(box("%!PS\n%%BoundingBox: 1 2 3\n"), "none");
  EXPECT_EQ(box("%!PS\n%%BoundingBox: 1 2 3 0x10\n"), "none");
  EXPECT_EQ(box("%!PS\n"), "none");
  // "(atend)" in a file of 3000 bytes: the trailer in the same buffer.
  std::string body = "%!PS\n%%BoundingBox: (atend)\n" + std::string(2900, '%') + "\n%%BoundingBox: 5 6 7 8\n";
  body.resize(3000, '\n');
  EXPECT_EQ(box(body), "5 6 7 8");
  // In a long file, the trailer is looked for in its last 4096 bytes.
  std::string longer = "%!PS\n%%BoundingBox: (atend)\n" + std::string(9000, '%') + "\n%%BoundingBox: 9 9 90 90\n%%EOF\n";
  EXPECT_EQ(box(longer), "9 9 90 90");
  // A comment only in the middle of a long file is not found.
  std::string middle = "%!PS\n%%BoundingBox: (atend)\n%%BoundingBox: 1 1 2 2\n" + std::string(9000, '%') + "\n";
  EXPECT_EQ(box(middle), "none");
  // An empty file has no box; one that cannot be read says so.
  Platform::ClearDialogHistory();
  EXPECT_EQ(box(""), "none");
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
  fs::create_directory(tmp.File("d.eps"));
  int16_t llx, lly, urx, ury;
  EXPECT_FALSE(Pictures::ReadBoundingBox("d.eps", tmp.vol(), tmp.dir(), llx, lly, urx, ury, {Special::Purpose::kViewing}));
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Could not read EPSF file."});
}

TEST_F(PicturesTest, PDFNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"fig.eps", "fig.eps.picture.pdf"}, {"fig.ps", "fig.ps.picture.pdf"}, {"fig", "fig.picture.pdf"}};
  for (auto [in, out] : cases) EXPECT_EQ(Pictures::BuildPDFName(in), out) << in;
}

TEST_F(PicturesTest, TheConversionCacheLivesInThePrivateFolderAndFollowsTheFile) {
  std::string a = Pictures::TempPDFName("/x/fig.eps", 1000, 50);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, Pictures::TempPDFName("/x/fig.eps", 2000, 50));  // the file changed
  EXPECT_NE(a, Pictures::TempPDFName("/x/fig.eps", 1000, 51));
  EXPECT_NE(a, Pictures::TempPDFName("/y/fig.eps", 1000, 50));  // another file
  EXPECT_EQ(a, Pictures::TempPDFName("/x/fig.eps", 1000, 50));
  std::string folder;
  ASSERT_TRUE(KxExtras::GetTempFolder(folder));
  EXPECT_EQ(a.rfind(folder + "/", 0), 0u) << a;
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// An EPS figure of ours: a black square in the left half of its box, the
// right half white.
constexpr const char* kSquareEPS =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
    "newpath 0 0 moveto 36 0 lineto 36 36 lineto 0 36 lineto closepath fill\nshowpage\n";

TEST_F(PicturesTest, EPSFilesAreConvertedOnceIntoThePrivateFolder) {
  if (!HaveGhostscript()) KX_MISSING() << "no Ghostscript";
  TestUtil::WriteFile(tmp.File("-sq.eps"), kSquareEPS);
  const std::vector<std::string> before = FilesHere();
  SpecialRecord s = Parse("epsf=-sq.eps");
  EXPECT_EQ(Alerts(), std::vector<std::string>{}) << TestUtil::TerminalText();
  ASSERT_EQ(s.kind, Special::kEPSF);
  ASSERT_TRUE(s.gworld);
  EXPECT_EQ(s.hres, 72);
  EXPECT_EQ(s.gworld->width(), 72);
  EXPECT_EQ(s.gworld->height(), 36);
  EXPECT_TRUE(Black(*s.gworld, 10, 18));
  EXPECT_FALSE(Black(*s.gworld, 60, 18));
  EXPECT_TRUE(Black(*s.bitmap.bits, 10, 18));
  // Nothing was written beside the EPS file, and the file is unchanged.
  EXPECT_EQ(FilesHere(), before);
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("-sq.eps")), kSquareEPS);

  // The PDF made once is used again while the file stays as it is.
  struct stat st {};
  ASSERT_EQ(stat(tmp.File("-sq.eps").c_str(), &st), 0);
  int64_t ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  std::string pdf = Pictures::TempPDFName(tmp.File("-sq.eps"), ns, st.st_size);
  struct stat made {};
  ASSERT_EQ(stat(pdf.c_str(), &made), 0) << pdf;
  Pictures::ClearCache();
  s = Parse("epsf=-sq.eps");
  struct stat again {};
  ASSERT_EQ(stat(pdf.c_str(), &again), 0);
  EXPECT_EQ(again.st_mtim.tv_nsec, made.st_mtim.tv_nsec);
  EXPECT_EQ(again.st_ino, made.st_ino);

  // Changed, the file is converted anew: now the right half is black.
  TestUtil::WriteFile(tmp.File("-sq.eps"),
                      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
                      "newpath 36 0 moveto 72 0 lineto 72 36 lineto 36 36 lineto closepath fill\n");
  s = Parse("epsf=-sq.eps");
  ASSERT_TRUE(s.gworld);
  EXPECT_FALSE(Black(*s.gworld, 10, 18));
  EXPECT_TRUE(Black(*s.gworld, 60, 18));
}

TEST_F(PicturesTest, PDFFilesAreDrawnDirectlyAndBesideTheirEPSFile) {
  if (!HaveGhostscript()) KX_MISSING() << "no Ghostscript";
  TestUtil::WriteFile(tmp.File("sq.eps"), kSquareEPS);
  // The test makes its PDF file with Ghostscript from the EPS file.
  std::string cmd = "cd '" + tmp.path() +
                    "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEPSCrop "
                    "-sOutputFile=square.pdf sq.eps";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  SpecialRecord s = Parse("epsf=square.pdf");
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
  ASSERT_EQ(s.kind, Special::kEPSF);
  EXPECT_EQ(s.urx - s.llx, 72);
  EXPECT_EQ(s.ury - s.lly, 36);
  ASSERT_TRUE(s.gworld);
  EXPECT_TRUE(Black(*s.gworld, 10, 18));
  EXPECT_FALSE(Black(*s.gworld, 60, 18));

  // Beside the EPS file, only a picture made from it as it is now stands
  // for it: the document's own PDF of the figure's name (newer than the
  // figure) is no picture of it, nor is a file of the made picture's name
  // from another time; the empty EPS file itself is converted.
  TestUtil::WriteFile(tmp.File("blank.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n");
  const auto epsTime = fs::last_write_time(tmp.File("blank.eps"));
  for (const char* other : {"blank.pdf", "blank.eps.picture.pdf"}) {
    SCOPED_TRACE(other);
    fs::copy_file(tmp.File("square.pdf"), tmp.File(other));
    fs::last_write_time(tmp.File(other), epsTime + std::chrono::seconds(5));
    Pictures::ClearCache();
    s = Parse("epsf=blank.eps");
    ASSERT_TRUE(s.gworld);
    EXPECT_FALSE(Black(*s.gworld, 10, 18));
    fs::remove(tmp.File(other));
  }
  // A picture made from the figure carries its time: that one is used.
  fs::copy_file(tmp.File("square.pdf"), tmp.File("blank.eps.picture.pdf"));
  fs::last_write_time(tmp.File("blank.eps.picture.pdf"), epsTime);
  Pictures::ClearCache();
  s = Parse("epsf=blank.eps");
  ASSERT_TRUE(s.gworld);
  EXPECT_TRUE(Black(*s.gworld, 10, 18));
}

TEST_F(PicturesTest, PicturesThatCannotBeMadeShowAsMissing) {
  if (!HaveGhostscript()) KX_MISSING() << "no Ghostscript";
  TestUtil::WriteFile(tmp.File("bad.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\nthisisnotanoperator\n");
  SpecialRecord s = Parse("epsf=bad.eps");
  EXPECT_EQ(s.kind, Special::kEPSF);
  EXPECT_FALSE(s.gworld);
  EXPECT_EQ(s.bitmap.right, 72);  // the box stands in for the picture
  // Ghostscript's failure, told by its name and how it ended.
  EXPECT_EQ(Alerts(), std::vector<std::string>{
                          "Could not create PDF file from EPS file: bad.eps (gs ended with exit status 1)"});
  // A damaged PDF file.
  TestUtil::WriteFile(tmp.File("bad.pdf"), "%PDF-1.4\nnothing else\n");
  s = Parse("epsf=bad.pdf");
  EXPECT_FALSE(s.gworld);
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back().rfind("Could not import PDF file", 0), 0u) << Alerts().back();
  // Without conversion, an EPS file has no picture and no message.
  Config::converteps = 0;
  TestUtil::WriteFile(tmp.File("sq.eps"), kSquareEPS);
  s = Parse("epsf=sq.eps");
  EXPECT_EQ(s.kind, Special::kEPSF);
  EXPECT_FALSE(s.gworld);
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
}

TEST_F(PicturesTest, PicturesAreDrawnScaledIntoTheirPlace) {
  TestUtil::WriteFile(tmp.File("fig.pict"), Pict2(64, 16, PackBitsRectOp()));
  SpecialRecord s = Parse("pict=fig.pict");
  ASSERT_TRUE(s.gworld);
  Platform::Image page(200, 100, 32);
  page.Fill(Platform::MakeColour(0, 200, 0));  // a coloured page: white parts let it through
  Platform::Painter p(&page);
  ASSERT_TRUE(Pictures::DrawPicture(p, s, Platform::MakeRect(10, 10, 138, 42), Platform::srcOr));
  EXPECT_EQ(page.Get(10, 10), Platform::kBlack);             // the first row's ink, doubled
  EXPECT_EQ(page.Get(20, 10), Platform::MakeColour(0, 200, 0));  // its white part
  EXPECT_EQ(page.Get(137, 41), Platform::kBlack);            // the corner pixel
  EXPECT_EQ(page.Get(150, 50), Platform::MakeColour(0, 200, 0));
  // A bitmap alone is drawn in the painter's colour.
  TestUtil::WriteFile(tmp.File("one.pntg"), MacPaint({{100, 200}}));
  s = Parse("pntg=one.pntg");
  p.SetForeColour(Platform::MakeColour(255, 0, 0));
  ASSERT_TRUE(Pictures::DrawPicture(p, s, Platform::MakeRect(180, 80, 184, 84), Platform::srcOr));
  EXPECT_EQ(page.Get(182, 82), Platform::MakeColour(255, 0, 0));
  SpecialRecord none;
  EXPECT_FALSE(Pictures::DrawPicture(p, none, Platform::MakeRect(0, 0, 5, 5), Platform::srcOr));
}

}  // namespace

namespace {

// The pattern picture as the PICT 256 resource of an AppleDouble file.
std::string PreviewFork() {
  return MacForks::AppleDouble(MacForks::Fork({{"PICT", 256, Pict2(64, 16, PackBitsRectOp()).substr(512)}}), "EPSF",
                               "ART5");
}

TEST_F(PicturesTest, EPSFilesShowThePreviewOfTheirResourceData) {
  Config::converteps = 0;
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 64 16\n";
  TestUtil::WriteFile(tmp.File("fig.eps"), eps);
  TestUtil::WriteFile(tmp.File("._fig.eps"), PreviewFork());
  fs::create_directories(tmp.File("__MACOSX/sub"));
  fs::create_directories(tmp.File("sub"));
  TestUtil::WriteFile(tmp.File("sub/zipped.eps"), eps);
  TestUtil::WriteFile(tmp.File("__MACOSX/sub/._zipped.eps"), PreviewFork());
  for (const char* special : {"epsf=fig.eps", "epsf=sub/zipped.eps"}) {
    SCOPED_TRACE(special);
    SpecialRecord s = Parse(special);
    EXPECT_EQ(Alerts(), std::vector<std::string>{});
    ASSERT_EQ(s.kind, Special::kEPSF);
    ASSERT_TRUE(s.gworld);
    // The whole frame, untrimmed, pixel for pixel.
    ASSERT_EQ(s.bitmap.right, 64);
    ASSERT_EQ(s.bitmap.bottom, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x) {
        bool bit = (uint8_t(PatternRow(y)[size_t(x / 8)]) >> (7 - x % 8)) & 1;
        ASSERT_EQ(Black(*s.gworld, x, y), bit) << x << "," << y;
        ASSERT_EQ(Black(*s.bitmap.bits, x, y), bit) << x << "," << y;
      }
  }
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("fig.eps")), eps);

  // A damaged fork is named; the EPS file then has no picture.
  std::string fork = MacForks::Fork({{"PICT", 256, "x"}});
  MacForks::Put32(fork, 4, 0xFFFFFF00u);
  TestUtil::WriteFile(tmp.File("._fig.eps"), MacForks::AppleDouble(fork));
  SpecialRecord s = Parse("epsf=fig.eps");
  EXPECT_FALSE(s.gworld);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Could not read the resource data of \\special file: fig.eps (the "
                                               "resource map of ._fig.eps is damaged: the map passes the end of the "
                                               "fork)"});
}

// The files that go with a figure without the document naming them (its
// newer PDF file, its preview in "._NAME" or "__MACOSX/._NAME") pass the
// check the figure's own name passes: a link to a file outside the
// document's folders is refused with a message and not drawn, while one
// within them, or a plain file, is.
TEST_F(PicturesTest, CompanionsLeadingOutOfTheDocumentAreRefused) {
  Config::converteps = 0;
  TestUtil::TempDir outside;
  TestUtil::WriteFile(outside.File("preview.bin"), PreviewFork());
  TestUtil::WriteFile(tmp.File("fig.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 64 16\n");
  fs::create_directories(tmp.File("__MACOSX"));
  fs::create_directories(tmp.File("kept"));
  TestUtil::WriteFile(tmp.File("kept/preview.bin"), PreviewFork());
  const std::string doc = fs::canonical(tmp.path()).string();
  for (const char* companion : {"._fig.eps", "__MACOSX/._fig.eps"}) {
    SCOPED_TRACE(companion);
    fs::create_symlink(outside.File("preview.bin"), tmp.File(companion));
    SpecialRecord s = Parse("epsf=fig.eps");
    EXPECT_FALSE(s.gworld);
    EXPECT_EQ(Alerts(), std::vector<std::string>{"Could not read the resource data of \\special file: fig.eps (the "
                                                 "companion file " + doc + "/" + companion +
                                                 " is a link to a file elsewhere)"});
    // A link that stays in the document's folder is followed.
    fs::remove(tmp.File(companion));
    fs::create_symlink(tmp.File("kept/preview.bin"), tmp.File(companion));
    s = Parse("epsf=fig.eps");
    EXPECT_EQ(Alerts(), std::vector<std::string>{});
    EXPECT_TRUE(s.gworld);
    fs::remove(tmp.File(companion));
  }
  if (!HaveGhostscript()) KX_MISSING() << "no Ghostscript";
  TestUtil::WriteFile(outside.File("sq.eps"), kSquareEPS);
  const std::string cmd = "cd '" + outside.path() +
                          "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEPSCrop -sOutputFile=sq.pdf sq.eps";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  TestUtil::WriteFile(tmp.File("fig.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n");
  // A link in the place of the picture made from the figure, with the
  // figure's time.
  fs::create_symlink(outside.File("sq.pdf"), tmp.File("fig.eps.picture.pdf"));
  fs::last_write_time(outside.File("sq.pdf"), fs::last_write_time(tmp.File("fig.eps")));
  SpecialRecord s = Parse("epsf=fig.eps");
  EXPECT_FALSE(s.gworld);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"PDF file outside the document's and the configured folders "
                                               "refused: fig.eps.picture.pdf (a link beside fig.eps)"});
  // With convert_eps 3 the link is neither drawn nor replaced.
  Config::converteps = 3;
  s = Parse("epsf=fig.eps");
  EXPECT_TRUE(fs::is_symlink(tmp.File("fig.eps.picture.pdf")));
  EXPECT_FALSE(s.gworld && Black(*s.gworld, 10, 18));
  // The same PDF file within the document is drawn.
  Config::converteps = 0;
  fs::remove(tmp.File("fig.eps.picture.pdf"));
  fs::copy_file(outside.File("sq.pdf"), tmp.File("kept/sq.pdf"));
  fs::last_write_time(tmp.File("kept/sq.pdf"), fs::last_write_time(tmp.File("fig.eps")));
  fs::create_symlink(tmp.File("kept/sq.pdf"), tmp.File("fig.eps.picture.pdf"));
  s = Parse("epsf=fig.eps");
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
  ASSERT_TRUE(s.gworld);
  EXPECT_TRUE(Black(*s.gworld, 10, 18));
}

TEST_F(PicturesTest, ConvertEPS3WritesThePDFFileBesideTheEPSFile) {
  if (!HaveGhostscript()) KX_MISSING() << "no Ghostscript";
  Config::converteps = 3;
  TestUtil::WriteFile(tmp.File("sq.eps"), kSquareEPS);
  SpecialRecord s = Parse("epsf=sq.eps");
  EXPECT_EQ(Alerts(), std::vector<std::string>{}) << TestUtil::TerminalText();
  ASSERT_TRUE(s.gworld);
  EXPECT_TRUE(Black(*s.gworld, 10, 18));
  EXPECT_FALSE(Black(*s.gworld, 60, 18));
  EXPECT_EQ(FilesHere(), (std::vector<std::string>{"sq.eps", "sq.eps.picture.pdf"}));
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("sq.eps")), kSquareEPS);
  // Made from the EPS file as it is, the PDF file is used as it is.
  struct stat made {};
  ASSERT_EQ(stat(tmp.File("sq.eps.picture.pdf").c_str(), &made), 0);
  Pictures::ClearCache();
  s = Parse("epsf=sq.eps");
  struct stat again {};
  ASSERT_EQ(stat(tmp.File("sq.eps.picture.pdf").c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, made.st_ino);
  // The EPS file changed after it: converted again, now the right half,
  // though the old picture is newer than the change.
  TestUtil::WriteFile(tmp.File("sq.eps"),
                      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
                      "newpath 36 0 moveto 72 0 lineto 72 36 lineto 36 36 lineto closepath fill\n");
  fs::last_write_time(tmp.File("sq.eps.picture.pdf"), fs::last_write_time(tmp.File("sq.eps")) + std::chrono::seconds(5));
  s = Parse("epsf=sq.eps");
  ASSERT_TRUE(s.gworld);
  EXPECT_FALSE(Black(*s.gworld, 10, 18));
  EXPECT_TRUE(Black(*s.gworld, 60, 18));
  EXPECT_EQ(FilesHere(), (std::vector<std::string>{"sq.eps", "sq.eps.picture.pdf"}));

  // Long names are kept whole: the longest a special names has its PDF
  // file beside it too.
  const std::string longName = std::string(125, 'a') + ".eps";
  TestUtil::WriteFile(tmp.File(longName), kSquareEPS);
  s = Parse("epsf=" + longName);
  EXPECT_TRUE(s.gworld);
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(tmp.File(longName + ".picture.pdf")));
}

// convert_eps 2 converts into the private folder and stores the picture as
// the EPS file's PICT 256 preview in its AppleDouble companion "._NAME",
// keeping what the companion held; the next viewing draws the preview
// without converting. The EPS file's bytes never change.
TEST_F(PicturesTest, ConvertEPS2StoresThePictureAsThePreviewBesideTheEPSFile) {
  if (!HaveGhostscript()) KX_MISSING() << "no Ghostscript";
  Config::converteps = 2;
  TestUtil::WriteFile(tmp.File("sq.eps"), kSquareEPS);
  TestUtil::WriteFile(tmp.File("._sq.eps"), MacForks::AppleDouble(MacForks::Fork({{"STR ", 128, "kept", "mine"}}),
                                                                  "EPSF", "ABCD"));
  TestUtil::WriteFile(tmp.File("plain.eps"), kSquareEPS);
  for (const char* name : {"sq.eps", "plain.eps"}) {
    SCOPED_TRACE(name);
    SpecialRecord s = Parse(std::string("epsf=") + name);
    EXPECT_EQ(Alerts(), std::vector<std::string>{}) << TestUtil::TerminalText();
    ASSERT_TRUE(s.gworld);
    EXPECT_EQ(TestUtil::ReadFile(tmp.File(name)), kSquareEPS);
    // Our resource reader finds the picture, at the resolution it was made.
    Platform::ResourceFileInfo info;
    std::string error;
    ASSERT_TRUE(Platform::ReadResourceFork(tmp.File(name), info, error)) << error;
    EXPECT_EQ(info.source, std::string("._") + name);
    const Platform::Resource* preview = info.fork.Find(Platform::FourCC("PICT"), 256);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->name, "made by Kxset");
    Platform::Picture pict;
    ASSERT_TRUE(pict.Read(preview->data.data(), preview->data.size(), error)) << error;
    EXPECT_EQ(pict.Info().hRes, 72);
    EXPECT_EQ(pict.Info().sourceRect, Platform::MakeRect(0, 0, 72, 36));
  }
  EXPECT_EQ(FilesHere(), (std::vector<std::string>{"._plain.eps", "._sq.eps", "plain.eps", "sq.eps"}));
  // The companion's resource and Finder information stay.
  Platform::ResourceFileInfo info;
  std::string error;
  ASSERT_TRUE(Platform::ReadResourceFork(tmp.File("sq.eps"), info, error)) << error;
  ASSERT_NE(info.fork.Find(Platform::FourCC("STR "), 128), nullptr);
  EXPECT_EQ(info.fork.Find(Platform::FourCC("STR "), 128)->name, "mine");
  EXPECT_EQ(info.type, Platform::FourCC("EPSF"));
  EXPECT_EQ(info.creator, Platform::FourCC("ABCD"));

  // With conversion off and no PDF kept in memory, the preview is drawn.
  Config::converteps = 0;
  Pictures::ClearCache();
  SpecialRecord s = Parse("epsf=sq.eps");
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
  ASSERT_TRUE(s.gworld);
  EXPECT_EQ(s.gworld->width(), 72);
  EXPECT_TRUE(Black(*s.gworld, 10, 18));
  EXPECT_FALSE(Black(*s.gworld, 60, 18));
}

// Where the companion cannot be written the picture is still shown, and
// the message says the preview was not stored.
TEST_F(PicturesTest, ConvertEPS2SaysWhenThePreviewCannotBeStored) {
  if (!HaveGhostscript()) KX_MISSING() << "no Ghostscript";
  Config::converteps = 2;
  // A folder in the companion's place.
  TestUtil::WriteFile(tmp.File("sq.eps"), kSquareEPS);
  fs::create_directory(tmp.File("._sq.eps"));
  SpecialRecord s = Parse("epsf=sq.eps");
  EXPECT_TRUE(s.gworld);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Could not create resource fork in EPS file: sq.eps (._sq.eps is not a file)"});
  // A folder that cannot be written (root writes everywhere).
  fs::create_directory(tmp.File("ro"));
  TestUtil::WriteFile(tmp.File("ro/sq.eps"), kSquareEPS);
  if (geteuid() != 0) {
    fs::permissions(tmp.File("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    s = Parse("epsf=ro/sq.eps");
    fs::permissions(tmp.File("ro"), fs::perms::owner_all);
    EXPECT_TRUE(s.gworld);
    EXPECT_EQ(Alerts(), std::vector<std::string>{"Could not create resource fork in EPS file: ro/sq.eps (Permission denied)"});
    EXPECT_FALSE(fs::exists(tmp.File("ro/._sq.eps")));
  }
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("ro/sq.eps")), kSquareEPS);
}

}  // namespace
