// Every kind of child the programs run, each replaced by a stand-in that
// misbehaves in every way a child can (never ends, never reads its
// input, floods its output, exits 3, is killed, is missing, exits 0
// without its output), and the program cancelled by Ctrl-C or ended by
// SIGTERM while it runs: the run ends, fails with exit status 1 where
// the child failed or was cancelled, names the child and how it ended,
// keeps what it wrote before, and leaves no process running.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far beyond the second a cancel may take: these catch a run that hangs
// and say nothing of speed.
constexpr auto kCancelBound = std::chrono::seconds(10);
constexpr auto kRunBound = std::chrono::seconds(60);
constexpr int kCellThreads = 4;

enum class Misbehaviour { kNeverEnds, kNeverReads, kFloods, kExits3, kKilled, kMissing, kNoOutput, kCtrlC, kSigterm };

struct MisbehaviourInfo {
  Misbehaviour which;
  const char* what;
  // What the stand-in does (sh); empty for the missing one. Its work
  // (the kind's `work`) comes after it when it ends well.
  const char* script;
  // How the message tells the end, beside the child's name (a regular
  // expression).
  const char* told;
};

// Every stand-in first says it runs (the test waits for that before a
// signal) and is found again by KX_CELL in its environment.
constexpr const char* kStarted = "#!/bin/sh\nPATH=/usr/bin:/bin\necho $$ >> \"$KX_CELL_DIR/started\"\n";

const MisbehaviourInfo kMisbehaviours[] = {
    {Misbehaviour::kNeverEnds, "never ends (ignores SIGTERM)", "trap '' INT TERM HUP\nsleep 300 &\nwait\nexit 0\n",
     "CANCELLED"},
    {Misbehaviour::kNeverReads, "never reads its input", "sleep 300 &\nwait\nexit 0\n", "CANCELLED"},
    {Misbehaviour::kFloods, "floods its output",
     "cat\nyes 'a line of output that goes on and on' | head -c 3000000\n"
     "yes 'an error line' | head -c 500000 >&2\n",
     ""},
    {Misbehaviour::kExits3, "exits 3", "exit 3\n", "exit status 3"},
    {Misbehaviour::kKilled, "killed by a signal", "kill -KILL $$\n", "signal 9"},
    {Misbehaviour::kMissing, "missing", "", "not found"},
    {Misbehaviour::kNoOutput, "exits 0 without its output", "exit 0\n", "without|wrote no"},
    {Misbehaviour::kCtrlC, "Ctrl-C while it runs", "sleep 300 &\nwait\nexit 0\n", "CANCELLED"},
    {Misbehaviour::kSigterm, "SIGTERM while it runs", "sleep 300 &\nwait\nexit 0\n", ""},
};

// What a Ghostscript stand-in writes when it ends well: a whole PDF file,
// or an EPS file for the EPS device.
constexpr const char* kGhostscriptWork =
    "for a; do case $a in -sOutputFile=*) out=${a#-sOutputFile=};; esac; done\n"
    "case \" $* \" in *eps2write*) cp \"$KX_CELL_DIR/../good.eps\" \"$out\";; "
    "*) cp \"$KX_CELL_DIR/../good.pdf\" \"$out\";; esac\n";

struct Kind {
  const char* what;
  const char* child;  // the stand-in's file name in the program's path
  const char* named;  // what the program's message calls it
  const char* program;
  std::vector<std::string> args;
  std::string input;
  const char* before;  // written before the child starts
  const char* work;    // what the stand-in does when it ends well
  // An output of an earlier run that a failed or cancelled child leaves
  // as it was, and a good one replaces; "" when the child has none.
  const char* earlier;
  std::map<Misbehaviour, const char*> notApplicable;  // with the reason
  // Settings of the configuration and the preferences for this kind.
  std::vector<std::pair<std::string, std::string>> config = {};
  bool session = false;  // prints through the printing session
  // A failure that does not fail the run: the list of printers asked of
  // lpstat is then empty, and the print goes to a file all the same.
  bool inquiry = false;
  // The exit status of a run whose child ends well: a document with an
  // error (that the editor is asked to show) fails all the same.
  int goodStatus = 0;
};

const char* const kNoInput = "its standard input is /dev/null: there is nothing for it to read";
const char* const kNoFile = "it writes no file of its own: only its exit status tells";

