#include "apps/ProgramFrontend.h"
#include "shell/Kxset.h"

int main(int argc, char** argv) {
  ChooseProgramFrontend(argc, argv);
  return Kxset::Main(argc, argv);
}
