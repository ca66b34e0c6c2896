// The HTML front end's configuration: its keys with their built-in values,
// the values they take and the ones they refuse, sections for other
// programs, nested files, the search path and shell of the Unix commands,
// and the listing that reads back as the same settings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tests/support/ConfigTestUtil.h"
#include "webapp/KxwebConfig.h"

namespace {

namespace C = KxwebConfig;

// The settings are globals of KxwebConfig that outlast a test, so the fixture puts the defaults
// back both before and after each one. Tests write a configuration file through Read and then look
// at those globals, or at what the terminal shows.
class KxwebConfigTest : public ConfigTestUtil::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTestUtil::ConfigTest::SetUp();
    C::Init();
    C::SetDefaults();
    // The nested-file test writes its n1 to n11 under TtH/Configs, the slash form of this folder,
    // so that load_config finds them by bare name.
    C::configdir = ":TtH:Configs:";
    C::defconfig = "Default";
  }
  void TearDown() override {
    C::SetDefaults();
    ConfigTestUtil::ConfigTest::TearDown();
  }
  // The file is read from the application's own folder, which is why unix_path, unix_shell and
  // tth_options are accepted here and refused in ADocumentsFileMayNotSetCommands. The result is
  // true even when a line is bad; errors have to be looked for in the terminal.
  bool Read(const std::string& text, const std::string& name = "test.cfg") {
    Write(name, text);
    return C::ReadConfig("", name, LowLevel::appVol, LowLevel::appDir);
  }
  static std::vector<std::string> Entries(const C::StringList& list) {
    return ConfigTestUtil::Entries(list);
  }
};

// What every setting reads as, for comparing before and after a line.
std::string Settings() {
  std::string s;
  for (const C::StringList* l : {&C::keylist, &C::configlist, &C::helplist, &C::dellist,
                                 &C::configfolders, &C::helpfolders, &C::texlist}) {
    // The comma ends an entry and the semicolon below ends a list, so an entry that moves to
    // another list changes the text: "a,;;" is not ";a,;".
    for (const auto& n : *l) s += n.str + ",";
    s += ";";
  }
  s += Platform::FourCCText(KxExtras::textcreator) + Platform::FourCCText(C::htmlcreator);
  for (bool b : {C::autoedit, C::autobrowse, C::autoquit, C::coption, C::doption, C::goption,
                 C::ioption, C::Loption, C::noption, C::roption, C::toption, C::woption})
    s += b ? "T" : "F";
  s += "|" + C::tthoptions + "|" + C::eoption + "|" + C::foption + "|" + C::voption + "|";
  s += C::GetStr("unix_path");  // each answer lasts until the next call
  s += "|";
  return s + C::GetStr("unix_shell");
}

TEST_F(KxwebConfigTest, BuiltInValues) {
  EXPECT_TRUE(C::keylist.empty() && C::configlist.empty() && C::texlist.empty());
  EXPECT_EQ(Platform::FourCCText(C::htmlcreator), "????");
  EXPECT_EQ(Platform::FourCCText(KxExtras::textcreator), "ALFA");
  EXPECT_FALSE(C::autoedit || C::autobrowse || C::autoquit || C::coption || C::woption);
  EXPECT_EQ(C::tthoptions, "");
  EXPECT_EQ(C::eoption + C::foption + C::voption, "");
  EXPECT_EQ(std::string(C::GetStr("unix_path")),
            std::string(C::kDefaultUnixPath) + ":" + KxExtras::unxappdir + "TtH/Unix");
  EXPECT_STREQ(C::GetStr("unix_shell"), "sh");
}

// One line each: the setting it changes, and the lines that are refused
// with their message and leave the settings as they were (or, for the
// option values, empty).
TEST_F(KxwebConfigTest, KeysTakeTheirValues) {
  struct Case {
    const char* line;
    // Called only after the line has been read; it captures nothing and looks at the globals as
    // they are then.
    std::function<bool()> took;
  } cases[] = {
      {"html_browser = $46697265", [] { return Platform::FourCCText(C::htmlcreator) == "Fire"; }},
      {"text_editor emac", [] { return Platform::FourCCText(KxExtras::textcreator) == "emac"; }},
      {"AUTO_EDIT true", [] { return C::autoedit; }},
      {"auto_browse = T", [] { return C::autobrowse; }},
      {"tth_options \"-L -u\" ignored", [] { return C::tthoptions == "-L -u"; }},
      {"unix_shell bash", [] { return std::string(C::GetStr("unix_shell")) == "bash"; }},
      {"-L true", [] { return C::Loption; }},
      {"-w t", [] { return C::woption; }},
      {"-e 1", [] { return C::eoption == "1"; }},
      {"-f 9", [] { return C::foption == "9"; }},
      {"-v 0", [] { return C::voption == "0"; }},
      {"-v 32767", [] { return C::voption == "32767"; }},
      {"help_folder :H:", [] { return Entries(C::helpfolders) == std::vector<std::string>{":H:"}; }},
  };
  for (const Case& c : cases) {
    // Each line starts from the defaults, so it can't pass on a value that an earlier line left.
    C::SetDefaults();
    // A file inside H brings the folder into being, for the case help_folder :H:.
    Write("H/x", "");
    ASSERT_TRUE(Read(std::string(c.line) + "\n")) << c.line;
    EXPECT_TRUE(c.took()) << c.line << "\n" << Terminal();
  }
  EXPECT_EQ(Errors(), 0) << Terminal();
}

