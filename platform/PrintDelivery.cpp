#include "platform/PrintDelivery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/FolderEntries.h"
#include "platform/GhostscriptRun.h"
#include "platform/Processes.h"
#include "platform/SafeOutput.h"
#include "platform/SignalCleanup.h"

namespace Platform {

namespace {

// Ghostscript takes "%" in an output name as a page-number format.
std::string GhostscriptName(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// A PostScript string of a text (UTF-8) as PDF text takes it: UTF-16BE
// behind its byte-order mark, in hexadecimal.
std::string PDFTextString(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&out](uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
  };
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = uint8_t(utf8[i]);
    size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    uint32_t code = more == 0 ? (c < 0x80 ? c : 0xFFFD) : c & (0x3F >> more);
    size_t k = 1;
    for (; k <= more && i + k < utf8.size() && (uint8_t(utf8[i + k]) & 0xC0) == 0x80; ++k)
      code = (code << 6) | (uint8_t(utf8[i + k]) & 0x3F);
    if (k <= more) code = 0xFFFD;  // a sequence cut short
    i += k;
    if (code >= 0x10000) {
      code -= 0x10000;
      unit(0xD800 | (code >> 10));
      unit(0xDC00 | (code & 0x3FF));
    } else {
      unit(code);
    }
  }
  return out + ">";
}

constexpr const char* kWorkPrefix = ".kxprint-";
constexpr size_t kUniqueChars = 6;
constexpr std::string_view kPDFSuffix = ".pdf";
constexpr std::string_view kPSSuffix = ".ps";
constexpr mode_t kNewFileMode = 0666;
// Said when Ghostscript ended well but left no whole PDF file.
constexpr const char* kNotWhole = "Ghostscript (gs) ended without writing a whole PDF file.\n";

constexpr int kFolderAttempts = 100;

// A work file's name: the prefix, six characters, and ".pdf" or ".ps"; a
// work folder's: the prefix and six characters.
bool IsWorkFileName(std::string_view name) {
  const std::string_view prefix = kWorkPrefix;
  auto with = [&](std::string_view suffix) {
    return name.size() == prefix.size() + kUniqueChars + suffix.size() && name.ends_with(suffix);
  };
  return name.starts_with(prefix) && (with(kPDFSuffix) || with(kPSSuffix) || with(""));
}

// Removes the files directly inside the folder open as `fd`.
void RemoveEntries(int fd) {
  std::vector<std::string> names;
  ForEachEntry(fd, [&](std::string_view name) { names.emplace_back(name); });
  for (const std::string& name : names) unlinkat(fd, name.c_str(), 0);
}

// Removes the PDF and PostScript work files and the work folders of this
// user in `dir` that no running print holds locked: a print killed
// outright (SIGKILL, a crash) could not remove its own. Every maker of
// such a file or folder holds its lock while it is in use.
void RemoveStaleWorkFiles(const std::string& dir) {
  int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  std::vector<std::string> names;
  ForEachEntry(folder, [&](std::string_view name) {
    if (IsWorkFileName(name)) names.emplace_back(name);
  });
  for (const std::string& name : names) {
    int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (S_ISREG(st.st_mode)) {
        unlinkat(folder, name.c_str(), 0);
      } else if (S_ISDIR(st.st_mode)) {
        RemoveEntries(fd);
        unlinkat(folder, name.c_str(), AT_REMOVEDIR);
      }
    }
    close(fd);
  }
  close(folder);
}

// The folder of `path` ("." for a bare name), or the temporary folder
// for an empty path.
std::string FolderBeside(const std::string& near) {
  if (near.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
  }
  size_t slash = near.rfind('/');
  return slash == std::string::npos ? "." : near.substr(0, slash == 0 ? 1 : slash);
}

// A PDF file named after something an output never replaces (a device,
// a pipe, a socket, a folder): the reason for the caller's message, and
// errno kept for its report.
int16_t NotReplaced(const std::string& path, std::string* said) {
  const int why = errno;
  if (said) *said = NotReplacedReason(path) + ".";
  errno = why;
  return kPrintIOError;
}

}  // namespace

std::string NotReplacedReason(const std::string& path) {
  const int why = errno;
  std::string reason = path + (why == EISDIR ? " is a folder" : " is not a regular file") + ": it is never replaced";
  errno = why;
  return reason;
}

