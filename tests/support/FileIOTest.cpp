#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/SafeOutput.h"
#include "platform/System.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/LowLevel.h"
#include "support/UnixPaths.h"
#include "tests/support/EnvAndAlerts.h"
#include "tests/util/DiskFull.h"
#include "tests/util/TestUtil.h"

namespace {

using SupportTestHelpers::AlertsShown;
using SupportTestHelpers::ScopedEnv;

namespace fs = std::filesystem;
using FileIO::FileRecord;


std::string ReadAll(FileRecord f) {
  std::string s;
  char c;
  while (FileIO::ReadChar(f, c)) s += c;
  return s;
}

// What opening `name` in a folder reads, or "(none)".
std::string OpenAndRead(std::string_view name, int16_t vol, int32_t dir) {
  FileRecord f = nullptr;
  if (!FileIO::OpenIn(f, name, vol, dir)) return "(none)";
  std::string s = ReadAll(f);
  FileIO::Close(f);
  return s;
}


// A document folder with files that tell where they are, a current folder
// elsewhere, and a home folder.
class FileIOTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    fs::create_directories(docs.File("sub"));
    fs::create_directories(docs.File("deep/er"));
    TestUtil::WriteFile(docs.File("a.tex"), "docs/a");
    TestUtil::WriteFile(docs.File("sub/b.tex"), "docs/sub/b");
    TestUtil::WriteFile(docs.File("deep/er/c.tex"), "docs/deep/er/c");
    TestUtil::WriteFile(docs.File("$NAME"), "docs/$NAME");
    TestUtil::WriteFile(docs.File("$KXFILE"), "docs/$KXFILE");
    TestUtil::WriteFile(docs.File("caf\xC3\xA9.tex"), "docs/cafe");
    TestUtil::WriteFile(docs.File("bad\xE9.tex"), "docs/latin1");
    TestUtil::WriteFile(docs.File("Chapter 1: Intro.tex"), "docs/chapter");
    TestUtil::WriteFile(home.File("h.tex"), "home/h");
    TestUtil::WriteFile(current.File("a.tex"), "current/a");
    KxExtras::SetDefaultDir(current.vol(), current.dir());
  }
  std::string Colon(const std::string& unix) { return UnixPaths::UnixToHFSPath(unix); }

  TestUtil::TempDir docs, home, current;
};

