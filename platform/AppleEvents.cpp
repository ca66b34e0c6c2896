#include "platform/AppleEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

namespace Platform {

namespace {

std::map<std::pair<OSType, OSType>, AEHandler> handlers;
std::map<uint32_t, AppleEvent> records;  // by the message of their event
uint32_t nextRecord = 1;

int listenFd = -1;
std::string listenPath;
OSType listenSignature = 0;

// One event on the socket: the magic "KXAE", the length of the body as
// four bytes (most significant first), then the body: lines "class", "id",
// "line", one absolute document path a line, and an empty line. The
// receiver answers kAccepted once the event is in its queue; a sender that
// gets no answer knows the event was not taken.
constexpr char kMagic[4] = {'K', 'X', 'A', 'E'};
constexpr size_t kHeaderBytes = 8;
constexpr size_t kMaxMessage = 256 * 1024;
constexpr size_t kMaxDocuments = 1024;
constexpr char kAccepted = 'K';
// The answer of a receiver busy with a modal dialog: the event waits in
// its queue until the dialog is closed.
constexpr char kAcceptedLater = 'D';
bool inModalDialog = false;
// How long a receiver waits for the rest of a message it has begun to
// read, and a sender for the receiver to take its event (a running
// instance takes events whenever it looks for events, even inside a task).
constexpr int kReadMillis = 1000;
constexpr int kAcceptMillis = 10000;

std::string Encode(const AppleEvent& ev) {
  std::ostringstream out;
  out << FourCCText(ev.eventClass) << '\n' << FourCCText(ev.eventID) << '\n' << ev.line << '\n';
  for (const auto& d : ev.documents) out << d << '\n';
  out << '\n';
  std::string body = out.str();
  std::string message(kMagic, sizeof kMagic);
  for (int shift = 24; shift >= 0; shift -= 8) message += char((body.size() >> shift) & 0xFF);
  return message + body;
}

OSType CodeOf(const std::string& s) {
  if (s.size() != 4) return 0;
  return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) |
         (OSType(uint8_t(s[2])) << 8) | OSType(uint8_t(s[3]));
}

// The body of a message, strictly: anything else in it refuses it whole.
bool Decode(const std::string& text, AppleEvent& ev) {
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\n\n") != 0) return false;
  if (text.find('\0') != std::string::npos) return false;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != text.size() - 1; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (lines.size() < 3 || lines.size() - 3 > kMaxDocuments) return false;
  ev.eventClass = CodeOf(lines[0]);
  ev.eventID = CodeOf(lines[1]);
  const std::string& line = lines[2];
  size_t digits = line.size() - (!line.empty() && line[0] == '-' ? 1 : 0);
  if (digits == 0 || digits > 9 ||
      line.find_first_not_of("0123456789", line.size() - digits) != std::string::npos)
    return false;
  ev.line = std::atoi(line.c_str());
  for (size_t k = 3; k < lines.size(); ++k) {
    if (lines[k].empty() || lines[k][0] != '/') return false;
    ev.documents.push_back(lines[k]);
  }
  return ev.eventClass != 0 && ev.eventID != 0;
}

bool MakeAddress(OSType signature, sockaddr_un& addr) {
  std::string path = EventSocketPath(signature);
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  return true;
}

// Whether the program at the other end of the connected socket runs as
// our user: only such a one may send us events or be sent our documents.
bool PeerIsOurs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == getuid();
}

