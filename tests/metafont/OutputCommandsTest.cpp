// The font metric and special statements in whole INIMF runs, with the
// TFM and GF files they lead to.
#include <vector>

#include "tests/metafont/GFReader.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

class OutputCommandsTest : public MFTestUtil::ProgramTest {
 protected:
  std::vector<uint8_t> Bytes(const std::string& name) { return TestUtil::ReadBytes(File(name)); }
  // The range is not checked, so from + n must not exceed b.size().
  static std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t from, size_t n) {
    return std::vector<uint8_t>(b.begin() + long(from), b.begin() + long(from + n));
  }
  bool Said(const std::string& text) { return terminal.find(text) != std::string::npos; }
};

TEST_F(OutputCommandsTest, HeaderBytesFontDimensionsAndExtensibleRecipes) {
  // The leading backslash keeps METAFONT from taking the line as a file name, so the job is called
  // mfput.
  EXPECT_EQ(RunMF({"--ini"}, {"\\designsize:=10; fontmaking:=1; headerbyte 9: \"A\", 66;"
                              " fontdimen 2: 3.5, 4; charlist \"a\": \"b\": \"c\";"
                              " extensible \"d\": \"a\", \"b\", \"c\", \"d\"; end"}),
            0);
  auto b = Bytes("mfput.tfm");
  ASSERT_GE(b.size(), 24u);
  EXPECT_EQ(b[3], 3);                                 // lh: header bytes up to 10
  // Header bytes count from 1, so byte 9 sits at offset 8 past the 24 bytes of counts. Bytes 9 and
  // 10 fall in the third word, which makes lh 3 and leaves two bytes of zero padding.
  EXPECT_EQ(Slice(b, 24 + 8, 4), (std::vector<uint8_t>{65, 66, 0, 0}));
  EXPECT_EQ(b[21], 1);                                // ne
  EXPECT_EQ(b[23], 3);                                // np
  // The extensible recipes and then the parameters close the file, so both are located from its
  // end: three parameters of 4 bytes, preceded by one recipe of 4.
  size_t end = b.size();
  EXPECT_EQ(Slice(b, end - 16, 4), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  // Parameters are stored as multiples of the design size in units of 2^-20. Parameter 1 was never
  // set and is 0; 3.5/10 gives 367002 = 0x5999A and 4/10 gives 419430 = 0x66666.
  EXPECT_EQ(Slice(b, end - 12, 12),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x05, 0x99, 0x9A, 0, 0x06, 0x66, 0x66}));
  EXPECT_TRUE(Said("Font metrics written on mfput.tfm.")) << terminal;
}

TEST_F(OutputCommandsTest, LigTablesWithKernsLigaturesAndSkips) {
  EXPECT_EQ(RunMF({"--ini"}, {"\\designsize:=10; fontmaking:=1;"
                              " ligtable \"A\": \"V\" kern -1, \"A\" =: \"B\", skipto 1;"
                              " ligtable \"B\": \"C\" |=:| \"D\", \"F\" kern 2, 1:: \"E\" kern 2;"
                              " end"}),
            0);
  auto b = Bytes("mfput.tfm");
  // With no characters shipped, the size is 24 bytes of counts, 8 of header, 16 for one entry in
  // each of the four dimension tables, 20 for five steps and 8 for two kerns: 76. The steps
  // therefore start at 48.
  ASSERT_GE(b.size(), 76u);
  EXPECT_EQ(b[17], 5);  // nl
  EXPECT_EQ(b[19], 2);  // nk
  // Each step holds a skip byte, the next character, an operation and a remainder. The skip of 2
  // passes over the "C" and "F" steps to label 1 at "E"; a skip byte of 128 ends the program.
  // Operation 128 is a kern with its index as remainder, and both kerns of 2 share index 1.
  EXPECT_EQ(Slice(b, 48, 20), (std::vector<uint8_t>{0, 'V', 128, 0, 2, 'A', 0, 'B', 0, 'C', 3, 'D',
                                                    0, 'F', 128, 1, 128, 'E', 128, 1}));
}

TEST_F(OutputCommandsTest, BadOperandsAreReportedAndRepaired) {
  // Scroll mode keeps the run going past each error, so one program can collect them all. The
  // result is 1 because errors were reported, yet the metric file is still written.
  EXPECT_EQ(RunMF({"--ini"}, {"\\scrollmode; designsize:=10; fontmaking:=1;"
                              " headerbyte 0.4: 1; charlist 300; fontdimen 1 2;"
                              " ligtable \"A\": \"B\" 3; special 3; end"}),
            1);
  for (const char* message :
       {">> 0.4\n! Improper location.", ">> 300\n! Invalid code has been replaced by 0.",
        "! Missing `:' has been inserted.", "! Illegal ligtable step.",
        ">> 3\n! Unsuitable expression.", "Font metrics written on mfput.tfm."})
    EXPECT_TRUE(Said(message)) << message << "\n" << terminal;
}

