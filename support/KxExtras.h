// Where the application is and which folder is current; path-kind tests;
// rounding for the engines and tools.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace KxExtras {

// The current folder: files named without a folder are found and written
// here. Set only through SetDefaultDir.
extern int16_t currVol;
extern int32_t currDir;
// The application folder as a colon path without a final colon, and as a
// slash path ending with "/".
extern std::string macappdir;
extern std::string unxappdir;
extern int16_t hmacres;
extern int16_t vmacres;
// The text editor's signature, creator of the text files the system writes.
extern Platform::OSType textcreator;

void Init();
void BuildAppPaths();
// The colon path of a folder, ending with ":"; empty when it does not exist.
std::string PathFromDirID(int16_t vol, int32_t dir);
std::string GetDirPath(int16_t vol, int32_t dir);
// The slash path of a folder, without a final slash ("/" for the root);
// empty when it is unknown.
std::string UnixDirPath(int16_t vol, int32_t dir);
// Makes a folder current, and the process's working directory.
void SetDefaultDir(int16_t vol, int32_t dir);
void GetCurrDir(int16_t& vol, int32_t& dir);
void GetAppDir(int16_t& vol, int32_t& dir);
// The folder reference of a slash path (registering it).
void DirOfUnixPath(const std::string& path, int16_t& vol, int32_t& dir);
bool GetTempPrefix(std::string& s);
bool NoPath(std::string_view name);
bool IsUnixPath(std::string_view name);
bool OSXPlus();
// Nearest integer, halves away from zero.
int32_t MyRound(float x);
// The form used for a failed platform call: what, " error: ", err.
void Error(const std::string& what, int16_t err);

}  // namespace KxExtras
