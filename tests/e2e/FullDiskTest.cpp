// Runs that cannot write their output, as on a full disk: the run fails
// with a message and the output of an earlier run stays whole.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/e2e/RunProgram.h"
#include "tests/util/DiskFull.h"
#include "tests/util/TestUtil.h"

namespace {

using E2E::Outcome;
using E2E::RunProgram;

// Hidden files left in a folder: temporary files that were not cleaned up.
int HiddenFiles(const std::string& folder) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string()[0] == '.') ++n;
  return n;
}

class FullDiskTest : public ::testing::Test {
 protected:
  TestUtil::TempDir home;
  TestUtil::TempDir work;
};

TEST_F(FullDiskTest, ATypesetThatCannotWriteItsDVIFileFailsAndKeepsTheEarlierOne) {
  // Empty pages: a few, then many more than fit on the "disk".
  auto pages = [](int n) {
    return "\\catcode`\\{=1 \\catcode`\\}=2 \\def\\a{\\shipout\\hbox{}\\advance\\count1 1 "
           "\\ifnum\\count1<" +
           std::to_string(n) + " \\expandafter\\a\\fi}\\a\\end\n";
  };
  TestUtil::WriteFile(work.File("doc.tex"), pages(3));
  Outcome o = RunProgram("Kxset", {"--ini", "\\batchmode\\input doc"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  std::string good = TestUtil::ReadFile(work.File("doc.dvi"));
  ASSERT_FALSE(good.empty());

  TestUtil::WriteFile(work.File("doc.tex"), pages(3000));
  o = RunProgram("Kxset", {"--ini", "\\input doc"}, work.path(), home.path(), "", 40000);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("! The output could not be written completely on doc.dvi (File too large)."),
            std::string::npos)
      << o.output.substr(o.output.size() > 400 ? o.output.size() - 400 : 0);
  EXPECT_EQ(TestUtil::ReadFile(work.File("doc.dvi")), good);
  EXPECT_EQ(HiddenFiles(work.path()), 0);
}

// Counts the times `text` occurs in `in`.
size_t Count(const std::string& in, const std::string& text) {
  size_t n = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
  return n;
}

// INITEX's \dump: one message names the format, the run fails, and no
// alert comes back for every block that could not be written.
TEST_F(FullDiskTest, AFormatThatCannotBeWrittenFailsTheRunOnce) {
  TestUtil::WriteFile(work.File("mine.tex"), "\\def\\x{\\y}\\dump\n");
  TestUtil::WriteFile(work.File("mine.fmt"), "earlier");
  Outcome o = RunProgram("Kxset", {"--ini", "&kxbasic mine"}, work.path(), home.path(), "\n", 100000);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_EQ(Count(o.output, "! The format file could not be written completely: mine.fmt."), 1u) << o.output;
  EXPECT_EQ(Count(o.output, "Could not write"), 0u) << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("mine.fmt")), "earlier");
  EXPECT_EQ(HiddenFiles(work.path()), 0);
}

TEST_F(FullDiskTest, AToolThatCannotWriteItsOutputFailsAndKeepsTheEarlierOne) {
  TestUtil::WriteFile(work.File("tiny.pl"),
                      "(FAMILY TINY)\n(DESIGNSIZE R 10.0)\n"
                      "(CHARACTER C A (CHARWD R 0.5) (CHARHT R 0.7))\n");
  TestUtil::WriteFile(work.File("tiny.tfm"), "earlier");
  Outcome o = RunProgram("Kxft", {"tiny.pl"}, work.path(), home.path(), "", 50);
  EXPECT_NE(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Could not write TFM file: tiny.tfm"), std::string::npos) << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("tiny.tfm")), "earlier");
  EXPECT_EQ(HiddenFiles(work.path()), 0);
}

// Preferences that cannot be saved (their folder's disk is full): each
// program says so once, naming the file and the reason, and its run fails
// though its document was done.
TEST_F(FullDiskTest, APreferencesSaveThatFailsFailsTheRunOfEveryProgram) {
  struct Run {
    const char* program;
    const char* first;   // a document that makes the preferences
    const char* second;  // another, which changes them
    const char* text;
  } runs[] = {
      {"Kxset", "a.tex", "b.tex", "Hello.\\bye\n"},
      {"Kxft", "a.mf", "b.mf", "beginchar(\"A\",5pt#,5pt#,0); endchar; end\n"},
      {"Kxweb", "a.tex", "b.tex", "Hello.\\bye\n"},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.program);
    if (std::string(r.program) == "Kxweb" && !E2E::TranslatorInstalled()) {
      ADD_FAILURE() << "tth is not installed (Debian package tth)";
      continue;
    }
    TestUtil::TempDir config, docs;
    ASSERT_EQ(mount("tmpfs", config.path().c_str(), "tmpfs", 0, "size=256k"), 0)
        << "cannot mount a small file system (the tests run as root): " << std::strerror(errno);
    TestUtil::WriteFile(docs.File(r.first), r.text);
    TestUtil::WriteFile(docs.File(r.second), r.text);
    Outcome o = RunProgram(r.program, {"--console", r.first}, docs.path(), config.path());
    EXPECT_EQ(o.status, 0) << o.output;
    TestUtil::FillDisk(config.path());
    o = RunProgram(r.program, {"--console", r.second}, docs.path(), config.path());
    EXPECT_EQ(o.status, 1) << o.output;
    const size_t said = o.output.find("Could not save preference! ");
    ASSERT_NE(said, std::string::npos) << o.output;
    const std::string line = o.output.substr(said, o.output.find('\n', said) - said);
    EXPECT_NE(line.find(config.path()), std::string::npos) << line;
    EXPECT_NE(line.find("(No space left on device)"), std::string::npos) << line;
    EXPECT_EQ(Count(o.output, "Could not save preference!"), 1u) << o.output;
    umount2(config.path().c_str(), MNT_DETACH);
  }
}

}  // namespace
