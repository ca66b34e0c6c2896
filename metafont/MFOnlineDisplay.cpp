/*
 * Routes the engine's four screen operations through a table of function pointers to one output
 * device. initscreen matches the configured name against the table and leaves the row number in
 * g->mfwp; the other three entry points just look up that row and call it, so initscreen has to
 * run before them. When no device is found, g->mfwp rests on the ending row, whose null pointers
 * turn later calls into no-ops.
 */
#include "metafont/MFOnlineDisplay.h"

#include <cstdio>
#include <cstring>

#include "metafont/MFCallbacks.h"
#include "metafont/MFGlobals.h"
#include "mfhost/MFConfig.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"

namespace MFOnlineDisplay {

namespace {

using MFGlobals::g;

bool MacInit() { return MFCallbacks::InitScreen() != 0; }
void MacUpdate() { MFCallbacks::UpdateScreen(); }
void MacBlank(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  MFCallbacks::BlankRectangle(left, right, top, bottom);
}
void MacPaint(int32_t row, uint8_t colour, const int32_t* transitions, int32_t count) {
  MFCallbacks::PaintRow(row, colour, transitions, count);
}

// The trace device writes into the log file; before the log is open its
// output goes nowhere.
bool TrapInit() { return true; }
void TrapUpdate() {
  if (MFFiles::logfile) std::fputs("Calling UPDATESCREEN\n", MFFiles::logfile);
}
void TrapBlank(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  if (MFFiles::logfile)
    std::fprintf(MFFiles::logfile, "\nCalling BLANKRECTANGLE(%d,%d,%d,%d)\n", int(left),
                 int(right), int(top), int(bottom));
}
void TrapPaint(int32_t row, uint8_t colour, const int32_t* transitions, int32_t count) {
  if (!MFFiles::logfile) return;
  std::fprintf(MFFiles::logfile, "Calling PAINTROW(%d,%d;", int(row), int(colour));
  // The loop runs to count inclusive, so transitions must hold count + 1 entries: with count 2 it
  // prints entries 0, 1 and 2.
  for (int32_t k = 0; k <= count; ++k)
    std::fprintf(MFFiles::logfile, k == 0 ? "%d" : ",%d", int(transitions[k]));
  std::fputs(")\n", MFFiles::logfile);
}

const displaydevice& Chosen() { return mfwsw[g->mfwp]; }

}  // namespace

const displaydevice mfwsw[] = {
    {"Mac", MacInit, MacUpdate, MacBlank, MacPaint},
    {"trap", TrapInit, TrapUpdate, TrapBlank, TrapPaint},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

bool initscreen() {
  const char* d = MFConfig::GetStr("mf_display");
  g->mfwp = 0;
  if (d == nullptr) {
    while (mfwsw[g->mfwp].name != nullptr) ++g->mfwp;
    return false;
  }
  for (;; ++g->mfwp) {
    const displaydevice& dev = mfwsw[g->mfwp];
    if (dev.name == nullptr) return false;
    // The comparison stops at the length of the table name, so a configured value needs only to
    // start with it: "trapfile" selects "trap", while "Trap" does not.
    if (std::strncmp(dev.name, d, std::strlen(dev.name)) == 0) {
      if (dev.init) return dev.init();
      MFHost::Msg("Couldn't initialize online display for `%s'.\n", d);
      return false;
    }
  }
}

void updatescreen() {
  if (Chosen().update) Chosen().update();
}

void blankrectangle(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  if (Chosen().blank) Chosen().blank(left, right, top, bottom);
}

void paintrow(int32_t row, uint8_t colour, const int32_t* transitions, int32_t count) {
  if (Chosen().paint) Chosen().paint(row, colour, transitions, count);
}

}  // namespace MFOnlineDisplay
