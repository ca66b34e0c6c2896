// The check of a loaded base file as a whole, before the run uses it.
#pragma once

namespace MFBaseCheck {

// True when every equivalent of the hash table is a command the engine
// knows with a modifier it can have, and every macro, variable, path,
// pen and picture that the equivalents reach is well formed inside
// memory: each pointer leads inside its part of memory and outside the
// free nodes, each one-word node belongs to one list, each list ends, each
// type code and index lies in its range, and a macro's body names only
// the parameters a call gives it. A damaged base is refused instead of
// sending the run outside its arrays.
bool Sound();

}  // namespace MFBaseCheck
