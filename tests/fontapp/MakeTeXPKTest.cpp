// The make file of missing fonts: the METAFONT vector of each request,
// the line errors and the log of failed requests, GFtoPK and the PK name
// template, the companion files deleted afterwards, the end of the work
// with auto_quit, and cancelling between requests.
//
// METAFONT runs go through the runMF seam: they record their vectors and
// write the GF font (a square), the TFM file and the log that a real run
// would leave, so that the real GFtoPK makes the PK font.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fontapp/Kxft.h"
#include "fontapp/KxftConfig.h"
#include "metafont/MF.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"
#include "tests/fontapp/KxftShellFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using Args = std::vector<std::string>;
namespace C = KxftConfig;

constexpr const char* kLocal = "MakeTeXPK cmr10 300 300 magstep(0) localfont\n";

using KxftTest::SquareFont;

std::string MFLine(const std::string& mode, const std::string& mag) {
  return "\\mode:=" + mode + ";mag:=" + mag + ";scrollmode;input";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class MakeTeXPKTest : public KxftTest::ShellTest {
 protected:
  void SetUp() override {
    KxftTest::ShellTest::SetUp();
    Kxft::Initialize();
    Kxft::runMF = [this](int32_t count, char** vector, int32_t& result) {
      Args args(vector, vector + count);
      mfruns.push_back(args);
      result = 1;
      if (args.size() != 4 || failing.count(args[3])) return;
      std::string folder = KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir) + "/";
      if (!writes.empty()) {
        // A run without errors that wrote just these files.
        for (const std::string& ext : writes)
          TestUtil::WriteFile(folder + args[3] + ext, ext.ends_with("gf") ? SquareFont() : "tfm");
        result = 0;
        return;
      }
      if (damaging.count(args[3])) {
        // A run with errors that still writes its files.
        TestUtil::WriteFile(folder + args[3] + "." + dpi + "gf", "damaged");
        TestUtil::WriteFile(folder + args[3] + ".tfm", "damaged");
        return;
      }
      TestUtil::WriteFile(folder + args[3] + "." + dpi + "gf", SquareFont());
      TestUtil::WriteFile(folder + args[3] + ".tfm", "tfm");
      TestUtil::WriteFile(folder + args[3] + ".log", "log");
      if (duringRun) duringRun();
      result = 0;
    };
  }

  // Writes the make file into the test's folder and drops it on the
  // application.
  void Drop(const std::string& text, const std::string& name = "fonts.make") {
    TestUtil::WriteFile(docs.File(name), text);
    Kxft::OpenDocument(docs.File(name));
  }
  bool Made(const std::string& name) { return TestUtil::Exists(docs.File(name)); }
  std::string Log() {
    return Made("MakeTeXPK.log") ? TestUtil::ReadFile(docs.File("MakeTeXPK.log")) : "";
  }

  TestUtil::TempDir docs;
  std::vector<Args> mfruns;
  std::string dpi = "300";        // the resolution of the GF fonts that runs write
  std::set<std::string> failing;  // fonts whose runs fail and write nothing
  std::set<std::string> damaging;  // fonts whose runs fail after writing their files
  std::vector<std::string> writes;  // when not empty: what every run writes (".2602gf", ".tfm")
  std::function<void()> duringRun;
};

