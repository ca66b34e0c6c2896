#include <gtest/gtest.h>

#include <filesystem>

#include "support/Special.h"
#include "tests/viewer/ViewerTestUtil.h"

namespace {

using namespace ViewerTest;
using TestDvi::DviBuilder;
namespace R = DVIReader;

// An href special as a page holds it.
struct Link {
  explicit Link(const std::string& href) : text("html:<a href=" + href + ">") {
    s.text = reinterpret_cast<const uint8_t*>(text.data());
    s.length = int32_t(text.size());
  }
  const Special::SpecialRecord* Ptr() const { return &s; }
  std::string text;
  Special::SpecialRecord s;
};

class HypertextTest : public DVITest {
 protected:
  // Pages 1..n, each with the name anchors `names[page - 1]`.
  void WritePages(const std::vector<std::vector<std::string>>& names) {
    DviBuilder d;
    for (size_t p = 0; p < names.size(); ++p) {
      d.Bop(int32_t(p + 1));
      for (const auto& n : names[p]) d.Special("html:<a name=\"" + n + "\">");
      d.Eop();
    }
    Write(d.Finish());
    ASSERT_TRUE(Open());
  }
};

TEST_F(HypertextTest, FindsTargetsOnThisPageFirstThenScansTheOthersOnce) {
  WritePages({{"top"}, {}, {"a", "sec2"}, {}, {"end"}});
  R::MoveToDVIPage(dvi, 1);
  R::InterpretPage(dvi);
  int32_t page = 0;
  int16_t index = 0;
  // On the page shown: nothing else is read.
  EXPECT_TRUE(R::FindTarget(dvi, Link("\"#top\"").Ptr(), page, index));
  EXPECT_EQ(page, 1);
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(dvi.pagetable[1].seen);
  // With or without '#'.
  for (const char* href : {"\"#sec2\"", "\"sec2\""}) {
    R::MoveToDVIPage(dvi, 1);
    EXPECT_TRUE(R::FindTarget(dvi, Link(href).Ptr(), page, index)) << href;
    EXPECT_EQ(page, 3);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(dvi.currDVIpage, 3);
    EXPECT_EQ(dvi.currTeXpage[0], 3);
  }
  EXPECT_TRUE(dvi.pagetable[1].seen);
  EXPECT_FALSE(dvi.pagetable[3].seen);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
}

TEST_F(HypertextTest, MissingTargetLeavesThePageAsItWas) {
  WritePages({{}, {"x"}, {}});
  R::MoveToDVIPage(dvi, 2);
  int32_t page = 0;
  int16_t index = 0;
  EXPECT_FALSE(R::FindTarget(dvi, Link("\"#nowhere\"").Ptr(), page, index));
  EXPECT_EQ(dvi.currDVIpage, 2);
  EXPECT_EQ(dvi.currTeXpage[0], 2);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Target not found: \"#nowhere\""});
}

// The page shown keeps the bytes its specials were read from whatever
// a search reads: after a failed search the window and the records are
// the page's own (a search that read other pages into a new window used
// to leave the records pointing into the freed one), and a link of the
// page is then followed as before.
TEST_F(HypertextTest, TheShownPagesRecordsOutliveEverySearch) {
  DviBuilder d;
  d.Bop(1);
  d.Special("html:<a href=\"#nosuch\">");
  d.Special("html:</a>");
  d.Special("html:<a href=\"#far\">");
  d.Special("html:</a>");
  d.Eop();
  for (int p = 2; p <= 3; ++p) {
    d.Bop(p);
    if (p == 2) d.Special("html:<a name=\"far\">");
    d.Special("src:1 " + std::string(5000, 'x'));  // a page longer than the first
    d.Eop();
  }
  Write(d.Finish());
  ASSERT_TRUE(Open());
  R::MoveToDVIPage(dvi, 1);
  R::InterpretPage(dvi);
  const Special::SpecialRecord* missing = dvi.speciallist;
  const Special::SpecialRecord* far = missing->next->next;
  const std::string farText(reinterpret_cast<const char*>(far->text), size_t(far->length));
  int32_t page = 0;
  int16_t index = 0;
  EXPECT_FALSE(R::FindTarget(dvi, missing, page, index));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Target not found: \"#nosuch\""});
  EXPECT_EQ(dvi.currDVIpage, 1);
  EXPECT_EQ(dvi.speciallist, missing);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(far->text), size_t(far->length)), farText);
  // The records still read their bytes after a search that finds its
  // target on another page, until that page is read.
  EXPECT_TRUE(R::FindTarget(dvi, far, page, index));
  EXPECT_EQ(page, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(far->text), size_t(far->length)), farText);
  R::InterpretPage(dvi);
  EXPECT_EQ(dvi.currDVIpage, 2);
}

