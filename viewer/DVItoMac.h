// The View window: one window that shows one page of the current DVI file
// at the viewing resolution, shrunk by a whole factor, with a control
// strip of buttons below the page area. The page is drawn into the
// window's offscreen image: the paper, rules, characters from PK glyphs or
// outline fonts, specials' markers, pictures' frames, links and colours.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Windows.h"

namespace DVItoMac {

// The window, 0 while none is open.
extern Platform::WindowID viewWindow;
// Set while a page is being drawn.
extern bool updatingview;
// The link history's levels.
extern int16_t backlevel, forwardlevel;
// The default view is placed relative to the page's ink.
extern bool reltopage;
// Modification date of the DVI file shown.
extern uint32_t dvidate;

// Reads the preferences and the window rectangles (once, at start-up).
void InitView();
// Shows Config::DVIname of (Config::DVIvol, Config::DVIdirid); with
// useoldinfo the last view is restored. Callers test viewWindow.
void ViewDVIFile(bool useoldinfo);
// Closes the window and the DVI file.
void CloseView();
void ActivateView(bool active);
// Redraws the whole window (an update event).
void UpdateView();
uint32_t GetDVIModifiedDate();

int16_t GetOLDarkness();
int16_t GetPKDarkness();
void SetOLDarkness(int16_t d);
void SetPKDarkness(int16_t d);

bool AtDefaultView();
bool AtMaxScale();
bool AtMinScale();
bool AtActualScale();
void SaveDefaultView();
void DefaultView();

// The window's picture as a PNG file; false with the reason.
bool WriteViewPNG(const std::string& path, std::string& error);

}  // namespace DVItoMac
