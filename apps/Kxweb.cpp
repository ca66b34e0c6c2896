#include "webapp/Kxweb.h"

#ifdef KX_DESKTOP
#include "platform/desktop/DesktopFrontend.h"
#endif

int main(int argc, char** argv) {
#ifdef KX_DESKTOP
  DesktopFrontend::ChooseFrontend(argc, argv);
#endif
  return Kxweb::Main(argc, argv);
}