std::vector<Kind> Kinds() {
  return {
      {"Ghostscript making a PDF file", "gs", "gs", "Kxset", {"--console", "--print", "p.dvi"}, "#20 1\n1\n",
       "Input file:", kGhostscriptWork, "p.pdf", {{Misbehaviour::kNeverReads, kNoInput}}},
      {"the View window's figure conversion", "gs", "gs", "Kxset", {"--console"},
       "/View/1\nf.dvi\n/Picture page.png\n/Quit\n", "Configuration file", kGhostscriptWork,
       "fig.eps.picture.pdf",
       {{Misbehaviour::kNeverReads, kNoInput}},
       // The picture goes beside the figure, where an earlier one is.
       {{"convert_eps", "3"}}},
      {"DVIPS's PDF figures", "gs", "gs", "Kxset", {"--console"}, "/Tools/DVIPS\npf.dvi\n/Quit\n",
       "Configuration file", kGhostscriptWork, "", {{Misbehaviour::kNeverReads, kNoInput}}},
      {"an extra tool", "slow", "slow", "Kxset", {"--console"}, "/View/1\np.dvi\n/Tools/Slow\n/Quit\n",
       "Calling Unix command: 'slow'", "exit 0\n", "",
       {{Misbehaviour::kNeverReads, kNoInput}, {Misbehaviour::kNoOutput, kNoFile}}},
      {"the print command", "printcmd", "printcmd", "Kxset", {"--console"},
       "/File/Send PostScript File\nbig.ps\n/Quit\n", "Sending PostScript file: big.ps", "cat > /dev/null\n", "",
       {{Misbehaviour::kNoOutput, kNoFile}}},
      {"lp", "lp", "lp", "Kxset", {"--console", "--print", "p.dvi"}, "#10 office\n1\n", "DVI file: p.dvi",
       "echo 'request id is office-1'\n", "",
       {{Misbehaviour::kNeverReads, "it is given the file to print by name; its input is /dev/null"},
        {Misbehaviour::kNoOutput, kNoFile}},
       {}, true},
      {"lpstat", "lpstat", "lpstat", "Kxset", {"--console", "--print", "p.dvi"}, "1\n", "DVI file: p.dvi",
       "echo 'office accepting requests since now'\n", "",
       {{Misbehaviour::kNeverReads, kNoInput}, {Misbehaviour::kNoOutput, "its answer is its output, not a file"}},
       {}, true, true},
      {"select_line", "selectline", "selectline", "Kxset", {"--console", "bad.tex"}, "E\n",
       "You want to edit file bad.tex", "exit 0\n", "",
       {{Misbehaviour::kNeverReads, kNoInput}, {Misbehaviour::kNoOutput, kNoFile}},
       {{"select_line", "selectline"}}, false, false, 1},
      {"tth", "tth", "tth", "Kxweb", {"--console", "doc.tex"}, "", "Running: tth",
       "for a; do last=$a; done\necho '<html><body>Hello</body></html>' > \"${last%.tex}.html\"\n", "doc.html",
       {{Misbehaviour::kNeverReads, "it is given the document by name; its input is /dev/null"}}},
      {"the editor", "editor", "editor", "Kxset", {"--console", "bad.tex"}, "E\n", "You want to edit file bad.tex",
       "exit 0\n", "",
       {{Misbehaviour::kNeverReads, "it reads the terminal, which it is handed, not a pipe of the program's"},
        {Misbehaviour::kNoOutput, kNoFile},
        {Misbehaviour::kNeverEnds,
         "the program waits as long as the user edits; the terminal's Ctrl-C is the editor's, and SIGTERM ends both"},
        {Misbehaviour::kCtrlC, "the editor holds the terminal's keyboard: Ctrl-C is the editor's own"}},
       {}, false, false, 1},
  };
}

constexpr const char* kEarlier = "an output of an earlier run\n";

class ChildrenTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TestUtil::TempDir;
    // One copy of the application on the cells' file system, which each
    // cell links to: only its configuration files are its own.
    fs::copy(KX_APP_DIR, root_->File("app"), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string work = root_->File("work"), home = root_->File("home");
    fs::create_directories(work);
    fs::create_directories(home);
    TestUtil::WriteFile(work + "/p.tex", "\\centerline{Hello}\nText.\n\\bye\n");
    TestUtil::WriteFile(work + "/fig.eps",
                        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
                        "newpath 10 10 moveto 90 90 lineto stroke\nshowpage\n");
    TestUtil::WriteFile(work + "/f.tex", "Figure: \\special{psfile=fig.eps} done.\n\\bye\n");
    TestUtil::WriteFile(work + "/pf.tex", "Figure: \\special{psfile=shape.pdf} done.\n\\bye\n");
    TestUtil::WriteFile(work + "/bad.tex", "Hello \\undefinedthing\n\\bye\n");
    TestUtil::WriteFile(work + "/doc.tex", "\\section{Hello}\nText.\n\\bye\n");
    std::string big = "%!PS\n";
    for (int k = 0; k < 60000; ++k) big += "% a line of padding to fill the pipe\n";
    TestUtil::WriteFile(work + "/big.ps", big);
    // The figures the stand-ins give back, made by Ghostscript itself.
    const std::string gs = "cd '" + work + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEPSCrop "
                           "-sOutputFile=shape.pdf fig.eps";
    made_ = std::system(gs.c_str()) == 0;
    fs::create_directories(root_->File("cells"));
    fs::copy_file(work + "/shape.pdf", root_->File("cells/good.pdf"));
    fs::copy_file(work + "/fig.eps", root_->File("cells/good.eps"));
    for (const char* tex : {"p.tex", "f.tex", "pf.tex"}) {
      const std::string command = "cd '" + work + "' && XDG_CONFIG_HOME='" + home + "' HOME='" + home +
                                  "' DISPLAY= WAYLAND_DISPLAY= '" + root_->File("app/Kxset") + "' --console " + tex +
                                  " < /dev/null > /dev/null 2>&1";
      made_ = std::system(command.c_str()) == 0 && made_;
    }
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  static void SetConfig(const std::string& file, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string text = TestUtil::ReadFile(file);
    for (const auto& [key, value] : values)
      text = std::regex_replace(text, std::regex("\n" + key + " +=[^\n]*"), "\n" + key + " = " + value);
    // The file is a link to the shared copy's: a new one takes its place.
    fs::remove(file);
    TestUtil::WriteFile(file, text);
  }

  static std::string Cell(const std::string& id) { return root_->File("cells/" + id); }

  // The folder of one cell: the application (linked), the stand-ins'
  // folder, the work folder with the documents, and a home.
  static void MakeCell(const std::string& cell, const Kind& kind) {
    fs::create_directories(cell);
    const std::string app = cell + "/app", bin = cell + "/bin", work = cell + "/work", home = cell + "/home";
    fs::copy(root_->File("app"), app, fs::copy_options::recursive | fs::copy_options::create_hard_links);
    fs::create_directories(bin);
    fs::copy(root_->File("work"), work, fs::copy_options::recursive);
    fs::copy(root_->File("home"), home, fs::copy_options::recursive);
    std::vector<std::pair<std::string, std::string>> config{{"unix_path", bin},
                                                            {"send_ps", "printcmd"},
                                                            {"extra_tools", "\"unix,slow %f,Slow,dvi\""}};
    config.insert(config.end(), kind.config.begin(), kind.config.end());
    SetConfig(app + "/TeX/Configs/Default", config);
    SetConfig(app + "/TtH/Configs/Default", {{"unix_path", bin}});
    const std::string prefs = home + "/Kxset.prefs";
    std::string text = TestUtil::ReadFile(prefs);
    const std::string force = "203 \"Force non-PostScript?\" \"";
    const size_t at = text.find(force);
    if (at != std::string::npos) text[at + force.size()] = kind.session ? 'T' : 'F';
    TestUtil::WriteFile(prefs, text);
  }

  static void WriteScript(const std::string& path, const std::string& text) {
    TestUtil::WriteFile(path, text);
    fs::permissions(path, fs::perms::owner_all);
  }

  // The processes whose environment holds KX_CELL=`id`.
  static std::vector<pid_t> ProcessesOf(const std::string& id) {
    std::vector<pid_t> found;
    const std::string mark = "KX_CELL=" + id;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (!end || *end != '\0' || pid <= 0) continue;
      std::ifstream in(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
      std::string variable;
      bool mine = false;
      while (!mine && std::getline(in, variable, '\0')) mine = variable == mark;
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t name = line.rfind(')');
      const bool zombie = name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'Z';
      if (mine && !zombie) found.push_back(pid_t(pid));
    }
    closedir(proc);
    return found;
  }

  // Starts `program` in a process group of its own, as a shell starts a
  // job, in `work` with in.txt there as its standard input and `log` as
  // its output, with `env` as its environment (and TMPDIR). Everything
  // is made before the fork: the test runs cells in threads.
  static pid_t Start(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                     const std::string& work, const std::string& log) {
    if (const char* tmp = std::getenv("TMPDIR")) env.push_back(std::string("TMPDIR=") + tmp);
    std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string input = work + "/in.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (chdir(work.c_str()) != 0) _exit(126);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = open(input.c_str(), O_RDONLY);
      if (out < 0 || in < 0) _exit(126);
      dup2(out, 1);
      dup2(out, 2);
      dup2(in, 0);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
  }

  // Makes the folder of one cell with its stand-in. Done for every cell
  // before any runs: a script being written while another thread starts
  // a program would be held open by that program until its exec, and
  // could not be run then (ETXTBSY).
  static void PrepareCell(const std::string& id, const Kind& kind, const MisbehaviourInfo& m);
  // Runs one cell; answers what is wrong with it, or "".
  static std::string RunCell(const std::string& id, const Kind& kind, const MisbehaviourInfo& m);

  static TestUtil::TempDir* root_;
  static bool made_;
};

