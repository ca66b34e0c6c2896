// The converter's caller: the option string it builds from the settings
// and the options dialog, the output file beside the DVI file, and its
// refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/System.h"
#include "postscript/DVItoPS.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/PrintOptions.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

class CallerTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    Config::SetDefaults();
    TestDvi::DviBuilder dvi;
    for (int page = 1; page <= 10; ++page) {
      dvi.Bop(page * 10);
      dvi.Eop();
    }
    TestUtil::WriteFile(tmp.File("paper.v2.dvi"), dvi.FileText());
    TestUtil::WriteFile(tmp.File("config.ps"), "H " + std::string(KX_APP_DIR) + "/TeX/PostScript/\n");
    // The document is handed in; the shell's record names another.
    docs.dvi = {tmp.vol(), tmp.dir(), "paper.v2.dvi", ""};
    Config::DVIname = "other.dvi";
    Config::addToption = true;
    Config::paperwdstr = "8.5in";
    Config::paperhtstr = "11in";
    Config::dvipsopts = "-q";
  }
  void TearDown() override {
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    Config::SetDefaults();
    TestUtil::SupportTest::TearDown();
  }
  static void Click(int item) {
    Platform::EventRecord ev;
    ev.what = Platform::mouseDown;
    ev.message = static_cast<uint32_t>(item);
    Platform::PostEvent(ev);
  }
  static std::string OptionsLine() {
    std::string t = TestUtil::TerminalText();
    size_t at = t.find("Options: ");
    return at == std::string::npos ? "" : t.substr(at, t.find('\n', at) - at);
  }
  void Call(bool bypass, bool toprinter, bool usestdps) {
    DVItoPS::CallDVIPS(docs, bypass, toprinter, usestdps, session);
  }
  TestUtil::TempDir tmp;
  DVItoPS::Documents docs;
  RunSwitches::Switches session;
};

TEST_F(CallerTest, BypassConvertsEveryPageBesideTheDVIFile) {
  Call(true, false, false);
  EXPECT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_EQ(OptionsLine(), "Options: -T8.5in,11in -q");
  EXPECT_EQ(docs.ps.name, "paper.v2.ps");
  EXPECT_EQ(docs.ps.dir, tmp.dir());
  EXPECT_EQ(Config::PSname, "");
  std::string doc = TestUtil::ReadFile(tmp.File("paper.v2.ps"));
  EXPECT_NE(doc.find("%%Pages: 10\n"), std::string::npos);
  EXPECT_NE(TestUtil::TerminalText().find("This is dvips 5.86d"), std::string::npos);
  EXPECT_NE(TestUtil::TerminalText().find("\nTime elapsed: "), std::string::npos);
}

TEST_F(CallerTest, TheOptionsDialogChoosesPagesAndSwitches) {
  session.reverse = true;
  // The first page on to 3, the final page back to 5.
  Platform::PostItemValue(DVItoPS::kOptFirstBar, 3);
  Platform::PostItemValue(DVItoPS::kOptFinalBar, 5);
  Click(DVItoPS::kOptOK);
  Call(false, false, false);
  EXPECT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_EQ(OptionsLine(), "Options: -p=3 -l=5 -r -T8.5in,11in -q");
  std::string doc = TestUtil::ReadFile(tmp.File("paper.v2.ps"));
  EXPECT_NE(doc.find("%%Pages: 3 -1\n"), std::string::npos) << doc;
  EXPECT_EQ(Platform::DialogHistory().back().id, DVItoPS::kOptionsDialog);

  // Compression and making fonts ticked; then a cancel runs nothing.
  TestUtil::ClearTerminal();
  Click(DVItoPS::kOptCompress);
  Click(DVItoPS::kOptMakeFonts);
  Click(DVItoPS::kOptReverse);
  Click(DVItoPS::kOptOK);
  Call(false, false, false);
  EXPECT_EQ(OptionsLine(), "Options: -Z -M0 -T8.5in,11in -q");
  EXPECT_TRUE(session.makemissingfont);
  TestUtil::ClearTerminal();
  Click(DVItoPS::kOptCancel);
  Call(false, false, false);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TestUtil::TerminalText().find("\n\n*** CANCELLED ***\n"), std::string::npos);
  EXPECT_EQ(OptionsLine(), "");
}

