/*
 * Makes offscreen images, each with a painter bound to it, and keeps one process-wide pointer to
 * the current world, which it borrows while the caller owns the world.
 */
#include "platform/GWorld.h"

#include <new>
#include <stdexcept>

namespace Platform {

namespace {

GWorld* currentWorld = nullptr;

}  // namespace

std::unique_ptr<GWorld> NewGWorld(int depth, const Rect& bounds, int16_t* error) {
  auto fail = [error](int16_t code) -> std::unique_ptr<GWorld> {
    if (error) *error = code;
    return nullptr;
  };
  if (EmptyRect(bounds)) return fail(paramErr);
  try {
    auto world = std::make_unique<GWorld>();
    world->image = Image(RectWidth(bounds), RectHeight(bounds), depth);
    world->bounds = bounds;
    world->port.Bind(&world->image);
    // With bounds at left 10 and top 20, local point h 10, v 20 is the image's first pixel.
    world->port.SetOrigin(bounds.left, bounds.top);
    if (error) *error = noErr;
    return world;
  } catch (const std::invalid_argument&) {
    return fail(paramErr);
  } catch (const std::bad_alloc&) {
    return fail(memFullErr);
  }
}

GWorld::~GWorld() {
  // Otherwise GetGWorld would return a pointer to a destroyed world.
  if (currentWorld == this) currentWorld = nullptr;
}

void SetGWorld(GWorld* world) { currentWorld = world; }
GWorld* GetGWorld() { return currentWorld; }

}  // namespace Platform
