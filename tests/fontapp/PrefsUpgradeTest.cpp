/*
 * Opens the preferences twice: a first open must supply the defaults, and a second, with the
 * stored version set to 1, must overwrite an altered entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "fontapp/Kxft.h"
#include "support/Prefs.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"

namespace {

class KxftPrefsTest : public SupportTestHelpers::PrefsFixture {};

TEST_F(KxftPrefsTest, DefaultsAndTheUpgradeOfVersionOne) {
  Kxft::Initialize();
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::PrefsPath(), ConfigFile(Kxft::kPrefsName));
  EXPECT_EQ(Prefs::GetPrefSTR(12345), std::string(1, Kxft::kPrefVersion));
  EXPECT_EQ(Prefs::GetPrefSTR(200), ":MF:Configs:");
  EXPECT_EQ(Prefs::GetPrefSTR(501), "10");
  EXPECT_EQ(Prefs::GetPrefSTR(1000), "Kxft");
  // The folder entry changes too, so the second open has something to replace.
  Prefs::PutPrefSTR(12345, "", "1");
  Prefs::PutPrefSTR(200, "", ":Old:");
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(200), ":MF:Configs:");
}

}  // namespace
