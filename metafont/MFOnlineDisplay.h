// The online display device: the four screen operations of the engine
// (start, update, blank a rectangle, paint a row) bound to the device that
// the configuration key mf_display names: "Mac" (the font application's
// screen window) or "trap" (a trace of every call in the log file).
#pragma once
#include <cstdint>

namespace MFOnlineDisplay {

struct displaydevice {
  const char* name;
  bool (*init)();
  void (*update)();
  void (*blank)(int32_t left, int32_t right, int32_t top, int32_t bottom);
  void (*paint)(int32_t row, uint8_t colour, const int32_t* transitions, int32_t count);
};

// The table, ended by a row without a name.
extern const displaydevice mfwsw[];

// Chooses the device and starts it; false when there is none or it could
// not start.
bool initscreen();
void updatescreen();
void blankrectangle(int32_t left, int32_t right, int32_t top, int32_t bottom);
void paintrow(int32_t row, uint8_t colour, const int32_t* transitions, int32_t count);

}  // namespace MFOnlineDisplay
