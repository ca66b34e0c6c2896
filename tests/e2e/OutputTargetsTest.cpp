// Every writer of the three programs against what may stand at, or
// happen to, its output's name: a named pipe, a device, a folder, a full
// disk, a file-size limit, a name longer than the file system takes, a
// folder that cannot be written. Each cell expects the same: the run ends
// (it never waits at a pipe), fails, names the file, writes nothing into
// a pipe or device, keeps an earlier file whole and leaves no temporary
// file behind.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/DiskFull.h"
#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;
const std::string kAppDir = KX_APP_DIR;

// Far beyond any of these small runs: it only catches a run that waits
// for ever (at a named pipe).
constexpr unsigned kHangSeconds = 60;
// The small file system of the full-disk and read-only cases.
constexpr const char* kSmallDisk = "size=512k";
// What an earlier output holds; it must stay.
constexpr const char* kEarlier = "earlier output\n";
// Room a file may take under the file-size limit: less than any output.
constexpr long kFileLimit = 16;
// A name longer than any file system takes.
const std::string kLongStem(300, 'n');
// As much of it as a message must show.
constexpr size_t kNamePart = 200;

enum Target { kFifo, kDevice, kFolder, kFullDisk, kSizeLimit, kLongName, kReadOnly, kTargets };
const char* const kTargetNames[kTargets] = {"a named pipe", "a device",    "a folder",
                                            "a full disk",  "a file-size limit", "a name too long",
                                            "a read-only folder"};

struct Writer {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  std::string typed;   // standard input; "@" stands for the output's name
  std::string output;  // the output's name, or with "@" its stem when a long name applies
  const char* tool = nullptr;  // a tool that needs something installed
  // A source written for the case; "@" in it stands for the output's name.
  const char* sourceName = nullptr;
  std::string sourceText = {};
  // The output the run writes first, where that is another: a folder that
  // takes no file at all stops the run at it.
  const char* first = nullptr;
  // A case this writer does not meet as the others do (see Writers()).
  int notHere = -1;
};

// The output's name for a case: its own, or a name too long.
std::string OutputName(const Writer& w, Target t) {
  const size_t at = w.output.find('@');
  if (at == std::string::npos) return w.output;
  std::string name = w.output;
  return name.replace(at, 1, t == kLongName ? kLongStem : std::string("out"));
}

bool TakesLongName(const Writer& w) { return w.output.find('@') != std::string::npos; }

std::string WithName(std::string text, const std::string& output) {
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, output);
  return text;
}

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"typesetting's DVI file", "Kxset", {"--console", "doc.tex"}, "", "doc.dvi", nullptr, nullptr, {}, "doc.log"},
      {"typesetting's log", "Kxset", {"--console", "doc.tex"}, "", "doc.log"},
      {"\\openout", "Kxset", {"--console", "wr.tex"}, "", "@.txt", nullptr, "wr.tex",
       "\\immediate\\openout1=@ \\immediate\\write1{a line longer than the room a file has}"
       "\\immediate\\closeout1\\bye\n",
       "wr.log"},
      {"INITEX's format", "Kxset", {"--ini", "&kxbasic mine"}, "\n", "mine.fmt", nullptr, nullptr, {}, "mine.log"},
      {"METAFONT's GF file", "Kxft", {"--console", "f.mf"}, "", "f.300gf", nullptr, nullptr, {}, "f.log"},
      {"METAFONT's TFM file", "Kxft", {"--console", "f.mf"}, "", "f.tfm", nullptr, nullptr, {}, "f.log"},
      {"METAFONT's log", "Kxft", {"--console", "f.mf"}, "", "f.log"},
      {"GFtoPK", "Kxft", {"--console", "g.300gf"}, "", "g.300pk"},
      {"GFtype's report", "Kxft", {"--console"}, "/Tools/Run GFtype\ng.300gf\n/Quit\n", "g.typ"},
      {"PKtype's report", "Kxft", {"--console"}, "/Tools/Run PKtype\np.300pk\n/Quit\n", "p.pktype"},
      {"GFtoDVI", "Kxft", {"--console"}, "/Tools/Run GFtoDVI\ng.300gf\n/Quit\n", "g.dvi"},
      {"PLtoTF", "Kxft", {"--console", "a.pl"}, "", "a.tfm"},
      {"TFtoPL", "Kxft", {"--console"}, "/Tools/Run TFtoPL\nb.tfm\n/Quit\n", "b.pl"},
      {"VPtoVF", "Kxft", {"--console", "c.vpl"}, "", "c.vf"},
      {"DVIPS", "Kxset", {"--console"}, "/Tools/DVIPS\nin.dvi\n\n/Quit\n", "in.ps"},
      {"PSnup", "Kxset", {"--console"}, "/Tools/PSnup\nin.ps\n@\n-2\n/Quit\n", "@.ps"},
      {"PSbook", "Kxset", {"--console"}, "/Tools/PSbook\nin.ps\n@\n\n/Quit\n", "@.ps"},
      {"PSselect", "Kxset", {"--console"}, "/Tools/PSselect\nin.ps\n@\n1\n/Quit\n", "@.ps"},
      {"PStoPS", "Kxset", {"--console"}, "/Tools/PStoPS\nin.ps\n@\n0\n/Quit\n", "@.ps"},
      // Under a file-size limit tth itself makes a cut HTML file and ends
      // as if all were well: the program must tell.
      {"Kxweb's HTML", "Kxweb", {"--console", "web.tex"}, "", "web.html", "tth"},
      // The platform layer's own writer: the front window's picture.
      {"the window's picture (PNG)", "Kxset", {"--console"}, "/View/View DVI File\nin.dvi\n/Picture @\n/Quit\n",
       "@.png"},
  };
  return writers;
}

