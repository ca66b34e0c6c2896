// Output files that replace their earlier version only when they are
// complete. An output is written to a temporary file in the folder of the
// final file (so that the last step is one rename on the same file
// system); Commit renames it over the final name when every write
// succeeded. Any other end (Discard, a plain close through KxFiles or
// FileIO, the end of the process) removes the temporary file and leaves
// the earlier file as it was. A reader therefore never sees half a file,
// and a failed or cancelled run never destroys the good output of an
// earlier one.
#pragma once
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Types.h"

namespace SafeOutput {

// Opens a fresh temporary file (mode "wb") beside the file at the slash
// path (UTF-8; a relative one is taken from the process's folder). Nil
// when it cannot be made; errno tells why. A path that names a device,
// pipe or socket is opened as it is (there is nothing to keep and it is
// never replaced); a symbolic link in place of the output is replaced by
// the output, never written through.
std::FILE* OpenPath(const std::string& path);

// The same for a name in a folder, in any name form FileIO takes; the
// type and creator are recorded with the file (unless both are 0).
std::FILE* Open(std::string_view name, int16_t vol, int32_t dir, Platform::OSType creator,
                Platform::OSType type);

// True for a file opened here and not yet committed or discarded.
bool IsPending(std::FILE* f);
// The final path of a pending file; empty for any other stream.
std::string FinalPath(std::FILE* f);
// The path of a pending file's temporary file; empty for any other stream.
std::string TempPath(std::FILE* f);

// Writes pending output, closes, and puts the file in place of the final
// one. False, with the final file left as it was, when a write had
// failed, the close failed or the rename failed. f becomes nil. A stream
// that is not pending is just closed.
bool Commit(std::FILE*& f);

// The same, but the file is put at `path` (in the same folder) and the
// final file is left as it was.
bool CommitAs(std::FILE*& f, const std::string& path);

// Closes and removes the temporary file; the final file stays as it was.
void Discard(std::FILE*& f);

// The temporary file is locked while it is written. SIGTERM and SIGHUP
// remove it before they end the process; one left by a process killed
// outright is removed by the next Open of the same output.

// Within one typesetting or conversion each folder is listed once for
// such leftovers: while a ScanOnce is alive, the first Open in a folder
// lists it and later ones there look through what that listing found
// (the files of a writer killed meanwhile go at the next listing).
class ScanOnce {
 public:
  ScanOnce();
  ~ScanOnce();
  ScanOnce(const ScanOnce&) = delete;
  ScanOnce& operator=(const ScanOnce&) = delete;
};

// For the close procedures of the file layer: when f is pending, closes
// it, removes its temporary file and answers true (with the close's
// result in `closeResult`); false for any other stream, which is left
// alone.
bool CloseIfPending(std::FILE* f, int& closeResult);

// For outputs that another program writes in place (METAFONT's fonts): a
// copy of the earlier file (when there is one) kept in its folder while
// the program runs. Restore puts it back over whatever the program left;
// otherwise the copy goes when the object does.
class EarlierCopy {
 public:
  explicit EarlierCopy(const std::string& finalPath);
  ~EarlierCopy();
  EarlierCopy(const EarlierCopy&) = delete;
  EarlierCopy& operator=(const EarlierCopy&) = delete;
  // True when the earlier file was put back.
  bool Restore();

 private:
  std::string final_, copy_;
  int lockfd_ = -1;
};

}  // namespace SafeOutput