// Each request becomes METAFONT's vector: the base, the mode and the
// magnification as text, the font name whole; a request ends with CR, LF
// or CR LF, and its mode runs to the line end, blanks and all.
TEST_F(MakeTeXPKTest, METAFONTVectorOfEachRequest) {
  const std::string longFont = "averyveryverylongfontnamebeyondthirtytwochars";
  const std::string longMode(70, 'm');
  struct Case {
    const char* name;
    std::string line;
    std::string makebase;
    Args vector;
  } cases[] = {
      {"plain request", kLocal, "plain",
       {"mf", "&plain", MFLine("localfont", "magstep(0)"), "cmr10"}},
      {"configured base", kLocal, "cmbase",
       {"mf", "&cmbase", MFLine("localfont", "magstep(0)"), "cmr10"}},
      {"no base configured", kLocal, "",
       {"mf", "&plain", MFLine("localfont", "magstep(0)"), "cmr10"}},
      {"half step", "MakeTeXPK cmr10 300 300 magstep(0.5) localfont\n", "plain",
       {"mf", "&plain", MFLine("localfont", "magstep(0.5)"), "cmr10"}},
      {"below the base resolution", "MakeTeXPK cmr10 300 300 magstep(-1.0) localfont\n", "plain",
       {"mf", "&plain", MFLine("localfont", "magstep(-1.0)"), "cmr10"}},
      {"quotient", "MakeTeXPK cmr10 300 300 1+77/300 localfont\r", "plain",
       {"mf", "&plain", MFLine("localfont", "1+77/300"), "cmr10"}},
      {"mode of two words, CR LF", "MakeTeXPK cmr10 300 300 magstep(1) my mode\r\n", "plain",
       {"mf", "&plain", MFLine("my mode", "magstep(1)"), "cmr10"}},
      // Any mode name and magnification METAFONT reads there.
      {"mode with an underscore", "MakeTeXPK cmr10 300 300 1.0*1 kx_printer\n", "plain",
       {"mf", "&plain", MFLine("kx_printer", "1.0*1"), "cmr10"}},
      {"magnification of names", "MakeTeXPK cmr10 300 300 2*magstep[1]-sqrt(1) ibm_a2\n", "plain",
       {"mf", "&plain", MFLine("ibm_a2", "2*magstep[1]-sqrt(1)"), "cmr10"}},
      {"long font name", "MakeTeXPK " + longFont + " 300 300 1 localfont\n", "plain",
       {"mf", "&plain", MFLine("localfont", "1"), longFont}},
      {"mode cut to 64 characters", "MakeTeXPK cmr10 300 300 1 " + longMode + "\n", "plain",
       {"mf", "&plain", MFLine(longMode.substr(0, 64), "1"), "cmr10"}},
  };
  for (const Case& c : cases) {
    C::makebase = c.makebase;
    mfruns.clear();
    Drop(c.line);
    ASSERT_EQ(mfruns.size(), 1u) << c.name << "\n" << TermIO::Contents();
    EXPECT_EQ(mfruns[0], c.vector) << c.name;
    EXPECT_NE(TermIO::Contents().find("MakeTeXPK has finished.\n"), std::string::npos) << c.name;
  }
  EXPECT_FALSE(Made("MakeTeXPK.log")) << Log();
  EXPECT_FALSE(Kxft::documentFailed);
}

// Without a template GFtoPK writes font.dpipk beside font.dpigf; a file
// of requests, an empty line and one more makes only those before the
// empty line (LF, CR LF and CR each end one line).
TEST_F(MakeTeXPKTest, EmptyLineEndsTheWork) {
  Drop(std::string(kLocal) + "MakeTeXPK cmbx10 300 300 magstep(0) localfont\r\n" +
       "MakeTeXPK cmsl10 300 300 magstep(0) localfont\r\r\n" +
       "MakeTeXPK cmti10 300 300 magstep(0) localfont\r\n");
  EXPECT_EQ(mfruns.size(), 3u);
  EXPECT_TRUE(Made("cmr10.300pk")) << TermIO::Contents();
  EXPECT_TRUE(Made("cmbx10.300pk"));
  EXPECT_TRUE(Made("cmsl10.300pk"));
  EXPECT_FALSE(Made("cmti10.300gf"));
  EXPECT_EQ(TestUtil::ReadBytes(docs.File("cmbx10.300pk"))[0], 0xF7);
  std::string text = TermIO::Contents();
  EXPECT_NE(text.find("This is GFtoPK"), std::string::npos) << text;
  EXPECT_EQ(text.find("cmr10"), std::string::npos) << "each request clears the terminal";
  EXPECT_EQ(text.substr(text.size() - 24), "MakeTeXPK has finished.\n");
}

