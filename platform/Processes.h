// Other programs as processes: which are running, and the one runner
// every child process of the programs is started, fed, read, cancelled
// and waited for by.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// A running process of this user whose program is named `name` (the last
// component of its executable, or its command name); 0 when none.
pid_t FindProcessNamed(const std::string& name);

// ---- The one way a child process runs ----
//
// Every child runs by its argument vector (no shell unless the vector
// names one), in a process group of its own, so that a cancel ends it and
// everything it started. Its standard input is a pipe written without
// blocking while its output is read as it comes; the cancel is asked
// every kCancelPollMs; an ending signal to this process (SIGTERM, SIGHUP)
// ends the group too. Its end is told by the program's name with its exit
// status or signal, and a child that exits 0 without the files it was to
// write has not succeeded.

constexpr int kCancelPollMs = 50;
// A group that was sent SIGTERM and is still there after this gets SIGKILL.
constexpr int kEndGraceMs = 500;

// How a child ended.
struct ChildEnd {
  enum class Kind {
    kNotStarted,  // the system refused to start it (`code` is the errno)
    kMissing,     // no program of that name (`code` is the errno)
    kExited,      // `code` is its exit status
    kSignalled,   // `code` is the signal
    kCancelled,   // the cancel ended it
    kNoOutput,    // exited 0 without writing `missingOutput`
  };
  Kind kind = Kind::kNotStarted;
  int code = 0;
  int waitStatus = -1;  // as waitpid gave it; -1 when it did not run
  std::string missingOutput;
  bool Succeeded() const { return kind == Kind::kExited && code == 0; }
};

// One line that tells how `name` ended: "gs ended with exit status 3",
// "gs was ended by signal 9 (Killed)", "gs was not found", ...
std::string DescribeEnd(const std::string& name, const ChildEnd& end);

// The cancel asked while a child runs, unless its setup gives its own:
// the program's poll for a Ctrl-C or Esc. None until one is set.
using CancelCheck = std::function<bool()>;
void SetCancelCheck(CancelCheck check);

// The program a name stands for: itself when it holds a "/" (and can be
// run), else the first executable regular file of that name in the
// folders of `searchPath` (separated by ":"); empty when there is none.
std::string FindProgram(const std::string& name, const std::string& searchPath);

// Whether a file a child left is whole, by a look at it.
using OutputCheck = bool (*)(const std::string& path);
// The check of outputs that have none of their own: a regular file that
// is not empty.
bool NonEmptyFile(const std::string& path);

struct ChildSetup {
  std::vector<std::string> argv;
  // The file to run; empty: argv[0], looked up in the PATH of
  // `environment` (of this process when it has none).
  std::string program;
  // "NAME=value" strings; none: this process's environment.
  std::optional<std::vector<std::string>> environment;
  // "NAME=value" strings put into that environment, each in the place of
  // a variable of the same name: the child itself gets them, with no
  // program (env) started between to set them.
  std::vector<std::string> addedEnvironment;
  bool feedInput = false;  // a pipe to its standard input, else /dev/null
  enum class Output { kOurs, kPipe, kPipeWithErrors };
  Output output = Output::kPipeWithErrors;
  std::function<void(std::string_view)> sink;  // its output as it comes
  CancelCheck cancelled;                       // none: the program's
  bool cancellable = true;
  // Files the child must leave whole, by `outputCheck`, for its exit
  // status 0 to count.
  std::vector<std::string> outputs;
  OutputCheck outputCheck = NonEmptyFile;
};

class Child {
 public:
  explicit Child(ChildSetup setup);
  // A child still running is ended with its group.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // False when it could not be started; End() says why.
  bool Start();
  // Writes `bytes` to its standard input, reading its output meanwhile.
  // False when the child no longer reads (it closed its input or ended)
  // or was cancelled; later input is then dropped.
  bool Feed(std::string_view bytes);
  // Closes its input, reads its output to the end and waits for it.
  const ChildEnd& Finish();
  // Ends the child and its group now (SIGTERM, then SIGKILL).
  void Cancel();
  bool Cancelled() const { return end_.kind == ChildEnd::Kind::kCancelled; }
  pid_t Id() const { return pid_; }
  const ChildEnd& End() const { return end_; }
  const std::string& Name() const;

 private:
  bool AskCancel();
  bool Pump(std::string_view* pending);
  void ReadOutput();
  void Reap(int status);
  void CloseInput();

  ChildSetup setup_;
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  int slot_ = -1;
  bool reaped_ = false;
  ChildEnd end_;
  std::chrono::steady_clock::time_point nextCancelCheck_{};
  bool asked_ = false, cancelledBefore_ = false;
};

// Runs a child to its end with `input` on its standard input.
ChildEnd RunChild(ChildSetup setup, std::string_view input = {});

// Starts `argv[0]` (a path, or a name looked up in PATH) with the
// arguments, detached from this process: it goes on after we end and
// leaves no zombie. False, with errno set, when it could not be run;
// `started` gets the new process's id when given.
bool LaunchDetached(const std::vector<std::string>& argv, pid_t* started = nullptr);

// Starts `argv[0]` (a path, or a name looked up in PATH) as a child that
// keeps this process's standard streams, in a group of its own that the
// terminal (when standard input is one) hands its keyboard to, so that an
// editor that runs in a terminal can take it. An ending signal to this
// process ends it. False, with errno set, when it could not be run;
// `started` gets the child's id.
bool StartWithTerminal(const std::vector<std::string>& argv, pid_t& started);
// Waits for a child of StartWithTerminal and takes the terminal back;
// answers its wait status (-1 when there was none to wait for).
int WaitForTerminalChild(pid_t pid);
// Lets a child of StartWithTerminal run on without a wait for it: a
// thread of this process reaps it when it ends, so that it leaves no
// zombie.
void ReapWhenEnded(pid_t pid);

// Whether a process of the process group `group` still runs (one that
// has ended and is not yet reaped does not).
bool GroupRunning(pid_t group);

// Whether the process `pid` has ended (it is gone, or a zombie that is
// not ours to reap).
bool ProcessEnded(pid_t pid);

// Variables ("NAME=value") a program is given beside ours, taking the
// place of ours of the same name; a type of its own, so that a call does
// not pass them where the outputs to check belong.
struct AddedEnvironment {
  std::vector<std::string> variables;
};

// RunProgram's answer for a program cancelled or ended by SIGINT.
constexpr int kProgramInterrupted = -2;

// Runs a program by argument vector (no shell) with standard input from
// /dev/null and waits for it; its standard output goes into `output` when
// given, else to ours. The exit status, kProgramInterrupted, or -1 when it
// could not be run or ended otherwise; `end` gets the whole story. An
// exit status 0 counts only when each of `outputs` passes `check`.
// `added` goes into its environment.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, ChildEnd* end = nullptr,
               const std::vector<std::string>& outputs = {}, OutputCheck check = NonEmptyFile,
               const AddedEnvironment& added = {});

}  // namespace Platform
