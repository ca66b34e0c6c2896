/*
 * Builds a run's print options from the configuration and the session's switches, fits or turns
 * their paper, and carries some switches back to the session.
 */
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
  // A page 2550 wide at hres 300 and resolution 600 gives 2550 / 300 * 600 = 5100; integer
  // division would cut 8.5 to 8.
  paper.Resize(KxExtras::MyRound(float(page.right - page.left) / float(hres) * res),
               KxExtras::MyRound(float(page.bottom - page.top) / float(vres) * res));
}

Options Configured(uint16_t res, const RunSwitches::Switches& session) {
  Options o;
  const bool turned = session.paperturned;
  o.paper = Config::PaperAt(res, turned);
  // Turned paper starts with the strings exchanged, so a later Turn restores the configured order.
  o.paperwdstr = turned ? Config::paperhtstr : Config::paperwdstr;
  o.paperhtstr = turned ? Config::paperwdstr : Config::paperhtstr;
  o.addToption = Config::addToption;
  o.reverse = session.reverse;
  o.stats = session.stats;
  o.manualfeed = session.manualfeed;
  o.makemissingfont = session.makemissingfont;
  o.compress = session.compress;
  o.converteropts = Config::dvipsopts;
  return o;
}

// The session's manualfeed, compress and paperturned stay untouched, whatever the run changed.
void KeepDialogSwitches(const Options& run, RunSwitches::Switches& session) {
  session.reverse = run.reverse;
  session.stats = run.stats;
  session.makemissingfont = run.makemissingfont;
}

}  // namespace PrintOptions
