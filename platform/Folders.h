// Folder references: a (volume, directory id) pair names a folder. There
// is one volume, the root; each directory id is a handle into one table of
// absolute paths, kept for the life of the process.
#pragma once
#include <cstdint>
#include <string>

namespace Platform {

constexpr int16_t kRootVolume = -1;
constexpr int32_t kRootDirID = 2;

// The id of an absolute folder path (made absolute and normalised; a final
// slash is dropped), registering it when it is new.
int32_t DirIDForPath(const std::string& absPath);
// The absolute path of an id, with no final slash ("/" for the root);
// empty when the id is unknown.
std::string PathForDirID(int32_t dirID);
bool ValidVolume(int16_t vol);
// A folder was moved or renamed: its id, and the id of every folder inside
// it, name the folder at its new place from now on.
void MoveFolder(const std::string& from, const std::string& to);

}  // namespace Platform
