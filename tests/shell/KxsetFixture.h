// The typesetting application in a test: an application folder of its
// own with the built format, fonts, prologs and pool file, a default
// configuration the test writes, and a folder of documents.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Windows.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/ShellCommon.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"
#include "tex/TeX.h"

namespace KxsetTestHelpers {

namespace fs = std::filesystem;

// An application folder of its own with the built format, fonts and pool
// file, and a default configuration the test writes.
class KxsetShellTest : public SupportTestHelpers::PrefsFixture {
 protected:
  void SetUp() override {
    SupportTestHelpers::PrefsFixture::SetUp();
    const std::string built = KX_APP_DIR;
    if (!fs::exists(fs::path(built) / "TeX/Formats/kxbasic.fmt"))
      GTEST_SKIP() << "the application folder is not built";
    KxExtras::GetCurrDir(savedCurrVol_, savedCurrDir_);
    savedVol_ = LowLevel::appVol;
    LowLevel::appVol = app.vol();
    KxExtras::BuildAppPaths();
    fs::create_directories(app.File("TeX/Configs"));
    for (const char* part : {"Formats", "Fonts", "Inputs", "Encodings", "PostScript", "kxtex.pool"})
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

  TestUtil::TempDir docs;
  int16_t docVol = 0;
  int32_t docDir = 0;

 private:
  std::string shipped_;
  int16_t savedVol_ = 0, savedCurrVol_ = 0;
  int32_t savedCurrDir_ = 0;
};

}  // namespace KxsetTestHelpers