// Every bad line is reported with its number, skipped to its end, counted
// as a failure and logged; the lines after it are still made. The log
// grows across calls.
TEST_F(MakeTeXPKTest, LineErrorsAreLoggedAndSkipped) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"MakeTeXPK\n", "Unexpected end of line!"},
      {"MakeTeXPK cmr10 300 300 magstep(0)\n", "Unexpected end of line!"},
      {"MakeTeXPK cmr10 300\r", "Unexpected end of line!"},
      {"maketexpk cmr10 300 300 1 localfont\n", "Line does not start with \"MakeTeXPK\"!"},
      {" MakeTeXPK cmr10 300 300 1 localfont\n", "Line does not start with \"MakeTeXPK\"!"},
      {"MakeTeXPK cmr10 3OO 300 1 localfont\n", "Bad dpi value!"},
      {"MakeTeXPK cmr10  300 300 1 localfont\n", "Bad dpi value!"},
      {"MakeTeXPK cmr10 4294967296 300 1 localfont\n", "Bad dpi value!"},
      {"MakeTeXPK cmr10 300 -300 1 localfont\n", "Bad base dpi value!"},
      {"MakeTeXPK ../cmr10 300 300 1 localfont\n", "Bad font name!"},
      {"MakeTeXPK :Fonts:cmr10 300 300 1 localfont\n", "Bad font name!"},
      // A name that METAFONT or a tool would take for an option, or that
      // would add to METAFONT's first line.
      {"MakeTeXPK -ini 300 300 1 localfont\n", "Bad font name!"},
      {"MakeTeXPK cmr10;end 300 300 1 localfont\n", "Bad font name!"},
      {"MakeTeXPK .hidden 300 300 1 localfont\n", "Bad font name!"},
      // The mode and magnification reach a file name and METAFONT's
      // first line: only their own characters pass.
      {"MakeTeXPK cmr10 300 300 1 ::::tmp:x\n", "Bad mode!"},
      {"MakeTeXPK cmr10 300 300 1 local.font\n", "Bad mode!"},
      {"MakeTeXPK cmr10 300 300 1 a/../../b\n", "Bad mode!"},
      {"MakeTeXPK cmr10 300 300 1;end 1 localfont\n", "Bad magnification!"},
      {"MakeTeXPK cmr10 300 300 1:x localfont\n", "Bad magnification!"},
      {"MakeTeXPK cmr10 300 300 1% localfont\n", "Bad magnification!"},
      {"MakeTeXPK cmr10 300 300 \"1\" localfont\n", "Bad magnification!"},
      {"MakeTeXPK cmr10 300 300 1 kx;end\n", "Bad mode!"},
      {"MakeTeXPK cmr10 300 300 1 kx%m\n", "Bad mode!"},
      {"MakeTeXPK cmr10 300 300 1 localfont", "Unexpected end of line!"},  // no line end
  };
  std::string file;
  for (const Case& c : cases) file += std::string("MakeTeXPK good 300 300 1 localfont\n") + c.line;
  uint32_t beeps = Platform::BeepCount();
  Drop(file);
  // The good lines, one before each bad line.
  EXPECT_EQ(mfruns.size(), std::size(cases));
  std::string log = Log();
  size_t at = 0;
  int line = 2;
  for (const Case& c : cases) {
    std::string report = std::string(c.message) + "\nError detected on line " +
                         std::to_string(line) + " in file fonts.make\n";
    size_t found = log.find(report, at);
    EXPECT_NE(found, std::string::npos) << c.line << "\n" << log;
    if (found != std::string::npos) at = found + report.size();
    line += 2;
  }
  EXPECT_EQ(Count(log, "Error detected on line "), std::size(cases));
  EXPECT_EQ(log.find("good"), std::string::npos) << "only failed requests are logged";
  // Each failed line as the make file has it, after the line and file.
  EXPECT_NE(log.find("Failed request, line 4 of fonts.make:\nMakeTeXPK cmr10 300 300 magstep(0)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("of fonts.make:\n MakeTeXPK cmr10 300 300 1 localfont\n"), std::string::npos)
      << log;
  // A beep for each line error and one for the closing warning.
  EXPECT_EQ(Platform::BeepCount(), beeps + std::size(cases) + 1);
  std::string text = TermIO::Contents();
  EXPECT_NE(text.find("\n\n*** WARNING ***\nErrors were detected, so check the MakeTeXPK.log "
                      "file.\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(Kxft::documentFailed);

  Drop("Bad line\n");
  EXPECT_EQ(Count(Log(), "Error detected on line "), std::size(cases) + 1);
}

// A failed METAFONT run installs nothing and GFtoPK does not run; the
// request's terminal text goes to the log. A run with errors that wrote
// its TFM and GF files gives way to the earlier ones, or its files go.
TEST_F(MakeTeXPKTest, FailedRunsInstallNothingAndAreLogged) {
  failing = {"cmr10"};
  Drop(std::string(kLocal) + "MakeTeXPK cmbx10 300 300 magstep(0) localfont\n");
  EXPECT_EQ(mfruns.size(), 2u);
  EXPECT_FALSE(Made("cmr10.300pk"));
  EXPECT_TRUE(Made("cmbx10.300pk"));
  std::string log = Log();
  EXPECT_NE(log.find("METAFONT reported errors: nothing of cmr10 was installed"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("gftopk"), std::string::npos) << log;
  EXPECT_EQ(log.find("cmbx10"), std::string::npos) << log;
  // The failed request, ready to be made again from a make file.
  EXPECT_NE(log.find("\nFailed request, line 1 of fonts.make:\n" + std::string(kLocal)),
            std::string::npos)
      << log;
  EXPECT_TRUE(Kxft::documentFailed);

  // Earlier files of cmbx10 stay; cmr10 had none, so none is left.
  std::vector<uint8_t> pk = TestUtil::ReadBytes(docs.File("cmbx10.300pk"));
  std::string tfm = TestUtil::ReadFile(docs.File("cmbx10.tfm"));
  std::string gf = TestUtil::ReadFile(docs.File("cmbx10.300gf"));
  failing.clear();
  damaging = {"cmr10", "cmbx10"};
  Kxft::documentFailed = false;
  Drop(std::string(kLocal) + "MakeTeXPK cmbx10 300 300 magstep(0) localfont\n", "again.make");
  EXPECT_EQ(TestUtil::ReadBytes(docs.File("cmbx10.300pk")), pk);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("cmbx10.tfm")), tfm);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("cmbx10.300gf")), gf);
  EXPECT_FALSE(Made("cmr10.tfm"));
  EXPECT_FALSE(Made("cmr10.300gf"));
  EXPECT_TRUE(Kxft::documentFailed);

  // A GF font of another resolution than the request's fails in GFtoPK.
  damaging.clear();
  dpi = "600";
  Drop(kLocal, "second.make");
  EXPECT_NE(Log().find("cmr10.300gf"), std::string::npos) << Log();
}

