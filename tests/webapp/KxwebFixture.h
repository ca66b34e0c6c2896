// A test of the HTML front end: a fresh preferences folder and a fresh
// application folder with its own TtH/Configs/Default, a folder of
// documents, and a folder of stand-in translators that the configuration's
// unix_path names.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/AppleEvents.h"
#include "support/KxExtras.h"
#include "support/TermIO.h"
#include "tests/appshell/AppShellFixture.h"
#include "tests/util/TestUtil.h"
#include "webapp/Kxweb.h"
#include "webapp/KxwebConfig.h"

namespace KxwebTest {

namespace C = KxwebConfig;

class ShellTest : public SupportTestHelpers::ShellFixtureOf<C::Init, C::SetDefaults, Kxweb::MainEventLoop> {
 protected:
  void SetUp() override {
    ShellFixtureOf::SetUp();
    std::filesystem::create_directories(bin.path());
    WriteDefault("");
  }
  void ResetOwnState() override {
    Kxweb::TeXname.clear();
    Kxweb::htmlname.clear();
    Kxweb::shell.quit = false;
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
  static Platform::AppleEvent OpenDocuments(const std::vector<std::string>& paths) {
    return {Platform::kCoreEventClass, Platform::kAEOpenDocuments, paths, 0};
  }

  TestUtil::TempDir docs, bin;
};

}  // namespace KxwebTest
