// The drawing operations of pictures, each drawn into an image and looked
// at pixel by pixel: lines, rectangles, rounded rectangles, ovals, arcs,
// polygons and regions with the five verbs, patterns, colours, the "same
// shape" operations, text, scaling, and the first version's byte codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PICT.h"
#include "platform/Painter.h"
#include "tests/util/PictFixtures.h"

namespace {

using namespace PictFixtures;
using Platform::Colour;

constexpr int kSide = 100;

std::string Op(int code) {
  std::string b;
  Put16(b, code);
  return b;
}
std::string Pt(int v, int h) {
  std::string b;
  Put16(b, v), Put16(b, h);
  return b;
}
std::string R(int top, int left, int bottom, int right) {
  std::string b;
  PutRect(b, top, left, bottom, right);
  return b;
}
std::string PenSize(int h, int v) { return Op(0x07) + Pt(v, h); }
std::string Line(int h0, int v0, int h1, int v1) { return Op(0x20) + Pt(v0, h0) + Pt(v1, h1); }
// Shape groups: 0x30 rect, 0x40 round rect, 0x50 oval, 0x60 arc, 0x70
// polygon, 0x80 region; verbs 0 frame, 1 paint, 2 erase, 3 invert, 4 fill.
std::string Shape(int group, int verb, const std::string& data) { return Op(group + verb) + data; }
std::string Polygon(const std::vector<std::pair<int, int>>& hv) {
  std::string b;
  Put16(b, int(10 + 4 * hv.size()));
  b += R(0, 0, kSide, kSide);
  for (auto [h, v] : hv) b += Pt(v, h);
  return b;
}
// An L: rows 10-30 from 10 to 50, rows 30-50 from 10 to 30.
std::string LRegion() {
  std::string b;
  Put16(b, 0);  // size, set below
  b += R(10, 10, 50, 50);
  Put16(b, 10), Put16(b, 10), Put16(b, 50), Put16(b, 0x7FFF);
  Put16(b, 30), Put16(b, 30), Put16(b, 50), Put16(b, 0x7FFF);
  Put16(b, 50), Put16(b, 10), Put16(b, 30), Put16(b, 0x7FFF);
  Put16(b, 0x7FFF);
  b[0] = char(b.size() >> 8), b[1] = char(b.size() & 0xFF);
  return b;
}
std::string Text(int h, int v, const std::string& text) {
  std::string b = Op(0x0D);
  Put16(b, 30);  // size
  b += Op(0x03);
  Put16(b, 21);  // Helvetica
  b += Op(0x28) + Pt(v, h) + char(text.size()) + text;
  if (b.size() % 2) b += '\0';
  return b;
}

Platform::Image DrawAt(const std::string& ops, int side = kSide) {
  const std::string file = Pict2(kSide, kSide, ops);
  Platform::Picture pict;
  std::string error;
  EXPECT_TRUE(pict.Read(reinterpret_cast<const uint8_t*>(file.data()) + 512, file.size() - 512, error)) << error;
  Platform::Image img(side, side, 32);
  Platform::Painter p(&img);
  p.EraseRect(img.Bounds());
  pict.Draw(p, img.Bounds());
  return img;
}

bool Black(const Platform::Image& img, int x, int y) { return Platform::Luminance(img.Get(x, y)) < 128; }

struct Probe {
  int x, y;
  bool black;
};

TEST(PICTDrawing, ShapesAndLinesLandOnTheirPixels) {
  struct Case {
    const char* what;
    std::string ops;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      {"a line two pixels thick", PenSize(2, 2) + Line(10, 10, 90, 10),
       {{50, 10, true}, {50, 11, true}, {50, 12, false}, {50, 9, false}, {10, 10, true}, {92, 10, false}}},
      {"a short line from the pen", Line(10, 10, 20, 10) + Op(0x23) + char(0) + char(20),
       {{20, 20, true}, {20, 30, true}, {20, 31, false}, {21, 25, false}}},
      {"a painted rectangle", Shape(0x30, 1, R(20, 20, 40, 60)),
       {{20, 20, true}, {59, 39, true}, {60, 30, false}, {30, 40, false}, {19, 25, false}}},
      {"a framed rectangle, pen 3", PenSize(3, 3) + Shape(0x30, 0, R(20, 20, 60, 80)),
       {{20, 30, true}, {22, 30, true}, {23, 30, false}, {50, 40, false}, {50, 57, true}, {79, 40, true}}},
      {"a painted oval", Shape(0x50, 1, R(20, 20, 80, 80)),
       {{50, 50, true}, {21, 21, false}, {78, 78, false}, {50, 21, true}, {21, 50, true}}},
      {"a framed oval", PenSize(2, 2) + Shape(0x50, 0, R(20, 20, 80, 80)),
       {{50, 50, false}, {50, 20, true}, {50, 21, true}, {50, 23, false}, {79, 50, true}, {22, 22, false}}},
      {"a round rectangle", Op(0x0B) + Pt(20, 20) + Shape(0x40, 1, R(10, 10, 90, 90)),
       {{50, 50, true}, {10, 50, true}, {11, 11, false}, {88, 88, false}, {15, 15, true}}},
      {"a quarter arc, twelve to three o'clock", Shape(0x60, 1, R(10, 10, 90, 90) + Pt(0, 90)),
       {{60, 30, true}, {80, 45, true}, {40, 30, false}, {60, 60, false}, {30, 70, false}}},
      {"a half arc counter-clockwise from six o'clock",
       Shape(0x60, 1, R(10, 10, 90, 90) + Pt(180, -180)),
       {{60, 60, true}, {60, 30, true}, {40, 50, false}, {30, 30, false}}},
      {"a framed arc is its curve only", PenSize(2, 2) + Shape(0x60, 0, R(10, 10, 90, 90) + Pt(0, 90)),
       {{50, 10, true}, {89, 49, true}, {60, 30, false}, {10, 50, false}}},
      {"a painted triangle", Shape(0x70, 1, Polygon({{10, 90}, {50, 10}, {90, 90}, {10, 90}})),
       {{50, 60, true}, {50, 12, true}, {15, 20, false}, {85, 20, false}, {50, 92, false}}},
      {"a framed triangle is its lines", Shape(0x70, 0, Polygon({{10, 90}, {50, 10}, {90, 90}, {10, 90}})),
       {{50, 90, true}, {50, 60, false}, {30, 50, true}}},
      {"a region", Shape(0x80, 1, LRegion()),
       {{15, 15, true}, {45, 25, true}, {15, 45, true}, {45, 45, false}, {55, 15, false}, {15, 55, false}}},
      {"a framed region", Shape(0x80, 0, LRegion()),
       {{10, 20, true}, {20, 20, false}, {29, 40, true}, {45, 45, false}}},
      {"erased within a painted rectangle", Shape(0x30, 1, R(10, 10, 90, 90)) + Shape(0x50, 2, R(30, 30, 70, 70)),
       {{15, 15, true}, {50, 50, false}, {31, 31, true}}},
      {"inverted over half a rectangle", Shape(0x30, 1, R(10, 10, 90, 50)) + Shape(0x30, 3, R(10, 30, 90, 70)),
       {{20, 20, true}, {40, 20, false}, {60, 20, true}, {80, 20, false}}},
      {"the same rectangle again, erased", Shape(0x30, 1, R(10, 10, 90, 90)) + Op(0x3A),
       {{50, 50, false}, {10, 10, false}}},
      {"filled with a pattern of alternate pixels",
       Op(0x0A) + std::string("\xAA\x55\xAA\x55\xAA\x55\xAA\x55", 8) + Shape(0x30, 4, R(10, 10, 90, 90)),
       {{10, 10, true}, {11, 10, false}, {11, 11, true}, {10, 11, false}}},
      {"painted with a white pen pattern", Op(0x09) + std::string(8, '\0') + Shape(0x30, 1, R(10, 10, 90, 90)),
       {{50, 50, false}}},
      {"clipped by the clip region", Op(0x01) + std::string("\x00\x0a", 2) + R(0, 0, 50, 50) + Shape(0x30, 1, R(10, 10, 90, 90)),
       {{40, 40, true}, {60, 40, false}, {40, 60, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Platform::Image img = DrawAt(c.ops);
    for (const Probe& pr : c.probes) EXPECT_EQ(Black(img, pr.x, pr.y), pr.black) << pr.x << "," << pr.y;
  }
}

TEST(PICTDrawing, ColoursTextScalingAndTheFirstVersion) {
  // The foreground colour by RGB and by the old colour numbers.
  std::string red = Op(0x1A);
  Put16(red, 0xFFFF), Put16(red, 0), Put16(red, 0);
  Platform::Image img = DrawAt(red + Shape(0x30, 1, R(10, 10, 50, 50)));
  EXPECT_EQ(img.Get(20, 20), Platform::MakeColour(255, 0, 0));
  std::string blue = Op(0x0E);
  Put32(blue, 409);
  img = DrawAt(blue + Shape(0x50, 1, R(10, 10, 50, 50)));
  EXPECT_EQ(img.Get(30, 30), Platform::MakeColour(0, 0, 255));

  // Text on its base line: ink above it, none below the descent.
  img = DrawAt(Text(10, 60, "HH"));
  int above = 0, below = 0, right = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      if (!Black(img, x, y)) continue;
      if (y < 60 && y >= 30) ++above;
      if (y > 62) ++below;
      if (x > 70) ++right;
    }
  EXPECT_GT(above, 50);
  EXPECT_EQ(below, 0);
  EXPECT_EQ(right, 0);
  // The next text moves on from there.
  std::string more = Text(10, 60, "H") + Op(0x29) + char(40) + char(1) + "H";
  img = DrawAt(more);
  int second = 0;
  for (int y = 35; y < 60; ++y)
    for (int x = 50; x < 80; ++x) second += Black(img, x, y) ? 1 : 0;
  EXPECT_GT(second, 20);

  // Drawn at twice the size, everything doubles.
  img = DrawAt(PenSize(2, 2) + Line(10, 10, 90, 10) + Shape(0x30, 1, R(20, 20, 40, 60)), 2 * kSide);
  EXPECT_TRUE(Black(img, 100, 20) && Black(img, 100, 23) && !Black(img, 100, 24));
  EXPECT_TRUE(Black(img, 40, 40) && Black(img, 119, 79) && !Black(img, 120, 60));

  // A picture of the first version: one-byte operation codes.
  std::string v1;
  Put16(v1, 0);
  v1 += R(0, 0, kSide, kSide);
  v1 += "\x11\x01";
  v1 += "\x31" + R(20, 20, 40, 60);
  v1 += "\x22" + Pt(80, 10) + char(80) + char(0);
  v1 += "\xFF";
  Platform::Picture pict;
  std::string error;
  ASSERT_TRUE(pict.Read(reinterpret_cast<const uint8_t*>(v1.data()), v1.size(), error)) << error;
  EXPECT_EQ(pict.Steps(), 2u);
  img = Platform::Image(kSide, kSide, 32);
  Platform::Painter p(&img);
  p.EraseRect(img.Bounds());
  pict.Draw(p, img.Bounds());
  EXPECT_TRUE(Black(img, 30, 30));
  EXPECT_TRUE(Black(img, 50, 80));
  EXPECT_FALSE(Black(img, 50, 70));
}

TEST(PICTDrawing, DamagedShapesAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    std::string ops;
    const char* error;
  };
  std::string badRows = LRegion();
  badRows[18] = 0x00, badRows[19] = 0x05;  // the second row above the first
  std::string unended = LRegion().substr(0, 18);
  unended[0] = 0, unended[1] = 18;
  const std::vector<Case> cases = {
      {"a short polygon", Op(0x71) + std::string("\x00\x04", 2), "a polygon is shorter than its header"},
      {"a short region", Op(0x81) + std::string("\x00\x02", 2), "a region is shorter than its header"},
      {"region rows out of order", Op(0x81) + badRows, "a region's rows are damaged"},
      {"region rows without an end", Op(0x81) + unended, "a region's rows are damaged"},
      {"a polygon longer than the picture", Op(0x71) + std::string("\x40\x00", 2), "the picture ends inside an operation"},
      {"a rectangle cut short", Op(0x31) + std::string("\x00\x01", 2), "the picture ends inside an operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = Pict2(kSide, kSide, c.ops, false);
    Platform::Picture pict;
    std::string error;
    EXPECT_FALSE(pict.Read(reinterpret_cast<const uint8_t*>(file.data()) + 512, file.size() - 512, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace

namespace {

// An image with a colour at every pixel that differs from its neighbours'
// in each component, and runs of one colour, so that both kinds of
// packing occur.
Platform::Image ColourField(int w, int h) {
  Platform::Image img(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.Set(x, y, x < w / 2 ? Platform::MakeColour(0, 0, 255)
                              : Platform::MakeColour(uint8_t(x * 7 + y), uint8_t(x * 3), uint8_t(255 - y)));
  return img;
}

}  // namespace

// A picture made of an image reads back as the same pixels at the
// resolution it was made at, whatever the width: rows of one pixel are
// stored as they are, rows of up to 250 bytes give their packed length in
// a byte and wider ones in a word (decided by the pixel map's row bytes,
// so 70 pixels, 280 row bytes of 210 bytes of planes, take a word).
TEST(PICTDrawing, APictureOfAnImageReadsBackAsItsPixels) {
  for (int w : {1, 2, 62, 63, 70, 300}) {
    SCOPED_TRACE(w);
    const Platform::Image img = ColourField(w, 5);
    std::vector<uint8_t> bytes = Platform::PictureOfImage(img, 144, 96);
    ASSERT_FALSE(bytes.empty());
    Platform::Picture pict;
    std::string error;
    ASSERT_TRUE(pict.Read(bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(pict.Info().version, 2);
    EXPECT_EQ(pict.Info().hRes, 144);
    EXPECT_EQ(pict.Info().vRes, 96);
    EXPECT_EQ(pict.Info().sourceRect, img.Bounds());
    EXPECT_EQ(Platform::RectWidth(pict.Info().frame), std::max(1, (w + 1) / 2));
    EXPECT_EQ(Platform::RectHeight(pict.Info().frame), 4);  // 5 pixels at 96 per inch in points
    Platform::Image back(w, 5, 32);
    Platform::Painter p(&back);
    pict.Draw(p, back.Bounds());
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(back.Get(x, y), img.Get(x, y)) << x << "," << y;
  }
  // Too wide for a pixel map's rows: no picture.
  EXPECT_TRUE(Platform::PictureOfImage(Platform::Image(Platform::kMostDirectWidth + 1, 1, 32), 72, 72).empty());
}