TEST_F(OutputCommandsTest, SpecialsGoToTheGFFileUnlessProofingIsNegative) {
  EXPECT_EQ(RunMF({"--ini"}, {"\\special \"abc\"; numspecial 7; proofing:=-1; special \"no\"; end"}),
            0);
  GFReader::Font f = GFReader::Read(Bytes("mfput.gf"));
  EXPECT_TRUE(f.chars.empty());
  // The string given after proofing turns negative is absent, and numspecial's number does not
  // count as a string.
  EXPECT_EQ(f.trailingspecials, (std::vector<std::string>{"abc"}));
  EXPECT_TRUE(Said("Output written on mfput.gf (0 characters, ")) << terminal;
}

TEST_F(OutputCommandsTest, TracingStatsLogsMemoryAndMetricFilePositions) {
  EXPECT_EQ(RunMF({"--ini"}, {"\\tracingstats:=1; designsize:=10; fontmaking:=1;"
                              " boundarychar:=65; ligtable ||: \"A\" kern 1; end"}),
            0);
  std::string log = Log("mfput");
  EXPECT_NE(log.find("\n \nHere is how much of METAFONT's memory you used:\n "), std::string::npos)
      << log;
  EXPECT_NE(log.find(" words of memory out of 30001\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" symbolic tokens out of 9500\n"), std::string::npos) << log;
  EXPECT_NE(log.find("b stack positions out of 30i,300n,30r,150p,500b\n"), std::string::npos)
      << log;
  // The boundary label's extra step is not counted.
  EXPECT_NE(log.find(" \n(You used 1w,1h,1d,1i,1l,1k,0e,0p metric file positions\n"
                     "  out of 256w,16h,16d,64i,300l,100k,256e,50p)\n"),
            std::string::npos)
      << log;
  auto b = Bytes("mfput.tfm");
  // The file holds more steps than the "1l" in the log, because both boundarychar and the ||:
  // label add an entry to the table.
  EXPECT_EQ(b.at(17), 1 + 1 + 1);  // the step, the boundary's, the left boundary's
}

}  // namespace

namespace {

class ShipoutStatementTest : public MFTestUtil::ProgramTest {
 protected:
  bool Said(const std::string& text) { return terminal.find(text) != std::string::npos; }
};

TEST_F(ShipoutStatementTest, APictureValueIsShippedWithTheCharactersMetrics) {
  // The character code is reduced modulo 256: -191 + 256 = 65, which is 'A'.
  EXPECT_EQ(RunMF({"--ini"}, {"\\designsize:=10; fontmaking:=1; charcode:=-191; charwd:=5;"
                              " chardx:=7; shipout nullpicture; end"}),
            0);
  GFReader::Font f = GFReader::Read(TestUtil::ReadBytes(File("mfput.gf")));
  ASSERT_EQ(f.chars.size(), 1u);
  EXPECT_EQ(f.chars[0].code, 'A');
  EXPECT_TRUE(f.chars[0].black.empty());
  ASSERT_EQ(f.locs.size(), 1u);
  // The escapement is in pixels scaled by 65536, while the width is relative to the design size in
  // units of 2^-20: 5/10 gives 1 << 19.
  EXPECT_EQ(f.locs[0].dx, 7 * 65536);
  EXPECT_EQ(f.locs[0].width, 1 << 19);
  EXPECT_TRUE(Said("[65]")) << terminal;
  EXPECT_TRUE(Said("Font metrics written on mfput.tfm.")) << terminal;
}

TEST_F(ShipoutStatementTest, SomethingElseThanAPictureIsReported) {
  EXPECT_EQ(RunMF({"--ini"}, {"\\scrollmode; numeric x; shipout x; shipout 3; end"}), 1);
  EXPECT_TRUE(Said("! Variable x is the wrong type (numeric).")) << terminal;
  EXPECT_TRUE(Said(">> 3\n! Not a suitable variable.")) << terminal;
  // The GF file is opened only when there is something to put in it, and both shipouts were
  // rejected.
  EXPECT_FALSE(TestUtil::Exists(File("mfput.gf")));
}

TEST_F(ShipoutStatementTest, DisplayNeedsAPictureVariableAndAnOpenWindow) {
  // Window 3 was never opened, and 16.2 is rounded to 16, past the last window number, 15. The
  // middle statement fails earlier, since 3 is no variable.
  EXPECT_EQ(RunMF({"--ini"}, {"\\scrollmode; picture p; display p inwindow 3;"
                              " display 3 inwindow 1; display p inwindow 16.2; end"}),
            1);
  EXPECT_TRUE(Said(">> 3\n! Bad window number.\n")) << terminal;
  EXPECT_TRUE(Said(">> 3\n! Not a suitable variable.")) << terminal;
  EXPECT_TRUE(Said(">> 16\n! Bad window number.\n")) << terminal;
}

}  // namespace