TestUtil::TempDir* ChildrenTableTest::root_ = nullptr;
bool ChildrenTableTest::made_ = false;

void ChildrenTableTest::PrepareCell(const std::string& id, const Kind& kind, const MisbehaviourInfo& m) {
  const std::string cell = Cell(id);
  MakeCell(cell, kind);
  const std::string bin = cell + "/bin", work = cell + "/work";
  if (m.which != Misbehaviour::kMissing) {
    std::string body = m.script;
    if (m.which == Misbehaviour::kFloods) body += kind.work;
    WriteScript(bin + "/" + kind.child, kStarted + body);
  }
  // The others of the run end well.
  if (std::string(kind.child) == "lp") WriteScript(bin + "/lpstat", "#!/bin/sh\necho 'office accepting requests'\n");
  // An editor the configuration's signature finds: select_line shows it
  // the line.
  if (std::string(kind.child) == "selectline") WriteScript(bin + "/gedit", "#!/bin/sh\nexit 0\n");
  if (*kind.earlier) {
    TestUtil::WriteFile(work + "/" + kind.earlier, kEarlier);
    // Older than anything it is made from.
    const auto old = fs::last_write_time(work + "/fig.eps") - std::chrono::hours(24 * 365);
    fs::last_write_time(work + "/" + kind.earlier, old);
  }
  TestUtil::WriteFile(work + "/in.txt", kind.input);
}

std::string ChildrenTableTest::RunCell(const std::string& id, const Kind& kind, const MisbehaviourInfo& m) {
  const std::string cell = Cell(id);
  const std::string bin = cell + "/bin", work = cell + "/work", home = cell + "/home";
  const std::string log = work + "/log.txt";
  std::vector<std::string> env{"KX_CELL=" + id,
                               "KX_CELL_DIR=" + cell,
                               "HOME=" + home,
                               "XDG_CONFIG_HOME=" + home,
                               "XDG_RUNTIME_DIR=" + home,
                               "PATH=" + bin};
  if (std::string(kind.child) == "editor") env.push_back("VISUAL=" + bin + "/editor");
  const pid_t pid = Start(cell + "/app/" + kind.program, kind.args, env, work, log);
  if (pid < 0) return "could not start the program";

  std::ostringstream wrong;
  int status = 0;
  bool ended = false;
  auto waitFor = [&](Clock::duration bound) {
    const auto from = Clock::now();
    while (!ended && Clock::now() - from < bound) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) usleep(10000);
    }
  };
  const bool signalled = m.which == Misbehaviour::kNeverEnds || m.which == Misbehaviour::kNeverReads ||
                         m.which == Misbehaviour::kCtrlC || m.which == Misbehaviour::kSigterm;
  if (signalled) {
    const auto from = Clock::now();
    while (!fs::exists(cell + "/started") && Clock::now() - from < kRunBound && waitpid(pid, &status, WNOHANG) == 0)
      usleep(20000);
    if (!fs::exists(cell + "/started")) {
      wrong << "the stand-in never started. ";
    } else {
      // Ctrl-C at a terminal reaches the whole foreground job; SIGTERM
      // (a logout, `kill`) the program alone.
      if (m.which == Misbehaviour::kSigterm)
        kill(pid, SIGTERM);
      else
        kill(-pid, SIGINT);
      waitFor(kCancelBound);
    }
  } else {
    waitFor(kRunBound);
  }
  if (!ended) {
    wrong << "the run did not end. ";
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string said = TestUtil::ReadFile(log);

  // How it ended.
  const bool fails = !kind.inquiry && m.which != Misbehaviour::kFloods;
  if (m.which == Misbehaviour::kSigterm) {
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) wrong << "not ended by its SIGTERM. ";
  } else if (signalled) {
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 1)) wrong << "exit status not 1 after a cancel. ";
    size_t cancels = 0;
    for (size_t at = said.find("CANCELLED"); at != std::string::npos; at = said.find("CANCELLED", at + 1)) ++cancels;
    if (cancels != 1) wrong << "the cancel said " << cancels << " times. ";
  } else {
    const int expected = fails ? 1 : kind.goodStatus;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == expected))
      wrong << "exit status not " << expected << " (" << status << "). ";
    if (fails) {
      // The child by its name, and how it ended, on one line.
      bool told = false;
      std::istringstream lines(said);
      for (std::string line; std::getline(lines, line) && !told;)
        told = line.find(kind.named) != std::string::npos && std::regex_search(line, std::regex(m.told));
      if (!told) wrong << "no line names " << kind.named << " with \"" << m.told << "\". ";
    }
  }
  if (said.find(kind.before) == std::string::npos) wrong << "\"" << kind.before << "\" was lost. ";
  if (*kind.earlier) {
    const std::string now = TestUtil::ReadFile(work + "/" + kind.earlier);
    if (m.which == Misbehaviour::kFloods && now == kEarlier) wrong << kind.earlier << " was not made anew. ";
    if (m.which != Misbehaviour::kFloods && now != kEarlier) wrong << "the earlier " << kind.earlier << " was not kept. ";
  }
  // Nothing of the run is left: the grace a group has after SIGTERM
  // aside, every process carrying the cell's mark has ended.
  std::vector<pid_t> left = ProcessesOf(id);
  for (int k = 0; k < 300 && !left.empty(); ++k) {
    usleep(10000);
    left = ProcessesOf(id);
  }
  if (!left.empty()) wrong << left.size() << " processes left running. ";
  for (pid_t p : left) kill(p, SIGKILL);
  if (wrong.str().empty()) {
    std::error_code ec;
    fs::remove_all(cell, ec);
    return "";
  }
  return wrong.str() + "\n--- what the run wrote:\n" + said.substr(0, 3000);
}

