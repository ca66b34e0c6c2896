#include "HyphenationPatterns.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace HyphenationPatterns {

namespace {

constexpr uint8_t kEdge = 27;  // the code of ".", the edge of a word
constexpr int kBitsPerCode = 5;
// A candidate's letters are a key of kBitsPerCode bits a letter.
constexpr int kLongestPattern = 64 / kBitsPerCode;
constexpr size_t kLineWidth = 78;
constexpr size_t kMostLevels = 9;  // a digit of a pattern is one of 1 to 9

// Any other character has code 0, which no pattern holds: a word with
// one is never broken around it.
uint8_t Code(char c) {
  if (c == '.') return kEdge;
  return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 1) : 0;
}
char Letter(uint8_t code) { return code == kEdge ? '.' : char('a' + code - 1); }

std::string Trimmed(const std::string& s) {
  size_t from = s.find_first_not_of(" \t\r");
  if (from == std::string::npos) return "";
  return s.substr(from, s.find_last_not_of(" \t\r") - from + 1);
}

// Reads "hy-phen-ation" into a word, or says what is wrong with it.
Word ParseMarked(const std::string& marked, std::string& problem) {
  Word w;
  w.breaks.push_back(false);
  for (size_t k = 0; k < marked.size(); ++k) {
    char c = marked[k];
    if (c == '-') {
      if (w.letters.empty() || k + 1 == marked.size() || marked[k + 1] == '-') {
        problem = "a \"-\" must stand between two letters";
        return w;
      }
      w.breaks.back() = true;
    } else if (c >= 'a' && c <= 'z') {
      w.letters += c;
      w.breaks.push_back(false);
    } else {
      problem = std::string("the character \"") + c + "\" (words are in small letters a to z)";
      return w;
    }
  }
  return w;
}

uint64_t Key(const std::vector<uint8_t>& dotted, size_t from, size_t length) {
  uint64_t key = 0;
  for (size_t k = 0; k < length; ++k) key = key << kBitsPerCode | dotted[from + k];
  return key;
}

std::string Letters(uint64_t key, size_t length) {
  std::string s(length, ' ');
  for (size_t k = length; k-- > 0; key >>= kBitsPerCode) s[k] = Letter(uint8_t(key & 31));
  return s;
}

// The places of a digit in patterns of LENGTH letters, from the middle out:
// a pass at a middle place decides most positions, and the passes after it
// see what it decided.
std::vector<size_t> DotOrder(size_t length) {
  std::vector<size_t> order;
  size_t middle = length / 2;
  order.push_back(middle);
  for (size_t d = 1; d <= length; ++d) {
    if (middle + d <= length) order.push_back(middle + d);
    if (d <= middle) order.push_back(middle - d);
  }
  return order;
}

// A word while the patterns are made: its letter codes and the digits the
// patterns so far give each place.
struct Learner {
  const Word* word;
  std::vector<uint8_t> dotted, values;
  int stem;  // the number of the word's stem: its forms share it
};

// How many positions a candidate would put right and wrong, and the stem
// that last added to each count, so that a level that counts stems counts
// the forms of one word once.
struct Tally {
  int good = 0, bad = 0;
  int goodStem = -1, badStem = -1;
};

// Candidates of one pass: the key of their letters, and how many positions
// (or stems) they would put right and wrong.
using Counts = std::unordered_map<uint64_t, Tally>;

// Counts the candidates of LENGTH letters with their digit at DOT for the
// positions of each word that a pattern of level VALUE could still change.
Counts CountCandidates(const std::vector<Learner>& learners, uint8_t value, size_t length,
                       size_t dot, bool byStem) {
  const bool allowing = value % 2 == 1;
  Counts counts;
  for (const Learner& l : learners) {
    const size_t n = l.word->letters.size();
    // Only the places where the format may break teach: the lists do not
    // all mark a syllable of one letter at either end (a-bout, i-de-a),
    // and evidence from there would contradict itself.
    for (size_t p = kLeftMin; p + kRightMin <= n; ++p) {
      const size_t at = p + 1;  // the place of the break in the dotted word
      if (l.values[at] >= value || at < dot || at - dot + length > l.dotted.size()) continue;
      const bool found = l.values[at] % 2 == 1, marked = l.word->breaks[p];
      // An allowing level mends missed breaks and must not add wrong ones;
      // a forbidding level mends wrong breaks and must not lose right ones.
      if (found == allowing) continue;
      Tally& c = counts[Key(l.dotted, at - dot, length)];
      const bool good = marked == allowing;
      int& lastStem = good ? c.goodStem : c.badStem;
      if (byStem && lastStem == l.stem) continue;
      lastStem = l.stem;
      ++(good ? c.good : c.bad);
    }
  }
  return counts;
}

}  // namespace

