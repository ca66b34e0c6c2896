// The View window: one window that shows one page of the current DVI file
// at the viewing resolution, shrunk by a whole factor, with a control
// strip of buttons below the page area. The page is drawn into the
// window's offscreen image: the paper, rules, characters from PK glyphs or
// outline fonts, specials' markers, pictures' frames, links and colours.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Windows.h"
#include "support/RunSwitches.h"

namespace DVItoMac {

// One viewed document: its window, its DVI file and the view of it
// (viewer/ViewState.h).
struct View;

// A session, owned by whoever opens the View window: made empty, it shows
// a document once ViewDVIFile is given one, and takes its window with it
// when it is dropped. Its documents are read, and its options dialog
// answered, with the maker's `switches` (which must outlive it): the
// dialog's choices change them, the paper's orientation too.
struct DropView {
  void operator()(View* view) const;
};
using Session = std::unique_ptr<View, DropView>;
Session NewSession(RunSwitches::Switches& switches);

// The session's window (0: none, or closed).
Platform::WindowID WindowOf(const View& view);

// The default view is placed relative to the page's ink.
extern bool reltopage;

// What tells one version of a DVI file from another: its modification
// time to the nanosecond, its size and its file number. All 0 when the
// file cannot be found.
struct DVIStamp {
  int64_t mtimeNs = 0, size = 0;
  uint64_t inode = 0;
  bool Found() const { return mtimeNs != 0 || size != 0 || inode != 0; }
  bool operator==(const DVIStamp&) const = default;
};

// The page shown (0 before the first) and the pages of the file shown;
// the stamp of that file when it was read; the levels of the link history.
int16_t ShownPage(const View& view);
int16_t ShownPages(const View& view);
const DVIStamp& ShownStamp(const View& view);
int16_t BackLevel(const View& view);
int16_t ForwardLevel(const View& view);
// A page of the session's window is being drawn.
bool Drawing(const View& view);

// Reads the preferences and the window rectangles (once, at start-up).
void InitView();
// Shows the DVI file name of folder (vol, dir) in the session's window,
// made when it has none; the session keeps its own copy of the file's
// name and folder. With useoldinfo the last view is restored. False when
// nothing is shown: the file could not be read or the dialog was
// cancelled, and the window is closed.
bool ViewDVIFile(View& view, std::string name, int16_t vol, int32_t dir, bool useoldinfo);
// Whether a page was drawn with a missing font (in the dummy font) or
// without a figure that could not be made, since the last call: a console
// run that did so has failed, as a print or a conversion of that page
// does.
bool TakeIncompletePages();
// Closes the window and the DVI file; the session can show another.
void CloseView(View& view);
void ActivateView(View& view, bool active);
// Redraws the whole window (an update event).
void UpdateView(View& view);
// The stamp a DVI file has now.
DVIStamp GetDVIStamp(const std::string& name, int16_t vol, int32_t dir);

int16_t GetOLDarkness();
int16_t GetPKDarkness();
// A new darkness: the glyphs of the session shown (null: none) are made
// afresh and its window drawn again.
void SetOLDarkness(int16_t d, View* shown);
void SetPKDarkness(int16_t d, View* shown);

bool AtDefaultView(View& view);
bool AtMaxScale(View& view);
bool AtMinScale(View& view);
bool AtActualScale(View& view);
void SaveDefaultView(View& view);
void DefaultView(View& view);

// Called with a DVI file that a link or the link history goes to, before
// it is looked for, so that the caller's record of the current document
// follows the view (null: nothing).
extern void (*CurrentDVIProc)(const std::string& name, int16_t vol, int32_t dir);
// Called with a DVI file that a link or the link history opens, so that
// the shell remembers it among the recent documents (null: nothing).
extern void (*RememberDVIProc)(const std::string& name, int16_t vol, int32_t dir);

// The keys of the View menu's items that also work typed alone in the
// window (0: none), set from the configuration's command keys.
extern char gopagech, texpagech, prevpagech, nextpagech, backlinkch, forwardlinkch, defviewch,
    fullch, actualch, zoominch, zoomoutch, savedefch, infoch;

// Shows page n (1 below the first, the last beyond it), placed at its top
// or bottom or in the default view as the page move asked.
void GotoPage(View& view, int32_t n);
// The next page, at its top when it does not fit; the previous one at
// its bottom.
void NextPage(View& view, bool totop);
void PrevPage(View& view, bool tobottom);
// The go-to-page dialog, then that page (in the default view with
// gotodef).
void SelectPage(View& view, bool gotodef);
// Back and forward in the link history.
void BackLink(View& view);
void ForwardLink(View& view);
// One shrink step closer (larger) or farther, keeping the centre.
void ScaleView(View& view, bool larger);
// The page at its printed size; the whole page.
void ActualSize(View& view);
void FitInView(View& view);
// One scroll step in a direction.
void ViewUp(View& view);
void ViewDown(View& view);
void ViewLeft(View& view);
void ViewRight(View& view);
// A key typed in the window: typed page numbers with the go-to-page keys,
// page moves, scrolling and scales.
void KeyInView(View& view, const Platform::EventRecord& ev);
// A click in the window's content (its point global): the strip's
// buttons; on the page, Shift twice as far, Command closer, Option farther,
// centred on the point clicked. Its close box closes the window.
void ClickInView(View& view, const Platform::EventRecord& ev);
// The mouse in the front window's coordinates; over the View window's
// page the cursor shape and the position box follow it, and the control
// strip is redrawn when it changed.
void CheckCursor(View& view, Platform::Point& where);
// Writes a report of the page shown into the terminal window.
void PageInfo(View& view);

// The window's picture as a PNG file; false with the reason.
bool WriteViewPNG(View& view, const std::string& path, std::string& error);

}  // namespace DVItoMac
