/*
 * Checks that opening the preferences fills in the defaults, and that opening them again over a
 * stored older version puts the default back.
 */
#include <gtest/gtest.h>

#include <string>

#include "webapp/Kxweb.h"
#include "support/Prefs.h"
#include "tests/support/PrefsFixture.h"
#include "tests/util/TestUtil.h"

namespace {

class KxwebPrefsTest : public SupportTestHelpers::PrefsFixture {};

TEST_F(KxwebPrefsTest, DefaultsAndTheUpgradeOfVersionOne) {
  Kxweb::Initialize();
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::PrefsPath(), ConfigFile(Kxweb::kPrefsName));
  EXPECT_EQ(Prefs::GetPrefSTR(12345), std::string(1, Kxweb::kPrefVersion));
  EXPECT_EQ(Prefs::GetPrefSTR(200), ":TtH:Configs:");
  EXPECT_EQ(Prefs::GetPrefSTR(1000), "Kxweb");
  // With 1 stored as the version, the next OpenPrefs should replace the old value at 200.
  Prefs::PutPrefSTR(12345, "", "1");
  Prefs::PutPrefSTR(200, "", ":Old:");
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(200), ":TtH:Configs:");
}

}  // namespace