TEST_F(KxwebConfigTest, BadValuesAreReportedAndLeaveNothingBehind) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"-e 3", "Bad -e number (must be 0..2) on line 2: 3"},
      {"-e x", "Bad -e number (must be 0..2) on line 2: x"},
      {"-e 12", "Bad -e number (must be 0..2) on line 2: 12"},
      {"-f 10", "Bad -f number (must be 0..9) on line 2: 10"},
      {"-v 40000", "Bad -v number on line 2: 40000"},
      {"-v -1", "Bad -v number on line 2: -1"},
      {"-v 1e3", "Bad -v number on line 2: 1e3"},
      {"auto_quit maybe", "Bad boolean on line 2: maybe"},
      {"html_browser Netscape", "Bad application signature on line 2: Netscape"},
      {"tth_output x", "Unknown keyword on line 2: tth_output"},
      {"unix_path", "Unexpected end to configuration file!"},
  };
  for (const Case& c : cases) {
    C::SetDefaults();
    // Taken straight after SetDefaults, so this is the text of the built-in values, with -e empty.
    std::string before = Settings();
    TestUtil::ClearTerminal();
    // The first line gives each option a value that a bad one replaces.
    ASSERT_TRUE(Read(std::string("-e 2\n") + c.line)) << c.line;
    std::string text = Terminal();
    EXPECT_NE(text.find("*** ERROR in test.cfg ***\n" + std::string(c.message)), std::string::npos)
        << c.line << "\n" << text;
    if (std::string(c.line).rfind("-e", 0) == 0) {
      EXPECT_EQ(C::eoption, "") << c.line;
    } else {
      C::eoption.clear();
      EXPECT_EQ(Settings(), before) << c.line;
    }
  }
  // An empty value is a value.
  ASSERT_TRUE(Read("-e 1\n-e \"\"\n"));
  EXPECT_EQ(C::eoption, "");
}

TEST_F(KxwebConfigTest, ListsDropRepeatsAndSpareSeparatorsAndSpliceTheOldEntries) {
  Write("a/x", "");
  Write("b/x", "");
  ASSERT_TRUE(Read("config_files old\ninput_folders a/ b/ A/\nhelp_files - - x - \n"
                   "delete_files - .log\n"));
  // A/ counts as a repeat of a/ whatever its case, and the first spelling is kept.
  EXPECT_EQ(Entries(C::texlist), (std::vector<std::string>{"a/", "b/"}));
  // A "-" is stored as an empty entry. Of "- - x -" the second is dropped as a neighbour of the
  // first and the last because nothing follows it, which leaves "" and "x".
  EXPECT_EQ(Entries(C::helplist), (std::vector<std::string>{"", "x"}));
  EXPECT_EQ(Entries(C::dellist), (std::vector<std::string>{"", ".log"}));
  // Cleared so that the flags tell only what the second file changes.
  C::newconfiglist = C::newdellist = false;
  ASSERT_TRUE(Read("config_files $c new\n"));
  // $c stands for the entries config_files had before this line, so "$c new" turns old into old,
  // new.
  EXPECT_EQ(Entries(C::configlist), (std::vector<std::string>{"old", "new"}));
  EXPECT_TRUE(C::newconfiglist);
  EXPECT_FALSE(C::newdellist);
}

TEST_F(KxwebConfigTest, SectionsOfOtherProgramsAreSkipped) {
  ASSERT_TRUE(Read("current_app Kxset\nauto_quit true\n@hidden\ncurrent_app kxWEB\nauto_edit t\n"
                   "current_app Kxft\nauto_browse t\ncurrent_app kx*\n-c true\n"));
  // Kxset's section is skipped up to the next current_app. The names kxWEB and kx* both match this
  // program, by ignoring case and by wildcard, so auto_edit and -c are taken while auto_quit and
  // auto_browse are not.
  EXPECT_FALSE(C::autoquit);
  EXPECT_TRUE(C::autoedit);
  EXPECT_FALSE(C::autobrowse);
  EXPECT_TRUE(C::coption);
  EXPECT_EQ(Terminal().find("hidden"), std::string::npos);
}

