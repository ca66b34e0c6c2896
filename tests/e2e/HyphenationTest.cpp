// The format's English hyphenation patterns, made at build time by
// makepatterns from the hand-marked word lists of data/hyphenation/: the
// pattern file as built breaks every word of the lists at marked points
// only (the words the patterns get wrong are exceptions), finds nearly all
// their breaks and fits the engine's tables; patterns learned without a
// tenth of the stems do well on the words of those stems; and the
// generator reads lists strictly.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "data/tools/HyphenationPatterns.h"
#include "tests/util/TestUtil.h"

namespace HP = HyphenationPatterns;

namespace {

// What the patterns must do (the list's README gives the figures they do,
// and the goals the held-out words do not reach yet: 85% found, 1% wrong).
constexpr double kWholeListFound = 0.99;
constexpr double kHeldOutFound = 0.75;
constexpr double kHeldOutWrong = 0.033;

std::string Percent(double share) { return std::to_string(100 * share) + "%"; }

// A size of the engine's tables in its default configuration.
long ConfiguredSize(const std::string& key) {
  std::ifstream in(std::string(KX_SOURCE_DIR) + "/data/app/TeX/Configs/Default");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, std::regex("\\s*" + key + "\\s*=\\s*([0-9]+).*"))) return std::stol(m[1]);
  ADD_FAILURE() << key << " is not in the default configuration";
  return 0;
}

class HyphenationTest : public ::testing::Test {
 protected:
  std::map<std::string, HP::Word> words =
      HP::ReadListFolder(std::string(KX_SOURCE_DIR) + "/data/hyphenation");
  HP::PatternFileContents built =
      HP::ReadPatternFile(TestUtil::ReadFile(std::string(KX_APP_DIR) + "/TeX/Inputs/kxhyph.tex"));
};

TEST_F(HyphenationTest, BuiltPatternsBreakEveryListedWordAtMarkedPointsOnly) {
  ASSERT_GE(words.size(), 60000u);
  ASSERT_FALSE(built.patterns.empty()) << "the build did not make kxhyph.tex";
  HP::Hyphenator patterns(built.patterns);
  HP::Score byPatterns, withExceptions;
  for (const auto& [letters, w] : words) {
    std::vector<bool> found = patterns.Breaks(letters);
    auto exception = built.exceptions.find(letters);
    const std::vector<bool>& used = exception != built.exceptions.end() ? exception->second : found;
    for (size_t p = HP::kLeftMin; p + HP::kRightMin <= letters.size(); ++p) {
      EXPECT_FALSE(used[p] && !w.breaks[p])
          << HP::Hyphenated(letters, w.breaks) << " broken as " << HP::Hyphenated(letters, used);
      byPatterns.marked += w.breaks[p];
      byPatterns.found += w.breaks[p] && found[p];
      withExceptions.marked += w.breaks[p];
      withExceptions.found += w.breaks[p] && used[p];
    }
  }
  std::cout << "whole list: " << words.size() << " words, " << built.patterns.size()
            << " patterns, " << built.exceptions.size() << " exceptions; the patterns alone find "
            << byPatterns.found << " of " << byPatterns.marked << " breaks ("
            << Percent(byPatterns.FoundShare()) << "), with the exceptions "
            << Percent(withExceptions.FoundShare()) << "\n";
  EXPECT_GE(withExceptions.FoundShare(), kWholeListFound);
}

// INITEX must be able to hold the patterns and the exceptions with the
// default configuration's tables, or the format is not made.
TEST_F(HyphenationTest, PatternsFitTheEnginesTables) {
  size_t nodes = HP::TrieNodes(built.patterns);
  std::cout << nodes << " trie nodes\n";
  EXPECT_LE(long(nodes), ConfiguredSize("trie_size"));
  EXPECT_LT(long(built.exceptions.size()), ConfiguredSize("hyph_size"));
}