// The options dialog's PDF file destination: the chosen pages go through
// the printing session into a PDF file beside the DVI file, whatever the
// standard PostScript setting; no PostScript file is written.
TEST_F(CallerTest, ThePDFFileDestinationWritesAPDFFile) {
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
  Platform::PostItemValue(DVItoPS::kOptFirstBar, 2);
  Platform::PostItemValue(DVItoPS::kOptFinalBar, 4);
  Click(DVItoPS::kOptPDF);
  Click(DVItoPS::kOptOK);
  Call(false, true, false);
  EXPECT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_NE(TestUtil::TerminalText().find("PDF file written: "), std::string::npos)
      << TestUtil::TerminalText();
  std::string pdf = TestUtil::ReadFile(tmp.File("paper.v2.pdf"));
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_NE(OptionsLine().find("-p=2 -l=4"), std::string::npos) << OptionsLine();
  EXPECT_FALSE(TestUtil::Exists(tmp.File("paper.v2.ps")));
  EXPECT_EQ(Platform::DialogHistory().back().id, DVItoPS::kOptionsDialog);
}

// After standard PostScript, a PostScript file of the document's name
// beside it becomes the current PostScript document and is remembered;
// an output name with blanks is named with them in the document.
TEST_F(CallerTest, TheCurrentPostScriptDocumentAfterEachRoute) {
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  std::vector<std::string> remembered;
  DVItoPS::WrotePSFile = [&](const std::string& name, int16_t, int32_t) { remembered.push_back(name); };
  KxExtras::SetDefaultDir(tmp.vol(), tmp.dir());
  Call(true, false, true);
  EXPECT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_EQ(docs.ps.name, "");
  TestUtil::WriteFile(tmp.File("paper.v2.ps"), "%!PS\n");
  Call(true, false, true);
  EXPECT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_EQ(docs.ps.name, "paper.v2.ps");
  EXPECT_EQ(docs.ps.dir, tmp.dir());
  EXPECT_EQ(remembered, std::vector<std::string>{"paper.v2.ps"});

  docs.dvi.name = "my paper.dvi";
  TestUtil::WriteFile(tmp.File("my paper.dvi"), TestUtil::ReadFile(tmp.File("paper.v2.dvi")));
  Call(true, false, false);
  EXPECT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_EQ(remembered.back(), "my paper.ps");
  const std::string doc = TestUtil::ReadFile(tmp.File("my paper.ps"));
  // The options and the file as a user would give them, without the "--"
  // that guards the file's name; the output first, so that the options
  // typed after it hold.
  EXPECT_NE(doc.find("%DVIPSCommandLine: dvips \"-omy paper.ps\" -T8.5in,11in -q \"my paper.dvi\"\n"),
            std::string::npos)
      << doc.substr(0, 600);
  DVItoPS::WrotePSFile = nullptr;
}

// What the configuration holds of paper and printing, to see that a
// conversion leaves it as it was.
struct PrintingSettings {
  std::string paperwdstr = Config::paperwdstr, paperhtstr = Config::paperhtstr, dvipsopts = Config::dvipsopts;
  uint16_t resolution = Config::resolution;
  int32_t paper[8] = {Config::paperwd,  Config::paperht,   Config::hoffset,     Config::voffset,
                      Config::papertop, Config::paperleft, Config::paperbottom, Config::paperright};
  bool switches[4] = {Config::reverse, Config::stats, Config::manualfeed, Config::addToption};
  bool operator==(const PrintingSettings&) const = default;
};

