#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/AppleEvents.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/Frontend.h"
#include "platform/Processes.h"
#include "platform/SafeOutput.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/Prefs.h"
#include "support/UnixPaths.h"
#include "tests/support/ConfigTestUtil.h"
#include "tests/support/EnvAndAlerts.h"

namespace {

namespace fs = std::filesystem;
using Platform::DialogHistory;
using Platform::FourCC;

// A frontend that notes the processes it is asked to bring to the front.
struct FrontRecorder : Platform::Frontend {
  std::vector<int> fronted;
  bool BringProcessToFront(int pid) override {
    fronted.push_back(pid);
    return true;
  }
};

class HandOffTest : public ConfigTestUtil::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    Platform::ClearScriptedFileDialogs();
  }
  void TearDown() override {
    Platform::StopListening();
    unsetenv("XDG_RUNTIME_DIR");
    KxExtras::textcreator = FourCC("ALFA");
    ConfigTest::TearDown();
  }
  // An executable script in the application folder.
  std::string Program(const std::string& rel, const std::string& body) {
    std::string path = Write(rel, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // The next search asks the user, who picks the program at `path`; with
  // `accept`, both questions (search for it, use it anyway) are answered
  // Yes, else each takes its default button.
  void ScriptChoice(const std::string& path, bool accept) {
    Platform::FileDialogReply reply;
    reply.chosen = true;
    reply.path = path;
    reply.folder = fs::path(path).parent_path().string();
    Platform::ScriptFileDialog(reply);
    if (!accept) return;
    Platform::PostKey(Platform::kReturnChar);
    Platform::EventRecord click;
    click.what = Platform::mouseDown;
    click.message = 1;
    Platform::PostEvent(click);
  }
  TestUtil::TempDir runtime;
};

TEST_F(HandOffTest, SignatureTexts) {
  EXPECT_EQ(KxExtras::SignatureText(FourCC("abcd")), "abcd");
  EXPECT_EQ(KxExtras::SignatureText(0x41420143), "$41420143");
  EXPECT_EQ(KxExtras::SignatureText(0xFFFFFFFF), "$FFFFFFFF");
}

TEST_F(HandOffTest, FamilyProgramsAreFoundOnlyInTheApplicationFolder) {
  std::string name;
  int16_t vol;
  int32_t dir;
  EXPECT_FALSE(KxExtras::FindApp(KxExtras::kFontSignature, name, vol, dir));
  EXPECT_EQ(DialogHistory().back().params[0], "Could not find Kx* app with this signature: ");
  EXPECT_EQ(DialogHistory().back().params[1], "Kxft");
  Program("Kxft", "exit 0\n");
  ASSERT_TRUE(KxExtras::FindApp(KxExtras::kFontSignature, name, vol, dir));
  EXPECT_EQ(name, "Kxft");
  EXPECT_EQ(dir, LowLevel::appDir);
}

TEST_F(HandOffTest, OtherSignaturesComeFromTheTableThenTheRememberedChoice) {
  Write("Signatures", "% signature program\nEDIT kx-no-such-editor\nSHEL sh\n");
  std::string name;
  int16_t vol;
  int32_t dir;
  ASSERT_TRUE(KxExtras::FindApp(FourCC("SHEL"), name, vol, dir));
  EXPECT_EQ(name, "sh");

  // Not installed: the user is asked (Yes is the default) and picks a
  // program whose signature differs; the second question's default No
  // refuses it, and nothing is remembered.
  std::string editor = Program("bin/myeditor", "exit 0\n");
  ScriptChoice(editor, false);
  EXPECT_FALSE(KxExtras::FindApp(FourCC("EDIT"), name, vol, dir));
  ASSERT_GE(DialogHistory().size(), 2u);
  EXPECT_EQ(DialogHistory().back().params[1], "Use the application anyway?");
  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(KxExtras::kFirstAppItem), "");
  Prefs::ClosePrefs();

  // Answering Yes twice keeps the choice, which is found next time without
  // asking.
  ScriptChoice(editor, true);
  ASSERT_TRUE(KxExtras::FindApp(FourCC("EDIT"), name, vol, dir));
  EXPECT_EQ(name, "myeditor");
  size_t asked = DialogHistory().size();
  ASSERT_TRUE(KxExtras::FindApp(FourCC("EDIT"), name, vol, dir));
  EXPECT_EQ(DialogHistory().size(), asked);
  EXPECT_EQ(KxExtras::UnixDirPath(vol, dir), app.File("bin"));
}