TEST_F(FileIOTest, EveryNameFormOpensTheRightFile) {
  ScopedEnv h("HOME", home.path().c_str());
  ScopedEnv v("KXDOCS", docs.path().c_str());
  ScopedEnv e("KXEMPTYVAR", "");
  ScopedEnv n("NAME", nullptr);
  ScopedEnv f("KXFILE", docs.File("sub/b.tex").c_str());
  const struct {
    std::string name;
    const char* reads;
  } cases[] = {
      {"a.tex", "docs/a"},
      {"sub/b.tex", "docs/sub/b"},
      {"./sub/b.tex", "docs/sub/b"},
      {"sub/../a.tex", "docs/a"},
      {docs.File("deep/er/c.tex"), "docs/deep/er/c"},
      {"~/h.tex", "home/h"},
      {"$KXDOCS/sub/b.tex", "docs/sub/b"},
      {"$NAME", "docs/$NAME"},  // not set: the name as it stands
      {"$KXFILE", "docs/$KXFILE"},  // set, but alone a bare name
      {"$KXEMPTYVAR/a.tex", "(none)"},
      {":sub:b.tex", "docs/sub/b"},
      {":deep:er:c.tex", "docs/deep/er/c"},
      {":deep:er:::a.tex", "docs/a"},
      {Colon(docs.File("sub/b.tex")), "docs/sub/b"},
      {"caf\xC3\xA9.tex", "docs/cafe"},
      {"bad\xE9.tex", "docs/latin1"},
      {"Chapter 1: Intro.tex", "docs/chapter"},  // a Linux name with a colon
      {"Chapter 2: Intro.tex", "(none)"},
      {"missing.tex", "(none)"},
      {"sub", "(none)"},  // a folder is not a file
      {"", "(none)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenAndRead(c.name, docs.vol(), docs.dir()), c.reads) << c.name;
    EXPECT_EQ(FileIO::FileExists(c.name, docs.vol(), docs.dir()), std::string(c.reads) != "(none)")
        << c.name;
  }
  // Directory id 0 is the current folder.
  EXPECT_EQ(OpenAndRead("a.tex", 0, 0), "current/a");
  // Opening elsewhere leaves the current folder and the working directory.
  int16_t vol;
  int32_t dir;
  KxExtras::GetCurrDir(vol, dir);
  EXPECT_EQ(dir, current.dir());
  EXPECT_EQ(fs::current_path(), fs::path(current.path()));
}

// Whether a file is there to read agrees with opening it, whatever its
// permission bits and whoever runs the test (the superuser reads all).
TEST_F(FileIOTest, AFileIsThereToReadExactlyWhenItOpens) {
  for (mode_t mode : {0644, 0400, 0200, 0044, 0004, 0000}) {
    SCOPED_TRACE(mode);
    TestUtil::WriteFile(docs.File("p.tex"), "p");
    fs::permissions(docs.File("p.tex"), fs::perms(mode));
    EXPECT_EQ(FileIO::FileExists("p.tex", docs.vol(), docs.dir()),
              OpenAndRead("p.tex", docs.vol(), docs.dir()) == "p");
    fs::remove(docs.File("p.tex"));
  }
}

// A name with a colon is a colon path unless it names a file as it
// stands, or its colon form lies on a volume this system does not have:
// then it is the Linux name it spells, for reading and for a new output.
TEST_F(FileIOTest, ANameWithAColonIsItselfWhereNoColonPathFits) {
  TestUtil::WriteFile(docs.File(":sub:b.tex"), "docs/literal");
  EXPECT_EQ(OpenAndRead(":sub:b.tex", docs.vol(), docs.dir()), "docs/literal");
  EXPECT_EQ(OpenAndRead(":deep:er:c.tex", docs.vol(), docs.dir()), "docs/deep/er/c");
  for (const char* name : {"notes 10:30.log", "Chapter 3: End.log"}) {
    FileRecord f = nullptr;
    ASSERT_TRUE(FileIO::OpenOut(f, name, docs.vol(), docs.dir(), 0, 0)) << name;
    EXPECT_TRUE(FileIO::WriteStr(f, "out"));
    EXPECT_TRUE(SafeOutput::Commit(f));
    EXPECT_EQ(TestUtil::ReadFile(docs.File(name)), "out") << name;
  }
  // A new file at a colon path of a folder that is there goes there.
  FileRecord f = nullptr;
  ASSERT_TRUE(FileIO::OpenOut(f, ":deep:er:new.log", docs.vol(), docs.dir(), 0, 0));
  EXPECT_TRUE(SafeOutput::Commit(f));
  EXPECT_TRUE(fs::exists(docs.File("deep/er/new.log")));
  EXPECT_FALSE(fs::exists(docs.File(":deep:er:new.log")));
  ASSERT_TRUE(FileIO::OpenOut(f, Colon(docs.File("sub/new.log")), 0, 0, 0, 0));
  EXPECT_TRUE(SafeOutput::Commit(f));
  EXPECT_TRUE(fs::exists(docs.File("sub/new.log")));
}

TEST_F(FileIOTest, HomeWithoutValueIsTakenLiterally) {
  fs::create_directories(docs.File("~"));
  TestUtil::WriteFile(docs.File("~/h.tex"), "docs/~/h");
  ScopedEnv h("HOME", "");
  EXPECT_EQ(OpenAndRead("~/h.tex", docs.vol(), docs.dir()), "docs/~/h");
}

TEST_F(FileIOTest, RelativeNamesInTheApplicationFolder) {
  TestUtil::TempDir app;
  TestUtil::WriteFile(app.File("Local"), "app/Local");
  std::string oldFolder = Platform::ApplicationFolder();
  int32_t oldDir = LowLevel::appDir;
  LowLevel::appDir = app.dir();
  KxExtras::BuildAppPaths();
  KxExtras::SetDefaultDir(current.vol(), current.dir());
  EXPECT_EQ(OpenAndRead("Local", LowLevel::appVol, LowLevel::appDir), "app/Local");
  EXPECT_EQ(OpenAndRead(":Local", LowLevel::appVol, LowLevel::appDir), "app/Local");
  EXPECT_EQ(OpenAndRead(KxExtras::unxappdir + "Local", 0, 0), "app/Local");
  EXPECT_EQ(OpenAndRead(KxExtras::macappdir + ":Local", 0, 0), "app/Local");
  EXPECT_EQ(fs::current_path(), fs::path(current.path()));
  LowLevel::appDir = oldDir;
  KxExtras::BuildAppPaths();
  EXPECT_EQ(KxExtras::unxappdir, oldFolder + "/");
}

TEST_F(FileIOTest, WriteAppendSizeAndSeek) {
  FileRecord f = nullptr;
  ASSERT_TRUE(FileIO::OpenOut(f, "out.log", docs.vol(), docs.dir(), Platform::FourCC("ALFA"),
                              Platform::FourCC("TEXT")));
  EXPECT_TRUE(FileIO::WriteStr(f, std::string("hello\0ignored", 13)));
  EXPECT_TRUE(FileIO::WriteChar(f, '\n'));
  // Pending output counts, and the position stays.
  EXPECT_EQ(FileIO::FileSize(f), 6);
  EXPECT_TRUE(FileIO::WriteBuff(f, 3, "abc"));
  EXPECT_EQ(FileIO::FileSize(f), 9);
  EXPECT_TRUE(SafeOutput::Commit(f));
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("out.log")), "hello\nabc");

  ASSERT_TRUE(FileIO::OpenAppend(f, "out.log", docs.vol(), docs.dir(), 0, 0));
  EXPECT_TRUE(FileIO::WriteStr(f, "+"));
  EXPECT_TRUE(FileIO::Close(f));
  ASSERT_TRUE(FileIO::OpenAppend(f, "new.log", docs.vol(), docs.dir(), 0, 0));
  EXPECT_TRUE(FileIO::WriteStr(f, "new"));
  EXPECT_TRUE(FileIO::Close(f));
  EXPECT_EQ(TestUtil::ReadFile(docs.File("out.log")), "hello\nabc+");
  EXPECT_EQ(TestUtil::ReadFile(docs.File("new.log")), "new");

  ASSERT_TRUE(FileIO::OpenIn(f, "out.log", docs.vol(), docs.dir()));
  EXPECT_TRUE(FileIO::SetFilePos(f, 6));
  char buf[4] = {};
  EXPECT_TRUE(FileIO::ReadBuff(f, 3, buf));
  EXPECT_STREQ(buf, "abc");
  EXPECT_FALSE(FileIO::ReadBuff(f, 3, buf));  // only one byte left
  EXPECT_FALSE(FileIO::SetFilePos(f, -1));
  EXPECT_EQ(AlertsShown("fseek failed!"), 1u);
  FileIO::Close(f);
}

