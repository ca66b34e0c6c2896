/*
 * Settles the frontend before Kxset::Main runs and gives the exit status.
 */
#include "platform/ProgramFrontend.h"
#include "shell/Kxset.h"

int main(int argc, char** argv) {
  Platform::ChooseProgramFrontend(argc, argv);
  return Kxset::Main(argc, argv);
}
