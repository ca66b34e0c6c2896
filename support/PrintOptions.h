// PrintOptions: the paper and the switches of one printing or conversion
// run. The caller fills them once from the configuration and the
// session's switches, its dialogs change them, and the run (the
// PostScript converter's caller, band printing, the printing session)
// reads only these: the configuration stays what its files say, and two
// runs with different options in one program never see each other's.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Types.h"
#include "support/Config.h"
#include "support/RunSwitches.h"

namespace PrintOptions {

struct Options {
  Config::Paper paper;
  // The paper size as configured, for the converter's -T option.
  std::string paperwdstr, paperhtstr;
  bool addToption = false;
  // Magnification per 1000, whole (the DVI file's unless a dialog changes
  // it: TeX's reach 32768, a DVI file's any positive 32-bit number).
  int32_t mag = 1000;
  // Copies of each page, and the step from one printed page to the next.
  int16_t copies = 1, increment = 1;
  bool reverse = false, stats = false, manualfeed = false, makemissingfont = false;
  bool compress = false;  // the converter compresses bitmap fonts
  // The converter's options as typed (the configured dvips_options, or a
  // dialog's).
  std::string converteropts;

  bool Landscape() const { return paper.wd > paper.ht; }
  // The paper turned a quarter: width and height swapped.
  void Turn();
  // The paper of a printer's page rectangle at its resolution, in the
  // pixels of the run's resolution; the offsets stay.
  void FitPrinterPaper(const Platform::Rect& page, int16_t hres, int16_t vres);
};

// The options of a run at `res` pixels per inch: the configured paper
// (turned when the session's paper is) and the session's switches.
Options Configured(uint16_t res, const RunSwitches::Switches& session);
// The print dialog's switches of a run kept in the session's, so that the
// next dialog shows them.
void KeepDialogSwitches(const Options& run, RunSwitches::Switches& session);

}  // namespace PrintOptions
