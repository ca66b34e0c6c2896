// The open and save dialogs of FileIO.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/FileDialogs.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/UnixPaths.h"

namespace FileIO {

char openMsg = '*';
std::string openTitle = "Open";
bool doallfiles = false;

namespace {

const Platform::OSType kAnyType = Platform::FourCC("****");
const Platform::OSType kApplicationType = Platform::FourCC("APPL");

bool HasPanel(char msg) { return msg == '!' || msg == ' ' || msg == '\0'; }

std::string StartFolder(const FileLocation* start) {
  if (start) return KxExtras::UnixDirPath(start->vol, start->dir);
  return KxExtras::UnixDirPath(KxExtras::currVol, KxExtras::currDir);
}

bool IsProgram(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The dialog answers with the file system's path (UTF-8), which is no
// name in the colon or MacRoman form. The file stays in the folder it was
// chosen in: a symbolic link chosen there is read through, but what a
// program then writes beside its input lands in that folder, where the
// user works, not beside the link's target.
bool Locate(const std::string& path, FileLocation& location) {
  FileLocation target;
  const size_t slash = path.rfind('/');
  if (!FileFoundAtPath(path, target)) return false;
  if (slash == std::string::npos) {
    location = target;
    return true;
  }
  std::error_code ec;
  const std::filesystem::path folder = UnixPaths::Canonical(slash == 0 ? "/" : path.substr(0, slash), ec);
  if (ec) return false;
  location = target;
  location.name = path.substr(slash + 1);
  location.path = (folder / location.name).string();
  KxExtras::DirOfUnixPath(folder.string(), location.vol, location.dir);
  return true;
}

}  // namespace

bool GetFile(Platform::OSType type, const std::string& prompt, const FileLocation* start,
             const NameFilter& filter, FileLocation& location) {
  doallfiles = false;
  LowLevel::DisableMenusProc();
  Platform::FileDialogRequest request;
  request.prompt = prompt;
  request.actionLabel = openTitle;
  request.startFolder = StartFolder(start);
  request.doAllButton = HasPanel(openMsg);
  request.filterSwitch = HasPanel(openMsg);
  // A program is tested in the folder it is in, which the user may have
  // changed since the dialog opened.
  request.acceptable = [&](const std::string& folder, const std::string& name) {
    if (type == kApplicationType && !IsProgram(folder + "/" + name)) return false;
    return !filter || filter(name);
  };
  if (type == kApplicationType) request.acceptedKind = "Programs";
  Platform::FileDialogReply reply = Platform::RunFileDialog(request);
  int16_t vol;
  int32_t dir;
  if (reply.doAll && request.doAllButton) {
    doallfiles = true;
    KxExtras::DirOfUnixPath(reply.folder, vol, dir);
    location.vol = vol;
    location.dir = dir;
    location.name.clear();
    location.path = reply.folder;
  }
  if (!reply.chosen) {
    if (!reply.folder.empty()) {
      KxExtras::DirOfUnixPath(reply.folder, vol, dir);
      KxExtras::SetDefaultDir(vol, dir);
    }
    return doallfiles;
  }
  std::string name = reply.path.substr(reply.path.rfind('/') + 1);
  std::string folder = reply.path.substr(0, reply.path.rfind('/'));
  if (!reply.showAll && !request.acceptable(folder, name)) return false;
  if (type != kAnyType && type == kApplicationType && !IsProgram(reply.path)) return false;
  FileLocation found;
  if (!Locate(reply.path, found)) return false;
  location = found;
  return true;
}

bool PutFile(const std::string& prompt, const std::string& defaultName, const FileLocation* start,
             FileLocation& location) {
  LowLevel::DisableMenusProc();
  Platform::FileDialogRequest request;
  request.save = true;
  request.prompt = prompt;
  request.defaultName = defaultName;
  request.startFolder = StartFolder(start);
  Platform::FileDialogReply reply = Platform::RunFileDialog(request);
  if (!reply.chosen || reply.path.empty()) return false;
  auto slash = reply.path.rfind('/');
  std::string folder = slash == 0 ? "/" : reply.path.substr(0, slash);
  FileLocation found;
  KxExtras::DirOfUnixPath(folder, found.vol, found.dir);
  // Names are held in MacRoman, as every other location has them.
  found.name = reply.path.substr(slash + 1);
  found.path = reply.path;
  if (found.name.empty()) return false;
  location = found;
  return true;
}

}  // namespace FileIO
