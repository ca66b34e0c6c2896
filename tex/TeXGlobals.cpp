#include "tex/TeXGlobals.h"

#include "support/FileIO.h"
#include "support/LowLevel.h"

namespace TeXGlobals {

State* g = nullptr;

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
