/*
 * Finds the current port's painter on each call; an offscreen world wins over a window.
 */
#include "platform/QuickDraw.h"

#include "platform/Windows.h"

namespace Platform {

Painter& ThePort() {
  if (GWorld* world = GetGWorld()) return world->port;
  if (Window* w = GetWindow(CurrentPort())) return w->port;
  static Painter nowhere;
  return nowhere;
}

}  // namespace Platform
