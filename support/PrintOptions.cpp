#include "support/PrintOptions.h"

#include <utility>

#include "support/KxExtras.h"

namespace PrintOptions {

void Options::Turn() {
  std::swap(paperwdstr, paperhtstr);
  paper.Resize(paper.ht, paper.wd);
}

void Options::FitPrinterPaper(const Platform::Rect& page, int16_t hres, int16_t vres) {
  const float res = float(paper.resolution);
  paper.Resize(KxExtras::MyRound(float(page.right - page.left) / float(hres) * res),
               KxExtras::MyRound(float(page.bottom - page.top) / float(vres) * res));
}

Options Configured(uint16_t res) {
  Options o;
  o.paper = Config::PaperAt(res);
  o.paperwdstr = Config::paperwdstr;
  o.paperhtstr = Config::paperhtstr;
  o.addToption = Config::addToption;
  o.reverse = Config::reverse;
  o.stats = Config::stats;
  o.manualfeed = Config::manualfeed;
  o.makemissingfont = Config::makemissingfont;
  o.converteropts = Config::dvipsopts;
  return o;
}

}  // namespace PrintOptions
