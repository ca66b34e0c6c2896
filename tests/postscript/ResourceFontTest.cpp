// Mac printer fonts kept in 'POST' resources: copied whole and subset from
// an AppleDouble file and from a MacBinary file, rendered by Ghostscript;
// the layout of the copied resources and the messages of forks that are
// missing, short of the end resource or damaged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "postscript/DVIPS.h"
#include "postscript/IncludeFile.h"
#include "postscript/WriteT1.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/MacForks.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace MacForks;

class ResourceFontTest : public RunConverter::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    s->quiet = 1;
  }
  // Copies the file `name` (written first with `files`) into a fresh output.
  std::string Copy(const std::string& name) {
    s->bitfile.reset(std::tmpfile());
    TestUtil::ClearTerminal();
    IncludeFile::copyfile(*s, name);
    return output();
  }
  void Write(const std::string& name, const std::string& bytes) { TestUtil::WriteFile(tmp.File(name), bytes); }
};

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    out += kDigits[uint8_t(c) >> 4];
    out += kDigits[uint8_t(c) & 15];
  }
  return out;
}

TEST_F(ResourceFontTest, TextBinaryAndEndResourcesAreWrittenInTurn) {
  std::string binary;
  for (int i = 0; i < 40; ++i) binary += char(i * 7);
  Write("Font", "");
  Write("._Font", AppleDouble(Fork({{"POST", 501, std::string("\x01\x00", 2) + "%!FontType1\rcurrentfile eexec\r"},
                                    {"POST", 502, std::string("\x02\x00", 2) + binary},
                                    {"POST", 503, std::string("\x05\x00", 2) + "ignored"}})));
  const std::string hex = Hex(binary);
  EXPECT_EQ(Copy("Font"), "%%BeginFont: Font\n%!FontType1\ncurrentfile eexec\n" + hex.substr(0, 64) + "\n" +
                              hex.substr(64) + "\n%%EndFont\n");
  EXPECT_EQ(TestUtil::TerminalText(), "");

  // A kind other than 1, 2 and 5, or a second byte not 0, is text; a
  // resource 5 with a second byte not 0 is no end.
  Write("._Font", AppleDouble(Fork({{"POST", 501, std::string("\x03\x00", 2) + "a\rb"},
                                    {"POST", 502, std::string("\x02\x01", 2) + "c\r"},
                                    {"POST", 503, std::string("\x05\x01", 2) + "d"},
                                    {"POST", 504, std::string("\x05\x00", 2)}})));
  s->disablecomments = true;
  EXPECT_EQ(Copy("Font"), "a\nbc\nd");
}

