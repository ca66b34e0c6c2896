// The font application's call of afm2tfm: its options dialog, the files
// made before the run, the argument vector, the failures that end a
// batch; and the Kxft program converting an AFM file named on its
// command line.
#include <cstdlib>

#include "platform/Events.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "tests/fontutils/AFM2TFMTest.h"

namespace {

using FontTest::AFM;
using FontTest::AFM2TFMTest;
using FontTest::Char;
using TestUtil::TerminalText;

// The lowest character code is 65, which the command test at the end reads back from the TFM file
// as bc.
const std::string kFont =
    AFM({Char(65, 600, "A", 0, 0, 600, 700), Char(86, 620, "V", 0, 0, 620, 700)});

// Every test starts with a freshly written foo.afm holding the two-character font, so a test may
// overwrite it without touching the next one.
class CallAFM2TFM : public AFM2TFMTest {
 protected:
  void SetUp() override {
    AFM2TFMTest::SetUp();
    Write("foo.afm", kFont);
  }
  // Terminal text and the interrupted flag are reset before the run, so both describe this call
  // alone. The beep counter is not reset, which is why tests compare it with a count taken
  // beforehand.
  std::string Call(const AFM2TFM::Choices& choices, const std::string& afm = "foo.afm") {
    TestUtil::ClearTerminal();
    LowLevel::interrupted = false;
    AFM2TFM::CallAFM2TFM(afm, choices);
    return TerminalText();
  }
  // Separates the words by space and tab in turn, so Words(3) is " -O", tab, "-O -O"; the splitter
  // has to accept both.
  static std::string Words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += i % 2 ? "\t-O" : " -O";
    return s;
  }
};

TEST_F(CallAFM2TFM, BannerFilesAndTheArgumentVector) {
  // The stray blanks, carriage return and newline in the options must act as plain separators,
  // leaving four words. The slant puts -Slanted in the name and the 0.9 puts -Condensed after it,
  // although -e comes first in the options.
  EXPECT_EQ(
      Call({" -e  0.9\r-s\n0.1 ", true, false}),
      "This is afm2tfm 8.1\nInput file: foo.afm\nOutput file: foo-Slanted-Condensed.tfm\n"
      "Output VPL file: foo-Slanted-Condensed-VF.vpl\n"
      "Extra options: -v foo-Slanted-Condensed-VF.vpl -e 0.9 -s 0.1 foo-Slanted-Condensed.tfm\n"
      "Here is the line for psfonts.map:\n"
      "foo-Slanted-Condensed Test-Roman \" 0.1 SlantFont 0.9 ExtendFont \"\n");
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_NE(Read("foo-Slanted-Condensed-VF.vpl").find("(VTITLE Created by afm2tfm foo.afm -v"),
            std::string::npos);
  EXPECT_NE(Read("foo-Slanted-Condensed-VF.vpl").find("(FONTNAME foo-Slanted-Condensed)"),
            std::string::npos);
  FileIO::FinderInfo tfm, vpl;
  // Both lookups must succeed even where file types aren't kept, so the existence of the files is
  // tested in either case.
  ASSERT_EQ(FileIO::GetFileInfo("foo-Slanted-Condensed.tfm", dir.vol(), dir.dir(), tfm), 0);
  ASSERT_EQ(FileIO::GetFileInfo("foo-Slanted-Condensed-VF.vpl", dir.vol(), dir.dir(), vpl), 0);
  if (tfm.type != 0) {  // the file system keeps file types
    EXPECT_EQ(tfm.type, Common::kTFMType);
    EXPECT_EQ(tfm.creator, Common::kCreator);
    EXPECT_EQ(vpl.type, Common::kTextType);
    EXPECT_EQ(vpl.creator, KxExtras::textcreator);
  }

  // Small caps; no extra options: the raw font keeps the AFM file's name,
  // the virtual font has its own.
  EXPECT_NE(Call({"", true, true}).find("Output file: foo.tfm\nOutput VPL file: foo-SmallCaps.vpl\n"
                                        "Extra options: -V foo-SmallCaps.vpl\n"),
            std::string::npos);
  // VPL font numbers start at D 0, so D 1 means the small caps font maps a second font.
  EXPECT_NE(Read("foo-SmallCaps.vpl").find("MAPFONT D 1"), std::string::npos);
  EXPECT_EQ(Call({"", false, false}),
            "This is afm2tfm 8.1\nInput file: foo.afm\nOutput file: foo.tfm\n"
            "Here is the line for psfonts.map:\nfoo Test-Roman\n");
}

