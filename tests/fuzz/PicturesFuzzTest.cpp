// Picture files fed damaged: a PICT picture with bitmap, pixel-map and
// skipped operations, and a MacPaint page. Every case ends with a picture
// or with the reason it was refused.
#include <gtest/gtest.h>

#include "platform/PICT.h"
#include "platform/Painter.h"
#include "support/Config.h"
#include "support/Pictures.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/util/PictFixtures.h"
#include "tests/viewer/ViewerTestUtil.h"

namespace {

using namespace PictFixtures;

class PicturesFuzz : public ViewerTest::DVITest {};

TEST_F(PicturesFuzz, PICTPicturesAreReadOrRefused) {
  const std::string good = Pict2(64, 16, SkippedOps() + PackBitsRectOp() + DirectBitsOp()).substr(512);
  Fuzz::ForEachCase(good, Fuzz::Mutator(701), Fuzz::Cases(), [&](const std::string& bad) {
    Platform::Picture pict;
    std::string error;
    const auto* bytes = reinterpret_cast<const uint8_t*>(bad.data());
    if (!pict.Read(bytes, bad.size(), error)) {
      EXPECT_FALSE(error.empty());
      return;
    }
    Platform::Image page(64, 16, 32);
    Platform::Painter p(&page);
    pict.Draw(p, page.Bounds());
  });
}

TEST_F(PicturesFuzz, MacPaintPagesAreReadWhateverTheirData) {
  const std::string good = MacPaint({{3, 5}, {300, 400}, {575, 719}});
  Fuzz::ForEachCase(good, Fuzz::Mutator(702), Fuzz::Cases(), [&](const std::string& bad) {
    TestUtil::WriteFile(tmp.File("f.pntg"), bad);
    Special::SpecialRecord s;
    s.filename = "f.pntg";
    s.vol = tmp.vol();
    s.dirid = tmp.dir();
    Pictures::GetPNTGImage(s, {Special::Purpose::kViewing});
    // A picture, trimmed to its ink, or none.
    if (s.bitmap.baseAddr != nullptr) {
      EXPECT_GT(s.bitmap.right, 0);
      EXPECT_LE(s.bitmap.right, 576);
      EXPECT_LE(s.bitmap.bottom, 720);
    }
  });
}

}  // namespace