// The sources every case starts from, made once by the programs.
class OutputTargetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sources = new TestUtil::TempDir;
    home = new TestUtil::TempDir;
    auto put = [](const char* name, const std::string& text) { TestUtil::WriteFile(sources->File(name), text); };
    put("doc.tex", "Hello.\\bye\n");
    put("in.tex", "\\hsize=3in \\vsize=4in One.\\vfill\\eject Two.\\bye\n");
    put("mine.tex", "\\def\\x{\\y}\\dump\n");
    put("f.mf", "mode:=kxprinter; mode_setup; beginchar(\"A\",5pt#,5pt#,0); draw (0,0)--(w,h); endchar; end\n");
    put("a.pl", "(FAMILY T)\n(CHARACTER C A\n   (CHARWD R 0.5)\n   )\n");
    put("c.vpl", "(VTITLE t)\n(MAPFONT D 0\n   (FONTNAME base)\n   )\n(CHARACTER C A\n   (CHARWD R 0.5)\n"
                 "   (MAP\n      (SETCHAR C A)\n      )\n   )\n");
    put("web.tex", "Hello \\section{A} text.\\bye\n");
    const std::string folder = sources->path();
    E2E::RunProgram("Kxset", {"--console", "in.tex"}, folder, home->path());
    E2E::RunProgram("Kxset", {"--console"}, folder, home->path(), "/Tools/DVIPS\nin.dvi\n\n/Quit\n");
    E2E::RunProgram("Kxft", {"--console", "f.mf"}, folder, home->path());
    E2E::RunProgram("Kxft", {"--console", "f.300gf"}, folder, home->path());
    E2E::RunProgram("Kxft", {"--console", "a.pl"}, folder, home->path());
    std::error_code ec;
    fs::copy_file(sources->File("f.300gf"), sources->File("g.300gf"), ec);
    fs::rename(sources->File("f.300pk"), sources->File("p.300pk"), ec);
    fs::rename(sources->File("a.tfm"), sources->File("b.tfm"), ec);
    for (const char* name : {"f.300gf", "f.tfm", "f.log", "in.log", "in.dvi.kxst"}) fs::remove(sources->File(name), ec);
  }
  static void TearDownTestSuite() {
    delete sources;
    delete home;
  }

  void SetUp() override {
    if (!TestUtil::Exists(kAppDir + "/TeX/Formats/kxbasic.fmt")) KX_MISSING() << "the build did not dump the format";
    for (const char* made : {"in.dvi", "in.ps", "g.300gf", "p.300pk", "b.tfm"})
      if (!TestUtil::Exists(sources->File(made))) KX_MISSING() << "the programs did not make " << made;
  }
  void TearDown() override {
    if (mounted) umount2(work.File("disk").c_str(), MNT_DETACH);
  }

  // A copy of the sources to run in, on a small file system of its own
  // where the case needs one.
  std::string Folder(Target t) {
    std::string folder = work.File("plain");
    if (t == kFullDisk || t == kReadOnly) {
      folder = work.File("disk");
      fs::create_directories(folder);
      if (mount("tmpfs", folder.c_str(), "tmpfs", 0, kSmallDisk) != 0) {
        ADD_FAILURE() << "cannot mount a small file system (the tests run as root): " << std::strerror(errno);
        return "";
      }
      mounted = true;
    }
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(sources->path()))
      if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(folder) / e.path().filename());
    return folder;
  }

  static inline TestUtil::TempDir* sources = nullptr;
  static inline TestUtil::TempDir* home = nullptr;
  TestUtil::TempDir work;
  bool mounted = false;
};

