#include "mfhost/MFFiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "mfhost/MFConfig.h"
#include "mfhost/MFHost.h"
#include "platform/SafeOutput.h"
#include "platform/Types.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"

namespace MFFiles {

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
// folder is relative; `appPrefix` is the length of what was put in front.
char* InFolder(const char* folder, const char* name, const char* suffix, size_t& appPrefix) {
  appPrefix = 0;
  if (folder[0] == '/') return concat3(folder, name, suffix);
  char* rel = concat3(folder, name, suffix);
  char* path = concat(GetAppPath(), rel);
  MFHost::xfree(rel);
  appPrefix = std::strlen(GetAppPath());
  return path;
}

char* FindPoolFile() {
  const char* pool = MFConfig::GetStr("pool_file");
  char* path = (pool && pool[0] == '/') ? concat(pool, "")
                                        : concat(GetAppPath(), pool ? pool : "");
  return KeepIfOpens(path);
}

namespace fs = std::filesystem;

// The longest name of a base file chosen in the save dialog: a file
// name's longest on the file system.
constexpr size_t kMaxBaseName = 255;

struct Kind {
  const char* name;
  Platform::OSType creator;
  Platform::OSType type;
  const char* failure;
};

const Kind kinds[] = {
    {"pk", Platform::FourCC("Kxft"), Platform::FourCC("KxPK"), "Could not create PK file: "},
    {"gf", Platform::FourCC("Kxft"), Platform::FourCC("KxGF"), "Could not create GF file: "},
    {"tfm", Platform::FourCC("Kxft"), Platform::FourCC("KxTF"), "Could not create TFM file: "},
    {"dvi", Platform::FourCC("KXST"), Platform::FourCC("KDVI"), "Could not create DVI file: "},
    {"base", Platform::FourCC("Kxft"), Platform::FourCC("KxBS"), "Could not create base file: "},
};

std::FILE* OpenSafe(const std::string& path, const Kind& kind) {
  return FileIO::OpenOutput(path, KxExtras::currVol, KxExtras::currDir, kind.creator, kind.type);
}

// Makes the folders a PK path names (never the volume or root before the
// first separator), then tries again.
std::FILE* MakeFoldersAndFile(const std::string& path, const Kind& kind) {
  size_t separators = 0;
  char sep = path.find('/') != std::string::npos ? '/' : ':';
  for (size_t i = 0; i + 1 < path.size(); ++i)
    if (path[i] == sep) ++separators;
  if (sep == ':' && separators < 2) return nullptr;
  if (sep == '/' && separators < 1) return nullptr;
  fs::path full(FileIO::UnixPathOf(path, KxExtras::currVol, KxExtras::currDir));
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  if (ec) return nullptr;
  return OpenSafe(path, kind);
}

// The save dialog of a base file: the chosen folder becomes current and
// the engine gets the chosen name; false when cancelled.
bool AskBaseName(std::string& name) {
  LowLevel::NotifyUser();
  LowLevel::SaveCursor();
  FileIO::FileLocation chosen;
  bool ok = FileIO::PutFile("Save base file", name, nullptr, chosen);
  if (ok) KxExtras::SetDefaultDir(chosen.vol, chosen.dir);
  LowLevel::RestoreCursor();
  LowLevel::UpdateProc();
  if (!ok) return false;
  name = chosen.name.substr(0, kMaxBaseName);
  MFFiles::UpdateNameOfFile(name.c_str());
  return true;
}

[[noreturn]] void SystemFailure(const char* what) {
  std::perror(what);
  uexit(1);
}

}  // namespace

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

namespace {

// kpse_find_file's search; `appPrefix` tells how much of the answer is the
// application folder put in front of a relative folder of a list (0 when
// none), so that such a file can be named relative to that folder.
char* Search(const char* name, int type, size_t& appPrefix) {
  appPrefix = 0;
  if (type == kPoolType) return FindPoolFile();
  if (Opens(name)) return const_cast<char*>(name);
  const char* suffix = SuffixOf(type);
  if (!suffix) return nullptr;
  if (char* found = KeepIfOpens(concat(name, suffix))) return found;
  if (!KxExtras::NoPath(name)) return nullptr;
  for (const char* folder = MFConfig::GetStr(ListOf(type)); folder; folder = MFConfig::GetNext()) {
    if (char* found = KeepIfOpens(InFolder(folder, name, "", appPrefix))) return found;
    if (char* found = KeepIfOpens(InFolder(folder, name, suffix, appPrefix))) return found;
  }
  appPrefix = 0;
  return nullptr;
}

}  // namespace

char* kpse_find_file(const char* name, int type) {
  size_t appPrefix;
  return Search(name, type, appPrefix);
}

