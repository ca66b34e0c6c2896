// Unix commands run as child processes, through a shell or by their
// argument vector, their output copied into the terminal window; and the
// print filter, one long-lived child that receives a byte stream on its
// standard input.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace UnixCommands {

// Start-up: reads HOME. Always succeeds on this system.
bool InitCallUnix();
const std::string& HomePath();
pid_t GetProcessID();

// The program's text smoothing (antialiased text) on or off; both answer
// the flags before: 6 when smoothing was on, else 0.
uint32_t QuartzSmoothingOn();
uint32_t QuartzSmoothingOff();

// Runs a command through the configured shell with the configured PATH,
// showing its output in the terminal (pieces of at most 511 bytes) when
// `echo` is true; returns when it has ended. A cancel ends the command
// and everything it started, and says "*** CANCELLED ***". Answers the
// wait status, or -1 when it could not be started (with a one-line
// message).
int CallUnixCommand(const std::string& command, bool echo);

// The program a name stands for: itself when it holds a "/" (and can be
// run), else the first executable file of that name in the folders of the
// search path (UTF-8, folders separated by ":"); empty when there is none.
std::string FindProgram(const std::string& name, const std::string& searchPath);

// Runs a program by its argument vector, without a shell: argv[0] is a
// path, or a name looked up in the folders of `searchPath`, which is also
// the program's PATH. Its output is shown in the terminal as by
// CallUnixCommand (a cancel ends it the same way). Answers the wait
// status, or -1 when the program was not found or could not be started
// (with a one-line message). With a transcript, the output is also
// appended to it. With a rewrite, each piece of the output (a line, or
// kPieceBytes of a longer one) is shown and kept as the rewrite makes it.
// `addedEnvironment` ("NAME=value") is put into the program's environment.
using OutputRewrite = std::function<std::string(std::string_view)>;
int CallUnixProgram(const std::vector<std::string>& argv, const std::string& searchPath,
                    bool echo, std::string* transcript = nullptr, const OutputRewrite& rewrite = {},
                    const std::vector<std::string>& addedEnvironment = {});

// One line that tells how the program `name` ended, from the wait status
// CallUnixProgram or CallUnixCommand answered: "gs ended with exit status
// 3", "gs was ended by signal 9 (Killed)"; "gs could not be started" for -1.
std::string DescribeEnd(const std::string& name, int waitStatus);
// The same for a command that CallUnixCommand ran through the shell, whose
// exit status tells a program it did not find (127), one it could not
// run (126) and one a signal ended (128 + the signal).
std::string DescribeShellEnd(const std::string& name, int waitStatus);

// The words of a configured command line: blanks and tabs separate them;
// no shell reads them.
std::vector<std::string> CommandWords(const std::string& command);

// The print filter: a program that reads the bytes sent to it on its
// standard input, started by its argument vector as CallUnixProgram
// starts one (no shell). Its output is shown in the terminal when it is
// closed. False after a one-line message when it cannot be started.
bool OpenPrintFilter(const std::vector<std::string>& argv, const std::string& searchPath);
void SendPrintFilter(uint8_t byte);
// The filter's input is written without blocking while its output is
// shown as it comes, and a cancel ends it with all it started: later
// bytes are then dropped, as they are once it stops reading.
// Ends the filter's input and waits for its end: true when it ended with
// status 0; otherwise PrintFilterFailure says how it ended, and
// PrintFilterCancelled whether the user's cancel ended it.
bool ClosePrintFilter();
bool PrintFilterCancelled();
std::string PrintFilterFailure();

constexpr size_t kPieceBytes = 511;
constexpr size_t kFilterBlock = 512;

// Blocks written to the print filter so far (tests look at it).
uint32_t PrintFilterBlocksWritten();

}  // namespace UnixCommands