// A remembered program that is gone is asked for again, and the new
// choice takes the old pair's place rather than a new pair.
TEST_F(HandOffTest, AChoiceWhoseProgramIsGoneIsReplacedInItsPlace) {
  Write("Signatures", "EDIT kx-no-such-editor\n");
  std::string viewer = Program("bin/myviewer", "exit 0\n");
  std::string editor = Program("bin/neweditor", "exit 0\n");
  Prefs::OpenPrefs();
  Prefs::PutPrefSTR(KxExtras::kFirstAppItem, "", "EDIT");
  Prefs::PutPrefSTR(KxExtras::kFirstAppItem + 1, "",
                    UnixPaths::UnixToHFSPath(app.File("bin/oldeditor")));
  Prefs::PutPrefSTR(KxExtras::kFirstAppItem + 2, "", "VIEW");
  Prefs::PutPrefSTR(KxExtras::kFirstAppItem + 3, "", UnixPaths::UnixToHFSPath(viewer));
  Prefs::ClosePrefs();

  ScriptChoice(editor, true);
  std::string name;
  int16_t vol;
  int32_t dir;
  size_t asked = DialogHistory().size();
  ASSERT_TRUE(KxExtras::FindApp(FourCC("EDIT"), name, vol, dir));
  EXPECT_GT(DialogHistory().size(), asked);
  EXPECT_EQ(name, "neweditor");

  Prefs::OpenPrefs();
  EXPECT_EQ(Prefs::GetPrefSTR(KxExtras::kFirstAppItem), "EDIT");
  EXPECT_EQ(UnixPaths::HFSToUnixPath(Prefs::GetPrefSTR(KxExtras::kFirstAppItem + 1)), editor);
  EXPECT_EQ(Prefs::GetPrefSTR(KxExtras::kFirstAppItem + 2), "VIEW");
  EXPECT_EQ(Prefs::GetPrefSTR(KxExtras::kFirstAppItem + 4), "");
  Prefs::ClosePrefs();
}

TEST_F(HandOffTest, LineSelectionRunsTheScriptWithQuotedArguments) {
  std::string log = app.File("args");
  std::string script = Program("select", "for a in \"$@\"; do printf '%s|' \"$a\"; done > '" + log + "'\n");
  Write("my file.tex", "x");
  KxExtras::textcreator = FourCC("`id`");
  ASSERT_TRUE(KxExtras::SendOpenDoc("my file.tex", script, "editor", LowLevel::appVol,
                                    LowLevel::appDir, LowLevel::appVol, LowLevel::appDir, 12));
  EXPECT_EQ(TestUtil::ReadFile(log), "`id`|12|" + app.File("my file.tex") + "|");
}

// The editor that the line-selection command started or told comes to the
// front, unless the user has gone to another program meanwhile.
TEST_F(HandOffTest, LineSelectionBringsTheEditorToTheFront) {
  FrontRecorder recorder;
  Platform::SetFrontend(&recorder);
  std::string editor = app.File("texeditor");
  fs::copy_file("/bin/sleep", editor);
  std::string pids = app.File("pids");
  std::string script =
      Program("select", "'" + editor + "' 30 >/dev/null 2>&1 &\necho $! >> '" + pids + "'\n");
  Write("doc.tex", "x");
  for (bool background : {true, false}) {
    LowLevel::background = background;
    ASSERT_TRUE(KxExtras::SendOpenDoc("doc.tex", script, "texeditor", LowLevel::appVol,
                                      LowLevel::appDir, LowLevel::appVol, LowLevel::appDir, 3));
  }
  LowLevel::background = false;
  Platform::SetFrontend(nullptr);
  pid_t running = Platform::FindProcessNamed("texeditor");
  std::istringstream started(TestUtil::ReadFile(pids));
  for (int pid; started >> pid;) kill(pid, SIGKILL);
  ASSERT_NE(running, 0);
  EXPECT_EQ(recorder.fronted, std::vector<int>{int(running)});
}

