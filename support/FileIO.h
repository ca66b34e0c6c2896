// The file layer: files named by a name and a folder reference. A name may
// be bare, a slash path (relative, absolute, "~/..." or "$NAME/..."), or a
// colon path (relative ":a:b" or absolute "Volume:a:b").
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/Types.h"

namespace FileIO {

// An open file: a binary standard stream.
using FileRecord = std::FILE*;

// A resolved file: its folder and name.
struct FileLocation {
  int16_t vol = 0;
  int32_t dir = 0;
  std::string name;
  std::string path;  // the full slash path
};

void Init();

bool OpenIn(FileRecord& f, std::string_view name, int16_t vol, int32_t dir);
bool OpenOut(FileRecord& f, std::string_view name, int16_t vol, int32_t dir,
             Platform::OSType creator, Platform::OSType type);
bool OpenAppend(FileRecord& f, std::string_view name, int16_t vol, int32_t dir,
                Platform::OSType creator, Platform::OSType type);
bool ReadChar(FileRecord f, char& ch);
bool ReadBuff(FileRecord f, int32_t n, void* buffer);
// Writes report failure: false when not everything was written.
bool WriteChar(FileRecord f, char ch);
bool WriteBuff(FileRecord f, int32_t n, const void* buffer);
bool WriteStr(FileRecord f, std::string_view s);
int32_t FileSize(FileRecord f);
bool SetFilePos(FileRecord f, int32_t pos);
// Writes pending output and closes; false when that failed.
bool Close(FileRecord& f);
bool FileExists(std::string_view name, int16_t vol, int32_t dir);
bool FileFound(std::string_view name, int16_t vol, int32_t dir, FileLocation& loc);
int16_t DeleteFile(std::string_view name, int16_t vol, int32_t dir);
int16_t RenameFile(std::string_view oldName, std::string_view newName, int16_t vol, int32_t dir);

// The slash path that a name in a folder stands for (UTF-8).
std::string UnixPathOf(std::string_view name, int16_t vol, int32_t dir);

// Result codes.
constexpr int16_t kNameTooLong = 666;
constexpr int16_t kFileNotFound = -43;

}  // namespace FileIO
