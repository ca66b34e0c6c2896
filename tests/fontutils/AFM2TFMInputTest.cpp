// afm2tfm's options and file names, the AFM reader with its error
// reports, encoding files and their LIGKERN commands, cancellation and
// the arena's limit.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Events.h"
#include "tests/fontutils/AFM2TFMTest.h"

namespace {

using FontTest::AFM;
using FontTest::AFM2TFMTest;
using FontTest::Char;
using FontTest::EncodingFile;
using TestUtil::TerminalText;

// The usage text stands alone when no words are given and comes before the "! incorrect usage"
// line in the usage errors below. The tests compare the whole terminal text, so a change to the
// wording or to the blanks of the continuation lines must be made here too.
const std::string kUsage =
    "Usage: afm2tfm foo[.afm] [-O] [-u] [-v|-V bar[.vpl]]\n"
    "               [-e expansion] [-s slant] [-c capheight]\n"
    "               [-p|-t|-T encodingfile] [foo[.tfm]]\n";

// A small font: A, B, V at their ASCII codes.
std::string SmallFont(const std::vector<std::string>& more = {}) {
  // The arguments are code, width, name and then the box: left, bottom, right, top. V reaches 10
  // below the baseline, and no right edge goes past its width (590 of 600, 530 of 550, 615 of
  // 620), so none of the three gets an italic correction.
  std::vector<std::string> lines = {Char(65, 600, "A", 10, 0, 590, 700),
                                    Char(66, 550, "B", 20, 0, 530, 690),
                                    Char(86, 620, "V", 5, -10, 615, 700)};
  // Extra lines go after the characters, so a kern or composite given here can refer to A, B and
  // V, and a faulty line is met when the good ones have been read.
  lines.insert(lines.end(), more.begin(), more.end());
  return AFM(lines);
}

// The base of the input tests. Each test gets a fresh foo.afm, and Output runs the program and
// hands back exactly what that run printed, so that whole messages can be compared.
class AFM2TFMInput : public AFM2TFMTest {
 protected:
  void SetUp() override {
    AFM2TFMTest::SetUp();
    Write("foo.afm", SmallFont());
  }
  // The terminal text of a run on the given words.
  std::string Output(const std::vector<std::string>& words, int expectedStatus) {
    // Without this the text of an earlier run in the same test would come first in the answer and
    // break the exact comparisons.
    TestUtil::ClearTerminal();
    // CancelWhenDue sets this flag. It is cleared before the run because the cancellation test
    // calls Output again after a cancelled run.
    LowLevel::interrupted = false;
    // An EXPECT and not an ASSERT: gtest's ASSERT returns without a value, which a function
    // answering a string cannot do. The terminal text in the message tells why a run ended with
    // another status.
    EXPECT_EQ(Run(words), expectedStatus) << TerminalText();
    return TerminalText();
  }
};

// The input name gets .afm when it has no extension, and the output name gets .tfm in the same way
// but keeps one of its own: bar gives bar.tfm, bar.x stays bar.x. The map line drops both folder
// and extension, so sub/baz.tfm is listed as baz.
TEST_F(AFM2TFMInput, FileNamesOfInputOutputAndTheFontMapLine) {
  // A name with a blank cannot stand in a map line: the line says so.
  const std::string blank =
      "\nWarning: a name in this line holds a blank, which ends a name in psfonts.map;\n"
      "give the files names without blanks before using the line.";
  struct Case {
    std::vector<std::string> words;
    const char* tfm;
    std::string mapline;
  } cases[] = {{{"foo"}, "foo.tfm", "foo Test-Roman"},
               {{"foo.afm"}, "foo.tfm", "foo Test-Roman"},
               {{"foo.afm", "bar"}, "bar.tfm", "bar Test-Roman"},
               {{"foo.afm", "bar.x"}, "bar.x", "bar Test-Roman"},
               {{"foo.afm", "sub/baz"}, "sub/baz.tfm", "baz Test-Roman"},
               {{"foo.afm", "my font"}, "my font.tfm", "my font Test-Roman" + blank},
               {{"foo.afm", "-p", "my enc.enc", "enc"}, "enc.tfm",
                "enc Test-Roman \" MyEnc ReEncodeFont \" <my enc.enc" + blank}};
  // In the last case the font name enc has no blank but the encoding's file name has, and the
  // warning is still due, since that name stands in the map line too.
  Write("my enc.enc", EncodingFile("MyEnc", {{65, "A"}, {66, "B"}}));
  // The run does not make folders for its output, so sub must exist before sub/baz.tfm is written.
  std::filesystem::create_directory(Path("sub"));
  for (const Case& c : cases) {
    std::string t = Output(c.words, 0);
    EXPECT_EQ(t, std::string("Here is the line for psfonts.map:\n") + c.mapline + "\n") << c.tfm;
    EXPECT_TRUE(Exists(c.tfm)) << c.tfm;
    EXPECT_FALSE(Bytes(c.tfm).empty()) << c.tfm;
    // The first two cases both write foo.tfm. With the file removed, the second cannot pass on the
    // output of the first.
    std::filesystem::remove(Path(c.tfm));
  }
}

// Each run must end with status 1 and print just the text given. The order of the checks shows in
// the cases with missing.afm: an option without its word gives the usage error before the missing
// input is noticed, while a surplus word after the output name does not come before it.
TEST_F(AFM2TFMInput, OptionErrorsStopTheRunWithoutAnInputLine) {
  struct Case {
    std::vector<std::string> words;
    std::string output;
  } cases[] = {
      {{"foo.afm", "-e", "0.005"}, "! Bad extension factor\n"},
      {{"foo.afm", "-e", "wide"}, "! Bad extension factor\n"},
      {{"foo.afm", "-s", "x"}, "! Bad slant parameter\n"},
      {{"foo.afm", "-c", "0"}, "! Bad small caps height\n"},
      {{"foo.afm", "bar.tfm", "-v", "baz"}, kUsage + "! incorrect usage\n"},
      {{"foo.afm", "-e"}, kUsage + "! incorrect usage\n"},
      {{"foo.afm", "-v", "no/such/folder/x"}, "! can't open vpl output file no/such/folder/x.vpl (No such file or directory)\n"},
      {{"missing.afm", "-x"}, kUsage + "! incorrect usage\n"},
      {{"missing.afm", "a", "b"}, "! can't open afm input file\n"},
      {{"foo.afm", "no/such/folder/x"}, "! can't open tfm output file no/such/folder/x.tfm (No such file or directory)\n"},
      {{}, kUsage},
  };
  // An earlier error's input line is not shown again.
  Write("bad.afm", AFM({"C 65 ; W0X 1 ;"}));
  // This run fails inside a line of the AFM file and so leaves an input line behind. The cases
  // below would show that line after their own message if the error report did not start afresh
  // with each run.
  EXPECT_EQ(Run({"bad.afm"}), 1);
  for (const Case& c : cases) {
    std::string joined;
    // The joined words serve only to name the case when it fails.
    for (const std::string& w : c.words) joined += w + " ";
    EXPECT_EQ(Output(c.words, 1), c.output) << joined;
  }
  // A refused run leaves no TFM file behind, neither under the name of the missing input nor under
  // the output name given before the misplaced option.
  EXPECT_FALSE(Exists("missing.tfm"));
  EXPECT_FALSE(Exists("bar.tfm"));
}

TEST_F(AFM2TFMInput, UnknownOptionsAreSkippedWithTheirWord) {
  // The word after an unknown option is taken with it, so y and 0.5 are not mistaken for the
  // output name. -O and -u are known and take no word, which leaves out as the output name. The
  // slash form is not accepted for c, so -/c counts as unknown.
  EXPECT_EQ(Output({"foo.afm", "-x", "y", "-/c", "0.5", "-O", "-u", "out"}, 0),
            "Unknown option -x y will be ignored.\nUnknown option -/c 0.5 will be ignored.\n"
            "Here is the line for psfonts.map:\nout Test-Roman\n");
  EXPECT_TRUE(Exists("out.tfm"));
}

TEST_F(AFM2TFMInput, SlashOptionsAreTheCapitalLetters) {
  // -/v acts as -V. The small-caps font shows by -CSC in the family name and by the second font,
  // MAPFONT D 1, while the VTITLE repeats the option as it was typed.
  ASSERT_EQ(Run({"foo.afm", "-/v", "sc"}), 0) << TerminalText();
  std::string vpl = Read("sc.vpl");
  EXPECT_NE(vpl.find("(VTITLE Created by afm2tfm foo.afm -/v sc)"), std::string::npos) << vpl;
  EXPECT_NE(vpl.find("(FAMILY TeX-foo-CSC)"), std::string::npos);
  EXPECT_NE(vpl.find("MAPFONT D 1"), std::string::npos);
}

TEST_F(AFM2TFMInput, FontMapLineCarriesSlantExtensionAndReEncoding) {
  Write("my.enc", EncodingFile("MyEnc", {{65, "A"}, {66, "B"}}));
  // -T sets the encoding of the input as well as of the output, so the raw font is re-encoded and
  // the line must name both the encoding and its file.
  std::string t = Output({"foo.afm", "-s", "0.167", "-T", "my.enc"}, 0);
  EXPECT_EQ(t,
            "Here is the line for psfonts.map:\nfoo Test-Roman \" 0.167 SlantFont MyEnc "
            "ReEncodeFont \" <my.enc\n");
  // The number goes into the line as it was typed: .80 is not rewritten as 0.8.
  t = Output({"foo.afm", "-e", ".80", "-p", "my.enc"}, 0);
  EXPECT_EQ(t,
            "Here is the line for psfonts.map:\nfoo Test-Roman \" .80 ExtendFont MyEnc "
            "ReEncodeFont \" <my.enc\n");
  // -t changes the output encoding alone. The raw font keeps its own codes, so the line has
  // neither ReEncodeFont nor a file to load.
  t = Output({"foo.afm", "-e", "1.2", "-t", "my.enc"}, 0);
  EXPECT_EQ(t, "Here is the line for psfonts.map:\nfoo Test-Roman \" 1.2 ExtendFont \"\n");
}

// The caret marks where reading stopped, which is past the offending word and the blank after it.
// In the first case W0X fills columns 7 to 9 and the blank column 10, so the caret stands at 11,
// under the 6 of 600. When the word ends the line, the caret stands just behind the line, as with
// ItalicAngle abc, 15 characters long.
TEST_F(AFM2TFMInput, SyntaxErrorsShowTheLineAndACaretAtTheReadingPosition) {
  struct Case {
    std::string line;
    std::string message;
    size_t caret;
  } cases[] = {
      {"C 65 ; W0X 600 ; N A ; B 0 0 1 1 ;", "WX expected: ! syntax error", 11},
      {"C 65 ; WX 600 ; N A ;", "B expected: ! syntax error", 21},
      {"C 65 ; WX 600 ; N A ; B 0 0 1 1 ; L", "; expected: ! syntax error", 35},
      {"C x ; WX 600 ; N A ; B 0 0 1 1 ;", "! integer expected", 4},
      {"C 65 ; WX 600 ; N A ; B 0 0 1 y ;", "! integer expected", 32},
      {"ItalicAngle abc", "! number expected", 15},
      {"XHeight\tlow", "! integer expected", 11},
      {"CC Zzz 1 ; PCC A 0 0 ;", "! composite character name not found", 7},
      {"CC A 2 , PCC B 0 0 ;", "; expected: ! syntax error", 9},
  };
  for (const Case& c : cases) {
    // The faulty line follows a sound font, so the message must show that line and not an earlier
    // one.
    Write("bad.afm", SmallFont({c.line}));
    // The caret's indent is made of blanks and counts a tab as one column: XHeight, the tab and
    // low make 7 + 1 + 3 = 11.
    EXPECT_EQ(Output({"bad.afm"}, 1),
              c.message + "\n" + c.line + "\n" + std::string(c.caret, ' ') + "^\n")
        << c.line;
  }
}

TEST_F(AFM2TFMInput, KernFromAMissingCharacterIsReportedAndSkipped) {
  Write("k.afm", SmallFont({"KPX Q A -50", "KPX A V -80", "KPX A Q -30"}));
  // Q is not in the font. As the first character of a pair it is reported with its line and the
  // run goes on to status 0; as the second character, in KPX A Q, it is passed over without a
  // message.
  EXPECT_EQ(Output({"k.afm", "-v", "k.vpl"}, 0),
            "kern char not found\nKPX Q A -50\n      ^\n"
            "Here is the line for psfonts.map:\nk Test-Roman\n");
  std::string vpl = Read("k.vpl");
  // The STOP directly after the kern to V shows that A's kern to Q has left nothing in the
  // program.
  EXPECT_NE(vpl.find("(LABEL C A)\n   (KRN C V R -80)\n   (STOP)\n"), std::string::npos) << vpl;
}

TEST_F(AFM2TFMInput, AnAFMWithoutCharactersStopsAfterTheBuiltInCommands) {
  Write("empty.afm", AFM({Char(-1, 500, "A", 0, 0, 1, 1)}));
  // The font's one character has the code -1, so nothing is left to encode. The line shown is a
  // built-in LIGKERN command, because those are read before the characters are counted and the
  // error report shows the line read last.
  EXPECT_EQ(Output({"empty.afm"}, 1), "! no Adobe characters\n% LIGKERN ff l =: ffl ;\n^\n");
}

// Runs on foo.afm with an output encoding whose LIGKERN comment is the
// statement given.
class LigKern : public AFM2TFMInput {
 protected:
  // Writes an encoding of A, B and V with the statement as its LIGKERN comment, then makes a
  // virtual font with it as output encoding. The result is in lk.vpl, which a later call in the
  // same test writes anew.
  std::string WithStatement(const std::string& statement, int status) {
    Write("lk.enc",
          EncodingFile("LK", {{65, "A"}, {66, "B"}, {86, "V"}}, "% LIGKERN " + statement + "\n"));
    return Output({"foo.afm", "-t", "lk.enc", "-v", "lk.vpl"}, status);
  }
};

// The text "% LIGKERN " takes 10 columns, so the statement starts at column 10. Most faults are
// found when the semicolon has been read, which puts the caret behind it: A B ; ends at 15. A
// fifth word is refused as soon as it is read, so A B C D E ; stops at 20, on the semicolon.
TEST_F(LigKern, RuleErrorsShowTheCommentLine) {
  struct Case {
    const char* statement;
    const char* message;
    size_t caret;
  } cases[] = {
      {"A B C D E ;", "! too many parameters in lig kern data", 20},
      {"A B ;", "! too few parameters in lig kern data", 15},
      {"A B =: V ; A", "! too few parameters in lig kern data", 22},
      {"|| = 300 ;", "! boundary character number must be 0..255", 20},
      {"|| = -1 ;", "! boundary character number must be 0..255", 19},
      {"|| = 32 ; || = 33 ;", "! multiple boundary character commands?", 29},
      {"|| = x ;", "! expected number assignment for boundary char", 18},
      {"A B =:: V ;", "! bad ligature op specified", 21},
      {"A B =: || ;", "! you can't lig to the boundary character!", 21},
      {"|| || =: A ;", "! you can't lig boundarychar boundarychar!", 22},
      {"A B V ;", "! bad form in LIGKERN command", 17},
      {"A B V W X", "! too many parameters in lig kern data", 19},
  };
  for (const Case& c : cases) {
    // The report shows the whole comment line, so the expected text is put together in the same
    // way as in WithStatement.
    std::string line = std::string("% LIGKERN ") + c.statement;
    EXPECT_EQ(WithStatement(c.statement, 1),
              std::string(c.message) + "\n" + line + "\n" + std::string(c.caret, ' ') + "^\n")
        << c.statement;
  }
}

TEST_F(LigKern, AnEncodingFileWithCommandsReplacesTheBuiltInOnes) {
  // The codes fix the octal numbers expected below: fi at 174 is O 256 and A at 65 is O 101. The
  // two kerns with zero tell whether the built-in commands that remove the digits' kerns were
  // applied.
  Write("f.afm", AFM({Char(102, 300, "f", 0, 0, 350, 700), Char(105, 280, "i", 0, 0, 270, 680),
                      Char(174, 560, "fi", 0, 0, 550, 700), Char(48, 500, "zero", 0, 0, 500, 680),
                      Char(65, 600, "A", 0, 0, 600, 700), "KPX zero zero -20", "KPX A zero -10"}));
  // The built-in commands: f i makes fi; kerns of the digits go.
  ASSERT_EQ(Run({"f.afm", "-v", "f.vpl"}), 0) << TerminalText();
  std::string vpl = Read("f.vpl");
  EXPECT_NE(vpl.find("(LABEL C f)\n   (LIG C i O 256)\n   (STOP)\n"), std::string::npos) << vpl;
  // Both kerns of this font involve zero, so a single KRN left in the file would mean that the
  // built-in removal did not run.
  EXPECT_EQ(vpl.find("KRN"), std::string::npos) << vpl;
  // An encoding with its own command: only that one applies.
  Write("own.enc", EncodingFile("Own", {{48, "zero"}, {65, "A"}, {102, "f"}, {105, "i"}},
                                "% LIGKERN i f =: A ;\n"));
  ASSERT_EQ(Run({"f.afm", "-t", "own.enc", "-v", "f.vpl"}), 0) << TerminalText();
  vpl = Read("f.vpl");
  EXPECT_EQ(vpl.find("(LIG C i O 256)"), std::string::npos) << vpl;
  EXPECT_NE(vpl.find("(LABEL C i)\n   (LIG C f O 101)\n   (STOP)\n"), std::string::npos) << vpl;
  // The kern between two zeros is back, since the file's own command took the place of the
  // built-in ones that had removed it.
  EXPECT_NE(vpl.find("(LABEL C 0)\n   (KRN C 0 R -20)\n   (STOP)\n"), std::string::npos) << vpl;
  // A LIGKERN comment with nothing in it still counts as the file's own.
  Write("none.enc", EncodingFile("None", {{102, "f"}, {105, "i"}}, "%LIGKERN\n"));
  ASSERT_EQ(Run({"f.afm", "-t", "none.enc", "-v", "f.vpl"}), 0) << TerminalText();
  // The blank after LIG matters: without it the search would also find the LIGTABLE list.
  EXPECT_EQ(Read("f.vpl").find("LIG "), std::string::npos);
}

TEST_F(LigKern, KernEditsAndLigatureReplacement) {
  Write("f.afm",
        AFM({Char(65, 600, "A", 0, 0, 600, 700), Char(86, 600, "V", 0, 0, 600, 700),
             Char(87, 800, "W", 0, 0, 800, 700), Char(66, 500, "B", 0, 0, 500, 700, " L V W ;"),
             "KPX A V -80", "KPX A W -60", "KPX V A -70", "KPX W A -50"}));
  // Here {} removes a kern, with * for the left side of any pair, and <> lets two characters share
  // their kerns. A {} W takes away the -60, and * {} A the -70 of V and the -50 of W. The operator
  // |=:> comes out as /LIG> in the VPL file.
  Write("e.enc",
        EncodingFile("E", {{65, "A"}, {66, "B"}, {86, "V"}, {87, "W"}},
                     "% LIGKERN A {} W ; * {} A ; B <> A ; W <> V ;\n% LIGKERN B V |=:> A ;\n"));
  ASSERT_EQ(Run({"f.afm", "-t", "e.enc", "-v", "f.vpl"}), 0) << TerminalText();
  std::string vpl = Read("f.vpl");
  // A keeps only its kern to V; every kern to A went, so W has none and
  // V none to share. B would share A's kerns, but its ligature (replaced
  // by the command) is a program of its own, and it keeps only that.
  EXPECT_NE(vpl.find("(LIGTABLE\n   (LABEL C A)\n   (KRN C V R -80)\n   (STOP)\n   (LABEL C B)\n"
                     "   (/LIG> C V O 101)\n   (STOP)\n   )\n"),
            std::string::npos)
      << vpl;
}

TEST_F(LigKern, BoundaryCharacterLigatures) {
  // The first || is the left boundary and the second the right one. Code 32 is O 40, B is O 102
  // and V is O 126.
  std::string statements = "|| = 32 ; || A =: B ; A || =: V ;";
  EXPECT_EQ(WithStatement(statements, 0), "Here is the line for psfonts.map:\nfoo Test-Roman\n");
  std::string vpl = Read("lk.vpl");
  EXPECT_NE(vpl.find("(BOUNDARYCHAR O 40)\n"), std::string::npos) << vpl;
  // The left-boundary ligature becomes a program under its own label, while the right boundary is
  // written as the character O 40 in A's program, which is why it needs the code set by || = 32.
  EXPECT_NE(vpl.find("(LIGTABLE\n   (LABEL BOUNDARYCHAR)\n   (LIG C A O 102)\n   (STOP)\n"
                     "   (LABEL C A)\n   (LIG O 40 O 126)\n   (STOP)\n   )\n"),
            std::string::npos)
      << vpl;
  // Without a boundary character the right-boundary ligature has no code.
  WithStatement("A || =: V ;", 0);
  vpl = Read("lk.vpl");
  // Searching without a bracket covers both the BOUNDARYCHAR property and the label of that name.
  EXPECT_EQ(vpl.find("BOUNDARY"), std::string::npos) << vpl;
  EXPECT_EQ(vpl.find("LIG "), std::string::npos) << vpl;
}

TEST_F(LigKern, FixedPitchFontsGetNoLigaturesButKeepKernEdits) {
  // A has a ligature from the AFM file and gets another from the encoding; neither may appear. The
  // kern of B to V is removed by B {} V, and A's kern of -10 stays.
  Write("m.afm", AFM({"IsFixedPitch true", Char(65, 600, "A", 0, 0, 600, 700, " L B V ;"),
                      Char(66, 600, "B", 0, 0, 600, 700), Char(86, 600, "V", 0, 0, 600, 700),
                      "KPX A V -10", "KPX B V -20"}));
  Write("m.enc", EncodingFile("M", {{65, "A"}, {66, "B"}, {86, "V"}},
                              "% LIGKERN A B =: V ; B {} V ; || = 66 ;\n"));
  ASSERT_EQ(Run({"m.afm", "-t", "m.enc", "-v", "m.vpl"}), 0) << TerminalText();
  std::string vpl = Read("m.vpl");
  // The boundary character is kept although ligatures are dropped: 66 is O 102.
  EXPECT_NE(vpl.find("(BOUNDARYCHAR O 102)\n"), std::string::npos) << vpl;
  EXPECT_NE(vpl.find("(LIGTABLE\n   (LABEL C A)\n   (KRN C V R -10)\n   (STOP)\n   )\n"),
            std::string::npos)
      << vpl;
  // The interword space of a fixed pitch font does not stretch, and the property is left out
  // instead of being written as zero.
  EXPECT_EQ(vpl.find("(STRETCH"), std::string::npos);
  EXPECT_NE(vpl.find("(XHEIGHT D 450)\n   (QUAD D 1000)\n   (EXTRASPACE D 500)\n"),
            std::string::npos)
      << vpl;
}

// Adds nothing to the fixture; it puts the encoding tests in a group with a name of their own.
class Encodings : public AFM2TFMInput {};

TEST_F(Encodings, AnInputEncodingReEncodesTheRawFont) {
  // Code 3 names a glyph that the font does not have and code 4 is .notdef, so neither may widen
  // the range of codes in the TFM file.
  Write("my.enc", EncodingFile("MyEnc", {{1, "A"}, {2, "B"}, {3, "Missing"}, {4, ".notdef"}}));
  ASSERT_EQ(Run({"foo.afm", "-p", "my.enc"}), 0) << TerminalText();
  std::vector<uint8_t> tfm = Bytes("foo.tfm");
  FontTest::TfmSizes sizes(tfm);
  EXPECT_EQ(sizes.bc, 1);  // V is not in the encoding: it is left out
  EXPECT_EQ(sizes.ec, 2);
  // The coding scheme follows the 24 bytes of sizes, the check sum and the design size, so it
  // starts at byte 32 with a length byte, here 5.
  EXPECT_EQ(std::string(tfm.begin() + 32, tfm.begin() + 38), std::string("\x05MyEnc"));
  // The virtual font puts A at 65 again, from code 1 of the raw font.
  ASSERT_EQ(Run({"foo.afm", "-p", "my.enc", "-v", "foo.vpl"}), 0) << TerminalText();
  std::string vpl = Read("foo.vpl");
  EXPECT_NE(vpl.find("(CODINGSCHEME MyEnc + TeX text)"), std::string::npos) << vpl;
  // Code 65 of the virtual font differs from code 1 of the raw font, so a MAP is needed to reach
  // the glyph.
  EXPECT_NE(
      vpl.find(
          "(CHARACTER C A\n   (CHARWD R 600)\n   (CHARHT R 700)\n   (MAP\n      (SETCHAR O 1)\n"),
      std::string::npos)
      << vpl;
  EXPECT_EQ(vpl.find("CHARACTER C V"), std::string::npos) << vpl;
  // -T takes the same file for the output: one name, the codes of the file.
  ASSERT_EQ(Run({"foo.afm", "-T", "my.enc", "-v", "foo.vpl"}), 0) << TerminalText();
  vpl = Read("foo.vpl");
  EXPECT_NE(vpl.find("(CODINGSCHEME MyEnc)"), std::string::npos) << vpl;
  // Input and output codes are now the same, so the character closes without a MAP. Code 1 is no
  // letter or digit and is written in octal with the glyph's name as comment.
  EXPECT_NE(vpl.find("(CHARACTER O 1 (comment A)\n   (CHARWD R 600)\n   (CHARHT R 700)\n   )\n"),
            std::string::npos)
      << vpl;
}

TEST_F(Encodings, AGlyphNamedTwiceIsShownAtBothCodes) {
  Write("two.enc", EncodingFile("Two", {{65, "A"}, {97, "A"}, {86, "V"}}));
  Write("k.afm", SmallFont({"KPX V A -40"}));
  ASSERT_EQ(Run({"k.afm", "-t", "two.enc", "-v", "k.vpl"}), 0) << TerminalText();
  std::string vpl = Read("k.vpl");
  // The AFM file has one kern from V to A, and it must be written once for each code of A, or V
  // followed by code 97 would go without it.
  EXPECT_NE(vpl.find("(LABEL C V)\n   (KRN C A R -40)\n   (KRN C a R -40)\n   (STOP)\n"),
            std::string::npos)
      << vpl;
  // Both codes lead to the same raw glyph, so a (97) sets O 101, the raw code of A.
  EXPECT_NE(
      vpl.find(
          "(CHARACTER C a\n   (CHARWD R 600)\n   (CHARHT R 700)\n   (MAP\n      (SETCHAR O 101)\n"),
      std::string::npos)
      << vpl;
  // B is not named, but keeps its raw code.
  EXPECT_NE(vpl.find("(CHARACTER C B\n"), std::string::npos) << vpl;
  // With -u only the named codes; the highest first.
  ASSERT_EQ(Run({"k.afm", "-t", "two.enc", "-u", "-v", "k.vpl"}), 0) << TerminalText();
  vpl = Read("k.vpl");
  EXPECT_NE(vpl.find("(LABEL C V)\n   (KRN C a R -40)\n   (KRN C A R -40)\n   (STOP)\n"),
            std::string::npos)
      << vpl;
  EXPECT_EQ(vpl.find("(CHARACTER C B"), std::string::npos) << vpl;
}

TEST_F(Encodings, BadEncodingFiles) {
  // Answers the name /A n times. An encoding needs exactly 256 names: after 255 the closing
  // bracket comes where a name is due, and after 257 a name comes where the bracket is due.
  auto names = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "/A ";
    return s;
  };
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {"/E [ " + names(255) + "] def\n", "! tokens 3 to 257 in encoding must be literal names"},
      {"/E [ " + names(257) + "] def\n", "! token 258 in encoding must be make-array (])"},
      {"E [ " + names(256) + "] def\n", "! first token in encoding must be literal encoding name"},
      {"/ [ " + names(256) + "] def\n", "! first token in encoding must be literal encoding name"},
      {"/E /A " + names(256) + "] def\n", "! second token in encoding must be mark ([) token"},
      {"/E [ /A /B\n", "! premature end in encoding file"},
  };
  for (const Case& c : cases) {
    Write("bad.enc", c.file);
    std::string t = Output({"foo.afm", "-t", "bad.enc"}, 1);
    // The first line is enough here; the input line that follows would be the whole long row of
    // names.
    EXPECT_EQ(t.substr(0, c.message.size() + 1), c.message + "\n") << c.message;
  }
  EXPECT_EQ(Output({"foo.afm", "-p", "none.enc"}, 1), "! couldn't open encoding file\n");
}

