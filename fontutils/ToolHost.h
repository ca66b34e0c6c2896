// The frame that the GF and PK tools run in: the argument vector and the
// long-option parser, the message buffer whose text goes to the terminal,
// the counted allocations with their leak check, the non-local exit, and
// the input, report and PK files of a run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "support/KxFiles.h"

namespace ToolHost {

// The non-local exit of a tool run: thrown by uexit and caught only by the
// run procedure, which then reports failure.
struct Exit {
  int32_t code;
};

// A whole-word long option without argument; a match sets *flag to 1.
struct LongOption {
  const char* name;
  int* flag;
};

class Run {
 public:
  Run(int argc, char** argv);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  [[noreturn]] void uexit(int32_t code);

  // Performs the body of a run: answers 0 when it returned and 1 when it
  // left through uexit or ran out of memory; then checks that the run gave
  // back all its counted memory.
  template <class F>
  int32_t Perform(F&& body);

  // Parses the options with the rules of a long-only option parser: one or
  // two dashes, any unique prefix of a name, options moved in front of the
  // other arguments, "--" ends them. An option it does not know is
  // reported on the terminal and skipped. Sets optind.
  void ParseOptions(const std::vector<LongOption>& options);
  // Element i of the (reordered) vector; "Oops; not enough arguments." and
  // the exit when there is none.
  const char* cmdline(int i);
  int argc() const { return int(args_.size()); }
  int optind = 1;

  // Formats a message into the message buffer and writes it to the
  // terminal window.
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Counted memory: what the run holds and has not given back.
  void Allocated(size_t bytes) { totalbytes += uint32_t(bytes); }
  void Requesting(size_t bytes) { lastRequest_ = uint32_t(bytes); }
  void Freed(size_t bytes) { totalbytes -= uint32_t(bytes); }
  // "Bug: memory leak of %u bytes!" when bytes remain.
  void CheckTotalBytes();
  uint32_t totalbytes = 0;

  // Opens a tool's input for reading; "KIND file `NAME' not found." and
  // the exit when it does not open.
  KxFiles::Stream xopenfile(const char* defaultName, const char* name, const char* kind);
  // Creates the report NAME cut at its first full stop plus ".typ" (a text
  // file) and opens it; its name goes into typname.
  KxFiles::Stream createtypfile(const char* name);
  std::string typname;
  // Gives back the report name's counted bytes.
  void ReleaseTypName();
  // "Bug: basenamechangesuffix no longer used!" and the exit.
  [[noreturn]] void basenamechangesuffix();

 private:
  std::vector<std::string> args_;
  size_t countedName_ = 0;
  uint32_t lastRequest_ = 0;
};

template <class F>
int32_t Run::Perform(F&& body) {
  int32_t result = 1;
  try {
    body();
    result = 0;
  } catch (const Exit&) {
  } catch (const std::bad_alloc&) {
    Say("\nNot enough memory to allocate %u bytes.\n", lastRequest_);
  }
  ReleaseTypName();
  CheckTotalBytes();
  return result;
}

// An array of counted memory that gives its bytes back when it goes.
template <class T>
class Block {
 public:
  Block(Run& run, size_t count)
      : run_((run.Requesting(count * sizeof(T)), run)), data_(count), bytes_(count * sizeof(T)) {
    run_.Allocated(bytes_);
  }
  ~Block() { run_.Freed(bytes_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return data_.size(); }
  T* data() { return data_.data(); }

 private:
  Run& run_;
  std::vector<T> data_;
  size_t bytes_;
};

// A PK file being written: it lives under a temporary name beside its
// final name until Commit renames it into place, so that no reader sees a
// font cut short; dropped without Commit, the temporary file is deleted.
class PKOutput {
 public:
  PKOutput() = default;
  ~PKOutput();
  PKOutput(const PKOutput&) = delete;
  PKOutput& operator=(const PKOutput&) = delete;
  // Creates the file (making missing folders of the path) and opens it;
  // reports and leaves the run when that fails.
  void Create(Run& run, const char* path);
  std::FILE* stream() const { return file_; }
  // Closes the file and renames it to its final name; reports and leaves
  // the run when that fails.
  void Commit(Run& run);

 private:
  void Discard();
  std::FILE* file_ = nullptr;
  std::string temp_, final_;
};

// Codes 32..126 show as themselves, every other byte as "?".
inline char xchr(uint8_t c) { return c >= 32 && c <= 126 ? char(c) : '?'; }

// The nearest integer, halves away from zero, clamped to +-2147483647.
int32_t zround(double r);

// Division and remainder that round toward minus infinity.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

}  // namespace ToolHost
