#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Events.h"
#include "platform/Windows.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace Platform;

class WindowOrderTest : public TestUtil::SupportTest {
 protected:
  void TearDown() override {
    for (WindowID w : made) DisposeWindow(w);
    FlushEvents(everyEvent);
  }
  // Three windows, the last made in front: c, b, a.
  void MakeThree() {
    for (const char* title : {"a", "b", "c"}) made.push_back(NewWindow(title, Rect{0, 0, 10, 10}, 0));
    FlushEvents(everyEvent);
  }
  // The activate events queued, as "+title" (activated) or "-title".
  static std::string Activations() {
    std::string out;
    EventRecord ev;
    while (GetNextEvent(activMask, ev)) {
      const Window* w = GetWindow(WindowID(ev.message));
      out += (ev.modifiers & activeFlag) ? "+" : "-";
      out += w ? w->title : "?";
    }
    return out;
  }
  std::vector<WindowID> made;
};

// Closing the front window makes the next one active, as the Mac's
// window manager did; closing one behind changes no activation.
TEST_F(WindowOrderTest, DisposingTheFrontWindowActivatesTheNextOne) {
  struct Case {
    const char* what;
    int dispose;  // index in made: 0 a (back), 2 c (front)
    const char* activations;
    const char* front;
  } cases[] = {
      {"front", 2, "+b", "b"},
      {"middle", 1, "", "c"},
      {"back", 0, "", "c"},
  };
  for (const Case& c : cases) {
    MakeThree();
    SetPort(made[size_t(c.dispose)]);
    DisposeWindow(made[size_t(c.dispose)]);
    EXPECT_EQ(Activations(), c.activations) << c.what;
    ASSERT_NE(FrontWindow(), 0) << c.what;
    EXPECT_EQ(GetWindow(FrontWindow())->title, c.front) << c.what;
    // The current port never names a window that is gone.
    EXPECT_EQ(CurrentPort(), FrontWindow()) << c.what;
    TearDown();
    made.clear();
  }
}

TEST_F(WindowOrderTest, TheLastWindowAndUnknownWindowsGoQuietly) {
  made.push_back(NewWindow("only", Rect{0, 0, 10, 10}, 0));
  FlushEvents(everyEvent);
  DisposeWindow(made[0]);
  DisposeWindow(made[0]);  // a second time: nothing to do
  DisposeWindow(9999);
  EXPECT_EQ(Activations(), "");
  EXPECT_EQ(FrontWindow(), 0);
  EXPECT_EQ(CurrentPort(), 0);
}

// Selecting, then closing: each step leaves exactly one window active.
TEST_F(WindowOrderTest, SelectAndCloseLeaveOneActiveWindow) {
  MakeThree();
  SelectWindow(made[0]);
  EXPECT_EQ(Activations(), "-c+a");
  DisposeWindow(made[0]);
  EXPECT_EQ(Activations(), "+c");
  DisposeWindow(made[2]);
  EXPECT_EQ(Activations(), "+b");
}

}  // namespace