TEST_F(HandOffTest, MissingDocumentOrApplicationIsReported) {
  EXPECT_FALSE(KxExtras::SendOpenDoc("nothere.tex", "", "Kxft", LowLevel::appVol, LowLevel::appDir,
                                     LowLevel::appVol, LowLevel::appDir, 0));
  EXPECT_EQ(DialogHistory().back().params[0], "Source file not found: ");
  EXPECT_EQ(DialogHistory().back().params[1], "nothere.tex");
  Write("doc.tex", "x");
  EXPECT_FALSE(KxExtras::SendOpenDoc("doc.tex", "", "Kxft", LowLevel::appVol, LowLevel::appDir,
                                     LowLevel::appVol, LowLevel::appDir, 0));
  EXPECT_EQ(DialogHistory().back().params[0], "Could not locate application: ");
}

TEST_F(HandOffTest, RunningInstanceGetsTheDocumentAndItsLine) {
  Program("Kxft", "exit 0\n");
  Write("fonts.make", "MakeTeXPK cmr10 300 300 magstep(0) localfont\n");
  ASSERT_TRUE(Platform::ListenForEvents(KxExtras::kFontSignature));
  ASSERT_TRUE(KxExtras::SendOpenDoc("fonts.make", "", "Kxft", LowLevel::appVol, LowLevel::appDir,
                                    LowLevel::appVol, LowLevel::appDir, 7));
  Platform::EventRecord ev;
  ASSERT_TRUE(Platform::WaitNextEvent(Platform::everyEvent, ev, 0));
  const Platform::AppleEvent* ae = Platform::AppleEventOf(ev);
  ASSERT_NE(ae, nullptr);
  EXPECT_EQ(ae->eventID, Platform::kAEOpenDocuments);
  ASSERT_EQ(ae->documents.size(), 1u);
  EXPECT_EQ(ae->documents[0], app.File("fonts.make"));
  EXPECT_EQ(ae->line, 7);
}

// A program that cannot be started (its interpreter is missing) is
// reported with the system's error number after the words.
TEST_F(HandOffTest, AProgramThatCannotStartIsReportedWithItsError) {
  std::string path = Write("Kxft", "#!/no/such/interpreter\n");
  fs::permissions(path, fs::perms::owner_all);
  Write("doc.tex", "x");
  EXPECT_FALSE(KxExtras::SendOpenDoc("doc.tex", "", "Kxft", LowLevel::appVol, LowLevel::appDir,
                                     LowLevel::appVol, LowLevel::appDir, 0));
  std::string text;
  for (const std::string& p : DialogHistory().back().params) text += p;
  EXPECT_EQ(text, "LaunchApplication error: -" + std::to_string(ENOENT));
}

TEST_F(HandOffTest, StartedProgramThatNeverListensIsReportedWhenALineIsAsked) {
  std::string marker = app.File("started");
  Program("Kxft", "touch '" + marker + "'\n");
  Write("doc.tex", "x");
  EXPECT_FALSE(KxExtras::SendOpenDoc("doc.tex", "", "Kxft", LowLevel::appVol, LowLevel::appDir,
                                     LowLevel::appVol, LowLevel::appDir, 3));
  EXPECT_EQ(DialogHistory().back().params[0], "Could not find process for ");
  // Without a line the program gets the document and the hand-off is made.
  EXPECT_TRUE(KxExtras::SendOpenDoc("doc.tex", "", "Kxft", LowLevel::appVol, LowLevel::appDir,
                                    LowLevel::appVol, LowLevel::appDir, 0));
}