bool open_input(std::FILE*& f, int type, const char* mode) {
  if (type < 0) {
    f = KxFiles::kxopen(nameoffile + 1, mode);
    return f != nullptr;
  }
  size_t appPrefix;
  char* found = Search(nameoffile + 1, type, appPrefix);
  if (!found) {
    f = nullptr;
    return false;
  }
  f = KxFiles::kxopen(found, mode);
  if (found != nameoffile + 1) {
    // The engine shows and keeps this name (a base file holds it): a file
    // of a relative folder of a list is named relative to the application
    // folder, never by where the application happens to be.
    SetNameOfFile(found + appPrefix);
    MFHost::xfree(found);
  }
  if (!f) SystemFailure(nameoffile + 1);
  if (type == kTFMType) {
    int c = std::fgetc(f);
    if (c == EOF) SystemFailure(nameoffile + 1);
    tfmtemp = c;
  }
  return true;
}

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
  f = CreateOutput(name, kind);
  if (!f) uexit(1);
  return true;
}

void UpdateNameOfFile(const char* path) {
  if (nameoffile && std::strcmp(path, nameoffile + 1) == 0) return;
  SetNameOfFile(path);
}

int aclose(std::FILE*& f) {
  if (!f) return 0;
  // An output that could not be written whole is named.
  std::string name = SafeOutput::FinalPath(f);
  int r = SafeOutput::IsPending(f) ? (SafeOutput::Commit(f) ? 0 : EOF) : KxFiles::kxclose(f);
  const int why = errno;
  f = nullptr;
  if (r != 0 && name.empty()) MFHost::Msg("\nfclose error!\n");
  if (r != 0 && !name.empty()) MFHost::Msg("\nfclose error! (%s: %s)\n", name.c_str(), SafeOutput::Reason(why));
  return r;
}

void WriteFailed(std::FILE* f) {
  const int why = errno;
  const std::string name = SafeOutput::FinalPath(f);
  MFHost::Msg("\nCould not write to %s: %s\n", name.empty() ? "an output file" : name.c_str(),
              SafeOutput::Reason(why));
  uexit(1);
}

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

std::FILE* CreateOutput(const char* path, const char* kind) {
  std::string name(path);
  Kind chosen{kind, KxExtras::textcreator, Platform::FourCC("TEXT"), "Could not create file: "};
  for (const Kind& k : kinds)
    if (std::strcmp(k.name, kind) == 0) chosen = k;
  bool isBase = std::strcmp(kind, "base") == 0;
  if (isBase && !AskBaseName(name)) return nullptr;
  errno = 0;
  std::FILE* f = OpenSafe(name, chosen);
  if (!f && std::strcmp(kind, "pk") == 0) f = MakeFoldersAndFile(name, chosen);
  if (f) return f;
  const int why = errno;
  // On a line of its own, after the file names METAFONT has shown.
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString(chosen.failure);
  TermIO::WriteString(name);
  // The system's reason, where it gave one.
  if (why != 0) TermIO::WriteString(std::string(" (") + SafeOutput::Reason(why) + ")");
  TermIO::WriteLn();
  return nullptr;
}

int32_t CreateFile(const char* path, const char* kind) {
  std::FILE* f = CreateOutput(path, kind);
  return f && SafeOutput::Commit(f) ? 0 : 1;
}

const char* GetAppPath() { return KxExtras::unxappdir.c_str(); }

std::FILE* xopenfile(const char* defaultname, const char* name, const char* kind) {
  if (name) {
    if (std::FILE* f = KxFiles::kxopen(name, "r")) return f;
  }
  MFHost::Msg("%s file `%s' not found.\n", kind, name ? name : defaultname);
  uexit(1);
}

std::FILE* createtypfile(const char* name, const char* suffix) {
  MFHost::xrelease(MFHost::typname);
  // The name of the file itself is cut at its first full stop: a full
  // stop in a folder of the path (a hidden folder, "./") is no part of it.
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  const char* dot = std::strchr(base, '.');
  std::string stem(name, dot ? size_t(dot - name) : std::strlen(name));
  MFHost::typname = concat3(stem.c_str(), ".", suffix);
  // Committed by the run when the report is complete (aclose).
  std::FILE* f = CreateOutput(MFHost::typname, "typ");
  if (!f) uexit(1);
  return f;
}

std::FILE* createpk(const char* path) {
  std::FILE* f = CreateOutput(path, "pk");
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

int32_t zround(double r) {
  constexpr double kLimit = 2147483647.0;
  if (r > kLimit) return 2147483647;
  if (r < -kLimit) return -2147483647;
  return r >= 0.0 ? int32_t(r + 0.5) : int32_t(r - 0.5);
}

}  // namespace MFFiles
