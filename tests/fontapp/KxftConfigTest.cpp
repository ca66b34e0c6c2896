/*
 * Feeds small configuration files to KxftConfig and checks the settings it stores and the messages
 * it prints. A test writes its text under the application folder, reads it through the fixture's
 * Read or straight through ReadConfig, then looks at the C:: settings and the terminal. Those
 * settings are shared by the whole program and a read only changes what its file names, so values
 * carry over from one read to the next until SetDefaults is called. Later tests cover folder
 * lists, the path check, the accessors and the local file.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "appshell/ShellEvents.h"
#include "fontapp/KxftConfig.h"
#include "platform/Events.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "tests/fontapp/FontConfigTestUtil.h"

namespace {

using FontConfigTestUtil::Entries;
using Strings = std::vector<std::string>;
namespace C = KxftConfig;

class KxftConfigTest : public FontConfigTestUtil::FontConfigTest {};

// One row of the table below. The error and warning counts must match exactly, and check runs
// right after the read. The default message is found in any text, so a row without one makes no
// demand on the terminal.
struct KeyCase {
  const char* what;
  std::string text;
  int errors;
  int warnings;
  std::function<void()> check;
  const char* message = "";  // a text the terminal must hold
};

// Each case starts from the built-in settings, reads one small file and
// checks what it set and what it reported. No case names a folder list,
// so no path check runs.
TEST_F(KxftConfigTest, KeysTable) {
  // 140 characters is 12 more than the 128 that are kept.
  std::string longName(140, 'x');
  const KeyCase cases[] = {
      {"lists keep file order, drop later duplicates of any case",
       "base_files plain cmbase PLAIN mf\n", 0, 0,
       [] {
         // PLAIN is dropped because plain came first; the earlier spelling and place win.
         EXPECT_EQ(Entries(C::baselist), (Strings{"plain", "cmbase", "mf"}));
         EXPECT_TRUE(C::newbaselist);
         EXPECT_FALSE(C::newconfiglist);
       }},
      {"$c puts the old entries in its place, once",
       "delete_files .log .gf\ndelete_files .tfm $c $c .pk\n", 0, 0,
       [] {
         // The second line builds .tfm, then .log and .gf from the first $c; the second $c adds
         // nothing new, and .pk ends the list.
         EXPECT_EQ(Entries(C::dellist), (Strings{".tfm", ".log", ".gf", ".pk"}));
         EXPECT_TRUE(C::newdellist);
       }},
      {"separators: runs collapse, a final one goes, a first one stays",
       "config_files - plain - -- fonts -\nhelp_files a - -x b\n", 0, 0,
       [] {
         // A separator is stored as an empty entry. The run "- --" gives one, and the last dash
         // gives none.
         EXPECT_EQ(Entries(C::configlist), (Strings{"", "plain", "", "fonts"}));
         // A word that merely starts with a dash, here -x, counts as a separator too, so it merges
         // with the dash before it.
         EXPECT_EQ(Entries(C::helplist), (Strings{"a", "", "b"}));
         EXPECT_TRUE(C::newconfiglist);
         EXPECT_TRUE(C::newhelplist);
       }},
      {"an empty value empties a list", "command_keys a,b\ncommand_keys\n", 0, 0,
       [] {
         // The flag says that the list was set, not that it holds something, so it is true here
         // with no entries.
         EXPECT_TRUE(C::keylist.empty());
         EXPECT_TRUE(C::newkeylist);
       }},
      {"quoted strings with escapes, switches in any case",
       "pk_file \"a b\\\"c\"\nmaketexpk_base cmbase\nmf_display x11\n"
       "delete_log T\ndelete_tfm true\ndelete_gf yes\nauto_quit t\nverbose TRUE\n"
       "mnemonics f\nimages True\n",
       1, 0,
       [] {
         EXPECT_EQ(C::pktemplate, "a b\"c");
         EXPECT_EQ(C::makebase, "cmbase");
         EXPECT_EQ(std::string(C::GetStr("mf_display")), "x11");
         EXPECT_TRUE(C::deletelog);
         EXPECT_TRUE(C::deletetfm);
         // yes is not among the accepted words: it is the single error of this case and does not
         // switch the setting on.
         EXPECT_FALSE(C::deletegf);
         EXPECT_TRUE(C::autoquit && C::verbose && C::images);
         EXPECT_FALSE(C::mnemonics);
       },
       "Bad boolean on line 6: yes"},
      {"a string longer than 128 characters is cut and reported",
       "maketexpk_base " + longName + "\n", 1, 0,
       [&] { EXPECT_EQ(C::makebase, longName.substr(0, 128)); }, "Truncated string on line 1: "},
      {"a code given as $ and eight hex digits", "text_editor $52264A21\n", 0, 0,
       [] { EXPECT_EQ(KxExtras::textcreator, Platform::OSType(0x52264A21)); }},
      {"four characters are a code; three are refused and keep the old",
       "text_editor R*ch\ntext_editor abc\n", 1, 0,
       [] { EXPECT_EQ(KxExtras::textcreator, Platform::FourCC("R*ch")); },
       "Bad application signature on line 2: abc"},
      {"bad hex digits in a code", "text_editor $1234567G\n", 1, 0, [] {},
       "Bad hex number on line 1: $1234567G"},
      {"sizes: whole numbers, 0 when malformed, negative ones stored and reported",
       "main_memory 250000\nbuf_size 500\nmax_strings x\nstring_vacancies -5\n"
       "pool_size 99999999999\n",
       3, 0,
       [] {
         // The three errors come from x, -5 and the number too large for 32 bits. An error does
         // not mean that nothing was stored: x leaves 0, -5 is kept, and the large number is held
         // at INT32_MAX.
         EXPECT_EQ(C::GetLong("main_memory"), 250000);
         EXPECT_EQ(C::GetLong("BUF_SIZE"), 500);
         EXPECT_EQ(C::GetLong("max_strings"), 0);
         EXPECT_EQ(C::GetLong("string_vacancies"), -5);
         EXPECT_EQ(C::GetLong("pool_size"), INT32_MAX);
       },
       "Bad integer on line 4: -5"},
      {"a screen below 100 is raised with a warning", "screen_width 50\nscreen_depth 300\n", 0,
       1,
       [] {
         // Only the 50 is raised; 300 is above the floor and stays.
         EXPECT_EQ(C::screenwidth, 100);
         EXPECT_EQ(C::screendepth, 300);
         EXPECT_EQ(C::GetLong("screen_depth"), 300);
       },
       "Increasing screen_width to 100."},
      {"a screen out of 16-bit range keeps the old value",
       "screen_depth 400\nscreen_depth 40000\nscreen_width -1\n", 2, 0,
       [] {
         EXPECT_EQ(C::screendepth, 400);
         // No warning is expected, so this 100 is the value held before the read, not a -1 that
         // was raised.
         EXPECT_EQ(C::screenwidth, 100);
       },
       "Bad 16-bit integer on line 2: 40000"},
      {"current_app sections select this application's lines",
       "current_app Kxset\nbuf_size 1\nwhatever 2\ncurrent_app Kxweb KXFT\nbuf_size 3\n"
       "current_app Kxset\n@hidden\nmax_kerns 4\ncurrent_app kx*\nmax_wiggle 5\n",
       0, 0,
       [] {
         // Lines before the first current_app would apply to all. Here buf_size 1 and the unknown
         // key whatever are skipped without a report, KXFT matches in any case and lets buf_size 3
         // in, max_kerns 4 falls in a Kxset section, and kx* matches as a pattern.
         EXPECT_EQ(C::GetLong("buf_size"), 3);
         EXPECT_EQ(C::GetLong("max_kerns"), 0);
         EXPECT_EQ(C::GetLong("max_wiggle"), 5);
         EXPECT_EQ(TermIO::Contents().find("hidden"), std::string::npos);
       }},
      {"unknown keys, and a file that ends after a keyword",
       "no_such_key 1\n@shown\npk_file old\npk_file", 2, 0,
       [] {
         EXPECT_EQ(C::pktemplate, "old");
         EXPECT_NE(TermIO::Contents().find("shown"), std::string::npos);
       },
       "Unknown keyword on line 1: no_such_key"},
      {"a value that follows an = at the very end is not read", "pk_file x\npk_file =", 0, 0,
       [] { EXPECT_EQ(C::pktemplate, "x"); }},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases run in one test, so the fixture's reset happens only once; without this one, lists
    // and sizes of an earlier case would leak into the next.
    C::SetDefaults();
    // This code lives in KxExtras, outside the KxftConfig settings, so it is put to a known value
    // by hand.
    KxExtras::textcreator = Platform::FourCC("ALFA");
    // Otherwise a message left by an earlier case could satisfy the search below.
    TestUtil::ClearTerminal();
    // True means that the file was opened and read, not that it was free of errors.
    ASSERT_TRUE(Read(c.text));
    c.check();
    EXPECT_EQ(Errors(), c.errors) << Terminal();
    EXPECT_EQ(Warnings(), c.warnings) << Terminal();
    EXPECT_NE(Terminal().find(c.message), std::string::npos) << Terminal();
  }
  KxExtras::textcreator = Platform::FourCC("ALFA");
}

TEST_F(KxftConfigTest, ErrorsAreHeadedWithTheFileAndStopAtTheTenth) {
  std::string text;
  for (int k = 1; k <= 12; ++k) text += "bad" + std::to_string(k) + " 1\n";
  text += "buf_size 7\n";
  ASSERT_TRUE(Read(text));
  EXPECT_EQ(Errors(), 10);
  EXPECT_NE(Terminal().find("*** ERROR in test.cfg ***"), std::string::npos);
  EXPECT_NE(Terminal().find("That's a lot of errors.  I'm going to stop reading test.cfg\n"
                            "because I suspect it isn't really a configuration file."),
            std::string::npos)
      << Terminal();
  // Reading stopped at bad10, so bad11, bad12 and this line were not reached.
  EXPECT_EQ(C::GetLong("buf_size"), 0);
  EXPECT_EQ(Beeps(), 10u);
}

// Files 1..12 each load the next; the 11th nested load is refused and the
// outer files read on.
TEST_F(KxftConfigTest, EleventhNestedLoadIsRefused) {
  // load_config stands first, so a file's max_kerns line is read only after its nested file is
  // done: the values run 11, 10 and so on down to 1.
  for (int k = 1; k <= 12; ++k)
    Write("MF/Configs/n" + std::to_string(k),
          "load_config n" + std::to_string(k + 1) + "\nmax_kerns " + std::to_string(k) + "\n");
  ASSERT_TRUE(KxftConfig::ReadConfig(C::configdir, "n1", LowLevel::appVol, LowLevel::appDir));
  // n1 itself and ten nested files, n2 to n11.
  EXPECT_EQ(Count(Terminal(), "Configuration file = "), 11);
  EXPECT_NE(Terminal().find("Too much recursion; ignoring config file: n12"), std::string::npos)
      << Terminal();
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(C::GetLong("max_kerns"), 1);  // the outermost file's line came last
}

TEST_F(KxftConfigTest, MissingFileIsReportedAndChangesNothing) {
  C::makebase = "kept";
  // Asking for the name in defconfig gives the message its "default" wording; the second read, of
  // another name, gets the plain one.
  EXPECT_FALSE(KxftConfig::ReadConfig(C::configdir, C::defconfig, LowLevel::appVol,
                                      LowLevel::appDir));
  EXPECT_NE(Terminal().find("Could not open the default config file: Default"),
            std::string::npos)
      << Terminal();
  EXPECT_FALSE(KxftConfig::ReadConfig("", "other", LowLevel::appVol, LowLevel::appDir));
  EXPECT_NE(Terminal().find("Could not open the config file: other"), std::string::npos);
  EXPECT_EQ(C::makebase, "kept");
  EXPECT_EQ(Beeps(), 2u);
}

// A document's configuration may not name the files that font making
// writes or runs from: a make file would then write anywhere.
TEST_F(KxftConfigTest, DocumentConfigurationsCannotNameOutputOrProgramFiles) {
  TestUtil::TempDir doc;
  TestUtil::WriteFile(doc.File("font.config"),
                      "pk_file /tmp/anything\nmaketexpk_base evil\npool_file /tmp/evil.pool\n"
                      "delete_log true\n");
  C::pktemplate = "kept";
  C::makebase = "kept";
  // The built-in name is saved and compared, so the test need not know it.
  std::string pool = C::poolname;
  // The folder passed in is the document's, not the application's, which is what brings the
  // stricter rules into force.
  EXPECT_TRUE(KxftConfig::ReadConfig("", "font.config", doc.vol(), doc.dir()));
  EXPECT_EQ(C::pktemplate, "kept");
  EXPECT_EQ(C::makebase, "kept");
  EXPECT_EQ(C::poolname, pool);
  // The last line still took effect: a refused key is skipped and the rest of the file is read.
  EXPECT_TRUE(C::deletelog);
  std::string t = Terminal();
  size_t refused = 0;
  // Stepping one past each match keeps the search from finding it again. The three are pk_file,
  // maketexpk_base and pool_file.
  for (size_t at = 0; (at = t.find("may not be set by a document's config file", at)) != t.npos; ++at)
    ++refused;
  EXPECT_EQ(refused, 3u) << t;
}

// ---- Folder lists, the path check and the accessors ----

TEST_F(KxftConfigTest, FolderListsSpliceAndCheck) {
  MakeFolder("MF/Inputs");
  MakeFolder("MF/Old");
  Write("MF/pool", "x");
  // The second line puts Inputs first and splices in Old through $c; the repeated Inputs is then
  // dropped as a duplicate.
  ASSERT_TRUE(Read("input_folders :MF:Old:\ninput_folders :MF:Inputs: $c :MF:Inputs:\n"
                   "tfm_folders :MF:Nowhere: MF/Inputs\npool_file :MF:pool\n"));
  EXPECT_EQ(Entries(C::mflist), (Strings{":MF:Inputs:", ":MF:Old:"}));
  EXPECT_NE(Terminal().find("Unknown folder: :MF:Nowhere:"), std::string::npos) << Terminal();
  // The folder exists, but a slash path is accepted only with its final slash.
  EXPECT_NE(Terminal().find("Unix path must end with a slash: MF/Inputs"), std::string::npos);
  EXPECT_EQ(Terminal().find("pool_file"), std::string::npos) << Terminal();
  EXPECT_EQ(Entries(C::tfmlist), (Strings{":MF:Nowhere:", "MF/Inputs"}));  // kept as written
}

TEST_F(KxftConfigTest, MissingPoolFileIsReportedAtTheEndOfEachTopLevelRead) {
  MakeFolder("MF/Bases");
  ASSERT_TRUE(Read("base_folders :MF:Bases:\n"));
  EXPECT_NE(Terminal().find("Unknown file for pool_file: "), std::string::npos) << Terminal();
  TestUtil::ClearTerminal();
  // A pool_file line with no folder list is enough to set off the check.
  ASSERT_TRUE(Read("pool_file :MF:none.pool\n"));
  EXPECT_NE(Terminal().find("Unknown file for pool_file: :MF:none.pool"), std::string::npos);
  TestUtil::ClearTerminal();
  ASSERT_TRUE(Read("buf_size 3\n"));  // no folder list, no check
  EXPECT_EQ(Warnings(), 0);
}

TEST_F(KxftConfigTest, StarredEntriesExpandToTheirSubfolders) {
  MakeFolder("MF/Inputs/a/deep");
  MakeFolder("MF/Inputs/b");
  Write("MF/Inputs/a/deep/x.mf", "");
  Write("MF/Inputs/b/y.mf", "");
  Write("MF/Inputs/.DS_Store", "");
  Write("MF/pool", "");
  // The star takes one level and the # takes all. With the star, a is listed although it holds
  // only the folder deep; with the #, it is dropped and deep stands for it.
  ASSERT_TRUE(Read("input_folders :MF:Inputs:*\nbase_folders MF/Inputs/#\npool_file :MF:pool\n"));
  // The folder itself holds only folders and a .DS file: it goes.
  EXPECT_EQ(Entries(C::mflist), (Strings{":MF:Inputs:a:", ":MF:Inputs:b:"}));
  // All levels; "a" holds nothing but a folder, so it goes too.
  EXPECT_EQ(Entries(C::basefolders), (Strings{"MF/Inputs/a/deep/", "MF/Inputs/b/"}));
  EXPECT_EQ(Warnings(), 0) << Terminal();
}

TEST_F(KxftConfigTest, EscDuringTheFolderWalkCancels) {
  MakeFolder("MF/Inputs/a");
  Write("MF/Inputs/a/x.mf", "");
  Write("MF/pool", "");
  // The folder walk notices a key only through this hook, which polls for events.
  LowLevel::EventProc = [] { ShellEvents::CheckEvents([](Platform::EventRecord&) {}); };
  Platform::AdvanceTicks(10);
  // The key is queued before the read, so it is already waiting when the walk starts.
  Platform::PostKey(Platform::kEscapeChar);
  ASSERT_TRUE(Read("input_folders :MF:Inputs:*\npool_file :MF:pool\n"));
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(Terminal().find("\n\n*** CANCELLED ***\nSearch paths will not be correct!"),
            std::string::npos)
      << Terminal();
  EXPECT_EQ(Entries(C::mflist), (Strings{":MF:Inputs:"}));  // the walk stopped at once
}

TEST_F(KxftConfigTest, AccessorsGiveSlashFolders) {
  MakeFolder("MF/Inputs");
  MakeFolder("MF/Bases");
  Write("MF/mf.pool", "");
  setenv("KXFT_TEST_HOME", app.path().c_str(), 1);
  ASSERT_TRUE(Read("input_folders :MF:Inputs: $KXFT_TEST_HOME/MF/Bases/ " + app.path() +
                   "/MF/\npool_file :MF:mf.pool\n"));
  EXPECT_EQ(Warnings(), 0) << Terminal();
  // GetStr returns the first folder and sets the starting point for GetNext, which hands out the
  // others in file order and then nullptr. Colon paths come back with slashes, and the environment
  // variable is replaced by its value.
  EXPECT_EQ(std::string(C::GetStr("input_folders")), "MF/Inputs/");
  EXPECT_EQ(std::string(C::GetNext()), app.path() + "/MF/Bases/");
  EXPECT_EQ(std::string(C::GetNext()), app.path() + "/MF/");
  EXPECT_EQ(C::GetNext(), nullptr);
  EXPECT_EQ(std::string(C::GetStr("pool_file")), "MF/mf.pool");
  EXPECT_EQ(std::string(C::GetStr("unix_shell")), "");
  // An empty list gives none and leaves nothing to walk.
  EXPECT_EQ(C::GetStr("tfm_folders"), nullptr);
  // Cleared so that the three calls below account for exactly the three dialogs, in that order.
  Platform::ClearDialogHistory();
  EXPECT_EQ(C::GetNext(), nullptr);
  EXPECT_EQ(C::GetLong("no_size"), 0);
  EXPECT_EQ(std::string(C::GetStr("no_key")), "");
  ASSERT_EQ(Platform::DialogHistory().size(), 3u);
  EXPECT_EQ(Platform::DialogHistory()[0].params[0], "GetNext bug: should not have been called!");
  EXPECT_EQ(Platform::DialogHistory()[1].params[0], "GetLong bug: unexpected keyword (");
  EXPECT_EQ(Platform::DialogHistory()[2].params[1], "no_key");
  // The environment belongs to the whole process, so later tests would see the variable.
  unsetenv("KXFT_TEST_HOME");
}

// The local file follows the default one, and its own sections apply.
TEST_F(KxftConfigTest, LocalFileFollowsTheDefault) {
  // The default file ends inside a Kxset section, and that section carries over into Local: its
  // max_kerns 2 is skipped until its own current_app line names Kxft.
  Write("MF/Configs/Default", "max_kerns 1\ncurrent_app Kxset\n");
  Write("Local", "max_kerns 2\ncurrent_app Kxft\nmax_wiggle 3\n");
  Prefs::InitPrefs('2', Platform::FourCC("Kxft"), LowLevel::DoNothing, LowLevel::DoNothing);
  Prefs::OpenPrefs();
  // The local file's name comes from the preferences, so it must be stored before ReadConfig,
  // which is asked only for the default file and goes on to Local by itself.
  Prefs::PutPrefSTR(ConfigReader::kLocalConfigPref, "Local config file", "Local");
  Prefs::ClosePrefs();
  ASSERT_TRUE(KxftConfig::ReadConfig(C::configdir, C::defconfig, LowLevel::appVol,
                                     LowLevel::appDir));
  EXPECT_EQ(C::GetLong("max_kerns"), 1);  // skipped: still in the Kxset section
  EXPECT_EQ(C::GetLong("max_wiggle"), 3);
  EXPECT_EQ(C::localcfg, "Local");
}

}  // namespace
