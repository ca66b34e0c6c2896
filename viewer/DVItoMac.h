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

// The page shown (0 before the first) and the pages of the file shown.
int16_t ShownPage();
int16_t ShownPages();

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

// Called with a DVI file that a link or the link history opens, so that
// the shell remembers it among the recent documents (null: nothing).
extern void (*RememberDVIProc)(const std::string& name, int16_t vol, int32_t dir);

// The keys of the View menu's items that also work typed alone in the
// window (0: none), set from the configuration's command keys.
extern char gopagech, texpagech, prevpagech, nextpagech, backlinkch, forwardlinkch, defviewch,
    fullch, actualch, zoominch, zoomoutch, savedefch, infoch;

// Shows page n (1 below the first, the last beyond it), placed at its top
// or bottom or in the default view as the page move asked.
void GotoPage(int32_t n);
// The next page, at its top when it does not fit; the previous one at
// its bottom.
void NextPage(bool totop);
void PrevPage(bool tobottom);
// The go-to-page dialog, then that page (in the default view with
// gotodef).
void SelectPage(bool gotodef);
// Back and forward in the link history.
void BackLink();
void ForwardLink();
// One shrink step closer (larger) or farther, keeping the centre.
void ScaleView(bool larger);
// The page at its printed size; the whole page.
void ActualSize();
void FitInView();
// One scroll step in a direction.
void ViewUp();
void ViewDown();
void ViewLeft();
void ViewRight();
// A key typed in the window: typed page numbers with the go-to-page keys,
// page moves, scrolling and scales.
void KeyInView(const Platform::EventRecord& ev);
// A click in the window's content (its point global): the strip's
// buttons; on the page, Shift twice as far, Command closer, Option farther,
// centred on the point clicked.
void ClickInView(const Platform::EventRecord& ev);
// The mouse in the front window's coordinates; over the View window's
// page the cursor shape and the position box follow it, and the control
// strip is redrawn when it changed.
void CheckCursor(Platform::Point& where);
// Writes a report of the page shown into the terminal window.
void PageInfo();

// The window's picture as a PNG file; false with the reason.
bool WriteViewPNG(const std::string& path, std::string& error);

}  // namespace DVItoMac
