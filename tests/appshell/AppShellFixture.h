// A test of an application's shell: a fresh preferences folder and a
// fresh application folder made the application's own, the current
// folder kept and given back, and the shell's dialogs and menu bar
// cleared after the test. The application's fixture adds its own
// configuration and resets its own state in ResetShell.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/AppleEvents.h"
#include "platform/FileDialogs.h"
#include "platform/Windows.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"

namespace SupportTestHelpers {

class AppShellFixture : public PrefsFixture {
 protected:
  void SetUp() override {
    PrefsFixture::SetUp();
    KxExtras::GetCurrDir(savedCurrVol_, savedCurrDir_);
    savedVol_ = LowLevel::appVol;
    LowLevel::appVol = app.vol();
    KxExtras::BuildAppPaths();
  }
  void TearDown() override {
    // The test's folders go after the test: leave them first.
    KxExtras::SetDefaultDir(savedCurrVol_, savedCurrDir_);
    Platform::ClearScriptedFileDialogs();
    Platform::ClearMenuBar();
    ResetShell();
    PrefsFixture::TearDown();
    LowLevel::appVol = savedVol_;
    KxExtras::BuildAppPaths();
  }
  // The application's own state back to its start, before the folders go.
  virtual void ResetShell() = 0;

  std::string WriteApp(const std::string& rel, const std::string& text) {
    std::string path = app.File(rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TestUtil::WriteFile(path, text);
    return path;
  }
  static std::string Pref(int16_t id) {
    Prefs::OpenPrefs();
    std::string s = Prefs::GetPrefSTR(id);
    Prefs::ClosePrefs();
    return s;
  }
  static void SetPref(int16_t id, const std::string& value) {
    Prefs::OpenPrefs();
    Prefs::PutPrefSTR(id, "", value);
    Prefs::ClosePrefs();
  }
  // Posts the given event and a quit event, and runs the shell's loop,
  // which ends at the quit.
  static void RunLoopWith(const Platform::AppleEvent& event, void (*mainLoop)()) {
    Platform::PostAppleEvent(event);
    RunLoopUntilQuit(mainLoop);
  }
  static void RunLoopUntilQuit(void (*mainLoop)()) {
    Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
    mainLoop();
  }

 private:
  int16_t savedVol_ = 0;
  int16_t savedCurrVol_ = 0;
  int32_t savedCurrDir_ = 0;
};

// The fixture of one application's shell: its configuration module's
// Init and SetDefaults at the start of each test, SetDefaults again and
// the application's own state reset (ResetOwnState) at its end, and the
// application's main loop run until a quit event.
template <void (*InitConfig)(), void (*SetDefaults)(), void (*MainLoop)()>
class ShellFixtureOf : public AppShellFixture {
 protected:
  void SetUp() override {
    AppShellFixture::SetUp();
    InitConfig();
    SetDefaults();
  }
  void ResetShell() override {
    SetDefaults();
    ResetOwnState();
  }
  virtual void ResetOwnState() {}
  static void RunLoopWith(const Platform::AppleEvent& event) { AppShellFixture::RunLoopWith(event, MainLoop); }
  static void RunLoopUntilQuit() { AppShellFixture::RunLoopUntilQuit(MainLoop); }
};

}  // namespace SupportTestHelpers