// Two conversions in one program, each with paper and switches of its
// own: each output has its own paper, and the configuration (here with
// the previewer's paper at its own resolution) is unchanged after them,
// also after a standard PostScript run that took the printer's paper.
TEST_F(CallerTest, EachConversionTakesItsOwnOptionsAndLeavesTheConfigurationAlone) {
  Config::viewres = 100;
  Config::FixDimens(Config::viewres);
  const PrintingSettings before;
  PrintOptions::Options letter = PrintOptions::Configured(Config::printres, session);
  PrintOptions::Options a4 = letter;
  a4.paperwdstr = "21cm";
  a4.paperhtstr = "29.7cm";
  a4.reverse = true;
  a4.converteropts = "-q -s";
  struct Case {
    const PrintOptions::Options& options;
    const char* line;
    const char* box;
  } cases[] = {{letter, "Options: -T8.5in,11in -q", "%%BoundingBox: 0 0 612 792\n"},
               {a4, "Options: -r -T21cm,29.7cm -q -s", "%%BoundingBox: 0 0 596 842\n"},
               {letter, "Options: -T8.5in,11in -q", "%%BoundingBox: 0 0 612 792\n"}};
  for (const Case& c : cases) {
    TestUtil::ClearTerminal();
    DVItoPS::Convert(c.options, docs, true, false, false, session);
    EXPECT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
    EXPECT_EQ(OptionsLine(), c.line);
    EXPECT_NE(TestUtil::ReadFile(tmp.File("paper.v2.ps")).find(c.box), std::string::npos) << c.line;
    EXPECT_TRUE(PrintingSettings() == before) << c.line;
  }
  // Standard PostScript takes the printer's paper for its run; here the
  // run stops at its options, after the printing session began.
  letter.converteropts = "a b c d e f g h i j k l m n o p q";
  DVItoPS::Convert(letter, docs, true, false, true, session);
  EXPECT_NE(TestUtil::TerminalText().find("Too many options!\n"), std::string::npos);
  EXPECT_TRUE(PrintingSettings() == before);
}

// The options dialog's switches and orientation become the session's, so
// they hold for the next conversion, with or without the dialog, and for
// the next printing; the configuration keeps what its files say.
TEST_F(CallerTest, TheDialogsChoicesHoldForTheNextRunsNotTheConfiguration) {
  const PrintingSettings before;
  for (int item : {DVItoPS::kOptLandscape, DVItoPS::kOptReverse, DVItoPS::kOptManualFeed, DVItoPS::kOptOK})
    Click(item);
  Call(false, false, false);
  EXPECT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_EQ(OptionsLine(), "Options: -r -m -T11in,8.5in -q");
  EXPECT_TRUE(session.paperturned);
  EXPECT_TRUE(session.reverse);
  EXPECT_TRUE(session.manualfeed);
  EXPECT_FALSE(session.stats);
  EXPECT_TRUE(PrintingSettings() == before);

  TestUtil::ClearTerminal();
  Call(true, false, false);
  EXPECT_EQ(OptionsLine(), "Options: -r -m -T11in,8.5in -q");
  EXPECT_NE(TestUtil::ReadFile(tmp.File("paper.v2.ps")).find("%%Orientation: Landscape\n"), std::string::npos);
  const PrintOptions::Options printing = PrintOptions::Configured(Config::printres, session);
  EXPECT_TRUE(printing.Landscape());
  EXPECT_TRUE(printing.reverse);
  EXPECT_TRUE(printing.manualfeed);

  // Unticked again, the paper is upright again.
  TestUtil::ClearTerminal();
  for (int item : {DVItoPS::kOptLandscape, DVItoPS::kOptReverse, DVItoPS::kOptManualFeed, DVItoPS::kOptOK})
    Click(item);
  Call(false, false, false);
  EXPECT_EQ(OptionsLine(), "Options: -T8.5in,11in -q");
  EXPECT_FALSE(session.paperturned || session.reverse || session.manualfeed);
  EXPECT_TRUE(PrintingSettings() == before);
}

TEST_F(CallerTest, RefusalsAndNames) {
  Config::dvipsopts = "a b c d e f g h i j k l m n o p q";  // with -T: 18 words
  const uint32_t beeps = Platform::BeepCount();
  Call(true, false, false);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(Platform::BeepCount(), beeps + 1);
  EXPECT_NE(TestUtil::TerminalText().find("Too many options!\n"), std::string::npos);
  EXPECT_FALSE(TestUtil::Exists(tmp.File("paper.v2.ps")));

  // Standard PostScript refuses them too, and sends nothing.
  LowLevel::interrupted = false;
  TestUtil::ClearTerminal();
  Call(true, false, true);
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_NE(TestUtil::TerminalText().find("Too many options!\n"), std::string::npos);
  EXPECT_EQ(TestUtil::TerminalText().find("PDF file written"), std::string::npos);
  EXPECT_FALSE(TestUtil::Exists(tmp.File("paper.v2.pdf")));

  // Long names are kept whole.
  EXPECT_EQ(DVItoPS::MakePSName(std::string(40, 'x') + ".dvi"), std::string(40, 'x') + ".ps");
  EXPECT_EQ(DVItoPS::MakePSName("noextension"), "noextension.ps");
}

