/*
 * Feeds the PK lister hand-written byte sequences and compares its terminal text and its x.pktype
 * report with the expected ones. Preamble and Cat build the files, HandMade joins one of every
 * packet form, and List stores and lists them. Another test takes its input from GFtoPK, so that
 * the two tools are checked against each other. The rest cover fatal errors, files cut at every
 * length, the report's name, and arguments and cancel. Byte offsets in the messages count from the
 * 22 bytes of Preamble, so a change to it shifts them all.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fontutils/GFtoPK.h"
#include "fontutils/PKtype.h"
#include "support/LowLevel.h"
#include "tests/fontutils/GFFixture.h"
#include "tests/fontutils/ToolFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class PKtypeTest : public ToolFixture::ToolTest {
 protected:
  int32_t List(const Bytes& pk) {
    Put("x.300pk", pk);
    return Run(PKtype::RunPKtype, {"pktype", "x.300pk"});
  }
};

// 22 bytes: command, version, comment length 3 and comment, then design size, check sum, hppp and
// vppp in four bytes each. The byte 0x81 is outside ASCII and shows as "?". An hppp of 262144 is 4
// pixels per point, and 4 * 72.27 gives the 289 dpi of the report.
Bytes Preamble() {
  return {0xF7, 0x59, 3, 'a', 'b', 0x81, 0x00, 0xA0, 0, 0, 0x12, 0x34, 0x56, 0x78,
          0, 4, 0, 0, 0, 4, 0, 0};
}

// Joins the parts in the order given, which is what fixes the offsets noted in HandMade.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Every kind of packet and command, with their offsets.
Bytes HandMade() {
  return Cat({Preamble(),
                  {0xF0, 2, 'x', 0x80},                  // 22: special
                  {0xF4, 0, 0, 0, 42},                   // 26: numeric special
                  {0xF6},                                // 31: no-op
                  {0xE8, 10, 65, 0x08, 0, 0, 10, 3, 3, 0, 2, 0xB6, 0x80},  // 32: bitmap
                  {0xD8, 11, 66, 0x08, 0, 0, 10, 10, 5, 0, 4, 0xE4, 0x18, 0x10},  // 45: packed
                  {0xE7, 0, 0, 0, 29, 0, 0, 1, 0, 0, 8, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0,  // 59: long
                   0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
                  {0xE0, 8, 67, 0, 0, 0, 0, 0, 0, 0, 0},  // 97: empty
                  {0x08, 8, 68, 0, 0, 0, 0, 5, 0, 0, 0},  // 108: packed, no rows
                  {0xF5, 0xF6}});                         // 119, 120
}

// The packet length shown is that of the whole packet. At byte 32 the stored length is 10, counted
// after the character code; flag, length and code add 3, giving 13 and the next packet at 45. That
// next raster, nybbles E 4 1 8 1 0, reads as a repeat count of 4, then 1 black, 8 white and 1
// black for a row of 10; the last nybble is padding. The long form at 59 has four-byte fields, so
// 29 + 9 = 38.
TEST_F(PKtypeTest, ReportOfAHandMadeFileMatchesGoldenText) {
  ASSERT_EQ(List(HandMade()), 0) << Terminal();
  EXPECT_EQ(Terminal(), "This is PKtype, Version 2.3\nInput file: x.300pk\nOutput file: x.pktype\n");
  EXPECT_EQ(Text("x.pktype"),
            "This is PKtype, Version 2.3\n"
            "'ab?'\n"
            "Design size = 10485760\n"
            "Checksum = 305419896\n"
            "Resolution: horizontal = 262144  vertical = 262144  (289 dpi)\n"
            "22:  Special: 'x?'\n"
            "26:  Num special: 42\n"
            "31:  No op\n"
            "32:  Flag byte = 232  Character = 65  Packet length = 13\n"
            "  Dynamic packing variable = 14\n"
            "  TFM width = 524288  dx = 655360 \n"
            "  Height = 3  Width = 3  X-offset = 0  Y-offset = 2\n"
            "  *.* \n  *.* \n  *.* \n"
            "45:  Flag byte = 216  Character = 66  Packet length = 14\n"
            "  Dynamic packing variable = 13\n"
            "  TFM width = 524288  dx = 655360 \n"
            "  Height = 5  Width = 10  X-offset = 0  Y-offset = 4\n"
            "  [4]1(8)1 \n"
            "59:  Flag byte = 231  Character = 256  Packet length = 38\n"
            "  Dynamic packing variable = 14\n"
            "  TFM width = 524288  dx = 655360  dy = 65536\n"
            "  Height = 1  Width = 1  X-offset = 0  Y-offset = 0\n"
            "  * \n"
            "97:  Flag byte = 224  Character = 67  Packet length = 11\n"
            "  Dynamic packing variable = 14\n"
            "  TFM width = 0  dx = 0 \n"
            "  Height = 0  Width = 0  X-offset = 0  Y-offset = 0\n"
            "108:  Flag byte = 8  Character = 68  Packet length = 11\n"
            "  Dynamic packing variable = 0\n"
            "  TFM width = 0  dx = 0 \n"
            "  Height = 0  Width = 5  X-offset = 0  Y-offset = 0\n"
            "   \n"
            "119:  Postamble\n"
            "120:  No op\n"
            "121 bytes read from packed file.\n");
}

TEST_F(PKtypeTest, LongRunListsWrapBeforeColumn78) {
  // The stored length 28 is 8 bytes of header after the code and 20 of raster.
  Bytes chr = {0x18, 28, 69, 0, 0, 0, 0, 1, 40, 0, 0};  // dyn_f 1, 1 x 40, black first
  // Each byte is two nybbles of 1, that is one black and one white run, so the 20 bytes fill the
  // 40 rows of one pixel and print as 80 characters.
  for (int i = 0; i < 20; ++i) chr.push_back(0x11);
  ASSERT_EQ(List(Cat({Preamble(), chr, {0xF5}})), 0) << Terminal();
  std::istringstream report(Text("x.pktype"));
  std::string line, runs;
  bool inRuns = false;
  int lines = 0;
  while (std::getline(report, line)) {
    // The run list has no heading; it is taken to be the lines between the "Height" line and the
    // postamble.
    if (line.rfind("  Height", 0) == 0) {
      inRuns = true;
      continue;
    }
    if (!inRuns) continue;
    if (line.find("Postamble") != std::string::npos) break;
    ++lines;
    EXPECT_LE(line.size(), 79u) << line;
    ASSERT_EQ(line.substr(0, 2), "  ");
    ASSERT_EQ(line.back(), ' ');
    // Two leading spaces and one trailing space belong to the layout, hence the 3 taken off; what
    // is left must join up without a gap where the line was broken.
    runs += line.substr(2, line.size() - 3);
  }
  // 80 characters don't fit into one line, so exactly one break is expected.
  EXPECT_EQ(lines, 2);
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "1(1)";
  EXPECT_EQ(runs, expected);
}

// The codes run up to 4 * 70 = 280, beyond one byte, so the converter must also write a character
// that the short packet form can't hold.
TEST_F(PKtypeTest, GFtoPKOutputListsWithoutErrors) {
  GFFixture::Font f;
  for (int code = 0; code < 5; ++code) {
    GFFixture::Char c;
    c.code = code * 70;
    c.rows = {"..*..", ".***.", "*****", ".***.", "..*.."};
    c.specials = {"spec" + std::to_string(code)};
    f.chars.push_back(c);
  }
  Put("x.300gf", GFFixture::Make(f));
  ASSERT_EQ(Run(GFtoPK::RunGFtoPK, {"gftopk", "x.300gf", "x.300pk"}), 0) << Terminal();
  TestUtil::ClearTerminal();
  ASSERT_EQ(Run(PKtype::RunPKtype, {"pktype", "x.300pk"}), 0) << Terminal();
  std::string report = Text("x.pktype");
  EXPECT_NE(report.find("Special: 'spec4'"), std::string::npos);
  size_t post = report.find(":  Postamble\n");
  ASSERT_NE(post, std::string::npos);
  std::string tail = report.substr(post);
  size_t noops = 0;
  // No-ops after the postamble pad a PK file to a multiple of four bytes, so more than three would
  // be too many.
  for (size_t at = tail.find("No op"); at != std::string::npos; at = tail.find("No op", at + 1)) ++noops;
  EXPECT_LE(noops, 3u);
}

// All damage follows an intact preamble, except in the first four cases. In the 2 by 2 characters,
// 0xFF holds two repeat counts for one row, 0x55 starts with a run of 5 where only 4 pixels exist,
// and 0x40 fills the box exactly but its packet claims one byte more than it uses.
TEST_F(PKtypeTest, FatalErrorsGoToTheTerminalAndKeepTheReport) {
  struct Case {
    const char* what;
    Bytes pk;
    std::string message;
  };
  Bytes pre = Preamble();
  std::vector<Case> cases = {
      {"empty", {}, "Bad PK file:  pre command missing!"},
      {"not pre", {0xF8, 0x59}, "Bad PK file:  pre command missing!"},
      {"no version", {0xF7}, "Wrong version of PK file!"},
      {"wrong version", {0xF7, 0x58}, "Wrong version of PK file!"},
      {"undefined command", Cat({pre, {0xF8}}), "Unexpected 248!"},
      {"pre again", Cat({pre, {0xF7}}), "Unexpected 247!"},
      {"two repeats", Cat({pre, {0xD8, 9, 65, 0, 0, 0, 0, 2, 2, 0, 0, 0xFF}, {0xF5}}),
       "Second repeat count for this row!"},
      {"more bits", Cat({pre, {0xD8, 9, 65, 0, 0, 0, 0, 2, 2, 0, 0, 0x55}, {0xF5}}),
       "Bad PK file: More bits than required!"},
      {"packet length", Cat({pre, {0xD8, 10, 65, 0, 0, 0, 0, 2, 2, 0, 0, 0x40}, {0xF5}}),
       "Bad PK file: Bad packet length!"},
      {"trailer", Cat({pre, {0xF5, 0xF6, 0}}), "Bad byte at end of file: 0"},
      {"ends after the preamble", pre,
       "Bad PK file: command or flag byte at byte 22 needs 1 byte, but the file ends at byte 22!"},
      {"special past the end", Cat({pre, {0xF3, 0x7F, 0, 0, 0, 'a'}}),
       "Bad PK file: special's text at byte 27 needs 2130706432 bytes, but the file ends at "
       "byte 28!"},
      {"huge bitmap",
       Cat({pre, {0xE7, 0, 0, 0, 29, 0, 0, 0, 65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  0x40, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
       "Bad PK file: Bad packet length! (bitmap at byte 59 needs 144115188075855872 bytes, but the "
       "file ends at byte 59)"},
      {"huge packed raster",
       Cat({pre, {0xD7, 0, 0, 0, 29, 0, 0, 0, 65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  0x40, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
       "Bad PK file: Bad packet length! (packed raster at byte 59 needs 1 byte, but the file ends at "
       "byte 59)"},
      {"ends in a character's header", Cat({pre, {0xD8, 10, 65, 0, 0, 0, 0, 2, 2, 0}}),
       "Bad PK file: Bad packet length! (y offset at byte 32 needs 1 byte, but the file ends at byte 32)"},
  };
  for (const auto& c : cases) {
    TestUtil::ClearTerminal();
    EXPECT_EQ(List(c.pk), 1) << c.what;
    EXPECT_EQ(Terminal(), "This is PKtype, Version 2.3\nInput file: x.300pk\n" + c.message + "\n")
        << c.what;
    const std::string report = Text("x.pktype");
    // A fatal error must leave a usable report: the heading is there and the last line is
    // finished, even when the error struck in the middle of a line.
    EXPECT_EQ(report.rfind("This is PKtype, Version 2.3\n", 0), 0u) << c.what;
    EXPECT_EQ(report.back(), '\n') << c.what << "\n" << report;
  }
}

// A file cut anywhere before its postamble ends the run naming the field
// it ends in, where that field starts and where the file ended; cut
// inside a character's packet, the message first says that the packet's
// length is bad.
TEST_F(PKtypeTest, EveryCutFileEndsTheRunNamingWhereItEnds) {
  // Cuts of 0 to 119 bytes are run, up to the postamble at byte 119. The common prefix is empty
  // because the message for one byte doesn't start with "Bad PK file: ".
  std::vector<std::string> last =
      EveryCut(PKtype::RunPKtype, {"pktype", "x.300pk"}, "x.300pk", HandMade(), 120, "");
  // Without its first two bytes the file has no pre command or no version.
  EXPECT_EQ(last.at(0), "Bad PK file:  pre command missing!");
  EXPECT_EQ(last.at(1), "Wrong version of PK file!");
  for (size_t at = 2; at < last.size(); ++at)
    EXPECT_EQ(last[at].rfind("Bad PK file: ", 0), 0u) << "cut at " << at << ": " << last[at];
  // The first number is the length kept, the byte in the text the start of the field. With 9 bytes
  // kept, design size has three of its four bytes and is named by its start, 6.
  const std::vector<ToolFixture::Cut> cuts = {
      {2, "pre's comment length at byte 2"},
      {5, "pre's comment at byte 3"},
      {9, "pre's design size at byte 6"},
      {10, "pre's check sum at byte 10"},
      {17, "pre's hppp at byte 14"},
      {21, "pre's vppp at byte 18"},
      {22, "command or flag byte at byte 22"},
      {23, "special's length at byte 23"},
      {25, "special's text at byte 24"},
      {30, "numeric special's value at byte 27"},
  };
  ToolFixture::ExpectNamed(last, "Bad PK file: ", cuts);
  // Cut inside a character's packet: the packet is shorter than its length.
  const std::vector<ToolFixture::Cut> inPackets = {
      {33, "packet length at byte 33"},
      {34, "character code at byte 34"},
      {37, "TFM width at byte 35"},
      {38, "dx at byte 38"},
      {39, "width at byte 39"},
      {40, "height at byte 40"},
      {41, "x offset at byte 41"},
      {42, "y offset at byte 42"},
      {44, "bitmap at byte 43"},
      {57, "packed raster at byte 57"},
      {63, "packet length at byte 60"},
      {67, "character code at byte 64"},
      {79, "dy at byte 76"},
      {95, "y offset at byte 92"},
      {96, "bitmap at byte 96"},
  };
  ToolFixture::ExpectNamed(last, "Bad PK file: Bad packet length! (", inPackets, ")");
  // At 119 all the packets are whole, so the message lacks the part about the packet length.
  ToolFixture::ExpectNamed(last, "Bad PK file: ", {{119, "command or flag byte at byte 119"}});
}

// The report is named after the file cut at its first full stop, with a
// suffix of its own, so that GFtype's report of the same font is kept.
TEST_F(PKtypeTest, TheReportHasANameOfItsOwn) {
  // This is the name GFtype would give its own report of the font; its text must be the same after
  // the run.
  TestUtil::WriteFile(Path("a.typ"), "GFtype's report\n");
  Put("a.b.300pk", Cat({Preamble(), {0xF5}}));
  ASSERT_EQ(Run(PKtype::RunPKtype, {"pktype", "a.b.300pk"}), 0);
  EXPECT_TRUE(Exists("a.pktype"));
  EXPECT_NE(Terminal().find("Output file: a.pktype\n"), std::string::npos);
  EXPECT_EQ(Text("a.typ"), "GFtype's report\n");
}

// With no argument the program's own name stands in the "Input file" line before the complaint. A
// cancelled run returns 1 and ends after that line, with neither a message nor an "Output file"
// line.
TEST_F(PKtypeTest, ArgumentsAndCancel) {
  EXPECT_EQ(Run(PKtype::RunPKtype, {"pktype"}), 1);
  EXPECT_EQ(Terminal(), "This is PKtype, Version 2.3\nInput file: pktype\n"
                        "Need exactly one file argument.\nOops; not enough arguments.\n");
  TestUtil::ClearTerminal();
  EXPECT_EQ(Run(PKtype::RunPKtype, {"pktype", "none.pk"}), 1);
  EXPECT_EQ(Terminal(), "This is PKtype, Version 2.3\nInput file: none.pk\n"
                        "PK file `none.pk' not found.\n");
  TestUtil::ClearTerminal();
  Put("x.300pk", Cat({Preamble(), {0xE0, 8, 67, 0, 0, 0, 0, 0, 0, 0, 0, 0xF5}}));
  CancelAtNextPoll();
  EXPECT_EQ(Run(PKtype::RunPKtype, {"pktype", "x.300pk"}), 1);
  EXPECT_EQ(Terminal(), "This is PKtype, Version 2.3\nInput file: x.300pk\n");
}

}  // namespace
