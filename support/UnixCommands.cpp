#include "support/UnixCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Processes.h"
#include "support/Config.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"

namespace UnixCommands {

namespace {

std::string homepath;

// The length of s without an unfinished UTF-8 character at its end (the
// first bytes of a character that a piece's size limit cut off).
size_t WholeCharacters(std::string_view s) {
  constexpr size_t kLongestSequence = 4;
  size_t n = s.size();
  for (size_t back = 1; back < kLongestSequence && back <= n; ++back) {
    uint8_t c = uint8_t(s[n - back]);
    if (c < 0x80) return n;
    if (c >= 0xC0) {
      size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      return length > back ? n - back : n;
    }
  }
  return n;
}

// Shows a child's output in the terminal as it comes, in pieces of at most
// 511 bytes, each ended at a line end. Commands write UTF-8; the terminal
// holds MacRoman, so each piece is converted for it. A character cut by a
// piece's size limit waits for its last bytes in the next piece. However
// much one child writes, the terminal is cleared of old lines without
// asking more than once.
class OutputPieces {
 public:
  OutputPieces(bool echo, std::string* transcript, const OutputRewrite& rewrite)
      : echo_(echo), transcript_(transcript), rewrite_(rewrite) {}
  void Take(std::string_view bytes) {
    for (char c : bytes) {
      piece_ += c;
      if (c == '\n' || piece_.size() == kPieceBytes) Flush(false);
    }
  }
  void Flush(bool whole) {
    std::string_view cut(piece_.data(), whole ? piece_.size() : WholeCharacters(piece_));
    const size_t used = cut.size();
    std::string rewritten;
    if (rewrite_ && !cut.empty()) rewritten = rewrite_(cut);
    std::string_view done = rewrite_ ? std::string_view(rewritten) : cut;
    if (transcript_) transcript_->append(done);
    if (echo_ && !done.empty()) TermIO::WriteString(done);
    piece_.erase(0, used);
  }

 private:
  bool echo_;
  std::string* transcript_;
  // Held by value: callers may pass a temporary.
  OutputRewrite rewrite_;
  std::string piece_;
  TermIO::OneClearingAlert alertOnce_;
};

bool UserStopped() { return TermIO::Stopped(); }

// Runs a child to its end, its output shown by `pieces`; a cancel ends it
// with all it started and says so. Answers the wait status, or -1 when it
// could not be started (after a one-line message).
int RunShown(Platform::ChildSetup setup, OutputPieces& pieces) {
  setup.sink = [&pieces](std::string_view bytes) { pieces.Take(bytes); };
  setup.cancelled = UserStopped;
  // The line begun so far is shown before the child runs: it is not lost
  // when an ending signal comes while the child runs.
  TermIO::ShowPartial();
  const std::string name = setup.argv.empty() ? std::string() : setup.argv[0];
  const Platform::ChildEnd end = Platform::RunChild(std::move(setup));
  pieces.Flush(true);
  switch (end.kind) {
    case Platform::ChildEnd::Kind::kCancelled:
      LowLevel::interrupted = true;
      TermIO::SayCancelled();
      return end.waitStatus;
    case Platform::ChildEnd::Kind::kMissing:
      TermIO::WriteStrPtr("*** Command not found: ");
      TermIO::WriteString(name);
      TermIO::WriteStrPtr(" ***");
      TermIO::WriteLn();
      return -1;
    case Platform::ChildEnd::Kind::kNotStarted:
      TermIO::WriteString("*** " + Platform::DescribeEnd(name, end) + " ***");
      TermIO::WriteLn();
      return -1;
    default:
      return end.waitStatus;
  }
}

// This process's environment with PATH replaced.
std::vector<std::string> EnvironmentWithPath(const std::string& searchPath) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "PATH=") env.emplace_back(*e);
  env.push_back("PATH=" + searchPath);
  return env;
}

// The setup of a program run by its argument vector: argv[0] is a path
// or a name looked up in the folders of `searchPath`, which is also the
// program's PATH; standard output and error joined.
Platform::ChildSetup ProgramSetup(const std::vector<std::string>& argv, const std::string& searchPath) {
  Platform::ChildSetup setup;
  setup.argv = argv;
  setup.environment = EnvironmentWithPath(searchPath);
  return setup;
}

}  // namespace

bool InitCallUnix() {
  const char* home = getenv("HOME");
  homepath = home ? home : "";
  return true;
}

const std::string& HomePath() { return homepath; }
pid_t GetProcessID() { return getpid(); }
namespace {
constexpr uint32_t kSmoothingFlags = 6;

uint32_t SwitchTextSmoothing(bool on) {
  uint32_t before = Platform::TextSmoothing() ? kSmoothingFlags : 0;
  Platform::SetTextSmoothing(on);
  return before;
}
}  // namespace

uint32_t QuartzSmoothingOn() { return SwitchTextSmoothing(true); }
uint32_t QuartzSmoothingOff() { return SwitchTextSmoothing(false); }

std::string FindProgram(const std::string& name, const std::string& searchPath) {
  return Platform::FindProgram(name, searchPath);
}

int CallUnixProgram(const std::vector<std::string>& argv, const std::string& searchPath,
                    bool echo, std::string* transcript, const OutputRewrite& rewrite,
                    const std::vector<std::string>& addedEnvironment) {
  if (argv.empty()) return -1;
  OutputPieces pieces(echo, transcript, rewrite);
  Platform::ChildSetup setup = ProgramSetup(argv, searchPath);
  setup.addedEnvironment = addedEnvironment;
  return RunShown(std::move(setup), pieces);
}

