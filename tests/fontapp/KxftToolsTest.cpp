// The tool calls of the font application: the Tools commands on a chosen
// file and on all files of a folder, the METAFONT vectors, and the
// documents dropped on the application.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fontapp/Kxft.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/System.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tests/fontapp/KxftShellFixture.h"
#include "tests/fontutils/GFFixture.h"
#include "tests/util/TestUtil.h"

namespace {

using Args = std::vector<std::string>;

using KxftTest::SquareFont;

int32_t Choice(int16_t menu, int16_t item) { return (int32_t(menu) << 16) | item; }

class KxftToolsTest : public KxftTest::ShellTest {
 protected:
  void SetUp() override {
    KxftTest::ShellTest::SetUp();
    Kxft::Initialize();
  }
  // The open dialog's answer: a file chosen in the test's folder.
  void Choose(const std::string& name) {
    Platform::FileDialogReply r;
    r.chosen = true;
    r.path = docs.File(name);
    r.folder = docs.path();
    Platform::ScriptFileDialog(r);
  }
  // The open dialog's answer: "Do all files" in a folder.
  static void ChooseAll(const std::string& folder) {
    Platform::FileDialogReply r;
    r.doAll = true;
    r.folder = folder;
    Platform::ScriptFileDialog(r);
  }
  void Tool(int16_t item) { Kxft::DoMenuCommand(Choice(Kxft::kToolsMenu, item)); }
  // METAFONT runs record their vectors instead of running.
  void RecordMFRuns(int32_t status = 0, uint32_t ticks = 0) {
    Kxft::runMF = [this, status, ticks](int32_t count, char** vector, int32_t& result) {
      mfruns.emplace_back(vector, vector + count);
      Platform::AdvanceTicks(ticks);
      result = status;
    };
  }

  TestUtil::TempDir docs;
  std::vector<Args> mfruns;
};

// GFtoPK, GFtype and PKtype on one chosen file: the PK font beside the GF
// font and the reports; GFtype takes its options from the configuration.
TEST_F(KxftToolsTest, ToolsCommandsOnAChosenFile) {
  TestUtil::WriteFile(docs.File("sq.300gf"), SquareFont());
  Choose("sq.300gf");
  Tool(Kxft::kGFtoPKItem);
  ASSERT_TRUE(TestUtil::Exists(docs.File("sq.300pk"))) << TermIO::Contents();
  std::vector<uint8_t> pk = TestUtil::ReadBytes(docs.File("sq.300pk"));
  EXPECT_EQ(pk[0], 0xF7);
  EXPECT_EQ(KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir), docs.path());

  Choose("sq.300gf");
  Tool(Kxft::kGFtypeItem);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("sq.typ"))
                .find("This is GFtype, Version 3.1\n"
                      "Options selected: Mnemonic output = false; pixel output = false."),
            0u);

  Choose("sq.300pk");
  Tool(Kxft::kPKtypeItem);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("sq.pktype")).find("This is PKtype"), 0u);
  EXPECT_NE(TermIO::Contents().find("Output file: sq.pktype"), std::string::npos);
  // The GF font's report stays beside the PK font's.
  EXPECT_EQ(TestUtil::ReadFile(docs.File("sq.typ")).find("This is GFtype"), 0u);

  WriteApp("MF/Configs/Default", "mnemonics true\nimages true\n");
  Kxft::Initialize();
  Choose("sq.300gf");
  Tool(Kxft::kGFtypeItem);
  EXPECT_NE(TestUtil::ReadFile(docs.File("sq.typ"))
                .find("Options selected: Mnemonic output = true; pixel output = true."),
            std::string::npos);
  EXPECT_FALSE(LowLevel::interrupted);
}