// A program of the family started with the document that ends without
// ever listening (as one in the console does once its documents are
// done) is not waited for any longer: the wait for it to listen ends
// with it, long before the wait's limit.
// A program of the family started for a hand-off comes to the front once it
// listens, with or without a line, unless the user has meanwhile gone to
// another program.
TEST_F(HandOffTest, AStartedProgramComesToTheFrontOnceItListens) {
  FrontRecorder recorder;
  static std::string pids;
  pids = app.File("pids");
  Program("Kxft", "echo $$ > '" + pids + ".new' && mv '" + pids + ".new' '" + pids +
                      "'\nexec sleep 30 >/dev/null 2>&1\n");
  Write("fonts.make", "x");
  // The started program stands for one that listens: once it has begun,
  // this process listens in its name.
  static bool listening;
  LowLevel::EventProc = [] {
    if (!listening && !TestUtil::ReadFile(pids).empty())
      listening = Platform::ListenForEvents(KxExtras::kFontSignature);
  };
  // The wait for the started program is one of real time.
  struct Restore {
    ~Restore() {
      Platform::StopListening();
      Platform::UseVirtualClock(true);
      LowLevel::background = false;
      LowLevel::EventProc = LowLevel::DoNothing;
      Platform::SetFrontend(nullptr);
    }
  } restore;
  Platform::SetFrontend(&recorder);
  Platform::UseVirtualClock(false);
  struct Case {
    int16_t line;
    bool background;
    bool fronted;
  };
  for (Case c : {Case{0, false, true}, Case{0, true, false}, Case{4, false, true}, Case{4, true, false}}) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << (c.background ? ", behind" : ", in front"));
    listening = false;
    fs::remove(pids);
    recorder.fronted.clear();
    LowLevel::background = c.background;
    EXPECT_TRUE(KxExtras::SendOpenDoc("fonts.make", "", "Kxft", LowLevel::appVol, LowLevel::appDir,
                                      LowLevel::appVol, LowLevel::appDir, c.line));
    Platform::StopListening();
    Platform::FlushEvents(Platform::everyEvent);
    int started = std::atoi(TestUtil::ReadFile(pids).c_str());
    ASSERT_NE(started, 0);
    kill(started, SIGKILL);
    EXPECT_EQ(recorder.fronted, c.fronted ? std::vector<int>{started} : std::vector<int>{});
  }
}

TEST_F(HandOffTest, AStartedProgramThatEndsIsNotWaitedFor) {
  Program("Kxft", "exit 0\n");
  Write("fonts.make", "x");
  Platform::UseVirtualClock(false);
  uint32_t before = Platform::TickCount();
  EXPECT_TRUE(KxExtras::SendOpenDoc("fonts.make", "", "Kxft", LowLevel::appVol, LowLevel::appDir,
                                    LowLevel::appVol, LowLevel::appDir, 0));
  uint32_t waited = Platform::TickCount() - before;
  Platform::UseVirtualClock(true);
  EXPECT_LT(waited, KxExtras::kLaunchWaitTicks / 2);
}

TEST_F(HandOffTest, DoAllFilesChoosesTheFolderShown) {
  fs::create_directories(app.File("docs"));
  Platform::FileDialogReply reply;
  reply.doAll = true;
  reply.folder = app.File("docs");
  Platform::ScriptFileDialog(reply);
  FileIO::openMsg = '!';
  FileIO::FileLocation loc;
  EXPECT_TRUE(FileIO::GetFile(FourCC("TEXT"), "Typeset", nullptr, nullptr, loc));
  EXPECT_TRUE(FileIO::doallfiles);
  EXPECT_EQ(KxExtras::UnixDirPath(loc.vol, loc.dir), app.File("docs"));
  EXPECT_EQ(KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir), app.File("docs"));

  // Without the panel there is no "Do all files", and a cancel is false.
  FileIO::openMsg = '*';
  Platform::ScriptFileDialog(reply);
  EXPECT_FALSE(FileIO::GetFile(FourCC("TEXT"), "Typeset", nullptr, nullptr, loc));
  EXPECT_FALSE(FileIO::doallfiles);
}

TEST_F(HandOffTest, FilterRefusesAFileUnlessAllAreShown) {
  Write("a.dvi", "x");
  Platform::FileDialogReply reply;
  reply.chosen = true;
  reply.path = app.File("a.dvi");
  reply.folder = app.path();
  auto texOnly = [](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == ".tex"; };
  FileIO::FileLocation loc;
  Platform::ScriptFileDialog(reply);
  EXPECT_FALSE(FileIO::GetFile(FourCC("****"), "Open", nullptr, texOnly, loc));
  reply.showAll = true;
  Platform::ScriptFileDialog(reply);
  ASSERT_TRUE(FileIO::GetFile(FourCC("****"), "Open", nullptr, texOnly, loc));
  EXPECT_EQ(loc.name, "a.dvi");
}

