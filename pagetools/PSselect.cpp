#include "pagetools/PSselect.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "pagetools/PSUtil.h"

namespace PSselect {

namespace {

using PSUtil::Tool;

// Pages from 1; 0 is a blank page; a negative number counts from the end.
struct PageRangeEntry {
  int first;
  int last;
};
constexpr int kToEnd = -1;

[[noreturn]] void usage(Tool& tool) {
  tool.rawtext("Usage: [-e] [-o] [-r] [-p<pages>]\n");
  throw PSUtil::Failure{};
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

class RangeParser {
 public:
  RangeParser(Tool& tool, const char* text) : tool_(tool), cursor_(text) {}

  // Appends the ranges of the text, separated by commas, in written order.
  void parse(std::vector<PageRangeEntry>& ranges) {
    for (;;) {
      ranges.push_back(range());
      if (*cursor_ == '\0') return;
      if (*cursor_ != ',') invalid();
      ++cursor_;
    }
  }

 private:
  [[noreturn]] void invalid() {
    tool_.message(PSUtil::kError, "invalid page range\n");
    throw PSUtil::Failure{};
  }

  // A number, counted from the end after "_"; false when none is here.
  bool number(int& value, bool& fromend) {
    fromend = *cursor_ == '_';
    if (fromend) {
      ++cursor_;
      if (!IsDigit(*cursor_)) invalid();
    }
    if (!IsDigit(*cursor_)) return false;
    value = PSUtil::parseint(cursor_, [this] { invalid(); });
    if (fromend) value = -value;
    return true;
  }

  PageRangeEntry range() {
    int first = 0;
    bool fromend = false;
    bool hasfirst = number(first, fromend);
    if (*cursor_ == '-' || *cursor_ == ':') {
      ++cursor_;
      int last = kToEnd;
      bool lastfromend = false;
      number(last, lastfromend);
      return {hasfirst ? first : 1, last};
    }
    // A lone 0 would be the blank page, which is written "_0".
    if (!hasfirst || (first == 0 && !fromend)) invalid();
    return {first, first};
  }

  Tool& tool_;
  const char* cursor_;
};

struct Options {
  bool even = false;
  bool odd = false;
  bool reverse = false;
  std::vector<PageRangeEntry> ranges;  // in written order
};

void readoptions(Tool& tool, int argc, char** argv, Options& opt) {
  for (int i = 3; i < argc; ++i) {
    const char* word = argv[i];
    if (word[0] != '-') {
      if (!opt.ranges.empty()) usage(tool);
      RangeParser(tool, word).parse(opt.ranges);
      continue;
    }
    switch (word[1]) {
      case 'e':
        opt.even = true;
        break;
      case 'o':
        opt.odd = true;
        break;
      case 'r':
        opt.reverse = true;
        break;
      case 'q':
        tool.verbose = false;
        break;
      case 'p':
        RangeParser(tool, PSUtil::optionvalue(argc, argv, i)).parse(opt.ranges);
        break;
      default:
        usage(tool);
    }
  }
}

// Writes (or with `count` only counts) the selected pages; gives the count.
int selectpages(Tool& tool, const Options& opt, const std::vector<PageRangeEntry>& ranges,
                bool write) {
  bool all = !opt.even && !opt.odd;
  int count = 0;
  for (const auto& r : ranges) {
    // Pages beyond the end are never selected: stop the walk just past it.
    int limit = tool.pages + 1;
    int first = std::min(r.first, limit);
    int last = std::min(r.last, limit);
    int step = last < first ? -1 : 1;
    for (int p = first;; p += step) {
      bool selected =
          p == 0 || (p <= tool.pages && (p % 2 == 0 ? (opt.even || all) : (opt.odd || all)));
      if (selected) {
        ++count;
        if (write) {
          if (p == 0)
            tool.writeemptypage();
          else
            tool.writepage(p - 1);
        }
      }
      if (p == last) break;
    }
  }
  return count;
}

}  // namespace

void RunPSselect(int argc, char** argv, int32_t& result) {
  Options opt;
  auto options = [&](Tool& tool) { readoptions(tool, argc, argv, opt); };
  auto work = [&](Tool& tool) {
    tool.scanpages();
    std::vector<PageRangeEntry> ranges = opt.ranges;
    if (ranges.empty()) ranges.push_back({1, kToEnd});
    // In reverse the ranges come last first, each run backwards.
    if (opt.reverse) {
      std::reverse(ranges.begin(), ranges.end());
      for (auto& r : ranges) std::swap(r.first, r.last);
    }
    for (auto& r : ranges) {
      if (r.first < 0) r.first = std::max(tool.pages + 1 + r.first, 1);
      if (r.last < 0) r.last = std::max(tool.pages + 1 + r.last, 1);
    }
    int count = selectpages(tool, opt, ranges, false);
    tool.writeheader(count);
    tool.writeprolog();
    tool.writesetup();
    selectpages(tool, opt, ranges, true);
    tool.writetrailer();
  };
  PSUtil::RunTool(argc, argv, result, false, options, work);
}

}  // namespace PSselect
