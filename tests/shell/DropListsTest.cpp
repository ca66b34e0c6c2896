// Drop lists: the tasks a dropped document runs, the configuration files
// beside it, and the lists put back afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Events.h"
#include "platform/System.h"
#include "shell/Kxset.h"
#include "support/Config.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tests/shell/KxsetFixture.h"
#include "tests/util/TestUtil.h"
#include "tex/TeX.h"

namespace {

using KxsetTestHelpers::KxsetShellTest;

class DropListsTest : public KxsetShellTest {
 protected:
  // The default configuration with the lines, and paper.tex current.
  void Start(const std::string& lines) {
    // The viewing configuration says when a view task reads it.
    TestUtil::WriteFile(app.File("TeX/Configs/Viewing"), "@ VIEWING\n");
    TestUtil::WriteFile(app.File("TeX/Configs/Extra"), "@ EXTRA LOADED\n");
    WriteDefault("viewing_config = Viewing\n" + lines);
    Kxset::Initialize();
    EnterDocs();
    Doc("paper.tex", "\\bye\n");
    Config::TeXname = "paper.tex";
    Config::TeXvol = docVol;
    Config::TeXdirid = docDir;
    TeX::testmaincontrol = [this] { ++runs; };
    // The terminal keeps what every task wrote.
    TermIO::autoclear = false;
    TermIO::ReallyClear();
  }
  void TearDown() override {
    TermIO::autoclear = true;
    KxsetShellTest::TearDown();
  }
  bool Says(const std::string& text) { return TermIO::Contents().find(text) != std::string::npos; }
  int runs = 0;
};

// tex,view typesets and then views; an empty list typesets.
TEST_F(DropListsTest, TasksRunInOrder) {
  Start("drop_tex = tex view");
  Doc("paper.dvi", "x");
  Kxset::DoDroppedFile("tex");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Config::DVIname, "paper.dvi");
  EXPECT_TRUE(Says("VIEWING")) << TermIO::Contents();
  Config::droptex.clear();
  Kxset::DoDroppedFile("tex");
  EXPECT_EQ(runs, 2);
}

// A failing task reports and stops the list; quit ends it at once.
TEST_F(DropListsTest, FailingTasksStopTheList) {
  const struct {
    const char* list;
    const char* message;
  } cases[] = {{"nonsense tex", "Unknown task: nonsense"},
               {"run,NoTool tex", "Item not in Tools menu: NoTool"},
               {"load,Absent tex", "Config file not found: Absent"},
               {"\"unix,cmd,n,pdf\" tex", "Bad unix task: unix,cmd,n,pdf"},
               {"front,toolong tex", "Bad \"front\" signature: toolong"},
               {"quit,ABCD tex", "Application with this signature is not running: ABCD"},
               {"quit tex", ""},
               {"\"quit,KXST\" tex", ""}};
  for (const auto& c : cases) {
    Start(std::string("drop_tex = ") + c.list);
    Kxset::DoDroppedFile("tex");
    EXPECT_EQ(runs, 0) << c.list;
    if (*c.message) {
      EXPECT_TRUE(Says(std::string(c.message) + "\n\n*** CANCELLED ***")) << TermIO::Contents();
      EXPECT_FALSE(Kxset::shell.quit);
    } else {
      EXPECT_TRUE(Kxset::shell.quit);
    }
    Kxset::shell.quit = false;
  }
}

// A tool of a PostScript file with no current one says so and fails the
// list, which a console run's exit status shows.
TEST_F(DropListsTest, APostScriptToolWithNoCurrentFileFails) {
  Start("drop_tex = \"psnup,-2\" tex");
  Config::PSname.clear();
  LowLevel::interrupted = false;
  Kxset::DoDroppedFile("tex");
  EXPECT_TRUE(LowLevel::interrupted);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Platform::DialogHistory().back().params[0], "There is no current PostScript file.");
}

// "front" with no argument, or with this application's own signature,
// brings this application to the front and waits until it is there:
// nothing to do when it is; from the background it waits for the window
// system's answer, and a cancel ends the wait and the list.
TEST_F(DropListsTest, FrontBringsThisApplicationBack) {
  Start("drop_tex = \"front,KXST\" tex");
  Kxset::DoDroppedFile("tex");
  EXPECT_FALSE(Says("Bringing")) << TermIO::Contents();
  EXPECT_FALSE(Says("not running")) << TermIO::Contents();
  EXPECT_EQ(runs, 1);
  Start("drop_tex = front tex");
  runs = 1;

  LowLevel::background = true;
  Platform::PostOsEvent(true);  // the window system's answer
  Kxset::DoDroppedFile("tex");
  EXPECT_TRUE(Says("Bringing Kxset to the front...\nDone.\n")) << TermIO::Contents();
  EXPECT_FALSE(LowLevel::background);
  EXPECT_EQ(runs, 2);

  TermIO::ReallyClear();
  LowLevel::background = true;
  Platform::PostKey(Platform::kEscapeChar);  // no answer comes; the user gives up
  Kxset::DoDroppedFile("tex");
  EXPECT_TRUE(Says("Bringing Kxset to the front...\n\n*** CANCELLED ***")) << TermIO::Contents();
  EXPECT_EQ(runs, 2);
  LowLevel::background = false;
}

