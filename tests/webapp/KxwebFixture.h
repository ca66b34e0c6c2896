// A test of the HTML front end: a fresh preferences folder and a fresh
// application folder with its own TtH/Configs/Default, a folder of
// documents, and a folder of stand-in translators that the configuration's
// unix_path names.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/AppleEvents.h"
#include "platform/FileDialogs.h"
#include "platform/Windows.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"
#include "webapp/Kxweb.h"
#include "webapp/KxwebConfig.h"

namespace KxwebTest {

namespace C = KxwebConfig;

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
    std::filesystem::create_directories(bin.path());
    WriteDefault("");
  }
  void TearDown() override {
    // The test's folders go after the test: leave them first.
    KxExtras::SetDefaultDir(savedCurrVol_, savedCurrDir_);
    Platform::ClearScriptedFileDialogs();
    Platform::ClearMenuBar();
    C::SetDefaults();
    Kxweb::TeXname.clear();
    Kxweb::htmlname.clear();
    Kxweb::shell.quit = false;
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
  // The default configuration: the stand-in translators' folder as the
  // search path, then the given lines.
  void WriteDefault(const std::string& lines) {
    WriteApp("TtH/Configs/Default", "current_app Kxweb\nunix_path " + bin.path() + "\n" + lines);
  }
  // A stand-in translator named tth: a shell script with the given body.
  void WriteTranslator(const std::string& body) {
    std::string path = bin.File("tth");
    TestUtil::WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }
  // Makes the documents' folder current, as the shell does for a file.
  void EnterDocs() {
    int16_t vol;
    int32_t dir;
    KxExtras::DirOfUnixPath(docs.path(), vol, dir);
    KxExtras::SetDefaultDir(vol, dir);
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
  // Runs the loop until the quit event that follows the given event.
  static void RunLoopWith(const Platform::AppleEvent& event) {
    Platform::PostAppleEvent(event);
    Platform::PostAppleEvent({Platform::kCoreEventClass, Platform::kAEQuitApplication, {}, 0});
    Kxweb::MainEventLoop();
  }
  static Platform::AppleEvent OpenDocuments(const std::vector<std::string>& paths) {
    return {Platform::kCoreEventClass, Platform::kAEOpenDocuments, paths, 0};
  }

  TestUtil::TempDir docs, bin;

 private:
  int16_t savedVol_ = 0;
  int16_t savedCurrVol_ = 0;
  int32_t savedCurrDir_ = 0;
};

}  // namespace KxwebTest