// Writes that fail (here past a file-size limit, as on a full disk) are
// reported once for a stream, with the file and the reason, and fail the
// output's commit.
TEST_F(FileIOTest, FailedWritesAreReportedToTheCaller) {
  const std::string out = docs.File("out.log");
  const int status = TestUtil::RunWithFileSizeLimit(1000, [&] {
    FileRecord f = nullptr;
    if (!FileIO::OpenOut(f, out, 0, 0, 0, 0)) return 1;
    std::string big(1 << 16, 'x');
    bool ok = !FileIO::WriteBuff(f, int32_t(big.size()), big.data());
    // One alert for the stream, however many writes fail after it.
    ok = ok && !FileIO::WriteBuff(f, int32_t(big.size()), big.data());
    FileIO::WriteChar(f, 'x');  // buffered: fails, if at all, at the close
    ok = ok && !SafeOutput::Commit(f) && errno == EFBIG;
    ok = ok && AlertsShown("Could not write all bytes to file!") == 1 &&
         AlertsShown("Could not write byte to file!") == 0;
    for (const auto& d : Platform::DialogHistory())
      ok = ok && d.params[2] == out + " (File too large)";
    return ok ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(KxFiles::kxclose(nullptr), -1);
}

TEST_F(FileIOTest, SizeOfAStreamThatCannotSeek) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* f = fdopen(fds[0], "r");
  EXPECT_EQ(KxFiles::kxsize(f), 0);
  EXPECT_EQ(AlertsShown("Could not move to end of file!"), 1u);
  std::fclose(f);
  close(fds[1]);
}

// Whole files: read straight from the system when nothing was read yet,
// through the stream after partial reads, from a path, and from a pipe,
// whose size is not known in advance.
TEST_F(FileIOTest, WholeFilesAreReadToTheirEnd) {
  std::string big;
  for (int i = 0; i < 10000; ++i) big += char(i * 7 % 256);
  const std::string cases[] = {"", "x", "abc\r\ndef\n", std::string(4096, 'q'), big};
  for (const std::string& contents : cases) {
    SCOPED_TRACE(contents.size());
    TestUtil::WriteFile(docs.File("whole"), contents);
    FileRecord f = nullptr;
    ASSERT_TRUE(FileIO::OpenIn(f, "whole", docs.vol(), docs.dir()));
    EXPECT_EQ(FileIO::ReadAll(f), contents);
    char c;
    EXPECT_FALSE(FileIO::ReadChar(f, c));  // the stream is at the end too
    EXPECT_EQ(FileIO::ReadAll(f), "");
    FileIO::Close(f);
    ASSERT_TRUE(FileIO::OpenIn(f, "whole", docs.vol(), docs.dir()));
    std::string head;
    for (int i = 0; i < 3 && FileIO::ReadChar(f, c); ++i) head += c;
    EXPECT_EQ(head + FileIO::ReadAll(f), contents);
    FileIO::Close(f);
    std::string text = "left over";
    struct stat st {};
    EXPECT_TRUE(FileIO::ReadFileAt(docs.File("whole"), text, &st));
    EXPECT_EQ(text, contents);
    EXPECT_EQ(size_t(st.st_size), contents.size());
  }
  std::string text = "left over";
  EXPECT_FALSE(FileIO::ReadFileAt(docs.File("missing"), text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(FileIO::ReadFileAt(docs.File("sub"), text));
  // A named pipe with no writer is refused at once, not waited at.
  ASSERT_EQ(mkfifo(docs.File("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(FileIO::ReadFileAt(docs.File("fifo"), text));

  // More than a pipe holds, written while it is read.
  std::string piped;
  for (int i = 0; i < 200000; ++i) piped += char('a' + i % 26);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (size_t done = 0; done < piped.size();) {
      ssize_t n = write(fds[1], piped.data() + done, std::min<size_t>(piped.size() - done, 5000));
      if (n <= 0) break;
      done += size_t(n);
    }
    close(fds[1]);
  });
  std::FILE* f = fdopen(fds[0], "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(FileIO::ReadAll(f), piped);
  writer.join();
  std::fclose(f);
}

// What a document names is read only when it is a regular file, and the
// opening never waits at a named pipe; any reading open does not either.
TEST_F(FileIOTest, OnlyRegularFilesOpenAsADocumentsFilesAndNothingWaits) {
  ASSERT_EQ(mkfifo(docs.File("pipe.eps").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", docs.File("zero.eps"));
  fs::create_symlink(docs.File("a.tex"), docs.File("link.tex"));
  struct Case {
    std::string name;
    bool opens, notRegular;
  } cases[] = {
      {"a.tex", true, false},    {"link.tex", true, false}, {"pipe.eps", false, true},
      {"zero.eps", false, true}, {"sub", false, true},      {"missing", false, false},
  };
  for (const Case& c : cases) {
    bool notRegular = !c.notRegular;
    struct stat st {};
    std::FILE* f = FileIO::OpenRegular(docs.File(c.name), &notRegular, &st);
    EXPECT_EQ(f != nullptr, c.opens) << c.name;
    EXPECT_EQ(notRegular, c.notRegular) << c.name;
    if (f) {
      EXPECT_EQ(ReadAll(f), "docs/a");  // an ordinary blocking stream
      EXPECT_EQ(st.st_size, 6);
      std::fclose(f);
    }
    KxExtras::SetDefaultDir(docs.vol(), docs.dir());
    notRegular = !c.notRegular;
    f = KxFiles::kxopenregular(c.name.c_str(), &notRegular);
    EXPECT_EQ(f != nullptr, c.opens) << c.name;
    EXPECT_EQ(notRegular, c.notRegular) << c.name;
    if (f) std::fclose(f);
  }
  // A reading open of a pipe without a writer returns at once and finds
  // its end.
  std::FILE* f = FileIO::OpenStream("pipe.eps", docs.vol(), docs.dir(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "");
  std::fclose(f);
}

TEST_F(FileIOTest, TypeAndCreatorAreKeptWhereTheFileSystemTakesThem) {
  FileRecord f = nullptr;
  ASSERT_TRUE(FileIO::OpenOut(f, "typed", docs.vol(), docs.dir(), Platform::FourCC("KXST"),
                              Platform::FourCC("KDVI")));
  SafeOutput::Commit(f);
  FileIO::FinderInfo info;
  ASSERT_EQ(FileIO::GetFileInfo("typed", docs.vol(), docs.dir(), info), 0);
  if (getxattr(docs.File("typed").c_str(), "user.kx.typecreator", nullptr, 0) < 0)
    GTEST_SKIP() << "this file system takes no user attributes";
  EXPECT_EQ(info.type, Platform::FourCC("KDVI"));
  EXPECT_EQ(info.creator, Platform::FourCC("KXST"));
  KxFiles::FileInfo kinfo;
  KxExtras::SetDefaultDir(docs.vol(), docs.dir());
  EXPECT_EQ(KxFiles::kxgetfileinfo("typed", kinfo), 0);
  EXPECT_EQ(kinfo.type, Platform::FourCC("KDVI"));
  EXPECT_EQ(KxFiles::kxgetfileinfo("missing", kinfo), FileIO::kFileNotFound);
  // A file without them opens all the same and has none.
  ASSERT_EQ(FileIO::GetFileInfo("a.tex", docs.vol(), docs.dir(), info), 0);
  EXPECT_EQ(info.type, 0u);
}

TEST_F(FileIOTest, DeleteAndRename) {
  std::string longName(300, 'n');
  EXPECT_EQ(FileIO::DeleteFile(longName, docs.vol(), docs.dir()), FileIO::kNameTooLong);
  EXPECT_EQ(FileIO::DeleteFile("sub/" + std::string(252, 'n'), docs.vol(), docs.dir()),
            FileIO::kNameTooLong);
  EXPECT_EQ(FileIO::RenameFile("a.tex", longName, docs.vol(), docs.dir()), FileIO::kNameTooLong);
  EXPECT_TRUE(TestUtil::Exists(docs.File("a.tex")));
  EXPECT_EQ(FileIO::DeleteFile("missing", docs.vol(), docs.dir()), FileIO::kFileNotFound);

  EXPECT_EQ(FileIO::RenameFile("a.tex", "z.tex", docs.vol(), docs.dir()), 0);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("z.tex")), "docs/a");
  // A rename does not replace another file.
  EXPECT_EQ(FileIO::RenameFile("z.tex", "sub/b.tex", docs.vol(), docs.dir()),
            FileIO::kDuplicateName);
  EXPECT_EQ(TestUtil::ReadFile(docs.File("sub/b.tex")), "docs/sub/b");
  EXPECT_EQ(FileIO::RenameFile("missing", "y", docs.vol(), docs.dir()), FileIO::kFileNotFound);

  EXPECT_EQ(FileIO::DeleteFile(":z.tex", docs.vol(), docs.dir()), 0);
  EXPECT_FALSE(TestUtil::Exists(docs.File("z.tex")));
  KxExtras::SetDefaultDir(docs.vol(), docs.dir());
  EXPECT_EQ(KxFiles::kxremove("sub/b.tex"), 0);
  EXPECT_FALSE(TestUtil::Exists(docs.File("sub/b.tex")));
}

TEST_F(FileIOTest, FileFoundFollowsSymbolicLinks) {
  fs::create_symlink(docs.File("sub/b.tex"), current.File("alias"));
  fs::create_symlink(docs.File("gone"), current.File("dangling"));
  FileIO::FileLocation loc;
  ASSERT_TRUE(FileIO::FileFound("alias", current.vol(), current.dir(), loc));
  EXPECT_EQ(loc.name, "b.tex");
  EXPECT_EQ(loc.dir, Platform::DirIDForPath(docs.File("sub")));
  EXPECT_EQ(OpenAndRead(loc.name, loc.vol, loc.dir), "docs/sub/b");
  EXPECT_EQ(OpenAndRead("alias", current.vol(), current.dir()), "docs/sub/b");
  EXPECT_FALSE(FileIO::FileFound("dangling", current.vol(), current.dir(), loc));
  EXPECT_FALSE(FileIO::FileFound("sub", docs.vol(), docs.dir(), loc));
  EXPECT_FALSE(FileIO::FileFound(std::string(300, 'n'), docs.vol(), docs.dir(), loc));
  for (const char* name : {"caf\xC3\xA9.tex", "bad\xE9.tex"}) {
    ASSERT_TRUE(FileIO::FileFound(name, docs.vol(), docs.dir(), loc)) << name;
    EXPECT_EQ(loc.name, name);
  }
}

TEST_F(FileIOTest, KxopenUsesTheCurrentFolder) {
  KxExtras::SetDefaultDir(docs.vol(), docs.dir());
  KxFiles::Stream in(KxFiles::kxopen(":sub:b.tex", "r"));
  ASSERT_TRUE(in);
  uint8_t byte;
  ASSERT_TRUE(KxFiles::kxgetc(in.get(), byte));
  EXPECT_EQ(byte, 'd');
  EXPECT_EQ(KxFiles::kxsize(in.get()), 10);
  ASSERT_TRUE(KxFiles::kxgetc(in.get(), byte));
  EXPECT_EQ(byte, 'o');  // kxsize kept the position
  {
    std::FILE* out = KxFiles::kxopen("w.txt", "w");
    ASSERT_TRUE(out);
    EXPECT_TRUE(KxFiles::kxwrite(out, 2, "ab"));
    EXPECT_TRUE(SafeOutput::Commit(out));
  }
  EXPECT_EQ(TestUtil::ReadFile(docs.File("w.txt")), "ab");
  EXPECT_EQ(KxFiles::kxopen("sub", "r"), nullptr);
  EXPECT_EQ(KxFiles::kxopen(nullptr, "r"), nullptr);
}

// Lines read by kxgets with a buffer of n bytes, each shown with its line
// feed as "|".
std::string Lines(const std::string& contents, int n) {
  TestUtil::TempDir dir;
  TestUtil::WriteFile(dir.File("f"), contents);
  std::FILE* f = std::fopen(dir.File("f").c_str(), "rb");
  std::string out;
  std::string buf(size_t(n > 0 ? n : 1), '#');
  while (char* line = KxFiles::kxgets(buf.data(), n, f)) {
    for (const char* p = line; *p; ++p) out += *p == '\n' ? '|' : *p;
    out += ',';
    if (n <= 1) break;
  }
  std::fclose(f);
  return out;
}

TEST(KxgetsTest, LineEndsAndBufferSizes) {
  const struct {
    std::string contents;
    int n;
    std::string lines;
  } cases[] = {
      {"ab\ncd\n", 80, "ab|,cd|,"},
      {"ab\rcd\r", 80, "ab|,cd|,"},
      {"ab\r\ncd\r\n", 80, "ab|,cd|,"},  // CR LF is one line end
      {"a\rb\n", 80, "a|,b|,"},
      {"a\r\r\nb", 80, "a|,|,b|,"},
      {"last", 80, "last|,"},  // a last line without a line end gets one
      {"", 80, ""},
      {"\n\n", 80, "|,|,"},
      {"x\xFFy\n", 80, "x\xFFy|,"},  // byte 255 is text
      {"abcdef\n", 4, "abc,def,|,"},  // a long line comes in pieces
      {"abc\n", 5, "abc|,"},
      {"ab\n", 1, ","},  // size 1: an empty string
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.contents, c.n), c.lines) << c.contents;
  // A zero byte inside a line is kept too: the buffer holds it.
  TestUtil::TempDir dir;
  TestUtil::WriteFile(dir.File("z"), std::string("a\0b\n", 4));
  std::FILE* f = std::fopen(dir.File("z").c_str(), "rb");
  char buf[8];
  ASSERT_NE(KxFiles::kxgets(buf, 8, f), nullptr);
  EXPECT_EQ(std::string(buf, 4), std::string("a\0b\n", 4));
  std::fclose(f);
}

}  // namespace
