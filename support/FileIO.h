// The file layer: files named by a name and a folder reference (vol, dir;
// directory id 0 is the current folder). Names are MacRoman text in any of
// these forms:
//   bare name            "cmr10.tfm"        in the given folder
//   relative slash path  "fonts/cmr10.tfm"  relative to the given folder
//   absolute slash path  "/usr/x"           as written; the folder is ignored
//   home path            "~/x"              below $HOME (as written when unset/empty)
//   environment path     "$NAME/x"          below $NAME (as written when unset/empty)
//   relative colon path  ":fonts:cmr10.tfm" relative to the given folder
//   absolute colon path  "Disk:fonts:x"     volume and folders
// "$NAME" without a "/" is an ordinary bare name. Opening in a folder
// never changes the current folder.
//
// Write, seek and size failures show a Warning and are reported to the
// caller as well (false, or -1 for a size), so that nothing claims
// success after a failed write. Close reports output that could not be
// written.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Types.h"

struct stat;

namespace FileIO {

// An open file: a binary standard stream.
using FileRecord = std::FILE*;

// A resolved file: its folder, its name (MacRoman) and its full slash path
// (UTF-8, symbolic links followed).
struct FileLocation {
  int16_t vol = 0;
  int32_t dir = 0;
  std::string name;
  std::string path;
};

// The file type and creator kept with a file (0 when it has none).
struct FinderInfo {
  Platform::OSType type = 0;
  Platform::OSType creator = 0;
};

void Init();

bool OpenIn(FileRecord& f, std::string_view name, int16_t vol, int32_t dir);
// Starts a new version of the file with its type and creator
// (OpenOutput): SafeOutput::Commit puts it in place, Close drops it.
bool OpenOut(FileRecord& f, std::string_view name, int16_t vol, int32_t dir,
             Platform::OSType creator, Platform::OSType type);
// Writes after the end of the regular file, creating it when it is
// missing (SafeOutput::OpenAppendPath).
bool OpenAppend(FileRecord& f, std::string_view name, int16_t vol, int32_t dir,
                Platform::OSType creator, Platform::OSType type);
// The next byte; false at the end of the file.
bool ReadChar(FileRecord f, char& ch);
// The bytes from here to the end of the file. A stream that has read
// nothing yet is read straight from the system, a regular file in one
// call; one that has read some goes on through its buffer.
// `status`, when given, is the open file's status, which is then not asked
// for again.
std::string ReadAll(FileRecord f, const struct stat* status = nullptr);
// The whole file at a slash path (UTF-8), read straight from the system,
// and its status when `status` is given; false, with `text` empty, when
// it cannot be opened or read or is not a regular file (a folder, a named
// pipe).
bool ReadFileAt(const std::string& path, std::string& text, struct stat* status = nullptr);
// True only when all n bytes were read.
bool ReadBuff(FileRecord f, int32_t n, void* buffer);
// Writes report failure: false when not everything was written.
bool WriteChar(FileRecord f, char ch);
bool WriteBuff(FileRecord f, int32_t n, const void* buffer);
// The characters of s up to its first zero byte.
bool WriteStr(FileRecord f, std::string_view s);
// The length in bytes, pending output included; the position is kept.
// 0 (and a Warning) when it cannot be had.
int32_t FileSize(FileRecord f);
bool SetFilePos(FileRecord f, int32_t pos);
// Writes pending output and closes; false when that failed (or an earlier
// write had failed).
bool Close(FileRecord& f);
// The file can be opened for reading.
bool FileExists(std::string_view name, int16_t vol, int32_t dir);
// Resolves the name, following symbolic links; true when it names an
// existing file that is not a folder.
bool FileFound(std::string_view name, int16_t vol, int32_t dir, FileLocation& loc);
// The same for a path in the file system's own form (UTF-8), such as a
// file dialog answers with.
bool FileFoundAtPath(const std::string& path, FileLocation& loc);
// Opens the file as OpenIn does and gives where it is as FileFound does,
// named from the open file instead of resolving its path again; the open
// file's status goes to `status` where one is given.
bool OpenInFound(FileRecord& f, std::string_view name, int16_t vol, int32_t dir,
                 FileLocation& loc, struct stat* status = nullptr);
// 0 when done; kNameTooLong when a name has more than 255 characters in
// colon form (nothing is touched); otherwise the platform's code.
int16_t DeleteFile(std::string_view name, int16_t vol, int32_t dir);
// Renames within the folder; an existing file of the new name is not
// replaced (kDuplicateName).
int16_t RenameFile(std::string_view oldName, std::string_view newName, int16_t vol, int32_t dir);

// Records type and creator with the file at a slash path (UTF-8) where the
// file system takes user attributes: 0, or the platform's code.
int16_t SetTypeCreator(const std::string& path, Platform::OSType creator, Platform::OSType type);
// The type and creator of a file: 0, or kFileNotFound.
int16_t GetFileInfo(std::string_view name, int16_t vol, int32_t dir, FinderInfo& info);

// Opens the file a name in a folder stands for with a standard mode; nil
// when it cannot be opened or is a folder. Opening to read never waits at
// a named pipe; "w" and "a" open as OpenOut and OpenAppend do. The open file's status goes to `status` where one is
// given.
std::FILE* OpenStream(std::string_view name, int16_t vol, int32_t dir, const char* mode,
                      struct stat* status = nullptr);

// Starts a new version of the file a name in a folder stands for (any
// name form) as SafeOutput::OpenPath does at its slash path, with the
// type and creator recorded (unless both are 0): SafeOutput::Commit puts
// it in place. Nil, with errno telling why, when it cannot be started.
std::FILE* OpenOutput(std::string_view name, int16_t vol, int32_t dir, Platform::OSType creator,
                      Platform::OSType type);

// Opens the file at a slash path (UTF-8) for reading when it is a regular
// file: what a document names as a figure, header or font. The opening
// never waits (a named pipe without a writer), and a device, pipe, socket
// or folder is refused, `notRegular` then true; nil as well when nothing
// can be opened there. The open file's status goes to `status` where one
// is given.
std::FILE* OpenRegular(const std::string& path, bool* notRegular = nullptr, struct stat* status = nullptr);

// The full slash path (UTF-8) that a name in a folder stands for; empty
// when the name is empty or the folder unknown.
std::string UnixPathOf(std::string_view name, int16_t vol, int32_t dir);

// Result codes.
constexpr int16_t kNoErr = 0;
constexpr int16_t kNameTooLong = 666;
constexpr int16_t kIOError = -36;
constexpr int16_t kFileNotFound = -43;
constexpr int16_t kWriteProtected = -44;
constexpr int16_t kFileBusy = -47;
constexpr int16_t kDuplicateName = -48;
constexpr int16_t kPermission = -54;
// The longest name in colon form.
constexpr size_t kMaxColonName = 255;

// ---- Open and save dialogs (FileDialogs.cpp) ----

// Set by the caller before GetFile: the extra panel ("!", " " or NUL give
// the panel with "Do all files"; anything else none) and the label of the
// action button.
extern char openMsg;
extern std::string openTitle;
// The user pressed "Do all files" in the last open dialog.
extern bool doallfiles;

using NameFilter = std::function<bool(const std::string& name)>;
// Asks for a file of `type` ("****": any; 'APPL': a program). With "Do
// all files" the location names the folder shown, which becomes current.
bool GetFile(Platform::OSType type, const std::string& prompt, const FileLocation* start,
             const NameFilter& filter, FileLocation& location);
bool PutFile(const std::string& prompt, const std::string& defaultName, const FileLocation* start,
             FileLocation& location);

}  // namespace FileIO