// The terminal's text as one line: programs break long lines.
std::string Unbroken(std::string text) {
  std::erase(text, '\n');
  return text;
}

bool HasHiddenFile(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string()[0] == '.') return true;
  return false;
}

TEST_F(OutputTargetsTest, EveryWriterRefusesOrFailsWithTheFileNamed) {
  for (const Writer& w : Writers()) {
    if (w.tool != nullptr && !E2E::TranslatorInstalled()) {
      ADD_FAILURE() << w.what << ": " << w.tool << " is not installed";
      continue;
    }
    for (int t = 0; t < kTargets; ++t) {
      const Target target = Target(t);
      if (target == kLongName && !TakesLongName(w)) continue;  // its name is the input's, which fits
      if (target == w.notHere) continue;
      SCOPED_TRACE(std::string(w.what) + " with " + kTargetNames[t] + " at its output");
      const std::string folder = Folder(target);
      if (folder.empty()) return;
      const std::string name = OutputName(w, target);
      const std::string path = folder + "/" + name;
      if (w.sourceName != nullptr) TestUtil::WriteFile(folder + "/" + w.sourceName, WithName(w.sourceText, name));
      std::error_code ec;
      fs::remove(path, ec);  // an output the sources hold
      long limit = 0;
      switch (target) {
        case kFifo:
          ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
          break;
        case kDevice:  // the null device: what is written there vanishes
          ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod needs root";
          break;
        case kFolder:
          fs::create_directory(path);
          break;
        case kFullDisk:
          TestUtil::WriteFile(path, kEarlier);
          TestUtil::FillDisk(folder);
          break;
        case kSizeLimit:
          TestUtil::WriteFile(path, kEarlier);
          limit = kFileLimit;
          break;
        case kLongName:
          break;
        case kReadOnly:
          TestUtil::WriteFile(path, kEarlier);
          ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, kSmallDisk), 0);
          break;
        case kTargets:
          break;
      }
      const E2E::Outcome o =
          E2E::RunProgram(w.program, w.args, folder, home->path(), WithName(w.typed, name), limit, kHangSeconds);
      EXPECT_NE(o.status, -1) << "the run did not end: " << o.output;
      EXPECT_NE(o.status, 0) << o.output;
      // A typed name may be cut to the longest a name can be.
      const std::string named = target == kLongName                     ? kLongStem.substr(0, kNamePart)
                                : target == kReadOnly && w.first != nullptr ? std::string(w.first)
                                                                            : name;
      EXPECT_NE(Unbroken(o.output).find(named), std::string::npos) << "the file is not named:\n" << o.output;
      struct stat st {};
      const bool there = lstat(path.c_str(), &st) == 0;
      switch (target) {
        case kFifo:
          EXPECT_TRUE(there && S_ISFIFO(st.st_mode));
          break;
        case kDevice:
          EXPECT_TRUE(there && S_ISCHR(st.st_mode));
          break;
        case kFolder:
          EXPECT_TRUE(there && S_ISDIR(st.st_mode));
          break;
        case kLongName:
          EXPECT_FALSE(there);
          break;
        default:
          EXPECT_EQ(TestUtil::ReadFile(path), kEarlier);
          break;
      }
      EXPECT_FALSE(HasHiddenFile(folder)) << "a temporary file was left";
      if (mounted) {
        umount2(folder.c_str(), MNT_DETACH);
        mounted = false;
      } else {
        fs::remove_all(folder);
      }
    }
  }
}

}  // namespace
