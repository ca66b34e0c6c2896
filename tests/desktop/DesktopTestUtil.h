// The Qt application of the frontend tests, on Qt's offscreen platform so
// that they run without a display, and a clean event queue.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/Events.h"
#include "platform/Windows.h"

namespace DesktopTest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_desktop";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

inline void DrainEvents() {
  Platform::EventRecord ev;
  while (Platform::GetNextEvent(Platform::everyEvent, ev)) {
  }
}

class QtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    DrainEvents();
    Platform::ClearMenuBar();
  }
  void TearDown() override {
    DrainEvents();
    Platform::ClearMenuBar();
  }
};

}  // namespace DesktopTest
