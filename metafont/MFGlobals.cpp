#include "metafont/MFGlobals.h"

namespace MFGlobals {

Globals* g = nullptr;

}  // namespace MFGlobals
