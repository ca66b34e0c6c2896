// Damaged GF and PK files: every tool ends each run with a result, without
// crashing, hanging or leaking, whatever the bytes say.
#include <gtest/gtest.h>

#include <random>

#include "fontutils/GFtoPK.h"
#include "fontutils/GFtype.h"
#include "support/PKFormat.h"
#include "fontutils/PKtype.h"
#include "tests/fontutils/GFFixture.h"
#include "tests/fontutils/ToolFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class GFPKCraftedTest : public ToolFixture::ToolTest {
 protected:
  // Searches what one run left on the terminal, then clears it, so that the next call judges its
  // own run alone. The tool's name and the trial number go into the failure message.
  void ExpectCleanEnd(const char* what, int trial) {
    std::string t = Terminal();
    EXPECT_EQ(t.find("memory leak"), std::string::npos) << what << " " << trial;
    TestUtil::ClearTerminal();
  }
};

// Makes one to four edits, each on the result of the one before. A cut at position 0 leaves
// nothing, and the loop then stops, because rng() % b.size() would divide by zero.
Bytes Damage(const Bytes& good, std::mt19937& rng) {
  Bytes b = good;
  int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !b.empty(); ++e) {
    size_t at = rng() % b.size();
    switch (rng() % 4) {
      case 0:
        b[at] = uint8_t(rng());
        break;
      case 1:
        b[at] ^= uint8_t(1 << (rng() % 8));
        break;
      case 2:
        b.resize(at);
        break;
      default:
        b.insert(b.begin() + long(at), uint8_t(rng()));
        break;
    }
  }
  return b;
}

GFFixture::Font SampleFont() {
  GFFixture::Font f;
  std::mt19937 rng(3);
  for (int code = 0; code < 6; ++code) {
    GFFixture::Char c;
    // The codes run 0, 61, 122, 183, 244, 305, so the last one does not fit in a single byte.
    c.code = code * 61;
    int w = 3 + code * 5, h = 2 + code * 3;
    for (int r = 0; r < h; ++r) {
      std::string row(size_t(w), '.');
      // The middle row is black throughout, so no character is blank whatever the generator gives.
      for (int x = 0; x < w; ++x) row[size_t(x)] = (rng() % 3 == 0 || r == h / 2) ? '*' : '.';
      c.rows.push_back(row);
    }
    if (code % 2) c.specials = {"special " + std::to_string(code)};
    f.chars.push_back(c);
  }
  return f;
}

TEST_F(GFPKCraftedTest, DamagedFilesEndEveryRun) {
  Bytes gf = GFFixture::Make(SampleFont());
  Put("good.gf", gf);
  ASSERT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "good.gf", "good.pk"}), 0);
  Bytes pk = Get("good.pk");
  std::mt19937 rng(99);
  for (int trial = 0; trial < 300; ++trial) {
    Put("x.gf", Damage(gf, rng));
    int32_t r = Run(GFtoPK::RunGFtoPK, {"gftopk", "x.gf", "x.pk"});
    EXPECT_TRUE(r == 0 || r == 1);
    if (r == 0) {
      // Whatever GFtoPK accepted, it wrote as a well-formed PK file (the
      // reader here refuses characters of huge boxes only to save memory).
      PKFormat::Font font;
      std::string error;
      bool read = PKFormat::ReadFont(Get("x.pk"), font, error);
      EXPECT_TRUE(read || error.find("too large") != std::string::npos)
          << error << " trial " << trial;
    }
    ExpectCleanEnd("gftopk", trial);
    r = Run(GFtype::RunGFtype, {"gftype", "-mnemonics", "-images", "x.gf"});
    EXPECT_TRUE(r == 0 || r == 1);
    ExpectCleanEnd("gftype", trial);
    // The damage starts from the good PK file, not from the x.pk that GFtoPK may just have
    // written.
    Put("x.pk", Damage(pk, rng));
    r = Run(PKtype::RunPKtype, {"pktype", "x.pk"});
    EXPECT_TRUE(r == 0 || r == 1);
    ExpectCleanEnd("pktype", trial);
    PKFormat::Font font;
    std::string error;
    // Either result will do here: the reader only has to come back from the damaged bytes.
    PKFormat::ReadFont(Get("x.pk"), font, error);
  }
}

}  // namespace
