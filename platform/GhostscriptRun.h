// What one Ghostscript run may write: its output and a temporary folder
// of its own. Ghostscript's -dSAFER still lets the PostScript it runs
// delete, rename and create files in the temporary folder it is given
// (TMPDIR, else /tmp), the user's files there too: each run is given a
// new private folder as that folder instead, and the folder goes when the
// run is over.
#pragma once
#include <string>
#include <vector>

#include "platform/SignalCleanup.h"

namespace Platform {

class GhostscriptFolder {
 public:
  // Makes the folder (mode 0700) in the user's temporary folder.
  GhostscriptFolder();
  // Removes it with whatever the run left in it.
  ~GhostscriptFolder();
  GhostscriptFolder(const GhostscriptFolder&) = delete;
  GhostscriptFolder& operator=(const GhostscriptFolder&) = delete;

  // False when the folder could not be made; error() then tells why.
  bool Made() const { return !path_.empty(); }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

  // The argument vector that runs `command` (its program first: gs, or a
  // converter that runs it) with Ghostscript permitted this folder by
  // name. The program is looked up in PATH as before.
std::vector<std::string> Command(const std::vector<std::string>& command) const;
  // What the run's environment gets so that this folder is its only
  // temporary folder: TMPDIR, TEMP and TMP name it ("NAME=value"; none
  // when the folder could not be made).
  std::vector<std::string> Environment() const;

 private:
  std::string path_;
  int error_ = 0;
  SignalCleanupSlot cleanup_;
};

// Whether `path` holds a whole PDF file as Ghostscript finishes one: it
// starts with "%PDF-" and its last line (blanks after it aside) is
// "%%EOF". A run cut short by a full disk or a file-size limit, or a
// program that ended well without writing, leaves no such file. False,
// with errno set (EIO for a file that is not whole), otherwise.
bool WholePDFFile(const std::string& path);

}  // namespace Platform
