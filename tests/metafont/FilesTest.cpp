// The file layer: the search along the folder lists, output files made
// through CreateFile, line input, and the small helpers of the tools.
#include <filesystem>
#include <memory>

#include "metafont/MFCallbacks.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFInput.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "platform/FileDialogs.h"
#include "platform/SafeOutput.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

namespace fs = std::filesystem;
using TestUtil::TerminalText;

class FilesTest : public MFTestUtil::MFTest {
 protected:
  // kpse_find_file's answer as text ("" for none), freeing it.
  std::string Find(const char* name, int type) {
    char* found = MFFiles::kpse_find_file(name, type);
    if (!found) return "";
    std::string s(found);
    if (found != name) MFHost::xfree(found);
    return s;
  }
  void Touch(const std::string& relative) {
    fs::create_directories(fs::path(File(relative)).parent_path());
    TestUtil::WriteFile(File(relative), "x");
  }
};

TEST_F(FilesTest, SearchTriesNameSuffixThenEachFolder) {
  MFConfig::settings.inputfolders = {{"fonts/"}, {"more/"}};
  Touch("more/cmr10.mf");
  EXPECT_EQ(Find("cmr10", MFFiles::kMFType), Dir() + "/more/cmr10.mf");
  Touch("fonts/cmr10");
  EXPECT_EQ(Find("cmr10", MFFiles::kMFType), Dir() + "/fonts/cmr10");
  Touch("cmr10.mf");  // in the current folder, found before the lists
  EXPECT_EQ(Find("cmr10", MFFiles::kMFType), "cmr10.mf");
  Touch("cmr10");
  EXPECT_EQ(Find("cmr10", MFFiles::kMFType), "cmr10");
  EXPECT_EQ(MFHost::totalbytes, 0u);
}

TEST_F(FilesTest, SearchUsesTheTypesListAndSuffix) {
  MFConfig::settings.basefolders = {{Dir() + "/bases/"}};  // absolute entries stay as they are
  MFConfig::settings.tfmfolders = {{"tfm/"}};
  Touch("bases/plain.base");
  Touch("tfm/cmr10.tfm");
  EXPECT_EQ(Find("plain", MFFiles::kBaseType), Dir() + "/bases/plain.base");
  EXPECT_EQ(Find("cmr10", MFFiles::kTFMType), Dir() + "/tfm/cmr10.tfm");
  EXPECT_EQ(Find("cmr10", MFFiles::kBaseType), "");
  EXPECT_EQ(Find("cmr10", 7), "");  // an unknown type finds only the name itself
}

TEST_F(FilesTest, NamesWithAFolderAreNotSearched) {
  MFConfig::settings.inputfolders = {{"fonts/"}};
  Touch("fonts/sub/a.mf");
  EXPECT_EQ(Find("sub/a", MFFiles::kMFType), "");
  Touch("sub/a.mf");
  EXPECT_EQ(Find("sub/a", MFFiles::kMFType), "sub/a.mf");
}

TEST_F(FilesTest, PoolFileIsRelativeToTheApplicationFolder) {
  TestUtil::TempDir elsewhere;
  TestUtil::WriteFile(elsewhere.File("mf.pool"), "*426472440\n");
  MFConfig::settings.poolname = elsewhere.File("mf.pool");
  EXPECT_EQ(Find("ignored", MFFiles::kPoolType), elsewhere.File("mf.pool"));
  MFConfig::settings.poolname = "MF/mf.pool";
  EXPECT_EQ(Find("ignored", MFFiles::kPoolType), "");
  MFConfig::settings.poolname = "";  // the application folder itself is no pool file
  EXPECT_EQ(Find("ignored", MFFiles::kPoolType), "");
  MFConfig::settings.poolname = "MF/mf.pool";
  Touch("MF/mf.pool");
  // The current folder is another one: the name is still found beside the program.
  KxExtras::SetDefaultDir(elsewhere.vol(), elsewhere.dir());
  EXPECT_EQ(Find("ignored", MFFiles::kPoolType), Dir() + "/MF/mf.pool");
  EXPECT_EQ(MFHost::totalbytes, 0u);
}

