// New files that are locked (flock) while they are in use. A run that
// clears the leftovers of runs killed outright removes every such file
// that no process holds locked; a file has its name a moment before its
// lock, and that run could take it in between.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace Platform {

// Makes a new file for writing with the permissions `mode` (less the
// umask) under `pattern`, whose `unique` characters before its last
// `suffix` ones are replaced so that no file has the name, and locks it.
// A file that another run removed before the lock was taken is given up
// and another made: the file answered has its name and its lock. Answers
// the descriptor (closed in programs the process starts), or -1 with
// errno set.
int CreateLockedFile(std::string& pattern, size_t unique, size_t suffix, mode_t mode);

// Whether a finished output may take the place of what stands at `path`:
// nothing, a regular file or a symbolic link (replaced, never written
// through). A folder, a device, a named pipe or a socket is never
// replaced: false, with errno EISDIR for a folder and EEXIST otherwise.
bool MayReplace(const std::string& path);

// Renames the finished output `from` to `to` when MayReplace(to); false
// with errno set otherwise or when the rename fails.
bool PlaceOutput(const std::string& from, const std::string& to);

}  // namespace Platform