// GFtoDVI runs on the chosen GF file; without its gray font the run
// fails with the tool's message, a beep, and the batch is stopped.
TEST_F(KxftToolsTest, GFtoDVIOnAChosenFileWithoutItsFonts) {
  TestUtil::WriteFile(docs.File("sq.300gf"), SquareFont());
  Choose("sq.300gf");
  uint32_t beeps = Platform::BeepCount();
  Tool(Kxft::kGFtoDVIItem);
  EXPECT_NE(TermIO::Contents().find("This is GFtoDVI"), std::string::npos) << TermIO::Contents();
  EXPECT_NE(TermIO::Contents().find("not found"), std::string::npos) << TermIO::Contents();
  EXPECT_EQ(Platform::BeepCount(), beeps + 1);
  EXPECT_TRUE(LowLevel::interrupted);
}

// A cancelled dialog runs nothing; items without a tool beep.
TEST_F(KxftToolsTest, CancelledDialogAndItemsWithoutATool) {
  TestUtil::WriteFile(docs.File("sq.300gf"), SquareFont());
  Platform::ScriptFileDialog({});
  Tool(Kxft::kGFtoPKItem);
  EXPECT_FALSE(TestUtil::Exists(docs.File("sq.300pk")));
  for (int16_t item : {int16_t(2), int16_t(16)}) {
    uint32_t beeps = Platform::BeepCount();
    Tool(item);
    EXPECT_EQ(Platform::BeepCount(), beeps + 1) << item;
  }
}

