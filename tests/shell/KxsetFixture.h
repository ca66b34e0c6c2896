// The typesetting application in a test: an application folder of its
// own with the built format, fonts, prologs and pool file, a default
// configuration the test writes, and a folder of documents.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

#include "appshell/ShellCommon.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Frontend.h"
#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"
#include "tex/TeX.h"

namespace KxsetTestHelpers {

namespace fs = std::filesystem;

// Types the scripted lines one by one at the terminal; Esc (a cancel)
// when they are used up.
class ScriptedTerminal : public Platform::Frontend {
 public:
  std::deque<std::string> lines;
  void SupplyLine() override {
    if (lines.empty()) {
      Platform::PostKey(Platform::kEscapeChar);
      return;
    }
    for (char c : lines.front()) Platform::PostKey(uint8_t(c));
    lines.pop_front();
    Platform::PostKey(Platform::kReturnChar);
  }
};

// An application folder of its own with the built format, fonts and pool
// file, and a default configuration the test writes.
class KxsetShellTest : public SupportTestHelpers::PrefsFixture {
 protected:
  void SetUp() override {
    SupportTestHelpers::PrefsFixture::SetUp();
    const std::string built = KX_APP_DIR;
    if (!fs::exists(fs::path(built) / "TeX/Formats/kxbasic.fmt"))
      KX_MISSING() << "the application folder is not built";
    KxExtras::GetCurrDir(savedCurrVol_, savedCurrDir_);
    savedVol_ = LowLevel::appVol;
    LowLevel::appVol = app.vol();
    KxExtras::BuildAppPaths();
    fs::create_directories(app.File("TeX/Configs"));
    for (const char* part : {"Formats", "Fonts", "Inputs", "Encodings", "PostScript", "Help", "kxtex.pool"})
      fs::create_symlink(fs::path(built) / "TeX" / part, app.File(std::string("TeX/") + part));
    shipped_ = TestUtil::ReadFile(built + "/TeX/Configs/Default");
    WriteDefault("");
    Config::Init();
    Config::SetDefaults();
  }
  void TearDown() override {
    KxExtras::SetDefaultDir(savedCurrVol_, savedCurrDir_);
    TeX::testmaincontrol = nullptr;
    Platform::ClearMenuBar();
    Platform::FlushEvents(Platform::everyEvent);
    Platform::ClearScriptedFileDialogs();
    Platform::SetFrontend(nullptr);
    Platform::ClearDialogHistory();
    Config::SetDefaults();
    Kxset::shell.quit = false;
    for (RecentDocs::PathList* l : {&RecentDocs::TeXPaths, &RecentDocs::PSPaths, &RecentDocs::DVIPaths})
      l->clear();
    SupportTestHelpers::PrefsFixture::TearDown();
    LowLevel::appVol = savedVol_;
    KxExtras::BuildAppPaths();
  }
  // The shipped default configuration with the given lines after it.
  void WriteDefault(const std::string& lines) {
    TestUtil::WriteFile(app.File("TeX/Configs/Default"), shipped_ + "\n" + lines + "\n");
  }
  void EnterDocs() {
    KxExtras::DirOfUnixPath(docs.path(), docVol, docDir);
    KxExtras::SetDefaultDir(docVol, docDir);
  }
  std::string Doc(const std::string& name, const std::string& text) {
    TestUtil::WriteFile(docs.File(name), text);
    return docs.File(name);
  }
  static char KeyOf(int16_t menu, int16_t item) {
    return Platform::GetMenu(menu)->items[size_t(item - 1)].cmdKey;
  }
  static bool Enabled(int16_t menu, int16_t item) { return Platform::MenuItemEnabled(menu, item); }
  static bool WithOption(int16_t menu, int16_t item) {
    const Platform::Menu* m = Platform::GetMenu(menu);
    return m && item >= 1 && size_t(item) <= m->items.size() && m->items[size_t(item - 1)].withOption;
  }

  TestUtil::TempDir docs;
  int16_t docVol = 0;
  int32_t docDir = 0;

 private:
  std::string shipped_;
  int16_t savedVol_ = 0, savedCurrVol_ = 0;
  int32_t savedCurrDir_ = 0;
};

}  // namespace KxsetTestHelpers
