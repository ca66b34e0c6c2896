// The fuzz suite's tools: a deterministic mutator that damages a small
// sound file the ways real damage and hostile files do, the number of cases
// a run makes of it, and a time limit for every case.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Fuzz {

// Cases per reader: KX_FUZZ_CASES from the environment when set (thousands
// for a thorough local run), else `fallback`.
int Cases(int fallback = 250);

// What a case changes in the file.
struct Mutation {
  std::string bytes;
  std::string what;  // for the failure message: "case 17: byte 40 set to 0xff"
};

// Damages a good file: cuts it short, changes bytes and bits, writes huge
// and zero lengths (big-endian 2- and 4-byte fields and, for text, huge
// numbers), inserts random spans, commands with huge operands and long
// runs of one character, and duplicates or removes spans of the file
// itself. Each case number gives the same mutation on every run.
class Mutator {
 public:
  // `text`: the file is text; inserted material then comes from
  // `alphabet` and numbers are written as digits.
  Mutator(uint32_t seed, bool text = false, std::string alphabet = "");
  Mutation Make(const std::string& good, int casenumber);

 private:
  void One(std::string& s, std::mt19937& rng, std::string& what);
  uint32_t seed_;
  bool text_;
  std::string alphabet_;
};

// A time limit for each case. When a case runs past `soft` seconds the
// watchdog asks the run to stop as a user's cancel does (the interrupt
// flag, seen at the run's next poll); past `hard` seconds it reports the
// case and ends the test program, so that a hang is named, not waited for.
class Watchdog {
 public:
  explicit Watchdog(double soft = 10, double hard = 60);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  void Start(const std::string& what);
  void Stop();
  // Whether the watchdog cancelled the case that ran last.
  bool Cancelled() const { return cancelled_; }

 private:
  void Watch();
  using Clock = std::chrono::steady_clock;
  std::chrono::duration<double> soft_, hard_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false, quit_ = false, cancelled_ = false;
  Clock::time_point started_;
  std::string what_;
  std::thread thread_;
};

// Runs `run` on `cases` mutations of `good` under a watchdog; `run` gets
// the damaged bytes and checks its own outcome (the case's description is
// in the scoped trace of any failure). The case numbers in `found` (cases
// that once showed a fault) run first whatever `cases` is.
void ForEachCase(const std::string& good, Mutator mutator, int cases,
                 const std::function<void(const std::string& damaged)>& run,
                 const std::vector<int>& found = {});

}  // namespace Fuzz