// "nullmode" runs METAFONT only, and so does a request whose METAFONT run
// failed; the companion files go as configured, whether the runs failed
// or not, but a nullmode request has no TFM or GF file to delete.
TEST_F(MakeTeXPKTest, NullmodeAndDeletions) {
  struct Case {
    const char* name;
    bool deletelog, deletetfm, deletegf;
    const char* mode;
    bool fail;
    bool log, tfm, gf, pk;  // what is left
  } cases[] = {
      {"keep all", false, false, false, "localfont", false, true, true, true, true},
      {"delete all", true, true, true, "localfont", false, false, false, false, true},
      {"delete log", true, false, false, "localfont", false, false, true, true, true},
      {"delete tfm", false, true, false, "localfont", false, true, false, true, true},
      {"delete gf", false, false, true, "localfont", false, true, true, false, true},
      {"nullmode", true, true, true, "nullmode", false, false, true, true, false},
      {"NullMode", true, true, true, "NullMode", false, false, true, true, false},
      {"failed run", true, true, true, "localfont", true, false, false, false, false},
  };
  for (const Case& c : cases) {
    for (const char* ext : {".log", ".tfm", ".300gf", ".300pk"})
      std::filesystem::remove(docs.File(std::string("cmr10") + ext));
    C::deletelog = c.deletelog;
    C::deletetfm = c.deletetfm;
    C::deletegf = c.deletegf;
    // A failed run leaves files of an earlier run.
    failing.clear();
    if (c.fail) {
      for (const char* ext : {".log", ".tfm", ".300gf"})
        TestUtil::WriteFile(docs.File(std::string("cmr10") + ext), "old");
      failing.insert("cmr10");
    }
    Drop(std::string("MakeTeXPK cmr10 300 300 magstep(0) ") + c.mode + "\n");
    EXPECT_EQ(Made("cmr10.log"), c.log) << c.name;
    EXPECT_EQ(Made("cmr10.tfm"), c.tfm) << c.name;
    EXPECT_EQ(Made("cmr10.300gf"), c.gf) << c.name;
    EXPECT_EQ(Made("cmr10.300pk"), c.pk) << c.name;
    bool ranGFtoPK = TermIO::Contents().find("GFtoPK") != std::string::npos;
    EXPECT_EQ(ranGFtoPK, std::string(c.mode) == "localfont" && !c.fail) << c.name;
  }
}