// The names the call gives its outputs: the extra options' own names win
// over the dialog's, and transforms name the raw font.
TEST_F(CallAFM2TFM, OutputNamesFollowTheOptions) {
  // An empty vpl means no VPL file is expected. In the last two cases the options name the VPL
  // file: ptmrc gains its .vpl suffix, and mine.vpl is expected even with the VPL box off.
  struct Case {
    AFM2TFM::Choices choices;
    const char *tfm, *vpl;
  } cases[] = {
      {{"", false, false}, "foo.tfm", ""},
      {{"", true, false}, "foo.tfm", "foo-VF.vpl"},
      {{"-s .167", true, true}, "foo-Slanted.tfm", "foo-Slanted-SmallCaps.vpl"},
      {{"-e 1.2", false, false}, "foo-Extended.tfm", ""},
      {{"-s .167 -V ptmrc rptmro", true, false}, "rptmro.tfm", "ptmrc.vpl"},
      {{"-O -v mine.vpl -u", false, false}, "foo.tfm", "mine.vpl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choices.afmopts);
    // The names are asked for first and then compared with a real run, so the prediction and the
    // files made can't drift apart.
    AFM2TFM::OutputNames names = AFM2TFM::NamesOfOutputs("foo.afm", c.choices);
    EXPECT_EQ(names.tfm, c.tfm);
    EXPECT_EQ(names.vpl, c.vpl);
    std::string t = Call(c.choices);
    EXPECT_NE(t.find(std::string("Output file: ") + c.tfm + "\n"), std::string::npos) << t;
    EXPECT_TRUE(Exists(c.tfm)) << t;
    if (*c.vpl) {
      EXPECT_TRUE(Exists(c.vpl)) << t;
    }
    EXPECT_FALSE(LowLevel::interrupted) << t;
  }
}

TEST_F(CallAFM2TFM, SixteenElementsAtMost) {
  uint32_t beeps = Platform::BeepCount();
  // With the VPL option twelve words fit, without it fourteen.
  EXPECT_NE(Call({Words(12), true, false}).find("Here is the line"), std::string::npos);
  // Twelve words plus -v and foo-VF.vpl make fourteen; the program name and foo.afm bring either
  // call to sixteen. foo.tfm is the default output name and takes no element.
  EXPECT_NE(Call({Words(14), false, false}).find("Here is the line"), std::string::npos);
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_EQ(Platform::BeepCount(), beeps);
  // One word more in each case makes seventeen elements.
  for (auto choices :
       {AFM2TFM::Choices{Words(13), true, false}, AFM2TFM::Choices{Words(15), false, false}}) {
    std::string t = Call(choices);
    // Searching from the end picks the last output line, as a run with a VPL file prints two. The
    // limit is thus reported after the names but before any psfonts.map line.
    EXPECT_EQ(t.substr(t.rfind("Output ")), "Output " + std::string(choices.makevpl ? "VPL file: foo-VF.vpl" : "file: foo.tfm") + "\n\nToo many options!\n");
    EXPECT_TRUE(LowLevel::interrupted);
  }
  // Each refused call beeps once.
  EXPECT_EQ(Platform::BeepCount(), beeps + 2);
}

TEST_F(CallAFM2TFM, FailuresBeepAndEndTheBatch) {
  uint32_t beeps = Platform::BeepCount();
  Write("bad.afm", AFM({"C 65 ; W0X 1 ;"}));
  std::string t = Call({"", false, false}, "bad.afm");
  EXPECT_NE(t.find("WX expected: ! syntax error\n"), std::string::npos) << t;
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(Platform::BeepCount(), beeps + 1);

  // The folder itself is missing, and the message is about creating the TFM file, not about
  // reading the input. No output line appears, since creation failed.
  EXPECT_EQ(
      Call({"", false, false}, "no/such/x.afm"),
      "This is afm2tfm 8.1\nInput file: no/such/x.afm\nCould not create TFM file: no/such/x.tfm (No such file or directory)\n");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(Platform::BeepCount(), beeps + 2);

  // A directory holding the VPL file's name makes its creation fail after the TFM file's has
  // succeeded.
  std::filesystem::create_directory(Path("foo-VF.vpl"));
  t = Call({"", true, false});
  // 21 is the length of the searched line with its newline, so the comparison covers everything
  // after it.
  EXPECT_EQ(t.substr(t.find("Output file: foo.tfm\n") + 21),
            "Could not create VPL file: foo-VF.vpl (Is a directory)\n");
  EXPECT_TRUE(LowLevel::interrupted);
}

TEST_F(CallAFM2TFM, TheOptionsDialogTicksVPLWithSmallCaps) {
  // The message carries the dialog item's number instead of a mouse position.
  auto click = [](int item) {
    Platform::EventRecord ev;
    ev.what = Platform::mouseDown;
    ev.message = uint32_t(item);
    Platform::PostEvent(ev);
  };
  // Events are queued before the dialog opens, because the call returns only once it has been
  // dismissed. Return confirms it just as the OK item does.
  click(AFM2TFM::kOptionsSmallCaps);
  Platform::PostKey(Platform::kReturnChar);
  ASSERT_TRUE(AFM2TFM::GetAFM2TFMOptions());
  EXPECT_TRUE(AFM2TFM::LastChoices().makevpl);
  EXPECT_TRUE(AFM2TFM::LastChoices().makesmallcaps);
  // Unticking the VPL box unticks small caps too.
  click(AFM2TFM::kOptionsSmallCaps);
  click(AFM2TFM::kOptionsVPL);
  click(AFM2TFM::kOptionsOK);
  ASSERT_TRUE(AFM2TFM::GetAFM2TFMOptions());
  EXPECT_FALSE(AFM2TFM::LastChoices().makevpl);
  EXPECT_FALSE(AFM2TFM::LastChoices().makesmallcaps);
  // Cancel keeps the last choices.
  click(AFM2TFM::kOptionsVPL);
  // Escape dismisses the dialog as Cancel, so the click on the VPL box before it must leave no
  // trace in the last choices.
  Platform::PostKey(Platform::kEscapeChar);
  EXPECT_FALSE(AFM2TFM::GetAFM2TFMOptions());
  EXPECT_FALSE(AFM2TFM::LastChoices().makevpl);
  EXPECT_EQ(Platform::DialogHistory().back().id, AFM2TFM::kOptionsDialog);
}

// Single quotes keep blanks in a path from splitting it in the shell; the path itself must contain
// no single quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

TEST(KxftAFMCommand, ConvertsAnAFMFileBesideIt) {
  TestUtil::TempDir dir;
  std::filesystem::create_directory(dir.File("fonts"));
  TestUtil::WriteFile(dir.File("fonts/x.afm"), kFont);
  TestUtil::WriteFile(dir.File("bad.afm"), AFM({"C 65 ; W0X 1 ;"}));
  std::string kxft = std::string(KX_APP_DIR) + "/Kxft";
  // Setting XDG_CONFIG_HOME inside the temporary folder keeps the run apart from the user's own
  // configuration.
  std::string run = "cd " + Quoted(dir.path()) +
                    " && XDG_CONFIG_HOME=" + Quoted(dir.File("config")) + " " + Quoted(kxft) + " ";
  ASSERT_EQ(std::system((run + "fonts/x.afm </dev/null >out.txt 2>/dev/null").c_str()), 0);
  std::string out = TestUtil::ReadFile(dir.File("out.txt"));
  // The file was given as fonts/x.afm, yet the text shows only x.afm; the TFM file must still land
  // in fonts.
  EXPECT_NE(out.find("This is afm2tfm 8.1\nInput file: x.afm\nOutput file: x.tfm\n"
                     "Here is the line for psfonts.map:\nx Test-Roman\n"),
            std::string::npos)
      << out;
  std::vector<uint8_t> tfm = TestUtil::ReadBytes(dir.File("fonts/x.tfm"));
  ASSERT_FALSE(tfm.empty());
  EXPECT_EQ(FontTest::TfmSizes(tfm).bc, 65);
  // A failed conversion has to reach the shell as a nonzero status.
  EXPECT_NE(std::system((run + "bad.afm </dev/null >/dev/null 2>&1").c_str()), 0);
}

// A good run makes both outputs, then each broken input must leave them byte for byte as they
// were. Old files may therefore be replaced only after the whole input has been accepted.
TEST_F(CallAFM2TFM, ABrokenAFMFileLeavesTheEarlierOutputsWhole) {
  ASSERT_NE(Call({"", true, false}).find("Here is the line"), std::string::npos);
  std::string tfm = Read("foo.tfm"), vpl = Read("foo-VF.vpl");
  // Without this, two empty strings would compare equal below and prove nothing.
  ASSERT_FALSE(tfm.empty());
  // The last: cut after the character metrics (its kerns and the end
  // line lost), which would otherwise make a font without its kerns.
  for (const char* broken : {"StartFontMetrics 2.0\nC 65 ; WX", "", "EndFontMetrics\n",
                             "StartFontMetrics 2.0\nFontName Foo\nC 65 ; WX 600 ; N A ; B 0 0 600 700 ;\n"
                             "EndCharMetrics\nStartKe"}) {
    Write("foo.afm", broken);
    Call({"", true, false});
    EXPECT_TRUE(LowLevel::interrupted) << broken;
    EXPECT_EQ(Read("foo.tfm"), tfm) << broken;
    EXPECT_EQ(Read("foo-VF.vpl"), vpl) << broken;
  }
}

}  // namespace
