// A test of the font application's shell: a fresh preferences folder and
// a fresh application folder with its own MF/Configs/Default, and the
// main loop run until a quit event.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontapp/Kxft.h"
#include "fontapp/KxftConfig.h"
#include "metafont/MF.h"
#include "platform/AppleEvents.h"
#include "tests/appshell/AppShellFixture.h"
#include "tests/fontutils/GFFixture.h"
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

class ShellTest : public SupportTestHelpers::ShellFixtureOf<C::Init, C::SetDefaults, Kxft::MainEventLoop> {
 protected:
  void SetUp() override {
    ShellFixtureOf::SetUp();
    WriteApp("MF/Configs/Default",
             "current_app Kxft\nbase_files plain cmbase\nconfig_files fonts - proofs\n"
             "delete_files .log .gf\nmain_memory 3000\n");
  }
  void ResetOwnState() override {
    Kxft::runMF = MF::RunMF;
    Kxft::MFname.clear();
  }
};

}  // namespace KxftTest
