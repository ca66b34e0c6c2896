/*
 * Builds and destroys the run's state in static storage, and sets up support modules once.
 */
#include "tex/TeXGlobals.h"

#include "support/FileIO.h"
#include "support/LowLevel.h"

namespace TeXGlobals {

void RunState::Begin() {
  // Without this, a live state's arrays and mappings would leak.
  if (live_) End();
  new (storage_) State();
  live_ = true;
}

void RunState::End() {
  if (!live_) return;
  get()->~State();
  // Cleared last: `g` stays non-null during destructors.
  live_ = false;
}

namespace {
bool initialised = false;
}

void Init() {
  if (initialised) return;
  initialised = true;
  FileIO::Init();
  LowLevel::Init();
}

void Goto() { LowLevel::Fatal("Goto called!"); }
void Label() { LowLevel::Fatal("Label called!"); }

}  // namespace TeXGlobals
