// Hyphenation patterns learned from a hand-marked word list, by competing
// patterns in levels: odd levels add patterns that allow breaks, even
// levels add patterns that forbid the wrong breaks the levels below
// allowed. At each level, every substring of a word around a position
// that is still wrong becomes a candidate pattern; a candidate is kept when
// the positions it puts right, weighed against the positions it would put
// wrong, pass the level's threshold. The patterns apply as the typesetting
// engine applies them: between two letters the highest digit of all
// matching patterns wins and an odd digit allows a break.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace HyphenationPatterns {

// The fewest letters before a break and after it (the format's
// \lefthyphenmin and \righthyphenmin): only breaks between them count.
constexpr int kLeftMin = 2, kRightMin = 3;

// A word of the list: its letters (a to z) and, for each p from 0 to the
// number of letters, whether it may be broken after p letters.
struct Word {
  std::string letters;
  std::vector<bool> breaks;
  std::string list;  // the name of the list it comes from, without folder and ".txt"
};

// A list that cannot be read: the file and line, and what is wrong.
class ListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a word list: one word a line in small letters, "-" at each break;
// "#" begins a comment, blank lines are skipped. NAME is the file's name
// for messages. The words go into WORDS; the same word marked two ways,
// here or in a list read before, is an error.
void ReadList(const std::string& text, const std::string& name, std::map<std::string, Word>& words);

// The word of WORDS that LETTERS is an inflected or derived form of
// (walk for walking, happy for happiness, make for makers), followed back
// to a word that is no such form; LETTERS itself when it is none.
std::string StemOf(const std::string& letters, const std::map<std::string, Word>& words);

// The number of ways the list is split to hold words out of the generation.
constexpr int kFolds = 10;

// Holds out whole stems: a word and all its forms go to the same part.
// Within each list (a subject), its stems in alphabetical order go to
// parts 0, 1, ..., kFolds-1 in turn; the words of part FOLD are held
// out, the others learned from.
void SplitHeldOut(const std::map<std::string, Word>& words, int fold, std::vector<Word>& learned,
                  std::vector<Word>& heldOut);

// Reads every list (file NAME.txt) of FOLDER, in the order of their names.
std::map<std::string, Word> ReadListFolder(const std::string& folder);

// One level of the generation: the lengths of the patterns it tries and
// how a candidate is weighed: it is kept when good*goodWeight -
// bad*badWeight reaches threshold (good: positions it puts right, bad:
// positions it would put wrong).
struct Level {
  int minLength, maxLength;
  int goodWeight, badWeight, threshold;
  // Whether good and bad count stems rather than positions: the forms of
  // one word (walk-ing, walk-ings, walk-er) then give one piece of
  // evidence, not one each.
  bool byStem = false;
};

// The levels the format's patterns are made with.
const std::vector<Level>& StandardLevels();

// Patterns: the letters ("." for the edge of the word) and the digits
// before, between and after them (one more than the letters).
using Patterns = std::map<std::string, std::vector<uint8_t>>;

// Learns patterns from WORDS, one level after another (nine at most: a
// level is a digit of the patterns).
Patterns Generate(const std::vector<Word>& words, const std::vector<Level>& levels);

// The patterns in a trie, for finding the breaks of many words.
class Hyphenator {
 public:
  Hyphenator();
  explicit Hyphenator(const Patterns& patterns);
  // Sets the digits of the pattern LETTERS.
  void Set(const std::string& letters, const std::vector<uint8_t>& digits);
  // The highest digit at each place of DOTTED (letter codes, the edge of
  // the word at both ends): one more than its letters.
  void Values(const std::vector<uint8_t>& dotted, std::vector<uint8_t>& values) const;
  // Where the patterns break LETTERS: for each p, a break after p letters
  // (only between kLeftMin and kRightMin of the ends).
  std::vector<bool> Breaks(const std::string& letters) const;

 private:
  static constexpr int kCodes = 28;  // no letter, a to z, the edge
  std::vector<int32_t> children_;  // kCodes a node: the next node, or 0
  std::vector<std::vector<uint8_t>> digits_;
};

// The pattern memory INITEX needs to read the patterns: one trie node for
// each distinct beginning of a pattern's letters. It must stay within the
// trie_size of the configuration, which the packed trie needs less of.
size_t TrieNodes(const Patterns& patterns);

// Letter codes of a word with the edge at both ends.
std::vector<uint8_t> Dotted(const std::string& letters);

// The places of a list's words where the format may break them (within
// the limits), the marked breaks among them, how many of those the
// patterns find and how many breaks they make that are not marked.
struct Score {
  long places = 0, marked = 0, found = 0, wrong = 0;
  Score& operator+=(const Score& o) {
    places += o.places, marked += o.marked, found += o.found, wrong += o.wrong;
    return *this;
  }
  double FoundShare() const { return marked ? double(found) / double(marked) : 0; }
  double WrongShare() const { return marked ? double(wrong) / double(marked) : 0; }
  double WrongPlaceShare() const { return places ? double(wrong) / double(places) : 0; }
};
Score Evaluate(const Patterns& patterns, const std::vector<Word>& words);
// The same for one word and patterns already in a trie.
Score Evaluate(const Hyphenator& patterns, const Word& word);

// The words the patterns break at a point that is not marked: they go to
// the exception list whole.
std::vector<Word> Exceptions(const Patterns& patterns, const std::vector<Word>& words);

// A word with "-" at its breaks.
std::string Hyphenated(const std::string& letters, const std::vector<bool>& breaks);

// The format's pattern file: \patterns{...} and \hyphenation{...}, with
// a head of comments (COMMENT, each line after "% ").
std::string PatternFile(const Patterns& patterns, const std::vector<Word>& exceptions,
                        const std::string& comment);

// Reads back the patterns and the exceptions of a pattern file.
struct PatternFileContents {
  Patterns patterns;
  std::map<std::string, std::vector<bool>> exceptions;
};
PatternFileContents ReadPatternFile(const std::string& text);

}  // namespace HyphenationPatterns