// Only a regular file of a bounded size is read as an encoding or as the
// metrics: a device or a named pipe would be read for ever or wait for
// ever, a huge file would fill the memory.
TEST_F(Encodings, OnlyRegularFilesOfBoundedSizeAreRead) {
  // Opening a named pipe for reading waits until something opens it for writing, so the kind of
  // file must be checked before the open. If that check went, this test would hang and not fail.
  ASSERT_EQ(mkfifo(dir.File("pipe.enc").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.File("zero.enc").c_str()), 0);
  {
    // The inner block closes the stream, so that its text is in the file before the size is
    // changed.
    std::ofstream big(dir.File("big.enc"));
    big << "/E [";
  }
  // One byte over the limit: 1048576 + 1 = 1048577. The added part reads as zeros.
  std::filesystem::resize_file(dir.File("big.enc"), (1 << 20) + 1);
  struct Case {
    std::vector<std::string> words;
    std::string output;
  } cases[] = {
      {{"foo.afm", "-t", "pipe.enc"}, "! encoding file pipe.enc is not a regular file\n"},
      {{"foo.afm", "-p", "zero.enc"}, "! encoding file zero.enc is not a regular file\n"},
      {{"foo.afm", "-t", "/dev/zero"}, "! encoding file /dev/zero is not a regular file\n"},
      {{"foo.afm", "-t", "big.enc"}, "! encoding file too large (1048577 bytes; at most 1048576)\n"},
      {{"pipe.enc"}, "! afm input file is not a regular file\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Output(c.words, 1), c.output) << c.words.back();
}

// The slant is stored as a fix word: an italic angle at or near a right
// angle, or one too large to read, is refused instead of storing a slant
// cut to the largest value or to nothing.
TEST_F(AFM2TFMInput, ASlantThatCannotBeStoredIsRefused) {
  struct Case {
    std::string angle;
    std::vector<std::string> options;
    std::string output;
  } cases[] = {
      {"1e400", {}, "! the slant of ItalicAngle inf with -s 0 cannot be stored (it must be less than 2048 in size)\n"},
      {"90", {}, "! the slant of ItalicAngle 90 with -s 0 cannot be stored (it must be less than 2048 in size)\n"},
      {"-90", {}, "! the slant of ItalicAngle -90 with -s 0 cannot be stored (it must be less than 2048 in size)\n"},
      {"0", {"-s", "2048"}, "! the slant of ItalicAngle 0 with -s 2048 cannot be stored (it must be less than 2048 in size)\n"},
  };
  for (const Case& c : cases) {
    Write("it.afm", AFM({"ItalicAngle " + c.angle, Char(65, 600, "A", 0, 0, 600, 700)}));
    std::vector<std::string> words{"it.afm"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    std::string out = Output(words, 1);
    EXPECT_NE(out.find(c.output), std::string::npos) << out;
    // The refusal must come before a TFM file is left behind.
    EXPECT_FALSE(Exists("it.tfm")) << c.angle;
  }
  // A steep angle whose slant fits is kept.
  Write("it.afm", AFM({"ItalicAngle -89", Char(65, 600, "A", 0, 0, 600, 700)}));
  // The tangent of 89 degrees is about 57.3, well below 2048.
  EXPECT_EQ(Run({"it.afm"}), 0) << TerminalText();
}

TEST_F(Encodings, CommentsBracketsAndStrayCharactersInAnEncodingFile) {
  // Tokens need no blanks between them here: the bracket follows the name at once and the comment
  // follows the bracket. A LIGKERN command inside the list of names counts as well.
  std::string file = "% an encoding of our own\n/Odd[%LIGKERN A V =: B ;\n";
  // Code 65 gets A with stray brackets after it, and code 86 gets V with a comment that runs to
  // the end of the line. The other names stand with nothing between them, so a slash must end the
  // name before it.
  for (int i = 0; i < 256; ++i) file += i == 65 ? "/A()" : i == 86 ? "/V % the V\n" : "/.notdef";
  file += "]def\n";
  Write("odd.enc", file);
  ASSERT_EQ(Run({"foo.afm", "-t", "odd.enc", "-v", "odd.vpl"}), 0) << TerminalText();
  std::string vpl = Read("odd.vpl");
  EXPECT_NE(vpl.find("(CODINGSCHEME Unspecified + Odd)"), std::string::npos) << vpl;
  // B is not named in this encoding but keeps its raw code 66, so the ligature can still produce O
  // 102.
  EXPECT_NE(vpl.find("(LABEL C A)\n   (LIG C V O 102)\n"), std::string::npos) << vpl;
}

TEST_F(Encodings, EncodingFilesAreFoundInTheFontFolders) {
  std::filesystem::create_directories(Path("lib/enc"));
  TestUtil::WriteFile(Path("lib/enc/far.enc"), EncodingFile("Far", {{65, "A"}}));
  // A relative folder is taken from apppath, and a folder without the file is passed over in
  // favour of the next.
  afmOptions.psfolders = {"nowhere/", "lib/enc/"};
  afmOptions.apppath = dir.path() + "/";
  EXPECT_EQ(Run({"foo.afm", "-p", "far.enc"}), 0) << TerminalText();
  afmOptions.psfolders = {dir.path() + "/lib/enc/"};
  // An absolute folder is used as it stands. If apppath were put before it, the file would not be
  // found.
  afmOptions.apppath = "/nowhere/";
  EXPECT_EQ(Run({"foo.afm", "-p", "far.enc"}), 0) << TerminalText();
  afmOptions.psfolders = {"lib/"};
  // No folder in the list leads to the file now, and the message is the one for a file that does
  // not exist.
  EXPECT_EQ(Output({"foo.afm", "-p", "far.enc"}, 1), "! couldn't open encoding file\n");
}

// Cancels at the n-th poll.
int pollsLeft = 0;
void CancelWhenDue() {
  // The count passes zero once and then goes on below it, so the flag is set at exactly one poll
  // of a run.
  if (--pollsLeft == 0) LowLevel::interrupted = true;
}

TEST_F(AFM2TFMInput, CancelsAtTheLinesOfTheAFMFileAndBetweenTheSteps) {
  LowLevel::EventProc = CancelWhenDue;
  Platform::AdvanceTicks(10);
  // foo.afm has 7 lines: a cancel there leaves the earlier files alone,
  // and so does one after the TFM file is written (poll 10).
  Write("foo.tfm", "earlier tfm");
  Write("foo.vpl", "earlier vpl");
  // The cancel comes at the first poll, before the map line is printed, so the notice is the whole
  // output.
  pollsLeft = 1;
  EXPECT_EQ(Output({"foo.afm", "-v", "foo.vpl"}, 1), "*** CANCELLED ***\n");
  EXPECT_EQ(Read("foo.tfm"), "earlier tfm");
  pollsLeft = 10;
  // The map line is out and the new TFM data are written by now, yet both earlier files must still
  // hold their old text: the name foo.tfm may not be given to the new file before the whole run
  // has succeeded.
  EXPECT_EQ(Output({"foo.afm", "-v", "foo.vpl"}, 1),
            "Here is the line for psfonts.map:\nfoo Test-Roman\n*** CANCELLED ***\n");
  EXPECT_EQ(Read("foo.tfm"), "earlier tfm");
  EXPECT_EQ(Read("foo.vpl"), "earlier vpl");
  pollsLeft = 11;
  // One poll later the cancel no longer stops the run. It ends with status 0 and the earlier text
  // makes way for real output.
  Output({"foo.afm", "-v", "foo.vpl"}, 0);
  EXPECT_FALSE(Bytes("foo.vpl").empty());
  // The callback is global, so it is put back for the tests that follow.
  LowLevel::EventProc = LowLevel::DoNothing;
}

TEST_F(AFM2TFMInput, AFontTooLargeForTheArenaRunsOutOfMemory) {
  std::vector<std::string> lines;
  // The lines repeat one pair with different amounts. Repeats are not merged while reading, so
  // each line takes room in the arena.
  for (int i = 0; i < 20000; ++i) lines.push_back("KPX A B " + std::to_string(-i));
  Write("big.afm", SmallFont(lines));
  std::string t = Output({"big.afm"}, 1);
  // The message and its line end are 16 characters. The input line after it depends on where the
  // room ran out, so it is not compared.
  EXPECT_EQ(t.substr(0, 16), "! out of memory\n") << t.substr(0, 200);
  // Half of it fits.
  lines.resize(5000);
  Write("big.afm", SmallFont(lines));
  Output({"big.afm"}, 0);
}

}  // namespace
