#include "postscript/PictureSpecials.h"

namespace PictureSpecials {

void KxsetSpecial(DVIPS::State&, const std::string&) {}

}  // namespace PictureSpecials
