#include "pagetools/PSUtil.h"

#include <cstring>

namespace PSUtil {

namespace {

constexpr PaperSize papersizes[] = {
    {"a3", 842, 1191},      {"a4", 595, 842},      {"a5", 421, 595},     {"b5", 516, 729},
    {"A3", 842, 1191},      {"A4", 595, 842},      {"A5", 421, 595},     {"B5", 516, 729},
    {"letter", 612, 792},   {"legal", 612, 1008},  {"ledger", 1224, 792}, {"tabloid", 792, 1224},
    {"statement", 396, 612}, {"executive", 540, 720}, {"folio", 612, 936}, {"quarto", 610, 780},
    {"10x14", 720, 1008},
};

}  // namespace

const PaperSize* findpaper(const char* name) {
  for (const auto& p : papersizes)
    if (std::strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

}  // namespace PSUtil
