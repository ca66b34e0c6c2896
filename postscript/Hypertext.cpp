#include "postscript/Hypertext.h"

namespace Hypertext {

void beforespecial(DVIPS::State&) {}
void htmlspecial(DVIPS::State&, const std::string&) {}

}  // namespace Hypertext
