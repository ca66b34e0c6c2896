/*
 * Feeds configuration text to the reader in Config and checks the globals it sets, the messages on
 * the terminal and the listing that ShowConfig writes. One fixture reads the Default in the
 * laid-out application folder, the other reads small files it writes itself. Settings carry over
 * from one Read to the next within a test, so many expectations depend on the reads before them.
 * The terminal is cleared between reads where messages or counts of one read alone matter.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Config.h"
#include "tests/support/ConfigTestUtil.h"
#include "tests/util/TestUtil.h"

namespace {

using ConfigTestUtil::Entries;

class ShippedConfigTest : public ConfigTestUtil::ConfigTest {
 protected:
  // Reads the Default of the laid-out application folder.
  bool ReadShippedDefault() {
    // The application folder has to be located first, because ReadConfig is handed the volume and
    // folder that this call fills in.
    KxExtras::DirOfUnixPath(KX_APP_DIR, LowLevel::appVol, LowLevel::appDir);
    KxExtras::BuildAppPaths();
    Config::configdir = ":TeX:Configs:";
    return Config::ReadConfig(Config::configdir, Config::defconfig, LowLevel::appVol,
                              LowLevel::appDir);
  }
};

// The shipped default configuration in the laid-out application folder
// reads without an error or a warning, and gives the engine working sizes.
TEST_F(ShippedConfigTest, ReadsCleanly) {
  // A missing pool file is itself complained about, so a count of no warnings can be asked for
  // only when the file is there.
  if (!std::filesystem::exists(std::string(KX_APP_DIR) + "/TeX/kxtex.pool"))
    KX_MISSING() << "the pool file is not laid out in " << KX_APP_DIR << " yet";
  ASSERT_TRUE(ReadShippedDefault());
  EXPECT_EQ(Errors(), 0) << Terminal();
  EXPECT_EQ(Warnings(), 0) << Terminal();
  EXPECT_GT(Config::memtop, 0);
  EXPECT_GE(Config::memmax, Config::memtop);
  // The pool must exceed the vacancies by at least 23500: with string_vacancies at 20000, a
  // pool_size of 43500 would just pass.
  EXPECT_GE(Config::poolsize, Config::stringvacancies + 23500);
  EXPECT_EQ(Config::poolname, ":TeX:kxtex.pool");
  EXPECT_NE(Config::GetStr("TFMPATH"), nullptr);
}

// Without the pool file the Default still reads without an error; the
// only complaint is the missing file.
TEST_F(ShippedConfigTest, HasNoErrors) {
  ASSERT_TRUE(ReadShippedDefault());
  EXPECT_EQ(Errors(), 0) << Terminal();
  EXPECT_EQ(Config::hashsize, 10000) << Terminal();
  EXPECT_EQ(Config::hashprime, 8501);
  EXPECT_EQ(Config::maxinopen, 15);
}

}  // namespace

namespace {

using ConfigTestUtil::ConfigTest;
using Strings = std::vector<std::string>;

class KeysTest : public ConfigTest {
 protected:
  // The folders and files that the all-keys file names.
  void MakeTree() {
    // Most of these files only have to exist. The encoding file is loaded while the font table is
    // read, so it gets numbers as its content.
    for (const char* f : {"Configs/more.cfg", "Help/Guide", "Formats/tex.pool",
                          "Formats2/x.fmt", "Inputs/a.tex", "Inputs2/b.tex", "Fonts/dummy.tfm",
                          "VF/x.vf", "PS/text.pro", "Enc/enc1"})
      Write(f, std::string(f) == "Enc/enc1" ? "65 66\n" : "% nothing\n");
  }
  // Clearing the terminal first makes the result the listing alone, which a test can then read
  // back as a configuration file.
  std::string ShowAll() {
    TestUtil::ClearTerminal();
    Config::ShowConfig(0);
    return Terminal();
  }
};

// A raw string, so the quotes and the backslash reach the reader as they stand. Some settings are
// given twice on purpose, with the later line winning: :Nowhere: does not exist and is replaced by
// the next line, and \special_markers sets the same colour as graphic_specials.
const char* const kAllKeys = R"(current_app Kx*
load_config more.cfg
command_keys "File,Open,O" Edit,Copy
first_page A
last_page $7F
scroll_forwards $20
scroll_backwards $8
config_files Default Other
format_files plain latex
help_files :Help:Guide
delete_files .log .aux - .dvi
config_folders :Configs:
help_folders :Nowhere:
help_folder :Help:
format_folder :Nowhere:
format_folders :Formats: :Formats2:
input_folders :Inputs: Inputs2/
tfm_folders :Fonts:
vf_folders :VF:
pk_files %f.%dpk :PK:%f.%dpk
ps_folders :PS:
enc_folders :Enc:
input_file_suffixes .tex .ltx
text_to_ps_prolog :PS:text.pro
missing_fonts_file missing.log
pool_file :Formats:tex.pool
dummy_tfm_file :Fonts:dummy.tfm
dummy_screen_font "Courier New" bi
save_output saved.dvi
dvidvi_output dvidvi.dvi
pstool_output "ps tool.ps"
mf_application Kxfx
ps_creator "ab c"
text_editor $01020304
select_line "edit +%l %f"
unix_path /usr/bin:/bin
unix_shell bash
extra_tools "tool one" tool2
drop_tex a a
drop_dvi d
drop_ps p -- q
printing_resolution 600
viewing_resolution 144
printing_mode ljfour
viewing_mode imagewriter
printing_config print.cfg
viewing_config view.cfg
units mm
paper_width 21cm
paper_height 29.7cm
horizontal_offset -0.25in
vertical_offset 10pt
show_statistics true
reverse_page_order true
manual_feed true
add_T_option false
dvips_options "-x -y"
send_ps "lpr -P x"
outside_paper white
paper_edges rgb 0.1 0.2 0.3
graphic_specials cyan
\special_markers magenta
src_specials yellow
other_specials black
missing_fonts red
missing_picts green
hypertex_links blue
underline_links false
pixmap_depth 16
convert_eps 3
image_resolution 288
better_pictures true
check_printer_res false
to_printer true
bypass_print_dialog true
bypass_view_dialog true
auto_full_view true
mag_width 400
mag_height 250
mem_max 3000000
font_max 200
font_mem_size 300000
max_strings 12000
string_vacancies 20000
pool_size 150000
buf_size 3000
stack_size 200
max_in_open 12
param_size 50
nest_size 90
save_size 900
trie_size 30000
trie_op_size 400
mem_top 2500000
hash_size 9000
hash_prime 7649
hyph_size 307
mem_min 0
error_line 72
half_error_line 42
max_print_line 78
write_8_bit true
begin_fonts
cmr10  CMR10  "<" Times  nil  bi
cmbx10 CMBX10 Helvetica enc1
end_fonts
add_fonts ignored words
cmtt10 CMTT10 Courier nil u
CMR10 Roman Palatino enc1 e
end_fonts
)";

// Every keyword of the application reads without an error (but the one
// that always is one), and the Show listing reads back to the same
// settings.
TEST_F(KeysTest, EveryKeywordReadsAndShowsBack) {
  // The tree must exist before the read, which warns of folders and files it cannot find.
  MakeTree();
  ASSERT_TRUE(Read(kAllKeys));
  EXPECT_EQ(Errors(), 1) << Terminal();
  EXPECT_NE(Terminal().find("Use image_resolution instead of better_pictures."), std::string::npos);
  EXPECT_EQ(Warnings(), 0) << Terminal();  // :Nowhere: was replaced before the check
  // Spot checks of the kinds of value.
  EXPECT_EQ(Config::lastpagech, 0x7F);
  EXPECT_EQ(Config::backwardsch, 8);
  // A lone "-" in the list stands for an empty entry.
  EXPECT_EQ(ConfigTestUtil::Entries(Config::dellist), (Strings{".log", ".aux", "", ".dvi"}));
  EXPECT_EQ(ConfigTestUtil::Entries(Config::helpfolders), (Strings{":Help:"}));
  EXPECT_EQ(Config::screenfont, "Courier New");
  // The style letters add up: b is 1 and i is 2, so "bi" gives 3.
  EXPECT_EQ(Config::screenstyle, 3);
  EXPECT_EQ(KxExtras::textcreator, 0x01020304u);
  EXPECT_EQ(Config::units, Config::DimenUnit::mm);
  EXPECT_EQ(Config::printres, 600);
  EXPECT_EQ(Config::viewres, 144);
  // Magenta comes from \special_markers, which overrides the cyan that graphic_specials had set.
  EXPECT_TRUE(Config::EqualRGB(Config::gspecColor, Config::magentaRGB));
  // A colour part from 0 to 1 is scaled to 65535 and rounded: 0.1 gives 6553.5, hence 6554.
  EXPECT_EQ(Config::paperColor.red, 6554);
  EXPECT_EQ(Config::memmax, 3000000);
  EXPECT_EQ(Config::hashprime, 7649);
  EXPECT_TRUE(Config::write8bit);
  // The two tables have four lines but give three fonts. The names are matched without regard to
  // case, so the CMR10 line of add_fonts replaces the cmr10 entry in its place, and cmtt10 is
  // appended.
  ASSERT_EQ(Config::psfontlist.size(), 3u);
  EXPECT_EQ(Config::psfontlist[0].psname, "Roman");
  EXPECT_EQ(Config::psfontlist[0].screenname, "Palatino");
  EXPECT_EQ(Config::psfontlist[0].style, 64);
  EXPECT_NE(Config::psfontlist[0].encoding, nullptr);
  // Both fonts name enc1, and they share one loaded encoding instead of holding a copy each.
  EXPECT_EQ(Config::psfontlist[0].encoding, Config::psfontlist[1].encoding);
  EXPECT_EQ(Config::psfontlist[2].tfmname, "cmtt10");
  EXPECT_EQ(Config::psfontlist[2].encoding, nullptr);
  EXPECT_TRUE(Config::newkeylist && Config::newconfiglist && Config::newformatlist &&
              Config::newhelplist && Config::newdellist && Config::newtoollist);

  std::string shown = ShowAll();
  // Going back to the defaults first proves that the values come from the listing and are not left
  // over from the first read.
  Config::SetDefaults();
  ASSERT_TRUE(Read(shown, "shown.cfg"));
  EXPECT_EQ(Errors(), 0) << Terminal();
  // Listing, reading and listing again must give the same text, so a keyword that is written in a
  // form the reader takes differently shows up here.
  EXPECT_EQ(ShowAll(), shown);
  EXPECT_EQ(Config::lastpagech, 0x7F);
  EXPECT_EQ(Config::pscreator, Platform::FourCC("ab c"));
  EXPECT_EQ(Config::psfontlist.size(), 3u);
}

// The argument of ShowConfig picks a section, and 0 lists them all. Folder lists are written one
// entry to a line, while other lists are filled up to the line width and continued after a "|".
TEST_F(KeysTest, ShowListingLayout) {
  Read("format_folders :A: :B: :C:\nhelp_files " + std::string(30, 'a') + " " +
       std::string(30, 'b') + " " + std::string(30, 'c') + "\n");
  TestUtil::ClearTerminal();
  Config::ShowConfig(2);
  std::string text = Terminal();
  // Searching backwards from position 0 can match only at the start, so this asks that the listing
  // begin with the heading.
  EXPECT_EQ(text.rfind("% Files and folders:\n\n", 0), 0u) << text;
  EXPECT_NE(text.find("format_folders      = |\n   A/ |\n   B/ |\n   C/\n"), std::string::npos)
      << text;
  // The key column takes 22 characters, so a second name of 30 would end at column 83 and moves
  // down. The continuation line holds two names in 64 columns.
  EXPECT_NE(text.find("help_files          = " + std::string(30, 'a') + " |\n   " +
                      std::string(30, 'b') + " " + std::string(30, 'c') + "\n"),
            std::string::npos)
      << text;
  TestUtil::ClearTerminal();
  Config::ShowConfig(1);
  EXPECT_NE(Terminal().find("scroll_forwards  = $20\n"), std::string::npos) << Terminal();
  EXPECT_NE(Terminal().find("scroll_backwards = $8\n"), std::string::npos);
  TestUtil::ClearTerminal();
  Config::ShowConfig(0);
  EXPECT_NE(Terminal().find("end_fonts\n\n!\nNo encoding files were loaded."), std::string::npos)
      << Terminal();
}

TEST_F(KeysTest, ResolutionsAndModesAtTheEndOfARead) {
  Read("printing_resolution 5000\nviewing_resolution 200\n");
  // A value out of range is not cut to the nearest limit: 5000 becomes 300, not 3000.
  EXPECT_EQ(Config::printres, 300);
  EXPECT_EQ(Config::viewres, 200);
  EXPECT_NE(Terminal().find("printing_resolution must be from 72 to 3000."), std::string::npos)
      << Terminal();
  EXPECT_EQ(Warnings(), 1);
  TestUtil::ClearTerminal();
  Read("printing_mode laserwriter\nprinting_resolution 600\n");
  // The mode laserwriter fixes the resolution, so it overrules the 600 given in the same read.
  EXPECT_EQ(Config::printres, 300);
  EXPECT_NE(Terminal().find("printing_resolution changed to 300 to match printing_mode: "
                            "laserwriter"),
            std::string::npos)
      << Terminal();
  TestUtil::ClearTerminal();
  Read("printing_mode LaserWriter\nprinting_resolution 600\n");
  // Mode names are matched with regard to case. "LaserWriter" is not the known mode, so the 600
  // stands.
  EXPECT_EQ(Config::printres, 600);
  EXPECT_EQ(Warnings(), 0);
  // The checks run only for a read that named such a key.
  Config::printres = 5000;
  Read("first_page a\n");
  // The value was put in directly and this read names only first_page, so the 5000 is left alone.
  EXPECT_EQ(Config::printres, 5000);
}

TEST_F(KeysTest, ChecksOfSingleKeys) {
  struct Case {
    const char* line;
    const char* message;  // empty: no error
  } cases[] = {
      {"pixmap_depth 3", "pixmap_depth must be 0, 2, 4, 8, 16 or 32."},
      {"convert_eps 7", "convert_eps must be 0, 1, 2 or 3."},
      {"mag_width 9000", ""},
      {"mag_height 40000", "Integer not within 0..32767 on line 1: 40000"},
      {"units Inches", ""},
      {"units q", "Bad units on line 1: q"},
      {"dummy_screen_font Geneva bX", "Bad style char on line 1: X"},
      {"paper_width 8.5furlongs", "Bad units in dimension on line 1: 8.5furlongs"},
      {"paper_height 8.x5in", "Bad dimension on line 1: 8.x5in"},
  };
  // Both start at valid values that differ from the expected ones, so the checks after the loop
  // show that a bad number resets the setting and does not merely leave it.
  Config::pixmapdepth = 8;
  Config::converteps = 2;
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    Read(std::string(c.line) + "\n");
    if (*c.message)
      EXPECT_NE(Terminal().find(c.message), std::string::npos) << c.line << "\n" << Terminal();
    else
      EXPECT_EQ(Errors(), 0) << c.line << "\n" << Terminal();
  }
  EXPECT_EQ(Config::pixmapdepth, 0);
  EXPECT_EQ(Config::converteps, 1);
  // The 9000 is lowered to 8000 without any message, which is why its case expects no error.
  EXPECT_EQ(Config::magwd, 8000);
  EXPECT_EQ(Config::maght, 200);
  // "Inches" was accepted as in, and the bad unit "q" read after it changed nothing.
  EXPECT_EQ(Config::units, Config::DimenUnit::in);
  // The name is read before the bad style character stops the line.
  EXPECT_EQ(Config::screenfont, "Geneva");
  // The b was already counted when X stopped the line.
  EXPECT_EQ(Config::screenstyle, 1);
  EXPECT_EQ(Config::paperwdstr, "8.5furlongs");  // kept as read
}

// The cases form a chain, because "$c" stands for the options set so far. After "-x", the value
// "$c -x" adds nothing since the option is there already, and "$c -y" gives "-x -y". A value
// without "$c" starts afresh, and runs of blanks shrink to one.
TEST_F(KeysTest, DvipsOptions) {
  struct Case {
    const char* value;
    const char* result;
  } cases[] = {{"-x", "-x"},           {"\"$c -x\"", "-x"}, {"\"$c -y\"", "-x -y"},
               {"$c", "-x -y"},        {"\"$c  -z\"", "-x -y -z"}, {"-a", "-a"},
               // Unquoted, the options run to the end of the line: a value
               // given as a word of its own stays with its option.
               {"-o out.ps", "-o out.ps"}, {"-u  my.map   -q  ", "-u my.map -q"}, {"$c -r", "-u my.map -q -r"},
               {"\"-b 2\" ignored", "-b 2"}};
  for (const auto& c : cases) {
    Read(std::string("dvips_options ") + c.value + "\n");
    EXPECT_EQ(Config::dvipsopts, c.result) << c.value;
  }
  Config::dvipsopts.clear();
  Read("dvips_options \"$c -q\"\n");
  // With nothing set before, "$c" vanishes together with the blank after it.
  EXPECT_EQ(Config::dvipsopts, "-q");
}

// A line without a screen font ends the table. The lines after it are then read as ordinary
// keywords, so cmr17 and end_fonts are unknown while first_page still takes effect.
TEST_F(KeysTest, OutlineFontTableEndings) {
  Read("begin_fonts\ncmr10 CMR10 Times nil\ncmr12 CMR12\ncmr17 CMR17 Times nil\nend_fonts\n"
       "first_page z\n");
  ASSERT_EQ(Config::psfontlist.size(), 1u);
  EXPECT_NE(Terminal().find("Missing screen font on line 3."), std::string::npos) << Terminal();
  EXPECT_NE(Terminal().find("Unknown keyword on line 4: cmr17"), std::string::npos);
  EXPECT_NE(Terminal().find("Unknown keyword on line 5: end_fonts"), std::string::npos);
  EXPECT_EQ(Config::firstpagech, 'z');
  TestUtil::ClearTerminal();
  Read("add_fonts\ncmr12 CMR12 Times nil\n");
  EXPECT_NE(Terminal().find("Config file ended before end_fonts found."), std::string::npos);
  // The entry read before the file ended is kept, and add_fonts extends the list: cmr10 from the
  // first read and now cmr12.
  EXPECT_EQ(Config::psfontlist.size(), 2u);
  // An encoding that cannot be found stops the loading of the rest.
  TestUtil::ClearTerminal();
  Read("begin_fonts\na A S missing\nb B S nil\nend_fonts\n");
  EXPECT_NE(Terminal().find("Could not find encoding file: missing"), std::string::npos);
  EXPECT_NE(Terminal().find("Please fix the problem and reload the config file\n"
                            "before attempting to do anything else."),
            std::string::npos);
  TestUtil::ClearTerminal();
  Config::ShowConfig(5);
  // The font whose encoding was not found stays in the list, shown with nil in the encoding
  // column.
  EXPECT_NE(Terminal().find("a         A                             S                     nil"),
            std::string::npos)
      << Terminal();
}

TEST_F(KeysTest, SearchPathsByName) {
  EXPECT_EQ(Config::GetStr("TFMPATH"), nullptr);
  Write("Fonts/TFM/a.tfm", "x");
  Write("PS/h.pro", "x");
  Read("tfm_folders :Fonts:TFM: /abs/\nps_folders PS/\npk_files %f.%dpk :PK:%f.%dpk\n");
  const std::string app = KxExtras::unxappdir;
  // Folder lists begin with ":", a folder of the application is written out as a full path, and
  // one that is already absolute stays as it is.
  EXPECT_STREQ(Config::GetStr("TFMPATH"), (":" + app + "Fonts/TFM/:/abs/").c_str());
  EXPECT_STREQ(Config::GetStr("HEADERPATH"), (":" + app + "PS/").c_str());
  // ps_folders feeds both this path and HEADERPATH, but not FIGPATH, which remains null below.
  EXPECT_STREQ(Config::GetStr("CONFIGPATH"), (":" + app + "PS/").c_str());
  // The entries here are file name patterns, so there is no leading ":" and the program's folder
  // is put before the pattern.
  EXPECT_STREQ(Config::GetStr("PKPATH"), ("%f.%dpk:" + app + "PK/%f.%dpk").c_str());
  EXPECT_EQ(Config::GetStr("FIGPATH"), nullptr);
  // The application's own TeX/Unix folder is appended after the default list, so the system's
  // folders are searched first.
  EXPECT_STREQ(Config::GetStr("unix_path"),
               ("/usr/local/bin:/usr/bin:/bin:/usr/local/teTeX/bin:" + app + "TeX/Unix").c_str());
  Read("unix_path\n");
  // An empty unix_path drops the defaults but not the application's folder, and no stray ":" is
  // left before it.
  EXPECT_STREQ(Config::GetStr("unix_path"), (app + "TeX/Unix").c_str());
  EXPECT_STREQ(Config::GetStr("send_ps"), "lpr");
  // "~/" and "$NAME/" stand for folders; an unset name stays as written.
  ConfigTestUtil::ScopedEnv home("HOME", app + "home");
  Write("home/fonts/a.vf", "x");
  // A folder really named "$NOPE" is made, so the unexpanded name can be found. This relies on
  // NOPE not being set in the environment.
  Write("$NOPE/b.vf", "x");
  TestUtil::ClearTerminal();
  Read("vf_folders ~/fonts/ $NOPE/\n");
  EXPECT_STREQ(Config::GetStr("VFPATH"), (":" + app + "home/fonts/:" + app + "$NOPE/").c_str());
  EXPECT_EQ(Terminal().find("Unknown folder: ~"), std::string::npos) << Terminal();
  EXPECT_EQ(Terminal().find("Unknown folder: $"), std::string::npos) << Terminal();
  // An unknown name gives an empty string and an alert, unlike a known path that is not set, which
  // gives null.
  EXPECT_STREQ(Config::GetStr("nonsense"), "");
  ASSERT_FALSE(Platform::DialogHistory().empty());
  EXPECT_EQ(Platform::DialogHistory().back().params[1], "nonsense");
}

}  // namespace
