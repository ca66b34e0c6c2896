// Pixels of the painter: transfer modes, scaling, shapes, clipping and
// scrolling, on images small enough to spell out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Painter.h"
#include "platform/QuickDraw.h"
#include "platform/Region.h"
#include "platform/Windows.h"

namespace {

using namespace Platform;

// A one-bit image from rows of '#' (black) and '.' (white).
Image Bits(const std::vector<std::string>& rows) {
  Image img(int(rows[0].size()), int(rows.size()), 1);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (rows[size_t(y)][size_t(x)] == '#') img.Set(x, y, kBlack);
  return img;
}

// The rows of an image: '#' black, '.' white, '?' anything else.
std::vector<std::string> Picture(const Image& img) {
  std::vector<std::string> rows;
  for (int y = 0; y < img.height(); ++y) {
    std::string row;
    for (int x = 0; x < img.width(); ++x) {
      Colour c = img.Get(x, y);
      row += c == kBlack ? '#' : c == kWhite ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

using Rows = std::vector<std::string>;

constexpr Colour kRed = MakeColour(255, 0, 0);
constexpr Colour kBlue = MakeColour(0, 0, 255);

TEST(TransferModes, OneBitSourceOnOneBitDestination) {
  // Every combination of source and destination pixel, once per mode.
  const Image src = Bits({"##.."});
  struct Case {
    int16_t mode;
    const char* expected;
  } cases[] = {
      {srcCopy, "##.."},    {srcOr, "###."},        {srcXor, ".##."},     {srcBic, "..#."},
      {notSrcCopy, "..##"}, {notSrcOr, "#.##"},     {notSrcXor, "#..#"},  {notSrcBic, "#..."},
      {transparentMode, "###."},
  };
  for (const Case& c : cases) {
    Image dst = Bits({"#.#."});
    Painter p(&dst);
    p.CopyBits(src, src.Bounds(), dst.Bounds(), c.mode);
    EXPECT_EQ(Picture(dst), Rows{c.expected}) << "mode " << c.mode;
  }
}

TEST(TransferModes, OneBitSourceTakesTheForegroundAndBackgroundColours) {
  const Image src = Bits({"#."});
  Image dst(2, 1, 32);
  dst.Fill(kBlue);
  Painter p(&dst);
  p.SetForeColour(kRed);
  p.SetBackColour(kWhite);
  p.CopyBits(src, src.Bounds(), dst.Bounds(), srcOr);
  EXPECT_EQ(dst.Get(0, 0), kRed);
  EXPECT_EQ(dst.Get(1, 0), kBlue);  // white source pixels leave the page alone
  p.CopyBits(src, src.Bounds(), dst.Bounds(), srcCopy);
  EXPECT_EQ(dst.Get(1, 0), kWhite);
  p.SetBackColour(kRed);
  p.SetForeColour(kBlack);
  dst.Fill(kBlue);
  p.CopyBits(src, src.Bounds(), dst.Bounds(), srcBic);
  EXPECT_EQ(dst.Get(0, 0), kRed);
  EXPECT_EQ(dst.Get(1, 0), kBlue);
}

TEST(TransferModes, DeepSourcesCopyTransparentAndBlend) {
  Image src(3, 1, 32);
  src.Set(0, 0, kRed);
  src.Set(1, 0, kWhite);  // the background colour
  src.Set(2, 0, kBlack);
  Image dst(3, 1, 32);
  dst.Fill(kBlue);
  Painter p(&dst);
  p.CopyBits(src, src.Bounds(), dst.Bounds(), transparentMode | ditherCopy);
  EXPECT_EQ(dst.Get(0, 0), kRed);
  EXPECT_EQ(dst.Get(1, 0), kBlue);
  EXPECT_EQ(dst.Get(2, 0), kBlack);
  p.CopyBits(src, src.Bounds(), dst.Bounds(), srcCopy);
  EXPECT_EQ(dst.Get(1, 0), kWhite);
  dst.Fill(kBlue);
  p.CopyBits(src, src.Bounds(), dst.Bounds(), blendMode);  // half of each
  EXPECT_EQ(dst.Get(0, 0), MakeColour(128, 0, 127));
  EXPECT_EQ(dst.Get(2, 0), MakeColour(0, 0, 127));
}

TEST(Scaling, ShrinkingOneBitGivesGrayLevelsOfTheBlackShare) {
  // Three 3 x 3 cells with 3, 9 and 0 black pixels.
  const Image src = Bits({"######...", "...###...", "...###..."});
  Image dst(3, 1, 8);
  Painter p(&dst);
  p.CopyBits(src, src.Bounds(), dst.Bounds(), srcCopy);
  EXPECT_EQ(dst.Row(0)[0], 170);  // a third black
  EXPECT_EQ(dst.Row(0)[1], 0);
  EXPECT_EQ(dst.Row(0)[2], 255);

  // srcOr lays the gray in the foreground colour over what is there.
  Image page(1, 1, 32);
  Painter q(&page);
  q.SetForeColour(kRed);
  q.CopyBits(Bits({"#.", ".."}), MakeRect(0, 0, 2, 2), page.Bounds(), srcOr);
  EXPECT_EQ(page.Get(0, 0), MakeColour(255, 191, 191));  // a quarter red
}

// Deep sources shrink to the average colour of each cell, whatever their
// depth and palette; a cell reaching past the source averages the pixels
// inside it.
TEST(Scaling, ShrinkingDeepSourcesAveragesEachCell) {
  Image deep(4, 2, 32), indexed(4, 2, 8);
  std::vector<Colour> palette(256, kWhite);
  palette[1] = kRed;
  palette[2] = kBlue;
  indexed.SetPalette(palette);
  // Left cells: red, red, blue, white; right cells: all blue.
  const Colour left[2][2] = {{kRed, kRed}, {kBlue, kWhite}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      Colour c = x < 2 ? left[y][x] : kBlue;
      deep.Set(x, y, c);
      indexed.Set(x, y, c);
    }
  const Colour mixed = MakeColour(191, 64, 128);  // (2 red + blue + white) / 4, rounded
  for (const Image* src : {&deep, &indexed}) {
    Image dst(2, 1, 32);
    Painter(&dst).CopyBits(*src, src->Bounds(), dst.Bounds(), srcCopy);
    EXPECT_EQ(dst.Get(0, 0), mixed) << src->depth();
    EXPECT_EQ(dst.Get(1, 0), kBlue) << src->depth();
    // The right half and as much again beyond the source's edge.
    Image edge(1, 1, 32);
    Painter(&edge).CopyBits(*src, MakeRect(2, 0, 6, 2), edge.Bounds(), srcCopy);
    EXPECT_EQ(edge.Get(0, 0), kBlue) << src->depth();
  }
}

TEST(Scaling, OneBitDestinationThresholdsOrDithers) {
  Image checker(8, 8, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 2) checker.Set(x, y, kBlack);
  auto blackCount = [](const Image& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.Get(x, y) == kBlack;
    return n;
  };
  Image plain(4, 4, 1), dithered(4, 4, 1);
  Painter(&plain).CopyBits(checker, checker.Bounds(), plain.Bounds(), srcCopy);
  Painter(&dithered).CopyBits(checker, checker.Bounds(), dithered.Bounds(), srcCopy | ditherCopy);
  EXPECT_EQ(blackCount(plain), 16);  // half gray is just below half brightness
  EXPECT_EQ(blackCount(dithered), 8);
}

TEST(Scaling, EnlargingRepeatsPixelsAndSourceOutsideIsSkipped) {
  const Image src = Bits({"#.", ".#"});
  Image dst(4, 4, 1);
  Painter p(&dst);
  p.CopyBits(src, src.Bounds(), dst.Bounds(), srcCopy);
  EXPECT_EQ(Picture(dst), (Rows{"##..", "##..", "..##", "..##"}));
  Image small(3, 1, 1);
  Painter q(&small);
  q.CopyBits(src, MakeRect(1, 0, 4, 1), small.Bounds(), notSrcCopy);  // two of three columns lie outside
  EXPECT_EQ(Picture(small), Rows{"#.."});
}

TEST(CopyMaskTest, GrayMaskMixesSourceAndDestination) {
  Image src(3, 1, 32);
  src.Fill(kBlack);
  Image mask(3, 1, 8);
  mask.Set(0, 0, kBlack);
  mask.Set(1, 0, GrayColour(128));
  mask.Set(2, 0, kWhite);
  Image dst(3, 1, 32);
  Painter p(&dst);
  p.CopyMask(src, mask, src.Bounds(), mask.Bounds(), dst.Bounds());
  EXPECT_EQ(dst.Get(0, 0), kBlack);
  EXPECT_EQ(dst.Get(1, 0), GrayColour(128));
  EXPECT_EQ(dst.Get(2, 0), kWhite);
}

TEST(Shapes, RectanglesPatternsAndTheXorPen) {
  Image img(6, 4, 1);
  Painter p(&img);
  p.FillRect(img.Bounds(), kGrayPattern);
  EXPECT_EQ(Picture(img), (Rows{"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#"}));
  p.EraseRect(img.Bounds());
  p.PenMode(patXor);
  p.PenSize(2, 1);
  p.FrameRect(MakeRect(0, 0, 6, 4));
  EXPECT_EQ(Picture(img), (Rows{"######", "##..##", "##..##", "######"}));
  p.FrameRect(MakeRect(0, 0, 6, 4));  // drawn again it is gone
  EXPECT_EQ(Picture(img), (Rows{"......", "......", "......", "......"}));
  p.PenNormal();
  p.PaintRect(MakeRect(1, 1, 3, 3));
  p.InvertRect(MakeRect(2, 0, 4, 2));
  EXPECT_EQ(Picture(img), (Rows{"..##..", ".#.#..", ".##...", "......"}));
}

TEST(Shapes, LinesAndOvals) {
  Image img(5, 5, 1);
  Painter p(&img);
  p.MoveTo(0, 0);
  p.LineTo(4, 4);
  EXPECT_EQ(Picture(img), (Rows{"#....", ".#...", "..#..", "...#.", "....#"}));
  EXPECT_EQ(p.PenLocation(), (Point{4, 4}));
  p.EraseRect(img.Bounds());
  p.PenSize(2, 1);
  p.PenMode(patXor);
  p.MoveTo(0, 4);
  p.LineTo(2, 0);  // a thick XOR line: every pixel once
  EXPECT_EQ(Picture(img), (Rows{"..##.", "..##.", ".##..", ".##..", "##..."}));
  p.EraseRect(img.Bounds());
  p.PenNormal();
  p.PaintOval(MakeRect(0, 0, 5, 5));
  EXPECT_EQ(Picture(img), (Rows{".###.", "#####", "#####", "#####", ".###."}));
  p.EraseRect(img.Bounds());
  p.FrameOval(MakeRect(0, 0, 5, 5));
  EXPECT_EQ(Picture(img), (Rows{".###.", "#...#", "#...#", "#...#", ".###."}));
}

TEST(Regions, SetOperationsAndNormalForm) {
  Region a(MakeRect(0, 0, 4, 4)), b(MakeRect(2, 2, 6, 6));
  Region u = a.Union(b);
  EXPECT_TRUE(u.Contains(1, 1));
  EXPECT_TRUE(u.Contains(5, 5));
  EXPECT_FALSE(u.Contains(5, 1));
  EXPECT_FALSE(u.Contains(4, 0));  // right and bottom edges are outside
  EXPECT_EQ(u.Bounds(), MakeRect(0, 0, 6, 6));
  EXPECT_EQ(a.Intersection(b), Region(MakeRect(2, 2, 4, 4)));
  Region d = a.Difference(b);
  EXPECT_FALSE(d.Contains(3, 3));
  EXPECT_TRUE(d.Contains(3, 1));
  // The same pixels built two ways compare equal.
  EXPECT_EQ(a.Xor(b), u.Difference(a.Intersection(b)));
  EXPECT_EQ(Region(MakeRect(0, 0, 2, 4)).Union(Region(MakeRect(2, 0, 4, 4))), a);
  EXPECT_TRUE(a.Difference(a).Empty());
  EXPECT_TRUE(Region(MakeRect(3, 3, 3, 9)).Empty());
  EXPECT_EQ(a.Offset(10, -1).Bounds(), MakeRect(10, -1, 14, 3));
}

TEST(Regions, InsetShrinksAndGrowsEveryPart) {
  Region l = Region(MakeRect(0, 0, 6, 3)).Union(Region(MakeRect(0, 3, 3, 6)));  // an L, 3 thick
  EXPECT_EQ(l.Inset(1, 1), Region(MakeRect(1, 1, 5, 2)).Union(Region(MakeRect(1, 2, 2, 5))));
  EXPECT_TRUE(l.Inset(2, 2).Empty());
  EXPECT_EQ(Region(MakeRect(2, 2, 4, 4)).Inset(-1, -2), Region(MakeRect(1, 0, 5, 6)));
  EXPECT_TRUE(Region::Oval(MakeRect(0, 0, 10, 10)).Contains(5, 5));
  EXPECT_FALSE(Region::Oval(MakeRect(0, 0, 10, 10)).Contains(0, 0));
}

TEST(Clipping, ClipRegionOriginAndImageEdges) {
  Image img(6, 3, 1);
  Painter p(&img);
  Region l = Region(MakeRect(0, 0, 2, 3)).Union(Region(MakeRect(0, 2, 6, 3)));
  p.SetClip(l);
  p.PaintRect(MakeRect(-10, -10, 100, 100));
  EXPECT_EQ(Picture(img), (Rows{"##....", "##....", "######"}));
  // A new origin moves the drawing, not the clip region.
  img.Fill(kWhite);
  p.ClipRect(MakeRect(100, 50, 103, 51));
  p.SetOrigin(100, 50);
  EXPECT_EQ(p.PortRect(), MakeRect(100, 50, 106, 53));
  p.PaintRect(MakeRect(101, 50, 200, 60));
  EXPECT_EQ(Picture(img), (Rows{".##...", "......", "......"}));
  EXPECT_EQ(p.GetPixel(101, 50), kBlack);
  // Nothing left after clipping draws nothing (and reads nothing).
  p.SetClip(Region());
  p.PaintRect(MakeRect(100, 50, 106, 53));
  Image glyph = Bits({"#"});
  p.CopyBits(glyph, glyph.Bounds(), MakeRect(100, 52, 101, 53), srcCopy);
  EXPECT_EQ(Picture(img), (Rows{".##...", "......", "......"}));
}

TEST(Clipping, CopyBitsThroughAMaskRegion) {
  Image src(4, 1, 1);
  src.Fill(kBlack);
  Image dst(4, 1, 1);
  Painter p(&dst);
  Region mask = Region(MakeRect(0, 0, 1, 1)).Union(Region(MakeRect(2, 0, 3, 1)));
  p.CopyBits(src, src.Bounds(), dst.Bounds(), srcCopy, &mask);
  EXPECT_EQ(Picture(dst), Rows{"#.#."});
}

TEST(Scrolling, PixelsMoveAndTheUncoveredPartIsErasedAndReported) {
  for (int depth : {1, 8, 32}) {
    Image img(5, 3, depth);
    Painter p(&img);
    p.PaintRect(MakeRect(0, 0, 1, 3));  // column 0
    p.PaintRect(MakeRect(0, 1, 5, 2));  // row 1
    Region update;
    p.ScrollRect(MakeRect(0, 0, 4, 3), 2, 0, &update);
    EXPECT_EQ(update, Region(MakeRect(0, 0, 2, 3))) << depth;
    EXPECT_EQ(Picture(img), (Rows{"..#..", "..###", "..#.."})) << depth;
    p.ScrollRect(MakeRect(0, 0, 5, 3), -1, -1, &update);
    EXPECT_EQ(update, Region(MakeRect(4, 0, 5, 3)).Union(Region(MakeRect(0, 2, 5, 3)))) << depth;
    EXPECT_EQ(Picture(img), (Rows{".###.", ".#...", "....."})) << depth;
  }
}

TEST(Scrolling, OnlyTheClippedPartMoves) {
  Image img(4, 4, 32);
  Painter p(&img);
  p.PaintRect(MakeRect(0, 0, 4, 1));
  p.ClipRect(MakeRect(0, 0, 2, 4));
  Region update;
  p.ScrollRect(img.Bounds(), 0, 2, &update);
  EXPECT_EQ(update, Region(MakeRect(0, 0, 2, 2)));
  EXPECT_EQ(Picture(img), (Rows{"..##", "....", "##..", "...."}));
  p.ScrollRect(img.Bounds(), 0, 0, &update);
  EXPECT_TRUE(update.Empty());
}

TEST(Highlight, SwapsBackgroundAndHighlightColourBothWays) {
  Image img(3, 1, 32);
  img.Set(1, 0, kBlack);
  Painter p(&img);
  p.HiliteRegion(Region(img.Bounds()));
  EXPECT_EQ(img.Get(0, 0), p.state().hiliteColour);
  EXPECT_EQ(img.Get(1, 0), kBlack);  // text stays as it is
  p.HiliteRegion(Region(img.Bounds()));
  EXPECT_EQ(img.Get(0, 0), kWhite);
}

TEST(Painters, StateIsSavedAndRestored) {
  Image img(2, 2, 32);
  Painter p(&img);
  Painter::State saved = p.Save();
  p.SetForeColour(kRed);
  p.PenSize(3, 3);
  p.ClipRect(MakeRect(0, 0, 1, 1));
  p.SetOrigin(5, 5);
  p.Restore(saved);
  p.PaintRect(img.Bounds());
  EXPECT_EQ(img.Get(1, 1), kBlack);
}

TEST(Images, DepthsPalettesAndResizing) {
  EXPECT_THROW(Image(1, 1, 4), std::invalid_argument);
  EXPECT_THROW(Image(-1, 1, 8), std::invalid_argument);
  Image gray(3, 2, 8);
  EXPECT_EQ(gray.Get(2, 1), kWhite);
  gray.Set(0, 0, kRed);
  EXPECT_EQ(gray.Row(0)[0], Luminance(kRed));
  std::vector<Colour> palette(256, kWhite);
  palette[1] = kRed;
  palette[2] = kBlue;
  gray.SetPalette(palette);
  EXPECT_FALSE(gray.GrayPalette());
  gray.Set(1, 1, MakeColour(10, 0, 250));
  EXPECT_EQ(gray.Row(1)[1], 2);

  Image bits(10, 2, 1);
  bits.Fill(kBlack);
  bits.Resize(12, 3);
  EXPECT_EQ(Picture(bits), (Rows{"##########..", "##########..", "............"}));
  bits.Resize(3, 1);
  bits.Resize(5, 1);
  EXPECT_EQ(Picture(bits), Rows{"###.."});
}

// An image takes its pixels on first use; until then it reads as white,
// and its first rows are white bytes of its depth.
TEST(Images, UntouchedImagesAreWhiteAtEveryDepth) {
  struct Case {
    int depth;
    uint8_t white;
  };
  for (Case c : {Case{1, 0x00}, Case{8, 0xFF}, Case{32, 0xFF}}) {
    Image fresh(9, 3, c.depth);
    EXPECT_EQ(fresh.Get(8, 2), kWhite) << c.depth;
    fresh.Fill(kWhite);
    Image copy = fresh;
    for (int y = 0; y < 3; ++y)
      for (size_t i = 0; i < copy.rowBytes(); ++i) ASSERT_EQ(copy.Row(y)[i], c.white) << c.depth;
    fresh.Set(4, 1, kBlack);
    EXPECT_EQ(fresh.Get(4, 1), kBlack) << c.depth;
    EXPECT_EQ(fresh.Get(5, 1), kWhite) << c.depth;
  }
  // A palette given before anything is drawn: the pixels are still
  // palette entry 255, and white filled in is the palette's nearest.
  Image coloured(2, 1, 8);
  std::vector<Colour> palette(256, kRed);
  palette[7] = kWhite;
  coloured.SetPalette(palette);
  EXPECT_EQ(coloured.Get(0, 0), kRed);
  coloured.Fill(kWhite);
  EXPECT_EQ(coloured.Row(0)[1], 7);
  Image empty(0, 5, 32);
  empty.Fill(kBlack);
  EXPECT_EQ(empty.Get(0, 0), kWhite);
}

// The digest tells a changed picture without a copy of it: any one pixel
// changed anywhere (at each lane of the mixing and in the odd tail), a
// change of size with the same bytes, and a palette changed; equal pictures
// agree, and taking a digest does not realize an untouched image.
TEST(Images, DigestsTellChangedPictures) {
  Image base(13, 5, 32);
  const uint64_t untouched = base.Digest();
  EXPECT_TRUE(base.Untouched());
  base.Fill(kRed);
  const uint64_t red = base.Digest();
  EXPECT_NE(red, untouched);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) {
      Image changed = base;
      changed.Set(x, y, kBlack);
      ASSERT_NE(changed.Digest(), red) << x << "," << y;
      changed.Set(x, y, kRed);
      ASSERT_EQ(changed.Digest(), red) << x << "," << y;
    }
  Image tall(5, 13, 32);
  tall.Fill(kRed);
  EXPECT_NE(tall.Digest(), red);
  Image odd(3, 1, 8);  // 4 bytes a row: no whole 64-bit word
  odd.Fill(kBlack);
  const uint64_t black = odd.Digest();
  odd.Set(2, 0, kWhite);
  EXPECT_NE(odd.Digest(), black);
  std::vector<Colour> palette(256, kRed);
  odd.SetPalette(palette);
  EXPECT_NE(odd.Digest(), black);
}
TEST(Ports, WindowsAndOffscreenWorldsTakeTheDrawing) {
  WindowID w = NewWindow("Test", MakeRect(10, 20, 40, 40), 0);
  Window* win = GetWindow(w);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->image.depth(), 32);
  EXPECT_EQ(win->image.width(), 30);
  EXPECT_EQ(win->image.height(), 20);
  EXPECT_EQ(win->image.Row32(0)[0], 0xFFFFFFFFu);
  RGBForeColor({65535, 0, 0});
  PaintRect(MakeRect(0, 0, 2, 2));
  EXPECT_EQ(win->image.Get(1, 1), kRed);

  int16_t err = 1;
  auto world = NewGWorld(1, MakeRect(100, 0, 110, 4), &err);
  ASSERT_TRUE(world);
  EXPECT_EQ(err, noErr);
  SetGWorld(world.get());
  PaintRect(MakeRect(100, 0, 101, 1));  // the world's bounds are its local coordinates
  EXPECT_EQ(world->image.Get(0, 0), kBlack);
  SetPort(w);
  EXPECT_EQ(GetGWorld(), nullptr);
  CopyBits(world->image, world->image.Bounds(), MakeRect(5, 5, 15, 9), srcCopy);
  EXPECT_EQ(win->image.Get(5, 5), kRed);  // black bits in the window's colour
  SetGWorld(world.get());
  world.reset();
  EXPECT_EQ(GetGWorld(), nullptr);  // a disposed world is no longer current
  EXPECT_FALSE(NewGWorld(3, MakeRect(0, 0, 1, 1), &err));
  EXPECT_EQ(err, paramErr);

  SizeWindow(w, 40, 10);
  EXPECT_EQ(win->image.width(), 40);
  EXPECT_EQ(win->image.height(), 10);
  EXPECT_EQ(win->image.Get(5, 5), kRed);  // kept
  DisposeWindow(w);
}

}  // namespace
