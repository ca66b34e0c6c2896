/*
 * Marks a special as unrecognised, and frees a list of them node by node.
 */
#include "viewer/Special.h"

namespace Special {

void ParseSpecial(SpecialRecord& s) {
  s.kind = 0;
  s.subkind = 0;
}

void DisposeSpecials(SpecialRecord*& list) {
  while (list != nullptr) {
    SpecialRecord* next = list->next;
    delete list;
    list = next;
  }
}

}  // namespace Special
