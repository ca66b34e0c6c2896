#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <string>

#include "platform/AppleEvents.h"
#include "tests/support/EnvAndAlerts.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

class AppleEventsTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    StopListening();
    AERemoveEventHandler(kCoreEventClass, kAEOpenDocuments);
    unsetenv("XDG_RUNTIME_DIR");
  }
  TestUtil::TempDir dir;
};

TEST_F(AppleEventsTest, QueuedEventReachesItsHandler) {
  AppleEvent got;
  AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, [&](const AppleEvent& ev) {
    got = ev;
    return noErr;
  });
  PostAppleEvent({kCoreEventClass, kAEOpenDocuments, {"/a/b.tex"}, 12});
  EventRecord ev;
  EXPECT_FALSE(WaitNextEvent(allButHighLevel, ev, 0));
  ASSERT_TRUE(WaitNextEvent(everyEvent, ev, 0));
  EXPECT_EQ(AEProcessAppleEvent(ev), noErr);
  EXPECT_EQ(got.documents, std::vector<std::string>{"/a/b.tex"});
  EXPECT_EQ(got.line, 12);
  EXPECT_EQ(AEProcessAppleEvent(ev), errAEEventNotHandled);  // taken once
}

TEST_F(AppleEventsTest, UnhandledEventIsReported) {
  PostAppleEvent({kCoreEventClass, kAEPrintDocuments, {}, 0});
  EventRecord ev;
  ASSERT_TRUE(GetNextEvent(highLevelEventMask, ev));
  EXPECT_EQ(AEProcessAppleEvent(ev), errAEEventNotHandled);
}

// A message on the socket: "KXAE", the body's length in four bytes, the body.
std::string Message(const std::string& body, size_t announced) {
  std::string m = "KXAE";
  for (int shift = 24; shift >= 0; shift -= 8) m += char((announced >> shift) & 0xFF);
  return m + body;
}
std::string Message(const std::string& body) { return Message(body, body.size()); }

// Another program's side of one exchange: connects, sends `bytes`, lets
// the listener (this process) take it, and returns the listener's answer.
std::string Exchange(OSType sig, const std::string& bytes) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = EventSocketPath(sig);
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  shutdown(fd, SHUT_WR);
  PollEventSocket();
  std::string answer;
  char c;
  while (read(fd, &c, 1) == 1) answer += c;
  close(fd);
  return answer;
}

TEST_F(AppleEventsTest, RunningInstanceGetsEventsOverItsSocket) {
  const OSType sig = FourCC("Kxts");
  EXPECT_FALSE(InstanceRunning(sig));
  EXPECT_EQ(SendAppleEvent(sig, {kCoreEventClass, kAEQuitApplication, {}, 0}), connectionInvalid);
  ASSERT_TRUE(ListenForEvents(sig));
  EXPECT_FALSE(ListenForEvents(sig));  // one instance listens at a time
  EXPECT_TRUE(InstanceRunning(sig));
  EXPECT_EQ(Exchange(sig, Message("aevt\nodoc\n5\n/x/my file.tex\n/y\n\n")), "K");
  EventRecord ev;
  ASSERT_TRUE(WaitNextEvent(everyEvent, ev, 0));
  const AppleEvent* ae = AppleEventOf(ev);
  ASSERT_NE(ae, nullptr);
  EXPECT_EQ(ae->eventID, kAEOpenDocuments);
  EXPECT_EQ(ae->documents, (std::vector<std::string>{"/x/my file.tex", "/y"}));
  EXPECT_EQ(ae->line, 5);
}

// A message that is not whole and well formed is refused whole: nothing is
// queued and the sender hears nothing (so it does the work itself); the
// next good message is taken as usual.
TEST_F(AppleEventsTest, MalformedOrOversizedMessagesAreRefused) {
  const OSType sig = FourCC("Kxts");
  ASSERT_TRUE(ListenForEvents(sig));
  const std::string good = "aevt\npdoc\n0\n/a.dvi\n\n";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a header cut short", "KXA"},
      {"another magic", "KXAF" + Message(good).substr(4)},
      {"too long a body announced", Message(good, 256 * 1024 + 1)},
      {"a body shorter than announced", Message(good, good.size() + 1)},
      {"no empty line at the end", Message("aevt\npdoc\n0\n/a.dvi\n")},
      {"a relative document", Message("aevt\npdoc\n0\na.dvi\n\n")},
      {"an empty line among the documents", Message("aevt\npdoc\n0\n\n/a.dvi\n\n")},
      {"a line that is no number", Message("aevt\npdoc\n1x\n/a.dvi\n\n")},
      {"a line number too long", Message("aevt\npdoc\n12345678901\n/a.dvi\n\n")},
      {"a short event code", Message("aevt\npdo\n0\n/a.dvi\n\n")},
      {"a zero byte", Message(std::string("aevt\npdoc\n0\n/a\0.dvi\n\n", 21))},
      {"no line number", Message("aevt\npdoc\n\n")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange(sig, c.bytes), "") << c.what;
    EXPECT_EQ(QueuedEvents(), 0u) << c.what;
  }
  EXPECT_EQ(Exchange(sig, Message(good) + "trailing bytes are not read"), "K");
  EventRecord ev;
  ASSERT_TRUE(GetNextEvent(highLevelEventMask, ev));
  ASSERT_NE(AppleEventOf(ev), nullptr);
  EXPECT_EQ(AppleEventOf(ev)->documents, std::vector<std::string>{"/a.dvi"});
}