// Eleven nested levels: the eleventh file is refused and the tenth goes on.
TEST_F(KxwebConfigTest, NestedFilesStopAtTheTenthLevel) {
  // Each file loads the next before its own -v line, so the values are set on the way back out: 10
  // first, then 9, down to 1. Only n11 holds -e 2.
  for (int k = 1; k <= 11; ++k)
    Write("TtH/Configs/n" + std::to_string(k),
          k < 11 ? "load_config n" + std::to_string(k + 1) + "\n-v " + std::to_string(k) + "\n"
                 : "-e 2\n");
  ASSERT_TRUE(Read("load_config n1\n"));
  EXPECT_NE(Terminal().find("Too much recursion; ignoring config file: n11"), std::string::npos)
      << Terminal();
  // Still empty, which shows that n11 was refused before any of its lines took effect.
  EXPECT_EQ(C::eoption, "");
  EXPECT_EQ(C::voption, "1");  // the outermost level read its line last
}

TEST_F(KxwebConfigTest, SearchPathOfTheUnixCommands) {
  ASSERT_TRUE(Read("unix_path /opt/bin:/bin\n"));
  EXPECT_EQ(std::string(C::GetStr("unix_path")), "/opt/bin:/bin:" + KxExtras::unxappdir + "TtH/Unix");
  ASSERT_TRUE(Read("unix_path \"\"\n"));
  // With an empty setting the application's folder stands alone, without a colon before it; an
  // empty element in a Unix search path would mean the current directory.
  EXPECT_EQ(std::string(C::GetStr("unix_path")), KxExtras::unxappdir + "TtH/Unix");
  // A key that GetStr does not answer gives an empty string, not null.
  EXPECT_STREQ(C::GetStr("input_folders"), "");
  EXPECT_EQ(Beeps(), 1u);  // the Warning of the unexpected key
}

// A file outside the application's and the user's folders may not choose
// what runs or what the translator is told.
TEST_F(KxwebConfigTest, ADocumentsFileMayNotSetCommands) {
  TestUtil::TempDir elsewhere;
  TestUtil::WriteFile(elsewhere.File("doc.cfg"),
                      "unix_path /tmp/evil\nunix_shell evil\ntth_options -a\nauto_edit true\n");
  ASSERT_TRUE(C::ReadConfig("", "doc.cfg", elsewhere.vol(), elsewhere.dir()));
  // One refusal each for unix_path, unix_shell and tth_options. Reading goes on after them, so
  // auto_edit on the last line still takes effect.
  EXPECT_EQ(Count(Terminal(), "may not be set by a document's config file"), 3) << Terminal();
  EXPECT_EQ(C::tthoptions, "");
  EXPECT_STREQ(C::GetStr("unix_shell"), "sh");
  EXPECT_TRUE(C::autoedit);
}

// The listing is configuration syntax: read back, it gives the same
// settings.
TEST_F(KxwebConfigTest, TheListingReadsBackAsTheSameSettings) {
  // The folder's name holds a blank, so the listing has to quote it to be read back as one entry.
  Write("In put/x", "");
  ASSERT_TRUE(Read("command_keys File,1,T \"Edit,Copy All,A\"\nconfig_files Default -  other\n"
                   "delete_files .html .log\ninput_folders \"In put/\"\nhtml_browser Fire\n"
                   "auto_browse true\ntth_options \"-L -w2\"\nunix_path /opt/a\nunix_shell bash\n"));
  std::string before = Settings();
  // Leaves only the listing in the terminal, since that text is read back below as a file.
  TestUtil::ClearTerminal();
  C::ShowConfig(0);
  std::string listing = Terminal();
  // The separator written as "-" is listed as "--", so the reader must take both for the same
  // empty entry.
  for (const char* line : {"% Keyboard shortcuts:\n\ncommand_keys = File,1,T \"Edit,Copy All,A\"\n",
                           "\n% Files and folders:\n\nconfig_files   = Default -- other\n",
                           "input_folders  = \"In put/\"\n", "html_browser   = Fire\n",
                           "auto_browse    = true\n", "unix_shell     = bash\n",
                           "\n% TtH options:\n\ntth_options = \"-L -w2\"\n"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  // Without this the comparison would pass even if the listing set nothing.
  C::SetDefaults();
  ASSERT_TRUE(Read(listing, "listing.cfg"));
  EXPECT_EQ(Settings(), before) << listing;
  TestUtil::ClearTerminal();
  // Part 3 is the tth options alone, compared whole: no blank line comes before its heading, as
  // one does in the full listing.
  C::ShowConfig(3);
  EXPECT_EQ(Terminal(), "% TtH options:\n\ntth_options = \"-L -w2\"\n");
}

}  // namespace
