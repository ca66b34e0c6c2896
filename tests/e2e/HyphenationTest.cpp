// The format's English hyphenation patterns against a word list with its
// hyphens marked by hand: the patterns may leave out a right break, but
// must never allow a wrong one. The patterns are read from the shipped
// file and applied as the typesetting engine applies them (the highest
// digit of the matching patterns between two letters, odd allowing a
// break; two letters at least before a break and three after it).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/util/TestUtil.h"

namespace {

constexpr size_t kLeftMin = 2, kRightMin = 3;

// Letters of a pattern and the digits between them (one more than the
// letters).
struct Pattern {
  std::string letters;
  std::vector<int> digits;
};

std::map<std::string, std::vector<int>> ReadPatterns(const std::string& file) {
  std::string text = TestUtil::ReadFile(file);
  std::string body;
  size_t start = text.find("\\patterns{");
  size_t end = text.find('}', start);
  if (start == std::string::npos || end == std::string::npos) return {};
  std::istringstream lines(text.substr(start + 10, end - start - 10));
  for (std::string line; std::getline(lines, line);) body += line.substr(0, line.find('%')) + " ";
  std::map<std::string, std::vector<int>> patterns;
  std::istringstream words(body);
  for (std::string word; words >> word;) {
    Pattern p;
    p.digits.push_back(0);
    for (char c : word) {
      if (c >= '0' && c <= '9') {
        p.digits.back() = c - '0';
      } else {
        p.letters += c;
        p.digits.push_back(0);
      }
    }
    EXPECT_EQ(patterns.count(p.letters), 0u) << "a pattern of the same letters twice: " << word;
    patterns[p.letters] = p.digits;
  }
  return patterns;
}

// The places (numbers of letters before the break) where a word may be
// broken.
std::vector<size_t> Breaks(const std::map<std::string, std::vector<int>>& patterns,
                           const std::string& word) {
  std::string w = "." + word + ".";
  std::vector<int> values(w.size() + 1, 0);
  for (size_t i = 0; i < w.size(); ++i)
    for (size_t n = 1; i + n <= w.size(); ++n) {
      auto it = patterns.find(w.substr(i, n));
      if (it == patterns.end()) continue;
      for (size_t k = 0; k < it->second.size(); ++k)
        values[i + k] = std::max(values[i + k], it->second[k]);
    }
  std::vector<size_t> breaks;
  for (size_t m = kLeftMin; m + kRightMin <= word.size(); ++m)
    if (values[m + 1] % 2) breaks.push_back(m);
  return breaks;
}

std::string Hyphenated(const std::string& word, const std::vector<size_t>& breaks) {
  std::string out;
  size_t from = 0;
  for (size_t b : breaks) out += word.substr(from, b - from) + "-", from = b;
  return out + word.substr(from);
}

class HyphenationTest : public ::testing::Test {
 protected:
  std::map<std::string, std::vector<int>> patterns =
      ReadPatterns(std::string(KX_SOURCE_DIR) + "/data/app/TeX/Inputs/kxhyph.tex");
};

TEST_F(HyphenationTest, PatternsBreakWordsOfTheListAtMarkedPointsOnly) {
  ASSERT_GT(patterns.size(), 100u);
  std::istringstream list(TestUtil::ReadFile(std::string(KX_FIXTURE_DIR) +
                                             "/hyphenation/english-words.txt"));
  int words = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++words;
    std::string word;
    std::vector<size_t> allowed;
    for (char c : line) {
      if (c == '-') allowed.push_back(word.size());
      else word += char(std::tolower(static_cast<unsigned char>(c)));
    }
    for (size_t b : Breaks(patterns, word))
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), b), allowed.end())
          << line << " broken as " << Hyphenated(word, Breaks(patterns, word));
  }
  EXPECT_GT(words, 300);
}

TEST_F(HyphenationTest, EachKindOfPatternFindsItsBreaks) {
  struct Case {
    const char* word;
    const char* expected;
  } cases[] = {
      {"information", "in-for-ma-tion"},   // prefix, consonant pair, suffix
      {"walking", "walk-ing"},             // -ing after a consonant pair
      {"running", "run-ning"},             // a doubled consonant before -ing
      {"stopped", "stopped"},              // -ed is no syllable
      {"bring", "bring"},                  // ing of a short stem
      {"understand", "un-der-stand"},      // s and t begin a syllable together
      {"establishment", "es-tablish-ment"},
      {"table", "ta-ble"},                 // a consonant and -le
      {"pockets", "pock-ets"},             // ck stays together
      {"somebody", "some-body"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hyphenated(c.word, Breaks(patterns, c.word)), c.expected) << c.word;
}

}  // namespace
