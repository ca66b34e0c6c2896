// A test of the font application's shell: a fresh preferences folder and
// a fresh application folder with its own MF/Configs/Default, and the
// main loop run until a quit event.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fontapp/Kxft.h"
#include "fontapp/KxftConfig.h"
#include "metafont/MF.h"
#include "platform/AppleEvents.h"
#include "platform/FileDialogs.h"
#include "platform/Windows.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "tests/fontutils/GFFixture.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"

namespace KxftTest {

namespace C = KxftConfig;

// A GF font of one 2x2 square, as the engine writes it.
inline std::string SquareFont() {
  GFFixture::Font f;
  GFFixture::Char c;
  c.rows = {"**", "**"};
  f.chars.push_back(c);
  std::vector<uint8_t> bytes = GFFixture::Make(f);
  return std::string(bytes.begin(), bytes.end());
}

class ShellTest : public SupportTestHelpers::PrefsFixture {
 protected:
  void SetUp() override {
    SupportTestHelpers::PrefsFixture::SetUp();
    KxExtras::GetCurrDir(savedCurrVol_, savedCurrDir_);
    savedVol_ = LowLevel::appVol;
    LowLevel::appVol = app.vol();
    KxExtras::BuildAppPaths();
    C::Init();
    C::SetDefaults();
    WriteApp("MF/Configs/Default",
             "current_app Kxft\nbase_files plain cmbase\nconfig_files fonts - proofs\n"
             "delete_files .log .gf\nmain_memory 3000\n");
  }
  void TearDown() override {
    // The test's folders go after the test: leave them first.
    KxExtras::SetDefaultDir(savedCurrVol_, savedCurrDir_);
    Kxft::runMF = MF::RunMF;
    Platform::ClearScriptedFileDialogs();
    Platform::ClearMenuBar();
    C::SetDefaults();
    Kxft::MFname.clear();
    SupportTestHelpers::PrefsFixture::TearDown();
    LowLevel::appVol = savedVol_;
    KxExtras::BuildAppPaths();
  }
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
  // Runs the loop until the quit event that follows the given events.
  static void RunLoopWith(const Platform::AppleEvent& event) {
    Platform::PostAppleEvent(event);
    Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
    Kxft::MainEventLoop();
  }
  static void RunLoopUntilQuit() {
    Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
    Kxft::MainEventLoop();
  }

 private:
  int16_t savedVol_ = 0;
  int16_t savedCurrVol_ = 0;
  int32_t savedCurrDir_ = 0;
};

}  // namespace KxftTest