void ReadList(const std::string& text, const std::string& name, std::map<std::string, Word>& words) {
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string marked = Trimmed(line.substr(0, line.find('#')));
    if (marked.empty()) continue;
    std::string problem;
    Word w = ParseMarked(marked, problem);
    std::string where = name + ":" + std::to_string(number) + ": ";
    if (!problem.empty()) throw ListError(where + marked + ": " + problem);
    w.list = std::filesystem::path(name).stem().string();
    auto [it, added] = words.emplace(w.letters, w);
    if (!added && it->second.breaks != w.breaks)
      throw ListError(where + marked + " is marked " + Hyphenated(w.letters, it->second.breaks) +
                      " elsewhere");
  }
}

std::map<std::string, Word> ReadListFolder(const std::string& folder) {
  std::vector<std::filesystem::path> lists;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".txt") lists.push_back(entry.path());
  if (error) throw ListError(folder + ": " + error.message());
  std::sort(lists.begin(), lists.end());
  std::map<std::string, Word> words;
  for (const auto& list : lists) {
    std::ifstream in(list, std::ios::binary);
    if (!in) throw ListError(list.string() + ": cannot be read");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ReadList(text, list.string(), words);
  }
  return words;
}

namespace {

// Endings of inflected and derived forms, and what takes their place in
// the stem: "ies" of studies was "y", "ing" of making was "e" or nothing.
struct Ending {
  const char* ending;
  const char* stem;
};
constexpr Ending kEndings[] = {
    {"nesses", ""}, {"ments", ""}, {"ings", ""}, {"ings", "e"}, {"iers", "y"}, {"ers", ""},
    {"ers", "e"},   {"iness", "y"}, {"ness", ""}, {"iless", "y"}, {"less", ""}, {"iful", "y"}, {"ful", ""},
    {"ment", ""},   {"iest", "y"}, {"est", ""},   {"est", "e"}, {"ing", ""},  {"ing", "e"},
    {"ies", "y"},   {"ied", "y"}, {"ier", "y"},   {"ily", "y"}, {"ly", ""},   {"ly", "le"},
    {"es", ""},     {"ed", ""},   {"ed", "e"},    {"er", ""},   {"er", "e"},  {"s", ""},
};
constexpr size_t kShortestStemLetters = 3;

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The word of WORDS that LETTERS is one form of, or "" when there is none.
std::string ShorterStem(const std::string& letters, const std::map<std::string, Word>& words) {
  for (const Ending& e : kEndings) {
    if (!EndsWith(letters, e.ending)) continue;
    std::string base = letters.substr(0, letters.size() - std::strlen(e.ending));
    if (base.size() < kShortestStemLetters) continue;
    std::string stem = base + e.stem;
    if (stem != letters && words.count(stem)) return stem;
    // A doubled last consonant: running, stopped, bigger.
    size_t n = base.size();
    if (*e.stem == 0 && n > kShortestStemLetters && base[n - 1] == base[n - 2] &&
        words.count(base.substr(0, n - 1)))
      return base.substr(0, n - 1);
  }
  return "";
}

}  // namespace

std::string StemOf(const std::string& letters, const std::map<std::string, Word>& words) {
  std::string stem = letters;
  for (std::string shorter; !(shorter = ShorterStem(stem, words)).empty();) stem = shorter;
  return stem;
}

void SplitHeldOut(const std::map<std::string, Word>& words, int fold, std::vector<Word>& learned,
                  std::vector<Word>& heldOut) {
  // The stems of each list in alphabetical order, and the part of each.
  std::map<std::string, std::string> stemOf;
  std::map<std::string, std::set<std::string>> stemsOfList;
  for (const auto& [letters, w] : words) {
    std::string stem = StemOf(letters, words);
    stemOf[letters] = stem;
    stemsOfList[words.at(stem).list].insert(stem);
  }
  std::map<std::string, int> partOf;
  for (const auto& [list, stems] : stemsOfList) {
    int k = 0;
    for (const std::string& stem : stems) partOf[stem] = k++ % kFolds;
  }
  for (const auto& [letters, w] : words)
    (partOf[stemOf[letters]] == fold ? heldOut : learned).push_back(w);
}

