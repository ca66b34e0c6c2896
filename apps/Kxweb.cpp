#include "apps/ProgramFrontend.h"
#include "webapp/Kxweb.h"

int main(int argc, char** argv) {
  ChooseProgramFrontend(argc, argv);
  return Kxweb::Main(argc, argv);
}