// A connection to the instance listening under the signature; -1 when
// none answers, or when the one listening is another user's program.
int Connect(OSType signature) {
  sockaddr_un addr;
  if (!MakeAddress(signature, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerIsOurs(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A folder for our socket: a folder of ours (not a link to one) that no
// one else may enter. Another user who could write in it could put a
// socket of theirs under our socket's name.
bool PrivateFolder(const std::string& folder) {
  struct stat st;
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Reads `count` bytes before the deadline; false when the peer stops,
// ends or is too slow.
bool ReadExactly(int fd, char* to, size_t count, std::chrono::steady_clock::time_point deadline) {
  while (count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(fd, to, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    count -= size_t(n);
  }
  return true;
}

// Takes one message from a connected sender. A sender that says nothing,
// stops early, announces too long a body or sends a body that does not
// read as an event is refused: nothing is queued and no answer is given.
void ReadOne(int fd) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadMillis);
  char header[kHeaderBytes];
  if (!ReadExactly(fd, header, sizeof header, deadline)) return;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return;
  size_t length = 0;
  for (size_t k = sizeof kMagic; k < kHeaderBytes; ++k) length = (length << 8) | uint8_t(header[k]);
  if (length > kMaxMessage) return;
  std::string body(length, '\0');
  if (!ReadExactly(fd, body.data(), length, deadline)) return;
  AppleEvent ev;
  if (!Decode(body, ev)) return;
  // A program that has been asked to quit takes no more documents: it
  // would serve them on its way out, with no window left to show them.
  // The sender, refused, opens them itself.
  if (QuitQueued()) return;
  // The event is queued only when the sender hears that it was: a sender
  // that gave up meanwhile does the work itself.
  const char& answer = inModalDialog ? kAcceptedLater : kAccepted;
  if (send(fd, &answer, 1, MSG_NOSIGNAL) == 1) PostAppleEvent(ev);
}

}  // namespace

void AEInstallEventHandler(OSType eventClass, OSType eventID, AEHandler handler) {
  handlers[{eventClass, eventID}] = std::move(handler);
}

void AERemoveEventHandler(OSType eventClass, OSType eventID) {
  handlers.erase({eventClass, eventID});
}

void PostAppleEvent(const AppleEvent& ev) {
  uint32_t id = nextRecord++;
  records[id] = ev;
  EventRecord er;
  er.what = kHighLevelEvent;
  er.message = id;
  PostEvent(er);
}

const AppleEvent* AppleEventOf(const EventRecord& ev) {
  auto it = records.find(ev.message);
  return ev.what == kHighLevelEvent && it != records.end() ? &it->second : nullptr;
}

namespace {

bool IsQuitEvent(const EventRecord& ev) {
  const AppleEvent* record = AppleEventOf(ev);
  return record && record->eventClass == kCoreEventClass && record->eventID == kAEQuitApplication;
}

}  // namespace

bool QuitQueued() { return AnyQueued(IsQuitEvent); }

void FlushQuitEvents() {
  RemoveQueued([](const EventRecord& ev) {
    if (!IsQuitEvent(ev)) return false;
    records.erase(ev.message);
    return true;
  });
}

int16_t AEProcessAppleEvent(const EventRecord& ev) {
  auto it = records.find(ev.message);
  if (ev.what != kHighLevelEvent || it == records.end()) return errAEEventNotHandled;
  AppleEvent record = std::move(it->second);
  records.erase(it);
  auto h = handlers.find({record.eventClass, record.eventID});
  if (h == handlers.end()) return errAEEventNotHandled;
  return h->second(record);
}

std::string EventSocketPath(OSType signature) {
  // The session's runtime folder when it is ours alone; otherwise a
  // folder of ours in /tmp, where another user may have made it first or
  // left a link: it must pass the same test.
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime ? runtime : "";
  if (folder.empty() || !PrivateFolder(folder)) {
    folder = "/tmp/kx-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    if (!PrivateFolder(folder)) return "";
  }
  auto plain = [](std::string_view text) {
    std::string out;
    for (char c : text)
      out += (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ? c
                                                                                              : '_';
    return out;
  };
  // One instance per desktop session: the display is part of the name,
  // so that a program on another display (of the same user, with the
  // same runtime folder) is never asked.
  const char* display = getenv("WAYLAND_DISPLAY");
  if (!display || !*display) display = getenv("DISPLAY");
  std::string session = display && *display ? "-" + plain(display) : "";
  return folder + "/kx-" + plain(FourCCText(signature)) + session + ".sock";
}

bool ListenForEvents(OSType signature) {
  sockaddr_un addr;
  if (!MakeAddress(signature, addr)) return false;
  int probe = Connect(signature);
  if (probe >= 0) {
    close(probe);
    return false;  // an instance answers there already
  }
  StopListening();
  unlink(addr.sun_path);  // left behind by an instance that ended
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  chmod(addr.sun_path, 0600);
  listenFd = fd;
  listenPath = addr.sun_path;
  listenSignature = signature;
  SetEventSource(PollEventSocket);
  return true;
}

void StopListening() {
  if (listenFd < 0) return;
  SetEventSource(nullptr);
  close(listenFd);
  unlink(listenPath.c_str());
  listenFd = -1;
  listenPath.clear();
  listenSignature = 0;
}

int EventSocketDescriptor() { return listenFd; }

void SetInModalDialog(bool inDialog) { inModalDialog = inDialog; }

int16_t SendAppleEvent(OSType signature, const AppleEvent& ev, bool* waitsForDialog) {
  if (waitsForDialog) *waitsForDialog = false;
  if (listenFd >= 0 && signature == listenSignature) {
    PostAppleEvent(ev);  // to ourselves: straight into the queue
    return noErr;
  }
  int fd = Connect(signature);
  if (fd < 0) return connectionInvalid;
  std::string text = Encode(ev);
  if (text.size() - kHeaderBytes > kMaxMessage) {
    close(fd);
    return connectionInvalid;
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return connectionInvalid;
    }
    p += n;
    left -= size_t(n);
  }
  char answer = 0;
  bool taken = ReadExactly(fd, &answer, 1,
                           std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(kAcceptMillis)) &&
               (answer == kAccepted || answer == kAcceptedLater);
  if (taken && waitsForDialog) *waitsForDialog = answer == kAcceptedLater;
  close(fd);
  return taken ? noErr : connectionInvalid;
}

bool InstanceRunning(OSType signature) {
  int fd = Connect(signature);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void PollEventSocket() {
  if (listenFd < 0) return;
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Only the same user may send us events.
    if (PeerIsOurs(fd)) ReadOne(fd);
    close(fd);
  }
}

}  // namespace Platform