const std::vector<Level>& StandardLevels() {
  // Short patterns that allow breaks must be right nearly everywhere they
  // match (levels 1, 3 and 5: a wrong break weighs as much as 25 to 43
  // right ones); the patterns that forbid are kept on little evidence
  // (levels 2, 4 and 6: a wrong break mended outweighs two or three right
  // ones lost). Level 5, of five to eight letters, needs three different
  // words that it breaks right: the forms of one word would otherwise
  // keep a long pattern that only that word bears out. The last levels,
  // of eight letters and more, learn what the general patterns leave of
  // the list: patterns that long seldom match a word the list does not
  // hold, so they find the list's breaks without making wrong ones
  // elsewhere.
  static const std::vector<Level> levels = {
      {1, 3, 1, 30, 29},      {2, 5, 1, 1, 3},  {3, 8, 1, 25, 12}, {4, 8, 1, 3, 1},
      {5, 8, 1, 43, 3, true}, {6, 11, 1, 3, 2}, {9, 12, 1, 8, 1},  {9, 12, 1, 1, 1},
      {8, 12, 1, 8, 1},
  };
  return levels;
}

Hyphenator::Hyphenator() : children_(kCodes, 0), digits_(1) {}

Hyphenator::Hyphenator(const Patterns& patterns) : Hyphenator() {
  for (const auto& [letters, digits] : patterns) Set(letters, digits);
}

void Hyphenator::Set(const std::string& letters, const std::vector<uint8_t>& digits) {
  size_t node = 0;
  for (char c : letters) {
    int32_t& next = children_[node * kCodes + Code(c)];
    if (next == 0) {
      next = int32_t(digits_.size());
      digits_.emplace_back();
      children_.resize(children_.size() + kCodes, 0);
    }
    node = size_t(children_[node * kCodes + Code(c)]);
  }
  digits_[node] = digits;
}

void Hyphenator::Values(const std::vector<uint8_t>& dotted, std::vector<uint8_t>& values) const {
  values.assign(dotted.size() + 1, 0);
  for (size_t from = 0; from < dotted.size(); ++from) {
    size_t node = 0;
    for (size_t k = from; k < dotted.size(); ++k) {
      node = size_t(children_[node * kCodes + dotted[k]]);
      if (node == 0) break;
      const std::vector<uint8_t>& d = digits_[node];
      for (size_t j = 0; j < d.size(); ++j) values[from + j] = std::max(values[from + j], d[j]);
    }
  }
}

std::vector<bool> Hyphenator::Breaks(const std::string& letters) const {
  std::vector<uint8_t> values;
  Values(Dotted(letters), values);
  std::vector<bool> breaks(letters.size() + 1, false);
  for (size_t p = kLeftMin; p + kRightMin <= letters.size(); ++p) breaks[p] = values[p + 1] % 2;
  return breaks;
}

std::vector<uint8_t> Dotted(const std::string& letters) {
  std::vector<uint8_t> dotted{kEdge};
  for (char c : letters) dotted.push_back(Code(c));
  dotted.push_back(kEdge);
  return dotted;
}

Patterns Generate(const std::vector<Word>& words, const std::vector<Level>& levels) {
  if (levels.size() > kMostLevels)
    throw std::invalid_argument("a pattern's digits go from 1 to " + std::to_string(kMostLevels));
  // The learners in the order of their stems, so that the forms of a
  // word follow one another and a stem's evidence is seen together.
  std::map<std::string, Word> byLetters;
  for (const Word& w : words) byLetters.emplace(w.letters, w);
  std::vector<std::pair<std::string, const Word*>> ordered;
  for (const Word& w : words) ordered.emplace_back(StemOf(w.letters, byLetters), &w);
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->letters < b.second->letters;
  });
  std::vector<Learner> learners;
  int stems = 0;
  for (size_t k = 0; k < ordered.size(); ++k) {
    if (k > 0 && ordered[k].first != ordered[k - 1].first) ++stems;
    learners.push_back({ordered[k].second, Dotted(ordered[k].second->letters), {}, stems});
  }
  Patterns patterns;
  Hyphenator hyphenator;
  bool changed = true;
  for (size_t li = 0; li < levels.size(); ++li) {
    const Level& level = levels[li];
    const uint8_t value = uint8_t(li + 1);
    int longest = std::min(level.maxLength, kLongestPattern);
    for (int length = std::max(level.minLength, 1); length <= longest; ++length) {
      for (size_t dot : DotOrder(size_t(length))) {
        if (changed)
          for (Learner& l : learners) hyphenator.Values(l.dotted, l.values);
        changed = false;
        for (const auto& [key, c] :
             CountCandidates(learners, value, size_t(length), dot, level.byStem)) {
          if (c.good == 0 ||
              long(c.good) * level.goodWeight - long(c.bad) * level.badWeight < level.threshold)
            continue;
          std::string letters = Letters(key, size_t(length));
          std::vector<uint8_t>& digits = patterns[letters];
          digits.resize(letters.size() + 1, 0);
          digits[dot] = std::max(digits[dot], value);
          hyphenator.Set(letters, digits);
          changed = true;
        }
      }
    }
  }
  return patterns;
}

