/*
 * Builds small DVI files in memory, some sound and some damaged, and checks what the reader makes
 * of them: page table, font list, display list and messages. A test finishes a DviBuilder, may
 * alter the bytes, writes them out and opens them with the fixture's reader `dvi`. Tests that go
 * on to the pages set the conversion factor, move to a page and then interpret it, in that order.
 * Loops over cases that look at messages or dialogs call Fresh first, so that one case's output is
 * not taken for the next one's.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/viewer/ViewerTestUtil.h"

namespace {

using namespace ViewerTest;
using TestDvi::DviBuilder;
namespace R = DVIReader;

// Three pages numbered 5, 6, 7 with two fonts, the second defined only in
// the postamble.
DviBuilder ThreePages() {
  DviBuilder d;
  d.DefineFont(3, "cmr10", 10 << 16, 10 << 16, 0x1234);
  for (int p = 0; p < 3; ++p) {
    // The second count runs 0, -1, -2, so a reader that lost the sign of a count would be noticed.
    d.Bop(5 + p, -p);
    d.Font(3);
    d.Byte('A' + p);
    d.Eop();
  }
  d.DefineFont(70, "cmbx12", 12 << 16, 12 << 16, 0, false);
  return d;
}

// Names in the order of the linked list, since that order is itself something the tests check.
std::vector<std::string> FontNames(const R::Reader& dvi) {
  std::vector<std::string> names;
  for (auto* f = dvi.fontlist; f != nullptr; f = f->next) names.push_back(f->Name());
  return names;
}

class DVIReaderTest : public DVITest {};

TEST_F(DVIReaderTest, OpensThePageTableAndFontsFromTheTail) {
  DviBuilder d = ThreePages();
  auto bytes = d.Finish();
  Write(bytes);
  bool opened = Open();
  // Checked before the assertion on `opened`, so that a refused file shows the reader's message in
  // the failure and not just a false.
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  ASSERT_TRUE(opened);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(dvi.dvipages, 3);
  EXPECT_EQ(dvi.DVImag, 1000);
  EXPECT_EQ(dvi.currDVIpage, 0);
  ASSERT_EQ(dvi.pagetable.size(), 3u);
  size_t post = PostOf(bytes);
  for (int p = 0; p < 3; ++p) {
    const auto& e = dvi.pagetable[size_t(p)];
    EXPECT_EQ(e.counts[0], 5 + p);
    EXPECT_EQ(e.counts[1], -p);
    EXPECT_EQ(bytes[size_t(e.boppos)], 139);
    // A page's length runs from its own bop to the next one, and the last page's to the post byte.
    int32_t end = p < 2 ? dvi.pagetable[size_t(p + 1)].boppos : int32_t(post);
    EXPECT_EQ(e.pagelen, end - e.boppos);
    EXPECT_FALSE(e.seen);
  }
  // The postamble's order reversed.
  EXPECT_EQ(FontNames(dvi), (std::vector<std::string>{"cmbx12", "cmr10"}));
  const auto* f = dvi.fontlist->next;
  EXPECT_EQ(f->fontnum, 3);
  EXPECT_EQ(f->checksum, 0x1234);
  EXPECT_EQ(f->scaledsize, 10 << 16);
  EXPECT_EQ(dvi.fontlist->fontnum, 70);
  // A point is 2^16 sp, so 2^-20 pt is 2^16 / 2^20 = 1/16 sp.
  EXPECT_FLOAT_EQ(dvi.tfmconv, 1.0f / 16);  // sp per 2^-20 pt

  R::MoveToDVIPage(dvi, 2);
  EXPECT_EQ(dvi.currDVIpage, 2);
  EXPECT_EQ(dvi.currTeXpage[0], 6);
  EXPECT_EQ(dvi.currTeXpage[1], -1);
  // The numbers just outside 1..3: the move is refused and page 2 stays current.
  for (int16_t bad : {0, 4}) {
    R::MoveToDVIPage(dvi, bad);
    EXPECT_EQ(dvi.currDVIpage, 2);
  }
  R::CloseDVIFile(dvi);
  EXPECT_EQ(dvi.fontlist, nullptr);
  R::CloseDVIFile(dvi);  // closing twice does nothing
}

// Two files open at once, as a View window and a printing of another file
// have them: each reader keeps its own page table, fonts, page and the
// page's display list, and closing one leaves the other whole.
TEST_F(DVIReaderTest, TwoReadersKeepTheirOwnFilePageAndFonts) {
  Write(ThreePages().Finish(), "three.dvi");
  DviBuilder other;
  other.DefineFont(9, "other", 8 << 16, 8 << 16, 0);
  other.Bop(42);
  other.Font(9);
  other.Byte('Z');
  other.Byte('Z');
  other.Eop();
  Write(other.Finish(), "one.dvi");
  // Gives each character of the current font the same made-up entry, in place of metrics from a
  // real font. It must be set before InterpretPage.
  auto glyphs = [](R::Reader& r) {
    for (auto& e : *r.currfont->pixeltable) e = Entry(5, 7, 0, 6, 6 << 16, 6, 1);
  };
  ASSERT_TRUE(Open("three.dvi"));
  dvi.PixelTableRoutine = glyphs;
  R::SetConversionFactor(dvi, ViewerTest::PaperAt(300), 1000);
  R::MoveToDVIPage(dvi, 2);
  R::InterpretPage(dvi);
  // A copy, of which only the size is compared later; the nodes are reached through dvi.dvilist
  // again.
  const auto list = dvi.dvilist;
  ASSERT_EQ(list.size(), 2u);  // the font, then 'B'
  {
    // The block ends the second reader's life without a call of CloseDVIFile, so its destruction
    // alone must leave the first reader whole.
    R::Reader second;
    AnswerNo();
    ASSERT_TRUE(R::OpenDVIFile(second, "one.dvi", Special::Purpose::kPrinting));
    second.PixelTableRoutine = glyphs;
    // Another resolution than the first reader's 300, so the two work under different conversions
    // at the same time.
    R::SetConversionFactor(second, ViewerTest::PaperAt(600), 1000);
    R::MoveToDVIPage(second, 1);
    R::InterpretPage(second);
    EXPECT_EQ(second.dvipages, 1);
    EXPECT_EQ(second.currTeXpage[0], 42);
    EXPECT_EQ(FontNames(second), std::vector<std::string>{"other"});
    // The font and two 'Z'. The first reader's list holds two items, so a list shared by both
    // would show.
    EXPECT_EQ(second.dvilist.size(), 3u);
    // The first reader has not moved.
    EXPECT_EQ(dvi.dvipages, 3);
    EXPECT_EQ(dvi.currDVIpage, 2);
    EXPECT_EQ(dvi.currTeXpage[0], 6);
    EXPECT_EQ(FontNames(dvi), (std::vector<std::string>{"cmbx12", "cmr10"}));
  }
  // With the second reader gone, the first one's page is as it was, and
  // it reads on.
  ASSERT_EQ(dvi.dvilist.size(), list.size());
  // Item 0 is the font, so the cast to CharNode holds for item 1 only; the size assertion before
  // it guards the index.
  EXPECT_EQ(static_cast<const R::CharNode*>(dvi.dvilist[1].item)->code, 'B');
  R::MoveToDVIPage(dvi, 3);
  R::InterpretPage(dvi);
  ASSERT_EQ(dvi.dvilist.size(), 2u);
  EXPECT_EQ(static_cast<const R::CharNode*>(dvi.dvilist[1].item)->code, 'C');
  EXPECT_EQ(Messages(), std::vector<std::string>{});
}

TEST_F(DVIReaderTest, AcceptsAnyPaddingAfterTheIdentificationByte) {
  // `pads` counts the 223 bytes after the identification byte and `zeros` the null bytes after
  // those. The format asks for at least four 223s, so {1, 0}, {0, 0} and {0, 3} check that the
  // reader is more lenient.
  struct Case {
    int pads, zeros;
  } cases[] = {{4, 0}, {7, 0}, {1, 0}, {0, 0}, {4, 9}, {0, 3}};
  for (const auto& c : cases) {
    DviBuilder d = ThreePages();
    auto bytes = d.Finish();
    while (bytes.back() == 223) bytes.pop_back();
    // The builder's own padding is stripped by now, so exactly c.pads bytes of 223 follow the
    // identification byte.
    bytes.insert(bytes.end(), size_t(c.pads), 223);
    bytes.insert(bytes.end(), size_t(c.zeros), 0);
    Write(bytes);
    EXPECT_TRUE(Open()) << c.pads << " pads, " << c.zeros << " zeros";
    EXPECT_EQ(dvi.dvipages, 3);
    R::CloseDVIFile(dvi);
  }
}

TEST_F(DVIReaderTest, ReadsAPostambleLongerThanTheTailWindow) {
  DviBuilder d;
  d.Bop(1);
  d.Eop();
  // A definition takes 16 bytes besides its 60-letter name, so 80 of them fill at least 6,080
  // bytes. Names repeat after 26 fonts; the numbers tell them apart.
  for (int k = 0; k < 80; ++k) d.DefineFont(k, std::string(60, char('a' + k % 26)), 1 << 16, 1 << 16, 0, false);
  Write(d.Finish());
  ASSERT_TRUE(Open());
  auto names = FontNames(dvi);
  ASSERT_EQ(names.size(), 80u);
  EXPECT_EQ(dvi.fontlist->fontnum, 79);
  // The list reverses the postamble, so font 0, named with 'a', comes last.
  EXPECT_EQ(names.back(), std::string(60, 'a'));
}

// Each row damages a good file and names what opening must say.
struct BadCase {
  const char* what;
  // Changes the finished file in place. A plain function pointer, so the lambdas in the table
  // cannot capture anything.
  void (*damage)(std::vector<uint8_t>&);
  // Compared with the first message only; later ones are not looked at.
  std::string message;
  // True where the reader repairs the fault and goes on, as it does with a bad magnification.
  bool opens;
};

// Overwrites four bytes at `offset` from the post byte: 1 is the pointer to the last bop, 13 the
// magnification. The page count has only two bytes, at 27 and 28, so the cases set those directly;
// font definitions start at 29.
void SetPostField(std::vector<uint8_t>& b, size_t offset, int64_t x) { Put4(b, PostOf(b) + offset, x); }

TEST_F(DVIReaderTest, DamagedTailsGetTheirMessages) {
  // The file has three pages. Setting byte 27 to 0x80 makes the count 0x8003, which is -32765 in
  // 16 signed bits. A count of 4 sends the walk along the back pointers beyond the first page,
  // while a count of 2 stops it at page 2, whose back pointer still leads to page 1 and so is not
  // -1.
  const BadCase cases[] = {
      {"post byte", [](auto& b) { b[PostOf(b)] = 138; }, "Incorrect value for post byte!", false},
      {"post pointer past the file",
       [](auto& b) { Put4(b, PostPointerAt(b), 1 << 20); }, "Incorrect value for post byte!", false},
      {"mag 0", [](auto& b) { SetPostField(b, 13, 0); }, "Bad DVI magnification changed to 1000.", true},
      {"mag 20000", [](auto& b) { SetPostField(b, 13, 20000); }, "Bad DVI magnification changed to 1000.", true},
      {"bad last bop", [](auto& b) { SetPostField(b, 1, 20); }, "Bad bop byte!", false},
      {"last bop past post", [](auto& b) { SetPostField(b, 1, 1 << 24); }, "Bad bop byte!", false},
      {"no pages", [](auto& b) { b[PostOf(b) + 27] = 0, b[PostOf(b) + 28] = 0; }, "Number of pages must be > 0!", false},
      {"pages as negative", [](auto& b) { b[PostOf(b) + 27] = 0x80; }, "Number of pages must be > 0!", false},
      {"command among the fonts", [](auto& b) { b[PostOf(b) + 29] = 140; }, "Unexpected DVI command in postamble!", false},
      {"more pages than bops", [](auto& b) { b[PostOf(b) + 28] = 4; }, "Bad bop byte!", false},
      {"fewer pages than bops", [](auto& b) { b[PostOf(b) + 28] = 2; }, "First back pointer not -1!", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    auto bytes = ThreePages().Finish();
    c.damage(bytes);
    Write(bytes);
    EXPECT_EQ(Open(), c.opens);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages()[0], c.message);
    if (c.opens) EXPECT_EQ(dvi.DVImag, 1000);
    else EXPECT_EQ(dvi.fontlist, nullptr);  // a failure leaves nothing open
    // Also reached after a failed opening, where closing has nothing to do.
    R::CloseDVIFile(dvi);
  }
}

TEST_F(DVIReaderTest, MagnificationBeyond16BitsIsBadNotCut) {
  DviBuilder d(70000);  // its low 16 bits would read as 4464
  d.Bop(1);
  d.Eop();
  Write(d.Finish());
  ASSERT_TRUE(Open());
  EXPECT_EQ(dvi.DVImag, 1000);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Bad DVI magnification changed to 1000."});
}

TEST_F(DVIReaderTest, FontAreaAndNameLimits) {
  struct Case {
    int area, name;
    std::string message;  // empty: accepted
  } cases[] = {{128, 255, ""}, {129, 1, "Font area is too long!"}};
  for (const auto& c : cases) {
    Fresh();
    DviBuilder d;
    d.Bop(1);
    d.Eop();
    auto def = DviBuilder::FontDefBytes(1, std::string(size_t(c.name), 'n'), 1 << 16, 1 << 16);
    // In this definition byte 14 is the length of the area, byte 15 that of the name, and the text
    // starts at 16 with the area first. Length and inserted text must agree, or the reader would
    // split area and name in the wrong place.
    def[14] = uint8_t(c.area);
    def.insert(def.begin() + 16, size_t(c.area), 'a');
    d.postFonts.push_back(def);
    Write(d.Finish());
    bool ok = Open();
    EXPECT_EQ(ok, c.message.empty()) << c.area << "/" << c.name;
    if (ok) {
      EXPECT_EQ(dvi.fontlist->Area(), std::string(128, 'a'));
      EXPECT_EQ(dvi.fontlist->Name(), std::string(255, 'n'));
    } else {
      // at() throws when there is no message, so a silent refusal fails the test instead of
      // reading past the end.
      EXPECT_EQ(Messages().at(0), c.message);
    }
    R::CloseDVIFile(dvi);
  }
}

TEST_F(DVIReaderTest, UnreadableFilesAskWhetherToWait) {
  // An empty file, one that ends four bytes into its preamble, and one of nothing but padding,
  // where a search back from the end meets no identification byte.
  for (const auto& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{247, 2, 0, 0},
                            std::vector<uint8_t>(100, 223)}) {
    Fresh();
    Write(bytes);
    EXPECT_FALSE(Open());
    // Exactly one question: the reader gives up after the answer and does not ask again.
    ASSERT_EQ(Platform::DialogHistory().size(), 1u);
    const auto& shown = Platform::DialogHistory()[0];
    EXPECT_EQ(shown.id, LowLevel::kYesNoAlert);
    EXPECT_EQ(shown.params[0], "DVI file is corrupt or incomplete.  ");
    EXPECT_EQ(shown.params[1], "Wait and try again if it is being modified?");
  }
  Fresh();
  EXPECT_FALSE(Open("missing.dvi"));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Couldn't open missing.dvi"}));
}

TEST_F(DVIReaderTest, SortFontsPutsUsedFontsByCountThenUnused) {
  DviBuilder d;
  d.Bop(1);
  d.Eop();
  // Defined F5..F1 so that the list reads F1..F5.
  for (int k = 5; k >= 1; --k) d.DefineFont(k, "F" + std::to_string(k), 1 << 16, 1 << 16, 0, false);
  Write(d.Finish());
  ASSERT_TRUE(Open());
  ASSERT_EQ(FontNames(dvi), (std::vector<std::string>{"F1", "F2", "F3", "F4", "F5"}));
  // Counts for F1, F2 and F3; F4 and F5 stay unused. Sorting puts F2 (2) first, then the two fonts
  // with 5. Equal counts come out in reverse of their list order, F3 before F1, and so do the
  // unused fonts, F5 before F4.
  int counts[] = {5, 2, 5};
  int i = 0;
  for (auto* f = dvi.fontlist; f != nullptr; f = f->next, ++i) {
    f->used = i < 3;
    f->totalchars = i < 3 ? counts[i] : 0;
  }
  R::DVIFontRecord* unused = nullptr;
  R::SortFonts(dvi, unused);
  EXPECT_EQ(FontNames(dvi), (std::vector<std::string>{"F2", "F3", "F1", "F5", "F4"}));
  ASSERT_NE(unused, nullptr);
  EXPECT_EQ(unused->Name(), "F5");

  // `unused` still points to F5 from the first sort, so SortFonts has to clear it when no font is
  // unused.
  for (auto* f = dvi.fontlist; f != nullptr; f = f->next) f->used = true;
  R::SortFonts(dvi, unused);
  EXPECT_EQ(unused, nullptr);
  EXPECT_EQ(FontNames(dvi).size(), 5u);
}

// Damaged copies of a small file, opened and interpreted page by page:
// whatever they hold, the reader reports and goes on.
TEST_F(DVIReaderTest, DamagedFilesNeverCrash) {
  DviBuilder d = ThreePages();
  d.Bop(9);
  // ThreePages defines font 70 in the postamble only, so this page depends on the fonts read from
  // the tail.
  d.Font(70);
  d.Push();
  d.Special("color push rgb 1 0 0");
  d.Right(1 << 20);
  // set_rule, followed by its height of 3pt and width of 5pt in sp.
  d.Byte(132);
  d.Num(3 << 16, 4);
  d.Num(5 << 16, 4);
  d.Pop();
  // set2, a character command with a two-byte code.
  d.Byte(129);
  d.Num(200, 2);
  d.Eop();
  const auto good = d.Finish();
  dvi.PixelTableRoutine = [](R::Reader& r) {
    for (auto& e : *r.currfont->pixeltable) e = Entry(7, 10, 1, 9, 6 << 16, 6, 1);
  };
  // The fixed seed gives the same damage on every run, so a failing trial can be repeated.
  std::mt19937 rng(20261214);
  int opened = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Fresh();
    auto bytes = good;
    switch (trial % 3) {
      case 0:  // scattered bytes
        // One to five bytes. A position may come up twice, or get the value it had, so a copy can
        // turn out less damaged than planned or not at all.
        for (int k = 0; k < 1 + trial % 5; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
        break;
      case 1:  // cut short
        // The new length is 0 to size - 1: at least one byte goes, and the file may end up empty.
        bytes.resize(rng() % bytes.size());
        break;
      default:  // one damaged byte in the tail
        // Aims at the last 120 bytes, where scattered damage would seldom fall; the minimum keeps
        // the index inside a shorter file.
        bytes[bytes.size() - 1 - rng() % std::min<size_t>(bytes.size(), 120)] = uint8_t(rng());
    }
    Write(bytes);
    // A refusal is a good outcome here; only files that open are read further.
    if (!Open()) continue;
    ++opened;
    R::SetConversionFactor(dvi, ViewerTest::PaperAt(300), 1000);
    for (int16_t p = 1; p <= dvi.dvipages; ++p) {
      // The flag is global, so an interruption on one page would otherwise carry over to the next.
      LowLevel::interrupted = false;
      R::MoveToDVIPage(dvi, p);
      R::InterpretPage(dvi);
    }
    R::CloseDVIFile(dvi);
  }
  // Without this the test would pass even if no damaged file opened and no page was interpreted.
  EXPECT_GT(opened, 0);
}

}  // namespace
