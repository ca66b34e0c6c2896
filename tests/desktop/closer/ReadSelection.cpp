// Prints the text of an X selection as UTF-8, as a program pasting it
// would get it: kx_read_selection primary|clipboard. Exits 1 when no
// program owns the selection or it gives no text within five seconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <ctime>

// Has the selection's owner convert the text into a property on a tiny window that is never
// mapped, waits for the SelectionNotify event, then copies that property to standard output. Wrong
// arguments give 2, apart from the 1 of a failed read.
int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "primary") != 0 && std::strcmp(argv[1], "clipboard") != 0)) {
    std::fprintf(stderr, "usage: kx_read_selection primary|clipboard\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "kx_read_selection: cannot open the display\n");
    return 1;
  }
  Atom selection = std::strcmp(argv[1], "primary") == 0 ? XA_PRIMARY : XInternAtom(display, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom property = XInternAtom(display, "KX_SELECTION", False);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  if (XGetSelectionOwner(display, selection) == None) {
    std::fprintf(stderr, "kx_read_selection: nobody owns the %s selection\n", argv[1]);
    return 1;
  }
  XConvertSelection(display, selection, utf8, property, window, CurrentTime);
  XFlush(display);
  // The clock counts whole seconds: begun at 10.9, the wait ends at 15.0, after little more than
  // four.
  const time_t end = std::time(nullptr) + 5;
  while (std::time(nullptr) < end) {
    while (XPending(display) > 0) {
      XEvent ev;
      XNextEvent(display, &ev);
      if (ev.type != SelectionNotify) continue;
      // None here means the owner could not supply UTF8_STRING.
      if (ev.xselection.property == None) return 1;
      Atom type;
      int format;
      unsigned long items, after;
      // The length is in 32-bit units, so 1 << 20 reads up to 4 MiB.
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, &type, &format,
                             &items, &after, &data) != Success || !data)
        return 1;
      std::fwrite(data, 1, items, stdout);
      XFree(data);
      XCloseDisplay(display);
      return 0;
    }
    // Sleeps only once Xlib's own queue is drained, since poll sees just the socket; the 100 ms
    // limit lets the deadline be checked again.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 100);
  }
  return 1;
}
