// Runs a piece of work as if the disk filled up: in a child process whose
// files cannot grow beyond a given size (a write past it fails with an
// error, as on a full disk).
#pragma once
#include <functional>
#include <string>

namespace TestUtil {

// The exit status of `work` run in a child process where no file grows
// beyond `maxBytes`; -1 when the child did not exit normally (a crash).
int RunWithFileSizeLimit(long maxBytes, const std::function<int()>& work);

// Fills the file system of `folder` (a small one the test mounted) to its
// last byte with the file `folder`/fill.
void FillDisk(const std::string& folder);

}  // namespace TestUtil