TEST_F(ResourceFontTest, MissingAndDamagedForksSayWhy) {
  struct Case {
    const char* what;
    std::string companion;  // the "._Font" file, none when empty
    std::string written;
    std::string terminal;
  };
  std::string damaged = Fork({{"POST", 501, std::string("\x01\x00", 2) + "x"}});
  Put32(damaged, 12, 0xFFFFFF00u);
  // An empty `written`: nothing of the font could be read, and the run
  // fails rather than send an empty font.
  const std::vector<Case> cases = {
      {"no end resource", AppleDouble(Fork({{"POST", 501, std::string("\x01\x00", 2) + "%!\r"}})),
       "%%BeginFont: Font\n%!\n%%EndFont\n", "\nCouldn't load POST resource (nextid=502).\n"},
      {"a gap in the numbers", AppleDouble(Fork({{"POST", 502, std::string("\x05\x00", 2)}})),
       "", "\nCouldn't load POST resource (nextid=501).\n"},
      {"no fork, only the type", AppleDouble(""), "",
       "\nCouldn't open resource fork of file: %s\n"},
      {"a damaged map", AppleDouble(damaged), "",
       "\nCouldn't open resource fork of file: %s (the resource map of ._Font is damaged: the map passes the end "
       "of the fork)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("Font", "");
    Write("._Font", c.companion);
    std::string terminal = c.terminal;
    if (c.written.empty()) {
      EXPECT_THROW(Copy("Font"), DVIPS::Failure);
      terminal += "! No font data in resource font Font\n";
    } else {
      EXPECT_EQ(Copy("Font"), c.written);
    }
    // The file is named as it was found.
    if (size_t at = terminal.find("%s"); at != std::string::npos) terminal.replace(at, 2, tmp.File("Font"));
    EXPECT_EQ(TestUtil::TerminalText(), terminal);
  }
  // A font file of another type is copied as it is.
  Write("._Font", AppleDouble("", "TEXT"));
  Write("Font", "%!PS\n");
  EXPECT_EQ(Copy("Font"), "%%BeginProcSet: Font\n%!PS\n\n%%EndProcSet\n");
}

// ---- Rendered ----

bool Ghostscript() {
  if (Render::HaveGhostscript()) return true;
  if (std::getenv("CI")) ADD_FAILURE() << "Ghostscript is not installed";
  return false;
}

// Shows "AB" of KxBox at 100 points from (50, 50) after the font text:
// A is the square from (60, 50) to (120, 110), B the triangle from 140 to
// 200 on the base line with its tip at (170, 110).
struct Shown {
  bool a, b;
};
Shown Show(const TestUtil::TempDir& tmp, const std::string& font) {
  std::string ps = "%!PS\n<< /PageSize [300 200] >> setpagedevice\n" + font +
                   "\n/KxBox findfont 100 scalefont setfont 50 50 moveto (AB) show showpage\n";
  std::string messages;
  TestUtil::WriteFile(tmp.File("show.ps"), ps);
  Render::Image img = Render::Page(tmp.File("show.ps"), 1, 72, messages);
  EXPECT_EQ(messages, "") << ps;
  EXPECT_EQ(img.height, 200);
  auto black = [&](int x, int y) { return img.Black(x, img.height - 1 - y); };
  // Nothing between or beside the glyphs.
  EXPECT_FALSE(black(130, 80));
  EXPECT_FALSE(black(145, 100));
  EXPECT_FALSE(black(40, 80));
  return {black(90, 80) && black(65, 55) && black(115, 105), black(170, 60) && black(170, 100) && black(145, 55)};
}

TEST_F(ResourceFontTest, FontsOfAppleDoubleAndMacBinaryFilesPrint) {
  if (!Ghostscript()) KX_MISSING() << "no Ghostscript";
  {
    // Our own font as a PFA file draws both glyphs: the fixture is sound.
    Shown pfa = Show(tmp, BoxFontPFA());
    EXPECT_TRUE(pfa.a && pfa.b);
  }
  Write("KxBox", "");
  Write("._KxBox", AppleDouble(Fork(BoxFontPOST())));
  Write("KxBox.bin", MacBinary("KxBox", "", Fork(BoxFontPOST(97)), "LWFN", false));
  Write("KxBox3.bin", MacBinary("KxBox", "", Fork(BoxFontPOST(1000)), "LWFN", true));
  // A fork copied beside its file as NAME.rsrc: no type, but the fonts'
  // resources.
  Write("KxRaw", "");
  Write("KxRaw.rsrc", Fork(BoxFontPOST()));
  for (const char* name : {"KxBox", "KxBox.bin", "KxBox3.bin", "KxRaw"}) {
    SCOPED_TRACE(name);
    std::string font = Copy(name);
    EXPECT_EQ(TestUtil::TerminalText(), "");
    Shown whole = Show(tmp, font);
    EXPECT_TRUE(whole.a && whole.b);
  }
  // Subset to the glyph of "A": the square prints, the triangle is gone.
  WriteT1::GlyphRequest req;
  req.grid['A'] = true;
  for (const char* name : {"KxBox", "KxBox.bin", "KxRaw"}) {
    SCOPED_TRACE(name);
    s->bitfile.reset(std::tmpfile());
    WriteT1::t1_subset(*s, name, {req});
    EXPECT_EQ(TestUtil::TerminalText(), "");
    Shown part = Show(tmp, output());
    EXPECT_TRUE(part.a);
    EXPECT_FALSE(part.b);
  }
}

}  // namespace