// A METAFONT run without errors that did not make what the request asked
// for fails the request, with the reason: the files it did make are
// named, so that a resolution that does not match the magnification is
// told from a mode the base does not know (which means proof mode: a GF
// font at proof resolution and no TFM file). Nothing is installed, and a
// GF font made under another name goes; an earlier one stays.
TEST_F(MakeTeXPKTest, RequestsThatMadeNothingFail) {
  struct Case {
    const char* request;
    std::vector<std::string> writes;
    const char* reason;
  } cases[] = {
      {"MakeTeXPK cmr10 300 300 magstep(1) kxprinter", {".360gf", ".tfm"},
       "METAFONT made cmr10.360gf, not cmr10.300gf: the mode kxprinter at magnification "
       "magstep(1) gives 360 dpi, not the 300 dpi asked for (the resolution and the "
       "magnification do not match).\n"},
      {"MakeTeXPK cmr10 300 300 1 nosuchmode", {".2602gf"},
       "METAFONT made cmr10.2602gf and no cmr10.tfm, as in proof mode, not cmr10.300gf: is "
       "nosuchmode a mode of the base? A mode it does not know means proof mode.\n"},
      {"MakeTeXPK cmr10 300 300 1 kxprinter", {".tfm"},
       "METAFONT made no cmr10.300gf: is kxprinter a mode of the base? A mode it does not know "
       "means proof mode.\n"},
      {"MakeTeXPK cmr10 300 300 1 nullMode", {".2602gf"},
       "METAFONT made no cmr10.tfm but cmr10.2602gf, as in proof mode: is nullMode a mode of the "
       "base? A mode it does not know means proof mode.\n"},
      // The mode's own resolution is not the request's base resolution.
      {"MakeTeXPK cmr10 600 600 1 kxprinter", {".300gf", ".tfm"},
       "METAFONT made cmr10.300gf, not cmr10.600gf: the mode kxprinter at magnification 1 gives 300 "
       "dpi, not the 600 dpi asked for (the mode is one of 300 dpi, not of the base resolution 600 "
       "dpi of the request).\n"},
      {"MakeTeXPK cmr10 720 600 magstep(1) kxprinter", {".360gf", ".tfm"},
       "METAFONT made cmr10.360gf, not cmr10.720gf: the mode kxprinter at magnification magstep(1) "
       "gives 360 dpi, not the 720 dpi asked for (the mode is one of 300 dpi, not of the base "
       "resolution 600 dpi of the request).\n"},
      // nullmode known, and no TFM file all the same: the program wrote none.
      {"MakeTeXPK cmr10 300 300 1 nullmode", {".log"},
       "METAFONT made no cmr10.tfm: the font's program wrote no metrics (it shipped out no "
       "character, or turned fontmaking off).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::filesystem::remove(docs.File("MakeTeXPK.log"));
    std::filesystem::remove(docs.File("cmr10.300gf"));
    std::filesystem::remove(docs.File("cmr10.tfm"));
    // A proof-mode GF font of an earlier run is rewritten, not made: it
    // stays. For nullMode there is none, and the one made goes.
    const bool earlierProof = !std::string(c.request).ends_with("nullMode");
    std::filesystem::remove(docs.File("cmr10.2602gf"));
    if (earlierProof) TestUtil::WriteFile(docs.File("cmr10.2602gf"), "earlier proof");
    writes = c.writes;
    Kxft::documentFailed = false;
    Drop(std::string(c.request) + "\n");
    EXPECT_TRUE(Kxft::documentFailed);
    std::string log = Log();
    EXPECT_NE(log.find(std::string("\n") + c.reason +
                       "\nnothing of cmr10 was installed; earlier files are kept.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("GFtoPK"), std::string::npos) << log;
    EXPECT_FALSE(Made("cmr10.300pk"));
    EXPECT_FALSE(Made("cmr10.300gf"));
    EXPECT_FALSE(Made("cmr10.360gf"));
    EXPECT_FALSE(Made("cmr10.tfm"));
    EXPECT_EQ(Made("cmr10.2602gf"), earlierProof);
  }
}

// Blanks and tabs before and after the mode are not part of it.
TEST_F(MakeTeXPKTest, BlanksAroundTheMode) {
  for (const char* line : {"MakeTeXPK cmr10 300 300 1  localfont \n", "MakeTeXPK cmr10 300 300 1\tlocalfont\n",
                           "MakeTeXPK cmr10 300 300 1 \tlocalfont\t\n"}) {
    SCOPED_TRACE(line);
    mfruns.clear();
    std::filesystem::remove(docs.File("cmr10.300pk"));
    Drop(line);
    EXPECT_FALSE(Kxft::documentFailed) << TermIO::Contents();
    ASSERT_EQ(mfruns.size(), 1u);
    EXPECT_EQ(mfruns[0][2], MFLine("localfont", "1"));
    EXPECT_TRUE(Made("cmr10.300pk"));
  }
}

// The pk_file template: the escapes, a Unix path turned into a colon
// path, and a path relative to the application folder.
TEST_F(MakeTeXPKTest, PKTemplateExpansion) {
  const std::string app = KxExtras::macappdir;
  const std::string root = UnixPaths::UnixToHFSPath("/tmp/x");  // the root volume's form
  struct Case {
    std::string pktemplate;
    std::string name;
  } cases[] = {
      {"", ""},
      {"%f.%dpk", "cmr10.360pk"},
      {"%f-%b-%m.pk", "cmr10-300-ljfour.pk"},
      {"100%% %q %", "100% %q %"},
      {"%d%d", "360360"},
      {"fonts/%m/%f.%dpk", app + ":fonts:ljfour:cmr10.360pk"},
      {"./fonts/%f.%dpk", app + ":fonts:cmr10.360pk"},
      {":PK:%dpk:%f.pk", app + ":PK:360pk:cmr10.pk"},
      {"/tmp/x/%f.%dpk", root + ":cmr10.360pk"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Kxft::ExpandPKTemplate(c.pktemplate, "cmr10", "360", "300", "ljfour"), c.name)
        << c.pktemplate;
}

// A template of relative Unix folders puts the PK font below the
// application folder, making the missing folders; the GF font stays in
// the make file's folder.
TEST_F(MakeTeXPKTest, PKTemplateMakesFolders) {
  C::pktemplate = "fonts/%m/%dpk/%f.pk";
  Drop(kLocal);
  EXPECT_TRUE(TestUtil::Exists(app.File("fonts/localfont/300pk/cmr10.pk"))) << TermIO::Contents();
  EXPECT_TRUE(Made("cmr10.300gf"));
  EXPECT_FALSE(Made("cmr10.300pk"));
  // A template without a folder names a file in the current folder.
  C::pktemplate = "%f.pk";
  Drop(kLocal);
  EXPECT_TRUE(Made("cmr10.pk"));
  EXPECT_FALSE(Made("MakeTeXPK.log")) << Log();
  // A template that names a folder, existing or not, names no PK file:
  // the failure names the folder as a Linux path.
  for (const std::string& folder : {app.File("fonts"), app.File("PK")}) {
    C::pktemplate = folder + "/";
    Drop(kLocal);
    EXPECT_TRUE(Kxft::documentFailed);
    EXPECT_NE(Log().find("Could not create PK file: pk_file names the folder " + folder + "/, not a file in it"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find(':' + std::string("tmp")), std::string::npos) << Log();
  }
}

// With auto_quit the application quits after a make file whose requests
// all succeeded; a failure, or a make file that cannot be opened, keeps it
// running.
TEST_F(MakeTeXPKTest, AutoQuit) {
  C::autoquit = true;
  Drop(kLocal);
  EXPECT_TRUE(Kxft::shell.quit);

  Kxft::shell.quit = false;
  failing = {"cmr10"};
  Drop(kLocal);
  EXPECT_FALSE(Kxft::shell.quit);

  uint32_t beeps = Platform::BeepCount();
  Kxft::BeginTool();
  Kxft::ProcessFile("missing.make", Kxft::kMakeTeXPKItem);
  EXPECT_EQ(Platform::BeepCount(), beeps + 1);
  EXPECT_NE(TermIO::Contents().find("Could not open file: missing.make\n"), std::string::npos);
  EXPECT_FALSE(Kxft::shell.quit);
  Kxft::EndTool();

  // Without auto_quit the application stays.
  C::autoquit = false;
  failing.clear();
  Drop(kLocal);
  EXPECT_FALSE(Kxft::shell.quit);
}

// Esc seen by the event check at the start of a line ends the work after
// the request that was running: no finishing message, no quitting, and
// an interrupt that a run leaves set ends it before GFtoPK.
TEST_F(MakeTeXPKTest, CancelBetweenRequests) {
  C::autoquit = true;
  duringRun = [] { Platform::PostKey(Platform::kEscapeChar); };
  Drop("MakeTeXPK cmr10 300 300 1 nullmode\nMakeTeXPK cmbx10 300 300 1 nullmode\n");
  EXPECT_EQ(mfruns.size(), 1u);
  EXPECT_EQ(TermIO::Contents().find("MakeTeXPK has finished."), std::string::npos);
  EXPECT_NE(TermIO::Contents().find("*** CANCELLED ***\nThe requests from line 2 of fonts.make on were not made.\n"),
            std::string::npos)
      << TermIO::Contents();
  EXPECT_FALSE(Kxft::shell.quit);
  EXPECT_TRUE(Kxft::documentFailed);

  mfruns.clear();
  duringRun = [] { LowLevel::interrupted = true; };
  Drop(std::string(kLocal) + kLocal);
  EXPECT_EQ(mfruns.size(), 1u);
  EXPECT_NE(TermIO::Contents().find("The requests from line 1 of fonts.make on were not made."), std::string::npos);
  EXPECT_FALSE(Made("cmr10.300pk"));
  EXPECT_FALSE(Made("MakeTeXPK.log"));
  EXPECT_FALSE(Kxft::shell.quit);
}

// Tools item 1 runs a chosen make file, or every make file of a folder;
// the typesetting application's own make file brings no notice when the
// work ends in the background.
TEST_F(MakeTeXPKTest, ToolsCommandAndDroppedMakeFiles) {
  TestUtil::WriteFile(docs.File("a.make"), kLocal);
  TestUtil::WriteFile(docs.File("b.MAKE"), "MakeTeXPK cmbx10 300 300 1 localfont\n");
  Platform::FileDialogReply chosen;
  chosen.chosen = true;
  chosen.path = docs.File("a.make");
  chosen.folder = docs.path();
  Platform::ScriptFileDialog(chosen);
  Kxft::DoMenuCommand((int32_t(Kxft::kToolsMenu) << 16) | Kxft::kMakeTeXPKItem);
  ASSERT_EQ(mfruns.size(), 1u);
  EXPECT_TRUE(Made("cmr10.300pk"));

  Platform::FileDialogReply all;
  all.doAll = true;
  all.folder = docs.path();
  Platform::ScriptFileDialog(all);
  Kxft::DoMenuCommand((int32_t(Kxft::kToolsMenu) << 16) | Kxft::kMakeTeXPKItem);
  ASSERT_EQ(mfruns.size(), 3u);
  EXPECT_EQ(mfruns[2][3], "cmbx10");

  LowLevel::background = true;
  std::remove(docs.File("cmr10.300pk").c_str());  // the request's font is missing again
  Drop(kLocal, "Kxset-to-Kxft.make");
  EXPECT_FALSE(Kxft::shell.notify);
  // Removing the typesetting application's request is the answer it
  // waits for; a make file of the user's stays.
  EXPECT_FALSE(Made("Kxset-to-Kxft.make"));
  Drop(kLocal, "other.make");
  EXPECT_TRUE(Kxft::shell.notify);
  EXPECT_TRUE(Made("other.make"));
  LowLevel::background = false;
  EXPECT_EQ(mfruns.size(), 5u);
}

// Each run of the typesetting application hands over a request file of
// its own: every such name is its request, answered by removing it; a
// font that another font application made while this one waited for the
// folder is not made again.
TEST_F(MakeTeXPKTest, RequestFilesOfConcurrentRuns) {
  Drop(kLocal, "Kxset-to-Kxft-a1B2c3.make");
  EXPECT_EQ(mfruns.size(), 1u);
  EXPECT_TRUE(Made("cmr10.300pk"));
  EXPECT_FALSE(Made("Kxset-to-Kxft-a1B2c3.make"));
  Drop(kLocal, "Kxset-to-Kxft-x9Y8z7.make");
  EXPECT_EQ(mfruns.size(), 1u);
  EXPECT_NE(TermIO::Contents().find("cmr10.300pk has been made already."), std::string::npos)
      << TermIO::Contents();
  EXPECT_FALSE(Kxft::documentFailed);
  EXPECT_FALSE(Made("Kxset-to-Kxft-x9Y8z7.make"));
  // A make file of the user's makes its fonts again.
  Drop(kLocal, "mine.make");
  EXPECT_EQ(mfruns.size(), 2u);
}

// A font made on demand for the typesetting application is its PK font:
// the GF font, the TFM file and the log that METAFONT wrote in the
// document's folder to make it go, whatever the delete settings say, and
// earlier files of those names stay as they were. A make file of the
// user's keeps them, as configured.
TEST_F(MakeTeXPKTest, FontsMadeOnDemandLeaveNoByProducts) {
  C::deletelog = C::deletetfm = C::deletegf = false;
  TestUtil::WriteFile(docs.File("cmr10.tfm"), "earlier tfm");
  Drop(kLocal, "Kxset-to-Kxft-a1B2c3.make");
  EXPECT_FALSE(Kxft::documentFailed) << TermIO::Contents();
  EXPECT_TRUE(Made("cmr10.300pk"));
  EXPECT_FALSE(Made("cmr10.300gf"));
  EXPECT_FALSE(Made("cmr10.log"));
  EXPECT_EQ(TestUtil::ReadFile(docs.File("cmr10.tfm")), "earlier tfm");

  // A failed request leaves nothing of its run either.
  failing = {"cmbx10"};
  Drop("MakeTeXPK cmbx10 300 300 1 localfont\n", "Kxset-to-Kxft-d4E5f6.make");
  EXPECT_TRUE(Kxft::documentFailed);
  for (const char* name : {"cmbx10.300pk", "cmbx10.300gf", "cmbx10.tfm", "cmbx10.log"})
    EXPECT_FALSE(Made(name)) << name;

  std::filesystem::remove(docs.File("cmr10.300pk"));
  Drop(kLocal, "mine.make");
  for (const char* name : {"cmr10.300pk", "cmr10.300gf", "cmr10.log"}) EXPECT_TRUE(Made(name)) << name;
  EXPECT_EQ(TestUtil::ReadFile(docs.File("cmr10.tfm")), "tfm");
}

// The font application with the real METAFONT and the shipped base, as
// on the screen: the cancel gesture (Command-period; Ctrl+. on the
// desktop) comes while the first request's run loops. The run stops at
// "! Interruption.", where no one answers, and the batch ends with it:
// the other requests are not made.
class CancelDuringARunTest : public KxftTest::ShellTest {
 protected:
  void SetUp() override {
    KxftTest::ShellTest::SetUp();
    const std::string shipped = KX_APP_DIR;
    for (const char* file : {"MF/Configs/Default", "MF/mf.pool", "MF/Bases/plain.base"}) {
      std::filesystem::create_directories(std::filesystem::path(app.File(file)).parent_path());
      std::filesystem::copy_file(shipped + "/" + file, app.File(file),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    Kxft::Initialize();
    Kxft::runMF = [this](int32_t count, char** vector, int32_t& result) {
      ++runs;
      MF::RunMF(count, vector, result);
    };
    // The engine polls for the cancel on the real clock.
    Platform::UseVirtualClock(false);
    Platform::SetFrontend(&user);
  }
  void TearDown() override {
    Platform::SetFrontend(nullptr);
    Platform::UseVirtualClock(true);
    KxftTest::ShellTest::TearDown();
  }

  // Presses Command-period once, when the terminal shows that the
  // looping source is being read.
  struct User : Platform::Frontend {
    bool reading = false, pressed = false;
    void TerminalText(std::string_view text, bool) override {
      if (text.find("(loop.mf") != std::string_view::npos) reading = true;
    }
    void Pump(uint32_t) override {
      if (!reading || pressed) return;
      pressed = true;
      Platform::PostKey('.', Platform::cmdKey);
    }
  } user;
  TestUtil::TempDir docs;
  int runs = 0;
};

TEST_F(CancelDuringARunTest, TheCancelEndsTheBatch) {
  TestUtil::WriteFile(docs.File("loop.mf"), "mode_setup;\nforever: endfor\nend\n");
  const std::string requests = "MakeTeXPK loop 300 300 1 localfont\n"
                               "MakeTeXPK two 300 300 1 localfont\n"
                               "MakeTeXPK three 300 300 1 localfont\n";
  // A make file of the user's stays for a later run; the typesetting
  // application's request is answered (it then records the font as
  // missing).
  for (const auto& [name, stays] : {std::pair{"fonts.make", true}, std::pair{"Kxset-to-Kxft.make", false}}) {
    SCOPED_TRACE(name);
    runs = 0;
    user.reading = user.pressed = false;
    Kxft::documentFailed = false;
    C::autoquit = true;
    TestUtil::WriteFile(docs.File(name), requests);
    Kxft::OpenDocument(docs.File(name));
    const std::string terminal = TermIO::Contents();
    EXPECT_TRUE(user.pressed);
    EXPECT_EQ(runs, 1) << terminal;
    EXPECT_NE(terminal.find("! Interruption.\n"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("*** CANCELLED ***\nThe requests from line 1 of " + std::string(name) +
                            " on were not made.\n"),
              std::string::npos)
        << terminal;
    EXPECT_TRUE(Kxft::documentFailed);
    EXPECT_FALSE(Kxft::shell.quit);
    EXPECT_EQ(TestUtil::Exists(docs.File(name)), stays);
    EXPECT_FALSE(TestUtil::Exists(docs.File("loop.300gf")));
    EXPECT_FALSE(TestUtil::Exists(docs.File("MakeTeXPK.log")));
  }
  std::filesystem::remove(docs.File("fonts.make"));

  // Tools item 1 on all make files of a folder: the cancel in the first
  // file's run ends the folder's batch too.
  TestUtil::WriteFile(docs.File("a.make"), "MakeTeXPK loop 300 300 1 localfont\n");
  TestUtil::WriteFile(docs.File("b.make"), "MakeTeXPK two 300 300 1 localfont\n");
  runs = 0;
  user.reading = user.pressed = false;
  Platform::FileDialogReply all;
  all.doAll = true;
  all.folder = docs.path();
  Platform::ScriptFileDialog(all);
  Kxft::DoMenuCommand((int32_t(Kxft::kToolsMenu) << 16) | Kxft::kMakeTeXPKItem);
  EXPECT_TRUE(user.pressed);
  EXPECT_EQ(runs, 1) << TermIO::Contents();
  EXPECT_NE(TermIO::Contents().find("The requests from line 1 of a.make on were not made."), std::string::npos)
      << TermIO::Contents();
}

}  // namespace