// A configuration file by name, and a Tools item by the start of its
// name with options.
TEST_F(DropListsTest, ConfigurationsAndToolsByName) {
  Start("drop_tex = Extra \"load,Extra\" tex \"dvid,-r\" tex");
  // DVIDVI fails on a file that is no DVI file: the list stops there.
  Doc("paper.dvi", "x");
  Kxset::DoDroppedFile("tex");
  std::string text = TermIO::Contents();
  size_t first = text.find("EXTRA LOADED");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("EXTRA LOADED", first + 1), std::string::npos) << text;
  EXPECT_NE(text.find("Options: -r"), std::string::npos) << text;
  EXPECT_EQ(runs, 1);
}

// "drop.config" and the document's own file are read from its folder;
// the lists they set hold for this drop only. They may not name commands.
TEST_F(DropListsTest, ConfigurationFilesBesideTheDocument) {
  Start("drop_tex = tex");
  Doc("drop.config", "drop_tex = tex tex\n");
  Doc("paper.config", "@ OWN CONFIG\ndrop_tex = tex tex tex \"unix,rm %f\"\nextra_tools = unix,rm%c%f,X\n");
  Kxset::DoDroppedFile("tex");
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(Says("OWN CONFIG")) << TermIO::Contents();
  EXPECT_TRUE(Says("This task may not be set by a document's config file on line 2: unix,rm %f"))
      << TermIO::Contents();
  EXPECT_TRUE(Says("This key may not be set by a document's config file on line 3: extra_tools"))
      << TermIO::Contents();
  EXPECT_TRUE(TestUtil::Exists(docs.File("paper.tex")));
  ASSERT_EQ(Config::droptex.size(), 1u);
  EXPECT_EQ(Config::droptex[0].str, "tex");
}

// Converter options from a document's configuration may name files only
// in the document's folder and the configured ones: a task or a
// dvips_options value that names another file is refused whole.
TEST_F(DropListsTest, ADocumentsConverterOptionsReachOnlyItsFolders) {
  TestUtil::TempDir outside;
  TestUtil::WriteFile(outside.File("id_rsa"), "PRIVATE");
  Start("drop_tex = tex\ndvips_options = -Z\n");
  std::filesystem::create_symlink(outside.File("id_rsa"), docs.File("key.pro"));
  const std::string secret = outside.File("id_rsa");
  Doc("paper.config", "drop_tex = tex \"run,DVIPS,-h " + secret + "\" \"DVIPS,-hkey.pro\" "
                      "\"run,DVIPS,-o " + outside.File("x.ps") + "\"\n"
                      "dvips_options = \"-Z -h " + secret + "\"\n");
  Kxset::DoDroppedFile("tex");
  const std::string refusal = "This file may not be named by a document's config file on line ";
  EXPECT_TRUE(Says(refusal + "1: -h " + secret)) << TermIO::Contents();
  EXPECT_TRUE(Says(refusal + "1: -hkey.pro")) << TermIO::Contents();
  EXPECT_TRUE(Says(refusal + "1: -o " + outside.File("x.ps"))) << TermIO::Contents();
  EXPECT_TRUE(Says(refusal + "2: -h " + secret)) << TermIO::Contents();
  EXPECT_EQ(Config::dvipsopts, "-Z");
}

// wait,N waits N seconds; wait,NAME waits for a file written after the
// list started.
TEST_F(DropListsTest, Waiting) {
  Start("drop_tex = wait,1 \"wait,%b.pdf\"");
  // Waiting takes real time.
  Platform::UseVirtualClock(false);
  std::thread writer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TestUtil::WriteFile(docs.File("paper.pdf"), "%PDF");
  });
  auto start = std::chrono::steady_clock::now();
  Kxset::DoDroppedFile("tex");
  writer.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(Says("Waiting for 1 second...\nDone.")) << TermIO::Contents();
  EXPECT_TRUE(Says("Waiting for paper.pdf to be created...\nDone.")) << TermIO::Contents();
}

}  // namespace
