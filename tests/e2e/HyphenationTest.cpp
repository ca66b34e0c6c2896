// The format's English hyphenation patterns, made at build time by
// makepatterns from the hand-marked word lists of data/hyphenation/: the
// pattern file as built breaks every word of the lists at marked points
// only (the words the patterns get wrong are exceptions) and finds most
// breaks by its patterns alone; patterns learned without a tenth of the
// list do well on that tenth; and the generator reads lists strictly.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "data/tools/HyphenationPatterns.h"
#include "tests/util/TestUtil.h"

namespace HP = HyphenationPatterns;

namespace {

std::string Percent(double share) { return std::to_string(100 * share) + "%"; }

class HyphenationTest : public ::testing::Test {
 protected:
  std::map<std::string, HP::Word> words =
      HP::ReadListFolder(std::string(KX_SOURCE_DIR) + "/data/hyphenation");
  HP::PatternFileContents built =
      HP::ReadPatternFile(TestUtil::ReadFile(std::string(KX_APP_DIR) + "/TeX/Inputs/kxhyph.tex"));
};

TEST_F(HyphenationTest, BuiltPatternsBreakEveryListedWordAtMarkedPointsOnly) {
  ASSERT_GE(words.size(), 10000u);
  ASSERT_FALSE(built.patterns.empty()) << "the build did not make kxhyph.tex";
  HP::Hyphenator patterns(built.patterns);
  HP::Score byPatterns;
  for (const auto& [letters, w] : words) {
    std::vector<bool> found = patterns.Breaks(letters);
    auto exception = built.exceptions.find(letters);
    const std::vector<bool>& used = exception != built.exceptions.end() ? exception->second : found;
    for (size_t p = HP::kLeftMin; p + HP::kRightMin <= letters.size(); ++p) {
      EXPECT_FALSE(used[p] && !w.breaks[p])
          << HP::Hyphenated(letters, w.breaks) << " broken as " << HP::Hyphenated(letters, used);
      byPatterns.marked += w.breaks[p];
      byPatterns.found += w.breaks[p] && found[p];
    }
  }
  std::cout << "whole list: " << words.size() << " words, " << built.patterns.size()
            << " patterns, " << built.exceptions.size() << " exceptions; the patterns alone find "
            << byPatterns.found << " of " << byPatterns.marked << " breaks ("
            << Percent(byPatterns.FoundShare()) << ")\n";
  EXPECT_GE(byPatterns.FoundShare(), 0.95);
}

// Words the list does not hold: the patterns find four in five of their
// breaks at least, and at most one in a hundred of the breaks they make is
// wrong (most of those fall where the pronunciation decides; see the
// list's README).
TEST_F(HyphenationTest, PatternsLearnedWithoutATenthDoWellOnIt) {
  std::vector<HP::Word> learned, heldOut;
  HP::SplitHeldOut(words, learned, heldOut);
  HP::Score s = HP::Evaluate(HP::Generate(learned, HP::StandardLevels()), heldOut);
  std::cout << "held-out tenth: " << heldOut.size() << " words, " << s.marked << " breaks; found "
            << s.found << " (" << Percent(s.FoundShare()) << "), wrong " << s.wrong << " ("
            << Percent(s.WrongShare()) << " of the breaks, " << Percent(s.WrongPlaceShare())
            << " of the " << s.places << " places where a word may break)\n";
  EXPECT_GE(s.FoundShare(), 0.80);
  EXPECT_LE(s.WrongShare(), 0.01);
}

TEST_F(HyphenationTest, WordsReadersLookAtBreakAsTheDictionaryDoes) {
  HP::Hyphenator patterns(built.patterns);
  std::map<std::string, HP::Word> expected;
  HP::ReadList(TestUtil::ReadFile(std::string(KX_FIXTURE_DIR) + "/hyphenation/hard-words.txt"),
               "hard-words.txt", expected);
  ASSERT_FALSE(expected.empty());
  for (const auto& [letters, w] : expected) {
    auto exception = built.exceptions.find(letters);
    std::vector<bool> breaks =
        exception != built.exceptions.end() ? exception->second : patterns.Breaks(letters);
    for (size_t p = 0; p < breaks.size(); ++p)
      if (p < HP::kLeftMin || p + HP::kRightMin > letters.size()) breaks[p] = false;
    EXPECT_EQ(HP::Hyphenated(letters, breaks), HP::Hyphenated(letters, w.breaks));
  }
}

TEST(HyphenationGeneratorTest, ListsAreReadStrictly) {
  struct Case {
    const char* text;
    const char* message;  // empty: read without complaint
  } cases[] = {
      {"# a comment\n\nta-ble   # and one after a word\n", ""},
      {"ta-ble\nta-ble\n", ""},
      {"ta-ble\ntab-le\n", "list:2: tab-le is marked ta-ble elsewhere"},
      {"Table\n", "list:1: Table: the character \"T\""},
      {"ta--ble\n", "list:1: ta--ble: a \"-\" must stand between two letters"},
      {"-table\n", "list:1: -table: a \"-\""},
      {"table-\n", "list:1: table-: a \"-\""},
  };
  for (const Case& c : cases) {
    std::map<std::string, HP::Word> words;
    std::string message;
    try {
      HP::ReadList(c.text, "list", words);
    } catch (const HP::ListError& e) {
      message = e.what();
    }
    if (*c.message == 0) EXPECT_EQ(message, "") << c.text;
    else EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.text << " gave: " << message;
  }
}

TEST(HyphenationGeneratorTest, LevelsAllowBreaksAndForbidTheWrongOnes) {
  // "ing" at the end begins a syllable, except where the stem ends in a
  // doubled consonant; a level that allows and one that forbids are both
  // needed, and the pattern file says so in the engine's notation.
  std::map<std::string, HP::Word> words;
  HP::ReadList("walk-ing\ntalk-ing\nread-ing\nsing-ing\nrun-ning\nsit-ting\nstop-ping\n"
               "hop-ping\nplan-ning\nget-ting\n",
               "list", words);
  std::vector<HP::Word> list;
  for (const auto& entry : words) list.push_back(entry.second);
  std::vector<HP::Level> levels = {{1, 3, 1, 0, 4}, {1, 3, 1, 1, 2}, {1, 3, 1, 1, 1}};
  HP::Patterns patterns = HP::Generate(list, levels);
  HP::Score s = HP::Evaluate(patterns, list);
  EXPECT_EQ(s.found, s.marked);
  EXPECT_EQ(s.wrong, 0);
  bool forbids = false;
  for (const auto& [letters, digits] : patterns)
    for (uint8_t d : digits) forbids = forbids || (d > 0 && d % 2 == 0);
  EXPECT_TRUE(forbids) << "no pattern of the second level";
  // The file reads back as it was written.
  std::string file = HP::PatternFile(patterns, {list[0]}, "a head line");
  EXPECT_EQ(file.rfind("% a head line\n", 0), 0u);
  HP::PatternFileContents back = HP::ReadPatternFile(file);
  EXPECT_EQ(back.patterns, patterns);
  ASSERT_EQ(back.exceptions.size(), 1u);
  EXPECT_EQ(back.exceptions.begin()->second, list[0].breaks);
  // Without exceptions the file has no blank line between the braces,
  // which the engine would read as the end of a paragraph.
  std::string bare = HP::PatternFile(patterns, {}, "a head line");
  EXPECT_EQ(bare.find("{\n\n"), std::string::npos) << bare;
  EXPECT_NE(bare.find("\\hyphenation{\n}\n"), std::string::npos) << bare;
}

}  // namespace
