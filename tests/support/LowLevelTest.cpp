/*
 * Checks the low-level support routines: text matching, 16-bit halves, the open file table, random
 * numbers, polling, folder lookup and memory exhaustion. Warnings are read back from the dialog
 * history, so a test that expects it empty or counts its entries depends on what ran before that
 * point. Failures that end the program run in a child process under EXPECT_EXIT, which first
 * switches to the console frontend so that the alert's text can be matched on standard error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "platform/ConsoleFrontend.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "support/LowLevel.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace LowLevel;

class LowLevelTest : public TestUtil::SupportTest {};

TEST_F(LowLevelTest, MatchComparesThroughCapitalsUpToTheZero) {
  // Strings with a zero inside are built with an explicit length, since a plain literal would be
  // cut at the zero. The end of a string counts as a zero too, so lengths 3 and 6 can match.
  struct Case {
    std::string a, b;
    bool match;
  } cases[] = {
      {"abc", "ABC", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"", "", true},
      {"a", "", false},
      {std::string("abc\0xyz", 7), "ABC", true},  // ends at its zero
      {std::string("abc", 3), std::string("abc\0\0\0", 6), true},
      {"\x8A", "\x80", true},   // a umlaut and its capital
      {"[", "{", false},        // no case folding outside letters
      {"Cancel", "CANCEL", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Match(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST_F(LowLevelTest, CapitalsKeepControlCharactersAndSpace) {
  for (int c = 0; c <= 32; ++c) EXPECT_EQ(mycap[size_t(c)], c);
  EXPECT_EQ(mycap['z'], 'Z');
  EXPECT_EQ(mycap['Z'], 'Z');
}

TEST_F(LowLevelTest, WordHalvesAreSigned) {
  EXPECT_EQ(MyHiWord(-1), -1);
  EXPECT_EQ(MyLoWord(65535), -1);
  EXPECT_EQ(MyHiWord(0x7FFF0000), 0x7FFF);
  EXPECT_EQ(MyHiWord(int32_t(0x80000000)), -32768);
  EXPECT_EQ(MyLoWord(0x12348000), -32768);
  EXPECT_EQ(MyLoWord(0x00017FFF), 0x7FFF);
  // Swapping the bytes of 0x0180 gives 0x8001, which is -32767 as a signed 16-bit number.
  EXPECT_EQ(SwapEndianS16(0x0180), -32767);
  uint8_t code[4] = {'K', 'X', 'S', 'T'};
  Reverse4Bytes(code);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(code), 4), "TSXK");
}

TEST_F(LowLevelTest, OpenFileTableHoldsTwentyTwo) {
  for (int i = 1; i <= kOpenFileSlots; ++i) AddPath(int16_t(1000 + i));
  EXPECT_TRUE(Platform::DialogHistory().empty());
  AddPath(2000);
  ASSERT_EQ(Platform::DialogHistory().size(), 1u);
  EXPECT_EQ(Platform::DialogHistory()[0].id, kWarningAlert);
  EXPECT_EQ(Platform::DialogHistory()[0].params[0], "Too many open files!");
  for (auto slot : OpenFiles()) EXPECT_NE(slot, 2000);
  RemovePath(1005);
  // The path went with the first call, so the second finds nothing and warns.
  RemovePath(1005);
  EXPECT_EQ(Platform::DialogHistory().back().params[0], "Path not found!");
  // Empties the table slot by slot; 1005 is already gone, so its turn only adds another warning.
  for (int i = 1; i <= kOpenFileSlots; ++i) RemovePath(int16_t(1000 + i));
}

TEST_F(LowLevelTest, RandWarnsOnBadBounds) {
  EXPECT_EQ(Rand(5, 5), 5);
  EXPECT_TRUE(Platform::DialogHistory().empty());
  // The span is 32767 - (-1) = 32768, one too many, and the upper bound comes back. With the
  // bounds reversed, as in Rand(3, 2), the first argument does.
  EXPECT_EQ(Rand(-1, 32767), 32767);
  EXPECT_EQ(Platform::DialogHistory().back().params[0], "Bad Rand call: max - min > 32767");
  EXPECT_EQ(Rand(3, 2), 3);
  EXPECT_EQ(Platform::DialogHistory().back().params[0], "Bad Rand call: min > max");
  // Drops the two expected warnings, so the last check covers just the 2000 draws.
  Platform::ClearDialogHistory();
  for (int i = 0; i < 2000; ++i) {
    int16_t r = Rand(-7, 9);
    ASSERT_GE(r, -7);
    ASSERT_LE(r, 9);
  }
  EXPECT_TRUE(Platform::DialogHistory().empty());
}

TEST_F(LowLevelTest, DefaultHooksNeverCancel) {
  Platform::AdvanceTicks(10);
  Platform::PostKey('.', Platform::cmdKey);
  EXPECT_FALSE(Poll());
  EXPECT_FALSE(interrupted);
}

TEST_F(LowLevelTest, ValidFolderWantsARelativePath) {
  int16_t vol = 0;
  int32_t dir = 0;
  EXPECT_FALSE(ValidFolder("Disk:a", vol, dir));
  EXPECT_EQ(Platform::DialogHistory().back().params[0],
            "Bug: ValidFolder must be given a relative path!");
  EXPECT_FALSE(ValidFolder(":no such folder here:", vol, dir));
}

TEST_F(LowLevelTest, MissingStringResourceIsFatal) {
  EXPECT_EXIT(
      {
        Platform::SetFrontend(&Platform::ConsoleFrontend());
        GetSTR(29999);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "Failed to get STR 29999 resource!");
}

// The sanitizers' allocator answers impossible requests its own way.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(LowLevelTest, RequestsWithoutGrowZoneThrowToTheCaller) {
  bool caught = false;
  try {
    WithoutGrowZone([] {
      // 2^62 bytes is below the vector's own size limit, so the allocator fails with bad_alloc
      // instead of the vector throwing length_error.
      std::vector<char> huge(size_t(1) << 62);
      return huge.size();
    });
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  EXPECT_TRUE(ReserveHeld());
}

TEST_F(LowLevelTest, RunningOutOfMemoryEndsInTheFatalAlert) {
  // The 512 MiB address space limit is set in the child and ends with it. Blocks of 1 MiB are
  // kept, never freed, so the loop must run out within 512 rounds.
  EXPECT_EXIT(
      {
        Platform::SetFrontend(&Platform::ConsoleFrontend());
        rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        lim.rlim_cur = rlim_t(512) << 20;
        setrlimit(RLIMIT_AS, &lim);
        std::vector<char*> blocks;
        for (;;) {
          char* p = new char[1 << 20];
          p[0] = 1;
          blocks.push_back(p);
        }
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "Sorry, but there's not enough memory\\.");
}
#endif

}  // namespace
