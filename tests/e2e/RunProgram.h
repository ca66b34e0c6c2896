// Runs one of the three programs as a process, as a person runs it from
// a shell: in a given folder, with standard input holding the given text
// (at its end when there is none) and a preferences folder of its own.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/util/DviBuilder.h"
#include "tests/util/TestUtil.h"

namespace E2E {

// A one-page DVI file: the letter A in font 0 (`font` at the sizes
// given), and a rule of 4pt by 3in after it.
inline std::string LetterAndRuleDVI(const std::string& font, int32_t scaled = 10 << 16,
                                    int32_t design = 10 << 16) {
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.DefineFont(0, font, scaled, design);
  dvi.Font(0);
  dvi.Down(1 << 22);
  dvi.SetChar('A');
  dvi.Byte(137);  // put_rule
  dvi.Num(4 << 16, 4);
  dvi.Num(216 << 16, 4);
  dvi.Eop();
  return dvi.FileText();
}

// Whether tth is where the shipped configuration looks for it.
inline bool TranslatorInstalled() {
  for (const char* folder : {"/usr/local/bin/", "/usr/bin/", "/bin/"})
    if (access((std::string(folder) + "tth").c_str(), X_OK) == 0) return true;
  return false;
}

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string output;  // standard output and error together
};

// In a child process: the program with its environment, run in `folder`.
[[noreturn]] inline void ExecProgram(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& folder, const std::string& configHome) {
  if (chdir(folder.c_str()) != 0) _exit(126);
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", configHome.c_str(), 1);
  // The console frontend, whatever display the tests were started on.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string path = std::string(KX_APP_DIR) + "/" + program;
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// With `maxFileBytes` no file the program writes can grow beyond that
// size: a write past it fails as on a full disk. With `boundSeconds` a
// program still running after that long is ended by its alarm (which
// survives exec): its status is then -1.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, const std::string& configHome,
                          const std::string& input = "", long maxFileBytes = 0,
                          unsigned boundSeconds = 0) {
  // The input waits in an unlinked file, so that the program may leave
  // any of it unread.
  std::FILE* in = std::tmpfile();
  if (!in || std::fwrite(input.data(), 1, input.size(), in) != input.size() ||
      std::fflush(in) != 0 || std::fseek(in, 0, SEEK_SET) != 0) {
    if (in) std::fclose(in);
    return {};
  }
  int out[2];
  if (pipe(out) != 0) {
    std::fclose(in);
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    dup2(fileno(in), 0);
    // The programs themselves take a write past the limit as a failed
    // write (they ignore SIGXFSZ): the test sees what a user under
    // `ulimit -f` sees.
    if (maxFileBytes > 0) {
      rlimit lim{rlim_t(maxFileBytes), rlim_t(maxFileBytes)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (boundSeconds > 0) alarm(boundSeconds);
    ExecProgram(program, args, folder, configHome);
  }
  close(out[1]);
  std::fclose(in);
  Outcome o;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) o.output.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// A program left running, waiting for typed input that the test holds
// back; its standard output and error go to `outputFile`.
struct Running {
  pid_t pid = -1;
  int input = -1;  // the write end of its standard input
};

inline Running StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder, const std::string& configHome,
                            const std::string& outputFile) {
  int in[2];
  if (pipe(in) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    close(out);
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    ExecProgram(program, args, folder, configHome);
  }
  close(in[0]);
  return {pid, in[1]};
}

// Waits until the file (a started program's output) holds `text`; false
// after `seconds`.
inline bool WaitForText(const std::string& file, const std::string& text, int seconds = 30) {
  for (int k = 0; k < seconds * 20; ++k) {
    if (TestUtil::Exists(file) && TestUtil::ReadFile(file).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

// Ends the program's input (a waiting program quits then) and waits for
// it: its exit status, or -1 when it did not end within `seconds` and was
// killed.
inline int FinishProgram(Running& r, int seconds = 60) {
  if (r.input >= 0) close(r.input);
  r.input = -1;
  if (r.pid < 0) return -1;
  int status = 0;
  for (int tenths = 0; tenths < seconds * 10; ++tenths) {
    if (waitpid(r.pid, &status, WNOHANG) == r.pid) {
      r.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    usleep(100000);
  }
  kill(r.pid, SIGKILL);
  waitpid(r.pid, &status, 0);
  r.pid = -1;
  return -1;
}

// Sets one entry of a preferences file written by a first run: the line
// `NUMBER "KEY" "VALUE"` gets the new value. A missing entry fails the
// test, as the runs after it would not see the setting.
inline void SetPreference(const std::string& prefs, int number, const std::string& key,
                          const std::string& value) {
  std::string text = TestUtil::ReadFile(prefs);
  const std::string head = std::to_string(number) + " \"" + key + "\" \"";
  const size_t at = text.find(head);
  const size_t end = at == std::string::npos ? at : text.find('"', at + head.size());
  if (end == std::string::npos) {
    ADD_FAILURE() << prefs << " has no entry " << head << "\n" << text;
    return;
  }
  text.replace(at + head.size(), end - at - head.size(), value);
  TestUtil::WriteFile(prefs, text);
}

// Makes the preferences file `prefs` name the local configuration file
// `local` in place of the shipped "Local", so that a test's own settings
// apply to the runs after it.
inline void NameLocalConfig(const std::string& prefs, const std::string& local) {
  SetPreference(prefs, 199, "Local config file", local);
}

}  // namespace E2E
