// What a Ghostscript run may write: its output and a private temporary
// folder that goes with the run, never the user's temporary folder; what
// counts as a whole PDF file; and a print's work folder, which no other
// print takes for its own or for a leftover.
#include "platform/GhostscriptRun.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PrintDelivery.h"
#include "platform/Processes.h"
#include "tests/support/EnvAndAlerts.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;

using SupportTestHelpers::ScopedEnv;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The folder is the run's own (mode 0700, in the user's temporary
// folder) and goes with what the run left in it.
TEST(GhostscriptRunTest, EachRunHasAPrivateTemporaryFolderThatGoesWithIt) {
  TestUtil::TempDir tmp;
  ScopedEnv env("TMPDIR", tmp.path().c_str());
  std::string made;
  {
    Platform::GhostscriptFolder one, two;
    ASSERT_TRUE(one.Made()) << std::strerror(one.error());
    ASSERT_TRUE(two.Made());
    EXPECT_NE(one.path(), two.path());
    EXPECT_EQ(fs::path(one.path()).parent_path(), fs::path(tmp.path()));
    struct stat st {};
    ASSERT_EQ(stat(one.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    TestUtil::WriteFile(one.path() + "/gs_left", "x");
    made = one.path();
    // Ghostscript itself is started, told the folder by its environment.
    EXPECT_EQ(one.Command({"gs", "-q", "in.ps"}),
              (std::vector<std::string>{"gs", "--permit-file-all=" + one.path() + "/", "-q", "in.ps"}));
    EXPECT_EQ(one.Environment(),
              (std::vector<std::string>{"TMPDIR=" + one.path(), "TEMP=" + one.path(), "TMP=" + one.path()}));
    EXPECT_EQ(one.Command({"converter", "in.eps"}), (std::vector<std::string>{"converter", "in.eps"}));
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{});

  // No folder to be had: the command is refused, not run with the user's.
  ScopedEnv none("TMPDIR", tmp.File("nothere").c_str());
  Platform::GhostscriptFolder missing;
  EXPECT_FALSE(missing.Made());
  EXPECT_EQ(missing.error(), ENOENT);
}

// PostScript run through the command may write in the run's own folder
// only: a file of the user's temporary folder is neither deleted nor
// created, in the folder itself or below it.
TEST(GhostscriptRunTest, PostScriptCannotTouchTheUsersTemporaryFolder) {
  if (!Render::HaveGhostscript()) KX_MISSING() << "Ghostscript is not installed";
  TestUtil::TempDir tmp, work;
  ScopedEnv env("TMPDIR", tmp.path().c_str());
  fs::create_directory(tmp.File("sub"));
  TestUtil::WriteFile(tmp.File("sub/precious"), "precious");
  TestUtil::WriteFile(tmp.File("precious"), "precious");
  const std::string ps = work.File("reach.ps");
  TestUtil::WriteFile(ps, "%!PS\n"
                          "{ (" + tmp.File("sub/precious") + ") deletefile } stopped pop\n"
                          "{ (" + tmp.File("precious") + ") deletefile } stopped pop\n"
                          "{ (" + tmp.File("planted") + ") (w) file closefile } stopped pop\n"
                          "{ (" + tmp.File("sub/planted") + ") (w) file closefile } stopped pop\n"
                          "/Times-Roman 20 selectfont 72 72 moveto (Reach) show showpage\n");
  std::string said;
  int status;
  {
    Platform::GhostscriptFolder folder;
    ASSERT_TRUE(folder.Made());
    status = Platform::RunProgram(folder.Command({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                                  "-sOutputFile=" + work.File("out.pdf"), ps}),
                                  &said, nullptr, {}, Platform::NonEmptyFile,
                                  Platform::AddedEnvironment{folder.Environment()});
  }
  EXPECT_EQ(status, 0) << said;
  // Its one output, which takes temporary files of its own to make.
  EXPECT_TRUE(Platform::WholePDFFile(work.File("out.pdf")));
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("precious")), "precious");
  EXPECT_EQ(TestUtil::ReadFile(tmp.File("sub/precious")), "precious");
  EXPECT_FALSE(fs::exists(tmp.File("planted")));
  EXPECT_FALSE(fs::exists(tmp.File("sub/planted")));
  // The run's own folder is gone.
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"precious", "sub"}));
}

// A whole PDF file starts with its header and ends with its end mark
// (blank lines after it aside); anything else, a pipe too, is not whole
// and is not waited for.
TEST(GhostscriptRunTest, AWholePDFFileHasItsHeaderAndItsEndMark) {
  TestUtil::TempDir dir;
  const struct {
    const char* what;
    std::string text;
    bool whole;
  } cases[] = {
      {"whole", "%PDF-1.7\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n", true},
      {"blank lines after the end", "%PDF-1.4\nx\n%%EOF\r\n\n  \n", true},
      {"no end line: cut short", "%PDF-1.7\n1 0 obj\n<<>>\nendobj\nxref\n0 1\n", false},
      {"the end mark in the middle", "%PDF-1.7\n%%EOF\n1 0 obj\n", false},
      {"empty", "", false},
      {"not PDF", "%!PS-Adobe-3.0\n%%EOF\n", false},
      {"a header only", "%PDF-", false},
  };
  for (const auto& c : cases) {
    TestUtil::WriteFile(dir.File("f.pdf"), c.text);
    EXPECT_EQ(Platform::WholePDFFile(dir.File("f.pdf")), c.whole) << c.what;
  }
  std::string big = "%PDF-1.5\n" + std::string(100000, 'x') + "\n%%EOF\n";
  TestUtil::WriteFile(dir.File("big.pdf"), big);
  EXPECT_TRUE(Platform::WholePDFFile(dir.File("big.pdf")));
  big.resize(big.size() - 3);
  TestUtil::WriteFile(dir.File("big.pdf"), big);
  EXPECT_FALSE(Platform::WholePDFFile(dir.File("big.pdf")));
  ASSERT_EQ(mkfifo(dir.File("pipe.pdf").c_str(), 0600), 0);
  EXPECT_FALSE(Platform::WholePDFFile(dir.File("pipe.pdf")));
  EXPECT_FALSE(Platform::WholePDFFile(dir.path()));
  EXPECT_FALSE(Platform::WholePDFFile(dir.File("nothere.pdf")));
}