// The Find application dialog judges each file in the folder it is in:
// a program in a folder the user went to is shown and taken, a file there
// that is not a program is not, whatever the folder the dialog opened in.
TEST_F(HandOffTest, AProgramInAnyFolderIsTaken) {
  fs::create_directories(app.File("elsewhere"));
  const std::string program = Program("elsewhere/tool", "exit 0\n");
  Write("elsewhere/notes", "x");
  struct Picker : Platform::Frontend {
    std::string folder, shown;
    Platform::FileDialogReply AnswerFileDialog(const Platform::FileDialogRequest& r) override {
      for (const char* name : {"tool", "notes"})
        if (r.acceptable && r.acceptable(folder, name)) shown += std::string(name) + " ";
      Platform::FileDialogReply reply;
      reply.chosen = true;
      reply.path = folder + "/tool";
      reply.folder = folder;
      return reply;
    }
  } picker;
  picker.folder = app.File("elsewhere");
  Platform::SetFrontend(&picker);
  FileIO::FileLocation loc;
  bool chosen = FileIO::GetFile(FourCC("APPL"), "Find application", nullptr, nullptr, loc);
  Platform::SetFrontend(nullptr);
  EXPECT_EQ(picker.shown, "tool ");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(loc.path, program);
}

// A dialog answers with the file system's path; the location holds the
// name's bytes as they are, as every other name is held, and finds the
// file again.
TEST_F(HandOffTest, FilesWhoseNamesAreNotASCIIAreChosenAndSaved) {
  Write("r\xC3\xA9sum\xC3\xA9.dvi", "x");
  Platform::FileDialogReply reply;
  reply.chosen = true;
  reply.path = app.File("r\xC3\xA9sum\xC3\xA9.dvi");
  reply.folder = app.path();
  Platform::ScriptFileDialog(reply);
  FileIO::FileLocation loc;
  ASSERT_TRUE(FileIO::GetFile(FourCC("****"), "Open", nullptr, nullptr, loc));
  EXPECT_EQ(loc.name, "r\xC3\xA9sum\xC3\xA9.dvi");
  EXPECT_TRUE(FileIO::FileExists(loc.name, loc.vol, loc.dir));

  reply.path = app.File("\xC3\xBC\xE9.ps");  // UTF-8, then a Latin-1 byte
  Platform::ScriptFileDialog(reply);
  ASSERT_TRUE(FileIO::PutFile("Save", "x.ps", nullptr, loc));
  EXPECT_EQ(loc.name, "\xC3\xBC\xE9.ps");
  FileIO::FileRecord f = nullptr;
  ASSERT_TRUE(FileIO::OpenOut(f, loc.name, loc.vol, loc.dir, 0, 0));
  SafeOutput::Commit(f);
  EXPECT_TRUE(TestUtil::Exists(app.File("\xC3\xBC\xE9.ps")));
}

// The editor: the program text_editor names, else $VISUAL, else $EDITOR,
// each run by its words with "+line" and the document's path; a name
// that would mean something to a shell stays a name.
TEST_F(HandOffTest, TheEditorAtALine) {
  std::string log = app.File("args.log");
  std::string script = Program("bin/ed-script", "for a in \"$@\"; do echo \"$a\"; done > '" + log + "'\n");
  Write("Signatures", "EDIT kx-no-such-editor\n");
  std::string doc = Write("docs/it's $x.tex", "x");
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(app.File("docs"), vol, dir);
  KxExtras::textcreator = FourCC("EDIT");
  const struct {
    const char* visual;
    const char* editor;
    int16_t line;
    std::string args;
  } cases[] = {{"SCRIPT -w", "", 12, "-w\n+12\n" + doc + "\n"},
               {"", "SCRIPT", 0, doc + "\n"},
               {nullptr, "SCRIPT", 3, "+3\n" + doc + "\n"}};
  for (const auto& c : cases) {
    auto set = [&script](const char* name, const char* value) {
      if (!value) {
        unsetenv(name);
        return;
      }
      std::string v = value;
      size_t at = v.find("SCRIPT");
      if (at != std::string::npos) v.replace(at, 6, script);
      setenv(name, v.c_str(), 1);
    };
    set("VISUAL", c.visual);
    set("EDITOR", c.editor);
    fs::remove(log);
    EXPECT_TRUE(KxExtras::EditDocument("it's $x.tex", vol, dir, c.line));
    EXPECT_EQ(TestUtil::ReadFile(log), c.args);
  }
  // A program of the table comes first, and gets the line the same way.
  Write("Signatures", "EDIT " + script + "\n");
  setenv("VISUAL", "/bin/false", 1);
  fs::remove(log);
  EXPECT_TRUE(KxExtras::EditDocument("it's $x.tex", vol, dir, 7));
  for (int i = 0; i < 200 && !fs::exists(log); ++i) usleep(10000);
  usleep(50000);
  EXPECT_EQ(TestUtil::ReadFile(log), "+7\n" + doc + "\n");
  unsetenv("VISUAL");
  unsetenv("EDITOR");
}

