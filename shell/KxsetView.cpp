// The shell's side of the previewer: the one place where a DVI file is
// handed to the View window, and the events, menus and keys that the
// main loop passes on to that window.
#include <string>

#include "appshell/ShellEvents.h"
#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "viewer/DVItoMac.h"

namespace Kxset {

void ViewDVIFile(bool restore) {
  // A file that a link or the link history goes to becomes the current
  // document, and one it opens joins the recent ones.
  DVItoMac::CurrentDVIProc = [](const std::string& name, int16_t vol, int32_t dir) {
    Config::DVIname = name, Config::DVIvol = vol, Config::DVIdirid = dir;
  };
  DVItoMac::RememberDVIProc = [](const std::string& name, int16_t vol, int32_t dir) {
    RecentDocs::RememberDoc(RecentDocs::Kind::DVI, name, vol, dir);
  };
  DVItoMac::ViewDVIFile(Config::DVIname, Config::DVIvol, Config::DVIdirid, restore);
  // A file that could not be shown is a failed task: a drop list stops,
  // and a console run says so in its exit status.
  if (!ViewOpen()) LowLevel::interrupted = true;
}

bool ViewOpen() { return DVItoMac::ViewWindow() != 0; }

bool ViewInFront() { return ViewOpen() && Platform::FrontWindow() == DVItoMac::ViewWindow(); }

void CloseView() { DVItoMac::CloseView(); }

void ShowViewOrKxset() {
  if (ViewOpen() && !ViewInFront())
    Platform::SelectWindow(DVItoMac::ViewWindow());
  else if (!ShellEvents::TerminalInFront())
    Platform::SelectWindow(TermIO::termWindow);
  else
    return;
  UpdateWindows();
}

void BringViewForward() {
  if (!ViewOpen() || ViewInFront()) return;
  Platform::SelectWindow(DVItoMac::ViewWindow());
  UpdateWindows();
}

bool ServeViewEvent(const Platform::EventRecord& ev) {
  DVItoMac::View* view = DVItoMac::SessionOf(Platform::WindowID(ev.message));
  if (view == nullptr) return false;
  if (ev.what == Platform::updateEvt)
    DVItoMac::UpdateView(*view);
  else if (ev.what == Platform::activateEvt)
    DVItoMac::ActivateView(*view, ev.modifiers & Platform::activeFlag);
  return true;
}

void EachTurn() {
  if (!ViewInFront()) return;
  DVItoMac::View& view = *DVItoMac::Session();
  Platform::Point where;
  DVItoMac::CheckCursor(view, where);
  // A DVI file written anew while it is shown is shown again, at the same
  // page and place; a file that has gone (date 0) is left alone.
  uint32_t date = DVItoMac::GetDVIModifiedDate(Config::DVIname, Config::DVIvol, Config::DVIdirid);
  if (date > DVItoMac::ModifiedDate(view))
    DVItoMac::ViewDVIFile(Config::DVIname, Config::DVIvol, Config::DVIdirid, true);
}

}  // namespace Kxset
