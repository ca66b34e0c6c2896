// The pool table and the pool file made from it.
#include <cstdlib>
#include <set>
#include <string>

#include "metafont/MFPool.h"
#include "tests/util/TestUtil.h"

namespace {

namespace S = MFPool::S;

const std::string kShipped = std::string(KX_APP_DIR) + "/MF/mf.pool";

TEST(PoolTest, NumbersTheEngineReliesOnAreKept) {
  struct Case {
    int32_t id;
    int32_t number;
  } cases[] = {{S::poolsize, 257},      {S::numberofstrings, 258}, {S::arithmeticoverflow, 299},
               {S::mainmemorysize, 314}, {S::numeric, 339},        {S::tracingtitles, 408},
               {S::boundarychar, 448},   {S::fi, 451},             {S::hashsize, 456},
               {S::repeatloop, 732},     {S::basesuffix, 739},     {S::iniident, 1064}};
  for (const Case& c : cases) EXPECT_EQ(c.id, c.number);
  // The set drops duplicates, so its size equals the row count just when no two rows share a
  // number.
  std::set<int32_t> numbers(MFPool::kNumbers.begin(), MFPool::kNumbers.end());
  EXPECT_EQ(numbers.size(), size_t(MFPool::kRowCount));
}

TEST(PoolTest, PoolFileHasALineForEveryStringAndTheCheckSum) {
  std::string text = MFPool::PoolFileText();
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // One line for each string from 256 to kLastString, both included, and one more for the check
  // sum. Strings below 256 get no line.
  EXPECT_EQ(lines, size_t(MFPool::kLastString - 256 + 1 + 1));
  // A line starts with the text's length in two digits: "buffer size" has 11 characters,
  // "Arithmetic overflow" 19.
  EXPECT_EQ(text.substr(0, 14), "11buffer size\n");
  EXPECT_NE(text.find("\n19Arithmetic overflow\n"), std::string::npos);
  // The last 11 characters are the star, nine digits and the newline, so nothing may follow the
  // check sum.
  EXPECT_EQ(text.substr(text.size() - 11), "*426472440\n");
}

// The build lays out the table's pool file beside the programs.
TEST(PoolTest, LaidOutPoolFileMatchesTheTable) {
  EXPECT_EQ(TestUtil::ReadFile(kShipped), MFPool::PoolFileText()) << kShipped;
}

}  // namespace
