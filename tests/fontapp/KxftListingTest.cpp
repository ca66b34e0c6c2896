/*
 * Checks the configuration's listing both ways: that its text can be read in again as a
 * configuration file, and that its layout stays exactly as written. A test loads settings with
 * Read, which fills the globals of KxftConfig, then has ShowConfig print them to the terminal and
 * takes the text from there. The round-trip test resets those globals before it reads the listing,
 * so the copies taken before and after must match. The other tests compare fixed pieces of each
 * section and the wrapping of long lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontapp/KxftConfig.h"
#include "support/UnixPaths.h"
#include "support/TermIO.h"
#include "tests/fontapp/FontConfigTestUtil.h"

namespace {

using FontConfigTestUtil::Entries;
using Strings = std::vector<std::string>;
namespace C = KxftConfig;

class KxftListingTest : public FontConfigTestUtil::FontConfigTest {
 protected:
  // The terminal is cleared first, so the result holds this listing alone; messages of an earlier
  // Read are lost, so check them before calling this.
  std::string Listing(int16_t section) {
    TestUtil::ClearTerminal();
    C::ShowConfig(section);
    return Terminal();
  }
};

// Everything a listing shows, read back from the listing, gives the same
// settings (folders compared in the slash form the tools get).
TEST_F(KxftListingTest, ListingReadsBackToTheSameSettings) {
  MakeFolder("MF/Inputs");
  MakeFolder("MF/My Fonts");
  MakeFolder("MF/Bases");
  Write("MF/mf.pool", "");
  // The values are picked to be hard to write back: names with spaces, a shortcut with an empty
  // key, "-" entries, folders in colon and slash form, and a bar inside a name, though listings
  // also use a bar to continue a line.
  const std::string config =
      "command_keys Metafont,1,M \"Tools,Run GFtoPK,$47\" File,Save,\n"
      "config_files plain - \"my fonts\" cm\nhelp_files a.txt b\\|c\n"
      "delete_files .log .gf - .tfm\nbase_files plain cmbase\n"
      "input_folders :MF:Inputs: \":MF:My Fonts:\" - MF/Bases/\nbase_folders :MF:Bases:\n"
      "tfm_folders MF/Inputs/\npk_file \":MF:My Fonts:^s.^dpk\"\nmaketexpk_base cmbase\n"
      "pool_file :MF:mf.pool\ntext_editor $00000001\n"
      "delete_log t\ndelete_gf t\nimages t\nverbose t\n"
      "main_memory 250000\nmax_strings 7500\nhalf_error_line 42\nmax_print_line 79\n"
      "screen_width 640\nscreen_depth 480\nmf_display \"a b\"\n";
  ASSERT_TRUE(Read(config));
  ASSERT_EQ(Errors(), 0) << Terminal();
  const std::string listing = Listing(0);

  // Holds copies, because the reset and the second Read overwrite the globals they come from.
  struct Snapshot {
    std::vector<Strings> lists;
    std::vector<std::string> folders;
    std::vector<std::string> strings;
    std::vector<bool> flags;
    std::vector<int32_t> numbers;
    Platform::OSType editor;
  };
  // GetNext takes no key and goes on from the last GetStr, so one walk must finish before another
  // lookup starts.
  auto walk = [](const char* key) {
    std::vector<std::string> v;
    for (const char* p = C::GetStr(key); p; p = C::GetNext()) v.push_back(p);
    return v;
  };
  auto snapshot = [&] {
    Snapshot s;
    s.lists = {Entries(C::keylist), Entries(C::configlist), Entries(C::helplist),
               Entries(C::dellist), Entries(C::baselist)};
    // The key is put before each folder, so a folder that comes back under another key counts as a
    // difference.
    for (const char* key : {"input_folders", "base_folders", "tfm_folders", "ps_folders"})
      for (const std::string& f : walk(key)) s.folders.push_back(std::string(key) + " " + f);
    // The template is shown (and read back) in its slash form.
    std::string pk = KxExtras::IsUnixPath(C::pktemplate) ? C::pktemplate
                                                         : UnixPaths::HFSToUnixPath(C::pktemplate);
    s.strings = {pk, C::makebase, C::GetStr("pool_file"), C::GetStr("mf_display")};
    s.flags = {C::deletelog, C::deletetfm, C::deletegf, C::autoquit,
               C::mnemonics, C::images,    C::verbose};
    // Keys that the configuration leaves out, such as buf_size, are compared too, so a listing
    // must not change them either.
    for (const char* key : {"main_memory", "buf_size", "max_strings", "string_vacancies",
                            "pool_size", "move_size", "stack_size", "max_wiggle", "path_size",
                            "max_kerns", "lig_table_size", "gf_buf_size", "error_line",
                            "half_error_line", "max_print_line", "screen_width", "screen_depth"})
      s.numbers.push_back(C::GetLong(key));
    s.editor = KxExtras::textcreator;
    return s;
  };
  Snapshot before = snapshot();
  // Without this reset the old values would still be in place, and a setting missing from the
  // listing would go unnoticed.
  C::SetDefaults();
  KxExtras::textcreator = Platform::FourCC("ALFA");
  TestUtil::ClearTerminal();
  ASSERT_TRUE(Read(listing, "listing.cfg"));
  EXPECT_EQ(Errors(), 0) << Terminal() << "\nlisting:\n" << listing;
  Snapshot after = snapshot();
  EXPECT_EQ(after.lists, before.lists);
  EXPECT_EQ(after.folders, before.folders);
  EXPECT_EQ(after.strings, before.strings);
  EXPECT_EQ(after.flags, before.flags);
  EXPECT_EQ(after.numbers, before.numbers);
  EXPECT_EQ(after.editor, before.editor);
  // The editor is a global outside KxftConfig; the next test expects to see ALFA listed.
  KxExtras::textcreator = Platform::FourCC("ALFA");
}

TEST_F(KxftListingTest, SectionsAsTheyAreWritten) {
  MakeFolder("MF/Inputs");
  MakeFolder("MF/Old Fonts");
  Write("MF/pool", "");
  ASSERT_TRUE(Read("base_files plain - cm\ninput_folders :MF:Inputs:\n"
                   "tfm_folders :MF:Inputs: \":MF:Old Fonts:\"\npool_file :MF:pool\n"
                   "auto_quit t\n"));
  std::string files = Listing(2);
  EXPECT_EQ(files.substr(0, 22), "% Files and folders:\n\n");
  // A lone "-" is listed as "--".
  EXPECT_NE(files.find("\nbase_files     = plain -- cm\n"), std::string::npos) << files;
  EXPECT_NE(files.find("\ninput_folders  = MF/Inputs/\n"), std::string::npos) << files;
  // With two folders each gets its own line, and a bar continues the list. The quoted name is
  // indented by two spaces instead of three, so that the names themselves line up.
  EXPECT_NE(files.find("\ntfm_folders    = |\n   MF/Inputs/ |\n  \"MF/Old Fonts/\"\n"),
            std::string::npos)
      << files;
  EXPECT_NE(files.find("\npool_file      = MF/pool\ntext_editor    = ALFA\n"), std::string::npos)
      << files;

  std::string flags = Listing(3);
  EXPECT_NE(flags.find("% Flags:\n\ndelete_log = false   (used by MakeTeXPK)\n"),
            std::string::npos)
      << flags;
  EXPECT_NE(flags.find("\nauto_quit  = true    (ditto)\n"), std::string::npos) << flags;
  EXPECT_NE(flags.find("\nverbose    = false   (used by TFtoPL/PLtoTF/VFtoVP/VPtoVF)\n"),
            std::string::npos);

  std::string params = Listing(4);
  // The 48 characters are the 24 of the heading and its blank line, the 21 of the main_memory
  // line, and "buf" from the next one.
  EXPECT_EQ(params.substr(0, 48), "% Metafont parameters:\n\nmain_memory      = 0\nbuf");
  EXPECT_NE(params.find("\nmax_print_line   = 0\nerror_line       = 0\n"), std::string::npos);
  EXPECT_NE(params.find("\nscreen_width     = 100\nscreen_depth     = 100\nmf_display       = \n"),
            std::string::npos)
      << params;

  // Everything: the four sections, a new line between them.
  std::string all = Listing(0);
  EXPECT_EQ(all.substr(0, 24), "% Keyboard shortcuts:\n\nc");
  // An empty list ends right at its "=", with no space after it.
  EXPECT_NE(all.find("command_keys =\n\n% Files and folders:"), std::string::npos) << all;
  EXPECT_NE(all.find("\n\n% Flags:"), std::string::npos);
  EXPECT_NE(all.find("\n\n% Metafont parameters:"), std::string::npos);
}

TEST_F(KxftListingTest, LongListsWrapBeforeColumn76) {
  std::string line = "config_files";
  for (int k = 0; k < 12; ++k) line += " config" + std::to_string(k);
  ASSERT_TRUE(Read(line + "\n"));
  std::string files = Listing(2);
  // Cut down to this one entry, so that a wrap in another list cannot satisfy the checks.
  size_t start = files.find("config_files   =");
  size_t end = files.find("help_files");
  std::string shown = files.substr(start, end - start);
  EXPECT_NE(shown.find(" |\n   config"), std::string::npos) << shown;
  size_t lineEnd = shown.find('\n');
  // The name and "=" take 16 columns and each short entry 8 with its space: seven entries reach
  // 72, or 74 with " |", while an eighth would make 82. The lower bound catches a line broken too
  // early.
  EXPECT_LE(lineEnd, 78u);
  EXPECT_GT(lineEnd, 60u);
}

}  // namespace
