/*
 * Checks the configuration reader from the outside: a test writes a small file, has
 * Config::ReadConfig read it, then looks at Config's global settings and at the text sent to the
 * terminal. The fixture puts the settings back to their built-in values before a test starts, but
 * within one test both the settings and the terminal text carry over from read to read. Hence the
 * loops put a known value in a setting, or clear the terminal, before they read. Errors are
 * counted by their "*** ERROR" marks in that text, so a count covers everything since the last
 * clear.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Config.h"
#include "support/Prefs.h"
#include "support/TermIO.h"
#include "tests/support/ConfigTestUtil.h"

namespace {

using ConfigTestUtil::ConfigTest;
using ConfigTestUtil::Entries;
using Strings = std::vector<std::string>;

using ReaderTest = ConfigTest;

// Nothing has been written to the fresh application folder, so both reads fail. The beeps are
// counted from the end of SetUp, which makes 2 one beep for each failure.
TEST_F(ReaderTest, MissingFileFailsWithItsMessage) {
  EXPECT_FALSE(Config::ReadConfig("", "nothere.cfg", LowLevel::appVol, LowLevel::appDir));
  EXPECT_NE(Terminal().find("Could not open the config file: "), std::string::npos);
  // This folder and name equal the configdir and defconfig that SetUp stores, and the message
  // expected here is the one that speaks of the default file.
  EXPECT_FALSE(Config::ReadConfig(":Configs:", "Default", LowLevel::appVol, LowLevel::appDir));
  EXPECT_NE(Terminal().find("Could not open the default config file: "), std::string::npos);
  EXPECT_EQ(Beeps(), 2u);
}

// A string key takes the first word; quotes keep blanks; anything after
// the first value is ignored.
TEST_F(ReaderTest, StringValuesAndQuotes) {
  // The rows are C++ literals, so a doubled backslash here is a single one in the file. A
  // backslash is dropped before a quote, a bar or another backslash; before another character, as
  // in back\nslash, or at the end of the line, as in lone\, it stays in the value.
  struct Case {
    const char* line;
    const char* value;
  } cases[] = {
      {"save_output a b c", "a"},
      {"save_output = \"a b c\" d", "a b c"},
      {"save_output=x", "x"},
      {"  save_output   =   spaced", "spaced"},
      {"save_output \"q\\\"uote\"", "q\"uote"},
      {"save_output two\\\\one", "two\\one"},
      {"save_output bar\\|bar", "bar|bar"},
      {"save_output back\\nslash", "back\\nslash"},
      {"save_output lone\\", "lone\\"},
      {"save_output", ""},
  };
  for (const auto& c : cases) {
    // The last row has a key without a value. Starting from a known text shows that such a line
    // empties the setting instead of leaving it alone.
    Config::kxname = "unchanged";
    ASSERT_TRUE(Read(std::string(c.line) + "\n"));
    EXPECT_EQ(Config::kxname, c.value) << c.line;
  }
  EXPECT_EQ(Errors(), 0) << Terminal();
}

TEST_F(ReaderTest, MissingQuoteAndTruncation) {
  // The open quote ends with its line, so the next line is still read as a setting of its own and
  // replaces the value.
  Read("save_output \"open ended\nsave_output = next\n");
  EXPECT_NE(Terminal().find("Missing double quote on line 1: open ended"), std::string::npos);
  EXPECT_EQ(Config::kxname, "next");
  // Of the 130 characters 128 are kept. The other two and the word after them must be passed over,
  // or they would be taken for part of the pool_file line.
  Read("save_output " + std::string(130, 'x') + " rest\npool_file p\n");
  EXPECT_NE(Terminal().find("Truncated string on line 1: " + std::string(128, 'x')),
            std::string::npos);
  EXPECT_EQ(Config::kxname, std::string(128, 'x'));
  EXPECT_EQ(Config::poolname, "p");
}

// A keyword is found whatever its case, and only as a whole: one that
// begins or extends a key's name is unknown, and a long one is named by
// its first 128 characters. A value longer than its room keeps its first
// characters wherever the room ends, an escape's included.
TEST_F(ReaderTest, KeywordsWholeWhateverTheirCaseAndLongValues) {
  Read("FIRST_PAGE a\nLast_Page b\nfirst_pag c\nfirst_pages d\n" + std::string(130, 'k') +
       " e\n");
  EXPECT_EQ(Config::firstpagech, 'a');
  EXPECT_EQ(Config::lastpagech, 'b');
  // The line end closing each string shows that the name stops there: without it, 128 k's would
  // also be found in a message that showed all 130.
  const Strings unknown = {"3: first_pag\n", "4: first_pages\n", "5: " + std::string(128, 'k') + "\n"};
  for (const std::string& line : unknown)
    EXPECT_NE(Terminal().find("Unknown keyword on line " + line), std::string::npos) << line;
  EXPECT_EQ(Errors(), 3);
  // The escape takes two characters in the file but one in the value, so the room of 128 is filled
  // by 120 x's, one backslash and 7 of the 20 y's.
  Read("save_output " + std::string(120, 'x') + "\\\\" + std::string(20, 'y') + "\n");
  EXPECT_EQ(Config::kxname, std::string(120, 'x') + "\\" + std::string(7, 'y'));
  EXPECT_NE(Terminal().find("Truncated string on line 1: " + Config::kxname), std::string::npos);
}

// "|" joins lines; comment and "|" lines in between are skipped, "@" lines
// are echoed, and "!" ends the file.
TEST_F(ReaderTest, ContinuationLines) {
  // The first value runs over five lines, three of which add nothing to it. The second ends in a
  // bar, but "!" comes next, so the list keeps just x, no error is given and the delete_files line
  // is not reached.
  Read("format_files a |\n% comment\n| skipped\n@ echoed line\n  b c\nhelp_files x |\n!\n"
       "delete_files never\n");
  EXPECT_EQ(Entries(Config::formatlist), (Strings{"a", "b", "c"}));
  EXPECT_EQ(Entries(Config::helplist), (Strings{"x"}));
  EXPECT_TRUE(Config::dellist.empty());
  EXPECT_NE(Terminal().find(" echoed line"), std::string::npos);
  EXPECT_EQ(Errors(), 0) << Terminal();
  // A bar inside quotes continues too; an escaped one does not.
  Read("save_output \"a |\nb\"\npool_file \"x\\|y\"\n");
  // The bar and the line end vanish while the blank before the bar stays, which is where the blank
  // in the value comes from.
  EXPECT_EQ(Config::kxname, "a b");
  EXPECT_EQ(Config::poolname, "x|y");
}

TEST_F(ReaderTest, SpecialLinesOnlyInColumnOne) {
  // An empty line and a line of blanks pass without an error, and blanks before a keyword do not
  // hide it.
  Read("@hello there\n% first_page x\n\n   \n first_page q\n");
  EXPECT_NE(Terminal().find("hello there"), std::string::npos);
  EXPECT_EQ(Config::firstpagech, 'q');
  EXPECT_EQ(Errors(), 0) << Terminal();
}

TEST_F(ReaderTest, LineEndsAndTheLastLine) {
  // CR LF counts as two line ends, so the error names line 3.
  Read("first_page a\r\nbogus 1\r\n");
  EXPECT_NE(Terminal().find("Unknown keyword on line 3: bogus"), std::string::npos) << Terminal();
  // A CR LF after "|" ends the value (the LF reads as an empty line).
  Read("format_files a |\r\nb\r\n");
  EXPECT_EQ(Entries(Config::formatlist), (Strings{"a"}));
  // The unknown keyword above has left its error on the terminal, so the text must be cleared
  // before the count of zero below can hold.
  TestUtil::ClearTerminal();
  Read("first_page z");
  EXPECT_EQ(Config::firstpagech, 'z');
  EXPECT_EQ(Errors(), 0);
  // A value may end with the file, as in the read before, but a keyword that the file's end cuts
  // off is an error. Followed by a line end, a key without a value is accepted.
  Read("first_page y\nlast_page");
  EXPECT_NE(Terminal().find("Unexpected end to configuration file!"), std::string::npos);
}

// A "$" followed by hex digits gives the character with that code, so $41 is 'A', while a "$"
// alone is the dollar sign itself. An empty value gives 0. $100 is 256, more than one byte holds,
// and $zz has no hex digits; both are errors that keep the earlier character.
TEST_F(ReaderTest, Characters) {
  struct Case {
    const char* value;
    char expected;
    bool error;
  } cases[] = {{"$41", 'A', false}, {"x", 'x', false}, {"xyz", 'x', false},
               {"$", '$', false},   {"$20", ' ', false}, {"\" \"", ' ', false},
               {"", 0, false},      {"$100", 'k', true}, {"$zz", 'k', true}};
  for (const auto& c : cases) {
    // No row yields 'k' from a good value, so finding it afterwards means that the setting was
    // left untouched.
    Config::firstpagech = 'k';
    TestUtil::ClearTerminal();
    Read(std::string("first_page ") + c.value + "\n");
    EXPECT_EQ(Config::firstpagech, c.expected) << c.value;
    EXPECT_EQ(Errors(), c.error ? 1 : 0) << c.value;
    if (c.error) {
      EXPECT_NE(Terminal().find("Bad hex number on line 1: "), std::string::npos);
    }
  }
}

TEST_F(ReaderTest, BooleansAndNumbers) {
  Read("show_statistics true\nmanual_feed T\nadd_T_option f\nreverse_page_order yes\n");
  EXPECT_TRUE(Config::stats);
  EXPECT_TRUE(Config::manualfeed);
  EXPECT_FALSE(Config::addToption);
  // The word "yes" is not taken as a boolean: it brings the error below, and the setting is false
  // after it.
  EXPECT_FALSE(Config::reverse);
  EXPECT_NE(Terminal().find("Bad boolean on line 4: yes"), std::string::npos);

  Read("image_resolution 65535\nhash_size 65536\nbuf_size 32767\nstack_size 40000\n"
       "nest_size x\n");
  EXPECT_EQ(Config::imageres, 65535);
  // The limit differs by key: 65535 is still accepted for image_resolution, while buf_size and
  // stack_size stop at 32767. A number past its limit leaves 0 here, as 65536 does.
  EXPECT_EQ(Config::hashsize, 0);
  EXPECT_EQ(Config::bufsize, 32767);
  EXPECT_EQ(Config::stacksize, 0);
  EXPECT_NE(Terminal().find("Integer not within 0..65535 on line 2: 65536"), std::string::npos);
  EXPECT_NE(Terminal().find("Integer not within 0..32767 on line 4: 40000"), std::string::npos);
  // Text that is no number gets the same message as a number out of range.
  EXPECT_NE(Terminal().find("Integer not within 0..32767 on line 5: x"), std::string::npos);
}

// Unlike a bad character, a bad long number still changes the setting: -5 is reported and stored,
// abc gives 0, and a number too big for 32 bits becomes the nearest limit.
TEST_F(ReaderTest, LongNumbers) {
  struct Case {
    const char* value;
    int32_t expected;
    bool error;
  } cases[] = {{"2000000", 2000000, false},
               {"-5", -5, true},
               {"abc", 0, true},
               {"99999999999", INT32_MAX, true},
               {"-99999999999", INT32_MIN, true}};
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    // The 7 is not expected by any row, so a value that was left alone would show up as a failure.
    Config::memmax = 7;
    Read(std::string("mem_max ") + c.value + "\n");
    EXPECT_EQ(Config::memmax, c.expected) << c.value;
    EXPECT_EQ(Terminal().find("Bad integer on line 1: ") != std::string::npos, c.error) << c.value;
  }
}

TEST_F(ReaderTest, FourCharacterCodes) {
  // A code is four characters, quoted if it holds a blank, or "$" and eight hex digits, two to a
  // character: 4B, 78, 73 and 74 are K, x, s and t. ABC is one character short.
  Read("mf_application \"a bc\"\nps_creator $4B787374\ntext_editor ABC\n");
  EXPECT_EQ(Config::mfapp, Platform::FourCC("a bc"));
  EXPECT_EQ(Config::pscreator, Platform::FourCC("Kxst"));
  EXPECT_NE(Terminal().find("Bad application signature on line 3: ABC"), std::string::npos);
  Read("ps_creator $4B78737G\n");
  EXPECT_NE(Terminal().find("Bad hex number on line 1: $4B78737G"), std::string::npos);
  // The G is no hex digit, so the line is refused and the code read before it stays.
  EXPECT_EQ(Config::pscreator, Platform::FourCC("Kxst"));
}

TEST_F(ReaderTest, OSTypesShowInAFormThatReadsBack) {
  // The codes hold what the reader treats specially (a blank, a quote, a bar, a backslash) and
  // bytes that are not printable characters. Whatever ShowOSType writes must survive Read
  // unchanged.
  const Platform::OSType codes[] = {Platform::FourCC("a bc"), 0x01020304u, 0xFFFFFFFFu,
                                    Platform::FourCC("a\"b|"), Platform::FourCC("ab\\c")};
  for (Platform::OSType code : codes) {
    TestUtil::ClearTerminal();
    Config::ShowOSType(code);
    std::string shown = TermIO::CurrentLine();
    // With the setting at 0, which is none of the codes, a match can come only from the line just
    // read.
    Config::mfapp = 0;
    Read("mf_application " + shown + "\n");
    EXPECT_EQ(Config::mfapp, code) << shown;
  }
  TestUtil::ClearTerminal();
  Config::ShowOSType(0x01020304u);
  EXPECT_EQ(TermIO::CurrentLine(), "$01020304");
}

TEST_F(ReaderTest, StringsShowInAFormThatReadsBack) {
  // Backslashes are the hard part, since the reader halves a doubled one but keeps a single one
  // before a letter. The value with two backslashes at its end would come back with one if it were
  // shown as it stands.
  const char* values[] = {"plain", "with blank", "q\"uote", "bar|bar", "back\\slash",
                          "ends\\",  "two\\\\", "\\\"", "blank and back\\"};
  for (const char* v : values) {
    TestUtil::ClearTerminal();
    ConfigReader::ShowString(v);
    std::string shown = TermIO::CurrentLine();
    Read("save_output " + shown + "\n");
    EXPECT_EQ(Config::kxname, v) << shown;
  }
  EXPECT_EQ(Errors(), 0) << Terminal();
}

TEST_F(ReaderTest, Lists) {
  // A word such as "-" or "--c" makes an empty entry; neighbouring ones count as one, and one at
  // the end is dropped. Entries that differ only in case are equal and the first is kept, so "a A
  // a" gives a. "$c" puts in the list as it was before the line: with p and q there, "x $c p"
  // gives x, p, q, the last p being a repeat.
  struct Case {
    const char* value;
    Strings before;
    Strings after;
  } cases[] = {
      {"- - a - - b -", {}, {"", "a", "", "b"}},
      {"a A a", {}, {"a"}},
      {"$c x", {"p", "q"}, {"p", "q", "x"}},
      {"x $c", {"p", "q"}, {"x", "p", "q"}},
      {"x $c p", {"p", "q"}, {"x", "p", "q"}},
      {"$c", {}, {}},
      {"", {"p"}, {}},
      {"\"a b\" --c x --", {}, {"a b", "", "x"}},
  };
  for (const auto& c : cases) {
    Config::helplist.clear();
    // These entries are what "$c" stands for in the row, and what a line without it replaces.
    for (const auto& s : c.before) Config::helplist.push_back({s});
    Read(std::string("help_files ") + c.value + "\n");
    EXPECT_EQ(Entries(Config::helplist), c.after) << c.value;
  }
  EXPECT_TRUE(Config::newhelplist);
  // Drop lists keep equal entries; other tool lists do not.
  Read("drop_tex a a A\nextra_tools t t\n");
  EXPECT_EQ(Entries(Config::droptex), (Strings{"a", "a", "A"}));
  EXPECT_EQ(Entries(Config::toollist), (Strings{"t"}));
}

// The tenth error ends the file that has it; a loading file goes on.
TEST_F(ReaderTest, TheTenthErrorStopsOnlyThatFile) {
  std::string bad;
  // Twelve bad lines are two more than the limit, so a reader that did not stop would report 12
  // errors and then set first_page to q.
  for (int i = 0; i < 12; ++i) bad += "bogus" + std::to_string(i) + "\n";
  Write("Configs/bad.cfg", bad + "first_page q\n");
  Read("load_config bad.cfg\nlast_page w\n");
  EXPECT_EQ(Errors(), 10) << Terminal();
  // The file is named as the line that began it names it: with slashes.
  EXPECT_NE(Terminal().find("Configuration file = Configs/bad.cfg"), std::string::npos) << Terminal();
  EXPECT_NE(Terminal().find("That's a lot of errors.  I'm going to stop reading Configs/bad.cfg"),
            std::string::npos);
  EXPECT_NE(Terminal().find("because I suspect it isn't really a configuration file."),
            std::string::npos);
  // The 'h' is the built-in value, which shows that the rest of bad.cfg was not read; the line
  // after load_config in the outer file still was.
  EXPECT_EQ(Config::firstpagech, 'h');
  EXPECT_EQ(Config::lastpagech, 'w');
  EXPECT_NE(Terminal().find("*** ERROR in Configs/bad.cfg ***"), std::string::npos);
  // The folder is ":Configs:" inside the program, and that form must not reach the messages.
  EXPECT_EQ(Terminal().find(":Configs:"), std::string::npos) << Terminal();
}

TEST_F(ReaderTest, NestingStopsBelowTenLevels) {
  // The files go up to n11, so n10 exists and is refused for its depth, not because it is missing.
  // Each one loads the next before it adds its own entry.
  for (int i = 0; i <= 11; ++i)
    Write("Configs/n" + std::to_string(i) + ".cfg",
          "load_config n" + std::to_string(i + 1) + ".cfg\nformat_files $c f" +
              std::to_string(i) + "\n");
  Read("load_config n0.cfg\n");
  Strings expected;
  // The deepest file finishes first and "$c" keeps what is there, so the list runs from f9 back to
  // f0.
  for (int i = 9; i >= 0; --i) expected.push_back("f" + std::to_string(i));
  EXPECT_EQ(Entries(Config::formatlist), expected);
  EXPECT_NE(Terminal().find("Too much recursion; ignoring config file: n10.cfg"),
            std::string::npos);
  EXPECT_EQ(Errors(), 1);
  // A bare name is found along config_folders, else in the configuration
  // folder.
  Write("More/found.cfg", "last_page Q\n");
  // The folder :Nothing: does not exist, so the search has to go on to the second one.
  Read("config_folders :Nothing: :More:\nload_config found.cfg\n");
  EXPECT_EQ(Config::lastpagech, 'Q');
}

TEST_F(ReaderTest, CurrentAppSections) {
  Write("Configs/other.cfg", "first_page o\n");
  // Lines under a current_app that does not name the running program are skipped, load_config and
  // "@" lines included. One fitting name out of several is enough, and "*" matches the rest of a
  // name.
  Read("current_app Kxft\nfirst_page a\nload_config other.cfg\n@hidden\n"
       "current_app Kxweb Kxset\nlast_page b\ncurrent_app Kx*\nscroll_forwards c\n");
  // Still the built-in value: neither the a in the skipped section nor the o in other.cfg was
  // taken.
  EXPECT_EQ(Config::firstpagech, 'h');
  EXPECT_EQ(Config::lastpagech, 'b');
  EXPECT_EQ(Config::forwardsch, 'c');
  EXPECT_EQ(Terminal().find("hidden"), std::string::npos);
  EXPECT_EQ(Errors(), 0) << Terminal();
  // A section opened in a loaded file goes on in the file that loaded it.
  Write("Configs/closes.cfg", "current_app Kxft\n");
  Read("load_config closes.cfg\nlast_page z\n");
  // The b is left from the first read, as the z came while the section opened in closes.cfg was
  // still being skipped.
  EXPECT_EQ(Config::lastpagech, 'b');
  // Each top-level read starts with every key read.
  Read("last_page z\n");
  EXPECT_EQ(Config::lastpagech, 'z');
}

TEST_F(ReaderTest, LocalFilesFollowTheDefault) {
  // Any preferences file goes into this test's folder.
  ConfigTestUtil::ScopedEnv xdg("XDG_CONFIG_HOME", app.File("prefs"));
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(ConfigReader::kLocalConfigPref, "Local config", "Local");
  Prefs::ClosePrefs();
  Write("Configs/Default", "first_page d\nlast_page d\n");
  Write("Local", "last_page l\nscroll_forwards l\n");
  Write("LocalX", "scroll_forwards x\n");
  // The one call reads three files in turn, a later one overriding an earlier: Default sets d
  // twice, Local changes last_page to l, and LocalX replaces the l that Local gave
  // scroll_forwards.
  ASSERT_TRUE(Config::ReadConfig(":Configs:", "Default", LowLevel::appVol, LowLevel::appDir));
  EXPECT_EQ(Config::firstpagech, 'd');
  EXPECT_EQ(Config::lastpagech, 'l');
  EXPECT_EQ(Config::forwardsch, 'x');
  EXPECT_EQ(Config::localcfg, "Local");
  std::filesystem::remove(app.File("Local"));
  ASSERT_TRUE(Config::ReadConfig(":Configs:", "Default", LowLevel::appVol, LowLevel::appDir));
  // The preference still names Local, but the file is gone, so the name is emptied and the read
  // succeeds all the same.
  EXPECT_EQ(Config::localcfg, "");
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(ConfigReader::kLocalConfigPref, "Local config", "");
  Prefs::ClosePrefs();
}

// A file outside the application folder and the user's configuration
// folder (a document's folder) may not set commands, and may load only
// files beside it.
TEST_F(ReaderTest, DocumentConfigurationsCannotSetCommands) {
  // A second temporary folder, so that the document lies outside the application folder that SetUp
  // made.
  TestUtil::TempDir base;
  std::filesystem::create_directory(base.File("doc"));
  TestUtil::WriteFile(base.File("doc/plain.config"),
                      "unix_shell = zsh\nsend_ps rm\nextra_tools x\nfirst_page d\n"
                      "pool_file /tmp/evil.pool\nmissing_fonts_file ~/.bashrc\n"
                      "save_output x\ndvidvi_output y\npstool_output z\n"
                      "load_config beside.cfg\nload_config ../elsewhere.cfg\n");
  TestUtil::WriteFile(base.File("doc/beside.cfg"), "last_page b\nselect_line evil\n");
  TestUtil::WriteFile(base.File("elsewhere.cfg"), "scroll_forwards e\n");
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(base.File("doc"), vol, dir);
  // Nor may it name the files the program writes or runs from.
  const std::string pool = Config::poolname, missing = Config::missfontfile;
  ASSERT_TRUE(Config::ReadConfig("", "plain.config", vol, dir));
  EXPECT_EQ(Config::poolname, pool);
  EXPECT_EQ(Config::missfontfile, missing);
  // The three names are joined so that one comparison shows them all to be empty still.
  EXPECT_EQ(Config::kxname + Config::dvidvioutput + Config::pstooloutput, "");
  EXPECT_EQ(Config::forwardsch, ' ');
  EXPECT_STREQ(Config::GetStr("unix_shell"), "sh");
  EXPECT_STREQ(Config::GetStr("send_ps"), "lpr");
  EXPECT_TRUE(Config::toollist.empty());
  EXPECT_TRUE(Config::selectline.empty());
  EXPECT_EQ(Config::firstpagech, 'd');
  // The b comes from beside.cfg, so that file was loaded even though its select_line was refused.
  EXPECT_EQ(Config::lastpagech, 'b');
  // Eight refused keys in plain.config, one in beside.cfg and the refused load of elsewhere.cfg
  // make ten. Ten errors also end a file, so another refused line added above could keep a later
  // one from being read.
  EXPECT_EQ(Errors(), 10) << Terminal();
  EXPECT_NE(Terminal().find("Only files beside a document's config file may be loaded: "
                            "../elsewhere.cfg"),
            std::string::npos);
  // The same line in a file of the application folder is accepted.
  Read("unix_shell = zsh\n");
  EXPECT_STREQ(Config::GetStr("unix_shell"), "zsh");
}

// A document's configuration may narrow the search lists or name folders
// of its own tree, found with "~/", "$NAME/" and links resolved; any
// other folder or file keeps the earlier value and is an error. The same
// lines in a file the user picked to load are taken.
TEST_F(ReaderTest, DocumentConfigurationsOnlyNarrowTheFolders) {
  namespace fs = std::filesystem;
  TestUtil::TempDir base;
  const std::string doc = base.File("doc"), secret = base.File("home/.ssh");
  fs::create_directories(doc + "/figs");
  fs::create_directories(secret);
  // The link lies inside the document's folder but leads out of it, so its path alone would look
  // acceptable.
  fs::create_directory_symlink(secret, doc + "/keys");
  TestUtil::WriteFile(doc + "/figs/p.pro", "%!\n");
  TestUtil::WriteFile(secret + "/id_rsa", "key\n");
  ConfigTestUtil::ScopedEnv home("HOME", base.File("home"));
  // This file is in the application folder, so it may name both folders. They are the earlier
  // entries that the rows can narrow or keep with "$c".
  ASSERT_TRUE(Read("ps_folders = " + app.path() + "/ " + base.path() + "/\ntext_to_ps_prolog x\n"));
  const ConfigReader::StringList before = Config::pslist;
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(doc, vol, dir);
  struct Case {
    std::string line;
    bool taken;
  } cases[] = {
      {"ps_folders = " + base.path() + "/", true},  // narrowed to one entry it had
      {"ps_folders = $c " + doc + "/figs/", true},
      {"ps_folders = " + doc + "/", true},
      {"ps_folders = $c ~/.ssh/", false},
      {"ps_folders = $c $HOME/.ssh/", false},
      {"ps_folders = " + secret + "/", false},
      {"ps_folders = " + doc + "/keys/", false},      // a link out of the tree
      {"ps_folders = " + doc + "/figs/../../home/.ssh/", false},
      {"ps_folders = " + doc + "/#", false},          // subfolders could be links
      {"ps_folders = " + doc + "/nothere/", false},
      {"input_folders = $c /", false},
      {"enc_folders = /etc/", false},
      {"text_to_ps_prolog " + doc + "/figs/p.pro", true},
      {"text_to_ps_prolog " + doc + "/keys/id_rsa", false},
      {"dummy_tfm_file ~/.ssh/id_rsa", false},
  };
  for (const Case& c : cases) {
    // Settings last from one read to the next, so each row must start from the same ones;
    // otherwise a list that one row narrowed would be the earlier value of the next.
    Config::pslist = before;
    Config::texlist.clear();
    Config::encfolders.clear();
    Config::texthdr = "x";
    Config::dummyfont.clear();
    TestUtil::ClearTerminal();
    TestUtil::WriteFile(doc + "/doc.config", c.line + "\n");
    ASSERT_TRUE(Config::ReadConfig("", "doc.config", vol, dir));
    // Looking at all five settings spares a row from saying which one its line sets. The "x" is
    // the value text_to_ps_prolog was given above.
    const bool changed = Config::pslist != before || !Config::texlist.empty() ||
                         !Config::encfolders.empty() || Config::texthdr != "x" ||
                         !Config::dummyfont.empty();
    EXPECT_EQ(changed, c.taken) << c.line << "\n" << Terminal();
    EXPECT_EQ(Errors(), c.taken ? 0 : 1) << c.line << "\n" << Terminal();
    if (!c.taken) {
      EXPECT_NE(Terminal().find("may not be named by a document's config file on line 1: "),
                std::string::npos)
          << Terminal();
    }
  }
  // The user picks the same kind of file to load: it is theirs.
  Config::pslist = before;
  TestUtil::WriteFile(doc + "/doc.config", "ps_folders = " + secret + "/\n");
  {
    // The file counts as picked while this object lives, so the block must close before the last
    // read, where the same file is an ordinary document's again.
    ConfigReader::ChosenFile chosen("doc.config", vol, dir);
    ASSERT_TRUE(Config::ReadConfig("", "doc.config", vol, dir));
  }
  // This has to stop the test on failure, because the next line uses the first entry.
  ASSERT_EQ(Config::pslist.size(), 1u);
  EXPECT_EQ(Config::pslist[0].str, secret + "/");
  Config::pslist = before;
  ASSERT_TRUE(Config::ReadConfig("", "doc.config", vol, dir));
  // The same file and line as in the block above, now refused, so the list stays as it was.
  EXPECT_EQ(Config::pslist, before);
}


}  // namespace
