#include <gtest/gtest.h>

#include "tests/viewer/ViewerTestUtil.h"

namespace {

using namespace ViewerTest;
using TestDvi::DviBuilder;
namespace R = DVIReader;

class TargetScanTest : public DVITest {};

// Every kind of command, its parameters all bytes of an undefined command,
// so that a wrong parameter length stops the scan before the anchors.
void EveryCommand(DviBuilder& d) {
  constexpr int64_t kBad = 0xFAFAFAFA;
  d.Font(0);
  d.Byte(129), d.Num(kBad, 2);              // set2
  d.Byte(132), d.Num(kBad, 4), d.Num(kBad, 4);  // set_rule
  d.Byte(137), d.Num(kBad, 4), d.Num(kBad, 4);  // put_rule
  d.Byte(136), d.Num(kBad, 4);              // put4
  d.Byte(145), d.Num(kBad, 3);              // right3
  d.Byte(147), d.Byte(149), d.Num(kBad, 2);  // w0, w2
  d.Byte(153), d.Num(kBad, 1);              // x1
  d.Byte(158), d.Num(kBad, 2);              // down2
  d.Byte(161), d.Byte(170), d.Num(kBad, 4);  // y0, z4
  d.Push(), d.Pop(), d.Byte(138);           // push, pop, nop
  d.Byte(236), d.Num(kBad, 2);              // fnt2
  d.DefineFont(250, "\xFA\xFA");          // fnt_def1 inside the page
  d.Byte(242), d.Num(3, 4), d.Num(kBad, 3);  // xxx4
}

TEST_F(TargetScanTest, CollectsTheNameAnchorsOfPagesNotYetSeen) {
  DviBuilder d;
  d.DefineFont(0, "f");
  d.Bop(1);
  EveryCommand(d);
  d.Special("html:<a name=\"intro\">");
  d.Special("html:<a href=\"#intro\">");
  d.Special("html: < A  NAME=top>");
  d.Special("html:<b name=no>");
  d.Special("HTML:<a name=no>");
  d.Eop();
  d.Bop(2);
  d.Eop();
  d.Bop(3);
  d.Special("html:<a name=last>");
  d.Eop();
  Write(d.Finish());
  ASSERT_TRUE(Open());
  R::ScanForColors(dvi, 2);
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(dvi.currDVIpage, 2);
  const auto& p1 = dvi.pagetable[0];
  EXPECT_TRUE(p1.seen);
  EXPECT_EQ(p1.anchorcount, 2);
  EXPECT_EQ(p1.anchors, (std::vector<std::string>{"\"intro\"", "top"}));
  EXPECT_TRUE(dvi.pagetable[1].seen);
  EXPECT_FALSE(dvi.pagetable[2].seen);

  // A seen page keeps its targets when it is interpreted.
  R::MoveToDVIPage(dvi, 1);
  R::InterpretPage(dvi);
  EXPECT_EQ(dvi.pagetable[0].anchorcount, 2);
  LowLevel::interrupted = false;

  R::ScanForColors(dvi, 3);
  EXPECT_EQ(dvi.currDVIpage, 3);
  EXPECT_EQ(dvi.pagetable[2].anchors, std::vector<std::string>{"last"});
}

TEST_F(TargetScanTest, AnUnknownCommandStopsTheScan) {
  for (std::vector<uint8_t> bad : {std::vector<uint8_t>{250}, {139}, {239, 200, 'x'}}) {
    R::CloseDVIFile(dvi);
    Fresh();
    DviBuilder d;
    d.Bop(1);
    for (uint8_t b : bad) d.Byte(b);
    d.Eop();
    Write(d.Finish());
    ASSERT_TRUE(Open());
    R::ScanForColors(dvi, 1);
    EXPECT_TRUE(LowLevel::interrupted);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unexpected DVI command!"});
    EXPECT_TRUE(dvi.pagetable[0].seen);
  }
}

// A page shown without those before it starts with the colours and the
// background that reading pages 1.. in order gives it; the scan of the
// pages before it reports nothing of what is wrong in their specials.
TEST_F(TargetScanTest, ScannedPagesCarryColoursAndBackground) {
  const Config::RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
  DviBuilder d;
  d.Bop(1);
  d.Special("background rgb 1 0 0");
  d.Special("color push rgb 0 0 1");
  d.Special("color pop");
  d.Special("color pop");  // nothing left to pop
  d.Special("color push rgb 0 0 1");
  d.Eop();
  d.Bop(2);
  d.Eop();
  d.Bop(3);
  d.Eop();
  Write(d.Finish());
  ASSERT_TRUE(Open());
  R::ScanForColors(dvi, 2);
  R::MoveToDVIPage(dvi, 3);
  R::InterpretPage(dvi);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  const auto& direct = dvi.pagetable[2];

  R::Reader inOrder;
  AnswerNo();
  ASSERT_TRUE(R::OpenDVIFile(inOrder, "t.dvi", Special::Purpose::kViewing));
  for (int16_t i = 1; i <= 3; ++i) {
    R::MoveToDVIPage(inOrder, i);
    R::InterpretPage(inOrder);
  }
  const auto& read = inOrder.pagetable[2];
  for (const auto* page : {&direct, &read}) {
    EXPECT_TRUE(Config::EqualRGB(page->bgcolor, red));
    EXPECT_TRUE(Config::EqualRGB(page->fgcolor, blue));
  }
  EXPECT_EQ(dvi.colorlevel, 1);
  EXPECT_EQ(inOrder.colorlevel, 1);
  R::CloseDVIFile(inOrder);
}

// A page keeps every one of its targets, whether it was scanned or
// read first.
TEST_F(TargetScanTest, EveryTargetOfAPageIsKept) {
  constexpr int kTargets = 150;
  DviBuilder d;
  for (int16_t page = 1; page <= 2; ++page) {
    d.Bop(page);
    for (int i = 1; i <= kTargets; ++i) d.Special("html:<a name=t" + std::to_string(i) + ">");
    d.Eop();
  }
  Write(d.Finish());
  ASSERT_TRUE(Open());
  R::ScanForColors(dvi, 1);
  R::MoveToDVIPage(dvi, 2);
  R::InterpretPage(dvi);
  for (const auto& page : dvi.pagetable) {
    EXPECT_EQ(page.anchors.size(), size_t(kTargets));
    EXPECT_EQ(page.anchorcount, kTargets);
    EXPECT_EQ(page.anchors.back(), "t150");
  }
}

}  // namespace
