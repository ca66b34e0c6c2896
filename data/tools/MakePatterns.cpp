// Makes the format's hyphenation patterns from the hand-marked word lists:
//   makepatterns OUTPUT LIST...     writes the pattern file OUTPUT
//   makepatterns --held-out LIST... holds out a tenth of the stems of
//                                   each list, ten times, and tells how
//                                   the patterns do on the words held out
//   makepatterns --held-out=K LIST... the same for part K alone, listing
//                                   the held-out words broken wrongly
//   makepatterns --check LIST...    lists words whose breaks differ from
//                                   those of a shorter word they begin with
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HyphenationPatterns.h"

namespace HP = HyphenationPatterns;

namespace {

constexpr size_t kShortestStem = 5;

std::map<std::string, HP::Word> ReadLists(char** names, int count) {
  std::map<std::string, HP::Word> words;
  for (int k = 0; k < count; ++k) {
    std::ifstream in(names[k], std::ios::binary);
    if (!in) throw HP::ListError(std::string(names[k]) + ": cannot be read");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HP::ReadList(text, names[k], words);
  }
  return words;
}

std::string Percent(double share) {
  char s[32];
  std::snprintf(s, sizeof s, "%.2f%%", 100 * share);
  return s;
}

std::string Figures(const HP::Score& s) {
  return std::to_string(s.marked) + " breaks, " + std::to_string(s.found) + " found (" +
         Percent(s.FoundShare()) + "), " + std::to_string(s.wrong) + " wrong (" +
         Percent(s.WrongShare()) + " of the breaks, " + Percent(s.WrongPlaceShare()) + " of the " +
         std::to_string(s.places) + " places where a word may break)";
}

int WriteFormatFile(const char* output, const std::map<std::string, HP::Word>& words) {
  std::vector<HP::Word> list;
  for (const auto& entry : words) list.push_back(entry.second);
  HP::Patterns patterns = HP::Generate(list, HP::StandardLevels());
  std::vector<HP::Word> exceptions = HP::Exceptions(patterns, list);
  HP::Score score = HP::Evaluate(patterns, list);
  std::ostringstream comment;
  comment << "kxhyph.tex -- English hyphenation patterns of the kxbasic format.\n"
          << "\n"
          << "Made by makepatterns (data/tools/) from the hand-marked word lists of\n"
          << "data/hyphenation/ each time Kx is built: mend the lists, not this file.\n"
          << "Words: " << list.size() << "; patterns: " << patterns.size()
          << "; breaks of the words found by the patterns: " << Percent(score.FoundShare())
          << ".\nThe words the patterns break wrongly (" << exceptions.size()
          << ") are listed whole in \\hyphenation.\n"
          << "\n"
          << "In a pattern, an odd digit between two letters allows a break there and\n"
          << "an even digit forbids it; the highest digit of all matching patterns\n"
          << "wins. A \".\" stands for the beginning or end of the word.";
  std::ofstream out(output, std::ios::binary);
  out << HP::PatternFile(patterns, exceptions, comment.str());
  if (!out.flush()) {
    std::fprintf(stderr, "makepatterns: could not write %s\n", output);
    return 1;
  }
  std::printf("makepatterns: %zu words, %zu patterns (%zu trie nodes), %zu exceptions; %s\n",
              list.size(), patterns.size(), HP::TrieNodes(patterns), exceptions.size(),
              Figures(score).c_str());
  return 0;
}

// The figures of patterns learned without one part of the list, on that
// part: altogether and for each list.
struct FoldResult {
  HP::Score heldOut;
  std::map<std::string, HP::Score> byList;
  std::vector<std::string> wrongWords;  // "marked broken as found"
};

FoldResult RunFold(const std::map<std::string, HP::Word>& words, int fold) {
  std::vector<HP::Word> learned, heldOut;
  HP::SplitHeldOut(words, fold, learned, heldOut);
  HP::Patterns patterns = HP::Generate(learned, HP::StandardLevels());
  FoldResult r;
  r.heldOut = HP::Evaluate(patterns, heldOut);
  HP::Hyphenator h(patterns);
  for (const HP::Word& w : heldOut) {
    HP::Score one = HP::Evaluate(h, w);
    r.byList[w.list] += one;
    if (one.wrong > 0)
      r.wrongWords.push_back(HP::Hyphenated(w.letters, w.breaks) + " broken as " +
                             HP::Hyphenated(w.letters, h.Breaks(w.letters)));
  }
  return r;
}

// Holds out each part of the list in turn (two at a time, one a thread),
// or only part FOLD with its wrongly broken words listed.
int ShowHeldOut(const std::map<std::string, HP::Word>& words, int fold) {
  if (fold >= 0) {
    FoldResult r = RunFold(words, fold);
    for (const std::string& w : r.wrongWords) std::printf("  %s\n", w.c_str());
    std::printf("part %d held out: %s\n", fold, Figures(r.heldOut).c_str());
    return 0;
  }
  std::vector<FoldResult> results(HP::kFolds);
  constexpr int kThreads = 2;
  for (int first = 0; first < HP::kFolds; first += kThreads) {
    std::vector<std::thread> threads;
    for (int k = first; k < std::min(first + kThreads, HP::kFolds); ++k)
      threads.emplace_back([&, k] { results[k] = RunFold(words, k); });
    for (std::thread& t : threads) t.join();
    for (int k = first; k < std::min(first + kThreads, HP::kFolds); ++k)
      std::printf("part %d held out: %s\n", k, Figures(results[k].heldOut).c_str());
    std::fflush(stdout);
  }
  HP::Score total;
  std::map<std::string, HP::Score> byList;
  for (const FoldResult& r : results) {
    total += r.heldOut;
    for (const auto& [list, s] : r.byList) byList[list] += s;
  }
  for (const auto& [list, s] : byList)
    std::printf("  %-16s %6ld breaks, %6.2f%% found, %5ld wrong (%.2f%%)\n", list.c_str(), s.marked,
                100 * s.FoundShare(), s.wrong, 100 * s.WrongShare());
  std::printf("all parts: %s\n", Figures(total).c_str());
  return 0;
}

// A word that begins with a shorter one of the list should break as it
// does, up to the shorter word's last three letters.
int Check(const std::map<std::string, HP::Word>& words) {
  int differing = 0;
  for (auto it = words.begin(); it != words.end(); ++it) {
    const HP::Word& stem = it->second;
    if (stem.letters.size() < kShortestStem) continue;
    for (auto next = std::next(it); next != words.end() &&
                                    next->first.compare(0, stem.letters.size(), stem.letters) == 0;
         ++next) {
      for (size_t p = 1; p + 3 <= stem.letters.size(); ++p)
        if (stem.breaks[p] != next->second.breaks[p]) {
          std::printf("%s %s\n", HP::Hyphenated(stem.letters, stem.breaks).c_str(),
                      HP::Hyphenated(next->first, next->second.breaks).c_str());
          ++differing;
          break;
        }
    }
  }
  return differing ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: makepatterns OUTPUT|--held-out[=K]|--check LIST...\n");
    return 2;
  }
  try {
    std::map<std::string, HP::Word> words = ReadLists(argv + 2, argc - 2);
    if (std::strcmp(argv[1], "--held-out") == 0) return ShowHeldOut(words, -1);
    if (std::strncmp(argv[1], "--held-out=", 11) == 0) {
      int fold = std::atoi(argv[1] + 11);
      if (fold < 0 || fold >= HP::kFolds) {
        std::fprintf(stderr, "makepatterns: the parts are numbered 0 to %d\n", HP::kFolds - 1);
        return 2;
      }
      return ShowHeldOut(words, fold);
    }
    if (std::strcmp(argv[1], "--check") == 0) return Check(words);
    return WriteFormatFile(argv[1], words);
  } catch (const HP::ListError& e) {
    std::fprintf(stderr, "makepatterns: %s\n", e.what());
    return 1;
  }
}
