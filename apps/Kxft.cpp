/*
 * Chooses the frontend first, then returns the exit status of Kxft::Main.
 */
#include "platform/ProgramFrontend.h"
#include "fontapp/Kxft.h"

int main(int argc, char** argv) {
  Platform::ChooseProgramFrontend(argc, argv);
  return Kxft::Main(argc, argv);
}
