#include "platform/desktop/X11Activation.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace X11Activation {

namespace {

// The source indication of an activation asked for by a pager: managers
// that refuse programs' own requests (focus stealing) grant these.
constexpr uint32_t kSourcePager = 2;
// At most this many managed windows are looked through.
constexpr uint32_t kMaxClients = 4096;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// One connection to the display for the question asked.
class Display {
 public:
  Display() {
    int screen = 0;
    connection_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int k = 0; k < screen && it.rem > 0; ++k) xcb_screen_next(&it);
    if (it.rem > 0) root_ = it.data->root;
  }
  ~Display() { xcb_disconnect(connection_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool ok() const { return root_ != 0; }
  xcb_window_t root() const { return root_; }

  xcb_atom_t Atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 1, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  }

  // The 32-bit values of a window's property of the type; nothing when
  // the window has no such property.
  std::optional<std::vector<uint32_t>> Values(xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                              uint32_t most) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, w, property, type, 0, most), nullptr));
    if (!r || r->type != type || r->format != 32) return std::nullopt;
    int n = xcb_get_property_value_length(r.get()) / 4;
    auto* values = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return std::vector<uint32_t>(values, values + n);
  }

  // The process id a window's program put on it (0: none).
  int ProcessOf(xcb_window_t w) {
    auto pid = Values(w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
    return pid && !pid->empty() ? int((*pid)[0]) : 0;
  }

  void Activate(xcb_window_t w) {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = Atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = kSourcePager;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    Map(w);  // a window made small comes back
  }

  // True when the window is not mapped (a window mapped inside an
  // unmapped frame, on another desktop, counts as mapped).
  bool Unmapped(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w), nullptr));
    return r && r->map_state == XCB_MAP_STATE_UNMAPPED;
  }

  void Map(xcb_window_t w) {
    xcb_map_window(connection_, w);
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

bool OnX11() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

}  // namespace

std::optional<int> ActiveProcess() {
  if (!OnX11()) return std::nullopt;
  Display d;
  if (!d.ok()) return std::nullopt;
  auto active = d.Values(d.root(), d.Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
  if (!active) return std::nullopt;
  if (active->empty() || (*active)[0] == 0) return 0;
  return d.ProcessOf((*active)[0]);
}

bool MapIfUnmapped(uint32_t window) {
  if (!OnX11() || window == 0) return false;
  Display d;
  if (!d.ok() || !d.Unmapped(window)) return false;
  d.Map(window);
  return true;
}

bool ActivateProcess(int pid) {
  if (!OnX11() || pid <= 0) return false;
  Display d;
  if (!d.ok()) return false;
  auto clients = d.Values(d.root(), d.Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, kMaxClients);
  if (!clients) return false;
  for (uint32_t w : *clients)
    if (d.ProcessOf(w) == pid) {
      d.Activate(w);
      return true;
    }
  return false;
}

}  // namespace X11Activation
