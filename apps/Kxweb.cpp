/*
 * Lets Kxweb::Main do the work once the frontend is chosen.
 */
#include "platform/ProgramFrontend.h"
#include "webapp/Kxweb.h"

int main(int argc, char** argv) {
  Platform::ChooseProgramFrontend(argc, argv);
  return Kxweb::Main(argc, argv);
}