TEST_F(FilesTest, OpenInputReplacesTheNameAndReadsTheFirstTFMByte) {
  MFConfig::settings.tfmfolders = {{"tfm/"}};
  fs::create_directories(File("tfm"));
  TestUtil::WriteFile(File("tfm/cmr10.tfm"), "\x07rest");
  // The current folder is another one: the file is still found and opened
  // beside the program.
  TestUtil::TempDir elsewhere;
  KxExtras::SetDefaultDir(elsewhere.vol(), elsewhere.dir());
  std::FILE* f = nullptr;
  EXPECT_TRUE(MFHost::Guarded([&] {
    MFFiles::SetNameOfFile("cmr10");
    EXPECT_TRUE(MFFiles::open_input(f, MFFiles::kTFMType, "r"));
    // Named relative to the application folder, as the list names it.
    EXPECT_EQ(std::string(MFFiles::nameoffile + 1), "tfm/cmr10.tfm");
    EXPECT_EQ(MFFiles::namelength, 13);
    EXPECT_EQ(MFFiles::tfmtemp, 7);
    MFFiles::aclose(f);
    MFFiles::SetNameOfFile("nothing");
    EXPECT_FALSE(MFFiles::open_input(f, MFFiles::kTFMType, "r"));
    EXPECT_EQ(f, nullptr);
    MFFiles::FreeNameOfFile();
  }));
  TestUtil::WriteFile(elsewhere.File("empty.tfm"), "");
  EXPECT_FALSE(MFHost::Guarded([&] {
    MFFiles::SetNameOfFile("empty.tfm");
    MFFiles::open_input(f, MFFiles::kTFMType, "r");
  }));
  MFFiles::FreeNameOfFile();
  MFFiles::CloseToolFiles();
  if (f) std::fclose(f);
  EXPECT_EQ(MFHost::totalbytes, 0u);
}

TEST_F(FilesTest, OutputFilesAreCreatedByKind) {
  EXPECT_TRUE(MFHost::Guarded([] {
    MFFiles::SetNameOfFile("job.log");
    ASSERT_TRUE(MFFiles::open_output(MFFiles::logfile, "w"));
    std::fputs("log\n", MFFiles::logfile);
    EXPECT_EQ(MFFiles::aclose(MFFiles::logfile), 0);
    EXPECT_EQ(MFFiles::logfile, nullptr);
  }));
  EXPECT_EQ(TestUtil::ReadFile(File("job.log")), "log\n");
  // A GF file in a folder that does not exist cannot be made: the run ends.
  EXPECT_FALSE(MFHost::Guarded([] {
    MFFiles::SetNameOfFile("nowhere/x.300gf");
    MFFiles::open_output(MFFiles::gffile, "w");
  }));
  EXPECT_NE(TerminalText().find("Could not create GF file: nowhere/x.300gf (No such file or directory)\n"),
            std::string::npos)
      << TerminalText();
  MFFiles::FreeNameOfFile();
}

TEST_F(FilesTest, PKFilesGetTheirFolders) {
  EXPECT_EQ(MFFiles::CreateFile("pk/300/cmr10.300pk", "pk"), 0);
  EXPECT_TRUE(fs::is_regular_file(File("pk/300/cmr10.300pk")));
  EXPECT_EQ(MFFiles::CreateFile(":mac:dpi:x.pk", "pk"), 0);
  EXPECT_TRUE(fs::is_regular_file(File("mac/dpi/x.pk")));
  EXPECT_EQ(MFFiles::CreateFile("lonely/x.tfm", "tfm"), 1);
  EXPECT_NE(TerminalText().find("Could not create TFM file: lonely/x.tfm"), std::string::npos);
}

TEST_F(FilesTest, BaseFilesGoThroughTheSaveDialog) {
  TestUtil::TempDir chosenDir;
  // A long name is kept whole.
  for (const std::string& name : {std::string("chosen.base"), std::string(100, 'b') + ".base"}) {
    Platform::FileDialogReply reply;
    reply.chosen = true;
    reply.path = chosenDir.File(name);
    Platform::ScriptFileDialog(reply);
    EXPECT_TRUE(MFHost::Guarded([] {
      MFFiles::SetNameOfFile("plain.base");
      ASSERT_TRUE(MFFiles::open_output(MFFiles::basefile, "w"));
      MFFiles::aclose(MFFiles::basefile);
    }));
    EXPECT_EQ(std::string(MFFiles::nameoffile + 1), name);
    EXPECT_TRUE(fs::exists(chosenDir.File(name)));  // the chosen folder is current
  }
  Platform::ScriptFileDialog(Platform::FileDialogReply{});  // cancelled
  TestUtil::ClearTerminal();
  EXPECT_EQ(MFFiles::CreateFile("plain.base", "base"), 1);
  EXPECT_EQ(TerminalText(), "");  // cancelling says nothing
  EXPECT_FALSE(fs::exists(chosenDir.File("plain.base")));
  MFFiles::FreeNameOfFile();
  Platform::ClearScriptedFileDialogs();
}

