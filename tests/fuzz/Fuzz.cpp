/*
 * Turns a sound input into a repeatable series of damaged ones and runs each under a time limit.
 * ForEachCase builds the list of case numbers, has the mutator derive the damaged bytes and their
 * description from the seed and the number, and brackets each run with the watchdog's Start and
 * Stop. The watchdog's own thread shares the case state with the test thread under one mutex. It
 * first raises the engine's interrupt flag and, if the case still does not end, exits the process.
 */
#include "tests/fuzz/Fuzz.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/LowLevel.h"

namespace Fuzz {

// Unset, empty, zero, negative and non-numeric values give the fallback, since atoi returns 0 for
// text without leading digits.
int Cases(int fallback) {
  const char* v = std::getenv("KX_FUZZ_CASES");
  if (v == nullptr || *v == '\0') return fallback;
  int n = std::atoi(v);
  return n > 0 ? n : fallback;
}

Mutator::Mutator(uint32_t seed, bool text, std::string alphabet)
    : seed_(seed), text_(text), alphabet_(std::move(alphabet)) {
  if (text_ && alphabet_.empty()) alphabet_ = " \n(){}[];:=,.-+0123456789ABCXYZabcxyz\\";
}

namespace {

// Lengths and counts that readers must not trust: the largest values of
// their fields, the sign bit alone, and values just past the usual limits.
constexpr uint32_t kHugeWords[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u,
                                   0x00FFFFFFu, 0x7FFFFFF0u, 0x40000000u};
constexpr uint32_t kHugeHalves[] = {0xFFFF, 0x7FFF, 0x8000, 0x0100};
// Text counterparts of the huge words: 2147483648 is one past the largest signed 32-bit value and
// 32768 one past the 16-bit one.
const char* const kHugeNumbers[] = {
    "2147483648", "4294967295", "-2147483648", "99999999999999999999",  "65536",
    "-1",         "32768",      "1e999",       "0.00000000000000000001"};

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

}  // namespace

// Applies one edit to s in place and appends its description to what. The order and number of rng
// draws are part of each case's identity: an added or moved draw makes recorded case numbers stand
// for other mutations.
void Mutator::One(std::string& s, std::mt19937& rng, std::string& what) {
  auto below = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
  // The offset may equal s.size(): insertions then append, while edits that need an existing byte
  // break out to the "unchanged" note.
  size_t at = below(s.size() + 1);
  std::string where = " at " + std::to_string(at);
  switch (rng() % 9) {
    case 0:  // cut short
      s.resize(at);
      what += "; cut to " + std::to_string(at);
      return;
    case 1:  // a byte changed
      if (at == s.size()) break;
      s[at] = text_ && rng() % 2 ? alphabet_[below(alphabet_.size())] : char(rng());
      // The uint8_t cast keeps a negative char from being sign-extended, so 0xff is not printed as
      // 0xffffffff.
      what += "; byte" + where + " set to " + Hex(uint8_t(s[at]));
      return;
    case 2:  // a bit flipped
      if (at == s.size()) break;
      s[at] = char(uint8_t(s[at]) ^ (1u << (rng() % 8)));
      what += "; a bit of byte" + where + " flipped";
      return;
    case 3:  // a huge length or count
      if (text_) {
        std::string n = kHugeNumbers[below(std::size(kHugeNumbers))];
        s.insert(at, n);
        what += "; " + n + " inserted" + where;
      } else if (rng() % 2) {
        uint32_t v = kHugeWords[below(std::size(kHugeWords))];
        // Overwrites in big-endian order, clipped at the end of the data, so the length stays the
        // same. 0x00FFFFFF is stored as 00 ff ff ff.
        for (int k = 0; k < 4 && at + size_t(k) < s.size(); ++k)
          s[at + size_t(k)] = char(v >> (24 - 8 * k));
        what += "; word" + where + " set to " + Hex(v);
      } else {
        uint32_t v = kHugeHalves[below(std::size(kHugeHalves))];
        for (int k = 0; k < 2 && at + size_t(k) < s.size(); ++k)
          s[at + size_t(k)] = char(v >> (8 - 8 * k));
        what += "; half word" + where + " set to " + Hex(v);
      }
      return;
    case 4: {  // a zero size
      if (text_) {
        s.insert(at, "0");
        what += "; 0 inserted" + where;
      } else {
        size_t n = 1 + below(4);
        for (size_t k = 0; k < n && at + k < s.size(); ++k) s[at + k] = 0;
        what += "; " + std::to_string(n) + " zero bytes" + where;
      }
      return;
    }
    case 5: {  // new material inserted
      size_t n = 1 + below(16);
      std::string span;
      for (size_t k = 0; k < n; ++k)
        span += text_ ? alphabet_[below(alphabet_.size())] : char(rng());
      s.insert(at, span);
      what += "; " + std::to_string(n) + " bytes inserted" + where;
      return;
    }
    case 6: {  // a span of the file repeated elsewhere
      if (s.empty()) break;
      // The length depends on from, which is drawn first. With 100 bytes and from 90, min(64, 10)
      // limits n to 1 through 10.
      size_t from = below(s.size()), n = 1 + below(std::min<size_t>(64, s.size() - from));
      s.insert(at, s.substr(from, n));
      what += "; bytes " + std::to_string(from) + "+" + std::to_string(n) + " repeated" + where;
      return;
    }
    case 8: {  // a command with a huge operand: any byte, then a huge word
      if (text_) {
        // For text: one character many times over (deep nesting, long
        // lines and names).
        char c = alphabet_[below(alphabet_.size())];
        // The shift is 4 to 12, giving runs of 16 to 4096 characters.
        size_t n = size_t(1) << (4 + below(9));
        s.insert(at, std::string(n, c));
        what += "; " + std::to_string(n) + " times " + Hex(uint8_t(c)) + " inserted" + where;
        return;
      }
      uint32_t v = kHugeWords[below(std::size(kHugeWords))];
      std::string span(1, char(rng()));
      for (int k = 0; k < 4; ++k) span += char(v >> (24 - 8 * k));
      s.insert(at, span);
      what += "; byte " + Hex(uint8_t(span[0])) + " and word " + Hex(v) + " inserted" + where;
      return;
    }
    // Only 7 lands here. The bound keeps the span within the data: with 5 bytes left, n is 1 to 5.
    default: {  // a span removed
      if (at == s.size()) break;
      size_t n = 1 + below(std::min<size_t>(32, s.size() - at));
      s.erase(at, n);
      what += "; " + std::to_string(n) + " bytes removed" + where;
      return;
    }
  }
  what += "; unchanged";
}

// Seeds lie 1000003 apart after the multiplication, so neighbouring seeds share no generator state
// for case numbers below that: 401 begins at 401001203 and 402 at 402001206. Unsigned wrap-around
// is harmless here.
Mutation Mutator::Make(const std::string& good, int casenumber) {
  std::mt19937 rng(seed_ * 1000003u + uint32_t(casenumber));
  Mutation m{good, "case " + std::to_string(casenumber)};
  int edits = 1 + int(rng() % 3);
  // Each of the one to three edits works on the result of the one before, so later offsets in the
  // description refer to bytes already changed.
  for (int e = 0; e < edits; ++e) One(m.bytes, rng, m.what);
  return m;
}

Watchdog::Watchdog(double soft, double hard) : soft_(soft), hard_(hard) {
  thread_ = std::thread([this] { Watch(); });
}

Watchdog::~Watchdog() {
  {
    // Setting quit_ under the mutex keeps the notification from falling between the watcher's test
    // and its wait. The join must follow outside the lock, because the watcher needs the mutex to
    // leave.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::Start(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  what_ = what;
  started_ = Clock::now();
  running_ = true;
  cancelled_ = false;
  // Ends the watcher's untimed wait, in which it sits while no case is running.
  wake_.notify_all();
}

void Watchdog::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // No wake-up is needed, as the watcher looks again within about 100 ms. cancelled_ is left alone
  // so that Cancelled() still answers for the finished case.
  running_ = false;
}

void Watchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (!running_) {
      wake_.wait(lock);
      continue;
    }
    // Waiting releases the mutex, which lets Start and Stop in, and the case may have ended
    // meanwhile, hence the second test of running_.
    wake_.wait_for(lock, std::chrono::milliseconds(100));
    if (!running_) continue;
    auto ran = Clock::now() - started_;
    if (ran > hard_) {
      std::fprintf(stderr, "\nFuzz case did not end within its time limit: %s\n", what_.c_str());
      std::fflush(stderr);
      // The stuck test thread cannot be unwound, so the process ends without destructors or exit
      // handlers; stderr is flushed beforehand for that reason.
      std::_Exit(2);
    }
    if (ran > soft_ && !cancelled_) {
      // What Command-period does: the run sees the flag at its next poll.
      cancelled_ = true;
      LowLevel::interrupted = true;
      LowLevel::nextcheck = 0;
    }
  }
}

void ForEachCase(const std::string& good, Mutator mutator, int cases,
                 const std::function<void(const std::string& damaged)>& run,
                 const std::vector<int>& found) {
  std::vector<int> numbers;
  for (int k : found)
    if (k >= cases) numbers.push_back(k);
  for (int k = 0; k < cases; ++k) numbers.push_back(k);
  Watchdog dog;
  for (int k : numbers) {
    Mutation m = mutator.Make(good, k);
    SCOPED_TRACE(m.what);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named before it runs: when a sanitizer ends the program, the last
    // line of the output names the case.
    std::fprintf(stderr, "%s\n", m.what.c_str());
    dog.Start(std::string(test ? test->test_suite_name() : "") + "." + (test ? test->name() : "") +
              ", " + m.what);
    run(m.bytes);
    dog.Stop();
    // A fatal failure ends the series, while a plain EXPECT failure lets the remaining cases run.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace Fuzz