// "Do all files" runs the tool on every file of the folder with the
// tool's extension, in name order, a new line after each; a folder
// without any says so.
TEST_F(KxftToolsTest, DoAllFilesOfAFolder) {
  TestUtil::WriteFile(docs.File("b.300gf"), SquareFont());
  TestUtil::WriteFile(docs.File("a.300GF"), SquareFont());
  TestUtil::WriteFile(docs.File("notes.txt"), "");
  std::filesystem::create_directory(docs.File("c.300gf"));  // a folder
  ChooseAll(docs.path());
  Tool(Kxft::kGFtoPKItem);
  EXPECT_TRUE(TestUtil::Exists(docs.File("a.300pk"))) << TermIO::Contents();
  EXPECT_TRUE(TestUtil::Exists(docs.File("b.300pk")));
  std::string text = TermIO::Contents();
  size_t a = text.find("a.300GF"), b = text.find("b.300gf");
  ASSERT_NE(a, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_EQ(text.find("c.300gf"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 1), "\n");

  TestUtil::TempDir empty;
  ChooseAll(empty.path());
  Tool(Kxft::kGFtypeItem);
  EXPECT_NE(TermIO::Contents().find("No gf files in current folder.\n"), std::string::npos)
      << TermIO::Contents();
}

// A file that fails ends the batch: the files after it are not run.
TEST_F(KxftToolsTest, AFailureEndsTheBatch) {
  TestUtil::WriteFile(docs.File("a.300gf"), SquareFont());
  TestUtil::WriteFile(docs.File("b.300gf"), "not a GF file");
  TestUtil::WriteFile(docs.File("c.300gf"), SquareFont());
  uint32_t beeps = Platform::BeepCount();
  ChooseAll(docs.path());
  Tool(Kxft::kGFtoPKItem);
  EXPECT_TRUE(TestUtil::Exists(docs.File("a.300pk")));
  EXPECT_FALSE(TestUtil::Exists(docs.File("c.300pk")));
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(Platform::BeepCount(), beeps + 1);
}

// The base of a METAFONT run: a first line "%&name", else the ticked
// base; the INI run has no file.
TEST_F(KxftToolsTest, METAFONTVectors) {
  struct Case {
    const char* name;
    const char* contents;  // nullptr: no such file
    const char* base;
  } cases[] = {
      {"first line", "%&cmbase mode=proof\nend\n", "&cmbase"},
      {"whole file", "%&logo", "&logo"},
      {"CR line end", "%&logo\rend\r", "&logo"},
      {"only the two characters", "%&\nend\n", "&plain"},
      {"a comment", "% &cmbase\n", "&plain"},
      {"missing file", nullptr, "&plain"},
  };
  RecordMFRuns();
  for (const Case& c : cases) {
    std::string name = std::string("t") + std::to_string(mfruns.size()) + ".mf";
    if (c.contents) TestUtil::WriteFile(docs.File(name), c.contents);
    Kxft::OpenDocument(docs.File(name));
    ASSERT_FALSE(mfruns.empty()) << c.name;
    EXPECT_EQ(mfruns.back(), (Args{"mf", c.base, name})) << c.name;
  }
  EXPECT_EQ(Kxft::MFname, "t5.mf");
  // The ticked base of the MF menu.
  Kxft::DoMenuCommand(Choice(Kxft::kMFMenu, Kxft::kFirstBaseItem + 1));
  Kxft::DoMenuCommand(Choice(Kxft::kMFMenu, Kxft::kRunSourceItem));
  EXPECT_EQ(mfruns.back(), (Args{"mf", "&cmbase", "t5.mf"}));
  Kxft::DoMenuCommand(Choice(Kxft::kMFMenu, Kxft::kINIMFItem));
  EXPECT_EQ(mfruns.back(), (Args{"mf", "--ini"}));
  EXPECT_FALSE(Kxft::documentFailed);
}

// The time of a run in tenths of a second, truncated; a failed run beeps
// but does not end a batch.
TEST_F(KxftToolsTest, METAFONTRunTimeAndFailure) {
  TestUtil::WriteFile(docs.File("x.mf"), "");
  for (auto [ticks, text] : {std::pair{59u, "Time elapsed: 0.9 seconds.\n"},
                             std::pair{60u, "Time elapsed: 1.0 seconds.\n"}}) {
    RecordMFRuns(0, ticks);
    Kxft::OpenDocument(docs.File("x.mf"));
    EXPECT_NE(TermIO::Contents().find(text), std::string::npos) << TermIO::Contents();
  }
  RecordMFRuns(1);
  uint32_t beeps = Platform::BeepCount();
  Platform::AppleEvent open{Platform::kCoreEventClass, Platform::kAEOpenDocuments,
                            {docs.File("x.mf")}, 0};
  Kxft::HandleOpenDocs(open);
  EXPECT_EQ(Platform::BeepCount(), beeps + 1);
  EXPECT_FALSE(LowLevel::interrupted);
  EXPECT_TRUE(Kxft::documentFailed);
}

// Dropped documents go by their extension, each in its own folder: a
// resolution and "gf" is a GF font (whatever the case; the PK name ends in
// lower case), a bare "gf" is not.
TEST_F(KxftToolsTest, DroppedDocumentsInOrder) {
  TestUtil::TempDir other;
  TestUtil::WriteFile(docs.File("Y.300GF"), SquareFont());
  std::filesystem::copy_file(TestUtil::FixturePath("x.pl"), other.File("x.pl"));
  // A name that looks shortened by another file system is a name.
  const std::string hashed = "abcdefghijklmnopqrstuvwxy#ABCD";
  std::filesystem::copy_file(TestUtil::FixturePath("x.pl"), other.File(hashed + ".pl"));
  RecordMFRuns();
  TestUtil::WriteFile(other.File("z.mf"), "");
  Platform::AppleEvent open{Platform::kCoreEventClass,
                            Platform::kAEOpenDocuments,
                            {docs.File("Y.300GF"), other.File("x.pl"), other.File(hashed + ".pl"),
                             other.File("z.mf")},
                            0};
  Kxft::HandleOpenDocs(open);
  EXPECT_TRUE(TestUtil::Exists(docs.File("Y.300pk"))) << TermIO::Contents();
  EXPECT_TRUE(TestUtil::Exists(other.File("x.tfm")));
  EXPECT_TRUE(TestUtil::Exists(other.File(hashed + ".tfm")));
  ASSERT_EQ(mfruns.size(), 1u);
  EXPECT_EQ(KxExtras::UnixDirPath(Kxft::MFvol, Kxft::MFdirid), other.path());
  EXPECT_EQ(KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir), other.path());
  EXPECT_FALSE(Kxft::documentFailed);
}