// A report is named after the file cut at the first full stop of its own
// name, not of a folder of its path.
TEST_F(FilesTest, ReportNamesCutAtTheFirstDot) {
  fs::create_directories(File(".hidden/sub.d"));
  struct Case {
    const char* name;
    const char* suffix;
    const char* report;
  } cases[] = {{"x.300gf", "typ", "x.typ"},
               {"a.b.gf", "typ", "a.typ"},
               {"plain", "typ", "plain.typ"},
               {"x.300pk", "pktype", "x.pktype"},
               {"./y.300gf", "typ", "./y.typ"},
               {".hidden/sub.d/z.300gf", "typ", ".hidden/sub.d/z.typ"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(MFHost::Guarded([&] {
      std::FILE* f = MFFiles::createtypfile(c.name, c.suffix);
      SafeOutput::Commit(f);
    }));
    EXPECT_STREQ(MFHost::typname, c.report);
    EXPECT_TRUE(fs::exists(File(c.report)));
  }
  MFHost::xrelease(MFHost::typname);
}

TEST_F(FilesTest, RetiredSuffixChangeEndsTheRun) {
  EXPECT_FALSE(MFHost::Guarded([] { MFFiles::basenamechangesuffix("a.gf", ".gf", ".pk"); }));
  EXPECT_NE(TerminalText().find("Bug: basenamechangesuffix no longer used!"), std::string::npos);
  EXPECT_EQ(MFHost::totalbytes, 0u);
}

TEST_F(FilesTest, ZroundRoundsHalvesAwayAndClamps) {
  struct Case {
    double r;
    int32_t expected;
  } cases[] = {{2.5, 3},           {-2.5, -3}, {2.4999, 2}, {0.0, 0}, {3.0e9, 2147483647},
               {-3.0e9, -2147483647}, {-0.5, -1}};
  for (const Case& c : cases) EXPECT_EQ(MFFiles::zround(c.r), c.expected) << c.r;
}

// Line input into a small engine buffer.
class LineTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    state_ = std::make_unique<MFGlobals::Globals>();
    MFGlobals::g = state_.get();
    state_->bufsize = 12;
    buffer_.assign(13, 0);
    state_->buffer = buffer_.data();
    state_->first = 2;
  }
  void TearDown() override {
    MFGlobals::g = nullptr;
    FilesTest::TearDown();
  }
  std::FILE* Open(const std::string& contents) {
    TestUtil::WriteFile(File("in.mf"), contents);
    return std::fopen(File("in.mf").c_str(), "rb");
  }
  std::string Line() const {
    return std::string(buffer_.begin() + state_->first, buffer_.begin() + state_->last);
  }
  std::unique_ptr<MFGlobals::Globals> state_;
  std::vector<uint8_t> buffer_;
};

TEST_F(LineTest, EveryLineEndEndsALine) {
  std::FILE* f = Open("ab  \t\ncd\rx y \r\nlast");
  std::vector<std::string> lines;
  while (MFInput::input_line(f)) lines.push_back(Line());
  std::fclose(f);
  // CR LF is one line end, as every text reader here takes it.
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd", "x y", "last"}));
  EXPECT_EQ(state_->maxbufstack, 7);
}

TEST_F(LineTest, EndAndLineTests) {
  std::FILE* f = Open("a\n");
  EXPECT_FALSE(MFFiles::eof(f));
  EXPECT_FALSE(MFFiles::eoln(f));
  std::fgetc(f);
  EXPECT_TRUE(MFFiles::eoln(f));
  std::fgetc(f);
  EXPECT_TRUE(MFFiles::eoln(f));
  EXPECT_TRUE(MFFiles::eof(f));  // at the end, though not yet flagged
  std::fclose(f);
  EXPECT_TRUE(MFFiles::eof(nullptr));
}

TEST_F(LineTest, ALineThatFillsTheBufferEndsTheRun) {
  std::FILE* f = Open("123456789\n");  // 9 characters from position 2 fit
  EXPECT_TRUE(MFHost::Guarded([&] { EXPECT_TRUE(MFInput::input_line(f)); }));
  std::fclose(f);
  f = Open("1234567890\n");  // 10 fill the buffer before the line end is read
  EXPECT_FALSE(MFHost::Guarded([&] { MFInput::input_line(f); }));
  std::fclose(f);
  EXPECT_NE(TerminalText().find("! Unable to read an entire line --- buf_size=12.\n"
                                "Please alter the configuration file."),
            std::string::npos);
}

}  // namespace
