#include <gtest/gtest.h>

#include "fontutils/GFtoDVI.h"
#include "tests/fontutils/GFFixture.h"
#include "tests/fontutils/ToolFixture.h"
#include "tests/util/DviWalker.h"

namespace {

using Bytes = std::vector<uint8_t>;
using TestUtil::DviDoc;

constexpr int32_t kPt = 65536;

// Specials before a character, as METAFONT's proof mode writes them.
struct Specials {
  GFFixture::Writer w;
  Specials& Xxx(const std::string& s) {
    w.Special(s);
    return *this;
  }
  Specials& Yyy(int64_t v) {
    w.Byte(243);
    w.Bytes(v, 4);
    return *this;
  }
  // A label at a point given in pixels.
  Specials& Label(char type, const std::string& text, int32_t x, int32_t y) {
    return Xxx(std::string(" ") + type + text).Yyy(int64_t(x) * kPt).Yyy(int64_t(y) * kPt);
  }
  Specials& Rule(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return Xxx("rule").Yyy(int64_t(x0) * kPt).Yyy(int64_t(y0) * kPt).Yyy(int64_t(x1) * kPt).Yyy(
        int64_t(y1) * kPt);
  }
  Specials& Title(const std::string& t) { return Xxx("title " + t); }
  operator Bytes() const { return w.bytes; }
};

class GFtoDVITest : public ToolFixture::ToolTest {
 protected:
  // The fixture fonts under the names GFtoDVI looks for by default.
  void InstallFonts() {
    for (auto [fixture, name] : {std::pair{"gdtitle", "cmr8"}, {"gdlabel", "cmtt10"},
                                 {"gdgray", "gray"}, {"gdlogo", "logo8"}, {"gdslant", "gdslant"}})
      Put(std::string(name) + ".tfm", TestUtil::ReadBytes(TestUtil::BuildFixturePath(std::string(fixture) + ".tfm")));
  }
  int32_t Convert(const GFFixture::Font& font, std::vector<std::string> args = {"-verbose"}) {
    Put("f.300gf", GFFixture::Make(font));
    args.insert(args.begin(), "gftodvi");
    args.push_back("f.300gf");
    return Run(GFtoDVI::RunGFtoDVI, args);
  }
  DviDoc Dvi() {
    return TestUtil::ReadDvi(Get("f.dvi"), [this](const TestUtil::DviFontDef& d) {
      return TestUtil::TfmWidths(Path(d.name + ".tfm"), d.size);
    });
  }
};

GFFixture::Font OneChar(std::vector<std::string> rows, Bytes before = {}, int32_t code = 65) {
  GFFixture::Font f;
  GFFixture::Char c;
  c.code = code;
  c.rows = std::move(rows);
  c.before = std::move(before);
  f.chars.push_back(c);
  return f;
}

TEST_F(GFtoDVITest, PageShowsTitleLabelRuleAndPixels) {
  InstallFonts();
  auto font = OneChar({"*.*", ".*.", "*.*"},
                      Specials().Title("Alpha").Label('0', "a", 0, 0).Rule(0, 0, 0, 3));
  ASSERT_EQ(Convert(font), 0) << Terminal();
  DviDoc d = Dvi();
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(d.pages[0].Text(1), "testfontPage1Character65``Alpha''");
  EXPECT_EQ(d.pages[0].Text(2), "a");
  EXPECT_EQ(d.pages[0].Text(3), std::string({0, 5, 2, 5}));
  ASSERT_EQ(d.pages[0].rules.size(), 1u);
  EXPECT_EQ(d.pages[0].rules[0].height, 3 * 5 * kPt);
}

}  // namespace