// A "gs" that ends with status 0 having written nothing, or half a PDF
// file, makes no PDF file: the earlier one stays, the failure is said, no
// work file is left; one that writes a whole file replaces it.
TEST(GhostscriptRunTest, OnlyAWholePDFFileTakesThePlaceOfTheEarlierOne) {
  TestUtil::TempDir dir, tmp;
  ScopedEnv env("TMPDIR", tmp.path().c_str());
  fs::create_directory(dir.File("bin"));
  TestUtil::WriteFile(dir.File("in.ps"), "%!PS\nshowpage\n");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ScopedEnv withFake("PATH", (dir.File("bin") + ":" + path).c_str());
  // The output name follows -sOutputFile=.
  const std::string findOutput = "#!/bin/sh\nfor a; do case \"$a\" in -sOutputFile=*) out=${a#-sOutputFile=};; esac; done\n";
  const struct {
    const char* what;
    std::string body;
    int16_t result;
  } cases[] = {
      {"writes nothing", "exit 0\n", Platform::kPrintDeliveryError},
      {"empties the file", ": > \"$out\"\nexit 0\n", Platform::kPrintDeliveryError},
      {"stops half-way", "printf '%%PDF-1.4\\n1 0 obj\\n' > \"$out\"\nexit 0\n", Platform::kPrintDeliveryError},
      {"fails", "printf '%%PDF-1.4\\n%%%%EOF\\n' > \"$out\"\necho 'ioerror on closing' \nexit 1\n",
       Platform::kPrintDeliveryError},
      {"writes a whole file", "printf '%%PDF-1.4\\n%%%%EOF\\n' > \"$out\"\nexit 0\n", Platform::kPrintNoErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::WriteFile(dir.File("bin/gs"), findOutput + c.body);
    fs::permissions(dir.File("bin/gs"), fs::perms::owner_all);
    TestUtil::WriteFile(dir.File("out.pdf"), "earlier");
    std::string said;
    EXPECT_EQ(Platform::MakePDFFromPostScript(dir.File("in.ps"), dir.File("out.pdf"), {}, &said), c.result);
    const std::string now = TestUtil::ReadFile(dir.File("out.pdf"));
    if (c.result == Platform::kPrintNoErr) {
      EXPECT_EQ(now, "%PDF-1.4\n%%EOF\n");
    } else {
      EXPECT_EQ(now, "earlier");
      EXPECT_FALSE(said.empty());
    }
    if (std::string(c.what) == "writes nothing") {
      EXPECT_NE(said.find("ended without writing a whole PDF file"), std::string::npos) << said;
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"bin", "in.ps", "out.pdf"}));
    EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{});
  }
}

// Work folders of prints at once are each their own; one a print killed
// outright left (no one holds its lock) goes at the next print, with
// what is in it; the folder goes with its files when the print is over.
TEST(GhostscriptRunTest, APrintsWorkFolderIsItsOwn) {
  TestUtil::TempDir dir;
  const std::string pdf = dir.File("doc.pdf");
  std::string first, second;
  {
    Platform::PrintWorkFolder one(pdf);
    ASSERT_FALSE(one.path().empty()) << std::strerror(errno);
    TestUtil::WriteFile(one.path() + "/doc.ps", "%!PS");
    Platform::PrintWorkFolder two(pdf);
    ASSERT_FALSE(two.path().empty());
    first = one.path();
    second = two.path();
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(fs::path(first).filename().string().rfind(".kxprint-", 0), 0u);
    // A third print while both are in use leaves them.
    Platform::PrintWorkFolder three(pdf);
    EXPECT_EQ(TestUtil::ReadFile(first + "/doc.ps"), "%!PS");
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{});

  // Left by a print killed outright: the folder and its files, unlocked.
  fs::create_directory(dir.File(".kxprint-abc123"));
  TestUtil::WriteFile(dir.File(".kxprint-abc123/doc.ps"), "%!PS");
  // A folder of another name, and one still held by a running print, stay.
  fs::create_directory(dir.File(".kxprint-other"));
  fs::create_directory(dir.File(".kxprint-held12"));
  const int held = open(dir.File(".kxprint-held12").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  {
    Platform::PrintWorkFolder next(pdf);
    EXPECT_FALSE(next.path().empty());
    EXPECT_FALSE(fs::exists(dir.File(".kxprint-abc123")));
    EXPECT_TRUE(fs::exists(dir.File(".kxprint-other")));
    EXPECT_TRUE(fs::exists(dir.File(".kxprint-held12")));
  }
  close(held);
}

}  // namespace
