// Other programs as processes: which are running, starting one with an
// argument vector (no shell), and ending a child that must stop.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace Platform {

// A running process of this user whose program is named `name` (the last
// component of its executable, or its command name); 0 when none.
pid_t FindProcessNamed(const std::string& name);

// Starts `argv[0]` (a path, or a name looked up in PATH) with the
// arguments, detached from this process: it goes on after we end and
// leaves no zombie. False, with errno set, when it could not be run;
// `started` gets the new process's id when given.
bool LaunchDetached(const std::vector<std::string>& argv, pid_t* started = nullptr);

// Starts `argv[0]` (a path, or a name looked up in PATH) as a child that
// keeps this process's terminal and standard streams, so that an editor
// that runs in a terminal can take it. False, with errno set, when it
// could not be run; `started` gets the child's id.
bool StartWithTerminal(const std::vector<std::string>& argv, pid_t& started);

// Lets a child of StartWithTerminal run on without a wait for it: a
// thread of this process reaps it when it ends, so that it leaves no
// zombie, and a child still running when this process ends runs on.
void ReapWhenEnded(pid_t pid);

// Whether the process `pid` has ended (it is gone, or a zombie that is
// not ours to reap).
bool ProcessEnded(pid_t pid);

// Ends a child: SIGTERM, then SIGKILL after `graceMs` when it is still
// there; always reaps it. Returns its wait status.
int EndChild(pid_t pid, int graceMs);

// RunProgram's answer for a program ended by SIGINT: the user's Ctrl-C
// at the terminal, which reaches the whole foreground group.
constexpr int kProgramInterrupted = -2;

// Runs a program by argument vector (no shell) with standard input from
// /dev/null and waits for it; its standard output goes into `output` when
// given, else to ours. The exit status, kProgramInterrupted, or -1 when it
// could not be run or ended otherwise.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace Platform
