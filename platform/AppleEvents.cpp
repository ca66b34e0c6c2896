#include "platform/AppleEvents.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/time.h>
#include <unistd.h>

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

constexpr size_t kMaxMessage = 1 << 20;

// One event on the socket: lines "class", "id", "line", then one document
// path a line, ended by an empty line.
std::string Encode(const AppleEvent& ev) {
  std::ostringstream out;
  out << FourCCText(ev.eventClass) << '\n' << FourCCText(ev.eventID) << '\n' << ev.line << '\n';
  for (const auto& d : ev.documents) out << d << '\n';
  out << '\n';
  return out.str();
}

OSType CodeOf(const std::string& s) {
  if (s.size() != 4) return 0;
  return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) |
         (OSType(uint8_t(s[2])) << 8) | OSType(uint8_t(s[3]));
}

bool Decode(const std::string& text, AppleEvent& ev) {
  std::istringstream in(text);
  std::string cls, id, line, doc;
  if (!std::getline(in, cls) || !std::getline(in, id) || !std::getline(in, line)) return false;
  ev.eventClass = CodeOf(cls);
  ev.eventID = CodeOf(id);
  ev.line = std::atoi(line.c_str());
  while (std::getline(in, doc) && !doc.empty()) ev.documents.push_back(doc);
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

int Connect(OSType signature) {
  sockaddr_un addr;
  if (!MakeAddress(signature, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void ReadOne(int fd) {
  timeval timeout{1, 0};  // a sender that says nothing is not waited for
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string text;
  char buf[4096];
  ssize_t n;
  while (text.size() < kMaxMessage && (n = read(fd, buf, sizeof buf)) > 0)
    text.append(buf, size_t(n));
  AppleEvent ev;
  if (Decode(text, ev)) PostAppleEvent(ev);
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
  std::string folder;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    folder = runtime;
  } else {
    // A shared folder: another user may have made it first, or left a
    // link there. Only a folder of ours that no one else can enter will do.
    folder = "/tmp/kx-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
      return "";
  }
  std::string sig;
  for (char c : FourCCText(signature)) sig += (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                                      (c >= 'a' && c <= 'z')
                                                  ? c
                                                  : '_';
  return folder + "/kx-" + sig + ".sock";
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
  return true;
}

void StopListening() {
  if (listenFd < 0) return;
  close(listenFd);
  unlink(listenPath.c_str());
  listenFd = -1;
  listenPath.clear();
}

int16_t SendAppleEvent(OSType signature, const AppleEvent& ev) {
  int fd = Connect(signature);
  if (fd < 0) return connectionInvalid;
  std::string text = Encode(ev);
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
  close(fd);
  return noErr;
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
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid())
      ReadOne(fd);
    close(fd);
  }
}

}  // namespace Platform
