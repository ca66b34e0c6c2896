/*
 * Finds, opens, reads and closes the engine's files and keeps the name of the current one in
 * nameoffile. For input, open_input passes that name to kpse_find_file, stores the path found back
 * into nameoffile and opens it. For output, open_output obtains a pending stream, and aclose makes
 * the result final by committing it. Failures that the engine cannot continue from end the run
 * through uexit, while a plain input file that is not found is reported to the caller as false.
 */
#include "metafont/MFFiles.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "metafont/MFCallbacks.h"
#include "metafont/MFConfig.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFHost.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/SafeOutput.h"

namespace MFFiles {

// The text starts at index 1, after a placeholder blank; namelength counts neither the blank nor
// the terminating zero.
char* nameoffile = nullptr;
int32_t namelength = 0;

std::FILE* logfile = nullptr;
std::FILE* gffile = nullptr;
std::FILE* tfmfile = nullptr;
std::FILE* basefile = nullptr;
std::FILE* dvifile = nullptr;
std::FILE* poolfile = nullptr;
std::FILE* pkfile = nullptr;
std::FILE* typfile = nullptr;
std::FILE* inputfile[kInputSlots] = {};
// First byte of the TFM file opened last, already taken from the stream by open_input.
int32_t tfmtemp = 0;

namespace {

using MFHost::uexit;

constexpr char kPlaceholder = ' ';

const char* SuffixOf(int type) {
  switch (type) {
    case kMFType: return ".mf";
    case kBaseType: return ".base";
    case kTFMType: return ".tfm";
    default: return nullptr;
  }
}

// Covers the same types as SuffixOf, so once kpse_find_file has a suffix it also has the name of a
// folder list.
const char* ListOf(int type) {
  switch (type) {
    case kMFType: return "input_folders";
    case kBaseType: return "base_folders";
    case kTFMType: return "tfm_folders";
    default: return nullptr;
  }
}

// Whether `path` names a file that opens for reading (a folder does not
// count, though the system would open it).
bool Opens(const char* path) {
  struct stat info;
  std::string unix = FileIO::UnixPathOf(path, KxExtras::currVol, KxExtras::currDir);
  if (::stat(unix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
  std::FILE* f = KxFiles::kxopen(path, "r");
  if (!f) return false;
  KxFiles::kxclose(f);
  return true;
}

// The name of the file found, or nullptr; `candidate` is freed when it
// does not open.
char* KeepIfOpens(char* candidate) {
  if (Opens(candidate)) return candidate;
  MFHost::xfree(candidate);
  return nullptr;
}

// folder + name + suffix, with the application folder in front when the
// folder is relative.
char* InFolder(const char* folder, const char* name, const char* suffix) {
  // The parts are joined without a separator, so a folder has to bring its own trailing slash:
  // "fonts/" and "logo" give "fonts/logo".
  if (folder[0] == '/') return concat3(folder, name, suffix);
  char* rel = concat3(folder, name, suffix);
  char* path = concat(MFCallbacks::GetAppPath(), rel);
  MFHost::xfree(rel);
  return path;
}

char* FindPoolFile() {
  const char* pool = MFConfig::GetStr("pool_file");
  // Even an absolute path is copied, because KeepIfOpens frees its argument on failure.
  char* path = (pool && pool[0] == '/') ? concat(pool, "")
                                        : concat(MFCallbacks::GetAppPath(), pool ? pool : "");
  return KeepIfOpens(path);
}

[[noreturn]] void SystemFailure(const char* what) {
  std::perror(what);
  uexit(1);
}

bool IsWhite(uint8_t c) { return c == '\r' || std::isspace(c); }

}  // namespace

// The old block is freed before the copy, so name must not point into nameoffile. The block has
// two extra bytes, for the blank and the terminator: "logo" gives namelength 4 and 6 bytes.
void SetNameOfFile(const char* name) {
  FreeNameOfFile();
  namelength = int32_t(std::strlen(name));
  nameoffile = static_cast<char*>(MFHost::xmalloc(uint32_t(namelength + 2)));
  nameoffile[0] = kPlaceholder;
  std::memcpy(nameoffile + 1, name, size_t(namelength) + 1);
}

void FreeNameOfFile() {
  MFHost::xrelease(nameoffile);
  namelength = 0;
}

void CloseToolFiles() {
  for (std::FILE** f : {&gffile, &tfmfile, &dvifile, &pkfile, &typfile})
    if (*f) {
      KxFiles::kxclose(*f);
      *f = nullptr;
    }
}

void CloseEngineFiles() {
  // The log of a run that ended early still tells why: it is kept.
  if (logfile && SafeOutput::IsPending(logfile)) aclose(logfile);
  // A log committed just above has been cleared by aclose and is passed over here. The other
  // outputs are closed without a commit, so an unfinished result does not replace an earlier file.
  for (std::FILE** f : {&tfmfile, &gffile, &logfile, &poolfile, &basefile})
    if (*f) {
      KxFiles::kxclose(*f);
      *f = nullptr;
    }
  for (std::FILE*& f : inputfile)
    if (f) {
      KxFiles::kxclose(f);
      f = nullptr;
    }
}

char* concat(const char* a, const char* b) { return concat3(a, b, ""); }

char* concat3(const char* a, const char* b, const char* c) {
  size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
  char* s = static_cast<char*>(MFHost::xmalloc(uint32_t(la + lb + lc + 1)));
  std::memcpy(s, a, la);
  std::memcpy(s + la, b, lb);
  std::memcpy(s + la + lb, c, lc + 1);
  return s;
}

// Tries the name as given, then with the suffix, then each folder without and with the suffix. The
// result is either the name pointer itself, which must not be freed, or a heap string that the
// caller owns; comparing the pointers tells which.
char* kpse_find_file(const char* name, int type) {
  if (type == kPoolType) return FindPoolFile();
  if (Opens(name)) return const_cast<char*>(name);
  const char* suffix = SuffixOf(type);
  if (!suffix) return nullptr;
  if (char* found = KeepIfOpens(concat(name, suffix))) return found;
  if (!KxExtras::NoPath(name)) return nullptr;
  // GetNext takes no argument and continues the list begun by GetStr, so the loop body should not
  // start another configuration lookup.
  for (const char* folder = MFConfig::GetStr(ListOf(type)); folder; folder = MFConfig::GetNext()) {
    if (char* found = KeepIfOpens(InFolder(folder, name, ""))) return found;
    if (char* found = KeepIfOpens(InFolder(folder, name, suffix))) return found;
  }
  return nullptr;
}

// A negative type opens the name without a search. Otherwise a file that is not found gives false,
// but one that was found and then fails to open ends the run.
bool open_input(std::FILE*& f, int type, const char* mode) {
  if (type < 0) {
    f = KxFiles::kxopen(nameoffile + 1, mode);
    return f != nullptr;
  }
  char* found = kpse_find_file(nameoffile + 1, type);
  if (!found) {
    f = nullptr;
    return false;
  }
  // A different pointer means a heap string: it becomes the current name and is then freed.
  if (found != nameoffile + 1) {
    SetNameOfFile(found);
    MFHost::xfree(found);
  }
  f = KxFiles::kxopen(nameoffile + 1, mode);
  if (!f) SystemFailure(nameoffile + 1);
  if (type == kTFMType) {
    // This byte is consumed, so a reader must take tfmtemp first and go on with the stream after
    // it. An empty TFM file ends the run here.
    int c = std::fgetc(f);
    if (c == EOF) SystemFailure(nameoffile + 1);
    tfmtemp = c;
  }
  return true;
}

// The kind of output is chosen by the address of f, so the caller must pass the global stream
// variable itself and not a copy. Failure ends the run for those kinds; for any other stream it
// returns false.
bool open_output(std::FILE*& f, const char* mode) {
  const char* kind = nullptr;
  bool fromZero = false;
  if (&f == &logfile) kind = "log";
  else if (&f == &gffile) kind = "gf";
  else if (&f == &tfmfile) kind = "tfm";
  else if (&f == &basefile) kind = "base";
  else if (&f == &dvifile) kind = "dvi", fromZero = true;
  const char* name = fromZero ? nameoffile : nameoffile + 1;
  if (!kind) {
    f = KxFiles::kxopen(name, mode);
    return f != nullptr;
  }
  // A result file (and the log) replaces an earlier one only when aclose commits it.
  f = MFCallbacks::CreateOutput(name, kind);
  if (!f) uexit(1);
  return true;
}

void UpdateNameOfFile(const char* path) {
  // This also covers a path that is nameoffile + 1 itself, which SetNameOfFile would free before
  // copying.
  if (nameoffile && std::strcmp(path, nameoffile + 1) == 0) return;
  SetNameOfFile(path);
}

// The final path is fetched first, since the stream is gone after the commit or close. f is
// cleared even on failure, so a second call does nothing and returns 0.
int aclose(std::FILE*& f) {
  if (!f) return 0;
  // An output that could not be written whole is named.
  std::string name = SafeOutput::FinalPath(f);
  int r = SafeOutput::IsPending(f) ? (SafeOutput::Commit(f) ? 0 : EOF) : KxFiles::kxclose(f);
  f = nullptr;
  if (r != 0 && name.empty()) MFHost::Msg("\nfclose error!\n");
  if (r != 0 && !name.empty()) MFHost::Msg("\nfclose error! (%s)\n", name.c_str());
  return r;
}

// feof turns true only after a read has failed, so one character is read and put back to learn
// whether anything is left.
bool eof(std::FILE* f) {
  if (!f || std::feof(f)) return true;
  int c = std::getc(f);
  if (c == EOF) return true;
  std::ungetc(c, f);
  return false;
}

bool eoln(std::FILE* f) {
  if (!f) return true;
  int c = std::getc(f);
  if (c == EOF) return true;
  std::ungetc(c, f);
  return c == '\n' || c == '\r';
}

// The line goes into buffer from first on, and last ends one past its final nonblank character.
// With first = 0, "ab" and two blanks set last to 4, put a blank in buffer[4] and then trim last
// to 2. False comes back only when the stream ends before any character; a last line without a
// line end still counts.
bool input_line(std::FILE* f) {
  MFGlobals::Globals& G = *MFGlobals::g;
  G.last = G.first;
  bool ended = false;  // a line end or the end of the stream was met
  bool atEnd = false;
  while (G.last < G.bufsize) {
    int c = std::getc(f);
    if (c == EOF) {
      ended = atEnd = true;
      break;
    }
    if (c == '\n' || c == '\r') {
      // A carriage return followed by a line feed is one line end.
      if (c == '\r') {
        int d = std::getc(f);
        if (d != '\n' && d != EOF) std::ungetc(d, f);
      }
      ended = true;
      break;
    }
    G.buffer[G.last++] = uint8_t(c);
  }
  if (atEnd && G.last == G.first) return false;
  // ended is set only while last < bufsize, so past this check the write to buffer[last] stays in
  // range.
  if (!ended) {
    MFHost::Msg("\n! Unable to read an entire line --- buf_size=%u.\n", unsigned(G.bufsize));
    MFHost::Msg("Please alter the configuration file.\n");
    uexit(1);
  }
  G.buffer[G.last] = ' ';
  // The high-water mark is taken before trimming, because the trailing blanks did occupy the
  // buffer.
  if (G.last >= G.maxbufstack) G.maxbufstack = G.last;
  while (G.last > G.first && IsWhite(G.buffer[G.last - 1])) --G.last;
  return true;
}

std::FILE* xopenfile(const char* defaultname, const char* name, const char* kind) {
  if (name) {
    if (std::FILE* f = KxFiles::kxopen(name, "r")) return f;
  }
  MFHost::Msg("%s file `%s' not found.\n", kind, name ? name : defaultname);
  uexit(1);
}

std::FILE* createtypfile(const char* name) {
  MFHost::xrelease(MFHost::typname);
  // The added suffix guarantees a dot with room for "typ" after it. The cut is at the first dot,
  // so "a.b" becomes "a.typ".
  MFHost::typname = concat(name, ".xxxx");
  char* dot = std::strchr(MFHost::typname, '.');
  std::strcpy(dot + 1, "typ");
  if (MFCallbacks::CreateFile(MFHost::typname, "typ") != 0) uexit(1);
  std::FILE* f = KxFiles::kxopen(MFHost::typname, "w");
  if (!f) {
    MFHost::Msg("Could not create output file: %s\n", MFHost::typname);
    uexit(1);
  }
  return f;
}

std::FILE* createpk(const char* path) {
  std::FILE* f = MFCallbacks::CreateOutput(path, "pk");
  if (!f) uexit(1);
  return f;
}

void basenamechangesuffix(const char*, const char*, const char*) {
  MFHost::Msg("\nBug: basenamechangesuffix no longer used!\n");
  uexit(1);
}

int32_t xftell(std::FILE* f, const char* message) {
  long pos = std::ftell(f);
  if (pos < 0) SystemFailure(message);
  return int32_t(pos);
}

int xfseek(std::FILE* f, int32_t offset, int origin, const char* message) {
  int r = std::fseek(f, offset, origin);
  if (r < 0) SystemFailure(message);
  return r;
}

std::FILE* xfopen(const char* name, const char* mode) {
  std::FILE* f = KxFiles::kxopen(name, mode);
  if (!f) SystemFailure(name);
  return f;
}

void xfclose(std::FILE* f, const char* name) {
  if (KxFiles::kxclose(f) != 0) SystemFailure(name);
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The limits are tested first because
// converting a double outside the int32_t range is undefined.
int32_t zround(double r) {
  constexpr double kLimit = 2147483647.0;
  if (r > kLimit) return 2147483647;
  if (r < -kLimit) return -2147483647;
  return r >= 0.0 ? int32_t(r + 0.5) : int32_t(r - 0.5);
}

}  // namespace MFFiles
