#include "pagetools/PSbook.h"

#include <cstdint>

#include "pagetools/PSUtil.h"

namespace PSbook {

namespace {

using PSUtil::Tool;

constexpr int kSheetSides = 4;  // pages on one folded sheet
// The largest signature: far more sheets than can be folded together, and
// few enough blank pages for a short document.
constexpr int kMaxSignature = 1024;

[[noreturn]] void usage(Tool& tool) {
  tool.rawtext("Usage: [-s signature]\n");
  tool.rawtext("       signature must be positive and divisible by 4\n");
  throw PSUtil::Failure{};
}

// The input page at output position c of signatures of s pages: the outer
// sides of each sheet take pages from the signature's end, the inner sides
// from its start.
int bookpage(int c, int s) {
  int r = c % s;
  int side = c % kSheetSides;
  if (side == 0 || side == 3) return c - r + (s - 1 - r / 2);
  return c - r + r / 2;
}

}  // namespace

void RunPSbook(int argc, char** argv, int32_t& result) {
  int signature = 0;
  auto options = [&](Tool& tool) {
    for (int i = 3; i < argc; ++i) {
      const char* word = argv[i];
      if (word[0] != '-') usage(tool);
      switch (word[1]) {
        case 'q':
          tool.verbose = false;
          break;
        case 's': {
          signature = PSUtil::decimal(PSUtil::optionvalue(argc, argv, i));
          if (signature < 1 || signature % kSheetSides != 0) usage(tool);
          if (signature > kMaxSignature)
            tool.message(PSUtil::kError, "signature %d is too large (at most %d pages)\n",
                         signature, kMaxSignature);
          break;
        }
        default:
          usage(tool);
      }
    }
  };
  auto work = [&](Tool& tool) {
    tool.scanpages();
    int count;
    if (signature == 0) {
      count = (tool.pages + kSheetSides - 1) / kSheetSides * kSheetSides;
      signature = count;
    } else {
      count = int((int64_t(tool.pages) + signature - 1) / signature * signature);
    }
    tool.writeheader(count);
    tool.writeprolog();
    tool.writesetup();
    for (int c = 0; c < count; ++c) {
      int page = bookpage(c, signature);
      if (page < tool.pages)
        tool.writepage(page);
      else
        tool.writeemptypage();
    }
    tool.writetrailer();
  };
  PSUtil::RunTool(argc, argv, result, false, options, work);
}

}  // namespace PSbook