int CallUnixCommand(const std::string& command, bool echo) {
  const char* shell = Config::GetStr("unix_shell");
  const std::string chosen = shell ? shell : "";
  std::string program, name;
  if (chosen.empty()) {
    program = "/bin/sh";
    name = "sh";
  } else if (chosen[0] == '/') {
    program = chosen;
    name = chosen.substr(chosen.rfind('/') + 1);
  } else {
    program = "/bin/" + chosen;
    name = chosen;
  }
  if (access(program.c_str(), X_OK) != 0) {
    TermIO::WriteStrPtr("*** Unknown shell: ");
    TermIO::WriteString(chosen);
    TermIO::WriteStrPtr(" ***");
    TermIO::WriteLn();
    return -1;
  }
  Platform::ChildSetup setup;
  setup.argv = {name, "-c", command};
  setup.program = program;
  const char* unixPath = Config::GetStr("unix_path");
  if (unixPath && *unixPath) setup.environment = EnvironmentWithPath(unixPath);
  OutputPieces pieces(echo, nullptr, {});
  return RunShown(std::move(setup), pieces);
}

std::string DescribeEnd(const std::string& name, int waitStatus) {
  Platform::ChildEnd end;
  if (waitStatus == -1) return name + " could not be started";
  end.kind = WIFSIGNALED(waitStatus) ? Platform::ChildEnd::Kind::kSignalled : Platform::ChildEnd::Kind::kExited;
  end.code = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return Platform::DescribeEnd(name, end);
}

std::string DescribeShellEnd(const std::string& name, int waitStatus) {
  constexpr int kNotFound = 127, kNotRunnable = 126, kSignalBase = 128;
  if (waitStatus == -1 || !WIFEXITED(waitStatus)) return DescribeEnd(name, waitStatus);
  const int code = WEXITSTATUS(waitStatus);
  Platform::ChildEnd end;
  if (code == kNotFound) {
    end.kind = Platform::ChildEnd::Kind::kMissing;
  } else if (code == kNotRunnable) {
    end.kind = Platform::ChildEnd::Kind::kNotStarted;
    end.code = EACCES;
  } else if (code > kSignalBase && code < kSignalBase + NSIG) {
    end.kind = Platform::ChildEnd::Kind::kSignalled;
    end.code = code - kSignalBase;
  } else {
    return DescribeEnd(name, waitStatus);
  }
  return Platform::DescribeEnd(name, end);
}

std::vector<std::string> CommandWords(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  for (char c : command) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

namespace {

// The print filter: the child, the block being filled, and what its
// output is shown by.
struct PrintFilter {
  OutputRewrite none;
  OutputPieces pieces{true, nullptr, none};
  std::unique_ptr<Platform::Child> child;
  uint8_t block[kFilterBlock];
  size_t filled = 0;
  bool open = false;  // the filter still takes bytes
};
std::unique_ptr<PrintFilter> filter;
Platform::ChildEnd filterEnd;
uint32_t blocksWritten = 0;

// Hands the block to the filter, showing its output meanwhile. A filter
// that no longer reads, or a cancel, closes it to later bytes.
void WriteBlock() {
  if (filter->open && filter->child->Feed(std::string_view(reinterpret_cast<const char*>(filter->block), filter->filled)))
    ++blocksWritten;
  else
    filter->open = false;
  filter->filled = 0;
}

}  // namespace

bool OpenPrintFilter(const std::vector<std::string>& argv, const std::string& searchPath) {
  filter.reset();
  filterEnd = {};
  blocksWritten = 0;
  if (argv.empty()) return false;
  auto made = std::make_unique<PrintFilter>();
  Platform::ChildSetup setup = ProgramSetup(argv, searchPath);
  setup.feedInput = true;
  PrintFilter* f = made.get();
  setup.sink = [f](std::string_view bytes) { f->pieces.Take(bytes); };
  setup.cancelled = UserStopped;
  made->child = std::make_unique<Platform::Child>(std::move(setup));
  if (!made->child->Start()) {
    filterEnd = made->child->End();
    if (filterEnd.kind == Platform::ChildEnd::Kind::kMissing) {
      TermIO::WriteStrPtr("*** Command not found: ");
      TermIO::WriteString(argv[0]);
      TermIO::WriteStrPtr(" ***");
    } else {
      TermIO::WriteString("*** " + Platform::DescribeEnd(argv[0], filterEnd) + " ***");
    }
    TermIO::WriteLn();
    return false;
  }
  made->open = true;
  filter = std::move(made);
  return true;
}

void SendPrintFilter(uint8_t byte) {
  if (!filter || !filter->open) return;
  if (filter->filled == kFilterBlock) WriteBlock();
  if (filter->open) filter->block[filter->filled++] = byte;
}

bool ClosePrintFilter() {
  if (!filter) return false;
  if (filter->filled > 0) WriteBlock();
  filterEnd = filter->child->Finish();
  filter->pieces.Flush(true);
  filter.reset();
  return filterEnd.Succeeded();
}

bool PrintFilterCancelled() { return filterEnd.kind == Platform::ChildEnd::Kind::kCancelled; }

std::string PrintFilterFailure() { return Platform::DescribeEnd("the print command", filterEnd); }

uint32_t PrintFilterBlocksWritten() { return blocksWritten; }

}  // namespace UnixCommands