int16_t MakePDFFromPostScript(const std::string& ps, const std::string& pdfPath, const PDFFromPostScript& info,
                              std::string* said) {
  // Ghostscript writes a file beside the PDF file that then takes its
  // name: a link in its place is replaced, never written through, and
  // a failed run leaves the earlier file.
  if (!SafeOutput::MayReplace(pdfPath)) return NotReplaced(pdfPath, said);
  // The PostScript may not touch the user's temporary folder: the run
  // gets one of its own.
  GhostscriptFolder temporary;
  if (!temporary.Made()) {
    if (said) *said = std::string("No temporary folder for Ghostscript: ") + std::strerror(temporary.error());
    errno = temporary.error();
    return kPrintIOError;
  }
  int locked = -1;
  std::string pdf = PrintWorkFile(pdfPath, ".pdf", &locked);
  if (pdf.empty()) return kPrintIOError;
  SignalCleanupSlot pdfCleanup(RemoveFileOnSignal(pdf));
  std::vector<std::string> argv{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + GhostscriptName(pdf)};
  if (info.widthPoints > 0 && info.heightPoints > 0) {
    argv.push_back("-dDEVICEWIDTHPOINTS=" + std::to_string(int(info.widthPoints + 0.5)));
    argv.push_back("-dDEVICEHEIGHTPOINTS=" + std::to_string(int(info.heightPoints + 0.5)));
  }
  argv.push_back(ps);
  // After the PostScript, whose own title comment would replace it.
  if (!info.title.empty()) argv.insert(argv.end(), {"-c", "[ /Title " + PDFTextString(info.title) + " /DOCINFO pdfmark"});
  std::string transcript;
  ChildEnd end;
  // Ghostscript's status is not enough: it may end with 0 after a write
  // failed at its close (a full disk, a file-size limit), and a program
  // in its place may write nothing at all. Only a whole file is placed.
  const int status = RunProgram(temporary.Command(argv), &transcript, &end, {pdf}, WholePDFFile,
                                AddedEnvironment{temporary.Environment()});
  const bool whole = end.Succeeded();
  // How Ghostscript ended, or that there is none, after what it said.
  if (end.kind == ChildEnd::Kind::kNoOutput) {
    transcript += kNotWhole;
  } else if (status != 0 && status != kProgramInterrupted) {
    if (!transcript.empty() && transcript.back() != '\n') transcript += '\n';
    transcript += DescribeEnd("gs", end) + ".";
  }
  if (said) *said = transcript;
  const bool placed = whole && SafeOutput::PlaceOutput(pdf, pdfPath);
  const int why = errno;
  if (!placed) std::remove(pdf.c_str());
  close(locked);
  errno = why;
  if (status == kProgramInterrupted) return kPrintUserCancelled;
  if (!whole) return kPrintDeliveryError;
  if (!placed) return kPrintIOError;
  return kPrintNoErr;
}

std::string PrintWorkFile(const std::string& near, const char* suffix, int* locked) {
  if (locked) *locked = -1;
  const std::string dir = FolderBeside(near);
  if (suffix == kPDFSuffix || suffix == kPSSuffix) RemoveStaleWorkFiles(dir);
  std::string path = dir + "/" + kWorkPrefix + std::string(kUniqueChars, 'X') + suffix;
  // The file may become the user's PDF file: the usual permissions. Its
  // lock, taken before it has its name, tells a later run that it is in use.
  int fd = SafeOutput::CreateLockedFile(path, kUniqueChars, std::strlen(suffix), kNewFileMode);
  if (fd < 0) return {};
  if (locked)
    *locked = fd;
  else
    close(fd);
  return path;
}

PrintWorkFolder::PrintWorkFolder(const std::string& near) {
  const std::string dir = FolderBeside(near);
  RemoveStaleWorkFiles(dir);
  // An ending signal between the making and the remembering would leave
  // the folder: it waits.
  EndingSignalsHeld held;
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    std::string pattern = dir + "/" + kWorkPrefix + std::string(kUniqueChars, 'X');
    if (!mkdtemp(pattern.data())) return;
    // Between the making and the lock another print may have taken the
    // folder for a leftover and removed it (the lock waits for that print
    // to let go): a folder that is no longer at its name is given up.
    const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat locked {}, named {};
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &locked) == 0 && lstat(pattern.c_str(), &named) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      path_ = pattern;
      lock_ = fd;
      cleanup_ = SignalCleanupSlot(RemoveFolderOnSignal(path_));
      return;
    }
    close(fd);
  }
  errno = EEXIST;
}

PrintWorkFolder::~PrintWorkFolder() {
  if (lock_ < 0) return;
  RemoveEntries(lock_);
  rmdir(path_.c_str());
  close(lock_);
}

int16_t DeliverPrint(const PrintDestination& destination, const std::string& jobName, const std::string& file,
                     bool isPostScript, std::string* failure) {
  if (destination.kind == PrintDestination::kPrinter) {
    // lp's "request id" line is not for the terminal.
    std::string said;
    ChildEnd end;
    int status = RunProgram({"lp", "-d", destination.printer, "-t", jobName, file}, &said, &end);
    if (status == kProgramInterrupted) return kPrintUserCancelled;
    if (status != 0 && failure) *failure = DescribeEnd("lp", end);
    return status == 0 ? kPrintNoErr : kPrintDeliveryError;
  }
  if (isPostScript) {
    std::string said;
    const int16_t err = MakePDFFromPostScript(file, destination.path, {jobName}, &said);
    if (err == kPrintDeliveryError && failure) *failure = said.substr(0, said.find_last_not_of('\n') + 1);
    return err;
  }
  return SafeOutput::PlaceOutput(file, destination.path) ? kPrintNoErr : kPrintIOError;
}

}  // namespace Platform