size_t TrieNodes(const Patterns& patterns) {
  std::set<std::string> beginnings;
  for (const auto& [letters, digits] : patterns)
    for (size_t n = 1; n <= letters.size(); ++n) beginnings.insert(letters.substr(0, n));
  return beginnings.size();
}

Score Evaluate(const Hyphenator& patterns, const Word& word) {
  Score s;
  std::vector<bool> found = patterns.Breaks(word.letters);
  for (size_t p = kLeftMin; p + kRightMin <= word.letters.size(); ++p) {
    ++s.places;
    s.marked += word.breaks[p];
    s.found += word.breaks[p] && found[p];
    s.wrong += !word.breaks[p] && found[p];
  }
  return s;
}

Score Evaluate(const Patterns& patterns, const std::vector<Word>& words) {
  Hyphenator h(patterns);
  Score s;
  for (const Word& w : words) s += Evaluate(h, w);
  return s;
}

std::vector<Word> Exceptions(const Patterns& patterns, const std::vector<Word>& words) {
  Hyphenator h(patterns);
  std::vector<Word> wrong;
  for (const Word& w : words) {
    std::vector<bool> found = h.Breaks(w.letters);
    for (size_t p = 0; p < found.size(); ++p)
      if (found[p] && !w.breaks[p]) {
        wrong.push_back(w);
        break;
      }
  }
  return wrong;
}

std::string Hyphenated(const std::string& letters, const std::vector<bool>& breaks) {
  std::string s;
  for (size_t p = 0; p < letters.size(); ++p) {
    if (p > 0 && p < breaks.size() && breaks[p]) s += '-';
    s += letters[p];
  }
  return s;
}

namespace {

// Adds ITEM to TEXT, starting a new line when the line would grow too long.
void AddItem(std::string& text, size_t& column, const std::string& item) {
  if (column > 0 && column + 1 + item.size() > kLineWidth) {
    text += '\n';
    column = 0;
  } else if (column > 0) {
    text += ' ';
    ++column;
  }
  text += item;
  column += item.size();
}

std::string PatternText(const std::string& letters, const std::vector<uint8_t>& digits) {
  std::string s;
  for (size_t k = 0; k <= letters.size(); ++k) {
    if (k < digits.size() && digits[k] > 0) s += char('0' + digits[k]);
    if (k < letters.size()) s += letters[k];
  }
  return s;
}

// The words between the braces that follow COMMAND, without comments.
std::vector<std::string> Items(const std::string& text, const std::string& command) {
  std::vector<std::string> items;
  size_t start = text.find(command + "{");
  if (start == std::string::npos) return items;
  size_t end = text.find('}', start);
  std::istringstream lines(text.substr(start + command.size() + 1, end - start - command.size() - 1));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line.substr(0, line.find('%')));
    for (std::string w; words >> w;) items.push_back(w);
  }
  return items;
}

}  // namespace

std::string PatternFile(const Patterns& patterns, const std::vector<Word>& exceptions,
                        const std::string& comment) {
  std::string text;
  std::istringstream lines(comment);
  for (std::string line; std::getline(lines, line);) text += Trimmed("% " + line) + "\n";
  text += "\n\\patterns{\n";
  size_t column = 0;
  for (const auto& [letters, digits] : patterns) AddItem(text, column, PatternText(letters, digits));
  // No blank line inside the braces: the engine reads one as the end of a
  // paragraph, which it does not allow there.
  text += column > 0 ? "\n}\n\n\\hyphenation{\n" : "}\n\n\\hyphenation{\n";
  column = 0;
  for (const Word& w : exceptions) AddItem(text, column, Hyphenated(w.letters, w.breaks));
  text += column > 0 ? "\n}\n" : "}\n";
  return text;
}

PatternFileContents ReadPatternFile(const std::string& text) {
  PatternFileContents contents;
  for (const std::string& item : Items(text, "\\patterns")) {
    std::string letters;
    std::vector<uint8_t> digits{0};
    for (char c : item) {
      if (c >= '0' && c <= '9') {
        digits.back() = uint8_t(c - '0');
      } else {
        letters += c;
        digits.push_back(0);
      }
    }
    contents.patterns[letters] = digits;
  }
  for (const std::string& item : Items(text, "\\hyphenation")) {
    std::string problem;
    Word w = ParseMarked(item, problem);
    contents.exceptions[w.letters] = w.breaks;
  }
  return contents;
}

}  // namespace HyphenationPatterns
