/*
 * Checks that a pause lasts its ticks without taking a queued event, and that an unknown font name
 * gives number 0.
 */
#include <gtest/gtest.h>

#include "platform/Events.h"
#include "support/ZevezaDizuv.h"
#include "tests/util/TestUtil.h"

namespace {

class ZevezaDizuvTest : public TestUtil::SupportTest {};

TEST_F(ZevezaDizuvTest, PauseWaitsItsTicksAndTakesNoEvent) {
  Platform::PostKey('x');
  uint32_t t0 = Platform::TickCount();
  ZevezaDizuv::Pause(0);
  EXPECT_LE(Platform::TickCount() - t0, 1u);
  ZevezaDizuv::Pause(15);
  EXPECT_GE(Platform::TickCount() - t0, 15u);
  EXPECT_EQ(Platform::QueuedEvents(), 1u);
}

TEST_F(ZevezaDizuvTest, UnknownFontIsTheSystemFont) {
  // Starting from -1 shows that the call really stores the 0.
  int16_t n = -1;
  ZevezaDizuv::GetFontNumber("No Such Font", n);
  EXPECT_EQ(n, 0);
  ZevezaDizuv::GetFontNumber("monaco", n);
  EXPECT_NE(n, 0);
}

}  // namespace