// What no program is set for goes to the desktop's own (xdg-open): the
// editor without $VISUAL and $EDITOR, Browse, a link. Without xdg-open a
// Warning says what to set or install instead of asking for a signature.
TEST_F(HandOffTest, TheDesktopOpensWhatNoProgramIsSetFor) {
  std::string log = app.File("opened.log");
  Program("bin/xdg-open", "echo \"$*\" >> '" + log + "'\n");
  fs::create_directories(app.File("empty"));
  std::string doc = Write("docs/r\xC3\xA9sum\xC3\xA9.tex", "x");
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(app.File("docs"), vol, dir);
  Write("Signatures", "EDIT kx-no-such-editor\n");
  KxExtras::textcreator = FourCC("EDIT");
  SupportTestHelpers::ScopedEnv visual("VISUAL", nullptr), editor("EDITOR", nullptr), browser("BROWSER", nullptr);
  const std::string url = "https://example.org/a?b=1&c";
  {
    SupportTestHelpers::ScopedEnv path("PATH", (app.File("bin") + ":/usr/bin:/bin").c_str());
    size_t dialogs = DialogHistory().size();
    EXPECT_TRUE(KxExtras::EditDocument("r\xC3\xA9sum\xC3\xA9.tex", vol, dir, 4));
    KxExtras::TellFinder(Platform::kCoreEventClass, Platform::kAEOpenDocuments,
                         "r\xC3\xA9sum\xC3\xA9.tex", vol, dir);
    LowLevel::LinkToURL(url);
    std::string want = doc + "\n" + doc + "\n" + url + "\n";
    for (int i = 0; i < 300 && TestUtil::ReadFile(log).size() < want.size(); ++i) usleep(10000);
    std::string opened = TestUtil::ReadFile(log);
    // The three detached starts may end in any order.
    EXPECT_EQ(opened.size(), want.size()) << opened;
    auto lines = [&opened](const std::string& line) {
      size_t n = 0;
      for (size_t at = opened.find(line + "\n"); at != std::string::npos; at = opened.find(line + "\n", at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(lines(doc), 2u) << opened;
    EXPECT_EQ(lines(url), 1u) << opened;
    EXPECT_EQ(DialogHistory().size(), dialogs);
  }
  SupportTestHelpers::ScopedEnv path("PATH", app.File("empty").c_str());
  auto lastWarning = [] {
    std::string text;
    for (const std::string& p : DialogHistory().back().params) text += p;
    return text;
  };
  EXPECT_FALSE(KxExtras::EditDocument("r\xC3\xA9sum\xC3\xA9.tex", vol, dir, 4));
  EXPECT_NE(lastWarning().find("set $VISUAL or $EDITOR"), std::string::npos) << lastWarning();
  KxExtras::TellFinder(Platform::kCoreEventClass, Platform::kAEOpenDocuments,
                       "r\xC3\xA9sum\xC3\xA9.tex", vol, dir);
  EXPECT_NE(lastWarning().find("Nothing could open " + doc + ": install xdg-utils"), std::string::npos)
      << lastWarning();
  LowLevel::LinkToURL(url);
  EXPECT_NE(lastWarning().find("No web browser could open " + url), std::string::npos) << lastWarning();
}

// $BROWSER's entries (separated by ":") come before the desktop's opener,
// for links and for Browse alike: the first that starts takes the link as
// one argument of its own, in place of "%s" or after its words; no shell
// sees either. Without any, the Warning names what was tried.
TEST_F(HandOffTest, TheBrowsersOfTheEnvironmentComeFirst) {
  const std::string log = app.File("browsed.log");
  const std::string browser = Program("bin/mybrowser", "echo \"$#:$*\" > '" + log + ".part' && mv '" + log +
                                                           ".part' '" + log + "'\n");
  Program("bin/xdg-open", "echo \"xdg-open:$*\" > '" + log + ".part' && mv '" + log + ".part' '" + log + "'\n");
  SupportTestHelpers::ScopedEnv path("PATH", (app.File("bin") + ":/usr/bin:/bin").c_str());
  const std::string url = "https://example.org/a b;$(touch x)&c";
  auto opened = [&log] {
    for (int i = 0; i < 500 && !fs::exists(log); ++i) usleep(10000);
    std::string text = TestUtil::ReadFile(log);
    fs::remove(log);
    return text;
  };
  struct Case {
    std::string browsers;
    std::string got;
  } cases[] = {
      {"mybrowser", "1:" + url + "\n"},
      {"kx-no-such-browser:" + browser + " --new-tab", "2:--new-tab " + url + "\n"},
      {"::mybrowser -u %s --fresh", "3:-u " + url + " --fresh\n"},
      {"kx-no-such-browser", "xdg-open:" + url + "\n"},
  };
  for (const Case& c : cases) {
    SupportTestHelpers::ScopedEnv set("BROWSER", c.browsers.c_str());
    LowLevel::LinkToURL(url);
    EXPECT_EQ(opened(), c.got) << c.browsers;
  }
  EXPECT_FALSE(fs::exists(app.File("x")));
  // Browse: the HTML file, by its path.
  std::string html = Write("docs/page.html", "<p>x</p>\n");
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(app.File("docs"), vol, dir);
  {
    SupportTestHelpers::ScopedEnv set("BROWSER", "mybrowser");
    EXPECT_TRUE(KxExtras::BrowseDocument("page.html", vol, dir));
    EXPECT_EQ(opened(), "1:" + html + "\n");
  }
  // Nothing to start: the Warning names $BROWSER's entries.
  fs::remove(app.File("bin/xdg-open"));
  SupportTestHelpers::ScopedEnv set("BROWSER", "kx-no-such-browser");
  LowLevel::LinkToURL(url);
  std::string text;
  for (const std::string& p : DialogHistory().back().params) text += p;
  EXPECT_NE(text.find("No web browser could open " + url + ": none of the browsers of $BROWSER (kx-no-such-browser)"),
            std::string::npos) << text;
  EXPECT_FALSE(KxExtras::BrowseDocument("page.html", vol, dir));
}

// A link is handed to the opener, which is not waited for: without a
// desktop it runs the browser until that is closed, and every window would
// wait as long. Links that are no web links are refused before any
// opener is asked.
TEST_F(HandOffTest, TheLinkOpenerIsNotWaitedFor) {
  const std::string started = app.File("started"), ended = app.File("ended"), release = app.File("release");
  // The stand-in opener runs until the test lets it go (or ten seconds pass).
  // The URL is written whole before the file appears under its name.
  Program("bin/xdg-open", "echo \"$1\" > '" + started + ".part' && mv '" + started + ".part' '" + started +
                              "'\nfor i in $(seq 100); do [ -e '" + release +
                              "' ] && break; sleep 0.1; done\ntouch '" + ended + "'\n");
  SupportTestHelpers::ScopedEnv path("PATH", (app.File("bin") + ":/usr/bin:/bin").c_str());
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "gopher://x"})
    EXPECT_EQ(LowLevel::LaunchURL(refused, int32_t(std::strlen(refused))), -673) << refused;
  // A NUL byte, which would end the argument, reaches the opener escaped.
  const std::string url("https://example.org/a b\0c", 25);
  ASSERT_EQ(LowLevel::LaunchURL(url.c_str(), int32_t(url.size())), 0);
  // Back here while the opener still runs.
  EXPECT_FALSE(TestUtil::Exists(ended));
  for (int i = 0; i < 500 && !TestUtil::Exists(started); ++i) usleep(10000);
  EXPECT_EQ(TestUtil::ReadFile(started), "https://example.org/a b%00c\n");
  TestUtil::WriteFile(release, "");
  for (int i = 0; i < 500 && !TestUtil::Exists(ended); ++i) usleep(10000);
  EXPECT_TRUE(TestUtil::Exists(ended));
}

}  // namespace
