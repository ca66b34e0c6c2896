// Asks the window manager to maximise a window or to restore it, as a
// pager or a tool of the desktop does: the client message _NET_WM_STATE
// to the root window, both maximised states added or removed. Usage:
// kx_set_maximised WINDOW-ID add|remove (the id decimal or 0x hexadecimal).
// With no window manager nothing answers the message.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kRemove = 0, kAdd = 1;
constexpr long kSourcePager = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "add") != 0 && std::strcmp(argv[2], "remove") != 0)) {
    std::fprintf(stderr, "usage: kx_set_maximised WINDOW-ID add|remove\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "kx_set_maximised: cannot open the display\n");
    return 1;
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = Window(std::strtoul(argv[1], nullptr, 0));
  ev.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = std::strcmp(argv[2], "add") == 0 ? kAdd : kRemove;
  ev.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  ev.xclient.data.l[2] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  ev.xclient.data.l[3] = kSourcePager;
  Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XCloseDisplay(display);
  return sent ? 0 : 1;
}
