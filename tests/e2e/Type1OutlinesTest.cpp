// The Type 1 outlines the build's math fonts are made of: glyphs of a URW
// font read, moved and slanted, written as a font of their own and read
// back to the same paths; a damaged font is refused with a reason.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/tools/Type1Outlines.h"
#include "tests/util/TestUtil.h"

namespace {

namespace T1 = Type1Outlines;

const std::string kSymbols = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1";

class Type1OutlinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestUtil::Exists(kSymbols)) return;
    if (std::getenv("CI")) FAIL() << "the URW fonts are not installed";
    KX_MISSING() << "the URW fonts are not installed";
  }
  TestUtil::TempDir tmp;
};

TEST_F(Type1OutlinesTest, GlyphsWrittenAsAFontReadBackToTheSamePaths) {
  T1::Font urw = T1::Read(kSymbols);
  EXPECT_EQ(urw.fontname, "StandardSymbolsPS");
  // The root sign, the summation (flex and hint replacement in URW's
  // outlines) and alpha, each placed: scaled and moved, slanted, as it is.
  const struct {
    const char* glyph;
    T1::Affine place;
  } cases[] = {{"radical", {1.2, 0, 0, 2.5, 30, -900}}, {"summation", {1.4, 0, 0, 1.4, 0, -200}},
               {"alpha", {1, 0, 0.2, 1, 0, 0}}, {"parenlefttp", {}}};
  std::map<std::string, T1::Glyph> glyphs;
  std::array<std::string, 256> encoding;
  int code = 1;
  for (const auto& c : cases) {
    ASSERT_TRUE(urw.glyphs.count(c.glyph)) << c.glyph;
    glyphs[c.glyph] = T1::Transform(urw.glyphs[c.glyph], c.place);
    encoding[size_t(code++)] = c.glyph;
  }
  // The URW box of the summation, scaled as it was.
  T1::Box sum = T1::Ink(glyphs["summation"]);
  EXPECT_NEAR(sum.lly, 1.4 * -123 - 200, 3);
  EXPECT_NEAR(sum.ury, 1.4 * 752 - 200, 3);
  TestUtil::WriteFile(tmp.File("Kx-Test.t1"), T1::Write("Kx-Test", glyphs, encoding));
  std::string text = TestUtil::ReadFile(tmp.File("Kx-Test.t1"));
  EXPECT_NE(text.find("dup 2 /summation put\n"), std::string::npos);
  T1::Font back = T1::Read(tmp.File("Kx-Test.t1"));
  EXPECT_EQ(back.fontname, "Kx-Test");
  for (const auto& [name, g] : glyphs) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(back.glyphs.count(name));
    const T1::Glyph& b = back.glyphs[name];
    EXPECT_EQ(b.width, std::lround(g.width));
    // The same segments, each point within the rounding to whole units.
    std::vector<T1::Segment> want;
    for (const T1::Segment& s : g.path)
      if (s.op != 'Z') want.push_back(s);
    std::vector<T1::Segment> got;
    for (const T1::Segment& s : b.path)
      if (s.op != 'Z') got.push_back(s);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].op, want[i].op) << i;
      for (int k = 0; k < (got[i].op == 'C' ? 3 : 1); ++k) {
        EXPECT_NEAR(got[i].p[k].x, want[i].p[k].x, 0.51) << i;
        EXPECT_NEAR(got[i].p[k].y, want[i].p[k].y, 0.51) << i;
      }
    }
  }
}

TEST_F(Type1OutlinesTest, ADamagedFontIsRefusedWithAReason) {
  T1::Font urw = T1::Read(kSymbols);
  std::array<std::string, 256> encoding;
  encoding[1] = "summation";
  const std::string font = T1::Write("Kx-Test", {{"summation", urw.glyphs["summation"]}}, encoding);
  const size_t eexec = font.find("eexec") + 6, zeros = font.find(std::string(64, '0'));
  // The font reader's reason, cut in the summation's charstring (three
  // quarters into the encrypted part); the reader's own cases are its
  // tests'.
  TestUtil::WriteFile(tmp.File("bad.t1"), font.substr(0, eexec + (zeros - eexec) * 3 / 4));
  try {
    T1::Read(tmp.File("bad.t1"));
    ADD_FAILURE() << "read without complaint";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("the charstring of summation"), std::string::npos) << e.what();
  }
  // Hexadecimal digits changed anywhere in the encrypted part: a reason or
  // other glyphs, never a crash.
  for (size_t at = eexec + 10; at < zeros; at += 97) {
    std::string changed = font;
    changed[at] = changed[at] == 'f' ? '0' : 'f';
    TestUtil::WriteFile(tmp.File("bad.t1"), changed);
    try {
      T1::Read(tmp.File("bad.t1"));
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace
