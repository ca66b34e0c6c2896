// The status window's picture: the message on its line, cut at the
// margin, and the Cancel button that a click cancels with.
#include <gtest/gtest.h>

#include "platform/Desktop.h"
#include "platform/Events.h"
#include "platform/Image.h"
#include "platform/Windows.h"
#include "shell/Status.h"
#include "tests/util/TestUtil.h"

namespace {

using Platform::Image;
using Platform::Rect;

class StatusTest : public TestUtil::SupportTest {
 protected:
  void TearDown() override { Status::CloseStatus(); }

  static Image Picture() {
    Platform::Window* w = Platform::GetWindow(Status::statusWindow);
    EXPECT_TRUE(w && w->draw);
    if (!w || !w->draw) return {};
    w->draw(*w);
    return w->image;
  }
  static int Dark(const Image& img, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += Platform::Luminance(img.Get(x, y)) < 128;
    return n;
  }
  // The button in the window's coordinates.
  static Rect Button() {
    const Platform::Window* w = Platform::GetWindow(Status::statusWindow);
    Rect b = Status::ButtonRect();
    return Platform::MakeRect(b.left - w->bounds.left, b.top - w->bounds.top, b.right - w->bounds.left,
                              b.bottom - w->bounds.top);
  }
};

TEST_F(StatusTest, TheWindowShowsItsMessageAndTheCancelButton) {
  Status::OpenStatus();
  ASSERT_NE(Status::statusWindow, 0);
  Image blank = Picture();
  Rect b = Button();
  int width = blank.width();
  // No message yet: the message line is empty; the button is framed and
  // titled.
  EXPECT_EQ(Dark(blank, 0, 0, width, b.top), 0);
  EXPECT_EQ(Dark(blank, b.left, b.top, b.right, b.top + 1), b.right - b.left);
  EXPECT_GT(Dark(blank, b.left + 2, b.top + 2, b.right - 2, b.bottom - 2), 20);

  Status::ShowStatus("Making the font cmr10 at 600 dpi");
  Image shown = Picture();
  EXPECT_GT(Dark(shown, 0, 0, width / 2, b.top), 100);
  // A message longer than the line stops at the right margin.
  Status::ShowStatus(std::string(200, 'W'));
  Image cut = Picture();
  EXPECT_GT(Dark(cut, width - 40, 0, width - 14, b.top), 20);
  EXPECT_EQ(Dark(cut, width - 14, 0, width, b.top), 0);

  // A click on the button cancels; beside it does not.
  Rect g = Status::ButtonRect();
  EXPECT_TRUE(Status::CancelStatus({int16_t(g.top + 5), int16_t(g.left + 5)}));
  EXPECT_FALSE(Status::CancelStatus({int16_t(g.top + 5), int16_t(g.left - 5)}));
  // The button is tracked: a press on it counts only when the mouse is
  // released over it.
  const Platform::Point on{int16_t(g.top + 5), int16_t(g.left + 5)};
  const Platform::Point off{int16_t(g.bottom + 20), int16_t(g.left + 5)};
  Platform::SetMouse(on, true);
  Platform::PostMouseMoved(off);
  Platform::PostMouseUp(off);
  EXPECT_FALSE(Status::CancelStatus(on));
  Platform::PostMouseMoved(off);
  Platform::PostMouseMoved(on);
  Platform::PostMouseUp(on);
  EXPECT_TRUE(Status::CancelStatus(on));
  Platform::SetMouse(on, false);
}

// Closing the window activates the window that comes to the front again
// (opening it deactivated that one), so that its scroll bars and
// selection are drawn active.
TEST_F(StatusTest, ClosingActivatesTheWindowBehind) {
  const Platform::WindowID behind = Platform::NewWindow("View", Platform::MakeRect(0, 40, 200, 240), 0);
  Platform::SelectWindow(behind);
  Status::OpenStatus();
  ASSERT_EQ(Platform::FrontWindow(), Status::statusWindow);
  Platform::FlushEvents(Platform::everyEvent);
  Status::CloseStatus();
  ASSERT_EQ(Platform::FrontWindow(), behind);
  Platform::EventRecord ev;
  ASSERT_TRUE(Platform::GetNextEvent(Platform::activMask, ev));
  EXPECT_EQ(Platform::WindowID(ev.message), behind);
  EXPECT_TRUE(ev.modifiers & Platform::activeFlag);
  Platform::DisposeWindow(behind);
}

}  // namespace