// A -o the user types never writes over the DVI file, and a file that is
// there already is replaced only when the user says so.
TEST_F(CallerTest, TheUsersOutputNeverReplacesTheInputNorAFileUnasked) {
  const std::string dviText = TestUtil::ReadFile(tmp.File("paper.v2.dvi"));
  const std::string kept = "kept as it was\n";
  struct Case {
    const char* what;
    std::string options;
    int answer;  // the Replace alert's button, 0: no alert expected
    bool written;
  };
  const Case cases[] = {
      {"the DVI file itself", "-q -o paper.v2.dvi", 0, false},
      {"the DVI file by a path", "-q -o" + tmp.File("paper.v2.dvi"), 0, false},
      {"an existing file, cancelled", "-q -o victim.txt", 2, false},
      {"an existing file, the default answer", "-q -o victim.txt", -1, false},
      {"an existing file, replaced", "-q -o victim.txt", 1, true},
      {"a new file", "-q -o fresh.ps", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::WriteFile(tmp.File("victim.txt"), kept);
    std::remove(tmp.File("fresh.ps").c_str());
    Config::dvipsopts = c.options;
    LowLevel::interrupted = false;
    TestUtil::ClearTerminal();
    Platform::ClearDialogHistory();
    if (c.answer > 0) Click(c.answer);
    Call(true, false, false);
    const bool asked = !Platform::DialogHistory().empty() &&
                       Platform::DialogHistory().back().id == LowLevel::kReplaceAlert;
    EXPECT_EQ(asked, c.answer != 0) << TestUtil::TerminalText();
    EXPECT_EQ(LowLevel::interrupted, !c.written) << TestUtil::TerminalText();
    EXPECT_EQ(TestUtil::ReadFile(tmp.File("paper.v2.dvi")), dviText);
    const std::string out = c.options.find("fresh") != std::string::npos ? "fresh.ps" : "victim.txt";
    if (out == "victim.txt") {
      EXPECT_EQ(TestUtil::ReadFile(tmp.File(out)) == kept, !c.written);
    }
    if (c.written) {
      EXPECT_EQ(TestUtil::ReadFile(tmp.File(out)).rfind("%!PS", 0), 0u);
    }
  }
  Config::dvipsopts = "-q -o paper.v2.dvi";
  TestUtil::ClearTerminal();
  Call(true, false, false);
  EXPECT_NE(TestUtil::TerminalText().find("! Output file <paper.v2.dvi> is the DVI file itself."),
            std::string::npos)
      << TestUtil::TerminalText();
}

}  // namespace

TEST_F(CallerTest, ThePagesStayInOrderAndThePopUpAddsOptions) {
  // A first page beyond the final one stops at it; a final page below the
  // first stops there too.
  Platform::PostItemValue(DVItoPS::kOptFinalBar, 4);
  Platform::PostItemValue(DVItoPS::kOptFirstBar, 9);
  Platform::PostItemValue(DVItoPS::kOptFinalBar, 2);
  // "-r" from the pop-up, then "-x<mag>" with its placeholder typed over.
  Platform::PostItemValue(DVItoPS::kOptPopUp, 17);
  Platform::PostItemValue(DVItoPS::kOptPopUp, 21);
  Platform::PostItemText(DVItoPS::kOptText, "-q -r -x2000");
  Click(DVItoPS::kOptOK);
  Call(false, false, false);
  EXPECT_FALSE(LowLevel::interrupted) << TestUtil::TerminalText();
  EXPECT_EQ(OptionsLine(), "Options: -p=4 -l=4 -T8.5in,11in -q -r -x2000");  // the bars and the text
}

TEST(OptionsPopUp, AChoiceAddsItsFirstWordAndSelectsAPlaceholder) {
  struct Case {
    std::string before;
    int choice;
    std::string after;
    int selStart, selEnd;
  } cases[] = {
      {"", 2, "-A", -1, -1},
      {"-q", 2, "-q -A", -1, -1},
      {"-q", 15, "-q -p<page>", 5, 11},
      {"-q", 12, "-q -mode", -1, -1},
      {"-q", 1, "-q", -1, -1},  // the title adds nothing
  };
  for (const auto& c : cases) {
    Platform::DialogItem text{Platform::ItemKind::EditText, c.before};
    DVItoPS::AddChosenOption(text, c.choice);
    EXPECT_EQ(text.title, c.after) << c.choice;
    EXPECT_EQ(text.selStart, c.selStart) << c.choice;
    EXPECT_EQ(text.selEnd, c.selEnd) << c.choice;
  }
}

