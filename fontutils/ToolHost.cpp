/*
 * Runs a command-line tool inside the program: it sorts the arguments, formats terminal messages,
 * opens the input and report files, and writes the PK file. A failure here prints its message and
 * then throws through uexit, so the stack unwinds to Perform and the destructors on the way give
 * back counted memory and drop an uncommitted PK file. ParseOptions has to run before cmdline is
 * indexed from optind, because it rebuilds the argument vector.
 */
#include "fontutils/ToolHost.h"

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Types.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/TermIO.h"

namespace ToolHost {

namespace {

constexpr Platform::OSType kPKCreator = Platform::FourCC("Kxft");
constexpr Platform::OSType kPKType = Platform::FourCC("KxPK");
constexpr Platform::OSType kTextType = Platform::FourCC("TEXT");
constexpr const char* kTempSuffix = ".part";

struct Match {
  const LongOption* option = nullptr;
  bool ambiguous = false;
};

// An exact name wins at once, even when it is also the start of a longer one. Otherwise two prefix
// hits make the result ambiguous: with "verbose" and "version", "ver" fits both but "verb" only
// the first.
Match FindOption(const std::vector<LongOption>& options, const std::string& name) {
  Match m;
  for (const auto& o : options) {
    if (name == o.name) return {&o, false};
  }
  for (const auto& o : options) {
    if (!name.empty() && std::strncmp(o.name, name.c_str(), name.size()) == 0) {
      if (m.option) m.ambiguous = true;
      m.option = &o;
    }
  }
  return m;
}

}  // namespace

Run::Run(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i] ? argv[i] : "");
}

void Run::uexit(int32_t code) { throw Exit{code}; }

void Run::ParseOptions(const std::vector<LongOption>& options) {
  std::vector<std::string> rest;
  std::vector<std::string> ordered;
  const char* tool = args_.empty() ? "" : args_[0].c_str();
  size_t i = 1;
  for (; i < args_.size(); ++i) {
    const std::string& a = args_[i];
    if (a == "--") {
      ++i;
      break;
    }
    // A lone "-" is too short to be an option and stays an ordinary argument.
    if (a.size() < 2 || a[0] != '-') {
      rest.push_back(a);
      continue;
    }
    // Rejected options are kept here too, so optind steps over them as well.
    ordered.push_back(a);
    std::string name = a.substr(a[1] == '-' ? 2 : 1);
    bool hasValue = false;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      name.resize(eq);
      hasValue = true;
    }
    Match m = FindOption(options, name);
    if (m.ambiguous) {
      Say("%s: option `%s' is ambiguous\n", tool, a.c_str());
    } else if (!m.option) {
      Say("%s: unrecognized option `%s'\n", tool, a.c_str());
    } else if (hasValue) {
      Say("%s: option `%s' doesn't allow an argument\n", tool, a.c_str());
    } else if (m.option->flag) {
      *m.option->flag = 1;
    }
  }
  for (; i < args_.size(); ++i) rest.push_back(args_[i]);
  // For tool, a.gf, -v, b.tfm the vector becomes tool, -v, a.gf, b.tfm and optind is 2, the index
  // of a.gf. A "--" is dropped from the vector.
  optind = 1 + int(ordered.size());
  args_.resize(1);
  args_.insert(args_.end(), ordered.begin(), ordered.end());
  args_.insert(args_.end(), rest.begin(), rest.end());
}

const char* Run::cmdline(int i) {
  if (i < 0 || i >= argc()) {
    Say("Oops; not enough arguments.\n");
    uexit(1);
  }
  return args_[size_t(i)].c_str();
}

void Run::Say(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  // The measuring call uses up ap, so the second formatting pass needs its own copy.
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::vector<char> kxstr(size_t(n > 0 ? n : 0) + 1);
  std::vsnprintf(kxstr.data(), kxstr.size(), format, again);
  va_end(again);
  TermIO::WriteStrPtr(kxstr.data());
}

void Run::CheckTotalBytes() {
  if (totalbytes != 0) Say("\nBug: memory leak of %u bytes!\n", totalbytes);
}

// The default name serves only the message; it is not opened when name is null or empty.
KxFiles::Stream Run::xopenfile(const char* defaultName, const char* name, const char* kind) {
  if (name && *name) {
    if (std::FILE* f = KxFiles::kxopen(name, "r")) return KxFiles::Stream(f);
  }
  Say("%s file `%s' not found.\n", kind, name && *name ? name : defaultName);
  uexit(1);
}

KxFiles::Stream Run::createtypfile(const char* name) {
  std::string n = std::string(name) + ".xxxx";
  // The added suffix guarantees that a full stop is found: "cmr10" and "cmr10.300gf" both give
  // "cmr10.typ".
  n.resize(n.find('.') + 1);
  n += "typ";
  // Gives back the previous report's name first, so a second call does not count as a leak; on the
  // first call this is zero.
  Freed(countedName_);
  typname = n;
  countedName_ = typname.size() + 1;
  Allocated(countedName_);
  std::FILE* f = nullptr;
  if (!FileIO::OpenOut(f, typname, KxExtras::currVol, KxExtras::currDir, KxExtras::textcreator,
                       kTextType)) {
    Say("Could not create file: %s\n", typname.c_str());
    uexit(1);
  }
  return KxFiles::Stream(f);
}

void Run::ReleaseTypName() {
  Freed(countedName_);
  countedName_ = 0;
  typname.clear();
}

void Run::basenamechangesuffix() {
  Say("\nBug: basenamechangesuffix no longer used!\n");
  uexit(1);
}

PKOutput::~PKOutput() { Discard(); }

void PKOutput::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) FileIO::DeleteFile(temp_, KxExtras::currVol, KxExtras::currDir);
  temp_.clear();
}

void PKOutput::Create(Run& run, const char* path) {
  Discard();
  final_ = path;
  temp_ = final_ + kTempSuffix;
  auto open = [&] {
    return FileIO::OpenOut(file_, temp_, KxExtras::currVol, KxExtras::currDir, kPKCreator,
                           kPKType);
  };
  if (!open()) {
    // Make the missing folders of the path, then try again.
    std::error_code ec;
    std::filesystem::path unix =
        FileIO::UnixPathOf(temp_, KxExtras::currVol, KxExtras::currDir);
    std::filesystem::create_directories(unix.parent_path(), ec);
    if (ec || !open()) {
      file_ = nullptr;
      // With the name cleared, the destructor has no file to delete.
      temp_.clear();
      run.Say("Could not create PK file: %s\n", path);
      run.uexit(1);
    }
  }
}

void PKOutput::Commit(Run& run) {
  std::FILE* f = file_;
  // fclose gives up the stream even when it fails, so the member is cleared first to keep Discard
  // from closing it twice. temp_ stays set until the rename succeeds, which lets the destructor
  // delete the temporary file after a failure.
  file_ = nullptr;
  bool written = f && std::fclose(f) == 0;
  if (!written ||
      FileIO::RenameFile(temp_, final_, KxExtras::currVol, KxExtras::currDir) != 0) {
    run.Say("Could not write PK file: %s\n", final_.c_str());
    run.uexit(1);
  }
  temp_.clear();
}

int32_t zround(double r) {
  // Clamping comes before the cast, since converting an out-of-range double is undefined. The cast
  // truncates, so 2.5 gives 3 and -2.5 gives -3.
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483647.0) return -2147483647;
  return int32_t(r >= 0 ? r + 0.5 : r - 0.5);
}

}  // namespace ToolHost
