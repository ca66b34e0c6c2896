#include "apps/ProgramFrontend.h"
#include "fontapp/Kxft.h"

int main(int argc, char** argv) {
  ChooseProgramFrontend(argc, argv);
  return Kxft::Main(argc, argv);
}