// The table: every kind of child by every misbehaviour, each cell a run
// of its own in its own folder, several at a time.
TEST_F(ChildrenTableTest, EveryKindOfChildByEveryMisbehaviour) {
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  ASSERT_TRUE(made_) << "the documents could not be typeset";
  struct Run {
    std::string name, id;
    const Kind* kind;
    const MisbehaviourInfo* m;
    std::string wrong;
  };
  const std::vector<Kind> kinds = Kinds();
  std::vector<Run> runs;
  for (size_t k = 0; k < kinds.size(); ++k)
    for (const MisbehaviourInfo& m : kMisbehaviours) {
      // Cells that cannot be have their reason in the kind's list.
      if (kinds[k].notApplicable.count(m.which)) continue;
      runs.push_back({std::string(kinds[k].what) + " / " + m.what,
                      std::to_string(k) + "-" + std::to_string(int(m.which)), &kinds[k], &m, ""});
    }
  for (const Run& r : runs) PrepareCell(r.id, *r.kind, *r.m);
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kCellThreads; ++t)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < runs.size();) runs[i].wrong = RunCell(runs[i].id, *runs[i].kind, *runs[i].m);
    });
  for (auto& t : threads) t.join();
  for (const Run& r : runs)
    if (!r.wrong.empty()) ADD_FAILURE() << r.name << ": " << r.wrong;
}

// SIGTERM while the program works on, before it starts any child, with
// its messages going to a file: every line it wrote is in the file.
TEST_F(ChildrenTableTest, SigtermKeepsEveryLineWrittenBefore) {
  const std::string work = root_->File("work");
  fs::remove(work + "/reached.txt");
  // Says a whole line, leaves a mark for the test, and then expands for
  // ever.
  TestUtil::WriteFile(work + "/spin.tex", "\\immediate\\write16{Before the loop.}\n"
                                          "\\immediate\\openout15=reached.txt \\immediate\\closeout15\n"
                                          "\\def\\a{\\a}\\a\n");
  const std::string log = work + "/spin-log.txt";
  TestUtil::WriteFile(work + "/in.txt", "");
  const pid_t pid = Start(root_->File("app/Kxset"), {"--console", "spin.tex"},
                          {"HOME=" + root_->File("home"), "XDG_CONFIG_HOME=" + root_->File("home"), "PATH=/usr/bin:/bin"},
                          work, log);
  for (int k = 0; k < 1200 && !fs::exists(work + "/reached.txt"); ++k) usleep(20000);
  const bool reached = fs::exists(work + "/reached.txt");
  kill(pid, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int k = 0; k < 300 && !ended; ++k) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string said = TestUtil::ReadFile(log);
  ASSERT_TRUE(reached) << said;
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << said;
  for (const char* line : {"Configuration file", "(spin.tex", "Before the loop."})
    EXPECT_NE(said.find(line), std::string::npos) << line << " is missing from:\n" << said;
}

}  // namespace