// Words the list does not hold: patterns learned without a tenth of the
// stems of each list (a word and all its forms held out together, so that
// no form of a held-out word was learned) find most of their breaks, and
// few of the breaks they make are wrong. The split is the first of the
// ten that makepatterns --held-out runs (see the list's README).
TEST_F(HyphenationTest, PatternsDoWellOnStemsTheyHaveNotSeen) {
  std::vector<HP::Word> learned, heldOut;
  HP::SplitHeldOut(words, 0, learned, heldOut);
  ASSERT_GT(heldOut.size(), words.size() / 20);
  HP::Score s = HP::Evaluate(HP::Generate(learned, HP::StandardLevels()), heldOut);
  std::cout << "stems held out: " << heldOut.size() << " words, " << s.marked << " breaks; found "
            << s.found << " (" << Percent(s.FoundShare()) << "), wrong " << s.wrong << " ("
            << Percent(s.WrongShare()) << " of the breaks found or not)\n";
  EXPECT_GE(s.FoundShare(), kHeldOutFound);
  EXPECT_LE(s.WrongShare(), kHeldOutWrong);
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

TEST(HyphenationGeneratorTest, FormsGoBackToTheirStem) {
  std::map<std::string, HP::Word> words;
  HP::ReadList("walk\nwalk-ing\nwalk-ers\nstud-y\nstud-ies\nhap-py\nhap-pi-ness\nstop\n"
               "stopped\nbake\nbak-ers\nbig\nbig-ger\nsim-ple\nsim-ply\nsing-er\n",
               "everyday.txt", words);
  HP::ReadList("fin-ger\nmas-ter\n", "body.txt", words);
  struct Case {
    const char* word;
    const char* stem;
  } cases[] = {
      {"walking", "walk"}, {"walkers", "walk"}, {"studies", "study"}, {"happiness", "happy"},
      {"stopped", "stop"}, {"bakers", "bake"},  {"bigger", "big"},    {"simply", "simple"},
      {"walk", "walk"},    {"finger", "finger"},  // no "fing" in the list
      {"master", "master"}, {"singer", "singer"},  // nor "mast" or "sing"
  };
  for (const Case& c : cases) EXPECT_EQ(HP::StemOf(c.word, words), c.stem) << c.word;
  EXPECT_EQ(words.at("finger").list, "body");
}

TEST(HyphenationGeneratorTest, HeldOutStemsTakeAllTheirFormsAlong) {
  // Twenty stems with two forms each in one list, ten stems in another:
  // each part holds two stems of the first and one of the second, every
  // stem with its forms, and the parts cover the list once.
  std::map<std::string, HP::Word> words;
  std::string first, second;
  for (char c = 'a'; c < 'a' + 20; ++c)
    first += std::string("b") + c + "nd\nb" + c + "nd-ing\nb" + c + "nds\n";
  for (char c = 'a'; c < 'a' + 10; ++c) second += std::string("t") + c + "lk\nt" + c + "lk-ing\n";
  HP::ReadList(first, "first.txt", words);
  HP::ReadList(second, "second.txt", words);
  std::set<std::string> seen;
  for (int fold = 0; fold < HP::kFolds; ++fold) {
    std::vector<HP::Word> learned, heldOut;
    HP::SplitHeldOut(words, fold, learned, heldOut);
    EXPECT_EQ(heldOut.size(), 2u * 3 + 2) << "part " << fold;
    EXPECT_EQ(learned.size() + heldOut.size(), words.size());
    std::set<std::string> stems;
    for (const HP::Word& w : heldOut) {
      stems.insert(HP::StemOf(w.letters, words));
      EXPECT_TRUE(seen.insert(w.letters).second) << w.letters << " held out twice";
    }
    for (const HP::Word& w : learned)
      EXPECT_EQ(stems.count(HP::StemOf(w.letters, words)), 0u) << w.letters << " learned, its stem held out";
  }
  EXPECT_EQ(seen.size(), words.size());
}

TEST(HyphenationGeneratorTest, TrieNodesCountSharedBeginningsOnce) {
  // a, ab, c, cb; then abc adds one node and a alone none.
  HP::Patterns patterns = {{"ab", {0, 1, 0}}, {"cb", {0, 1, 0}}};
  EXPECT_EQ(HP::TrieNodes(patterns), 4u);
  patterns["abc"] = {0, 0, 2, 0};
  patterns["a"] = {1, 0};
  EXPECT_EQ(HP::TrieNodes(patterns), 5u);
}

TEST(HyphenationGeneratorTest, FormsOfOneWordAreOneWitnessWhereALevelCountsStems) {
  // Three forms of one word bear out a break after "rock"; a level that
  // wants two witnesses keeps a pattern from them when it counts
  // positions, and none when it counts stems, until a second word agrees.
  std::vector<HP::Word> list;
  auto learn = [&](const std::string& marked) {
    std::map<std::string, HP::Word> words;
    HP::ReadList(marked, "list", words);
    list.clear();
    for (const auto& entry : words) list.push_back(entry.second);
  };
  learn("rock-et\nrock-ets\nrock-et-ed\n");
  const HP::Level byPosition{2, 2, 1, 0, 2}, byStem{2, 2, 1, 0, 2, true};
  EXPECT_FALSE(HP::Generate(list, {byPosition}).empty());
  EXPECT_TRUE(HP::Generate(list, {byStem}).empty());
  learn("rock-et\nrock-ets\nrock-et-ed\npock-ets\n");
  HP::Patterns patterns = HP::Generate(list, {byStem});
  EXPECT_EQ(HP::Hyphenated("sockets", HP::Hyphenator(patterns).Breaks("sockets")), "sock-ets");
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
