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

namespace {

// The View window's session: made when a DVI file is first shown, and
// dropped once its window has closed (by its close box, a file that could
// not be shown or a cancelled dialog), so that the next view starts
// afresh.
DVItoMac::Session session;

void DropClosed() {
  if (session && DVItoMac::WindowOf(*session) == 0) session.reset();
}

Platform::WindowID ViewWindow() { return session ? DVItoMac::WindowOf(*session) : 0; }

}  // namespace

void ViewDVIFile(bool restore) {
  // A file that a link or the link history goes to becomes the current
  // document, and one it opens joins the recent ones.
  DVItoMac::CurrentDVIProc = [](const std::string& name, int16_t vol, int32_t dir) {
    Config::DVIname = name, Config::DVIvol = vol, Config::DVIdirid = dir;
  };
  DVItoMac::RememberDVIProc = [](const std::string& name, int16_t vol, int32_t dir) {
    RecentDocs::RememberDoc(RecentDocs::Kind::DVI, name, vol, dir);
  };
  DropClosed();
  if (!session) session = DVItoMac::NewSession(Switches());
  DVItoMac::ViewDVIFile(*session, Config::DVIname, Config::DVIvol, Config::DVIdirid, restore);
  DropClosed();
  // A file that could not be shown is a failed task: a drop list stops,
  // and a console run says so in its exit status.
  if (!ViewOpen()) {
    LowLevel::interrupted = true;
  } else if (InConsole()) {
    // The console shows no window: say how its page is seen.
    if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
    TermIO::WriteString("The View window shows " + Config::DVIname +
                        "; in the console the line /Picture FILE.png writes its page as a picture,");
    TermIO::WriteLn();
    TermIO::WriteString("as in: printf '/View/1\\n" + Config::DVIname + "\\n/Picture page.png\\n' | Kxset");
    TermIO::WriteLn();
  }
}

DVItoMac::View* ShownView() { return ViewWindow() != 0 ? session.get() : nullptr; }

bool ViewOpen() { return ViewWindow() != 0; }

bool ViewInFront() { return ViewOpen() && Platform::FrontWindow() == ViewWindow(); }

bool ViewDrawing() { return ViewOpen() && DVItoMac::Drawing(*session); }

void CloseView() {
  if (session) DVItoMac::CloseView(*session);
  session.reset();
}

void ShowViewOrKxset() {
  if (ViewOpen() && !ViewInFront())
    Platform::SelectWindow(ViewWindow());
  else if (!ShellEvents::TerminalInFront())
    Platform::SelectWindow(TermIO::termWindow);
  else
    return;
  UpdateWindows();
}

void BringViewForward() {
  if (!ViewOpen() || ViewInFront()) return;
  Platform::SelectWindow(ViewWindow());
  UpdateWindows();
}

bool ServeViewEvent(const Platform::EventRecord& ev) {
  if (!ViewOpen() || Platform::WindowID(ev.message) != ViewWindow()) return false;
  if (ev.what == Platform::updateEvt)
    DVItoMac::UpdateView(*session);
  else if (ev.what == Platform::activateEvt)
    DVItoMac::ActivateView(*session, ev.modifiers & Platform::activeFlag);
  return true;
}

void KeyInView(const Platform::EventRecord& ev) {
  if (ViewOpen()) DVItoMac::KeyInView(*session, ev);
  DropClosed();
}

void ClickInView(const Platform::EventRecord& ev) {
  if (ViewOpen() && Platform::WindowID(ev.message) == ViewWindow()) DVItoMac::ClickInView(*session, ev);
  DropClosed();
}

void EachTurn() {
  if (!ViewInFront()) return;
  DVItoMac::View& view = *session;
  Platform::Point where;
  DVItoMac::CheckCursor(view, where);
  // A DVI file written anew while it is shown is shown again, at the same
  // page and place, whenever its stamp changed (a file rewritten within
  // the same second too); a file that has gone is left alone.
  const DVItoMac::DVIStamp now = DVItoMac::GetDVIStamp(Config::DVIname, Config::DVIvol, Config::DVIdirid);
  if (now.Found() && !(now == DVItoMac::ShownStamp(view))) {
    DVItoMac::ViewDVIFile(view, Config::DVIname, Config::DVIvol, Config::DVIdirid, true);
    DropClosed();
  }
}

}  // namespace Kxset