// Sending to the signature this process listens under queues the event
// here (a socket exchange with itself would wait for its own answer).
TEST_F(AppleEventsTest, AnEventToOurselvesIsQueuedDirectly) {
  const OSType sig = FourCC("Kxts");
  ASSERT_TRUE(ListenForEvents(sig));
  ASSERT_EQ(SendAppleEvent(sig, {kCoreEventClass, kAEPrintDocuments, {"/p.ps"}, 0}), noErr);
  EventRecord ev;
  ASSERT_TRUE(GetNextEvent(highLevelEventMask, ev));
  ASSERT_NE(AppleEventOf(ev), nullptr);
  EXPECT_EQ(AppleEventOf(ev)->eventID, kAEPrintDocuments);
}

// Each desktop session has its own instance: the socket's name carries
// the display (Wayland's first), so a start on one display never reaches
// a program on another of the same user.
TEST_F(AppleEventsTest, TheSocketIsKeyedByTheDisplay) {
  struct Case {
    const char* wayland;
    const char* x11;
    const char* name;
  } cases[] = {
      {nullptr, nullptr, "kx-KXST.sock"},
      {nullptr, ":57", "kx-KXST-_57.sock"},
      {nullptr, ":58.0", "kx-KXST-_58.0.sock"},
      {"wayland-1", ":57", "kx-KXST-wayland_1.sock"},
      {"../x", nullptr, "kx-KXST-.._x.sock"},
  };
  for (const Case& c : cases) {
    SupportTestHelpers::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    SupportTestHelpers::ScopedEnv x11("DISPLAY", c.x11);
    EXPECT_EQ(EventSocketPath(FourCC("KXST")), dir.path() + "/" + c.name);
  }
}

TEST_F(AppleEventsTest, TheSharedSocketFolderMustBeOursAndClosedToOthers) {
  unsetenv("XDG_RUNTIME_DIR");
  std::string folder = "/tmp/kx-" + std::to_string(getuid());
  std::string path = EventSocketPath(FourCC("KXST"));
  ASSERT_EQ(path.rfind(folder + "/", 0), 0u) << path;
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Opened to others it is no longer trusted; a listener refuses it.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(EventSocketPath(FourCC("KXST")), "");
  EXPECT_FALSE(ListenForEvents(FourCC("KXtt")));
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(EventSocketPath(FourCC("KXST")), path);
}

// The runtime folder is checked as the /tmp one is: one that others may
// write in (another user could put a socket there under our name) is left
// for /tmp/kx-UID.
TEST_F(AppleEventsTest, ARuntimeFolderOpenToOthersIsNotUsed) {
  const std::string fallback = "/tmp/kx-" + std::to_string(getuid()) + "/";
  for (mode_t mode : {01777, 0777, 0770, 0750, 0701}) {
    chmod(dir.path().c_str(), mode);
    EXPECT_EQ(EventSocketPath(FourCC("KXST")).rfind(fallback, 0), 0u) << std::oct << mode;
  }
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(EventSocketPath(FourCC("KXST")).rfind(dir.path() + "/", 0), 0u);
  TestUtil::TempDir target;
  const std::string link = target.File("link");
  ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
  setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_EQ(EventSocketPath(FourCC("KXST")).rfind(fallback, 0), 0u);
}

// Two users: a program of another user listening at our socket's name is
// never sent our documents, and one of another user that reaches our
// socket is never heard. Needs root to be the other user.
TEST_F(AppleEventsTest, AnotherUsersProgramIsNeitherSentToNorHeard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a second user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const OSType sig = FourCC("Kxtu");
  const std::string path = EventSocketPath(sig);
  // The other user's listener: the socket is made in our folder (as root
  // could), then listens as nobody, whose credentials the peer sees.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t listener = fork();
  ASSERT_GE(listener, 0);
  if (listener == 0) {
    close(report[0]);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0 || listen(fd, 4) != 0) _exit(3);
    if (write(report[1], "L", 1) != 1) _exit(4);
    // Whatever a sender writes in the next seconds is counted.
    size_t got = 0;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 3000) == 1) {
      int c = accept(fd, nullptr, nullptr);
      char buf[512];
      ssize_t n;
      while ((n = read(c, buf, sizeof buf)) > 0) got += size_t(n);
      close(c);
    }
    _exit(got == 0 ? 0 : 1);
  }
  close(report[1]);
  char ready = 0;
  ASSERT_EQ(read(report[0], &ready, 1), 1);
  close(report[0]);
  EXPECT_FALSE(InstanceRunning(sig));
  EXPECT_EQ(SendAppleEvent(sig, {kCoreEventClass, kAEOpenDocuments, {"/secret-plans.dvi"}, 0}), connectionInvalid);
  int status = 0;
  ASSERT_EQ(waitpid(listener, &status, 0), listener);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's listener got our bytes";
  unlink(path.c_str());

  // Our listener, reached by the other user through folders opened to them.
  ASSERT_TRUE(ListenForEvents(sig));
  chmod(dir.path().c_str(), 0711);
  chmod(path.c_str(), 0777);
  pid_t sender = fork();
  ASSERT_GE(sender, 0);
  if (sender == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    const std::string m = Message("aevt\nodoc\n0\n/x.tex\n\n");
    // Our listener may close the connection before the whole message is
    // in: the send then fails, and nothing was answered.
    if (send(fd, m.data(), m.size(), MSG_NOSIGNAL) != ssize_t(m.size())) _exit(0);
    char answer = 0;
    _exit(read(fd, &answer, 1) == 1 ? 1 : 0);
  }
  status = -1;
  for (int i = 0; i < 500 && waitpid(sender, &status, WNOHANG) == 0; ++i) {
    PollEventSocket();
    usleep(10000);
  }
  chmod(dir.path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's event was answered";
  EXPECT_EQ(QueuedEvents(), 0u);
}

}  // namespace