// A fresh file: the search scans a page of 150 targets and finds the
// 120th.
TEST_F(HypertextTest, FindsEveryTargetOfAScannedPage) {
  std::vector<std::string> many;
  for (int i = 1; i <= 150; ++i) many.push_back("t" + std::to_string(i));
  WritePages({{}, many});
  R::MoveToDVIPage(dvi, 1);
  R::InterpretPage(dvi);
  int32_t page = 0;
  int16_t index = 0;
  EXPECT_TRUE(R::FindTarget(dvi, Link("\"#t120\"").Ptr(), page, index));
  EXPECT_EQ(page, 2);
  EXPECT_EQ(index, 120);
  EXPECT_EQ(Messages(), std::vector<std::string>{});
}

// Cancelling the alert about a bad page number (Esc) leaves the link
// unfollowed.
TEST_F(HypertextTest, CancellingABadPageNumberFollowsNothing) {
  WritePages({{}});
  TestUtil::WriteFile(tmp.File("other.dvi"), "x");
  Platform::PostKey(27);
  std::string name, target;
  int16_t vol = 0;
  int32_t dir = 0, page = 0;
  EXPECT_TRUE(R::LinkToDVI(Link("\"DVI:other.dvi@x\"").Ptr(), name, vol, dir, page, target));
  EXPECT_EQ(page, -1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Bad page number: x"});
  LowLevel::interrupted = false;
}

TEST_F(HypertextTest, LinksToOtherDVIFiles) {
  WritePages({{}});
  TestUtil::WriteFile(tmp.File("other.dvi"), "x");
  std::filesystem::create_directories(tmp.File("docs"));
  TestUtil::WriteFile(tmp.File("docs/far.dvi"), "x");
  KxExtras::DirOfUnixPath(tmp.path() + "/docs", LowLevel::appVol, LowLevel::appDir);
  struct Case {
    std::string href;
    bool isdvi;
    std::string name;
    int32_t page;
    std::string target, message;
  } cases[] = {
      {"\"DVI:other.dvi\"", true, "other.dvi", 1, "", ""},
      {"\"dvi:other.dvi#intro\"", true, "other.dvi", 1, "html:<A href=\"#intro\">", ""},
      {"\"DVI:other.dvi@7\"", true, "other.dvi", 7, "", ""},
      {"\"DVI:other.dvi@x\"", true, "other.dvi", 1, "", "Bad page number: x"},
      {"\"DVI:../docs/far.dvi\"", true, "far.dvi", 1, "", ""},
      {"\"DVI:gone.dvi\"", true, "", -1, "", "DVI file not found: gone.dvi"},
      {"\"#intro\"", false, "", 0, "", ""},
      {"\"http://example.org/\"", false, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    Platform::ClearDialogHistory();
    std::string name, target = "old";
    int16_t vol = 0;
    int32_t dir = 0, page = 0;
    EXPECT_EQ(R::LinkToDVI(Link(c.href).Ptr(), name, vol, dir, page, target), c.isdvi) << c.href;
    if (!c.isdvi) continue;
    EXPECT_EQ(name, c.name) << c.href;
    EXPECT_EQ(page, c.page) << c.href;
    EXPECT_EQ(target, c.target) << c.href;
    auto m = Messages();
    EXPECT_EQ(m, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.href;
  }
}

}  // namespace
