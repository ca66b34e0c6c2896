// Output files that replace their earlier version only when they are
// complete. An output is written to a temporary file in the folder of the
// final file (so that the last step is one rename on the same file
// system); Commit renames it over the final name when every write
// succeeded. Any other end (Discard, a plain close through KxFiles or
// FileIO, the end of the process) removes the temporary file and leaves
// the earlier file as it was. A reader therefore never sees half a file,
// and a failed or cancelled run never destroys the good output of an
// earlier one.
//
// Every file the programs write goes this way, the platform layer's own
// (pictures, desktop entries, print work files) included, which is why
// the module lives in that layer; the name forms of the file layer come
// in through FileIO::OpenOutput.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

namespace SafeOutput {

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

// Reasons for refusing an output that the system has no error number
// for: what stands at the output's name is no file. Reason() gives their
// text; they are set in errno like the system's own numbers.
constexpr int kNamedPipeThere = 0x10001;
constexpr int kDeviceThere = 0x10002;
constexpr int kSocketThere = 0x10003;

// The text of an error number: the system's, or the refusals' above.
const char* Reason(int err);
// "NAME (reason)", for the messages of a failed output.
std::string Failure(std::string_view name, int err);

// Opens a fresh temporary file (mode "wb") beside the file at the slash
// path (UTF-8; a relative one is taken from the process's folder). Nil
// when it cannot be made; errno tells why. Only nothing, a regular file
// or a symbolic link (to a regular file or to nothing) may stand at the
// name: a folder is refused with EISDIR, a named pipe, a device or a
// socket (there or at the end of the link) with the codes above, without
// ever being opened (a pipe would wait for a reader, a device would take
// the bytes). A symbolic link in place of the output is replaced by the
// output, never written through. A new file gets `newFileMode` less the
// umask; a replaced one keeps its permissions.
std::FILE* OpenPath(const std::string& path, mode_t newFileMode = 0666);

// Whether an output could be written at `path` now: what OpenPath would
// answer, without leaving anything behind. errno tells why not.
bool Probe(const std::string& path);

// Opens the regular file at `path` for appending in place, made when it
// is not there (for files that runs add lines to, such as requests to
// another program). Refuses what OpenPath refuses and a symbolic link;
// never waits at a named pipe. A plain close ends it.
std::FILE* OpenAppendPath(const std::string& path);

// Writes `bytes` as the whole new version of the file at `path`
// (OpenPath, then Commit): false, with errno telling why and the earlier
// file as it was, when it could not be.
bool WriteWhole(const std::string& path, std::string_view bytes, mode_t newFileMode = 0666);

// Makes a new file under `pattern`, whose `unique` characters before its
// last `suffix` ones are replaced so that no file has the name, for a
// message that other runs pick up by its name; closed plainly.
std::FILE* OpenNew(std::string& pattern, size_t unique, size_t suffix);

// An unnamed work file of the run, read and written, gone when closed.
std::FILE* Scratch();

// Records the reason of a write to `f` that failed, for Commit's errno
// (the first one counts: a full disk fails every later write too).
void NoteWriteError(std::FILE* f, int err);

// True for a file opened here and not yet committed or discarded.
bool IsPending(std::FILE* f);
// The final path of a pending file; empty for any other stream.
std::string FinalPath(std::FILE* f);
// The path of a pending file's temporary file; empty for any other stream.
std::string TempPath(std::FILE* f);

// Writes pending output, closes, and puts the file in place of the final
// one. False, with the final file left as it was, when a write had
// failed, the close failed or the rename failed; errno then tells why
// (the first write's failure that was noted, else the system's). f
// becomes nil. A stream that is not pending is just closed.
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