// A document that no tool takes (a GF font without its resolution, any
// other file) is named, and the run fails; the others are handled.
TEST_F(KxftToolsTest, DocumentsWithoutAToolAreNamed) {
  TestUtil::WriteFile(docs.File("x.gf"), SquareFont());
  TestUtil::WriteFile(docs.File("notes.txt"), "");
  std::filesystem::copy_file(TestUtil::FixturePath("x.pl"), docs.File("x.pl"));
  Platform::AppleEvent open{Platform::kCoreEventClass,
                            Platform::kAEOpenDocuments,
                            {docs.File("x.pl"), docs.File("x.gf"), docs.File("notes.txt")},
                            0};
  Kxft::HandleOpenDocs(open);
  EXPECT_FALSE(TestUtil::Exists(docs.File("x.pk")));
  EXPECT_FALSE(TestUtil::Exists(docs.File("xpk")));
  EXPECT_TRUE(TestUtil::Exists(docs.File("x.tfm")));
  for (const char* name : {"x.gf", "notes.txt"})
    EXPECT_NE(TermIO::Contents().find(std::string("Kxft has no tool for ") + name + " ("),
              std::string::npos)
        << TermIO::Contents();
  EXPECT_TRUE(Kxft::documentFailed);
}

// A Delete item deletes one chosen file, or every file of a folder with
// its extension.
TEST_F(KxftToolsTest, DeleteMenu) {
  int16_t log = int16_t(Kxft::shell.fixeddels + 1);  // the ".log" entry
  TestUtil::WriteFile(docs.File("a.log"), "");
  TestUtil::WriteFile(docs.File("b.LOG"), "");
  TestUtil::WriteFile(docs.File("c.gf"), "");
  Choose("a.log");
  Kxft::DoMenuCommand(Choice(Kxft::kDeleteMenu, log));
  EXPECT_FALSE(TestUtil::Exists(docs.File("a.log")));
  EXPECT_NE(TermIO::Contents().find("Deleted file: a.log\n"), std::string::npos);
  ChooseAll(docs.path());
  Kxft::DoMenuCommand(Choice(Kxft::kDeleteMenu, log));
  EXPECT_FALSE(TestUtil::Exists(docs.File("b.LOG")));
  EXPECT_TRUE(TestUtil::Exists(docs.File("c.gf")));
  ChooseAll(docs.path());
  Kxft::DoMenuCommand(Choice(Kxft::kDeleteMenu, log));
  EXPECT_NE(TermIO::Contents().find("No .log files in current folder.\n"), std::string::npos)
      << TermIO::Contents();
}

// A Delete item deletes the names that end in the first eight characters
// of its text.
TEST_F(KxftToolsTest, DeleteItemsTakeTheFirstEightCharacters) {
  WriteApp("MF/Configs/Default", "current_app Kxft\ndelete_files .mf-backup\n");
  Kxft::Initialize();
  int16_t item = int16_t(Kxft::shell.fixeddels + 1);
  ASSERT_EQ(ShellCommon::ItemText(Kxft::kDeleteMenu, item), ".mf-backup");
  ChooseAll(docs.path());
  Kxft::DoMenuCommand(Choice(Kxft::kDeleteMenu, item));
  EXPECT_NE(TermIO::Contents().find("No .mf-back files in current folder.\n"), std::string::npos)
      << TermIO::Contents();
  TestUtil::WriteFile(docs.File("logo.mf-back"), "");
  TestUtil::WriteFile(docs.File("logo.mf-backup"), "");
  ChooseAll(docs.path());
  Kxft::DoMenuCommand(Choice(Kxft::kDeleteMenu, item));
  EXPECT_FALSE(TestUtil::Exists(docs.File("logo.mf-back")));
  EXPECT_TRUE(TestUtil::Exists(docs.File("logo.mf-backup")));
}

}  // namespace
