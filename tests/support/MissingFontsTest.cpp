// The missing-fonts list: lines ended by a line feed, appended after what
// the file holds (whatever its line ends), and never written through a
// link to a file elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/MakeRequests.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using MakeRequests::Appended;

class MissingFontsTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    saved_ = Config::missfontfile;
    Config::missfontfile = "missfont.log";
    KxExtras::SetDefaultDir(doc.vol(), doc.dir());
  }
  void TearDown() override {
    Config::missfontfile = saved_;
    TestUtil::SupportTest::TearDown();
  }
  std::string List() { return TestUtil::ReadFile(doc.File("missfont.log")); }

  TestUtil::TempDir doc, outside;
  std::string saved_;
};

TEST_F(MissingFontsTest, LinesEndInALineFeedAfterEarlierLinesOfAnyEnd) {
  EXPECT_EQ(MakeRequests::AppendMissing("MakeTeXPK a 300 300 magstep(0.0) "), Appended::done);
  EXPECT_EQ(List(), "MakeTeXPK a 300 300 magstep(0.0) \n");
  TestUtil::WriteFile(doc.File("missfont.log"), "MakeTeXPK old 300 300 magstep(0.0) \r");
  EXPECT_EQ(MakeRequests::AppendMissing("MakeTeXPK b 360 300 magstep(1.0) "), Appended::done);
  EXPECT_EQ(List(), "MakeTeXPK old 300 300 magstep(0.0) \rMakeTeXPK b 360 300 magstep(1.0) \n");
  Config::missfontfile.clear();
  EXPECT_EQ(MakeRequests::AppendMissing("MakeTeXPK c 300 300 magstep(0.0) "), Appended::done);
  EXPECT_EQ(List().find(" c "), std::string::npos);
}

// A hard link or a symbolic link in the list's place would carry the line
// into a file elsewhere: it is refused, and that file stays as it was.
TEST_F(MissingFontsTest, ALinkedListIsNotWritten) {
  TestUtil::WriteFile(outside.File("precious"), "precious");
  ASSERT_EQ(link(outside.File("precious").c_str(), doc.File("missfont.log").c_str()), 0);
  EXPECT_EQ(MakeRequests::AppendMissing("MakeTeXPK a 300 300 magstep(0.0) "), Appended::cannotAppend);
  fs::remove(doc.File("missfont.log"));
  fs::create_symlink(outside.File("precious"), doc.File("missfont.log"));
  EXPECT_EQ(MakeRequests::AppendMissing("MakeTeXPK a 300 300 magstep(0.0) "), Appended::cannotAppend);
  EXPECT_EQ(TestUtil::ReadFile(outside.File("precious")), "precious");
  // A list that cannot be made says so as a creation.
  Config::missfontfile = "no/such/folder/missfont.log";
  EXPECT_EQ(MakeRequests::AppendMissing("MakeTeXPK a 300 300 magstep(0.0) "), Appended::cannotCreate);
}

}  // namespace
