// Hypertext: the link boxes of "html:" anchors in the hypertext mode (-z).
#pragma once
#include <string>

#include "postscript/DVIPS.h"

namespace Hypertext {

// Box work due before a special is read.
void beforespecial(DVIPS::State& s);
// One "html:" special.
void htmlspecial(DVIPS::State& s, const std::string& text);

}  // namespace Hypertext
